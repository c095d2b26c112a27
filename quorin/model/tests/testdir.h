// testdir - a fixture that points the program folder at a fresh temporary
// folder for each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/framework/progdir.h"

class ProgramDirFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("quorin_model_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" +
            info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    SetProgramDir(dir_.string());
  }
  void TearDown() override {
    SetProgramDir("");
    std::filesystem::remove_all(dir_);
  }
  // Writes bytes as they are (the caller gives CR LF where it wants them).
  void WriteFile(const std::string& rel, const std::string& bytes) {
    auto path = dir_ / rel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    f << bytes;
  }
  std::string ReadFile(const std::string& rel) {
    std::ifstream f(dir_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::filesystem::path dir_;
};
