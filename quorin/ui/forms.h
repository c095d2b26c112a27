// forms - the dialog forms of the operator program: each created once when
// the program starts, after the main window, and reachable through its global
// reference for the program's life.
#pragma once

class QWidget;
class TForm_About;
class TForm_DxfConf;
class TForm_DxfOffset;
class TForm_OcdConf;
class TForm_PatConvAttr;
class TForm_Plane;
class TForm_SliceProp;
class TForm_Slope;
class TForm_Tap;

// Creates every dialog form, in the program's order, owned by the main window.
void CreateForms(QWidget* mainform);

// nullptr before CreateForms (as in form tests).
TForm_About* Form_About();
TForm_DxfConf* Form_DxfConf();
TForm_DxfOffset* Form_DxfOffset();
TForm_OcdConf* Form_OcdConf();
TForm_PatConvAttr* Form_PatConvAttr();
TForm_Plane* Form_Plane();
TForm_SliceProp* Form_SliceProp();
TForm_Slope* Form_Slope();
TForm_Tap* Form_Tap();
