// jogctl - the jog rules and the controller over the motion core. Moves run
// in the core and the back end's drive thread; everything here runs on the
// user-interface thread.
#include "morvik/shell/jogctl.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>

#include "morvik/core/backend.h"
#include "morvik/core/ctrl.h"
#include "morvik/core/debuglog.h"
#include "morvik/core/func.h"

// The jog keys live on the user-interface thread; a lock keeps a copy whole
// should another thread ever read them.
namespace {

std::mutex g_keys_mutex;
// The order is that of kControls in JogKeyControl: left, right, down, up, wheel Y, wheel X,
// clockwise, counter-clockwise.
std::uint32_t g_keys[REMOTEDLG_KEY_COUNT] = {100, 102, 98, 104, 33, 34, 45, 46};

}  // namespace

void RemoteDlg_SetKeys(const std::uint32_t keys[REMOTEDLG_KEY_COUNT]) {
  std::lock_guard<std::mutex> lock(g_keys_mutex);
  std::copy(keys, keys + REMOTEDLG_KEY_COUNT, g_keys);
}

void RemoteDlg_GetKeys(std::uint32_t keys[REMOTEDLG_KEY_COUNT]) {
  std::lock_guard<std::mutex> lock(g_keys_mutex);
  std::copy(g_keys, g_keys + REMOTEDLG_KEY_COUNT, keys);
}

// An unknown id returns false and leaves both outputs untouched. KeyState relies on this when it
// is called with id 0 just to send a special word.
bool JogControlMove(int id, int* axis, int* dir) {
  static constexpr struct {
    int id, axis, dir;
  } kMoves[] = {{IDC_LEFT, 0, -1},   {IDC_RIGHT, 0, +1},   {IDC_UP, 1, -1}, {IDC_DOWN, 1, +1},
                {IDC_WHEEL_Y, 2, -1}, {IDC_WHEEL_X, 2, +1}, {IDC_CCW, 3, -1}, {IDC_CW, 3, +1}};
  for (const auto& m : kMoves) {
    if (m.id != id) continue;
    *axis = m.axis;
    *dir = m.dir;
    return true;
  }
  return false;
}

// Returns 0 for an index out of range. Down comes before up and CW before CCW here, unlike in
// kMoves, so the two tables cannot share an index.
int JogKeyControl(int key_index) {
  static constexpr int kControls[8] = {IDC_LEFT,    IDC_RIGHT,   IDC_DOWN, IDC_UP,
                                       IDC_WHEEL_Y, IDC_WHEEL_X, IDC_CW,   IDC_CCW};
  return key_index >= 0 && key_index < 8 ? kControls[key_index] : 0;
}

// Each axis n has two bits, 2n for minus and 2n + 1 for plus. Axis 1 moving plus sets bit 3, 0x8;
// together with JOG_SLOW the word is 0x8008. One special can be added per word, and an unknown one
// adds nothing.
std::uint32_t PendantKeyWord(const int dir[4], std::uint32_t special) {
  std::uint32_t w = 0;
  for (int n = 0; n < 4; ++n) {
    if (dir[n] > 0) w |= 1u << (2 * n + 1);
    if (dir[n] < 0) w |= 1u << (2 * n);
  }
  switch (special) {
    case JOG_WHEEL_PLUS: w |= 0x1000u; break;
    case JOG_WHEEL_MINUS: w |= 0x3000u; break;
    case JOG_SLOW: w |= 0x8000u; break;
    case JOG_WHEEL_NONE: w |= 0x20000000u; break;
    // The offset from JOG_WHEEL_X is the wheel axis, 0 to 3, as ChooseWheel adds it.
    case JOG_WHEEL_X: w |= 0x30000000u; break;
    case JOG_WHEEL_X + 1: w |= 0x28000000u; break;
    case JOG_WHEEL_X + 2: w |= 0x38000000u; break;
    case JOG_WHEEL_X + 3: w |= 0x24000000u; break;
    default: break;
  }
  return w;
}

// Clears a bit that each wheel word carries, so that a repeated one differs from the stored word
// and is sent again. A wheel step plus sends 0x1000 and stores 0; the next 0x1000 is therefore
// new. Direction bits stay, so a held key is not sent twice.
std::uint32_t PendantStoredWord(std::uint32_t word) { return word & ~(0x20000000u | 0x1000u); }

int JogDirection(const AxisAttribute& a, int d) { return a.MANREV ? -d : d; }

// Expects the direction after JogDirection has applied MANREV. Without limits the target is merely
// far away, and the move ends when the key's release stops the axis. KeyState stops the axis
// itself for direction 0 and does not ask for a target.
std::int32_t JogTarget(const AxisAttribute& a, int d) {
  if (d < 0) return a.LMTENA ? a.LMTMIN : -JOG_FAR_UM;
  if (d > 0) return a.LMTENA ? a.LMTMAX : JOG_FAR_UM;
  return 0;
}

std::uint32_t JogTopSpeed(const AxisAttribute& a, bool slow) { return slow ? a.FRQSLW : a.FRQREM; }

// Computed in 64 bits so that a step near the end of the 32-bit range cannot overflow before it is
// clamped. From 950 with LMTMAX 1000, a fast step up gives 1050 and then 1000.
std::int32_t WheelStep(const AxisAttribute& a, std::int32_t target, int delta, bool slow) {
  const std::int64_t step = slow ? 10 : 100;
  std::int64_t t = target;
  if (delta < 0) t -= step;
  if (delta > 0) t += step;
  if (t > a.LMTMAX) t = a.LMTMAX;
  if (t < a.LMTMIN) t = a.LMTMIN;
  return static_cast<std::int32_t>(t);
}

std::string JogPositionText(std::int32_t um) {
  const std::int64_t v = um;
  const std::int64_t mag = v < 0 ? -v : v;
  char buf[32];
  // Between -999 and -1 the whole part is 0 and would lose its minus sign, so it is written out.
  // -250 gives "   -0.250", while 12345 takes the other branch and gives "  +12.345".
  if (v < 0 && v > -1000)
    std::snprintf(buf, sizeof buf, "   -0.%03d", static_cast<int>(mag));
  else
    std::snprintf(buf, sizeof buf, "%+5lld.%03d", static_cast<long long>(v / 1000), static_cast<int>(mag % 1000));
  return buf;
}

// Two mode bits gate position setting and automatic sensing. The configuration and zeroing
// controls are also off in remote mode, while jogging needs only the driver to be on.
JogEnables JogControlsEnabled(bool on, bool remote, bool spindle_allowed, std::uint32_t mode) {
  JogEnables e{};
  e.pos_set = on && (mode & 4);
  e.auto_sense = on && (mode & 8);
  e.cancel = true;
  e.hardware = e.axis = e.zero = e.auto_zero = on && !remote;
  e.jog = e.slow = on;
  e.spindle = on && spindle_allowed;
  return e;
}

// Returns 0 for a scan code without an entry. Codes 94 and 97 share one result, so a jog key set
// to it answers to either.
std::uint32_t VirtualKeyOfScanCode(std::uint32_t scan) {
  // Linux input codes plus 8.
  switch (scan) {
    case 133: return 91;   // KEY_LEFTMETA
    case 134: return 92;   // KEY_RIGHTMETA
    case 94: return 226;   // KEY_102ND
    case 97: return 226;   // KEY_RO
    default: return 0;
  }
}

// Keys are told apart by scan code; a scan of 0 means unknown, and then the virtual key code
// decides. Auto-repeat replaces the entry instead of adding a second one.
void JogKeysHeld::Press(std::uint32_t scan, std::uint32_t code) {
  if (code == 0) return;
  if (scan != 0)
    std::erase_if(down_, [&](const Key& k) { return k.scan == scan; });  // pressed again, its release unseen
  else if (Down(code))
    return;
  down_.push_back({scan, code});
}

// Matches by scan code first, because a key can report another code on release than on press, for
// example after a modifier changed. Otherwise the old entry would stay and the key would seem
// held.
void JogKeysHeld::Release(std::uint32_t scan, std::uint32_t code) {
  const bool known = scan != 0 && std::any_of(down_.begin(), down_.end(), [&](const Key& k) { return k.scan == scan; });
  std::erase_if(down_, [&](const Key& k) { return known ? k.scan == scan : k.code == code; });
}

// Two physical keys may give the same code; it counts as down until both are released.
bool JogKeysHeld::Down(std::uint32_t code) const {
  return std::any_of(down_.begin(), down_.end(), [&](const Key& k) { return k.code == code; });
}

// ---- the motion core -------------------------------------------------------------

namespace {

// Forwards to the core and keeps no state of its own. The controller knows just the JogMachine
// interface, so its rules can run on another machine.
class CoreMachine final : public JogMachine {
 public:
  bool Start(std::uint32_t mode) override { return driver_start(mode); }
  void End() override { driver_end(); }
  void SetResolution(int axis, std::uint32_t reslen, std::uint32_t rescnt) override {
    ctrl_set_resolution(axis, reslen, rescnt);
  }
  void FastTiming(bool fast) override { ctrl_driver_timing(fast); }
  bool HasRemote() override { return ctrl_has_remote(); }
  void RemoteMove(std::uint32_t word) override { ctrl_remote_move(word); }
  void RemoteStop() override { ctrl_remote_stop(); }
  bool RemoteGetKey(std::uint32_t* keys) override { return ctrl_remote_get_key(keys); }
  void MoveAxis(int axis, std::int32_t target_um, const AxisAttribute& a, std::uint32_t top) override {
    ctrl_move_axis_um(axis, target_um, a.FRQSTA, top, a.FRQSTP, a.FRQACC, a.FRQDAC);
  }
  void StopAxis(int axis) override { ctrl_stop_axis(axis); }
  std::int32_t AxisPosition(int axis) override {
    std::int32_t um = 0;
    ctrl_get_axis_position_um(axis, &um);
    return um;
  }
  void ResetPosition() override { ctrl_reset_position(); }
  bool FuncRunning() override { return func_is_running(); }
  bool Streaming() override { return ctrl_check_driver_busy(); }
  bool Moving() override { return ctrl_is_busy(); }
  bool AutoZero(const StageAttribute& stage) override { return func_autozero(stage); }
  void Spindle(bool on, std::uint32_t rpm) override { ctrl_spindle(on, false, rpm); }
};

}  // namespace

JogMachine& CoreJogMachine() {
  static CoreMachine m;
  return m;
}

// ---- controller ----------------------------------------------------------------------

JogController::JogController(JogMachine& m, const StageAttribute& stage, bool remote, bool spindle_allowed,
                             std::uint32_t mode)
    : m_(m), stage_(stage), remote_(remote), spindle_allowed_(spindle_allowed), mode_(mode) {}

// Sets the resolutions before the driver starts, then starts it in mode 1, the jog mode. Until
// this succeeds held_ stays false, and key, wheel and release calls do nothing to the axes.
void JogController::Acquire() {
  for (int& d : dir_) d = 0;
  for (int n = 0; n < 4; ++n) m_.SetResolution(n, stage_.axis[n].physical, stage_.axis[n].logical);
  if (m_.Start(1)) {
    held_ = true;
    m_.FastTiming(true);
  }
  // The axis may have moved since the last reading, so the wheel must not step from an old target.
  if (wheel_axis_ >= 0) read_wheel_target();
  pendant_keys_read_ = false;
}

// The spindle is switched off while the driver still runs, before End. A second call does nothing.
void JogController::Release() {
  if (!held_) return;
  m_.Spindle(false, 0);
  m_.End();
  held_ = false;
}

// Each speed word is followed by 0, like a press and its release. Values other than 1 and 2 leave
// the speed as it is.
void JogController::StartSpeed(std::uint32_t value) {
  if (value == 1) {
    DebugPrint("set slow\n");
    slow_ = true;
    m_.RemoteMove(0x80000000u);
    m_.RemoteMove(0);
  } else if (value == 2) {
    DebugPrint("set fast\n");
    slow_ = false;
    m_.RemoteMove(0x40000000u);
    m_.RemoteMove(0);
  }
}

bool JogController::Busy() {
  if (!held_) return false;
  return m_.FuncRunning() || m_.Streaming() || m_.Moving();
}

// Works on a copy of the directions and compares it with dir_, so a repeated press of a held key
// causes no new move. With a pendant one word carries all four axes; without one, each changed
// axis is started or stopped alone.
void JogController::KeyState(int id, bool pressed, std::uint32_t special) {
  if (!held_) return;
  DebugPrint("RemoteDlg_KeyState id=%d,push=%d\n", id, pressed ? 1 : 0);
  if (m_.FuncRunning()) {
    DebugPrint("func busy\n");
    return;
  }
  int nd[4] = {dir_[0], dir_[1], dir_[2], dir_[3]};
  int axis = 0, d = 0;
  // Releasing either control of an axis sets its direction to 0, even while the opposite one is
  // still held.
  if (JogControlMove(id, &axis, &d)) nd[axis] = pressed ? d : 0;
  if (m_.HasRemote()) {
    const std::uint32_t word = PendantKeyWord(nd, special);
    if (word != pendant_word_) m_.RemoteMove(word);
    pendant_word_ = PendantStoredWord(word);
    for (int n = 0; n < 4; ++n) dir_[n] = nd[n];
    return;
  }
  for (int n = 0; n < 4; ++n) {
    if (nd[n] == dir_[n]) continue;
    dir_[n] = nd[n];
    const AxisAttribute& a = stage_.axis[n];
    // dir_ keeps the direction as pressed; only the move is reversed. Left on an axis with MANREV
    // and limits gives -1, then +1, and heads for LMTMAX.
    const int dd = JogDirection(a, nd[n]);
    if (dd == 0) m_.StopAxis(n);
    else m_.MoveAxis(n, JogTarget(a, dd), a, JogTopSpeed(a, slow_));
  }
}

// Turns a polled key mask into presses and releases. After a focus loss stale_keys_ is 0xFF: a key
// still held reads 0x01 and is masked out, a poll of 0 clears its stale bit, and the next 0x01
// counts as a press.
void JogController::PollKeys(std::uint8_t raw) {
  stale_keys_ &= raw;  // seen up once: its next press counts
  const std::uint8_t bits = raw & static_cast<std::uint8_t>(~stale_keys_);
  const std::uint8_t changed = bits ^ prev_keys_;
  prev_keys_ = bits;
  for (int i = 0; i < 8; ++i)
    if (changed & (1u << i)) KeyState(JogKeyControl(i), bits & (1u << i));
}

// Key releases may go unseen without the focus, so held jog keys count as released. The stop does
// not go through KeyState, which would drop it while a function runs. Wheel moves are not in dir_
// and run on to their target.
void JogController::FocusLost() {
  prev_keys_ = 0;
  stale_keys_ = 0xFF;
  bool jogging = false;
  for (int d : dir_) jogging = jogging || d != 0;
  if (!held_ || !jogging) return;
  DebugPrint("RemoteDlg: focus lost, jog stopped\n");
  if (m_.HasRemote()) {
    const int none[4] = {};
    const std::uint32_t word = PendantKeyWord(none, 0);
    if (word != pendant_word_) m_.RemoteMove(word);
    pendant_word_ = PendantStoredWord(word);
  } else {
    for (int n = 0; n < 4; ++n)
      if (dir_[n] != 0) m_.StopAxis(n);
  }
  for (int& d : dir_) d = 0;
}

void JogController::Wheel(int delta) {
  if (wheel_axis_ < 0 || !held_ || delta == 0) return;
  if (m_.HasRemote()) {
    KeyState(0, true, delta < 0 ? JOG_WHEEL_MINUS : JOG_WHEEL_PLUS);
    return;
  }
  const AxisAttribute& a = stage_.axis[wheel_axis_];
  // Steps add to the last target, not to the current position, so quick turns are not lost: three
  // fast steps from 0 aim at 300 wherever the axis is by then. Slow shortens the step but not the
  // top speed.
  wheel_target_ = WheelStep(a, wheel_target_, delta, slow_);
  m_.MoveAxis(wheel_axis_, wheel_target_, a, a.FRQREM);
}

// An axis outside 0 to 3 turns the wheel off. A newly chosen axis starts from its present
// position.
void JogController::ChooseWheel(int axis) {
  wheel_axis_ = axis >= 0 && axis < 4 ? axis : -1;
  if (m_.HasRemote())
    KeyState(0, true, wheel_axis_ < 0 ? JOG_WHEEL_NONE : JOG_WHEEL_X + static_cast<std::uint32_t>(wheel_axis_));
  if (wheel_axis_ >= 0) read_wheel_target();
}

void JogController::SetSlow(bool slow) {
  if (!m_.HasRemote()) {
    slow_ = slow;
    return;
  }
  // With a pendant the argument is not used and slow_ stays. The second call takes the slow bit
  // out of the stored word, so that the next JOG_SLOW differs and is sent.
  KeyState(0, true, JOG_SLOW);
  KeyState(0, false, 0);
}

void JogController::UpdateSpindle(bool checked, std::int64_t rpm) {
  DebugPrint("spindle update\n");
  const bool on = checked && spindle_allowed_;
  // Cast to the controller's unsigned word a minus speed is a huge one: the
  // spindle at full speed.
  if (on && rpm < 0) {
    DebugPrint("RemoteDlg: spindle speed %lld refused\n", static_cast<long long>(rpm));
    return;
  }
  // Switching off is never refused: a speed of -5 with the box unchecked becomes 0 and the stop
  // goes out.
  m_.Spindle(on, static_cast<std::uint32_t>(std::clamp<std::int64_t>(rpm, 0, INT32_MAX)));
}

void JogController::ZeroPositions() {
  m_.ResetPosition();
  // The old target belongs to the old zero point. Left at 5000, it would make the next fast step
  // up aim at 5100 instead of 100.
  read_wheel_target();
}

// Automatic zeroing needs the driver in mode 0, so the jog session is released first, which also
// stops the spindle. If that start fails, mode 1 is tried again and held_ tells whether jogging is
// possible.
bool JogController::StartAutoZero() {
  m_.RemoteStop();
  Release();
  if (m_.Start(0)) {
    held_ = true;
    m_.AutoZero(stage_);
    autozero_ = true;
    return true;
  }
  if (m_.Start(1)) held_ = true;
  return false;
}

// Meant to be called repeatedly: true while the zeroing runs, false when none runs or it has just
// ended. At the end the driver goes back to mode 1 and needs its fast timing set again.
bool JogController::AutoZeroTick() {
  if (!autozero_) return false;
  if (Busy()) return true;
  DebugPrint("RemoteDlg_WM_TIMER: detect\n");
  m_.End();
  held_ = m_.Start(1);
  autozero_ = false;
  m_.FastTiming(true);
  return false;
}

std::uint32_t JogController::PendantPresses() {
  if (!m_.HasRemote()) return 0;
  std::uint32_t k = 0;
  if (!m_.RemoteGetKey(&k)) return 0;
  // Only keys that went down since the last reading count: 0x1 followed by 0x3 reports 0x2. The
  // first reading after Acquire just sets the baseline, so a key already held then is not taken
  // for a press.
  const std::uint32_t presses = pendant_keys_read_ ? k & ~prev_pendant_keys_ : 0;
  prev_pendant_keys_ = k;
  pendant_keys_read_ = true;
  return presses;
}

void JogController::read_wheel_target() {
  if (wheel_axis_ >= 0) wheel_target_ = m_.AxisPosition(wheel_axis_);
}
