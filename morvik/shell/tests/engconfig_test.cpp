// The shell's configuration: file name, MAIN, REMOTE, the key-name table,
// the language choice, and start-up's reading of a whole file, good or bad.
#include "morvik/shell/engconfig.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"
#include "morvik/core/engstatus.h"
#include "morvik/core/tests/config_fixture.h"
#include "morvik/shell/enginemain.h"
#include "morvik/shell/jogctl.h"
#include "morvik/shell/wizflow.h"
#include "platform/post/post.h"

namespace {

// The new extension replaces what follows the last dot of the last path component, so
// "morvik.old.bin" keeps its ".old". A dot that begins the name, as in ".morvik", starts no
// extension, and the suffix is appended.
TEST(EngineConfigFileName, ExtensionOfTheLastComponentOnly) {
  const struct {
    const char* module;
    const char* cfg;
  } cases[] = {
      {"/opt/mill/bin/morvik", "/opt/mill/bin/morvik.cfg"},
      {"/opt/mill.1.2/bin/morvik", "/opt/mill.1.2/bin/morvik.cfg"},  // a dot in a folder name
      {"/opt/mill/bin/morvik.exe", "/opt/mill/bin/morvik.cfg"},
      {"/opt/mill/bin/morvik.old.bin", "/opt/mill/bin/morvik.old.cfg"},
      {"/home/山田.太郎/morvik", "/home/山田.太郎/morvik.cfg"},
      {"/opt/mill/bin/.morvik", "/opt/mill/bin/.morvik.cfg"},
      {"morvik", "morvik.cfg"},
  };
  for (const auto& c : cases) EXPECT_EQ(EngineConfigFileName(c.module), c.cfg) << c.module;
}

// The order is LC_ALL, LC_MESSAGES, LANG. The first one that is not empty decides even when it is
// not Japanese: "C" in LC_ALL wins over ja_JP in LANG.
TEST(EngineLanguage, FirstSetLocaleVariableDecides) {
  const struct {
    const char *lc_all, *lc_messages, *lang;
    EngineLanguage want;
  } cases[] = {
      {nullptr, nullptr, "ja_JP.UTF-8", LANG_JAPANESE},
      {nullptr, nullptr, "en_US.UTF-8", LANG_NEUTRAL},
      {"", "ja_JP.eucJP", "en_US.UTF-8", LANG_JAPANESE},  // an empty variable counts as unset
      {"C", nullptr, "ja_JP.UTF-8", LANG_NEUTRAL},
      {"de_DE.UTF-8", "ja_JP.UTF-8", nullptr, LANG_NEUTRAL},
      {nullptr, nullptr, nullptr, LANG_NEUTRAL},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EngineLanguageFromLocale(c.lc_all, c.lc_messages, c.lang), c.want)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
        << (c.lang ? c.lang : "-");
}

// The spot checks pin indices as well as codes, so inserting or removing an entry shows up here.
TEST(KeyNameTable, WalksToTheEndEntryAndNoFurther) {
  EXPECT_STREQ(KeyNameAt(0), "BackSpace");
  EXPECT_EQ(KeyCodeAt(0), 8u);
  EXPECT_STREQ(KeyNameAt(13), "←");
  EXPECT_STREQ(KeyNameAt(56), "左Windows");
  EXPECT_EQ(KeyCodeAt(56), 91u);
  EXPECT_STREQ(KeyNameAt(99), "\\");
  EXPECT_EQ(KeyCodeAt(99), 226u);
  // Index 100 is the first one past the last entry at 99. Outside the table the name is null and
  // the code is 0, for negative indices too.
  for (int past : {100, 101, 100000, -1}) {
    EXPECT_EQ(KeyNameAt(past), nullptr) << past;
    EXPECT_EQ(KeyCodeAt(past), 0u) << past;
  }
  // Two keys share the name "\"; the index follows the code.
  EXPECT_EQ(KeyIndexOf(220), 96);
  EXPECT_STREQ(KeyNameAt(96), "\\");
  EXPECT_EQ(KeyIndexOf(226), 99);
  // An unknown code must give -1, because 0 is the valid index of BackSpace.
  for (std::uint32_t absent : {0u, 10u, 108u, 124u, 255u})
    EXPECT_EQ(KeyIndexOf(absent), -1) << absent;
  // Every entry is found again by its code: codes are unique and ascending.
  for (int i = 1; i < KEY_NAME_COUNT; ++i) {
    EXPECT_GT(KeyCodeAt(i), KeyCodeAt(i - 1)) << i;
    EXPECT_EQ(KeyIndexOf(KeyCodeAt(i)), i);
  }
}

using ShellConfig = ConfigFixture;

TEST_F(ShellConfig, MissingFileGivesEveryDefault) {
  const std::string missing = (dir_ / "none.cfg").string();
  MAINWINDOWCONFIG m;
  // A pattern that is no default, so a field the read leaves alone cannot pass for one it has set.
  std::memset(&m, 0x5A, sizeof m);
  ASSERT_TRUE(MainWindowConfigRead(missing.c_str(), m));
  EXPECT_EQ(m.POSX, MAINWINDOW_POS_UNSET);
  EXPECT_EQ(m.POSY, MAINWINDOW_POS_UNSET);
  EXPECT_EQ(m.SHOW, 0);
  EXPECT_EQ(m.ALPHA, 255u);
  EXPECT_EQ(m.COLORKEY, MAINWINDOW_NO_COLORKEY);
  EXPECT_EQ(m.TEXTCOLOR, 0u);
  EXPECT_EQ(m.BACKCOLOR, MAINWINDOW_SYSTEM_BACKCOLOR);
  EXPECT_EQ(m.DEBUG, 0u);
  EXPECT_EQ(m.REQSETUP, 1);
  const MAINWINDOWCONFIG d = DefaultMainWindowConfig();
  // The length stops the comparison short of the padding as long as POSX is the first field.
  EXPECT_EQ(std::memcmp(&m.POSX, &d.POSX, offsetof(MAINWINDOWCONFIG, pad0)), 0);

  RemoteKeyConfig r{};
  ASSERT_TRUE(RemoteKeyConfigRead(missing.c_str(), r));
  // In the order of the fields below: minus, then plus, for X, Y, Z and A.
  const std::uint32_t want[8] = {100, 102, 98, 104, 33, 34, 45, 46};
  const std::uint32_t got[8] = {r.XMKEY, r.XPKEY, r.YMKEY, r.YPKEY,
                                r.ZMKEY, r.ZPKEY, r.AMKEY, r.APKEY};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], want[i]) << i;
  EXPECT_FALSE(std::filesystem::exists(missing));  // reading creates nothing
}

// The lower-case "[main]" and "posx" also show that section and key names match without regard to
// case.
TEST_F(ShellConfig, MainEmptyValueStopsTheReadAndLaterKeysKeepTheRecord) {
  write_cfg("[main]\r\nposx=10\r\nPOSY=\r\nSHOW=1\r\nALPHA=80\r\n");
  MAINWINDOWCONFIG m = DefaultMainWindowConfig();
  // Set to something other than the default, so the check can tell "left alone" from "reset to the
  // default".
  m.POSY = 7;
  EXPECT_FALSE(MainWindowConfigRead(cfg_.c_str(), m));
  // Values are read as hex: "10" is 16.
  EXPECT_EQ(m.POSX, 0x10);
  EXPECT_EQ(m.POSY, 7);
  EXPECT_EQ(m.SHOW, 0);  // after the failure: untouched
  EXPECT_EQ(m.ALPHA, 255u);
  EXPECT_NE(take_log().find("MainWindowConfigRead: POSY empty\n"), std::string::npos);
}

TEST_F(ShellConfig, MainWriteKeepsHandSetKeysAndReadsBack) {
  write_cfg("; engine settings\r\n"
            "[MAIN]\r\nALPHA=00000080\r\nDEBUG=00000003\r\n"
            "[AXIS]\r\nBLSPD=00000032\r\n");
  // The record is read before it is changed, as ALPHA and DEBUG come from the file. REQSETUP is
  // missing there, so it is not in the file before the write.
  MAINWINDOWCONFIG m = DefaultMainWindowConfig();
  ASSERT_TRUE(MainWindowConfigRead(cfg_.c_str(), m));
  // A negative position is stored as its two's complement in eight hex digits: -20 becomes
  // FFFFFFEC, and 300 becomes 0000012C.
  m.POSX = -20;
  m.POSY = 300;
  m.SHOW = 1;
  ASSERT_TRUE(MainWindowConfigWrite(cfg_.c_str(), m));
  const std::string text = read_cfg();
  for (const char* line :
       {"POSX=FFFFFFEC\r\n", "POSY=0000012C\r\n", "SHOW=00000001\r\n", "REQSETUP=00000000\r\n",
        "ALPHA=00000080\r\n", "DEBUG=00000003\r\n", "; engine settings\r\n", "BLSPD=00000032\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(text.find("COLORKEY"), std::string::npos);  // never written by the engine

  MAINWINDOWCONFIG back = DefaultMainWindowConfig();
  ASSERT_TRUE(MainWindowConfigRead(cfg_.c_str(), back));
  // The hex text must come back as a signed number, not as 4294967276.
  EXPECT_EQ(back.POSX, -20);
  EXPECT_EQ(back.POSY, 300);
  EXPECT_EQ(back.SHOW, 1);
  EXPECT_EQ(back.ALPHA, 0x80u);
  EXPECT_EQ(back.DEBUG, 3u);

  // A request is never written back: it runs the wizard once.
  EXPECT_EQ(back.REQSETUP, 0);
}

// The fallbacks are applied after all keys have been read, so they depend on the whole read
// succeeding. Zero and missing keys take them; an empty value ends the read first.
TEST_F(ShellConfig, RemoteZeroTakesItsFallbackButAnEmptyValueAppliesNone) {
  write_cfg("[REMOTE]\r\nXMKEY=0\r\nXPKEY=26\r\nZPKEY=00000022\r\n");
  RemoteKeyConfig r{};
  ASSERT_TRUE(RemoteKeyConfigRead(cfg_.c_str(), r));
  EXPECT_EQ(r.XMKEY, 100u);   // 0: keypad 4
  EXPECT_EQ(r.XPKEY, 0x26u);  // hex: the up arrow
  EXPECT_EQ(r.YMKEY, 98u);    // missing: 0, then keypad 2
  EXPECT_EQ(r.ZPKEY, 34u);

  // XMKEY is the first key read, so its empty value ends the read before XPKEY: the valid 26 is
  // not taken and the record keeps its zeros.
  write_cfg("[REMOTE]\r\nXMKEY=\r\nXPKEY=26\r\n");
  RemoteKeyConfig e{};
  EXPECT_FALSE(RemoteKeyConfigRead(cfg_.c_str(), e));
  EXPECT_EQ(e.XMKEY, 0u);
  EXPECT_EQ(e.XPKEY, 0u);
  EXPECT_EQ(e.APKEY, 0u);

  // Here the failure comes at the third key. The two keys before it keep their values from the
  // file, and those after it stay 0.
  write_cfg("[REMOTE]\r\nXMKEY=41\r\nXPKEY=42\r\nYMKEY=\r\n");
  RemoteKeyConfig h{};
  EXPECT_FALSE(RemoteKeyConfigRead(cfg_.c_str(), h));
  EXPECT_EQ(h.XMKEY, 0x41u);  // read before the failure
  EXPECT_EQ(h.YPKEY, 0u);     // no fallback after it
}

TEST_F(ShellConfig, RemoteWriteReadAndApplyToTheJogKeys) {
  // All eight values differ, so a writer or reader that swaps two keys is caught by the memcmp
  // below.
  const RemoteKeyConfig r{0x41, 0x44, 0x53, 0x57, 0x21, 0x22, 0x2D, 0x2E};
  ASSERT_TRUE(RemoteKeyConfigWrite(cfg_.c_str(), r));
  EXPECT_NE(read_cfg().find("[REMOTE]\r\nXMKEY=00000041\r\nXPKEY=00000044\r\n"), std::string::npos);
  RemoteKeyConfig back{};
  ASSERT_TRUE(RemoteKeyConfigRead(cfg_.c_str(), back));
  EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);

  ASSERT_TRUE(RemoteKeyConfigApply(back));
  std::uint32_t keys[REMOTEDLG_KEY_COUNT];
  RemoteDlg_GetKeys(keys);
  // The first and last slots are checked to show that the record's order, XMKEY to APKEY, is also
  // the order of the jog keys.
  EXPECT_EQ(keys[0], 0x41u);
  EXPECT_EQ(keys[7], 0x2Eu);
  // The jog keys are reached without any object and outlast this test, so the defaults are put
  // back for the tests that follow.
  ASSERT_TRUE(RemoteKeyConfigApply(DefaultRemoteKeyConfig()));
  RemoteDlg_GetKeys(keys);
  EXPECT_EQ(keys[0], 100u);
}

// Start-up's reading, for files that fail in one section or hold nonsense:
// every section is still read, the core keeps usable records, nothing
// crashes.
TEST_F(ShellConfig, EverySectionIsReadAfterAnotherOneFailed) {
  // Four of the five sections carry a fault: an empty value in REMOTE, AXIS and FTDIHARDWARE, and
  // a zero rate in LPTHARDWARE. LINKEDAXIS is good and stands between them, so it shows that
  // reading goes on after a failure.
  write_cfg(
      "[REMOTE]\r\nXMKEY=\r\n"
      "[AXIS]\r\nAXIS0RESLEN=000001F4\r\nAXIS0RESCNT=\r\n"
      "[LINKEDAXIS]\r\nLINESTA=00001388\r\n"
      "[LPTHARDWARE]\r\nSIGOUT00=80000003\r\nINTRFREQ=00000000\r\n"
      "[FTDIHARDWARE]\r\nSIGIN05=\r\n");
  ApplyConfigurationFile(cfg_.c_str());
  const std::string log = take_log();
  // Compared letter by letter with what start-up logs, spelling included, so a change to a message
  // must be made in both places.
  for (const char* line : {"remotes configration read error\n", "axis configration read error\n",
                           "lpt configration read error\n", "ftdi configration read error\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_EQ(log.find("linked axis configration read error"), std::string::npos);

  const EngineRecords& r = EngineLiveRecords();
  // 1F4 hex is 500. RESCNT after it is empty, so the logical count keeps the default of 1000 that
  // was there before the read.
  EXPECT_EQ(r.stage.axis[0].physical, 500u);  // read before the failure
  EXPECT_EQ(r.stage.axis[0].logical, 1000u);  // the default, not 0
  EXPECT_EQ(r.linked.LINE.STA, 5000u);        // the section after a failure still loads
  EXPECT_EQ(r.lpt.SIGOUT[0], 0x80000003u);
  // The getters return what the core took over from the records, which is checked apart from the
  // records themselves.
  EXPECT_EQ(GetStageAttribute().axis[0].physical, 500u);
  EXPECT_EQ(GetLinkedAxisAttribute().LINE.STA, 5000u);
  EXPECT_EQ(GetLptConfig().INTRFREQ, 10u);  // a zero rate never becomes active
}

TEST_F(ShellConfig, GarbageFileIsReadWithoutHarm) {
  // An unclosed section, a line with no key, a bracket too many, letters that are not hex, a value
  // of 5000 digits, bytes that are not valid UTF-8 and a line of 70000 characters: each strains a
  // different part of the parser.
  std::string junk = "[MAIN\r\n=\r\n[AXIS]]\r\nAXIS0RESLEN=zzzz\r\n[LPTHARDWARE]\r\nINTRFREQ=";
  junk += std::string(5000, 'F');
  junk += "\r\n\x81\x82\xff\xfe\r\n[REMOTE]\r\nXMKEY=\x82\xa0\r\n";
  junk += std::string(70000, 'x');
  write_cfg(junk);
  ApplyConfigurationFile(cfg_.c_str());
  MAINWINDOWCONFIG m = DefaultMainWindowConfig();
  // The result is not checked, since this file may count as good or bad; the call only has to
  // return.
  MainWindowConfigRead(cfg_.c_str(), m);
  // The file names no key of axis 1, so its default must survive the damage around it.
  EXPECT_EQ(GetStageAttribute().axis[1].physical, 1000u);
  // Only the range is asserted: whatever the 5000 digits become, the active rate must lie within
  // the limits.
  EXPECT_GE(GetLptConfig().INTRFREQ, INTRFREQ_MIN);
  EXPECT_LE(GetLptConfig().INTRFREQ, INTRFREQ_MAX);
}

// Notifications before the window exists are dropped, but the state they
// carried is what a window created later starts from.
// Counts how often a file was put in place (renamed onto or closed after a
// write) since the last take; the kernel queues the events as they happen.
class FileReplacements {
 public:
  // The folder is watched, not the file. A rename puts a new file under the old name, and a watch
  // on the file itself would stay with the one replaced. IN_NONBLOCK lets take() end when the
  // queue is empty.
  explicit FileReplacements(const std::filesystem::path& file)
      : name_(file.filename().string()), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    // IN_MOVED_TO sees a file renamed into place and IN_CLOSE_WRITE one written directly. A
    // temporary file in the same folder raises events as well, but under its own name, so take()
    // does not count it.
    EXPECT_GE(::inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  }
  ~FileReplacements() { ::close(fd_); }
  // The object owns the descriptor; a copy would close it twice.
  FileReplacements(const FileReplacements&) = delete;
  FileReplacements& operator=(const FileReplacements&) = delete;
  // Reading removes the events from the queue, so each call counts only what came after the one
  // before.
  int take() {
    int n = 0;
    // The buffer is read as inotify_event records, so it needs their alignment.
    alignas(inotify_event) char buf[16384];
    for (;;) {
      const ssize_t len = ::read(fd_, buf, sizeof buf);
      // An empty queue makes the non-blocking read return -1, which is the normal way out.
      if (len <= 0) return n;
      // One read can deliver several events, packed one behind the other, and the kernel does not
      // split an event between two reads.
      for (ssize_t at = 0; at < len;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        // Events about the folder itself carry no name and have len 0. Otherwise the name is
        // padded with nulls, and the comparison stops at the first.
        if (e->len > 0 && name_ == e->name) ++n;
        // The name follows the fixed part, so each record has its own length and the step must
        // include it.
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

 private:
  std::string name_;
  int fd_;
};

// Each record goes into the file whole, in one replacement: a program that
// reads the file meanwhile sees the old record or the new one.
TEST_F(ShellConfig, EveryWriterReplacesTheFileOnce) {
  const StageAttribute stage = DefaultStageAttribute();
  const LinkedAxisAttribute linked = DefaultLinkedAxisAttribute();
  const HardwareConfig lpt = DefaultLptConfig(), ftdi = DefaultFtdiConfig();
  const MAINWINDOWCONFIG main = DefaultMainWindowConfig();
  const RemoteKeyConfig remote = DefaultRemoteKeyConfig();
  const struct {
    const char* name;
    // The writers have different signatures; each lambda binds its record and leaves only the file
    // name open, so one loop can check them all.
    std::function<bool(const char*)> write;
    const char* failure_log;  // where the file cannot be written
  } writers[] = {
      {"AXIS", [&](const char* f) { return AxisConfigWrite(f, stage); },
       "AxisConfigWrite: AXIS0RESLEN write error\n"},
      {"LINKEDAXIS", [&](const char* f) { return LinkedAxisConfigWrite(f, linked); },
       "LinkedAxisConfigWrite: LINESTA write error\n"},
      {"LPTHARDWARE", [&](const char* f) { return LptConfigWrite(f, lpt); },
       "LptConfigWrite: SIGOUT00 write error\n"},
      {"FTDIHARDWARE", [&](const char* f) { return FtdiConfigWrite(f, ftdi); },
       "FtdiConfigWrite: SIGOUT00 write error\n"},
      {"MAIN", [&](const char* f) { return MainWindowConfigWrite(f, main); },
       "MainWindowConfigWrite: POSX write error\n"},
      {"REMOTE", [&](const char* f) { return RemoteKeyConfigWrite(f, remote); },
       "RemoteKeyConfigWrite: XMKEY write error\n"},
      {"wizard", [&](const char* f) { return WizardSaveConfig(f, lpt, stage); },
       "axis configration writing error\nlpt configration writing error\n"},
  };
  // Written before the watcher exists, so the test's own write is not counted with the first
  // writer's.
  write_cfg("; engine settings\r\n[MAIN]\r\nALPHA=00000080\r\n");
  FileReplacements replaced(cfg_);
  // The folder "no" does not exist, so nothing can be created at this path.
  const std::string bad = (dir_ / "no" / "x.cfg").string();
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    ASSERT_TRUE(w.write(cfg_.c_str()));
    EXPECT_EQ(replaced.take(), 1);
    // Drops whatever the successful write logged, so that the failing one can be compared with its
    // exact text.
    take_log();
    EXPECT_FALSE(w.write(bad.c_str()));
    // The whole log is compared: a section writer reports the first key it could not write and
    // stops, while the wizard reports both of its sections.
    EXPECT_EQ(take_log(), w.failure_log);
  }
  EXPECT_FALSE(std::filesystem::exists(bad));
}

// The wizard's two sections together leave the bytes the two writers leave
// one after the other.
TEST_F(ShellConfig, WizardSaveWritesWhatItsTwoSectionsWrite) {
  // MAIN must survive, AXIS and LPTHARDWARE already hold a key to be overwritten, and the blank
  // line shows whether the layout is kept.
  const std::string before = "; engine settings\r\n[MAIN]\r\nSHOW=00000001\r\n\r\n"
                             "[AXIS]\r\nAXIS0RESLEN=00000001\r\n[LPTHARDWARE]\r\nINTRFREQ=0000001E\r\n";
  StageAttribute stage = DefaultStageAttribute();
  // One value in each record differs from the defaults, so a save that wrote only defaults would
  // not get through unnoticed.
  stage.axis[2].LMTMAX = 123456;
  HardwareConfig lpt = DefaultLptConfig();
  lpt.SIGIN[3] = 0x1234;
  const std::string apart = (dir_ / "apart.cfg").string();
  // Both files start from the same bytes; otherwise the comparison below would say nothing about
  // the writers.
  ASSERT_TRUE(plat::write_file_atomic(apart, before));
  ASSERT_TRUE(AxisConfigWrite(apart.c_str(), stage));
  ASSERT_TRUE(LptConfigWrite(apart.c_str(), lpt));
  write_cfg(before);
  ASSERT_TRUE(WizardSaveConfig(cfg_.c_str(), lpt, stage));
  std::string want;
  ASSERT_TRUE(plat::read_file(apart, want));
  // Compares every byte, so key order, line ends and untouched sections count, not just the
  // values.
  EXPECT_EQ(read_cfg(), want);
  StageAttribute back = DefaultStageAttribute();
  ASSERT_TRUE(AxisConfigRead(cfg_.c_str(), back));
  EXPECT_EQ(back.axis[2].LMTMAX, 123456);
}

// The two states are kept apart from delivery: each notification updates the stored value, and a
// message goes out only while a window is set.
TEST(EngineIndicator, LastStateIsKeptWithoutAWindow) {
  SetEngineMainWindow(0);
  NotifyEngineEnable(true);
  NotifyEngineOnline(true);
  NotifyEngineOnline(false);
  EXPECT_TRUE(LastEngineEnable());
  EXPECT_FALSE(LastEngineOnline());
  {
    plat::RecordingWindow window;
    SetEngineMainWindow(window.handle());
    NotifyEngineOnline(true);
    auto got = window.recorder().take_all();
    // Just the one message: the three notifications sent without a window are not delivered later.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_NOTIFY_ENGINE);
    EXPECT_EQ(got[0].wparam, NOTIFY_ENGINE_ONLINE);
    EXPECT_EQ(got[0].lparam, 1);
    // Cleared while the window still exists, so no notification can go to a handle whose window is
    // gone.
    SetEngineMainWindow(0);
  }
  NotifyEngineEnable(false);  // after the window went: dropped, kept
  EXPECT_FALSE(LastEngineEnable());
  // Still true from the notification inside the block: disabling the engine does not change the
  // online state.
  EXPECT_TRUE(LastEngineOnline());
}

}  // namespace
