// text - character sets, lines and numbers as the system's Windows files have them.
//
// The system's text files are CP932 unless they start with a byte-order mark,
// and its Windows text files end lines with CR LF. Inside the program all text
// is UTF-8. Numbers are parsed and printed without the C locale, so a user's
// locale (a German decimal comma, say) changes nothing in files or protocol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Exact conversions: nullopt when the input is not valid in its encoding or a
// character has no equivalent in the target.
std::optional<std::string> cp932_to_utf8(std::string_view cp932);
std::optional<std::string> utf8_to_cp932(std::string_view utf8);
std::optional<std::u16string> utf8_to_utf16(std::string_view utf8);
std::optional<std::string> utf16_to_utf8(std::u16string_view utf16);

// Lossy variants for display and files: each undecodable byte and each
// unrepresentable character becomes one '?'; everything after it is kept.
std::string cp932_to_utf8_lossy(std::string_view cp932);
std::string utf8_to_cp932_lossy(std::string_view utf8);
// Valid UTF-8 with each malformed byte replaced by '?'.
std::string utf8_lossy(std::string_view utf8);

// How a text file is stored: CP932 without a mark, or Unicode behind its
// byte-order mark.
enum class TextEncoding { Cp932, Utf8Bom, Utf16LeBom, Utf16BeBom };
TextEncoding text_file_encoding(std::string_view bytes);

// Decodes a whole text file to UTF-8 (valid, lossily): UTF-8 BOM, UTF-16
// LE/BE BOM, else CP932. The BOM itself is dropped.
std::string decode_text_file(std::string_view bytes);
// The reverse, mark included, so a file is written back as it was stored.
std::string encode_text_file(std::string_view utf8, TextEncoding encoding);

// Splits text into lines at CR LF, LF or a lone CR. A final line end does not
// start another (empty) line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool next(std::string_view& line);
  std::size_t line_number() const { return line_no_; }  // 1-based, of the last line returned

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_no_ = 0;
};

std::vector<std::string> split_lines(std::string_view text);

// Each line followed by CR LF.
std::string join_crlf(const std::vector<std::string>& lines);

// A regular file (a link to one counts) outside the kernel's file systems
// (/proc, /sys and the like), whose files only look regular: /proc/kmsg
// blocks its reader until the kernel has something to say. Devices, pipes
// and sockets would hang or change something on their first open or read.
bool plain_file(const std::string& path);
// An existing folder outside the kernel's file systems.
bool plain_folder(const std::string& path);
// Where a file may be written: a plain file, or a new name in an existing
// folder outside the kernel's file systems.
bool plain_file_target(const std::string& path);

// Reads a whole plain file; false when it is none, cannot be opened or is
// larger than max_bytes. Anything else is never opened.
bool read_file(const std::string& path, std::string& bytes, std::size_t max_bytes = 256u << 20);

// Writes to a temporary file beside the target and renames it over the
// target, so a failed write never loses the old file; false (nothing
// written) when the target is no plain_file_target.
bool write_file_atomic(const std::string& path, std::string_view bytes);

// Locale-free numbers. Leading and trailing blanks (space, tab) are allowed;
// anything else left over fails. Non-finite doubles fail.
bool parse_double(std::string_view text, double& value);
bool parse_int(std::string_view text, long long& value);

// Fixed notation with the given number of decimals ("0.000" style); "-0.000"
// is printed as "0.000".
std::string format_fixed(double value, int decimals);
// Shortest text that reads back as the same double.
std::string format_double(double value);

std::string_view trim(std::string_view text);
bool iequals(std::string_view a, std::string_view b);

}  // namespace plat
