// mainform_preview - preview export and the external previewer.
//
// The file is written even when no previewer can be started, so the operator
// can open it by hand; the message says why nothing opened.
#include <unistd.h>

#include <filesystem>

#include "platform/framework/progdir.h"

#include "platform/ui/msgbox.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/model/polyitem.h"
#include "quorin/ui/mainform.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

void TForm_Main::Action_PreviewExecute() {
  StopPreviewer();
  DeletePreviewFile();
  std::string path;
  if (!CreatePreviewFile(PreviewText(session_.Job(), session_.Order()), path)) {
    plat::ui::message_box(this, U("プレビューファイルを作成できません"), U(kApplicationTitle),
                          plat::ui::MsgButtons::Ok, plat::ui::MsgIcon::Error);
    return;
  }
  PreviewFileName = path;
  StartPreviewer(path);
}

void TForm_Main::StopPreviewer() { Previewer.Stop(); }

void TForm_Main::DeletePreviewFile() {
  if (PreviewFileName.empty()) return;
  ::unlink(PreviewFileName.c_str());
  PreviewFileName.clear();
}

const std::vector<std::string>& TForm_Main::PreviewerCommand() {
  if (!PreviewerCommandOverride.empty()) return PreviewerCommandOverride;
  if (!previewercommandread_) {
    previewercommand_ = ReadPreviewerCommand(SettingsFileName);
    // Without a setting, a previewer placed beside the program is the one.
    if (previewercommand_.empty() && std::filesystem::exists(ProgramFile("example.exe")))
      previewercommand_ = {ProgramFile("example.exe")};
    previewercommandread_ = true;
  }
  return previewercommand_;
}

bool TForm_Main::StartPreviewer(const std::string& file) {
  const std::vector<std::string>& command = PreviewerCommand();
  std::string error;
  if (Previewer.Start(command, file, error)) return true;
  const QString where = QString::fromStdString(file);
  const QString text =
      command.empty()
          ? U("プレビューアが設定されていません（設定ファイルの [PREVIEW] ARG0）。\nプレビューファイル: ") + where
          : U("プレビューアを起動できません: ") + QString::fromStdString(command[0]) + " (" +
                QString::fromStdString(error) + U(")\nプレビューファイル: ") + where;
  plat::ui::message_box(this, text, U(kApplicationTitle), plat::ui::MsgButtons::Ok,
                        plat::ui::MsgIcon::Warning);
  return false;
}
