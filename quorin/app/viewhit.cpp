// viewhit - hit tests of the drawing view and the layer selector's geometry.
#include "quorin/app/viewhit.h"

#include <algorithm>
#include <cmath>

#include "quorin/app/workarea.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/rotate.h"
#include "quorin/model/utils.h"

namespace {

// The box may be larger than the contour but not smaller, as an arc counts with its whole circle;
// an empty figure stays marked empty.
TItemBox BoxOf(const TFIGURE& f) {
  TItemBox b{0, 0, 0, 0, true};
  auto add = [&b](double x, double y) {
    // The first point replaces the zeros, which would otherwise stretch the box to the origin.
    if (b.empty) {
      b = {x, x, y, y, false};
      return;
    }
    b.xmin = std::min(b.xmin, x), b.xmax = std::max(b.xmax, x);
    b.ymin = std::min(b.ymin, y), b.ymax = std::max(b.ymax, y);
  };
  for (const TPOLYPOINT* e : f) {
    add(e->x1, e->y1);
    add(e->x2, e->y2);
    if (const auto* arc = As<TPOLYARC>(e)) {
      const double r = arc->Radius();
      add(arc->CentreX() - r, arc->CentreY() - r);
      add(arc->CentreX() + r, arc->CentreY() + r);
    } else if (const auto* arcr = As<TPOLYARCR>(e)) {
      add(arcr->CentreX() - arcr->r, arcr->CentreY() - arcr->r);
      add(arcr->CentreX() + arcr->r, arcr->CentreY() + arcr->r);
    }
  }
  return b;
}

int WorkingColour(const TPOLYITEM& item) {
  // The first element's colour stands for the whole item; an empty contour counts as colour 0.
  return item.working.Count() > 0 ? item.working.GetItem(0)->colour : 0;
}

}  // namespace

std::vector<TItemBox> ItemBoxes(const TPOLYITEMS& job) {
  std::vector<TItemBox> boxes;
  boxes.reserve(static_cast<std::size_t>(job.Count()));
  for (const TPOLYITEM* item : job) boxes.push_back(BoxOf(item->working));
  return boxes;
}

void ToWorkFrame(const TROTATE& rotation, double& x, double& y) {
  if (!rotation.identity) rotation.RotateInPlace(x, y);
}

int HitTestItem(const TPOLYITEMS& job, const std::vector<TItemBox>& boxes, double x, double y,
                double tolerance) {
  ToWorkFrame(job.rotation, x, y);
  // Only the counts are compared, so the boxes must be made again whenever a contour changes.
  const bool useboxes = boxes.size() == static_cast<std::size_t>(job.Count());
  for (int i = 0; i < job.Count(); ++i) {
    const TPOLYITEM& item = *job.GetItem(i);
    if (!IsColourPickable(WorkingColour(item))) continue;
    if (useboxes) {
      const TItemBox& b = boxes[static_cast<std::size_t>(i)];
      if (b.empty || x < b.xmin - tolerance || x > b.xmax + tolerance || y < b.ymin - tolerance ||
          y > b.ymax + tolerance)
        continue;
    }
    if (FigureIsNear(item.working, x, y, tolerance)) return i;
  }
  return -1;
}

bool IsOnWorkAreaFrame(const std::array<double, 8>& range, double offsetx, double offsety, bool mirror,
                       const TROTATE& rotation, double x, double y, double tolerance) {
  const TWorkArea a = WorkArea(range, offsetx, offsety, mirror);
  double cx[4] = {a.xmin, a.xmax, a.xmax, a.xmin}, cy[4] = {a.ymin, a.ymin, a.ymax, a.ymax};
  // Here the corners go to the drawing frame and the point stays as it is, the reverse of
  // HitTestItem.
  if (!rotation.identity)
    for (int i = 0; i < 4; ++i) rotation.RotateBack(cx[i], cy[i], cx[i], cy[i]);
  for (int i = 0; i < 4; ++i) {
    // Wraps, so side 3 runs from the last corner back to the first.
    const int j = (i + 1) % 4;
    if (PointNearLine(cx[i], cy[i], cx[j], cy[j], x, y, tolerance)) return true;
  }
  return false;
}

// Rounds up: height 41 gives (41 + 19) / 20 = 3 rows.
int LayerRowCount(int height) { return height <= 0 ? 0 : (height + kLayerRowHeight - 1) / kLayerRowHeight; }

int LayerScrollMaximum(int height) {
  const int q = std::max(0, height) / kLayerRowHeight;
  // At the maximum the last whole row shows colour 255: height 410 holds 20 whole rows, so the
  // maximum is 236.
  return q > 256 ? 0 : 256 - q;
}

// With scroll 10, y = 45 falls in row 2 and gives colour 12.
int LayerColourAt(int y, int scroll) { return y / kLayerRowHeight + scroll; }

// The zones are half-open: 20 to 35 is visible, 36 to 51 selectable.
TLayerZone LayerZoneAt(int x) {
  if (x >= kLayerVisibleX && x < kLayerSelectableX) return TLayerZone::Visible;
  if (x >= kLayerSelectableX && x < kLayerSelectableX + 16) return TLayerZone::Selectable;
  return TLayerZone::None;
}
