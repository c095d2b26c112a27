// engine_globals - what the engine's modules keep between calls (the live
// axis records, the unit table, the clock base, the status snapshot, the
// main window, the configuration path), taken when a test starts and put
// back when it ends, so the tests of one program never see each other's
// settings, in any order.
#pragma once

#include <cstdint>
#include <string>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"
#include "morvik/core/cmdserver.h"
#include "morvik/core/ctrl.h"
#include "morvik/core/engstatus.h"
#include "morvik/core/func.h"

class EngineGlobalsGuard {
 public:
  EngineGlobalsGuard()
      : stage_(GetStageAttribute()),
        linked_(GetLinkedAxisAttribute()),
        clockbase_(ctrl_get_clockbase()),
        cfg_path_(EngineConfigPath()),
        lpt_(GetLptConfig()),
        drive_mode_(GetLptDriveMode()) {
    for (int n = 0; n < CTRL_AXES; ++n) ctrl_get_resolution(n, &res_[n][0], &res_[n][1]);
  }
  ~EngineGlobalsGuard() {
    if (ctrl_is_inited()) ctrl_term();
    ctrl_set_state(0);  // an error stop outlives the core's end and start
    ctrl_set_driver(nullptr);
    SetStageAttribute(stage_);
    SetLinkedAxisAttribute(linked_);
    for (int n = 0; n < CTRL_AXES; ++n) ctrl_set_resolution(n, res_[n][0], res_[n][1]);
    if (clockbase_) ctrl_set_clockbase(clockbase_);
    ctrl_enable_zadjust(false);
    SetEngineConfigPath(cfg_path_.c_str());
    LptConfigApply(lpt_);
    StageAttribute modes = stage_;
    for (int n = 0; n < CTRL_AXES; ++n) modes.axis[n].DRV2P = (drive_mode_ >> n) & 1u;
    LptSetDriveMode(modes);
    SetEngineMainWindow(0);
    ResetEngineStatus();
    func_clear_result();
    ResetCommandState();
  }
  EngineGlobalsGuard(const EngineGlobalsGuard&) = delete;
  EngineGlobalsGuard& operator=(const EngineGlobalsGuard&) = delete;

 private:
  StageAttribute stage_;
  LinkedAxisAttribute linked_;
  std::uint32_t clockbase_;
  std::string cfg_path_;
  HardwareConfig lpt_;
  std::uint32_t drive_mode_;
  std::uint32_t res_[CTRL_AXES][2] = {};
};
