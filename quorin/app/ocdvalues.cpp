// ocdvalues - one table of field pointers keeps both directions in step.
#include "quorin/app/ocdvalues.h"

#include "platform/framework/convert.h"
#include "quorin/model/cutcond.h"

namespace {

// Position i here is text i of the dialog, for showing and reading alike, so reordering moves
// values between edits. A list shorter than kOcdValueCount would still compile and leave null
// member pointers at its end.
constexpr double TCUTCONDITION::* kFields[kOcdValueCount] = {
    &TCUTCONDITION::toolwidth, &TCUTCONDITION::depth,       &TCUTCONDITION::zstep,
    &TCUTCONDITION::zspeed,    &TCUTCONDITION::xyspeed,     &TCUTCONDITION::rspeed,
    &TCUTCONDITION::fastzpos,  &TCUTCONDITION::beginzpos,   &TCUTCONDITION::lastxyspeed,
    &TCUTCONDITION::lastrspeed, &TCUTCONDITION::lastwidth};

}  // namespace

TOcdTexts OcdShowValues(const TCUTCONDITION& c) {
  TOcdTexts t;
  // Three decimals lose precision: 0.12345 is shown as "0.123", and reading that text back stores
  // 0.123.
  for (int i = 0; i < kOcdValueCount; ++i) t[static_cast<std::size_t>(i)] = FloatToText(c.*kFields[i], 3);
  return t;
}

void OcdReadValues(const TOcdTexts& texts, TCUTCONDITION& c) {
  for (int i = 0; i < kOcdValueCount; ++i) c.*kFields[i] = StrToFloat(texts[static_cast<std::size_t>(i)]);
}
