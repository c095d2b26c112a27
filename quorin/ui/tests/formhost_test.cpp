// Forms centre over the main window and stay on the screen.
#include <gtest/gtest.h>

#include "quorin/ui/formhost.h"

namespace {

TEST(FormHost, CentredRectTable) {
  const QRect screen(0, 0, 1280, 1024);
  struct Case {
    QSize form;
    QRect owner;
    QPoint expected;
  } cases[] = {
      {{200, 100}, {100, 100, 800, 600}, {400, 350}},   // over the owner
      {{200, 100}, {}, {540, 462}},                     // no owner: the screen
      {{400, 300}, {1100, 900, 300, 200}, {880, 724}},  // owner near the corner: kept inside
      {{2000, 1500}, {0, 0, 800, 600}, {0, 0}},         // larger than the screen
  };
  for (const Case& c : cases) {
    QRect r = CenteredRect(c.form, c.owner, screen);
    EXPECT_EQ(r.topLeft(), c.expected) << c.form.width() << "x" << c.form.height();
    EXPECT_EQ(r.size(), c.form);
  }
}

}  // namespace
