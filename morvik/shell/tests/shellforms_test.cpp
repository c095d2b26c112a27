// The engine's windows offscreen: the status window and its tray menu, the
// hardware and motion dialogs worked by a scripted user, and a picture of
// each for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"
#include "morvik/core/engstatus.h"
#include "morvik/core/signals.h"
#include "morvik/core/tests/config_fixture.h"
#include "morvik/shell/axisdlg.h"
#include "morvik/shell/dlgutil.h"
#include "morvik/shell/hwdlg.h"
#include "morvik/shell/mainwnd.h"
#include "morvik/shell/remotedlg.h"
#include "morvik/shell/shellstrings.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing/formshot.h"
#include "ui_hwdlg.h"
#include "ui_remotedlg.h"

#include <QTest>
#include <atomic>
#include <thread>

namespace {

void pump() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Types text into an edit and leaves it, as a user tabbing on does.
void type_and_leave(QLineEdit* edit, const QString& text) {
  ASSERT_NE(edit, nullptr);
  edit->setText(text);
  emit edit->editingFinished();
}

void publish_status(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t a, bool streaming,
                    std::uint32_t inputs, std::uint32_t latched) {
  SetStatusStream(streaming, 8192, streaming ? 2048 : 8192);
  SetStatusPosition(x, y, z, a);
  SetStatusSpindle(streaming ? 11980 : 0x80000000u, streaming ? 12000 : 0x80000000u);
  SetStatusInterrupt(streaming ? 10000 : 0, 2);
  SetStatusInputs(inputs, latched);
  PublishEngineStatus();
}

class ShellForms : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    LoadLptPinNames();
    LoadUsbPinNames();
    LoadSignalNameSets();
    stage_ = GetStageAttribute();
    linked_ = GetLinkedAxisAttribute();
    lpt_ = GetLptConfig();
    records_ = EngineRecords{DefaultMainWindowConfig(), DefaultRemoteKeyConfig(), DefaultStageAttribute(),
                             DefaultLinkedAxisAttribute(), DefaultLptConfig(), DefaultFtdiConfig()};
    records_.main.REQSETUP = 0;
  }
  void TearDown() override {
    CloseRemoteDialog();
    pump();
    SetDialogRunner(nullptr);
    MainWindow::SetSaveNameProvider(nullptr);
    publish_status(0, 0, 0, 0, false, 0, 0);
    NotifyEngineEnable(false);
    NotifyEngineOnline(false);
    SetStageAttribute(stage_);
    SetLinkedAxisAttribute(linked_);
    LptConfigApply(lpt_);
    ConfigFixture::TearDown();
  }
  EngineRecords records_;
  StageAttribute stage_;
  LinkedAxisAttribute linked_;
  HardwareConfig lpt_;
};

// ---- status window ------------------------------------------------------------------

// Without a tray the balloon is drawn in the window: all of it, inside it.
void expect_balloon_whole(const MainWindow& w) {
  const QRect box = w.BalloonRect();
  EXPECT_TRUE(w.rect().contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
  const int m = box.width() == w.width() ? MainWindow::kBalloonMargin : 0;
  const QRect inner = box.adjusted(m, m, -m, -m);
  const QString all = QString::fromStdString(w.LastBalloon().title + "\n" + w.LastBalloon().text);
  const QRect needed =
      QFontMetrics(MainWindow::BalloonFont()).boundingRect(inner.adjusted(0, 0, 0, 10000), MainWindow::kBalloonFlags, all);
  EXPECT_LE(needed.height(), inner.height());
  EXPECT_LE(needed.width(), inner.width());
}

TEST_F(ShellForms, StatusWindowPictures) {
  MainWindow w(records_, QString::fromStdString(cfg_), false);
  w.Place();
  pump();
  EXPECT_TRUE(w.isVisible());  // no tray: it stays visible
  EXPECT_FALSE(std::filesystem::exists(cfg_));  // and nothing is stored for it
  w.TimerTick();
  plat::ui::save_form_png(&w, QStringLiteral("morvik_belmora_idle"));
  EXPECT_EQ(w.CurrentTrayIcon(), TrayIcon::Disable);

  NotifyEngineEnable(true);
  NotifyEngineOnline(true);
  publish_status(-500, 0, 12345, 150250, true, (1u << 18) | (1u << 30), 0);
  pump();
  w.TimerTick();
  EXPECT_EQ(w.CurrentTrayIcon(), TrayIcon::Run);
  EXPECT_EQ(w.StatusCopy().position[0], -500);
  plat::ui::save_form_png(&w, QStringLiteral("morvik_belmora_running"));

  publish_status(-500, 0, 12345, 150250, true, 1u, 1u | (1u << 30));
  w.TimerTick();
  NotifyEngineOnline(true);  // the icon follows the next state notification
  pump();
  EXPECT_EQ(w.CurrentTrayIcon(), TrayIcon::RunAlarm);
  NotifyEngineError(1);
  pump();
  EXPECT_EQ(w.LastBalloon().title, "エラーが発生しました");
  EXPECT_EQ(w.LastBalloon().text,
            "ドライバーの読み込みに失敗したか、ハードウェアの初期化に失敗したため、動作を開始できませんでした。");
  expect_balloon_whole(w);
  plat::ui::save_form_png(&w, QStringLiteral("morvik_belmora_alarm"));
}

// At first start (no place stored) the window, always on top, keeps to the
// screen's bottom right corner, clear of the operator program's window and
// its menus at the top left; that place is the system's and is not stored.
TEST_F(ShellForms, AtFirstStartTheStatusWindowKeepsToTheBottomRightCorner) {
  ASSERT_EQ(records_.main.POSX, MAINWINDOW_POS_UNSET);
  ASSERT_EQ(records_.main.POSY, MAINWINDOW_POS_UNSET);
  MainWindow w(records_, QString::fromStdString(cfg_), false);
  w.Place();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  pump();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(w.frameGeometry().bottomRight(), area.bottomRight());
  EXPECT_EQ(records_.main.POSX, MAINWINDOW_POS_UNSET);
  EXPECT_EQ(records_.main.POSY, MAINWINDOW_POS_UNSET);
}

// MAIN stores where the window is when it is stored. A window manager
// restacking the engine's windows moves it on the way (to its frame's
// offset, to the origin) and back: none of those places is kept, or the
// next start opens the always-on-top window over the operator program's
// menus at the top left.
TEST_F(ShellForms, TheStoredPlaceIsWhereTheWindowIs) {
  records_.main.SHOW = 1;
  MainWindow w(records_, QString::fromStdString(cfg_), true);
  w.Place();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  pump();
  const QPoint corner = w.frameGeometry().topLeft();
  const QPoint users = corner - QPoint(40, 30);
  auto hex = [](int v) { return QString::asprintf("%08X", static_cast<unsigned>(v)).toStdString(); };
  const struct {
    const char* name;
    std::vector<QPoint> moves;  // the last one is where the window is
    std::string posx, posy;
  } rows[] = {
      {"back at the corner after the frame's offset", {QPoint(-1, -20), corner}, "80000000", "80000000"},
      {"back at the corner after the origin", {QPoint(0, 0), corner}, "80000000", "80000000"},
      {"a place the user gave", {QPoint(0, 0), users}, hex(users.x()), hex(users.y())},
      {"the user's place after a stray move", {users, QPoint(-1, -20), users}, hex(users.x()), hex(users.y())},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    w.ShowMainWindow();
    pump();
    for (const QPoint& p : r.moves) {
      w.move(p);
      pump();
    }
    w.close();  // hidden: MAIN is written
    pump();
    ASSERT_FALSE(w.isVisible());
    const std::string cfg = read_cfg();
    EXPECT_NE(cfg.find("POSX=" + r.posx), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("POSY=" + r.posy), std::string::npos) << cfg;
  }
}

// The key colour is cut out of the window's shape, and the shape follows
// what is drawn: the buffer bar, background while idle, shows once running.
TEST_F(ShellForms, ColorKeyCutsTheKeyColourOut) {
  records_.main.BACKCOLOR = 0x00FF00FF;
  records_.main.COLORKEY = 0x00FF00FF;
  MainWindow w(records_, QString::fromStdString(cfg_), false);
  w.Place();
  pump();
  w.TimerTick();
  const QPoint background(150, 100), button = w.findChild<QWidget*>(QStringLiteral("IDM_EMG"))->geometry().center(),
               bar(140, 123);
  EXPECT_FALSE(w.mask().isEmpty());
  EXPECT_FALSE(w.mask().contains(background));
  EXPECT_FALSE(w.mask().contains(bar));
  EXPECT_TRUE(w.mask().contains(button));
  publish_status(0, 0, 0, 0, true, 0, 0);
  w.TimerTick();
  EXPECT_TRUE(w.mask().contains(bar));
  EXPECT_FALSE(w.mask().contains(background));

  records_.main.COLORKEY = MAINWINDOW_NO_COLORKEY;  // none: the whole window
  MainWindow plain(records_, QString::fromStdString(cfg_), false);
  plain.Place();
  plain.TimerTick();
  EXPECT_TRUE(plain.mask().isEmpty());
}

TEST_F(ShellForms, BackEndGoingAwayShowsItsBalloon) {
  MainWindow w(records_, QString::fromStdString(cfg_), false);
  NotifyEngineEnable(true);
  pump();
  EXPECT_EQ(w.CurrentTrayIcon(), TrayIcon::Standby);
  NotifyEngineEnable(false);
  pump();
  EXPECT_EQ(w.CurrentTrayIcon(), TrayIcon::Disable);
  EXPECT_EQ(w.LastBalloon().title, "ドライバが使用できません");
  EXPECT_EQ(w.LastBalloon().text, "ドライバの通信に失敗しました");
  NotifyEngineError(0x2A);
  pump();
  EXPECT_EQ(w.LastBalloon().text, "code 0000002A");
  EXPECT_EQ(w.BalloonRect(), QRect(0, 79, 190, 37));  // a short one keeps to the free space
  expect_balloon_whole(w);
}

TEST_F(ShellForms, CloseHidesAndStoresShowOff) {
  records_.main.SHOW = 1;
  MainWindow w(records_, QString::fromStdString(cfg_), true);
  w.Place();
  pump();
  ASSERT_TRUE(w.isVisible());
  w.close();
  pump();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(records_.main.SHOW, 0);
  EXPECT_NE(read_cfg().find("SHOW=00000000"), std::string::npos);
}

// Without a tray the window is the engine's only door: a close request
// (its close box, the window manager's Alt+F4) leaves it shown, with its
// menu at hand and nothing stored.
TEST_F(ShellForms, WithoutATrayClosingLeavesTheWindowShown) {
  MainWindow w(records_, QString::fromStdString(cfg_), false);
  w.Place();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.close();
  pump();
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(records_.main.SHOW, 0);
  EXPECT_FALSE(std::filesystem::exists(cfg_));
  w.OpenTrayMenu(w.mapToGlobal(QPoint(150, 100)));
  ASSERT_NE(w.TrayMenu(), nullptr);
  EXPECT_TRUE(w.TrayMenu()->isVisible());
  w.TrayMenu()->close();
}

TEST_F(ShellForms, ExitAsksFirst) {
  MainWindow w(records_, QString::fromStdString(cfg_), false);
  QSignalSpy gone(&w, &MainWindow::Destroyed);
  plat::ui::ScriptedMessageBoxes script;
  script.answer(plat::ui::MsgResult::No);
  script.answer(plat::ui::MsgResult::Yes);
  w.ExitClick();
  EXPECT_EQ(gone.count(), 0);
  w.ExitClick();
  EXPECT_EQ(gone.count(), 1);
  ASSERT_EQ(script.shown().size(), 2u);
  EXPECT_EQ(script.shown()[0].text, QStringLiteral("終了してもよろしいですか？"));
  EXPECT_EQ(script.shown()[0].caption, QStringLiteral("Morvik"));
  EXPECT_EQ(GetEngineMainWindow(), 0u);  // no notification reaches a window that is going
}

// While a modal dialog runs, the menu offers only the status item and the
// window takes neither exit nor another dialog.
TEST_F(ShellForms, ModalDialogBlocksExitAndMenu) {
  MainWindow w(records_, QString::fromStdString(cfg_), false);
  plat::ui::ScriptedMessageBoxes script(plat::ui::MsgResult::Yes);
  QSignalSpy gone(&w, &MainWindow::Destroyed);
  bool checked = false;
  SetDialogRunner([&](QDialog&) {
    w.OpenTrayMenu(QPoint(10, 10));  // the menu flag is down: nothing opens
    EXPECT_FALSE(w.TrayMenu()->isVisible());
    w.ExitClick();
    EXPECT_EQ(w.OpenLinkedAxisConfigDialog(), 0);
    checked = true;
    return int(QDialog::Rejected);
  });
  EXPECT_EQ(w.OpenAxisConfigDialog(), 0);
  EXPECT_TRUE(checked);
  EXPECT_EQ(gone.count(), 0);
  EXPECT_TRUE(script.shown().empty());

  SetDialogRunner(nullptr);
  w.OpenTrayMenu(QPoint(10, 10));
  ASSERT_TRUE(w.TrayMenu()->isVisible());
  for (QAction* a : w.TrayMenu()->actions())
    if (!a->isSeparator()) {
      EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    }
  w.TrayMenu()->hide();
}

// A fresh configuration runs the wizard once, at the first tick, and the
// request is stored as done.
TEST_F(ShellForms, SetupRequestRunsTheWizardOnce) {
  records_.main.REQSETUP = 1;
  int runs = 0;
  SetDialogRunner([&](QDialog& d) {
    ++runs;
    EXPECT_EQ(d.objectName(), QStringLiteral("SetupWizard"));
    d.reject();
    return int(QDialog::Rejected);
  });
  {
    MainWindow headless(records_, QString::fromStdString(cfg_), false, true);
    headless.TimerTick();
    pump();
    EXPECT_EQ(runs, 0);
  }
  MainWindow w(records_, QString::fromStdString(cfg_), false);
  w.TimerTick();
  w.TimerTick();
  pump();  // the wizard opens from the event loop, after the tick
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(records_.main.REQSETUP, 0);
  EXPECT_NE(read_cfg().find("REQSETUP=00000000"), std::string::npos);
}

TEST_F(ShellForms, ReportGoesToTheChosenFile) {
  MainWindow w(records_, QString::fromStdString(cfg_), false);
  const QString path = QString::fromStdString((dir_ / "report.txt").string());
  QString offered = QStringLiteral("-");
  MainWindow::SetSaveNameProvider([&](QWidget*, const QString& last) {
    offered = last;
    return path;
  });
  w.OutputReport();
  EXPECT_TRUE(offered.isEmpty());
  EXPECT_TRUE(std::filesystem::exists(path.toStdString()));
  w.OutputReport();
  EXPECT_EQ(offered, path);  // the last name is offered again
}

// A kernel file or a missing folder takes no report: the window says so in the
// system's language and offers the last good name again, so the dialog never
// starts on a file that blocks its reader.
TEST_F(ShellForms, ReportToAFileThatTakesNoneSaysSo) {
  MainWindow w(records_, QString::fromStdString(cfg_), false);
  const QString good = QString::fromStdString((dir_ / "report.txt").string());
  QString next = good, offered;
  MainWindow::SetSaveNameProvider([&](QWidget*, const QString& last) {
    offered = last;
    return next;
  });
  w.OutputReport();
  plat::ui::ScriptedMessageBoxes boxes;
  for (const char* bad : {"/proc/kmsg", "/proc/report.txt", "/nonexistent-folder/report.txt"}) {
    next = QString::fromLatin1(bad);
    w.OutputReport();
    EXPECT_EQ(offered, good) << bad;
  }
  ASSERT_EQ(boxes.shown().size(), 3u);
  EXPECT_EQ(boxes.shown()[0].text.toStdString(), ShellResourceText(IDS_REPORT_FAILED));
  EXPECT_EQ(boxes.shown()[0].icon, plat::ui::MsgIcon::Error);
}

// ---- hardware dialog -----------------------------------------------------------------

TEST_F(ShellForms, HardwareDialogFieldsAndRows) {
  HardwareConfig rec = DefaultLptConfig();
  rec.INTRFREQ = 10;
  rec.PWMDIV = 256;
  rec.SIGOUT[3] = SIG_ENABLED | SIG_INVERTED | 5;
  HardwareConfigForm form(nullptr, rec, false);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("LPT 設定"));
  EXPECT_EQ(form.ui()->Label_PWMFREQ->text(), QStringLiteral("39.0"));
  type_and_leave(form.ui()->Edit_PWMDIV, QStringLiteral("0"));
  EXPECT_EQ(form.ui()->Edit_PWMDIV->text(), QStringLiteral("1"));
  EXPECT_EQ(form.ui()->Label_PWMFREQ->text(), QStringLiteral("10000.0"));
  type_and_leave(form.ui()->Edit_PWMDIV, QStringLiteral("20000"));
  EXPECT_EQ(form.ui()->Edit_PWMDIV->text(), QStringLiteral("16384"));
  type_and_leave(form.ui()->Edit_INTRFREQ, QStringLiteral("99999999999999999999"));
  EXPECT_EQ(form.ui()->Edit_INTRFREQ->text(), QStringLiteral("100"));

  // Unchecking greys the row and keeps its pin and invert bits.
  QCheckBox* enable = form.EnableBox(true, 3);
  ASSERT_TRUE(enable && form.PinList(true, 3) && form.InvertBox(true, 3));
  EXPECT_EQ(form.PinList(true, 3)->currentIndex(), 5);
  enable->setChecked(false);
  EXPECT_FALSE(form.PinList(true, 3)->isEnabled());
  EXPECT_FALSE(form.InvertBox(true, 3)->isEnabled());
  EXPECT_EQ(form.Copy().SIGOUT[3], SIG_INVERTED | 5);
  form.PinList(false, 30)->setCurrentIndex(4);
  EXPECT_EQ(form.Copy().SIGIN[30] & 0xFF, 4u);
  form.ui()->Combo_PWMPORT->setCurrentIndex(13);
  EXPECT_EQ(form.Copy().PWMPORT, 13u);
  EXPECT_EQ(rec.SIGOUT[3], SIG_ENABLED | SIG_INVERTED | 5);  // the caller's record waits for OK

  const char* pages[4] = {"Output", "Input", "PWM", "Interrupt"};
  for (int i = 0; i < 4; ++i) {
    form.ui()->IDC_TAB->setCurrentIndex(i);
    plat::ui::save_form_png(&form, QStringLiteral("LptConfigDialog_%1").arg(pages[i]));
  }
  HardwareConfigForm usb(nullptr, DefaultFtdiConfig(), true);
  EXPECT_EQ(usb.windowTitle(), QStringLiteral("USB 設定"));
  EXPECT_EQ(usb.PinList(true, 0)->count(), 30);
  plat::ui::save_form_png(&usb, QStringLiteral("FtdiConfigDialog_Output"));
}

TEST_F(ShellForms, HardwareOkWritesAndApplies) {
  records_.lpt = DefaultLptConfig();
  MainWindow w(records_, QString::fromStdString(cfg_), false);
  SetDialogRunner([](QDialog& d) {
    auto& form = dynamic_cast<HardwareConfigForm&>(d);
    type_and_leave(form.ui()->Edit_INTRFREQ, QStringLiteral("25"));
    d.accept();
    return int(QDialog::Accepted);
  });
  EXPECT_EQ(w.OpenLptConfigDialog(), 0);  // the hardware handler always answers 0
  EXPECT_EQ(records_.lpt.INTRFREQ, 25u);
  EXPECT_EQ(GetLptConfig().INTRFREQ, 25u);
  EXPECT_NE(read_cfg().find("INTRFREQ=00000019"), std::string::npos);
}

// ---- motion dialogs -------------------------------------------------------------------

TEST_F(ShellForms, AxisDialogPages) {
  StageAttribute rec = DefaultStageAttribute();
  rec.axis[0].LMTMIN = -500;
  rec.axis[1].DRV2P = 1;
  AxisConfigForm form(nullptr, rec);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("各軸パラメータ設定"));
  auto* lmtmin = form.Page(0)->findChild<QLineEdit*>(QStringLiteral("Edit_LMTMIN"));
  ASSERT_NE(lmtmin, nullptr);
  EXPECT_EQ(lmtmin->text(), QStringLiteral("-0.500"));  // the sign shows, so leaving keeps it
  emit lmtmin->editingFinished();
  EXPECT_EQ(form.Copy().axis[0].LMTMIN, -500);

  auto* reslen = form.Page(2)->findChild<QLineEdit*>(QStringLiteral("Edit_RESLEN"));
  type_and_leave(reslen, QStringLiteral("0"));
  EXPECT_EQ(reslen->text(), QStringLiteral("0.001"));
  EXPECT_EQ(form.Copy().axis[2].physical, 1u);

  // LMTMIN above LMTMAX is taken as typed.
  type_and_leave(form.Page(3)->findChild<QLineEdit*>(QStringLiteral("Edit_LMTMIN")), QStringLiteral("500"));
  type_and_leave(form.Page(3)->findChild<QLineEdit*>(QStringLiteral("Edit_LMTMAX")), QStringLiteral("-5"));
  EXPECT_EQ(form.Copy().axis[3].LMTMIN, 500000);
  EXPECT_EQ(form.Copy().axis[3].LMTMAX, -5000);

  form.Page(0)->findChild<QCheckBox*>(QStringLiteral("Check_MANREV"))->setChecked(true);
  EXPECT_EQ(form.Copy().axis[0].MANREV, 1);
  auto* one_pulse = form.Page(1)->findChild<QRadioButton*>(QStringLiteral("Radio_DRV2P_1P"));
  EXPECT_FALSE(one_pulse->isChecked());
  one_pulse->setChecked(true);
  EXPECT_EQ(form.Copy().axis[1].DRV2P, 0);

  auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("IDC_TAB"));
  ASSERT_EQ(tabs->count(), 4);
  tabs->setCurrentIndex(0);
  plat::ui::save_form_png(&form, QStringLiteral("AxisConfigDialog_X"));
}

TEST_F(ShellForms, BacklashOkWritesTheSectionAndTheRecordIsLive) {
  MainWindow w(records_, QString::fromStdString(cfg_), false);
  std::uint32_t words[65] = {};
  SetDialogRunner([](QDialog& d) {
    auto* speed = d.findChild<QLineEdit*>(QStringLiteral("Edit_BLSPD"));
    type_and_leave(speed, QStringLiteral("5"));
    EXPECT_EQ(speed->text(), QStringLiteral("10"));
    type_and_leave(speed, QStringLiteral("30000"));
    EXPECT_EQ(speed->text(), QStringLiteral("20000"));
    type_and_leave(d.findChild<QLineEdit*>(QStringLiteral("Edit_Y")), QStringLiteral("0.025"));
    plat::ui::save_form_png(&d, QStringLiteral("BacklashConfigDialog"));
    d.accept();
    return int(QDialog::Accepted);
  });
  EXPECT_EQ(w.OpenBacklashConfigDialog(words), 1);
  EXPECT_EQ(records_.stage.BLSPD, 20000u);
  EXPECT_EQ(GetStageAttribute().BLSPD, 20000u);
  EXPECT_EQ(GetStageAttribute().axis[1].BCKLSH, 25u);
  EXPECT_EQ(words[64], 20000u);
  StageAttribute back{};
  ASSERT_TRUE(AxisConfigRead(cfg_.c_str(), back));
  EXPECT_EQ(back.BLSPD, 20000u);
  EXPECT_EQ(back.axis[1].BCKLSH, 25u);
}

TEST_F(ShellForms, CancelLeavesRecordAndFileAsTheyWere) {
  write_cfg("[AXIS]\r\nBLSPD=00000064\r\n; a comment\r\n");
  const std::string before = read_cfg();
  records_.stage.BLSPD = 100;
  const StageAttribute stage_before = records_.stage;
  const LinkedAxisAttribute linked_before = records_.linked;
  const RemoteKeyConfig keys_before = records_.remote;
  MainWindow w(records_, QString::fromStdString(cfg_), false);
  SetDialogRunner([](QDialog& d) {
    for (QLineEdit* e : d.findChildren<QLineEdit*>()) type_and_leave(e, QStringLiteral("7"));
    for (QComboBox* c : d.findChildren<QComboBox*>()) c->setCurrentIndex(3);
    d.reject();
    return int(QDialog::Rejected);
  });
  EXPECT_EQ(w.OpenAxisConfigDialog(), 0);
  EXPECT_EQ(w.OpenBacklashConfigDialog(), 0);
  EXPECT_EQ(w.OpenLinkedAxisConfigDialog(), 0);
  EXPECT_EQ(w.OpenRemoteConfigDialog(), 0);
  EXPECT_EQ(w.OpenLptConfigDialog(), 0);
  EXPECT_EQ(std::memcmp(&records_.stage, &stage_before, sizeof stage_before), 0);
  EXPECT_EQ(std::memcmp(&records_.linked, &linked_before, sizeof linked_before), 0);
  EXPECT_EQ(std::memcmp(&records_.remote, &keys_before, sizeof keys_before), 0);
  EXPECT_EQ(read_cfg(), before);
}

TEST_F(ShellForms, LinkedSpeedDialog) {
  LinkedAxisAttribute rec = DefaultLinkedAxisAttribute();
  LinkedAxisConfigForm form(nullptr, rec);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("連動設定"));
  auto* arcmax = form.findChild<QLineEdit*>(QStringLiteral("Edit_ARCMAX"));
  type_and_leave(arcmax, QStringLiteral("40000"));
  EXPECT_EQ(arcmax->text(), QStringLiteral("32767.000"));
  EXPECT_EQ(form.Copy().ARC.MAX, 32767000u);
  plat::ui::save_form_png(&form, QStringLiteral("LinkedAxisConfigDialog"));
}

TEST_F(ShellForms, RemoteKeyDialog) {
  RemoteKeyConfig rec = DefaultRemoteKeyConfig();
  rec.APKEY = 0xFFFF;  // in no list
  RemoteConfigForm form(nullptr, rec);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("リモコン設定"));
  auto* xp = form.findChild<QComboBox*>(QStringLiteral("Combo_XPKEY"));
  auto* ap = form.findChild<QComboBox*>(QStringLiteral("Combo_APKEY"));
  EXPECT_EQ(xp->currentText(), QStringLiteral("NUM6"));
  EXPECT_EQ(ap->currentIndex(), -1);
  xp->setCurrentIndex(KeyIndexOf(65));  // A
  plat::ui::save_form_png(&form, QStringLiteral("RemoteConfigDialog"));
  form.accept();
  EXPECT_EQ(form.Copy().XPKEY, 65u);
  EXPECT_EQ(form.Copy().APKEY, 8u);  // no selection: BackSpace
}

// ---- jog dialog -------------------------------------------------------------------------

TEST_F(ShellForms, JogDialogResultWord) {
  const std::u16string message = u"原点を合わせて Pos Set を押してください";
  ASSERT_TRUE(OpenRemoteDialog(nullptr, records_.stage, true, false, 4, 2, message.c_str()));
  auto* d = qobject_cast<RemoteDialog*>(GetRemoteDialog());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(GetRemoteDialogResult(), 0x80000000u);
  EXPECT_FALSE(OpenRemoteDialog(nullptr, records_.stage, false, true, 1, 0, nullptr));  // one at a time
  EXPECT_EQ(d->ui()->Text_Message->text(), QString::fromStdU16String(message));
  EXPECT_TRUE(d->ui()->Button_PosSet->isEnabled());
  EXPECT_FALSE(d->ui()->Button_AutoSense->isEnabled());
  EXPECT_FALSE(d->ui()->Button_Zero->isEnabled());  // a remote request
  EXPECT_FALSE(d->ui()->Check_Spindle->isEnabled());
  EXPECT_FALSE(d->ui()->Edit_Rpm->isEnabled());
  EXPECT_EQ(d->ui()->Edit_Rpm->text(), QStringLiteral("1000"));
  plat::ui::save_form_png(d, QStringLiteral("IDD_REMOTE_request"));
  QTest::keyClick(d, Qt::Key_Escape);
  EXPECT_EQ(GetRemoteDialogResult(), 1u);
  EXPECT_EQ(GetRemoteDialog(), nullptr);
  pump();

  ASSERT_TRUE(OpenRemoteDialog(nullptr, records_.stage, false, true, 1, 0, nullptr));
  QTest::keyClick(GetRemoteDialog(), Qt::Key_Return);
  EXPECT_EQ(GetRemoteDialogResult(), 2u);
  pump();

  ASSERT_TRUE(OpenRemoteDialog(nullptr, records_.stage, false, true, 1 | 4, 0, nullptr));
  d = qobject_cast<RemoteDialog*>(GetRemoteDialog());
  EXPECT_TRUE(d->ui()->Button_Zero->isEnabled());
  plat::ui::save_form_png(d, QStringLiteral("IDD_REMOTE"));
  d->ui()->Button_PosSet->click();
  EXPECT_EQ(GetRemoteDialogResult(), 4u);
}

TEST_F(ShellForms, JogKeysMapToWindowsCodes) {
  EXPECT_EQ(RemoteDialog::VirtualKeyOf(Qt::Key_4, true), 100u);
  EXPECT_EQ(RemoteDialog::VirtualKeyOf(Qt::Key_4, false), 52u);
  EXPECT_EQ(RemoteDialog::VirtualKeyOf(Qt::Key_PageUp, false), 33u);
  EXPECT_EQ(RemoteDialog::VirtualKeyOf(Qt::Key_Insert, false), 45u);
  EXPECT_EQ(RemoteDialog::VirtualKeyOf(Qt::Key_Delete, false), 46u);
  EXPECT_EQ(RemoteDialog::VirtualKeyOf(Qt::Key_F12, false), 123u);
  EXPECT_EQ(RemoteDialog::VirtualKeyOf(Qt::Key_Q, false), 81u);
  EXPECT_EQ(RemoteDialog::VirtualKeyOf(Qt::Key_Left, false), 37u);
  EXPECT_EQ(RemoteDialog::VirtualKeyOf(Qt::Key_Asterisk, true), 106u);
  EXPECT_EQ(RemoteDialog::VirtualKeyOf(Qt::Key_Backtab, false), 9u);  // Tab with Shift held
}

// The machine behind a jog dialog, recording the moves and stops it is asked for.
class JogRecorder final : public JogMachine {
 public:
  std::vector<int> moves, stops;  // axes
  std::vector<std::int32_t> targets;  // of the moves, um
  bool Start(std::uint32_t) override { return true; }
  void End() override {}
  void SetResolution(int, std::uint32_t, std::uint32_t) override {}
  void FastTiming(bool) override {}
  bool HasRemote() override { return false; }
  void RemoteMove(std::uint32_t) override {}
  void RemoteStop() override {}
  bool RemoteGetKey(std::uint32_t*) override { return false; }
  void MoveAxis(int axis, std::int32_t target_um, const AxisAttribute&, std::uint32_t) override {
    moves.push_back(axis);
    targets.push_back(target_um);
  }
  void StopAxis(int axis) override { stops.push_back(axis); }
  std::int32_t AxisPosition(int) override { return 0; }
  void ResetPosition() override {}
  bool FuncRunning() override { return false; }
  bool Streaming() override { return false; }
  bool Moving() override { return false; }
  bool AutoZero(const StageAttribute&) override { return false; }
  void Spindle(bool on, std::uint32_t) override { spindle.push_back(on); }
  std::vector<bool> spindle;  // the spindle switched on or off
};

// A jog dialog over m, shown and active as the user has it.
QPointer<RemoteDialog> ActiveJogDialog(JogRecorder& m, const StageAttribute& stage) {
  QPointer<RemoteDialog> d = new RemoteDialog(nullptr, m, stage, false, true, 1, 2, QString());
  d->show();
  d->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(d));
  return d;
}

// A Z icon's arrow shows where its button takes the tool: a larger Z is
// deeper, so the button that jogs Z toward its larger end shows the same
// down arrow as Y+ and the other one the up arrow.
TEST_F(ShellForms, ZJogIconsPointWhereTheToolGoes) {
  JogRecorder m;
  QPointer<RemoteDialog> d = new RemoteDialog(nullptr, m, records_.stage, false, true, 1, 2, QString());
  const Ui::RemoteDialog* ui = d->ui();
  auto target_of = [&](QToolButton* b) {
    m.targets.clear();
    QTest::mousePress(b, Qt::LeftButton);
    d->TimerTick();
    QTest::mouseRelease(b, Qt::LeftButton);
    d->TimerTick();
    EXPECT_EQ(m.targets.size(), 1u);
    return m.targets.empty() ? 0 : m.targets.front();
  };
  auto image = [](QToolButton* b) { return b->icon().pixmap(56, 56).toImage(); };
  const std::int32_t plus = target_of(ui->IDI_WHEEL_X), minus = target_of(ui->IDI_WHEEL_Y);
  EXPECT_EQ(m.moves, (std::vector<int>{2, 2}));
  EXPECT_GT(plus, minus);
  EXPECT_EQ(ui->IDI_WHEEL_X->text(), QStringLiteral("Z+"));
  EXPECT_TRUE(image(ui->IDI_WHEEL_X) == image(ui->IDI_DOWN)) << "Z+ goes deeper: a down arrow";
  EXPECT_TRUE(image(ui->IDI_WHEEL_Y) == image(ui->IDI_UP)) << "Z- goes up: an up arrow";
  // Laid out as Y's pair and as Page Up over Page Down: the button that lifts sits on top.
  d->adjustSize();
  EXPECT_LT(ui->IDI_WHEEL_Y->geometry().top(), ui->IDI_WHEEL_X->geometry().top());
  d->Finish();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(d.isNull());
}

// A jog key's release stops its jog even when the release reports the key's
// other level, as the keypad's keys do when the modifiers change while one
// is held (X's keypad 4 goes down as 4 and comes up as Left).
TEST_F(ShellForms, JogKeyReleaseStopsWhateverItReports) {
  const struct {
    const char* name;
    int press_key, release_key;
    quint32 scan;
    int axis;
  } rows[] = {
      {"keypad 4 let go as Left", Qt::Key_4, Qt::Key_Left, 83, 0},
      {"keypad 6 let go as Right", Qt::Key_6, Qt::Key_Right, 85, 0},
      {"keypad PgUp let go as 9", Qt::Key_PageUp, Qt::Key_9, 81, 2},
      {"keypad 2 let go as itself", Qt::Key_2, Qt::Key_2, 88, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    JogRecorder m;
    QPointer<RemoteDialog> d = ActiveJogDialog(m, records_.stage);
    QKeyEvent press(QEvent::KeyPress, r.press_key, Qt::KeypadModifier, r.scan, 0, 0);
    QApplication::sendEvent(d, &press);
    d->TimerTick();
    EXPECT_EQ(m.moves, std::vector<int>{r.axis});
    QKeyEvent release(QEvent::KeyRelease, r.release_key, Qt::KeypadModifier, r.scan, 0, 0);
    QApplication::sendEvent(d, &release);
    d->TimerTick();
    EXPECT_EQ(m.stops, std::vector<int>{r.axis});
    d->Finish();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.isNull());
  }
}

// The jog keys configured for the session, put back when it ends.
class JogKeysFor {
 public:
  explicit JogKeysFor(const std::uint32_t (&keys)[REMOTEDLG_KEY_COUNT]) {
    RemoteDlg_GetKeys(saved_);
    RemoteDlg_SetKeys(keys);
  }
  ~JogKeysFor() { RemoteDlg_SetKeys(saved_); }

 private:
  std::uint32_t saved_[REMOTEDLG_KEY_COUNT];
};

// Keys that share a key symbol jog each as its own key: the right Windows
// key (92) is not the left one (91), and the ISO 102nd key and the JIS ろ
// key are the second "\" (226), not the one above Return (220).
TEST_F(ShellForms, JogKeysSharingASymbolJogEachTheirOwnWay) {
  // XMKEY 左Windows, XPKEY 右Windows, YMKEY "\" (220, Y+), YPKEY "\" (226, Y-).
  const std::uint32_t keys[REMOTEDLG_KEY_COUNT] = {91, 92, 220, 226, 33, 34, 45, 46};
  JogKeysFor configured(keys);
  const struct {
    const char* name;
    int key;
    quint32 scan;  // the X key code
    int axis, dir;
  } rows[] = {
      {"left Windows", Qt::Key_Meta, 133, 0, -1},
      {"right Windows", Qt::Key_Meta, 134, 0, +1},
      {"backslash above Return", Qt::Key_Backslash, 51, 1, +1},
      {"ISO 102nd key", Qt::Key_Less, 94, 1, -1},
      {"JIS ro key", Qt::Key_Backslash, 97, 1, -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    JogRecorder m;
    QPointer<RemoteDialog> d = ActiveJogDialog(m, records_.stage);
    ASSERT_FALSE(HasFailure());
    QKeyEvent press(QEvent::KeyPress, r.key, Qt::NoModifier, r.scan, 0, 0);
    QApplication::sendEvent(d, &press);
    d->TimerTick();
    EXPECT_EQ(m.moves, std::vector<int>{r.axis});
    EXPECT_EQ(m.targets.size(), 1u);
    EXPECT_EQ(!m.targets.empty() && m.targets[0] > 0 ? 1 : -1, r.dir);
    QKeyEvent release(QEvent::KeyRelease, r.key, Qt::NoModifier, r.scan, 0, 0);
    QApplication::sendEvent(d, &release);
    d->TimerTick();
    EXPECT_EQ(m.stops, std::vector<int>{r.axis});
    d->Finish();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.isNull());
  }
}

// Jog keys the remote-key dialog offers that the dialog's controls would
// take for themselves (focus moves, the wheel's radio buttons, the boxes'
// and buttons' Space) reach the jog whatever control has the focus, and
// nothing else: the focus stays, the wheel stays "None", no box is ticked,
// no button pressed.
TEST_F(ShellForms, JogKeysReachTheJogWhateverControlHasTheFocus) {
  // XMKEY ←, XPKEY →, YMKEY ↓ (Y+), YPKEY ↑ (Y-), ZMKEY Tab, ZPKEY Space.
  const std::uint32_t keys[REMOTEDLG_KEY_COUNT] = {37, 39, 40, 38, 9, 32, 45, 46};
  JogKeysFor configured(keys);
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int axis, dir;
  } jogs[] = {
      {"→", Qt::Key_Right, Qt::NoModifier, 0, +1},   {"←", Qt::Key_Left, Qt::NoModifier, 0, -1},
      {"↓", Qt::Key_Down, Qt::NoModifier, 1, +1},    {"↑", Qt::Key_Up, Qt::NoModifier, 1, -1},
      {"Space", Qt::Key_Space, Qt::NoModifier, 2, +1}, {"Tab", Qt::Key_Tab, Qt::NoModifier, 2, -1},
      {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, 2, -1},
  };
  using Pick = QWidget* (*)(Ui::RemoteDialog*);
  const struct {
    const char* name;
    Pick control;
  } controls[] = {
      {"wheel None", [](Ui::RemoteDialog* u) -> QWidget* { return u->Radio_WheelNone; }},
      {"wheel X", [](Ui::RemoteDialog* u) -> QWidget* { return u->Radio_WheelX; }},
      {"低速", [](Ui::RemoteDialog* u) -> QWidget* { return u->Check_Slow; }},
      {"Spindle", [](Ui::RemoteDialog* u) -> QWidget* { return u->Check_Spindle; }},
      {"x", [](Ui::RemoteDialog* u) -> QWidget* { return u->Button_Rpm; }},
      {"&ZERO", [](Ui::RemoteDialog* u) -> QWidget* { return u->Button_Zero; }},
      {"Pos Set", [](Ui::RemoteDialog* u) -> QWidget* { return u->Button_PosSet; }},
      {"Cancel", [](Ui::RemoteDialog* u) -> QWidget* { return u->Button_Cancel; }},
  };
  for (const auto& c : controls) {
    for (const auto& j : jogs) {
      SCOPED_TRACE(std::string(c.name) + " focused, " + j.name);
      JogRecorder m;
      QPointer<RemoteDialog> d = new RemoteDialog(nullptr, m, records_.stage, false, true, 1 | 4, 2, QString());
      Ui::RemoteDialog* ui = d->ui();
      d->show();
      d->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(d));
      QWidget* focused = c.control(ui);
      focused->setFocus();
      ASSERT_EQ(QApplication::focusWidget(), focused);
      const std::int32_t target =
          JogTarget(records_.stage.axis[j.axis], JogDirection(records_.stage.axis[j.axis], j.dir));

      // A question a button opens is answered No, and remembered.
      bool asked = false;
      QTimer answer;
      QObject::connect(&answer, &QTimer::timeout, [&asked] {
        if (QWidget* w = QApplication::activeModalWidget()) {
          asked = true;
          w->close();
        }
      });
      answer.start(0);
      QTest::keyPress(QApplication::focusWidget(), j.key, j.mods);
      d->TimerTick();
      EXPECT_EQ(m.moves, std::vector<int>{j.axis});
      EXPECT_EQ(m.targets, std::vector<std::int32_t>{target});
      QTest::keyRelease(QApplication::focusWidget(), j.key, j.mods);
      d->TimerTick();
      EXPECT_EQ(m.stops, std::vector<int>{j.axis});

      EXPECT_EQ(QApplication::focusWidget(), focused);
      EXPECT_EQ(d->Controller().WheelAxis(), -1);
      EXPECT_TRUE(ui->Radio_WheelNone->isChecked());
      EXPECT_FALSE(ui->Check_Slow->isChecked());
      EXPECT_FALSE(d->Controller().Slow());
      EXPECT_FALSE(ui->Check_Spindle->isChecked());
      EXPECT_EQ(std::count(m.spindle.begin(), m.spindle.end(), true), 0);
      EXPECT_FALSE(ui->Edit_Rpm->isEnabled());
      EXPECT_TRUE(d->isVisible()) << "a button closed the dialog";
      EXPECT_FALSE(asked) << "a button opened a question";
      d->Finish();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_TRUE(d.isNull());
    }
  }
}

// While the rpm field is being edited the keys count as up, and the keys
// typed into it stay its own, jog keys or not.
TEST_F(ShellForms, TheRpmFieldBeingEditedKeepsItsKeys) {
  const std::uint32_t keys[REMOTEDLG_KEY_COUNT] = {100, 102, 98, 104, 33, 34, 37, 39};  // NUM4, NUM6, ..., ←, →
  JogKeysFor configured(keys);
  JogRecorder m;
  QPointer<RemoteDialog> d = new RemoteDialog(nullptr, m, records_.stage, false, true, 1, 2, QString());
  Ui::RemoteDialog* ui = d->ui();
  d->show();
  d->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(d));
  d->Button_RpmClick();
  ASSERT_EQ(QApplication::focusWidget(), ui->Edit_Rpm);
  ui->Edit_Rpm->selectAll();
  QTest::keyClick(ui->Edit_Rpm, Qt::Key_4, Qt::KeypadModifier);
  QTest::keyClick(ui->Edit_Rpm, Qt::Key_6, Qt::KeypadModifier);
  QTest::keyClick(ui->Edit_Rpm, Qt::Key_Left);
  QTest::keyClick(ui->Edit_Rpm, Qt::Key_2, Qt::KeypadModifier);
  d->TimerTick();
  EXPECT_EQ(ui->Edit_Rpm->text(), QStringLiteral("426"));
  EXPECT_TRUE(m.moves.empty());
  d->Finish();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The commands RS, RC and RE reach the dialog through the status window;
// a request while a modal dialog runs is refused and still answered.
TEST_F(ShellForms, RemoteRequestsThroughTheWindow) {
  MainWindow w(records_, QString::fromStdString(cfg_), false);
  auto request = [](auto call) {
    std::atomic<bool> done{false};
    std::uint8_t r = 0xFF;
    std::thread t([&] {
      r = call();
      done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    t.join();
    return r;
  };
  const std::u16string text = u"Zero?";
  EXPECT_EQ(request([&] { return RequestRemoteStart(4, 1, text.c_str()); }), 1);
  ASSERT_NE(GetRemoteDialog(), nullptr);
  auto* d = qobject_cast<RemoteDialog*>(GetRemoteDialog());
  EXPECT_TRUE(d->Controller().Slow());  // value 1 starts slow
  EXPECT_EQ(request([&] { return RequestRemoteStart(4, 1, nullptr); }), 0);  // one at a time
  EXPECT_EQ(GetRemoteDialogResult(), 0x80000000u);
  EXPECT_EQ(request([] { return RequestRemoteEnd(); }), 1);
  EXPECT_EQ(GetRemoteDialog(), nullptr);
  EXPECT_EQ(GetRemoteDialogResult(), 0u);
  EXPECT_EQ(request([] { return RequestRemoteEnd(); }), 0);  // none open
  pump();

  SetDialogRunner([&](QDialog&) {
    EXPECT_EQ(request([] { return RequestRemoteStart(1, 0, nullptr); }), 0);
    return int(QDialog::Rejected);
  });
  w.OpenBacklashConfigDialog();
  EXPECT_EQ(GetRemoteDialog(), nullptr);
}

}  // namespace
