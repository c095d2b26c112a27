// signals - the compiled-in string table of signal, axis and pin names.
//
// Two languages: the Japanese table and the language-neutral one. They differ
// only where a row below gives a second text; a lookup prefers the chosen
// language and falls back to the other, as the resource loader does. The
// loaders copy each name into its own 64-byte buffer once at start-up and
// point the table entry at it ("error" when the string is missing).
#include "morvik/core/signals.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

// Turns numeric string ids into display names and keeps the arrays of name pointers that callers
// print from. A lookup goes from the id, through a binary search over one sorted table, to the
// text for the current language. The loaders walk a run of consecutive ids, copy each text into a
// static buffer and aim the matching array entry at it. The language is read at copy time, so
// SetEngineLanguage has to come before the loaders, or they must run again. Until a load, and
// after a failed one, entries point at this one shared text.
const char NAME_LOAD_ERROR[] = "error";

namespace {

// One row serves both languages, so a text that does not differ is stored once. The neutral column
// is never null in the table, which lets it act as the fallback.
struct StringRow {
  unsigned id;
  // Not necessarily English: rows such as 22096 and 22126 hold Japanese text here and show it in
  // both languages.
  const char* neutral;   // language-neutral text
  const char* japanese;  // nullptr: the same as the neutral text
};

// Sorted by id.
constexpr StringRow kStrings[] = {
    {20000, "AXIS X", "X軸"},
    {20001, "AXIS Y", "Y軸"},
    {20002, "AXIS Z", "Z軸"},
    {20003, "AXIS A", "A軸"},
    {20004, "AXIS B", "B軸"},
    {20005, "AXIS C", "C軸"},
    {21000, "D0(2pin)", nullptr},
    {21001, "D1(3pin)", nullptr},
    {21002, "D2(4pin)", nullptr},
    {21003, "D3(5pin)", nullptr},
    {21004, "D4(6pin)", nullptr},
    {21005, "D5(7pin)", nullptr},
    {21006, "D6(8pin)", nullptr},
    {21007, "D7(9pin)", nullptr},
    {21008, "STRB(1pin)", nullptr},
    {21009, "FEED(14pin)", nullptr},
    {21010, "INIT(16pin)", nullptr},
    {21011, "SEL(17pin)", nullptr},
    {21012, "ERR(15pin)", nullptr},
    {21013, "SLCT(13pin)", nullptr},
    {21014, "PE(12pin)", nullptr},
    {21015, "ACK(10pin)", nullptr},
    {21016, "BUSY(11pin)", nullptr},
    {21100, "OUT0", nullptr},
    {21101, "OUT1", nullptr},
    {21102, "OUT2", nullptr},
    {21103, "OUT3", nullptr},
    {21104, "OUT4", nullptr},
    {21105, "OUT5", nullptr},
    {21106, "OUT6", nullptr},
    {21107, "OUT7", nullptr},
    {21108, "OUT8", nullptr},
    {21109, "OUT9", nullptr},
    {21110, "OUT10", nullptr},
    {21111, "OUT11", nullptr},
    {21112, "OUT12", nullptr},
    {21113, "OUT13", nullptr},
    {21114, "OUT14", nullptr},
    {21115, "OUT15", nullptr},
    {21116, "OUT16", nullptr},
    {21117, "OUT17", nullptr},
    {21118, "OUT18", nullptr},
    {21119, "OUT19", nullptr},
    {21120, "OUT20", nullptr},
    {21121, "OUT21", nullptr},
    {21122, "OUT22", nullptr},
    {21123, "OUT23", nullptr},
    {21124, "OUT24", nullptr},
    {21125, "OUT25", nullptr},
    {21126, "OUT26", nullptr},
    {21127, "OUT27", nullptr},
    {21128, "OUT28", nullptr},
    {21129, "OUT29", nullptr},
    {21130, "IN0", nullptr},
    {21131, "IN1", nullptr},
    {21132, "IN2", nullptr},
    {21133, "IN3", nullptr},
    {21134, "IN4", nullptr},
    {21135, "IN5", nullptr},
    {21136, "IN6", nullptr},
    {21137, "IN7", nullptr},
    {21138, "IN8", nullptr},
    {21139, "IN9", nullptr},
    {21140, "IN10", nullptr},
    {21141, "IN11", nullptr},
    {21142, "IN12", nullptr},
    {21143, "IN13", nullptr},
    {21144, "IN14", nullptr},
    {21145, "IN15", nullptr},
    {21146, "IN16", nullptr},
    {21147, "IN17", nullptr},
    {21148, "IN18", nullptr},
    {21149, "IN19", nullptr},
    {21150, "IN20", nullptr},
    {21151, "IN21", nullptr},
    {21152, "IN22", nullptr},
    {21153, "IN23", nullptr},
    {21154, "IN24", nullptr},
    {21155, "IN25", nullptr},
    {21156, "IN26", nullptr},
    {21157, "IN27", nullptr},
    {21158, "IN28", nullptr},
    {21159, "IN29", nullptr},
    {22000, "X Step(CW)", "X Step"},
    {22001, "X Dir(CCW)", "X Dir"},
    {22002, "Y Step(CW)", "Y Step"},
    {22003, "Y Dir(CCW)", "Y Dir"},
    {22004, "Z Step(CW)", "Z Step"},
    {22005, "Z Dir(CCW)", "Z Dir"},
    {22006, "A Step(CW)", "A Step"},
    {22007, "A Dir(CCW)", "A Dir"},
    {22008, "B Step(CW)", "B Step"},
    {22009, "B Dir(CCW)", "B Dir"},
    {22010, "C Step(CW)", "C Step"},
    {22011, "C Dir(CCW)", "C Dir"},
    {22012, "Spindle Speed", nullptr},
    {22013, "Spindle Dir", nullptr},
    {22014, "Spindle Enable", nullptr},
    {22015, "OUT15", nullptr},
    {22016, "OUT16", nullptr},
    {22017, "OUT17", nullptr},
    {22018, "OUT18", nullptr},
    {22019, "OUT19", nullptr},
    {22020, "OUT20", nullptr},
    {22021, "OUT21", nullptr},
    {22022, "OUT22", nullptr},
    {22023, "OUT23", nullptr},
    {22024, "OUT24", nullptr},
    {22025, "OUT25", nullptr},
    {22026, "OUT26", nullptr},
    {22027, "OUT27", nullptr},
    {22028, "OUT28", nullptr},
    {22029, "OUT29", nullptr},
    {22030, "OUT30", nullptr},
    {22031, "OUT31", nullptr},
    {22032, "X Step", nullptr},
    {22033, "X Dir", nullptr},
    {22034, "Y Step", nullptr},
    {22035, "Y Dir", nullptr},
    {22036, "Z Step", nullptr},
    {22037, "Z Dir", nullptr},
    {22038, "A Step", nullptr},
    {22039, "A Dir", nullptr},
    {22040, "B Step", nullptr},
    {22041, "B Dir", nullptr},
    {22042, "C Step", nullptr},
    {22043, "C Dir", nullptr},
    {22044, "Spindle Speed", nullptr},
    {22045, "Spindle Dir", nullptr},
    {22046, "Spindle Enable", nullptr},
    {22047, "OUT15", nullptr},
    {22048, "OUT16", nullptr},
    {22049, "OUT17", nullptr},
    {22050, "OUT18", nullptr},
    {22051, "OUT19", nullptr},
    {22052, "OUT20", nullptr},
    {22053, "OUT21", nullptr},
    {22054, "OUT22", nullptr},
    {22055, "OUT23", nullptr},
    {22056, "OUT24", nullptr},
    {22057, "OUT25", nullptr},
    {22058, "OUT26", nullptr},
    {22059, "OUT27", nullptr},
    {22060, "OUT28", nullptr},
    {22061, "OUT29", nullptr},
    {22062, "OUT30", nullptr},
    {22063, "OUT31", nullptr},
    {22064, "X++", nullptr},
    {22065, "X--", nullptr},
    {22066, "Y++", nullptr},
    {22067, "Y--", nullptr},
    {22068, "Z++", nullptr},
    {22069, "Z--", nullptr},
    {22070, "A++", nullptr},
    {22071, "A--", nullptr},
    {22072, "B++", nullptr},
    {22073, "B--", nullptr},
    {22074, "C++", nullptr},
    {22075, "C--", nullptr},
    {22076, "X HOME", nullptr},
    {22077, "Y HOME", nullptr},
    {22078, "Z HOME", nullptr},
    {22079, "A HOME", nullptr},
    {22080, "B HOME", nullptr},
    {22081, "C HOME", nullptr},
    {22082, "TOUCH", nullptr},
    {22083, "SPINDLE", nullptr},
    {22084, "IN20", nullptr},
    {22085, "IN21", nullptr},
    {22086, "IN22", nullptr},
    {22087, "IN23", nullptr},
    {22088, "IN24", nullptr},
    {22089, "IN25", nullptr},
    {22090, "IN26", nullptr},
    {22091, "IN27", nullptr},
    {22092, "IN28", nullptr},
    {22093, "IN29", nullptr},
    {22094, "EMG", nullptr},
    {22095, "CANCEL", nullptr},
    {22096, "X軸上限(リミット)", nullptr},
    {22097, "X軸下限(原点)", nullptr},
    {22098, "Y軸上限(リミット)", nullptr},
    {22099, "Y軸下限(原点)", nullptr},
    {22100, "Z軸上限(リミット)", nullptr},
    {22101, "Z軸下限(原点)", nullptr},
    {22102, "A軸上限(リミット)", nullptr},
    {22103, "A軸下限(原点)", nullptr},
    {22104, "B軸上限(リミット)", nullptr},
    {22105, "B軸下限(原点)", nullptr},
    {22106, "C軸上限(リミット)", nullptr},
    {22107, "C軸下限(原点)", nullptr},
    {22108, "X HOME", nullptr},
    {22109, "Y HOME", nullptr},
    {22110, "Z HOME", nullptr},
    {22111, "A HOME", nullptr},
    {22112, "B HOME", nullptr},
    {22113, "C HOME", nullptr},
    {22114, "タッチセンサ", nullptr},
    {22115, "SPINDLE", nullptr},
    {22116, "IN20", nullptr},
    {22117, "IN21", nullptr},
    {22118, "IN22", nullptr},
    {22119, "IN23", nullptr},
    {22120, "IN24", nullptr},
    {22121, "IN25", nullptr},
    {22122, "IN26", nullptr},
    {22123, "IN27", nullptr},
    {22124, "IN28", nullptr},
    {22125, "IN29", nullptr},
    {22126, "非常停止", nullptr},
    {22127, "CANCEL", nullptr},
};

// Atomic, so one thread may set the language while another looks up a string. A change affects
// later lookups only; names already copied into buffers keep their old text.
std::atomic<EngineLanguage> g_language{LANG_JAPANESE};

// Binary search, so kStrings must stay in ascending id order; a row out of place could make
// lookups miss it or its neighbours.
const StringRow* find_row(unsigned id) {
  auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                             [](const StringRow& r, unsigned v) { return r.id < v; });
  // lower_bound gives the first row whose id is not smaller, which need not be a match: 20006
  // lands on the row of 21000 and is rejected. Past 22127 it gives the end, so that test must come
  // before the row is read.
  return (it != std::end(kStrings) && it->id == id) ? it : nullptr;
}

// Buffers of the name tables.
char g_axis_buf[SIG_AXIS_COUNT][NAME_BUFFER_SIZE];
char g_lpt_out_buf[LPT_OUT_PIN_COUNT][NAME_BUFFER_SIZE];
char g_lpt_in_buf[LPT_IN_PIN_COUNT][NAME_BUFFER_SIZE];
char g_usb_out_buf[USB_PIN_COUNT][NAME_BUFFER_SIZE];
char g_usb_in_buf[USB_PIN_COUNT][NAME_BUFFER_SIZE];
// First index is the name set, in the order LoadSignalNameSets fills them: 0 outputs, 1
// step-and-direction outputs, 2 short inputs, 3 descriptive inputs. The second index is the bit
// number in the signal word.
char g_sig_buf[4][32][NAME_BUFFER_SIZE];

// Entry i takes the string first_id + i, so each set needs an unbroken run of ids in the same
// order as its table. A second call overwrites the same buffers, and pointers taken from the table
// earlier then show the new text.
void load_names(unsigned first_id, int count, char (*bufs)[NAME_BUFFER_SIZE], const char** table) {
  for (int i = 0; i < count; ++i) {
    // A result of 0 means that no text was copied; the entry then goes to the shared "error" text
    // rather than to an empty buffer.
    if (LoadEngineString(first_id + static_cast<unsigned>(i), bufs[i], NAME_BUFFER_SIZE) > 0)
      table[i] = bufs[i];
    else
      table[i] = NAME_LOAD_ERROR;
  }
}

}  // namespace

// Every entry starts at "error", so a table used before its loader ran
// prints "error" rather than following a null pointer.
#define E1 NAME_LOAD_ERROR
// The number in each macro is how many entries it expands to, for example E30 = 12 + 12 + 6. It
// must equal the size of the array it fills: too few would compile and leave null pointers at the
// end.
#define E5 E1, E1, E1, E1, E1
#define E6 E5, E1
#define E12 E6, E6
#define E30 E12, E12, E6
#define E32 E30, E1, E1
const char* AxisName[SIG_AXIS_COUNT] = {E6};
const char* LptOutPinName[LPT_OUT_PIN_COUNT] = {E12};
const char* LptInPinName[LPT_IN_PIN_COUNT] = {E5};
const char* UsbOutPinName[USB_PIN_COUNT] = {E30};
const char* UsbInPinName[USB_PIN_COUNT] = {E30};
const char* SignalOutName[32] = {E32};
const char* SignalOutSDName[32] = {E32};
// Indexed by input bit: entry 18 is id 22064 + 18 = 22082, "TOUCH", which matches IN_TOUCH.
const char* SignalInName[32] = {E32};
const char* SignalInLongName[32] = {E32};
#undef E32
#undef E30
#undef E12
#undef E6
#undef E5
#undef E1

void SetEngineLanguage(EngineLanguage lang) { g_language.store(lang); }
EngineLanguage GetEngineLanguage() { return g_language.load(); }

// The pointer refers to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* EngineStringText(unsigned id) {
  const StringRow* r = find_row(id);
  if (!r) return nullptr;
  // Id 22000 gives "X Step" in Japanese and "X Step(CW)" otherwise; 21000 has no second text and
  // gives "D0(2pin)" in both.
  if (g_language.load() == LANG_JAPANESE && r->japanese) return r->japanese;
  return r->neutral;
}

// A null buffer or a size below 1 returns 0 with nothing written.
int LoadEngineString(unsigned id, char* buf, int size) {
  if (!buf || size <= 0) return 0;
  // Cleared before the lookup, so a missing id leaves an empty string and not the previous
  // contents.
  buf[0] = '\0';
  const char* text = EngineStringText(id);
  if (!text) return 0;
  // One byte is kept for the terminator. When the text is cut, text[n] is the first byte left out,
  // and n moves back while that is a continuation byte. "X軸" is 1 + 3 bytes: with size 4, n starts
  // at 3, steps back to 1, where the lead byte stands, and only "X" is copied.
  std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(size - 1));
  // Never end inside a UTF-8 sequence: drop continuation bytes and their lead.
  if (n < std::strlen(text)) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(buf, text, n);
  buf[n] = '\0';
  return static_cast<int>(n);
}

void LoadAxisNames() { load_names(IDS_AXIS_NAME, SIG_AXIS_COUNT, g_axis_buf, AxisName); }

// The output ids 21000..21011 run straight into the input ids from 21012, so a larger output count
// would pick up input names.
void LoadLptPinNames() {
  load_names(IDS_LPT_OUT_PIN, LPT_OUT_PIN_COUNT, g_lpt_out_buf, LptOutPinName);
  load_names(IDS_LPT_IN_PIN, LPT_IN_PIN_COUNT, g_lpt_in_buf, LptInPinName);
}

void LoadUsbPinNames() {
  load_names(IDS_USB_OUT_PIN, USB_PIN_COUNT, g_usb_out_buf, UsbOutPinName);
  load_names(IDS_USB_IN_PIN, USB_PIN_COUNT, g_usb_in_buf, UsbInPinName);
}

// Fills all four sets, 22000 to 22127, in steps of 32. The longest text here takes 24 bytes, well
// within a 64-byte buffer, so no name is cut.
void LoadSignalNameSets() {
  load_names(IDS_SIGNAL_OUT, 32, g_sig_buf[0], SignalOutName);
  load_names(IDS_SIGNAL_OUT_SD, 32, g_sig_buf[1], SignalOutSDName);
  load_names(IDS_SIGNAL_IN, 32, g_sig_buf[2], SignalInName);
  load_names(IDS_SIGNAL_IN_LONG, 32, g_sig_buf[3], SignalInLongName);
}
