// cmdparse - the field parsers of the command protocol: decimal
// millimetres, short hex fields and hex-encoded texts. Every parser reads
// what it is given without trusting it: a bad digit counts as zero and a
// value beyond 32 bits is clamped.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "morvik/core/cmdserver.h"

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

std::uint32_t parse_hex_n(const char* s, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n && s && s[i]; ++i) v = (v << 4) | static_cast<std::uint32_t>(hex_digit(s[i]));
  return v;
}

}  // namespace

// ---- field parsers ----------------------------------------------------------------

std::int32_t ParseMillimetres(const char* s) {
  if (!s) return 0;
  std::int64_t sign = 1;
  while (*s && !(*s >= '0' && *s <= '9') && *s != '.') {
    if (*s == '-') sign = -1;
    else if (*s == '+') sign = 1;
    ++s;
  }
  std::int64_t whole = 0;
  for (; *s && *s != '.'; ++s)
    if (*s >= '0' && *s <= '9' && whole <= 0x7FFFFFFF) whole = whole * 10 + (*s - '0');
  std::int64_t frac = 0;
  int places = 0;
  if (*s == '.') {
    ++s;
    for (; places < 3 && *s >= '0' && *s <= '9'; ++s, ++places) frac = frac * 10 + (*s - '0');
  }
  for (; places < 3; ++places) frac *= 10;
  const std::int64_t v = (whole * 1000 + frac) * sign;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

std::uint32_t ParseHex4(const char* s) { return parse_hex_n(s, 4); }
std::uint32_t ParseHex2(const char* s) { return parse_hex_n(s, 2); }

char16_t* DecodeHexUtf16(const char* s) {
  const std::size_t n = s ? std::strlen(s) / 4 : 0;
  char16_t* out = new (std::nothrow) char16_t[n + 1];
  if (!out) return nullptr;
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char16_t>(ParseHex4(s + 4 * i));
  out[n] = 0;
  return out;
}

char* DecodeHexBytes(const char* s) {
  const std::size_t n = s ? std::strlen(s) / 2 : 0;
  char* out = new (std::nothrow) char[n + 1];
  if (!out) return nullptr;
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(ParseHex2(s + 2 * i));
  out[n] = '\0';
  return out;
}
