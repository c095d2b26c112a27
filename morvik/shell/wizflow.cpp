// wizflow - the axis block is written once, each row with its X, Y and Z
// ids and its links as X ids; the block's first back link and last next
// link are given apart.
#include "morvik/shell/wizflow.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include "morvik/core/debuglog.h"
#include "morvik/core/signals.h"
#include "morvik/shell/dlgfield.h"
#include "morvik/shell/shellstrings.h"
#include "platform/profile/profile.h"

namespace {

// Holds the wizard's step table and the rules that run on it. A step ties an id to a page, a
// signal number and its links; WizardFlow moves along the links, and WizardPages shows the step's
// page, runs its test and stores the answers. Answers go to the working copies hw_ and stage_,
// while the engine runs on the snapshots app_hw_ and app_stage_, so a test can change its setup
// without touching the answers. Activate starts a test, Tick follows it and Leave handles the
// buttons. CoreWizard passes the machine calls to the motion core. The names stand in page index
// order.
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

// One row becomes three steps, one for X, Y and Z. Links are written as X ids and turned into the
// ids of the axis being built.
struct BlockRow {
  int id[3];  // X, Y, Z
  int page;
  Sig sig;
  int back, next, alt1, alt2;  // X ids; -2: given by the block (first back, last next)
};

// The Y and Z ids are mostly the X id plus 42 and 84, but not for the four
// range-check rows, which are numbered in page order in Y and Z: the links
// go by row, never by adding.
constexpr BlockRow kAxisBlock[] = {
    {{23, 65, 107}, WP_INPUTSTART, PLUS, -2, 24, 26, 28},
    {{24, 66, 108}, WP_INPUTOFF, PLUS, 23, 25, 0, 0},
    {{25, 67, 109}, WP_INPUTON, PLUS, 23, 27, 0, 0},
    {{26, 68, 110}, WP_INPUTMANUAL, PLUS, 23, 27, 0, 0},
    {{27, 69, 111}, WP_INPUTCOMP, PLUS, 23, 28, 0, 0},
    {{28, 70, 112}, WP_INPUTSTART, MINUS, 27, 29, 31, 34},
    {{29, 71, 113}, WP_INPUTOFF, MINUS, 28, 30, 0, 0},
    {{30, 72, 114}, WP_INPUTON, MINUS, 28, 32, 0, 0},
    {{31, 73, 115}, WP_INPUTMANUAL, MINUS, 28, 32, 0, 0},
    {{32, 74, 116}, WP_INPUTCOMP, MINUS, 28, 34, 0, 0},
    {{34, 76, 118}, WP_AXISTESTFREQ, AXIS, 32, 33, 0, 0},
    {{33, 75, 117}, WP_AXISPORT, AXIS, 34, 35, 52, 0},
    {{35, 77, 119}, WP_AXISMINUREADY, AXIS, 33, 36, 0, 0},
    {{36, 78, 120}, WP_AXISMINUMOVE, AXIS, 35, 37, 0, 0},
    {{37, 79, 121}, WP_AXISMINUPROMPT, AXIS, 35, 41, 38, 0},
    {{38, 80, 122}, WP_AXISMINU2READY, AXIS, 34, 39, 0, 0},
    {{39, 81, 123}, WP_AXISMINU2MOVE, AXIS, 38, 40, 0, 0},
    {{40, 82, 124}, WP_AXISMINU2PROMPT, AXIS, 38, 41, 33, 0},
    {{41, 83, 125}, WP_AXISPULSREADY, AXIS, 35, 42, 0, 0},
    {{42, 84, 126}, WP_AXISPULSMOVE, AXIS, 41, 43, 0, 0},
    {{43, 85, 127}, WP_AXISPULSPROMPT, AXIS, 41, 51, 33, 0},
    {{51, 93, 135}, WP_AXISFREQ, AXIS, 41, 60, 0, 0},
    {{60, 102, 144}, WP_AXISPOSSELECT, AXIS, 51, 53, 63, 61},
    {{61, 103, 145}, WP_AXISPOSPREADY, AXIS, 60, 62, 0, 0},
    {{62, 104, 146}, WP_AXISPOSPMOVE, AXIS, 60, 60, 0, 0},
    {{63, 105, 147}, WP_AXISPOSMREADY, AXIS, 60, 64, 0, 0},
    {{64, 106, 148}, WP_AXISPOSMMOVE, AXIS, 60, 60, 0, 0},
    {{53, 95, 137}, WP_AXISRESO, AXIS, 60, 54, 0, 0},
    {{54, 96, 138}, WP_AXISRESOREADY, AXIS, 53, 55, 0, 0},
    {{55, 97, 139}, WP_AXISRESOMOVE, AXIS, 54, 56, 0, 0},
    {{56, 98, 140}, WP_AXISRESOPROMPT, AXIS, 54, 58, 57, 0},
    {{57, 99, 141}, WP_AXISRESOLENGTH, AXIS, 56, 54, 0, 0},
    {{58, 100, 142}, WP_AXISLENGTHSELECT, AXIS, 54, 44, 59, 0},
    {{44, 86, 128}, WP_AXISZEROREADY, AXIS, 58, 45, 0, 0},
    {{45, 87, 129}, WP_AXISZEROMOVE, AXIS, 44, 48, 0, 0},
    {{48, 88, 130}, WP_AXISMAXREADY, AXIS, 44, 49, 0, 0},
    {{49, 89, 131}, WP_AXISMAXMOVE, AXIS, 44, 46, 0, 0},
    {{46, 90, 132}, WP_AXISZERO2READY, AXIS, 58, 47, 0, 0},
    {{47, 91, 133}, WP_AXISZERO2MOVE, AXIS, 58, 50, 0, 0},
    {{50, 92, 134}, WP_AXISMAXLENGTH, AXIS, 44, 52, 0, 0},
    {{59, 101, 143}, WP_AXISLENGTHINPUT, AXIS, 58, 52, 0, 0},
    {{52, 94, 136}, WP_AXISCOMPLETE, AXIS, 58, -2, 0, 0},
};

std::vector<SetupStep> build() {
  // The columns are id, signal, page, back, next, alt1 and alt2. A back or next of -1 leads
  // nowhere, and so does an alt of 0; 0 itself is the welcome step and a valid back link. The rows
  // run in page flow, not in id order: step 22 leads to 5, then to 3.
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
  // X goes back to the PWM question, step 5, and not to the last PWM page, which may have been
  // skipped. Y and Z go back to the completion step of the axis before. Forward, 65 and 107 open
  // the Y and Z blocks and 149 is the end.
  const int first_back[3] = {5, 52, 94};
  const int last_next[3] = {65, 107, 149};
  for (int axis = 0; axis < 3; ++axis) {
    // An X id to this block's id of the same row.
    auto map = [axis](int x) {
      // Zero and negative values are marks, not ids, and pass unchanged.
      if (x <= 0) return x;
      for (const BlockRow& r : kAxisBlock)
        if (r.id[0] == x) return r.id[axis];
      // Reached when a link names an id outside the block. Going by row matters: for Y, link 48
      // becomes 88, while adding 42 would give 90, which is the AXISZERO2READY step.
      return -1;
    };
    for (const BlockRow& r : kAxisBlock) {
      // Limit inputs lie in pairs, plus before minus: X has 0 and 1, Y 2 and 3, Z 4 and 5. An AXIS
      // row carries the axis number instead, so the page decides which table a step's signal
      // indexes.
      const int sig = r.sig == PLUS ? 2 * axis : r.sig == MINUS ? 2 * axis + 1 : axis;
      t.push_back({r.id[axis], sig, r.page, r.back == -2 ? first_back[axis] : map(r.back),
                   r.next == -2 ? last_next[axis] : map(r.next), map(r.alt1), map(r.alt2)});
    }
  }
  // Back leads to step 136, the completion page of Z.
  t.push_back({149, -1, WP_COMPLETE, 136, -1, 0, 0});
  return t;
}

}  // namespace

// An index outside the table gives an empty string, so callers need no range check.
const char* WizardPageName(int page) {
  return page >= 0 && page < WIZARD_PAGE_COUNT ? kPageNames[page] : "";
}

// Built at the first call and kept for the rest of the run, so references to its steps stay good
// after the flow has moved on; Tick relies on this.
const std::vector<SetupStep>& WizardSteps() {
  static const std::vector<SetupStep> t = build();
  return t;
}

// Returns the index in the table, not the id; the two differ for most steps. An unknown id gives
// -1.
int WizardFindStep(int id) {
  const auto& t = WizardSteps();
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i].id == id) return static_cast<int>(i);
  return -1;
}

// Indexes the table without a check, so current_ must be an id the table has. Goto keeps that true
// by refusing unknown ids.
const SetupStep& WizardFlow::Step() const { return WizardSteps()[WizardFindStep(current_)]; }

bool WizardFlow::Goto(int id) {
  if (WizardFindStep(id) < 0) return false;
  current_ = id;
  return true;
}

// Zero counts as a target here, since step 2 goes back to step 0. Alt below treats 0 as no link.
bool WizardFlow::Next() { return Step().next >= 0 && Goto(Step().next); }
bool WizardFlow::Back() { return Step().back >= 0 && Goto(Step().back); }

bool WizardFlow::Alt(int which) {
  const int id = which == 1 ? Step().alt1 : Step().alt2;
  return id > 0 && Goto(id);
}

// Sets the values the wizard starts from. Fields not named here keep what the caller passed in.
void WizardFactoryDefaults(HardwareConfig& hw, StageAttribute& stage) {
  for (AxisAttribute& a : stage.axis) {
    // 1000 pulses for 1000 µm, so one pulse moves 1 µm until the resolution pages change it. The
    // limits are µm as well: 1000000 is 1000 mm.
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
  // Step and direction outputs lie in pairs, 2n and 2n+1 for axis n, and get pins 0 to 7 in order.
  // These are bare pin numbers; SIG_ENABLED is added when the page that asks for the pin is left
  // with Next.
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

// The limits go on for four axis records, but the enable flag for the three axes that have a block
// in the step table; the fourth keeps its own.
void WizardFinishStage(StageAttribute& stage) {
  for (int n = 0; n < 4; ++n) stage.axis[n].LMTENA = 1;
  for (int n = 0; n < 3; ++n) stage.axis[n].AXISEN = 1;
}

bool WizardSaveConfig(const char* cfg, const HardwareConfig& lpt, const StageAttribute& stage) {
  // Collects the writes of both sections, so that they reach the file together at commit or not at
  // all.
  plat::ProfileWriteBatch batch(cfg ? cfg : "");
  bool ok = true;
  // A failure here doesn't skip the second section, so the log names each section that failed.
  if (!AxisConfigWrite(cfg, stage)) {
    DebugPrint("axis configration writing error\n");
    ok = false;
  }
  if (!LptConfigWrite(cfg, lpt)) {
    DebugPrint("lpt configration writing error\n");
    ok = false;
  }
  // What was written of a failed section is dropped with the rest.
  if (!ok) return false;
  // Neither section reached the file.
  if (!batch.commit()) {
    DebugPrint("axis configration writing error\n");
    DebugPrint("lpt configration writing error\n");
    return false;
  }
  return true;
}

const std::uint32_t WIZARD_INTR_CANDIDATES[12] = {10, 15, 20, 25, 30, 40, 50, 60, 70, 80, 90, 100};

// The mean may fall short by 1 kHz at most: for candidate 25 it must reach 24000 Hz, and a spread
// of 99 Hz passes while 100 fails. The arithmetic is signed 64-bit, so subtracting 1000 can't wrap
// for a small candidate.
bool IntrCandidatePasses(std::uint32_t candidate_khz, std::uint32_t mean_hz, std::uint32_t spread_hz) {
  return std::int64_t{mean_hz} >= std::int64_t{candidate_khz} * 1000 - 1000 && spread_hz < 100;
}

// Returns true while another candidate is to be tried. The candidates rise, so the first failure
// ends the search.
bool IntrSearch::Record(bool passed) {
  if (!passed) {
    // The last candidate that passed: a failure at 30 gives 25. When the very first fails there is
    // none before it, and 10 is taken.
    result_ = WIZARD_INTR_CANDIDATES[index_ > 0 ? index_ - 1 : 0];
    return false;
  }
  // Index 11 is the last candidate, 100. Passing it ends the search without writing result_, which
  // then keeps its initial value.
  if (index_ == 11) return false;
  ++index_;
  return true;
}

// Compares two readings of the input bits. With a baseline of binary 0100 and 0000 now, the
// changed bit is 0100: pin 2, inverted because it went low. Without a change the outputs are left
// untouched and the result is false.
bool DetectInput(std::uint32_t baseline, std::uint32_t now, int* pin, bool* inverted) {
  const std::uint32_t changed = baseline ^ now;
  if (!changed) return false;
  // The search for the lowest changed bit needs no bound, since the test above made sure that one
  // is set.
  int p = 0;
  while (!((changed >> p) & 1)) ++p;
  *pin = p;
  *inverted = (changed & now) == 0;
  return true;
}

// The low byte is the pin and is replaced as a whole; the enable flag is set, the invert flag set
// or cleared, and the remaining bits of the entry stay as they were.
std::uint32_t DetectedInputEntry(std::uint32_t entry, int pin, bool inverted) {
  entry = (entry & ~0xFFu) | (static_cast<std::uint32_t>(pin) & 0xFFu);
  entry |= SIG_ENABLED;
  return inverted ? entry | SIG_INVERTED : entry & ~SIG_INVERTED;
}

// Corrects the pulse ratio from a commanded move of 10 mm and the distance the user measured. The
// record is written only after every check has passed, so a refused measurement leaves it as it
// was.
MeasureResult ResolutionFromMeasure(AxisAttribute& a, std::int64_t measured_um) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (measured_um <= 0) return MeasureResult::NotPositive;
  // A distance of 0 would divide by zero below and counts as 1.
  const std::int64_t reslen = a.physical ? a.physical : 1;
  // The pulses that 10000 µm took under the old ratio. With 1000 pulses for 1000 µm that is 10000;
  // a measured 9500 µm then makes the new ratio 10000 pulses for 9500 µm.
  const std::int64_t cnt = std::int64_t{a.logical} * 10000 / reslen;
  if (cnt < 1 || cnt > kMax || measured_um > kMax) return MeasureResult::Impossible;
  // The farther limit, in either direction, must still be reachable in pulses that fit a signed
  // 32-bit number. For a limit of 1000000 µm and the ratio above, that is 1052631 pulses. The
  // values are widened before abs, because the smallest 32-bit number has no positive counterpart.
  const std::int64_t reach = std::max(std::abs(std::int64_t{a.LMTMIN}), std::abs(std::int64_t{a.LMTMAX}));
  // reach x cnt stays below 2^63: both are under 2^32.
  if (reach * cnt / measured_um > kMax) return MeasureResult::Impossible;
  a.logical = static_cast<std::uint32_t>(cnt);
  a.physical = static_cast<std::uint32_t>(measured_um);
  return MeasureResult::Ok;
}

// Both switches are needed, as the automatic length search runs to one end and then to the other.
bool AxisLimitsUsable(const HardwareConfig& hw, int axis) {
  return (hw.SIGIN[2 * axis] & SIG_ENABLED) && (hw.SIGIN[2 * axis + 1] & SIG_ENABLED);
}

// ---- the pages' rules ---------------------------------------------------------------------

namespace {

constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t JOG_UM = 99999000;  // the far end a test move heads for

std::string text_of(const char* s) { return s ? std::string(s) : std::string(); }

// The step of a page in an axis's block; the error step when none has it.
int axis_step(int page, int axis) {
  // Meant for pages of AXIS rows, where the signal is the axis: AXISPOSSELECT with axis 1 gives
  // step 102. On the limit input pages the signal is an input number instead.
  for (const SetupStep& st : WizardSteps())
    if (st.page == page && st.signal == axis) return st.id;
  return WIZARD_STEP_ERROR;
}

std::string replace_all(std::string text, const std::string& by) {
  // Goes on behind the inserted text, so a replacement that itself holds the placeholder can't
  // make the loop endless.
  for (std::size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + by.size()))
    text.replace(at, 2, by);
  return text;
}

}  // namespace

WizardPages::WizardPages(WizardView& view, WizardMachine& machine, const HardwareConfig& live_hw,
                         const StageAttribute& live_stage)
    : v_(view), m_(machine), hw_(live_hw), stage_(live_stage) {
  // The live values are overwritten right after the copy, so the wizard starts from the defaults
  // and not from the present setup; just the fields the defaults don't set come from the live
  // records.
  WizardFactoryDefaults(hw_, stage_);
  app_hw_ = hw_;
  app_stage_ = stage_;
}

// An id without a text gives an empty string. At most two placeholders are filled, both with the
// same argument.
std::string WizardPages::text(unsigned id, const std::string& arg) {
  std::string t;
  if (const char* s = ShellStringText(id)) {
    t = s;
    for (int k = 0; k < 2; ++k) {
      const std::size_t at = t.find("%s");
      if (at != std::string::npos) t.replace(at, 2, arg);
    }
  }
  return t;
}

void WizardPages::prompt(unsigned id, const std::string& arg) { v_.SetPrompt(text(id, arg)); }

// Writes the text TakeField returns back into the edit, so the user sees the value that is stored.
// lo and hi are the bounds handed to it.
std::int64_t WizardPages::take_int(int id, std::int64_t lo, std::int64_t hi) {
  const FieldTake t = TakeField(FieldSpec{0, "", FieldKind::Int, lo, hi, 0}, v_.EditText(id));
  v_.SetEditText(id, t.rewrite);
  return t.value;
}

// Like take_int, but in µm, and the edit keeps the user's text when TakeField has nothing to
// rewrite.
std::int64_t WizardPages::take_um(int id, std::int64_t lo, std::int64_t hi) {
  const FieldTake t = TakeField(FieldSpec{0, "", FieldKind::Um, lo, hi, 0}, v_.EditText(id));
  if (!t.rewrite.empty()) v_.SetEditText(id, t.rewrite);
  return t.value;
}

// To be called before a test changes app_hw_ or app_stage_: it drops the changes of the test
// before and takes in the latest answers.
void WizardPages::snapshot() {
  app_hw_ = hw_;
  app_stage_ = stage_;
}

// Ends a run of its own first, so two starts can't overlap. The engine gets the app_ snapshots, so
// changes to them must be made before this call.
bool WizardPages::start_engine() {
  StopEngine();
  started_ = m_.Start(app_hw_, app_stage_);
  return started_;
}

// Stops only a run that start_engine began, and can be called repeatedly; the form's destructor
// and the page rules both do so.
void WizardPages::StopEngine() {
  if (started_) m_.Stop();
  started_ = false;
}

// Blocks the caller for at most 100 waits of 100 ms, about 10 seconds, and then returns even if
// the machine is still busy.
void WizardPages::wait_idle() {
  DebugPrint("drvwait enter\n");
  for (int i = 0; i < 100 && m_.Busy(); ++i) m_.SleepMs(100);
  DebugPrint("drvwait exit\n");
}

// An unknown id leaves the flow where it is, and the current page is activated anew. Activation
// sets the page's controls from the records, so answers must be stored before Go is called.
void WizardPages::Go(int id) {
  flow_.Goto(id);
  DebugPrint("move to %d(index=%d, tab=%d)\n", id, WizardFindStep(id), flow_.Step().page);
  Activate();
}

// ---- page activation ----------------------------------------------------------------------

void WizardPages::Activate() {
  // Clears what the last page left, so that a late tick can't act for it. The engine is not
  // stopped here: that is up to whoever leaves a running test.
  v_.StopTimer();
  run_ = Run::None;
  pending_ = 0;
  const SetupStep& s = flow_.Step();
  v_.ShowPage(s.page);
  // The meaning of n depends on the page: an input, an output, an axis, or minimum and maximum on
  // the PWM pages. The names below are therefore built with range checks, and -1 gives empty ones.
  const int n = s.signal;
  const std::string axis = n >= 0 && n < SIG_AXIS_COUNT ? text_of(AxisName[n]) : std::string();
  const std::string in_name = n >= 0 && n < 32 ? text_of(SignalInLongName[n]) : std::string();
  const std::string out_name = n >= 0 && n < 32 ? text_of(SignalOutSDName[n]) : std::string();
  // Null for steps without an axis. The cases that use it belong to AXIS rows, whose signal is 0
  // to 2.
  const AxisAttribute* a = n >= 0 && n < 4 ? &stage_.axis[n] : nullptr;
  // The usual state, set first; pages that differ change it below.
  v_.SetButtons(true, true, false);

  switch (s.page) {
    case WP_WELCOME:
      v_.SetPrompt("初期設定ウィザードを開始します。[次へ]を押してください。");
      v_.SetButtons(false, true, false);
      break;
    case WP_ERROR:
      v_.SetPrompt("エラーが発生しました");
      v_.SetButtons(false, false, false);
      break;
    case WP_COMPLETE:
      v_.SetPrompt("全ての設定が完了しました。完了を押すと設定を保存します。");
      v_.SetButtons(true, false, true);
      break;
    case WP_INPUTSTART:
      prompt(IDS_WIZ_INPUTSTART, in_name);
      v_.CheckRadio(IDC_WIZ_AUTO);
      break;
    case WP_INPUTOFF: prompt(IDS_WIZ_INPUTOFF, in_name); break;
    case WP_INPUTON:
      prompt(IDS_WIZ_INPUTON, in_name);
      snapshot();
      // Without an engine no input can be read; the page then keeps Back and Next and no timer
      // runs.
      if (!start_engine()) break;
      v_.SetButtons(true, false, false);
      // The levels as the page opens. Tick compares later readings with these, so Next stays off
      // and a change of input leads on.
      m_.RawBits(&baseline_);
      run_ = Run::InputOn;
      v_.StartTimer();
      break;
    case WP_INPUTCOMP: {
      prompt(IDS_WIZ_INPUTCOMP, in_name);
      const std::uint32_t e = hw_.SIGIN[n];
      const bool on = e & SIG_ENABLED;
      const int pin = static_cast<int>(e & 0xFF);
      v_.SetLabel(IDC_WIZ_COMP_PIN, on && pin < LPT_IN_PIN_COUNT ? text_of(LptInPinName[pin]) : std::string());
      v_.SetLabel(IDC_WIZ_COMP_INVERT, on && (e & SIG_INVERTED) ? std::string("(invert)") : std::string());
      break;
    }
    case WP_INPUTMANUAL:
      prompt(IDS_WIZ_INPUTMANUAL, in_name);
      // A pin number beyond the list selects nothing, as -1 clears a combo box.
      v_.SetComboIndex(IDC_WIZ_IN_PORT, SignalPin(hw_.SIGIN[n]) < LPT_IN_PIN_COUNT
                                                              ? SignalPin(hw_.SIGIN[n]) : -1);
      v_.SetCheckBox(IDC_WIZ_IN_INVERT, hw_.SIGIN[n] & SIG_INVERTED);
      break;
    case WP_OUTPUTMANUAL:
      prompt(IDS_WIZ_OUTPUTMANUAL, out_name);
      v_.SetComboIndex(IDC_WIZ_OUT_PORT, SignalPin(hw_.SIGOUT[n]) < LPT_OUT_PIN_COUNT
                                                             ? SignalPin(hw_.SIGOUT[n]) : -1);
      v_.SetCheckBox(IDC_WIZ_OUT_INVERT, hw_.SIGOUT[n] & SIG_INVERTED);
      break;
    case WP_AXISPORT: {
      prompt(IDS_WIZ_AXISPORT, axis);
      // The same pairing as in the defaults: the even entry is the step output, the odd one the
      // direction output.
      const std::uint32_t st = hw_.SIGOUT[2 * n], dr = hw_.SIGOUT[2 * n + 1];
      v_.SetComboIndex(IDC_WIZ_STEP_PORT, SignalPin(st) < LPT_OUT_PIN_COUNT ? SignalPin(st) : -1);
      v_.SetComboIndex(IDC_WIZ_DIR_PORT, SignalPin(dr) < LPT_OUT_PIN_COUNT ? SignalPin(dr) : -1);
      v_.SetCheckBox(IDC_WIZ_STEP_INVERT, st & SIG_INVERTED);
      v_.SetCheckBox(IDC_WIZ_DIR_INVERT, dr & SIG_INVERTED);
      break;
    }
    case WP_SPINPWMENABLE:
      prompt(IDS_WIZ_PWMENABLE);
      v_.CheckRadio(hw_.PWMENA ? IDC_WIZ_PWM_YES : IDC_WIZ_PWM_NO);
      break;
    case WP_SPINPWMRPM:
      // Signal 0 asks for the minimum and 1 for the maximum; the duty page below follows the same
      // rule and names the speed entered before it.
      prompt(n == 0 ? IDS_WIZ_PWMRPMMIN : IDS_WIZ_PWMRPMMAX);
      v_.SetEditText(IDC_WIZ_PWM_VALUE, FormatIntText(n == 0 ? hw_.PWMRPMMIN : hw_.PWMRPMMAX));
      break;
    case WP_SPINPWMDUTY:
      prompt(n == 0 ? IDS_WIZ_PWMDUTYMIN : IDS_WIZ_PWMDUTYMAX, std::to_string(n == 0 ? hw_.PWMRPMMIN : hw_.PWMRPMMAX));
      v_.SetEditText(IDC_WIZ_PWM_VALUE, FormatIntText(n == 0 ? hw_.PWMDUTYMIN : hw_.PWMDUTYMAX));
      break;
    case WP_INTRREADY: prompt(IDS_WIZ_INTRREADY); break;
    case WP_INTRTEST:
      prompt(IDS_WIZ_INTRTEST);
      // The test leads on by itself when the search ends, so both buttons are off and Cancel is
      // the way out.
      v_.SetButtons(false, false, false);
      intr_ = IntrSearch();
      intr_start_candidate();
      break;
    case WP_INTRPROMPT:
      prompt(IDS_WIZ_INTRPROMPT);
      v_.SetEditText(IDC_WIZ_INTR_KHZ, FormatIntText(hw_.INTRFREQ));
      break;
    case WP_AXISTESTFREQ:
      prompt(IDS_WIZ_AXISTESTFREQ, axis);
      v_.SetEditText(IDC_WIZ_TEST_START, FormatIntText(a->FRQSTA));
      v_.SetEditText(IDC_WIZ_TEST_ACC, FormatIntText(a->FRQACC));
      v_.SetEditText(IDC_WIZ_TEST_END, FormatIntText(a->FRQSTP));
      v_.SetEditText(IDC_WIZ_TEST_DEC, FormatIntText(a->FRQDAC));
      // Shows the seek rate, because the jog tests move with it. On Next the value goes to the top
      // rate and is copied to the others.
      v_.SetEditText(IDC_WIZ_TEST_SPEED, FormatIntText(a->FRQSEK));
      break;
    case WP_AXISFREQ:
      prompt(IDS_WIZ_AXISFREQ, axis);
      v_.SetEditText(IDC_WIZ_FRQ_START, FormatIntText(a->FRQSTA));
      v_.SetEditText(IDC_WIZ_FRQ_ACC, FormatIntText(a->FRQACC));
      v_.SetEditText(IDC_WIZ_FRQ_END, FormatIntText(a->FRQSTP));
      v_.SetEditText(IDC_WIZ_FRQ_DEC, FormatIntText(a->FRQDAC));
      v_.SetEditText(IDC_WIZ_FRQ_TOP, FormatIntText(a->FRQTOP));
      v_.SetEditText(IDC_WIZ_FRQ_SEEK, FormatIntText(a->FRQSEK));
      v_.SetEditText(IDC_WIZ_FRQ_RETURN, FormatIntText(a->FRQREM));
      v_.SetEditText(IDC_WIZ_FRQ_SLOW, FormatIntText(a->FRQSLW));
      v_.SetEditText(IDC_WIZ_FRQ_AUTO, FormatIntText(a->FRQAUT));
      break;
    case WP_AXISRESO:
      prompt(IDS_WIZ_RESO, axis);
      v_.SetEditText(IDC_WIZ_RESO_PULSES, FormatIntText(a->logical));
      v_.SetEditText(IDC_WIZ_RESO_MM, FormatUmText(a->physical));
      break;
    case WP_AXISRESOLENGTH:
      prompt(IDS_WIZ_RESOLENGTH, axis);
      // 10000 µm is the distance the test commanded, so leaving the field unchanged says that the
      // axis moved exactly as far as asked.
      v_.SetEditText(IDC_WIZ_RESO_MEASURED, FormatUmText(10000));
      break;
    case WP_AXISLENGTHSELECT: {
      // Automatic search needs both switches; without them the choice is greyed out and manual
      // input preselected. Leave makes the same check again.
      const bool usable = AxisLimitsUsable(hw_, n);
      prompt(usable ? IDS_WIZ_LENGTHSELECT : IDS_WIZ_LENGTHNOAUTO, axis);
      v_.EnableRadio(IDC_WIZ_LEN_AUTO, usable);
      v_.CheckRadio(usable ? IDC_WIZ_LEN_AUTO : IDC_WIZ_LEN_INPUT);
      break;
    }
    case WP_AXISLENGTHINPUT:
      prompt(IDS_WIZ_LENGTHINPUT, axis);
      v_.SetEditText(IDC_WIZ_LEN_MIN, FormatUmText(a->LMTMIN));
      v_.SetEditText(IDC_WIZ_LEN_MAX, FormatUmText(a->LMTMAX));
      break;
    case WP_AXISPOSSELECT:
      prompt(IDS_WIZ_POSSELECT, axis);
      v_.CheckRadio(IDC_WIZ_POS_BETWEEN);
      break;
    case WP_AXISMAXLENGTH:
      prompt(IDS_WIZ_MAXLENGTH, axis);
      v_.SetLabel(IDC_WIZ_MAXLEN, FormatUmText(a->LMTMAX) + " mm");
      break;
    case WP_AXISMINUREADY: prompt(IDS_WIZ_MINUREADY, axis); break;
    case WP_AXISMINU2READY: prompt(IDS_WIZ_MINU2READY, axis); break;
    case WP_AXISPULSREADY: prompt(IDS_WIZ_PULSREADY, axis); break;
    case WP_AXISRESOREADY: prompt(IDS_WIZ_RESOREADY, axis); break;
    case WP_AXISZEROREADY: prompt(IDS_WIZ_ZEROREADY, axis); break;
    case WP_AXISZERO2READY: prompt(IDS_WIZ_ZERO2READY, axis); break;
    case WP_AXISMAXREADY: prompt(IDS_WIZ_MAXREADY, axis); break;
    case WP_AXISPOSPREADY: prompt(IDS_WIZ_POSPREADY, axis); break;
    case WP_AXISPOSMREADY: prompt(IDS_WIZ_POSMREADY, axis); break;
    case WP_AXISCOMPLETE: prompt(IDS_WIZ_AXISCOMPLETE, axis); break;
    // The prompts after a test preselect No, so pressing Next without reading does not confirm a
    // movement that was wrong.
    case WP_AXISMINUPROMPT: prompt(IDS_WIZ_MINUPROMPT, axis); v_.CheckRadio(IDC_WIZ_MINU_NO); break;
    case WP_AXISMINU2PROMPT: prompt(IDS_WIZ_MINU2PROMPT, axis); v_.CheckRadio(IDC_WIZ_MINU2_NO); break;
    case WP_AXISPULSPROMPT: prompt(IDS_WIZ_PULSPROMPT, axis); v_.CheckRadio(IDC_WIZ_PULS_NO); break;
    case WP_AXISRESOPROMPT: prompt(IDS_WIZ_RESOPROMPT, axis); v_.CheckRadio(IDC_WIZ_RESO_NO); break;
    case WP_AXISMINUMOVE:
    case WP_AXISMINU2MOVE:
    case WP_AXISPULSMOVE:
    case WP_AXISPOSPMOVE:
    case WP_AXISPOSMMOVE: {
      snapshot();
      // The axis's own limit switches must not stop the test.
      app_hw_.SIGIN[2 * n] &= ~SIG_ENABLED;
      // Changed in the snapshot alone: hw_ keeps the switches enabled for later pages and for the
      // saved result.
      app_hw_.SIGIN[2 * n + 1] &= ~SIG_ENABLED;
      // On failure run_ stays None, by which Leave knows that the test did not start.
      if (!start_engine()) break;
      static const struct {
        int page;
        unsigned text;
        std::int32_t target;
      } kJogs[] = {{WP_AXISMINUMOVE, IDS_WIZ_MINUMOVE, -JOG_UM}, {WP_AXISMINU2MOVE, IDS_WIZ_MINU2MOVE, -JOG_UM},
                   {WP_AXISPULSMOVE, IDS_WIZ_PULSMOVE, JOG_UM},  {WP_AXISPOSPMOVE, IDS_WIZ_POSPMOVE, JOG_UM},
                   {WP_AXISPOSMMOVE, IDS_WIZ_POSMMOVE, -JOG_UM}};
      // Finds the direction for the page: the MINU and POSM pages jog towards minus, PULS and POSP
      // towards plus. The target is far off, and the move is normally ended by the user's Next or
      // Back.
      for (const auto& j : kJogs) {
        if (j.page != s.page) continue;
        prompt(j.text, axis);
        // Switched on for the jog alone; Tick and StopRunning both switch it off again when the
        // jog ends.
        m_.FastTiming(true);
        m_.MoveAxis(n, j.target, a->FRQSTA, a->FRQSEK, a->FRQSTP, a->FRQACC, a->FRQDAC);
      }
      run_ = Run::JogUntil;
      v_.StartTimer();
      break;
    }
    case WP_AXISRESOMOVE:
    case WP_AXISZERO2MOVE:
      snapshot();
      v_.SetButtons(false, false, false);
      if (!start_engine()) {
        v_.SetButtons(true, true, false);
        break;
      }
      prompt(s.page == WP_AXISRESOMOVE ? IDS_WIZ_RESOMOVE : IDS_WIZ_ZERO2MOVE, axis);
      // Makes the present place zero, so that the target of 10000 is a move of 10 mm from here.
      // The return to zero must not do this, or its target would be where the axis already stands.
      if (s.page == WP_AXISRESOMOVE) m_.ResetPosition();
      m_.MoveAxis(n, s.page == WP_AXISRESOMOVE ? 10000 : 0, a->FRQSTA, a->FRQTOP, a->FRQSTP, a->FRQACC, a->FRQDAC);
      run_ = Run::MoveTarget;
      v_.StartTimer();
      break;
    case WP_AXISZEROMOVE:
    case WP_AXISMAXMOVE:
      snapshot();
      v_.SetButtons(false, false, false);
      // AutoZero takes no axis number but a stage, so the other axes are disabled in the snapshot.
      // This comes before the start, which applies the same snapshot.
      if (s.page == WP_AXISZEROMOVE)
        for (int k = 0; k < 4; ++k) app_stage_.axis[k].AXISEN = k == n;
      if (!start_engine()) {
        v_.SetButtons(true, true, false);
        break;
      }
      prompt(s.page == WP_AXISZEROMOVE ? IDS_WIZ_ZEROMOVE : IDS_WIZ_MAXMOVE, axis);
      m_.ResetPosition();
      if (s.page == WP_AXISZEROMOVE) m_.AutoZero(app_stage_);
      else m_.SeekMax(app_stage_, n);
      run_ = Run::AutoFunc;
      v_.StartTimer();
      break;
    default: break;
  }
}

// Runs once for a candidate: Activate starts the first, and Tick calls it again as long as
// IntrSearch wants another.
void WizardPages::intr_start_candidate() {
  const std::uint32_t c = intr_.Candidate();
  v_.SetLabel(IDC_WIZ_INTR_CANDIDATE, replace_all(text_of(ShellStringText(IDS_WIZ_INTRCANDIDATE)), std::to_string(c)));
  snapshot();
  // The inputs are off so that a floating or active switch can't stop the test move, and so are
  // the outputs except 12 to 14, so the axis outputs send nothing to the motors.
  for (int i = 0; i < 32; ++i) {
    if (i < 12 || i > 14) app_hw_.SIGOUT[i] &= ~SIG_ENABLED;
    app_hw_.SIGIN[i] &= ~SIG_ENABLED;
  }
  app_hw_.INTRFREQ = c;
  app_hw_.PWMENA = 0;
  if (!start_engine()) {
    v_.StopTimer();
    // Go activates the error page, so the function has to return at once and not set up a run
    // behind it.
    Go(WIZARD_STEP_ERROR);
    return;
  }
  m_.ResetPosition();
  // The core refuses a zero start or end rate; one step per second is the
  // nearest it takes.
  m_.MoveAxis(0, JOG_UM, 1, c / 2, 1, 1000, 1000);
  intr_phase_ = 0;
  intr_ticks_ = 0;
  intr_sum_ = 0;
  // The minima start at the largest value, so the first sample replaces them. The counters are
  // cleared for each candidate, or the mean would mix two rates.
  intr_min_ = std::numeric_limits<std::uint32_t>::max();
  intr_max_ = 0;
  intr_used_min_ = std::numeric_limits<std::uint32_t>::max();
  run_ = Run::IntrTest;
  v_.StartTimer();
}

// ---- the page timer ----------------------------------------------------------------------

bool WizardPages::Tick() {
  // Tells the caller that no test is being watched, which also covers a tick that arrives after
  // the timer was stopped.
  if (!v_.TimerActive()) return false;
  // Refers to the step as it was on entry. It stays the same after Go has moved the flow, so
  // s.next and s.signal below still belong to the finished test.
  const SetupStep& s = flow_.Step();
  switch (run_) {
    case Run::InputOn: {
      // Starts as the baseline, so a reading that delivers nothing counts as no change.
      std::uint32_t now = baseline_;
      m_.RawBits(&now);
      int pin = 0;
      bool inverted = false;
      if (!DetectInput(baseline_, now, &pin, &inverted)) break;
      // Timer and engine are stopped before the entry is stored and the page changes; Go doesn't
      // stop the engine.
      v_.StopTimer();
      StopEngine();
      hw_.SIGIN[s.signal] = DetectedInputEntry(hw_.SIGIN[s.signal], pin, inverted);
      DebugPrint("dwInport[%d] = %08X\n", s.signal, hw_.SIGIN[s.signal]);
      Go(s.next);
      break;
    }
    case Run::IntrTest: {
      ++intr_ticks_;
      // Three phases: ten ticks to let the rate settle, ten ticks of samples, then waiting for the
      // axis to rest. With 100 ms a tick, one candidate takes a little over two seconds.
      if (intr_phase_ == 0) {
        if (intr_ticks_ >= 10) {
          intr_phase_ = 1;
          intr_ticks_ = 0;
        }
      } else if (intr_phase_ == 1) {
        std::uint32_t rate = 0, size = 0, free_bytes = 0;
        m_.StreamInfo(&rate, &size, &free_bytes);
        intr_sum_ += rate;
        intr_min_ = std::min(intr_min_, rate);
        intr_max_ = std::max(intr_max_, rate);
        // The free count is capped at the size, since an unsigned difference would wrap: size 4096
        // with 5000 free gives 0 used and not a huge number.
        intr_used_min_ = std::min(intr_used_min_, size - std::min(size, free_bytes));
        intr_size_ = size;
        // The tick counter was cleared on entering this phase and a sample is taken at each tick,
        // so exactly ten are in the sum, which is divided by 10 below.
        if (intr_ticks_ >= 10) {
          m_.StopAxis(0);
          intr_phase_ = 2;
        }
      } else if (!m_.Busy()) {
        StopEngine();
        const std::uint32_t c = intr_.Candidate();
        const std::uint32_t mean = static_cast<std::uint32_t>(intr_sum_ / 10);
        DebugPrint("%dkHz : Ave = %d, diff = %d, buffer = %d/%d\n", c, mean, intr_max_ - intr_min_, intr_used_min_,
                   intr_size_);
        if (intr_.Record(IntrCandidatePasses(c, mean, intr_max_ - intr_min_))) {
          // The timer keeps running for the next candidate; phase and sums start anew.
          intr_start_candidate();
        } else {
          v_.StopTimer();
          hw_.INTRFREQ = intr_.Result();
          Go(s.next);
        }
      }
      break;
    }
    case Run::JogUntil: {
      // Also the wait after Next or Back: Leave asks the axis to stop, and the page changes here
      // once it rests.
      if (m_.Busy()) break;
      // Read before StopEngine, so that it describes the move and not the stopped engine.
      const int state = m_.State();
      if (pending_ == 0 && state >= 0) break;  // the move is over; the user decides
      v_.StopTimer();
      m_.FastTiming(false);
      StopEngine();
      // An error takes precedence over the user's choice. Otherwise pending_ holds 1 for Next and
      // -1 for Back.
      if (state < 0) Go(WIZARD_STEP_ERROR);
      else Go(pending_ > 0 ? s.next : s.back);
      break;
    }
    case Run::MoveTarget: {
      if (m_.Busy()) break;
      v_.StopTimer();
      const int state = m_.State();
      // A limit ends a single-axis move without an error state: the 10 mm
      // were not moved, so there is nothing to ask about them.
      const bool at_limit = state >= 0 && s.page == WP_AXISRESOMOVE &&
                            (m_.Error() & (plus_limit_bit(s.signal) | minus_limit_bit(s.signal)));
      StopEngine();
      if (at_limit) {
        // Back to where the user tells where the axis is and the wizard
        // moves it off the switch: no page on the way back moves it.
        DebugPrint("AXISRESOMOVE: axis%d stopped at a limit\n", s.signal);
        // For axis 1 this is step 102. The message comes after the page change, so the page it
        // sends the user to is already behind it.
        Go(axis_step(WP_AXISPOSSELECT, s.signal));
        v_.Message(text(IDS_WIZ_RESOLIMIT, text_of(AxisName[s.signal])));
        break;
      }
      Go(state >= 0 ? s.next : WIZARD_STEP_ERROR);
      break;
    }
    case Run::AutoFunc: {
      if (m_.Busy()) break;
      v_.StopTimer();
      // The error flag and the result are fetched while the engine is still up; it is stopped
      // after that.
      const bool failed = m_.FuncError();
      if (!failed && s.page == WP_AXISMAXMOVE) {
        std::int32_t v[4] = {};
        m_.FuncResult(v);
        // The found maximum is counted from zero, so the minimum becomes 0. The zero search itself
        // stores nothing, and a failure leaves both limits unchanged.
        stage_.axis[s.signal].LMTMIN = 0;
        stage_.axis[s.signal].LMTMAX = v[s.signal];
      }
      StopEngine();
      Go(failed ? WIZARD_STEP_ERROR : s.next);
      break;
    }
    // A timer without a test has nothing to watch and is switched off.
    case Run::None: v_.StopTimer(); break;
  }
  return true;
}

void WizardPages::StopRunning() {
  // Stopped first, so that no tick handles the end of the test and changes the page while the
  // dialog is closing.
  v_.StopTimer();
  const int axis = flow_.Step().signal;
  switch (run_) {
    case Run::JogUntil:
      m_.StopAxis(axis);
      // The engine goes down at the end of this function, so the axis is given time to slow down
      // and rest before that.
      wait_idle();
      m_.FastTiming(false);
      break;
    case Run::MoveTarget:
      m_.StopAxis(axis);
      if (flow_.Step().page == WP_AXISZERO2MOVE) m_.Cancel();
      wait_idle();
      break;
    case Run::AutoFunc:
      // The zero and maximum searches are functions of their own, so the function is cancelled and
      // not just the axis.
      m_.FuncCancel();
      wait_idle();
      break;
    case Run::IntrTest:
      m_.StopAxis(0);
      wait_idle();
      break;
    // Waiting for an input moves nothing; stopping the engine below is enough.
    default: break;
  }
  run_ = Run::None;
  StopEngine();
}

// Handles both buttons. A running jog is stopped first, Back then leaves without reading the
// controls, and Next stores the page's answers before it follows a link.
bool WizardPages::Leave(bool next) {
  const SetupStep s = flow_.Step();
  const int page = s.page, n = s.signal;
  auto move_page = page == WP_AXISMINUMOVE || page == WP_AXISMINU2MOVE || page == WP_AXISPULSMOVE ||
                   page == WP_AXISPOSPMOVE || page == WP_AXISPOSMMOVE || page == WP_AXISRESOMOVE ||
                   page == WP_AXISZERO2MOVE || page == WP_AXISZEROMOVE || page == WP_AXISMAXMOVE;
  // Back and Next both stop the axis. The buttons go off so that a second press can't change the
  // choice kept in pending_.
  if (run_ == Run::JogUntil) {
    // Stop first; the timer moves on once the axis is at rest.
    v_.SetButtons(false, false, false);
    m_.StopAxis(n);
    pending_ = next ? 1 : -1;
    return true;
  }
  // Back from the input page: the engine is stopped here, and the code below then moves as for a
  // page without a test.
  if (run_ == Run::InputOn) {
    v_.StopTimer();
    run_ = Run::None;
    StopEngine();
  }
  if (move_page && run_ == Run::None) {
    // The test could not start: only Cancel leads on.
    v_.SetButtons(false, false, false);
    return true;
  }
  if (!next) {
    // Back has already moved the flow; Go with the now current id just activates that page.
    if (!flow_.Back()) return true;
    Go(flow_.Current());
    return true;
  }
  AxisAttribute* a = n >= 0 && n < 4 ? &stage_.axis[n] : nullptr;
  switch (page) {
    case WP_INPUTSTART:
      // Next leads to automatic detection, alt1 to manual choice and alt2 past this signal: for
      // step 13 these are 14, 16 and 18.
      if (v_.RadioChecked(IDC_WIZ_AUTO)) return Go(s.next), true;
      if (v_.RadioChecked(IDC_WIZ_MANUAL)) return Go(s.alt1), true;
      // Clears the flag alone; the pin number stays in the entry.
      hw_.SIGIN[n] &= ~SIG_ENABLED;
      DebugPrint("dwInport[%d] = %08X\n", n, hw_.SIGIN[n]);
      Go(s.alt2);
      return true;
    case WP_INPUTMANUAL: {
      std::uint32_t& e = hw_.SIGIN[n];
      e = SignalSetPin(e, v_.ComboIndex(IDC_WIZ_IN_PORT));
      // Choosing a pin by hand also puts the signal to use, even if it was marked unused before.
      e = SignalSetInverted(e, v_.CheckBoxChecked(IDC_WIZ_IN_INVERT)) | SIG_ENABLED;
      DebugPrint("dwInport[%d] = %08X\n", n, e);
      break;
    }
    case WP_OUTPUTMANUAL: {
      std::uint32_t& e = hw_.SIGOUT[n];
      e = SignalSetPin(e, v_.ComboIndex(IDC_WIZ_OUT_PORT));
      e = SignalSetInverted(e, v_.CheckBoxChecked(IDC_WIZ_OUT_INVERT)) | SIG_ENABLED;
      DebugPrint("dwOutport[%d] = %08X\n", n, e);
      break;
    }
    case WP_AXISPORT: {
      // References into hw_, so the log lines after Go still show the stored entries.
      std::uint32_t& st = hw_.SIGOUT[2 * n];
      std::uint32_t& dr = hw_.SIGOUT[2 * n + 1];
      st = SignalSetInverted(SignalSetPin(st, v_.ComboIndex(IDC_WIZ_STEP_PORT)),
                             v_.CheckBoxChecked(IDC_WIZ_STEP_INVERT)) | SIG_ENABLED;
      dr = SignalSetInverted(SignalSetPin(dr, v_.ComboIndex(IDC_WIZ_DIR_PORT)),
                             v_.CheckBoxChecked(IDC_WIZ_DIR_INVERT)) | SIG_ENABLED;
      Go(s.next);
      DebugPrint("dwOutport[%d] = %08X\n", 2 * n, st);
      DebugPrint("dwOutport[%d] = %08X\n", 2 * n + 1, dr);
      return true;
    }
    case WP_SPINPWMENABLE:
      hw_.PWMENA = v_.RadioChecked(IDC_WIZ_PWM_YES) ? 1 : 0;
      // Without PWM, alt1 jumps from step 5 to 23, past the PWM output, speed and duty pages.
      Go(hw_.PWMENA ? s.next : s.alt1);
      return true;
    case WP_SPINPWMRPM:
      (n == 0 ? hw_.PWMRPMMIN : hw_.PWMRPMMAX) =
          static_cast<std::uint32_t>(take_int(IDC_WIZ_PWM_VALUE, 0, 100000));
      break;
    case WP_SPINPWMDUTY:
      if (n == 0) hw_.PWMDUTYMIN = static_cast<std::uint32_t>(take_int(IDC_WIZ_PWM_VALUE, 0, 100));
      else hw_.PWMDUTYMAX = static_cast<std::uint32_t>(take_int(IDC_WIZ_PWM_VALUE, 1, 100));
      break;
    case WP_INTRPROMPT: hw_.INTRFREQ = static_cast<std::uint32_t>(take_int(IDC_WIZ_INTR_KHZ, 1, 100)); break;
    case WP_AXISTESTFREQ:
      // The lower bound is 1 because the core refuses a zero start or end rate; the upper one
      // keeps the value within a signed 32-bit number.
      a->FRQSTA = static_cast<std::uint32_t>(take_int(IDC_WIZ_TEST_START, 1, kI32Max));
      a->FRQACC = static_cast<std::uint32_t>(take_int(IDC_WIZ_TEST_ACC, 1, kI32Max));
      a->FRQSTP = static_cast<std::uint32_t>(take_int(IDC_WIZ_TEST_END, 1, kI32Max));
      a->FRQDAC = static_cast<std::uint32_t>(take_int(IDC_WIZ_TEST_DEC, 1, kI32Max));
      a->FRQTOP = static_cast<std::uint32_t>(take_int(IDC_WIZ_TEST_SPEED, 1, kI32Max));
      // One test speed serves for four rates until the frequency page sets them apart; it then
      // shows these as its starting values. FRQAUT is not changed here.
      a->FRQREM = a->FRQSLW = a->FRQSEK = a->FRQTOP;
      break;
    case WP_AXISFREQ:
      a->FRQSTA = static_cast<std::uint32_t>(take_int(IDC_WIZ_FRQ_START, 1, kI32Max));
      a->FRQACC = static_cast<std::uint32_t>(take_int(IDC_WIZ_FRQ_ACC, 1, kI32Max));
      a->FRQSTP = static_cast<std::uint32_t>(take_int(IDC_WIZ_FRQ_END, 1, kI32Max));
      a->FRQDAC = static_cast<std::uint32_t>(take_int(IDC_WIZ_FRQ_DEC, 1, kI32Max));
      a->FRQTOP = static_cast<std::uint32_t>(take_int(IDC_WIZ_FRQ_TOP, 1, kI32Max));
      a->FRQSEK = static_cast<std::uint32_t>(take_int(IDC_WIZ_FRQ_SEEK, 1, kI32Max));
      a->FRQREM = static_cast<std::uint32_t>(take_int(IDC_WIZ_FRQ_RETURN, 1, kI32Max));
      a->FRQSLW = static_cast<std::uint32_t>(take_int(IDC_WIZ_FRQ_SLOW, 1, kI32Max));
      a->FRQAUT = static_cast<std::uint32_t>(take_int(IDC_WIZ_FRQ_AUTO, 1, kI32Max));
      break;
    case WP_AXISRESO:
      a->logical = static_cast<std::uint32_t>(take_int(IDC_WIZ_RESO_PULSES, 1, kI32Max));
      // At least 1 µm, which keeps the ratio free of a zero distance.
      a->physical = static_cast<std::uint32_t>(take_um(IDC_WIZ_RESO_MM, 1, kI32Max));
      break;
    case WP_AXISRESOLENGTH: {
      // The wide range lets zero and negative entries through to the check, so that the user gets
      // a message about them. After a good value the flow returns to the test move, which can be
      // repeated until the answer is yes.
      const MeasureResult r = ResolutionFromMeasure(*a, take_um(IDC_WIZ_RESO_MEASURED, kI32Min, kI32Max));
      if (r == MeasureResult::Ok) break;
      // Stays on the page with the values as they were.
      v_.Message(text(r == MeasureResult::NotPositive ? IDS_WIZ_RESONOTPOSITIVE : IDS_WIZ_RESOIMPOSSIBLE,
                      text_of(AxisName[n])));
      return true;
    }
    case WP_AXISLENGTHSELECT:
      // Manual input is also taken when the switches aren't both enabled, whatever the radio
      // buttons say.
      Go(!AxisLimitsUsable(hw_, n) || v_.RadioChecked(IDC_WIZ_LEN_INPUT) ? s.alt1 : s.next);
      return true;
    case WP_AXISLENGTHINPUT: {
      // Both ends are read before either is stored, so a reversed pair leaves the record
      // unchanged. Equal ends are accepted.
      const std::int64_t lo = take_um(IDC_WIZ_LEN_MIN, kI32Min, kI32Max);
      const std::int64_t hi = take_um(IDC_WIZ_LEN_MAX, kI32Min, kI32Max);
      if (lo > hi) return true;  // stays on the page
      a->LMTMIN = static_cast<std::int32_t>(lo);
      a->LMTMAX = static_cast<std::int32_t>(hi);
      break;
    }
    case WP_AXISPOSSELECT:
      // Beyond the maximum leads to the jog towards minus, beyond the minimum to the one towards
      // plus; both come back to this question, and the answer in between goes on.
      Go(v_.RadioChecked(IDC_WIZ_POS_BETWEEN) ? s.next : v_.RadioChecked(IDC_WIZ_POS_BEYOND_MAX) ? s.alt1 : s.alt2);
      return true;
    case WP_AXISMINUPROMPT:
      if (v_.RadioChecked(IDC_WIZ_MINU_YES)) break;
      // The retry moves the other way.
      hw_.SIGOUT[2 * n + 1] ^= SIG_INVERTED;
      DebugPrint("dwOutport[%d] = %08X\n", 2 * n + 1, hw_.SIGOUT[2 * n + 1]);
      Go(s.alt1);
      return true;
    case WP_AXISMINU2PROMPT: Go(v_.RadioChecked(IDC_WIZ_MINU2_YES) ? s.next : s.alt1); return true;
    case WP_AXISPULSPROMPT: Go(v_.RadioChecked(IDC_WIZ_PULS_YES) ? s.next : s.alt1); return true;
    case WP_AXISRESOPROMPT: Go(v_.RadioChecked(IDC_WIZ_RESO_YES) ? s.next : s.alt1); return true;
    default: break;
  }
  // Pages that stored their answers and left the switch with break go on here. The error and the
  // completion step have -1 as next and stay.
  if (s.next >= 0) Go(s.next);
  return true;
}


// ---- the motion core ---------------------------------------------------------------------

#include "morvik/core/ctrl.h"
#include "morvik/core/func.h"
#include "platform/threads/clock.h"

namespace {

class CoreWizard final : public WizardMachine {
 public:
  // The records are applied before the driver starts, so the run begins with the test's setup. The
  // result is the driver's own.
  bool Start(const HardwareConfig& hw, const StageAttribute& stage) override {
    LptConfigApply(hw);
    AxisConfigApply(stage);
    return driver_start(0);
  }
  void Stop() override { driver_end(); }
  // The same records without a start: used after the wizard, when its engine is down.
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
  std::uint32_t Error() override { return ctrl_get_error(); }
  // Rest means that the controller, the driver and the functions are all idle. Testing one alone
  // would let Tick stop the engine during a search or while the driver is still working.
  bool Busy() override { return ctrl_is_busy() || ctrl_check_driver_busy() || func_is_running(); }
  void FastTiming(bool fast) override { ctrl_driver_timing(fast); }
  bool AutoZero(const StageAttribute& s) override { return func_autozero(s); }
  bool SeekMax(const StageAttribute& s, int axis) override { return func_seekmax(s, axis); }
  void FuncCancel() override { func_cancel(); }
  bool FuncError() override { return func_error(); }
  // The core takes four separate pointers; the array holds one value per axis, which is why Tick
  // can index it by the step's signal.
  void FuncResult(std::int32_t v[4]) override { func_get_result(&v[0], &v[1], &v[2], &v[3]); }
  void SleepMs(std::uint32_t ms) override { plat::the_clock().sleep_ms(ms); }
};

}  // namespace

// One object for the whole program, made at the first call. It has no data of its own, so a later
// wizard finds nothing left over in it.
WizardMachine& CoreWizardMachine() {
  static CoreWizard m;
  return m;
}
