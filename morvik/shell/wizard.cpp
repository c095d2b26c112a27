// wizard - the pages are built in code by family (text, choices, fields,
// pin lists) into the stack of the Designer frame; every control carries its
// id in its objectName ("Radio_40632", "Edit_1003"). One 100 ms timer runs
// the page that tests the hardware; Next, Back and Cancel first stop what it
// started.
#include "morvik/shell/wizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <limits>

#include "morvik/core/debuglog.h"
#include "morvik/core/signals.h"
#include "morvik/shell/dlgutil.h"
#include "morvik/shell/shellstrings.h"
#include "ui_wizard.h"

namespace {

constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t JOG_UM = 99999000;  // the far end a test move heads for

struct Choice {
  int id;
  const char* text;
};
struct Field {
  int id;
  const char* label;
  const char* unit;
};

QString q(const char* s) { return QString::fromUtf8(s); }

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
    edit->setMaxLength(63);
    edit->setMaximumWidth(110);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(new QLabel(q(f.label), page), row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(new QLabel(q(f.unit), page), row, 2);
    ++row;
  }
  grid->setColumnStretch(3, 1);
  box->addLayout(grid);
}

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

void add_text(QWidget* page, QVBoxLayout* box, int id) {
  auto* l = new QLabel(page);
  l->setObjectName(QStringLiteral("Text_%1").arg(id));
  box->addWidget(l);
}

std::int64_t take_int(QLineEdit* e, std::int64_t lo, std::int64_t hi) { return GetDlgItemIntClamped(e, lo, hi); }
std::int64_t take_um(QLineEdit* e, std::int64_t lo, std::int64_t hi) { return GetDlgItemUmClamped(e, lo, hi); }

}  // namespace

template <typename T>
T* SetupWizardForm::child(const char* kind, int id) const {
  return CurrentPage()->findChild<T*>(QStringLiteral("%1_%2").arg(QLatin1String(kind)).arg(id));
}

SetupWizardForm::SetupWizardForm(QWidget* owner, WizardMachine& machine, const HardwareConfig& live_hw,
                                 const StageAttribute& live_stage)
    : QDialog(owner), ui_(std::make_unique<Ui::SetupWizard>()), m_(machine), hw_(live_hw), stage_(live_stage) {
  ui_->setupUi(this);
  WizardFactoryDefaults(hw_, stage_);
  app_hw_ = hw_;
  app_stage_ = stage_;
  build_pages();
  connect(ui_->Button_Next, &QPushButton::clicked, this, &SetupWizardForm::Button_NextClick);
  connect(ui_->Button_Back, &QPushButton::clicked, this, &SetupWizardForm::Button_BackClick);
  connect(ui_->Button_Finish, &QPushButton::clicked, this, &SetupWizardForm::Button_FinishClick);
  connect(ui_->Button_Cancel, &QPushButton::clicked, this, &SetupWizardForm::reject);
  connect(&timer_, &QTimer::timeout, this, [this] { TimerTick(); });
  activate();
}

SetupWizardForm::~SetupWizardForm() {
  timer_.stop();
  WizardStopEngine();
}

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
        add_choices(w, box, {{40632, "自動設定を行う"}, {40633, "手動で設定する"}, {40634, "この信号は使用しない"}});
        break;
      case WP_INPUTCOMP:
        add_text(w, box, 1001);
        add_text(w, box, 1002);
        break;
      case WP_INPUTMANUAL: {
        auto* g = new QGridLayout;
        add_pin_row(w, g, 0, "ポート", 40627, 40629, LptInPinName, LPT_IN_PIN_COUNT);
        box->addLayout(g);
        break;
      }
      case WP_OUTPUTMANUAL: {
        auto* g = new QGridLayout;
        add_pin_row(w, g, 0, "ポート", 1001, 1002, LptOutPinName, LPT_OUT_PIN_COUNT);
        box->addLayout(g);
        break;
      }
      case WP_AXISPORT: {
        auto* g = new QGridLayout;
        add_pin_row(w, g, 0, "Step信号", 1006, 40622, LptOutPinName, LPT_OUT_PIN_COUNT);
        add_pin_row(w, g, 1, "Dir信号", 40621, 40623, LptOutPinName, LPT_OUT_PIN_COUNT);
        box->addLayout(g);
        break;
      }
      case WP_SPINPWMENABLE: add_choices(w, box, {{1001, "はい"}, {1002, "いいえ"}}); break;
      case WP_SPINPWMRPM: add_fields(w, box, {{1001, "", "RPM"}}); break;
      case WP_SPINPWMDUTY: add_fields(w, box, {{1001, "", "%"}}); break;
      case WP_INTRTEST: add_text(w, box, 1000); break;
      case WP_INTRPROMPT: add_fields(w, box, {{1003, "", "kHz"}}); break;
      case WP_AXISTESTFREQ:
        add_fields(w, box, {{1006, "始動周波数", "PPS"}, {1009, "加速度", "PPS/sec"}, {1008, "終止周波数", "PPS"},
                            {1010, "減速度", "PPS/sec"}, {1007, "移動速度", "PPS"}});
        break;
      case WP_AXISFREQ:
        add_fields(w, box, {{1004, "始動周波数", "PPS"}, {1007, "加速度", "PPS/sec"}, {1005, "終止周波数", "PPS"},
                            {1008, "減速度", "PPS/sec"}, {1006, "最高速度", "PPS"}, {1009, "検索速度", "PPS"},
                            {1010, "ﾘﾓｺﾝ通常", "PPS"}, {1011, "ﾘﾓｺﾝ低速", "PPS"}, {1001, "AutoZero速度", "PPS"}});
        break;
      case WP_AXISRESO: add_fields(w, box, {{1003, "", "パルスで"}, {1004, "", "mm移動します。"}}); break;
      case WP_AXISRESOLENGTH: add_fields(w, box, {{1003, "", "mm"}}); break;
      case WP_AXISLENGTHSELECT: add_choices(w, box, {{1004, "自動"}, {1005, "数値を入力"}}); break;
      case WP_AXISLENGTHINPUT: add_fields(w, box, {{1007, "最小値", "mm"}, {1008, "最大値", "mm"}}); break;
      case WP_AXISPOSSELECT:
        add_choices(w, box, {{1000, "上限(リミット)と下限(原点)センサの間"}, {1001, "上限(リミット)センサを超えている"},
                             {1002, "下限(原点)センサを超えている"}});
        break;
      case WP_AXISMAXLENGTH: add_text(w, box, 1000); break;
      case WP_AXISMINUPROMPT: add_choices(w, box, {{1003, "はい"}, {1002, "いいえ"}}); break;
      case WP_AXISMINU2PROMPT: add_choices(w, box, {{1000, "はい"}, {1003, "いいえ"}}); break;
      case WP_AXISPULSPROMPT: add_choices(w, box, {{1004, "はい"}, {1005, "いいえ"}}); break;
      case WP_AXISRESOPROMPT: add_choices(w, box, {{1003, "はい"}, {1004, "いいえ"}}); break;
      default: break;
    }
    box->addStretch(1);
    ui_->Stack_Pages->addWidget(w);
  }
}

QWidget* SetupWizardForm::Page(int page) const { return ui_->Stack_Pages->widget(page); }
QWidget* SetupWizardForm::CurrentPage() const { return ui_->Stack_Pages->currentWidget(); }

void SetupWizardForm::buttons(bool back, bool next, bool finish) {
  ui_->Button_Back->setEnabled(back);
  ui_->Button_Next->setEnabled(next);
  ui_->Button_Finish->setVisible(finish);
  ui_->Button_Next->setVisible(!finish);
}

void SetupWizardForm::prompt(unsigned id, const QString& a1, const QString& a2) {
  QString text;
  if (const char* s = ShellStringText(id)) {
    text = q(s);
    const int first = text.indexOf(QLatin1String("%s"));
    if (first >= 0) text.replace(first, 2, a1);
    const int second = text.indexOf(QLatin1String("%s"));
    if (second >= 0) text.replace(second, 2, a2.isNull() ? a1 : a2);
  }
  CurrentPage()->findChild<QLabel*>(QStringLiteral("Text_Prompt"))->setText(text);
}

void SetupWizardForm::snapshot() {
  app_hw_ = hw_;
  app_stage_ = stage_;
}

bool SetupWizardForm::start_engine() {
  WizardStopEngine();
  started_ = m_.Start(app_hw_, app_stage_);
  return started_;
}

void SetupWizardForm::WizardStopEngine() {
  if (started_) m_.Stop();
  started_ = false;
}

void SetupWizardForm::wait_idle() {
  DebugPrint("drvwait enter\n");
  for (int i = 0; i < 100 && m_.Busy(); ++i) m_.SleepMs(100);
  DebugPrint("drvwait exit\n");
}

void SetupWizardForm::go(int id) {
  flow_.Goto(id);
  DebugPrint("move to %d(index=%d, tab=%d)\n", id, WizardFindStep(id), flow_.Step().page);
  activate();
}

// ---- page activation ----------------------------------------------------------------------

void SetupWizardForm::activate() {
  timer_.stop();
  run_ = Run::None;
  pending_ = 0;
  const SetupStep& s = flow_.Step();
  ui_->Stack_Pages->setCurrentIndex(s.page);
  const int n = s.signal;
  const QString axis = n >= 0 && n < SIG_AXIS_COUNT ? q(AxisName[n]) : QString();
  const QString in_name = n >= 0 && n < 32 ? q(SignalInLongName[n]) : QString();
  const QString out_name = n >= 0 && n < 32 ? q(SignalOutSDName[n]) : QString();
  const AxisAttribute* a = n >= 0 && n < 4 ? &stage_.axis[n] : nullptr;
  auto edit = [this](int id) { return child<QLineEdit>("Edit", id); };
  auto radio = [this](int id) { return child<QRadioButton>("Radio", id); };
  auto text = [this](int id) { return child<QLabel>("Text", id); };
  buttons(true, true, false);

  switch (s.page) {
    case WP_WELCOME:
      CurrentPage()->findChild<QLabel*>(QStringLiteral("Text_Prompt"))
          ->setText(QStringLiteral("初期設定ウィザードを開始します。[次へ]を押してください。"));
      buttons(false, true, false);
      break;
    case WP_ERROR:
      CurrentPage()->findChild<QLabel*>(QStringLiteral("Text_Prompt"))->setText(QStringLiteral("エラーが発生しました"));
      buttons(false, false, false);
      break;
    case WP_COMPLETE:
      CurrentPage()->findChild<QLabel*>(QStringLiteral("Text_Prompt"))
          ->setText(QStringLiteral("全ての設定が完了しました。完了を押すと設定を保存します。"));
      buttons(true, false, true);
      break;
    case WP_INPUTSTART:
      prompt(24000, in_name);
      radio(40632)->setChecked(true);
      break;
    case WP_INPUTOFF: prompt(24001, in_name); break;
    case WP_INPUTON:
      prompt(24002, in_name);
      snapshot();
      if (!start_engine()) break;
      buttons(true, false, false);
      m_.RawBits(&baseline_);
      run_ = Run::InputOn;
      timer_.start(100);
      break;
    case WP_INPUTCOMP: {
      prompt(24003, in_name);
      const std::uint32_t e = hw_.SIGIN[n];
      const bool on = e & SIG_ENABLED;
      const int pin = static_cast<int>(e & 0xFF);
      text(1001)->setText(on && pin < LPT_IN_PIN_COUNT ? q(LptInPinName[pin]) : QString());
      text(1002)->setText(on && (e & SIG_INVERTED) ? QStringLiteral("(invert)") : QString());
      break;
    }
    case WP_INPUTMANUAL:
      prompt(24004, in_name);
      child<QComboBox>("Combo", 40627)->setCurrentIndex(SignalPin(hw_.SIGIN[n]) < LPT_IN_PIN_COUNT
                                                              ? SignalPin(hw_.SIGIN[n]) : -1);
      child<QCheckBox>("Check", 40629)->setChecked(hw_.SIGIN[n] & SIG_INVERTED);
      break;
    case WP_OUTPUTMANUAL:
      prompt(24043, out_name);
      child<QComboBox>("Combo", 1001)->setCurrentIndex(SignalPin(hw_.SIGOUT[n]) < LPT_OUT_PIN_COUNT
                                                             ? SignalPin(hw_.SIGOUT[n]) : -1);
      child<QCheckBox>("Check", 1002)->setChecked(hw_.SIGOUT[n] & SIG_INVERTED);
      break;
    case WP_AXISPORT: {
      prompt(24005, axis);
      const std::uint32_t st = hw_.SIGOUT[2 * n], dr = hw_.SIGOUT[2 * n + 1];
      child<QComboBox>("Combo", 1006)->setCurrentIndex(SignalPin(st) < LPT_OUT_PIN_COUNT ? SignalPin(st) : -1);
      child<QComboBox>("Combo", 40621)->setCurrentIndex(SignalPin(dr) < LPT_OUT_PIN_COUNT ? SignalPin(dr) : -1);
      child<QCheckBox>("Check", 40622)->setChecked(st & SIG_INVERTED);
      child<QCheckBox>("Check", 40623)->setChecked(dr & SIG_INVERTED);
      break;
    }
    case WP_SPINPWMENABLE:
      prompt(24044);
      radio(hw_.PWMENA ? 1001 : 1002)->setChecked(true);
      break;
    case WP_SPINPWMRPM:
      prompt(n == 0 ? 24045 : 24046);
      SetDlgItemIntText(edit(1001), n == 0 ? hw_.PWMRPMMIN : hw_.PWMRPMMAX);
      break;
    case WP_SPINPWMDUTY:
      prompt(n == 0 ? 24047 : 24048, QString::number(n == 0 ? hw_.PWMRPMMIN : hw_.PWMRPMMAX));
      SetDlgItemIntText(edit(1001), n == 0 ? hw_.PWMDUTYMIN : hw_.PWMDUTYMAX);
      break;
    case WP_INTRREADY: prompt(24037); break;
    case WP_INTRTEST:
      prompt(24038);
      buttons(false, false, false);
      intr_ = IntrSearch();
      intr_start_candidate();
      break;
    case WP_INTRPROMPT:
      prompt(24040);
      SetDlgItemIntText(edit(1003), hw_.INTRFREQ);
      break;
    case WP_AXISTESTFREQ:
      prompt(24006, axis);
      SetDlgItemIntText(edit(1006), a->FRQSTA);
      SetDlgItemIntText(edit(1009), a->FRQACC);
      SetDlgItemIntText(edit(1008), a->FRQSTP);
      SetDlgItemIntText(edit(1010), a->FRQDAC);
      SetDlgItemIntText(edit(1007), a->FRQSEK);
      break;
    case WP_AXISFREQ:
      prompt(24026, axis);
      SetDlgItemIntText(edit(1004), a->FRQSTA);
      SetDlgItemIntText(edit(1007), a->FRQACC);
      SetDlgItemIntText(edit(1005), a->FRQSTP);
      SetDlgItemIntText(edit(1008), a->FRQDAC);
      SetDlgItemIntText(edit(1006), a->FRQTOP);
      SetDlgItemIntText(edit(1009), a->FRQSEK);
      SetDlgItemIntText(edit(1010), a->FRQREM);
      SetDlgItemIntText(edit(1011), a->FRQSLW);
      SetDlgItemIntText(edit(1001), a->FRQAUT);
      break;
    case WP_AXISRESO:
      prompt(24016, axis);
      SetDlgItemIntText(edit(1003), a->logical);
      SetDlgItemUmText(edit(1004), a->physical);
      break;
    case WP_AXISRESOLENGTH:
      prompt(24020, axis);
      SetDlgItemUmText(edit(1003), 10000);
      break;
    case WP_AXISLENGTHSELECT: {
      const bool usable = AxisLimitsUsable(hw_, n);
      prompt(usable ? 24029 : 24030, axis);
      radio(1004)->setEnabled(usable);
      radio(usable ? 1004 : 1005)->setChecked(true);
      break;
    }
    case WP_AXISLENGTHINPUT:
      prompt(24031, axis);
      SetDlgItemUmText(edit(1007), a->LMTMIN);
      SetDlgItemUmText(edit(1008), a->LMTMAX);
      break;
    case WP_AXISPOSSELECT:
      prompt(24032, axis);
      radio(1000)->setChecked(true);
      break;
    case WP_AXISMAXLENGTH:
      prompt(24025, axis);
      text(1000)->setText(QString::fromStdString(FormatUmText(a->LMTMAX)) + QStringLiteral(" mm"));
      break;
    case WP_AXISMINUREADY: prompt(24007, axis); break;
    case WP_AXISMINU2READY: prompt(24010, axis); break;
    case WP_AXISPULSREADY: prompt(24013, axis); break;
    case WP_AXISRESOREADY: prompt(24017, axis); break;
    case WP_AXISZEROREADY: prompt(24021, axis); break;
    case WP_AXISZERO2READY: prompt(24041, axis); break;
    case WP_AXISMAXREADY: prompt(24023, axis); break;
    case WP_AXISPOSPREADY: prompt(24035, axis); break;
    case WP_AXISPOSMREADY: prompt(24033, axis); break;
    case WP_AXISCOMPLETE: prompt(24027, axis); break;
    case WP_AXISMINUPROMPT: prompt(24009, axis); radio(1002)->setChecked(true); break;
    case WP_AXISMINU2PROMPT: prompt(24012, axis); radio(1003)->setChecked(true); break;
    case WP_AXISPULSPROMPT: prompt(24015, axis); radio(1005)->setChecked(true); break;
    case WP_AXISRESOPROMPT: prompt(24019, axis); radio(1004)->setChecked(true); break;
    case WP_AXISMINUMOVE:
    case WP_AXISMINU2MOVE:
    case WP_AXISPULSMOVE:
    case WP_AXISPOSPMOVE:
    case WP_AXISPOSMMOVE: {
      snapshot();
      // The axis's own limit switches must not stop the test.
      app_hw_.SIGIN[2 * n] &= ~SIG_ENABLED;
      app_hw_.SIGIN[2 * n + 1] &= ~SIG_ENABLED;
      if (!start_engine()) break;
      static const struct {
        int page;
        unsigned text;
        std::int32_t target;
      } kJogs[] = {{WP_AXISMINUMOVE, 24008, -JOG_UM}, {WP_AXISMINU2MOVE, 24011, -JOG_UM},
                   {WP_AXISPULSMOVE, 24014, JOG_UM},  {WP_AXISPOSPMOVE, 24036, JOG_UM},
                   {WP_AXISPOSMMOVE, 24034, -JOG_UM}};
      for (const auto& j : kJogs) {
        if (j.page != s.page) continue;
        prompt(j.text, axis);
        m_.FastTiming(true);
        m_.MoveAxis(n, j.target, a->FRQSTA, a->FRQSEK, a->FRQSTP, a->FRQACC, a->FRQDAC);
      }
      run_ = Run::JogUntil;
      timer_.start(100);
      break;
    }
    case WP_AXISRESOMOVE:
    case WP_AXISZERO2MOVE:
      snapshot();
      buttons(false, false, false);
      if (!start_engine()) {
        buttons(true, true, false);
        break;
      }
      prompt(s.page == WP_AXISRESOMOVE ? 24018 : 24042, axis);
      if (s.page == WP_AXISRESOMOVE) m_.ResetPosition();
      m_.MoveAxis(n, s.page == WP_AXISRESOMOVE ? 10000 : 0, a->FRQSTA, a->FRQTOP, a->FRQSTP, a->FRQACC, a->FRQDAC);
      run_ = Run::MoveTarget;
      timer_.start(100);
      break;
    case WP_AXISZEROMOVE:
    case WP_AXISMAXMOVE:
      snapshot();
      buttons(false, false, false);
      if (s.page == WP_AXISZEROMOVE)
        for (int k = 0; k < 4; ++k) app_stage_.axis[k].AXISEN = k == n;
      if (!start_engine()) {
        buttons(true, true, false);
        break;
      }
      prompt(s.page == WP_AXISZEROMOVE ? 24022 : 24024, axis);
      m_.ResetPosition();
      if (s.page == WP_AXISZEROMOVE) m_.AutoZero(app_stage_);
      else m_.SeekMax(app_stage_, n);
      run_ = Run::AutoFunc;
      timer_.start(100);
      break;
    default: break;
  }
}

void SetupWizardForm::intr_start_candidate() {
  const std::uint32_t c = intr_.Candidate();
  CurrentPage()->findChild<QLabel*>(QStringLiteral("Text_1000"))
      ->setText(q(ShellStringText(24039)).replace(QLatin1String("%s"), QString::number(c)));
  snapshot();
  for (int i = 0; i < 32; ++i) {
    if (i < 12 || i > 14) app_hw_.SIGOUT[i] &= ~SIG_ENABLED;
    app_hw_.SIGIN[i] &= ~SIG_ENABLED;
  }
  app_hw_.INTRFREQ = c;
  app_hw_.PWMENA = 0;
  if (!start_engine()) {
    timer_.stop();
    go(WIZARD_STEP_ERROR);
    return;
  }
  m_.ResetPosition();
  // The core refuses a zero start or end rate; one step per second is the
  // nearest it takes.
  m_.MoveAxis(0, JOG_UM, 1, c / 2, 1, 1000, 1000);
  intr_phase_ = 0;
  intr_ticks_ = 0;
  intr_sum_ = 0;
  intr_min_ = std::numeric_limits<std::uint32_t>::max();
  intr_max_ = 0;
  intr_used_min_ = std::numeric_limits<std::uint32_t>::max();
  run_ = Run::IntrTest;
  timer_.start(100);
}

// ---- the page timer ----------------------------------------------------------------------

bool SetupWizardForm::TimerTick() {
  if (!timer_.isActive()) return false;
  const SetupStep& s = flow_.Step();
  switch (run_) {
    case Run::InputOn: {
      std::uint32_t now = baseline_;
      m_.RawBits(&now);
      int pin = 0;
      bool inverted = false;
      if (!DetectInput(baseline_, now, &pin, &inverted)) break;
      timer_.stop();
      WizardStopEngine();
      hw_.SIGIN[s.signal] = DetectedInputEntry(hw_.SIGIN[s.signal], pin, inverted);
      DebugPrint("dwInport[%d] = %08X\n", s.signal, hw_.SIGIN[s.signal]);
      go(s.next);
      break;
    }
    case Run::IntrTest: {
      ++intr_ticks_;
      if (intr_phase_ == 0) {
        if (intr_ticks_ >= 10) {
          intr_phase_ = 1;
          intr_ticks_ = 0;
        }
      } else if (intr_phase_ == 1) {
        std::uint32_t rate = 0, size = 0, free_bytes = 0;
        m_.StreamInfo(&rate, &size, &free_bytes);
        intr_sum_ += rate;
        intr_min_ = std::min(intr_min_, rate);
        intr_max_ = std::max(intr_max_, rate);
        intr_used_min_ = std::min(intr_used_min_, size - std::min(size, free_bytes));
        intr_size_ = size;
        if (intr_ticks_ >= 10) {
          m_.StopAxis(0);
          intr_phase_ = 2;
        }
      } else if (!m_.Busy()) {
        WizardStopEngine();
        const std::uint32_t c = intr_.Candidate();
        const std::uint32_t mean = static_cast<std::uint32_t>(intr_sum_ / 10);
        DebugPrint("%dkHz : Ave = %d, diff = %d, buffer = %d/%d\n", c, mean, intr_max_ - intr_min_, intr_used_min_,
                   intr_size_);
        if (intr_.Record(IntrCandidatePasses(c, mean, intr_max_ - intr_min_))) {
          intr_start_candidate();
        } else {
          timer_.stop();
          hw_.INTRFREQ = intr_.Result();
          go(s.next);
        }
      }
      break;
    }
    case Run::JogUntil: {
      if (m_.Busy()) break;
      const int state = m_.State();
      if (pending_ == 0 && state >= 0) break;  // the move is over; the user decides
      timer_.stop();
      m_.FastTiming(false);
      WizardStopEngine();
      if (state < 0) go(WIZARD_STEP_ERROR);
      else go(pending_ > 0 ? s.next : s.back);
      break;
    }
    case Run::MoveTarget: {
      if (m_.Busy()) break;
      timer_.stop();
      const int state = m_.State();
      WizardStopEngine();
      go(state >= 0 ? s.next : WIZARD_STEP_ERROR);
      break;
    }
    case Run::AutoFunc: {
      if (m_.Busy()) break;
      timer_.stop();
      const bool failed = m_.FuncError();
      if (!failed && s.page == WP_AXISMAXMOVE) {
        std::int32_t v[4] = {};
        m_.FuncResult(v);
        stage_.axis[s.signal].LMTMIN = 0;
        stage_.axis[s.signal].LMTMAX = v[s.signal];
      }
      WizardStopEngine();
      go(failed ? WIZARD_STEP_ERROR : s.next);
      break;
    }
    case Run::None: timer_.stop(); break;
  }
  return true;
}

void SetupWizardForm::stop_running() {
  timer_.stop();
  const int axis = flow_.Step().signal;
  switch (run_) {
    case Run::JogUntil:
      m_.StopAxis(axis);
      wait_idle();
      m_.FastTiming(false);
      break;
    case Run::MoveTarget:
      m_.StopAxis(axis);
      if (flow_.Step().page == WP_AXISZERO2MOVE) m_.Cancel();
      wait_idle();
      break;
    case Run::AutoFunc:
      m_.FuncCancel();
      wait_idle();
      break;
    case Run::IntrTest:
      m_.StopAxis(0);
      wait_idle();
      break;
    default: break;
  }
  run_ = Run::None;
  WizardStopEngine();
}

// ---- buttons --------------------------------------------------------------------------------

void SetupWizardForm::Button_NextClick() {
  if (!ui_->Button_Next->isEnabled() || ui_->Button_Next->isHidden()) return;
  leave_page(true);
}

void SetupWizardForm::Button_BackClick() {
  if (!ui_->Button_Back->isEnabled()) return;
  leave_page(false);
}

bool SetupWizardForm::leave_page(bool next) {
  const SetupStep s = flow_.Step();
  const int page = s.page, n = s.signal;
  auto edit = [this](int id) { return child<QLineEdit>("Edit", id); };
  auto checked = [this](int id) { return child<QRadioButton>("Radio", id)->isChecked(); };
  auto move_page = page == WP_AXISMINUMOVE || page == WP_AXISMINU2MOVE || page == WP_AXISPULSMOVE ||
                   page == WP_AXISPOSPMOVE || page == WP_AXISPOSMMOVE || page == WP_AXISRESOMOVE ||
                   page == WP_AXISZERO2MOVE || page == WP_AXISZEROMOVE || page == WP_AXISMAXMOVE;
  if (run_ == Run::JogUntil) {
    // Stop first; the timer moves on once the axis is at rest.
    buttons(false, false, false);
    m_.StopAxis(n);
    pending_ = next ? 1 : -1;
    return true;
  }
  if (run_ == Run::InputOn) {
    timer_.stop();
    run_ = Run::None;
    WizardStopEngine();
  }
  if (move_page && run_ == Run::None) {
    // The test could not start: only Cancel leads on.
    buttons(false, false, false);
    return true;
  }
  if (!next) {
    if (!flow_.Back()) return true;
    go(flow_.Current());
    return true;
  }
  AxisAttribute* a = n >= 0 && n < 4 ? &stage_.axis[n] : nullptr;
  switch (page) {
    case WP_INPUTSTART:
      if (checked(40632)) return go(s.next), true;
      if (checked(40633)) return go(s.alt1), true;
      hw_.SIGIN[n] &= ~SIG_ENABLED;
      DebugPrint("dwInport[%d] = %08X\n", n, hw_.SIGIN[n]);
      go(s.alt2);
      return true;
    case WP_INPUTMANUAL: {
      std::uint32_t& e = hw_.SIGIN[n];
      e = SignalSetPin(e, child<QComboBox>("Combo", 40627)->currentIndex());
      e = SignalSetInverted(e, child<QCheckBox>("Check", 40629)->isChecked()) | SIG_ENABLED;
      DebugPrint("dwInport[%d] = %08X\n", n, e);
      break;
    }
    case WP_OUTPUTMANUAL: {
      std::uint32_t& e = hw_.SIGOUT[n];
      e = SignalSetPin(e, child<QComboBox>("Combo", 1001)->currentIndex());
      e = SignalSetInverted(e, child<QCheckBox>("Check", 1002)->isChecked()) | SIG_ENABLED;
      DebugPrint("dwOutport[%d] = %08X\n", n, e);
      break;
    }
    case WP_AXISPORT: {
      std::uint32_t& st = hw_.SIGOUT[2 * n];
      std::uint32_t& dr = hw_.SIGOUT[2 * n + 1];
      st = SignalSetInverted(SignalSetPin(st, child<QComboBox>("Combo", 1006)->currentIndex()),
                             child<QCheckBox>("Check", 40622)->isChecked()) | SIG_ENABLED;
      dr = SignalSetInverted(SignalSetPin(dr, child<QComboBox>("Combo", 40621)->currentIndex()),
                             child<QCheckBox>("Check", 40623)->isChecked()) | SIG_ENABLED;
      go(s.next);
      DebugPrint("dwOutport[%d] = %08X\n", 2 * n, st);
      DebugPrint("dwOutport[%d] = %08X\n", 2 * n + 1, dr);
      return true;
    }
    case WP_SPINPWMENABLE:
      hw_.PWMENA = checked(1001) ? 1 : 0;
      go(hw_.PWMENA ? s.next : s.alt1);
      return true;
    case WP_SPINPWMRPM:
      (n == 0 ? hw_.PWMRPMMIN : hw_.PWMRPMMAX) = static_cast<std::uint32_t>(take_int(edit(1001), 0, 100000));
      break;
    case WP_SPINPWMDUTY:
      if (n == 0) hw_.PWMDUTYMIN = static_cast<std::uint32_t>(take_int(edit(1001), 0, 100));
      else hw_.PWMDUTYMAX = static_cast<std::uint32_t>(take_int(edit(1001), 1, 100));
      break;
    case WP_INTRPROMPT: hw_.INTRFREQ = static_cast<std::uint32_t>(take_int(edit(1003), 1, 100)); break;
    case WP_AXISTESTFREQ:
      a->FRQSTA = static_cast<std::uint32_t>(take_int(edit(1006), 1, kI32Max));
      a->FRQACC = static_cast<std::uint32_t>(take_int(edit(1009), 1, kI32Max));
      a->FRQSTP = static_cast<std::uint32_t>(take_int(edit(1008), 1, kI32Max));
      a->FRQDAC = static_cast<std::uint32_t>(take_int(edit(1010), 1, kI32Max));
      a->FRQTOP = static_cast<std::uint32_t>(take_int(edit(1007), 1, kI32Max));
      a->FRQREM = a->FRQSLW = a->FRQSEK = a->FRQTOP;
      break;
    case WP_AXISFREQ:
      a->FRQSTA = static_cast<std::uint32_t>(take_int(edit(1004), 1, kI32Max));
      a->FRQACC = static_cast<std::uint32_t>(take_int(edit(1007), 1, kI32Max));
      a->FRQSTP = static_cast<std::uint32_t>(take_int(edit(1005), 1, kI32Max));
      a->FRQDAC = static_cast<std::uint32_t>(take_int(edit(1008), 1, kI32Max));
      a->FRQTOP = static_cast<std::uint32_t>(take_int(edit(1006), 1, kI32Max));
      a->FRQSEK = static_cast<std::uint32_t>(take_int(edit(1009), 1, kI32Max));
      a->FRQREM = static_cast<std::uint32_t>(take_int(edit(1010), 1, kI32Max));
      a->FRQSLW = static_cast<std::uint32_t>(take_int(edit(1011), 1, kI32Max));
      a->FRQAUT = static_cast<std::uint32_t>(take_int(edit(1001), 1, kI32Max));
      break;
    case WP_AXISRESO:
      a->logical = static_cast<std::uint32_t>(take_int(edit(1003), 1, kI32Max));
      a->physical = static_cast<std::uint32_t>(take_um(edit(1004), 1, kI32Max));
      break;
    case WP_AXISRESOLENGTH: ResolutionFromMeasure(*a, take_um(edit(1003), 1, kI32Max)); break;
    case WP_AXISLENGTHSELECT:
      go(!AxisLimitsUsable(hw_, n) || checked(1005) ? s.alt1 : s.next);
      return true;
    case WP_AXISLENGTHINPUT: {
      const std::int64_t lo = take_um(edit(1007), kI32Min, kI32Max);
      const std::int64_t hi = take_um(edit(1008), kI32Min, kI32Max);
      if (lo > hi) return true;  // stays on the page
      a->LMTMIN = static_cast<std::int32_t>(lo);
      a->LMTMAX = static_cast<std::int32_t>(hi);
      break;
    }
    case WP_AXISPOSSELECT:
      go(checked(1000) ? s.next : checked(1001) ? s.alt1 : s.alt2);
      return true;
    case WP_AXISMINUPROMPT:
      if (checked(1003)) break;
      // The retry moves the other way.
      hw_.SIGOUT[2 * n + 1] ^= SIG_INVERTED;
      DebugPrint("dwOutport[%d] = %08X\n", 2 * n + 1, hw_.SIGOUT[2 * n + 1]);
      go(s.alt1);
      return true;
    case WP_AXISMINU2PROMPT: go(checked(1000) ? s.next : s.alt1); return true;
    case WP_AXISPULSPROMPT: go(checked(1004) ? s.next : s.alt1); return true;
    case WP_AXISRESOPROMPT: go(checked(1003) ? s.next : s.alt1); return true;
    default: break;
  }
  if (s.next >= 0) go(s.next);
  return true;
}

void SetupWizardForm::Button_FinishClick() {
  if (flow_.Step().page != WP_COMPLETE) return;
  finished_ = true;
  QDialog::accept();
}

void SetupWizardForm::reject() {
  stop_running();
  QDialog::reject();
}

// ---- entry -----------------------------------------------------------------------------------

bool RunSetupWizardOn(WizardMachine& machine, QWidget* owner, const char* cfg, HardwareConfig& lpt,
                      StageAttribute& stage) {
  SetupWizardForm form(owner, machine, lpt, stage);
  RunModalDialog(form);
  form.WizardStopEngine();
  const bool finished = form.Finished();
  if (finished) {
    StageAttribute s = form.WorkStage();
    WizardFinishStage(s);
    lpt = form.WorkHardware();
    stage = s;
    if (!AxisConfigWrite(cfg, stage)) DebugPrint("axis configration writing error\n");
    if (!LptConfigWrite(cfg, lpt)) DebugPrint("lpt configration writing error\n");
  }
  // Whatever the tests changed, the live records are the active ones again.
  machine.ApplyLive(lpt, stage);
  return finished;
}

bool RunSetupWizard(QWidget* owner, const char* cfg, HardwareConfig& lpt, StageAttribute& stage) {
  return RunSetupWizardOn(CoreWizardMachine(), owner, cfg, lpt, stage);
}

bool SetupWizardAvailable() { return true; }
