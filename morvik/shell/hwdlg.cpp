// hwdlg - the signal rows are built in code (64 rows of three controls);
// the PWM and interrupt pages come from the Designer file. A row's pin list
// and invert box are greyed while its enable box is off, and the entry keeps
// its pin and invert bits meanwhile.
#include "morvik/shell/hwdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "morvik/core/debuglog.h"
#include "morvik/core/signals.h"
#include "morvik/shell/dlgutil.h"
#include "ui_hwdlg.h"

namespace {

// build_rows names its widgets through this and EnableBox, InvertBox and PinList find them through
// it, so both sides must keep using it. Output 5 gives "SIGOUT5", hence Check_SIGOUT5,
// Invert_SIGOUT5 and Combo_SIGOUT5.
QString row_name(bool out, int n) {
  return QStringLiteral("%1%2").arg(out ? QStringLiteral("SIGOUT") : QStringLiteral("SIGIN")).arg(n);
}

}  // namespace

// Every widget edits copy_, not the caller's record. Widgets are filled from copy_ before their
// signals are connected, so that showing a value does not write it back.
HardwareConfigForm::HardwareConfigForm(QWidget* owner, const HardwareConfig& record, bool usb)
    : QDialog(owner), ui_(std::make_unique<Ui::LptConfigDialog>()), copy_(record) {
  ui_->setupUi(this);
  setObjectName(usb ? QStringLiteral("FtdiConfigDialog") : QStringLiteral("LptConfigDialog"));
  setWindowTitle(usb ? QStringLiteral("USB 設定") : QStringLiteral("LPT 設定"));
  if (usb) {
    build_rows(true, UsbOutPinName, USB_PIN_COUNT);
    build_rows(false, UsbInPinName, USB_PIN_COUNT);
  } else {
    build_rows(true, LptOutPinName, LPT_OUT_PIN_COUNT);
    build_rows(false, LptInPinName, LPT_IN_PIN_COUNT);
  }

  for (int j = 0; j < 32; ++j) ui_->Combo_PWMPORT->addItem(QString::fromUtf8(SignalOutName[j]));
  // A stored port of 32 or more shows as an empty choice. It stays in copy_ until the user picks
  // an entry, since the handler ignores index -1.
  ui_->Combo_PWMPORT->setCurrentIndex(copy_.PWMPORT < 32 ? static_cast<int>(copy_.PWMPORT) : -1);
  connect(ui_->Combo_PWMPORT, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i >= 0) copy_.PWMPORT = static_cast<std::uint32_t>(i);
  });
  // Widgets are found by name: a new entry in HARDWARE_FIELDS needs a Designer widget called
  // Check_ or Edit_ plus the field's name, or findChild returns null.
  for (std::size_t i = 0; i < HARDWARE_FIELD_COUNT; ++i) {
    const FieldSpec& f = HARDWARE_FIELDS[i];
    if (f.kind == FieldKind::Check) {
      BindField(findChild<QCheckBox*>(QStringLiteral("Check_") + QLatin1String(f.name)), f, &copy_);
    } else {
      auto* edit = findChild<QLineEdit*>(QStringLiteral("Edit_") + QLatin1String(f.name));
      if (f.id == 40301) BindField(edit, f, &copy_, [this] { show_frequency(); });
      else BindField(edit, f, &copy_);
    }
  }
  show_frequency();
  // A new interrupt frequency shows on the next visit of the PWM page.
  connect(ui_->IDC_TAB, &QTabWidget::currentChanged, this, [this](int) { show_frequency(); });
  connect(ui_->ButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(ui_->ButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
  ui_->IDC_TAB->setCurrentIndex(0);
}

// Defined here, where ui_hwdlg.h makes the Ui class complete; the header only declares it, and
// unique_ptr cannot delete an incomplete type.
HardwareConfigForm::~HardwareConfigForm() = default;

// Lays the 32 signals out in two blocks, even numbers left and odd ones right. The page must
// already have a QGridLayout, and pins must hold at least pin_count names.
void HardwareConfigForm::build_rows(bool out, const char* const* pins, int pin_count) {
  QWidget* page = out ? ui_->IDD_LPTCONFIG_TAB_OUTPUT : ui_->IDD_LPTCONFIG_TAB_INPUT;
  auto* grid = qobject_cast<QGridLayout*>(page->layout());
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);
  for (int side = 0; side < 2; ++side) {
    const int c = side * 4;
    grid->addWidget(new QLabel(QStringLiteral("信号"), page), 0, c);
    grid->addWidget(new QLabel(QStringLiteral("反転"), page), 0, c + 1);
    grid->addWidget(new QLabel(QStringLiteral("ポート"), page), 0, c + 2);
  }
  // The blocks take columns 0 to 2 and 4 to 6; the empty column 3 keeps them apart.
  grid->setColumnMinimumWidth(3, 16);
  const char* const* names = out ? OUTPUT_ROW_NAMES : INPUT_ROW_NAMES;
  std::uint32_t* entries = out ? copy_.SIGOUT : copy_.SIGIN;
  for (int n = 0; n < 32; ++n) {
    const int line = 1 + n / 2, c = (n % 2) * 4;
    auto* enable = new QCheckBox(QString::fromUtf8(names[n]), page);
    auto* invert = new QCheckBox(page);
    auto* list = new QComboBox(page);
    enable->setObjectName(QStringLiteral("Check_") + row_name(out, n));
    invert->setObjectName(QStringLiteral("Invert_") + row_name(out, n));
    list->setObjectName(QStringLiteral("Combo_") + row_name(out, n));
    for (int p = 0; p < pin_count; ++p) list->addItem(QString::fromUtf8(pins[p]));
    list->setMaxVisibleItems(16);
    const std::uint32_t e = entries[n];
    // A pin beyond this form's list shows as no selection, and the entry keeps its number until
    // another pin is chosen.
    list->setCurrentIndex(SignalPin(e) < pin_count ? SignalPin(e) : -1);
    invert->setChecked(e & SIG_INVERTED);
    enable->setChecked(e & SIG_ENABLED);
    list->setEnabled(enable->isChecked());
    invert->setEnabled(enable->isChecked());
    grid->addWidget(enable, line, c);
    grid->addWidget(invert, line, c + 1, Qt::AlignHCenter);
    grid->addWidget(list, line, c + 2);
    // The handlers capture this pointer by value; it points into copy_, which lives as long as the
    // form.
    std::uint32_t* entry = &entries[n];
    connect(enable, &QCheckBox::toggled, this, [entry, list, invert](bool on) {
      *entry = SignalSetEnabled(*entry, on);
      list->setEnabled(on);
      invert->setEnabled(on);
    });
    connect(invert, &QCheckBox::toggled, this, [entry](bool on) { *entry = SignalSetInverted(*entry, on); });
    // The list index is stored as the pin number, so reordering a pin name table changes what
    // saved entries mean.
    connect(list, &QComboBox::currentIndexChanged, this,
            [entry](int i) { *entry = SignalSetPin(*entry, i); });
  }
  // Row 17, below the last signal line, takes the spare height so that the rows stay close
  // together.
  grid->setRowStretch(17, 1);
}

// The three finders return null for an n outside 0 to 31.
QCheckBox* HardwareConfigForm::EnableBox(bool out, int n) const {
  return findChild<QCheckBox*>(QStringLiteral("Check_") + row_name(out, n));
}
QCheckBox* HardwareConfigForm::InvertBox(bool out, int n) const {
  return findChild<QCheckBox*>(QStringLiteral("Invert_") + row_name(out, n));
}
QComboBox* HardwareConfigForm::PinList(bool out, int n) const {
  return findChild<QComboBox*>(QStringLiteral("Combo_") + row_name(out, n));
}

void HardwareConfigForm::show_frequency() {
  ui_->Label_PWMFREQ->setText(QString::fromStdString(PwmFrequencyText(copy_.INTRFREQ, copy_.PWMDIV)));
}

// The focused field is dealt with before the dialog closes, because run_hardware_dialog reads
// Copy() right afterwards.
void HardwareConfigForm::accept() {
  TakeFocusedField(this);
  QDialog::accept();
}

namespace {

// Only changes the record in memory; applying it to the core or saving it is left to the caller.
bool run_hardware_dialog(QWidget* owner, HardwareConfig& record, bool usb) {
  HardwareConfigForm form(owner, record, usb);
  if (RunModalDialog(form) != QDialog::Accepted) return false;
  record = form.Copy();
  DebugPrint("param update\n");
  return true;
}

}  // namespace

bool LptConfigDialog(QWidget* owner, HardwareConfig& record) {
  return run_hardware_dialog(owner, record, false);
}

bool FtdiConfigDialog(QWidget* owner, HardwareConfig& record) {
  return run_hardware_dialog(owner, record, true);
}
