// templatedir - the fixture of the conversion-template tests: the program
// folder pointed at a fresh temporary folder with an empty Template folder,
// and templates written to it and read back.
#pragma once

#include <filesystem>
#include <string>

#include "quorin/app/dxfconfgrid.h"
#include "quorin/model/convtemplate.h"
#include "quorin/model/tests/testdir.h"

class TemplateDir : public ProgramDirFixture {
 protected:
  void SetUp() override {
    ProgramDirFixture::SetUp();
    std::filesystem::create_directories(dir_ / "Template");
  }
  std::string TemplateFile(const std::string& file) const { return (dir_ / "Template" / file).string(); }
  void WriteTemplate(const std::string& file, const TCUTCONDITIONS& conds) {
    ASSERT_TRUE(WriteTemplateFile(TemplateFile(file), conds));
  }
  static TCUTCONDITIONS Defaults() {
    TCUTCONDITIONS c{};
    SetDxfConfDefaults(c);
    return c;
  }
  std::string Read(const std::string& file) { return ReadFile("Template/" + file); }
};
