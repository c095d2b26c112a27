// remoedge - the measuring wizard's window (origin and angle correction).
//
// It asks which point of the job item and which method, runs the pendant
// prompts of its worker (quorin/machining/edgethread) and shows the
// progress; the worker does the measuring. While a prompt's pendant session
// runs, the window is kept in its modal loop but out of sight.
#pragma once

#include <QDialog>
#include <QPoint>
#include <array>
#include <functional>
#include <memory>

#include "platform/post/qtpost.h"
#include "quorin/machining/edgethread.h"
#include "quorin/ui/ShortCutMng.h"

class QLabel;
class QRadioButton;
class TPOLYITEM;
class TRemote;

namespace Ui {
class TForm_RemoEdge;
}

class TForm_RemoEdge final : public QDialog, public THotKeyOwner {
  Q_OBJECT
 public:
  explicit TForm_RemoEdge(QWidget* parent = nullptr);
  ~TForm_RemoEdge() override;
  // The form's components, for tests.
  Ui::TForm_RemoEdge* ui() const { return ui_.get(); }

  // Inputs.
  const TPOLYITEM* Item = nullptr;
  std::int32_t ComNumber = 1;  // handed on; the engine link ignores it
  double TouchXY = 4.0, EdgeZDiff = 2.0, EdgeXYDepth = 2.0;
  TEdgeThread::Factory Factory;               // the worker's links (empty: the engine's)
  std::function<bool(TRemote&)> RunRemote;    // the pendant session (empty: TRemote::Execute)
  std::function<void(int kind)> OnStep;       // told after each step message (tests)
  // Outputs, after a true Execute.
  TEdgeResults Results;

  bool Execute();
  std::intptr_t HotKeyHandler(std::uintptr_t wParam, std::intptr_t lParam) override;

  // The radio button of a choice (1 to 11).
  QRadioButton* Choice(int n) const { return radios_[static_cast<std::size_t>(n - 1)]; }
  int CheckedChoice() const;
  // Draws the choices' pictures (also for a form shown without a worker).
  void PaintImages();

 public slots:
  void Button_NextClick();
  void Button_CancelClick();
  void Button_OkClick();
  void ImageClick(int n);  // Image1Click .. Image11Click

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  // Out of sight while the pendant is in use, back where it was after.
  // Moved away, not hidden (that would end the modal loop) and not made
  // transparent (that needs a compositing window manager).
  void OutOfSight();
  void InSight();
  void OnNotify(const plat::PostedMessage& m);
  void RunPrompt(int code);
  void ShowStatus(int code, std::intptr_t value);

  std::unique_ptr<Ui::TForm_RemoEdge> ui_;
  plat::QtPostReceiver rx_;
  std::unique_ptr<TEdgeThread> thread_;
  QPoint sight_;
  bool away_ = false;
  std::array<QRadioButton*, 11> radios_{};
  std::array<QLabel*, 11> images_{};
  int lastkind_ = 0;
  int pendantmode_ = 5;
  bool round_ = false;
  bool ended_ = false;
};
