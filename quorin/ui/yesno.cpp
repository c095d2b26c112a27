// yesno - the box places its shown buttons by the row rule and holds the
// pendant link open while the question is shown.
#include "quorin/ui/yesno.h"

#include "quorin/machining/gcomm.h"
#include "quorin/ui/formhost.h"
#include "ui_TForm_YesNo.h"

TForm_YesNo::TForm_YesNo(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TForm_YesNo>()) {
  ui_->setupUi(this);
  connect(ui_->Button_Yes, &QPushButton::clicked, this, [this] { done(kResultYes); });
  connect(ui_->Button_No, &QPushButton::clicked, this, [this] { done(kResultNo); });
  connect(ui_->Button_Ok, &QPushButton::clicked, this, [this] { done(kResultOk); });
  connect(ui_->Button_Cancel, &QPushButton::clicked, this, [this] { done(kResultCancel); });
}

TForm_YesNo::~TForm_YesNo() = default;

// A left position of -1 marks a button that the flags do not ask for: it is hidden and keeps its
// old place. The others move sideways only.
void TForm_YesNo::Layout(int flags) {
  QPushButton* b[4] = {ui_->Button_Yes, ui_->Button_No, ui_->Button_Ok, ui_->Button_Cancel};
  std::array<int, 4> w{};
  for (int k = 0; k < 4; ++k) w[static_cast<std::size_t>(k)] = b[k]->width();
  const std::array<int, 4> left = YesNoButtonLefts(flags, w, ui_->Panel_Buttons->width());
  for (int k = 0; k < 4; ++k) {
    const int x = left[static_cast<std::size_t>(k)];
    if (x != -1) b[k]->move(x, b[k]->y());
    b[k]->setVisible(x != -1);
  }
}

int TForm_YesNo::Ask(const QString& caption, const QString& text, int flags,
                     const std::string& english, int display_code) {
  // Kept for HotKeyHandler, which runs inside exec() and needs to know which answers this question
  // offers.
  flags_ = flags;
  setWindowTitle(caption);
  ui_->Label_Text->setText(text);
  Layout(flags);
  CenterOverMainForm(this);

  std::unique_ptr<TGCOMM> pendant;
  if (display_code != 0) {
    pendant = TGCOMM::CreateGComm();
    if (pendant->Open()) {
      pendant->RemoteDisplay(display_code, english);
      if (display_code == 2) pendant->RemoteItem("Push CUT or CANCEL");
    } else {
      // Dropping the object also skips the clearing and closing after the answer.
      pendant.reset();  // no pendant mirroring, the question still stands
    }
  }
  int r;
  {
    // The box owns the hot keys only for the length of exec(); the inner block gives them back
    // before the pendant's display is cleared.
    THotKeyOwnerScope keys(this, 3);
    r = exec();
  }
  // Escape and the close box end exec() with Rejected, which is no answer. It becomes cancel where
  // that was offered, else no: a plain yes/no question closed this way returns 7.
  if (r == QDialog::Rejected) r = (flags & kAskCancel) ? kResultCancel : kResultNo;
  if (pendant) {
    pendant->RemoteDisplay(0, "");
    pendant->Close();
  }
  return r;
}

// A result of 0 means the key has no answer for these flags, and the box stays open.
std::intptr_t TForm_YesNo::HotKeyHandler(std::uintptr_t wParam, std::intptr_t) {
  const int r = YesNoHotKeyResult(static_cast<int>(wParam), flags_);
  if (r != 0) done(r);
  return 0;
}

namespace {

// True only for the continue button; every other way out counts as a refusal.
bool Question(const char* caption, const char* text, int flags, const char* english) {
  TForm_YesNo form(MainForm());
  return form.Ask(QString::fromUtf8(caption), QString::fromUtf8(text), flags, english, 2) == kResultOk;
}

}  // namespace

bool AskZLimit() {
  return Question("警告", "Z軸が範囲外に移動しますが、続行しますか？", kAskContinue | kAskCancel,
                  "Z Limit warning!");
}
bool AskMoveZBelowWork() {
  // The flags ask for Cancel alone, so this is a notice that stops the start, not a choice.
  return Question("警告", "XY移動時Z座標がワークZ座標より下です", kAskCancel, "Z move warning!");
}
bool AskMoveZBelowTable() {
  return Question("警告", "XY移動時Z座標がテーブルZ座標より下です", kAskCancel, "Z move warning!");
}
bool AskWorkZNotSet() {
  return Question("警告", "基準Z位置の設定をしませんでしたが、続行しますか？", kAskContinue | kAskCancel,
                  "work Z not set!");
}
bool AskCutContinue() {
  return Question("確認", "切削を続行しますか？ 中断しますか？", kAskContinue | kAskCancel, "cut continue?");
}
bool AskCutStart() {
  return Question("確認", "切削を開始しますか？ 中断しますか？", kAskContinue | kAskCancel, "cut start?");
}
