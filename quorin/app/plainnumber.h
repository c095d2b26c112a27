// plainnumber - how the dialogs' number edits read their text.
//
// The plain conversion reads an empty edit as 0 and refuses anything else
// that is not a number. An edit handler that runs on every keystroke must
// not complain about a number still being typed ("-" on the way to "-1"):
// it leaves its value alone, and the complaint comes once, when the operator
// leaves the edit or confirms the dialog.
#pragma once

#include <string>
#include <string_view>

// Empty text gives 0; false (value untouched) for text that is no number.
bool PlainNumber(std::string_view text, double& value);
// The message for text that PlainNumber refuses, in the program's language;
// empty for a number.
std::string PlainNumberError(std::string_view text);
// That message, for text a stricter reader refuses.
std::string NotANumberMessage(std::string_view text);

// Only digits, ".", "-" and backspace may be typed into the number edits.
bool NumberEditKeyAllowed(char32_t ch);
