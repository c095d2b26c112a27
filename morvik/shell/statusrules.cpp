// statusrules - integer arithmetic in 64 bits throughout, so no snapshot the
// window copies (a stale ring size, INT_MIN positions) can make a text or
// the bar's width overflow.
#include "morvik/shell/statusrules.h"

#include <cstdio>

#include "morvik/shell/engconfig.h"
#include "morvik/shell/shellstrings.h"
#include "platform/text/text.h"

std::string StatusPositionText(std::int32_t um) {
  const std::int64_t v = um;
  // In 32 bits the negation of INT_MIN would overflow; here it gives 2147483648.
  const std::int64_t mag = v < 0 ? -v : v;
  char buf[40];
  // Integer division turns -500 / 1000 into 0, which has no sign and would print as +0, so this
  // range gets its minus as literal text. From -1000 down the quotient carries it: -1500 gives -1
  // and 500, "   -1.500[mm]".
  if (v < 0 && v > -1000)
    std::snprintf(buf, sizeof buf, "   -0.%03d[mm]", static_cast<int>(mag));
  else
    std::snprintf(buf, sizeof buf, "%+5lld.%03d[mm]", static_cast<long long>(v / 1000),
                  static_cast<int>(mag % 1000));
  return buf;
}

std::string StatusSpindleText(std::uint32_t word, const char* none_text) {
  // Tested before the cast, which would show the marker as a huge negative speed.
  if (word == 0x80000000u) return none_text;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%6d[RPM]", static_cast<std::int32_t>(word));
  return buf;
}

std::string StatusInterruptText(std::uint32_t rate_hz) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%6d[Hz]", static_cast<std::int32_t>(rate_hz));
  return buf;
}

int StatusBufferBarWidth(std::uint32_t size, std::uint32_t free_bytes) {
  if (size == 0) return 0;
  const std::uint64_t f = free_bytes > size ? size : free_bytes;
  // The free share is rounded down, so the used share is rounded up: 999 free of 1000 gives 90 -
  // 89 = 1 pixel. The bar vanishes only when the whole ring is free.
  return STATUS_BAR_WIDTH - static_cast<int>(STATUS_BAR_WIDTH * f / size);
}

TrayIcon TrayIconFor(bool enabled, bool online, std::uint32_t alarm_bits) {
  // Disabled outranks the rest, so alarm bits do not show in this state.
  if (!enabled) return TrayIcon::Disable;
  if (online) return alarm_bits ? TrayIcon::RunAlarm : TrayIcon::Run;
  return alarm_bits ? TrayIcon::StandbyAlarm : TrayIcon::Standby;
}

const char* TrayIconName(TrayIcon icon) {
  switch (icon) {
    case TrayIcon::Disable: return "IDI_SMALL_DISABLE";
    case TrayIcon::Standby: return "IDI_SMALL_SATNDBY";
    case TrayIcon::Run: return "IDI_SMALL_RUN";
    case TrayIcon::StandbyAlarm: return "IDI_SMALL_SATNDBY_ALM";
    case TrayIcon::RunAlarm: return "IDI_SMALL_RUN_ALM";
  }
  return "";
}

std::optional<int> StatusWindowX(std::int32_t posx, int width, int screen_width, int frame_width) {
  if (posx == static_cast<std::int32_t>(0x80000000u)) return std::nullopt;
  std::int64_t x = posx;
  if (x >= screen_width) x = screen_width - width;
  // With width 300 and frame width 4, x = -296 puts the right edge at 4 and is moved to 0, while
  // -295 stays.
  if (x + width <= frame_width) x = 0;
  return static_cast<int>(x);
}

std::optional<int> StatusWindowY(std::int32_t posy, int height, int screen_height) {
  if (posy == static_cast<std::int32_t>(0x80000000u)) return std::nullopt;
  std::int64_t y = posy;
  if (y >= screen_height) y = screen_height - height;
  // Runs after the far-edge step and also catches its result: a window 1200 high on a screen of
  // 1080 gets -120 there and 0 here.
  if (y <= 0) y = 0;
  return static_cast<int>(y);
}

StatusWindowPos StatusWindowStoredPos(StatusWindowPos held, bool known, int frame_x, int frame_y,
                                      bool at_system_place) {
  if (!known) return held;
  // Both coordinates must be unset; with just one of them set, the real frame position is stored.
  if (at_system_place && held.posx == MAINWINDOW_POS_UNSET && held.posy == MAINWINDOW_POS_UNSET) return held;
  return {frame_x, frame_y};
}

namespace {

// The first n characters of UTF-8 text.
std::string cut_chars(const std::string& s, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // continuation byte
    // Cuts at the lead byte of character n + 1. For "aあb" and n = 2, the b at byte 4 is the third
    // character, so the first 4 bytes are returned.
    if (chars++ == n) return s.substr(0, i);
  }
  return s;
}

// Building a std::string from null is undefined, so a missing text becomes an empty one.
std::string text_or_empty(unsigned id) {
  const char* s = ShellStringText(id);
  return s ? s : "";
}

}  // namespace

Balloon CutBalloon(Balloon b) {
  b.title = cut_chars(b.title, 63);
  b.text = cut_chars(b.text, 255);
  return b;
}

Balloon EngineErrorBalloon(std::intptr_t code) {
  Balloon b;
  b.error_icon = true;
  if (code == 1) {
    b.title = text_or_empty(IDS_ERROR_TITLE);
    b.text = text_or_empty(IDS_DRIVER_FAILED);
  } else if (code == 2) {
    b.title = text_or_empty(IDS_ERROR_TITLE);
    b.text = text_or_empty(IDS_DRIVER_VERSION);
  } else {
    // Other codes are shown as their low 32 bits in hex: 5 reads "code 00000005" and -1 reads
    // "code FFFFFFFF".
    char buf[32];
    std::snprintf(buf, sizeof buf, "code %08X", static_cast<unsigned>(code));
    b.title = "Morvik error";
    b.text = buf;
  }
  return CutBalloon(b);
}

Balloon EngineDisabledBalloon() {
  return CutBalloon({text_or_empty(IDS_DRIVER_UNUSABLE), text_or_empty(IDS_DRIVER_COMM), false});
}

bool TrayConfigItemsEnabled(bool online, bool jog_open) { return !online && !jog_open; }

// The command itself plays no part: an open modal dialog refuses them all alike.
bool ShellCommandAllowed(ShellCommand, bool modal_open) { return !modal_open; }

bool ReportTargetUsable(const std::string& path) { return plat::plain_file_target(path); }
