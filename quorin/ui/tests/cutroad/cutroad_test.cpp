// The main road from the main window: a drawing with a contour, a pocket
// and a drill point is read and converted into the window's job, and the
// operator cuts it from the window on the simulated machine behind the
// whole engine (command server on an ephemeral loopback port, motion core,
// parallel-port back end, driver module, PC model), answering the cut-start
// dialog, a tool change and a pause with the real forms, through the hot
// keys where the pendant would press them.
//
// Nothing here waits for a time to pass: the link holds the machining
// thread at every plunge until the window's side has looked at the state
// and done what the scenario asks there, and every dialog is answered when
// it is the modal form on top.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "morvik/core/cmdserver.h"
#include "platform/framework/progdir.h"
#include "platform/machine/machine.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing/formshot.h"
#include "quorin/app/cutcontrol.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/import/dxfconv.h"
#include "quorin/import/dxfitem.h"
#include "quorin/import/dxfread.h"
#include "quorin/machining/PulseGenSocket.h"
#include "quorin/machining/gcode.h"
#include "quorin/machining/gcomm_lpt.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/utils.h"
#include "quorin/ui/ToolChange.h"
#include "quorin/ui/cutexec.h"
#include "quorin/ui/drawingview.h"
#include "quorin/ui/mainform.h"
#include "quorin/ui/tests/engine_window_fixture.h"
#include "quorin/ui/tests/mainparts.h"
#include "quorin/ui/yesno.h"
#include "ui_TForm_CutExec.h"
#include "ui_TForm_ToolChange.h"
#include "ui_TForm_YesNo.h"

namespace {

// A 10 mm square contour (colour 1), a 6 mm square pocket (colour 3) and a
// drill point (colour 2), as a drawing file's bytes.
std::string job_drawing() {
  std::string d = "0\nSECTION\n2\nENTITIES\n";
  auto square = [&d](double x0, double y0, double size, int colour) {
    const double p[5][2] = {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}, {x0, y0}};
    for (int k = 0; k < 4; ++k)
      d += "0\nLINE\n8\n0\n62\n" + std::to_string(colour) + "\n10\n" + std::to_string(p[k][0]) + "\n20\n" +
           std::to_string(p[k][1]) + "\n11\n" + std::to_string(p[k + 1][0]) + "\n21\n" +
           std::to_string(p[k + 1][1]) + "\n";
  };
  square(0, 0, 10, 1);
  square(16, 2, 6, 3);
  d += "0\nPOINT\n8\n0\n62\n2\n10\n28.0\n20\n5.0\n";
  return d + "0\nENDSEC\n0\nEOF\n";
}

// Where the machining thread stops until the window's side let it go.
class Gate {
 public:
  void Hold() {
    std::unique_lock<std::mutex> lk(m_);
    ++count_;
    held_ = true;
    cv_.wait(lk, [this] { return !held_; });
  }
  // The number of the plunge held now, 0 when none is.
  int Held() {
    std::lock_guard<std::mutex> lk(m_);
    return held_ ? count_ : 0;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lk(m_);
      held_ = false;
    }
    cv_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> lk(m_);
    count_ = 0;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
  int count_ = 0;
};

// The engine link of every conversation the window has: spindle switches
// return once the machine shows them (an idle engine's virtual time stands
// still), each plunge to the cutting depth waits at the gate, and a rapid XY
// move first runs what the test armed for it (on the machining thread).
class RoadLink final : public TGComm_Lpt {
 public:
  RoadLink(std::function<bool(bool)> becomes, Gate& gate, std::function<void()>& beforerapid)
      : becomes_(std::move(becomes)), gate_(gate), beforerapid_(beforerapid) {}
  bool SpindleOn(std::int32_t rpm) override { return TGComm_Lpt::SpindleOn(rpm) && becomes_(true); }
  bool SpindleOff() override { return TGComm_Lpt::SpindleOff() && becomes_(false); }
  bool LineZ(double z, double feed) override {
    gate_.Hold();
    return TGComm_Lpt::LineZ(z, feed);
  }
  bool MoveXY(double x, double y) override {
    if (beforerapid_) std::exchange(beforerapid_, nullptr)();
    return TGComm_Lpt::MoveXY(x, y);
  }

 private:
  std::function<bool(bool)> becomes_;
  Gate& gate_;
  std::function<void()>& beforerapid_;
};

class CutRoad : public EngineWindowTest {
 protected:
  static constexpr double kRefZ = 5.0, kMoveZ = 2.0;

  // The window, started, with the job read and converted into it.
  TForm_Main& OpenAndConvert() {
    TForm_Main& f = StartWindow([this] {
      return std::make_unique<RoadLink>([this](bool on) { return spindle_becomes(on); }, gate_, beforerapid_);
    });

    TDXFREAD reader;
    reader.items = &f.Drawing();
    reader.useoutline = true;
    reader.ExecuteBytes(job_drawing());
    EXPECT_EQ(reader.error, 0);
    TDXFCONV conv;
    conv.drawing = &f.Drawing();
    conv.items = &f.Job();
    conv.order = &f.CutOrder();
    for (auto& c : conv.conditions) c = TCUTCONDITION::Defaults();
    auto set = [&conv](int colour, int type, double width, double depth, double zstep) {
      TCUTCONDITION& c = conv.conditions[static_cast<std::size_t>(colour)];
      c.cuttype = type;
      c.toolwidth = width;
      c.depth = depth;
      c.zstep = zstep;
      c.beginzpos = 0.0;
      c.fastzpos = -1.0;
      c.xyspeed = c.rspeed = 240.0;
      c.zspeed = 120.0;
      c.spinspeed = 9000;
      c.finishing = false;
    };
    set(1, 3, 2.0, 1.0, 0.5);  // contour, outside
    set(3, 4, 2.0, 0.5, 0.5);  // pocket, face
    set(2, 1, 1.0, 1.5, 1.5);  // drill
    conv.Execute();
    EXPECT_FALSE(conv.failed) << conv.errormessage;
    f.Session().State.JobConverted = true;
    f.Session().State.JobLocked = false;
    f.Session().DrawingHidden = f.Session().JobHidden = false;
    // The drawing sits 10 mm into the machine's travel; home where it stood.
    f.Settings.offsetx = reader.minx - 10.0;
    f.Settings.offsety = reader.miny - 10.0;
    f.Settings.zeroz = kRefZ;
    f.Settings.movez = kMoveZ;
    f.Settings.homex = f.Settings.homey = f.Settings.homez = 0.0;
    f.Settings.disablehome = false;
    f.Settings.motordelay = 0;
    f.MachineRange = {0, 150, 0, 150, 0, 150, 0, 0};
    f.RefreshFigureList();
    f.UpdateActionStates();
    // The job fills the view.
    f.View()->SetZoomIndex(25, 0, 0);  // 0.08 mm per pixel
    f.View()->State().originx = -4.0;
    f.View()->State().originy = -20.0;
    f.RepaintView();
    return f;
  }

  // Each form is answered once: a form that is gone drops out of the list,
  // so another one made at the same address is new.
  bool Answered(QWidget* form) const {
    return std::any_of(answered_.begin(), answered_.end(), [form](const QPointer<QWidget>& p) { return p == form; });
  }
  // Presses the button of a modal form once it is the form on top (queued:
  // the press may open a modal form of its own).
  void Press(QWidget* form, QPushButton* button) {
    if (Answered(form)) return;
    answered_.emplace_back(form);
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
  }

  // The operator: answers whatever modal form is on top, else acts where
  // the thread is held.
  void StartOperator(std::function<void(int plunge)> atplunge) {
    atplunge_ = std::move(atplunge);
    ticker_ = std::make_unique<QTimer>();
    ticker_->setInterval(2);
    QObject::connect(ticker_.get(), &QTimer::timeout, [this] { Tick(); });
    ticker_->start();
  }
  void Tick() {
    if (QWidget* w = QApplication::activeModalWidget()) {
      if (auto* cut = qobject_cast<TForm_CutExec*>(w)) {
        Press(cut, cut->ui()->Button1);
      } else if (auto* tool = qobject_cast<TForm_ToolChange*>(w)) {
        if (!Answered(tool)) {
          ++toolchanges_;
          toolname_ = tool->ui()->Label_ToolType->text().toStdString();
          if (!toolshot_) {
            toolshot_ = true;
            EXPECT_FALSE(plat::ui::save_form_png(tool, "TForm_ToolChange_cut").isEmpty());
          }
        }
        Press(tool, tool->ui()->Button1);
      } else if (auto* q = qobject_cast<TForm_YesNo*>(w)) {
        if (!Answered(q)) {
          questions_.push_back(q->ui()->Label_Text->text().toStdString());
          if (q->ui()->Label_Text->text() == QString::fromUtf8("切削を続行しますか？ 中断しますか？")) {
            restartat_ = machine_->path().size();
            if (quitatrestart_) {
              Press(q, q->ui()->Button_Cancel);
              return;
            }
          }
        }
        Press(q, q->ui()->Button_Ok->isVisible() ? q->ui()->Button_Ok : q->ui()->Button_Cancel);
      }
      return;
    }
    if (form_ && form_->GCode && !resumed_ && form_->GCode->IsPaused() &&
        form_->StatusText(0) == QString::fromUtf8("待機中...")) {
      resumed_ = true;
      form_->HotKeyHandler(kCutCommandPause, 0);
      return;
    }
    if (const int plunge = gate_.Held()) {
      QCoreApplication::sendPostedEvents();  // the states posted before the plunge
      if (atplunge_) atplunge_(plunge);
      gate_.Release();
    }
  }

  // Starts through the start key and lets the cut run to its end.
  void CutThrough(TForm_Main& f) {
    ASSERT_TRUE(f.Action(Action_Cut)->isEnabled());
    f.HotKeyHandler(kCutCommandStart, 0);
    ASSERT_NE(f.GCode, nullptr) << f.StatusText(0).toStdString();
    // Each pass sleeps until an event comes (the operator's 2 ms tick at the
    // latest); the bound only keeps a hung cut from hanging the suite.
    const QDeadlineTimer bound(std::chrono::minutes(5));
    while (f.GCode && !bound.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_EQ(f.GCode, nullptr) << "the cut did not end";
  }

  // Distance of (x, y) from the segment (x1, y1)-(x2, y2).
  static double SegDist(double x, double y, double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1, dy = y2 - y1, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((x - x1) * dx + (y - y1) * dy) / l2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(x - (x1 + t * dx), y - (y1 + t * dy));
  }
  // (x, y) in drawing mm lies on a path the item is cut along.
  static bool OnItem(const TPOLYITEM& item, double x, double y, double tol) {
    auto on = [&](const TFIGURE& f) {
      for (int k = 0; k < f.Count(); ++k)
        if (f.GetItem(k)->IsNear(x, y, tol)) return true;
      return false;
    };
    if (on(item.toolpath) || on(item.finishpath)) return true;
    for (const TFIGURE* f : item.fillpaths)
      if (on(*f)) return true;
    for (const TPOLYFILLLINE& l : item.fill.lines)
      if (!l.lift && SegDist(x, y, l.x1, l.y1, l.x2, l.y2) <= tol) return true;
    return false;
  }
  double X(const machine::Sample& s) const { return (s.count[0] - kStartUm) / 1000.0 + form_->Settings.offsetx; }
  double Y(const machine::Sample& s) const { return (s.count[1] - kStartUm) / 1000.0 + form_->Settings.offsety; }
  static std::int32_t Z(const machine::Sample& s) { return s.count[2] - kStartUm; }
  static constexpr std::int32_t kSurfaceUm = static_cast<std::int32_t>(kRefZ * 1000);

  // Below the work surface the tool never leaves the job's paths.
  void ExpectOnThePaths(const std::vector<machine::Sample>& path) {
    constexpr double kTolMm = 0.002;
    int cutting = 0, astray = 0;
    for (const machine::Sample& s : path) {
      if (Z(s) <= kSurfaceUm) continue;
      ++cutting;
      bool near = false;
      for (int i = 0; i < form_->Job().Count() && !near; ++i) near = OnItem(*form_->Job().GetItem(i), X(s), Y(s), kTolMm);
      if (!near && astray++ < 5)
        ADD_FAILURE() << "off the paths at (" << X(s) << ", " << Y(s) << ") z " << Z(s) << " um";
    }
    EXPECT_GT(cutting, 1000);
    EXPECT_EQ(astray, 0);
  }
  void ExpectEndedSafely() {
    for (int n = 0; n < 3; ++n) EXPECT_EQ(machine_->axis_stats(n).steps_lost, 0u) << "axis " << n;
    EXPECT_EQ(machine_->samples_dropped(), 0u);
    EXPECT_EQ(at(2), 0);  // lifted
    EXPECT_EQ(at(0), 0);  // at home
    EXPECT_EQ(at(1), 0);
    EXPECT_FALSE(machine_->spindle_enabled());
  }

  Gate gate_;
  // Armed by the window's side while the thread is held at a plunge, run by
  // the thread before its next rapid XY move.
  std::function<void()> beforerapid_;
  std::function<void(int)> atplunge_;
  std::vector<QPointer<QWidget>> answered_;
  bool toolshot_ = false, resumed_ = false;
  bool quitatrestart_ = false;  // answer the restart question with 中止
  int toolchanges_ = 0;
  std::string toolname_;
  std::vector<std::string> questions_;
  std::size_t restartat_ = 0;
};

}  // namespace

TEST_F(CutRoad, OpenConvertCutWithAToolChangeAndAPause) {
  TForm_Main& f = OpenAndConvert();
  if (HasFailure()) return;
  ASSERT_EQ(f.Job().Count(), 3);
  machine_->clear_path();
  bool paused = false, shot = false;
  StartOperator([&](int plunge) {
    if (plunge == 2 && !shot) {
      shot = true;
      EXPECT_FALSE(plat::ui::save_form_png(&f, "TForm_Main_cutting").isEmpty());
      EXPECT_TRUE(Parts(f).Panel_GCodeTime->isVisible());
    }
    if (plunge == 3 && !paused) {
      paused = true;
      f.HotKeyHandler(kCutCommandPause, 0);
      f.HotKeyHandler(kCutCommandPause, 0);  // twice before the thread answered
    }
  });
  CutThrough(f);
  EXPECT_EQ(f.StatusText(0), QString::fromUtf8("完了"));
  EXPECT_TRUE(paused);
  EXPECT_TRUE(resumed_);
  EXPECT_EQ(toolchanges_, 1) << ::testing::PrintToString(questions_);
  EXPECT_EQ(toolname_, "1.000mm(DRILL)");
  EXPECT_FALSE(f.Session().State.Busy);
  EXPECT_TRUE(f.Action(Action_Cut)->isEnabled());
  ExpectEndedSafely();
  ExpectOnThePaths(machine_->path());
}

TEST_F(CutRoad, CancelMidJobRestartsFromTheInterruptedItem) {
  TForm_Main& f = OpenAndConvert();
  if (HasFailure()) return;
  machine_->clear_path();
  int interrupted = -1;
  StartOperator([&](int) {
    if (interrupted < 0 && f.Session().State.CurrentRow >= 1) {
      interrupted = f.Session().State.CurrentRow;
      f.HotKeyHandler(kCutCommandCancel, 0);
      EXPECT_FALSE(f.Action(Action_CutCancel)->isEnabled());
    }
  });
  CutThrough(f);
  EXPECT_EQ(f.StatusText(0), QString::fromUtf8("完了"));
  ASSERT_GE(interrupted, 1);
  ASSERT_GT(restartat_, 0u);
  ExpectEndedSafely();
  const std::vector<machine::Sample> path = machine_->path();
  ExpectOnThePaths(path);
  // The first cut after the restart is on the interrupted item, not on one
  // finished before it.
  const TPOLYITEM& item = *f.Job().GetItem(f.CutOrder().GetItem(interrupted));
  auto first = std::find_if(path.begin() + static_cast<std::ptrdiff_t>(restartat_), path.end(),
                            [](const machine::Sample& s) { return Z(s) > kSurfaceUm; });
  ASSERT_NE(first, path.end());
  EXPECT_TRUE(OnItem(item, X(*first), Y(*first), 0.002))
      << X(*first) << ", " << Y(*first) << " row " << interrupted << " type " << item.type << " at "
      << restartat_ << " of " << path.size();
  for (int p = 0; p < interrupted; ++p)
    EXPECT_FALSE(OnItem(*f.Job().GetItem(f.CutOrder().GetItem(p)), X(*first), Y(*first), 0.002)) << p;
}

TEST_F(CutRoad, CancelledAndNotRestartedEndsCancelledWithTheMachineSafe) {
  TForm_Main& f = OpenAndConvert();
  if (HasFailure()) return;
  machine_->clear_path();
  quitatrestart_ = true;
  bool cancelled = false;
  StartOperator([&](int) {
    if (!cancelled && f.Session().State.CurrentRow >= 1) {
      cancelled = true;
      f.HotKeyHandler(kCutCommandCancel, 0);
    }
  });
  CutThrough(f);
  ASSERT_TRUE(cancelled);
  ASSERT_GT(restartat_, 0u);  // the question came and was answered 中止
  EXPECT_EQ(f.StatusText(0), QString::fromUtf8("キャンセルされました"));
  EXPECT_FALSE(f.Session().State.Busy);
  EXPECT_TRUE(f.Action(Action_Cut)->isEnabled());
  ExpectEndedSafely();
  // Nothing was cut after the answer.
  const std::vector<machine::Sample> path = machine_->path();
  EXPECT_TRUE(std::none_of(path.begin() + static_cast<std::ptrdiff_t>(restartat_), path.end(),
                           [](const machine::Sample& s) { return Z(s) > kSurfaceUm; }));
}

// Ctrl+C of the start command reaches the window as a session's end: the
// running cut is ended as a cancel ends it (lifted, home, spindle off), and
// then the window closes by itself, settings saved, nothing asked.
TEST_F(CutRoad, ASessionEndMidCutEndsTheCutInOrderThenTheWindow) {
  TForm_Main& f = OpenAndConvert();
  if (HasFailure()) return;
  plat::ui::ScriptedMessageBoxes boxes;
  bool ended = false;
  std::size_t asked = 0;
  StartOperator([&](int plunge) {
    if (ended || plunge < 2) return;
    ended = true;
    EXPECT_TRUE(machine_->spindle_enabled());
    asked = questions_.size();
    f.EndSession();
  });
  CutThrough(f);
  ASSERT_TRUE(ended);
  // The closing step follows the cut's end on the window's own timer.
  const QDeadlineTimer bound(std::chrono::seconds(60));
  while (f.isVisible() && !bound.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_FALSE(f.isVisible()) << "the window stayed open: " << f.StatusText(0).toStdString();
  for (const auto& b : boxes.shown()) ADD_FAILURE() << "a box was shown: " << b.text.toStdString();
  EXPECT_EQ(questions_.size(), asked) << ::testing::PrintToString(questions_);  // no restart question, no error
  EXPECT_TRUE(std::filesystem::exists(progdir_ + "/quorin.ini"));
  ExpectEndedSafely();
}

// A run that ends in an error stops short of the targets the thread sent:
// the readout then shows where the machine stands, read from the engine
// (here the start of the move a limit switch stopped, not its end), or, with
// the engine gone, that the position is not known (not the lift to Z 0 that
// the error end asked for and the machine never made).
TEST_F(CutRoad, AfterALimitErrorTheReadoutShowsTheMachineNotTheTarget) {
  TForm_Main& f = OpenAndConvert();
  if (HasFailure()) return;
  bool armed = false;
  double fromx = 0, fromy = 0;
  StartOperator([&](int plunge) {
    if (armed || plunge < 2) return;
    armed = true;
    // The rapid to the next figure meets a limit switch before it moves.
    beforerapid_ = [&] {
      fromx = at(0) / 1000.0;
      fromy = at(1) / 1000.0;
      machine_->set_held(machine::in_plus_limit(0));
    };
  });
  CutThrough(f);
  ASSERT_TRUE(armed);
  machine_->set_held(0);
  EXPECT_TRUE(f.StatusText(0).contains(QString::fromUtf8("境界エラー"))) << f.StatusText(0).toStdString();
  EXPECT_NEAR(at(0) / 1000.0, fromx, 0.011);  // the rapid never got under way
  EXPECT_NEAR(at(1) / 1000.0, fromy, 0.011);
  auto mm = [](std::int32_t um) { return FormatPos(um / 1000.0); };
  EXPECT_EQ(Parts(f).Label_PosAbsX->text().toStdString(), mm(at(0)));
  EXPECT_EQ(Parts(f).Label_PosAbsY->text().toStdString(), mm(at(1)));
  EXPECT_EQ(Parts(f).Label_PosAbsZ->text().toStdString(), mm(at(2)));
}

TEST_F(CutRoad, WithTheEngineGoneMidCutTheReadoutSaysThePositionIsNotKnown) {
  TForm_Main& f = OpenAndConvert();
  if (HasFailure()) return;
  bool gone = false;
  StartOperator([&](int plunge) {
    if (gone || plunge < 2) return;
    gone = true;
    StopCommandServer();  // the engine's end, as the operator program sees it
    serving_ = false;
  });
  CutThrough(f);
  ASSERT_TRUE(gone);
  EXPECT_GT(at(2), 0);  // the tool was left where it was
  for (QLabel* l : {Parts(f).Label_PosAbsX, Parts(f).Label_PosAbsY, Parts(f).Label_PosAbsZ, Parts(f).Label_PosRelX,
                    Parts(f).Label_PosRelY, Parts(f).Label_PosRelZ})
    EXPECT_EQ(l->text().toStdString(), "---") << l->objectName().toStdString();
  EXPECT_FALSE(f.Session().State.Busy);
}
