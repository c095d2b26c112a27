// link_fixture - a fake engine on its own port, a data folder of the test's
// own for the protocol log, and a virtual clock so that polling waits run in
// no real time.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/threads/clock.h"
#include "quorin/machining/PulseGenSocket.h"
#include "quorin/machining/tests/fake_engine.h"

class LinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = std::filesystem::temp_directory_path() /
           ("quorin_machining_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::setenv("MILL_DATA_DIR", dir_.c_str(), 1);
    engine_ = std::make_unique<FakeEngine>();
    ASSERT_TRUE(engine_->Bound());
    TPGenSocket::SetPortForTests(engine_->Port());
  }

  void TearDown() override {
    engine_.reset();
    TPGenSocket::SetPortForTests(0);
    std::filesystem::remove_all(dir_);
  }

  std::string LogText() {
    std::ifstream f(dir_ / "LPT.TXT", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  plat::VirtualClock clock_;
  plat::ScopedClock scoped_{&clock_};
  std::filesystem::path dir_;
  std::unique_ptr<FakeEngine> engine_;
};

// A short reply time-out for tests of an engine that hangs.
class ShortReplyTimeout {
 public:
  explicit ShortReplyTimeout(int ms = 200) { TPGenSocket::SetReplyTimeoutForTests(ms); }
  ~ShortReplyTimeout() { TPGenSocket::SetReplyTimeoutForTests(0); }
  ShortReplyTimeout(const ShortReplyTimeout&) = delete;
  ShortReplyTimeout& operator=(const ShortReplyTimeout&) = delete;
};

// A loopback port that refuses connections: bound, never listening, and held
// for the life of the object so nobody else can take it.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  std::uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};
