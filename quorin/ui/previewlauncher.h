// previewlauncher - the preview command's side in the operator program: the
// job written to a preview file and handed to the external previewer, one at
// a time.
//
// The file is written even when no previewer can be started, so the operator
// can open it by hand; the message says why nothing opened. The previewer and
// its file live until the next preview or the launcher's end.
#pragma once

#include <string>
#include <vector>

#include "quorin/machining/preview.h"

class QWidget;

class TPreviewLauncher {
 public:
  TPreviewLauncher() = default;
  ~TPreviewLauncher();
  TPreviewLauncher(const TPreviewLauncher&) = delete;
  TPreviewLauncher& operator=(const TPreviewLauncher&) = delete;

  // The previous previewer and file go; the text goes to a new file and the
  // previewer is started on it. Failures are told in a box over parent.
  // settingsfile: where [PREVIEW] names the previewer.
  void Show(QWidget* parent, const std::string& text, const std::string& settingsfile);
  void StopPreviewer();
  void DeletePreviewFile();
  // The previewer's argument vector from the settings file, read once; else
  // "example.exe" beside the program when it is there.
  const std::vector<std::string>& PreviewerCommand(const std::string& settingsfile);

  std::vector<std::string> PreviewerCommandOverride;  // tests: used when not empty
  std::string PreviewFileName;                        // the last preview file, empty: none
  TPreviewer Previewer;

 private:
  bool StartPreviewer(QWidget* parent, const std::string& file, const std::string& settingsfile);

  std::vector<std::string> command_;
  bool commandread_ = false;
};
