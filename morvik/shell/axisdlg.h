// axisdlg - the motion settings dialogs: per axis (four tab pages X, Y, Z,
// A), the linked line and arc speeds, the backlash, and the jog dialog's
// keyboard keys. Each edits a copy of its record; the record takes the copy
// only on OK, so Cancel leaves it (and the file) as it was.
#pragma once

#include <QDialog>
#include <memory>

#include "morvik/core/axisconfig.h"
#include "morvik/shell/engconfig.h"

namespace Ui {
class AxisConfigDialog;
class LinkedAxisConfigDialog;
class BacklashConfigDialog;
class RemoteConfigDialog;
}  // namespace Ui

class AxisConfigForm : public QDialog {
  Q_OBJECT
 public:
  AxisConfigForm(QWidget* owner, const StageAttribute& record);
  ~AxisConfigForm() override;
  const StageAttribute& Copy() const { return copy_; }
  Ui::AxisConfigDialog* ui() const { return ui_.get(); }
  // The page of axis 0..3.
  QWidget* Page(int axis) const;
 public slots:
  void accept() override;

 private:
  std::unique_ptr<Ui::AxisConfigDialog> ui_;
  StageAttribute copy_;
};

class LinkedAxisConfigForm : public QDialog {
  Q_OBJECT
 public:
  LinkedAxisConfigForm(QWidget* owner, const LinkedAxisAttribute& record);
  ~LinkedAxisConfigForm() override;
  const LinkedAxisAttribute& Copy() const { return copy_; }
 public slots:
  void accept() override;

 private:
  std::unique_ptr<Ui::LinkedAxisConfigDialog> ui_;
  LinkedAxisAttribute copy_;
};

class BacklashConfigForm : public QDialog {
  Q_OBJECT
 public:
  BacklashConfigForm(QWidget* owner, const StageAttribute& record);
  ~BacklashConfigForm() override;
  const StageAttribute& Copy() const { return copy_; }
 public slots:
  void accept() override;

 private:
  std::unique_ptr<Ui::BacklashConfigDialog> ui_;
  StageAttribute copy_;
};

class RemoteConfigForm : public QDialog {
  Q_OBJECT
 public:
  RemoteConfigForm(QWidget* owner, const RemoteKeyConfig& record);
  ~RemoteConfigForm() override;
  const RemoteKeyConfig& Copy() const { return copy_; }
 public slots:
  void accept() override;

 private:
  std::unique_ptr<Ui::RemoteConfigDialog> ui_;
  RemoteKeyConfig copy_;
};

// True after OK (the record then holds the edited values), else false.
bool AxisConfigDialog(QWidget* owner, StageAttribute& record);
bool LinkedAxisConfigDialog(QWidget* owner, LinkedAxisAttribute& record);
bool BacklashConfigDialog(QWidget* owner, StageAttribute& record);
bool RemoteConfigDialog(QWidget* owner, RemoteKeyConfig& record);
