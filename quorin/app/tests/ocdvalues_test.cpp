// The online-data settings shown as texts and read back.
#include "quorin/app/ocdvalues.h"

#include <gtest/gtest.h>

#include "platform/framework/exceptions.h"
#include "quorin/model/cutcond.h"

namespace {

TEST(OcdValues, ShownInOrderAndReadBack) {
  TCUTCONDITION c = TCUTCONDITION::Defaults();
  c.zstep = 0.05;
  c.lastwidth = 0.1;
  const TOcdTexts t = OcdShowValues(c);
  EXPECT_EQ(t[2], "0.050");
  EXPECT_EQ(t[10], "0.100");
  TOcdTexts edited = t;
  // Text 4 is xyspeed; the blanks around the number must be accepted when it is read back.
  edited[4] = " 200 ";
  OcdReadValues(edited, c);
  EXPECT_EQ(c.xyspeed, 200);
  // A text that is no number must raise EConvertError, not pass as zero.
  edited[6] = "abc";
  EXPECT_THROW(OcdReadValues(edited, c), EConvertError);
}

}  // namespace
