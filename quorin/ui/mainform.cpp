// mainform - the main window's life: creation, the start-up step, closing,
// the dialogs it opens and the worker messages it takes. Its commands and
// bars are in mainform_bars.cpp, its answers to the view in mainform_view.cpp.
#include "quorin/ui/mainform.h"

#include <QCloseEvent>
#include <QSplitter>
#include <QTimer>
#include <cmath>
#include <cstdio>

#include "platform/framework/progdir.h"
#include "platform/paths/paths.h"
#include "platform/post/qtpost.h"
#include "platform/ui/msgbox.h"
#include "quorin/app/cutcontrol.h"
#include "quorin/import/dxfconv.h"
#include "quorin/import/importread.h"
#include "quorin/machining/gcode.h"
#include "quorin/machining/gcomm.h"
#include "quorin/machining/preview.h"
#include "quorin/ui/drawingview.h"
#include "quorin/ui/figurepanel.h"
#include "quorin/ui/formhost.h"
#include "quorin/ui/forms.h"
#include "quorin/ui/qtcanvas.h"
#include "ui_TForm_Main.h"

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

constexpr int kTimerMs = 100;

}  // namespace

// ---- creation and destruction ----------------------------------------------------------

TForm_Main::TForm_Main(TMainFormSetup setup, QWidget* parent)
    : QMainWindow(parent), ui_(new Ui::TForm_Main), setup_(std::move(setup)) {
  ui_->setupUi(this);
  setWindowIcon(QIcon(QPixmap::fromImage(ProgramImage())));
  SetMainForm(this);
  SettingsFileName = setup_.settingsfile.empty() ? MainSettingsPath() : setup_.settingsfile;
  post_ = std::make_unique<plat::QtPostReceiver>(
      this, [this](const plat::PostedMessage& m) { WndProc(m); });
  FormCreate();
}

TForm_Main::~TForm_Main() { FormDestroy(); }

void TForm_Main::FormCreate() {
  // First: every later step may say something there.
  SetupStatusBar();
  // 1. The external previewer's button only when there is a previewer.
  ui_->SpeedButton_Preview->setVisible(!preview_.PreviewerCommand(SettingsFileName).empty());
  // 2.-3. PCB import defaults; the pattern stage is idle.
  PcbImportDefaults = PcbDefaults{};
  session_.State.HasPatternSource = false;
  session_.State.PatternStage = 0;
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
  // 12. Figure list and property grid headings; the view and its zoom box.
  SetupFigurePanel();
  SetupView();
  // The view takes what the figure list and the grid leave.
  ui_->Splitter_Main->setStretchFactor(0, 1);
  ui_->Splitter_Main->setStretchFactor(1, 0);
  ui_->Splitter_Main->setSizes({580, std::max(444, Panel()->PreferredWidth())});
  connect(ui_->CheckBox_UpdateDisable, &QCheckBox::clicked, this, &TForm_Main::CheckBox_UpdateDisableClick);
  // 14. Nothing is shown or editable yet.
  session_.DrawingHidden = session_.JobHidden = session_.State.JobLocked = true;
  session_.State.Busy = false;
  session_.OriginPickMode = false;
  // 15.
  session_.State.DocumentChanged = false;
  RefreshFigureList();
  UpdateActionStates();
  SelectFigure(-1);
  // 16. The start-up step follows on the first tick; the view timer runs from now.
  auto timer = [this](const char* name, void (TForm_Main::*tick)()) {
    auto* t = new QTimer(this);
    t->setObjectName(QString::fromLatin1(name));
    t->setInterval(kTimerMs);
    connect(t, &QTimer::timeout, this, tick);
    return t;
  };
  Timer1 = timer("Timer1", &TForm_Main::Timer1Timer);
  Timer2 = timer("Timer2", &TForm_Main::Timer2Timer);
  Timer3 = timer("Timer3", &TForm_Main::Timer3Timer);
  Timer3->start();
  Timer1->start();
  SetStatusText(0, U("準備中..."));
  CutFormCreate();
  // 17. A cleared line on the pendant's display.
  ClearRemoteDisplay();
}

void TForm_Main::FormDestroy() {
  Timer1->stop();
  Timer2->stop();
  Timer3->stop();
  // The view and the figure panel point into the session and call back into
  // this class: they go now, silenced, not with the window's children after
  // its members (a cell editor still open would commit into them).
  View()->disconnect(this);
  Panel()->disconnect(this);
  delete ui_->Splitter_Main;
  // Workers first: each destructor ends its thread before what it walks goes.
  session_.EndWorkers();
  GCode.reset();
  post_.reset();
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
  if (!Timer3->isActive()) Timer3->start();
  RepaintView();
}

void TForm_Main::Timer3Timer() {
  View()->Tick();
  PatternTimerTick();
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

void TForm_Main::Action_PreviewExecute() {
  preview_.Show(this, PreviewText(session_.Job(), session_.Order()), SettingsFileName);
}

TMainDialogs& TForm_Main::Dialogs() {
  if (!dialogs_) dialogs_ = std::make_unique<TFormDialogs>(*this);
  return *dialogs_;
}

void TForm_Main::SetDialogs(std::unique_ptr<TMainDialogs> dialogs) { dialogs_ = std::move(dialogs); }

TCutPrompts& TForm_Main::Prompts() { return Dialogs(); }

// ---- worker messages ---------------------------------------------------------------------------

void TForm_Main::WndProc(const plat::PostedMessage& m) {
  switch (m.message) {
    case WM_NOTIFY_READER: WMNotifyReader(m.wparam, m.lparam); break;
    case WM_NOTIFY_CONVERT: WMNotifyConvert(m.wparam, m.lparam); break;
    case WM_NOTIFY_GCODE_END: WMNotifyGcodeEnd(m.wparam, m.lparam); break;
    case WM_NOTIFY_GCODE_STATE: WMNotifyGcodeState(m.wparam, m.lparam); break;
    case WM_NOTIFY_GCODE_XY: WMNotifyGcodeXY(m.wparam, m.lparam); break;
    case WM_NOTIFY_GCODE_Z: WMNotifyGcodeZ(m.wparam, m.lparam); break;
    case WM_NOTIFY_GCODE_TIME: WMNotifyGcodeTime(m.wparam, m.lparam); break;
    case WM_NOTIFY_GCODE_TOOLCHANGE: WMNotifyGcodeToolChange(m.wparam, m.lparam); break;
    case WM_NOTIFY_GCODE_PAUSE: WMNotifyGcodePause(m.wparam, m.lparam); break;
    default: break;
  }
}
