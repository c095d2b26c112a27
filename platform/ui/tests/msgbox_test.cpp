// Message boxes: a scripted answerer stands in for the person and puts the
// real boxes back when it ends.
#include <gtest/gtest.h>

#include "platform/ui/msgbox.h"

namespace {

using plat::ui::MsgButtons;
using plat::ui::MsgIcon;
using plat::ui::MsgResult;

TEST(MessageBoxes, ScriptAnswersInOrderThenTheDefaultAndRecordsEachBox) {
  plat::ui::MessageBoxService* real = &plat::ui::message_boxes();
  {
    plat::ui::ScriptedMessageBoxes script(MsgResult::No);
    EXPECT_EQ(&plat::ui::message_boxes(), &script);
    script.answer(MsgResult::Yes);
    EXPECT_EQ(plat::ui::message_box(nullptr, "保存しますか？", "確認", MsgButtons::YesNo, MsgIcon::Question),
              MsgResult::Yes);
    EXPECT_EQ(plat::ui::message_box(nullptr, "二つ目", "確認", MsgButtons::YesNo), MsgResult::No);
    ASSERT_EQ(script.shown().size(), 2u);
    EXPECT_EQ(script.shown()[0].text, QString::fromUtf8("保存しますか？"));
    EXPECT_EQ(script.shown()[0].icon, MsgIcon::Question);
    EXPECT_EQ(script.shown()[1].buttons, MsgButtons::YesNo);
  }
  EXPECT_EQ(&plat::ui::message_boxes(), real);
}

}  // namespace
