// The measuring wizard's window: its choices, the way through its pages with
// the worker on the geometric machine, its hot key, and pictures of its pages.
#include "quorin/ui/remoedge.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QRadioButton>
#include <QScreen>

#include "platform/ui/testing/formshot.h"
#include "quorin/app/remoedgerules.h"
#include "quorin/machining/tests/geomlink.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/remotesocket.h"
#include "ui_TForm_RemoEdge.h"

namespace {

// Runs the measuring wizard from its first page to its end on a simulated machine, and checks the
// pages, the pendant prompts and the measured values. A test sets the figure and an OnStep handler
// that plays the operator, then calls Execute, which returns when the wizard ends. Factory links
// the form to world_, while RunRemote stands in for the pendant: it records the request, lets
// on_prompt_ move the machine or cancel, and hands back the position. Figure and handlers must be
// set before Execute, and during a run the machine position is touched only under the world's
// mutex.
class RemoEdgeForm : public ::testing::Test {
 protected:
  RemoEdgeForm() : world_(std::make_shared<TGeoWorld>()) {
    // Half of this width, 1.0, is what separates a contact position from the measured edge in the
    // manual test.
    item_.condition.toolwidth = 2.0;
    // The lambda holds its own shared_ptr, and every link it makes works on the same world, so a
    // position set by a test is seen by whichever link is in use.
    form_.Factory = [w = world_] { return std::make_unique<TGeoLink>(w); };
    form_.RunRemote = [this](TRemote& r) {
      prompts_.push_back(r.Prompt);
      displays_.push_back(r.DisplayCode);
      modes_.push_back(r.Mode);
      // Recording comes first, so on_prompt_ can tell from prompts_.size() which contact is being
      // asked for. On false the position in r stays as it was, as after a cancel.
      if (on_prompt_ && !on_prompt_(r)) return false;
      // Locked only after on_prompt_ has returned: the handlers lock the same non-recursive mutex,
      // for instance through Place, and would deadlock if it were already held.
      std::lock_guard<std::mutex> lk(world_->m);
      r.x = world_->x, r.y = world_->y, r.z = world_->z;
      return true;
    };
  }
  // A closed outline 30 wide and 20 high with its lower left corner at 0, 0. The form gets a
  // pointer to item_, not a copy.
  void Square() {
    item_.working.Add(std::make_unique<TPOLYLINE>(1, 0, 0, 30, 0));
    item_.working.Add(std::make_unique<TPOLYLINE>(1, 30, 0, 30, 20));
    item_.working.Add(std::make_unique<TPOLYLINE>(1, 30, 20, 0, 20));
    item_.working.Add(std::make_unique<TPOLYLINE>(1, 0, 20, 0, 0));
    form_.Item = &item_;
  }
  void Place(double x, double y) {
    std::lock_guard<std::mutex> lk(world_->m);
    world_->x = x, world_->y = y;
  }
  std::shared_ptr<TGeoWorld> world_;
  TPOLYITEM item_;
  TForm_RemoEdge form_;
  std::function<bool(TRemote&)> on_prompt_;
  std::vector<std::string> prompts_;
  std::vector<int> displays_, modes_;
};

TEST_F(RemoEdgeForm, ManualCornerThroughBothPagesWithPictures) {
  Square();
  int kinds1 = 0;
  form_.OnStep = [&](int kind) {
    if (kind == kEdgeKindSelectType) {
      ++kinds1;
      EXPECT_TRUE(form_.ui()->Button_Next->isEnabled());
      EXPECT_FALSE(form_.ui()->RadioButton6->isEnabled());  // "円外側" only for a round figure
      // A click on the picture of a disabled choice must leave choice 1 selected, while a click on
      // an enabled one moves the selection.
      form_.ImageClick(6);
      EXPECT_TRUE(form_.ui()->RadioButton1->isChecked());
      form_.ImageClick(2);
      EXPECT_TRUE(form_.ui()->RadioButton2->isChecked());
      EXPECT_FALSE(plat::ui::save_form_png(&form_, "TForm_RemoEdge").isEmpty());
      form_.ui()->Button_Next->click();
      EXPECT_FALSE(form_.ui()->Button_Next->isEnabled());
    } else if (kind == kEdgeKindSelectManual) {
      EXPECT_EQ(form_.ui()->PageControl1->currentWidget(), form_.ui()->TabSheet_SelectManual);
      EXPECT_TRUE(form_.ui()->RadioButton_Manual->isChecked());
      EXPECT_FALSE(plat::ui::save_form_png(&form_, "TForm_RemoEdge_Method").isEmpty());
      form_.ui()->Button_Next->click();
    } else if (kind == kEdgeKindFinished) {
      EXPECT_EQ(form_.ui()->Label_SearchCaption->text(), QString::fromUtf8("完了しました"));
      EXPECT_TRUE(form_.ui()->Button_Ok->isVisibleTo(&form_));
      EXPECT_FALSE(form_.ui()->Button_Cancel->isVisibleTo(&form_));
      EXPECT_FALSE(plat::ui::save_form_png(&form_, "TForm_RemoEdge_Done").isEmpty());
    }
  };
  QPoint home;
  // Wraps the handler above, which the capture copies before the assignment replaces it. The
  // position is noted only while the window is on screen, so home is not overwritten by the place
  // where it is parked during pendant use.
  form_.OnStep = [&, step = form_.OnStep](int kind) {
    if (form_.isVisible() && form_.pos().x() > -1000) home = form_.pos();
    if (step) step(kind);
  };
  on_prompt_ = [&](TRemote& r) {
    form_.HotKeyHandler(0, 0);  // no effect while the pendant is in use
    // Off every screen while the pendant is in use (transparency would need a
    // compositing window manager).
    EXPECT_TRUE(form_.isVisible());
    for (const QScreen* screen : QGuiApplication::screens())
      EXPECT_FALSE(screen->geometry().intersects(form_.frameGeometry()));
    EXPECT_EQ(form_.ui()->PageControl1->currentWidget(), form_.ui()->TabSheet_Remocon);
    EXPECT_EQ(form_.ui()->Label_Remote->text(), QString::fromStdString(r.Prompt));
    if (prompts_.size() == 1) {
      EXPECT_FALSE(plat::ui::save_form_png(&form_, "TForm_RemoEdge_Remote").isEmpty());
      // Only x counts for the right side: 50 less the tool radius 1 gives 49, and the y of 10
      // plays no part.
      Place(50, 10);
    } else {
      // Only y counts for the upper side: 30 - 1 = 29.
      Place(20, 30);
    }
    return true;
  };
  ASSERT_TRUE(form_.Execute());
  EXPECT_EQ(form_.pos(), home);  // back where it was
  EXPECT_EQ(kinds1, 1);
  EXPECT_DOUBLE_EQ(form_.Results.measuredx, 49.0);
  EXPECT_DOUBLE_EQ(form_.Results.measuredy, 29.0);
  // The figure's right edge less the measured one: 30 - 49 = -19.
  EXPECT_DOUBLE_EQ(form_.Results.offsetx, -19.0);
  EXPECT_EQ(prompts_, (std::vector<std::string>{"ワークの右側接触位置へ移動させてください",
                                                "ワークの上側接触位置へ移動させてください"}));
  EXPECT_EQ(displays_, (std::vector<int>{7, 7}));
  EXPECT_EQ(modes_, (std::vector<int>{5, 5}));
  EXPECT_EQ(form_.ui()->Label_Right->text(), "49.000");
  EXPECT_EQ(form_.ui()->Label_Up->text(), "29.000");
  EXPECT_EQ(form_.ui()->Label_Left->text(), "---");
}

TEST_F(RemoEdgeForm, RoundFigureAutomaticHoleWithTheSearchPage) {
  world_->board = TGeoWorld::Rect{50, 40, 150, 120, 20};
  world_->hole = TGeoWorld::Hole{100, 80, 5};
  world_->sensor = 4.0;
  // Starts and ends at 15, 10 with the centre 5 to the left: a full circle around 10, 10, the
  // point from which the offset is taken.
  item_.working.Add(std::make_unique<TPOLYARC>(true, 1, 15, 10, 15, 10, -5, 0));
  form_.Item = &item_;
  form_.TouchXY = 4.0;
  bool shot = false;
  form_.OnStep = [&](int kind) {
    if (kind == kEdgeKindSelectType) {
      for (int n = 1; n <= kEdgeChoiceCount; ++n)
        EXPECT_EQ(form_.Choice(n)->isEnabled(), n == 1 || n == 6 || n == 7) << n;
      form_.ui()->Button_Next->click();
    } else if (kind == kEdgeKindSelectManual) {
      form_.ui()->RadioButton_Auto->setChecked(true);
      // Status steps arrive many times during a search. The picture waits until a centre value has
      // replaced the dashes, and shot keeps it to one.
      form_.ui()->Button_Next->click();
    } else if (kind == kEdgeKindStatus && !shot &&
               form_.ui()->Label_CenterY->text() != QStringLiteral("---")) {
      shot = true;  // after the first round
      EXPECT_EQ(form_.ui()->PageControl1->currentWidget(), form_.ui()->TabSheet_Search);
      EXPECT_FALSE(plat::ui::save_form_png(&form_, "TForm_RemoEdge_Search").isEmpty());
    }
  };
  on_prompt_ = [&](TRemote& r) {
    EXPECT_EQ(r.Mode, 9);
    EXPECT_EQ(r.DisplayText, "move it to the hole.");
    std::lock_guard<std::mutex> lk(world_->m);
    // Inside the hole but off its centre by 2 and -1, about 2.24 against a radius of 5, so the
    // search has to find 100, 80 itself and cannot just return its starting point.
    world_->x = 102, world_->y = 79, world_->z = 25;
    return true;
  };
  ASSERT_TRUE(form_.Execute());
  EXPECT_TRUE(shot);
  EXPECT_NEAR(form_.Results.measuredx, 100, 0.001);
  EXPECT_NEAR(form_.Results.measuredy, 80, 0.001);
  EXPECT_NEAR(form_.Results.offsetx, 10 - 100, 0.001);
  EXPECT_EQ(form_.ui()->Label_CenterX->text(), "100.000");
}

TEST_F(RemoEdgeForm, CancelledPendantSessionReturnsToTheFirstPageAndTheHotKeyCancels) {
  Square();
  int firsts = 0;
  form_.OnStep = [&](int kind) {
    if (kind == kEdgeKindSelectType) {
      // The first visit goes on to measure; the second comes after the cancelled contact, and
      // there the hot key has to end the wizard, or Execute would go on waiting.
      if (++firsts == 2) {
        EXPECT_EQ(form_.ui()->PageControl1->currentWidget(), form_.ui()->TabSheet_SelectType);
        form_.HotKeyHandler(0, 0);  // Ctrl+F24 presses "ｷｬﾝｾﾙ"
        EXPECT_FALSE(form_.ui()->Button_Cancel->isEnabled());
        return;
      }
      form_.ui()->Button_Next->click();
    } else if (kind == kEdgeKindSelectManual) {
      form_.ui()->Button_Next->click();  // manual "孔内側"
    }
  };
  on_prompt_ = [&](TRemote&) {
    Place(5, 5);
    // The count already includes the current prompt: 1 < 2 accepts the first contact, 2 < 2
    // cancels the second.
    return prompts_.size() < 2;  // the second contact is cancelled on the pendant
  };
  EXPECT_FALSE(form_.Execute());
  EXPECT_EQ(firsts, 2);
  EXPECT_EQ(prompts_.size(), 2u);
  // The first contact was accepted, but half a measurement must not reach Results.
  EXPECT_EQ(form_.Results.measuredx, 0);
}

TEST_F(RemoEdgeForm, EngineNotReachableWaitsForCancel) {
  Square();
  world_->refuse_open = true;
  form_.OnStep = [&](int kind) {
    if (kind == kEdgeKindSelectType) {
      form_.ui()->RadioButton7->setChecked(true);  // "中心": straight to its prompt
      form_.ui()->Button_Next->click();
    } else if (kind == kEdgeKindStatus &&
               form_.ui()->Label_SearchCaption->text() == QString::fromUtf8("ポートを開けません")) {
      form_.ui()->Button_Cancel->click();
    }
  };
  EXPECT_FALSE(form_.Execute());
  EXPECT_EQ(prompts_, std::vector<std::string>{"中心座標へ移動させて下さい"});
}

}  // namespace
