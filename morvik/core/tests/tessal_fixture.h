// tessal_fixture - a clean kernel, PC and fake driver per test, the debug log
// switched on, and the engine's device handle closed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "morvik/core/tessal.h"
#include "morvik/core/tests/config_fixture.h"
#include "morvik/core/tests/tessal_fake_driver.h"
#include "platform/nt/control.h"
#include "platform/pc/pc.h"

template <typename T>
std::vector<std::uint8_t> tessal_bytes_of(const T& value) {
  std::vector<std::uint8_t> b(sizeof value);
  std::memcpy(b.data(), &value, sizeof value);
  return b;
}

// Words as little-endian bytes, the way the driver sees records.
inline std::vector<std::uint8_t> tessal_words(std::initializer_list<std::uint32_t> list) {
  std::vector<std::uint8_t> b;
  for (std::uint32_t w : list)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  return b;
}

inline std::string tessal_code_name(std::uint32_t code) {
  const char* n = tessal_ioctl_name(code);
  return n ? n : "?";
}

class TessalFixture : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    pc::reset();
    nt::test::reset();
    tessal_fake::reset();
  }
  void TearDown() override {
    TessalCloseDevice();
    nt::test::reset();
    pc::reset();
    ConfigFixture::TearDown();
  }

  // The fake driver loaded and the device opened by the engine.
  void open_fake() {
    ASSERT_NE(tessal_fake::load(), nullptr);
    ASSERT_TRUE(TessalOpenDevice());
    take_log();
  }

  static tessal_fake::State& fake() { return tessal_fake::state(); }

  template <typename T>
  static std::vector<std::uint8_t> bytes_of(const T& value) { return tessal_bytes_of(value); }
  static std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> list) { return tessal_words(list); }
  static std::string code_name(std::uint32_t code) { return tessal_code_name(code); }

  // The codes the fake received, by name, in order.
  static std::vector<std::string> received() {
    std::vector<std::string> names;
    for (const auto& r : fake().requests) names.push_back(code_name(r.code));
    return names;
  }
};
