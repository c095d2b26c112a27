// numberedit - the key filter of the number edits: only digits, ".", "-"
// and backspace may be typed.
#pragma once

#include <QObject>

class QLineEdit;

class TNumberKeyFilter final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  void Attach(QLineEdit* edit);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
