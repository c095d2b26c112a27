// A length through a window message's value and back.
#include "quorin/machining/postedum.h"

#include <gtest/gtest.h>

namespace {

TEST(PostedUm, NumbersAcrossTheBorder) {
  // a negative Z posted as a window-message value comes back negative
  EXPECT_DOUBLE_EQ(PostedUmToMm(static_cast<std::intptr_t>(static_cast<std::uintptr_t>(
                       static_cast<std::uint32_t>(MmToPostedUm(-12.345))))),
                   -12.345);
  EXPECT_DOUBLE_EQ(PostedUmToMm(MmToPostedUm(12.3456)), 12.345);
}

}  // namespace
