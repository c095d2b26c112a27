// polyitem - job items, their document lines and the job list.
#include "quorin/model/polyitem.h"

#include <vector>

#include "platform/framework/convert.h"
#include "quorin/model/utils.h"

// Turns job items into document lines and back, copies them, and answers questions about the job
// list. A line is a row of comma-separated fields, a '*' and the contour's text; ToText writes the
// fields through LineWriter and FromText takes them in the same order through LineReader, so a new
// field needs the same place in both. Of the item's figures only source travels in the line. Items
// form a tree through their parent index, with -1 for none; FixParentIndexes resets unusable
// indexes and WalkItemTree passes over them.
TPOLYITEM::TPOLYITEM() {
  condition.finishing = false;
  condition.taptool = 2.0;
  condition.tapspeed = 120.0;
  condition.tapouter = 3.0;
  condition.tappitch = 0.5;
  condition.tappilot = 2.459;
  condition.tapstep = 0.1;
  condition.slotstep = 0.5;
  condition.slotwidth = 10.0;
  condition.slotextra = 0.0;
}

std::unique_ptr<TPOLYITEM> TPOLYITEM::CreateFromText(std::string_view line) {
  auto item = std::make_unique<TPOLYITEM>();
  item->FromText(line);
  return item;
}

// Copies member by member, since the figures own their elements and need cloning. A member left
// out here keeps its constructor value in the copy.
std::unique_ptr<TPOLYITEM> TPOLYITEM::Clone() const {
  auto c = std::make_unique<TPOLYITEM>();
  c->parent = parent;
  c->fromtext = fromtext;
  c->owndepth = owndepth;
  c->type = type;
  c->keepdirection = keepdirection;
  c->closed = closed;
  c->wasclosed = wasclosed;
  c->source.AppendClones(source);
  c->working.AppendClones(working);
  c->toolpath.AppendClones(toolpath);
  c->finishpath.AppendClones(finishpath);
  c->fill = fill.Clone();
  for (const TFIGURE* f : fillpaths) c->fillpaths.Add(f->Clone());
  c->condition = condition;
  c->incomplete = incomplete;
  c->selected = selected;
  c->enabled = enabled;
  c->slopewidth = slopewidth;
  c->slopewidthvalid = slopewidthvalid;
  c->slopewidthkey = slopewidthkey;
  c->pause = pause;
  return c;
}

namespace {

class LineWriter {
 public:
  void Real(double v) { Add(FloatToText(v, 3)); }
  void Integer(long long v) { Add(std::to_string(v)); }
  void Byte(bool v) { Add(v ? "1" : "0"); }
  void Text(std::string_view v) { Add(v); }
  std::string& Line() { return text_; }

 private:
  void Add(std::string_view field) {
    // A flag rather than a test for empty text, so that an empty first field would still be
    // followed by a comma.
    if (!first_) text_ += ',';
    first_ = false;
    text_ += field;
  }
  std::string text_;
  bool first_ = true;
};

// Takes the fields in turn; a missing field reads as empty. The Opt forms
// give an empty field its default; the plain forms require the field.
class LineReader {
 public:
  explicit LineReader(std::string fields) : rest_(std::move(fields)) {}

  double Real() { return StrToFloat(Next()); }
  std::int32_t Integer() { return StrToInt(Next()); }
  bool Byte() { return Integer() != 0; }

  double OptReal(double def) {
    std::string f = Next();
    return f.empty() ? def : StrToFloat(f);
  }
  std::int32_t OptInteger(std::int32_t def) {
    std::string f = Next();
    return f.empty() ? def : StrToInt(f);
  }
  bool OptByte(bool def) { return OptInteger(def ? 1 : 0) != 0; }
  std::string OptText() { return Next(); }

 private:
  std::string Next() {
    std::string field;
    SplitAtSeparator(rest_, ',', field);
    return field;
  }
  std::string rest_;
};

// A default that names another field is that field's value as written.
double AsWritten(double v) { return StrToFloat(FloatToText(v, 3)); }

}  // namespace

std::string TPOLYITEM::ToText() const {
  const TCUTCONDITION& c = condition;
  LineWriter out;
  out.Integer(parent);
  out.Integer(type);
  out.Byte(keepdirection);
  out.Byte(closed);
  out.Byte(c.finishing);
  out.Real(c.fastzpos);
  out.Real(c.beginzpos);
  out.Real(c.depth);
  out.Real(c.zstep);
  out.Real(c.toolwidth);
  out.Integer(c.displaycolour);
  out.Real(c.zspeed);
  out.Real(c.xyspeed);
  out.Real(c.lastwidth);
  out.Real(c.lastxyspeed);
  out.Real(c.rspeed);
  out.Real(c.lastrspeed);
  out.Integer(c.slopeshape);
  out.Byte(c.slopelayered);
  out.Real(c.slopexystep);
  out.Real(c.slopezstep);
  out.Byte(wasclosed);
  out.Byte(c.ignoreinner);
  out.Byte(enabled);
  out.Integer(c.spinspeed);
  out.Byte(c.slopearc);
  out.Byte(c.slopezbystep);
  out.Real(c.sloperadius);
  out.Real(c.taptool);
  out.Real(c.tapspeed);
  out.Real(c.tapouter);
  out.Real(c.tappilot);
  out.Real(c.tappitch);
  out.Byte(pause);
  out.Byte(c.tapauto);
  out.Text(NonZeroToText(c.tapstep));  // zero would read back as "none given"
  out.Text(CleanTapName(c.tapname));
  out.Real(c.slotstep);
  out.Real(c.slotwidth);
  out.Real(c.slotextra);
  std::string& line = out.Line();
  line += '*';
  line += source.ToText();
  // line is a reference into out, so without the move the text would be copied.
  return std::move(line);
}

// Overwrites the item field by field, so a conversion error part way leaves the earlier fields
// already changed.
void TPOLYITEM::FromText(std::string_view line) {
  std::string rest(line), fields;
  // Splits at the first '*': the fields go to the reader and rest keeps the contour.
  SplitAtSeparator(rest, '*', fields);
  TCUTCONDITION& c = condition;
  LineReader in(std::move(fields));

  parent = in.Integer();
  if (parent < -1) parent = -1;  // no list has such an index
  type = in.Integer();
  keepdirection = in.Byte();
  closed = in.Byte();
  c.finishing = in.Byte();
  c.fastzpos = in.Real();
  c.beginzpos = in.Real();
  c.depth = in.Real();
  c.zstep = in.Real();
  c.toolwidth = in.Real();
  // The line carries no tool name, length or flag, so these get fixed values.
  c.toolname = "dummy";
  c.toollength = 10.0;
  c.toolflag = 0;
  c.displaycolour = in.Integer();
  c.zspeed = in.Real();
  c.xyspeed = in.Real();
  c.lastwidth = in.Real();
  c.lastxyspeed = in.Real();
  // From here on a field may be empty or missing. The defaults build on fields read above, so
  // xyspeed and zstep must come first. An xyspeed of 12.3004 gives a default of 12.3, the same
  // value that a saved line would give back.
  c.rspeed = in.OptReal(AsWritten(c.xyspeed));
  c.lastrspeed = in.OptReal(AsWritten(c.xyspeed));
  c.slopeshape = in.OptInteger(-1);
  c.slopelayered = in.OptByte(false);
  c.slopexystep = in.OptReal(AsWritten(c.zstep));
  c.slopezstep = in.OptReal(AsWritten(c.zstep));
  wasclosed = in.OptByte(false);
  c.ignoreinner = in.OptByte(false);
  enabled = in.OptByte(true);
  c.spinspeed = in.OptInteger(0);
  c.slopearc = in.OptByte(false);
  c.slopezbystep = in.OptByte(false);
  c.sloperadius = in.OptReal(0);
  c.taptool = in.OptReal(0);
  c.tapspeed = in.OptReal(0);
  c.tapouter = in.OptReal(0);
  c.tappilot = in.OptReal(0);
  c.tappitch = in.OptReal(0);
  pause = in.OptByte(false);
  c.tapauto = in.OptByte(false);
  c.tapstep = in.OptReal(0);
  // Zero stands for "none given" and becomes the whole difference: tapouter 3.0 and tappilot 2.459
  // give 0.541. Both must have been read by now.
  if (c.tapstep == 0.0) c.tapstep = c.tapouter - c.tappilot;
  c.SetTapName(in.OptText());
  // A missing field takes the default given here, not the constructor's: slotwidth becomes 1, not
  // 10.
  c.slotstep = in.OptReal(1);
  c.slotwidth = in.OptReal(1);
  c.slotextra = in.OptReal(0);

  std::string contour;
  // Anything after a second '*' is dropped.
  SplitAtSeparator(rest, '*', contour);
  source.FromText(contour);
}

bool TPOLYITEM::PathInsideRect(double xmin, double xmax, double ymin, double ymax) const {
  if (!FigureInsideRect(toolpath, xmin, xmax, ymin, ymax)) return false;
  // finishpath counts only when finishing is on; otherwise its contents cannot fail the test.
  return !condition.finishing || FigureInsideRect(finishpath, xmin, xmax, ymin, ymax);
}

int TPOLYITEMS::FixParentIndexes() {
  int changed = 0;
  for (int i = 0; i < Count(); ++i) {
    TPOLYITEM* item = GetItem(i);
    if (item->parent == -1) continue;
    // Out of range or its own parent: in a list of three, parent 3 becomes -1. Longer loops, such
    // as two items naming each other, are left as they are.
    if (item->parent < 0 || item->parent >= Count() || item->parent == i) {
      item->parent = -1;
      ++changed;
    }
  }
  return changed;
}

std::int32_t ItemColour(const TPOLYITEM& item) {
  // The first element's colour stands for the whole item; an item without a contour gets 0.
  return item.source.Empty() ? 0 : item.source.GetItem(0)->colour;
}

bool IsItemColourVisible(const TPOLYITEM& item) { return IsColourVisible(ItemColour(item)); }

bool IsItemActive(const TPOLYITEM& item) { return IsItemColourVisible(item) && item.enabled; }

void GetItemStepPair(const TPOLYITEM& item, double& xystep, double& zstep) {
  xystep = item.condition.slopexystep;
  zstep = item.condition.slopezstep;
}

// Visits the item and all its descendants, children before their parent and siblings in list
// order. If 0 has children 1 and 2, and 1 has child 3, the order is 3, 1, 2, 0. An index outside
// the list visits nothing.
void WalkItemTree(const TPOLYITEMS& items, int index, const std::function<void(int)>& visit) {
  const int n = items.Count();
  if (index < 0 || index >= n) return;
  // Children lists once, then an explicit stack: a deep or cyclic tree costs
  // neither quadratic scans nor call-stack depth.
  std::vector<std::vector<int>> children(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    int p = items.GetItem(i)->parent;
    // Unusable parents are passed over, so the walk does not depend on FixParentIndexes having
    // run.
    if (p >= 0 && p < n && p != i) children[static_cast<std::size_t>(p)].push_back(i);
  }
  std::vector<char> seen(static_cast<std::size_t>(n), 0);
  struct Frame {
    int item;
    std::size_t next_child;
  };
  std::vector<Frame> stack;
  stack.push_back({index, 0});
  seen[static_cast<std::size_t>(index)] = 1;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const auto& kids = children[static_cast<std::size_t>(top.item)];
    if (top.next_child < kids.size()) {
      // Advance before the push below, which may move the stack's storage and leave top dangling.
      int child = kids[top.next_child++];
      // Ends loops: with 0 and 1 naming each other, a walk from 0 visits 1, then 0, and stops.
      if (!seen[static_cast<std::size_t>(child)]) {
        seen[static_cast<std::size_t>(child)] = 1;
        stack.push_back({child, 0});
      }
      continue;
    }
    // Take the index out first, as pop_back ends the life of top.
    int done = top.item;
    stack.pop_back();
    visit(done);
  }
}

