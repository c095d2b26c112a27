// statuspanels - the main window's status bar: four sunken panels, the
// first taking what the fixed ones leave, the last any width beyond.
//
// Panel 0 says what the program does, 1 and 2 the reader's and the
// converter's progress, 3 the pointer's place on the drawing.
#pragma once

#include <QObject>
#include <QString>
#include <array>

class QLabel;
class QStatusBar;

class TStatusPanels : public QObject {
 public:
  explicit TStatusPanels(QStatusBar* bar);

  QLabel* Panel(int index) const;  // nullptr outside 0..3
  void SetText(int index, const QString& text);
  QString Text(int index) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void StatusBar_Form_MainResize();

  QStatusBar* bar_;
  std::array<QLabel*, 4> panels_{};
};
