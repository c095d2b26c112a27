// jogctl - the jog dialog's rules without Qt: its eight jog keys, what a
// press of a jog control does (a move toward the travel's end, a stop, or a
// key word for the controller's pendant), the wheel's steps, the busy gate,
// the enabled controls, the result word of the command RC, and the timer's
// stages.
//
// The controller drives the machine through JogMachine, which the dialog
// fills with the motion core's calls and tests with a recorder. It only
// releases what it holds: a hardware run it did not start is not ended by
// closing the dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "morvik/core/axisconfig.h"

// Jog control ids: icons left, up, down, right, wheel Y/X (Z minus/plus),
// CCW, CW (A minus/plus).
enum JogControl : int {
  IDC_LEFT = 40504,
  IDC_UP = 40502,
  IDC_DOWN = 40503,
  IDC_RIGHT = 40505,
  IDC_WHEEL_Y = 40506,
  IDC_WHEEL_X = 40507,
  IDC_CCW = 40508,
  IDC_CW = 40509,
};
// Special inputs of the pendant key word.
constexpr std::uint32_t JOG_WHEEL_PLUS = 0x11110000u;
constexpr std::uint32_t JOG_WHEEL_MINUS = 0x11110001u;
constexpr std::uint32_t JOG_SLOW = 0x11110002u;
constexpr std::uint32_t JOG_WHEEL_NONE = 0x11110003u;
constexpr std::uint32_t JOG_WHEEL_X = 0x11110004u;  // .. A at 0x11110007

constexpr std::int32_t JOG_FAR_UM = 99999000;  // the end of travel when limits are off

// The axis and direction of a jog control; false for another id.
bool JogControlMove(int id, int* axis, int* dir);
// The control a jog key (0 XMKEY .. 7 APKEY) stands for: the keypad's down
// and up keys move like the down and up icons.
int JogKeyControl(int key_index);

// The pendant key word of four directions and one special input (0: none).
std::uint32_t PendantKeyWord(const int dir[4], std::uint32_t special);
// What is kept as the last word sent: a repeated wheel step or wheel choice
// is sent again.
std::uint32_t PendantStoredWord(std::uint32_t word);

// Where a jog of direction d (before MANREV) goes: the travel limit when
// LMTENA is set, else +-JOG_FAR_UM; d == 0 has no target.
std::int32_t JogTarget(const AxisAttribute& a, int d);
// d with MANREV applied.
int JogDirection(const AxisAttribute& a, int d);
std::uint32_t JogTopSpeed(const AxisAttribute& a, bool slow);
// One wheel notch: 100 um (10 when slow) in the delta's direction, then
// clamped to LMTMAX, then to LMTMIN (LMTMIN wins when the two are crossed).
std::int32_t WheelStep(const AxisAttribute& a, std::int32_t target, int delta, bool slow);

// The jog dialog's position text: "%+5d.%03d", the sign kept between -999
// and -1 um.
std::string JogPositionText(std::int32_t um);

// The controls' enabled states.
struct JogEnables {
  bool pos_set, auto_sense, cancel, hardware, axis, zero, auto_zero, jog, slow, spindle;
};
JogEnables JogControlsEnabled(bool on, bool remote, bool spindle_allowed, std::uint32_t mode);

// The result word: 0x80000000 while open, plus 1 Cancel, 2 OK, 4 "Pos Set",
// 8 "AutoSense"; bit 31 cleared when the dialog is gone. 0 before any.
constexpr std::uint32_t JOG_RESULT_OPEN = 0x80000000u;
constexpr std::uint32_t JOG_RESULT_CANCEL = 1, JOG_RESULT_OK = 2, JOG_RESULT_POSSET = 4,
                        JOG_RESULT_AUTOSENSE = 8;

// Pendant buttons read on the timer: bit 19 Cancel, 22 "Pos Set", 23
// "AutoSense", each acting on its press only (a key still held from before
// the dialog opened does nothing).
constexpr std::uint32_t PENDANT_KEY_CANCEL = 1u << 19;
constexpr std::uint32_t PENDANT_KEY_POSSET = 1u << 22;
constexpr std::uint32_t PENDANT_KEY_AUTOSENSE = 1u << 23;

// The jog keys, kept while the dialog is closed. They start at keypad
// 4/6/2/8, Page Up, Page Down, Insert and Delete and are replaced whenever a
// REMOTE record is applied; the dialog reads them each time it opens.
constexpr int REMOTEDLG_KEY_COUNT = 8;
// keys: X minus, X plus, Y minus, Y plus, Z minus, Z plus, A minus, A plus.
void RemoteDlg_SetKeys(const std::uint32_t keys[REMOTEDLG_KEY_COUNT]);
void RemoteDlg_GetKeys(std::uint32_t keys[REMOTEDLG_KEY_COUNT]);

// The Windows virtual-key code of a physical key whose key symbol does not
// tell it: the X server's key code (the evdev numbering, as X and Wayland
// report it in the key event's native scan code) of the right Windows key
// (92, the left one is 91, both report Meta) and of the two keys Windows
// calls VK_OEM_102 (226): the ISO 102nd key and the JIS ろ key, which report
// "<" or "\" like other keys. 0: the key symbol decides.
std::uint32_t VirtualKeyOfScanCode(std::uint32_t scan);

// The keys held down in the dialog, by their codes (Windows virtual keys).
// A release lets go of what its physical key (scan code) pressed, whatever
// code it reports itself: the keypad's digits report their other level when
// the modifiers change between press and release (4 pressed, Left let go),
// and a jog whose key never came up would run to the end of travel. Scan
// code 0 stands for none known: then the code alone decides.
class JogKeysHeld {
 public:
  void Press(std::uint32_t scan, std::uint32_t code);
  void Release(std::uint32_t scan, std::uint32_t code);
  void Clear() { down_.clear(); }
  bool Down(std::uint32_t code) const;

 private:
  struct Key {
    std::uint32_t scan, code;
  };
  std::vector<Key> down_;
};

// The machine as the jog dialog uses it.
class JogMachine {
 public:
  virtual ~JogMachine() = default;
  virtual bool Start(std::uint32_t mode) = 0;  // driver_start
  virtual void End() = 0;                       // driver_end
  virtual void SetResolution(int axis, std::uint32_t reslen, std::uint32_t rescnt) = 0;
  virtual void FastTiming(bool fast) = 0;
  virtual bool HasRemote() = 0;
  virtual void RemoteMove(std::uint32_t word) = 0;
  virtual void RemoteStop() = 0;
  virtual bool RemoteGetKey(std::uint32_t* keys) = 0;
  virtual void MoveAxis(int axis, std::int32_t target_um, const AxisAttribute& a, std::uint32_t top) = 0;
  virtual void StopAxis(int axis) = 0;
  virtual std::int32_t AxisPosition(int axis) = 0;  // um
  virtual void ResetPosition() = 0;
  virtual bool FuncRunning() = 0;
  virtual bool Streaming() = 0;
  virtual bool Moving() = 0;
  virtual bool AutoZero(const StageAttribute& stage) = 0;
  virtual void Spindle(bool on, std::uint32_t rpm) = 0;
};
// The motion core's calls.
JogMachine& CoreJogMachine();

class JogController {
 public:
  JogController(JogMachine& m, const StageAttribute& stage, bool remote, bool spindle_allowed,
                std::uint32_t mode);

  // Start the hardware run in pendant mode; held when it started.
  void Acquire();
  // Spindle off and the run ended, only when this dialog holds it.
  void Release();
  // value 1: slow, 2: normal, else unchanged.
  void StartSpeed(std::uint32_t value);

  bool Held() const { return held_; }
  bool Busy();
  bool Slow() const { return slow_; }
  int WheelAxis() const { return wheel_axis_; }
  std::int32_t WheelTarget() const { return wheel_target_; }
  bool AutoZeroRunning() const { return autozero_; }
  const StageAttribute& Stage() const { return stage_; }
  void SetStage(const StageAttribute& s) { stage_ = s; }
  int Direction(int axis) const { return dir_[axis]; }

  // A jog control pressed or released (special: a pendant special input).
  void KeyState(int id, bool pressed, std::uint32_t special = 0);
  // The eight jog keys' bits this tick (all up unless the keys count).
  void PollKeys(std::uint8_t bits);
  // The dialog lost the focus: every jog stops and the keys held are
  // forgotten, so a key still down when the focus comes back moves nothing
  // until it is pressed again.
  void FocusLost();
  void Wheel(int delta);
  // -1 none, 0..3 X..A.
  void ChooseWheel(int axis);
  void SetSlow(bool slow);
  // The spindle on at rpm when checked and allowed, else off. A minus speed
  // is refused as the command PC refuses it: nothing is switched.
  void UpdateSpindle(bool checked, std::int64_t rpm);
  // Zero: positions reset, the wheel target re-read.
  void ZeroPositions();
  // Automatic zero: the run restarted in normal mode and the search started;
  // false when the normal start failed (the run is back in pendant mode).
  bool StartAutoZero();
  // The timer's stage after an automatic zero: true while the tick ends
  // early (the search or its moves still run).
  bool AutoZeroTick();
  // The pendant's buttons newly pressed since the last read (none the first
  // read after acquiring).
  std::uint32_t PendantPresses();

 private:
  void read_wheel_target();
  JogMachine& m_;
  StageAttribute stage_;
  bool remote_, spindle_allowed_;
  std::uint32_t mode_;
  std::uint32_t pendant_word_ = 0;
  bool held_ = false;
  int dir_[4] = {};
  bool slow_ = false;
  bool autozero_ = false;
  std::uint8_t prev_keys_ = 0;
  std::uint8_t stale_keys_ = 0;  // keys that must be seen up before a press counts
  int wheel_axis_ = -1;
  std::int32_t wheel_target_ = 0;
  std::uint32_t prev_pendant_keys_ = 0;
  bool pendant_keys_read_ = false;
};
