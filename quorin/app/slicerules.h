// slicerules - what the slot-cut property dialog decides, without its window.
//
// Six values of a slot cut: cut width and step, the slitting tool's width
// and thickness, the cut Z and the direction. The edits take only unsigned
// decimals; a cut width that reaches the tool's radius is allowed only after
// the operator confirms it.
#pragma once

#include <array>
#include <string>
#include <string_view>

class TPOLYITEM;

struct TSlicePropValues {
  double CutWidth = 0;    // slotwidth (mm)
  double CutStep = 0;     // slotstep (mm)
  double ToolWidth = 0;   // toolwidth (mm)
  double ToolHeight = 0;  // slotextra: the tool's thickness (mm)
  double Depth = 0;       // depth: the cut Z (mm)
  bool Clockwise = false; // keepdirection
};

TSlicePropValues SlicePropFromItem(const TPOLYITEM& item);
// Writes the six values into the item; the caller rebuilds its tool path.
void SlicePropToItem(const TSlicePropValues& v, TPOLYITEM& item);

// The edits in the order cut width, step, tool width, tool thickness, cut Z.
using TSliceTexts = std::array<std::string, 5>;
TSliceTexts SliceTextsOf(const TSlicePropValues& v);

// A typed character: only digits, '.' and backspace get through.
bool SliceKeyAllowed(char32_t ch);
// OK is enabled exactly when all five edits hold text.
bool SliceOkEnabled(const TSliceTexts& texts);
// The cut width reaches half the tool width: the operator must confirm.
bool SliceWidthAsks(std::string_view tool_width, std::string_view cut_width);
// Text that enters an edit by another way than a typed key (pasted, dropped,
// from an input method) passes the key filter as typed text would: of what
// the change put between the unchanged head and tail of `before`, only
// digits and '.' stay. `cursor` gets the position behind what stayed.
std::u32string SliceFilterInserted(std::u32string_view before, std::u32string_view after, std::size_t& cursor);
// The first edit whose text is no number, -1 when every edit holds a number
// or nothing; `message` then gets the refusal. A sign stays readable: a
// value shown from the item may carry one.
int SliceRefusedEdit(const TSliceTexts& texts, std::string& message);
// After OK: every edit with text gives its value (text that is no number
// gives 0); an empty edit keeps the value.
void SliceReadBack(const TSliceTexts& texts, bool clockwise, TSlicePropValues& v);

// Asks whether to go on with a cut width at or above the tool radius.
class TSliceAsker {
 public:
  virtual ~TSliceAsker() = default;
  virtual bool AskWidthContinue() = 0;
};
