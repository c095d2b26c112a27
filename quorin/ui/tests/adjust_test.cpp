// The origin and angle corrections through the main window's commands
// around a measuring wizard that answers as scripted.
#include "quorin/app/adjust.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <cstdio>
#include <limits>

#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/machining/edgethread.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/tests/mainform_fixture.h"
#include "quorin/ui/tests/mainparts.h"
#include "quorin/ui/tests/scripteddialogs.h"

namespace {

class Adjust : public MainFormTest {
 protected:
  // Two drilled points of the job, at (10, 10) and (110, 10).
  TForm_Main& Job() {
    TForm_Main& f = StartedForm();
    for (double x : {10.0, 110.0}) {
      auto it = std::make_unique<TPOLYITEM>();
      it->type = kCutCentre;
      it->closed = true;
      it->condition.toolwidth = 1;
      it->source.Add(std::make_unique<TPOLYPOINT>(1, x, 10));
      it->working.AppendClones(it->source);
      f.CutOrder().Add(f.Job().Add(std::move(it)));
    }
    for (int i = 0; i < 2; ++i) BuildItemToolPath(f.Job(), i, kCutCentre, true, false);
    f.Session().State.JobLocked = false;
    f.Session().State.JobConverted = true;
    // The wizard finds the item's point on its (turned) working contour at
    // the scripted machine point.
    Scripted(f).measure = [this](const TPOLYITEM& item, TEdgeResults& r) {
      if (!answer_) return false;
      FigureCentre(item.working, r.drawingx, r.drawingy);
      r.measuredx = mx_;
      r.measuredy = my_;
      r.offsetx = r.drawingx - mx_;
      r.offsety = r.drawingy - my_;
      return true;
    };
    return f;
  }
  void Measure(TForm_Main& f, int row, double mx, double my, bool angle) {
    f.Session().State.CurrentRow = row;
    mx_ = mx;
    my_ = my;
    if (angle)
      f.Action_AdjustAngleExecute();
    else
      f.Action_AdjustOrgExecute();
  }
  static void WorkingPoint(TForm_Main& f, int i, double& x, double& y) {
    const TPOLYPOINT* e = f.Job().GetItem(i)->working.GetItem(0);
    x = e->x1;
    y = e->y1;
  }
  double mx_ = 0, my_ = 0;
  bool answer_ = true;
};

TEST_F(Adjust, OriginThenAngleTurnsTheJobAboutTheFirstPointAndRepeatingChangesNothing) {
  TForm_Main& f = Job();
  Measure(f, 0, 50, 50, false);
  ASSERT_TRUE(f.Session().State.OriginCorrected);
  EXPECT_EQ(f.Settings.offsetx, -40);
  EXPECT_EQ(f.Settings.offsety, -40);
  EXPECT_TRUE(f.Session().State.DocumentChanged);
  EXPECT_TRUE(f.Action(Action_AdjustAngle)->isEnabled());

  Measure(f, 1, 150, 51, true);
  ASSERT_TRUE(f.AngleCorrected);
  EXPECT_NEAR(f.AngleAdjust.angle, 0.0099997, 1e-7);
  const TROTATE& rot = f.Job().rotation;
  EXPECT_FALSE(rot.identity);
  EXPECT_EQ(rot.cx, 10);
  EXPECT_EQ(rot.cy, 10);
  double x = 0, y = 0;
  WorkingPoint(f, 1, x, y);
  // The second point now lies where the machine found it, seen from the origin.
  EXPECT_NEAR(x - 10, (150 - 50) * 100 / std::hypot(100, 1), 1e-9);
  EXPECT_NEAR(y - 10, (51 - 50) * 100 / std::hypot(100, 1), 1e-9);
  EXPECT_NEAR(f.Job().GetItem(1)->toolpath.GetItem(0)->x1, x, 1e-12);  // paths rebuilt

  // The same measurement again, on the turned contour: the same rotation.
  Measure(f, 1, 150, 51, true);
  EXPECT_NEAR(f.Job().rotation.angle, 0.0099997, 1e-7);
  double x2 = 0, y2 = 0;
  WorkingPoint(f, 1, x2, y2);
  EXPECT_NEAR(x2, x, 1e-9);
  EXPECT_NEAR(y2, y, 1e-9);

  // Cleared: the job back as drawn.
  plat::ui::ScriptedMessageBoxes script;
  script.answer(plat::ui::MsgResult::Yes);
  f.Action_AdjustAngleClearExecute();
  EXPECT_FALSE(f.AngleCorrected);
  EXPECT_TRUE(f.Job().rotation.identity);
  WorkingPoint(f, 1, x, y);
  EXPECT_EQ(x, 110);
  EXPECT_EQ(y, 10);
  ASSERT_EQ(script.shown().size(), 1u);
  EXPECT_EQ(script.shown()[0].text, QString::fromUtf8("角度補正をクリアしますか？"));
}

TEST_F(Adjust, OriginMeasuredOnATurnedJobStillMeetsTheMachine) {
  TForm_Main& f = Job();
  Measure(f, 0, 50, 50, false);
  Measure(f, 1, 150, 51, true);
  // The origin again, now on the turned second point, then the angle back to the first.
  Measure(f, 1, 150, 51, false);
  Measure(f, 0, 50, 50, true);
  EXPECT_NEAR(f.Job().rotation.angle, 0.0099997, 1e-7);
  EXPECT_EQ(f.Job().rotation.cx, 110);
  double x = 0, y = 0;
  WorkingPoint(f, 1, x, y);
  EXPECT_NEAR(x - f.Settings.offsetx, 150, 1e-9);  // where the machine found it
  EXPECT_NEAR(y - f.Settings.offsety, 51, 1e-9);
  WorkingPoint(f, 0, x, y);
  EXPECT_NEAR(VectorAngle(150, 51, x - f.Settings.offsetx, y - f.Settings.offsety),
              VectorAngle(150, 51, 50, 50), 1e-12);
}

TEST_F(Adjust, TooShortAndCancelledMeasurementsChangeNothing) {
  TForm_Main& f = Job();
  Measure(f, 0, 50, 50, false);
  f.Session().State.DocumentChanged = false;
  plat::ui::ScriptedMessageBoxes script;
  script.answer(plat::ui::MsgResult::Ok);
  Measure(f, 1, 50.0005, 49.9995, true);
  ASSERT_EQ(script.shown().size(), 1u);
  EXPECT_EQ(script.shown()[0].text, QString::fromUtf8("2点間が短すぎます"));
  EXPECT_FALSE(f.AngleCorrected);
  EXPECT_TRUE(f.Job().rotation.identity);
  EXPECT_FALSE(f.Session().State.DocumentChanged);

  // A wizard cancelled, or one that measured no number: nothing changes.
  answer_ = false;
  Measure(f, 0, 0, 0, false);
  answer_ = true;
  Measure(f, 1, std::numeric_limits<double>::quiet_NaN(), 1, true);
  EXPECT_EQ(f.Settings.offsetx, -40);
  EXPECT_FALSE(f.Session().State.DocumentChanged);
  EXPECT_FALSE(f.Session().State.Busy);

  // Clearing answered No keeps the rotation.
  Measure(f, 1, 150, 51, true);
  script.answer(plat::ui::MsgResult::No);
  f.Action_AdjustAngleClearExecute();
  EXPECT_TRUE(f.AngleCorrected);
  EXPECT_FALSE(f.Job().rotation.identity);

  // A new origin correction asks for a new angle correction.
  Measure(f, 0, 50, 50, false);
  EXPECT_FALSE(f.AngleCorrected);
}

// The wizard moves the machine (the probe, and part way before a cancel) while
// the readouts hold the jog's last point: once it ends, 機械 shows where the
// machine stands, read from it, and ワーク shows that point against the origin
// and angle the correction has just set.
TEST_F(Adjust, TheReadoutsShowTheMachineAndTheNewOriginOnceTheWizardEnds) {
  TForm_Main& f = Job();
  f.Settings.zeroz = 30;
  const struct {
    const char* what;
    bool answers, angle;
    int row;
    double mx, my, mz;  // the wizard's point and where the machine then stands
    const char *absx, *absy, *absz, *relx, *rely, *relz;
  } cases[] = {
      {"origin on the first point", true, false, 0, 150, 150, 35,
       "150.000", "150.000", "35.000", "10.000", "10.000", "5.000"},
      {"cancelled part way", false, false, 0, 151, 152, 36,
       "151.000", "152.000", "36.000", "11.000", "12.000", "6.000"},
      // The second point found 1 mm off its drawn line: turned back, the
      // machine there reads as the drawn point, 100.005 mm from the first.
      {"angle on the second point", true, true, 1, 250, 151, 35,
       "250.000", "151.000", "35.000", "110.005", "10.000", "5.000"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    f.ShowMachineAt(150.080, 148.930, 20);  // the jog's last report
    answer_ = k.answers;
    link_.position = std::array<double, 3>{k.mx, k.my, k.mz};
    Measure(f, k.row, k.mx, k.my, k.angle);
    const TMainParts p = Parts(f);
    EXPECT_EQ(p.Label_PosAbsX->text().toStdString(), k.absx);
    EXPECT_EQ(p.Label_PosAbsY->text().toStdString(), k.absy);
    EXPECT_EQ(p.Label_PosAbsZ->text().toStdString(), k.absz);
    EXPECT_EQ(p.Label_PosRelX->text().toStdString(), k.relx);
    EXPECT_EQ(p.Label_PosRelY->text().toStdString(), k.rely);
    EXPECT_EQ(p.Label_PosRelZ->text().toStdString(), k.relz);
  }
}

// An origin given in the origin dialog, and an angle correction cleared,
// move ワーク at once too: it shows the machine's point against the origin
// and angle the job has now.
TEST_F(Adjust, WorkReadoutFollowsTheOriginDialogAndAClearedAngle) {
  TForm_Main& f = Job();
  f.Settings.zeroz = 30;
  answer_ = true;
  link_.position = std::array<double, 3>{150, 150, 35};
  Measure(f, 0, 150, 150, false);
  link_.position = std::array<double, 3>{250, 151, 35};
  Measure(f, 1, 250, 151, true);  // ワーク turned about the origin
  ASSERT_EQ(Parts(f).Label_PosRelX->text().toStdString(), "110.005");

  // Cleared, the job lies as drawn again: the machine's point shifted by the
  // origin's offset alone.
  boxes_.answer(plat::ui::MsgResult::Yes);
  f.Action_AdjustAngleClearExecute();
  char want[2][32];
  std::snprintf(want[0], sizeof want[0], "%.3f", 250 + f.Settings.offsetx);
  std::snprintf(want[1], sizeof want[1], "%.3f", 151 + f.Settings.offsety);
  EXPECT_EQ(Parts(f).Label_PosRelX->text().toStdString(), want[0]);
  EXPECT_EQ(Parts(f).Label_PosRelY->text().toStdString(), want[1]);

  f.SetDrawingOffset(-200, -150);
  EXPECT_EQ(Parts(f).Label_PosRelX->text().toStdString(), "50.000");
  EXPECT_EQ(Parts(f).Label_PosRelY->text().toStdString(), "1.000");
  EXPECT_EQ(Parts(f).Label_PosRelZ->text().toStdString(), "5.000");
}

// Alarm clear: one conversation when answered Yes, none otherwise.
class CountingLink final : public TGCOMM {
 public:
  explicit CountingLink(std::vector<std::string>& calls) : calls_(calls) {}
  bool Open() override { return calls_.push_back("Open"), true; }
  bool Close() override { return calls_.push_back("Close"), true; }
  bool StartSession() override { return calls_.push_back("StartSession"), false; }
  bool ClearAlarm() override { return calls_.push_back("ClearAlarm"), false; }
  bool EndSession() override { return calls_.push_back("EndSession"), true; }
  bool GetLimits(double&, double&, double&, double&, double&, double&, double&, double&) override {
    return false;
  }

 private:
  std::vector<std::string>& calls_;
};

TEST_F(Adjust, AlarmClearTriesEveryStep) {
  std::vector<std::string> calls;
  TMainFormSetup setup;
  setup.gcommfactory = [&] { return std::make_unique<CountingLink>(calls); };
  setup.settingsfile = SettingsPath();
  TForm_Main f(setup);
  calls.clear();
  plat::ui::ScriptedMessageBoxes script;
  script.answer(plat::ui::MsgResult::No);
  f.Action_AlarmClearExecute();
  EXPECT_TRUE(calls.empty());
  script.answer(plat::ui::MsgResult::Yes);
  f.Action_AlarmClearExecute();
  EXPECT_EQ(calls, (std::vector<std::string>{"Open", "StartSession", "ClearAlarm", "EndSession", "Close"}));
  EXPECT_EQ(script.shown()[0].text, QString::fromUtf8("アラームをクリアしてもよろしいですか？"));
}

TEST_F(Adjust, OriginDialogSetsBusyUntilItCloses) {
  TForm_Main& f = Job();
  int opened = 0;
  Scripted(f).origindialog = [&] { ++opened; };
  f.Action_DxfOffsetExecute();
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(f.Session().State.Busy);
  EXPECT_TRUE(f.Session().OriginPickMode);
  EXPECT_EQ(f.StatusText(0),
            QString::fromUtf8("マウスの左ボタンで原点を指定するか、座標を数値で入力してください。"));
  f.SetDrawingOffset(3, -4);
  EXPECT_EQ(f.Settings.offsetx, 3);
  EXPECT_EQ(f.Settings.offsety, -4);
  EXPECT_TRUE(f.Session().State.DocumentChanged);
  f.FinishViewUpdate();
  EXPECT_FALSE(f.Session().State.Busy);
  EXPECT_FALSE(f.Session().OriginPickMode);
  EXPECT_TRUE(f.StatusText(0).isEmpty());
}

// A cleared angle correction, an order rebuild and a load make the working
// contours by one rule: a plain copy of the source without a rotation (turning
// by nothing would round the arc's centre: 0.1 + 0.2 - 0.1), else the source
// turned by the job's rotation (a loaded job's, even at angle 0).
TEST_F(Adjust, AngleClearOrderRebuildAndLoadMakeTheWorkingContoursAlike) {
  TForm_Main& f = StartedForm();
  auto it = std::make_unique<TPOLYITEM>();
  it->type = kCutCentre;
  it->condition.toolwidth = 1;
  it->source.Add(std::make_unique<TPOLYARC>(false, 1, 0.1, 0.0, 0.1, 0.0, 0.2, 0.0));
  f.CutOrder().Add(f.Job().Add(std::move(it)));
  f.Session().State.JobLocked = false;
  f.Session().State.JobConverted = true;
  auto alike = [&f] {
    const TPOLYITEM& item = *f.Job().GetItem(0);
    const TROTATE& rot = f.Job().rotation;
    const auto want = rot.identity ? item.source.GetItem(0)->Clone() : item.source.GetItem(0)->RotatedCopy(rot);
    const auto* w = item.working.Count() == 1 ? dynamic_cast<const TPOLYARC*>(item.working.GetItem(0)) : nullptr;
    const auto* a = dynamic_cast<const TPOLYARC*>(want.get());
    return w && a && w->x1 == a->x1 && w->y1 == a->y1 && w->x2 == a->x2 && w->dx == a->dx && w->dy == a->dy;
  };
  auto forget = [&f] { f.Job().GetItem(0)->working.Clear(); };

  boxes_.answer(plat::ui::MsgResult::Yes);
  f.Action_AdjustAngleClearExecute();
  EXPECT_TRUE(alike()) << "angle clear";

  forget();
  boxes_.answer(plat::ui::MsgResult::Yes);
  f.Action_OrdRebuildExecute();
  ASSERT_TRUE(QTest::qWaitFor([&f] { return !f.Session().State.Busy; }, 60000));
  EXPECT_TRUE(alike()) << "order rebuild";

  const std::string file = dir_ + "/job.cut";
  f.Session().State.DocumentName = file;
  ASSERT_TRUE(f.SaveJobTo());
  forget();
  ASSERT_TRUE(f.LoadJobFrom(file));
  EXPECT_TRUE(alike()) << "load";
}

}  // namespace
