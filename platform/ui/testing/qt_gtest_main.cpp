// The main of every widget test program: one QApplication for the whole run
// (offscreen unless the caller chose a platform) with the Japanese UI font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <cstdlib>

#include "platform/ui/testing/answer.h"
#include "platform/ui/testing/formshot.h"
#include "platform/ui/uifont.h"

namespace {

// An answer its test queued and never used would otherwise fire in a later
// test of the same process, at a dialog that no longer exists.
class AnswersEndWithTheirTest : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (const int n = plat::ui::drop_pending_answers())
      ADD_FAILURE() << n << " queued dialog answer(s) were never used: the dialog did not open";
  }
};

// QTest keeps the buttons it pressed for the whole process, and a double
// click presses without releasing. A button left held turns every later
// test's pointer moves into drags (a list selects rows, the view gets no
// leave), so the test that left it fails and the button is let go.
class MouseButtonsEndWithTheirTest : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    const Qt::MouseButtons held = QTestPrivate::qtestMouseButtons;
    if (held == Qt::NoButton) return;
    ADD_FAILURE() << "mouse button(s) 0x" << std::hex << int(held)
                  << " left held: a press or a double click without its release";
    QWidget somewhere;
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
      if (held & b) QTest::mouseRelease(&somewhere, b);
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  plat::ui::use_program_font();  // the programs' own start-up font
  // Ahead of the printer, so a failure it adds shows in the test's own result.
  ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
  ::testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
  listeners.Append(new AnswersEndWithTheirTest);
  listeners.Append(new MouseButtonsEndWithTheirTest);
  if (printer) listeners.Append(printer);
  return RUN_ALL_TESTS();
}
