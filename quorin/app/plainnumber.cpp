// plainnumber - the framework's conversion, with empty text as 0.
#include "quorin/app/plainnumber.h"

#include "platform/framework/convert.h"

bool PlainNumber(std::string_view text, double& value) {
  if (text.empty()) {
    value = 0;
    return true;
  }
  // Converted into a local so that a refused text cannot disturb value.
  double v = 0;
  if (!TryStrToFloat(text, v)) return false;
  value = v;
  return true;
}

std::string PlainNumberError(std::string_view text) {
  double v = 0;
  if (PlainNumber(text, v)) return {};
  return NotANumberMessage(text);
}

std::string NotANumberMessage(std::string_view text) {
  std::string s = "'";
  s += text;
  s += "' は正しい数値ではありません";
  return s;
}

// Judges single keys, so "1-2" can still be typed; PlainNumber is what refuses it.
bool NumberEditKeyAllowed(char32_t ch) {
  return (ch >= U'0' && ch <= U'9') || ch == U'.' || ch == U'-' || ch == U'\b';
}
