/*
 * Fills a small modal box with the program's icon, title and version when it is built, so Execute
 * only has to show it.
 */
#include "quorin/ui/about.h"

#include "quorin/app/mainactions.h"
#include "quorin/app/version.h"
#include "quorin/ui/formhost.h"
#include "quorin/ui/qtcanvas.h"
#include "quorin/app/version.h"
#include "ui_TForm_About.h"

TForm_About::TForm_About(QWidget* parent) : QDialog(parent), ui(new Ui::TForm_About) {
  ui->setupUi(this);
  FormCreate();
}

// ui is a plain pointer that this class owns.
TForm_About::~TForm_About() { delete ui; }

void TForm_About::FormCreate() {
  ui->ProgramIcon->setPixmap(QPixmap::fromImage(ProgramImage()));
  ui->Label2->setText(QString::fromUtf8(kApplicationTitle));
  ui->Label1->setText(QStringLiteral("Version ") + QString::fromStdString(GetVersionInfoString(3)));
}

void TForm_About::Execute() { ExecuteForm(*this); }
