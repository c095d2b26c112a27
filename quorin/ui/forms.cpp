#include "quorin/ui/forms.h"

#include <QPointer>

#include "quorin/ui/PatConvAttr.h"
#include "quorin/ui/about.h"
#include "quorin/ui/dxfconf.h"
#include "quorin/ui/dxfofs.h"

namespace {
QPointer<TForm_About> g_about;
QPointer<TForm_DxfConf> g_dxfconf;
QPointer<TForm_DxfOffset> g_dxfoffset;
QPointer<TForm_PatConvAttr> g_patconvattr;
}

void CreateForms(QWidget* mainform) {
  // In the program's order; the forms that do not exist yet keep their place
  // here as they arrive: TForm_PosConf, TForm_DxfConf, TForm_DxfOffset,
  // TForm_SelectLayer, TForm_OcdConf, TForm_OcdSelect, TForm_Slope,
  // TForm_Plane, TForm_RemoEdge, TForm_About, TForm_RemoteSocket,
  // TForm_SearchZ, TForm_Tap, TForm_ToolChange, TForm_Reset, TForm_CutExec,
  // TForm_YesNo, TForm_ShortCutMng, TForm_SelectLayerSFC, TForm_SliceProp,
  // TForm_PatCutLoad, TForm_PatConvAttr, TForm_UseToolList.
  g_dxfconf = new TForm_DxfConf(mainform);
  g_dxfoffset = new TForm_DxfOffset(mainform);
  g_about = new TForm_About(mainform);
  g_patconvattr = new TForm_PatConvAttr(mainform);
}

TForm_About* Form_About() { return g_about.data(); }
TForm_DxfConf* Form_DxfConf() { return g_dxfconf.data(); }
TForm_DxfOffset* Form_DxfOffset() { return g_dxfoffset.data(); }
TForm_PatConvAttr* Form_PatConvAttr() { return g_patconvattr.data(); }
