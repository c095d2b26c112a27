// dxfconv - the conversion thread; see dxfconv.h.
#include "quorin/import/dxfconv.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "platform/framework/exceptions.h"
#include "platform/threads/clock.h"
#include "quorin/geometry/boxgrid.h"
#include "quorin/geometry/contain.h"
#include "quorin/model/polypoint.h"
#include "quorin/model/tap.h"
#include "quorin/geometry/toolpath.h"

namespace {

// Degrees to radians as drawings have always been converted; arc end points
// of existing jobs depend on it.
constexpr double kDegToRad = kShortPi * 2 / 360;
// Two lines in a row whose directions differ by at most this merge into one.
constexpr double kMergeAngleRad = 1.7453292519943296e-5;

struct Ends {
  double sx, sy, ex, ey;
};

// End points of the drawing's lines and arcs in a grid, so that the element
// meeting a point is found without scanning the drawing.
class EndGrid {
 public:
  // `elements` are the indices in `ends` that have ends.
  EndGrid(const std::vector<Ends>& ends, std::vector<int> elements) : elements_(std::move(elements)) {
    std::vector<geom::Box> boxes;
    boxes.reserve(2 * elements_.size());
    for (int i : elements_) {
      const Ends& e = ends[static_cast<std::size_t>(i)];
      boxes.push_back({e.sx, e.sy, e.sx, e.sy});
      boxes.push_back({e.ex, e.ey, e.ex, e.ey});
    }
    grid_.Assign(std::move(boxes));
  }

  // The lowest index that `meets` accepts among the elements with an end
  // near (x, y), skipping those `dead` rejects: the lowest, whatever order
  // the cells give them in, so that chaining follows drawing order.
  template <class Meets, class Dead>
  int Find(double x, double y, Meets meets, Dead dead) {
    int best = -1;
    grid_.Any(geom::Box{x, y, x, y}.Grown(kSamePointMm), [&](int e) {
      const int idx = elements_[static_cast<std::size_t>(e / 2)];
      if ((best < 0 || idx < best) && !dead(idx) && meets(idx)) best = idx;
      return false;
    });
    return best;
  }

 private:
  std::vector<int> elements_;
  geom::BoxGrid grid_;
};

Ends EndsOf(const TDXFITEM* d) {
  if (d->kind == TDXFITEMKIND::Line) {
    auto* l = static_cast<const TDXFITEM_LINE*>(d);
    return {l->x1, l->y1, l->x2, l->y2};
  }
  auto* a = static_cast<const TDXFITEM_ARC*>(d);
  double s = a->start * kDegToRad, e = a->end * kDegToRad;
  return {a->cx + a->r * std::cos(s), a->cy + a->r * std::sin(s), a->cx + a->r * std::cos(e),
          a->cy + a->r * std::sin(e)};
}

// The element of a line or arc, forward or reversed; colour is the colour byte.
std::unique_ptr<TPOLYPOINT> ElementOf(const TDXFITEM* d, const Ends& e, bool reversed, std::int32_t colour) {
  if (d->kind == TDXFITEMKIND::Line) {
    if (reversed) return std::make_unique<TPOLYLINE>(colour, e.ex, e.ey, e.sx, e.sy);
    return std::make_unique<TPOLYLINE>(colour, e.sx, e.sy, e.ex, e.ey);
  }
  auto* a = static_cast<const TDXFITEM_ARC*>(d);
  if (reversed) return std::make_unique<TPOLYARC>(true, colour, e.ex, e.ey, e.sx, e.sy, a->cx - e.ex, a->cy - e.ey);
  return std::make_unique<TPOLYARC>(false, colour, e.sx, e.sy, e.ex, e.ey, a->cx - e.sx, a->cy - e.sy);
}

// Deletes zero-length lines and merges collinear lines in a row (the last
// and the first are neighbours). A change at element i can only affect the
// checks of i - 1 onward, so the scan resumes there instead of at the first
// element: the result is the same as rescanning from the start.
void CleanContour(TFIGURE& f) {
  int i = 0;
  while (f.Count() > 1 && i < f.Count()) {
    TPOLYPOINT* e = f.GetItem(i);
    if (e->kind == TPolyKind::Line && SamePoint(e->x1, e->y1, e->x2, e->y2)) {
      f.DeleteItem(i);
      i = std::max(0, i - 1);
      continue;
    }
    const int j = i + 1 < f.Count() ? i + 1 : 0;
    TPOLYPOINT* n = f.GetItem(j);
    if (j != i && e->kind == TPolyKind::Line && n->kind == TPolyKind::Line && SamePoint(e->x2, e->y2, n->x1, n->y1) &&
        std::fabs(VectorAngle(e->x1, e->y1, e->x2, e->y2) - VectorAngle(n->x1, n->y1, n->x2, n->y2)) <= kMergeAngleRad) {
      n->x1 = e->x1;
      n->y1 = e->y1;
      f.DeleteItem(i);
      i = j == 0 ? 0 : std::max(0, i - 1);
      continue;
    }
    ++i;
  }
}

bool IsSingleArc(const TFIGURE& f) { return f.Count() == 1 && f.GetItem(0)->kind == TPolyKind::Arc; }

}  // namespace

// ---------------------------------------------------------------- run

void TDXFCONV::Execute() {
  failed = false;
  errormessage.clear();
  try {
    lastposttick_ = plat::the_clock().tick_ms() - 10000;
    if (!items || !order) throw Exception("TDXFCONV: no job list or order");
    if (!orderonly) {
      if (!drawing) throw Exception("TDXFCONV: no drawing");
      Debug("多角形生成");
      Chain();
      Debug("親子関係チェック");
      Nest();
      Debug("回転方向チェック");
      Paths();
      Debug("面切削再構築");
      Fills();
    }
    Debug("切削順再構築");
    BuildCutOrder();
  } catch (const std::exception& e) {
    failed = true;
    errormessage = e.what();
  } catch (...) {
    failed = true;
    errormessage = "unknown exception";
  }
  if (failed) {
    // Whatever was built is half a job: leave nothing the main window could run.
    if (order) order->Clear();
    if (items) items->Clear();
  }
  Post(0, failed ? 1 : 0);
}

void TDXFCONV::Post(std::uintptr_t w, std::intptr_t l) {
  if (post)
    post(w, l);
  else if (window != 0)
    plat::post_message(window, message, w, l);
}

void TDXFCONV::Debug(std::string_view text) {
  if (debugout) debugout(text);
}

void TDXFCONV::PostPhase(int phase) {
  lastpercent_ = -1;
  Post(2, 0);
  Post(1, phase);
  plat::the_clock().sleep_ms(10);
}

void TDXFCONV::PostProgress(std::uint64_t done, std::uint64_t total) {
  if (total == 0) total = 1;
  const int pct = static_cast<int>(std::min(done, total) * 100 / total);
  const std::uint64_t now = plat::the_clock().tick_ms();
  if (now - lastposttick_ >= 100) {
    lastposttick_ = now;
    Post(2, pct);
    plat::the_clock().sleep_ms(0);
  }
  lastpercent_ = pct;
}

// ---------------------------------------------------------------- A: chaining

void TDXFCONV::Chain() {
  PostPhase(0);
  TTAPCONFIG tap(TTAPCONFIG::kTap), male(TTAPCONFIG::kMaleThread);
  tap.Load();
  male.Load();
  items->Clear();
  const int n = drawing->Count();
  std::vector<Ends> ends(static_cast<std::size_t>(n));
  std::vector<int> withends;
  for (int i = 0; i < n; ++i) {
    TDXFITEM* d = drawing->GetItem(i);
    d->taken = 0;
    if (d->kind == TDXFITEMKIND::Line || d->kind == TDXFITEMKIND::Arc) {
      ends[i] = EndsOf(d);
      withends.push_back(i);
    }
  }
  EndGrid grid(ends, std::move(withends));
  items->Reserve(n);

  for (int i = 0; i < n; ++i) {
    PostProgress(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(n));
    TDXFITEM* d = drawing->GetItem(i);
    if (d->taken) continue;
    d->taken = 1;
    const std::int32_t colour = d->ColourIndex();
    const TCUTCONDITION& cond = conditions[static_cast<std::size_t>(colour)];
    if (!cond.convert) continue;

    auto item = std::make_unique<TPOLYITEM>();
    TFIGURE& src = item->source;
    bool closed = false;
    if (d->kind == TDXFITEMKIND::Point) {
      auto* p = static_cast<TDXFITEM_POINT*>(d);
      src.Add(std::make_unique<TPOLYPOINT>(colour, p->x, p->y));
    } else {
      double endx, endy;
      if (d->kind == TDXFITEMKIND::Circle) {
        auto* c = static_cast<TDXFITEM_CIRCLE*>(d);
        src.Add(std::make_unique<TPOLYARC>(true, colour, c->cx + c->r, c->cy, c->cx + c->r, c->cy, -c->r, 0.0));
        endx = c->cx + c->r;
        endy = c->cy;
      } else {
        const Ends& e = ends[i];
        src.Add(ElementOf(d, e, false, colour));
        endx = e.ex;
        endy = e.ey;
      }
      // Grow the contour at its end only, always with the first element in
      // drawing order that meets it.
      const std::int32_t group = d->group;
      auto dead = [&](int k) { return drawing->GetItem(k)->taken != 0; };
      for (;;) {
        auto meets = [&](int k) {
          const TDXFITEM* c = drawing->GetItem(k);
          if (c->ColourIndex() != colour || c->group != group) return false;
          const Ends& e = ends[k];
          return SamePoint(e.sx, e.sy, endx, endy) || SamePoint(e.ex, e.ey, endx, endy);
        };
        const int k = grid.Find(endx, endy, meets, dead);
        if (k < 0) break;
        TDXFITEM* c = drawing->GetItem(k);
        c->taken = 1;
        const Ends& e = ends[k];
        const bool forward = SamePoint(e.sx, e.sy, endx, endy);
        src.Add(ElementOf(c, e, !forward, colour));
        endx = forward ? e.ex : e.sx;
        endy = forward ? e.ey : e.sy;
      }
      const TPOLYPOINT* first = src.GetItem(0);
      const TPOLYPOINT* last = src.GetItem(src.Count() - 1);
      closed = SamePoint(first->x1, first->y1, last->x2, last->y2);
      CleanContour(src);
    }
    item->closed = closed;
    item->wasclosed = closed;
    item->condition = cond;
    item->fromtext = d->IsTextStroke();

    // A lone circle or arc picks its tap or thread by its diameter: a tap
    // from the tap table, a male thread from the thread table, any other
    // cut type from both (the thread table's entry stays).
    if (IsSingleArc(src)) {
      const double diameter = 2 * static_cast<const TPOLYARC*>(src.GetItem(0))->Radius();
      const int cuttype = item->condition.cuttype;
      auto pick = [&](const TTAPCONFIG& table) {
        TTapEntry entry;
        int k = table.FindNearestByDiameter(diameter);
        if (k >= 0 && table.GetItem(k, entry)) item->condition.SetTapEntry(entry);
      };
      const bool manual = !item->condition.tapauto;
      if (cuttype == kCutTap) {
        if (!manual) pick(tap);
      } else if (cuttype == kCutMaleThread) {
        if (!manual) pick(male);
      } else {
        pick(tap);
        pick(male);
      }
    }

    if (d->depth > -0.001) {
      item->condition.depth = d->depth;
      item->owndepth = true;
    }

    if (pcb && d->kind == TDXFITEMKIND::Circle && colour == 1) {
      auto* c = static_cast<TDXFITEM_CIRCLE*>(d);
      int ap = -1;
      for (int k = 0; k < 256; ++k) {
        if (ApertureSize(k) / 2000.0 + 0.001 >= c->r) {
          ap = k;
          break;
        }
      }
      if (ap >= 0) {
        const TAPERTURE& a = pcbattr.aperture[static_cast<std::size_t>(ap)];
        if (a.apmode == 0) continue;  // the item is dropped
        if (a.apmode == 1) {
          item->condition = conditions[3];
          src.Clear();
          src.Add(std::make_unique<TPOLYPOINT>(3, c->cx, c->cy));
          item->closed = false;
          item->condition.toolwidth = a.apsize;
        } else if (a.apmode == 2) {
          item->condition.toolwidth = a.apsize;
        }
      }
    }
    items->Add(std::move(item));
  }
  PostProgress(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(n));
}

// ---------------------------------------------------------------- B: nesting

void TDXFCONV::Nest() {
  const int n = items->Count();
  PostProgress(0, 1);
  FindItemParents(*items);  // smallest enclosing item; never a parent cycle
  PostProgress(1, 1);
  std::vector<std::vector<int>> children(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i < n; ++i) {
    TPOLYITEM* it = items->GetItem(i);
    if (it->parent < -1 || it->parent >= n || it->parent == i) it->parent = -1;
    children[static_cast<std::size_t>(it->parent + 1)].push_back(i);
  }

  // Types and first order: children before their parent; top level outside,
  // holes inside, islands outside again; below an item with its own depth
  // the flag is not inverted. Iterative, so deep nesting cannot overflow.
  order->Clear();
  PostPhase(2);
  struct Frame {
    int item;     // -1: the top level
    bool b;       // flag of this frame's children
    std::size_t next;
  };
  std::vector<Frame> stack{{-1, false, 0}};
  std::vector<char> visited(static_cast<std::size_t>(n), 0);
  int done = 0;
  while (!stack.empty()) {
    Frame& f = stack.back();
    const auto& kids = children[static_cast<std::size_t>(f.item + 1)];
    if (f.next < kids.size()) {
      const int c = kids[f.next++];
      if (visited[static_cast<std::size_t>(c)]) continue;
      visited[static_cast<std::size_t>(c)] = 1;
      bool b = !f.b;
      if (items->GetItem(c)->owndepth) b = !b;
      stack.push_back({c, b, 0});
      continue;
    }
    const int self = f.item;
    stack.pop_back();
    if (self < 0) break;
    items->GetItem(self)->type = stack.back().b ? kCutInside : kCutOutside;
    order->Add(self);
    PostProgress(static_cast<std::uint64_t>(++done), static_cast<std::uint64_t>(n));
  }
  for (TPOLYITEM* it : *items)
    if (it->owndepth) it->type = kCutFaceHorizontal;
}

// ---------------------------------------------------------------- C, D: paths

void TDXFCONV::Paths() {
  PostPhase(3);
  const int n = items->Count();
  for (int i = 0; i < n; ++i) {
    PostProgress(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(n));
    TPOLYITEM* it = items->GetItem(i);
    if (!IsFigureClockwise(it->source)) {
      auto rev = ReverseFigure(it->source);
      it->source.Clear();
      it->source.AppendClones(*rev);
    }
    it->keepdirection = true;
    if (it->fromtext) it->type = kCutCentre;
    const int cuttype = it->condition.cuttype;
    if (cuttype == kCutTap || cuttype == kCutMaleThread) {
      if (IsSingleArc(it->source)) it->type = cuttype;
    } else if (cuttype >= kCutNone && cuttype <= kCutPatternPath) {
      it->type = cuttype;  // anything else keeps the nesting's type: a job holds 0..11 only
    }
    if (!it->closed) it->type = kCutCentre;
    it->working.Clear();
    it->working.AppendClones(it->source);
    BuildItemToolPath(*items, i, it->type, it->keepdirection, it->condition.finishing);
  }
  PostProgress(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(n));
}

void TDXFCONV::Fills() {
  for (int i = 0; i < items->Count(); ++i) {
    TPOLYITEM* it = items->GetItem(i);
    if (it->type == kCutFaceHorizontal || it->type == kCutFaceVertical)
      BuildItemToolPath(*items, i, it->type, it->keepdirection, it->condition.finishing);
  }
}

// ---------------------------------------------------------------- order

void TDXFCONV::BuildCutOrder() {
  ::BuildCutOrder(*items, *order, [this](int phase) { PostPhase(phase); });
}
