// The main of every widget test program: one QApplication for the whole run
// (offscreen unless the caller chose a platform) with the Japanese UI font.
#include <gtest/gtest.h>

#include <QApplication>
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
  if (printer) listeners.Append(printer);
  return RUN_ALL_TESTS();
}
