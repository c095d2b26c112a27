// The preview command: the file handed to the previewer process, started and
// ended around it.
#include "quorin/machining/preview.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/text/text.h"
#include "platform/threads/clock.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/machining/tests/preview_fixture.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/utils.h"
#include "quorin/ui/tests/mainform_fixture.h"

namespace {

// Waits for the file to hold n lines, which another process writes; the
// bound only keeps a previewer that never ran from hanging the suite.
std::vector<std::string> WaitForLines(const std::string& file, std::size_t n) {
  // The read fails for as long as the file does not exist, which counts as not ready. After the 60
  // seconds the lines found so far are returned, so callers must check the count before indexing.
  std::string bytes;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(plat::read_file(file, bytes) && plat::split_lines(bytes).size() >= n) &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return plat::split_lines(bytes);
}

class PreviewCommand : public MainFormTest {};

TEST_F(PreviewCommand, TheFakePreviewerGetsTheFileAndASecondPressEndsTheFirst) {
  TempDir tmp;
  const std::string log = dir_ + "/viewer.log";
  const std::string script = dir_ + "/viewer.sh";
  // The shell logs its process id and its first argument, then exec replaces it with sleep under
  // the same id, so the logged id is that of the process to be ended. Appending lets the second
  // run add line two.
  std::ofstream(script) << "#!/bin/sh\necho \"$$ $1\" >> '" << log << "'\nexec sleep 600\n";
  ::chmod(script.c_str(), 0700);
  TForm_Main& f = MakeForm();
  f.Preview().PreviewerCommandOverride = {"/bin/sh", script};
  TPOLYITEM* hole = AddItem(f.Job(), f.CutOrder(), kCutCentre, 1.0, 1.5);
  hole->source.Add(std::make_unique<TPOLYPOINT>(1, 10, 20));
  hole->toolpath.Add(std::make_unique<TPOLYPOINT>(1, 10, 20));

  f.Action_PreviewExecute();
  ASSERT_TRUE(f.Preview().Previewer.Running());
  const std::string first = f.Preview().PreviewFileName;
  auto lines = WaitForLines(log, 1);
  ASSERT_EQ(lines.size(), 1u);
  // stol stops at the space, so only the process id is converted; the rest of the line is the file
  // name.
  const pid_t pid1 = static_cast<pid_t>(std::stol(lines[0]));
  EXPECT_EQ(lines[0].substr(lines[0].find(' ') + 1), first);
  std::string bytes;
  ASSERT_TRUE(plat::read_file(first, bytes));
  EXPECT_EQ(bytes.substr(0, 2), "W,");

  f.Action_PreviewExecute();
  // The first was killed and reaped before the second started; its file is gone.
  EXPECT_EQ(::kill(pid1, 0), -1);
  EXPECT_FALSE(std::filesystem::exists(first));
  lines = WaitForLines(log, 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(lines[1].find(' ') + 1), f.Preview().PreviewFileName);
  EXPECT_NE(f.Preview().PreviewFileName, first);

  // Copied because f refers to the form that the next statement destroys.
  const std::string last = f.Preview().PreviewFileName;
  form_.reset();  // exit: the previewer stopped, the file deleted
  EXPECT_FALSE(std::filesystem::exists(last));
}

TEST_F(PreviewCommand, WithoutAPreviewerTheFileIsStillWrittenAndTheOperatorTold) {
  TempDir tmp;
  TForm_Main& f = MakeForm();
  plat::ui::ScriptedMessageBoxes script;
  // The empty command stands for no previewer configured, the second for one that cannot be
  // started. Each must write the file and show its own message, in this order.
  for (const auto& cmd : {std::vector<std::string>{}, std::vector<std::string>{dir_ + "/no-such-viewer"}}) {
    f.Preview().PreviewerCommandOverride = cmd;
    // Queued before the command runs, since the message box comes up inside it.
    script.answer(plat::ui::MsgResult::Ok);
    f.Action_PreviewExecute();
    EXPECT_FALSE(f.Preview().Previewer.Running());
    EXPECT_TRUE(std::filesystem::exists(f.Preview().PreviewFileName));
  }
  ASSERT_EQ(script.shown().size(), 2u);
  EXPECT_NE(script.shown()[0].text.indexOf(QString::fromUtf8("プレビューアが設定されていません")), -1);
  EXPECT_NE(script.shown()[1].text.indexOf(QString::fromUtf8("プレビューアを起動できません")), -1);
}

}  // namespace
