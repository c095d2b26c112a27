// The Z origin search and reset workers against the scripted engine: the
// exchange, the messages they post, and every way they end.
#include "quorin/machining/zsearch.h"

#include <gtest/gtest.h>

#include "quorin/import/dxfread.h"
#include "quorin/machining/tests/link_fixture.h"

namespace {

class ZSearch : public LinkFixture {
 protected:
  // The codes posted until the thread ends (with the last lParam).
  std::vector<std::uintptr_t> Codes(TZSearchThread& t, std::intptr_t* last_z = nullptr) {
    t.Wait();
    std::vector<std::uintptr_t> codes;
    for (auto& m : win_.recorder().take_all()) {
      EXPECT_EQ(m.message, WM_NOTIFY_READER);
      codes.push_back(m.wparam);
      if (last_z) *last_z = m.lparam;
    }
    return codes;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  }
  plat::RecordingWindow win_;
};

TEST_F(ZSearch, ContactFoundReturnsToTheStartAndClearsTheAlarm) {
  // start z 5.0 (read when the session starts and again as the start)
  engine_->Script("GP", {"#GP:OK:00000000:00000000:00001388:00000000",
                         "#GP:OK:00000000:00000000:00001388:00000000"});
  engine_->Script("FP", {"#FP:OK:00000000:00000000:00003039:00000000"});  // contact 12.345
  TZSearchThread t(win_.handle(), true);
  t.Start();
  std::intptr_t z = 0;
  EXPECT_EQ(Codes(t, &z), (std::vector<std::uintptr_t>{3, 4, 5}));
  EXPECT_EQ(z, 12345);
  EXPECT_DOUBLE_EQ(t.ContactZ(), 12.345);
  auto lines = engine_->Lines();
  EXPECT_TRUE(Has(lines, "*FT:00000002:00000001:00000000:00000000:00000000"));
  EXPECT_TRUE(Has(lines, "*MV:00000000:00000000:00001388:00000000"));  // back to the start Z
  EXPECT_TRUE(Has(lines, "*CA:80000000"));
  EXPECT_EQ(lines.back(), "*EE");
}

TEST_F(ZSearch, PendantStepWaitsForTheWindowAndItsCancelEndsWithoutAProbe) {
  {
    TZSearchThread t(win_.handle(), false);
    t.Start();
    auto m = win_.recorder().next(10000);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->wparam, 2u);
    EXPECT_EQ(engine_->Connections(), 0);  // no link open during the pendant step
    t.Resume();
    EXPECT_EQ(Codes(t), (std::vector<std::uintptr_t>{3, 4, 5}));
  }
  engine_->ClearLines();
  TZSearchThread t(win_.handle(), false);
  t.Start();
  ASSERT_TRUE(win_.recorder().next(10000));
  t.Cancel();  // the pendant session was not confirmed
  EXPECT_EQ(Codes(t), (std::vector<std::uintptr_t>{6}));
  for (const auto& l : engine_->Lines()) EXPECT_NE(l.substr(0, 3), "*FT");
}

TEST_F(ZSearch, FailuresTable) {
  struct Case {
    const char* cmd;
    std::vector<std::string> replies;
    std::vector<std::uintptr_t> codes;
  } cases[] = {
      {"ES", {"#ES:BUSY"}, {3, 0}},                // session not started
      {"GP", {"#GP:BUSY"}, {3, 0}},                // nor its position read
      {"FT", {"#FT:CMDERROR"}, {3, 1}},            // probe refused
      {"MV", {"#MV:LIMIT"}, {3, 4, 1}},            // return move at a limit
      {"GP", {"#GP:OK:0:0:0:0", "!drop"}, {3, 1}},  // link lost before the probe
  };
  for (const Case& c : cases) {
    engine_->Script(c.cmd, c.replies);
    TZSearchThread t(win_.handle(), true);
    t.Start();
    EXPECT_EQ(Codes(t), c.codes) << c.cmd;
    engine_->ClearLines();
  }
}

TEST_F(ZSearch, EngineNotRunning) {
  RefusingPort refusing;
  TPGenSocket::SetPortForTests(refusing.Port());
  TZSearchThread t(win_.handle(), true);
  t.Start();
  EXPECT_EQ(Codes(t), (std::vector<std::uintptr_t>{3, 0}));
}

TEST_F(ZSearch, CancelDuringTheProbeSendsTheEnginesCancelAndEndsCancelled) {
  // The probe runs until the test cancels it from "the window".
  TZSearchThread* self = nullptr;
  engine_->Script("GF", {"#GF:OK:00000001", "#GF:OK:00000001", "#GF:OK:00000002"});
  engine_->Script("GE", {"#GE:OK:80000000"});
  engine_->OnRequest([&](const std::string& l) {
    if (l == "*GF" && self) {
      self->Cancel();
      self = nullptr;
    }
  });
  TZSearchThread t(win_.handle(), true);
  self = &t;
  t.Start();
  EXPECT_EQ(Codes(t), (std::vector<std::uintptr_t>{3, 6}));
  auto lines = engine_->Lines();
  EXPECT_TRUE(Has(lines, "*MC"));
  EXPECT_EQ(lines.back(), "*EE");
}

TEST_F(ZSearch, ResetIsTheConjunctionOfEveryStep) {
  struct Case {
    const char* cmd;
    const char* reply;
    bool ok;
  } cases[] = {{"", "", true}, {"ES", "#ES:BUSY", false}, {"FA", "#FA:CMDERROR", false},
               {"EE", "#EE:CMDERROR", false}};
  for (const Case& c : cases) {
    if (*c.cmd) engine_->Script(c.cmd, {c.reply});
    TResetThread t(win_.handle());
    t.Start();
    t.Wait();
    EXPECT_EQ(t.Result(), c.ok) << c.cmd;
    auto m = win_.recorder().take_all();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].wparam, 0u);
  }
  RefusingPort refusing;
  TPGenSocket::SetPortForTests(refusing.Port());
  TResetThread t(win_.handle());
  t.Start();
  t.Wait();
  EXPECT_FALSE(t.Result());
}

}  // namespace
