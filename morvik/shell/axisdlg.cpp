// axisdlg - every number field is bound through the field tables of
// dlgfield, so the ranges live in one place and are table-tested there.
#include "morvik/shell/axisdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "morvik/shell/dlgutil.h"
#include "ui_axisdlg.h"
#include "ui_axissheet.h"
#include "ui_backlashdlg.h"
#include "ui_linkeddlg.h"
#include "ui_remotekeydlg.h"

namespace {

// Four dialogs edit settings through widgets tied to a private copy of the caller's record.
// Constructors build the form and bind its fields to copy_; the remote-key form instead fills its
// lists there and reads them back in accept(). run_form() shows a dialog modally and assigns the
// copy to the record only after it was accepted. Widgets are found by name, "Check_" or "Edit_"
// plus the name in the table, so renaming one in a form means changing the table too. Bindings
// hold pointers into copy_, which therefore has to live as long as the widgets.
void bind_table(QWidget* root, const FieldSpec* table, std::size_t count, void* record) {
  for (std::size_t i = 0; i < count; ++i) {
    const FieldSpec& f = table[i];
    if (f.kind == FieldKind::Check)
      BindField(root->findChild<QCheckBox*>(QStringLiteral("Check_") + QLatin1String(f.name)), f, record);
    else
      BindField(root->findChild<QLineEdit*>(QStringLiteral("Edit_") + QLatin1String(f.name)), f, record);
  }
}

// QDialog::accept is virtual, so the connection reaches the form's own override and its last edits
// are taken before closing.
template <typename Form>
void wire_buttons(Form* form, QDialogButtonBox* box) {
  QObject::connect(box, &QDialogButtonBox::accepted, form, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, form, &QDialog::reject);
}

// The remote-key lists in the record's order of fields.
constexpr const char* kKeyLists[8] = {"XMKEY", "XPKEY", "YMKEY", "YPKEY",
                                      "ZMKEY", "ZPKEY", "AMKEY", "APKEY"};

}  // namespace

// ---- axis ---------------------------------------------------------------------------

AxisConfigForm::AxisConfigForm(QWidget* owner, const StageAttribute& record)
    : QDialog(owner), ui_(std::make_unique<Ui::AxisConfigDialog>()), copy_(record) {
  ui_->setupUi(this);
  const char* titles[4] = {"X", "Y", "Z", "A"};
  for (int axis = 0; axis < 4; ++axis) {
    auto* page = new QWidget(ui_->IDC_TAB);
    // Only a set of pointers to widgets owned by the page, so it may go out of scope at the end of
    // each round.
    Ui::AxisConfigSheet sheet;
    sheet.setupUi(page);
    page->setObjectName(QStringLiteral("IDD_AXISCONFIG_SHEET_%1").arg(titles[axis]));
    AxisAttribute* a = &copy_.axis[axis];
    // Searched from the page and not from the dialog: all four pages have children with the same
    // names, and a search from the dialog could bind another axis's field.
    bind_table(page, AXIS_PAGE_FIELDS, AXIS_PAGE_FIELD_COUNT, a);
    sheet.Radio_DRV2P_1P->setChecked(!a->DRV2P);
    sheet.Radio_DRV2P_2P->setChecked(a->DRV2P);
    // Connected after the initial setChecked calls, so filling the page does not write to the
    // copy. One button is enough, since toggled reports both on and off; the stored value is
    // always 0 or 1.
    connect(sheet.Radio_DRV2P_2P, &QRadioButton::toggled, this, [a](bool on) { a->DRV2P = on ? 1 : 0; });
    ui_->IDC_TAB->addTab(page, QString::fromLatin1(titles[axis]));
  }
  wire_buttons(this, ui_->ButtonBox);
}

// Defined here, where the Ui class is complete, because unique_ptr needs that to delete it. The
// other forms do the same.
AxisConfigForm::~AxisConfigForm() = default;

// Relies on the tabs having been added in axis order, X to A.
QWidget* AxisConfigForm::Page(int axis) const { return ui_->IDC_TAB->widget(axis); }

void AxisConfigForm::accept() {
  // Has to come before QDialog::accept(), which ends the modal loop; run_form() reads the copy
  // right after that.
  TakeFocusedField(this);
  QDialog::accept();
}

// ---- linked speeds ------------------------------------------------------------------

LinkedAxisConfigForm::LinkedAxisConfigForm(QWidget* owner, const LinkedAxisAttribute& record)
    : QDialog(owner), ui_(std::make_unique<Ui::LinkedAxisConfigDialog>()), copy_(record) {
  ui_->setupUi(this);
  bind_table(this, LINKED_FIELDS, LINKED_FIELD_COUNT, &copy_);
  wire_buttons(this, ui_->ButtonBox);
}

LinkedAxisConfigForm::~LinkedAxisConfigForm() = default;

void LinkedAxisConfigForm::accept() {
  TakeFocusedField(this);
  QDialog::accept();
}

// ---- backlash ---------------------------------------------------------------------------

BacklashConfigForm::BacklashConfigForm(QWidget* owner, const StageAttribute& record)
    : QDialog(owner), ui_(std::make_unique<Ui::BacklashConfigDialog>()), copy_(record) {
  ui_->setupUi(this);
  // The table and the pointer belong together: this one takes the whole StageAttribute, while the
  // axis table takes a single AxisAttribute.
  bind_table(this, BACKLASH_FIELDS, BACKLASH_FIELD_COUNT, &copy_);
  wire_buttons(this, ui_->ButtonBox);
}

BacklashConfigForm::~BacklashConfigForm() = default;

void BacklashConfigForm::accept() {
  TakeFocusedField(this);
  QDialog::accept();
}

// ---- remote keys ----------------------------------------------------------------------------

RemoteConfigForm::RemoteConfigForm(QWidget* owner, const RemoteKeyConfig& record)
    : QDialog(owner), ui_(std::make_unique<Ui::RemoteConfigDialog>()), copy_(record) {
  ui_->setupUi(this);
  // The eight codes are walked as an array from XMKEY on, so they must stay adjacent 32-bit fields
  // in the order of kKeyLists; index 2, for example, is YMKEY. Moving one in the record would
  // attach a list to the wrong key.
  const std::uint32_t* codes = &copy_.XMKEY;
  for (int k = 0; k < 8; ++k) {
    auto* list = findChild<QComboBox*>(QStringLiteral("Combo_") + QLatin1String(kKeyLists[k]));
    for (int i = 0; i < KEY_NAME_COUNT; ++i) list->addItem(QString::fromUtf8(KeyNameAt(i)));
    // Set after the items are added, since an index cannot be selected in an empty list.
    list->setCurrentIndex(RemoteKeyListIndex(codes[k]));
  }
  wire_buttons(this, ui_->ButtonBox);
}

RemoteConfigForm::~RemoteConfigForm() = default;

void RemoteConfigForm::accept() {
  std::uint32_t* codes = &copy_.XMKEY;
  for (int k = 0; k < 8; ++k) {
    auto* list = findChild<QComboBox*>(QStringLiteral("Combo_") + QLatin1String(kKeyLists[k]));
    // Turns the list position back into a key code, the reverse of the constructor's step. Until
    // then the copy keeps the old codes.
    codes[k] = RemoteKeyFromList(list->currentIndex());
  }
  QDialog::accept();
}

// ---- entries ------------------------------------------------------------------------------

namespace {

template <typename Form, typename Record>
bool run_form(QWidget* owner, Record& record) {
  Form form(owner, record);
  if (RunModalDialog(form) != QDialog::Accepted) return false;
  // Assigns the whole record, so fields without a widget come back with the values they had when
  // the dialog opened.
  record = form.Copy();
  return true;
}

}  // namespace

bool AxisConfigDialog(QWidget* owner, StageAttribute& record) {
  return run_form<AxisConfigForm>(owner, record);
}
bool LinkedAxisConfigDialog(QWidget* owner, LinkedAxisAttribute& record) {
  return run_form<LinkedAxisConfigForm>(owner, record);
}
bool BacklashConfigDialog(QWidget* owner, StageAttribute& record) {
  return run_form<BacklashConfigForm>(owner, record);
}
bool RemoteConfigDialog(QWidget* owner, RemoteKeyConfig& record) {
  return run_form<RemoteConfigForm>(owner, record);
}
