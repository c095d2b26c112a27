// The main window reading a board file through its open command, the import
// dialog answered OK, and its pattern stage followed to the end; the window's
// own pattern timer is stopped so the test ticks the stage itself.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <string>
#include <string_view>

#include "quorin/ui/mainform.h"
#include "quorin/ui/tests/scripteddialogs.h"

namespace board_read {

constexpr int kWaitMs = 60000;  // a safety net only; every wait ends on its event

// Writes `board` to `path` and opens it through the window.
inline void ReadBoard(TForm_Main& f, const std::string& path, std::string_view board) {
  f.findChild<QTimer*>(QStringLiteral("Timer3"))->stop();
  std::ofstream(path, std::ios::binary) << board;
  Scripted(f).importfile = [path] { return path; };
  Scripted(f).patcutload = [](TPcbImportOptions&) { return true; };
  f.Action_OpenExecute();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !f.Session().State.Busy; }, kWaitMs));
  EXPECT_TRUE(f.Session().State.HasPatternSource);
}

// The convert command (its pattern dialog answered as the window's scripted
// dialogs say), then the pattern stage ticked until it ended, merged or refused.
inline void ConvertAndFollow(TForm_Main& f) {
  f.Action_ConvExecute();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Session().State.Busy; }, kWaitMs));
  ASSERT_EQ(f.StatusText(0), QString::fromUtf8("変換完了"));
  ASSERT_EQ(f.Session().State.PatternStage, 1);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        f.PatternTimerTick();
        return f.Session().State.PatternStage == 0 || f.Session().State.PatternStage == 3;
      },
      kWaitMs));
}

}  // namespace board_read
