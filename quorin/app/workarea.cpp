// workarea - the machining range as it lies on the drawing.
#include "quorin/app/workarea.h"

#include "quorin/model/polyitem.h"

TWorkArea WorkArea(const std::array<double, 8>& range, double offsetx, double offsety, bool mirror) {
  TWorkArea a;
  // Mirroring swaps the limits so that xmin stays the smaller: range 0 to 100 at offset 30 gives
  // -70 to 30, against 30 to 130 unmirrored.
  a.xmin = mirror ? offsetx - range[1] : offsetx + range[0];
  a.xmax = mirror ? offsetx - range[0] : offsetx + range[1];
  a.ymin = offsety + range[2];
  a.ymax = offsety + range[3];
  return a;
}

bool PathInWorkArea(const TPOLYITEM& item, const TWorkArea& area) {
  return item.PathInsideRect(area.xmin, area.xmax, area.ymin, area.ymax);
}
