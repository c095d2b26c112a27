// Tests of the framework stand-ins: list contracts, conversions, INI files and
// the program folder.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "platform/framework/convert.h"
#include "platform/framework/inifile.h"
#include "platform/framework/lists.h"
#include "platform/framework/progdir.h"
#include "platform/text/text.h"

namespace {

// Exercises the lists, conversions, INI class and program folder through their public calls.
// Ownership is made visible by Counted, which raises a counter of the test when built and lowers
// it when destroyed, so the counter tells how many items are alive at each step. The tests that
// touch files share the TempDir fixture, which gives each of them a fresh folder and removes it
// afterwards.
struct Counted {
  explicit Counted(int* live) : live(live) { ++*live; }
  ~Counted() { --*live; }
  // Belongs to the test and must outlive every Counted, because the destructor still writes
  // through it.
  int* live;
};

TEST(TObjectList, OwnsItemsAndFreesThemOnDeleteClearAndDestruction) {
  // Declared outside the inner block so that it is still there when the list's destructor frees
  // the last items.
  int live = 0;
  {
    TObjectList<Counted> list;
    for (int i = 0; i < 4; ++i) list.Add(std::make_unique<Counted>(&live));
    EXPECT_EQ(live, 4);
    list.DeleteItem(1);
    EXPECT_EQ(live, 3);
    EXPECT_EQ(list.Count(), 3);
    // Extract shortens the list but frees nothing, so live stays at 3 until taken is reset.
    std::unique_ptr<Counted> taken = list.Extract(0);
    EXPECT_EQ(live, 3);
    EXPECT_EQ(list.Count(), 2);
    taken.reset();
    EXPECT_EQ(live, 2);
  }
  // The two items still in the list were freed by its destructor at the end of the block.
  EXPECT_EQ(live, 0);
}

TEST(TObjectList, PutItemReplacesWithoutFreeing) {
  int live = 0;
  TObjectList<Counted> list;
  list.Add(std::make_unique<Counted>(&live));
  // Takes over the old item before PutItem overwrites the slot; the other way round the only
  // pointer to it would be lost.
  std::unique_ptr<Counted> old(list.GetItem(0));
  list.PutItem(0, new Counted(&live));
  EXPECT_EQ(live, 2);  // the old one is still alive, held here
  old.reset();
  list.Clear();
  EXPECT_EQ(live, 0);
  EXPECT_EQ(list.Count(), 0);
}

TEST(TObjectList, EveryIndexedAccessChecksTheIndex) {
  int live = 0;
  TObjectList<Counted> list;
  list.Add(std::make_unique<Counted>(&live));
  EXPECT_THROW(list.GetItem(1), EListError);
  EXPECT_THROW(list.GetItem(-1), EListError);
  EXPECT_THROW(list.PutItem(1, nullptr), EListError);
  EXPECT_THROW(list.DeleteItem(5), EListError);
  // The list holds one item, so 0 is the only valid target for Move, whereas Insert also accepts 1
  // and is first refused at 2.
  EXPECT_THROW(list.Move(0, 1), EListError);
  EXPECT_THROW(list.Insert(2, std::make_unique<Counted>(&live)), EListError);
  // The index is checked before the list takes the pointer, so the unique_ptr parameter still owns
  // the item when the exception unwinds.
  EXPECT_EQ(live, 1);  // the refused insert freed its item
  try {
    list.GetItem(7);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (7)");
  }
}

TEST(TIntList, KeepsOrderAndChecksIndexes) {
  TIntList order;
  for (int v : {5, 3, 9}) order.Add(v);
  // Moving the 9 to the front gives 9, 5, 3, and inserting 7 at index 1 gives 9, 7, 5, 3.
  order.Move(2, 0);
  order.Insert(1, 7);
  EXPECT_EQ(order.Values(), (std::vector<int>{9, 7, 5, 3}));
  // The swap of both ends gives 3, 7, 5, 9, and deleting index 1 then removes the 7.
  order.Exchange(0, 3);
  order.Delete(1);
  EXPECT_EQ(order.Values(), (std::vector<int>{3, 5, 9}));
  EXPECT_EQ(order.IndexOf(9), 2);
  EXPECT_EQ(order.IndexOf(4), -1);
  EXPECT_THROW(order.GetItem(3), EListError);
  EXPECT_THROW(order.Delete(-1), EListError);
}

TEST(Convert, AcceptsNumbersAndRefusesEverythingElse) {
  EXPECT_EQ(StrToInt(" 42 "), 42);
  EXPECT_EQ(StrToInt("-7"), -7);
  EXPECT_DOUBLE_EQ(StrToFloat("1.5"), 1.5);
  EXPECT_DOUBLE_EQ(StrToFloat("+.25"), 0.25);
  EXPECT_DOUBLE_EQ(StrToFloat("-3"), -3.0);
  // "1e999" is well formed but beyond the range of a double, so it is refused like a written
  // infinity.
  for (const char* bad : {"", " ", "1,5", "1.5x", "nan", "NaN", "inf", "-infinity", "1e999", "--1"})
    EXPECT_THROW(StrToFloat(bad), EConvertError) << bad;
  // The two long numbers lie one step outside the 32-bit range at either end.
  for (const char* bad : {"", "1.0", "2147483648", "-2147483649", "0x10", "seven"})
    EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
  EXPECT_EQ(StrToIntDef("x", 3), 3);
  EXPECT_DOUBLE_EQ(StrToFloatDef("nan", 2.5), 2.5);
}

TEST(Convert, GermanLocaleChangesNothing) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string that old points to.
  std::string saved = old ? old : "C";
  // A failed setlocale leaves the locale as it was, so skipping here needs no restore.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  // This locale has a decimal comma, so a parser that followed it would stop at the point. The
  // checks are EXPECT, not ASSERT, so a failed one still reaches the restore below.
  EXPECT_DOUBLE_EQ(StrToFloat("1.5"), 1.5);
  EXPECT_THROW(StrToFloat("1,5"), EConvertError);
  EXPECT_EQ(FloatToText(-1.25), "-1.250");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(Convert, FloatToTextRoundsToThreeDecimalsAndDropsNegativeZero) {
  EXPECT_EQ(FloatToText(1.0), "1.000");
  EXPECT_EQ(FloatToText(-0.0001), "0.000");
  EXPECT_EQ(FloatToText(2.4595), "2.459");  // nearest binary value is below the half
  // The third decimal, 5, is followed by a 6, so the value lies above the half and rounds up.
  EXPECT_EQ(FloatToText(12.3456, 2), "12.35");
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time apart, and the test name separates
    // the tests within one run.
    dir_ = std::filesystem::temp_directory_path() /
           ("fw_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted earlier run with the same process id may have left.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    SetProgramDir("");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

using TIniFileTest = TempDir;

TEST_F(TIniFileTest, ReadsWithoutCaseAndKeepsOtherLinesOnWrite) {
  std::string path = (dir_ / "a.ini").string();
  {
    // Binary mode keeps the CRLF line ends as written, and the block closes the stream so that the
    // bytes are on disk before the INI object reads them.
    std::ofstream f(path, std::ios::binary);
    f << "; note\r\n[Conf]\r\nColor0 =  1.5 \r\nEmpty=\r\nBad=abc\r\n[Other]\r\nx=1\r\n";
  }
  TIniFile ini(path);
  EXPECT_TRUE(ini.Existed());
  EXPECT_EQ(ini.ReadString("CONF", "COLOR0", "d"), "1.5");
  EXPECT_EQ(ini.ReadString("conf", "empty", "d"), "");
  EXPECT_EQ(ini.ReadString("conf", "missing", "d"), "d");
  EXPECT_DOUBLE_EQ(ini.ReadFloat("conf", "color0", 0), 1.5);
  EXPECT_EQ(ini.ReadInteger("conf", "bad", 9), 9);
  EXPECT_TRUE(ini.ValueExists("CONF", "Empty"));
  EXPECT_FALSE(ini.ValueExists("CONF", "nothing"));

  ini.WriteFloat("CONF", "color0", 2.0);
  ini.WriteString("NEW", "k", "v");
  ini.UpdateFile();

  std::string bytes;
  ASSERT_TRUE(plat::read_file(path, bytes));
  // Looks at the raw bytes, since the comment line and the CRLF ends cannot be seen through the
  // Read methods.
  EXPECT_NE(bytes.find("; note\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("x=1\r\n"), std::string::npos);
  // A second object has to load from disk, so its values prove the save and not just the memory of
  // the first.
  TIniFile again(path);
  EXPECT_EQ(again.ReadString("conf", "COLOR0", ""), "2.000");
  EXPECT_EQ(again.ReadString("new", "K", ""), "v");
}

TEST_F(TIniFileTest, MissingFileIsEmptyAndUnwritableFileThrows) {
  TIniFile ini((dir_ / "none.ini").string());
  EXPECT_FALSE(ini.Existed());
  EXPECT_EQ(ini.ReadInteger("a", "b", 4), 4);

  // The missing folder goes unnoticed while the object is built and written to; only the save
  // needs it.
  TIniFile bad((dir_ / "no_such_dir" / "x.ini").string());
  bad.WriteString("a", "b", "c");
  EXPECT_THROW(bad.UpdateFile(), EInOutError);
}

using ProgramDirTest = TempDir;

TEST_F(ProgramDirTest, CanBePointedElsewhereAndBack) {
  std::string real = ProgramDir();
  EXPECT_FALSE(real.empty());
  // The added slash must be gone from ProgramDir() again, and ProgramFile must put exactly one
  // back.
  SetProgramDir(dir_.string() + "/");
  EXPECT_EQ(ProgramDir(), dir_.string());
  EXPECT_EQ(ProgramFile("TAP.CFG"), dir_.string() + "/TAP.CFG");
  SetProgramDir("");
  EXPECT_EQ(ProgramDir(), real);
}

}  // namespace
