// The conversion-template store: names, the listing, the file a name stands
// for, reading and writing.
#include "quorin/model/convtemplate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quorin/model/utils.h"
#include "testdir.h"

namespace {

namespace fs = std::filesystem;

class TemplateDir : public ProgramDirFixture {
 protected:
  void SetUp() override {
    ProgramDirFixture::SetUp();
    fs::create_directories(dir_ / "Template");
  }
  std::string TemplateFile(const std::string& file) const { return (dir_ / "Template" / file).string(); }
};

TCUTCONDITIONS Numbered() {
  TCUTCONDITIONS c{};
  for (std::size_t n = 0; n < c.size(); ++n) {
    c[n].depth = 0.5 + static_cast<double>(n);
    c[n].cuttype = static_cast<std::int32_t>(n % 10) - 1;
  }
  return c;
}

TEST_F(TemplateDir, ListingIsSortedAndMatchesTheExtensionInAnyCase) {
  std::ofstream(TemplateFile("b.ct")) << "";
  std::ofstream(TemplateFile("A.CT")) << "";
  std::ofstream(TemplateFile("c.txt")) << "";
  std::ofstream(TemplateFile(".ct")) << "";
  fs::create_directories(TemplateFile("dir.ct"));
  EXPECT_EQ(ListTemplateNames(GetTemplateDir()), (std::vector<std::string>{"A", "b"}));
  EXPECT_TRUE(ListTemplateNames((dir_ / "nowhere").string()).empty());
  EXPECT_EQ(TemplateFileOf(GetTemplateDir(), "A"), TemplateFile("A.CT"));
  EXPECT_EQ(TemplateFileOf(GetTemplateDir(), "new"), TemplateFile("new.ct"));
}

// Every name the listing offers is one the loader takes, whatever the
// extension's letters and with ':' in it; a name that would leave the folder
// is refused even when a file of that name exists beside it.
TEST_F(TemplateDir, WhatIsListedLoadsAndNothingOutsideTheFolderDoes) {
  struct Case {
    std::string name;
    const char* file;  // written under Template/, nullptr: none
    bool loads;
  };
  const Case cases[] = {
      {"std", "std.ct", true},
      {"UP", "UP.CT", true},
      {"Mixed", "Mixed.Ct", true},
      {"a:b", "a:b.ct", true},
      {"基板 1", "基板 1.ct", true},
      {"missing", nullptr, false},
      {"", nullptr, false},
      {".", nullptr, false},
      {"..", nullptr, false},
      {"../out", nullptr, false},
      {"sub/in", nullptr, false},
      {"sub\\in", nullptr, false},
      {std::string("nul\0x", 5), nullptr, false},
  };
  const TCUTCONDITIONS written = Numbered();
  ASSERT_TRUE(WriteTemplateFile((dir_ / "out.ct").string(), written));
  fs::create_directories(dir_ / "Template" / "sub");
  ASSERT_TRUE(WriteTemplateFile(TemplateFile("sub/in.ct"), written));
  for (const Case& c : cases)
    if (c.file) {
      ASSERT_TRUE(WriteTemplateFile(TemplateFile(c.file), written)) << c.file;
    }

  const std::vector<std::string> listed = ListTemplateNames(GetTemplateDir());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool named = !c.name.empty() && c.name != "." && c.name != ".." &&
                       c.name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
    EXPECT_EQ(IsTemplateName(c.name), named);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), c.name), c.file ? 1 : 0);
    TCUTCONDITIONS read{};
    EXPECT_EQ(LoadConvTemplate(read, c.name), c.loads);
    if (c.loads) {
      EXPECT_EQ(read[255].depth, written[255].depth);
    }
  }
  EXPECT_EQ(listed.size(), 5u);
}

// Files whose names stand for no template name, and a name whose lower-case
// file is no file while another letter case is: the listing offers only what
// the loader then reads.
TEST_F(TemplateDir, ListsOnlyWhatLoads) {
  const TCUTCONDITIONS written = Numbered();
  for (const char* file : {"..ct", "...ct", "back\\slash.ct", "ok.ct", "Dir.CT"})
    ASSERT_TRUE(WriteTemplateFile(TemplateFile(file), written)) << file;
  fs::create_directories(TemplateFile("Dir.ct"));
  const std::vector<std::string> listed = ListTemplateNames(GetTemplateDir());
  for (const std::string& name : listed) {
    TCUTCONDITIONS read{};
    EXPECT_TRUE(LoadConvTemplate(read, name)) << "listed but not loaded: " << name;
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"Dir", "ok"}));
}

TEST_F(TemplateDir, WriteReadsBackAndAFailedWriteOrReadSaysSo) {
  const TCUTCONDITIONS written = Numbered();
  const std::string path = TemplateFile("t.ct");
  ASSERT_TRUE(WriteTemplateFile(path, written));
  TCUTCONDITIONS back{};
  ASSERT_TRUE(ReadTemplateFile(path, back));
  for (std::size_t n : {0u, 1u, 9u, 255u}) {
    EXPECT_EQ(back[n].depth, written[n].depth) << n;
    EXPECT_EQ(back[n].cuttype, written[n].cuttype) << n;
  }
  EXPECT_FALSE(WriteTemplateFile((dir_ / "no" / "such" / "folder.ct").string(), written));
  EXPECT_FALSE(ReadTemplateFile(TemplateFile("none.ct"), back));
  {
    std::string text;
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
    text.replace(text.find("COLOR7=") + 7, 0, "x");
    std::ofstream(path, std::ios::binary) << text;
  }
  EXPECT_FALSE(ReadTemplateFile(path, back));  // a malformed value: no throw
  EXPECT_FALSE(LoadConvTemplate(back, "t"));
}

}  // namespace
