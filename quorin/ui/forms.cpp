#include "quorin/ui/forms.h"

#include <QPointer>

#include "quorin/ui/about.h"

namespace {
QPointer<TForm_About> g_about;
}

void CreateForms(QWidget* mainform) {
  // In the program's order; the forms that do not exist yet keep their place
  // here as they arrive: TForm_PosConf, TForm_DxfConf, TForm_DxfOffset,
  // TForm_SelectLayer, TForm_OcdConf, TForm_OcdSelect, TForm_Slope,
  // TForm_Plane, TForm_RemoEdge, TForm_About, TForm_RemoteSocket,
  // TForm_SearchZ, TForm_Tap, TForm_ToolChange, TForm_Reset, TForm_CutExec,
  // TForm_YesNo, TForm_ShortCutMng, TForm_SelectLayerSFC, TForm_SliceProp,
  // TForm_PatCutLoad, TForm_PatConvAttr, TForm_UseToolList.
  g_about = new TForm_About(mainform);
}

TForm_About* Form_About() { return g_about.data(); }
