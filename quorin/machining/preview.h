// preview - the job's tool paths as a file for the external previewer, and
// the previewer's process.
//
// The file lists the work area ("W") and every cut as a circle ("C"), a line
// ("L") or a counter-clockwise arc ("A"), fields separated by ",", numbers
// "0.000" (arc angles "0.0000000", radians), CR LF line ends.
//
// It goes to the shared temporary folder under a name others can guess, so it
// is created exclusively, never through a link, readable only by its owner,
// and another name is tried when one is taken.
//
// No previewer comes with the system: the program to start is an argument
// vector from the settings, the file's path appended. It runs in a process
// group of its own and is ended with a kill and a wait before the next preview
// and at exit.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class TFIGURE;
class TPOLYITEMS;
class TCUTORDER;

// One line per element of the figure by its kind.
void WritePreviewFigure(std::string& out, const TFIGURE& figure, double toolwidth, double depth);
// The whole preview text: the tap, thread and slot paths, the "W" line, then
// every cut in cutting order.
std::string PreviewText(const TPOLYITEMS& items, const TCUTORDER& order);

// Creates a new file under a fresh temporary name (mode 0600, exclusive,
// no link followed) and writes text to it. False when no name could be
// taken or the write failed; path then holds no file of ours.
bool CreatePreviewFile(const std::string& text, std::string& path);

// The previewer command from the settings file: [PREVIEW] ARG0 (the program),
// ARG1, ARG2, ... up to the first missing or empty key.
std::vector<std::string> ReadPreviewerCommand(const std::string& settingsfile);

class TPreviewer {
 public:
  TPreviewer() = default;
  ~TPreviewer() { Stop(); }
  TPreviewer(const TPreviewer&) = delete;
  TPreviewer& operator=(const TPreviewer&) = delete;

  // Starts command + file in a new process group; false (with a reason in
  // error) when the command is empty or cannot be started.
  bool Start(const std::vector<std::string>& command, const std::string& file, std::string& error);
  // Kills the previewer's process group and waits for its process.
  void Stop();
  bool Running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};
