// EngineWindowTest - the main window in front of the whole engine on the
// simulated machine (command server on an ephemeral loopback port, motion
// core, parallel-port back end, driver module, PC model), with the spindle
// enable wired to control bit 0. The window's program folder, the drawing
// colours it shows and the link's port are put back after each test.
#pragma once

#include <QTimer>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "morvik/core/tests/enginestack_fixture.h"
#include "platform/framework/progdir.h"
#include "platform/machine/machine.h"
#include "quorin/machining/PulseGenSocket.h"
#include "quorin/machining/gcomm_lpt.h"
#include "quorin/model/utils.h"
#include "quorin/ui/mainform.h"

inline machine::PinMap engine_window_pin_map() {
  machine::PinMap m = engine_stack_pin_map();
  m.out[14] = SIG_ENABLED | 8;  // spindle enable on control bit 0
  return m;
}

class EngineWindowTest : public EngineStackFixture {
 protected:
  static constexpr std::int32_t kStartUm = kEngineStackStartUm;

  EngineWindowTest() : EngineStackFixture(engine_window_pin_map(), engine_stack_mm_stage(), engine_stack_mm_linked(), 2) {}
  void SetUp() override {
    EngineStackFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(StartCommandServerOn(0));
    serving_ = true;
    TPGenSocket::SetPortForTests(CommandServerPort());
    progdir_ = (dir_ / "quorin").string();
    std::filesystem::create_directories(progdir_);
    SetProgramDir(progdir_);
    for (int c = 0; c < 256; ++c) visible_[static_cast<std::size_t>(c)] = IsColourVisible(c);
  }
  void TearDown() override {
    if (ticker_) ticker_->stop();
    form_.reset();
    for (int c = 0; c < 256; ++c) SetColourVisible(c, visible_[static_cast<std::size_t>(c)]);
    SetProgramDir("");
    if (serving_) StopCommandServer();
    TPGenSocket::SetPortForTests(0);
    EngineStackFixture::TearDown();
  }

  // Up to 2 s of machine time, each millisecond seen by a drive-thread pass.
  bool spindle_becomes(bool on) {
    for (int ms = 0; machine_->spindle_enabled() != on; ++ms) {
      if (ms == 2000) return false;
      pc::advance_ns(1000000);
      if (!clock_.wait_for_pass()) return false;
    }
    return true;
  }
  std::int32_t at(int n) const { return machine_->position_um(n) - kStartUm; }

  // The window, shown and started, talking to the engine through the links
  // `link` makes.
  TForm_Main& StartWindow(std::function<std::unique_ptr<TGCOMM>()> link) {
    TMainFormSetup setup;
    setup.gcommfactory = std::move(link);
    setup.settingsfile = progdir_ + "/quorin.ini";
    form_ = std::make_unique<TForm_Main>(setup);
    TForm_Main& f = *form_;
    f.Timer1Timer();
    f.resize(1024, 720);
    f.show();
    return f;
  }

  bool serving_ = false;
  std::string progdir_;
  std::array<bool, 256> visible_{};
  std::unique_ptr<TForm_Main> form_;
  std::unique_ptr<QTimer> ticker_;
};
