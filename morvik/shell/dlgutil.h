// dlgutil - what every engine dialog and the setup wizard share: the edit
// field functions, the message box from the string table, the one way a
// modal dialog runs (tests replace it to answer dialogs by script), and the
// binding of a record field to its control.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "morvik/shell/dlgfield.h"
#include "platform/ui/msgbox.h"

class QCheckBox;
class QDialog;
class QLineEdit;
class QWidget;

// Reads the field's text as a decimal integer, clamps it to [min, max],
// shows the clamped value and returns it.
std::int64_t GetDlgItemIntClamped(QLineEdit* edit, std::int64_t min, std::int64_t max);
// Reads millimetres as micrometres, clamps them, rewrites the text only
// when clamped and returns them.
std::int64_t GetDlgItemUmClamped(QLineEdit* edit, std::int64_t min, std::int64_t max);
void SetDlgItemIntText(QLineEdit* edit, std::int64_t value);
void SetDlgItemUmText(QLineEdit* edit, std::int64_t um);

// A message box with the texts of two string ids.
plat::ui::MsgResult ShowResourceMessage(QWidget* owner, unsigned text_id, unsigned caption_id,
                                        plat::ui::MsgButtons buttons, plat::ui::MsgIcon icon);

// Runs a dialog modally and returns its result (QDialog::Accepted or
// Rejected). Tests install a runner that works the dialog instead of a person.
using DialogRunner = std::function<int(QDialog&)>;
int RunModalDialog(QDialog& dialog);
// nullptr restores exec().
void SetDialogRunner(DialogRunner runner);

// Shows the field's value in its control and takes the control's value into
// the record when it is left (edits) or clicked (check boxes); changed() runs
// after each take.
void BindField(QLineEdit* edit, const FieldSpec& f, void* record,
               std::function<void()> changed = nullptr);
void BindField(QCheckBox* box, const FieldSpec& f, void* record,
               std::function<void()> changed = nullptr);
// Takes every bound field of a dialog whose focus is still in an edit (the
// focus-out of that edit comes after OK otherwise).
void TakeFocusedField(QWidget* dialog);
