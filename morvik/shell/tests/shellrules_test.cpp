// The status window's and the dialogs' rules, without a display or Qt.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"
#include "morvik/shell/dlgfield.h"
#include "morvik/shell/statusrules.h"

namespace {

// The sign has to be produced apart from the whole part: -500 / 1000 is 0 in integer division, so
// the minus of -0.500 would otherwise be lost. The number is right-aligned in nine characters
// before the unit, and wider values such as INT_MIN push the text longer instead of being cut.
// INT_MIN has no positive 32-bit counterpart, so its magnitude needs a wider or unsigned type.
TEST(StatusText, PositionsKeepTheirSign) {
  const struct {
    std::int32_t um;
    const char* text;
  } cases[] = {
      {-500, "   -0.500[mm]"},     {0, "   +0.000[mm]"},       {12345, "  +12.345[mm]"},
      {-1, "   -0.001[mm]"},       {-1000, "   -1.000[mm]"},    {999, "   +0.999[mm]"},
      {INT_MIN, "-2147483.648[mm]"}, {INT_MAX, "+2147483.647[mm]"},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusPositionText(c.um), c.text) << c.um;
}

TEST(StatusText, SpindleAndInterrupt) {
  // 0x80000000 is a mark and not a speed; the second argument picks which word stands in for it.
  // The words are padded to the same eleven characters as a speed with its unit.
  EXPECT_EQ(StatusSpindleText(0x80000000u, STATUS_SPINDLE_OFF), "   OFF     ");
  EXPECT_EQ(StatusSpindleText(0x80000000u, STATUS_SPINDLE_NA), "    NA     ");
  EXPECT_EQ(StatusSpindleText(12000, STATUS_SPINDLE_OFF), " 12000[RPM]");
  // The speed arrives unsigned but is read as signed, so 4294966996 shows as -300.
  EXPECT_EQ(StatusSpindleText(static_cast<std::uint32_t>(-300), STATUS_SPINDLE_OFF), "  -300[RPM]");
  EXPECT_EQ(StatusInterruptText(10000), " 10000[Hz]");
}

// The used part, size minus free, is scaled to a full width of 90: 500 of 1000 gives 45. One used
// unit of 1000 would scale to 0.09 but still shows as 1, so a buffer that holds something never
// looks empty here. A size of 0 gives 0 without dividing, and free above size counts as nothing
// used.
TEST(StatusText, BufferBarStaysInsideItsFrame) {
  const struct {
    std::uint32_t size, free;
    int width;
  } cases[] = {
      {0, 0, 0},           {0, 500, 0},          {1000, 1000, 0},   {1000, 0, 90},
      {1000, 500, 45},     {1000, 999, 1},       {1000, 5000, 0},   // more free than held
      {0xFFFFFFFFu, 0, 90}, {0xFFFFFFFFu, 0xFFFFFFFEu, 1},         // no 32-bit overflow
  };
  for (const auto& c : cases)
    EXPECT_EQ(StatusBufferBarWidth(c.size, c.free), c.width) << c.size << " " << c.free;
}

TEST(StatusTray, IconFollowsState) {
  // The first flag outranks the others: with it false, the running flag and the alarm bits no
  // longer matter.
  EXPECT_EQ(TrayIconFor(false, true, 1), TrayIcon::Disable);
  EXPECT_EQ(TrayIconFor(true, false, 0), TrayIcon::Standby);
  EXPECT_EQ(TrayIconFor(true, false, 4), TrayIcon::StandbyAlarm);
  EXPECT_EQ(TrayIconFor(true, true, 0), TrayIcon::Run);
  // The alarm argument is tested for being nonzero, so a single high bit is enough.
  EXPECT_EQ(TrayIconFor(true, true, 0x40000000u), TrayIcon::RunAlarm);
  // The comparison is letter by letter, so this spelling and the one TrayIconName returns can only
  // change together.
  EXPECT_STREQ(TrayIconName(TrayIcon::StandbyAlarm), "IDI_SMALL_SATNDBY_ALM");
}

TEST(StatusPlacement, ClampedToTheScreen) {
  const std::int32_t unset = static_cast<std::int32_t>(0x80000000u);
  // The unset mark gives a result that tests false, which keeps it apart from a clamped
  // coordinate.
  EXPECT_FALSE(StatusWindowX(unset, 310, 1920, 4));
  EXPECT_FALSE(StatusWindowY(unset, 240, 1080));
  EXPECT_EQ(StatusWindowX(100, 310, 1920, 4), 100);
  EXPECT_EQ(StatusWindowX(5000, 310, 1920, 4), 1920 - 310);  // beyond the right edge: flush
  EXPECT_EQ(StatusWindowX(1920, 310, 1920, 4), 1920 - 310);
  // The last argument is the frame width. -306 + 310 leaves 4, no more than the frame, so the
  // window goes back to 0; at -305 five remain and the position stands.
  EXPECT_EQ(StatusWindowX(-306, 310, 1920, 4), 0);  // right edge within the frame
  EXPECT_EQ(StatusWindowX(-305, 310, 1920, 4), -305);
  // One above the unset mark is an ordinary, very distant position and is clamped like one.
  EXPECT_EQ(StatusWindowX(INT_MIN + 1, 310, 1920, 4), 0);
  EXPECT_EQ(StatusWindowY(2000, 240, 1080), 1080 - 240);
  // Unlike X, Y gets no allowance for hanging over the edge: a slightly negative value already
  // becomes 0.
  EXPECT_EQ(StatusWindowY(-20, 240, 1080), 0);
  EXPECT_EQ(StatusWindowY(0, 240, 1080), 0);
  EXPECT_EQ(StatusWindowY(30, 240, 1080), 30);
}

// POSX and POSY come from where the window is when they are stored, never
// from a move seen on the way there.
TEST(StatusPlacement, StoredFromWhereTheWindowIs) {
  const std::int32_t unset = static_cast<std::int32_t>(0x80000000u);
  const struct {
    const char* name;
    StatusWindowPos held;
    bool known;
    int x, y;
    // This matters only while the held position is unset: the window then stays unset rather than
    // fixing the system's corner as its own. Once a place is held, the same corner is stored as
    // real coordinates, as the 976, 796 rows show.
    bool at_system_place;
    StatusWindowPos stored;
  } rows[] = {
      {"still at the system's corner", {unset, unset}, true, 976, 796, true, {unset, unset}},
      {"moved by the user", {unset, unset}, true, 600, 400, false, {600, 400}},
      {"moved to the top left", {unset, unset}, true, 0, 0, false, {0, 0}},
      {"a stored place moved on", {600, 400}, true, 700, 300, false, {700, 300}},
      {"a stored place is the corner now", {600, 400}, true, 976, 796, true, {976, 796}},
      {"nothing known of the window", {600, 400}, false, -1, -20, false, {600, 400}},
      {"never shown, nothing stored yet", {unset, unset}, false, 0, 0, false, {unset, unset}},
  };
  for (const auto& r : rows) {
    // With known false, x and y are ignored and the held pair comes back, so the -1, -20 of that
    // row must not reach the result.
    const StatusWindowPos got = StatusWindowStoredPos(r.held, r.known, r.x, r.y, r.at_system_place);
    EXPECT_EQ(got.posx, r.stored.posx) << r.name;
    EXPECT_EQ(got.posy, r.stored.posy) << r.name;
  }
}

TEST(StatusBalloon, TextsAndLimits) {
  const Balloon b1 = EngineErrorBalloon(1);
  EXPECT_EQ(b1.title, "エラーが発生しました");
  EXPECT_TRUE(b1.error_icon);
  EXPECT_EQ(EngineErrorBalloon(2).text, "ドライバーのバージョンが異なります。");
  // A code without its own message falls back to a general title and the code in eight hex digits,
  // padded with zeros.
  const Balloon other = EngineErrorBalloon(0x1234);
  EXPECT_EQ(other.title, "Morvik error");
  EXPECT_EQ(other.text, "code 00001234");
  EXPECT_EQ(EngineDisabledBalloon().title, "ドライバが使用できません");

  // Cut by characters, never inside one.
  std::string title;
  // This character takes three bytes in UTF-8, so 70 of them are 210 bytes. The title limit of 63
  // characters leaves 189 bytes, while the plain text is cut at 255.
  for (int i = 0; i < 70; ++i) title += "あ";
  const Balloon cut = CutBalloon({title, std::string(300, 'x'), false});
  EXPECT_EQ(cut.title.size(), 63u * 3);
  EXPECT_EQ(cut.text.size(), 255u);
}

TEST(StatusMenu, GreyingAndRefusal) {
  // Either flag alone greys the items; both must be false for them to be enabled.
  EXPECT_TRUE(TrayConfigItemsEnabled(false, false));
  EXPECT_FALSE(TrayConfigItemsEnabled(true, false));
  EXPECT_FALSE(TrayConfigItemsEnabled(false, true));
  for (ShellCommand c : {ShellCommand::Exit, ShellCommand::ConfigDialog, ShellCommand::RemoteRequest}) {
    EXPECT_TRUE(ShellCommandAllowed(c, false));
    EXPECT_FALSE(ShellCommandAllowed(c, true));
  }
}

// ---- dialog fields ----------------------------------------------------------------------

TEST(DialogField, IntegersSaturate) {
  EXPECT_EQ(ParseDialogInt("123"), 123);
  // Leading blanks are skipped, a sign is taken, and reading stops at the first character that is
  // not a digit.
  EXPECT_EQ(ParseDialogInt("  -42abc"), -42);
  EXPECT_EQ(ParseDialogInt("abc"), 0);
  EXPECT_EQ(ParseDialogInt(""), 0);
  // A long digit string ends beyond every range instead of wrapping.
  EXPECT_GT(ParseDialogInt("99999999999999999999999999999999"), std::int64_t{INT_MAX});
  EXPECT_LT(ParseDialogInt("-99999999999999999999999999999999"), std::int64_t{INT_MIN});
}

TEST(DialogField, Millimetres) {
  const struct {
    const char* text;
    std::int64_t um;
  } cases[] = {
      {"1.5", 1500},   {"-0.5", -500},  {"0.0005", 0},   {"12", 12000}, {".25", 250},
      {"1.2x3", 1203}, {"1,000.5", 1000500}, {"abc", 0}, {"-", 0},       {"  -3.250", -3250},
  };
  // Digits past the third decimal are dropped, so 0.0005 gives 0. Stray characters act differently
  // on the two sides of the point: the comma in 1,000.5 is skipped, but the x in 1.2x3 uses up the
  // second decimal place, so the 3 lands in the third and the result is 1203.
  for (const auto& c : cases) EXPECT_EQ(ParseDialogUm(c.text), c.um) << c.text;
  EXPECT_GT(ParseDialogUm("99999999999999999999999"), std::int64_t{INT_MAX});
}

TEST(DialogField, MillimetreTextKeepsTheSign) {
  // Unlike the status window's text, this form has no padding and no plus sign.
  EXPECT_EQ(FormatUmText(-500), "-0.500");
  EXPECT_EQ(FormatUmText(0), "0.000");
  EXPECT_EQ(FormatUmText(1), "0.001");
  EXPECT_EQ(FormatUmText(-1234567), "-1234.567");
  EXPECT_EQ(FormatUmText(INT_MIN), "-2147483.648");
  // Shown and taken again, a value stays as it was.
  for (std::int64_t v : {-500LL, -1LL, -999LL, 0LL, 999LL, -2147483648LL, 2147483647LL})
    EXPECT_EQ(ParseDialogUm(FormatUmText(v)), v);
}

TEST(DialogField, PwmFrequency) {
  // The result is the first argument times 1000 over the second, cut to one decimal: 10000 / 256
  // is 39.0625 and shows 39.0, where rounding would give 39.1. A divisor of 0 shows 0.0 instead of
  // dividing.
  EXPECT_EQ(PwmFrequencyText(10, 256), "39.0");
  EXPECT_EQ(PwmFrequencyText(10, 0), "0.0");
  EXPECT_EQ(PwmFrequencyText(10, 1), "10000.0");
  EXPECT_EQ(PwmFrequencyText(25, 3), "8333.3");
  // The product is far beyond 32 bits, so the multiplication must be done in a wider type.
  EXPECT_EQ(PwmFrequencyText(0xFFFFFFFFu, 1), "4294967295000.0");
}

// Each control of the tables takes its typed text as the dialog does.
TEST(DialogField, TakeClampsAndRewrites) {
  const FieldSpec* reslen = FindField(AXIS_PAGE_FIELDS, AXIS_PAGE_FIELD_COUNT, 40100);
  const FieldSpec* rescnt = FindField(AXIS_PAGE_FIELDS, AXIS_PAGE_FIELD_COUNT, 40101);
  const FieldSpec* lmtmin = FindField(AXIS_PAGE_FIELDS, AXIS_PAGE_FIELD_COUNT, 40102);
  const FieldSpec* blspd = FindField(BACKLASH_FIELDS, BACKLASH_FIELD_COUNT, 1009);
  const FieldSpec* pwmdiv = FindField(HARDWARE_FIELDS, HARDWARE_FIELD_COUNT, 40301);
  const FieldSpec* linemax = FindField(LINKED_FIELDS, LINKED_FIELD_COUNT, 40602);
  // The loop below dereferences these pointers, so an id missing from its table has to end the
  // test here.
  ASSERT_TRUE(reslen && rescnt && lmtmin && blspd && pwmdiv && linemax);
  const struct {
    const FieldSpec* f;
    const char* typed;
    std::int64_t value;
    const char* shown;  // "" stays as typed
  } cases[] = {
      {reslen, "0", 1, "0.001"},
      {reslen, "0.5", 500, ""},
      {rescnt, "0", 1, "1"},
      {rescnt, "99999999999999999999", INT_MAX, "2147483647"},
      {rescnt, "1000", 1000, "1000"},
      {lmtmin, "-0.5", -500, ""},
      {lmtmin, "-99999999999", INT_MIN, "-2147483.648"},
      {blspd, "5", 10, "10"},
      {blspd, "30000", 20000, "20000"},
      {pwmdiv, "0", 1, "1"},
      {pwmdiv, "20000", 16384, "16384"},
      {linemax, "40000", 32767000, "32767.000"},
      {linemax, "0", 1, "0.001"},
  };
  for (const auto& c : cases) {
    // Typed text is parsed, clamped to the field's range and paired with the text to put back. In
    // these rows a millimetre field is rewritten only when clamped, whereas an integer field is
    // rewritten even when it fits, as with 1000. For linemax, 40000 mm is 40000000 um and is held
    // at 32767000.
    const FieldTake t = TakeField(*c.f, c.typed);
    EXPECT_EQ(t.value, c.value) << c.f->name << " " << c.typed;
    EXPECT_EQ(t.rewrite, c.shown) << c.f->name << " " << c.typed;
  }
}

TEST(DialogField, TablesReachTheirRecordFields) {
  AxisAttribute a{};
  a.LMTMIN = -500;
  a.physical = 1000;
  a.MANREV = 1;
  // The negative value must come back sign-extended into the wider result, not as a large positive
  // number.
  EXPECT_EQ(FieldGet(&a, *FindField(AXIS_PAGE_FIELDS, AXIS_PAGE_FIELD_COUNT, 40102)), -500);
  EXPECT_EQ(FieldGet(&a, *FindField(AXIS_PAGE_FIELDS, AXIS_PAGE_FIELD_COUNT, 40100)), 1000);
  EXPECT_EQ(FieldGet(&a, *FindField(AXIS_PAGE_FIELDS, AXIS_PAGE_FIELD_COUNT, 40113)), 1);
  FieldSet(&a, *FindField(AXIS_PAGE_FIELDS, AXIS_PAGE_FIELD_COUNT, 40108), 12345);
  EXPECT_EQ(a.FRQTOP, 12345u);

  StageAttribute s{};
  FieldSet(&s, *FindField(BACKLASH_FIELDS, BACKLASH_FIELD_COUNT, 1007), 250);
  // Id 1007 leads into an element of the nested axis array, so the table is used with the whole
  // stage record and not with a single axis.
  EXPECT_EQ(s.axis[2].BCKLSH, 250u);
  FieldSet(&s, *FindField(BACKLASH_FIELDS, BACKLASH_FIELD_COUNT, 1009), 5);
  // FieldSet clamps as well, so a value that did not pass through TakeField still respects the
  // field's minimum of 10.
  EXPECT_EQ(s.BLSPD, 10u);

  LinkedAxisAttribute l{};
  FieldSet(&l, *FindField(LINKED_FIELDS, LINKED_FIELD_COUNT, 40608), 700);
  EXPECT_EQ(l.ARC.ACC, 700u);

  HardwareConfig h{};
  FieldSet(&h, *FindField(HARDWARE_FIELDS, HARDWARE_FIELD_COUNT, 40200), 25);
  FieldSet(&h, *FindField(HARDWARE_FIELDS, HARDWARE_FIELD_COUNT, 40302), 1);
  EXPECT_EQ(h.INTRFREQ, 25u);
  EXPECT_EQ(h.PWMENA, 1);
}

TEST(DialogField, SignalEntriesChangeOnlyTheirPart) {
  const std::uint32_t e = SIG_ENABLED | SIG_INVERTED | 7;
  EXPECT_EQ(SignalSetEnabled(e, false), SIG_INVERTED | 7);
  EXPECT_EQ(SignalSetEnabled(SIG_INVERTED | 7, true), e);
  EXPECT_EQ(SignalSetInverted(e, false), SIG_ENABLED | 7);
  // The old pin bits must be cleared first: OR-ing 3 into 7 would leave 7.
  EXPECT_EQ(SignalSetPin(e, 3), SIG_ENABLED | SIG_INVERTED | 3);
  // A pin of -1 leaves the entry alone; written as bits it would set both flags and the whole pin
  // part.
  EXPECT_EQ(SignalSetPin(e, -1), e);
  EXPECT_EQ(SignalPin(e), 7);
  EXPECT_STREQ(OUTPUT_ROW_NAMES[24], "OUt24");
  EXPECT_STREQ(INPUT_ROW_NAMES[31], "ｷｬﾝｾﾙ");
}

TEST(DialogField, RemoteKeyLists) {
  EXPECT_EQ(RemoteKeyListIndex(8), 0);
  EXPECT_EQ(RemoteKeyListIndex(0xFFFF), -1);
  // Since an unlisted code maps to -1, passing it through both functions turns it into 8 and does
  // not preserve it.
  EXPECT_EQ(RemoteKeyFromList(-1), 8u);  // no selection: BackSpace
  // This also shows that 100 is in the list, as a missing code would come back as 8.
  EXPECT_EQ(RemoteKeyFromList(RemoteKeyListIndex(100)), 100u);
}

// The report goes only where a write ends: a regular file, or a new one in a
// real folder. /proc's files look regular and /proc/kmsg blocks its reader.
TEST(StatusReport, OnlyRegularFilesTakeTheReport) {
  // mkdtemp writes the generated name over the X characters, so this must be a writable array, and
  // dir may be copied from it only after the call.
  char tmpl[] = "/tmp/mrvrepXXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  // The temporary stream closes at the end of the statement, so the file exists before the checks
  // run.
  std::ofstream(dir + "/old.txt") << "x";
  // Opening a pipe for writing can block until a reader appears, so it has to be refused by its
  // type.
  ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0600), 0);
  // The link sits in a real folder but leads into /proc, so judging the path by its folder alone
  // would accept it.
  std::filesystem::create_symlink("/proc/self/status", dir + "/link");
  const struct {
    std::string path;
    bool usable;
  } cases[] = {
      {dir + "/old.txt", true},       {dir + "/new.txt", true},        {dir, false},
      {dir + "/", false},             {dir + "/none/new.txt", false},  {dir + "/pipe", false},
      {dir + "/link", false},         {"/proc/kmsg", false},           {"/proc/new.txt", false},
      {"/proc/self/status", false},   {"/sys/kernel/new.txt", false},  {"/dev/null", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ReportTargetUsable(c.path), c.usable) << c.path;
  // remove_all deletes the link itself and does not follow it into /proc.
  std::filesystem::remove_all(dir);
}

}  // namespace
