// importrules - reader choice, progress texts and the fitted view.
#include "quorin/app/importrules.h"

#include <algorithm>
#include <cctype>

#include "quorin/app/viewgeom.h"

// Stateless helpers around an import: the file extension picks the reader, phase numbers become
// progress texts, and the drawing's bounds become a zoom step and origin. Unknown input gets a
// neutral answer (None, an empty text, null or the start view) rather than an error.
TImportKind ImportKindOf(std::string_view filename) {
  const std::size_t slash = filename.find_last_of("/\\");
  const std::size_t dot = filename.rfind('.');
  // A dot before the last separator belongs to a folder: "jobs.v2/plate" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return TImportKind::None;
  std::string ext;
  // The cast matters for non-ASCII names: toupper is undefined for negative char values.
  for (char c : filename.substr(dot))
    ext += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (ext == ".DXF") return TImportKind::Dxf;
  if (ext == ".SFC") return TImportKind::Sfc;
  if (ext == ".PCB") return TImportKind::Pcb;
  if (ext == ".OCD") return TImportKind::Ocd;
  return TImportKind::None;
}

const char* ImportKindText(TImportKind kind) {
  switch (kind) {
    case TImportKind::Dxf: return "DXF";
    case TImportKind::Sfc: return "SFC";
    case TImportKind::Pcb: return "PCB";
    case TImportKind::Ocd: return "OCD";
    case TImportKind::None: break;
  }
  return "";
}

const char* ReaderPhaseText(long phase) {
  static const char* const kTexts[] = {"ファイルを読み込み中", "図面を回転中",
                                       "テンポラリメモリを解放しています"};
  // Test for null before passing the result to ProgressText, whose std::string cannot be built
  // from it.
  return phase >= 0 && phase < 3 ? kTexts[phase] : nullptr;
}

const char* ConvertPhaseText(long phase) {
  static const char* const kTexts[] = {"線分を接続しています",     "親子関係を調査中",
                                       "切削順序を構成中",         "パスを作成中",
                                       "下穴の切削順序を再構成中", "タップの切削順序を再構成中",
                                       "孔の切削順序を再構成中"};
  return phase >= 0 && phase < 7 ? kTexts[phase] : nullptr;
}

std::string ProgressText(const std::string& phase, long percent) {
  return phase + "(" + std::to_string(percent) + "%)";
}

std::string UnevenScaleText(const std::vector<std::string>& blocks, bool more) {
  std::string names;
  for (const std::string& b : blocks) names += (names.empty() ? "" : ", ") + b;
  if (more) names += ", ...";
  return "ブロック(" + names + ")の読み込みに失敗しました\nX尺度とY尺度が異なるため円弧が楕円になります";
}

TFitView FitDrawing(double minx, double maxx, double miny, double maxy, double centrex,
                    double centrey, int width, int height) {
  TFitView v;
  // Also NaN: no step can fit it, and the finest step around (0,0) hides
  // whatever the operator adds next.
  if (!(minx <= maxx && miny <= maxy)) {
    v.zoomindex = kZoomStartIndex;
    return v;
  }
  const double w = width > 0 ? width : 1, h = height > 0 ? height : 1;
  // The tighter direction decides: 400 across 200 pixels needs 2 per pixel, 100 across 100 needs
  // 1, so 2 is used.
  const double need = std::max((maxx - minx) / w, (maxy - miny) / h);
  // Stays at the last step when none is coarse enough; the drawing is then centred but cut off.
  v.zoomindex = kZoomCount - 1;
  for (int i = 0; i < kZoomCount; ++i)
    if (ZoomStep(i) >= need) {
      v.zoomindex = i;
      break;
    }
  const double scale = ZoomStep(v.zoomindex);
  // Half the view in drawing units: centre 50, width 200 and step 0.5 give origin 0.
  v.originx = centrex - w / 2 * scale;
  v.originy = centrey - h / 2 * scale;
  return v;
}
