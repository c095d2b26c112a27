// Qt's own texts in Japanese: the standard buttons and the file dialog a
// program shows once it has asked for them; English again once the
// translator is gone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTranslator>

#include "platform/ui/uilanguage.h"

namespace {

QString CancelText() {
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  return box.button(QDialogButtonBox::Cancel)->text();
}

TEST(QtTexts, StandardButtonsAndFileDialogsSpeakJapanese) {
  const QString english = CancelText();
  ASSERT_NE(english, QString::fromUtf8("キャンセル"));
  QTranslator* t = plat::ui::use_japanese_qt_texts();
  ASSERT_NE(t, nullptr) << "Qt's Japanese translations (qt6-translations-l10n) are not installed";
  EXPECT_EQ(CancelText(), QString::fromUtf8("キャンセル"));
  QFileDialog open;
  open.setOption(QFileDialog::DontUseNativeDialog);
  open.setAcceptMode(QFileDialog::AcceptOpen);
  open.show();
  auto* buttons = open.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(open.windowTitle(), QString::fromUtf8("開く"));
  EXPECT_EQ(buttons->button(QDialogButtonBox::Open)->text(), QString::fromUtf8("開く(&O)"));
  QCoreApplication::removeTranslator(t);
  delete t;
  EXPECT_EQ(CancelText(), english);
}

}  // namespace
