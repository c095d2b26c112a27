// The 40 commands through DispatchCommand: field counts, guards, replies,
// and the faults the server mends (PR on a failed plan, PL's size, motion
// commands between the passes of an automatic function).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "morvik/core/tests/cmdserver_fixture.h"

using simtest::EngineFixture;

namespace {

struct Row {
  const char* line;
  const char* reply;
};

class CmdServerDispatch : public EngineFixture {
 protected:
  // The rows run in order on one engine, so a row sees the state that the rows before it left
  // behind; moving one can change its reply. EXPECT_EQ lets the remaining rows run after a
  // mismatch.
  void run_rows(const Row* rows, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(cmd(rows[i].line), rows[i].reply) << "line " << rows[i].line;
  }
};

TEST_F(CmdServerDispatch, BeforeEsMotionCommandsAnswerBusyAndQueriesStillAnswer) {
  // For motion commands the BUSY check comes before the field count: MV with three fields is BUSY
  // here but PRMERROR once ES has run. EE, GP and the pendant commands still report bad fields.
  // The GL reply holds the travel limits of TestStage, FFFFFC18 = -1000 and C350 = 50000 for each
  // axis.
  static const Row rows[] = {
      {"GS", "#GS:BUSY"},
      {"GE", "#GE:CMDERROR"},
      {"EE", "#EE:BUSY"},
      {"EE:1", "#EE:PRMERROR"},
      {"EP:0", "#EP:BUSY"},
      {"MC", "#MC:BUSY"},
      {"MR:0:1:0", "#MR:BUSY"},
      {"MS:0:1:0", "#MS:BUSY"},
      {"MV:0:0:0:0", "#MV:BUSY"},
      {"MV:0:0:0", "#MV:BUSY"},
      {"ML:0:0:0:0", "#ML:BUSY"},
      {"ME:0:0:0:0:0:0", "#ME:BUSY"},
      {"MP:0:0:0:0:0:0:0:0:0", "#MP:BUSY"},
      {"SS:1000", "#SS:BUSY"},
      {"SP:0:0:0:0", "#SP:BUSY"},
      {"PC:1:3E8", "#PC:BUSY"},
      {"SA", "#SA:BUSY"},
      {"CA:0", "#CA:BUSY"},
      {"PL:2", "#PL:BUSY"},
      {"PP:0:0:0:0", "#PP:BUSY"},
      {"P2:0:0", "#P2:BUSY"},
      {"PA:0:0:0:0:0:0", "#PA:BUSY"},
      {"PR", "#PR:BUSY"},
      {"FA", "#FA:BUSY"},
      {"FT:2:0:0:0:0", "#FT:BUSY"},
      {"GF", "#GF:BUSY"},
      {"EZ:1", "#EZ:BUSY"},
      {"OP:1:1", "#OP:BUSY"},
      {"SZ:1:1:5", "#SZ:BUSY"},
      {"GZ:1:1", "#GZ:BUSY"},
      {"GP", "#GP:OK:00000000:00000000:00000000:00000000"},
      {"GP:1", "#GP:PRMERROR"},
      {"GL", "#GL:OK:FFFFFC18:0000C350:FFFFFC18:0000C350:FFFFFC18:0000C350:FFFFFC18:0000C350"},
      {"RC", "#RC:OK:00000000"},
      {"RC:1", "#RC:PRMERROR"},
      {"RS:1:2:41:5", "#RS:PRMERROR"},
      {"RE:1", "#RE:PRMERROR"},
      {"RL:1", "#RL:PRMERROR"},
      {"RD:1", "#RD:PRMERROR"},
      {"RI", "#RI:PRMERROR"},
      {"GD:0", "#GD:PRMERROR"},
      {"ES:1", "#ES:PRMERROR"},
      {"OR:0", "#OR:PRMERROR"},
      {"XX", "#?"},
      {"", "#?"},
      {"G", "#?"},
      {"gs", "#?"},
  };
  run_rows(rows, std::size(rows));
}

TEST_F(CmdServerDispatch, AfterEsEveryCommandChecksItsFieldsAndAnswers) {
  ASSERT_EQ(cmd("ES"), "#ES:OK");
  // The order matters: ES comes first, and EE near the end turns the last replies into BUSY. C351
  // is 50001, one past the upper travel limit of 50000, hence LIMIT. SZ keeps the low 16 bits, so
  // 12345 reads back as 2345, and GZ extends the sign, so FFFF reads back as FFFFFFFF.
  static const Row rows[] = {
      {"ES", "#ES:BUSY"},
      {"GS", "#GS:OK:00"},
      {"GS:1", "#GS:PRMERROR"},
      {"GE", "#GE:OK:00000000"},
      {"GF", "#GF:OK:00000000"},
      {"GF:1", "#GF:PRMERROR"},
      {"MV:1:2:3", "#MV:PRMERROR"},
      {"ML:1:2:3:4:5", "#ML:PRMERROR"},
      {"MV:0:0:0:FFFF0000", "#MV:LIMIT"},
      {"ML:0:C351:0:0", "#ML:LIMIT"},
      {"ME:0:3:0:0:0:0", "#ME:PRMERROR"},
      {"ME:0:0:0:0:0:0", "#ME:LIMIT"},  // radius 0: the plan fails
      {"MP:0:0:0:0:0:C350:0:FFFFFC18:1F4", "#MP:LIMIT"},  // the spiral leaves the travel
      {"MP:0:0:0:0:0:3E8:0:FFFFFC18:0", "#MP:PRMERROR"},  // pitch 0
      {"MP:0:0:0:0:3:3E8:0:FFFFFC18:1F4", "#MP:PRMERROR"},  // plane 3
      {"MP:0:0:0:0:0:0:0:FFFFFC18:1F4", "#MP:LIMIT"},  // radius 0
      {"MR:4:0:0", "#MR:PRMERROR"},
      {"MR:0:4:0", "#MR:PRMERROR"},
      {"MS:4:0:0", "#MS:PRMERROR"},
      {"MS:0:3:0", "#MS:OK"},  // stop of an axis that does not move
      {"MR:0:3:0:1", "#MR:PRMERROR"},
      {"PC:1:FFFFFFFF", "#PC:PRMERROR"},
      {"PC:1", "#PC:PRMERROR"},
      {"PC:2:3E8", "#PC:OK"},
      {"SA", "#SA:OK"},
      {"CA:0", "#CA:OK"},
      {"SS:1000", "#SS:OK"},
      {"SS", "#SS:PRMERROR"},
      {"EZ:0", "#EZ:OK"},
      {"OP:1:2", "#OP:OK"},
      {"SZ:1:2:12345", "#SZ:OK"},
      {"GZ:1:2", "#GZ:OK:00002345"},
      {"SZ:1:2:FFFF", "#SZ:OK"},
      {"GZ:1:2", "#GZ:OK:FFFFFFFF"},
      {"SZ:1:2", "#SZ:PRMERROR"},
      {"FT:4:0:0:0:0", "#FT:PRMERROR"},
      {"FT:2:0:0:0", "#FT:PRMERROR"},
      {"FA:1", "#FA:PRMERROR"},
      {"PL", "#PL:PRMERROR"},
      {"PP:1:2:3", "#PP:PRMERROR"},
      {"PP:1:2:3:4:5", "#PP:PRMERROR"},
      {"P2:1", "#P2:PRMERROR"},
      {"P2", "#P2:PRMERROR"},
      {"PA:0:0:0:0:0", "#PA:PRMERROR"},
      {"PR:1", "#PR:PRMERROR"},
      {"EP:1", "#EP:OK"},
      {"EP", "#EP:PRMERROR"},
      {"MC", "#MC:OK"},
      {"MC:0", "#MC:PRMERROR"},
      {"SP:0:0:0:0", "#SP:OK"},
      {"EE", "#EE:OK"},
      {"EE", "#EE:BUSY"},
      {"GS", "#GS:BUSY"},
  };
  run_rows(rows, std::size(rows));
  // EE has taken the shutdown through to the back end's stop function; the commands after it add
  // no entry to the list.
  EXPECT_EQ(sim_.calls.back(), "Stop");
}

TEST_F(CmdServerDispatch, CommandWordOfThreeLettersRunsItsFirstTwoAndBadDigitsCountAsZero) {
  ASSERT_EQ(cmd("ES"), "#ES:OK");
  // "1G" reads as 0x10: the letter is a zero digit.
  EXPECT_EQ(cmd("SPX:1G:0:0:0"), "#SP:OK");
  // 0x10 is 16 um, and TestStage has 10 um per count. The position is kept in whole counts, so 16
  // um becomes 1 count and reads back as 10.
  EXPECT_EQ(ctrl_get_axis_position(0), 10);
  EXPECT_EQ(cmd("GSQ"), "#GS:OK:00");
}

TEST_F(CmdServerDispatch, GdReportsSpeedsAndRampTimes) {
  // GD needs no ES. The two ramps of an axis are cut to whole milliseconds before they are added:
  // 87.5 becomes 87, and twice that is 174 = AE, where adding first would give 175.
  const std::string r = cmd("GD");
  // X..A: 4000 Hz x 60 x 10 um = 2400000 um/min; (4000-500)/40000 s = 87 ms, twice.
  // LINE and ARC: 1200000 um/min; (1200000-30000)/3000000 s twice = 780 ms.
  EXPECT_EQ(r, "#GD:OK:00249F00:000000AE:00249F00:000000AE:00249F00:000000AE:00249F00:000000AE:"
               "00124F80:0000030C:00124F80:0000030C");
  EXPECT_EQ(r.size() + 1, 115u);  // with its CR, the longest reply
}

TEST_F(CmdServerDispatch, MotionGuardAndErrorStateAfterCancel) {
  ASSERT_EQ(cmd("ES"), "#ES:OK");
  ASSERT_EQ(cmd("MV:C350:0:0:0"), "#MV:OK");
  // Machine time advances just when the clock sleeps or run_ms is called. After these 5 ms the 50
  // mm move is still under way, and it cannot end while the rows below are being checked, however
  // slow the test runs.
  sim_.run_ms(5);
  static const Row busy[] = {
      {"MV:0:0:0:0", "#MV:BUSY"}, {"ML:0:0:0:0", "#ML:BUSY"},   {"ME:0:0:0:0:64:0", "#ME:BUSY"},
      {"PL:2", "#PL:BUSY"},       {"PP:0:0:0:0", "#PP:BUSY"},   {"P2:0:0", "#P2:BUSY"},
      {"PA:0:0:0:0:0:0", "#PA:BUSY"}, {"PR", "#PR:BUSY"},       {"SP:0:0:0:0", "#SP:BUSY"},
      {"EZ:0", "#EZ:BUSY"},       {"MR:0:1:0", "#MR:BUSY"},     {"FA", "#FA:BUSY"},
      {"FT:2:0:0:0:0", "#FT:BUSY"}, {"GF", "#GF:OK:00000001"}, {"GS", "#GS:OK:01"},
  };
  run_rows(busy, std::size(busy));
  EXPECT_EQ(cmd("MC"), "#MC:OK");
  // A cancelled motion ends with GS answering FFFFFFFF instead of 00, and GE then returns the
  // error word. wait_motion stops polling at any reply other than "#GS:OK:01", so it hands this
  // one back too.
  EXPECT_EQ(wait_motion(), "#GS:OK:FFFFFFFF");
  EXPECT_EQ(cmd("GE"), "#GE:OK:80000000");
}

TEST_F(CmdServerDispatch, MovesReachTheirTargets) {
  ASSERT_EQ(cmd("ES"), "#ES:OK");
  ASSERT_EQ(cmd("MV:1388:FFFFFE0C:3E8:0"), "#MV:OK");  // 5 mm, -0.5 mm, 1 mm
  EXPECT_EQ(wait_motion(), "#GS:OK:00");
  EXPECT_EQ(cmd("GP"), "#GP:OK:00001388:FFFFFE0C:000003E8:00000000");
  // Targets are absolute: the Z field of 0 takes that axis back from the 1 mm reached by the MV
  // before.
  ASSERT_EQ(cmd("ML:2710:7D0:0:0"), "#ML:OK");
  EXPECT_EQ(wait_motion(), "#GS:OK:00");
  EXPECT_EQ(cmd("GP"), "#GP:OK:00002710:000007D0:00000000:00000000");
  // A half circle in XY about (10 mm, 3 mm) ends at (10 mm, 4 mm).
  ASSERT_EQ(cmd("ME:1:0:2710:FA0:2710:BB8"), "#ME:OK");
  // The arc starts where the line ended, at (10 mm, 2 mm). Start and end both lie 1 mm from the
  // centre, which makes it a half circle.
  EXPECT_EQ(wait_motion(), "#GS:OK:00");
  EXPECT_EQ(cmd("GP"), "#GP:OK:00002710:00000FA0:00000000:00000000");
  // MS dir 7 runs toward LMTMIN; MR with MANREV set and dir 0 toward LMTMAX.
  ASSERT_EQ(cmd("MS:2:7:0"), "#MS:OK");
  // No stop command is sent and the simulated machine has no switches set, so the travel limit
  // LMTMIN = -1000 ends the jog. GS reports that as a normal end, not as an error.
  EXPECT_EQ(wait_motion(), "#GS:OK:00");
  EXPECT_EQ(ctrl_get_axis_position(2), -1000);
  StageAttribute st = simtest::TestStage();
  // MANREV is changed for axis 3 alone, and direction 0 now takes it up to LMTMAX = 50000.
  st.axis[3].MANREV = 1;
  ASSERT_EQ(SetStageAttribute(st), 0);
  ASSERT_EQ(cmd("MR:3:0:0"), "#MR:OK");
  EXPECT_EQ(wait_motion(), "#GS:OK:00");
  EXPECT_EQ(ctrl_get_axis_position(3), 50000);
}

// A back end that cannot read its counts (the hardware run ended by the jog
// dialog) must not hand out zeros as a position.
TEST_F(CmdServerDispatch, GpRefusesWhenTheBackEndCannotReadThePositions) {
  ASSERT_EQ(cmd("ES"), "#ES:OK");
  ASSERT_EQ(cmd("MV:1388:0:3E8:0"), "#MV:OK");
  EXPECT_EQ(wait_motion(), "#GS:OK:00");
  ASSERT_EQ(cmd("EE"), "#EE:OK");
  EXPECT_EQ(cmd("GP"), "#GP:OK:00001388:00000000:000003E8:00000000");  // this back end still answers
  // The back end must be closed before its table is changed and opened again, because a second
  // open is refused while one is active. The first round has a function that returns false, the
  // second has none at all; GP must answer CMDERROR to both.
  ASSERT_TRUE(CloseBackend());
  table_.BackendGetPosition = [](std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*) { return false; };
  ASSERT_TRUE(OpenBackendTable(&table_));
  EXPECT_EQ(cmd("GP"), "#GP:CMDERROR");
  ASSERT_TRUE(CloseBackend());
  table_.BackendGetPosition = nullptr;
  ASSERT_TRUE(OpenBackendTable(&table_));
  EXPECT_EQ(cmd("GP"), "#GP:CMDERROR");
}

TEST_F(CmdServerDispatch, PendantCommandsDecodeTheirTextsAndRefuseWithoutAWindow) {
  // The text travels as pairs of hex digits: 41 42 43 is "ABC". These commands work without ES.
  EXPECT_EQ(cmd("RD:1:414243"), "#RD:OK");
  EXPECT_EQ(sim_.calls.back(), "Display 1 ABC");
  // An empty text field reaches the back end as a null pointer, which the fake notes as "(none)".
  EXPECT_EQ(cmd("RD:2:"), "#RD:OK");
  EXPECT_EQ(sim_.calls.back(), "Display 2 (none)");
  EXPECT_EQ(cmd("RI:58595"), "#RI:OK");  // the odd digit is dropped
  EXPECT_EQ(sim_.calls.back(), "Item XY");
  EXPECT_EQ(cmd("RL:1:1"), "#RL:OK");    // no LED slot: nothing to do
  // No status window takes the pendant requests.
  EXPECT_EQ(cmd("RS"), "#RS:BUSY");
  // The fields are well formed, so the answer is BUSY for the absent window. The RS row with bad
  // fields in the test before ES gets PRMERROR instead.
  EXPECT_EQ(cmd("RS:2:1:30423044"), "#RS:BUSY");
  EXPECT_EQ(cmd("RE"), "#RE:CMDERROR");
}

TEST_F(CmdServerDispatch, SpindleWordsReachTheBackEnd) {
  ASSERT_EQ(cmd("ES"), "#ES:OK");
  EXPECT_EQ(cmd("PC:2:3E8"), "#PC:OK");
  EXPECT_EQ(cmd("PC:1:0"), "#PC:OK");  // speed 0 switches off
  // The fake notes on, reverse and rpm in that order: PC:2 means reverse, and 3E8 is 1000 rpm.
  EXPECT_EQ(sim_.calls[sim_.calls.size() - 2], "Spindle 1 1 1000");
  EXPECT_EQ(sim_.calls.back(), "Spindle 0 0 0");
}

TEST_F(CmdServerDispatch, PointListAppendsUpToItsCapacity) {
  ASSERT_EQ(cmd("ES"), "#ES:OK");
  EXPECT_EQ(cmd("PP:0:0:0:0"), "#PP:LIMIT");  // no list yet
  ASSERT_EQ(cmd("PL:2"), "#PL:OK");
  // LIMIT does not undo the whole command. The points 3E8 and 7D0 fill the two places and stay,
  // which is why the PR below ends at X = 7D0.
  EXPECT_EQ(cmd("PP:3E8:0:0:0:7D0:0:0:0:BB8:0:0:0"), "#PP:LIMIT");  // third point has no room
  EXPECT_EQ(cmd("PA:0:0:0:0:0:0"), "#PA:LIMIT");
  ASSERT_EQ(cmd("PR"), "#PR:OK");
  EXPECT_EQ(wait_motion(), "#GS:OK:00");
  EXPECT_EQ(cmd("GP"), "#GP:OK:000007D0:00000000:00000000:00000000");
  // Points outside the travel: the first stays, the rest is refused.
  ASSERT_EQ(cmd("PL:4"), "#PL:OK");
  // P2 takes pairs of X and Y. The point (0, 0) is stored, the second lies at Y = -65536 and is
  // refused, and the valid third one is dropped with it. Ending at 0 also shows that PL:4
  // discarded the earlier list.
  EXPECT_EQ(cmd("P2:0:0:0:FFFF0000:0:0"), "#P2:LIMIT");
  ASSERT_EQ(cmd("PR"), "#PR:OK");
  EXPECT_EQ(wait_motion(), "#GS:OK:00");
  EXPECT_EQ(cmd("GP"), "#GP:OK:00000000:00000000:00000000:00000000");
}

TEST_F(CmdServerDispatch, PlRefusesSizesItCannotHaveAndKeepsNoCapacity) {
  ASSERT_EQ(cmd("ES"), "#ES:OK");
  ASSERT_EQ(cmd("PL:4"), "#PL:OK");
  // 00100001 is one more than the largest size accepted, 00100000 = 1048576 points.
  for (const char* n : {"PL:FFFFFFFF", "PL:0AAAAAAB", "PL:00100001"}) {
    EXPECT_EQ(cmd(n), "#PL:CMDERROR") << n;
    // The refused PL has also discarded the list of four made before, so there is no room even for
    // one point.
    EXPECT_EQ(cmd("P2:0:0"), "#P2:LIMIT") << n;
  }
  EXPECT_EQ(cmd("PL:00100000"), "#PL:OK");
  EXPECT_EQ(cmd("PL:0"), "#PL:OK");
  EXPECT_EQ(cmd("P2:0:0"), "#P2:LIMIT");
}

TEST_F(CmdServerDispatch, PrAnswersLimitWhenThePlanFails) {
  ASSERT_EQ(cmd("ES"), "#ES:OK");
  ASSERT_EQ(cmd("PL:3"), "#PL:OK");
  ASSERT_EQ(cmd("P2:3E8:0"), "#P2:OK");
  // An arc of plane 3, then an arc whose chords leave the travel.
  ASSERT_EQ(cmd("PA:0:3:7D0:0:5DC:0"), "#PA:OK");
  // PA stored the arc without checking its plane, unlike ME and MP, which refuse plane 3 at once.
  // The error therefore shows up when PR makes the plan, and GS still answers 00 afterwards
  // because no motion began.
  EXPECT_EQ(cmd("PR"), "#PR:LIMIT");
  EXPECT_EQ(cmd("GS"), "#GS:OK:00");
  EXPECT_EQ(cmd("PR"), "#PR:LIMIT");  // planned again, fails again
  ASSERT_EQ(cmd("PL:2"), "#PL:OK");
  ASSERT_EQ(cmd("P2:0:0"), "#P2:OK");
  ASSERT_EQ(cmd("PA:1:0:4E20:0:2710:0"), "#PA:OK");  // half circle below y = -1 mm
  // The arc runs from (0, 0) to (20 mm, 0) about (10 mm, 0). Both ends are inside the travel, but
  // its lowest point is at y = -10 mm, well past the limit of -1 mm.
  EXPECT_EQ(cmd("PR"), "#PR:LIMIT");
  EXPECT_EQ(cmd("GP"), "#GP:OK:00000000:00000000:00000000:00000000");
}

TEST_F(CmdServerDispatch, SecondPrRepeatsThePlanOnlyFromItsStart) {
  ASSERT_EQ(cmd("ES"), "#ES:OK");
  ASSERT_EQ(cmd("PL:2"), "#PL:OK");
  ASSERT_EQ(cmd("PP:3E8:3E8:0:0:7D0:0:0:0"), "#PP:OK");
  ASSERT_EQ(cmd("PR"), "#PR:OK");
  EXPECT_EQ(wait_motion(), "#GS:OK:00");
  EXPECT_EQ(cmd("GP"), "#GP:OK:000007D0:00000000:00000000:00000000");
  // The plan was made from the origin, so the machine goes back there before PR is sent again
  // without a new PL or PP.
  ASSERT_EQ(cmd("MV:0:0:0:0"), "#MV:OK");
  EXPECT_EQ(wait_motion(), "#GS:OK:00");
  ASSERT_EQ(cmd("PR"), "#PR:OK");
  EXPECT_EQ(wait_motion(), "#GS:OK:00");
  EXPECT_EQ(cmd("GP"), "#GP:OK:000007D0:00000000:00000000:00000000");
}

TEST_F(CmdServerDispatch, ReportCommandCreatesAndAppends) {
  const std::string path = (dir_ / "report.txt").string();
  std::string hexname;
  // The path is sent as hex digits because a colon in it would otherwise split the field. The
  // unsigned char matters: a signed byte above 7F would be widened to FFFFFFxx and would no longer
  // fit in two digits.
  for (unsigned char c : path) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", c);
    hexname += b;
  }
  ASSERT_TRUE(plat::write_file_atomic(path, "OPERATOR\r\n"));
  EXPECT_EQ(cmd("OR:1:" + hexname), "#OR:OK");
  std::string text;
  ASSERT_TRUE(plat::read_file(path, text));
  // rfind with position 0 matches just at the start of the text, so this checks that OR:1 kept the
  // old contents in front of the report. OR:0 below replaces them.
  EXPECT_EQ(text.rfind("OPERATOR\r\n", 0), 0u);
  EXPECT_NE(text.find(" CONFIGRATION\r\n"), std::string::npos);
  EXPECT_EQ(cmd("OR:0:" + hexname), "#OR:OK");
  ASSERT_TRUE(plat::read_file(path, text));
  EXPECT_EQ(text.find("OPERATOR"), std::string::npos);
  const std::string missing = "2F6E6F2F737563682F6469722F72";  // "/no/such/dir/r"
  EXPECT_EQ(cmd("OR:0:" + missing), "#OR:CMDERROR");
}

}  // namespace

namespace {

// RC answers what the shell registered at start, and 0 again once it is
// gone, as in an engine without its shell.
TEST_F(CmdServerDispatch, RcReadsTheRegisteredDialogResult) {
  // Clears the registered function however the test body is left, so that it does not carry over
  // into later tests.
  struct Unregister {
    ~Unregister() { SetRemoteDialogResultSource(nullptr); }
  } unregister;
  SetRemoteDialogResultSource([]() -> std::uint32_t { return 0x80000004u; });
  EXPECT_EQ(cmd("RC"), "#RC:OK:80000004");
  EXPECT_EQ(cmd("RC:1"), "#RC:PRMERROR");
  SetRemoteDialogResultSource(nullptr);
  EXPECT_EQ(cmd("RC"), "#RC:OK:00000000");
}

TEST(CmdServerParsers, FieldParsersOfTheDialogsAndTheTextCommands) {
  struct Mm {
    const char* text;
    std::int32_t um;
  };
  // Of several signs the last one counts, so "-+3" is 3000. Commas are skipped and digits after
  // the third decimal are dropped: "1,2.3456" gives 12345. Parsing ends at the first other
  // character, and values too large for 32 bits are held at the nearest limit.
  const Mm mm[] = {
      {"1.5", 1500},     {"-1.5", -1500},  {"+-+2", 2000},   {"-+3", 3000},  {"1,2.3456", 12345},
      {".25", 250},      {"7.", 7000},     {"0.1x9", 100},   {"", 0},        {"abc", 0},
      {"-0.001", -1},    {"2147483", 2147483000}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
  };
  for (const Mm& c : mm) EXPECT_EQ(ParseMillimetres(c.text), c.um) << c.text;
  // At most four digits are used, so the 5 is ignored. ParseHex2 likewise stops after two.
  EXPECT_EQ(ParseHex4("12345"), 0x1234u);
  EXPECT_EQ(ParseHex4("1G"), 0x10u);
  EXPECT_EQ(ParseHex4("ab"), 0xABu);
  EXPECT_EQ(ParseHex2("FFF"), 0xFFu);
  EXPECT_EQ(ParseHex2(""), 0u);

  // Four digits make one UTF-16 unit. The decoders hand back an array that the caller must free
  // with delete[], which unique_ptr of an array type does.
  std::unique_ptr<char16_t[]> w(DecodeHexUtf16("30423044004"));  // a trailing partial unit is dropped
  ASSERT_TRUE(w);
  EXPECT_EQ(std::u16string(w.get()), u"\u3042\u3044");
  std::unique_ptr<char[]> b(DecodeHexBytes("2F746D702F617"));
  ASSERT_TRUE(b);
  EXPECT_STREQ(b.get(), "/tmp/a");
  // Empty input still gives an allocated, terminated string, not a null pointer.
  std::unique_ptr<char[]> e(DecodeHexBytes(""));
  ASSERT_TRUE(e);
  EXPECT_STREQ(e.get(), "");
}

TEST(CmdServerParsers, SplitFieldsKeepsEmptyFieldsAndStopsAtControlBytes) {
  char line[] = "MV:1::\t3:";
  int argc = 0;
  char** argv = nullptr;
  ASSERT_TRUE(SplitFields(line, &argc, &argv));
  ASSERT_EQ(argc, 5);
  EXPECT_STREQ(argv[0], "MV");
  EXPECT_STREQ(argv[1], "1");
  EXPECT_STREQ(argv[2], "");
  // A tab is turned into a blank and stays in its field; it neither splits the line nor ends it.
  // The colon at the end adds one more empty field, which makes five.
  EXPECT_STREQ(argv[3], " 3");
  EXPECT_STREQ(argv[4], "");
  // The pointer array belongs to the caller and has to be freed before argv is used for the next
  // line.
  delete[] argv;
  char cut[] = "GP:1\xE9:2";
  ASSERT_TRUE(SplitFields(cut, &argc, &argv));
  // The byte E9 ends the line, so the ":2" after it is lost, while the 1 in front of it is kept.
  EXPECT_EQ(argc, 2);
  EXPECT_STREQ(argv[1], "1");
  delete[] argv;
}

}  // namespace
