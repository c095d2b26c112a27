// mainform_bars - the main window's commands and bars: the actions behind
// the menus, the tool buttons and the pop-up menu, their enabled states, and
// the status bar's texts.
#include <QMenu>
#include <QToolButton>

#include "quorin/ui/figurepanel.h"
#include "quorin/ui/mainform.h"
#include "quorin/ui/qtcanvas.h"
#include "quorin/ui/statuspanels.h"
#include "ui_TForm_Main.h"

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The tool buttons and the images of their glyphs.
struct ButtonDef {
  // The button's object name in the form. SetToolButtonIcons looks it up at run time, so a button
  // renamed in the form without a change here is skipped silently.
  const char* button;
  TMainAction action;
  // The index handed to MainImage for the glyph. A negative value means no glyph, and the button
  // then shows its action's text instead.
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

}  // namespace

// ---- commands ------------------------------------------------------------------------------

QAction* TForm_Main::Action(TMainAction a) const {
  // Finds the action by object name anywhere below the window and gives null when there is none.
  // The callers here use the result unchecked, so an action named by MainActionName must exist for
  // each value below kMainActionCount before any of them runs.
  return findChild<QAction*>(QString::fromLatin1(MainActionName(a)));
}

// Links each command to its handler. This must run once only, after the actions exist: a second
// call would add second connections, and one click would then run a handler twice.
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
  // The cut type actions must stay consecutive in TMainAction and in the order of the cut type
  // numbers, since the type is the distance from Action_CutType_None. For t = 2 the action two
  // places after it gets tag 2 and calls Action_CutTypeExecute(2).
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

// Ties each tool button to its action and puts the glyph on the action, not on the button. Like
// ConnectActions, it needs the actions to exist already.
void TForm_Main::SetToolButtonIcons() {
  for (const ButtonDef& b : kButtons) {
    auto* button = findChild<QToolButton*>(QString::fromLatin1(b.button));
    // When the button is missing, its action gets no icon either.
    if (!button) continue;
    QAction* a = Action(b.action);
    // From here the button takes its text, icon and enabled state from the action and follows
    // later changes. This is why the icon may be set afterwards, and why UpdateActionStates never
    // touches the buttons.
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

// Builds the pop-up menu in the order of the calls below. Most items are the window's own actions,
// so their enabled state and handlers come with them; only the two with other captions need
// separate items tied to the main action.
void TForm_Main::BuildPopupMenu() {
  popupmenu_ = new QMenu(this);
  popupmenu_->setObjectName(QStringLiteral("PopupMenu_Form_Main"));
  // Two actions carry other captions here; their menu items follow the action.
  auto proxy = [this](TMainAction a, const char* caption) {
    QAction* main = Action(a);
    QAction* item = popupmenu_->addAction(U(caption));
    item->setObjectName(QString::fromLatin1(MainActionName(a)) + QStringLiteral("_Popup"));
    // Triggering the main action, rather than calling its handler, keeps one path for the command.
    // A disabled action ignores the trigger.
    connect(item, &QAction::triggered, main, &QAction::trigger);
    connect(main, &QAction::enabledChanged, item, &QAction::setEnabled);
    // enabledChanged reports changes only, so the state at this moment has to be copied once.
    // Without this, an item built while its action is disabled would look enabled until the next
    // change.
    item->setEnabled(main->isEnabled());
  };
  for (TMainAction a : {Action_CutDisable, Action_CutEnable, Action_PauseEnable, Action_PauseDisable,
                        Action_InvertInOut, Action_FinishOff, Action_FinishOn})
    popupmenu_->addAction(Action(a));
  proxy(Action_AdjustOrg, "この図形を基準に原点を補正(&O)");
  proxy(Action_AdjustAngle, "この図形に合わせて角度を補正(&A)");
  QMenu* types = popupmenu_->addMenu(U("切削種類(&T)"));
  types->setObjectName(QStringLiteral("PopupMenu_CutType"));
  // The same action objects as in ConnectActions, again reached by their distance from
  // Action_CutType_None, so the tags and handlers set there work here too.
  for (int t = 0; t < kCutTypeActionCount; ++t)
    types->addAction(Action(static_cast<TMainAction>(Action_CutType_None + t)));
  popupmenu_->addAction(Action(Action_FigureProp));
}

// Adds to the session's state what is read at the moment of the call: whether the reader, the
// converter or a cut is running, and the list's cursor row. A cut counts as running while GCode is
// set, which is from StartCutting until the end message has been handled.
TMainStateSnapshot TForm_Main::StateSnapshot() const {
  TJobSession::TRunning running;
  running.reader = session_.ReaderRunning();
  running.converter = session_.ConverterRunning();
  running.machining = GCode != nullptr;
  const int row = Panel()->CursorRow();
  // The snapshot counts rows from 1 and uses 0 for no row: cursor row 0 becomes 1, row 4 becomes
  // 5, and -1 becomes 0.
  running.figurelistrow = row >= 0 ? row + 1 : 0;
  return session_.Snapshot(running);
}

// Recomputes the caption and all enabled states from a fresh snapshot, so nothing is carried over
// from the previous call. Code that changes session_.State has to call this afterwards, or the
// window keeps showing the old states.
void TForm_Main::UpdateActionStates() {
  const TMainActionStates st = ComputeActionStates(StateSnapshot());
  setWindowTitle(QString::fromStdString(st.caption));
  for (int a = 0; a < kMainActionCount; ++a)
    Action(static_cast<TMainAction>(a))->setEnabled(st.enabled[static_cast<std::size_t>(a)]);
  Panel()->SetPropertiesEnabled(st.figureprop);
}

// ---- status bar ----------------------------------------------------------------------------

QLabel* TForm_Main::StatusPanel(int index) const { return statuspanels_->Panel(index); }
void TForm_Main::SetStatusText(int index, const QString& text) { statuspanels_->SetText(index, text); }
QString TForm_Main::StatusText(int index) const { return statuspanels_->Text(index); }
// Must run before the three accessors above, which go through statuspanels_ without a check.
void TForm_Main::SetupStatusBar() { statuspanels_ = new TStatusPanels(ui_->StatusBar_Form_Main); }
