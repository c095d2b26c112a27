// SliceProp - copy in, run, copy back on OK; the width question goes to the
// operator through the question form unless a test answers it.
#include "quorin/ui/SliceProp.h"

#include <QKeyEvent>

#include "platform/ui/msgbox.h"
#include "quorin/app/promptrules.h"
#include "quorin/ui/formhost.h"
#include "quorin/ui/yesno.h"
#include "ui_TForm_SliceProp.h"

namespace {

class TYesNoSliceAsker final : public TSliceAsker {
 public:
  explicit TYesNoSliceAsker(QWidget* parent) : parent_(parent) {}
  bool AskWidthContinue() override {
    TForm_YesNo form(parent_);
    return form.Ask(QString::fromUtf8("警告"),
                    QString::fromUtf8("切削幅がツール半径より大きいですが、続行しますか？"),
                    kAskContinue | kAskCancel, "size warning!", 2) == kResultOk;
  }

 private:
  QWidget* parent_;
};

}  // namespace

TForm_SliceProp::TForm_SliceProp(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TForm_SliceProp>()) {
  ui_->setupUi(this);
  // The order is shared with Texts() and SliceTextsOf: Execute fills edits_[i] from text i, and
  // Button_OkClick focuses the edit whose index SliceRefusedEdit returns. Reorder one and the
  // others must follow.
  edits_ = {ui_->Edit_CutWidth, ui_->Edit_CutStep, ui_->Edit_ToolWidth, ui_->Edit_ToolHeight, ui_->Edit_Depth};
  for (int i = 0; i < 5; ++i) {
    QLineEdit* e = edits_[static_cast<std::size_t>(i)];
    e->installEventFilter(this);
    // textEdited comes before textChanged: before_ still holds the old text.
    connect(e, &QLineEdit::textEdited, this, [this, i] { Edit_Edited(i); });
    // Reads the edit rather than the signal's argument: when Edit_Edited has replaced the text,
    // the outer textChanged can still carry the unfiltered one.
    connect(e, &QLineEdit::textChanged, this, [this, i, e] { before_[static_cast<std::size_t>(i)] = e->text(); });
  }
  // Not the thickness: clearing it leaves OK as it is, and OK keeps the old value.
  for (QLineEdit* e : {ui_->Edit_CutWidth, ui_->Edit_CutStep, ui_->Edit_ToolWidth, ui_->Edit_Depth})
    connect(e, &QLineEdit::textChanged, this, &TForm_SliceProp::Edit_Change);
  connect(ui_->Button_Ok, &QPushButton::clicked, this, &TForm_SliceProp::Button_OkClick);
  connect(ui_->Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TForm_SliceProp::~TForm_SliceProp() = default;

TSliceTexts TForm_SliceProp::Texts() const {
  return {ui_->Edit_CutWidth->text().toStdString(), ui_->Edit_CutStep->text().toStdString(),
          ui_->Edit_ToolWidth->text().toStdString(), ui_->Edit_ToolHeight->text().toStdString(),
          ui_->Edit_Depth->text().toStdString()};
}

bool TForm_SliceProp::Execute(TSlicePropValues& v) {
  const TSliceTexts t = SliceTextsOf(v);
  for (std::size_t i = 0; i < 5; ++i) edits_[i]->setText(QString::fromStdString(t[i]));
  // setText emits nothing when the text is unchanged, so the state of OK is worked out here once
  // more.
  Edit_Change();
  (v.Clockwise ? ui_->RadioButton_CW : ui_->RadioButton_CCW)->setChecked(true);
  CenterOverMainForm(this);
  if (exec() != QDialog::Accepted) return false;
  SliceReadBack(Texts(), ui_->RadioButton_CW->isChecked(), v);
  return true;
}

bool TForm_SliceProp::Edit_KeyPress(QKeyEvent* event) {
  // The editing shortcuts type nothing themselves; what a paste brings is
  // filtered when it arrives.
  for (QKeySequence::StandardKey k : {QKeySequence::Paste, QKeySequence::Copy, QKeySequence::Cut,
                                      QKeySequence::SelectAll, QKeySequence::Undo, QKeySequence::Redo})
    if (event->matches(k)) return false;
  const QString text = event->text();
  // Arrow and function keys carry no text. Input of several characters at once is left to
  // Edit_Edited, which filters after the change.
  if (text.size() != 1) return false;
  // Typing 'a' gives 0x61, which goes on to SliceKeyAllowed; Enter, 0x0D, is below 0x20 and
  // passes. Backspace, 0x08, is below it too but is still put to SliceKeyAllowed.
  const char32_t ch = text.at(0).unicode();
  // Only typed characters are filtered; navigation and control keys pass.
  if (ch < 0x20 && ch != U'\b') return false;
  if (ch == 0x7F) return false;
  return !SliceKeyAllowed(ch);
}

bool TForm_SliceProp::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (Edit_KeyPress(key)) return true;
    auto* edit = qobject_cast<QLineEdit*>(watched);
    const bool undo = key->matches(QKeySequence::Undo);
    if (edit && (undo || key->matches(QKeySequence::Redo))) {
      // Undo and redo are run by hand so that restoring_ is set while they emit textEdited.
      // Edit_Edited then returns at once; otherwise it could filter the restored text and call
      // setText, which clears the undo history.
      restoring_ = true;
      undo ? edit->undo() : edit->redo();
      restoring_ = false;
      // The edit must not get the key as well, or it would undo twice.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TForm_SliceProp::Edit_Edited(int i) {
  if (restoring_) return;
  QLineEdit* e = edits_[static_cast<std::size_t>(i)];
  std::size_t cursor = 0;
  const std::u32string kept =
      SliceFilterInserted(before_[static_cast<std::size_t>(i)].toStdU32String(), e->text().toStdU32String(), cursor);
  const QString text = QString::fromStdU32String(kept);
  // Leaving accepted text alone keeps the cursor and the undo history, which setText would reset.
  if (text == e->text()) return;
  // setText emits textChanged but not textEdited, so Edit_Edited is not entered again, while
  // before_ is still brought up to date.
  e->setText(text);
  e->setCursorPosition(static_cast<int>(cursor));
}

void TForm_SliceProp::Edit_Change() { ui_->Button_Ok->setEnabled(SliceOkEnabled(Texts())); }

void TForm_SliceProp::Button_OkClick() {
  std::string refusal;
  // A negative index means that no text was refused. Otherwise the refused edit is selected, so
  // that typing replaces its text, and the dialog stays open.
  if (const int bad = SliceRefusedEdit(Texts(), refusal); bad >= 0) {
    QLineEdit* e = edits_[static_cast<std::size_t>(bad)];
    e->setFocus();
    e->selectAll();
    plat::ui::message_box(this, QString::fromStdString(refusal), windowTitle(), plat::ui::MsgButtons::Ok,
                          plat::ui::MsgIcon::Error);
    return;
  }
  // Asked only once the texts have been accepted; a no returns to the dialog with the edits as
  // they are.
  if (SliceWidthAsks(ui_->Edit_ToolWidth->text().toStdString(), ui_->Edit_CutWidth->text().toStdString())) {
    TYesNoSliceAsker operator_asker(this);
    // operator_asker builds its form only when asked, so a script set by SetAsker opens no window.
    TSliceAsker& ask = asker_ ? *asker_ : operator_asker;
    if (!ask.AskWidthContinue()) return;
  }
  accept();
}
