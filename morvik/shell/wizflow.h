// wizflow - the setup wizard's flow without Qt: the step table (149 rows
// over 47 pages), Back and Next by the table rather than by a history, the
// factory defaults, what Finish stores, the decisions of the hardware tests
// (interrupt rate, input detection, resolution, range), and the pages'
// rules over a view the dialog implements.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"

enum WizardPage : int {
  WP_WELCOME, WP_INTRREADY, WP_INTRTEST, WP_INTRPROMPT, WP_INPUTSTART, WP_INPUTOFF, WP_INPUTON,
  WP_INPUTCOMP, WP_INPUTMANUAL, WP_AXISPORT, WP_AXISTESTFREQ, WP_AXISMINUREADY, WP_AXISMINUMOVE,
  WP_AXISMINUPROMPT, WP_AXISMINU2READY, WP_AXISMINU2MOVE, WP_AXISMINU2PROMPT, WP_AXISPULSREADY,
  WP_AXISPULSMOVE, WP_AXISPULSPROMPT, WP_AXISZEROREADY, WP_AXISZEROMOVE, WP_AXISZERO2READY,
  WP_AXISZERO2MOVE, WP_AXISMAXREADY, WP_AXISMAXMOVE, WP_AXISMAXLENGTH, WP_AXISFREQ, WP_AXISCOMPLETE,
  WP_AXISRESO, WP_AXISRESOREADY, WP_AXISRESOMOVE, WP_AXISRESOPROMPT, WP_AXISRESOLENGTH,
  WP_AXISLENGTHSELECT, WP_AXISLENGTHINPUT, WP_AXISPOSSELECT, WP_AXISPOSPREADY, WP_AXISPOSPMOVE,
  WP_AXISPOSMREADY, WP_AXISPOSMMOVE, WP_COMPLETE, WP_ERROR, WP_OUTPUTMANUAL, WP_SPINPWMENABLE,
  WP_SPINPWMRPM, WP_SPINPWMDUTY,
  WIZARD_PAGE_COUNT
};
// "WELCOME", ...: the page's resource is "IDD_SETUP_" + name + "_SHEET".
const char* WizardPageName(int page);

// The pages' prompt texts in the engine's string table.
enum WizardText : unsigned {
  IDS_WIZ_INPUTSTART = 24000, IDS_WIZ_INPUTOFF, IDS_WIZ_INPUTON, IDS_WIZ_INPUTCOMP, IDS_WIZ_INPUTMANUAL,
  IDS_WIZ_AXISPORT, IDS_WIZ_AXISTESTFREQ, IDS_WIZ_MINUREADY, IDS_WIZ_MINUMOVE, IDS_WIZ_MINUPROMPT,
  IDS_WIZ_MINU2READY, IDS_WIZ_MINU2MOVE, IDS_WIZ_MINU2PROMPT, IDS_WIZ_PULSREADY, IDS_WIZ_PULSMOVE,
  IDS_WIZ_PULSPROMPT, IDS_WIZ_RESO, IDS_WIZ_RESOREADY, IDS_WIZ_RESOMOVE, IDS_WIZ_RESOPROMPT,
  IDS_WIZ_RESOLENGTH, IDS_WIZ_ZEROREADY, IDS_WIZ_ZEROMOVE, IDS_WIZ_MAXREADY, IDS_WIZ_MAXMOVE,
  IDS_WIZ_MAXLENGTH, IDS_WIZ_AXISFREQ, IDS_WIZ_AXISCOMPLETE,
  IDS_WIZ_LENGTHSELECT = 24029, IDS_WIZ_LENGTHNOAUTO, IDS_WIZ_LENGTHINPUT, IDS_WIZ_POSSELECT,
  IDS_WIZ_POSMREADY, IDS_WIZ_POSMMOVE, IDS_WIZ_POSPREADY, IDS_WIZ_POSPMOVE, IDS_WIZ_INTRREADY,
  IDS_WIZ_INTRTEST, IDS_WIZ_INTRCANDIDATE, IDS_WIZ_INTRPROMPT, IDS_WIZ_ZERO2READY, IDS_WIZ_ZERO2MOVE,
  IDS_WIZ_OUTPUTMANUAL, IDS_WIZ_PWMENABLE, IDS_WIZ_PWMRPMMIN, IDS_WIZ_PWMRPMMAX, IDS_WIZ_PWMDUTYMIN,
  IDS_WIZ_PWMDUTYMAX,
  // The 10 mm test move's refusals.
  IDS_WIZ_RESOLIMIT, IDS_WIZ_RESONOTPOSITIVE, IDS_WIZ_RESOIMPOSSIBLE,
};
static_assert(IDS_WIZ_AXISCOMPLETE == 24027 && IDS_WIZ_ZERO2MOVE == 24042 && IDS_WIZ_PWMDUTYMAX == 24048);

// The pages' controls, by page; the object name is the kind and the id
// ("Radio_40632"). Pages reuse the low ids.
enum WizardControl : int {
  IDC_WIZ_AUTO = 40632, IDC_WIZ_MANUAL = 40633, IDC_WIZ_UNUSED = 40634,  // INPUTSTART
  IDC_WIZ_COMP_PIN = 1001, IDC_WIZ_COMP_INVERT = 1002,                  // INPUTCOMP
  IDC_WIZ_IN_PORT = 40627, IDC_WIZ_IN_INVERT = 40629,                   // INPUTMANUAL
  IDC_WIZ_OUT_PORT = 1001, IDC_WIZ_OUT_INVERT = 1002,                   // OUTPUTMANUAL
  IDC_WIZ_STEP_PORT = 1006, IDC_WIZ_STEP_INVERT = 40622,                // AXISPORT
  IDC_WIZ_DIR_PORT = 40621, IDC_WIZ_DIR_INVERT = 40623,
  IDC_WIZ_PWM_YES = 1001, IDC_WIZ_PWM_NO = 1002,  // SPINPWMENABLE
  IDC_WIZ_PWM_VALUE = 1001,                       // SPINPWMRPM, SPINPWMDUTY
  IDC_WIZ_INTR_CANDIDATE = 1000,                  // INTRTEST
  IDC_WIZ_INTR_KHZ = 1003,                        // INTRPROMPT
  IDC_WIZ_TEST_START = 1006, IDC_WIZ_TEST_ACC = 1009, IDC_WIZ_TEST_END = 1008,  // AXISTESTFREQ
  IDC_WIZ_TEST_DEC = 1010, IDC_WIZ_TEST_SPEED = 1007,
  IDC_WIZ_FRQ_START = 1004, IDC_WIZ_FRQ_ACC = 1007, IDC_WIZ_FRQ_END = 1005,  // AXISFREQ
  IDC_WIZ_FRQ_DEC = 1008, IDC_WIZ_FRQ_TOP = 1006, IDC_WIZ_FRQ_SEEK = 1009, IDC_WIZ_FRQ_RETURN = 1010,
  IDC_WIZ_FRQ_SLOW = 1011, IDC_WIZ_FRQ_AUTO = 1001,
  IDC_WIZ_RESO_PULSES = 1003, IDC_WIZ_RESO_MM = 1004,  // AXISRESO
  IDC_WIZ_RESO_MEASURED = 1003,                        // AXISRESOLENGTH
  IDC_WIZ_LEN_AUTO = 1004, IDC_WIZ_LEN_INPUT = 1005,   // AXISLENGTHSELECT
  IDC_WIZ_LEN_MIN = 1007, IDC_WIZ_LEN_MAX = 1008,      // AXISLENGTHINPUT
  IDC_WIZ_POS_BETWEEN = 1000, IDC_WIZ_POS_BEYOND_MAX = 1001, IDC_WIZ_POS_BEYOND_MIN = 1002,  // AXISPOSSELECT
  IDC_WIZ_MAXLEN = 1000,                                // AXISMAXLENGTH
  IDC_WIZ_MINU_YES = 1003, IDC_WIZ_MINU_NO = 1002,      // the move prompts' yes and no
  IDC_WIZ_MINU2_YES = 1000, IDC_WIZ_MINU2_NO = 1003,
  IDC_WIZ_PULS_YES = 1004, IDC_WIZ_PULS_NO = 1005,
  IDC_WIZ_RESO_YES = 1003, IDC_WIZ_RESO_NO = 1004,
};

// One row: -1 none; 0 in an alternative column: no alternative.
struct SetupStep {
  std::int32_t id, signal, page, back, next, alt1, alt2;
};
constexpr int WIZARD_STEP_COUNT = 149;
const std::vector<SetupStep>& WizardSteps();
// The row index of id, -1 when no row has it.
int WizardFindStep(int id);

constexpr int WIZARD_STEP_WELCOME = 0;
constexpr int WIZARD_STEP_ERROR = 1;
constexpr int WIZARD_STEP_COMPLETE = 149;

// Navigation over the table. Each returns false (and stays) when the step
// has no such link.
class WizardFlow {
 public:
  WizardFlow() : current_(WIZARD_STEP_WELCOME) {}
  int Current() const { return current_; }
  const SetupStep& Step() const;
  bool Goto(int id);
  bool Next();
  bool Back();
  bool Alt(int which);  // 1 or 2

 private:
  int current_;
};

// Puts the factory defaults over working records that start as copies of
// the live ones (fields not listed keep their values).
void WizardFactoryDefaults(HardwareConfig& hw, StageAttribute& stage);
// What Finish (and Cancel) do to the working stage: limits on for all four
// axes, automatic zero for X, Y and Z.
void WizardFinishStage(StageAttribute& stage);
// Stores what Finish keeps, the AXIS and LPTHARDWARE sections, in one
// replacement of the file: another program reading it as the wizard closes
// sees the old machine or the new one. False when it could not be written.
bool WizardSaveConfig(const char* cfg, const HardwareConfig& lpt, const StageAttribute& stage);

// ---- test decisions ----------------------------------------------------------------------

// Candidate interrupt rates, kHz.
extern const std::uint32_t WIZARD_INTR_CANDIDATES[12];
// A candidate passes when the mean rate is within 1 kHz of it and the
// spread of the samples stays under 100 Hz.
bool IntrCandidatePasses(std::uint32_t candidate_khz, std::uint32_t mean_hz, std::uint32_t spread_hz);
// The search over the candidates.
class IntrSearch {
 public:
  std::uint32_t Candidate() const { return WIZARD_INTR_CANDIDATES[index_]; }
  // After a candidate's test: true when another candidate is to be tested.
  bool Record(bool passed);
  std::uint32_t Result() const { return result_; }

 private:
  int index_ = 0;
  std::uint32_t result_ = WIZARD_INTR_CANDIDATES[11];
};

// Input detection: the lowest bit that changed is the pin; inverted unless
// one of the changed bits now reads 1. False when nothing changed.
bool DetectInput(std::uint32_t baseline, std::uint32_t now, int* pin, bool* inverted);
// The entry detection gives.
std::uint32_t DetectedInputEntry(std::uint32_t entry, int pin, bool inverted);

// Resolution from a 10 mm test move that went measured_um: RESCNT := RESCNT
// x 10000 / RESLEN, RESLEN := measured. Refused, the axis left as it was:
// a distance of 0 or less, and a resolution the engine cannot run with
// (either value outside 1..2^31-1, or counts so fine that the axis's range
// LMTMIN..LMTMAX no longer fits the engine's 32-bit count).
enum class MeasureResult { Ok, NotPositive, Impossible };
MeasureResult ResolutionFromMeasure(AxisAttribute& a, std::int64_t measured_um);

// Both limit inputs of the axis are enabled (the automatic range check can run).
bool AxisLimitsUsable(const HardwareConfig& hw, int axis);

// ---- the machine the wizard tests --------------------------------------------------------

class WizardMachine {
 public:
  virtual ~WizardMachine() = default;
  // The records made the active ones, then the run started in normal mode.
  virtual bool Start(const HardwareConfig& hw, const StageAttribute& stage) = 0;
  virtual void Stop() = 0;
  // The live records made active again (after the wizard, and before the
  // records are written).
  virtual void ApplyLive(const HardwareConfig& hw, const StageAttribute& stage) = 0;
  virtual bool RawBits(std::uint32_t* bits) = 0;
  virtual bool StreamInfo(std::uint32_t* rate_hz, std::uint32_t* size, std::uint32_t* free_bytes) = 0;
  virtual void ResetPosition() = 0;
  virtual void MoveAxis(int axis, std::int32_t target_um, std::uint32_t start, std::uint32_t top,
                        std::uint32_t end, std::uint32_t acc, std::uint32_t dec) = 0;
  virtual void StopAxis(int axis) = 0;
  virtual void Cancel() = 0;
  virtual int State() = 0;  // ctrl_get_state: < 0 stopped by an error
  // ctrl_get_error: what stopped the last move; a single-axis move that a
  // limit input stopped ends with state 0 and that input's bit here.
  virtual std::uint32_t Error() = 0;
  virtual bool Busy() = 0;  // a move, the stream or an automatic function
  virtual void FastTiming(bool fast) = 0;
  virtual bool AutoZero(const StageAttribute& stage) = 0;
  virtual bool SeekMax(const StageAttribute& stage, int axis) = 0;
  virtual void FuncCancel() = 0;
  virtual bool FuncError() = 0;
  virtual void FuncResult(std::int32_t xyza[4]) = 0;
  virtual void SleepMs(std::uint32_t ms) = 0;
};
WizardMachine& CoreWizardMachine();

// ---- the pages' rules ----------------------------------------------------------------------

// What the rules need of the window: the controls of the page shown, by id
// (texts in UTF-8), the buttons and the page's 100 ms timer.
class WizardView {
 public:
  virtual ~WizardView() = default;
  virtual void ShowPage(int page) = 0;
  virtual void SetPrompt(const std::string& text) = 0;
  virtual void SetButtons(bool back, bool next, bool finish) = 0;
  virtual void SetLabel(int id, const std::string& text) = 0;
  virtual std::string EditText(int id) = 0;
  virtual void SetEditText(int id, const std::string& text) = 0;
  virtual bool RadioChecked(int id) = 0;
  virtual void CheckRadio(int id) = 0;
  virtual void EnableRadio(int id, bool on) = 0;
  virtual int ComboIndex(int id) = 0;
  virtual void SetComboIndex(int id, int index) = 0;
  virtual bool CheckBoxChecked(int id) = 0;
  virtual void SetCheckBox(int id, bool on) = 0;
  virtual void StartTimer() = 0;
  virtual void StopTimer() = 0;
  virtual bool TimerActive() = 0;
  // A message box over the wizard, answered with OK.
  virtual void Message(const std::string& text) = 0;
};

// The wizard's pages: what showing a page does (its texts and fields, the
// hardware test it starts), what Next and Back do there, and the timer's
// watch over a running test. Tests run on the applied records (a snapshot
// of the working ones, then adjusted for the test).
class WizardPages {
 public:
  WizardPages(WizardView& view, WizardMachine& machine, const HardwareConfig& live_hw,
              const StageAttribute& live_stage);

  const WizardFlow& Flow() const { return flow_; }
  const HardwareConfig& WorkHardware() const { return hw_; }
  const StageAttribute& WorkStage() const { return stage_; }
  bool EngineStarted() const { return started_; }

  // Shows the current step's page and starts its test.
  void Activate();
  // Makes step id current and activates its page.
  void Go(int id);
  // Next (true) or Back pressed on the current page.
  bool Leave(bool next);
  // One tick of the page timer; false when no timer runs.
  bool Tick();
  // Stops the running test and the hardware run (Cancel).
  void StopRunning();
  // Ends a hardware run the wizard started.
  void StopEngine();

 private:
  enum class Run { None, InputOn, IntrTest, JogUntil, MoveTarget, AutoFunc };
  void prompt(unsigned id, const std::string& arg = std::string());
  static std::string text(unsigned id, const std::string& arg);
  std::int64_t take_int(int id, std::int64_t lo, std::int64_t hi);
  std::int64_t take_um(int id, std::int64_t lo, std::int64_t hi);
  void snapshot();
  bool start_engine();
  void wait_idle();
  void intr_start_candidate();

  WizardView& v_;
  WizardMachine& m_;
  WizardFlow flow_;
  HardwareConfig hw_, app_hw_;
  StageAttribute stage_, app_stage_;
  bool started_ = false;
  Run run_ = Run::None;
  std::uint32_t baseline_ = 0;
  int pending_ = 0;  // a jog page's remembered button: 1 Next, -1 Back
  int intr_phase_ = 0;
  int intr_ticks_ = 0;
  std::uint64_t intr_sum_ = 0;
  std::uint32_t intr_min_ = 0, intr_max_ = 0, intr_used_min_ = 0, intr_size_ = 0;
  IntrSearch intr_;
};
