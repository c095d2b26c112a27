// The machine interface against a scripted engine: for each operation the
// lines it sends, what it makes of the replies (result, error code, targets),
// and the threads around it (cancel, pendant text during a motion).
#include "quorin/machining/gcomm_lpt.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "quorin/machining/tests/link_fixture.h"

using Lines = std::vector<std::string>;
using Targets = std::array<std::int32_t, 4>;

TEST(GCommLptNumbers, MillimetresToMicrometresRoundHalvesToEven) {
  struct {
    double mm;
    // nullopt marks a value that has no 32-bit micrometre form. The conversion refuses it rather
    // than clipping: 2147483.647 mm still fits as INT32_MAX, while one micrometre more gives no
    // value, as do NaN and infinity.
    std::optional<std::int32_t> um;
  } cases[] = {
      {0.0625, 62},
      {0.1875, 188},
      {-0.0625, -62},
      {-0.1875, -188},
      {10.0, 10000},
      {-2.5, -2500},
      {0.0004, 0},
      {2147483.647, 2147483647},
      {-2147483.648, INT32_MIN},
      {2147483.648, std::nullopt},
      {-2147483.649, std::nullopt},
      {1e300, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
  };
  // The streamed input identifies the failing row, since all rows share this one assertion.
  for (const auto& c : cases) EXPECT_EQ(TGComm_Lpt::MmToUm(c.mm), c.um) << c.mm;
}

// Several bits can be set in one word, so the order of the tests inside ErrorFromWord matters.
// 0x40000001 carries a limit bit too but reads as an emergency stop, and 0x80000001 reads as a
// limit although the cancel bit is set. A word of 0 still gives a motion error, because the word
// is asked for after a motion has failed.
TEST(GCommLptNumbers, ErrorWordsAndLinkStatesGiveErrorCodes) {
  EXPECT_EQ(TGComm_Lpt::ErrorFromWord(0x80000000u), kGCommCancelled);
  EXPECT_EQ(TGComm_Lpt::ErrorFromWord(0x40000001u), kGCommEmergency);
  EXPECT_EQ(TGComm_Lpt::ErrorFromWord(0x00000004u), kGCommLimit);
  EXPECT_EQ(TGComm_Lpt::ErrorFromWord(0x00040000u), kGCommAlarm);
  EXPECT_EQ(TGComm_Lpt::ErrorFromWord(0x80000001u), kGCommLimit);
  EXPECT_EQ(TGComm_Lpt::ErrorFromWord(0), kGCommMotionError);
  EXPECT_EQ(TGComm_Lpt::ErrorFromState(0), kGCommNoError);
  EXPECT_EQ(TGComm_Lpt::ErrorFromState(1), kGCommSendError);
  EXPECT_EQ(TGComm_Lpt::ErrorFromState(2), kGCommRecvError);
  EXPECT_EQ(TGComm_Lpt::ErrorFromState(3), kGCommRefused);
  EXPECT_EQ(TGComm_Lpt::ErrorFromState(5), kGCommLimit);
  EXPECT_EQ(TGComm_Lpt::ErrorFromState(6), kGCommBusy);
}

namespace {

// Fed into moves, feeds and polyline points to show that a value which cannot be converted stops
// the operation before its first line is sent.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a successful position reply. The fields are eight-digit hex micrometres in the order x,
// y, z, a, with negatives in two's complement: "FFFFFC18" is -1000, or -1 mm.
std::string Gp(const char* x, const char* y, const char* z, const char* a) {
  return std::string("#GP:OK:") + x + ":" + y + ":" + z + ":" + a;
}

// One row of the operation table. The constructor lets a row leave out its last two parts: the
// start targets then are zero, and the targets after the operation are not compared at all.
struct Case {
  Case(const char* n, std::function<bool(TGComm_Lpt&)> o,
       std::map<std::string, std::vector<std::string>> r, Lines l, bool res, std::int32_t e,
       Targets s = {0, 0, 0, 0}, std::optional<Targets> t = std::nullopt)
      : name(n), op(std::move(o)), replies(std::move(r)), lines(std::move(l)), result(res),
        error(e), start(s), targets(t) {}

  // Also becomes the last part of the generated test's name, so it must be unique in the table and
  // hold nothing but letters, digits and underscores, as GoogleTest demands.
  const char* name;
  std::function<bool(TGComm_Lpt&)> op;
  // A command without an entry gets the engine's default answer. The rows rely on this: an
  // unscripted GS reports the motion as ended, and an unscripted GP reports zero on the four axes.
  std::map<std::string, std::vector<std::string>> replies;  // per command, in order
  Lines lines;     // every request the engine saw
  bool result;
  // ErrorCode after the operation, independent of the result. A success can leave an older error
  // standing, as in the row where a Z lift follows a refused XY move, and a failed pendant text or
  // LED leaves the code at 0.
  std::int32_t error;
  // Written straight into the Target fields, in micrometres. A move fills the axes it was not
  // given from these, so non-zero values here show up in the expected line.
  Targets start;   // targets before the operation
  std::optional<Targets> targets;  // after it, checked when given
};

// GoogleTest finds this through the namespace of Case, so it has to stay beside the type. Without
// it a failure would print the raw bytes of the row.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Makes a flat x, y, x, y array as PolyLine takes it: point k sits at indexes 2k and 2k + 1, and n
// points give 2n values.
std::vector<double> Points(int n) {
  std::vector<double> p;
  for (int k = 0; k < n; ++k) {
    p.push_back(k + 1);         // x = k + 1 mm
    p.push_back(-(k + 1) / 2.0);  // y
  }
  return p;
}

// Writes the expected line in integers, apart from the conversion under test. The negative y is
// wrapped to unsigned for its hex form: point 0 is (1 mm, -0.5 mm) and gives ":000003E8:FFFFFE0C".
// Each point takes 18 characters, so the buffer has room to spare.
std::string P2(int from, int to) {  // points from..to-1 of Points()
  std::string s = "*P2";
  char buf[32];
  for (int k = from; k < to; ++k) {
    std::snprintf(buf, sizeof buf, ":%08X:%08X", static_cast<unsigned>((k + 1) * 1000),
                  static_cast<unsigned>(-(k + 1) * 500));
    s += buf;
  }
  return s;
}

// At namespace scope, so the capture-free lambdas of the table can use it when the tests run. With
// 23 points a polyline needs two full lines of ten and a last one of three.
const std::vector<double> k23 = Points(23);

// Each row gives the name, operation, scripted replies, expected lines, result, error code, start
// targets and final targets. In the first row X and Y become 2710 (10000) and FFFFF63C (-2500),
// while Z is carried over from the start target as 1388 (5000). Arc centres go out as absolute
// positions: a start at 5000 with an offset of 1 mm gives 1770 (6000). That sum is range-checked
// as well, so 2000000000 plus 2000 m is refused although each part fits by itself.
const Case kCases[] = {
    // moves
    {"MoveXY", [](TGComm_Lpt& g) { return g.MoveXY(10.0, -2.5); }, {},
     {"*MV:00002710:FFFFF63C:00001388:00000000", "*GS"}, true, 0, {1, 2, 5000, 0},
     Targets{10000, -2500, 5000, 0}},
    {"MoveXYPollsUntilTheMotionEnds", [](TGComm_Lpt& g) { return g.MoveXY(1, 1); },
     {{"GS", {"#GS:OK:01", "#GS:OK:01", "#GS:OK:00"}}},
     {"*MV:000003E8:000003E8:00000000:00000000", "*GS", "*GS", "*GS"}, true, 0},
    {"MoveXYRoundsHalvesToEven", [](TGComm_Lpt& g) { return g.MoveXY(0.0625, 0.1875); }, {},
     {"*MV:0000003E:000000BC:00000000:00000000", "*GS"}, true, 0, {}, Targets{62, 188, 0, 0}},
    {"MoveXYNotANumberSendsNothing", [](TGComm_Lpt& g) { return g.MoveXY(kNaN, 0); }, {}, {},
     false, kGCommRefused, {7, 8, 9, 10}, Targets{7, 8, 9, 10}},
    {"MoveXYBeyond32BitsSendsNothing", [](TGComm_Lpt& g) { return g.MoveXY(0, 3e6); }, {}, {},
     false, kGCommRefused, {7, 8, 9, 10}, Targets{7, 8, 9, 10}},
    {"MoveZ", [](TGComm_Lpt& g) { return g.MoveZ(-1.0); }, {},
     {"*MV:00000001:00000002:FFFFFC18:00000004", "*GS"}, true, 0, {1, 2, 3, 4},
     Targets{1, 2, -1000, 4}},
    {"MoveRefusedByTheEngineKeepsTheTargets", [](TGComm_Lpt& g) { return g.MoveXY(500, 0); },
     {{"MV", {"#MV:LIMIT"}}}, {"*MV:0007A120:00000000:00000000:00000000"}, false, kGCommLimit,
     {}, Targets{0, 0, 0, 0}},
    {"ZLiftAfterARefusedXYMoveCarriesTheOldXY",
     [](TGComm_Lpt& g) { return !g.MoveXY(500, 0) && g.MoveZ(0); }, {{"MV", {"#MV:LIMIT"}}},
     {"*MV:0007A120:00000000:00000003:00000000", "*MV:00000001:00000002:00000000:00000000",
      "*GS"},
     true, kGCommLimit, {1, 2, 3, 0}},
    {"LineXYSendsTheFeedFirst", [](TGComm_Lpt& g) { return g.LineXY(1, 2, 600.0); }, {},
     {"*SS:000927C0", "*ML:000003E8:000007D0:00000000:00000000", "*GS"}, true, 0, {},
     Targets{1000, 2000, 0, 0}},
    {"LineXYWithARefusedFeedSendsNoMove", [](TGComm_Lpt& g) { return g.LineXY(1, 2, 600.0); },
     {{"SS", {"#SS:BUSY"}}}, {"*SS:000927C0"}, false, kGCommBusy, {5, 6, 0, 0},
     Targets{5, 6, 0, 0}},
    {"LineXYBadFeedSendsNothing", [](TGComm_Lpt& g) { return g.LineXY(1, 2, kNaN); }, {}, {},
     false, kGCommRefused},
    {"LineZ", [](TGComm_Lpt& g) { return g.LineZ(-0.5, 100.0); }, {},
     {"*SS:000186A0", "*ML:00000000:00000000:FFFFFE0C:00000000", "*GS"}, true, 0, {},
     Targets{0, 0, -500, 0}},
    {"ArcCWCentreIsOffsetFromTheStart", [](TGComm_Lpt& g) { return g.ArcCW(7, 0, 1.0, 0, 300); },
     {}, {"*SS:000493E0", "*ME:0:0:00001B58:00000000:00001770:00000000", "*GS"}, true, 0,
     {5000, 0, 0, 0}, Targets{7000, 0, 0, 0}},
    {"ArcCCW", [](TGComm_Lpt& g) { return g.ArcCCW(0, 2, 0, 1, 300); }, {},
     {"*SS:000493E0", "*ME:1:0:00000000:000007D0:00000000:000003E8", "*GS"}, true, 0},
    {"ArcCentreBeyond32BitsSendsNothing",
     [](TGComm_Lpt& g) { return g.ArcCW(0, 0, 2000000.0, 0, 300); }, {}, {}, false,
     kGCommRefused, {2000000000, 0, 0, 0}, Targets{2000000000, 0, 0, 0}},
    {"PolyArcsDoNotWait",
     [](TGComm_Lpt& g) { return g.PolyArcCW(1, 0, 0.5, 0, 60) && g.PolyArcCCW(0, 0, -0.5, 0, 60); },
     {},
     {"*SS:0000EA60", "*PA:0:0:000003E8:00000000:000001F4:00000000", "*SS:0000EA60",
      "*PA:1:0:00000000:00000000:000001F4:00000000"},
     true, 0, {}, Targets{0, 0, 0, 0}},
    {"HelixReadsWhereItEnded",
     [](TGComm_Lpt& g) { return g.HelixCW(true, false, true, 1.0, 0, -2.0, 0.5, 300); },
     {{"GP", {Gp("00000064", "000000C8", "FFFFF830", "00000000")}}},
     {"*SS:000493E0", "*MP:1:0:1:0:0:000003E8:00000000:FFFFF830:000001F4", "*GS", "*GP"}, true,
     0, {}, Targets{100, 200, -2000, 0}},
    {"HelixCCWWithAFailedPositionRead",
     [](TGComm_Lpt& g) { return g.HelixCCW(false, true, false, 0, 1.0, -1.0, 1.0, 300); },
     {{"GP", {"#GP:CMDERROR"}}},
     {"*SS:000493E0", "*MP:0:1:0:1:0:00000000:000003E8:FFFFFC18:000003E8", "*GS", "*GP"}, false,
     kGCommRefused},
    {"CirclesSendNothing",
     [](TGComm_Lpt& g) { return g.CircleCW(1, 1, 1, 1) && g.CircleCCW(1, 1, 1, 1); }, {}, {},
     true, 0},
    // a cancelled or failed motion
    {"MotionCancelled", [](TGComm_Lpt& g) { return g.MoveZ(1); },
     {{"GS", {"#GS:OK:FFFFFFFF"}},
      {"GE", {"#GE:OK:80000000"}},
      {"GP", {Gp("00000001", "00000002", "00000003", "00000004")}}},
     {"*MV:00000000:00000000:000003E8:00000000", "*GS", "*GE", "*GP"}, false, kGCommCancelled,
     {}, Targets{1, 2, 3, 4}},
    {"MotionEmergencyStop", [](TGComm_Lpt& g) { return g.MoveZ(1); },
     {{"GS", {"#GS:OK:FFFFFFFF"}}, {"GE", {"#GE:OK:40000001"}}},
     {"*MV:00000000:00000000:000003E8:00000000", "*GS", "*GE", "*GP"}, false, kGCommEmergency},
    {"MotionLimit", [](TGComm_Lpt& g) { return g.MoveZ(1); },
     {{"GS", {"#GS:OK:FFFFFFFF"}}, {"GE", {"#GE:OK:00000004"}}},
     {"*MV:00000000:00000000:000003E8:00000000", "*GS", "*GE", "*GP"}, false, kGCommLimit},
    {"MotionAlarm", [](TGComm_Lpt& g) { return g.MoveZ(1); },
     {{"GS", {"#GS:OK:FFFFFFFF"}}, {"GE", {"#GE:OK:00040000"}}},
     {"*MV:00000000:00000000:000003E8:00000000", "*GS", "*GE", "*GP"}, false, kGCommAlarm},
    {"MotionErrorWithoutWord", [](TGComm_Lpt& g) { return g.MoveZ(1); },
     {{"GS", {"#GS:OK:FFFFFFFF"}}},
     {"*MV:00000000:00000000:000003E8:00000000", "*GS", "*GE", "*GP"}, false,
     kGCommMotionError},
    {"MotionErrorWordMissing", [](TGComm_Lpt& g) { return g.MoveZ(1); },
     {{"GS", {"#GS:OK:FFFFFFFF"}}, {"GE", {"#GE:OK"}}},
     {"*MV:00000000:00000000:000003E8:00000000", "*GS", "*GE"}, false, kGCommRefused},
    {"StatusRefusedDuringTheWait", [](TGComm_Lpt& g) { return g.MoveZ(1); },
     {{"GS", {"#GS:CMDERROR"}}}, {"*MV:00000000:00000000:000003E8:00000000", "*GS"}, false,
     kGCommRefused},
    {"CancelBeforeTheMotionSendsMCFirst",
     [](TGComm_Lpt& g) {
       // Requested before the move starts. The move line still goes out, and the wait then sends
       // MC ahead of its first status poll.
       g.RequestCancel();
       bool ok = g.MoveZ(1);
       // The row expects false, which holds only if the move failed and the request is gone. A
       // request left pending would cancel the next motion too.
       return ok || g.IsCancelRequested();  // the wait consumed the request
     },
     {{"GS", {"#GS:OK:FFFFFFFF"}}, {"GE", {"#GE:OK:80000000"}}},
     {"*MV:00000000:00000000:000003E8:00000000", "*MC", "*GS", "*GE", "*GP"}, false,
     kGCommCancelled, {}, Targets{0, 0, 0, 0}},
    {"CancelOfAMotionTheEngineReportsEndedStillCancels",
     [](TGComm_Lpt& g) {
       // The status here is the default "ended", so no GE is sent, yet the caller must still learn
       // that the job was cancelled. The position is read back as well: the targets end at the
       // engine's 0, not at the 1000 the move asked for.
       g.RequestCancel();
       return g.MoveZ(1);
     },
     {}, {"*MV:00000000:00000000:000003E8:00000000", "*MC", "*GS", "*GP"}, false,
     kGCommCancelled, {}, Targets{0, 0, 0, 0}},
    {"ClearedCancelIsNotSent",
     [](TGComm_Lpt& g) {
       g.RequestCancel();
       // Drops the request before a wait has seen it, so no MC appears among the lines and the
       // move succeeds normally.
       g.ClearCancel();
       return g.MoveZ(1);
     },
     {}, {"*MV:00000000:00000000:000003E8:00000000", "*GS"}, true, 0},
    {"CancelRefusedEndsTheWait",
     [](TGComm_Lpt& g) {
       // When the engine refuses MC, the wait ends at once with the error of that refusal. Neither
       // a status poll nor a position read follows.
       g.RequestCancel();
       return g.MoveZ(1);
     },
     {{"MC", {"#MC:BUSY"}}}, {"*MV:00000000:00000000:000003E8:00000000", "*MC"}, false,
     kGCommBusy},
    // polylines
    {"PolyLineSplitsIntoLinesOfTenPoints",
     [](TGComm_Lpt& g) { return g.PolyLine(23, k23.data(), 60.0); }, {},
     {"*SS:0000EA60", "*PL:00000017", P2(0, 10), P2(10, 20), P2(20, 23), "*PR", "*GS"}, true, 0,
     {}, Targets{23000, -11500, 0, 0}},
    {"PolyLineOfNoPoints", [](TGComm_Lpt& g) { return g.PolyLine(0, nullptr, 60.0); }, {},
     {"*SS:0000EA60", "*PL:00000000", "*PR", "*GS"}, true, 0},
    {"PolyLineWithABadPointSendsNothing",
     [](TGComm_Lpt& g) {
       std::vector<double> p = Points(15);
       // Index 27 is the y of point 13, which belongs to the second line of ten. As no line at all
       // is expected, the whole array must be converted before the feed is sent; checking line by
       // line would leave the engine with half a polyline.
       p[27] = kNaN;
       return g.PolyLine(15, p.data(), 60.0);
     },
     {}, {}, false, kGCommRefused},
    {"PolyLineRefusedPointKeepsTheTargets",
     [](TGComm_Lpt& g) { return g.PolyLine(23, k23.data(), 60.0); }, {{"P2", {"#P2:OK", "#P2:LIMIT"}}},
     {"*SS:0000EA60", "*PL:00000017", P2(0, 10), P2(10, 20)}, false, kGCommLimit, {3, 4, 0, 0},
     Targets{3, 4, 0, 0}},
    {"PolyLineNegativeCount", [](TGComm_Lpt& g) { return g.PolyLine(-1, nullptr, 60.0); }, {}, {},
     false, kGCommRefused},
    {"PolyPointsAndRun",
     [](TGComm_Lpt& g) {
       // The point-by-point way to build a polyline. The count given to PolyBegin matches the
       // points that follow, each point sends its own feed first, and PolyRun does the waiting.
       // The targets end at the last point, (1000, 1000).
       return g.PolyBegin(2) && g.PolyPoint(1, 0, 60) && g.PolyPoint(1, 1, 60) && g.PolyRun();
     },
     {},
     {"*PL:00000002", "*SS:0000EA60", "*P2:000003E8:00000000", "*SS:0000EA60",
      "*P2:000003E8:000003E8", "*PR", "*GS"},
     true, 0, {}, Targets{1000, 1000, 0, 0}},
    // spindle, session, alarms, report
    {"Spindle", [](TGComm_Lpt& g) { return g.SpindleOn(12000) && g.SpindleSpeed(-1) && g.SpindleOff(); },
     {}, {"*PC:1:00002EE0", "*PC:1:FFFFFFFF", "*PC:0:0"}, true, 0},
    {"StartSessionReadsThePosition", [](TGComm_Lpt& g) { return g.StartSession(); },
     {{"GP", {Gp("0001E240", "FFFFFC18", "00000000", "00000005")}}}, {"*ES", "*GP"}, true, 0, {},
     Targets{123456, -1000, 0, 5}},
    {"StartSessionWhileTheEngineRuns", [](TGComm_Lpt& g) { return g.StartSession(); },
     {{"ES", {"#ES:BUSY"}}}, {"*ES"}, false, kGCommBusy},
    {"EndSession", [](TGComm_Lpt& g) { return g.EndSession(); }, {}, {"*EE"}, true, 0},
    {"ClearAlarm", [](TGComm_Lpt& g) { return g.ClearAlarm(); }, {}, {"*CA:80000000"}, true, 0},
    {"ResetAndAutoZero", [](TGComm_Lpt& g) { return g.ResetAndAutoZero(); },
     {{"GF", {"#GF:OK:00000001", "#GF:OK:00000000"}}},
     {"*SA", "*CA:00000000", "*FA", "*GF", "*GF"}, true, 0},
    {"ResetStopsAtTheFirstFailure", [](TGComm_Lpt& g) { return g.ResetAndAutoZero(); },
     {{"CA", {"#CA:CMDERROR"}}}, {"*SA", "*CA:00000000"}, false, kGCommRefused},
    {"EngineReport", [](TGComm_Lpt& g) { return g.EngineReport("C:\\r.txt", false); }, {},
     {"*OR:0:433A5C722E747874"}, true, 0},
    {"EngineReportNameAsUtf8",
     [](TGComm_Lpt& g) { return g.EngineReport("/tmp/\xE5\xA0\xB1.txt", true); }, {},
     {"*OR:1:2F746D702FE5A0B12E747874"}, true, 0},
    {"EngineReportNameTooLongForTheEngine",
     [](TGComm_Lpt& g) { return g.EngineReport(std::string(510, 'a'), false); }, {}, {}, false,
     kGCommRefused},
    // values read back
    {"GetPosition",
     [](TGComm_Lpt& g) {
       // The outputs start at 9, a value absent from the reply, so an output that was not written
       // fails the comparison, the zero of the a axis included.
       double x = 9, y = 9, z = 9, a = 9;
       bool ok = g.GetPosition(x, y, z, a);
       return ok && x == 1.0 && y == -0.5 && z == 0.001 && a == 0;
     },
     {{"GP", {Gp("000003E8", "FFFFFE0C", "00000001", "00000000")}}}, {"*GP"}, true, 0, {},
     Targets{1000, -500, 1, 0}},
    {"ShortPositionReplyIsRefusedNotZeroed",
     [](TGComm_Lpt& g) {
       double x = 9, y = 9, z = 9, a = 9;
       // The reply has three fields instead of four. The row expects false, so the call must fail
       // and also leave x and a at 9; a partly read position must not reach the caller or the
       // targets.
       return g.GetPosition(x, y, z, a) || x != 9 || a != 9;
     },
     {{"GP", {"#GP:OK:000003E8:00000000:00000000"}}}, {"*GP"}, false, kGCommRefused,
     {1, 2, 3, 4}, Targets{1, 2, 3, 4}},
    {"GetDriveData",
     [](TGComm_Lpt& g) {
       // Six pairs of speed and acceleration time, for x, y, z, a, line and arc in that order.
       double v[12];
       bool ok = g.GetDriveData(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10],
                                v[11]);
       // Speeds and times both arrive in thousandths: 000F4240 is 1000000 and gives 1000 mm/min,
       // and 000000C8 is 200 and gives 0.2 s. Many such fractions are inexact in binary, hence the
       // small tolerance below.
       const double want[12] = {1000, 0.2, 1000, 0.2, 500, 0.1, 360, 0, 600, 0.3, 400, 0.25};
       for (int k = 0; k < 12; ++k) ok = ok && std::fabs(v[k] - want[k]) < 1e-9;
       return ok;
     },
     {{"GD", {"#GD:OK:000F4240:000000C8:000F4240:000000C8:0007A120:00000064:00057E40:00000000:"
              "000927C0:0000012C:00061A80:000000FA"}}},
     {"*GD"}, true, 0},
    {"ShortDriveDataIsRefused",
     [](TGComm_Lpt& g) {
       // Left unset because the call must fail: two fields out of twelve are not enough, and the
       // values are not read afterwards.
       double v[12];
       return g.GetDriveData(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10],
                             v[11]);
     },
     {{"GD", {"#GD:OK:000F4240:000000C8"}}}, {"*GD"}, false, kGCommRefused},
    {"GetLimits",
     [](TGComm_Lpt& g) {
       double v[8];
       bool ok = g.GetLimits(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
       // Picks values of both signs out of the eight: FFFFFC18 is -1000 and gives -1, and 0000C350
       // is 50000 and gives 50 at index 5.
       return ok && v[0] == -1 && v[1] == 200 && v[5] == 50 && v[7] == 0;
     },
     {{"GL", {"#GL:OK:FFFFFC18:00030D40:00000000:00030D40:FFFF3CB0:0000C350:00000000:00000000"}}},
     {"*GL"}, true, 0},
    {"TouchProbeWithoutLimit", [](TGComm_Lpt& g) { return g.TouchProbe(2, 1, 0, false, 5.0); }, {},
     {"*FT:00000002:00000001:00000000:00000000:00000000", "*GF"}, true, 0},
    {"TouchProbeWithLimit", [](TGComm_Lpt& g) { return g.TouchProbe(2, -1, 1, true, -3.5); }, {},
     {"*FT:00000002:00000000:00000001:00000001:FFFFF254", "*GF"}, true, 0},
    {"TouchProbeFailed", [](TGComm_Lpt& g) { return g.TouchProbe(0, 1, 0, false, 0); },
     {{"GF", {"#GF:OK:FFFFFFFF"}}, {"GE", {"#GE:OK:00000001"}}},
     {"*FT:00000000:00000001:00000000:00000000:00000000", "*GF", "*GE", "*GP"}, false, kGCommLimit},
    {"GetTouchPosition",
     [](TGComm_Lpt& g) {
       double x, y, z, a;
       // FFFFCFC7 is -12345 micrometres. Like GetPosition, a successful read also overwrites the
       // targets, as this row's last column shows.
       return g.GetTouchPosition(x, y, z, a) && z == -12.345;
     },
     {{"FP", {"#FP:OK:00000000:00000000:FFFFCFC7:00000000"}}}, {"*FP"}, true, 0, {},
     Targets{0, 0, -12345, 0}},
    {"NothingLatchedToRead",
     [](TGComm_Lpt& g) {
       double x, y, z, a;
       // A refusal from the engine must come back as a failure, so a caller cannot take the unset
       // variables for a measured point.
       return g.GetTouchPosition(x, y, z, a);
     },
     {{"FP", {"#FP:CMDERROR"}}}, {"*FP"}, false, kGCommRefused},
    // pendant
    {"RemoteStart", [](TGComm_Lpt& g) { return g.RemoteStart(1, 0, "AB"); }, {},
     {"*RS:00000001:00000000:00410042"}, true, 0},
    {"RemoteStartWithoutText", [](TGComm_Lpt& g) { return g.RemoteStart(1, 0, ""); }, {},
     {"*RS:00000001:00000000"}, true, 0},
    {"RemoteStartJapanese", [](TGComm_Lpt& g) { return g.RemoteStart(2, 7, "原点"); }, {},
     {"*RS:00000002:00000007:539F70B9"}, true, 0},
    {"RemoteStartRefused", [](TGComm_Lpt& g) { return g.RemoteStart(1, 0, "x"); },
     {{"RS", {"#RS:BUSY"}}}, {"*RS:00000001:00000000:0078"}, false, kGCommBusy},
    {"RemoteCheck",
     [](TGComm_Lpt& g) {
       bool busy = false;
       std::int32_t value = 0;
       // One word carries both answers: the top bit is the busy flag and the rest is the value, so
       // 80000005 means busy with 5. Both variables start at something else, so each must have
       // been written.
       return g.RemoteCheck(busy, value) && busy && value == 5;
     },
     {{"RC", {"#RC:OK:80000005"}}}, {"*RC"}, true, 0},
    {"RemoteLed", [](TGComm_Lpt& g) { return g.RemoteLed(0, 1); }, {}, {"*RL:00:01"}, true, 0},
    {"RemoteLedFailureKeepsTheErrorCode", [](TGComm_Lpt& g) { return g.RemoteLed(3, 2); },
     {{"RL", {"#RL:CMDERROR"}}}, {"*RL:03:02"}, false, 0},
    {"RemoteDisplay", [](TGComm_Lpt& g) { return g.RemoteDisplay(1, "*** PAUSE ***"); }, {},
     {"*RD:01:2A2A2A205041555345202A2A2A"}, true, 0},
    {"RemoteDisplayEmpty", [](TGComm_Lpt& g) { return g.RemoteDisplay(0, ""); }, {}, {"*RD:00:"},
     true, 0},
    {"RemoteDisplayFailureKeepsTheErrorCode",
     [](TGComm_Lpt& g) { return g.RemoteDisplay(0, "x"); }, {{"RD", {"#RD:CMDERROR"}}},
     {"*RD:00:78"}, false, 0},
    {"RemoteItemAsUtf8", [](TGComm_Lpt& g) { return g.RemoteItem("Z\xC2\xB1"); }, {},
     {"*RI:5AC2B1"}, true, 0},
    {"RemoteItemTooLongIsNotSent", [](TGComm_Lpt& g) { return g.RemoteItem(std::string(600, 'x')); },
     {}, {}, false, 0},
    // the log
    {"WriteLogSendsNothing",
     [](TGComm_Lpt& g) {
       g.WriteLog("G00XY: x=1.000, y=2.000");
       // The table needs a bool from each operation. What this row really checks is the empty list
       // of lines.
       return true;
     },
     {}, {}, true, 0},
};

// Joins the scripted engine of LinkFixture with a table row as the parameter, so each row runs as
// a test of its own with a fresh fixture.
class GCommLptTable : public LinkFixture, public ::testing::WithParamInterface<Case> {};

}  // namespace

// Runs one row: script the replies, open the link, set the targets, run the operation, then
// compare result, error code, targets and the lines seen by the engine.
TEST_P(GCommLptTable, SendsItsLinesAndReadsTheReplies) {
  const Case& c = GetParam();
  for (const auto& [cmd, replies] : c.replies) engine_->Script(cmd, replies);
  TGComm_Lpt g;
  ASSERT_TRUE(g.Open());
  // Set after Open and before the operation, so the operation sees exactly these values.
  g.TargetX = c.start[0];
  g.TargetY = c.start[1];
  g.TargetZ = c.start[2];
  g.TargetA = c.start[3];
  EXPECT_EQ(c.op(g), c.result);
  EXPECT_EQ(g.ErrorCode, c.error);
  if (c.targets) {
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ((Targets{g.TargetX, g.TargetY, g.TargetZ, g.TargetA}), *c.targets);
  }
  EXPECT_TRUE(g.Close());
  // The full list is compared in order, so an extra, missing or early line fails the row. No row
  // lists a line for Open or Close, which means that neither may send one.
  EXPECT_EQ(engine_->Lines(), c.lines);
}

// Names each test after its row, for example ".../MoveXYPollsUntilTheMotionEnds", so a single
// operation can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Operations, GCommLptTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// For scenarios that do not fit a table row: threads, lost connections, the log and several
// objects at once.
class GCommLptTest : public LinkFixture {};

TEST_F(GCommLptTest, NothingIsSentWhenTheLinkIsNotOpen) {
  TGComm_Lpt g;
  g.ErrorCode = 1;  // as a failed Open leaves it
  double v[12];
  EXPECT_FALSE(g.MoveXY(1, 1));
  EXPECT_FALSE(g.LineZ(1, 1));
  EXPECT_FALSE(g.PolyLine(0, nullptr, 1));
  EXPECT_FALSE(g.SpindleOff());
  EXPECT_FALSE(g.StartSession());
  EXPECT_FALSE(g.GetPosition(v[0], v[1], v[2], v[3]));
  EXPECT_FALSE(g.RemoteDisplay(0, "x"));
  EXPECT_FALSE(g.ResetAndAutoZero());
  // On an open link this call succeeds without sending anything, so its failure here comes from
  // the closed link alone.
  EXPECT_FALSE(g.CircleCW(0, 0, 1, 1));
  g.WriteLog("nothing");
  EXPECT_TRUE(g.IsReady());
  EXPECT_TRUE(g.Close());
  // None of the refused calls may replace the code, so the error of the failed Open remains
  // visible to whoever looks later.
  EXPECT_EQ(g.ErrorCode, 1);
  EXPECT_EQ(engine_->Connections(), 0);
  EXPECT_TRUE(engine_->Lines().empty());
}

TEST_F(GCommLptTest, NoEngineIsAnOpenError) {
  RefusingPort nobody;
  // Must come before the first Open. It also applies to RemoteDisplayOnce below, which opens a
  // link of its own.
  TPGenSocket::SetPortForTests(nobody.Port());
  auto g = TGCOMM::CreateGComm();
  EXPECT_EQ(g->ErrorCode, 0);
  EXPECT_FALSE(g->Open());
  EXPECT_EQ(g->ErrorCode, kGCommOpenError);
  EXPECT_FALSE(g->MoveZ(0));
  EXPECT_EQ(g->ErrorCode, kGCommOpenError);
  EXPECT_TRUE(g->Close());
  EXPECT_FALSE(TGCOMM::RemoteDisplayOnce(0, "x"));
  // One entry from Open and one from RemoteDisplayOnce. MoveZ and Close on the unopened link add
  // nothing to the log.
  EXPECT_EQ(LogText(), "connect error\r\nconnect error\r\n");
}

TEST_F(GCommLptTest, OpeningTwiceKeepsOneConnection) {
  TGComm_Lpt g;
  ASSERT_TRUE(g.Open());
  // A second Open on an open object succeeds and keeps the connection it has.
  ASSERT_TRUE(g.Open());
  EXPECT_TRUE(g.SpindleOff());
  g.Close();
  EXPECT_EQ(engine_->Connections(), 1);
}

TEST_F(GCommLptTest, DroppedConnectionIsAReceiveThenASendError) {
  // The first poll is answered with "still moving" and the second is met by a dropped connection,
  // so the loss falls inside the wait.
  engine_->Script("GS", {"#GS:OK:01", "!drop"});
  TGComm_Lpt g;
  ASSERT_TRUE(g.Open());
  EXPECT_FALSE(g.MoveZ(1));
  EXPECT_EQ(g.ErrorCode, kGCommRecvError);
  // The earlier loss surfaces here while sending, which gives a different error code from the one
  // the wait reported. The spindle line does not reach the engine, as the list below shows.
  EXPECT_FALSE(g.SpindleOff());
  EXPECT_EQ(g.ErrorCode, kGCommSendError);
  g.Close();
  EXPECT_EQ(engine_->Lines(), (Lines{"*MV:00000000:00000000:000003E8:00000000", "*GS", "*GS"}));
}

// An engine that stops answering in the middle of a motion ends the wait with
// the error of a lost engine, so the job ends and the link can be closed; the
// start-up's pendant text against such an engine returns as well.
TEST_F(GCommLptTest, AnEngineThatHangsIsAReceiveErrorNotAFrozenCaller) {
  // Lives until the end of the test, so it covers both the stalled poll and the separate link
  // opened by RemoteDisplayOnce.
  ShortReplyTimeout short_wait;
  engine_->Script("GS", {"#GS:OK:01", "!stall"});
  TGComm_Lpt g;
  ASSERT_TRUE(g.Open());
  EXPECT_FALSE(g.MoveZ(1));
  EXPECT_EQ(g.ErrorCode, kGCommRecvError);
  EXPECT_TRUE(g.Close());
  // This time the reply begins but does not finish. An incomplete reply must end in a failure just
  // as silence does.
  engine_->Script("RD", {"!half:#RD:O"});
  EXPECT_FALSE(TGCOMM::RemoteDisplayOnce(0, "START"));
}

TEST_F(GCommLptTest, OnceHelpersOpenSendAndClose) {
  EXPECT_TRUE(TGCOMM::RemoteDisplayOnce(2, "OK?"));
  EXPECT_TRUE(TGCOMM::RemoteItemOnce("A"));
  EXPECT_TRUE(TGCOMM::RemoteLedOnce(1, 0));
  // Scripted after the first LED call has been answered, so the refusal meets the second one.
  engine_->Script("RL", {"#RL:CMDERROR"});
  EXPECT_FALSE(TGCOMM::RemoteLedOnce(1, 1));
  EXPECT_EQ(engine_->Lines(), (Lines{"*RD:02:4F4B3F", "*RI:41", "*RL:01:00", "*RL:01:01"}));
  // Four calls make four connections: each helper opens its own link and closes it again,
  // including the one whose command is refused.
  EXPECT_EQ(engine_->Connections(), 4);
}

TEST_F(GCommLptTest, ProtocolLogOfAMove) {
  TGComm_Lpt g;
  ASSERT_TRUE(g.Open());
  ASSERT_TRUE(g.LineXY(1.5, -2, 600));
  g.Close();
  // The logged request keeps its own carriage return and the log adds its line end, hence "\r\r\n"
  // after each S: entry. Each operation's text comes before the exchange it describes, so a log
  // that breaks off still shows what was attempted.
  EXPECT_EQ(LogText(),
            "speed f = 600.000\r\n"
            "S:*SS:000927C0\r\r\nR:#SS:OK\r\n"
            "line xy = 1.500,-2.000\r\n"
            "S:*ML:000005DC:FFFFF830:00000000:00000000\r\r\nR:#ML:OK\r\n"
            "S:*GS\r\r\nR:#GS:OK:00\r\n");
}

TEST_F(GCommLptTest, OnlyTheFirstOfTwoOpenObjectsLogs) {
  TGComm_Lpt first, second;
  ASSERT_TRUE(first.Open());
  // The first object to open holds the log. The second one opens and works without it, and its
  // text is dropped without an error.
  ASSERT_TRUE(second.Open());
  first.WriteLog("first");
  second.WriteLog("second");
  first.Close();
  second.Close();
  EXPECT_EQ(LogText(), "first\r\n");
}

// A pendant text from another thread while the owner holds the command lock
// through a whole motion: it returns at once and reaches the engine before
// the next status poll.
TEST_F(GCommLptTest, PendantTextDuringAMotionIsQueuedAndSentBeforeTheNextPoll) {
  TGComm_Lpt g;
  ASSERT_TRUE(g.Open());
  engine_->Script("GS", {"#GS:OK:01", "#GS:OK:01", "#GS:OK:00"});
  int polls = 0;
  engine_->OnRequest([&](const std::string& line) {
    // Acts on the first poll alone, while MoveXY is still waiting for the answer. Both calls
    // return true although nothing has been sent yet.
    if (line == "*GS" && ++polls == 1) {
      EXPECT_TRUE(g.RemoteDisplay(1, "A"));   // queued
      EXPECT_TRUE(g.RemoteDisplay(1, "AB"));  // replaces it
    }
  });
  EXPECT_TRUE(g.MoveXY(1, 0));
  // Removes the callback before the locals it refers to go out of scope.
  engine_->OnRequest(nullptr);
  g.Close();
  // A single RD line appears, with 4142 for "AB": the queue holds the newest text, so the earlier
  // "A" does not reach the engine.
  EXPECT_EQ(engine_->Lines(),
            (Lines{"*MV:000003E8:00000000:00000000:00000000", "*GS", "*RD:01:4142", "*GS", "*GS"}));
}

// The same during a short exchange that is no motion: the text goes out as
// the lock is let go, never later and never lost.
TEST_F(GCommLptTest, PendantTextDuringAShortExchangeGoesOutAtTheEnd) {
  TGComm_Lpt g;
  ASSERT_TRUE(g.Open());
  engine_->OnRequest([&](const std::string& line) {
    if (line == "*GP") {
      EXPECT_TRUE(g.RemoteDisplay(0, "X"));
    }
  });
  double x, y, z, a;
  EXPECT_TRUE(g.GetPosition(x, y, z, a));
  engine_->OnRequest(nullptr);
  // A further command after the read shows where the text went: it has to lie between GP and PC,
  // not behind the next exchange.
  EXPECT_TRUE(g.SpindleOff());
  g.Close();
  EXPECT_EQ(engine_->Lines(), (Lines{"*GP", "*RD:00:58", "*PC:0:0"}));
}

// Two real threads: the owner runs motions while another thread puts texts
// on the pendant; neither blocks the other and every text reaches the engine
// (the last one of a burst at least).
TEST_F(GCommLptTest, PendantTextsFromAnotherThreadNeverDeadlock) {
  TGComm_Lpt g;
  ASSERT_TRUE(g.Open());
  constexpr int kMoves = 20;
  // One "moving" and one "ended" status are scripted per move, so there is a wait between polls in
  // which a text from the other thread can go out.
  for (int k = 0; k < kMoves; ++k) engine_->Script("GS", {"#GS:OK:01", "#GS:OK:00"});
  std::atomic<bool> done{false};
  std::thread pendant([&] {
    int n = 0;
    while (!done.load()) {
      std::string text = "T";
      text += std::to_string(n++ % 10);
      g.RemoteDisplay(0, text);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Sent after the last motion has returned. It gives the test a known final text, whatever the
    // timing of the loop was.
    g.RemoteDisplay(0, "END");
  });
  // EXPECT rather than ASSERT matters here: leaving the test early would destroy a thread that has
  // not been joined, and that terminates the whole program.
  for (int k = 0; k < kMoves; ++k) EXPECT_TRUE(g.MoveZ(k));
  done = true;
  // The join has to come before Close, because the other thread still uses the link for its final
  // text.
  pendant.join();
  g.Close();
  Lines lines = engine_->Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "*RD:00:454E44");
  int moves = 0;
  // Counts the lines that begin with "*MV:". The number of text lines depends on timing, so the
  // test checks just the moves and the last line.
  for (const auto& l : lines) moves += l.rfind("*MV:", 0) == 0;
  EXPECT_EQ(moves, kMoves);
}

// A cancel from another thread in the middle of a motion takes no lock: it
// reaches the engine at the next poll.
TEST_F(GCommLptTest, CancelDuringAMotionIsSentAtTheNextPoll) {
  TGComm_Lpt g;
  ASSERT_TRUE(g.Open());
  engine_->Script("GS", {"#GS:OK:01", "#GS:OK:FFFFFFFF"});
  engine_->Script("GE", {"#GE:OK:80000000"});
  engine_->Script("GP", {"#GP:OK:000001F4:00000000:00000000:00000000"});
  bool cancelled = false;
  engine_->OnRequest([&](const std::string& line) {
    // The flag limits the cancel to the first poll. The second poll also passes through here and
    // would otherwise raise a new request, which could still be pending at the check below.
    if (line == "*GS" && !cancelled) {
      g.RequestCancel();
      cancelled = true;
    }
  });
  EXPECT_FALSE(g.MoveXY(1, 0));
  engine_->OnRequest(nullptr);
  EXPECT_EQ(g.ErrorCode, kGCommCancelled);
  EXPECT_EQ(g.TargetX, 500);  // where the machine stopped, not where it was sent
  EXPECT_FALSE(g.IsCancelRequested());
  g.Close();
  // MC stands between the two polls: the request made during the first one is sent before the
  // second, without waiting for the motion to end.
  EXPECT_EQ(engine_->Lines(), (Lines{"*MV:000003E8:00000000:00000000:00000000", "*GS", "*MC",
                                     "*GS", "*GE", "*GP"}));
}

// The trace lines the operations write between their exchanges.
TEST_F(GCommLptTest, TraceLinesOfTheOperations) {
  engine_->Script("GD", {"#GD:OK:000F4240:000000C8:000F4240:000000C8:0007A120:00000064:"
                         "00057E40:00000000:000927C0:0000012C:00061A80:000000FA"});
  TGComm_Lpt g;
  ASSERT_TRUE(g.Open());
  double v[12];
  ASSERT_TRUE(g.GetDriveData(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10],
                             v[11]));
  ASSERT_TRUE(g.MoveZ(2));
  ASSERT_TRUE(g.HelixCW(true, true, true, 1, 0.5, -1, 0.25, 120));
  ASSERT_TRUE(g.ArcCCW(1, 1, 0, 1, 120));
  ASSERT_TRUE(g.TouchProbe(2, -1, 0, true, -3.5));
  ASSERT_TRUE(g.TouchProbe(2, 1, 0, false, 9));
  ASSERT_TRUE(g.SpindleOn(8000));
  ASSERT_TRUE(g.SpindleOff());
  ASSERT_TRUE(g.EngineReport("r.txt", true));
  const double pts[2] = {1, 1};
  ASSERT_TRUE(g.PolyLine(1, pts, 60));
  g.Close();
  std::string trace;
  // Keeps the operations' own text. The exchanges are dropped by their S: and R: prefixes, and the
  // empty lines that their doubled carriage returns can leave are dropped too.
  for (const auto& line : plat::split_lines(LogText()))
    if (line.rfind("S:", 0) != 0 && line.rfind("R:", 0) != 0 && !line.empty()) trace += line + "\n";
  // Compared word for word, so a change to a trace text must be repeated here. The probe lines
  // print the limit flag as -1 or 0, and without a limit the value is logged as 0.000 even though
  // 9 was passed, matching the zero that goes to the engine.
  EXPECT_EQ(trace,
            "max speed: x=1000.000mm/min, y = 1000.000mm/min, z = 500.000mm/min, a = 360.000mm/min, "
            "line = 600.000mm/min, arc = 400.000mm/min\n"
            "accel time: x=0.200sec, y = 0.200sec, z = 0.100sec, a = 0.000sec, line = 0.300sec, "
            "arc = 0.250sec\n"
            "move z = 2.000\n"
            "speed f = 120.000\n"
            "apiral ij = 1.000,0.500, z = -1.000, step = 0.250\n"
            "top flat\n"
            "bottom flat\n"
            "move center\n"
            "speed f = 120.000\n"
            "arc xy = 1.000,1.000, ij = 0.000,1.000\n"
            "touch axis = 2, dir =-1, limit=-1:-3.500\n"
            "touch axis = 2, dir =1, limit=0:0.000\n"
            "spindle rpm = 8000\n"
            "spindle off\n"
            "append report r.txt\n"
            "speed f = 60.000\n"
            "poly line\n");
}
