// importrules - the main window's rules around reading and converting a
// drawing: which reader an extension takes, the progress texts of the
// reader and the converter, and the view that fits a read drawing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class TImportKind { None, Dxf, Sfc, Pcb, Ocd };

// The options the import dialogs ask, answered in full on OK.
// DXF and SXF:
struct TLayerImportOptions {
  std::string FileName;
  int Angle = 0;  // 0, 90, 180 or 270 degrees as 0 to 3
  bool UseOutline = false, Reverse = false, IgnoreColor = false;
  bool OrgAdjust = false;  // the drawing's minimum becomes the origin
  std::vector<std::string> LayerNames;
};
// Online data:
struct TOcdImportOptions {
  int Angle = 0;
  bool AutoOrigin = false;  // the drawing's offset set to (-5, -5)
  bool Reverse = false;
};
// PCB: the file's layer numbers (-1 none) and the mirror.
struct TPcbImportOptions {
  std::string FileName;
  int LayerPattern = -1, LayerHole = -1, LayerOuter = -1, LayerOther = -1;
  bool HReverse = false;
};

// By the file's extension, compared in upper case; None for any other.
TImportKind ImportKindOf(std::string_view filename);
// "DXF", "SFC", "PCB", "OCD".
const char* ImportKindText(TImportKind kind);

// The phase texts of the reader (0 to 2) and of the converter (0 to 6);
// nullptr for another number, which keeps the text shown.
const char* ReaderPhaseText(long phase);
const char* ConvertPhaseText(long phase);
// "<phase>(<n>%)".
std::string ProgressText(const std::string& phase, long percent);

// What a DXF read left out: insertions whose scale differs in X and Y, so
// their arcs would be ellipses. The blocks named in the order met, ", ..."
// when there were more.
std::string UnevenScaleText(const std::vector<std::string>& blocks, bool more);

// The view that shows a drawing whole: the first zoom step at least as
// coarse as the drawing needs, and the origin that puts its centre in the
// middle of a view of width × height pixels. A box with nothing in it (a
// minimum above its maximum, as a reader leaves it when it read nothing)
// gives the start view: the start step with the origin at the corner.
struct TFitView {
  int zoomindex = 0;
  double originx = 0.0, originy = 0.0;
};
TFitView FitDrawing(double minx, double maxx, double miny, double maxy, double centrex,
                    double centrey, int width, int height);
