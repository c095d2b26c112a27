// utils - text, number, folder and colour helpers shared by the whole
// operator program.
//
// Free functions without state, except the two per-colour flag tables of the
// drawing view. Numbers go through the framework's locale-free conversions, so
// files read and write the same under every user locale. Names that end up in
// comma-separated records (tap names in cutting conditions and job lines) are
// cleaned here so they can never shift the fields that follow them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// ---- text fields and values -------------------------------------------------

// first = text before the first separator; text keeps what follows it. Without
// a separator first = the whole text and text becomes empty.
void SplitAtSeparator(std::string& text, char separator, std::string& first);

// The next comma-separated field, trimmed; an empty field gives def.
void NextField(std::string& text, std::string_view def, std::string& field);

bool TextToBool(std::string_view text);  // "TRUE" in any letter case
std::string BoolToText(bool flag);       // "TRUE" / "FALSE"
int BoolToInt(bool flag);
bool IsNonZero(long long value);

// "0.000", except that a value which would print as zero is written in full
// ("0.0004"): in the tap table and in item lines a zero step means "none given".
std::string NonZeroToText(double value);

// "0.000" with a "+" in front unless the text begins with "-".
std::string FormatSignedValue(double value);

// Lenient reader for edit boxes: 0.0 for anything that is not a plain decimal
// number (digits, one '.', an optional leading '-' or '+').
double StrToFloatChecked(std::string_view text);

// "0.000", with a point whatever the user's locale.
std::string FormatMm(double v);

// Cut toward zero into 32 bits, saturating (NaN gives 0): the speed and the
// delay of the settings, micrometres of a posted value.
std::int32_t TruncToInt32(double v);

// "1時間2分5秒"; negative counts read as 0.
std::string SecondsToText(long long seconds);

// Axis words "X1.5 Y-2": sets the axes named, leaves the others. A malformed
// number (or a bare letter) throws EConvertError.
void ParseAxisWords(std::string_view text, double& x, double& y, double& z);

// Cuts UTF-8 text so that its CP932 form has at most max_bytes bytes, never
// splitting a double-byte character; characters without a CP932 form become '?'.
std::string CutToAnsi(std::string_view utf8, std::size_t max_bytes);

// A tap or thread name as it may enter a cutting condition: at most 64 bytes of
// CP932, and without ',' '*' or control characters, which would break the
// comma-separated records the name is written into.
std::string CleanTapName(std::string_view name);
inline constexpr std::size_t kTapNameMaxBytes = 64;

// ---- folders and files ------------------------------------------------------

std::string GetTemplateDir();  // program folder + "/Template"
std::string GetOcdConfDir();   // program folder + "/ocdconf"
void EnsureFolder(const std::string& path);  // creates it when missing; result not checked
std::string GetTempDir();      // $TMPDIR or /tmp, without a trailing separator
// "<temp>/quoXXXX.TMP"; forms the name only, creates no file.
std::string MakeTempFileName();

// ---- colours ----------------------------------------------------------------

using TColor = std::uint32_t;  // 0x00BBGGRR

constexpr TColor RGBColor(unsigned r, unsigned g, unsigned b) {
  return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}
constexpr unsigned ColorR(TColor c) { return c & 0xFF; }
constexpr unsigned ColorG(TColor c) { return (c >> 8) & 0xFF; }
constexpr unsigned ColorB(TColor c) { return (c >> 16) & 0xFF; }

TColor AciToColor(int index);     // DXF colour index to display colour
TColor LightenColor(TColor colour);

// The view's per-colour flags. Colours outside 0..255 (a hand-edited job) read
// as selectable and visible, so an item never vanishes unseen; setting their
// flags does nothing.
void SetColourSelectable(int colour, bool flag);
bool IsColourSelectable(int colour);
void SetColourVisible(int colour, bool flag);
bool IsColourVisible(int colour);
bool IsColourPickable(int colour);

// ---- computation ------------------------------------------------------------

// Z feed of a helical descent of depth at pitch per turn on a circle of radius
// at the XY feed; 0 when the depth is 0 or the inputs give no finite feed.
double HelicalZFeed(double radius, double depth, double pitch, double feed);
