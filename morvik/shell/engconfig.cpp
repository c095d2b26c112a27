// engconfig - MAIN and REMOTE go through the core's hex key reader and
// writer, so these sections follow the same file rules as AXIS and the
// hardware sections.
#include "morvik/shell/engconfig.h"

#include <cstring>
#include <iterator>

#include "morvik/core/axisconfig.h"
#include "morvik/core/debuglog.h"
#include "morvik/shell/jogctl.h"
#include "platform/paths/paths.h"
#include "platform/profile/profile.h"

namespace {

constexpr char kMainSection[] = "MAIN";
constexpr char kRemoteSection[] = "REMOTE";

// MAIN keys in reading order with their default texts.
struct MainKey {
  const char* name;
  const char* def;
};
// A row's position is the index store_main switches on, so a new or moved row needs the matching
// case there. The order differs from the struct, where DEBUG comes before REQSETUP.
constexpr MainKey kMainKeys[] = {
    {"POSX", "80000000"},      {"POSY", "80000000"},     {"SHOW", "00000000"},
    {"ALPHA", "000000FF"},     {"COLORKEY", "FFFFFFFF"}, {"TEXTCOLOR", "00000000"},
    {"BACKCOLOR", "FFFFFFFF"}, {"REQSETUP", "00000001"}, {"DEBUG", "00000000"},
};

// The flags are reduced to 0 or 1 here, because a plain cast to their one-byte fields would turn a
// value such as 0x100 into 0. An index without a case changes nothing.
void store_main(MAINWINDOWCONFIG& r, int index, std::uint32_t v) {
  switch (index) {
    case 0: r.POSX = static_cast<std::int32_t>(v); break;
    case 1: r.POSY = static_cast<std::int32_t>(v); break;
    case 2: r.SHOW = v != 0; break;
    case 3: r.ALPHA = v; break;
    case 4: r.COLORKEY = v; break;
    case 5: r.TEXTCOLOR = v; break;
    case 6: r.BACKCOLOR = v; break;
    case 7: r.REQSETUP = v != 0; break;
    case 8: r.DEBUG = v; break;
  }
}

// The names, the fallback codes and the member pointers below are matched by position, so all
// three must keep the same order.
constexpr const char* kRemoteKeys[8] = {"XMKEY", "XPKEY", "YMKEY", "YPKEY",
                                        "ZMKEY", "ZPKEY", "AMKEY", "APKEY"};
// Keypad 4, 6, 2, 8, Page Up, Page Down, Insert, Delete.
constexpr std::uint32_t kRemoteFallback[8] = {100, 102, 98, 104, 33, 34, 45, 46};

constexpr std::uint32_t RemoteKeyConfig::*kRemoteFields[8] = {
    &RemoteKeyConfig::XMKEY, &RemoteKeyConfig::XPKEY, &RemoteKeyConfig::YMKEY,
    &RemoteKeyConfig::YPKEY, &RemoteKeyConfig::ZMKEY, &RemoteKeyConfig::ZPKEY,
    &RemoteKeyConfig::AMKEY, &RemoteKeyConfig::APKEY};

struct KeyName {
  std::uint32_t code;
  const char* name;
};

// The end entry {0, nullptr} closes the table.
// clang-format off
constexpr KeyName kKeyNameTable[KEY_NAME_COUNT + 1] = {
    {8, "BackSpace"}, {9, "Tab"}, {12, "Clear"}, {16, "Shift"}, {17, "Ctrl"}, {18, "Alt"},
    {19, "Pause"}, {20, "Shift+CapsLock"}, {32, "Space"}, {33, "PageUp"}, {34, "PageDown"},
    {35, "End"}, {36, "Home"}, {37, "←"}, {38, "↑"}, {39, "→"}, {40, "↓"},
    {44, "PrintScreen"}, {45, "Insert"}, {46, "Delete"},
    {48, "0"}, {49, "1"}, {50, "2"}, {51, "3"}, {52, "4"}, {53, "5"}, {54, "6"}, {55, "7"},
    {56, "8"}, {57, "9"},
    {65, "A"}, {66, "B"}, {67, "C"}, {68, "D"}, {69, "E"}, {70, "F"}, {71, "G"}, {72, "H"},
    {73, "I"}, {74, "J"}, {75, "K"}, {76, "L"}, {77, "M"}, {78, "N"}, {79, "O"}, {80, "P"},
    {81, "Q"}, {82, "R"}, {83, "S"}, {84, "T"}, {85, "U"}, {86, "V"}, {87, "W"}, {88, "X"},
    {89, "Y"}, {90, "Z"},
    {91, "左Windows"}, {92, "右Windows"}, {93, "ApplicationMenu"},
    {96, "NUM0"}, {97, "NUM1"}, {98, "NUM2"}, {99, "NUM3"}, {100, "NUM4"}, {101, "NUM5"},
    {102, "NUM6"}, {103, "NUM7"}, {104, "NUM8"}, {105, "NUM9"},
    {106, "NUM*"}, {107, "NUM+"}, {109, "NUM-"}, {110, "NUM."}, {111, "NUM/"},
    {112, "F1"}, {113, "F2"}, {114, "F3"}, {115, "F4"}, {116, "F5"}, {117, "F6"},
    {118, "F7"}, {119, "F8"}, {120, "F9"}, {121, "F10"}, {122, "F11"}, {123, "F12"},
    {144, "NumLock"}, {145, "ScrollLock"},
    {186, ":"}, {187, ";"}, {188, ","}, {189, "-"}, {190, "."}, {191, "/"}, {192, "@"},
    {219, "["}, {220, "\\"}, {221, "]"}, {222, "^"}, {226, "\\"},
    {0, nullptr},
};
// clang-format on

// Index of the end entry, found by walking as the dialog does.
constexpr int key_table_end() {
  int i = 0;
  while (kKeyNameTable[i].name) ++i;
  return i;
}
// The array has a fixed size, so a forgotten row would leave zero-filled entries whose null name
// ends every walk early. This check turns that into a compile error.
static_assert(key_table_end() == KEY_NAME_COUNT);

}  // namespace

// The defaults pass through the same parse and store steps as values from the file, so kMainKeys
// is the one place to change them.
MAINWINDOWCONFIG DefaultMainWindowConfig() {
  MAINWINDOWCONFIG r{};
  for (int i = 0; i < static_cast<int>(std::size(kMainKeys)); ++i)
    store_main(r, i, ParseHexField(kMainKeys[i].def));
  return r;
}

RemoteKeyConfig DefaultRemoteKeyConfig() {
  RemoteKeyConfig r{};
  for (int i = 0; i < 8; ++i) r.*kRemoteFields[i] = kRemoteFallback[i];
  return r;
}

bool MainWindowConfigRead(const char* file, MAINWINDOWCONFIG& record) {
  for (int i = 0; i < static_cast<int>(std::size(kMainKeys)); ++i) {
    // Reading into a local leaves the field untouched when this key fails, while the keys before
    // it are already stored.
    std::uint32_t v = 0;
    if (!ReadConfigHex(file, kMainSection, kMainKeys[i].name, kMainKeys[i].def, v)) {
      DebugPrint("MainWindowConfigRead: %s empty\n", kMainKeys[i].name);
      return false;
    }
    store_main(record, i, v);
  }
  return true;
}

bool MainWindowConfigWrite(const char* file, const MAINWINDOWCONFIG& record) {
  // REQSETUP is always written as done: a fresh file (no MAIN) runs the
  // wizard once, a file the engine has written does not.
  const struct {
    const char* name;
    std::uint32_t value;
  } keys[] = {
      {"POSX", static_cast<std::uint32_t>(record.POSX)},
      {"POSY", static_cast<std::uint32_t>(record.POSY)},
      {"SHOW", record.SHOW ? 1u : 0u},
      {"REQSETUP", 0u},
  };
  // The batch is opened before the first write and committed after the last, so a failure inside
  // the loop returns without a commit. A null file name is replaced by an empty one for the batch.
  plat::ProfileWriteBatch batch(file ? file : "");
  for (const auto& k : keys) {
    if (!WriteConfigHex(file, kMainSection, k.name, k.value)) {
      DebugPrint("MainWindowConfigWrite: %s write error\n", k.name);
      return false;
    }
  }
  // Nothing reached the file: the first key is the first failed write.
  if (!batch.commit()) {
    DebugPrint("MainWindowConfigWrite: %s write error\n", keys[0].name);
    return false;
  }
  return true;
}

// The default text is zero, which the second loop treats as unset: if XMKEY comes back as 0 it
// becomes 100. A zero written in the file is replaced as well, so it cannot be used to switch a
// key off.
bool RemoteKeyConfigRead(const char* file, RemoteKeyConfig& record) {
  for (int i = 0; i < 8; ++i) {
    if (!ReadConfigHex(file, kRemoteSection, kRemoteKeys[i], "00000000",
                       record.*kRemoteFields[i])) {
      DebugPrint("RemoteKeyConfigRead: %s empty\n", kRemoteKeys[i]);
      return false;
    }
  }
  // This is a separate loop so that a failure at a later key returns before any fallback is filled
  // in.
  for (int i = 0; i < 8; ++i) {
    if (record.*kRemoteFields[i] == 0) record.*kRemoteFields[i] = kRemoteFallback[i];
  }
  return true;
}

// Codes are written as they stand, zeros included; a stored zero turns into the key's fallback at
// the next read.
bool RemoteKeyConfigWrite(const char* file, const RemoteKeyConfig& record) {
  plat::ProfileWriteBatch batch(file ? file : "");
  for (int i = 0; i < 8; ++i) {
    if (!WriteConfigHex(file, kRemoteSection, kRemoteKeys[i], record.*kRemoteFields[i])) {
      DebugPrint("RemoteKeyConfigWrite: %s write error\n", kRemoteKeys[i]);
      return false;
    }
  }
  if (!batch.commit()) {
    DebugPrint("RemoteKeyConfigWrite: %s write error\n", kRemoteKeys[0]);
    return false;
  }
  return true;
}

// The codes are handed over by position, minus before plus for X, Y, Z and A. REMOTEDLG_KEY_COUNT
// must not exceed the eight entries of kRemoteFields.
bool RemoteKeyConfigApply(const RemoteKeyConfig& record) {
  std::uint32_t keys[REMOTEDLG_KEY_COUNT];
  for (int i = 0; i < REMOTEDLG_KEY_COUNT; ++i) keys[i] = record.*kRemoteFields[i];
  RemoteDlg_SetKeys(keys);
  return true;
}

// The table is walked up to the null name instead of being indexed directly, so an index of 100 or
// more ends at nullptr and never reads outside the table.
const char* KeyNameAt(int index) {
  if (index < 0) return nullptr;
  for (int i = 0; kKeyNameTable[i].name; ++i) {
    if (i == index) return kKeyNameTable[i].name;
  }
  return nullptr;
}

// The 0 returned for a bad index is the same value RemoteKeyConfigRead treats as unset.
std::uint32_t KeyCodeAt(int index) {
  if (index < 0) return 0;
  for (int i = 0; kKeyNameTable[i].name; ++i) {
    if (i == index) return kKeyNameTable[i].code;
  }
  return 0;
}

// The walk stops before the end entry, so code 0 gives -1 and not the end entry's index. For
// example, 33 (PageUp) gives 9. Look up by code rather than name, since 220 and 226 share one
// name.
int KeyIndexOf(std::uint32_t code) {
  for (int i = 0; kKeyNameTable[i].name; ++i) {
    if (kKeyNameTable[i].code == code) return i;
  }
  return -1;
}

std::string EngineConfigFileName(std::string_view module_path) {
  return plat::replace_extension(module_path, "cfg");
}

// The path text is a temporary that lives until the end of this statement, so its pointer is valid
// only during the call.
void MakeConfigFileNames() { SetEngineConfigPath(EngineConfigFileName(plat::exe_path()).c_str()); }

EngineLanguage EngineLanguageFromLocale(const char* lc_all, const char* lc_messages,
                                        const char* lang) {
  // The first variable with text settles the result even when it is not Japanese: LC_ALL "C" with
  // LANG "ja_JP.UTF-8" gives LANG_NEUTRAL. Null and empty ones are passed over.
  for (const char* v : {lc_all, lc_messages, lang}) {
    // Only the first two characters are compared, in lower case, so "ja" and "ja_JP.UTF-8" both
    // match.
    if (v && *v) return std::strncmp(v, "ja", 2) == 0 ? LANG_JAPANESE : LANG_NEUTRAL;
  }
  return LANG_NEUTRAL;
}
