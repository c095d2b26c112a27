// mainform - lifetime, commands, status bar and view of the main window. The
// later blocks' handlers are in mainform_<block>.cpp.
#include "quorin/ui/mainform.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/framework/progdir.h"
#include "platform/paths/paths.h"
#include "platform/post/qtpost.h"
#include "platform/ui/msgbox.h"
#include "quorin/app/cutcontrol.h"
#include "quorin/app/patternstage.h"
#include "quorin/app/viewgeom.h"
#include "quorin/app/viewpaint.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/import/dxfconv.h"
#include "quorin/import/dxfitem.h"
#include "quorin/import/dxfread.h"
#include "quorin/import/ocdread.h"
#include "quorin/import/pcbread.h"
#include "quorin/import/sfcread.h"
#include "quorin/machining/gcode.h"
#include "quorin/machining/gcomm.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/about.h"
#include "quorin/ui/formhost.h"
#include "quorin/ui/forms.h"
#include "quorin/ui/paintbox.h"
#include "quorin/ui/qtcanvas.h"
#include "ui_TForm_Main.h"

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

constexpr int kTimerMs = 100;
constexpr int kFullRepaintTicks = 7;  // quiet ticks before the full view

// The tool buttons and the images of their glyphs.
struct ButtonDef {
  const char* button;
  TMainAction action;
  int image;
};
constexpr ButtonDef kButtons[] = {
    {"SpeedButton_Open", Action_Open, 1},          {"SpeedButton_Conv", Action_Conv, 2},
    {"SpeedButton_Load", Action_Load, 3},          {"SpeedButton_Save", Action_Save, 4},
    {"SpeedButton_Cut", Action_Cut, 5},            {"SpeedButton_CutCancel", Action_CutCancel, 6},
    {"SpeedButton_CutWait", Action_CutWait, 7},    {"SpeedButton_Remote", Action_Remote, 8},
    {"SpeedButton_AdjustOrg", Action_AdjustOrg, 10},
    {"SpeedButton_AdjustAngle", Action_AdjustAngle, 11},
    {"SpeedButton_Preview", Action_Preview, 12},   {"SpeedButton_CutListTop", Action_CutListTop, 13},
    {"SpeedButton_CutListUp", Action_CutListUp, 14},
    {"SpeedButton_CutListDown", Action_CutListDown, 15},
    {"SpeedButton_CutListLast", Action_CutListLast, 16},
    {"SpeedButton_OrdRebuild", Action_OrdRebuild, -1},
};

// The pop-up menu's own captions of two actions.
struct PopupProxy {
  TMainAction action;
  const char* caption;
};

}  // namespace

// ---- creation and destruction ----------------------------------------------------------

TForm_Main::TForm_Main(TMainFormSetup setup, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::TForm_Main), setup_(std::move(setup)) {
  ui->setupUi(this);
  setWindowIcon(QIcon(QPixmap::fromImage(ProgramImage())));
  SetMainForm(this);
  SettingsFileName = setup_.settingsfile.empty() ? MainSettingsPath() : setup_.settingsfile;
  post_ = std::make_unique<plat::QtPostReceiver>(
      this, [this](const plat::PostedMessage& m) { WndProc(m); });
  FormCreate();
}

TForm_Main::~TForm_Main() {
  FormDestroy();
  delete ui;
}

void TForm_Main::FormCreate() {
  // 1. The external previewer's button only when there is a previewer.
  ui->SpeedButton_Preview->setVisible(!PreviewerCommand().empty());
  // 2.-3. PCB import defaults; the pattern stage is idle.
  PcbImportDefaults = PcbDefaults{};
  session_.State.HasPatternSource = false;
  session_.State.PatternStage = 0;
  // 4. The off-screen bitmap of the view.
  bitmap_ = std::make_unique<QImage>(ui->PaintBox_Data->size(), QImage::Format_RGB32);
  // 5. Every colour visible and selectable.
  session_.LimitZ = false;
  for (int colour = 0; colour < 256; ++colour) {
    SetColourVisible(colour, true);
    SetColourSelectable(colour, true);
  }
  // 6. The machining range until the engine tells it.
  MachineRange = {0, 100, 0, 100, 0, 0, 0, 0};
  // 8. The templates' folder.
  EnsureFolder(GetTemplateDir());
  // 9.
  session_.State.Ready = false;
  FontFileName = plat::replace_extension(ProgramFile(plat::exe_name()), "stk");
  // 10.
  CutTypeName = {"無し", "中心", "内側", "外側", "面横", "面縦", "斜面", "タップ", "雄ねじ",
                 "すり割", "パターン", "パターン"};
  // 11. Glyphs and hints only; the order rebuild shows "再".
  ConnectActions();
  SetToolButtonIcons();
  BuildPopupMenu();
  // 12. Figure list and property grid headings; zoom table and its start step.
  SetupGrids();
  for (int i = 0; i < kZoomCount; ++i)
    ui->ComboBox_Zoom->addItem(QString::fromStdString(ZoomStepText(i)));
  ZoomIndex = kZoomStartIndex;
  Scale = ZoomStep(ZoomIndex);
  ui->ComboBox_Zoom->setCurrentIndex(ZoomIndex);
  connect(ui->ComboBox_Zoom, &QComboBox::activated, this, &TForm_Main::ComboBox_ZoomChange);
  ui->ComboBox_Zoom->installEventFilter(this);
  // The view takes what the figure list and the grid leave.
  ui->Splitter_Main->setStretchFactor(0, 1);
  ui->Splitter_Main->setStretchFactor(1, 0);
  ui->Splitter_Main->setSizes({580, std::max(444, FigureListPanelWidth())});
  // 13. The paint boxes paint opaquely; the view paints from the bitmap.
  ui->PaintBox_Data->OnPaint = [this](QPainter& p) { PaintBox_DataPaint(p); };
  ui->PaintBox_MesureH->OnPaint = [this](QPainter& p) { PaintBox_MesureHPaint(p); };
  ui->PaintBox_MesureV->OnPaint = [this](QPainter& p) { PaintBox_MesureVPaint(p); };
  ui->PaintBox_LayerSelect->OnPaint = [this](QPainter& p) { PaintBox_LayerSelectPaint(p); };
  connect(ui->PaintBox_Data, &TPaintBox::resized, this, &TForm_Main::Panel_LeftResize);
  connect(ui->PaintBox_Data, &TPaintBox::mousePressed, this, &TForm_Main::PaintBox_DataMouseDown);
  connect(ui->PaintBox_Data, &TPaintBox::mouseMoved, this, &TForm_Main::PaintBox_DataMouseMove);
  connect(ui->PaintBox_Data, &TPaintBox::mouseReleased, this, &TForm_Main::PaintBox_DataMouseUp);
  connect(ui->PaintBox_Data, &TPaintBox::mouseLeft, this, &TForm_Main::PaintBox_DataMouseLeave);
  // The wheel zooms over the form, the figure list and the property grid.
  ui->StringGrid_FigureList->viewport()->installEventFilter(this);
  ui->StringGrid_FigureProp->viewport()->installEventFilter(this);
  connect(ui->CheckBox_UpdateDisable, &QCheckBox::clicked, this,
          &TForm_Main::CheckBox_UpdateDisableClick);
  // 14. Nothing is shown or editable yet.
  session_.DrawingHidden = session_.JobHidden = session_.State.JobLocked = true;
  session_.State.Busy = false;
  session_.OriginPickMode = false;
  ViewOriginX = ViewOriginY = 0.0;
  // The position and time labels are as wide as their widest text, so the
  // hours and the sign always show.
  auto fit = [](QLabel* l, const char* widest) {
    const int m = l->contentsMargins().left() + l->contentsMargins().right() + 2 * l->frameWidth();
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QString::fromUtf8(widest)) + m + 2);
  };
  for (QLabel* l : {ui->Label_PosAbsX, ui->Label_PosAbsY, ui->Label_PosAbsZ, ui->Label_PosRelX,
                    ui->Label_PosRelY, ui->Label_PosRelZ})
    fit(l, kWidestPosText);
  fit(ui->Label_GCodeTimeTotal, kWidestTimeText);
  fit(ui->Label_GCodeTimeRemain, kWidestTimeText);
  fit(ui->Label_GCodeTimeProgress, kWidestProgressText);
  // The status bar's four panels.
  for (int i = 0; i < 4; ++i) {
    auto* panel = new QLabel(ui->StatusBar_Form_Main);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setContentsMargins(2, 0, 2, 0);
    // Panels 0 to 2 have the widths the bar's resize gives them. The last
    // one takes the rest and cuts a long text: its text's width must never
    // become the bar's minimum, which would push the window wider and so
    // resize the bar again.
    if (i == 3) panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statuspanels_[static_cast<std::size_t>(i)] = panel;
    ui->StatusBar_Form_Main->addWidget(panel, i == 3 ? 1 : 0);
  }
  ui->StatusBar_Form_Main->installEventFilter(this);
  StatusBar_Form_MainResize();
  // 15.
  session_.State.DocumentChanged = false;
  RefreshFigureList();
  UpdateActionStates();
  SelectFigure(-1);
  // 16. The start-up step follows on the first tick; the view timer runs from now.
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kTimerMs);
  connect(Timer1, &QTimer::timeout, this, &TForm_Main::Timer1Timer);
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer2->setInterval(kTimerMs);
  connect(Timer2, &QTimer::timeout, this, &TForm_Main::Timer2Timer);
  Timer3 = new QTimer(this);
  Timer3->setObjectName(QStringLiteral("Timer3"));
  Timer3->setInterval(kTimerMs);
  connect(Timer3, &QTimer::timeout, this, &TForm_Main::Timer3Timer);
  Timer3->start();
  Timer1->start();
  SetStatusText(0, U("準備中..."));
  CutFormCreate();
  // 17. A cleared line on the pendant's display.
  if (auto g = CreateGComm(); g && g->Open()) {
    g->RemoteDisplay(0, std::string());
    g->Close();
  }
}

void TForm_Main::SetupGrids() {
  QTableWidget* grid = ui->StringGrid_FigureProp;
  static const char* const kPropHeadings[14] = {
      "番号",   "色番号",        "ツール幅",      "切削深さ",     "切削Zｽﾃｯﾌﾟ",
      "Z速度",  "XY速度",        "R速度",         "高速降下Z位置", "切削開始Z位置",
      "仕上げXY速度", "仕上げR速度", "仕上げ幅", "ｽﾋﾟﾝﾄﾞﾙ速度"};
  grid->setColumnCount(3);
  grid->setRowCount(14);
  grid->setColumnWidth(0, 112);
  grid->setColumnWidth(1, 73);
  grid->setColumnWidth(2, 211);
  grid->horizontalHeader()->setVisible(false);
  grid->verticalHeader()->setVisible(false);
  grid->verticalHeader()->setMinimumSectionSize(16);
  grid->verticalHeader()->setDefaultSectionSize(18);
  for (int r = 0; r < 14; ++r) {
    auto* heading = new QTableWidgetItem(U(kPropHeadings[r]));
    heading->setFlags(Qt::ItemIsEnabled);
    heading->setBackground(palette().button());
    grid->setItem(r, 0, heading);
  }
  SetupFigureList();
  SetupLayerSelect();
}

void TForm_Main::FormDestroy() {
  Timer1->stop();
  Timer2->stop();
  Timer3->stop();
  StopPreviewer();
  DeletePreviewFile();
  // Workers first: each destructor ends its thread before what it walks goes.
  session_.EndWorkers();
  GCode.reset();
  post_.reset();
  bitmap_.reset();
}

std::unique_ptr<TGCOMM> TForm_Main::CreateGComm() const {
  return setup_.gcommfactory ? setup_.gcommfactory() : TGCOMM::CreateGComm();
}

plat::WindowHandle TForm_Main::Handle() const { return post_ ? post_->handle() : 0; }

// ---- settings ----------------------------------------------------------------------------

void TForm_Main::LoadSettings() { LoadMainSettings(SettingsFileName, Settings); }

bool TForm_Main::SaveSettings() { return SaveMainSettings(SettingsFileName, Settings); }

// ---- start-up and closing ------------------------------------------------------------------

void TForm_Main::Timer1Timer() {
  if (session_.State.Ready) return;
  Timer1->stop();
  session_.State.Ready = true;
  session_.CloseAllowed = false;
  LoadSettings();
  UpdateActionStates();
  SetStatusText(0, QString());
  SetStatusText(2, QString());
  if (!ReadMachineRange()) SetStatusText(0, U("加工範囲の取得に失敗しました"));
  ArmFullRepaint();
  if (!Timer3->isActive()) Timer3->start();
  RepaintView();
}

bool TForm_Main::ReadMachineRange() {
  std::unique_ptr<TGCOMM> g = CreateGComm();
  if (!g || !g->Open()) return false;
  double v[8];
  const bool ok = g->GetLimits(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
  g->Close();
  if (!ok) return false;
  for (double x : v)
    if (!std::isfinite(x)) return false;
  std::copy(std::begin(v), std::end(v), MachineRange.begin());
  return true;
}

bool TForm_Main::FormCloseQuery() {
  if (session_.CloseAllowed) return true;
  if (session_.State.Busy) {
    plat::ui::message_box(this, U("実行中のスレッドがあるので終了できません"), U(kApplicationTitle),
                          plat::ui::MsgButtons::Ok, plat::ui::MsgIcon::Warning);
    return false;
  }
  if (plat::ui::message_box(this, U("終了してもよろしいですか？"), U(kApplicationTitle),
                            plat::ui::MsgButtons::YesNo,
                            plat::ui::MsgIcon::Question) == plat::ui::MsgResult::Yes) {
    SetStatusText(0, U("終了処理中..."));
    Timer2->start();
  }
  return false;
}

void TForm_Main::EndSession() {
  // Before the first tick nothing was loaded: the start-up step runs first,
  // or the defaults would be saved over the user's settings.
  if (!session_.State.Ready) Timer1Timer();
  if (session_.CloseAllowed) {
    close();
    return;
  }
  if (GCode) {
    // The machine is left as a cancel leaves it; the cut's end message
    // carries the session's end on (WMNotifyGcodeEnd).
    if (sessionending_) return;  // already being ended
    sessionending_ = true;
    std::fprintf(stderr, "quorin: a cut runs; it is cancelled first\n");
    SetStatusText(0, U("終了処理中..."));
    CutCancelled = true;
    GCode->Abort();
    GCode->QuitAfterCancel();  // the restart question may be open already
    session_.State.CutCancelPending = true;
    UpdateActionStates();
    return;
  }
  if (session_.State.Busy) {
    close();
    return;
  }
  if (Timer2->isActive()) return;  // already ending
  sessionending_ = true;
  SetStatusText(0, U("終了処理中..."));
  Timer2->start();
}

void TForm_Main::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery())
    event->accept();
  else
    event->ignore();
}

void TForm_Main::Timer2Timer() {
  Timer2->stop();
  // A settings file that cannot be written is said once; the program ends all the same.
  if (!SaveSettings() && !settingsreported_) {
    settingsreported_ = true;
    if (sessionending_) {
      std::fprintf(stderr, "quorin: the settings file %s could not be written\n", SettingsFileName.c_str());
      session_.CloseAllowed = true;
      close();
      return;
    }
    plat::ui::message_box(this,
                          U("設定ファイルに書き込めませんでした\n") +
                              QString::fromStdString(SettingsFileName),
                          U(kApplicationTitle), plat::ui::MsgButtons::Ok,
                          plat::ui::MsgIcon::Error);
  }
  session_.CloseAllowed = true;
  close();
}

void TForm_Main::Action_ProgExitExecute() { close(); }

void TForm_Main::Action_VersionExecute() { Dialogs().About(); }

TMainDialogs& TForm_Main::Dialogs() {
  if (!dialogs_) dialogs_ = std::make_unique<TFormDialogs>(*this);
  return *dialogs_;
}

void TForm_Main::SetDialogs(std::unique_ptr<TMainDialogs> dialogs) { dialogs_ = std::move(dialogs); }

// ---- commands ------------------------------------------------------------------------------

QAction* TForm_Main::Action(TMainAction a) const {
  return findChild<QAction*>(QString::fromLatin1(MainActionName(a)));
}

void TForm_Main::ConnectActions() {
  auto on = [this](TMainAction a, void (TForm_Main::*slot)()) {
    connect(Action(a), &QAction::triggered, this, slot);
  };
  on(Action_Load, &TForm_Main::Action_LoadExecute);
  on(Action_Save, &TForm_Main::Action_SaveExecute);
  on(Action_SaveAs, &TForm_Main::Action_SaveAsExecute);
  on(Action_Open, &TForm_Main::Action_OpenExecute);
  on(Action_ProgExit, &TForm_Main::Action_ProgExitExecute);
  on(Action_SelectAll, &TForm_Main::Action_SelectAllExecute);
  on(Action_CutDisable, &TForm_Main::Action_CutDisableExecute);
  on(Action_CutEnable, &TForm_Main::Action_CutEnableExecute);
  on(Action_PauseEnable, &TForm_Main::Action_PauseEnableExecute);
  on(Action_PauseDisable, &TForm_Main::Action_PauseDisableExecute);
  on(Action_InvertInOut, &TForm_Main::Action_InvertInOutExecute);
  on(Action_FinishOff, &TForm_Main::Action_FinishOffExecute);
  on(Action_FinishOn, &TForm_Main::Action_FinishOnExecute);
  on(Action_FigureProp, &TForm_Main::Action_FigurePropExecute);
  for (int t = 0; t < kCutTypeActionCount; ++t) {
    QAction* a = Action(static_cast<TMainAction>(Action_CutType_None + t));
    a->setData(t);  // the tag: the cut type
    connect(a, &QAction::triggered, this, [this, t] { Action_CutTypeExecute(t); });
  }
  on(Action_DxfOffset, &TForm_Main::Action_DxfOffsetExecute);
  on(Action_AdjustOrg, &TForm_Main::Action_AdjustOrgExecute);
  on(Action_AdjustAngle, &TForm_Main::Action_AdjustAngleExecute);
  on(Action_AdjustAngleClear, &TForm_Main::Action_AdjustAngleClearExecute);
  on(Action_Conv, &TForm_Main::Action_ConvExecute);
  on(Action_UseToolList, &TForm_Main::Action_UseToolListExecute);
  on(Action_Cut, &TForm_Main::Action_CutExecute);
  on(Action_ResetHW, &TForm_Main::Action_ResetHWExecute);
  on(Action_AlarmClear, &TForm_Main::Action_AlarmClearExecute);
  on(Action_Remote, &TForm_Main::Action_RemoteExecute);
  on(Action_DxfConf, &TForm_Main::Action_DxfConfExecute);
  on(Action_PosConf, &TForm_Main::Action_PosConfExecute);
  on(Action_TapEdit, &TForm_Main::Action_TapEditExecute);
  on(Action_TapOEdit, &TForm_Main::Action_TapOEditExecute);
  on(Action_ConfPCB, &TForm_Main::Action_ConfPCBExecute);
  on(Action_Report, &TForm_Main::Action_ReportExecute);
  on(Action_Version, &TForm_Main::Action_VersionExecute);
  on(Action_CutCancel, &TForm_Main::Action_CutCancelExecute);
  on(Action_CutWait, &TForm_Main::Action_CutWaitExecute);
  on(Action_Preview, &TForm_Main::Action_PreviewExecute);
  on(Action_CutListTop, &TForm_Main::Action_CutListTopExecute);
  on(Action_CutListUp, &TForm_Main::Action_CutListUpExecute);
  on(Action_CutListDown, &TForm_Main::Action_CutListDownExecute);
  on(Action_CutListLast, &TForm_Main::Action_CutListLastExecute);
  on(Action_OrdRebuild, &TForm_Main::Action_OrdRebuildExecute);
  // The window's actions work while a dialog-less menu is closed too.
  for (int a = 0; a < kMainActionCount; ++a) addAction(Action(static_cast<TMainAction>(a)));
}

void TForm_Main::SetToolButtonIcons() {
  for (const ButtonDef& b : kButtons) {
    auto* button = findChild<QToolButton*>(QString::fromLatin1(b.button));
    if (!button) continue;
    QAction* a = Action(b.action);
    button->setDefaultAction(a);
    if (b.image >= 0) {
      a->setIcon(QIcon(QPixmap::fromImage(MainImage(b.image))));
      button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    } else {
      button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
  }
  // Menus show the captions alone, as they always did.
  for (int a = 0; a < kMainActionCount; ++a)
    Action(static_cast<TMainAction>(a))->setIconVisibleInMenu(false);
}

void TForm_Main::BuildPopupMenu() {
  popupmenu_ = new QMenu(this);
  popupmenu_->setObjectName(QStringLiteral("PopupMenu_Form_Main"));
  // Two actions carry other captions here; their menu items follow the action.
  auto proxy = [this](TMainAction a, const char* caption) {
    QAction* main = Action(a);
    QAction* item = popupmenu_->addAction(U(caption));
    item->setObjectName(QString::fromLatin1(MainActionName(a)) + QStringLiteral("_Popup"));
    connect(item, &QAction::triggered, main, &QAction::trigger);
    connect(main, &QAction::enabledChanged, item, &QAction::setEnabled);
    item->setEnabled(main->isEnabled());
  };
  for (TMainAction a : {Action_CutDisable, Action_CutEnable, Action_PauseEnable, Action_PauseDisable,
                        Action_InvertInOut, Action_FinishOff, Action_FinishOn})
    popupmenu_->addAction(Action(a));
  proxy(Action_AdjustOrg, "この図形を基準に原点を補正(&O)");
  proxy(Action_AdjustAngle, "この図形に合わせて角度を補正(&A)");
  QMenu* types = popupmenu_->addMenu(U("切削種類(&T)"));
  types->setObjectName(QStringLiteral("PopupMenu_CutType"));
  for (int t = 0; t < kCutTypeActionCount; ++t)
    types->addAction(Action(static_cast<TMainAction>(Action_CutType_None + t)));
  popupmenu_->addAction(Action(Action_FigureProp));
}


bool TForm_Main::CutTypeAllowedForSelection(int t) const {
  return session_.CutTypeAllowedForSelection(t);
}

TMainStateSnapshot TForm_Main::StateSnapshot() const {
  TJobSession::TRunning running;
  running.reader = session_.ReaderRunning();
  running.converter = session_.ConverterRunning();
  running.machining = GCode != nullptr;
  const int row = ui->StringGrid_FigureList->currentIndex().row();
  running.figurelistrow = row >= 0 ? row + 1 : 0;
  return session_.Snapshot(running);
}

void TForm_Main::UpdateActionStates() {
  const TMainActionStates st = ComputeActionStates(StateSnapshot());
  setWindowTitle(QString::fromStdString(st.caption));
  for (int a = 0; a < kMainActionCount; ++a)
    Action(static_cast<TMainAction>(a))->setEnabled(st.enabled[static_cast<std::size_t>(a)]);
  ui->StringGrid_FigureProp->setEnabled(st.figureprop);
}

// ---- status bar ----------------------------------------------------------------------------

QLabel* TForm_Main::StatusPanel(int index) const {
  return index >= 0 && index < 4 ? statuspanels_[static_cast<std::size_t>(index)] : nullptr;
}

void TForm_Main::SetStatusText(int index, const QString& text) {
  if (QLabel* p = StatusPanel(index)) p->setText(text);
}

QString TForm_Main::StatusText(int index) const {
  const QLabel* p = StatusPanel(index);
  return p ? p->text() : QString();
}

void TForm_Main::StatusBar_Form_MainResize() {
  const int w = ui->StatusBar_Form_Main->width();
  StatusPanel(0)->setFixedWidth(std::max(0, w - 600));
  StatusPanel(1)->setFixedWidth(200);
  StatusPanel(2)->setFixedWidth(200);
}

// ---- view ------------------------------------------------------------------------------------

TPaintBox* TForm_Main::View() const { return ui->PaintBox_Data; }

int TForm_Main::WorldToPixelX(double x) const {
  return TViewTransform{ViewOriginX, ViewOriginY, Scale, View()->width(), View()->height()}.PixelX(x);
}
int TForm_Main::WorldToPixelY(double y) const {
  return TViewTransform{ViewOriginX, ViewOriginY, Scale, View()->width(), View()->height()}.PixelY(y);
}
double TForm_Main::PixelToWorldX(int px) const { return px * Scale + ViewOriginX; }
double TForm_Main::PixelToWorldY(int py) const {
  return (View()->height() - py) * Scale + ViewOriginY;
}

void TForm_Main::SetZoomIndex(int index, int px, int py) {
  index = ClampZoomIndex(index);
  const double newscale = ZoomStep(index);
  ZoomAbout(ViewOriginX, ViewOriginY, Scale, newscale, px, py);
  Scale = newscale;
  ZoomIndex = index;
  if (ui->ComboBox_Zoom->currentIndex() != index) ui->ComboBox_Zoom->setCurrentIndex(index);
  RepaintView();
}

void TForm_Main::ComboBox_ZoomChange(int index) {
  SetZoomIndex(index, View()->width() / 2, View()->height() / 2);
}

void TForm_Main::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0) return;
  // About the pointer in the view, or the middle when it is well outside.
  const QPoint p = View()->mapFromGlobal(event->globalPosition().toPoint());
  const QRect near = View()->rect().adjusted(-10, -10, 10, 10);
  int px = View()->width() / 2, py = View()->height() / 2;
  if (near.contains(p)) px = p.x(), py = View()->height() - p.y();
  SetZoomIndex(ZoomIndex + (delta < 0 ? 1 : -1), px, py);
  event->accept();
}

bool TForm_Main::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && (watched == ui->StringGrid_FigureList->viewport() ||
                                          watched == ui->StringGrid_FigureProp->viewport())) {
    wheelEvent(static_cast<QWheelEvent*>(event));
    return true;
  }
  if (watched == ui->ComboBox_Zoom && event->type() == QEvent::KeyPress) {
    // Typed keys are swallowed; the arrows still step through the list.
    auto* key = static_cast<QKeyEvent*>(event);
    if (!key->text().isEmpty() && key->text().at(0).isPrint()) return true;
  }
  if (watched == ui->StatusBar_Form_Main && event->type() == QEvent::Resize)
    StatusBar_Form_MainResize();
  return QMainWindow::eventFilter(watched, event);
}

void TForm_Main::Panel_LeftResize() {
  const QSize size = View()->size();
  if (bitmap_ && bitmap_->size() != size) {
    *bitmap_ = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    viewdirty_ = true;
  }
}

void TForm_Main::RepaintView() {
  viewdirty_ = true;
  View()->update();
  ui->PaintBox_MesureH->update();
  ui->PaintBox_MesureV->update();
}

void TForm_Main::RepaintProgress() {
  // Leader lines follow the current row across the whole view.
  if (viewdirty_ || LeaderLines) return RepaintView();
  progressdirty_ = true;
  View()->update();
}

void TForm_Main::ArmFullRepaint() {
  repaintcounter_ = 0;
  repaintarmed_ = true;
}

void TForm_Main::Timer3Timer() {
  if (repaintarmed_ && ++repaintcounter_ >= kFullRepaintTicks) {
    repaintarmed_ = false;
    if (bitmap_ && !bitmap_->isNull() && !viewdirty_) {
      RepaintBitmap(true);
      View()->update();
    }
  }
  PatternTimerTick();
}

void TForm_Main::FillViewModel(TViewModel& m) const {
  m.t = TViewTransform{ViewOriginX, ViewOriginY, Scale, View()->width(), View()->height()};
  // While the origin is picked, the view shows the dialog's offset, as the
  // frame's hit test does.
  m.originx = session_.OriginPickMode ? OriginPickOffsetX : Settings.offsetx;
  m.originy = session_.OriginPickMode ? OriginPickOffsetY : Settings.offsety;
  m.range = MachineRange;
  m.mirror = session_.MirrorX;
  m.drawing = &session_.Drawing();
  m.drawinghidden = session_.DrawingHidden;
  m.pcb = session_.State.HasPatternSource;
  // Painting fills the items' slope cache, so the job is lent writable.
  m.job = &const_cast<TJobSession&>(session_).Job();
  m.order = &session_.Order();
  // The converter owns the order while it runs; a rebuild keeps the job.
  m.hasjob = session_.ConverterRunning() ? session_.State.JobConverted : HasJob();
  m.jobhidden = session_.JobHidden;
  m.currentrow = session_.State.CurrentRow;
  m.currentline = CurrentLine;
  m.leaderlines = LeaderLines;
  if (LeaderLines) m.leaderrows = LeaderRows();
}

void TForm_Main::PaintViewInto(QImage& image, bool full, const TPxRect& only) {
  TViewModel m;
  FillViewModel(m);
  if (session_.State.HasPatternSource) {
    m.pattern = PatternSourceRecords();
    if (session_.Pattern().stage) m.patterntoolwidth = session_.Pattern().stage->ToolWidth() / 1000.0;
  }
  m.t.width = image.width();
  m.t.height = image.height();
  m.full = full;
  m.only = only;
  QPainter p(&image);
  TQtViewCanvas canvas(p, only.Empty() ? QRect() : QRect(only.x0, only.y0, only.x1 - only.x0, only.y1 - only.y0));
  PaintView(m, canvas);
}

void TForm_Main::RepaintBitmap(bool full) {
  PaintViewInto(*bitmap_, full);
  bitmaprow_ = session_.State.CurrentRow, bitmapline_ = CurrentLine, bitmapfull_ = full;
  progressdirty_ = false;
  if (mouse_.banddrawn) XorRubberBand();
}

void TForm_Main::RepaintBitmapProgress() {
  TMainStateSnapshot& st = session_.State;
  progressdirty_ = false;
  if (bitmaprow_ == st.CurrentRow && bitmapline_ == CurrentLine) return;
  // From or to no current row the selection's colours change too; a drawn
  // band would be painted over in part.
  if (bitmaprow_ < 0 || st.CurrentRow < 0 || mouse_.banddrawn) {
    RepaintBitmap(false);
    ArmFullRepaint();
    return;
  }
  TViewModel m;
  FillViewModel(m);
  m.t.width = bitmap_->width();
  m.t.height = bitmap_->height();
  const TPxRect only = UniteRects(ViewRowReach(m, bitmaprow_), ViewRowReach(m, st.CurrentRow));
  bitmaprow_ = st.CurrentRow, bitmapline_ = CurrentLine;
  if (only.Empty()) return;
  // In the bitmap's own mode, so it stays one picture; a quick one is
  // followed by the full view as after any quick paint.
  PaintViewInto(*bitmap_, bitmapfull_, only);
  if (!bitmapfull_) ArmFullRepaint();
}

void TForm_Main::PaintBox_DataPaint(QPainter& p) {
  if (!bitmap_ || bitmap_->size() != View()->size()) Panel_LeftResize();
  if (!bitmap_ || bitmap_->isNull()) {
    p.fillRect(View()->rect(), Qt::white);
    return;
  }
  // A repaint request paints the quick view now and the full view later; a
  // mere expose shows the bitmap as it is.
  if (viewdirty_) {
    viewdirty_ = false;
    RepaintBitmap(false);
    ArmFullRepaint();
  } else if (progressdirty_) {
    RepaintBitmapProgress();
  }
  p.drawImage(0, 0, *bitmap_);
  PaintHoverOutline(p);
}

void TForm_Main::PaintBox_MesureHPaint(QPainter& p) {
  TQtRulerCanvas c(p);
  const TViewTransform t{ViewOriginX, ViewOriginY, Scale, View()->width(), View()->height()};
  PaintRulerH(t, ui->PaintBox_MesureH->width(), ui->PaintBox_MesureH->height(),
              ui->PaintBox_MesureV->width(), c);
}

void TForm_Main::PaintBox_MesureVPaint(QPainter& p) {
  TQtRulerCanvas c(p);
  const TViewTransform t{ViewOriginX, ViewOriginY, Scale, View()->width(), View()->height()};
  PaintRulerV(t, ui->PaintBox_MesureV->width(), ui->PaintBox_MesureV->height(), c);
}

// ---- worker messages ---------------------------------------------------------------------------

void TForm_Main::WndProc(const plat::PostedMessage& m) {
  switch (m.message) {
    case WM_NOTIFY_READER: WMNotifyReader(m.wparam, m.lparam); break;
    case WM_NOTIFY_CONVERT: WMNotifyConvert(m.wparam, m.lparam); break;
    case WM_NOTIFY_GCODE_END:
    case WM_NOTIFY_GCODE_STATE:
    case WM_NOTIFY_GCODE_XY:
    case WM_NOTIFY_GCODE_Z:
    case WM_NOTIFY_GCODE_TIME:
    case WM_NOTIFY_GCODE_TOOLCHANGE:
    case WM_NOTIFY_GCODE_PAUSE: WMNotifyGcode(m.message, m.wparam, m.lparam); break;
    default: break;
  }
}
