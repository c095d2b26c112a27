// ocdconf - the online-data settings dialog: the condition an online-data
// template gave, fine-tuned for one conversion.
#pragma once

#include <QDialog>
#include <array>
#include <string>

#include "quorin/app/ocdvalues.h"
#include "quorin/model/cutcond.h"
#include "ui_TForm_OcdConf.h"

class QLineEdit;

class TForm_OcdConf final : public QDialog, public Ui::TForm_OcdConf {
  Q_OBJECT
 public:
  explicit TForm_OcdConf(QWidget* parent = nullptr);

  // condition in, and out when the operator pressed "変換" (then true); the
  // template identifier is shown. Only the eleven shown fields can change.
  bool Execute(TCUTCONDITION& condition, const std::string& identifier);

  void ShowValues();
  // Throws EConvertError at a text that is no number.
  void ReadValues();

 public slots:
  void Button1Click();

 private:
  std::array<QLineEdit*, kOcdValueCount> Edits() const;
  TCUTCONDITION working_;
};
