// dlgutil - fields are taken on editingFinished, which Qt sends when an edit
// loses the focus or takes Return: the moment the dialogs take a value.
#include "morvik/shell/dlgutil.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>

#include "morvik/shell/shellstrings.h"

namespace {

// The runner is created on first use and returned by reference, so SetDialogRunner can assign to
// the same object that RunModalDialog reads.
DialogRunner& runner() {
  static DialogRunner r;
  return r;
}

}  // namespace

std::int64_t GetDlgItemIntClamped(QLineEdit* edit, std::int64_t min, std::int64_t max) {
  // TakeField uses only the kind and the range, so the id, name and offset are fillers. The text
  // is cut to 63 characters before it is parsed.
  const FieldSpec f{0, "", FieldKind::Int, min, max, 0};
  const FieldTake t = TakeField(f, edit->text().left(63).toStdString());
  edit->setText(QString::fromStdString(t.rewrite));
  return t.value;
}

std::int64_t GetDlgItemUmClamped(QLineEdit* edit, std::int64_t min, std::int64_t max) {
  const FieldSpec f{0, "", FieldKind::Um, min, max, 0};
  const FieldTake t = TakeField(f, edit->text().left(63).toStdString());
  if (!t.rewrite.empty()) edit->setText(QString::fromStdString(t.rewrite));
  return t.value;
}

void SetDlgItemIntText(QLineEdit* edit, std::int64_t value) {
  edit->setText(QString::fromStdString(FormatIntText(value)));
}

void SetDlgItemUmText(QLineEdit* edit, std::int64_t um) {
  edit->setText(QString::fromStdString(FormatUmText(um)));
}

plat::ui::MsgResult ShowResourceMessage(QWidget* owner, unsigned text_id, unsigned caption_id,
                                        plat::ui::MsgButtons buttons, plat::ui::MsgIcon icon) {
  return plat::ui::message_box(owner, QString::fromStdString(ShellResourceText(text_id)),
                               QString::fromStdString(ShellResourceText(caption_id)), buttons, icon);
}

int RunModalDialog(QDialog& dialog) {
  if (runner()) return runner()(dialog);
  return dialog.exec();
}

void SetDialogRunner(DialogRunner r) { runner() = std::move(r); }

// The handler keeps a copy of f but only the bare record pointer, so the record must outlive the
// edit. The edit is also the connection's context, which ends the connection with it.
void BindField(QLineEdit* edit, const FieldSpec& f, void* record, std::function<void()> changed) {
  edit->setText(QString::fromStdString(FieldText(f, FieldGet(record, f))));
  edit->setProperty("fieldBound", true);
  QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit, f, record, changed] {
    const std::int64_t v = f.kind == FieldKind::Um ? GetDlgItemUmClamped(edit, f.min, f.max)
                                                   : GetDlgItemIntClamped(edit, f.min, f.max);
    // The record is updated before changed() runs, so the callback sees the new value.
    FieldSet(record, f, v);
    if (changed) changed();
  });
}

void BindField(QCheckBox* box, const FieldSpec& f, void* record, std::function<void()> changed) {
  // The box is set before the connection is made; otherwise showing the stored value could already
  // fire toggled and call changed().
  box->setChecked(FieldGet(record, f) != 0);
  QObject::connect(box, &QCheckBox::toggled, box, [f, record, changed](bool on) {
    FieldSet(record, f, on ? 1 : 0);
    if (changed) changed();
  });
}

// Sending the signal by hand runs the same handler as leaving the field. The focus widget belongs
// to the whole application, so edits outside this dialog or without the fieldBound mark from
// BindField are left alone.
void TakeFocusedField(QWidget* dialog) {
  auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  if (edit && dialog->isAncestorOf(edit) && edit->property("fieldBound").toBool())
    emit edit->editingFinished();
}
