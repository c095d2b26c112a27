// cutprompts - the operator's side of a cut as the main window sees it: the
// warning and error boxes, the cut-start dialog, the tool-change and pause
// dialog and the question after a cancel. The program uses the real forms;
// tests put in scripted answers.
#pragma once

#include <string>

#include "quorin/ui/ToolChange.h"
#include "quorin/ui/cutexec.h"

class TCutPrompts {
 public:
  virtual ~TCutPrompts() = default;
  // Continue and cancel; true: continue. panel: the machine panel's text.
  virtual bool AskContinue(const std::string& title, const std::string& text,
                           const std::string& panel) = 0;
  // Cancel only.
  virtual void ShowError(const std::string& title, const std::string& text,
                         const std::string& panel) = 0;
  virtual bool CutExec(TCutExecValues& v) = 0;
  virtual bool ToolChange(TToolChangeValues& v) = 0;
  // Go on after a cancel?
  virtual bool AskCutContinue() = 0;
};

// The program's forms, over the main window.
class TDialogCutPrompts final : public TCutPrompts {
 public:
  bool AskContinue(const std::string& title, const std::string& text,
                   const std::string& panel) override;
  void ShowError(const std::string& title, const std::string& text,
                 const std::string& panel) override;
  bool CutExec(TCutExecValues& v) override;
  bool ToolChange(TToolChangeValues& v) override;
  bool AskCutContinue() override;
};
