// The main of every widget test program: one QApplication for the whole run
// (offscreen unless the caller chose a platform) with the Japanese UI font.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/ui/testing/formshot.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  plat::ui::use_japanese_ui_font();
  return RUN_ALL_TESTS();
}
