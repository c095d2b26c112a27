// Job documents: the layout other copies of the program wrote and read, a
// save that reads back to the same bytes, and every way a damaged document
// fails without leaving half a job.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/text/text.h"
#include "quorin/import/jobdoc.h"
#include "quorin/model/tests/testdir.h"

namespace {

// The form has at most 15 significant digits, no trailing zeros, and an exponent without plus sign
// or padding. The rows sit on both sides of each switch to an exponent: 0.00001 stays plain while
// 1.5e-6 becomes 1.5E-6, and the 15-digit 123456789012345 stays plain while 1e15 becomes 1E15.
TEST(JobDocument, GeneralFloatTable) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},       {12.5, "12.5"},      {-0.25, "-0.25"},          {1.5e-6, "1.5E-6"},
      {-1.5e-6, "-1.5E-6"}, {0.00001, "0.00001"}, {1e15, "1E15"},      {123456789012345.0, "123456789012345"},
      {0.1, "0.1"},     {1.0 / 3.0, "0.333333333333333"}, {100.0, "100"}, {2.5e-300, "2.5E-300"},
      {0.7853981633974483, "0.785398163397448"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatGeneralFloat(c.value), c.text) << c.value;
}

TEST(JobDocument, GeneralFloatReadsBackInEveryWrittenForm) {
  for (const char* text : {"1.5E-6", "1.5E-06", "1.5e-6"}) {
    TJOBDOCUMENT doc;
    // A full header has 16 fields and the last is the rotation angle. Fields 3 to 13 are empty
    // here and the header is still accepted, whereas an empty first field fails in
    // DamagedDocumentsFailWholly.
    ASSERT_TRUE(ParseJobDocument(std::string("0,0,,,,,,,,,,,,0,0,") + text + "\r\n\r\n", doc)) << text;
    EXPECT_DOUBLE_EQ(doc.items.rotation.GetAngle(), 1.5e-6);
  }
}

// Builds a closed item from contour text. parent is the index of another item in the same
// document, or -1 for none; nothing checks it here, which lets ParentLoopFails build a loop.
std::unique_ptr<TPOLYITEM> Item(int type, int parent, const char* contour) {
  auto item = std::make_unique<TPOLYITEM>();
  item->type = type;
  item->parent = parent;
  item->closed = true;
  item->source.FromText(contour);
  return item;
}

// Fills a document so that a save has to write each kind of block: header, pattern, order and
// items. The damage test also uses it as the old content that a failed load must clear.
void FullJob(TJOBDOCUMENT& doc) {
  doc.offsetx = 12.5, doc.offsety = -3.25, doc.movez = 5, doc.zeroz = -0.5;
  doc.homex = 1, doc.homey = 300, doc.homez = 40;
  doc.mirror = true;
  doc.haspattern = true;
  // The fields are type, two points and width. A point has no second end, so its saved line leaves
  // out the two zeros, AR,1000,2000,500, while the line is written with both ends,
  // NS,0,0,10000,0,300.
  doc.pattern = {{TRAZEL_PCBPOINT, 1000, 2000, 0, 0, 500}, {TRAZEL_PCBLINESQ, 0, 0, 10000, 0, 300}};
  const char* contours[] = {
      "L,0.000,0.000,10.000,0.000,1:L,10.000,0.000,10.000,10.000,1:L,10.000,10.000,0.000,0.000,1",
      "A,1.000,2.000,3.000,4.000,0.000,1.235,1,2",
      "A,0,0,0,0,5,0,0,3",  // a full circle
      "R,10.000,0.000,10.000,0.000,2.500,4",
      "P,1.000,2.000,5",
  };
  for (int type = 0; type <= 11; ++type) {
    // The item's index equals its cut type, 0 to 11, and the five contours repeat: type 7 takes
    // contours[2], the full circle. Only item 3 has a parent, item 0, which is already in the
    // list.
    auto item = Item(type, type == 3 ? 0 : -1, contours[type % 5]);
    if (type == 4) item->condition.SetTapName("M3 並目");
    doc.items.Add(std::move(item));
  }
  // The order names four of the twelve items and isn't sorted, so a load that filled it up or
  // sorted it would fail the comparison.
  doc.order = {2, 0, 1, 11};
  doc.items.rotation.SetRotation(1.5e-6, -0.25, 0.0000015);
}

using JobDocumentFiles = ProgramDirFixture;

// Compares saved bytes rather than fields: coordinates are written with three decimals, so a
// loaded value may differ slightly from the one in memory, but writing it again has to give the
// same text.
TEST_F(JobDocumentFiles, SaveLoadSaveIsByteIdentical) {
  std::string path = (dir_ / "job.cut").string();
  TJOBDOCUMENT doc;
  FullJob(doc);
  ASSERT_EQ(SaveJobDocument(path, doc), TJobSaveResult::Ok);
  std::string first;
  ASSERT_TRUE(plat::read_file(path, first));
  EXPECT_NE(first.find("\r\nPATSRC{\r\nAR,1000,2000,500\r\nNS,0,0,10000,0,300\r\n}\r\n2,0,1,11\r\n"),
            std::string::npos);
  // Fields 10 and 11 repeat the offset of fields 1 and 2, and on reading they win, as
  // CompatibleHeadersAndBlocks shows. Then come disablehome, mirror and the three rotation values,
  // which use the general float form because three decimals would turn 1.5E-6 into 0.000.
  EXPECT_EQ(first.substr(0, first.find("\r\n")),
            "12.500,-3.250,5.000,-0.500,1.000,300.000,40.000,0.000,0.000,12.500,-3.250,FALSE,TRUE,"
            "1.5E-6,-0.25,1.5E-6");
  EXPECT_NE(first.find(*plat::utf8_to_cp932("並目")), std::string::npos);  // CP932 on disk

  TJOBDOCUMENT back;
  ASSERT_TRUE(LoadJobDocument(path, back));
  EXPECT_EQ(back.items.Count(), 12);
  EXPECT_EQ(back.order, doc.order);
  EXPECT_EQ(back.pattern.size(), 2u);
  EXPECT_EQ(back.patternitem, 10);
  EXPECT_TRUE(back.mirror);
  // Half of the last written decimal place is the most that rounding to three decimals can move a
  // value.
  EXPECT_NEAR(back.homey, 300, 0.0005);
  ASSERT_EQ(SaveJobDocument(path, back), TJobSaveResult::Ok);
  std::string second;
  ASSERT_TRUE(plat::read_file(path, second));
  EXPECT_EQ(second, first);
}

TEST(JobDocument, EmptyOrderAndNoPattern) {
  TJOBDOCUMENT doc;
  doc.items.Add(Item(1, -1, "P,1.000,2.000,5"));
  std::vector<std::string> lines = JobDocumentLines(doc);
  // Header, order and one item. The order line is written even when empty, since the reader takes
  // the line after the header, or after the pattern block, as the order; without it the item would
  // be read as one.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "");  // no pattern block, the empty order
  TJOBDOCUMENT back;
  ASSERT_TRUE(ParseJobDocument(plat::join_crlf(lines), back));
  EXPECT_TRUE(back.order.empty());
  EXPECT_FALSE(back.haspattern);
}

// Documents written by hand in the forms earlier copies of the program wrote.
TEST(JobDocument, CompatibleHeadersAndBlocks) {
  std::string item = TPOLYITEM().ToText();
  {
    TJOBDOCUMENT doc;
    // Values set before the parse show that a two-field header changes only the offset and does
    // not reset the other fields to defaults.
    doc.movez = 7, doc.homex = 9;
    ASSERT_TRUE(ParseJobDocument("1.000,2.000\r\n0\r\n" + item + "\r\n", doc));
    EXPECT_EQ(doc.offsetx, 1);
    EXPECT_EQ(doc.offsety, 2);
    EXPECT_EQ(doc.movez, 7);  // everything else unchanged
    EXPECT_EQ(doc.homex, 9);
    EXPECT_EQ(doc.order, std::vector<int>{0});
  }
  {
    TJOBDOCUMENT doc;
    // Thirteen fields without a rotation. The offset comes from fields 10 and 11, so 5 and 6
    // replace 1 and 2, and the flags are read in any letter case.
    ASSERT_TRUE(ParseJobDocument("1,2,0,0,0,0,0,0,0,5.000,6.000,true,tRuE\r\n\r\n", doc));
    EXPECT_EQ(doc.offsetx, 5);
    EXPECT_EQ(doc.offsety, 6);
    EXPECT_TRUE(doc.disablehome);
    EXPECT_TRUE(doc.mirror);
  }
  {
    TJOBDOCUMENT doc;
    // The line with the unknown code XX is skipped and the lines around it are kept. A known code
    // with a bad number is different: it fails the whole document, as the damage test shows.
    ASSERT_TRUE(ParseJobDocument("0,0\r\nPATSRC{\r\nAR,1000,2000,500\r\nXX,1\r\nNS,0,0,10000,0,300\r\n}\r\n"
                                 "0\r\n" + item + "\r\n",
                                 doc));
    ASSERT_EQ(doc.pattern.size(), 2u);
    EXPECT_EQ(doc.pattern[0].type, TRAZEL_PCBPOINT);
    EXPECT_EQ(doc.pattern[0].width, 500);
    EXPECT_EQ(doc.pattern[1].type, TRAZEL_PCBLINESQ);
    EXPECT_EQ(doc.pattern[1].x2, 10000);
    EXPECT_EQ(doc.order, std::vector<int>{0});
  }
  {
    // A UTF-8 document with a byte-order mark and a 15-field item line.
    TJOBDOCUMENT doc;
    ASSERT_TRUE(ParseJobDocument(plat::decode_text_file("\xEF\xBB\xBF" "0,0\r\n\r\n"
                                                        "2,3,1,1,0,-1.000,0.000,1.500,0.300,2.000,255,"
                                                        "10.000,120.000,0.100,60.000\r\n"),
                                 doc));
    EXPECT_EQ(doc.items.Count(), 1);
  }
}

TEST(JobDocument, DamagedDocumentsFailWholly) {
  std::string item = TPOLYITEM().ToText();
  std::string child0 = item;  // parent field first: make the item its own parent
  // A default item's text starts with "-1,". Dropping the minus leaves "1,", and the next line
  // makes it "0,": parent 0, which is the item itself because it is the only one in the list.
  child0.erase(0, 1);
  child0[0] = '0';
  // Each text has one fault. In the last row find(',', 3) starts after "-1,", so it finds the
  // comma that ends the type field, and 12 replaces that type, one past the highest type FullJob
  // uses. The pattern number 99999999999 is digits only but above 2147483647.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty field 1", ",2.000\r\n\r\n"},
      {"no header", ""},
      {"bad number in header", "1,2,abc\r\n\r\n"},
      {"non-finite header", "nan,2\r\n\r\n"},
      {"PATSRC without brace is the order line", "0,0\r\nPATSRC\r\n"},
      {"bad pattern number", "0,0\r\nPATSRC{\r\nAR,1x,2,3\r\n}\r\n\r\n"},
      {"pattern beyond 32 bits", "0,0\r\nPATSRC{\r\nAR,99999999999,2,3\r\n}\r\n\r\n"},
      {"short pattern line", "0,0\r\nPATSRC{\r\nNR,1,2\r\n}\r\n\r\n"},
      {"order index beyond the list", "0,0\r\n1\r\n" + item + "\r\n"},
      {"negative order index", "0,0\r\n-1\r\n" + item + "\r\n"},
      {"order index twice", "0,0\r\n0,1,0\r\n" + item + "\r\n" + item + "\r\n"},
      {"malformed item", "0,0\r\n0\r\n1,2,x\r\n"},
      {"own parent", "0,0\r\n\r\n" + child0 + "\r\n"},
      {"cut type outside the table", "0,0\r\n\r\n-1,12" + item.substr(item.find(',', 3)) + "\r\n"},
  };
  for (const Case& c : cases) {
    TJOBDOCUMENT doc;
    // The document is full before each parse, so the checks below show that a failure empties
    // items, order and pattern, and doesn't just stop with the old job or part of the new one in
    // place.
    FullJob(doc);
    EXPECT_FALSE(ParseJobDocument(c.text, doc)) << c.what;
    EXPECT_EQ(doc.items.Count(), 0) << c.what;
    EXPECT_TRUE(doc.order.empty()) << c.what;
    EXPECT_TRUE(doc.pattern.empty()) << c.what;
    EXPECT_FALSE(doc.haspattern) << c.what;
  }
}

TEST(JobDocument, ParentLoopFails) {
  TJOBDOCUMENT doc;
  // Item 0 points to 2, 2 to 1 and 1 back to 0. Each index is in range and no item is its own
  // parent, so only following the chain finds the loop. Item 3 is sound, yet it isn't kept either.
  doc.items.Add(Item(1, 2, "P,1.000,2.000,5"));
  doc.items.Add(Item(1, 0, "P,1.000,2.000,5"));
  doc.items.Add(Item(1, 1, "P,1.000,2.000,5"));
  doc.items.Add(Item(1, -1, "P,1.000,2.000,5"));
  std::string text = plat::join_crlf(JobDocumentLines(doc));
  TJOBDOCUMENT back;
  EXPECT_FALSE(ParseJobDocument(text, back));
  EXPECT_EQ(back.items.Count(), 0);
}

// A save goes where a file can be: a pipe or a device named as the document
// is left as it is (the rename would have put the file in its place), and so
// is a kernel folder.
TEST_F(JobDocumentFiles, SaveNeverTakesThePlaceOfAPipeOrAKernelFile) {
  TJOBDOCUMENT job;
  FullJob(job);
  const std::string pipe = (dir_ / "pipe.cut").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(SaveJobDocument(pipe, job), TJobSaveResult::CreateFailed);
  // The result code alone wouldn't show a replaced pipe, so the file type is looked up again after
  // the save.
  struct stat st {};
  ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(SaveJobDocument("/proc/job.cut", job), TJobSaveResult::CreateFailed);
  // The one entry is the pipe itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);  // no temporary left
}

TEST_F(JobDocumentFiles, FailedSaveKeepsTheOldDocument) {
  std::string path = (dir_ / "job.cut").string();
  ASSERT_TRUE(plat::write_file_atomic(path, "old"));
  TJOBDOCUMENT job;
  FullJob(job);
  EXPECT_EQ(SaveJobDocument((dir_ / "no/such/folder/job.cut").string(), job), TJobSaveResult::CreateFailed);
  std::filesystem::create_directory(dir_ / "dir.cut");
  // Here the folder that holds the target exists, unlike in the case above, so the save gets
  // further and fails at the write stage: a file can't be renamed over a folder.
  EXPECT_EQ(SaveJobDocument((dir_ / "dir.cut").string(), job), TJobSaveResult::WriteFailed);
  std::string old;
  ASSERT_TRUE(plat::read_file(path, old));
  EXPECT_EQ(old, "old");
  for (auto& e : std::filesystem::directory_iterator(dir_))  // no temporary left behind
    EXPECT_TRUE(e.path().filename() == "job.cut" || e.path().filename() == "dir.cut") << e.path();
}

}  // namespace
