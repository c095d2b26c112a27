// ToolSetting - tool records built from job items, the tool-change test and
// the labels of the prompts, the pendant and the used-tool list.
#include "quorin/machining/ToolSetting.h"

#include <cmath>

#include "platform/text/text.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/utils.h"

// The cut type picks the kind and which diameter is used. A centre cut is a drill only when its
// toolpath is exactly one point; with two elements it becomes a cutter of the same width.
std::unique_ptr<TToolInfo> MakeToolInfo(const TPOLYITEM& item) {
  auto tool = std::make_unique<TToolInfo>();
  const TCUTCONDITION& c = item.condition;
  if (item.type == kCutTap || item.type == kCutMaleThread) {
    tool->kind = kToolTap;
    tool->diameter = c.taptool;
    tool->name = CutToAnsi(c.tapname, kTapNameMaxBytes);
    tool->outerdiameter = c.tapouter;
  } else if (item.type == kCutCentre && item.toolpath.Count() == 1 &&
             item.toolpath.First()->kind == TPolyKind::Point) {
    tool->kind = kToolDrill;
    tool->diameter = c.toolwidth;
  } else {
    tool->kind = kToolCutter;
    tool->diameter = c.toolwidth;
  }
  return tool;
}

std::unique_ptr<TToolInfo> FindFirstToolInfo(const TCUTORDER& order, const TPOLYITEMS& items) {
  for (int index : order) {
    // With order 7, 2 and five items, 7 is passed over and item 2 is tested next.
    if (index < 0 || index >= items.Count()) continue;
    const TPOLYITEM& item = *items[index];
    if (!IsItemActive(item) || item.type == kCutNone || item.type == kCutPattern) continue;
    return MakeToolInfo(item);
  }
  return nullptr;
}

bool ToolDiffers(const TToolInfo& current, std::int32_t kind, const std::string& name,
                 double diameter) {
  // A current kind of kToolNone therefore differs from every cutter, tap or drill.
  if (kind != current.kind) return true;
  // Written so that a NaN diameter counts as different.
  if (!(std::fabs(diameter - current.diameter) < kToolDiameterTolMm)) return true;
  // Separates taps of equal diameter but different thread names; MakeToolInfo leaves cutter and
  // drill names empty, so those compare equal here.
  return name != current.name;
}

// A tap without a name is told apart by its outer diameter instead.
std::string FormatToolLabel(const TToolInfo& tool) {
  std::string s = plat::format_fixed(tool.diameter, 3) + "mm";
  if (tool.kind == kToolTap) {
    if (!tool.name.empty())
      s += "(TAP:" + tool.name + ")";
    else
      s += "(TAP:" + plat::format_fixed(tool.outerdiameter, 1) + "mm)";
  } else if (tool.kind == kToolDrill) {
    s += tool.name.empty() ? std::string("(DRILL)") : "(DRILL:" + tool.name + ")";
  }
  return s;
}

// One decimal is too coarse for comparing tools: 2.00 and 2.04 both show as 2.0mm, yet ToolDiffers
// separates them.
std::string FormatToolShortLabel(const TToolInfo& tool) {
  std::string s = plat::format_fixed(tool.diameter, 1) + "mm";
  if (tool.kind == kToolTap) s += "TAP";
  if (tool.kind == kToolDrill) s += "DRILL";
  return s;
}
