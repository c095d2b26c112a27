// sfcread - reads an SXF drawing (feature-comment text, ".SFC") into the
// drawing item list, or only lists its layer names.
//
// TSFCREAD looks only at feature lines: '#', an id, '=', the feature name and
// its quoted parameters in parentheses. The file is decoded to characters
// before it is scanned, so a CP932 trail byte 0x5C (as in 表 or ソ) is never
// taken for the backslash escape. It is parsed once into a list of features;
// a first walk over the list decides which of the file's layers are selected,
// a second one turns lines, polylines, circles, arcs and texts (stroked
// through TFONTLINE) into items. Then the drawing is mirrored or turned like
// a DXF drawing and its bounds and centre are worked out.
//
// The file is outside input: a number that does not parse ends the reading
// and keeps the items read so far (error flag -1), and so does a file that
// ends inside a feature, after the features before it; a polyline uses only
// the points actually given, whatever its count says; a text without an
// advance draws nothing; text and polylines are capped, and no item carries
// a value that overflowed to infinity.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorin/import/dxfitem.h"
#include "quorin/import/dxfread.h"
#include "quorin/import/font.h"
#include "quorin/import/importread.h"

// The feature lines of a file, in file order, stored compactly: every name
// and parameter in one character buffer, so a file of many tiny features
// costs little more than its own size.
class TSFCFEATURES {
 public:
  class Feature {
   public:
    std::string_view Name() const;  // ASCII letters in lower case
    std::size_t ParamCount() const;
    std::string_view Param(std::size_t k) const;  // empty beyond the last

   private:
    friend class TSFCFEATURES;
    Feature(const TSFCFEATURES& list, std::size_t i) : list_(&list), i_(i) {}
    const TSFCFEATURES* list_;
    std::size_t i_;
  };

  std::size_t Count() const noexcept { return first_.size(); }
  Feature operator[](std::size_t i) const { return Feature(*this, i); }
  // The text ended inside a feature (its '#' seen, its ')' not): an
  // interrupted copy, whose last feature is missing.
  bool CutOff() const noexcept { return cutoff_; }

 private:
  friend class TSFCREAD;
  std::string_view String(std::size_t j) const;

  std::string chars_;
  std::vector<std::uint32_t> ends_;    // end of every string in chars_
  std::vector<std::uint32_t> first_;   // per feature: its name's string
  std::vector<std::uint8_t> nparams_;  // per feature: parameters after the name
  bool cutoff_ = false;
};

class TSFCREAD : public TIMPORTREAD {
 public:
  static constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;  // larger files are refused
  static constexpr std::size_t kMaxParameters = 16;
  static constexpr std::size_t kMaxFonts = 256;
  static constexpr std::size_t kMaxPolylinePoints = std::size_t{1} << 20;
  static constexpr std::size_t kMaxTextBytes = TDXFREAD::kMaxTextBytes;
  static constexpr std::size_t kMaxTextStrokes = TDXFREAD::kMaxTextStrokes;

  using Feature = TSFCFEATURES::Feature;

  TSFCREAD() = default;
  ~TSFCREAD() override { EndThread(); }

  // Inputs besides the shared ones.
  // Collect the layer names only. Like the DXF layer scan, a listing run
  // posts nothing, not even the finished message: its caller waits for the
  // thread to end, and the names are final by then.
  bool listing = false;
  std::vector<std::string> layers;  // selected layer names
  std::string fontfile;             // the stroke-font file
  bool useoutline = false;          // use the system font's outlines, not the file
  bool ignorecolor = false;         // every item gets colour 0
  bool reverse = false;             // mirror left to right
  int angle = 0;                    // rotation index: 0, 90, 180, 270 degrees

  // Outputs besides the shared ones.
  std::vector<std::string> layernames;  // listing mode

  void Execute() override;
  // The same on file contents already in memory (tests, fuzzing).
  void ExecuteBytes(std::string_view bytes);

  // The feature lines of decoded text, in file order.
  static TSFCFEATURES ParseFeatures(std::string_view text);
  // SXF colour number to drawing colour.
  static std::int32_t MapColour(long long sxfcolour) noexcept;

 private:
  void Run(std::string_view bytes, bool readable);
  void Items(const TSFCFEATURES& features);
  bool Dispatch(const Feature& f);
  bool LayerSelected(long long layer) const noexcept;
  bool Text(const Feature& f, std::int32_t colour);
  void EmitLine(std::int32_t colour, double x1, double y1, double x2, double y2);

  std::vector<bool> selected_;
  std::vector<std::string> fonts_;
  std::unique_ptr<TFONTLINE> font_;
  std::size_t textstrokes_ = 0;
};
