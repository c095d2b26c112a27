// wizflow - the setup wizard's flow without Qt: the step table (149 rows
// over 47 pages), Back and Next by the table rather than by a history, the
// factory defaults, what Finish stores, and the decisions of the hardware
// tests (interrupt rate, input detection, resolution, range).
#pragma once

#include <cstdint>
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
// x 10000 / RESLEN, RESLEN := measured; both kept within 1..2^31-1 so the
// engine can start with them.
void ResolutionFromMeasure(AxisAttribute& a, std::int64_t measured_um);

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
