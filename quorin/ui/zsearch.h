// zsearch - the Z origin search window.
//
// Shows the progress of the search worker (quorin/machining/zsearch) and
// runs its pendant step: the operator places the tool over the sensor with
// the pendant while the window is out of sight (kept in its modal loop, only
// made transparent) and the worker waits.
#pragma once

#include <QDialog>
#include <memory>

#include "platform/post/qtpost.h"
#include "quorin/machining/zsearch.h"
#include "quorin/ui/ShortCutMng.h"

namespace Ui {
class TForm_SearchZ;
}

class TForm_SearchZ final : public QDialog, public THotKeyOwner {
  Q_OBJECT
 public:
  explicit TForm_SearchZ(QWidget* parent = nullptr);
  ~TForm_SearchZ() override;
  // The form's components, for tests.
  Ui::TForm_SearchZ* ui() const { return ui_.get(); }

  double Offset = 0;         // added to the contact Z (mm)
  bool SkipPendant = false;  // cleared after every run
  double DetectedZ = 0;      // the contact Z (mm), after a true Execute
  double Result = 0;         // contact Z + offset

  bool Execute();
  std::intptr_t HotKeyHandler(std::uintptr_t wParam, std::intptr_t lParam) override;

 public slots:
  void Button_CancelClick();
  void Button_OkClick();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  void OnNotify(const plat::PostedMessage& m);
  void PendantStep();

  std::unique_ptr<Ui::TForm_SearchZ> ui_;
  plat::QtPostReceiver rx_;
  std::unique_ptr<TZSearchThread> thread_;
  QString offset_text_;
  bool done_ = false;
  bool ended_ = false;  // the worker has posted its last message
};

// Runs a search with the given offset; on success z gets its result.
bool RunZSearch(double offset, bool skip_pendant, double& z);
