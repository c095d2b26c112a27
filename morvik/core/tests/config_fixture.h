// A temporary folder per test for configuration files and the debug log,
// with the log switched on so a test can check the lines a call wrote. The
// engine's module state is put back as it was when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <memory>
#include <optional>

#include "morvik/core/debuglog.h"
#include "morvik/core/tests/engine_globals.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

class ConfigFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    globals_ = std::make_unique<EngineGlobalsGuard>();
    if (const char* d = std::getenv("MILL_DATA_DIR")) data_dir_ = d;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A parameterised test's name holds "/": one folder, not two.
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = std::filesystem::temp_directory_path() / ("morvik_core_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    setenv("MILL_DATA_DIR", dir_.c_str(), 1);
    cfg_ = (dir_ / "engine.cfg").string();
    OpenDebugLog(DEBUGLOG_FILE);
  }
  void TearDown() override {
    CloseDebugLog();
    globals_.reset();
    if (data_dir_) setenv("MILL_DATA_DIR", data_dir_->c_str(), 1);
    else unsetenv("MILL_DATA_DIR");
    std::filesystem::remove_all(dir_);
  }
  void write_cfg(const std::string& text) { ASSERT_TRUE(plat::write_file_atomic(cfg_, text)); }
  std::string read_cfg() {
    std::string b;
    plat::read_file(cfg_, b);
    return b;
  }
  // The log written since the last call, without the time stamps.
  std::string take_log() {
    CloseDebugLog();
    std::string b;
    plat::read_file(plat::map_windows_path("c:\\dbglog.txt"), b);
    OpenDebugLog(DEBUGLOG_FILE);
    std::string out;
    for (const std::string& line : plat::split_lines(b)) out += line.substr(line.find(':') + 1) + "\n";
    return out;
  }
  std::filesystem::path dir_;
  std::string cfg_;

 private:
  std::unique_ptr<EngineGlobalsGuard> globals_;
  std::optional<std::string> data_dir_;
};
