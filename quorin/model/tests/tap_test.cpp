// Tests of the tap and male-thread tables.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/framework/convert.h"
#include "platform/text/text.h"
#include "quorin/model/tap.h"
#include "testdir.h"

namespace {

using TapTable = ProgramDirFixture;

TEST_F(TapTable, ReadsSevenSixAndFiveFieldLines) {
  // The fields are name, pitch, outer, root, speed, tool and step. A sixth field is required, a
  // missing seventh reads as step 0, and whatever follows the seventh is ignored.
  WriteFile("TAP.CFG",
            "M3,0.500,3.000,2.500,100.000,1.000,0.200\r\n"
            "M4,0.7,4,3.3,90,1.5\r\n"       // no step
            "M5,0.8,5,4.2,80\r\n"           // too short: skipped
            "\r\n"
            "M6,1,6,5,70,2,0.3,extra,more\r\n");
  TTAPCONFIG t(TTAPCONFIG::kTap);
  EXPECT_TRUE(t.Load());
  ASSERT_EQ(t.GetCount(), 3);
  TTapEntry e;
  ASSERT_TRUE(t.GetItem(0, e));
  EXPECT_EQ(e.name, "M3");
  EXPECT_EQ(e.pitch, 0.5);
  EXPECT_EQ(e.outer, 3.0);
  EXPECT_EQ(e.root, 2.5);
  EXPECT_EQ(e.speed, 100.0);
  EXPECT_EQ(e.tool, 1.0);
  EXPECT_EQ(e.step, 0.2);
  ASSERT_TRUE(t.GetItem(1, e));
  EXPECT_EQ(e.name, "M4");
  EXPECT_EQ(e.step, 0.0);
  ASSERT_TRUE(t.GetItem(2, e));
  EXPECT_EQ(e.name, "M6");
  EXPECT_EQ(e.step, 0.3);

  t.Save();
  std::string text = ReadFile("TAP.CFG");
  EXPECT_EQ(text.substr(0, text.find("\r\n") + 2), "M3,0.500,3.000,2.500,100.000,1.000,0.200\r\n");
  // Cuts out the second line of the file: the skipped M5 is not written back, and the step M4
  // lacked is now written as 0.000.
  EXPECT_EQ(text.substr(text.find("\r\n") + 2, text.find("\r\n", text.find("\r\n") + 2) -
                                                   text.find("\r\n") - 2),
            "M4,0.700,4.000,3.300,90.000,1.500,0.000");
}

TEST_F(TapTable, ASmallStepIsNotSavedAsMissing) {
  // A step below 0.0005 mm used to be written "0.000" and came back as 0,
  // which the cutters read as "no step given".
  struct Case {
    double step;
    const char* text;
  };
  // Three decimals are used unless they would turn a step other than zero into zero: 0.0005 still
  // becomes 0.001, while 0.00049 keeps its digits.
  const Case cases[] = {{0.0004, "0.0004"}, {0.00049, "0.00049"}, {-0.0001, "-0.0001"},
                        {0.0005, "0.001"},  {0.2, "0.200"},       {0.0, "0.000"}};
  for (const Case& c : cases) {
    TTAPCONFIG t(TTAPCONFIG::kTap);
    // The order in the entry differs from that in the file: name, tool, speed, outer, pitch, root,
    // step.
    t.Append(TTapEntry{"M1", 0.8, 50, 1, 0.25, 0.75, c.step});
    t.Save();
    EXPECT_EQ(ReadFile("TAP.CFG"), std::string("M1,0.250,1.000,0.750,50.000,0.800,") + c.text + "\r\n");
    TTAPCONFIG back(TTAPCONFIG::kTap);
    back.Load();
    TTapEntry e;
    ASSERT_TRUE(back.GetItem(0, e));
    EXPECT_EQ(e.step != 0, c.step != 0) << c.text;
    // The tolerance leaves room for rounding to three decimals, as with 0.0005 read back as 0.001.
    EXPECT_NEAR(e.step, c.step, 0.0005) << c.text;
  }
}

TEST_F(TapTable, MissingFileIsAnEmptyTable) {
  // Regression: a fresh install without the tables made every conversion fail.
  TTAPCONFIG t(TTAPCONFIG::kMaleThread);
  // This entry must be gone after loading: a missing file empties the table instead of leaving the
  // old contents.
  t.Append(TTapEntry{"old", 1, 1, 1, 1, 1, 1});
  EXPECT_TRUE(t.Load());
  EXPECT_EQ(t.GetCount(), 0);
  EXPECT_EQ(t.FindNearestByDiameter(3), -1);
  EXPECT_EQ(t.FileName(), dir_.string() + "/TAP_O.CFG");
}

TEST_F(TapTable, MalformedNumbersAreErrorsAfterTheGoodLines) {
  TTAPCONFIG t(TTAPCONFIG::kTap);
  // The third case ends in a comma: an empty step is an error, while a line that stops before the
  // step is accepted.
  for (const char* bad : {"M3,0.5,,2.5,100,1\r\n", "M3,0.5,3,2.5,100,x\r\n",
                          "M3,0.5,3,2.5,100,1,\r\n", "M3,nan,3,2.5,100,1\r\n",
                          "M3,0.5,3,2.5,100,1,inf\r\n"}) {
    WriteFile("TAP.CFG", std::string("M2,0.4,2,1.6,100,1,0.1\r\n") + bad);
    EXPECT_THROW(t.Load(), EConvertError) << bad;
    // The count stays 1 on every pass, so the good line survives the error and each load starts
    // from an empty table.
    EXPECT_EQ(t.GetCount(), 1) << bad;
  }
}

TEST_F(TapTable, NamesAreCutToWholeCharactersAndKeepNoSeparators) {
  std::string long_name(70, 'N');
  WriteFile("TAP.CFG", long_name + ",0.5,3,2.5,100,1,0.2\r\n");
  TTAPCONFIG t(TTAPCONFIG::kTap);
  t.Load();
  TTapEntry e;
  t.GetItem(0, e);
  // The name is cut to 64 of its 70 letters, one byte each.
  EXPECT_EQ(e.name, std::string(64, 'N'));

  t.Clear();
  t.Append(TTapEntry{"M3*粗,目", 1, 100, 3, 0.5, 2.5, 0.2});
  t.GetItem(0, e);
  // Append removes the star and the comma at once, so the name in memory already matches the one
  // that will be read back.
  EXPECT_EQ(e.name, "M3粗目");
  t.Save();
  // Names are UTF-8 in memory and CP932 in the file.
  EXPECT_EQ(ReadFile("TAP.CFG"), *plat::utf8_to_cp932("M3粗目,0.500,3.000,2.500,100.000,1.000,0.200\r\n"));
  TTAPCONFIG back(TTAPCONFIG::kTap);
  back.Load();
  EXPECT_TRUE(back.Equals(t));
}

TEST_F(TapTable, FailedWriteThrows) {
  TTAPCONFIG t(TTAPCONFIG::kTap);
  EXPECT_THROW(t.SaveToFile((dir_ / "no_dir" / "TAP.CFG").string()), EInOutError);
}

TEST(TapSearch, NearestDiameterTiesGoToTheLaterEntry) {
  TTAPCONFIG t(TTAPCONFIG::kTap);
  t.Append(TTapEntry{"a", 1, 1, 2.5, 1, 1, 1});
  t.Append(TTapEntry{"b", 1, 1, 3.5, 1, 1, 1});
  // Both diameters are 0.5 away from 3.0, so the later entry wins; from 2.9 the distances are 0.4
  // and 0.6, and the first one does.
  EXPECT_EQ(t.FindNearestByDiameter(3.0), 1);
  EXPECT_EQ(t.FindNearestByDiameter(2.9), 0);
  t.Append(TTapEntry{"c", 1, 1, 3.0, 1, 1, 1});
  t.Append(TTapEntry{"d", 1, 1, 3.0, 1, 1, 1});
  EXPECT_EQ(t.FindNearestByDiameter(3.0005), 2);  // first within 0.001 wins at once
  EXPECT_EQ(t.FindNearestByDiameter(3.002), 3);   // equal distance: the later one
  // No distance to NaN compares as smaller, so nothing is found.
  EXPECT_EQ(t.FindNearestByDiameter(std::nan("")), -1);
}

TEST(TapSearch, ByNameAndByNumbers) {
  TTAPCONFIG t(TTAPCONFIG::kTap);
  t.Append(TTapEntry{"M3", 1, 100, 3, 0.5, 2.5, 0.2});
  t.Append(TTapEntry{"m3", 1, 100, 3, 0.5, 2.5, 0.2});
  EXPECT_EQ(t.FindByName("m3"), 1);
  EXPECT_EQ(t.FindByName("M4"), -1);
  // The name is ignored and the numbers may differ slightly: 1.0009 matches 1. Both entries fit,
  // and the first is returned.
  EXPECT_EQ(t.FindExact(TTapEntry{"x", 1.0009, 100, 3, 0.5, 2.5, 0.2}), 0);
  EXPECT_EQ(t.FindExact(TTapEntry{"M3", 1, 100, 3, 0.5, 2.5, 0.25}), -1);

  TTapEntry e{"keep", 9, 9, 9, 9, 9, 9};
  // An index out of range returns false and leaves the caller's entry as it was.
  EXPECT_FALSE(t.GetItem(2, e));
  EXPECT_EQ(e.name, "keep");
  EXPECT_FALSE(t.SetItem(-1, e));
  EXPECT_TRUE(t.SetItem(1, e));
  EXPECT_EQ(t.FindByName("keep"), 1);

  TTAPCONFIG u(TTAPCONFIG::kTap);
  EXPECT_FALSE(u.Equals(t));
  u.Append(TTapEntry{"M3", 1, 100, 3, 0.5, 2.5, 0.2});
  u.Append(e);
  EXPECT_TRUE(u.Equals(t));
  // Equals has no such tolerance: a difference of 0.0000001 in one step makes the tables differ.
  e.step = 9.0000001;
  u.SetItem(1, e);
  EXPECT_FALSE(u.Equals(t));
}

}  // namespace
