// figurelist - cell texts, checks and grid edits of the figure list and the
// property grid.
#include "quorin/app/figurelist.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "platform/framework/convert.h"
#include "platform/text/text.h"
#include "quorin/app/plainnumber.h"
#include "quorin/app/workarea.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/utils.h"

namespace {

// Resolves cutting-order positions to job items, turns their conditions into cell texts and
// findings, and writes grid edits back. Grid row numbers are the shared key: ValueField,
// StoreValue and ItemCheck must agree on which field a row means. ItemCheck judges one row;
// ValidateItem, the list's error column and the searches before a cut build on it. An edit runs in
// a fixed order: parse, choose targets, store, rebuild their paths, then rebuild the enclosing
// area cuts, so refused text leaves the job untouched.
std::string Fixed3(double v) { return plat::format_fixed(v, 3); }
const char* YesNo(bool b) { return b ? "する" : "しない"; }

// The condition field of a value row, null for rows without one.
double* ValueField(TCUTCONDITION& c, int row) {
  // Row 13 gives null because the spindle speed is stored as an integer; StoreValue and
  // FigurePropValue handle it before asking here. The pointer leads into c and must not outlive
  // it.
  switch (row) {
    case 2: return &c.toolwidth;
    case 3: return &c.depth;
    case 4: return &c.zstep;
    case 5: return &c.zspeed;
    case 6: return &c.xyspeed;
    case 7: return &c.rspeed;
    case 8: return &c.fastzpos;
    case 9: return &c.beginzpos;
    case 10: return &c.lastxyspeed;
    case 11: return &c.lastrspeed;
    case 12: return &c.lastwidth;
    default: return nullptr;
  }
}

bool IsSignedRow(int row) { return row == 3 || row == 8 || row == 9; }
// Tool width, depth and finishing width: SetFigurePropValue rebuilds paths after storing one of
// these, while a speed edit leaves the paths alone.
bool RebuildsPath(int row) { return row == 2 || row == 3 || row == 12; }

bool IsAreaCut(int type) { return type == kCutFaceHorizontal || type == kCutFaceVertical; }

// Writes the value of one row into one condition.
void StoreValue(TCUTCONDITION& c, int row, double value) {
  if (row == 13) {
    c.spinspeed = TruncToInt32(value);
    return;
  }
  // Only the tool width has a floor: 0 or -3 typed into row 2 is stored as 0.01, while a step of 0
  // in row 4 is stored as typed and left for ItemCheck to report.
  if (double* field = ValueField(c, row)) *field = row == 2 ? std::max(value, 0.01) : value;
}

}  // namespace

int TFigureListContext::Count() const { return order ? order->Count() : 0; }

int TFigureListContext::IndexAt(int position) const {
  if (!order || !job || position < 0 || position >= order->Count()) return -1;
  const int index = order->GetItem(position);
  // The order's entry is checked against the job as well, so an order that names index 7 in a job
  // of five items gives -1 instead of a read past the end.
  return index >= 0 && index < job->Count() ? index : -1;
}

TPOLYITEM* TFigureListContext::ItemAt(int position) const {
  const int index = IndexAt(position);
  return index < 0 ? nullptr : job->GetItem(index);
}

// A kCutPattern item gets no box at all. A kCutPatternPath item keeps direction and pause, plus
// the cut box when its colour is visible; a kCutNone item keeps type, direction and pause.
std::array<bool, kFigureListColumns> InPlaceBoxesShown(const TPOLYITEM& item) {
  const int t = item.type;
  const bool pattern = t == kCutPattern || t == kCutPatternPath;
  std::array<bool, kFigureListColumns> show{};
  show[2] = !pattern;                                  // the cut type
  show[3] = t != kCutNone && !pattern;                 // finishing
  show[4] = t != kCutPattern;                          // the direction
  show[7] = t != kCutNone && t != kCutPattern && IsItemColourVisible(item);  // cut or not
  show[8] = t != kCutPattern;                          // the pause before
  return show;
}

// Result and text are separate answers: row 5 can fill the text for information and still return
// false. Within a row the first finding wins, and rows without a case return false with an empty
// text.
bool ItemCheck(const TFigureListContext& ctx, const TPOLYITEM& item, int row, std::string& text) {
  const TCUTCONDITION& c = item.condition;
  text.clear();
  auto finding = [&](const char* t) {
    text = t;
    return true;
  };
  switch (row) {
    case 2:
      if (c.toolwidth <= 0) return finding("ツール幅が0.0以下です");
      break;
    case 3:
      // Z grows with depth here, so a start of 2 with a depth of 1.5 would begin below the bottom.
      // Row 9 makes the same comparison, so both cells show the conflict.
      if (c.beginzpos > c.depth) return finding("切削開始位置が切削深さより深いです");
      // The depth counts from the reference Z: depth 5 with zeroz 20 reaches 25, a finding when
      // tablez is 24 but not when it is 25.
      if (ctx.limitz && c.depth + ctx.zeroz > ctx.tablez) return finding("切削深さがテーブルより深いです");
      break;
    case 4:
      if (c.zstep <= 0) return finding("ステップが0.0以下です小さすぎます");
      break;
    case 5: {
      if (c.zspeed < 0.1) return finding("Z速度が0.1未満です");
      // For a path that is one lone arc the Z feed follows from radius, depth, step and R speed,
      // so it can exceed the set Z speed although that value is acceptable by itself. When it does
      // not, the computed feed is still shown.
      if (const TPOLYARC* arc = LoneArc(item.toolpath)) {
        const double f = HelicalZFeed(arc->Radius(), c.depth, c.zstep, c.rspeed);
        if (f > c.zspeed) {
          text = "Z速度(" + Fixed3(f) + ")が設定値を超えます";
          return true;
        }
        text = "スパイラル時Z速度=" + Fixed3(f);
      }
      break;
    }
    case 6:
      if (c.xyspeed < 1.0) return finding("XY速度が1.0未満です");
      break;
    case 7:
      if (c.rspeed < 1.0) return finding("R速度が1.0未満です");
      break;
    case 8:
      if (c.beginzpos < c.fastzpos) return finding("高速移動位置が切削開始位置より深いです");
      break;
    case 9:
      if (c.beginzpos > c.depth) return finding("切削開始位置が切削深さより深いです");
      break;
    case 10:
      if (c.lastxyspeed < 1.0) return finding("XY速度が1.0未満です");
      break;
    case 11:
      if (c.lastrspeed < 1.0) return finding("R速度が1.0未満です");
      break;
    case 12:
      if (c.lastwidth <= 0) return finding("仕上げ幅が0.0以下です");
      break;
    case 13:
      if (c.spinspeed != 0 && c.spinspeed < 2000) return finding("速度が2000RPM未満です");
      // Zero selects the motor's speed and is exempt from the 2000 limit. It returns true only to
      // get the message shown, which matters to ValidateItem.
      if (c.spinspeed == 0) {
        text = std::to_string(ctx.motorrpm) + "RPM で切削します";
        return true;
      }
      break;
    default:
      break;
  }
  return false;
}

bool ValidateItem(const TFigureListContext& ctx, const TPOLYITEM& item) {
  std::string text;
  // Row 13 stays out because ItemCheck returns true there for a spindle speed of 0, an ordinary
  // setting; including it would make each such item invalid.
  for (int row = 0; row <= 12; ++row)
    if (ItemCheck(ctx, item, row, text)) return true;
  return false;
}

bool IsItemInvalid(const TFigureListContext& ctx, const TPOLYITEM& item) {
  return item.incomplete || ValidateItem(ctx, item);
}

namespace {

bool OutsideRange(const TFigureListContext& ctx, const TPOLYITEM& item) {
  return !PathInWorkArea(item, WorkArea(ctx.range, ctx.offsetx, ctx.offsety, ctx.mirror));
}

// Both searches below pass over items that will not be cut, so a bad setting on an inactive item
// does not hold up the job.
bool IsCut(const TPOLYITEM& item) { return item.type != kCutNone && IsItemActive(item); }

}  // namespace

int FindItemOutsideRange(const TFigureListContext& ctx) {
  for (int p = 0; p < ctx.Count(); ++p) {
    const TPOLYITEM* item = ctx.ItemAt(p);
    if (item && IsCut(*item) && OutsideRange(ctx, *item)) return p;
  }
  return -1;
}

int FindInvalidItem(const TFigureListContext& ctx) {
  for (int p = 0; p < ctx.Count(); ++p) {
    const TPOLYITEM* item = ctx.ItemAt(p);
    if (item && IsCut(*item) && IsItemInvalid(ctx, *item)) return p;
  }
  return -1;
}

const char* FigureListHeading(int column) {
  static const char* const kHeadings[kFigureListColumns] = {
      "", "線数", "種類", "仕上", "方向", "図番", "親図", "切削", "一時停止", "ｴﾗｰ"};
  return column >= 0 && column < kFigureListColumns ? kHeadings[column] : "";
}

std::string FigureListCell(const TFigureListContext& ctx, int position, int column) {
  const int index = ctx.IndexAt(position);
  // A position whose entry points outside the job keeps its number in column 0 and is blank
  // elsewhere, so the list still has one row per order entry.
  if (index < 0) return column == 0 && position >= 0 && position < ctx.Count() ? std::to_string(position + 1) : "";
  const TPOLYITEM& item = *ctx.job->GetItem(index);
  const bool pattern = item.type == kCutPattern;
  switch (column) {
    case 0: {
      std::string text = item.incomplete ? "E" : "";
      text += std::to_string(position + 1);
      return text;
    }
    case 1: {
      if (pattern) return "";
      const int n = item.working.Count(), m = item.toolpath.Count();
      std::string s = std::to_string(n);
      // The path's count appears only when it differs: 4 drawn lines and 6 path elements give "4
      // (6)", 4 and 4 give "4".
      if (m != n) s += " (" + std::to_string(m) + ")";
      return s;
    }
    case 2:
      if (pattern) return "PCB";
      // Keeps the index inside the twelve names of cuttypenames; other types show blank.
      if (item.type < 0 || item.type > 11) return "";
      return ctx.cuttypenames ? (*ctx.cuttypenames)[static_cast<std::size_t>(item.type)]
                              : kCutTypeNames[item.type];
    case 3: return item.type == kCutNone || pattern ? "" : YesNo(item.condition.finishing);
    case 4: return pattern ? "" : (item.keepdirection ? "CW" : "CCW");
    case 5: return std::to_string(index + 1);
    // Widened before adding 1 so the largest parent index cannot overflow; a parent of -1 shows as
    // 0.
    case 6: return std::to_string(static_cast<long long>(item.parent) + 1);
    case 7: return pattern ? "" : YesNo(IsItemActive(item));
    case 8: return pattern ? "" : YesNo(item.pause);
    // The tags add up, so one cell can read "パス1.範囲.設定.". Unlike the searches before a cut, this
    // column also judges items that are not cut.
    case 9: {
      if (pattern) return "";
      std::string s;
      if (item.incomplete)
        s += item.toolpath.offsetFailed || item.finishpath.offsetFailed ? "パス." : "パス1.";
      if (OutsideRange(ctx, item)) s += "範囲.";
      if (ValidateItem(ctx, item)) s += "設定.";
      return s;
    }
    default: return "";
  }
}

std::string FigurePropValue(const TPOLYITEM& item, int row) {
  const TCUTCONDITION& c = item.condition;
  if (row == 1) {
    if (item.working.Count() == 0) return "不明";
    const std::int32_t colour = item.working.GetItem(0)->colour;
    return colour == 0 ? "default" : std::to_string(colour);
  }
  if (row == 13) return std::to_string(c.spinspeed);
  // ValueField needs a writable condition, so the value is read from a copy and the const item
  // stays untouched.
  TCUTCONDITION copy = c;
  const double* field = ValueField(copy, row);
  if (!field) return "";
  return IsSignedRow(row) ? FormatSignedValue(*field) : Fixed3(*field);
}

// Compares the shown texts, not the numbers: tool widths 1.0001 and 1.0004 both read "1.000" and
// count as equal. The flag any is needed because the first item's text may itself be empty.
std::string FigurePropCommonValue(const TFigureListContext& ctx, int row) {
  std::string first;
  bool any = false;
  for (int p = 0; p < ctx.Count(); ++p) {
    const TPOLYITEM* item = ctx.ItemAt(p);
    if (!item || !item->selected) continue;
    std::string text = FigurePropValue(*item, row);
    if (!any) {
      first = std::move(text);
      any = true;
    } else if (text != first) {
      return "";
    }
  }
  return first;
}

std::string SelectedPositionsText(const TFigureListContext& ctx) {
  std::string s;
  int shown = 0;
  for (int p = 0; p < ctx.Count(); ++p) {
    const TPOLYITEM* item = ctx.ItemAt(p);
    if (!item || !item->selected) continue;
    // Tested before appending, so the dots need a sixth selected item: five give "1,2,3,4,5", six
    // give "1,2,3,4,5...".
    if (shown == 5) {
      s += "...";
      break;
    }
    if (shown) s += ',';
    s += std::to_string(p + 1);
    ++shown;
  }
  return s;
}

std::array<std::string, kFigurePropRows> ItemCheckTexts(const TFigureListContext& ctx,
                                                        const TPOLYITEM& item) {
  std::array<std::string, kFigurePropRows> texts;
  // Row 0 stays empty. The results are dropped on purpose, since texts that are mere information
  // belong in the column too.
  for (int row = 1; row < kFigurePropRows; ++row)
    ItemCheck(ctx, item, row, texts[static_cast<std::size_t>(row)]);
  return texts;
}

bool FigurePropNumber(const std::string& text, double& value) {
  if (text.empty() || text == "-" || text == ".") {
    value = 0;
    return true;
  }
  std::string_view t = text;
  if (t.front() == '+') t.remove_prefix(1);
  // The characters StrToFloatChecked takes; anything else it reads as 0.
  if (t.find_first_not_of("-.0123456789") != std::string_view::npos ||
      t.find('-', 1) != std::string_view::npos || t.find('.') != t.rfind('.'))
    return false;
  double v = 0;
  // A digit string too long for a double could come out infinite and is refused as well. On each
  // false return value keeps what the caller had in it.
  if (!TryStrToFloat(t, v) || !std::isfinite(v)) return false;
  value = v;
  return true;
}

TPropEditResult SetFigurePropValue(const TFigureListContext& ctx, TPOLYITEMS& job, bool multiselection,
                                   int currentrow, int row, const std::string& text) {
  TPropEditResult result;
  if (row < kFigurePropFirstEdit || row > kFigurePropLastEdit) return result;
  double value = 0;
  if (!FigurePropNumber(text, value)) {
    result.refused = NotANumberMessage(text);
    return result;
  }

  // Targets are job indices found through ctx but used on job, so ctx.job and job must be the same
  // object.
  std::vector<int> targets;
  if (multiselection) {
    for (int p = 0; p < ctx.Count(); ++p) {
      const int index = ctx.IndexAt(p);
      if (index >= 0 && job.GetItem(index)->selected) targets.push_back(index);
    }
  } else if (const int index = ctx.IndexAt(currentrow); index >= 0) {
    targets.push_back(index);
  }
  if (targets.empty()) return result;

  const int n = job.Count();
  std::vector<char> rebuilt(static_cast<std::size_t>(n), 0);
  std::set<int> parents;
  for (int index : targets) {
    TPOLYITEM& item = *job.GetItem(index);
    StoreValue(item.condition, row, value);
    result.changed = true;
    if (item.type == kCutPattern) {
      if (row == 2) {
        result.restartpattern = true;
        // Taken from the stored width, not the typed one, so the 0.01 floor already applies; 0.25
        // mm gives 250.
        result.patternwidth_um = TruncToInt32(item.condition.toolwidth * 1000.0);
      } else {
        // Other values of the pattern item are passed on to all its path items in the job,
        // selected or not.
        for (TPOLYITEM* other : job)
          if (other->type == kCutPatternPath) StoreValue(other->condition, row, value);
      }
    }
    if (!RebuildsPath(row)) continue;
    BuildItemToolPath(job, index, item.type, item.keepdirection, item.condition.finishing);
    rebuilt[static_cast<std::size_t>(index)] = 1;
    // The enclosing area cuts, up the chain; a loop in the parents ends the walk.
    int p = item.parent;
    // The climb ends at the first parent that is not an area cut; areas beyond that one are not
    // collected. The set keeps a parent shared by several targets from being rebuilt twice.
    for (int steps = 0; steps < n && p >= 0 && p < n && IsAreaCut(job.GetItem(p)->type); ++steps) {
      parents.insert(p);
      p = job.GetItem(p)->parent;
    }
  }
  if (RebuildsPath(row)) result.repaint = true;
  // Each area cut once, after everything inside it: deepest first.
  std::vector<std::pair<int, int>> bydepth;
  for (int p : parents) {
    int depth = 0;
    // Counts all ancestors, area cuts or not; the cap at n ends the count if the parents form a
    // loop.
    for (int q = job.GetItem(p)->parent; q >= 0 && q < n && depth < n; q = job.GetItem(q)->parent) ++depth;
    // The depth is negated so an ascending sort puts the deepest first: item 3 at depth 0 and item
    // 8 at depth 2 become (0, 3) and (-2, 8), and 8 is built first.
    bydepth.emplace_back(-depth, p);
  }
  std::sort(bydepth.begin(), bydepth.end());
  for (const auto& [negdepth, p] : bydepth) {
    TPOLYITEM& item = *job.GetItem(p);
    // An area that was itself a target is built again here, because items inside it may have been
    // rebuilt after it.
    BuildItemToolPath(job, p, item.type, item.keepdirection, item.condition.finishing);
  }
  return result;
}
