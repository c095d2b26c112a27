// UseToolList - the tools a job will use, in the order it needs them: one
// line per run of equal tools (quorin/app/cutcontrol UseToolLines). It only
// shows; the job stays as it was.
#pragma once

#include <QDialog>

#include "ui_TForm_UseToolList.h"

class TCUTORDER;
class TPOLYITEMS;

class TForm_UseToolList final : public QDialog, public Ui::TForm_UseToolList {
  Q_OBJECT
 public:
  explicit TForm_UseToolList(QWidget* parent = nullptr);

  // Set by the caller before each run; owned by the main window.
  const TCUTORDER* CutOrder = nullptr;
  const TPOLYITEMS* Items = nullptr;

  // Fills the list and runs the form; true only when closed with OK, which
  // it has no button for.
  bool Execute();
  void FillList();
};
