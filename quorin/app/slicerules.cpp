// slicerules - the slot dialog's key filter, OK state and width question.
#include "quorin/app/slicerules.h"

#include "platform/framework/convert.h"
#include "quorin/app/plainnumber.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/utils.h"

// Carries slot values from an item to edit texts and back, and filters and checks the text in
// between. The values pass through SlicePropFromItem, SliceTextsOf, the edits, SliceReadBack and
// SlicePropToItem. SliceRefusedEdit belongs before SliceReadBack, because the read-back itself
// reports no unreadable text.
TSlicePropValues SlicePropFromItem(const TPOLYITEM& item) {
  TSlicePropValues v;
  v.CutWidth = item.condition.slotwidth;
  v.CutStep = item.condition.slotstep;
  v.ToolWidth = item.condition.toolwidth;
  v.ToolHeight = item.condition.slotextra;
  v.Depth = item.condition.depth;
  v.Clockwise = item.keepdirection;
  return v;
}

void SlicePropToItem(const TSlicePropValues& v, TPOLYITEM& item) {
  item.condition.slotwidth = v.CutWidth;
  item.condition.slotstep = v.CutStep;
  item.condition.toolwidth = v.ToolWidth;
  item.condition.slotextra = v.ToolHeight;
  item.condition.depth = v.Depth;
  item.keepdirection = v.Clockwise;
}

TSliceTexts SliceTextsOf(const TSlicePropValues& v) {
  return {FloatToText(v.CutWidth, 3), FloatToText(v.CutStep, 3), FloatToText(v.ToolWidth, 3),
          FloatToText(v.ToolHeight, 3), FloatToText(v.Depth, 3)};
}

bool SliceKeyAllowed(char32_t ch) { return (ch >= U'0' && ch <= U'9') || ch == U'.' || ch == U'\b'; }

bool SliceOkEnabled(const TSliceTexts& texts) {
  for (const std::string& t : texts)
    if (t.empty()) return false;
  return true;
}

bool SliceWidthAsks(std::string_view tool_width, std::string_view cut_width) {
  const double r = StrToFloatChecked(tool_width) / 2;
  const double w = StrToFloatChecked(cut_width);
  // Equality asks too: a tool width of 50 gives r = 25, so a cut width of 25 asks and 24.9 does
  // not.
  return !(w < r);
}

std::u32string SliceFilterInserted(std::u32string_view before, std::u32string_view after, std::size_t& cursor) {
  std::size_t head = 0;
  while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
  std::size_t tail = 0;
  // The tail may not reach into the head, or repeated digits would count twice: "11" becoming
  // "111" has head 2 and tail 0, leaving one inserted "1".
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  std::u32string kept(after.substr(0, head));
  // Backspace passes SliceKeyAllowed as a key, but here it would end up as a character in the
  // text.
  for (char32_t ch : after.substr(head, after.size() - head - tail))
    if (ch != U'\b' && SliceKeyAllowed(ch)) kept += ch;
  // Taken before the tail is appended, so the cursor lands behind the inserted part.
  cursor = kept.size();
  kept += after.substr(after.size() - tail);
  return kept;
}

int SliceRefusedEdit(const TSliceTexts& texts, std::string& message) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    double v = 0;
    if (t.empty() || (t.find_first_not_of("-.0123456789") == std::string::npos && PlainNumber(t, v))) continue;
    message = NotANumberMessage(t);
    return static_cast<int>(i);
  }
  return -1;
}

void SliceReadBack(const TSliceTexts& texts, bool clockwise, TSlicePropValues& v) {
  v.Clockwise = clockwise;
  // Must keep the order of SliceTextsOf, since texts and fields are paired by index alone.
  double* fields[5] = {&v.CutWidth, &v.CutStep, &v.ToolWidth, &v.ToolHeight, &v.Depth};
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (!texts[i].empty()) *fields[i] = StrToFloatChecked(texts[i]);
}
