// yesno - the question box the operator answers at the machine.
//
// The question is mirrored in English on the pendant's display while it is
// open, and the pendant's keys Ctrl+F23 (yes, continue) and Ctrl+F24 (no,
// cancel) press its buttons. The fixed questions of the Z dialogs are here
// too, and TYesNoAsker gives them to the rules in quorin/app/promptrules.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "quorin/app/promptrules.h"
#include "quorin/ui/ShortCutMng.h"

namespace Ui {
class TForm_YesNo;
}

class TForm_YesNo final : public QDialog, public THotKeyOwner {
  Q_OBJECT
 public:
  explicit TForm_YesNo(QWidget* parent = nullptr);
  ~TForm_YesNo() override;
  // The form's components, for tests.
  Ui::TForm_YesNo* ui() const { return ui_.get(); }

  // flags: kAskYes | kAskNo | kAskContinue | kAskCancel. Result 6 yes, 7 no,
  // 1 continue, 2 cancel (also for a box closed otherwise).
  int Ask(const QString& caption, const QString& text, int flags, const std::string& english,
          int display_code);
  std::intptr_t HotKeyHandler(std::uintptr_t wParam, std::intptr_t lParam) override;

 private:
  void Layout(int flags);
  std::unique_ptr<Ui::TForm_YesNo> ui_;
  int flags_ = 0;
};

bool AskZLimit();
bool AskMoveZBelowWork();
bool AskMoveZBelowTable();
bool AskWorkZNotSet();
bool AskCutContinue();
bool AskCutStart();

class TYesNoAsker final : public TZAsker {
 public:
  bool AskZLimit() override { return ::AskZLimit(); }
  bool AskMoveZBelowWork() override { return ::AskMoveZBelowWork(); }
  bool AskMoveZBelowTable() override { return ::AskMoveZBelowTable(); }
  bool AskWorkZNotSet() override { return ::AskWorkZNotSet(); }
  bool AskCutContinue() override { return ::AskCutContinue(); }
  bool AskCutStart() override { return ::AskCutStart(); }
};
