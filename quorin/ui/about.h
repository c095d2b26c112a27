// about - the about box: the program's title and its file version.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TForm_About;
}

class TForm_About : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_About(QWidget* parent = nullptr);
  ~TForm_About() override;

  // Centres over the main window and runs modally; OK closes it.
  void Execute();

  Ui::TForm_About* ui;

 private:
  void FormCreate();
};
