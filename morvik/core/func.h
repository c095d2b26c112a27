// func - the automatic functions: auto zero, touch probing and seek to
// maximum, each run by a background worker so the command server stays
// responsive while the machine hunts for its switches.
//
// At most one worker runs at a time. A worker drives the motion core like
// any other caller and waits for each move by polling every 100 ms of the
// engine clock (plat::the_clock(), so tests run it in simulated time).
// func_term cancels a running worker and waits for it, bounded, so a
// hardware run never ends under a worker still using it.
#pragma once

#include <cstdint>

#include "morvik/core/axisconfig.h"

// Starters: false (logged) when a worker runs, the motion core is not
// initialised or the worker cannot be started. direction is +1 or -1;
// limit_um bounds a probe when limit is set.
bool func_autozero(const StageAttribute& stage);
bool func_touch(const StageAttribute& stage, int axis, int direction, int mode, bool limit, std::int32_t limit_um);
bool func_seekmax(const StageAttribute& stage, int axis);

void func_cancel();
bool func_is_running();
bool func_error();  // the last function failed

// Trigger bits != 0; x..a are copied in any case (each may be null). The
// values are counts after a touch probe and micrometres after a seek.
bool func_get_result(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a);
// True when the stored result holds micrometres (a seek), false for counts.
bool func_result_is_um();
// Forgets the last function's result and error, as at program start; only
// when no worker runs (false otherwise).
bool func_clear_result();

void func_init();
// Cancels a running worker and waits for it to end (bounded: a worker
// that does not end in time is left to finish on its own and blocks new
// starts until it has).
void func_term();
