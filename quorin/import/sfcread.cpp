// sfcread - the SXF reader; see sfcread.h.
#include "quorin/import/sfcread.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "platform/text/text.h"
#include "quorin/import/drawtransform.h"
#include "quorin/model/polypoint.h"

namespace {

// Thrown by Real and PointList and caught in Dispatch, so a bad number deep inside a feature needs
// no error path of its own.
struct BadNumber {};

double Real(std::string_view s) {
  double v;
  if (!plat::parse_double(s, v)) throw BadNumber{};
  return v;
}

// Layer, colour, font and flag numbers; "1.0" is read as 1.
long long Int(std::string_view s) {
  long long i;
  if (plat::parse_int(s, i)) return i;
  const double d = Real(s);
  // Truncates toward zero, so "2.9" gives 2. The clamp must come before the cast, because
  // converting a double outside the range of long long is undefined.
  return static_cast<long long>(std::clamp(std::trunc(d), -9.0e18, 9.0e18));
}

std::string_view Param(const TSFCREAD::Feature& f, std::size_t i) { return f.Param(i); }

// Up to n numbers of a point list "(a,b,c)".
std::vector<double> PointList(std::string_view s, std::size_t n) {
  s = plat::trim(s);
  if (!s.empty() && s.front() == '(') s.remove_prefix(1);
  if (!s.empty() && s.back() == ')') s.remove_suffix(1);
  std::vector<double> out;
  // The count is tested before the next number is parsed, so text past the n-th number is not
  // looked at: "(1,2,x)" with n = 2 gives 1 and 2.
  while (out.size() < n && !s.empty()) {
    std::size_t comma = s.find(',');
    std::string_view v = s.substr(0, comma);
    double d;
    if (!plat::parse_double(v, d)) throw BadNumber{};
    out.push_back(d);
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return out;
}

// A point beyond any machine is left out, so neither the bounds nor the
// mirror and turn that work within them can overflow.
constexpr double kMaxCoordMm = 1.0e9;

bool Finite(std::initializer_list<double> v) noexcept {
  // The isfinite test is needed beside the limit: a NaN compares false with everything and would
  // pass the magnitude test alone.
  for (double d : v)
    if (!std::isfinite(d) || std::fabs(d) > kMaxCoordMm) return false;
  return true;
}

}  // namespace

// Strings lie end to end, so each begins where the one before it ends: with ends_ 12, 13, 14,
// string 1 is the single character at 12. The substr is taken on a view, since chars_.substr would
// return a temporary and leave the result dangling. The view lasts only as long as the list.
std::string_view TSFCFEATURES::String(std::size_t j) const {
  const std::size_t from = j == 0 ? 0 : ends_[j - 1];
  return std::string_view(chars_).substr(from, ends_[j] - from);
}

std::string_view TSFCFEATURES::Feature::Name() const { return list_->String(list_->first_[i_]); }
std::size_t TSFCFEATURES::Feature::ParamCount() const { return list_->nparams_[i_]; }
std::string_view TSFCFEATURES::Feature::Param(std::size_t k) const {
  // The name is the feature's first string and its parameters follow it, hence the + 1.
  return k < ParamCount() ? list_->String(list_->first_[i_] + 1 + k) : std::string_view();
}

TSFCFEATURES TSFCREAD::ParseFeatures(std::string_view text) {
  // A feature passes from Id to Name at '=', to Params at '(' and back to Wait at ')'. Other text
  // met in Wait is ignored.
  enum class State { Wait, Id, Name, Params } state = State::Wait;
  TSFCFEATURES out;
  // The feature being read is appended in place and dropped again when it
  // never reaches its ')'.
  std::size_t markchars = 0, markends = 0, nparams = 0;
  bool quoted = false, escaped = false;
  // The marks hold the buffer sizes after the last completed feature, so cutting back to them
  // removes exactly the unfinished one.
  auto drop = [&] {
    out.chars_.resize(markchars);
    out.ends_.resize(markends);
  };
  auto keep = [&](char c) {
    if (state == State::Name)
      out.chars_ += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    else if (state == State::Params && nparams < kMaxParameters)
      out.chars_ += c;  // the id is not used
  };
  // Parameters past the limit are neither counted nor stored, which also keeps the count within
  // its 8-bit field.
  auto endparam = [&] {
    if (nparams < kMaxParameters) {
      out.ends_.push_back(static_cast<std::uint32_t>(out.chars_.size()));
      ++nparams;
    }
  };
  for (char c : text) {
    // The order of these tests matters. An escaped character is kept before anything else sees it,
    // so an escaped quote does not close the string, and quoted text is kept before blanks, '#',
    // ',' and ')' get their special meaning.
    if (escaped) {
      keep(c);
      escaped = false;
      continue;
    }
    if (c == '\\') {
      escaped = true;
      continue;
    }
    if (quoted) {
      if (c == '\'')
        quoted = false;
      else
        keep(c);
      continue;
    }
    if (c == '\'') {
      quoted = true;
      continue;
    }
    if (static_cast<unsigned char>(c) <= 0x20) continue;  // blanks and control characters
    // An unquoted '#' starts a new feature in every state, so a feature that lost its ')' costs
    // only itself.
    if (c == '#') {
      drop();
      state = State::Id;
      continue;
    }
    switch (state) {
      case State::Wait:
        break;
      case State::Id:
        if (c == '=') state = State::Name;
        break;
      case State::Name:
        if (c == '(') {
          out.ends_.push_back(static_cast<std::uint32_t>(out.chars_.size()));
          nparams = 0;
          state = State::Params;
        } else {
          keep(c);
        }
        break;
      case State::Params:
        if (c == ',') {
          endparam();
        } else if (c == ')') {
          // The last parameter has no comma after it and is closed here. "a(1,2)" therefore has
          // two parameters and "a()" has one empty one.
          endparam();
          out.first_.push_back(static_cast<std::uint32_t>(markends));
          out.nparams_.push_back(static_cast<std::uint8_t>(nparams));
          // Moving the marks makes the feature permanent: a later drop can no longer reach it.
          markchars = out.chars_.size();
          markends = out.ends_.size();
          state = State::Wait;
        } else {
          keep(c);
        }
        break;
    }
  }
  out.cutoff_ = state != State::Wait;
  drop();
  return out;
}

std::int32_t TSFCREAD::MapColour(long long c) noexcept {
  static constexpr std::int32_t kMap[9] = {0, 8, 1, 3, 5, 2, 6, 4, 7};
  // Numbers 0 to 8 go through the table and higher ones pass unchanged: 4 becomes 5, 20 stays 20,
  // 300 becomes 255 and -3 becomes 0.
  c = std::clamp<long long>(c, 0, 255);
  return c <= 8 ? kMap[c] : static_cast<std::int32_t>(c);
}

void TSFCREAD::Execute() {
  std::string bytes;
  const bool readable = ReadFile(bytes, kMaxFileBytes);
  Run(bytes, readable);
}

void TSFCREAD::ExecuteBytes(std::string_view bytes) { Run(bytes, true); }

// The error flag is final before the finished message: the window reads it
// as soon as the message arrives.
void TSFCREAD::Run(std::string_view bytes, bool readable) {
  // From here on the flag is only ever set to -1, so an unreadable file stays an error whatever
  // the parse makes of its bytes.
  error = readable ? 0 : -1;
  ResetBounds();
  try {
    const TSFCFEATURES features = ParseFeatures(plat::decode_text_file(bytes));
    // An interrupted copy lost its last feature: what came before is kept,
    // but the drawing is not whole.
    if (features.CutOff()) error = -1;
    if (listing) {
      layernames.clear();
      for (std::size_t i = 0; i < features.Count(); ++i)
        if (features[i].Name() == "layer_feature") layernames.emplace_back(features[i].Param(0));
      return;
    }
    Items(features);
  } catch (...) {  // out of memory: ends like a damaged file
    error = -1;
  }
  font_.reset();
  centrex = (minx + maxx) / 2;
  centrey = (miny + maxy) / 2;
  Post(0, 0);
}

void TSFCREAD::Items(const TSFCFEATURES& features) {
  font_ = std::make_unique<TFONTLINE>();
  font_->outline = true;
  // Outlines are the default and are switched off only once the stroke file has loaded, so a
  // failed load falls back to them.
  if (!useoutline && !fontfile.empty() && font_->LoadFontFile(fontfile)) font_->outline = false;
  selected_.clear();
  // One flag per layer_feature, in file order, because features refer to layers by position.
  // Filling it before the second walk lets a feature stand ahead of its layer in the file.
  for (std::size_t i = 0; i < features.Count(); ++i)
    if (features[i].Name() == "layer_feature")
      selected_.push_back(std::find(layers.begin(), layers.end(), features[i].Param(0)) != layers.end());
  fonts_.clear();
  textstrokes_ = 0;
  if (items) items->Clear();
  for (std::size_t i = 0; i < features.Count(); ++i) {
    if (!Dispatch(features[i])) {
      error = -1;
      break;
    }
  }
  // Runs after a break too, so a partly read drawing is mirrored and turned like a whole one. It
  // needs the bounds of all items, hence its place after the loop.
  if (items) TransformItems(*items, {minx, maxx, miny, maxy}, reverse, angle, TArcRule::Drawing);
}

bool TSFCREAD::LayerSelected(long long n) const noexcept {
  if (selected_.empty()) return false;
  const long long last = static_cast<long long>(selected_.size());
  // Layer numbers count from 1, and one out of range is taken as the nearest layer: with three
  // layers, 0 means the first and 9 the third.
  n = std::clamp<long long>(n, 1, last);
  return selected_[static_cast<std::size_t>(n - 1)];
}

void TSFCREAD::EmitLine(std::int32_t colour, double x1, double y1, double x2, double y2) {
  // The bounds grow only for lines that really become items.
  if (!items || !Finite({x1, y1, x2, y2})) return;
  items->Emplace<TDXFITEM_LINE>(colour, x1, y1, x2, y2, DXF_NO_DEPTH, 0, -1);
  Grow(x1, y1);
  Grow(x2, y2);
}

bool TSFCREAD::Dispatch(const Feature& f) {
  try {
    if (f.Name() == "text_font_feature") {
      if (fonts_.size() < kMaxFonts) fonts_.emplace_back(Param(f, 0));
      return true;
    }
    const std::string_view name = f.Name();
    const bool line = name == "line_feature", poly = name == "polyline_feature", circle = name == "circle_feature",
               arc = name == "arc_feature", text = name == "text_string_feature";
    if (!line && !poly && !circle && !arc && !text) return true;
    // Tested before the remaining numbers are parsed, so a bad coordinate on an unselected layer
    // does not stop the reading.
    if (!LayerSelected(Int(Param(f, 0)))) return true;
    const std::int32_t colour = ignorecolor ? 0 : MapColour(Int(Param(f, 1)));
    if (line) {
      EmitLine(colour, Real(Param(f, 4)), Real(Param(f, 5)), Real(Param(f, 6)), Real(Param(f, 7)));
    } else if (poly) {
      const long long n = std::clamp<long long>(Int(Param(f, 4)), 0, static_cast<long long>(kMaxPolylinePoints));
      const auto xs = PointList(Param(f, 5), static_cast<std::size_t>(n));
      const auto ys = PointList(Param(f, 6), static_cast<std::size_t>(n));
      const std::size_t count = std::min(xs.size(), ys.size());
      // Both lists are complete before the first line is emitted, so a bad number leaves no half
      // polyline. Four points give three lines and a single point gives none.
      for (std::size_t i = 1; i < count; ++i) EmitLine(colour, xs[i - 1], ys[i - 1], xs[i], ys[i]);
    } else if (circle || arc) {
      const double cx = Real(Param(f, 4)), cy = Real(Param(f, 5)), r = Real(Param(f, 6));
      double s = 0, e = 0;
      if (arc) {
        const long long dir = Int(Param(f, 7));
        s = Real(Param(f, 8));
        e = Real(Param(f, 9));
        // A nonzero direction exchanges the ends: 0 to 90 is stored as 90 to 0.
        if (dir != 0) std::swap(s, e);
      }
      if (items && Finite({cx - r, cy - r, cx + r, cy + r})) {
        if (arc)
          items->Emplace<TDXFITEM_ARC>(colour, cx, cy, r, s, e, DXF_NO_DEPTH, 0, -1);
        else
          items->Emplace<TDXFITEM_CIRCLE>(colour, cx, cy, r, DXF_NO_DEPTH, 0, -1);
        Grow(cx, cy, r);
      }
    } else {
      return Text(f, colour);
    }
    return true;
  } catch (const BadNumber&) {
    return false;
  }
}

bool TSFCREAD::Text(const Feature& f, std::int32_t colour) {
  const long long fontno = Int(Param(f, 2));
  const std::string_view str = Param(f, 3);
  const double x = Real(Param(f, 4)), y = Real(Param(f, 5)), height = Real(Param(f, 6)), width = Real(Param(f, 7));
  const double slant = Real(Param(f, 10));
  const long long base = Int(Param(f, 11));
  if (!font_) return true;
  if (!fonts_.empty()) {
    // Font numbers count from 1 in the order read so far; one out of range takes the nearest font.
    const long long k = std::clamp<long long>(fontno, 1, static_cast<long long>(fonts_.size()));
    font_->SetFontName(fonts_[static_cast<std::size_t>(k - 1)]);
  }
  font_->slant = slant * kShortPi / 180;
  std::string_view t = str;
  if (t.size() > kMaxTextBytes) {
    std::size_t cut = kMaxTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
    t = t.substr(0, cut);
  }
  const double w = font_->MakeText(t);
  // The width is divided by w below. Written as a negation, the test also stops a NaN.
  if (!(w > 0)) return true;  // nothing to stretch to the width
  const std::vector<TDOUBLEPOINT>& s = font_->Strokes();
  // The running total never exceeds the limit, so the subtraction cannot wrap. A text that does
  // not fit is left out whole, and a shorter one later may still fit.
  if (s.size() > kMaxTextStrokes - textstrokes_) return true;
  textstrokes_ += s.size();
  // The base point is one of nine, numbered left to right and then upward from the bottom left.
  // For base 5, width 40 and height 10 the text moves by -20 and -5, which centres it on the
  // point.
  double dx = 0, dy = 0;
  if (base == 2 || base == 5 || base == 8) dx = -width / 2;
  if (base == 3 || base == 6 || base == 9) dx = -width;
  if (base >= 4 && base <= 6) dy = -height / 2;
  if (base >= 7 && base <= 9) dy = -height;
  const double sx = width / w;
  for (const TDOUBLEPOINT& p : s)
    EmitLine(colour, p.x1 * sx + dx + x, p.y1 * height + dy + y, p.x2 * sx + dx + x, p.y2 * height + dy + y);
  return true;
}
