#include "quorin/ui/forms.h"

#include <QPointer>

#include "quorin/ui/PatConvAttr.h"
#include "quorin/ui/SliceProp.h"
#include "quorin/ui/about.h"
#include "quorin/ui/dxfconf.h"
#include "quorin/ui/dxfofs.h"
#include "quorin/ui/ocdconf.h"
#include "quorin/ui/plane.h"
#include "quorin/ui/slope.h"
#include "quorin/ui/tapform.h"

namespace {
QPointer<TForm_About> g_about;
QPointer<TForm_DxfConf> g_dxfconf;
QPointer<TForm_DxfOffset> g_dxfoffset;
QPointer<TForm_OcdConf> g_ocdconf;
QPointer<TForm_PatConvAttr> g_patconvattr;
QPointer<TForm_Plane> g_plane;
QPointer<TForm_SliceProp> g_sliceprop;
QPointer<TForm_Slope> g_slope;
QPointer<TForm_Tap> g_tap;
}

void CreateForms(QWidget* mainform) {
  // In the program's order; the forms not listed here are made where they
  // are used.
  g_dxfconf = new TForm_DxfConf(mainform);
  g_dxfoffset = new TForm_DxfOffset(mainform);
  g_ocdconf = new TForm_OcdConf(mainform);
  g_slope = new TForm_Slope(mainform);
  g_plane = new TForm_Plane(mainform);
  g_about = new TForm_About(mainform);
  g_tap = new TForm_Tap(mainform);
  g_sliceprop = new TForm_SliceProp(mainform);
  g_patconvattr = new TForm_PatConvAttr(mainform);
}

TForm_About* Form_About() { return g_about.data(); }
TForm_DxfConf* Form_DxfConf() { return g_dxfconf.data(); }
TForm_DxfOffset* Form_DxfOffset() { return g_dxfoffset.data(); }
TForm_PatConvAttr* Form_PatConvAttr() { return g_patconvattr.data(); }
TForm_OcdConf* Form_OcdConf() { return g_ocdconf.data(); }
TForm_Plane* Form_Plane() { return g_plane.data(); }
TForm_SliceProp* Form_SliceProp() { return g_sliceprop.data(); }
TForm_Slope* Form_Slope() { return g_slope.data(); }
TForm_Tap* Form_Tap() { return g_tap.data(); }
