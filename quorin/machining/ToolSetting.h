// ToolSetting - the tool a job item needs, and its labels.
//
// The machining thread compares the record with the tool in the spindle to
// decide on a tool change and hands it to the main window with the
// tool-change message; the prompts, the pendant and the used-tool list show
// it as text. Diameters are millimetres.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TPOLYITEM;
class TPOLYITEMS;
class TCUTORDER;

inline constexpr std::int32_t kToolNone = 0;    // no tool yet (machining thread)
inline constexpr std::int32_t kToolCutter = 1;
inline constexpr std::int32_t kToolTap = 2;     // tap or thread cutter
inline constexpr std::int32_t kToolDrill = 3;

// Diameters closer than this are the same tool.
inline constexpr double kToolDiameterTolMm = 0.001;

struct TToolInfo {
  std::int32_t kind = kToolNone;
  double diameter = 0;       // mm
  std::string name;          // tap or thread name, at most 64 bytes as CP932; empty otherwise
  double outerdiameter = 0;  // the thread's outer diameter (mm); 0 for cutters and drills
};

std::unique_ptr<TToolInfo> MakeToolInfo(const TPOLYITEM& item);

// The tool of the first active item in cutting order that cuts (neither cut
// type 0 nor 10); none when there is no such item. Order entries that are no
// index of the job are skipped.
std::unique_ptr<TToolInfo> FindFirstToolInfo(const TCUTORDER& order, const TPOLYITEMS& items);

// True when a tool of (kind, name, diameter) is not the current tool: another
// kind, another name, or a diameter at least kToolDiameterTolMm away. The
// outer diameter is not compared.
bool ToolDiffers(const TToolInfo& current, std::int32_t kind, const std::string& name,
                 double diameter);

// "2.000mm", "2.500mm(TAP:M3)", "2.500mm(TAP:3.0mm)", "3.000mm(DRILL)".
std::string FormatToolLabel(const TToolInfo& tool);
// The pendant's short line: "2.0mm", "2.5mmTAP", "3.0mmDRILL".
std::string FormatToolShortLabel(const TToolInfo& tool);
