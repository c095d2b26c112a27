// viewhit - what lies under the pointer in the drawing view, and the layer
// selector's geometry.
//
// The view draws the job turned back by the work rotation, so a pointer
// position is first turned into the work frame, where the working contours
// lie; without that, a click after an angle correction would miss. Each item
// is first tested against its contour's box widened by the tolerance, which
// keeps pointer moves over large jobs cheap; only items of pickable colours
// are tested at all.
#pragma once

#include <array>
#include <vector>

class TPOLYITEMS;
class TROTATE;

// Bounding boxes of the items' working contours (arcs by their full circle).
struct TItemBox {
  double xmin, xmax, ymin, ymax;
  bool empty;
};
std::vector<TItemBox> ItemBoxes(const TPOLYITEMS& job);

// The first item in job order whose working contour's colour is pickable and
// which passes within `tolerance` of drawing point (x, y); -1 when none.
// `boxes` (from ItemBoxes of the same job) may be empty: then no prefilter.
int HitTestItem(const TPOLYITEMS& job, const std::vector<TItemBox>& boxes, double x, double y,
                double tolerance);

// The point lies within `tolerance` of a side of the work area (workarea),
// its corners turned back by the work rotation as the view draws it.
bool IsOnWorkAreaFrame(const std::array<double, 8>& range, double offsetx, double offsety, bool mirror,
                       const TROTATE& rotation, double x, double y, double tolerance);

// A drawing point turned into the work frame.
void ToWorkFrame(const TROTATE& rotation, double& x, double& y);

// ---- layer selector ---------------------------------------------------------

inline constexpr int kLayerRowHeight = 20;
inline constexpr int kLayerVisibleX = 20;     // the visible icon and its zone
inline constexpr int kLayerSelectableX = 36;  // the selectable icon and its zone
enum class TLayerZone { None = -1, Visible = 0, Selectable = 1 };

int LayerRowCount(int height);       // rows painted, the last one perhaps cut off
int LayerScrollMaximum(int height);  // the scroll bar's maximum
// The colour and zone under a press; the colour may lie outside 0..255.
int LayerColourAt(int y, int scroll);
TLayerZone LayerZoneAt(int x);
