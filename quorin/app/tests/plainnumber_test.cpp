// The number edits' key filter.
#include "quorin/app/plainnumber.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NumberEdit, KeyFilter) {
  for (char32_t c : std::u32string(U"0123456789.-\b")) EXPECT_TRUE(NumberEditKeyAllowed(c));
  // The last character is a full-width zero, so a digit outside ASCII is refused like a letter.
  for (char32_t c : std::u32string(U"a+ ,e０")) EXPECT_FALSE(NumberEditKeyAllowed(c));
}

}  // namespace
