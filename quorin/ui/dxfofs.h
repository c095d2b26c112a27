// dxfofs - the small window in which the operator types the machine origin
// on the drawing while the main window lets him pick it with the mouse.
//
// It stays on top and is shown without waiting. The main window hands it the
// picked point with SetOffset and hears back through three hooks: a typed
// change (redraw, the origin follows the typing), OK with the new origin, and
// the window closing in any way (leave the picking mode).
#pragma once

#include <QDialog>
#include <functional>

#include "quorin/ui/numberedit.h"
#include "ui_TForm_DxfOffset.h"

class TForm_DxfOffset final : public QDialog, public Ui::TForm_DxfOffset {
  Q_OBJECT
 public:
  explicit TForm_DxfOffset(QWidget* parent = nullptr);

  void SetOffset(double x, double y);
  double OffsetX() const { return x_; }
  double OffsetY() const { return y_; }

  std::function<void()> OnChange;               // redraw the view
  std::function<void(double x, double y)> OnOk;  // the new origin
  std::function<void()> OnClose;                // leave the picking mode

 public slots:
  void Button1Click();
  void Button2Click();
  void Edit_XChange();
  void Edit_YChange();

 private:
  // Every way the window ends (buttons, close box, Escape) passes here.
  void FormClose();

  double x_ = 0, y_ = 0;  // mm
  bool setting_ = false;  // SetOffset fills the edits; no change is reported
  TNumberKeyFilter key_filter_;  // Edit_XKeyPress, Edit_YKeyPress
};
