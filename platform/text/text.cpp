/*
 * Converts text between encodings, cuts it into lines, reads and replaces files, and parses and
 * prints numbers. The encoding conversions all run through iconv_convert, which either fails on
 * bad input or replaces it with '?'; text_file_encoding picks the decoder from the leading bytes.
 * The file functions check what a path names before opening it, and a write goes to a temporary
 * file that is renamed into place. The only state kept between calls is the counter that makes
 * temporary names unique.
 */
#include "platform/text/text.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace plat {
namespace {

// How a lossy conversion steps over input it cannot convert.
enum class Unit { Byte, Utf8, Utf16 };

// Length of the well-formed UTF-8 character at s (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when the bytes there are not one.
size_t utf8_char_length(const unsigned char* s, size_t left) {
  // The caller must pass at least one byte, since s[0] is read before left is looked at.
  const unsigned char c = s[0];
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 fall through to 0, as they could only start overlong forms. The special cases
  // narrow the second byte: for ED A0 80, hi is 0x9F, so A0 is refused and the surrogate counts as
  // malformed.
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c == 0xE0) n = 3, lo = 0xA0;
  else if (c == 0xED) n = 3, hi = 0x9F;
  else if (c >= 0xE1 && c <= 0xEF) n = 3;
  else if (c == 0xF0) n = 4, lo = 0x90;
  else if (c == 0xF4) n = 4, hi = 0x8F;
  else if (c >= 0xF1 && c <= 0xF3) n = 4;
  else return 0;
  // The length test comes first, so s[1] is not read when the character is cut short.
  if (left < n || s[1] < lo || s[1] > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  return n;
}

// One conversion through iconv. When lossy, input that cannot be converted
// becomes one '?' (the targets here are ASCII-compatible or UTF-16, where '?'
// is written as one unit) and the input steps over exactly that: one byte,
// one well-formed UTF-8 character that the target lacks (a malformed byte
// alone, so the line end after a bad lead byte stays), or one UTF-16 unit.
std::optional<std::string> iconv_convert(std::string_view in, const char* from, const char* to,
                                         bool lossy, Unit unit) {
  iconv_t cd = iconv_open(to, from);
  // This failure returns nullopt even when lossy; it is the only way a lossy call can do so.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string replacement = "?";
  // The explicit length is needed because the two-byte '?' contains a NUL, at which a plain
  // literal would end.
  if (std::strcmp(to, "UTF-16LE") == 0) replacement = std::string("?\0", 2);
  if (std::strcmp(to, "UTF-16BE") == 0) replacement = std::string("\0?", 2);
  std::string out;
  // Only a starting size: the loop enlarges the buffer when it fills up.
  out.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  bool ok = true;
  while (src_left > 0) {
    // iconv moves src and dst itself. After an error, src stands at the input that failed and
    // everything before it is already in out.
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      // resize may move the buffer, so the position is kept as an offset and dst is rebuilt from
      // it.
      size_t used = static_cast<size_t>(dst - out.data());
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dst_left = out.size() - used;
      continue;
    }
    if (!lossy) {
      ok = false;
      break;
    }
    // EILSEQ or EINVAL: replace and skip.
    size_t skip = 1;
    // In "\xE9\r\n" the byte E9 is not followed by a continuation byte, so the length is 0 and one
    // byte is skipped, keeping the line end. C3 A9 is well formed, so both bytes go and give a
    // single '?'.
    if (unit == Unit::Utf8) {
      skip = utf8_char_length(reinterpret_cast<const unsigned char*>(src), src_left);
      if (skip == 0) skip = 1;
    } else if (unit == Unit::Utf16) {
      // An odd byte at the end is skipped alone, so src_left cannot wrap below zero.
      skip = src_left < 2 ? src_left : 2;
    }
    src += skip;
    src_left -= skip;
    // The replacement is written past iconv, so its room has to be checked here; E2BIG does not
    // cover it.
    if (dst_left < replacement.size()) {
      size_t used = static_cast<size_t>(dst - out.data());
      out.resize(out.size() * 2 + 16);
      dst = out.data() + used;
      dst_left = out.size() - used;
    }
    std::memcpy(dst, replacement.data(), replacement.size());
    dst += replacement.size();
    dst_left -= replacement.size();
    // Puts the descriptor back into its initial state before converting what follows the skipped
    // input.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(static_cast<size_t>(dst - out.data()));
  return out;
}

}  // namespace

std::optional<std::string> cp932_to_utf8(std::string_view s) {
  return iconv_convert(s, "CP932", "UTF-8", false, Unit::Byte);
}
std::optional<std::string> utf8_to_cp932(std::string_view s) {
  return iconv_convert(s, "UTF-8", "CP932", false, Unit::Utf8);
}
std::string cp932_to_utf8_lossy(std::string_view s) {
  return iconv_convert(s, "CP932", "UTF-8", true, Unit::Byte).value_or(std::string());
}
std::string utf8_to_cp932_lossy(std::string_view s) {
  return iconv_convert(s, "UTF-8", "CP932", true, Unit::Utf8).value_or(std::string());
}
// Converting UTF-8 to itself uses iconv as a validator: good characters are copied and malformed
// bytes take the lossy path.
std::string utf8_lossy(std::string_view s) {
  return iconv_convert(s, "UTF-8", "UTF-8", true, Unit::Utf8).value_or(std::string());
}

std::optional<std::u16string> utf8_to_utf16(std::string_view s) {
  auto bytes = iconv_convert(s, "UTF-8", "UTF-16LE", false, Unit::Utf8);
  if (!bytes) return std::nullopt;
  // Each unit is built from its low byte and then its high byte, whatever the host's byte order:
  // 5E 97 gives 0x975E. The casts to unsigned char keep bytes above 0x7F from being sign-extended.
  std::u16string out(bytes->size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>((*bytes)[2 * i]) |
                                   (static_cast<unsigned char>((*bytes)[2 * i + 1]) << 8));
  return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view s) {
  std::string bytes(s.size() * 2, '\0');
  for (size_t i = 0; i < s.size(); ++i) {
    bytes[2 * i] = static_cast<char>(s[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(s[i] >> 8);
  }
  return iconv_convert(bytes, "UTF-16LE", "UTF-8", false, Unit::Utf16);
}

TextEncoding text_file_encoding(std::string_view b) {
  auto starts = [&](const char* bom, size_t n) { return b.size() >= n && std::memcmp(b.data(), bom, n) == 0; };
  if (starts("\xEF\xBB\xBF", 3)) return TextEncoding::Utf8Bom;
  if (starts("\xFF\xFE", 2)) return TextEncoding::Utf16LeBom;
  if (starts("\xFE\xFF", 2)) return TextEncoding::Utf16BeBom;
  // The content is not examined further, so UTF-8 without a mark is taken as CP932 too.
  return TextEncoding::Cp932;
}

std::string decode_text_file(std::string_view b) {
  switch (text_file_encoding(b)) {
    case TextEncoding::Utf8Bom:
      return utf8_lossy(b.substr(3));
    case TextEncoding::Utf16LeBom:
      return iconv_convert(b.substr(2), "UTF-16LE", "UTF-8", true, Unit::Utf16).value_or(std::string());
    case TextEncoding::Utf16BeBom:
      return iconv_convert(b.substr(2), "UTF-16BE", "UTF-8", true, Unit::Utf16).value_or(std::string());
    case TextEncoding::Cp932:
      break;
  }
  return cp932_to_utf8_lossy(b);
}

std::string encode_text_file(std::string_view utf8, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8Bom:
      return "\xEF\xBB\xBF" + utf8_lossy(utf8);
    case TextEncoding::Utf16LeBom:
      // iconv writes no mark when the target names its byte order, so it is added here.
      return "\xFF\xFE" + iconv_convert(utf8, "UTF-8", "UTF-16LE", true, Unit::Utf8).value_or(std::string());
    case TextEncoding::Utf16BeBom:
      return "\xFE\xFF" + iconv_convert(utf8, "UTF-8", "UTF-16BE", true, Unit::Utf8).value_or(std::string());
    case TextEncoding::Cp932:
      break;
  }
  return utf8_to_cp932_lossy(utf8);
}

// The returned line is a view into the reader's text and is valid only as long as that text is.
bool LineReader::next(std::string_view& line) {
  if (pos_ >= text_.size()) return false;
  size_t end = pos_;
  while (end < text_.size() && text_[end] != '\r' && text_[end] != '\n') ++end;
  line = text_.substr(pos_, end - pos_);
  // Only CR followed by LF counts as one end. "a\n\rb" therefore gives "a", "" and "b". After
  // "a\r\n", pos_ equals the size and the next call returns false.
  if (end < text_.size()) {
    if (text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n')
      end += 2;
    else
      end += 1;
  }
  pos_ = end;
  ++line_no_;
  return true;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  LineReader r(text);
  std::string_view l;
  while (r.next(l)) lines.emplace_back(l);
  return lines;
}

std::string join_crlf(const std::vector<std::string>& lines) {
  std::string out;
  size_t n = 0;
  for (const auto& l : lines) n += l.size() + 2;
  out.reserve(n);
  for (const auto& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

namespace {

// The kernel's own file systems: views of the kernel, not files.
bool kernel_file_system(unsigned long type) {
  switch (type) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
    case 0x62656570:  // configfs
    case 0xcafe4a11:  // bpf
    case 0x6165676c:  // pstore
    case 0xde5e81e4:  // efivarfs
    case 0x1cd1:      // devpts
    case 0x42494e4d:  // binfmt_misc
      return true;
    default:
      return false;
  }
}

bool on_kernel_file_system(const std::string& path) {
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return true;  // unknown: not a place for files
  return kernel_file_system(static_cast<unsigned long>(fs.f_type));
}

}  // namespace

bool plain_file(const std::string& path) {
  // stat follows links, so the type checked is that of the link's target.
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !on_kernel_file_system(path);
}

bool plain_file_target(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode) && !on_kernel_file_system(path);
  // Only a missing name may become a new file; other errors, such as a denied folder, refuse the
  // path.
  if (errno != ENOENT) return false;
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash + 1 == path.size()) return false;  // a folder's name
  // The folder that would hold the file: "f.txt" gives ".", "/f.txt" gives "/" and "/a/f.txt"
  // gives "/a".
  return plain_folder(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
}

bool plain_folder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !on_kernel_file_system(path);
}

bool read_file(const std::string& path, std::string& bytes, std::size_t max_bytes) {
  if (!plain_file(path)) return false;
  // Not blocking even if the name was swapped for a pipe since the look.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  struct statfs fs {};
  // Repeats the checks on the descriptor, which stays with the opened file whatever the path names
  // by now.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fstatfs(fd, &fs) != 0 ||
      kernel_file_system(static_cast<unsigned long>(fs.f_type))) {
    ::close(fd);
    return false;
  }
  // Until here a failure leaves the caller's bytes untouched; a later one leaves what was read so
  // far.
  bytes.clear();
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // Tested before appending, so bytes never grows past max_bytes; a file of exactly that size
    // still passes.
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
      ok = false;
      break;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

bool write_file_atomic(const std::string& path, std::string_view bytes) {
  // A rename over a device or a pipe would replace it, and a kernel file takes no file.
  if (!plain_file_target(path)) return false;
  // One temporary per call: two threads saving the same file must not share it.
  static std::atomic<unsigned> serial{0};
  // The temporary lies in the target's folder because rename cannot cross file systems. The
  // process id separates programs, the serial separates calls.
  std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(serial.fetch_add(1));
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The order matters: fflush hands the data to the kernel, fsync to the disk, and only then may
  // the rename expose it. Each call stands left of && so that it runs even after a failure; fclose
  // must always release f.
  ok = (std::fflush(f) == 0) && ok;
  ok = (::fsync(::fileno(f)) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

std::string_view trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

// Folds ASCII letters only ('A' 65 + 32 = 'a' 97); all other bytes must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool parse_double(std::string_view text, double& value) {
  std::string_view t = trim(text);
  // from_chars does not accept a leading plus sign.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  // ec catches "1e999", the end pointer catches "1,5", which stops at the comma, and isfinite
  // catches "nan" and "inf", which from_chars accepts. value changes only on success.
  if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool parse_int(std::string_view text, long long& value) {
  std::string_view t = trim(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  long long v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 10);
  if (ec != std::errc() || p != t.data() + t.size()) return false;
  value = v;
  return true;
}

std::string format_fixed(double value, int decimals) {
  // The largest double has 309 digits before the point, so with sign and point 89 decimals still
  // fit. A result that does not fit comes back as "0".
  char buf[400];
  if (!std::isfinite(value)) value = 0;
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "0";
  // -0.0001 with 3 decimals arrives as "-0.000" and loses its sign; "-12.5" holds other digits and
  // keeps it.
  std::string s(buf, p);
  // "-0.000" reads as zero; print it as zero.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

std::string format_double(double value) {
  char buf[64];
  // Unlike format_fixed, this prints non-finite values as "inf" or "nan", which parse_double
  // refuses.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return "0";
  return std::string(buf, p);
}

}  // namespace plat
