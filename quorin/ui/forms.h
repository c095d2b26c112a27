// forms - the dialog forms of the operator program: each created once when
// the program starts, after the main window, and reachable through its global
// reference for the program's life.
#pragma once

class QWidget;
class TForm_About;
class TForm_DxfConf;
class TForm_DxfOffset;
class TForm_PatConvAttr;

// Creates every dialog form, in the program's order, owned by the main window.
void CreateForms(QWidget* mainform);

// nullptr before CreateForms (as in form tests).
TForm_About* Form_About();
TForm_DxfConf* Form_DxfConf();
TForm_DxfOffset* Form_DxfOffset();
TForm_PatConvAttr* Form_PatConvAttr();
