// The operator program's machine link and machining thread against the whole
// engine in one process: the command server on an ephemeral loopback port,
// the motion core, the parallel-port back end with its drive thread, the real
// driver module, the PC's timer and port, and the simulated machine behind
// the pins. The engine's time is virtual and moves when its drive thread
// sleeps; the client's 20 ms polls sleep a little real time, so the drive
// thread runs meanwhile and a small job takes seconds, not minutes.
//
// What is checked is what the machine did (its recorded path, its spindle),
// not what was sent: a line the engine took in a way the client did not
// mean shows up here and nowhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"
#include "morvik/core/cmdserver.h"
#include "morvik/core/tests/enginestack_fixture.h"
#include "platform/machine/machine.h"
#include "platform/pc/pc_clock.h"
#include "quorin/machining/PulseGenSocket.h"
#include "quorin/machining/gcode.h"
#include "quorin/machining/gcomm_lpt.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/import/dxfconv.h"
#include "quorin/import/dxfread.h"
#include "quorin/model/polyitem.h"

namespace {

// The stack's pins, and spindle enable on control bit 0.
machine::PinMap pin_map() {
  machine::PinMap m = engine_stack_pin_map();
  m.out[14] = SIG_ENABLED | 8;
  return m;
}

constexpr std::int32_t kStartUm = kEngineStackStartUm;  // the machine stands here on every axis

// Other threads' sleeps last at most 2 ms of real time, so the client's
// 20 ms polls let the drive thread run without stretching the job.
class Engine : public EngineStackFixture {
 protected:
  Engine() : EngineStackFixture(pin_map(), engine_stack_mm_stage(), engine_stack_mm_linked(), 2) {}
  void SetUp() override {
    EngineStackFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(StartCommandServerOn(0));
    serving_ = true;
    ASSERT_NE(CommandServerPort(), 0);
    TPGenSocket::SetPortForTests(CommandServerPort());
  }
  void TearDown() override {
    if (serving_) StopCommandServer();
    TPGenSocket::SetPortForTests(0);
    EngineStackFixture::TearDown();
  }
  // Engine micrometres (0 where the machine stood) of axis n now.
  std::int32_t at(int n) const { return machine_->position_um(n) - kStartUm; }
  // An idle engine queues the word with the new outputs and waits in real
  // time, so its virtual time stands still: the port's timer is run here
  // until the machine's spindle shows `on` (bounded).
  bool spindle_becomes(bool on) const {
    for (int ms = 0; machine_->spindle_enabled() != on; ++ms) {
      if (ms == 2000) return false;
      pc::advance_ns(1000000);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  bool serving_ = false;
};

TEST_F(Engine, CoreOperationsMoveTheMachineAndReadBackItsPosition) {
  TGComm_Lpt g;
  ASSERT_TRUE(g.Open()) << g.ErrorCode;
  ASSERT_TRUE(g.StartSession()) << g.ErrorCode;
  ASSERT_TRUE(g.SpindleOn(9000)) << g.ErrorCode;
  EXPECT_TRUE(spindle_becomes(true));
  ASSERT_TRUE(g.MoveXY(10.0, 5.0)) << g.ErrorCode;  // returns once the motion ended
  EXPECT_EQ(at(0), 10000);
  EXPECT_EQ(at(1), 5000);
  ASSERT_TRUE(g.MoveZ(2.5)) << g.ErrorCode;
  ASSERT_TRUE(g.LineXY(12.0, 8.0, 600.0)) << g.ErrorCode;
  double x = -1, y = -1, z = -1, a = -1;
  ASSERT_TRUE(g.GetPosition(x, y, z, a)) << g.ErrorCode;
  EXPECT_DOUBLE_EQ(x, 12.0);
  EXPECT_DOUBLE_EQ(y, 8.0);
  EXPECT_DOUBLE_EQ(z, 2.5);
  EXPECT_DOUBLE_EQ(a, 0.0);
  EXPECT_EQ(at(0), 12000);
  EXPECT_EQ(at(1), 8000);
  EXPECT_EQ(at(2), 2500);
  ASSERT_TRUE(g.SpindleOff()) << g.ErrorCode;
  EXPECT_TRUE(spindle_becomes(false));
  ASSERT_TRUE(g.EndSession()) << g.ErrorCode;
  EXPECT_TRUE(g.Close());
  for (int n = 0; n < 3; ++n) EXPECT_EQ(machine_->axis_stats(n).steps_lost, 0u) << "axis " << n;
}

// The engine's jog dialog holds the hardware run in pendant mode while the
// operator jogs and ends it when the session ends; the jog is played here
// with the calls the dialog makes. The position taught afterwards (the
// session window's read, a hot key's one-shot read) is where the jog
// stopped, never the zeros of a back end that cannot answer outside a run.
TEST_F(Engine, PositionAfterAPendantJogIsWhereTheJogStopped) {
  ASSERT_TRUE(driver_start(1));
  const StageAttribute st = GetStageAttribute();
  const AxisAttribute& ax = st.axis[0];
  const AxisAttribute& az = st.axis[2];
  ASSERT_TRUE(ctrl_move_axis_um(0, 1500, ax.FRQSTA, ax.FRQSLW, ax.FRQSTP, ax.FRQACC, ax.FRQDAC));
  for (int i = 0; i < 100000 && (ctrl_is_busy() || ctrl_check_driver_busy()); ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  ASSERT_TRUE(ctrl_move_axis_um(2, 700, az.FRQSTA, az.FRQSLW, az.FRQSTP, az.FRQACC, az.FRQDAC));
  for (int i = 0; i < 100000 && (ctrl_is_busy() || ctrl_check_driver_busy()); ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  ASSERT_FALSE(ctrl_is_busy());
  driver_end();
  ASSERT_EQ(at(0), 1500);
  ASSERT_EQ(at(2), 700);

  {
    TGComm_Lpt g;  // a plain read outside a run: refused, not zeros
    ASSERT_TRUE(g.Open());
    double x = -1, y = -1, z = -1, a = -1;
    EXPECT_FALSE(g.GetPosition(x, y, z, a));
    EXPECT_EQ(x, -1);
    EXPECT_EQ(g.ErrorCode, kGCommRefused);
    g.Close();
  }
  double x = -1, y = -1, z = -1, a = -1;
  ASSERT_TRUE(TGCOMM::GetPositionOnce(x, y, z, a));
  EXPECT_DOUBLE_EQ(x, 1.5);
  EXPECT_DOUBLE_EQ(y, 0.0);
  EXPECT_DOUBLE_EQ(z, 0.7);
  EXPECT_FALSE(ctrl_is_inited());  // the read's run is ended again
  // The run it would start is held by the jog dialog: read as it stands.
  ASSERT_TRUE(driver_start(1));
  x = y = z = a = -1;
  ASSERT_TRUE(TGCOMM::GetPositionOnce(x, y, z, a));
  EXPECT_DOUBLE_EQ(x, 1.5);
  EXPECT_TRUE(ctrl_is_inited());
  driver_end();
}

// A 10 mm square on colour 1, cut outside in two Z steps, and a drill point
// on colour 2, as a drawing file's bytes.
std::string job_drawing() {
  std::string d = "0\nSECTION\n2\nENTITIES\n";
  const double sq[5][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  for (int k = 0; k < 4; ++k)
    d += "0\nLINE\n8\n0\n62\n1\n10\n" + std::to_string(sq[k][0]) + "\n20\n" + std::to_string(sq[k][1]) +
         "\n11\n" + std::to_string(sq[k + 1][0]) + "\n21\n" + std::to_string(sq[k + 1][1]) + "\n";
  d += "0\nPOINT\n8\n0\n62\n2\n10\n20.0\n20\n5.0\n";
  return d + "0\nENDSEC\n0\nEOF\n";
}

// The engine link, but a spindle switch returns only once the machine's
// spindle shows it: an idle engine's virtual time stands still, and the
// session end that follows the job's last spindle-off stops the port's timer
// before the word carrying it is clocked out (see spindle_becomes).
class WatchedLink : public TGComm_Lpt {
 public:
  explicit WatchedLink(const std::function<bool(bool)>& becomes) : becomes_(becomes) {}
  bool SpindleOn(std::int32_t rpm) override {
    return TGComm_Lpt::SpindleOn(rpm) && (seen_on_ = becomes_(true));
  }
  bool SpindleOff() override { return TGComm_Lpt::SpindleOff() && (seen_off_ = becomes_(false)); }
  static inline bool seen_on_ = false, seen_off_ = false;

 private:
  std::function<bool(bool)> becomes_;
};

class MainRoad : public Engine {
 protected:
  static constexpr double kRefZ = 5.0, kMoveZ = 2.0;  // machine mm, Z grows downward

  // Read, convert, and set up a machining thread on the job.
  void Convert() {
    TDXFREAD reader;
    reader.items = &drawing_;
    reader.useoutline = true;
    reader.ExecuteBytes(job_drawing());
    ASSERT_EQ(reader.error, 0);
    ASSERT_EQ(drawing_.Count(), 5);
    offsetx_ = reader.minx - 10.0;  // the drawing sits 10 mm into the machine's travel
    offsety_ = reader.miny - 10.0;
    TDXFCONV conv;
    conv.drawing = &drawing_;
    conv.items = &items_;
    conv.order = &order_;
    for (auto& c : conv.conditions) c = TCUTCONDITION::Defaults();
    for (int colour : {1, 2}) {
      TCUTCONDITION& c = conv.conditions[static_cast<std::size_t>(colour)];
      c.depth = colour == 1 ? 1.0 : 1.5;
      c.zstep = colour == 1 ? 0.5 : 1.5;
      c.beginzpos = 0.0;
      c.fastzpos = -1.0;
      c.toolwidth = 2.0;
      c.xyspeed = c.rspeed = 240.0;
      c.zspeed = 120.0;
      c.spinspeed = 9000;
    }
    conv.Execute();
    ASSERT_FALSE(conv.failed) << conv.errormessage;
    ASSERT_EQ(items_.Count(), 2);
    ASSERT_EQ(order_.Count(), 2);
  }
  void SetJob(TGCODE& job, bool estimate) {
    job.estimate = estimate;
    job.items = &items_;
    job.order = &order_;
    job.refz = kRefZ;
    job.movez = kMoveZ;
    job.offsetx = offsetx_;
    job.offsety = offsety_;
    job.factory = [this] {
      return std::make_unique<WatchedLink>([this](bool on) { return spindle_becomes(on); });
    };
  }
  // Machine mm of the job -> engine um of the machine's record.
  std::int32_t um(double mm) const { return static_cast<std::int32_t>(std::lround(mm * 1000.0)); }

  TDXFITEMS drawing_;
  TPOLYITEMS items_;
  TCUTORDER order_;
  double offsetx_ = 0, offsety_ = 0;
};

TEST_F(MainRoad, DrawingIsReadConvertedAndCutAlongItsToolPaths) {
  Convert();
  if (HasFatalFailure()) return;
  machine_->clear_path();
  WatchedLink::seen_on_ = WatchedLink::seen_off_ = false;
  double run_time = 0;
  {
    TGCODE job;
    SetJob(job, false);
    ASSERT_TRUE(job.Start());
    ASSERT_TRUE(job.WaitFor(120000));
    ASSERT_EQ(job.errorcode, 0) << job.errortext;
    run_time = job.time;
  }
  for (int n = 0; n < 3; ++n) EXPECT_EQ(machine_->axis_stats(n).steps_lost, 0u) << "axis " << n;
  EXPECT_EQ(machine_->samples_dropped(), 0u);
  // Ends lifted to Z 0 (above the travel height), at home, spindle off.
  EXPECT_EQ(at(2), 0);
  EXPECT_EQ(at(0), 0);
  EXPECT_EQ(at(1), 0);
  EXPECT_TRUE(WatchedLink::seen_on_);
  EXPECT_TRUE(WatchedLink::seen_off_);
  EXPECT_FALSE(machine_->spindle_enabled());

  const std::vector<machine::Sample> path = machine_->path();
  ASSERT_GT(path.size(), 100u);
  // One count, and the micrometre the job rounds a millimetre value to.
  constexpr double kTolMm = 0.002;
  auto x_of = [&](const machine::Sample& s) { return (s.count[0] - kStartUm) / 1000.0 + offsetx_; };
  auto y_of = [&](const machine::Sample& s) { return (s.count[1] - kStartUm) / 1000.0 + offsety_; };
  auto z_of = [&](const machine::Sample& s) { return s.count[2] - kStartUm; };

  // Below the work surface the tool is on one of the tool paths.
  int cutting = 0, astray = 0;
  for (const machine::Sample& s : path) {
    if (z_of(s) <= um(kRefZ)) continue;
    ++cutting;
    bool near = false;
    for (int i = 0; i < items_.Count() && !near; ++i) {
      const TFIGURE& f = items_.GetItem(i)->toolpath;
      for (int k = 0; k < f.Count() && !near; ++k) near = f.GetItem(k)->IsNear(x_of(s), y_of(s), kTolMm);
    }
    if (!near && astray++ < 5)
      ADD_FAILURE() << "off the tool paths at (" << x_of(s) << ", " << y_of(s) << ") z " << z_of(s) << " um";
  }
  EXPECT_GT(cutting, 1000);
  EXPECT_EQ(astray, 0);

  // Every vertex of every tool path is visited at each depth the conditions
  // ask for: the square at 0.5 and 1.0 mm, the drill point at 1.5 mm.
  for (int i = 0; i < items_.Count(); ++i) {
    const TPOLYITEM& item = *items_.GetItem(i);
    std::vector<double> depths;
    if (item.toolpath.Count() == 1) depths = {1.5};
    else depths = {0.5, 1.0};
    for (double depth : depths) {
      for (int k = 0; k < item.toolpath.Count(); ++k) {
        const TPOLYPOINT& e = *item.toolpath.GetItem(k);
        for (const auto& v : {std::pair{e.x1, e.y1}, std::pair{e.x2, e.y2}}) {
          const bool seen = std::any_of(path.begin(), path.end(), [&](const machine::Sample& s) {
            return z_of(s) == um(kRefZ + depth) && std::fabs(x_of(s) - v.first) <= kTolMm &&
                   std::fabs(y_of(s) - v.second) <= kTolMm;
          });
          EXPECT_TRUE(seen) << "item " << i << " vertex (" << v.first << ", " << v.second << ") at depth " << depth;
        }
      }
    }
  }
  // Nothing deeper than the conditions ask.
  std::int32_t deepest = 0;
  for (const machine::Sample& s : path) deepest = std::max(deepest, z_of(s));
  EXPECT_EQ(deepest, um(kRefZ + 1.5));

  // The machine's moving time: the gaps between its steps, leaving out the
  // pauses between motions (the slowest step here, at the linked start
  // speed, is 10 ms apart).
  double moving_s = 0;
  for (std::size_t k = 1; k < path.size(); ++k) {
    const std::uint64_t gap = path[k].time_ns - path[k - 1].time_ns;
    if (gap <= 20000000u) moving_s += gap * 1e-9;
  }
  TGCODE estimate;
  SetJob(estimate, true);
  ASSERT_TRUE(estimate.Start());
  ASSERT_TRUE(estimate.WaitFor(60000));
  ASSERT_EQ(estimate.errorcode, 0) << estimate.errortext;
  // The estimate is the run's own time model without the machine, and it
  // never promises less than the machine took. It is not within a few
  // per cent here: the model adds a fixed half second to every timed step
  // for the command traffic of a real machine, and on this small job of
  // short moves (and an engine whose idle time stands still) those half
  // seconds are a third of the total.
  EXPECT_DOUBLE_EQ(estimate.time, run_time);
  EXPECT_GE(estimate.time, moving_s);
}

TEST_F(MainRoad, WithHomingDisabledTheJobEndsLiftedOverItsLastCut) {
  Convert();
  if (HasFatalFailure()) return;
  TGCODE job;
  SetJob(job, false);
  job.nohome = true;
  ASSERT_TRUE(job.Start());
  ASSERT_TRUE(job.WaitFor(120000));
  ASSERT_EQ(job.errorcode, 0) << job.errortext;
  // The drill point, the last entry of the order, in machine um.
  const TPOLYPOINT& last = *items_.GetItem(order_.GetItem(order_.Count() - 1))->toolpath.GetItem(0);
  EXPECT_EQ(at(0), um(last.x1 - offsetx_));
  EXPECT_EQ(at(1), um(last.y1 - offsety_));
  EXPECT_EQ(at(2), 0);
  EXPECT_FALSE(machine_->spindle_enabled());
}

}  // namespace
