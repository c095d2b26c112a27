// templatedir - the fixture of the conversion-template tests: the program
// folder pointed at a fresh temporary folder with an empty Template folder,
// and templates written to it and read back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/framework/progdir.h"
#include "quorin/app/dxfconfgrid.h"
#include "quorin/model/convtemplate.h"

// Points the program folder at a fresh temporary folder.
class TemplateDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("quorin_dxfconf_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "Template");
    SetProgramDir(dir_.string());
  }
  void TearDown() override {
    SetProgramDir("");
    std::filesystem::remove_all(dir_);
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
  std::string Read(const std::string& file) const {
    std::ifstream f(TemplateFile(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::filesystem::path dir_;
};
