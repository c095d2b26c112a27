/*
 * Puts the questions of a cut to the operator through forms built on the stack for one call, so no
 * form state outlives an answer; edited values go back to the caller through the structs passed by
 * reference.
 */
#include "quorin/ui/cutprompts.h"

#include "quorin/ui/formhost.h"
#include "quorin/ui/yesno.h"

namespace {

QString U(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

bool TDialogCutPrompts::AskContinue(const std::string& title, const std::string& text,
                                    const std::string& panel) {
  TForm_YesNo form(MainForm());
  return form.Ask(U(title), U(text), kAskContinue | kAskCancel, panel, 2) == kResultOk;
}

void TDialogCutPrompts::ShowError(const std::string& title, const std::string& text,
                                  const std::string& panel) {
  TForm_YesNo form(MainForm());
  form.Ask(U(title), U(text), kAskCancel, panel, 2);
}

bool TDialogCutPrompts::CutExec(TCutExecValues& v) {
  TForm_CutExec form(MainForm());
  return form.Execute(v);
}

bool TDialogCutPrompts::ToolChange(TToolChangeValues& v) {
  TForm_ToolChange form(MainForm());
  return form.Execute(v);
}

// The leading :: picks the free function; without it the member would call itself without end.
bool TDialogCutPrompts::AskCutContinue() { return ::AskCutContinue(); }
