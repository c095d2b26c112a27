// The main window under test: in its own program folder (settings file,
// templates), with a scripted engine link, scripted dialogs and scripted message boxes; the
// view's colour flags are restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/framework/progdir.h"
#include "platform/text/text.h"
#include "platform/ui/msgbox.h"
#include "quorin/machining/gcomm.h"
#include "quorin/model/utils.h"
#include "quorin/ui/drawingview.h"
#include "quorin/ui/mainform.h"
#include "quorin/ui/tests/scripteddialogs.h"

inline QString U(const char* s) { return QString::fromUtf8(s); }

// An engine link that answers the machining range, or fails to open.
class TestLink final : public TGCOMM {
 public:
  struct Script {
    bool opens = true;
    bool limits = true;
    std::array<double, 8> range{-10, 290, -5, 195, -80, 0, 0, 0};
    int opened = 0;
    // Where the machine stands when its position is read (x, y, z mm);
    // empty: the null machine's answer, nothing read.
    std::optional<std::array<double, 3>> position;
  };
  explicit TestLink(Script& s) : s_(s) {}
  bool Open() override {
    ++s_.opened;
    return s_.opens;
  }
  bool GetLimits(double& a, double& b, double& c, double& d, double& e, double& f, double& g,
                 double& h) override {
    if (!s_.limits) return false;
    a = s_.range[0], b = s_.range[1], c = s_.range[2], d = s_.range[3];
    e = s_.range[4], f = s_.range[5], g = s_.range[6], h = s_.range[7];
    return true;
  }
  bool GetPosition(double& x, double& y, double& z, double& a) override {
    if (s_.position) x = (*s_.position)[0], y = (*s_.position)[1], z = (*s_.position)[2], a = 0;
    return true;
  }

 private:
  Script& s_;
};

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qmainXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    SetProgramDir(dir_);
    for (int c = 0; c < 256; ++c) {
      visible_[static_cast<std::size_t>(c)] = IsColourVisible(c);
      selectable_[static_cast<std::size_t>(c)] = IsColourSelectable(c);
    }
  }
  void TearDown() override {
    form_.reset();
    for (int c = 0; c < 256; ++c) {
      SetColourVisible(c, visible_[static_cast<std::size_t>(c)]);
      SetColourSelectable(c, selectable_[static_cast<std::size_t>(c)]);
    }
    SetProgramDir("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  TForm_Main& MakeForm() {
    TMainFormSetup setup;
    setup.gcommfactory = [this] { return std::make_unique<TestLink>(link_); };
    setup.settingsfile = SettingsPath();
    form_ = std::make_unique<TForm_Main>(setup);
    Script(*form_);
    return *form_;
  }
  // The first tick of the start-up timer, without waiting for it.
  TForm_Main& StartedForm() {
    TForm_Main& f = MakeForm();
    f.Timer1Timer();
    return f;
  }
  std::string SettingsPath() const { return dir_ + "/quorin.ini"; }
  // A square of side s from (x, y) in colour c, as the job's contour text.
  static std::string Square(double x, double y, double s, int colour) {
    auto n = [](double v) { return plat::format_fixed(v, 3); };
    const std::string c = "," + std::to_string(colour);
    return "L," + n(x) + "," + n(y) + "," + n(x + s) + "," + n(y) + c + ":L," + n(x + s) + "," + n(y) + "," +
           n(x + s) + "," + n(y + s) + c + ":L," + n(x + s) + "," + n(y + s) + "," + n(x) + "," + n(y + s) + c +
           ":L," + n(x) + "," + n(y + s) + "," + n(x) + "," + n(y) + c;
  }
  // The job the test built, converted and shown: its tool paths, the window
  // on screen at 1024 x 720, the view at `scale` mm per pixel with (ox, oy)
  // at its lower-left corner, nothing selected.
  static void ShowConverted(TForm_Main& f, double scale, double ox, double oy) {
    f.ApplyRotationToFigures();
    f.RebuildAllToolPaths();
    f.Session().State.JobConverted = true;
    f.Session().JobHidden = f.Session().State.JobLocked = false;
    f.resize(1024, 720);
    f.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
    f.View()->State().scale = scale;
    f.View()->State().originx = ox;
    f.View()->State().originy = oy;
    f.RefreshFigureList();
    f.SelectFigure(-1);
  }

  std::string dir_;
  TestLink::Script link_;
  plat::ui::ScriptedMessageBoxes boxes_;
  std::unique_ptr<TForm_Main> form_;

 private:
  std::array<bool, 256> visible_{}, selectable_{};
};
