// cmdhandlers - the 40 command handlers of the engine's command server,
// their state and the dispatch of a line to its handler.
//
// Handlers check their guards in a fixed order (started flag, motion core
// initialised, field count, motion running) and answer BUSY, CMDERROR or
// PRMERROR at the first that fails. Motion commands are also refused with
// BUSY while an automatic function runs: its worker moves the machine
// between passes, and a move slipped in there would end up in its switch
// search.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"
#include "morvik/core/cmdserver.h"
#include "morvik/core/ctrl.h"
#include "morvik/core/debuglog.h"
#include "morvik/core/engstatus.h"
#include "morvik/core/func.h"
#include "morvik/core/report.h"

namespace {

// Set by the engine shell at start; unset (tests of the core alone), RC
// reads 0.
std::atomic<RemoteDialogResultFn> g_remote_result{nullptr};

// Equals 360 mm/min. Linked moves and queued points run at the smaller of this cap and the
// configured MAX until SS sets another value; jogs and fast moves do not use it.
constexpr std::uint32_t kInitialSpeedCap = 360000;  // um/min
// The largest point list PL may ask for: 24 MiB of records, far beyond any
// job's polyline, and small enough that a stray n cannot exhaust memory.
constexpr std::uint32_t kMaxPoints = 1u << 20;
// Passed to DebugPrint through "%s", never as the format itself.
constexpr const char kRule[] = "--------------------------------------\n";

// ---- handler state ------------------------------------------------------------

struct State {
  bool started = false;
  std::uint32_t speed_cap = kInitialSpeedCap;
  // Allocated by PL, filled in order by PP, P2 and PA, and read by PR. Entries below count are
  // valid, and count never passes capacity.
  std::unique_ptr<PolyPoint[]> points;
  std::uint32_t capacity = 0, count = 0;
  // True while the list may differ from the last successful plan; PR then plans again instead of
  // reusing the held one.
  bool changed = false;
};
// Plain fields without a lock, so handlers must run one at a time.
State g_cmd;

// ---- replies ------------------------------------------------------------------

void reply(int sock, const char* cmd, const char* word) {
  // Command and word must be short: a reply that did not fit would lose its closing CR, and the
  // client could not see its end.
  char b[64];
  std::snprintf(b, sizeof b, "#%s:%s\r", cmd, word);
  SendReply(sock, b);
}

// Each value takes 9 characters, so GD's twelve need 6 + 108 + 1 = 115. With a two-letter command
// the buffer holds at most 27 values. Beyond that len would pass the buffer size, and the unsigned
// "sizeof b - len" would wrap to a huge length.
void reply_words(int sock, const char* cmd, const std::uint32_t* v, int n) {
  char b[256];
  int len = std::snprintf(b, sizeof b, "#%s:OK", cmd);
  for (int i = 0; i < n; ++i) len += std::snprintf(b + len, sizeof b - len, ":%08X", v[i]);
  std::snprintf(b + len, sizeof b - len, "\r");
  SendReply(sock, b);
}

void reply_word(int sock, const char* cmd, std::uint32_t v) { reply_words(sock, cmd, &v, 1); }

// ---- guards -------------------------------------------------------------------

// Checks the guards named by the letters of order: S started, I inited, N
// field count, M no motion (and no automatic function), F no automatic
// function and no motion (FA, FT). True when all pass; else the reply is sent.
bool guards(int sock, const char* cmd, int argc, int want, const char* order) {
  // The order string decides which answer wins when several guards fail. With "SINM" a command
  // with a wrong field count sent before ES gets BUSY; with "NS" it gets PRMERROR.
  for (const char* p = order; *p; ++p) {
    switch (*p) {
      case 'S':
        if (!g_cmd.started) return reply(sock, cmd, "BUSY"), false;
        break;
      case 'I':
        if (!ctrl_is_inited()) return reply(sock, cmd, "CMDERROR"), false;
        break;
      case 'N':
        // argc counts the command name too, so want is the number of parameters plus one.
        if (argc != want) return reply(sock, cmd, "PRMERROR"), false;
        break;
      case 'M':
      case 'F':
        if (ctrl_get_state() > 0 || func_is_running()) return reply(sock, cmd, "BUSY"), false;
        break;
    }
  }
  return true;
}

// Signed parameters travel as 32-bit two's complement hex: FFFFFC18 is -1000.
std::int32_t num(const char* s) { return static_cast<std::int32_t>(ParseHexField(s)); }

void rule(const char* what) {
  DebugPrint("%s", kRule);
  DebugPrint("%s", what);
  DebugPrint("%s", kRule);
}

// Checks axes 0 to n-1 with both limits included, so a target exactly on LMTMAX passes. The
// attributes are fetched once, so that the values are compared against one consistent set.
bool in_range(const std::int32_t* v, int n) {
  const StageAttribute st = GetStageAttribute();
  for (int i = 0; i < n; ++i) {
    if (v[i] < st.axis[i].LMTMIN || v[i] > st.axis[i].LMTMAX) {
      DebugPrint("********* area limit over\n");
      return false;
    }
  }
  return true;
}

// Hands the travel to the planners, which need it because a path can leave the travel between end
// points that lie inside it.
void limits(std::int32_t mn[CTRL_AXES], std::int32_t mx[CTRL_AXES]) {
  const StageAttribute st = GetStageAttribute();
  for (int n = 0; n < CTRL_AXES; ++n) {
    mn[n] = st.axis[n].LMTMIN;
    mx[n] = st.axis[n].LMTMAX;
  }
}

// The cap lowers the top speed alone; start and end speeds and the ramps stay as configured. With
// the initial cap and a MAX of 600000 the move runs at 360000.
LinkedSpeeds speeds(const LinkedSpeedSet& s) {
  LinkedSpeeds r;
  r.start = static_cast<std::int32_t>(s.STA);
  r.top = static_cast<std::int32_t>(std::min(g_cmd.speed_cap, s.MAX));
  r.end = static_cast<std::int32_t>(s.END);
  r.acc = s.ACC;
  r.dec = s.DEA;
  return r;
}

// Acceleration plus deceleration time of a ramp, ms.
std::uint32_t ramp_ms(std::uint32_t top, std::uint32_t sta, std::uint32_t acc, std::uint32_t stp,
                      std::uint32_t dac) {
  // The sum is 64 bits wide because a speed difference above 4294967 times 1000 overflows 32 bits.
  // A zero rate adds no time and avoids a division by zero. Example: top 3000, start 1000 at 4000
  // gives 500 ms, stop 1000 at 2000 gives 1000 ms, together 1500.
  std::uint64_t t = 0;
  if (acc) t += std::uint64_t{static_cast<std::uint32_t>(top - sta)} * 1000 / acc;
  if (dac) t += std::uint64_t{static_cast<std::uint32_t>(top - stp)} * 1000 / dac;
  return static_cast<std::uint32_t>(t);
}

// ---- handlers -------------------------------------------------------------------

using Handler = void (*)(int sock, int argc, char** argv);

void cmd_RS(int sock, int argc, char** argv) {
  // RS has optional fields, so it cannot use the exact count of guards(). A bare RS means mode 1,
  // value 0 and no text (null pointer). It needs no started engine.
  if (argc < 1 || argc > 4) return reply(sock, "RS", "PRMERROR");
  const std::uint32_t mode = argc > 1 ? ParseHexField(argv[1]) : 1;
  const std::uint32_t value = argc > 2 ? ParseHexField(argv[2]) : 0;
  std::unique_ptr<char16_t[]> text;
  if (argc > 3) {
    // The decoded text belongs to this handler and is freed when it returns.
    text.reset(DecodeHexUtf16(argv[3]));
    if (!text) return reply(sock, "RS", "CMDERROR");
  }
  const std::uint8_t r = RequestRemoteStart(static_cast<std::uint8_t>(mode), static_cast<std::uint8_t>(value),
                                            text.get());
  reply(sock, "RS", r ? "OK" : "BUSY");
}

void cmd_RE(int sock, int argc, char**) {
  if (!guards(sock, "RE", argc, 1, "N")) return;
  reply(sock, "RE", RequestRemoteEnd() ? "OK" : "CMDERROR");
}

void cmd_RC(int sock, int argc, char**) {
  if (!guards(sock, "RC", argc, 1, "N")) return;
  // Loaded once into a local, so the pointer that is tested is also the one called, even if the
  // source is replaced in between.
  const RemoteDialogResultFn read = g_remote_result.load();
  reply_word(sock, "RC", read ? read() : 0);
}

void cmd_RL(int sock, int argc, char** argv) {
  if (!guards(sock, "RL", argc, 3, "N")) return;
  reply(sock, "RL", ctrl_remote_led(ParseHexField(argv[1]), ParseHexField(argv[2])) ? "OK" : "CMDERROR");
}

void cmd_RD(int sock, int argc, char** argv) {
  if (!guards(sock, "RD", argc, 3, "N")) return;
  std::unique_ptr<char[]> text(DecodeHexBytes(argv[2]));
  if (!text) return reply(sock, "RD", "CMDERROR");
  // A text that decodes to nothing is passed on as a null pointer, not as an empty string; RI does
  // the same.
  const bool ok = ctrl_remote_display(ParseHexField(argv[1]), text[0] ? text.get() : nullptr);
  reply(sock, "RD", ok ? "OK" : "CMDERROR");
}

void cmd_RI(int sock, int argc, char** argv) {
  if (!guards(sock, "RI", argc, 2, "N")) return;
  std::unique_ptr<char[]> text(DecodeHexBytes(argv[1]));
  if (!text) return reply(sock, "RI", "CMDERROR");
  reply(sock, "RI", ctrl_remote_item(text[0] ? text.get() : nullptr) ? "OK" : "CMDERROR");
}

void cmd_GD(int sock, int argc, char**) {
  if (!guards(sock, "GD", argc, 1, "N")) return;
  const StageAttribute st = GetStageAttribute();
  const LinkedAxisAttribute la = GetLinkedAxisAttribute();
  // Pairs of top speed in um/min and ramp time in ms: axes 0 to 3 in words 0 to 7, then the line
  // in 8 and 9 and the arc in 10 and 11.
  std::uint32_t v[12];
  for (int n = 0; n < 4; ++n) {
    const AxisAttribute& r = st.axis[n];
    // The axis speed is in counts per second, so 60 times it is the distance of one minute: FRQTOP
    // 1000 becomes 60000 counts, which count_to_um turns into um/min. The linked speeds below are
    // in um/min already.
    v[2 * n] = static_cast<std::uint32_t>(count_to_um(n, static_cast<std::int32_t>(r.FRQTOP * 60u)));
    v[2 * n + 1] = ramp_ms(r.FRQTOP, r.FRQSTA, r.FRQACC, r.FRQSTP, r.FRQDAC);
  }
  v[8] = la.LINE.MAX;
  v[9] = ramp_ms(la.LINE.MAX, la.LINE.STA, la.LINE.ACC, la.LINE.END, la.LINE.DEA);
  v[10] = la.ARC.MAX;
  v[11] = ramp_ms(la.ARC.MAX, la.ARC.STA, la.ARC.ACC, la.ARC.END, la.ARC.DEA);
  reply_words(sock, "GD", v, 12);
}

void cmd_GL(int sock, int argc, char**) {
  if (!guards(sock, "GL", argc, 1, "N")) return;
  const StageAttribute st = GetStageAttribute();
  // LMTMIN comes before LMTMAX for each axis; negative limits go out as two's complement.
  std::uint32_t v[8];
  for (int n = 0; n < 4; ++n) {
    v[2 * n] = static_cast<std::uint32_t>(st.axis[n].LMTMIN);
    v[2 * n + 1] = static_cast<std::uint32_t>(st.axis[n].LMTMAX);
  }
  reply_words(sock, "GL", v, 8);
}

void cmd_ES(int sock, int argc, char**) {
  if (!guards(sock, "ES", argc, 1, "N")) return;
  rule("engine start\n");
  // A second ES is refused and leaves the running engine as it is.
  if (ctrl_is_inited()) {
    DebugPrint("driver already inited\n");
    return reply(sock, "ES", "BUSY");
  }
  const StageAttribute st = GetStageAttribute();
  // The resolutions are set before the start, so the core has its count conversion when the
  // hardware begins to run.
  for (int n = 0; n < 4; ++n) ctrl_set_resolution(n, st.axis[n].physical, st.axis[n].logical);
  if (!driver_start(0)) return reply(sock, "ES", "CMDERROR");
  ctrl_driver_timing(false);
  // Set last, so a failed start leaves the commands behind the S guard closed.
  g_cmd.started = true;
  reply(sock, "ES", "OK");
}

void cmd_EE(int sock, int argc, char**) {
  if (!guards(sock, "EE", argc, 1, "NS")) return;
  rule("engine end\n");
  if (!ctrl_is_inited()) {
    DebugPrint("driver not inited\n");
    return reply(sock, "EE", "CMDERROR");
  }
  driver_end();  // cancels a running automatic function and waits for it
  // Cleared after driver_end has returned. The speed cap and the point list are not touched here,
  // so they are not tied to this flag.
  g_cmd.started = false;
  reply(sock, "EE", "OK");
}

void cmd_EP(int sock, int argc, char** argv) {
  if (!guards(sock, "EP", argc, 2, "NS")) return;
  rule("engine period\n");
  if (!ctrl_is_inited()) {
    DebugPrint("driver not inited\n");
    return reply(sock, "EP", "CMDERROR");
  }
  ctrl_driver_timing(ParseHexField(argv[1]) != 0);
  reply(sock, "EP", "OK");
}

void cmd_MC(int sock, int argc, char**) {
  // There is no M guard, since a cancel has to get through during motion. With nothing running it
  // still answers OK.
  if (!guards(sock, "MC", argc, 1, "SIN")) return;
  rule("cancel\n");
  // The function first: a worker that saw its move stop before the cancel
  // would take the stop for a switch that never came.
  func_cancel();
  ctrl_cancel();
  reply(sock, "MC", "OK");
}

void jog(int sock, int argc, char** argv, const char* cmd, bool remote) {
  rule(remote ? "move remote\n" : "move conti\n");
  if (!guards(sock, cmd, argc, 4, "SIN")) return;
  // State 1 alone refuses here, while guard M refuses any state above 0. In a state above 1 a stop
  // or a new jog therefore still gets through.
  if (ctrl_get_state() == 1 || func_is_running()) return reply(sock, cmd, "BUSY");
  const std::int32_t axis = num(argv[1]);
  std::int32_t dir = num(argv[2]);
  const bool slow = ParseHexField(argv[3]) != 0;
  if (axis < 0 || axis > 3 || (remote && (dir < 0 || dir > 3))) return reply(sock, cmd, "PRMERROR");
  // The stop is handled before the MANREV swap below; after it, a 3 would turn into 1 and start a
  // move towards LMTMAX.
  if (dir == 3) {
    DebugPrint("********* move continuous %d stop\n", axis);
    ctrl_stop_axis(axis);
    return reply(sock, cmd, "OK");
  }
  const AxisAttribute r = GetStageAttribute().axis[axis];
  // MANREV mirrors the direction for MR but not for MS: with it set, MR direction 1 heads for
  // LMTMIN and 2 for LMTMAX.
  if (remote && r.MANREV) dir = dir == 1 ? 2 : 1;
  // A jog carries no distance. It aims at the end of the travel, so it ends there even if no stop
  // command arrives.
  const std::int32_t target = dir == 1 ? r.LMTMAX : r.LMTMIN;
  DebugPrint("********* min = %d, max = %d\n", r.LMTMIN, r.LMTMAX);
  DebugPrint("********* move continuous %d to %d\n", axis, target);
  ctrl_move_axis_um(axis, target, r.FRQSTA, slow ? r.FRQSLW : r.FRQTOP, r.FRQSTP, r.FRQACC, r.FRQDAC);
  reply(sock, cmd, "OK");
}

void cmd_MR(int sock, int argc, char** argv) { jog(sock, argc, argv, "MR", true); }
void cmd_MS(int sock, int argc, char** argv) { jog(sock, argc, argv, "MS", false); }

void cmd_MV(int sock, int argc, char** argv) {
  if (!guards(sock, "MV", argc, 5, "SINM")) return;
  const std::int32_t v[4] = {num(argv[1]), num(argv[2]), num(argv[3]), num(argv[4])};
  DebugPrint("%s", kRule);
  DebugPrint("fast move to %d,%d,%d,%d\n", v[0], v[1], v[2], v[3]);
  DebugPrint("%s", kRule);
  // The whole target is checked before anything moves, so one axis out of range keeps the other
  // three still as well.
  if (!in_range(v, 4)) return reply(sock, "MV", "LIMIT");
  const StageAttribute st = GetStageAttribute();
  // Each axis gets its own ramp from its own attributes; the SS cap plays no part in a fast move.
  AxisSpeeds sp[CTRL_AXES];
  for (int n = 0; n < CTRL_AXES; ++n) {
    const AxisAttribute& r = st.axis[n];
    sp[n] = {r.FRQSTA, r.FRQTOP, r.FRQSTP, r.FRQACC, r.FRQDAC};
  }
  ctrl_move_fast_xyza_um(v[0], v[1], v[2], v[3], sp);
  reply(sock, "MV", "OK");
}

void cmd_ML(int sock, int argc, char** argv) {
  if (!guards(sock, "ML", argc, 5, "SINM")) return;
  const std::int32_t v[4] = {num(argv[1]), num(argv[2]), num(argv[3]), num(argv[4])};
  DebugPrint("%s", kRule);
  DebugPrint("line to %d,%d,%d,%d\n", v[0], v[1], v[2], v[3]);
  DebugPrint("%s", kRule);
  if (!in_range(v, 4)) return reply(sock, "ML", "LIMIT");
  std::int32_t mn[CTRL_AXES], mx[CTRL_AXES];
  limits(mn, mx);
  // The top speed is the smaller of LINE.MAX and the SS cap at this moment; a later SS does not
  // change the values passed here.
  ctrl_move_line_um(v[0], v[1], v[2], v[3], speeds(GetLinkedAxisAttribute().LINE), mn, mx);
  reply(sock, "ML", "OK");
}

// A bad argument (plane, pitch, zero rate) is the caller's error; a plan that
// fails (the path leaves the travel, radius 0, too many points) is LIMIT.
const char* move_reply(int r) {
  if (r == CTRL_MOVE_OK) return "OK";
  return r == CTRL_MOVE_BAD_PARAM ? "PRMERROR" : "LIMIT";
}

void cmd_ME(int sock, int argc, char** argv) {
  if (!guards(sock, "ME", argc, 7, "SINM")) return;
  const bool ccw = ParseHexField(argv[1]) != 0;
  const std::uint32_t plane = ParseHexField(argv[2]);
  const std::int32_t eu = num(argv[3]), ev = num(argv[4]), cu = num(argv[5]), cv = num(argv[6]);
  // The comparison is unsigned, so a field such as FFFFFFFF is refused too. The end point is not
  // tested with in_range, which takes axes in order from 0, while the axes of u and v depend on
  // the plane; the planner gets the limits instead.
  if (plane > 2) return reply(sock, "ME", "PRMERROR");
  DebugPrint("%s", kRule);
  DebugPrint("ellipse to %s,%d,(%d,%d),(%d,%d)\n", ccw ? "CCW" : "CW", static_cast<int>(plane), eu, ev, cu, cv);
  DebugPrint("%s", kRule);
  std::int32_t mn[CTRL_AXES], mx[CTRL_AXES];
  limits(mn, mx);
  const int r = ctrl_move_ellipse(static_cast<int>(plane), ccw, eu, ev, cu, cv, speeds(GetLinkedAxisAttribute().ARC),
                                  mn, mx);
  reply(sock, "ME", move_reply(r));
}

void cmd_MP(int sock, int argc, char** argv) {
  if (!guards(sock, "MP", argc, 10, "SINM")) return;
  const bool top = ParseHexField(argv[1]) != 0, bottom = ParseHexField(argv[2]) != 0;
  const bool centre = ParseHexField(argv[3]) != 0, ccw = ParseHexField(argv[4]) != 0;
  // The plane is not tested here: a bad one comes back from the planner as CTRL_MOVE_BAD_PARAM and
  // is answered with PRMERROR.
  const int plane = num(argv[5]);
  const std::int32_t cu = num(argv[6]), cv = num(argv[7]), depth = num(argv[8]), pitch = num(argv[9]);
  DebugPrint("%s", kRule);
  DebugPrint("spiral to %s,%s,%s,%s,%d,(%d,%d),%d,%d\n", top ? "top flat" : "top slope",
             bottom ? "bottom flat" : "bottom slope", centre ? "move to center" : "no move", ccw ? "CCW" : "CW",
             plane, cu, cv, depth, pitch);
  DebugPrint("%s", kRule);
  std::int32_t mn[CTRL_AXES], mx[CTRL_AXES];
  limits(mn, mx);
  const int r = ctrl_move_spiral(plane, top, bottom, centre, ccw, cu, cv, depth, pitch,
                                 speeds(GetLinkedAxisAttribute().ARC), mn, mx);
  reply(sock, "MP", move_reply(r));
}

void cmd_SS(int sock, int argc, char** argv) {
  if (!guards(sock, "SS", argc, 2, "SIN")) return;
  // Accepted during motion as well. Points already in the list keep the top speed they were stored
  // with.
  g_cmd.speed_cap = ParseHexField(argv[1]);
  DebugPrint("set speed %d\n", static_cast<int>(g_cmd.speed_cap));
  reply(sock, "SS", "OK");
}

void cmd_SP(int sock, int argc, char** argv) {
  // The M guard keeps the position from being rewritten under a running move.
  if (!guards(sock, "SP", argc, 5, "SINM")) return;
  const std::int32_t v[4] = {num(argv[1]), num(argv[2]), num(argv[3]), num(argv[4])};
  DebugPrint("set position %d,%d,%d,%d\n", v[0], v[1], v[2], v[3]);
  for (int n = 0; n < 4; ++n) ctrl_set_axis_position_um(n, v[n]);
  reply(sock, "SP", "OK");
}

void cmd_GP(int sock, int argc, char**) {
  if (!guards(sock, "GP", argc, 1, "N")) return;
  std::int32_t p[4] = {};
  // Zeros from a back end that cannot answer (the hardware run ended) would
  // read as a real position: a taught point at the origin.
  if (!ctrl_get_position(&p[0], &p[1], &p[2], &p[3])) {
    DebugPrint("cmd_GP: the back end cannot read the positions\n");
    return reply(sock, "GP", "CMDERROR");
  }
  std::uint32_t v[4];
  for (int n = 0; n < 4; ++n) v[n] = static_cast<std::uint32_t>(p[n]);
  reply_words(sock, "GP", v, 4);
}

void cmd_GS(int sock, int argc, char**) {
  if (!guards(sock, "GS", argc, 1, "SIN")) return;
  int state = ctrl_get_state();
  // The client sees two values for a core in state 0 or above: 00 when core and driver are both
  // idle, 01 otherwise. State 2 is reported as 01, and so is state 0 while the driver is still
  // busy.
  if (ctrl_check_driver_busy() || state > 1) state = 1;
  char b[32];
  std::snprintf(b, sizeof b, "#GS:OK:%02X\r", static_cast<unsigned>(state));
  SendReply(sock, b);
}

void cmd_GE(int sock, int argc, char**) {
  // Without the S guard the error can be read whenever the core is initialised.
  if (!guards(sock, "GE", argc, 1, "IN")) return;
  const std::uint32_t e = ctrl_get_error();
  DebugPrint("get error %08x\n", e);
  reply_word(sock, "GE", e);
}

void cmd_PC(int sock, int argc, char** argv) {
  if (!guards(sock, "PC", argc, 3, "SIN")) return;
  std::int32_t dir = num(argv[1]);
  const std::int32_t speed = num(argv[2]);
  DebugPrint("spindle control(dir=%d,speed=%d)\n", dir, speed);
  if (speed < 0) return reply(sock, "PC", "PRMERROR");
  // Speed 0 switches the spindle off whatever the direction. Otherwise direction 0 is off, 2 is
  // reverse and other values are forward: direction 2 at 12000 gives enable and reverse, direction
  // 2 at 0 gives neither.
  if (speed == 0) dir = 0;
  const bool ok = ctrl_spindle(dir != 0, dir == 2, static_cast<std::uint32_t>(speed));
  reply(sock, "PC", ok ? "OK" : "CMDERROR");
}

void cmd_SA(int sock, int argc, char**) {
  // No M guard: the emergency stop has to be accepted while the machine moves.
  if (!guards(sock, "SA", argc, 1, "SIN")) return;
  reply(sock, "SA", ctrl_set_emg() ? "OK" : "CMDERROR");
}

void cmd_CA(int sock, int argc, char** argv) {
  if (!guards(sock, "CA", argc, 2, "SIN")) return;
  reply(sock, "CA", ctrl_reset_emg(ParseHexField(argv[1])) ? "OK" : "CMDERROR");
}

void cmd_PL(int sock, int argc, char** argv) {
  if (!guards(sock, "PL", argc, 2, "SINM")) return;
  const std::uint32_t n = ParseHexField(argv[1]);
  // The old list goes before n is checked, so a refused PL leaves an empty list of capacity 0, and
  // PP, P2 and PA then answer LIMIT.
  g_cmd.points.reset();
  g_cmd.count = 0;
  g_cmd.capacity = 0;
  g_cmd.changed = true;
  if (n > kMaxPoints) {
    DebugPrint("PL: %u points asked, at most %u\n", n, kMaxPoints);
    return reply(sock, "PL", "CMDERROR");
  }
  // The nothrow form makes a failed allocation a null pointer that can be answered. For n = 0 one
  // record is allocated so the pointer is not null, but capacity stays 0 and nothing can be
  // stored.
  g_cmd.points.reset(new (std::nothrow) PolyPoint[n == 0 ? 1 : n]);
  if (!g_cmd.points) {
    DebugPrint("PL: memory allocation error (%u points)\n", n);
    return reply(sock, "PL", "CMDERROR");
  }
  g_cmd.capacity = n;
  reply(sock, "PL", "OK");
}

bool append(const PolyPoint& p) {
  // The callers test for a full list first, because they have to send LIMIT; this test keeps the
  // write inside the array on its own.
  if (g_cmd.count >= g_cmd.capacity) return false;
  g_cmd.points[g_cmd.count++] = p;
  g_cmd.changed = true;
  return true;
}

void cmd_PP(int sock, int argc, char** argv) {
  if (!guards(sock, "PP", argc, argc, "SI")) return;
  // Four fields make a point: argc 9 is two points, argc 8 is refused before anything is stored.
  if (argc < 5 || (argc - 1) % 4 != 0) return reply(sock, "PP", "PRMERROR");
  if (!guards(sock, "PP", argc, argc, "M")) return;
  const std::int32_t top = static_cast<std::int32_t>(std::min(g_cmd.speed_cap, GetLinkedAxisAttribute().LINE.MAX));
  for (int i = 1; i + 3 < argc; i += 4) {
    if (g_cmd.count >= g_cmd.capacity) return reply(sock, "PP", "LIMIT");
    const std::int32_t v[4] = {num(argv[i]), num(argv[i + 1]), num(argv[i + 2]), num(argv[i + 3])};
    // Points stored before the failing one stay in the list. If the second of three is out of
    // range, the first remains, and sending the whole line again would store it twice.
    if (!in_range(v, 4)) return reply(sock, "PP", "LIMIT");
    append({v[0], v[1], v[2], v[3], top, 0});
  }
  reply(sock, "PP", "OK");
}

void cmd_P2(int sock, int argc, char** argv) {
  if (!guards(sock, "P2", argc, argc, "SI")) return;
  if (argc < 3 || (argc - 1) % 2 != 0) return reply(sock, "P2", "PRMERROR");
  if (!guards(sock, "P2", argc, argc, "M")) return;
  const std::int32_t top = static_cast<std::int32_t>(std::min(g_cmd.speed_cap, GetLinkedAxisAttribute().LINE.MAX));
  // Axes 2 and 3 are read once when P2 arrives, not when PR runs, and every point of the line gets
  // these same values.
  const std::int32_t z = ctrl_get_axis_position(2), a = ctrl_get_axis_position(3);
  for (int i = 1; i + 1 < argc; i += 2) {
    if (g_cmd.count >= g_cmd.capacity) return reply(sock, "P2", "LIMIT");
    const std::int32_t v[2] = {num(argv[i]), num(argv[i + 1])};
    // Just the two given axes are checked; the other two are taken from where the machine stands.
    if (!in_range(v, 2)) return reply(sock, "P2", "LIMIT");
    append({v[0], v[1], z, a, top, 0});
  }
  reply(sock, "P2", "OK");
}

void cmd_PA(int sock, int argc, char** argv) {
  if (!guards(sock, "PA", argc, 7, "SINM")) return;
  if (g_cmd.count >= g_cmd.capacity) return reply(sock, "PA", "LIMIT");
  const bool ccw = ParseHexField(argv[1]) != 0;
  const std::uint32_t plane = ParseHexField(argv[2]);
  const std::int32_t top = static_cast<std::int32_t>(std::min(g_cmd.speed_cap, GetLinkedAxisAttribute().ARC.MAX));
  // The plane sits in the low two bits beside the flags, so POLY_ARC and POLY_CCW must leave those
  // bits free. Straight points carry 0 in this field. The coordinates are not range-checked here;
  // PR hands the travel limits to the planner.
  append({num(argv[3]), num(argv[4]), num(argv[5]), num(argv[6]), top,
          (ccw ? (POLY_ARC | POLY_CCW) : POLY_ARC) + (plane & 3)});
  reply(sock, "PA", "OK");
}

void cmd_PR(int sock, int argc, char**) {
  if (!guards(sock, "PR", argc, 1, "SINM")) return;
  rule("polyline run\n");
  PolyHolder& h = ctrl_poly_holder(CTRL_HOLDER_LIST);
  // The last plan is run again only while it still starts where the axes are.
  if (g_cmd.changed || !ctrl_poly_is_current(h)) {
    std::int32_t mn[CTRL_AXES], mx[CTRL_AXES];
    limits(mn, mx);
    const LinkedAxisAttribute la = GetLinkedAxisAttribute();
    // The planner returns 0 for success. The line speeds and the arc speeds are both passed
    // because the list can mix the two kinds.
    if (ctrl_move_poly_um(h, static_cast<int>(g_cmd.count), g_cmd.points.get(), speeds(la.LINE), speeds(la.ARC), mn, mx) !=
        0) {
      // Nothing moves; the client must not take this for a cut polyline.
      DebugPrint("PR: polyline planning failed\n");
      // The flag can still be false here, when the plan was redone just because the axes had
      // moved. Setting it makes the next PR plan again instead of running what the failed attempt
      // left in the holder.
      g_cmd.changed = true;
      return reply(sock, "PR", "LIMIT");
    }
    g_cmd.changed = false;
  }
  ctrl_run_poly(h);
  reply(sock, "PR", "OK");
}

void cmd_FA(int sock, int argc, char**) {
  if (!guards(sock, "FA", argc, 1, "SINF")) return;
  // OK means that the function was started, not that it has finished; GF reports its progress.
  reply(sock, "FA", func_autozero(GetStageAttribute()) ? "OK" : "CMDERROR");
}

void cmd_FT(int sock, int argc, char** argv) {
  if (!guards(sock, "FT", argc, 6, "SINF")) return;
  const std::int32_t axis = num(argv[1]);
  if (axis < 0 || axis > 3) return reply(sock, "FT", "PRMERROR");
  // The direction field becomes a sign: zero searches in the negative direction, any other value
  // in the positive one.
  const bool ok = func_touch(GetStageAttribute(), axis, ParseHexField(argv[2]) != 0 ? 1 : -1, num(argv[3]),
                             ParseHexField(argv[4]) != 0, num(argv[5]));
  reply(sock, "FT", ok ? "OK" : "CMDERROR");
}

void cmd_GF(int sock, int argc, char**) {
  if (!guards(sock, "GF", argc, 1, "SIN")) return;
  std::uint32_t v = 0;
  // Running is tested before the error, so a failure shows up once motion has ended. 1 means busy,
  // 0 finished without error, FFFFFFFF finished with an error.
  if (func_is_running() || ctrl_get_state() > 0) v = 1;
  else if (func_error()) v = 0xFFFFFFFFu;
  reply_word(sock, "GF", v);
}

void cmd_FP(int sock, int argc, char**) {
  if (!guards(sock, "FP", argc, 1, "N")) return;
  std::int32_t p[4];
  // Needs no started engine, so a result can still be asked for after EE; without one the answer
  // is CMDERROR.
  if (!func_get_result(&p[0], &p[1], &p[2], &p[3])) return reply(sock, "FP", "CMDERROR");
  // A seek after the probe leaves micrometres in the result: converted once.
  if (!func_result_is_um())
    for (int n = 0; n < 4; ++n) p[n] = count_to_um(n, p[n]);
  DebugPrint("%s", kRule);
  DebugPrint("get pos %d,%d,%d,%d\n", p[0], p[1], p[2], p[3]);
  DebugPrint("%s", kRule);
  std::uint32_t v[4];
  for (int n = 0; n < 4; ++n) v[n] = static_cast<std::uint32_t>(p[n]);
  reply_words(sock, "FP", v, 4);
}

void cmd_OR(int sock, int argc, char** argv) {
  if (!guards(sock, "OR", argc, 3, "N")) return;
  std::unique_ptr<char[]> path(DecodeHexBytes(argv[2]));
  if (!path) return reply(sock, "OR", "CMDERROR");
  // A nonzero first field appends to the report, zero creates it. The decoded path lives until
  // this handler returns.
  const bool ok = ParseHexField(argv[1]) != 0 ? ReportFileAppend(path.get()) : ReportFileCreate(path.get());
  reply(sock, "OR", ok ? "OK" : "CMDERROR");
}

void cmd_EZ(int sock, int argc, char** argv) {
  if (!guards(sock, "EZ", argc, 2, "SINM")) return;
  const std::int32_t on = num(argv[1]);
  DebugPrint("enable zadj %d\n", on);
  // The M guard keeps the adjustment from being switched in the middle of a move.
  ctrl_enable_zadjust(on != 0);
  reply(sock, "EZ", "OK");
}

void cmd_OP(int sock, int argc, char** argv) {
  if (!guards(sock, "OP", argc, 3, "SIN")) return;
  DebugPrint("%s", kRule);
  DebugPrint("out port %d,%d\n", num(argv[1]), num(argv[2]));
  DebugPrint("%s", kRule);
  reply(sock, "OP", "OK");
}

void cmd_SZ(int sock, int argc, char** argv) {
  if (!guards(sock, "SZ", argc, 4, "SIN")) return;
  // The low 16 bits of the field are taken as a signed value: 0000FFF6 stores -10.
  ctrl_set_zadjust(num(argv[1]), num(argv[2]), static_cast<std::int16_t>(ParseHexField(argv[3]) & 0xFFFF));
  reply(sock, "SZ", "OK");
}

void cmd_GZ(int sock, int argc, char** argv) {
  if (!guards(sock, "GZ", argc, 3, "SIN")) return;
  // The 16-bit value is sign-extended to the full reply word, so a stored -10 reads back as
  // FFFFFFF6.
  const std::int32_t v = static_cast<std::int16_t>(ctrl_get_zadjust(num(argv[1]), num(argv[2])) & 0xFFFF);
  reply_word(sock, "GZ", static_cast<std::uint32_t>(v));
}

// The name holds two letters and the terminating null.
struct Command {
  char name[3];
  Handler fn;
};

constexpr Command kCommands[] = {
    {"RS", cmd_RS}, {"RE", cmd_RE}, {"RC", cmd_RC}, {"RL", cmd_RL}, {"RD", cmd_RD}, {"RI", cmd_RI},
    {"GD", cmd_GD}, {"GL", cmd_GL}, {"ES", cmd_ES}, {"EE", cmd_EE}, {"EP", cmd_EP}, {"MC", cmd_MC},
    {"MR", cmd_MR}, {"MS", cmd_MS}, {"MV", cmd_MV}, {"ML", cmd_ML}, {"ME", cmd_ME}, {"MP", cmd_MP},
    {"SS", cmd_SS}, {"SP", cmd_SP}, {"GP", cmd_GP}, {"GS", cmd_GS}, {"GE", cmd_GE}, {"PC", cmd_PC},
    {"SA", cmd_SA}, {"CA", cmd_CA}, {"PL", cmd_PL}, {"PP", cmd_PP}, {"P2", cmd_P2}, {"PA", cmd_PA},
    {"PR", cmd_PR}, {"FA", cmd_FA}, {"FT", cmd_FT}, {"GF", cmd_GF}, {"FP", cmd_FP}, {"OR", cmd_OR},
    {"EZ", cmd_EZ}, {"OP", cmd_OP}, {"SZ", cmd_SZ}, {"GZ", cmd_GZ},
};
// Stops the build when a command is added or dropped without adjusting the count.
static_assert(sizeof kCommands / sizeof kCommands[0] == 40);

}  // namespace

void DispatchCommand(int sock, char* line) {
  int argc = 0;
  char** argv = nullptr;
  if (!SplitFields(line, &argc, &argv)) {
    DebugPrint("DispatchCommand: memory allocation error\n");
    // The second character is read only when the first is not the terminator, so an empty line is
    // not read past its end.
    char cmd[3] = {line[0], line[0] ? line[1] : '\0', '\0'};
    return reply(sock, cmd, "CMDERROR");
  }
  for (const Command& c : kCommands) {
    // Two characters decide, and case matters. The second is read only after the first has matched
    // a letter, so a field of one character is not overrun.
    if (argv[0][0] == c.name[0] && argv[0][0] && argv[0][1] == c.name[1]) {
      c.fn(sock, argc, argv);
      // The field array is released here, after the handler has returned, so a handler must not
      // keep argv.
      delete[] argv;
      return;
    }
  }
  delete[] argv;
  SendReply(sock, "#?\r");
}
// A null pointer is allowed and makes RC answer 0 again.
void SetRemoteDialogResultSource(RemoteDialogResultFn read) { g_remote_result.store(read); }

// Resets the handlers' own state; it neither stops the motion core nor closes the back end.
void ResetCommandState() {
  g_cmd.started = false;
  g_cmd.speed_cap = kInitialSpeedCap;
  g_cmd.points.reset();
  g_cmd.capacity = g_cmd.count = 0;
  g_cmd.changed = false;
}
