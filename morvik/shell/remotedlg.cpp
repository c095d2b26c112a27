// remotedlg - the jog dialog's form and the module state behind the
// commands RS, RE and RC. The result word is read by the command-server
// thread (RC), so it is atomic; everything else runs on the UI thread.
#include "morvik/shell/remotedlg.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "morvik/core/debuglog.h"
#include "morvik/shell/dlgfield.h"
#include "morvik/shell/dlgutil.h"
#include "morvik/shell/mainwnd.h"
#include "morvik/shell/shellstrings.h"
#include "ui_remotedlg.h"

namespace {

// Empties itself when the widget is destroyed, for instance along with its owner, so it never
// dangles. The one-dialog rule rests on it: OpenRemoteDialog refuses while it is set, and Finish
// clears it at once, so a new dialog may open before the old widget is really deleted.
QPointer<RemoteDialog> g_dialog;
// Starts as JOG_RESULT_OPEN alone, gains one result flag in end_with and loses the open bit in
// Finish. After that the answer stays readable until the next dialog opens.
std::atomic<std::uint32_t> g_result{0};

// A jog icon: a bold arrow toward dir (0 left, 1 up, 2 down, 3 right), or a
// turning arrow (4 counter-clockwise, 5 clockwise).
QIcon jog_icon(int kind) {
  QPixmap pm(56, 56);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The origin moves to the middle of the pixmap, so the arrows below are drawn, turned and
  // mirrored about (0, 0).
  p.translate(28, 28);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x20, 0x40, 0x80));
  if (kind < 4) {
    // The arrow is drawn pointing right. Qt's y axis points down, so a positive angle turns it
    // clockwise: 90 gives down and 270 gives up.
    static const int angle[4] = {180, 270, 90, 0};
    p.rotate(angle[kind]);
    QPainterPath a;
    a.moveTo(24, 0);
    a.lineTo(4, -18);
    a.lineTo(4, -8);
    a.lineTo(-22, -8);
    a.lineTo(-22, 8);
    a.lineTo(4, 8);
    a.lineTo(4, 18);
    a.closeSubpath();
    p.drawPath(a);
  } else {
    const bool cw = kind == 5;
    p.setPen(QPen(QColor(0x20, 0x40, 0x80), 7, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, from three o'clock, positive counter-clockwise.
    // Clockwise runs from 200 degrees back over 250 to -50; the other starts at -20 and ends at
    // 230, its mirror image.
    p.drawArc(QRectF(-18, -18, 36, 36), cw ? 200 * 16 : -20 * 16, cw ? -250 * 16 : 250 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x40, 0x80));
    QPainterPath h;
    const double x = cw ? 12 : -12;
    h.moveTo(x - 10, -20);
    h.lineTo(x + 10, -20);
    h.lineTo(x + (cw ? 0 : 0), -4);
    h.closeSubpath();
    p.translate(0, 6);
    p.drawPath(h);
  }
  p.end();
  return QIcon(pm);
}

struct VkEntry {
  int qt;
  std::uint32_t vk;
};
// Holds the keys that have no computable range and is searched last. The punctuation follows the
// Japanese layout, where 186 is the colon key and 187 the semicolon key.
constexpr VkEntry kVk[] = {
    // Shift+Tab comes as Backtab: still the Tab key held.
    {Qt::Key_Backspace, 8},    {Qt::Key_Tab, 9},         {Qt::Key_Backtab, 9},     {Qt::Key_Clear, 12},
    {Qt::Key_Shift, 16},       {Qt::Key_Control, 17},    {Qt::Key_Alt, 18},        {Qt::Key_Pause, 19},
    {Qt::Key_CapsLock, 20},
    {Qt::Key_Space, 32},       {Qt::Key_PageUp, 33},     {Qt::Key_PageDown, 34},   {Qt::Key_End, 35},
    {Qt::Key_Home, 36},        {Qt::Key_Left, 37},       {Qt::Key_Up, 38},         {Qt::Key_Right, 39},
    {Qt::Key_Down, 40},        {Qt::Key_Print, 44},      {Qt::Key_Insert, 45},     {Qt::Key_Delete, 46},
    {Qt::Key_Meta, 91},        {Qt::Key_Super_L, 91},    {Qt::Key_Super_R, 92},    {Qt::Key_Menu, 93},       {Qt::Key_NumLock, 144},   {Qt::Key_ScrollLock, 145},
    {Qt::Key_Colon, 186},      {Qt::Key_Semicolon, 187}, {Qt::Key_Comma, 188},     {Qt::Key_Minus, 189},
    {Qt::Key_Period, 190},     {Qt::Key_Slash, 191},     {Qt::Key_At, 192},        {Qt::Key_BracketLeft, 219},
    {Qt::Key_Backslash, 220},  {Qt::Key_BracketRight, 221}, {Qt::Key_AsciiCircum, 222},
};

}  // namespace

// The order of the tests decides. A code found from the scan code wins; then the keypad is tried
// before the digit row, because Qt gives both the same symbol: Key_5 becomes 101 on the keypad and
// 53 on the main row. Keypad keys without a case, such as the arrows, fall through to the table.
std::uint32_t RemoteDialog::VirtualKeyOf(int key, bool keypad, std::uint32_t scan) {
  if (const std::uint32_t vk = VirtualKeyOfScanCode(scan)) return vk;
  if (keypad) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return 96 + static_cast<std::uint32_t>(key - Qt::Key_0);
    switch (key) {
      case Qt::Key_Asterisk: return 106;
      case Qt::Key_Plus: return 107;
      case Qt::Key_Minus: return 109;
      case Qt::Key_Period: return 110;
      case Qt::Key_Slash: return 111;
      default: break;
    }
  }
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return 48 + static_cast<std::uint32_t>(key - Qt::Key_0);
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 65 + static_cast<std::uint32_t>(key - Qt::Key_A);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return 112 + static_cast<std::uint32_t>(key - Qt::Key_F1);
  for (const VkEntry& e : kVk)
    if (e.qt == key) return e.vk;
  return 0;
}

// The form is filled in before the hardware is acquired, and the start speed is given only after
// that. The timer comes last, so no tick meets a half-built dialog.
RemoteDialog::RemoteDialog(QWidget* owner, JogMachine& machine, const StageAttribute& stage, bool remote,
                           bool spindle_allowed, std::uint32_t mode, std::uint32_t value, const QString& message)
    : QDialog(owner),
      ui_(std::make_unique<Ui::RemoteDialog>()),
      machine_(machine),
      ctl_(machine, stage, remote, spindle_allowed, mode),
      remote_(remote),
      spindle_allowed_(spindle_allowed),
      mode_(mode) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  const struct {
    QToolButton* b;
    int id, icon;
    const char* text;
  } jogs[] = {{ui_->IDI_LEFT, IDC_LEFT, 0, "X-"},     {ui_->IDI_UP, IDC_UP, 1, "Y-"},
              {ui_->IDI_DOWN, IDC_DOWN, 2, "Y+"},     {ui_->IDI_RIGHT, IDC_RIGHT, 3, "X+"},
              // A larger Z is deeper: Z+ takes the tool down.
              {ui_->IDI_WHEEL_Y, IDC_WHEEL_Y, 1, "Z-"}, {ui_->IDI_WHEEL_X, IDC_WHEEL_X, 2, "Z+"},
              {ui_->IDI_CCW, IDC_CCW, 4, "A-"},       {ui_->IDI_CW, IDC_CW, 5, "A+"}};
  for (const auto& j : jogs) {
    j.b->setIcon(jog_icon(j.icon));
    j.b->setText(QString::fromLatin1(j.text));
    j.b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    j.b->setMinimumSize(52, 56);
    const int id = j.id;
    // A press anywhere on the icon holds the jog until the button is let go.
    connect(j.b, &QToolButton::pressed, this, [this, id] {
      // With a wheel axis chosen a press starts nothing, but a release is passed on regardless, so
      // a jog begun earlier still gets its end.
      if (ctl_.WheelAxis() < 0) ctl_.KeyState(id, true);
    });
    connect(j.b, &QToolButton::released, this, [this, id] { ctl_.KeyState(id, false); });
  }
  // An auto-default button takes Enter as a click while it has the focus. With this off, Enter is
  // left to keyPressEvent, which ends the dialog with OK.
  for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
  // The jog keys are read whatever control has the focus: they reach the jog
  // and never move the focus, switch the wheel or tick a box.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);

  ui_->Check_Spindle->setChecked(false);
  ui_->Edit_Rpm->setText(QStringLiteral("1000"));
  // The disabled field is also the sign that the rpm is not being edited: key_bits and take_key
  // both go by it.
  ui_->Edit_Rpm->setEnabled(false);
  ui_->Text_Message->setText(message.left(511));
  ui_->Radio_WheelNone->setChecked(true);
  auto* wheel = new QButtonGroup(this);
  wheel->addButton(ui_->Radio_WheelNone, -1);
  wheel->addButton(ui_->Radio_WheelX, 0);
  wheel->addButton(ui_->Radio_WheelY, 1);
  wheel->addButton(ui_->Radio_WheelZ, 2);
  wheel->addButton(ui_->Radio_WheelA, 3);
  connect(wheel, &QButtonGroup::idClicked, this, [this](int axis) { ctl_.ChooseWheel(axis); });

  connect(ui_->Button_Zero, &QPushButton::clicked, this, &RemoteDialog::Button_ZeroClick);
  connect(ui_->Button_AutoZero, &QPushButton::clicked, this, &RemoteDialog::Button_AutoZeroClick);
  connect(ui_->Button_Hardware, &QPushButton::clicked, this, &RemoteDialog::Button_HardwareClick);
  connect(ui_->Button_Axis, &QPushButton::clicked, this, &RemoteDialog::Button_AxisClick);
  connect(ui_->Button_PosSet, &QPushButton::clicked, this, &RemoteDialog::Button_PosSetClick);
  connect(ui_->Button_AutoSense, &QPushButton::clicked, this, &RemoteDialog::Button_AutoSenseClick);
  connect(ui_->Button_Cancel, &QPushButton::clicked, this, &RemoteDialog::Button_CancelClick);
  connect(ui_->Button_Rpm, &QPushButton::clicked, this, &RemoteDialog::Button_RpmClick);
  connect(ui_->Check_Slow, &QCheckBox::clicked, this, &RemoteDialog::Check_SlowClick);
  connect(ui_->Check_Spindle, &QCheckBox::clicked, this, &RemoteDialog::Check_SpindleClick);

  enable_controls(true);
  acquire();
  ctl_.StartSpeed(value);
  // setChecked does not emit clicked, so Check_SlowClick does not run here. The speed was set by
  // StartSpeed, and the box only follows it.
  if (value == 1) ui_->Check_Slow->setChecked(true);
  if (value == 2) ui_->Check_Slow->setChecked(false);
  connect(&timer_, &QTimer::timeout, this, &RemoteDialog::TimerTick);
  timer_.start(100);
  // Shows the positions at once instead of after the first 100 ms.
  TimerTick();
}

// Covers a dialog destroyed by its owner without being closed: the hardware is still released.
// After an earlier Finish this does nothing.
RemoteDialog::~RemoteDialog() { Finish(); }

void RemoteDialog::acquire() { ctl_.Acquire(); }

void RemoteDialog::enable_controls(bool on) {
  // The rpm field is left out on purpose of this list: its state belongs to Button_RpmClick.
  const JogEnables e = JogControlsEnabled(on, remote_, spindle_allowed_, mode_);
  ui_->Button_PosSet->setEnabled(e.pos_set);
  ui_->Button_AutoSense->setEnabled(e.auto_sense);
  ui_->Button_Cancel->setEnabled(e.cancel);
  ui_->Button_Hardware->setEnabled(e.hardware);
  ui_->Button_Axis->setEnabled(e.axis);
  ui_->Button_Zero->setEnabled(e.zero);
  ui_->Button_AutoZero->setEnabled(e.auto_zero);
  for (QToolButton* b : {ui_->IDI_LEFT, ui_->IDI_UP, ui_->IDI_DOWN, ui_->IDI_RIGHT, ui_->IDI_WHEEL_Y,
                         ui_->IDI_WHEEL_X, ui_->IDI_CCW, ui_->IDI_CW})
    b->setEnabled(e.jog);
  ui_->Check_Slow->setEnabled(e.slow);
  ui_->Check_Spindle->setEnabled(e.spindle);
  ui_->Button_Rpm->setEnabled(e.spindle);
}

std::uint8_t RemoteDialog::key_bits() {
  // Keys count only in the active window, with the jog controls on, the rpm field locked and no
  // wheel axis chosen. IDI_LEFT stands for all eight jog buttons, which are switched together.
  // Otherwise the answer is 0, which the controller sees as every key up.
  const bool count = isActiveWindow() && ui_->IDI_LEFT->isEnabled() && !ui_->Edit_Rpm->isEnabled() &&
                     ctl_.WheelAxis() < 0;
  if (!count) return 0;
  std::uint32_t keys[REMOTEDLG_KEY_COUNT];
  // The key assignment is read anew each time, so a changed one works from the next tick. Bit i
  // stands for key i: keys 0 and 3 held give 1 + 8 = 9. More than eight keys would not fit the
  // byte.
  RemoteDlg_GetKeys(keys);
  std::uint8_t bits = 0;
  for (int i = 0; i < REMOTEDLG_KEY_COUNT; ++i)
    if (keys_down_.Down(keys[i])) bits |= static_cast<std::uint8_t>(1u << i);
  return bits;
}

void RemoteDialog::TimerTick() {
  // The timer runs on while the configuration handlers have released the hardware, so a tick must
  // check that it is held.
  if (!ctl_.Held() || finished_) return;
  ctl_.PollKeys(key_bits());
  if (ctl_.AutoZeroRunning()) {
    // While the automatic zeroing goes on, the position texts and the pendant are left alone. On
    // the tick that ends it the controls come back and the rest of the tick runs.
    if (ctl_.AutoZeroTick()) return;
    enable_controls(true);
  }
  QLabel* texts[4] = {ui_->Text_PosX, ui_->Text_PosY, ui_->Text_PosZ, ui_->Text_PosA};
  for (int n = 0; n < 4; ++n)
    texts[n]->setText(QString::fromStdString(JogPositionText(machine_.AxisPosition(n))));
  // Read once per tick and at most one press is acted on, Cancel first. Each needs its button
  // enabled, so the pendant can do no more than the mouse. This comes last because it may end the
  // dialog.
  const std::uint32_t presses = ctl_.PendantPresses();
  if ((presses & PENDANT_KEY_CANCEL) && ui_->Button_Cancel->isEnabled()) Button_CancelClick();
  else if ((presses & PENDANT_KEY_POSSET) && ui_->Button_PosSet->isEnabled()) Button_PosSetClick();
  else if ((presses & PENDANT_KEY_AUTOSENSE) && ui_->Button_AutoSense->isEnabled()) Button_AutoSenseClick();
}

// ---- buttons -------------------------------------------------------------------------

void RemoteDialog::Button_ZeroClick() {
  if (ctl_.Busy()) return;
  if (ShowResourceMessage(this, IDS_POSITION_RESET, IDS_APP_CAPTION, plat::ui::MsgButtons::YesNo,
                          plat::ui::MsgIcon::Question) == plat::ui::MsgResult::Yes)
    ctl_.ZeroPositions();
}

void RemoteDialog::Button_AutoZeroClick() {
  if (ctl_.Busy()) return;
  if (ShowResourceMessage(this, IDS_AUTO_ZERO, IDS_APP_CAPTION, plat::ui::MsgButtons::YesNo,
                          plat::ui::MsgIcon::Question) != plat::ui::MsgResult::Yes)
    return;
  // Switched off before the start, so no jog can begin during the run; TimerTick switches them on
  // again when it ends.
  enable_controls(false);
  // When the normal start fails the controls stay off: only Cancel is left.
  ctl_.StartAutoZero();
}

void RemoteDialog::Button_AxisClick() {
  if (ctl_.Busy()) return;
  // The hardware is let go for as long as the configuration dialog is open and taken back on every
  // path below, cancelled or not. The spindle is then set again from the form.
  ctl_.Release();
  if (MainWindow* w = MainWindow::Instance()) {
    std::uint32_t words[65];
    if (w->OpenAxisConfigDialog(words) == 1) {
      StageAttribute s;
      // The words are used only after OK. The copy takes the size of the record, so StageAttribute
      // must fit into the 65 words, 260 bytes.
      std::memcpy(&s, words, sizeof s);
      ctl_.SetStage(s);
    }
  }
  acquire();
  update_spindle();
}

void RemoteDialog::Button_HardwareClick() {
  if (ctl_.Busy()) return;
  ctl_.Release();
  if (MainWindow* w = MainWindow::Instance()) w->OpenLptConfigDialog();
  acquire();
  update_spindle();
}

void RemoteDialog::Button_PosSetClick() { end_with(JOG_RESULT_POSSET); }
void RemoteDialog::Button_AutoSenseClick() { end_with(JOG_RESULT_AUTOSENSE); }
void RemoteDialog::Button_CancelClick() { end_with(JOG_RESULT_CANCEL); }
// Replaces QDialog's own accept, as reject does below, so that each way out passes end_with and
// Finish releases the hardware.
void RemoteDialog::accept() { end_with(JOG_RESULT_OK); }
void RemoteDialog::reject() { end_with(JOG_RESULT_CANCEL); }

void RemoteDialog::Button_RpmClick() {
  // One button with two meanings: the first click unlocks the field, the second locks it and sends
  // the value. In between, the jog keys type into the field and do not jog.
  const bool editing = !ui_->Edit_Rpm->isEnabled();
  ui_->Edit_Rpm->setEnabled(editing);
  if (editing) ui_->Edit_Rpm->setFocus();
  else update_spindle();
}

void RemoteDialog::Check_SlowClick(bool on) { ctl_.SetSlow(on); }
void RemoteDialog::Check_SpindleClick(bool) { update_spindle(); }

void RemoteDialog::update_spindle() {
  // Limited to the 32-bit range although passed on as 64 bits: a parsed 3000000000 goes on as
  // 2147483647.
  const std::int64_t rpm = ClampValue(ParseDialogInt(ui_->Edit_Rpm->text().toStdString()), INT32_MIN, INT32_MAX);
  ctl_.UpdateSpindle(ui_->Check_Spindle->isChecked(), rpm);
}

void RemoteDialog::end_with(std::uint32_t add) {
  // A request made while the machine is busy is dropped, not kept for later. The finished_ test
  // keeps a second result from being added.
  if (finished_ || ctl_.Busy()) return;
  // The result goes in before Finish clears the open bit, so the command-server thread cannot see
  // a closed dialog whose answer is still to come.
  g_result += add;
  Finish();
}

// ---- events ----------------------------------------------------------------------------

void RemoteDialog::closeEvent(QCloseEvent* e) {
  // Qt must not close the widget itself: Finish hides and deletes it, and while busy the window
  // has to stay.
  e->ignore();
  if (!ctl_.Busy()) end_with(JOG_RESULT_CANCEL);
}

void RemoteDialog::changeEvent(QEvent* e) {
  // Key releases now go to another window: what is held here is let go.
  if (e->type() == QEvent::ActivationChange && !isActiveWindow()) {
    // Without this a key let go in the other window would still count as held and would jog again
    // once the dialog is active.
    keys_down_.Clear();
    ctl_.FocusLost();
  }
  QDialog::changeEvent(e);
}

bool RemoteDialog::take_key(QObject* receiver, QEvent* e) {
  const QEvent::Type type = e->type();
  // ShortcutOverride is included because accepting it makes Qt deliver the key as a plain press
  // instead of running a shortcut.
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  const std::uint32_t vk = VirtualKeyOf(k->key(), k->modifiers() & Qt::KeypadModifier, k->nativeScanCode());
  // Every key is followed, as the keyboard's state is: a jog key pressed as
  // one code may come up as another. A key a control leaves travels on to
  // the dialog and is followed again there, which changes nothing.
  if (type == QEvent::KeyPress && !k->isAutoRepeat()) keys_down_.Press(k->nativeScanCode(), vk);
  // Auto-repeat may report a release and a press for a key that never came up; following those
  // would interrupt a held jog.
  if (type == QEvent::KeyRelease && !k->isAutoRepeat()) keys_down_.Release(k->nativeScanCode(), vk);
  if (vk == 0 || (receiver == ui_->Edit_Rpm && ui_->Edit_Rpm->isEnabled())) return false;
  std::uint32_t keys[REMOTEDLG_KEY_COUNT];
  RemoteDlg_GetKeys(keys);
  if (std::find(keys, keys + REMOTEDLG_KEY_COUNT, vk) == keys + REMOTEDLG_KEY_COUNT) return false;
  e->accept();
  return true;
}

bool RemoteDialog::eventFilter(QObject* watched, QEvent* e) {
  if (take_key(watched, e)) return true;
  return QDialog::eventFilter(watched, e);
}

bool RemoteDialog::event(QEvent* e) {
  // Caught here and not in keyPressEvent, because QWidget's event turns Tab into a focus move
  // before that handler is called. The filter covers only the child controls, not the dialog
  // itself.
  if (take_key(this, e)) return true;
  return QDialog::event(e);
}

void RemoteDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  if (e->key() == Qt::Key_Escape) reject();
}

void RemoteDialog::wheelEvent(QWheelEvent* e) {
  const int delta = e->angleDelta().y();
  // A purely horizontal turn has no y part and is passed over; an ordinary notch gives 120 or
  // -120.
  if (delta) ctl_.Wheel(delta);
  e->accept();
}

// ---- module state ------------------------------------------------------------------------

void RemoteDialog::Finish() {
  // May be called any number of times; only the first has an effect. It does not ask whether the
  // machine is busy and adds no result of its own.
  if (finished_) return;
  finished_ = true;
  timer_.stop();
  ctl_.Release();
  // Cleared after the release, so whoever reads the word as closed finds the hardware already let
  // go.
  g_result &= ~JOG_RESULT_OPEN;
  if (g_dialog == this) g_dialog = nullptr;
  hide();
  // Often reached from the dialog's own handlers, such as a pendant press in TimerTick, so the
  // object must outlive this call.
  deleteLater();
}

int RemoteDialog::Terminate() {
  if (ctl_.Held())
    for (int n = 0; n < 4; ++n) machine_.StopAxis(n);
  // Bounded: a machine that never comes to rest does not hang the window.
  for (int i = 0; i < 100 && ctl_.Busy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Finish();
  return 1;
}

bool OpenRemoteDialog(QWidget* owner, const StageAttribute& stage, bool remote, bool spindle, std::uint32_t mode,
                      std::uint32_t value, const char16_t* message) {
  if (g_dialog) return false;
  // Set before the dialog is built and only after the refusal above, so a refused request leaves
  // the running dialog's word untouched.
  g_result = JOG_RESULT_OPEN;
  QString text;
  if (message) {
    std::size_t n = 0;
    while (message[n] && n < 511) ++n;
    // The text is copied, so the caller's buffer is needed only during this call.
    text = QString::fromUtf16(message, static_cast<qsizetype>(n));
  }
  auto* d = new RemoteDialog(owner, CoreJogMachine(), stage, remote, spindle, mode, value, text);
  g_dialog = d;
  d->show();
  d->raise();
  // Needed for the keyboard: key_bits counts keys only while this window is the active one.
  d->activateWindow();
  return true;
}

QDialog* GetRemoteDialog() { return g_dialog.data(); }

void CloseRemoteDialog() {
  if (g_dialog) g_dialog->Finish();
}

int RemoteDlg_Terminate() { return g_dialog ? g_dialog->Terminate() : 0; }

std::uint32_t GetRemoteDialogResult() { return g_result.load(); }
