// Tests of the AXIS and LINKEDAXIS sections, the live records and the unit
// conversion: defaults, hex parsing, the empty-key and zero-value stops, the
// write-read round trip, and conversions that need 64 bits.
#include "morvik/core/axisconfig.h"

#include <cstring>
#include <limits>
#include <vector>

#include "config_fixture.h"
#include "morvik/core/ctrl.h"

namespace {

// The axis records set through the module outlive a single test, so the fixture puts both defaults
// back after each one. Without that, a resolution such as 200 counts per 1000 um would carry over
// into the conversions of the next test.
class AxisConfig : public ConfigFixture {
 protected:
  void TearDown() override {
    SetStageAttribute(DefaultStageAttribute());
    SetLinkedAxisAttribute(DefaultLinkedAxisAttribute());
    ConfigFixture::TearDown();
  }
  // A record in which every field differs from its default.
  static StageAttribute junk() {
    // Every byte becomes 0x5A, so an untouched 32-bit field reads 0x5A5A5A5A. A test can then tell
    // a key that was skipped from one that was given its default.
    StageAttribute r;
    std::memset(&r, 0x5A, sizeof r);
    return r;
  }
};

// Field by field; the pad bytes carry nothing.
bool same(StageAttribute a, StageAttribute b) {
  // Both records arrive by value, so clearing the pads changes only the copies. The byte compare
  // below depends on it: a new field that brings in further padding must have that padding cleared
  // here too, or equal records may compare as different.
  for (StageAttribute* r : {&a, &b}) {
    for (AxisAttribute& x : r->axis) {
      std::memset(x.pad0, 0, sizeof x.pad0);
      x.pad1 = 0;
    }
  }
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The value moves up four bits for every character, and one that is no hex digit shifts in a zero:
// "1g" gives 0x1, then 0x10. Digits beyond eight push the oldest ones out, so "123456789A" loses
// its leading 12.
TEST(ParseHexField, ShiftsInEveryCharacter) {
  struct {
    const char* text;
    std::uint32_t value;
  } cases[] = {
      {"1F4", 500},          {"1f4", 500},         {"0000000A", 10},          {"123456789A", 0x3456789A},
      {"FFFFFFFF", ~0u},     {"", 0},              {"zz", 0},                 {"1g", 0x10},
      {" 12", 0x012},        {"-1", 0x01},         {"05F5E0FF", 99999999},    {"80000000", 0x80000000},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseHexField(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(ParseHexField(nullptr), 0u);
}

TEST_F(AxisConfig, MissingFileOrSectionGivesDefaults) {
  // The null entry means that no file is written and has to come first, because the second pass
  // creates the file. That second file holds a real key name under the wrong section, whose 5 must
  // not be picked up.
  for (const char* text : {static_cast<const char*>(nullptr), "[OTHER]\r\nAXIS0RESLEN=5\r\n"}) {
    if (text) write_cfg(text);
    StageAttribute r = junk();
    ASSERT_TRUE(AxisConfigRead(cfg_.c_str(), r));
    EXPECT_TRUE(same(r, DefaultStageAttribute()));
    for (const AxisAttribute& a : r.axis) {
      EXPECT_EQ(a.physical, 1000u);
      EXPECT_EQ(a.logical, 1000u);
      EXPECT_EQ(a.LMTMIN, 0);
      EXPECT_EQ(a.LMTMAX, 99999999);
      EXPECT_EQ(a.FRQTOP, 1000u);
      EXPECT_EQ(a.LMTENA, 1);
      EXPECT_EQ(a.MANREV, 0);
      EXPECT_EQ(a.FRQACC, 100u);
      EXPECT_EQ(a.FRQREM, 1000u);
    }
    EXPECT_EQ(r.BLSPD, 100u);
  }
  // The file left by the loop has only [OTHER], so this read meets a file without its section and
  // must fill in the linked defaults as well.
  LinkedAxisAttribute l;
  std::memset(&l, 0x5A, sizeof l);
  ASSERT_TRUE(LinkedAxisConfigRead(cfg_.c_str(), l));
  for (const LinkedSpeedSet* s : {&l.LINE, &l.ARC}) {
    EXPECT_EQ(s->STA, 10000u);
    EXPECT_EQ(s->END, 10000u);
    EXPECT_EQ(s->MAX, 360000u);
    EXPECT_EQ(s->ACC, 360000u);
    EXPECT_EQ(s->DEA, 360000u);
  }
}

TEST_F(AxisConfig, ValuesAreHexAndNamesMatchWithoutCase) {
  // Limits are signed but stored as their 32-bit pattern: FFFFFC18 is 1000 below 2^32 and so reads
  // as -1000. BLSPD=32 is hex too and means 50.
  write_cfg(
      "[axis]\r\naxis0frqtop=1F4\r\nAXIS1FRQTOP=123456789A\r\nAXIS2LMTMIN=FFFFFC18\r\n"
      "AXIS3LMTENA=00000000\r\nAXIS3DRV2P=2\r\nBLSPD=32\r\n");
  StageAttribute r = junk();
  ASSERT_TRUE(AxisConfigRead(cfg_.c_str(), r));
  EXPECT_EQ(r.axis[0].FRQTOP, 500u);
  EXPECT_EQ(r.axis[1].FRQTOP, 0x3456789Au);
  EXPECT_EQ(r.axis[2].LMTMIN, -1000);
  EXPECT_EQ(r.axis[3].LMTENA, 0);
  EXPECT_EQ(r.axis[3].DRV2P, 1);  // booleans store value != 0
  EXPECT_EQ(r.BLSPD, 0x32u);
}

TEST_F(AxisConfig, OverlongValueIsCutToTheBuffer) {
  // 71 characters: the 64-character buffer keeps the first 63, whose last
  // eight digits are DEADBEEF.
  // Appended, not joined with '+': GCC 12 warns of the inlined join.
  std::string text = "[AXIS]\r\nAXIS0FRQTOP=";
  text.append(55, '0');
  text += "DEADBEEF12345678\r\n";
  write_cfg(text);
  StageAttribute r = DefaultStageAttribute();
  ASSERT_TRUE(AxisConfigRead(cfg_.c_str(), r));
  // Had the whole text been parsed, the last eight digits would have won and the result would be
  // 0x12345678.
  EXPECT_EQ(r.axis[0].FRQTOP, 0xDEADBEEFu);
}

TEST_F(AxisConfig, EmptyOrRefusedKeyStopsTheRead) {
  // Key order per axis: RESLEN RESCNT LMTMIN LMTMAX LMTENA FRQSTA FRQTOP ...
  struct {
    const char* line;
    const char* log;
  } cases[] = {
      {"AXIS1FRQTOP=", "AxisConfigRead: AXIS1FRQTOP empty\n"},
      {"AXIS1FRQTOP=   ", "AxisConfigRead: AXIS1FRQTOP empty\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A missing key takes its default, but a key that is present and empty, or only blanks, ends
    // the read with false. FRQSTA stands before LMTMAX in this file, yet both are stored, since
    // the reader asks for keys in its own order and not in that of the lines.
    write_cfg(std::string("[AXIS]\r\nAXIS1FRQSTA=7\r\nAXIS1LMTMAX=10\r\n") + c.line + "\r\nAXIS1FRQSTP=9\r\n");
    StageAttribute r = junk();
    EXPECT_FALSE(AxisConfigRead(cfg_.c_str(), r));
    EXPECT_EQ(take_log(), c.log);
    EXPECT_EQ(r.axis[0].physical, 1000u);  // axis 0 read completely
    EXPECT_EQ(r.axis[0].BCKLSH, 0u);
    EXPECT_EQ(r.axis[1].LMTMAX, 0x10);     // before the key: new values
    EXPECT_EQ(r.axis[1].FRQSTA, 7u);
    EXPECT_EQ(r.axis[1].FRQTOP, 0x5A5A5A5Au);  // the key and after: untouched
    EXPECT_EQ(r.axis[1].FRQSTP, 0x5A5A5A5Au);
    EXPECT_EQ(r.axis[2].physical, 0x5A5A5A5Au);
    EXPECT_EQ(r.BLSPD, 0x5A5A5A5Au);
  }
}

// A zero is refused for the two resolution values, which serve as divisors in the conversions, and
// for the two rates.
TEST_F(AxisConfig, ZeroResolutionOrRateIsRefusedOnRead) {
  for (const char* key : {"AXIS2RESLEN", "AXIS2RESCNT", "AXIS2FRQACC", "AXIS2FRQDAC"}) {
    SCOPED_TRACE(key);
    write_cfg(std::string("[AXIS]\r\n") + key + "=00000000\r\n");
    StageAttribute r = junk();
    EXPECT_FALSE(AxisConfigRead(cfg_.c_str(), r));
    EXPECT_EQ(take_log(), std::string("AxisConfigRead: ") + key + " == 0 refused\n");
    EXPECT_EQ(r.axis[1].FRQAUT, 100u);
    // Holds for all four keys: the first three stop the read before it gets to FRQDAC, and a
    // refused FRQDAC is itself not stored.
    EXPECT_EQ(r.axis[2].FRQDAC, 0x5A5A5A5Au);
  }
  for (const char* key : {"LINEACC", "LINEDEA", "ARCACC", "ARCDEA"}) {
    SCOPED_TRACE(key);
    write_cfg(std::string("[LINKEDAXIS]\r\n") + key + "=0\r\n");
    // Starting from the defaults means that a zero found afterwards can only have come from the
    // refused key.
    LinkedAxisAttribute l = DefaultLinkedAxisAttribute();
    EXPECT_FALSE(LinkedAxisConfigRead(cfg_.c_str(), l));
    EXPECT_NE(l.LINE.ACC, 0u);
    EXPECT_NE(l.ARC.DEA, 0u);
  }
}

TEST_F(AxisConfig, LinkedReadStopsAtEmptyKeyInFileOrder) {
  // Per set: STA END ACC DEA MAX.
  write_cfg("[LINKEDAXIS]\r\nLINESTA=1\r\nLINEEND=2\r\nLINEACC=3\r\nLINEDEA=\r\nLINEMAX=5\r\n");
  LinkedAxisAttribute l;
  std::memset(&l, 0x5A, sizeof l);
  EXPECT_FALSE(LinkedAxisConfigRead(cfg_.c_str(), l));
  EXPECT_EQ(l.LINE.STA, 1u);
  EXPECT_EQ(l.LINE.END, 2u);
  EXPECT_EQ(l.LINE.ACC, 3u);
  EXPECT_EQ(l.LINE.DEA, 0x5A5A5A5Au);
  // MAX is the third member of the record but the last key to be read, so an empty DEA leaves it
  // untouched although the file gives it a value.
  EXPECT_EQ(l.LINE.MAX, 0x5A5A5A5Au);
  EXPECT_EQ(take_log(), "LinkedAxisConfigRead: LINEDEA empty\n");
}

TEST_F(AxisConfig, WriteThenReadKeepsRecordAndOtherLines) {
  write_cfg("; engine settings\r\n[MAIN]\r\nDEBUG=00000001\r\n[AXIS]\r\n; axes\r\nAXIS0RESLEN=1\r\n[REMOTE]\r\nX=1\r\n");
  StageAttribute w = DefaultStageAttribute();
  // Numbers vary with the axis so that values swapped between axes show up, and the flags follow
  // different patterns: AXISEN is set on axes 1 and 3, LMTENA is clear on axis 2 only, DRV2P is
  // set on axis 3 only.
  for (int i = 0; i < 4; ++i) {
    AxisAttribute& a = w.axis[i];
    a.AXISEN = static_cast<std::uint8_t>(i & 1);
    a.physical = 5000u + i;
    a.logical = 4096u * (i + 1);
    a.LMTMIN = -12345 * (i + 1);
    a.LMTMAX = 300000 + i;
    a.LMTENA = i == 2 ? 0 : 1;
    a.MANREV = 1;
    a.DRV2P = i == 3;
    a.FRQSTA = 50u + i;
    a.FRQTOP = 20000u + i;
    a.FRQSTP = 60u + i;
    a.FRQACC = 70000u + i;
    a.FRQDAC = 80000u + i;
    a.FRQREM = 900u + i;
    a.FRQSLW = 110u + i;
    a.FRQSEK = 120u + i;
    a.FRQAUT = 130u + i;
    a.BCKLSH = 15u * i;
  }
  // All 32 bits set, to prove that the full unsigned range survives the text form.
  w.BLSPD = 0xFFFFFFFF;
  ASSERT_TRUE(AxisConfigWrite(cfg_.c_str(), w));
  LinkedAxisAttribute lw{{1, 2, 3, 4, 5}, {0x10, 0x20, 0x30, 0x40, 0x50}};
  ASSERT_TRUE(LinkedAxisConfigWrite(cfg_.c_str(), lw));

  StageAttribute r = junk();
  ASSERT_TRUE(AxisConfigRead(cfg_.c_str(), r));
  EXPECT_TRUE(same(r, w));
  LinkedAxisAttribute lr{};
  ASSERT_TRUE(LinkedAxisConfigRead(cfg_.c_str(), lr));
  EXPECT_EQ(std::memcmp(&lr, &lw, sizeof lr), 0);

  std::string text = read_cfg();
  // rfind with position 0 matches only at the start of the text. The old AXIS0RESLEN=1 is replaced
  // where it stood, by 5000 as 00001388, while the comments and the section before it stay as they
  // were.
  EXPECT_EQ(text.rfind("; engine settings\r\n[MAIN]\r\nDEBUG=00000001\r\n[AXIS]\r\n; axes\r\nAXIS0RESLEN=00001388\r\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("AXIS0LMTMIN=FFFFCFC7\r\n"), std::string::npos);
  EXPECT_NE(text.find("AXIS1AXISEN=00000001\r\n"), std::string::npos);
  EXPECT_NE(text.find("[REMOTE]\r\nX=1\r\n"), std::string::npos);
  // The third value of the ARC set is 0x30, so the key follows the member's name and not the
  // position in which it is read.
  EXPECT_NE(text.find("ARCMAX=00000030\r\n"), std::string::npos);

  // Flags other than 0 and 1 are written as 1.
  StageAttribute odd = w;
  // A record with such a flag does not come back identical: 7 is written as 1 and would be read as
  // 1.
  odd.axis[0].MANREV = 7;
  ASSERT_TRUE(AxisConfigWrite(cfg_.c_str(), odd));
  EXPECT_NE(read_cfg().find("AXIS0MANREV=00000001\r\n"), std::string::npos);
}

TEST_F(AxisConfig, WriteStopsAtFirstFailure) {
  std::string blocked = (dir_ / "no_such_dir" / "engine.cfg").string();
  EXPECT_FALSE(AxisConfigWrite(blocked.c_str(), DefaultStageAttribute()));
  // The log holds this one line and nothing more, which shows that no further key was tried after
  // the first failed.
  EXPECT_EQ(take_log(), "AxisConfigWrite: AXIS0RESLEN write error\n");
  EXPECT_FALSE(LinkedAxisConfigWrite(blocked.c_str(), DefaultLinkedAxisAttribute()));
}

TEST_F(AxisConfig, ConversionsTruncateTowardZeroIn64Bits) {
  // Counts are um x logical / physical, and um the reverse. On axis 0, 1234 x 200 / 1000 is 246.8
  // and gives 246, while -1234 gives -246 and not -247. On axis 1, 2000000000 x 99999 passes
  // through about 2 x 10^14 before the division brings it back into range.
  StageAttribute s = DefaultStageAttribute();
  s.axis[0].physical = 1000;
  s.axis[0].logical = 200;
  s.axis[1].physical = 100000;  // um x logical needs more than 32 bits
  s.axis[1].logical = 99999;
  s.axis[2].physical = 3;
  s.axis[2].logical = 4000000000u;  // beyond int32 as a factor
  s.axis[3].physical = 1;
  s.axis[3].logical = 1;
  ASSERT_TRUE(AxisConfigApply(s));
  struct {
    int axis;
    std::int32_t um;
    std::int32_t count;
  } to_count[] = {
      {0, 1234, 246},        {0, -1234, -246},      {0, 4, 0},  {0, -4, 0}, {0, 0, 0},
      {1, 2000000000, 1999980000}, {1, -2000000000, -1999980000},
      {2, 1, 1333333333},    {2, -1, -1333333333},
      {3, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()},
  };
  for (const auto& c : to_count) EXPECT_EQ(um_to_count(c.axis, c.um), c.count) << c.axis << " " << c.um;
  struct {
    int axis;
    std::int32_t count;
    std::int32_t um;
  } to_um[] = {{0, 247, 1235}, {0, -247, -1235}, {0, 1, 5}, {1, 1999980000, 2000000000},
               {2, 2000000000, 1}, {2, -2000000000, -1}};
  for (const auto& c : to_um) EXPECT_EQ(count_to_um(c.axis, c.count), c.um) << c.axis << " " << c.count;
  take_log();

  // Results beyond 32 bits are clamped, not wrapped.
  EXPECT_EQ(um_to_count(2, 2), std::numeric_limits<std::int32_t>::max());
  // 2 x 4000000000 / 3 is 2666666666, above the int32 maximum of 2147483647. The caller gets the
  // limit, and the log keeps the value before clamping.
  EXPECT_EQ(um_to_count(2, -2), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(take_log(), "um_to_count(2,2): result 2666666666 out of range\n"
                        "um_to_count(2,-2): result -2666666666 out of range\n");
  std::uint32_t phys = 0, logi = 0;
  ctrl_get_resolution(1, &phys, &logi);
  EXPECT_EQ(phys, 100000u);
  EXPECT_EQ(logi, 99999u);
  // An axis outside 0..3 reports the default 1000 instead of leaving the earlier 100000 in place,
  // and either out-pointer may be null. The conversions below answer 0 for such an axis.
  ctrl_get_resolution(7, &phys, nullptr);
  EXPECT_EQ(phys, 1000u);
  EXPECT_EQ(um_to_count(4, 100), 0);
  EXPECT_EQ(count_to_um(-1, 100), 0);
}

TEST_F(AxisConfig, ApplyHandsBacklashAndAccelerationToTheMotionCore) {
  StageAttribute s = DefaultStageAttribute();
  for (int i = 0; i < 4; ++i) {
    s.axis[i].BCKLSH = 10u + i;
    s.axis[i].FRQACC = 1000u * (i + 1);
  }
  s.BLSPD = 50;
  ASSERT_TRUE(AxisConfigApply(s));
  std::uint32_t b[5] = {}, a[4] = {};
  ctrl_get_backlash(&b[0], &b[1], &b[2], &b[3], &b[4]);
  ctrl_get_axis_accel(&a[0], &a[1], &a[2], &a[3]);
  // BLSPD travels with the backlash values as the fifth one, after the four axes.
  EXPECT_EQ(std::vector<std::uint32_t>(b, b + 5), (std::vector<std::uint32_t>{10, 11, 12, 13, 50}));
  EXPECT_EQ(std::vector<std::uint32_t>(a, a + 4), (std::vector<std::uint32_t>{1000, 2000, 3000, 4000}));
}

TEST_F(AxisConfig, ApplyRefusesZeroResolutionAndKeepsTheOldRecord) {
  StageAttribute good = DefaultStageAttribute();
  good.axis[0].logical = 2000;
  ASSERT_TRUE(AxisConfigApply(good));
  const char* fields[] = {"physical", "logical", "FRQACC", "FRQDAC"};
  for (int f = 0; f < 4; ++f) {
    SCOPED_TRACE(fields[f]);
    // Each pass starts from the accepted record and spoils one field. The changed FRQTOP is valid
    // by itself, so it would reveal a record that was stored in part before the refusal.
    StageAttribute bad = good;
    bad.axis[3].FRQTOP = 77;
    std::uint32_t* p[] = {&bad.axis[3].physical, &bad.axis[3].logical, &bad.axis[3].FRQACC, &bad.axis[3].FRQDAC};
    *p[f] = 0;
    EXPECT_FALSE(AxisConfigApply(bad));
    EXPECT_EQ(SetStageAttribute(bad), -1);
    EXPECT_TRUE(same(GetStageAttribute(), good));
    // Axis 0 still converts with 2000 counts per 1000 um, so the live conversion kept its old
    // resolution along with the stored record.
    EXPECT_EQ(um_to_count(0, 1000), 2000);
  }
  // This line comes from the first pass and shows the naming: physical is the key RESLEN and
  // logical is RESCNT. Taking the log here also empties it for the exact compare further down.
  EXPECT_NE(take_log().find("SetStageAttribute: axis 3 RESLEN=0 RESCNT=1000 FRQACC=100 FRQDAC=100 refused\n"),
            std::string::npos);

  // The direct setter refuses a zero on either side and an axis beyond 3. Axis 1 keeps 1000 to
  // 1000, so 1000 um still give 1000 counts.
  ctrl_set_resolution(1, 0, 5);
  ctrl_set_resolution(1, 5, 0);
  ctrl_set_resolution(4, 5, 5);
  EXPECT_EQ(take_log(), "ctrl_set_resolution(1,0,5): refused\nctrl_set_resolution(1,5,0): refused\n"
                        "ctrl_set_resolution(4,5,5): refused\n");
  EXPECT_EQ(um_to_count(1, 1000), 1000);

  LinkedAxisAttribute l = DefaultLinkedAxisAttribute();
  // The linked record follows the same rule: a zero rate leaves the stored 360000 in place, and
  // the same record is accepted once the rate is 5.
  l.ARC.DEA = 0;
  EXPECT_FALSE(LinkedAxisConfigApply(l));
  EXPECT_EQ(GetLinkedAxisAttribute().ARC.DEA, 360000u);
  l.ARC.DEA = 5;
  EXPECT_TRUE(LinkedAxisConfigApply(l));
  EXPECT_EQ(GetLinkedAxisAttribute().ARC.DEA, 5u);
}

}  // namespace
