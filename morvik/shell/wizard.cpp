// wizard - the pages are built in code by family (text, choices, fields,
// pin lists) into the stack of the Designer frame; every control carries its
// id in its objectName ("Radio_40632", "Edit_1003"). What a page does is
// wizflow's WizardPages; the form is its view: controls by id, the buttons
// and one 100 ms timer.
#include "morvik/shell/wizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "morvik/core/debuglog.h"
#include "morvik/core/signals.h"
#include "morvik/shell/dlgutil.h"
#include "ui_wizard.h"

namespace {

// Builds the wizard's pages and lets the page rules reach their controls by kind and id. The
// constructor sets up the frame, adds the pages, connects the buttons and the timer, and then has
// pages_ activate the current step. Next and Back go through pages_.Leave and a timer tick through
// pages_.Tick; both answer through the view methods, which look controls up on the page being
// shown, so ShowPage has to come before any access to a page's controls. RunSetupWizardOn runs the
// dialog and copies the working records over the live ones when it was finished.
struct Choice {
  int id;
  const char* text;
};
struct Field {
  int id;
  const char* label;
  const char* unit;
};

// The literals hold Japanese text as UTF-8 bytes, so they are decoded as UTF-8; a Latin-1
// conversion would garble them.
QString q(const char* s) { return QString::fromUtf8(s); }

// Qt makes radio buttons with the same parent exclusive, so giving them the page as parent is what
// makes them one group: checking one clears the rest, and no QButtonGroup is needed.
void add_choices(QWidget* page, QVBoxLayout* box, std::initializer_list<Choice> choices) {
  for (const Choice& c : choices) {
    auto* r = new QRadioButton(q(c.text), page);
    r->setObjectName(QStringLiteral("Radio_%1").arg(c.id));
    box->addWidget(r);
  }
}

void add_fields(QWidget* page, QVBoxLayout* box, std::initializer_list<Field> fields) {
  auto* grid = new QGridLayout;
  int row = 0;
  for (const Field& f : fields) {
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QStringLiteral("Edit_%1").arg(f.id));
    // The same 63 characters that EditText cuts to, so what the user can type is what the rules
    // read.
    edit->setMaxLength(63);
    edit->setMaximumWidth(110);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(new QLabel(q(f.label), page), row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(new QLabel(q(f.unit), page), row, 2);
    ++row;
  }
  // The empty fourth column takes the spare width and keeps label, edit and unit close together.
  grid->setColumnStretch(3, 1);
  box->addLayout(grid);
}

// The items are added in pin order, so a combo index is the pin number itself. The page rules
// depend on this: they store ComboIndex as the pin and select a pin by its number.
void add_pin_row(QWidget* page, QGridLayout* grid, int row, const char* label, int combo_id, int check_id,
                 const char* const* pins, int count) {
  auto* list = new QComboBox(page);
  list->setObjectName(QStringLiteral("Combo_%1").arg(combo_id));
  for (int i = 0; i < count; ++i) list->addItem(q(pins[i]));
  auto* inv = new QCheckBox(QStringLiteral("反転"), page);
  inv->setObjectName(QStringLiteral("Check_%1").arg(check_id));
  grid->addWidget(new QLabel(q(label), page), row, 0);
  grid->addWidget(list, row, 1);
  grid->addWidget(inv, row, 2);
  grid->setColumnStretch(3, 1);
}

// The label starts empty; the page's rule fills it through SetLabel when the page is activated or
// while its test runs.
void add_text(QWidget* page, QVBoxLayout* box, int id) {
  auto* l = new QLabel(page);
  l->setObjectName(QStringLiteral("Text_%1").arg(id));
  box->addWidget(l);
}

}  // namespace

// Searches the current page and not the whole form because ids repeat: IDC_WIZ_PWM_VALUE is on
// both the RPM and the duty page. An id the current page lacks gives null, which the callers below
// don't check, so a rule may name only controls of the page it has shown.
template <typename T>
T* SetupWizardForm::child(const char* kind, int id) const {
  return CurrentPage()->findChild<T*>(QStringLiteral("%1_%2").arg(QLatin1String(kind)).arg(id));
}

SetupWizardForm::SetupWizardForm(QWidget* owner, WizardMachine& machine, const HardwareConfig& live_hw,
                                 const StageAttribute& live_stage)
    : QDialog(owner), ui_(std::make_unique<Ui::SetupWizard>()), pages_(*this, machine, live_hw, live_stage) {
  // The order matters from here on: build_pages needs the stack that setupUi creates, and Activate
  // at the end needs the finished pages, because it shows one and fills its controls.
  ui_->setupUi(this);
  build_pages();
  connect(ui_->Button_Next, &QPushButton::clicked, this, &SetupWizardForm::Button_NextClick);
  connect(ui_->Button_Back, &QPushButton::clicked, this, &SetupWizardForm::Button_BackClick);
  connect(ui_->Button_Finish, &QPushButton::clicked, this, &SetupWizardForm::Button_FinishClick);
  connect(ui_->Button_Cancel, &QPushButton::clicked, this, &SetupWizardForm::reject);
  connect(&timer_, &QTimer::timeout, this, [this] { TimerTick(); });
  pages_.Activate();
}

// Covers a form destroyed without passing through reject. StopEngine does nothing when no run is
// started, so an earlier stop does no harm. The machine is held by reference and has to outlive
// the form.
SetupWizardForm::~SetupWizardForm() {
  timer_.stop();
  pages_.StopEngine();
}

// Adds the pages in index order, so that a page's place in the stack equals its WP_ value;
// ShowPage and Page use the value directly as stack index. A page without a case below has the
// prompt alone.
void SetupWizardForm::build_pages() {
  for (int page = 0; page < WIZARD_PAGE_COUNT; ++page) {
    auto* w = new QWidget(ui_->Stack_Pages);
    w->setObjectName(QStringLiteral("IDD_SETUP_%1_SHEET").arg(q(WizardPageName(page))));
    auto* box = new QVBoxLayout(w);
    auto* text = new QLabel(w);
    text->setObjectName(QStringLiteral("Text_Prompt"));
    text->setWordWrap(true);
    text->setMinimumHeight(48);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    box->addWidget(text);
    switch (page) {
      case WP_INPUTSTART:
        add_choices(w, box, {{IDC_WIZ_AUTO, "自動設定を行う"}, {IDC_WIZ_MANUAL, "手動で設定する"},
                             {IDC_WIZ_UNUSED, "この信号は使用しない"}});
        break;
      case WP_INPUTCOMP:
        add_text(w, box, IDC_WIZ_COMP_PIN);
        add_text(w, box, IDC_WIZ_COMP_INVERT);
        break;
      case WP_INPUTMANUAL: {
        auto* g = new QGridLayout;
        add_pin_row(w, g, 0, "ポート", IDC_WIZ_IN_PORT, IDC_WIZ_IN_INVERT, LptInPinName, LPT_IN_PIN_COUNT);
        // Hands the grid to the page's layout, which owns it from then on; the controls in it
        // already belong to the page.
        box->addLayout(g);
        break;
      }
      case WP_OUTPUTMANUAL: {
        auto* g = new QGridLayout;
        add_pin_row(w, g, 0, "ポート", IDC_WIZ_OUT_PORT, IDC_WIZ_OUT_INVERT, LptOutPinName, LPT_OUT_PIN_COUNT);
        box->addLayout(g);
        break;
      }
      case WP_AXISPORT: {
        auto* g = new QGridLayout;
        add_pin_row(w, g, 0, "Step信号", IDC_WIZ_STEP_PORT, IDC_WIZ_STEP_INVERT, LptOutPinName, LPT_OUT_PIN_COUNT);
        add_pin_row(w, g, 1, "Dir信号", IDC_WIZ_DIR_PORT, IDC_WIZ_DIR_INVERT, LptOutPinName, LPT_OUT_PIN_COUNT);
        box->addLayout(g);
        break;
      }
      case WP_SPINPWMENABLE: add_choices(w, box, {{IDC_WIZ_PWM_YES, "はい"}, {IDC_WIZ_PWM_NO, "いいえ"}}); break;
      // One step pair for the minimum and one for the maximum share this page and the next; the
      // step's signal tells the rules which value the edit stands for.
      case WP_SPINPWMRPM: add_fields(w, box, {{IDC_WIZ_PWM_VALUE, "", "RPM"}}); break;
      case WP_SPINPWMDUTY: add_fields(w, box, {{IDC_WIZ_PWM_VALUE, "", "%"}}); break;
      case WP_INTRTEST: add_text(w, box, IDC_WIZ_INTR_CANDIDATE); break;
      case WP_INTRPROMPT: add_fields(w, box, {{IDC_WIZ_INTR_KHZ, "", "kHz"}}); break;
      case WP_AXISTESTFREQ:
        add_fields(w, box, {{IDC_WIZ_TEST_START, "始動周波数", "PPS"}, {IDC_WIZ_TEST_ACC, "加速度", "PPS/sec"},
                            {IDC_WIZ_TEST_END, "終止周波数", "PPS"}, {IDC_WIZ_TEST_DEC, "減速度", "PPS/sec"},
                            {IDC_WIZ_TEST_SPEED, "移動速度", "PPS"}});
        break;
      case WP_AXISFREQ:
        add_fields(w, box, {{IDC_WIZ_FRQ_START, "始動周波数", "PPS"}, {IDC_WIZ_FRQ_ACC, "加速度", "PPS/sec"},
                            {IDC_WIZ_FRQ_END, "終止周波数", "PPS"}, {IDC_WIZ_FRQ_DEC, "減速度", "PPS/sec"},
                            {IDC_WIZ_FRQ_TOP, "最高速度", "PPS"}, {IDC_WIZ_FRQ_SEEK, "検索速度", "PPS"},
                            {IDC_WIZ_FRQ_RETURN, "ﾘﾓｺﾝ通常", "PPS"}, {IDC_WIZ_FRQ_SLOW, "ﾘﾓｺﾝ低速", "PPS"},
                            {IDC_WIZ_FRQ_AUTO, "AutoZero速度", "PPS"}});
        break;
      case WP_AXISRESO:
        add_fields(w, box, {{IDC_WIZ_RESO_PULSES, "", "パルスで"}, {IDC_WIZ_RESO_MM, "", "mm移動します。"}});
        break;
      case WP_AXISRESOLENGTH: add_fields(w, box, {{IDC_WIZ_RESO_MEASURED, "", "mm"}}); break;
      case WP_AXISLENGTHSELECT: add_choices(w, box, {{IDC_WIZ_LEN_AUTO, "自動"}, {IDC_WIZ_LEN_INPUT, "数値を入力"}}); break;
      case WP_AXISLENGTHINPUT:
        add_fields(w, box, {{IDC_WIZ_LEN_MIN, "最小値", "mm"}, {IDC_WIZ_LEN_MAX, "最大値", "mm"}});
        break;
      case WP_AXISPOSSELECT:
        add_choices(w, box, {{IDC_WIZ_POS_BETWEEN, "上限(リミット)と下限(原点)センサの間"},
                             {IDC_WIZ_POS_BEYOND_MAX, "上限(リミット)センサを超えている"},
                             {IDC_WIZ_POS_BEYOND_MIN, "下限(原点)センサを超えている"}});
        break;
      case WP_AXISMAXLENGTH: add_text(w, box, IDC_WIZ_MAXLEN); break;
      case WP_AXISMINUPROMPT: add_choices(w, box, {{IDC_WIZ_MINU_YES, "はい"}, {IDC_WIZ_MINU_NO, "いいえ"}}); break;
      case WP_AXISMINU2PROMPT: add_choices(w, box, {{IDC_WIZ_MINU2_YES, "はい"}, {IDC_WIZ_MINU2_NO, "いいえ"}}); break;
      case WP_AXISPULSPROMPT: add_choices(w, box, {{IDC_WIZ_PULS_YES, "はい"}, {IDC_WIZ_PULS_NO, "いいえ"}}); break;
      case WP_AXISRESOPROMPT: add_choices(w, box, {{IDC_WIZ_RESO_YES, "はい"}, {IDC_WIZ_RESO_NO, "いいえ"}}); break;
      default: break;
    }
    // Pushes the controls to the top, whatever height the stack gives the page.
    box->addStretch(1);
    ui_->Stack_Pages->addWidget(w);
  }
}

// A negative or too large index gives null, as QStackedWidget::widget does.
QWidget* SetupWizardForm::Page(int page) const { return ui_->Stack_Pages->widget(page); }
QWidget* SetupWizardForm::CurrentPage() const { return ui_->Stack_Pages->currentWidget(); }

// ---- the view the page rules drive -----------------------------------------------------------

void SetupWizardForm::ShowPage(int page) { ui_->Stack_Pages->setCurrentIndex(page); }

void SetupWizardForm::SetPrompt(const std::string& text) {
  CurrentPage()->findChild<QLabel*>(QStringLiteral("Text_Prompt"))->setText(QString::fromStdString(text));
}

// Finish and Next replace each other: with finish set, Next is hidden as well as set by its own
// flag, and Button_NextClick tests both states.
void SetupWizardForm::SetButtons(bool back, bool next, bool finish) {
  ui_->Button_Back->setEnabled(back);
  ui_->Button_Next->setEnabled(next);
  ui_->Button_Finish->setVisible(finish);
  ui_->Button_Next->setVisible(!finish);
}

void SetupWizardForm::SetLabel(int id, const std::string& text) {
  child<QLabel>("Text", id)->setText(QString::fromStdString(text));
}

// The cut repeats the edit's own length limit, so the rules get at most 63 characters even if that
// limit is changed.
std::string SetupWizardForm::EditText(int id) { return child<QLineEdit>("Edit", id)->text().left(63).toStdString(); }

void SetupWizardForm::SetEditText(int id, const std::string& text) {
  child<QLineEdit>("Edit", id)->setText(QString::fromStdString(text));
}

bool SetupWizardForm::RadioChecked(int id) { return child<QRadioButton>("Radio", id)->isChecked(); }
// Unchecks the other choices of the page through Qt's exclusive group, so the rules set just the
// default one.
void SetupWizardForm::CheckRadio(int id) { child<QRadioButton>("Radio", id)->setChecked(true); }
void SetupWizardForm::EnableRadio(int id, bool on) { child<QRadioButton>("Radio", id)->setEnabled(on); }
int SetupWizardForm::ComboIndex(int id) { return child<QComboBox>("Combo", id)->currentIndex(); }
void SetupWizardForm::SetComboIndex(int id, int index) { child<QComboBox>("Combo", id)->setCurrentIndex(index); }
bool SetupWizardForm::CheckBoxChecked(int id) { return child<QCheckBox>("Check", id)->isChecked(); }
void SetupWizardForm::SetCheckBox(int id, bool on) { child<QCheckBox>("Check", id)->setChecked(on); }
// Tick counts in these 100 ms steps: ten ticks of the interrupt test are about one second. Another
// interval would change how long that test settles and measures.
void SetupWizardForm::StartTimer() { timer_.start(100); }
void SetupWizardForm::StopTimer() { timer_.stop(); }
bool SetupWizardForm::TimerActive() { return timer_.isActive(); }

void SetupWizardForm::Message(const std::string& text) {
  plat::ui::message_box(this, QString::fromStdString(text), windowTitle(), plat::ui::MsgButtons::Ok,
                        plat::ui::MsgIcon::Warning);
}

// ---- buttons --------------------------------------------------------------------------------

void SetupWizardForm::Button_NextClick() {
  // The slot is public and can be called without a click, so the button's state is tested here.
  // isHidden tells whether the button was hidden on purpose; isVisible would also be false while
  // the dialog itself is not shown.
  if (!ui_->Button_Next->isEnabled() || ui_->Button_Next->isHidden()) return;
  pages_.Leave(true);
}

void SetupWizardForm::Button_BackClick() {
  if (!ui_->Button_Back->isEnabled()) return;
  pages_.Leave(false);
}

void SetupWizardForm::Button_FinishClick() {
  // Finishing is tied to the step, not to the button's state, so a call from another page leaves
  // the dialog open and finished_ false.
  if (pages_.Flow().Step().page != WP_COMPLETE) return;
  finished_ = true;
  QDialog::accept();
}

// Cancel, Esc and closing the window come through here. The motion is stopped before the dialog
// ends; as StopRunning may wait for the axis to come to rest, this can block for some seconds.
void SetupWizardForm::reject() {
  pages_.StopRunning();
  QDialog::reject();
}

// ---- entry -----------------------------------------------------------------------------------

bool RunSetupWizardOn(WizardMachine& machine, QWidget* owner, const char* cfg, HardwareConfig& lpt,
                      StageAttribute& stage) {
  SetupWizardForm form(owner, machine, lpt, stage);
  RunModalDialog(form);
  // The engine has to be down before ApplyLive below changes the active records. After a cancel it
  // already is, and the call does nothing.
  form.WizardStopEngine();
  const bool finished = form.Finished();
  if (finished) {
    // WorkStage gives a const reference, so the finishing flags are set on a copy, which then
    // becomes the live stage.
    StageAttribute s = form.WorkStage();
    WizardFinishStage(s);
    // Reached on Finish alone: after a cancel, lpt and stage still hold what they held before,
    // because the form worked on its own copies.
    lpt = form.WorkHardware();
    stage = s;
    WizardSaveConfig(cfg, lpt, stage);
  }
  // Whatever the tests changed, the live records are the active ones again.
  machine.ApplyLive(lpt, stage);
  return finished;
}

bool RunSetupWizard(QWidget* owner, const char* cfg, HardwareConfig& lpt, StageAttribute& stage) {
  return RunSetupWizardOn(CoreWizardMachine(), owner, cfg, lpt, stage);
}

bool SetupWizardAvailable() { return true; }
