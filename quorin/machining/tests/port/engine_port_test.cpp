// The link finds the engine at its own port, 12345, with no test override.
// This binds the real port, so it runs under the engine_port resource lock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "quorin/machining/PulseGenSocket.h"
#include "quorin/machining/gcomm.h"
#include "quorin/machining/tests/fake_engine.h"

TEST(EnginePort, TheLinkConnectsToPort12345) {
  auto dir = std::filesystem::temp_directory_path() /
             ("quorin_machining_port_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("MILL_DATA_DIR", dir.c_str(), 1);
  {
    FakeEngine engine(TPGenSocket::kEnginePort);
    if (!engine.Bound()) GTEST_SKIP() << "port 12345 is in use on this machine";
    auto g = TGCOMM::CreateGComm();
    ASSERT_TRUE(g->Open());
    EXPECT_TRUE(g->EndSession());
    g->Close();
    EXPECT_EQ(engine.Lines(), std::vector<std::string>{"*EE"});
  }
  std::filesystem::remove_all(dir);
}
