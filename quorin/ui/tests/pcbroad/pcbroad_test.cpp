// A PCB job from its text file to the machine, the way an operator runs it:
// the board is imported through the window's import command, converted
// through the pattern stage (the conversion library traces the isolation
// contours and the merger chains them), and cut at once, without a save
// and a reload, on the simulated machine behind the whole engine (command
// server on an ephemeral loopback port, motion core, parallel-port back
// end, driver module, PC model). The machine's recorded path must run over
// every isolation contour and must not stray from the job's paths while
// the tool is in the work.
//
// Nothing waits for a time to pass: spindle switches return once the
// machine shows them, and every dialog is answered when it is the modal
// form on top.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/framework/progdir.h"
#include "platform/machine/machine.h"
#include "quorin/app/cutcontrol.h"
#include "quorin/app/patternstage.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/machining/PulseGenSocket.h"
#include "quorin/machining/gcode.h"
#include "quorin/machining/gcomm_lpt.h"
#include "quorin/model/polyarc.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/utils.h"
#include "quorin/ui/ToolChange.h"
#include "quorin/ui/cutexec.h"
#include "quorin/ui/mainform.h"
#include "quorin/ui/tests/board_read.h"
#include "quorin/ui/tests/engine_window_fixture.h"
#include "quorin/ui/yesno.h"
#include "quorin/ui/tests/scripteddialogs.h"
#include "ui_TForm_CutExec.h"
#include "ui_TForm_ToolChange.h"
#include "ui_TForm_YesNo.h"

namespace {

constexpr double kRefZ = 5.0, kMoveZ = 2.0;
constexpr std::int32_t kSurfaceUm = static_cast<std::int32_t>(kRefZ * 1000);
constexpr std::int32_t kDepthUm = kSurfaceUm + 100;  // the isolation cut's depth
constexpr double kCoverMm = 0.002;  // every contour point this near to a point the tool cut
// The tool in the work keeps this near to the paths: whole counts of 1 um
// on each axis along the engine's chords, from end points truncated to 1 um.
constexpr double kStrayMm = 0.004;

// Two pads joined by a track, a lone round pad, a square pad and a square
// track end: the isolation contours mix lines and arcs of several circles.
constexpr char kBoard[] =
    "[Header]\r\nVERSION=2\r\n[LayerDef]\r\n1:NAME=Solder,COLOR=1\r\n[DrawItems]\r\n"
    "LAND:X=1.0,Y=1.0,AP=12,LE=1\r\nLINE:XS=1.0,YS=1.0,XE=4.0,YE=2.0,AP=4,LE=1\r\n"
    "LAND:X=4.0,Y=2.0,AP=12,LE=1\r\nLAND:X=7.0,Y=1.0,AP=20,LE=1\r\n"
    "FLSH:X=2.0,Y=4.0,AP=14,LE=1\r\nLINE:XS=5.0,YS=4.0,XE=7.5,YE=4.5,SQ=8,LE=1\r\n[End]\r\n";

// The engine link of every conversation the window has: spindle switches
// return once the machine shows them (an idle engine's virtual time stands
// still).
class SpindleLink final : public TGComm_Lpt {
 public:
  explicit SpindleLink(std::function<bool(bool)> becomes) : becomes_(std::move(becomes)) {}
  bool SpindleOn(std::int32_t rpm) override { return TGComm_Lpt::SpindleOn(rpm) && becomes_(true); }
  bool SpindleOff() override { return TGComm_Lpt::SpindleOff() && becomes_(false); }

 private:
  std::function<bool(bool)> becomes_;
};

// The cutting samples (tool below the work surface) in drawing millimetres,
// found by place: cells of 20 um, each holding the samples inside it.
class CutSamples {
 public:
  void Add(double x, double y) {
    const std::size_t k = xs_.size();
    xs_.push_back(x);
    ys_.push_back(y);
    cells_[Key(Cell(x), Cell(y))].push_back(k);
  }
  std::size_t Count() const { return xs_.size(); }
  // The nearest sample's distance, or a large value when none is within a cell.
  double Nearest(double x, double y) const {
    double best = 1e9;
    const std::int64_t cx = Cell(x), cy = Cell(y);
    for (std::int64_t i = cx - 1; i <= cx + 1; ++i)
      for (std::int64_t j = cy - 1; j <= cy + 1; ++j) {
        const auto it = cells_.find(Key(i, j));
        if (it == cells_.end()) continue;
        for (std::size_t k : it->second) best = std::min(best, std::hypot(xs_[k] - x, ys_[k] - y));
      }
    return best;
  }

 private:
  static constexpr double kCellMm = 0.02;
  static std::int64_t Cell(double v) { return static_cast<std::int64_t>(std::floor(v / kCellMm)); }
  static std::int64_t Key(std::int64_t i, std::int64_t j) { return i * 1000003 + j; }
  std::vector<double> xs_, ys_;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> cells_;
};

// Points every `step` mm along an element, both ends included.
std::vector<std::pair<double, double>> Along(const TPOLYPOINT& e, double step) {
  std::vector<std::pair<double, double>> out;
  if (const TPOLYARC* a = As<TPOLYARC>(&e)) {
    const double cx = a->CentreX(), cy = a->CentreY(), r = a->Radius();
    const double sweep = a->Sweep();
    const double s = std::atan2(a->y1 - cy, a->x1 - cx);
    const double dir = a->clockwise ? -1.0 : 1.0;
    const int n = std::max(1, static_cast<int>(std::ceil(r * sweep / step)));
    for (int k = 0; k <= n; ++k) {
      const double t = s + dir * sweep * k / n;
      out.emplace_back(cx + r * std::cos(t), cy + r * std::sin(t));
    }
    return out;
  }
  const double len = std::hypot(e.x2 - e.x1, e.y2 - e.y1);
  const int n = std::max(1, static_cast<int>(std::ceil(len / step)));
  for (int k = 0; k <= n; ++k)
    out.emplace_back(e.x1 + (e.x2 - e.x1) * k / n, e.y1 + (e.y2 - e.y1) * k / n);
  return out;
}

class PcbRoad : public EngineWindowTest {
 protected:
  // The window with the board imported through its import command.
  TForm_Main& OpenBoard() {
    TForm_Main& f = StartWindow([this] {
      return std::make_unique<SpindleLink>([this](bool on) { return spindle_becomes(on); });
    });
    Script(f);
    board_read::ReadBoard(f, progdir_ + "/board.pcb", kBoard);
    return f;
  }

  // The convert command with a 0.2 mm isolation tool, 0.1 mm deep, and the
  // pattern stage followed to its end.
  void Convert(TForm_Main& f) {
    Scripted(f).pcbattr = [](TPCBATTR& b) {
      TCUTCONDITION& c = b.condition[0];
      c.toolwidth = 0.2;
      c.depth = c.zstep = 0.1;
      c.beginzpos = 0.0;
      c.fastzpos = -1.0;
      c.xyspeed = c.rspeed = c.lastxyspeed = c.lastrspeed = 240.0;
      c.zspeed = 240.0;
      c.spinspeed = 9000;
      c.finishing = false;
      return true;
    };
    board_read::ConvertAndFollow(f);
    if (HasFatalFailure()) return;
    ASSERT_EQ(f.StatusText(0), QString::fromUtf8("パターン変換完了"));
  }

  // The job 10 mm into the machine's travel, homed where the machine stands.
  void PlaceJob(TForm_Main& f) {
    double minx = 1e9, miny = 1e9;
    for (const TPOLYITEM* item : f.Job())
      for (const TPOLYPOINT* e : item->toolpath) {
        minx = std::min({minx, e->x1, e->x2});
        miny = std::min({miny, e->y1, e->y2});
      }
    f.Settings.offsetx = minx - 10.0;
    f.Settings.offsety = miny - 10.0;
    f.Settings.zeroz = kRefZ;
    f.Settings.movez = kMoveZ;
    f.Settings.homex = f.Settings.homey = f.Settings.homez = 0.0;
    f.Settings.disablehome = false;
    f.Settings.motordelay = 0;
    f.MachineRange = {0, 150, 0, 150, 0, 150, 0, 0};
    f.RefreshFigureList();
    f.UpdateActionStates();
  }

  bool Answered(QWidget* form) const {
    return std::any_of(answered_.begin(), answered_.end(), [form](const QPointer<QWidget>& p) { return p == form; });
  }
  // Presses the button of a modal form once (queued: the press may open a
  // modal form of its own).
  void Press(QWidget* form, QPushButton* button) {
    if (Answered(form)) return;
    answered_.emplace_back(form);
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
  }
  // The operator: goes on through whatever modal form is on top.
  void StartOperator() {
    ticker_ = std::make_unique<QTimer>();
    ticker_->setInterval(2);
    QObject::connect(ticker_.get(), &QTimer::timeout, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (auto* cut = qobject_cast<TForm_CutExec*>(w)) Press(cut, cut->ui()->Button1);
      else if (auto* tool = qobject_cast<TForm_ToolChange*>(w)) Press(tool, tool->ui()->Button1);
      else if (auto* q = qobject_cast<TForm_YesNo*>(w)) {
        questions_.push_back(q->ui()->Label_Text->text().toStdString());
        Press(q, q->ui()->Button_Ok->isVisible() ? q->ui()->Button_Ok : q->ui()->Button_Cancel);
      }
    });
    ticker_->start();
  }
  // Starts through the start key and lets the cut run to its end.
  void CutThrough(TForm_Main& f) {
    ASSERT_TRUE(f.Action(Action_Cut)->isEnabled());
    f.HotKeyHandler(kCutCommandStart, 0);
    ASSERT_NE(f.GCode, nullptr) << f.StatusText(0).toStdString() << " " << ::testing::PrintToString(questions_);
    // Each pass sleeps until an event comes (the operator's 2 ms tick at the
    // latest); the bound only keeps a hung cut from hanging the suite.
    const QDeadlineTimer bound(std::chrono::minutes(5));
    while (f.GCode && !bound.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_EQ(f.GCode, nullptr) << "the cut did not end";
  }

  double X(const machine::Sample& s) const { return (s.count[0] - kStartUm) / 1000.0 + form_->Settings.offsetx; }
  double Y(const machine::Sample& s) const { return (s.count[1] - kStartUm) / 1000.0 + form_->Settings.offsety; }
  static std::int32_t Z(const machine::Sample& s) { return s.count[2] - kStartUm; }

  std::vector<QPointer<QWidget>> answered_;
  std::vector<std::string> questions_;
};

}  // namespace

TEST_F(PcbRoad, ImportConvertAndCutEveryIsolationContourStraightAway) {
  TForm_Main& f = OpenBoard();
  if (HasFailure()) return;
  Convert(f);
  if (HasFailure()) return;
  std::vector<const TPOLYITEM*> contours;
  for (const TPOLYITEM* item : f.Job())
    if (item->type == kCutTypePattern) contours.push_back(item);
  ASSERT_EQ(contours.size(), 4u);  // the joined pads, the round pad, the square pad, the square track
  PlaceJob(f);
  machine_->clear_path();
  StartOperator();
  CutThrough(f);
  EXPECT_EQ(f.StatusText(0), QString::fromUtf8("完了"));
  for (int n = 0; n < 3; ++n) EXPECT_EQ(machine_->axis_stats(n).steps_lost, 0u) << "axis " << n;
  EXPECT_EQ(machine_->samples_dropped(), 0u);
  EXPECT_EQ(at(2), 0);  // lifted
  EXPECT_EQ(at(0), 0);  // at home
  EXPECT_EQ(at(1), 0);
  EXPECT_FALSE(machine_->spindle_enabled());

  CutSamples cut;
  int astray = 0;
  for (const machine::Sample& s : machine_->path()) {
    if (Z(s) <= kSurfaceUm) continue;
    const double x = X(s), y = Y(s);
    if (Z(s) >= kDepthUm) cut.Add(x, y);
    bool near = false;
    for (const TPOLYITEM* item : contours)
      for (int k = 0; k < item->toolpath.Count() && !near; ++k) near = item->toolpath.GetItem(k)->IsNear(x, y, kStrayMm);
    if (!near && astray++ < 5) ADD_FAILURE() << "off the paths at (" << x << ", " << y << ") z " << Z(s) << " um";
  }
  EXPECT_EQ(astray, 0);
  ASSERT_GT(cut.Count(), 1000u);

  // Every point of every isolation contour has been cut at full depth.
  for (const TPOLYITEM* item : contours) {
    SCOPED_TRACE(item->working.ToText());
    int missed = 0;
    for (const TPOLYPOINT* e : item->working)
      for (const auto& [x, y] : Along(*e, 0.01)) {
        const double d = cut.Nearest(x, y);
        if (d > kCoverMm && missed++ < 3) ADD_FAILURE() << "not cut at (" << x << ", " << y << "): " << d * 1000 << " um away";
      }
    EXPECT_EQ(missed, 0);
  }
}
