// wizflow - the axis block is written once with the X ids; the Y and Z
// blocks are its ids plus 42 and 84, with the block's first back link and
// last next link given apart.
#include "morvik/shell/wizflow.h"

#include <limits>

namespace {

constexpr const char* kPageNames[WIZARD_PAGE_COUNT] = {
    "WELCOME", "INTRREADY", "INTRTEST", "INTRPROMPT", "INPUTSTART", "INPUTOFF", "INPUTON",
    "INPUTCOMP", "INPUTMANUAL", "AXISPORT", "AXISTESTFREQ", "AXISMINUREADY", "AXISMINUMOVE",
    "AXISMINUPROMPT", "AXISMINU2READY", "AXISMINU2MOVE", "AXISMINU2PROMPT", "AXISPULSREADY",
    "AXISPULSMOVE", "AXISPULSPROMPT", "AXISZEROREADY", "AXISZEROMOVE", "AXISZERO2READY",
    "AXISZERO2MOVE", "AXISMAXREADY", "AXISMAXMOVE", "AXISMAXLENGTH", "AXISFREQ", "AXISCOMPLETE",
    "AXISRESO", "AXISRESOREADY", "AXISRESOMOVE", "AXISRESOPROMPT", "AXISRESOLENGTH",
    "AXISLENGTHSELECT", "AXISLENGTHINPUT", "AXISPOSSELECT", "AXISPOSPREADY", "AXISPOSPMOVE",
    "AXISPOSMREADY", "AXISPOSMMOVE", "COMPLETE", "ERROR", "OUTPUTMANUAL", "SPINPWMENABLE",
    "SPINPWMRPM", "SPINPWMDUTY"};

// Signal column of the axis block: plus limit, minus limit, or the axis.
enum Sig { PLUS, MINUS, AXIS };

struct BlockRow {
  int id, page;
  Sig sig;
  int back, next, alt1, alt2;  // X ids; -2: given by the block (first back, last next)
};

constexpr BlockRow kAxisBlock[] = {
    {23, WP_INPUTSTART, PLUS, -2, 24, 26, 28},
    {24, WP_INPUTOFF, PLUS, 23, 25, 0, 0},
    {25, WP_INPUTON, PLUS, 23, 27, 0, 0},
    {26, WP_INPUTMANUAL, PLUS, 23, 27, 0, 0},
    {27, WP_INPUTCOMP, PLUS, 23, 28, 0, 0},
    {28, WP_INPUTSTART, MINUS, 27, 29, 31, 34},
    {29, WP_INPUTOFF, MINUS, 28, 30, 0, 0},
    {30, WP_INPUTON, MINUS, 28, 32, 0, 0},
    {31, WP_INPUTMANUAL, MINUS, 28, 32, 0, 0},
    {32, WP_INPUTCOMP, MINUS, 28, 34, 0, 0},
    {34, WP_AXISTESTFREQ, AXIS, 32, 33, 0, 0},
    {33, WP_AXISPORT, AXIS, 34, 35, 52, 0},
    {35, WP_AXISMINUREADY, AXIS, 33, 36, 0, 0},
    {36, WP_AXISMINUMOVE, AXIS, 35, 37, 0, 0},
    {37, WP_AXISMINUPROMPT, AXIS, 35, 41, 38, 0},
    {38, WP_AXISMINU2READY, AXIS, 34, 39, 0, 0},
    {39, WP_AXISMINU2MOVE, AXIS, 38, 40, 0, 0},
    {40, WP_AXISMINU2PROMPT, AXIS, 38, 41, 33, 0},
    {41, WP_AXISPULSREADY, AXIS, 35, 42, 0, 0},
    {42, WP_AXISPULSMOVE, AXIS, 41, 43, 0, 0},
    {43, WP_AXISPULSPROMPT, AXIS, 41, 51, 33, 0},
    {51, WP_AXISFREQ, AXIS, 41, 60, 0, 0},
    {60, WP_AXISPOSSELECT, AXIS, 51, 53, 63, 61},
    {61, WP_AXISPOSPREADY, AXIS, 60, 62, 0, 0},
    {62, WP_AXISPOSPMOVE, AXIS, 60, 60, 0, 0},
    {63, WP_AXISPOSMREADY, AXIS, 60, 64, 0, 0},
    {64, WP_AXISPOSMMOVE, AXIS, 60, 60, 0, 0},
    {53, WP_AXISRESO, AXIS, 60, 54, 0, 0},
    {54, WP_AXISRESOREADY, AXIS, 53, 55, 0, 0},
    {55, WP_AXISRESOMOVE, AXIS, 54, 56, 0, 0},
    {56, WP_AXISRESOPROMPT, AXIS, 54, 58, 57, 0},
    {57, WP_AXISRESOLENGTH, AXIS, 56, 54, 0, 0},
    {58, WP_AXISLENGTHSELECT, AXIS, 54, 44, 59, 0},
    {44, WP_AXISZEROREADY, AXIS, 58, 45, 0, 0},
    {45, WP_AXISZEROMOVE, AXIS, 44, 48, 0, 0},
    {48, WP_AXISMAXREADY, AXIS, 44, 49, 0, 0},
    {49, WP_AXISMAXMOVE, AXIS, 44, 46, 0, 0},
    {46, WP_AXISZERO2READY, AXIS, 58, 47, 0, 0},
    {47, WP_AXISZERO2MOVE, AXIS, 58, 50, 0, 0},
    {50, WP_AXISMAXLENGTH, AXIS, 44, 52, 0, 0},
    {59, WP_AXISLENGTHINPUT, AXIS, 58, 52, 0, 0},
    {52, WP_AXISCOMPLETE, AXIS, 58, -2, 0, 0},
};

std::vector<SetupStep> build() {
  std::vector<SetupStep> t = {
      {0, -1, WP_WELCOME, -1, 2, 0, 0},
      {1, -1, WP_ERROR, -1, -1, 0, 0},
      {2, 14, WP_OUTPUTMANUAL, 0, 10, 0, 0},
      {10, -1, WP_INTRREADY, 2, 11, 0, 0},
      {11, 0, WP_INTRTEST, 10, 12, 0, 0},
      {12, -1, WP_INTRPROMPT, 10, 13, 0, 0},
      {13, 30, WP_INPUTSTART, 10, 14, 16, 18},
      {14, 30, WP_INPUTOFF, 13, 15, 0, 0},
      {15, 30, WP_INPUTON, 13, 17, 0, 0},
      {16, 30, WP_INPUTMANUAL, 13, 17, 0, 0},
      {17, 30, WP_INPUTCOMP, 13, 18, 0, 0},
      {18, 18, WP_INPUTSTART, 17, 19, 21, 23},
      {19, 18, WP_INPUTOFF, 18, 20, 0, 0},
      {20, 18, WP_INPUTON, 18, 22, 0, 0},
      {21, 18, WP_INPUTMANUAL, 18, 22, 0, 0},
      {22, 18, WP_INPUTCOMP, 18, 5, 0, 0},
      {5, -1, WP_SPINPWMENABLE, 22, 3, 23, 0},
      {3, 12, WP_OUTPUTMANUAL, 5, 6, 0, 0},
      {6, 0, WP_SPINPWMRPM, 3, 7, 0, 0},
      {7, 0, WP_SPINPWMDUTY, 6, 8, 0, 0},
      {8, 1, WP_SPINPWMRPM, 7, 9, 0, 0},
      {9, 1, WP_SPINPWMDUTY, 8, 23, 0, 0},
  };
  const int first_back[3] = {5, 52, 94};
  const int last_next[3] = {65, 107, 149};
  for (int axis = 0; axis < 3; ++axis) {
    const int off = 42 * axis;
    auto map = [off](int x) { return x > 0 ? x + off : x; };
    for (const BlockRow& r : kAxisBlock) {
      const int sig = r.sig == PLUS ? 2 * axis : r.sig == MINUS ? 2 * axis + 1 : axis;
      t.push_back({r.id + off, sig, r.page, r.back == -2 ? first_back[axis] : map(r.back),
                   r.next == -2 ? last_next[axis] : map(r.next), map(r.alt1), map(r.alt2)});
    }
  }
  t.push_back({149, -1, WP_COMPLETE, 136, -1, 0, 0});
  return t;
}

}  // namespace

const char* WizardPageName(int page) {
  return page >= 0 && page < WIZARD_PAGE_COUNT ? kPageNames[page] : "";
}

const std::vector<SetupStep>& WizardSteps() {
  static const std::vector<SetupStep> t = build();
  return t;
}

int WizardFindStep(int id) {
  const auto& t = WizardSteps();
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i].id == id) return static_cast<int>(i);
  return -1;
}

const SetupStep& WizardFlow::Step() const { return WizardSteps()[WizardFindStep(current_)]; }

bool WizardFlow::Goto(int id) {
  if (WizardFindStep(id) < 0) return false;
  current_ = id;
  return true;
}

bool WizardFlow::Next() { return Step().next >= 0 && Goto(Step().next); }
bool WizardFlow::Back() { return Step().back >= 0 && Goto(Step().back); }

bool WizardFlow::Alt(int which) {
  const int id = which == 1 ? Step().alt1 : Step().alt2;
  return id > 0 && Goto(id);
}

void WizardFactoryDefaults(HardwareConfig& hw, StageAttribute& stage) {
  for (AxisAttribute& a : stage.axis) {
    a.physical = 1000;
    a.logical = 1000;
    a.LMTMIN = 0;
    a.LMTMAX = 1000000;
    a.LMTENA = 0;
    a.MANREV = 0;
    a.AXISEN = 0;
    a.FRQSTA = 1000;
    a.FRQTOP = 1000;
    a.FRQSTP = 1000;
    a.FRQACC = 10000;
    a.FRQDAC = 10000;
    a.FRQREM = 5000;
    a.FRQSLW = 100;
    a.FRQSEK = 1000;
    a.FRQAUT = 1000;
  }
  for (std::uint32_t& e : hw.SIGOUT) e = 0;
  for (std::uint32_t& e : hw.SIGIN) e = 0;
  for (std::uint32_t j = 0; j < 8; ++j) hw.SIGOUT[j] = j;
  hw.SIGOUT[12] = 11;
  hw.SIGOUT[14] = 8;
  hw.INTRFREQ = 10;
  hw.PWMENA = 0;
  hw.PWMDIV = 256;
  hw.PWMPORT = 12;
  hw.PWMRPMMAX = 10000;
  hw.PWMRPMMIN = 0;
  hw.PWMDUTYMAX = 100;
  hw.PWMDUTYMIN = 0;
}

void WizardFinishStage(StageAttribute& stage) {
  for (int n = 0; n < 4; ++n) stage.axis[n].LMTENA = 1;
  for (int n = 0; n < 3; ++n) stage.axis[n].AXISEN = 1;
}

const std::uint32_t WIZARD_INTR_CANDIDATES[12] = {10, 15, 20, 25, 30, 40, 50, 60, 70, 80, 90, 100};

bool IntrCandidatePasses(std::uint32_t candidate_khz, std::uint32_t mean_hz, std::uint32_t spread_hz) {
  return std::int64_t{mean_hz} >= std::int64_t{candidate_khz} * 1000 - 1000 && spread_hz < 100;
}

bool IntrSearch::Record(bool passed) {
  if (!passed) {
    result_ = WIZARD_INTR_CANDIDATES[index_ > 0 ? index_ - 1 : 0];
    return false;
  }
  if (index_ == 11) return false;
  ++index_;
  return true;
}

bool DetectInput(std::uint32_t baseline, std::uint32_t now, int* pin, bool* inverted) {
  const std::uint32_t changed = baseline ^ now;
  if (!changed) return false;
  int p = 0;
  while (!((changed >> p) & 1)) ++p;
  *pin = p;
  *inverted = (changed & now) == 0;
  return true;
}

std::uint32_t DetectedInputEntry(std::uint32_t entry, int pin, bool inverted) {
  entry = (entry & ~0xFFu) | (static_cast<std::uint32_t>(pin) & 0xFFu);
  entry |= SIG_ENABLED;
  return inverted ? entry | SIG_INVERTED : entry & ~SIG_INVERTED;
}

void ResolutionFromMeasure(AxisAttribute& a, std::int64_t measured_um) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::int64_t reslen = a.physical ? a.physical : 1;
  std::int64_t cnt = std::int64_t{a.logical} * 10000 / reslen;
  cnt = cnt < 1 ? 1 : (cnt > kMax ? kMax : cnt);
  a.logical = static_cast<std::uint32_t>(cnt);
  a.physical = static_cast<std::uint32_t>(measured_um < 1 ? 1 : (measured_um > kMax ? kMax : measured_um));
}

bool AxisLimitsUsable(const HardwareConfig& hw, int axis) {
  return (hw.SIGIN[2 * axis] & SIG_ENABLED) && (hw.SIGIN[2 * axis + 1] & SIG_ENABLED);
}

// ---- the motion core ---------------------------------------------------------------------

#include "morvik/core/ctrl.h"
#include "morvik/core/func.h"
#include "platform/threads/clock.h"

namespace {

class CoreWizard final : public WizardMachine {
 public:
  bool Start(const HardwareConfig& hw, const StageAttribute& stage) override {
    LptConfigApply(hw);
    AxisConfigApply(stage);
    return driver_start(0);
  }
  void Stop() override { driver_end(); }
  void ApplyLive(const HardwareConfig& hw, const StageAttribute& stage) override {
    LptConfigApply(hw);
    AxisConfigApply(stage);
  }
  bool RawBits(std::uint32_t* bits) override { return ctrl_get_rawbits(bits); }
  bool StreamInfo(std::uint32_t* r, std::uint32_t* s, std::uint32_t* f) override {
    return ctrl_get_stream_info(r, s, f);
  }
  void ResetPosition() override { ctrl_reset_position(); }
  void MoveAxis(int axis, std::int32_t t, std::uint32_t start, std::uint32_t top, std::uint32_t end,
                std::uint32_t acc, std::uint32_t dec) override {
    ctrl_move_axis_um(axis, t, start, top, end, acc, dec);
  }
  void StopAxis(int axis) override { ctrl_stop_axis(axis); }
  void Cancel() override { ctrl_cancel(); }
  int State() override { return ctrl_get_state(); }
  bool Busy() override { return ctrl_is_busy() || ctrl_check_driver_busy() || func_is_running(); }
  void FastTiming(bool fast) override { ctrl_driver_timing(fast); }
  bool AutoZero(const StageAttribute& s) override { return func_autozero(s); }
  bool SeekMax(const StageAttribute& s, int axis) override { return func_seekmax(s, axis); }
  void FuncCancel() override { func_cancel(); }
  bool FuncError() override { return func_error(); }
  void FuncResult(std::int32_t v[4]) override { func_get_result(&v[0], &v[1], &v[2], &v[3]); }
  void SleepMs(std::uint32_t ms) override { plat::the_clock().sleep_ms(ms); }
};

}  // namespace

WizardMachine& CoreWizardMachine() {
  static CoreWizard m;
  return m;
}
