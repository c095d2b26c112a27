// previewlauncher - the preview file and the external previewer.
#include "quorin/ui/previewlauncher.h"

#include <unistd.h>

#include <QString>
#include <filesystem>

#include "platform/framework/progdir.h"
#include "platform/ui/msgbox.h"
#include "quorin/app/mainactions.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

TPreviewLauncher::~TPreviewLauncher() {
  StopPreviewer();
  DeletePreviewFile();
}

// The old previewer is stopped before its file is removed. The old name is cleared before the new
// file is made, so a failed creation leaves PreviewFileName empty and nothing to delete later.
void TPreviewLauncher::Show(QWidget* parent, const std::string& text, const std::string& settingsfile) {
  StopPreviewer();
  DeletePreviewFile();
  std::string path;
  if (!CreatePreviewFile(text, path)) {
    plat::ui::message_box(parent, U("プレビューファイルを作成できません"), U(kApplicationTitle),
                          plat::ui::MsgButtons::Ok, plat::ui::MsgIcon::Error);
    return;
  }
  // Stored before the start is tried, so the file is still removed later when no previewer opens.
  PreviewFileName = path;
  StartPreviewer(parent, path, settingsfile);
}

void TPreviewLauncher::StopPreviewer() { Previewer.Stop(); }

// Clearing the name makes a repeated call do nothing, which lets Show and the destructor both call
// it freely.
void TPreviewLauncher::DeletePreviewFile() {
  if (PreviewFileName.empty()) return;
  ::unlink(PreviewFileName.c_str());
  PreviewFileName.clear();
}

// The override is tested on every call and leaves the cache alone. After the first read
// settingsfile is ignored, and an empty result is kept too, so a setting added later needs a new
// launcher.
const std::vector<std::string>& TPreviewLauncher::PreviewerCommand(const std::string& settingsfile) {
  if (!PreviewerCommandOverride.empty()) return PreviewerCommandOverride;
  if (!commandread_) {
    command_ = ReadPreviewerCommand(settingsfile);
    // Without a setting, a previewer placed beside the program is the one.
    if (command_.empty() && std::filesystem::exists(ProgramFile("example.exe")))
      command_ = {ProgramFile("example.exe")};
    commandread_ = true;
  }
  return command_;
}

bool TPreviewLauncher::StartPreviewer(QWidget* parent, const std::string& file, const std::string& settingsfile) {
  const std::vector<std::string>& command = PreviewerCommand(settingsfile);
  std::string error;
  if (Previewer.Start(command, file, error)) return true;
  const QString where = QString::fromStdString(file);
  // The empty case is split off first because command[0] exists only in the other one.
  const QString text =
      command.empty()
          ? U("プレビューアが設定されていません（設定ファイルの [PREVIEW] ARG0）。\nプレビューファイル: ") + where
          : U("プレビューアを起動できません: ") + QString::fromStdString(command[0]) + " (" +
                QString::fromStdString(error) + U(")\nプレビューファイル: ") + where;
  plat::ui::message_box(parent, text, U(kApplicationTitle), plat::ui::MsgButtons::Ok,
                        plat::ui::MsgIcon::Warning);
  return false;
}
