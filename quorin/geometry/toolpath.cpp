// toolpath - the figures the machining thread follows, by cut type.
//
// The cutting radius is half the tool width, plus the finishing allowance
// when a finishing pass follows (the finishing path itself uses the plain
// half width). Slot passes of open contours run alternately forwards and
// backwards, as those of a single line or arc do, so that the tool never
// crosses the slot to get back to its start.
#include "quorin/geometry/toolpath.h"

#include <cmath>
#include <memory>
#include <vector>

#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/offset.h"
#include "quorin/geometry/polyfill.h"
#include "quorin/model/polyitem.h"
#include "quorin/geometry/slopepass.h"

const char* const kCutTypeNames[12] = {"無し", "中心", "内側", "外側", "面横", "面縦",
                                       "斜面", "タップ", "雄ねじ", "すり割", "パターン", "パターン"};

namespace {

constexpr double kSlotLeadMm = 0.3;        // lead-in clearance of a slot (mm)
constexpr double kSlotEndSlackMm = 0.001;  // a pass this near the width is the last one
constexpr double kMinRadiusMm = 0.001;


bool HasMarks(const TFIGURE& f) {
  for (const TPOLYPOINT* e : f)
    if (e->mark) return true;
  return false;
}

// Whether a path made of offsets has more than one closed region. The
// contour cutter follows a path as one contour and would feed straight
// across from one region to the next, through the neck that parted them, so
// such a path is shown to the operator as incomplete rather than cut.
bool SeveralRegions(const TFIGURE& f) {
  for (int i = 1; i < f.Count(); ++i) {
    const TPOLYPOINT* a = f.GetItem(i - 1);
    const TPOLYPOINT* b = f.GetItem(i);
    if (!SamePoint(a->x2, a->y2, b->x1, b->y1)) return true;
  }
  return false;
}

// Offsets by a signed distance: inside when positive, outside when negative,
// a plain copy when it is (nearly) zero. False when the offset failed or fell
// apart into several regions.
bool OffsetSigned(const TFIGURE& src, TFIGURE& dst, double d, bool open) {
  if (std::fabs(d) < kRadiusTolMm) {
    CopyAsPath(src, dst);
    return !dst.Empty();
  }
  const int side = d > 0 ? kSideInside : kSideOutside;
  if (open) OffsetOpenFigure(src, dst, side, std::fabs(d));
  else OffsetFigure(src, dst, side, std::fabs(d));
  return !dst.offsetFailed && !dst.Empty() && (open || !SeveralRegions(dst));
}

// Pass depths 0, step, 2 step, ..., the last one exactly at the width. Empty
// when they cannot end.
std::vector<double> SlotDepths(double width, double step) {
  std::vector<double> out;
  if (!(step > 0) || !std::isfinite(step) || !(width >= 0) || !std::isfinite(width)) return out;
  if (width / step + 2 > kMaxSlotPasses) return out;
  for (int k = 0;; ++k) {
    const double o = k * step;
    if (o >= width - kSlotEndSlackMm) {
      out.push_back(width);
      break;
    }
    out.push_back(o);
  }
  return out;
}

void AddLink(TFIGURE& dst, double x1, double y1, double x2, double y2) {
  dst.Add(std::make_unique<TPOLYLINE>(-1, x1, y1, x2, y2));
}

bool SlotContour(const TFIGURE& src, TFIGURE& dst, const std::vector<double>& depths, double r) {
  const TPOLYPOINT* first = src.GetItem(0);
  const TPOLYPOINT* last = src.GetItem(src.Count() - 1);
  const bool open = !SamePoint(first->x1, first->y1, last->x2, last->y2);
  bool ok = true;
  TFIGURE lead;
  double px = first->x1, py = first->y1;
  bool have_lead = OffsetSigned(src, lead, -(r + kSlotLeadMm), open);
  if (have_lead) {
    px = lead.GetItem(0)->x1;
    py = lead.GetItem(0)->y1;
  }
  int made = 0;
  for (double o : depths) {
    TFIGURE pass;
    if (!OffsetSigned(src, pass, o - r, open)) {
      ok = false;
      continue;
    }
    for (int i = 0; i < pass.Count(); ++i) {
      pass.GetItem(i)->colour = i;
      pass.GetItem(i)->mark = 0;
    }
    std::unique_ptr<TFIGURE> rev;
    const TFIGURE* use = &pass;
    if (open && made % 2 == 1) {
      rev = ReverseFigure(pass);
      use = rev.get();
    }
    if (!have_lead && made == 0) {
      px = use->GetItem(0)->x1;
      py = use->GetItem(0)->y1;
    }
    AddLink(dst, px, py, use->GetItem(0)->x1, use->GetItem(0)->y1);
    dst.AppendClones(*use);
    px = use->GetItem(use->Count() - 1)->x2;
    py = use->GetItem(use->Count() - 1)->y2;
    ++made;
  }
  return ok;
}

bool SlotCircle(const TPOLYARC& a, TFIGURE& dst, const std::vector<double>& depths, double r) {
  const double R = a.Radius(), cx = a.CentreX(), cy = a.CentreY(), s = a.StartAngle();
  const double c = std::cos(s), sn = std::sin(s);
  double px = cx + (R + r + kSlotLeadMm) * c, py = cy + (R + r + kSlotLeadMm) * sn;
  for (double o : depths) {
    const double rr = R + r - o;
    if (rr < kMinRadiusMm) return false;
    const double x = cx + rr * c, y = cy + rr * sn;
    AddLink(dst, px, py, x, y);
    dst.Add(std::make_unique<TPOLYARC>(a.clockwise, 0, x, y, x, y, cx - x, cy - y));
    px = x;
    py = y;
  }
  return true;
}

bool SlotArc(const TPOLYARC& a, TFIGURE& dst, const std::vector<double>& depths, double r) {
  const double R = a.Radius(), cx = a.CentreX(), cy = a.CentreY();
  const double s = a.StartAngle(), e = a.EndAngle();
  // The first pass runs counter-clockwise: for a clockwise arc from its end
  // back to its start, for a counter-clockwise one from its start to its end.
  const double ccw_from = a.clockwise ? e : s, ccw_to = a.clockwise ? s : e;
  const double lead = a.clockwise ? R + kSlotLeadMm + r : R - kSlotLeadMm - r;
  const double lr = std::max(lead, 0.0);
  double px = cx + lr * std::cos(ccw_from), py = cy + lr * std::sin(ccw_from);
  int k = 0;
  for (double o : depths) {
    const double rr = a.clockwise ? R + r - o : R - r + o;
    if (rr < kMinRadiusMm) return false;
    const bool ccw = k % 2 == 0;
    const double from = ccw ? ccw_from : ccw_to, to = ccw ? ccw_to : ccw_from;
    const double x1 = cx + rr * std::cos(from), y1 = cy + rr * std::sin(from);
    const double x2 = cx + rr * std::cos(to), y2 = cy + rr * std::sin(to);
    AddLink(dst, px, py, x1, y1);
    dst.Add(std::make_unique<TPOLYARC>(!ccw, 0, x1, y1, x2, y2, cx - x1, cy - y1));
    px = x2;
    py = y2;
    ++k;
  }
  return true;
}

void SlotLine(const TPOLYPOINT& l, TFIGURE& dst, const std::vector<double>& depths, double r) {
  const double a = VectorAngle(l.x1, l.y1, l.x2, l.y2) - kSlotTurnRad;
  const double nx = std::cos(a), ny = std::sin(a);
  double px = l.x1 + (-r - kSlotLeadMm) * nx, py = l.y1 + (-r - kSlotLeadMm) * ny;
  int k = 0;
  for (double o : depths) {
    const double t = o - r;
    double x1 = l.x1 + t * nx, y1 = l.y1 + t * ny, x2 = l.x2 + t * nx, y2 = l.y2 + t * ny;
    if (k % 2 == 1) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    AddLink(dst, px, py, x1, y1);
    dst.Add(std::make_unique<TPOLYLINE>(0, x1, y1, x2, y2));
    px = x2;
    py = y2;
    ++k;
  }
}

}  // namespace

void CopyAsPath(const TFIGURE& source, TFIGURE& destination) {
  destination.Clear();
  destination.offsetFailed = false;
  destination.Reserve(source.Count());
  for (const TPOLYPOINT* e : source) {
    if (e->kind == TPolyKind::ArcR) continue;
    auto c = e->Clone();
    c->mark = 0;
    destination.Add(std::move(c));
  }
}

bool TapCircle(const TFIGURE& source, TFIGURE& destination, double radius) {
  destination.Clear();
  destination.offsetFailed = false;
  const TPOLYARC* a = source.Empty() ? nullptr : As<TPOLYARC>(source.GetItem(0));
  if (!a || !(radius >= kMinRadiusMm) || !std::isfinite(radius)) return false;
  const double cx = a->CentreX(), cy = a->CentreY();
  const double s = a->StartAngle(), e = a->EndAngle();
  const double x1 = cx + radius * std::cos(s), y1 = cy + radius * std::sin(s);
  double x2 = x1, y2 = y1;
  if (s != e) {
    x2 = cx + radius * std::cos(e);
    y2 = cy + radius * std::sin(e);
  }
  destination.Add(std::make_unique<TPOLYARC>(a->clockwise, a->colour, x1, y1, x2, y2, cx - x1, cy - y1));
  return true;
}

bool BuildSlotPath(const TFIGURE& source, TFIGURE& destination, double width, double step,
                   double radius) {
  destination.Clear();
  destination.offsetFailed = false;
  if (source.Empty()) return true;
  const std::vector<double> depths = SlotDepths(width, step);
  if (depths.empty() || !(radius >= 0) || !std::isfinite(radius)) return false;
  if (source.Count() >= 2) return SlotContour(source, destination, depths, radius);
  const TPOLYPOINT* e = source.GetItem(0);
  if (const TPOLYARC* a = As<TPOLYARC>(e)) {
    if (SamePoint(a->x1, a->y1, a->x2, a->y2)) return SlotCircle(*a, destination, depths, radius);
    return SlotArc(*a, destination, depths, radius);
  }
  if (const TPOLYARCR* c = As<TPOLYARCR>(e)) {
    const TPOLYARC circle(false, c->colour, c->x1, c->y1, c->x1, c->y1, -c->r, 0.0);
    return SlotCircle(circle, destination, depths, radius);
  }
  if (e->kind == TPolyKind::Line) {
    SlotLine(*e, destination, depths, radius);
    return true;
  }
  return false;  // a point has no slot
}

void BuildItemToolPath(TPOLYITEMS& items, int index, int type, bool keepdirection, bool finishing) {
  TPOLYITEM& item = *items.GetItem(index);
  if (item.type == kCutPattern) return;
  if (item.type != kCutPatternPath && !item.closed && type != kCutNone && type != kCutCentre &&
      type != kCutSlot)
    type = kCutCentre;
  item.type = type;
  item.condition.finishing = finishing;
  item.keepdirection = keepdirection;
  item.incomplete = false;
  item.toolpath.Clear();
  item.finishpath.Clear();
  item.toolpath.offsetFailed = false;
  item.finishpath.offsetFailed = false;
  if (type != kCutFaceHorizontal && type != kCutFaceVertical) {
    // A hatch left from an earlier type would still be shown and cut.
    item.fill.Clear();
    item.fillpaths.Clear();
  }

  std::unique_ptr<TFIGURE> reversed;
  const TFIGURE* w = &item.working;
  if (!keepdirection) {
    reversed = ReverseFigure(item.working);
    w = reversed.get();
  }
  const TCUTCONDITION& c = item.condition;
  const double plain = c.toolwidth / 2;
  const double radius = plain + (finishing ? c.lastwidth : 0.0);
  bool ok = true;

  // Inside or outside by a cutting radius; a radius that is no length is refused.
  auto offset = [&](TFIGURE& dst, int side, double r) {
    if (!std::isfinite(r) || r < 0) {
      dst.offsetFailed = true;
      return;
    }
    if (r < kRadiusTolMm) CopyAsPath(*w, dst);
    else OffsetFigure(*w, dst, side, r);
  };

  switch (type) {
    case kCutCentre:
    case kCutPatternPath:
      CopyAsPath(*w, item.toolpath);
      if (finishing && type == kCutCentre) CopyAsPath(*w, item.finishpath);
      break;
    case kCutInside:
    case kCutOutside: {
      const int side = type == kCutInside ? kSideInside : kSideOutside;
      offset(item.toolpath, side, radius);
      if (finishing) offset(item.finishpath, side, plain);
      break;
    }
    case kCutFaceHorizontal:
    case kCutFaceVertical: {
      offset(item.toolpath, kSideInside, radius);
      if (finishing) offset(item.finishpath, kSideInside, plain);
      item.fill.pitch = c.toolwidth * 0.8;
      bool circle = LoneArc(*w) != nullptr;
      if (circle)
        for (const TPOLYITEM* other : items)
          if (other->parent == index && other != &item) circle = false;
      ok = BuildFill(item.fill, items, item.fillpaths, c.ignoreinner, type == kCutFaceHorizontal, circle, index);
      break;
    }
    case kCutSlope:
      CopyAsPath(*w, item.toolpath);
      ok = SlopeSettingsValid(item);
      break;
    case kCutTap:
    case kCutMaleThread: {
      const double r = type == kCutTap ? c.tapouter / 2 - c.taptool / 2 : c.tapouter / 2 + c.taptool / 2;
      ok = TapCircle(*w, item.toolpath, r);
      break;
    }
    case kCutSlot:
      ok = BuildSlotPath(*w, item.toolpath, c.slotwidth, c.slotstep, radius);
      break;
    case kCutNone:
      break;
    default:
      ok = false;  // a type no build knows (a hand-edited document)
      break;
  }
  const bool offsets = type == kCutInside || type == kCutOutside || type == kCutFaceHorizontal ||
                       type == kCutFaceVertical;
  item.incomplete = !ok || HasMarks(item.toolpath) || HasMarks(item.finishpath) ||
                    item.toolpath.offsetFailed || item.finishpath.offsetFailed ||
                    (offsets && (SeveralRegions(item.toolpath) || SeveralRegions(item.finishpath)));
}

void RebuildItemTree(TPOLYITEMS& items, int index, bool finishing) {
  WalkItemTree(items, index, [&](int i) {
    const TPOLYITEM& item = *items.GetItem(i);
    BuildItemToolPath(items, i, item.type, item.keepdirection, finishing);
  });
}

void FlipItemSideTree(TPOLYITEMS& items, int index) {
  WalkItemTree(items, index, [&](int i) {
    TPOLYITEM& item = *items.GetItem(i);
    int flipped;
    switch (item.type) {
      case kCutInside: case kCutTap: flipped = kCutOutside; break;
      case kCutOutside: case kCutMaleThread: flipped = kCutInside; break;
      default: return;
    }
    item.type = flipped;
    BuildItemToolPath(items, i, flipped, item.keepdirection, item.condition.finishing);
  });
}

void ApplyJobRotation(TPOLYITEMS& items) {
  const TROTATE& rot = items.rotation;
  for (TPOLYITEM* item : items) {
    item->working.Clear();
    item->working.Reserve(item->source.Count());
    for (const TPOLYPOINT* e : item->source) item->working.Add(rot.identity ? e->Clone() : e->RotatedCopy(rot));
  }
}

void RebuildToolPathsInOrder(TPOLYITEMS& items, const TCUTORDER& order) {
  for (int index : order) {
    if (index < 0 || index >= items.Count()) continue;
    TPOLYITEM& item = *items.GetItem(index);
    BuildItemToolPath(items, index, item.type, item.keepdirection, item.condition.finishing);
  }
}

void RebuildRotatedJob(TPOLYITEMS& items, const TCUTORDER& order) {
  ApplyJobRotation(items);
  RebuildToolPathsInOrder(items, order);
}
