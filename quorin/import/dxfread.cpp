// dxfread - the DXF reader; see dxfread.h.
#include "quorin/import/dxfread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "platform/text/text.h"
#include "platform/threads/clock.h"
#include "quorin/import/drawtransform.h"
#include "quorin/model/polypoint.h"

namespace {

bool all_ascii(std::string_view b) noexcept {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data());
  std::size_t n = b.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i)
    if (p[i] & 0x80) return false;
  return true;
}

// Every number parses finite, but a huge text height or radius can still
// carry an item's points or bounds to infinity: such an item is left out.
bool all_finite(std::initializer_list<double> v) noexcept {
  for (double d : v)
    if (!std::isfinite(d)) return false;
  return true;
}

// Integer part of a number text within int32 (DXF writes flags as "1" or "1.0").
bool truncated_int(std::string_view v, std::int32_t& out) {
  long long i;
  if (plat::parse_int(v, i)) {
    out = static_cast<std::int32_t>(std::clamp<long long>(i, INT32_MIN, INT32_MAX));
    return true;
  }
  double d;
  if (!plat::parse_double(v, d)) return false;
  out = static_cast<std::int32_t>(std::clamp(std::trunc(d), -2147483648.0, 2147483647.0));
  return true;
}

}  // namespace

bool BulgeToArc(double x1, double y1, double x2, double y2, double b, TBULGEARC& arc) {
  const double dx = x2 - x1, dy = y2 - y1, chord = std::hypot(dx, dy);
  if (b == 0 || !(chord > 0) || !std::isfinite(b)) return false;
  // Sagitta = |b| × chord / 2: below the radius tolerance the segment is its chord.
  if (std::fabs(b) * chord / 2 < kRadiusTolMm) return false;
  // The centre lies on the chord's perpendicular bisector, cot(θ/2) × chord / 2
  // to the left of it; cot(θ/2) = (1 − b²) / 2b.
  const double k = (1 - b * b) / (4 * b);
  arc.cx = (x1 + x2) / 2 - dy * k;
  arc.cy = (y1 + y2) / 2 + dx * k;
  arc.r = chord * (1 + b * b) / (4 * std::fabs(b));
  const double a1 = NormaliseDegrees(std::atan2(y1 - arc.cy, x1 - arc.cx) * 180.0 / kPi);
  const double a2 = NormaliseDegrees(std::atan2(y2 - arc.cy, x2 - arc.cx) * 180.0 / kPi);
  arc.start = b > 0 ? a1 : a2;
  arc.end = b > 0 ? a2 : a1;
  return std::isfinite(arc.cx) && std::isfinite(arc.cy) && std::isfinite(arc.r);
}

// ---------------------------------------------------------------- blocks

void TDXFBLOCKS::Add(std::unique_ptr<TDXFBLOCK> b) {
  index_.emplace(b->name, blocks_.size());
  blocks_.push_back(std::move(b));
}

const TDXFBLOCK* TDXFBLOCKS::Find(const std::string& name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : blocks_[it->second].get();
}

void TDXFBLOCKS::Clear() noexcept {
  index_.clear();
  blocks_.clear();
}

// ---------------------------------------------------------------- run

void TDXFREAD::Execute() {
  std::string bytes;
  // A file that cannot be read is an empty one: it has no EOF, so the error
  // flag is set before the finishing message goes out.
  ReadFile(bytes, kMaxFileBytes);
  ExecuteBytes(std::move(bytes));
}

void TDXFREAD::ExecuteBytes(std::string bytes) {
  // Nothing may escape the worker (it would end the program): a failure
  // such as running out of memory on a huge drawing ends the read like a
  // damaged file, and the finishing message still goes out.
  bool failed = false;
  try {
    Setup();
    // Most drawings are plain ASCII: they need no decoding.
    std::string decoded;
    std::string_view text = bytes;
    if (!all_ascii(bytes)) {
      decoded = plat::decode_text_file(bytes);
      text = decoded;
    }
    Parse(text);
    Transform();
  } catch (...) {
    failed = true;
  }
  try {
    Cleanup();
  } catch (...) {
    failed = true;
  }
  if (failed) error = -1;
  centrex = minx * 0.5 + maxx * 0.5;  // (minx + maxx) / 2 without overflow
  centrey = miny * 0.5 + maxy * 0.5;
  Post(0, 0);
}

void TDXFREAD::Setup() {
  fontobj_ = std::make_unique<TFONTLINE>();
  font_ = fontobj_.get();
  font_->outline = true;
  if (!useoutline && !fontfile.empty() && font_->LoadFontFile(fontfile)) font_->outline = false;
  blocks_.Clear();
  block_.reset();
  ResetBounds();
  groupcounter_ = 0;
  expanded_ = 0;
  textstrokes_ = 0;
  section_ = Section::None;
  expectcode_ = true;
  eof_ = false;
  ent_ = Ent::None;
  colour_ = DXF_COLOUR_BYLAYER;
  linetype_ = 0;
  polyopen_ = false;
  lwxy_.clear();
  unevenblocks.clear();
  unevenmore = false;
  error = 0;
  lastpercent_ = -1;
  if (items) items->Clear();
}

void TDXFREAD::Parse(std::string_view text) {
  PostPhase(0);
  const std::uint64_t total = text.size();
  // Percentages by bytes consumed; the next whole percent is a byte threshold,
  // so the loop does no division per line.
  std::uint64_t next = 0;
  plat::LineReader reader(text);
  std::string_view line;
  const char* base = text.data();
  while (reader.next(line)) {
    std::uint64_t done = static_cast<std::uint64_t>(line.data() - base);
    if (done >= next) {
      PostPercent(done, total);
      next = (static_cast<std::uint64_t>(lastpercent_) + 1) * total / 100;
      while (next * 100 / total <= static_cast<std::uint64_t>(lastpercent_) && next < total) ++next;
    }
    if (!ParsePair(line)) break;
  }
  PostPercent(total, total);
  // Only "EOF" ends a drawing; running out of lines first means it was cut short.
  if (!eof_) error = -1;
}

void TDXFREAD::Cleanup() {
  PostPhase(2);
  fontobj_.reset();
  font_ = nullptr;
  PostPercent(1, 3);
  blocks_.Clear();
  PostPercent(2, 3);
  block_.reset();
  PostPercent(3, 3);
}

void TDXFREAD::PostPhase(int phase) {
  Post(2, 0);
  Post(1, phase);
  plat::the_clock().sleep_ms(10);
  lastpercent_ = -1;
}

void TDXFREAD::PostPercent(std::uint64_t done, std::uint64_t total) {
  int pct = total == 0 ? 100 : static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total);
  if (pct == lastpercent_) return;
  lastpercent_ = pct;
  Post(2, pct);
  plat::the_clock().sleep_ms(10);
}

// ---------------------------------------------------------------- parse

bool TDXFREAD::ParsePair(std::string_view line) {
  if (eof_) return false;
  if (expectcode_) {
    if (!DxfGroupCode(line, code_)) {
      error = -1;
      return false;
    }
    expectcode_ = false;
    return true;
  }
  expectcode_ = true;
  if (!HandleValue(line)) {
    if (!eof_) error = -1;
    return false;
  }
  return true;
}

bool TDXFREAD::Number(std::string_view v, double& out) { return plat::parse_double(v, out); }

bool TDXFREAD::Flag(std::string_view v, std::int32_t& out) { return truncated_int(v, out); }

bool TDXFREAD::HandleValue(std::string_view v) {
  switch (code_) {
    case 0:
      return Group0(DxfName(v));
    case 1:
      text_.assign(v);
      return true;
    case 2:
      if (section_ == Section::Name) {
        std::string_view n = DxfName(v);
        section_ = n == "HEADER"     ? Section::Header
                   : n == "CLASSES"  ? Section::Classes
                   : n == "TABLES"   ? Section::Tables
                   : n == "BLOCKS"   ? Section::Blocks
                   : n == "ENTITIES" ? Section::Entities
                   : n == "OBJECTS"  ? Section::Objects
                                     : Section::None;
      } else {
        name_.assign(v);
      }
      return true;
    case 6:
      // DXF names are case-insensitive; writers spell it "CONTINUOUS" or "Continuous".
      linetype_ = plat::iequals(plat::trim(v), "CONTINUOUS") ? 1 : 0;
      return true;
    case 8:
      layer_.assign(v);
      return true;
    case 10: case 11: case 12: case 13:
      return Number(v, px_[code_ - 10]);
    case 20: case 21: case 22: case 23:
      if (!Number(v, py_[code_ - 20])) return false;
      if (code_ == 20 && ent_ == Ent::LwPolyline) {
        lwxy_.push_back(px_[0]);
        lwxy_.push_back(py_[0]);
        lwb_.push_back(0);
      }
      return true;
    case 41:  // an insertion's x scale (widths and factors elsewhere)
      if (ent_ == Ent::Insert) return Number(v, s41_);
      return true;
    case 44: case 45:  // an insertion's column and row spacing
      if (ent_ == Ent::Insert) return Number(v, code_ == 44 ? g44_ : g45_);
      return true;
    case 42:  // an insertion's y scale; a vertex's bulge, which shapes the segment to the next vertex
      if (ent_ == Ent::Insert) return Number(v, s42_);
      if (ent_ == Ent::Vertex) return Number(v, b42_);
      if (ent_ == Ent::LwPolyline) {
        double b;
        if (!Number(v, b)) return false;
        if (!lwb_.empty()) lwb_.back() = b;
      }
      return true;
    case 30: case 31: case 32: case 33: case 38: case 39: {
      double d;
      return Number(v, d);
    }
    case 210: case 220: case 230:
      // Only the entities drawn in their own plane heed their normal.
      switch (ent_) {
        case Ent::Arc: case Ent::Circle: case Ent::Polyline: case Ent::LwPolyline: case Ent::Text: case Ent::Insert:
          return Number(v, n210_[(code_ - 210) / 10]);
        default:
          return true;
      }
    case 40:
      return Number(v, r40_);
    case 50:
      return Number(v, a50_);
    case 51:
      return Number(v, a51_);
    case 62: {
      std::string_view t = plat::trim(v);
      std::int32_t c;
      if (t == "BYLAYER")
        c = DXF_COLOUR_BYLAYER;
      else if (t == "BYBLOCK")
        c = 0;
      else if (!truncated_int(t, c))
        return false;
      // Outside 0..256 (a layer switched off is negative) counts as by layer:
      // it must never reach bit 31, the text-stroke mark.
      if (c < 0 || c > 256) c = DXF_COLOUR_BYLAYER;
      if (!ignorecolor) colour_ = c;
      return true;
    }
    case 70:
      return Flag(v, f70_);
    case 71:
      return Flag(v, f71_);
    case 72:
      return Flag(v, f72_);
    case 73:
      return Flag(v, f73_);
    default:
      return true;
  }
}

bool TDXFREAD::Group0(std::string_view v) {
  // The result of a completion no longer decides whether parsing goes on:
  // only EOF ends it, so a failed INSERT before ENDSEC loses nothing else.
  Complete();
  ent_ = Ent::None;
  if (v == "SECTION") {
    section_ = Section::Name;
    return true;
  }
  if (v == "ENDSEC") {
    section_ = Section::None;
    return true;
  }
  if (v == "EOF") {
    eof_ = true;
    return false;
  }
  Begin(v);
  return true;
}

void TDXFREAD::Begin(std::string_view k) {
  if (section_ != Section::Blocks && section_ != Section::Entities) {
    ent_ = Ent::None;
    return;
  }
  Ent e = k == "LINE"         ? Ent::Line
          : k == "POINT"      ? Ent::Point
          : k == "TEXT"       ? Ent::Text
          : k == "ARC"        ? Ent::Arc
          : k == "CIRCLE"     ? Ent::Circle
          : k == "POLYLINE"   ? Ent::Polyline
          : k == "LWPOLYLINE" ? Ent::LwPolyline
          : k == "VERTEX"     ? Ent::Vertex
          : k == "SEQEND"     ? Ent::Seqend
          : k == "INSERT"     ? Ent::Insert
                              : Ent::Unknown;
  if (section_ == Section::Blocks) {
    if (k == "BLOCK") e = Ent::Block;
    if (k == "ENDBLK") e = Ent::Endblk;
  }
  ent_ = e;
  colour_ = DXF_COLOUR_BYLAYER;
  n210_[0] = n210_[1] = 0;
  n210_[2] = 1;
  switch (e) {
    case Ent::Text:
      px_[1] = py_[1] = 0;
      r40_ = 1;
      a50_ = a51_ = 0;
      f71_ = f72_ = f73_ = 0;
      break;
    case Ent::LwPolyline:
      f70_ = f71_ = f72_ = f73_ = 0;
      lwxy_.clear();
      lwb_.clear();
      break;
    case Ent::Vertex:
      b42_ = 0;
      break;
    case Ent::Polyline:
      f70_ = 0;  // its closed bit must be its own
      break;
    case Ent::Insert:
      a50_ = 0;
      s41_ = s42_ = 1;
      f70_ = f71_ = 1;  // one column, one row
      g44_ = g45_ = 0;
      break;
    case Ent::Block:
      px_[0] = py_[0] = 0;  // base point
      break;
    default:
      break;
  }
}

bool TDXFREAD::LayerTaken(const std::string& layer) const {
  if (layer == "0") return true;
  for (const auto& l : layers)
    if (l == layer) return true;
  return false;
}

bool TDXFREAD::Complete() {
  Ent e = ent_;
  if (e == Ent::None || e == Ent::Unknown) return true;
  bool always = e == Ent::Insert || e == Ent::Block || e == Ent::Endblk;
  if (e == Ent::Vertex) {
    if (!polyopen_) return true;  // judged by its polyline's layer
  } else if (e == Ent::Seqend) {
    // closes whatever is open
  } else if (!always && !LayerTaken(layer_)) {
    if (e == Ent::LwPolyline) lwxy_.clear(), lwb_.clear();
    return true;
  }
  ToWorld();
  if (section_ == Section::Entities) {
    if (e == Ent::Insert) return InsertBlock(name_, colour_);
    CompleteEntities();
    return true;
  }
  if (section_ == Section::Blocks) CompleteBlocks();
  return true;
}

bool TDXFREAD::NormalDown() const noexcept {
  // A tilt of a millionth moves nothing across a metre by a micrometre: that
  // is still straight down. Any other normal is read in its own plane.
  constexpr double kTilt = 1e-6;
  const double z = n210_[2];
  return z < 0 && std::fabs(n210_[0]) <= -z * kTilt && std::fabs(n210_[1]) <= -z * kTilt;
}

// An entity of its own plane seen from below: x runs the other way, so x is
// negated, an arc's angles are mirrored (180 - a) and its ends swap to keep it
// counter-clockwise, a bulge turns the other way. An insertion becomes the
// same insertion at the mirrored point, turned back and mirrored in its own x.
// Text is mirrored when it is stroked; a POLYLINE's vertices follow it.
void TDXFREAD::ToWorld() {
  if (!NormalDown()) return;
  switch (ent_) {
    case Ent::Arc: {
      const double s = a50_;
      a50_ = NormaliseDegrees(180 - a51_);
      a51_ = NormaliseDegrees(180 - s);
      px_[0] = -px_[0];
      break;
    }
    case Ent::Circle:
      px_[0] = -px_[0];
      break;
    case Ent::Insert:
      px_[0] = -px_[0];
      a50_ = -a50_;
      s41_ = -s41_;
      g44_ = -g44_;  // its columns run along its own mirrored x
      break;
    case Ent::LwPolyline:
      for (std::size_t i = 0; i < lwb_.size(); ++i) {
        lwxy_[2 * i] = -lwxy_[2 * i];
        lwb_[i] = -lwb_[i];
      }
      break;
    default:
      break;
  }
}

void TDXFREAD::Segment(std::int32_t colour, double x1, double y1, double x2, double y2, std::int32_t lt,
                       double bulge) {
  if (TBULGEARC a; BulgeToArc(x1, y1, x2, y2, bulge, a)) {
    if (section_ == Section::Entities)
      EmitArc(colour, a.cx, a.cy, a.r, a.start, a.end, lt, -1, true);
    else if (block_)
      block_->items.push_back({TDXFBLOCKITEM::BulgeArc, colour, lt, {a.cx, a.cy, a.r, a.start, a.end}, {}, {}});
    return;
  }
  if (section_ == Section::Entities) {
    EmitLine(colour, x1, y1, x2, y2, lt, -1);
  } else if (block_) {
    block_->items.push_back({TDXFBLOCKITEM::Line, colour, lt, {x1, y1, x2, y2, 0}, {}, {}});
  }
}

// Shared by both sections: polylines and light-weight polylines.
static bool far_apart(double x1, double y1, double x2, double y2) {
  return std::fabs(x1 - x2) >= kEqualCoordMm || std::fabs(y1 - y2) >= kEqualCoordMm;
}

// One rule closes heavy and light-weight polylines alike: a closed one goes
// back from its last vertex to its first, with the last vertex's bulge,
// unless the two meet already.
static bool closes_back(bool closed, std::size_t count, double lx, double ly, double fx, double fy) {
  return closed && count > 0 && far_apart(lx, ly, fx, fy);
}

void TDXFREAD::CompleteEntities() {
  std::int32_t c = colour_ == DXF_COLOUR_BYLAYER ? 0 : colour_;
  switch (ent_) {
    case Ent::Line:
      EmitLine(c, px_[0], py_[0], px_[1], py_[1], linetype_, -1);
      break;
    case Ent::Point:
      EmitPoint(c, px_[0], py_[0], linetype_, -1);
      break;
    case Ent::Arc:
      EmitArc(c, px_[0], py_[0], r40_, a50_, a51_, linetype_, -1);
      break;
    case Ent::Circle:
      EmitCircle(c, px_[0], py_[0], r40_, linetype_, -1);
      break;
    case Ent::Text:
      CompleteText();
      break;
    default:
      // POLYLINE, VERTEX, SEQEND and LWPOLYLINE are shared with BLOCKS.
      CompleteBlocks();
      break;
  }
}

void TDXFREAD::CompleteBlocks() {
  const bool ents = section_ == Section::Entities;
  switch (ent_) {
    case Ent::Block:
      block_ = std::make_unique<TDXFBLOCK>();
      block_->name = name_;
      block_->basex = px_[0];
      block_->basey = py_[0];
      break;
    case Ent::Endblk:
      if (block_ && !block_->items.empty()) blocks_.Add(std::move(block_));
      block_.reset();
      break;
    case Ent::Line:
      if (block_)
        block_->items.push_back(
            {TDXFBLOCKITEM::Line, colour_, linetype_, {px_[0], py_[0], px_[1], py_[1], 0}, {}, {}});
      break;
    case Ent::Arc:
      if (block_)
        block_->items.push_back({TDXFBLOCKITEM::Arc, colour_, linetype_, {px_[0], py_[0], r40_, a50_, a51_}, {}, {}});
      break;
    case Ent::Circle:
      if (block_)
        block_->items.push_back({TDXFBLOCKITEM::Circle, colour_, linetype_, {px_[0], py_[0], r40_, 0, 0}, {}, {}});
      break;
    case Ent::Insert:
      if (block_)
        block_->items.push_back({TDXFBLOCKITEM::Insert, colour_, linetype_, {px_[0], py_[0], a50_, s41_, s42_},
                                 name_, {f70_, f71_, g44_, g45_}});
      break;
    case Ent::Polyline:
      polyopen_ = true;
      polyclosed_ = (f70_ & 1) != 0 && (f70_ & (16 | 64)) == 0;
      polydown_ = NormalDown() && (f70_ & (8 | 16 | 64)) == 0;  // 3D polylines and meshes are in world coordinates
      polycolour_ = ents && colour_ == DXF_COLOUR_BYLAYER ? 0 : colour_;
      polylinetype_ = linetype_;
      polycount_ = 0;
      polylb_ = 0;
      ++groupcounter_;
      break;
    case Ent::Vertex:
      if (polydown_) {
        px_[0] = -px_[0];
        b42_ = -b42_;
      }
      if (polycount_ > 0)
        Segment(polycolour_, polylx_, polyly_, px_[0], py_[0], polylinetype_, polylb_);
      else {
        polyfx_ = px_[0];
        polyfy_ = py_[0];
      }
      polylx_ = px_[0];
      polyly_ = py_[0];
      polylb_ = b42_;
      ++polycount_;
      break;
    case Ent::Seqend:
      if (polyopen_ && closes_back(polyclosed_, static_cast<std::size_t>(polycount_), polylx_, polyly_, polyfx_, polyfy_))
        Segment(polycolour_, polylx_, polyly_, polyfx_, polyfy_, polylinetype_, polylb_);
      polyopen_ = false;
      break;
    case Ent::LwPolyline: {
      std::size_t n = lwxy_.size() / 2;
      for (std::size_t i = 1; i < n; ++i)
        Segment(colour_, lwxy_[2 * i - 2], lwxy_[2 * i - 1], lwxy_[2 * i], lwxy_[2 * i + 1], linetype_, lwb_[i - 1]);
      if (n > 0 && closes_back((f70_ & 1) != 0, n, lwxy_[2 * n - 2], lwxy_[2 * n - 1], lwxy_[0], lwxy_[1]))
        Segment(colour_, lwxy_[2 * n - 2], lwxy_[2 * n - 1], lwxy_[0], lwxy_[1], linetype_, lwb_[n - 1]);
      lwxy_.clear();
      lwb_.clear();
      ++groupcounter_;
      break;
    }
    default:  // POINT and TEXT add nothing to a block
      break;
  }
}

// ---------------------------------------------------------------- text

std::string TDXFREAD::RewriteText(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] == '%' && i + 2 < t.size() && t[i + 1] == '%') {
      char c = t[i + 2];
      std::size_t len = 1;  // the third character, a whole UTF-8 sequence
      unsigned char u = static_cast<unsigned char>(c);
      if (u >= 0xC0) len = u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : 2;
      switch (c) {
        case '%': out += '%'; break;
        case 'O': out += "￣"; break;
        case 'U': out += "＿"; break;
        case 'c': out += "φ"; break;
        case 'p': out += "±"; break;
        default: break;
      }
      i = std::min(t.size(), i + 2 + len);
      continue;
    }
    out += t[i++];
  }
  return out;
}

void TDXFREAD::CompleteText() {
  if (!font_) return;
  std::int32_t c = colour_ == DXF_COLOUR_BYLAYER ? 0 : colour_;
  c = static_cast<std::int32_t>(static_cast<std::uint32_t>(c) | DXF_TEXT_BIT);
  font_->slant = a51_ / 360.0 * 2 * kPi;
  std::string_view t = text_;
  if (t.size() > kMaxTextBytes) {
    std::size_t cut = kMaxTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
    t = t.substr(0, cut);
  }
  const double w = font_->MakeText(RewriteText(t));
  const double h = r40_;
  const double W = w * h;
  double dx = 0, dy = 0, bx = px_[0], by = py_[0];
  switch (f72_) {
    case 1: dx = -W / 2; bx = (px_[0] + px_[1]) / 2; break;
    case 2: dx = -W; bx = std::max(px_[0], px_[1]); break;
    case 3: case 4: case 5: bx = std::min(px_[0], px_[1]); break;
    default: break;
  }
  switch (f73_) {
    // The descent is a fraction of the text height, so it scales with it.
    case 1: dy = font_->descent * h; by = std::min(py_[0], py_[1]); break;
    case 2: dy = -h / 2; by = (py_[0] + py_[1]) / 2; break;
    case 3: dy = -h; by = std::max(py_[0], py_[1]); break;
    default: break;
  }
  std::vector<TDOUBLEPOINT> s = font_->Strokes();
  if (s.size() > kMaxTextStrokes - textstrokes_) return;
  textstrokes_ += s.size();
  for (auto& p : s) {
    p.x1 = p.x1 * h + dx;
    p.x2 = p.x2 * h + dx;
    p.y1 = p.y1 * h + dy;
    p.y2 = p.y2 * h + dy;
  }
  if ((f71_ & 6) && !s.empty()) {
    double lox = s[0].x1, hix = lox, loy = s[0].y1, hiy = loy;
    for (const auto& p : s) {
      lox = std::min({lox, p.x1, p.x2});
      hix = std::max({hix, p.x1, p.x2});
      loy = std::min({loy, p.y1, p.y2});
      hiy = std::max({hiy, p.y1, p.y2});
    }
    for (auto& p : s) {
      if (f71_ & 2) {
        p.x1 = lox + hix - p.x1;
        p.x2 = lox + hix - p.x2;
      }
      if (f71_ & 4) {
        p.y1 = loy + hiy - p.y1;
        p.y2 = loy + hiy - p.y2;
      }
    }
  }
  if (a50_ != 0) {
    const double ra = a50_ / 180.0 * kPi, cs = std::cos(ra), sn = std::sin(ra);
    for (auto& p : s) {
      double x1 = p.x1 * cs - p.y1 * sn, y1 = p.x1 * sn + p.y1 * cs;
      double x2 = p.x2 * cs - p.y2 * sn, y2 = p.x2 * sn + p.y2 * cs;
      p = {x1, y1, x2, y2};
    }
  }
  const std::int32_t group = ++groupcounter_;
  const double mx = NormalDown() ? -1 : 1;  // seen from below: mirrored in x
  for (const auto& p : s) EmitLine(c, mx * (p.x1 + bx), p.y1 + by, mx * (p.x2 + bx), p.y2 + by, linetype_, group);
}

// ---------------------------------------------------------------- blocks

namespace {

// Cosine and sine of an angle in degrees, exact at the quarter turns, so a
// block turned by 90 degrees lands on whole coordinates.
void cos_sin_degrees(double deg, double& c, double& s) noexcept {
  const double q = NormaliseDegrees(deg);
  if (q == 0) c = 1, s = 0;
  else if (q == 90) c = 0, s = 1;
  else if (q == 180) c = -1, s = 0;
  else if (q == 270) c = 0, s = -1;
  else c = std::cos(q / 180.0 * kPi), s = std::sin(q / 180.0 * kPi);
}

}  // namespace

TDXFREAD::Place TDXFREAD::Place::Insert(double x, double y, double rot, double sx, double sy, double basex,
                                        double basey) const {
  double cs, sn;
  cos_sin_degrees(rot, cs, sn);
  // The block's own map, turn after scale: [cs -sn; sn cs] [sx 0; 0 sy].
  const double ia = cs * sx, ib = -sn * sy, ic = sn * sx, id = cs * sy;
  Place p;
  p.a = a * ia + b * ic;
  p.b = a * ib + b * id;
  p.c = c * ia + d * ic;
  p.d = c * ib + d * id;
  // The base point lands on the insertion point as this place maps it.
  Map(x, y);
  p.tx = x - (p.a * basex + p.b * basey);
  p.ty = y - (p.c * basex + p.d * basey);
  return p;
}

void TDXFREAD::Place::Map(double& x, double& y) const noexcept {
  const double nx = a * x + b * y + tx;
  y = c * x + d * y + ty;
  x = nx;
}

TDXFREAD::Place::Nearest TDXFREAD::Place::Similarity() const noexcept {
  // The map is q R(t) plus r R(u) diag(1, -1): a turn and a mirrored turn.
  // The larger part is the similarity, the smaller one what stretches it:
  // the largest and smallest stretch are q + r and |q - r|. For a similarity
  // the smaller part comes out exactly 0.
  const double q = std::hypot(a + d, c - b) / 2, r = std::hypot(a - d, b + c) / 2;
  if (q >= r) return {q, std::atan2(c - b, a + d) * 180.0 / kPi, 2 * r, false};
  return {r, std::atan2(b + c, a - d) * 180.0 / kPi, 2 * q, true};
}

bool TDXFREAD::Place::KeepsCircle(double r) const noexcept {
  return Similarity().spread * std::fabs(r) <= kRadiusTolMm;
}

void TDXFREAD::Place::MapArc(double& cx, double& cy, double& r, double& s, double& e) const noexcept {
  Map(cx, cy);
  if (Moves()) return;  // the angles stay as written
  const Nearest n = Similarity();
  r *= n.scale;
  if (!n.mirrors) {
    s = NormaliseDegrees(s + n.turn);
    e = NormaliseDegrees(e + n.turn);
    return;
  }
  // A mirror in x, then the turn: angle a goes to turn - a, and the arc runs
  // the other way, so its ends swap.
  const double s0 = s;
  s = NormaliseDegrees(n.turn - e);
  e = NormaliseDegrees(n.turn - s0);
}

bool TDXFREAD::InsertBlock(const std::string& name, std::int32_t colour) {
  const TDXFBLOCK* b = blocks_.Find(name);
  if (!b) return false;
  pending_.clear();
  visited_ = 0;
  std::vector<const TDXFBLOCK*> stack;
  const double ins[5] = {px_[0], py_[0], a50_, s41_, s42_};
  Expansion r = ExpandGrid(*b, Place{}, ins, {f70_, f71_, g44_, g45_}, colour, 0, stack, pending_);
  expanded_ += visited_;  // a failed insertion used up its share as well
  if (r == Expansion::Uneven) NoteUneven(name);
  if (r == Expansion::Runaway || r == Expansion::Uneven) {  // adds nothing
    pending_.clear();
    return false;
  }
  for (const Pending& p : pending_) {
    switch (p.kind) {
      case TDXFITEMKIND::Line: EmitLine(p.colour, p.v[0], p.v[1], p.v[2], p.v[3], p.linetype, p.group); break;
      case TDXFITEMKIND::Arc: EmitArc(p.colour, p.v[0], p.v[1], p.v[2], p.v[3], p.v[4], p.linetype, p.group, p.tight); break;
      case TDXFITEMKIND::Circle: EmitCircle(p.colour, p.v[0], p.v[1], p.v[2], p.linetype, p.group); break;
      default: break;
    }
  }
  pending_.clear();
  return r == Expansion::Done;
}

void TDXFREAD::NoteUneven(const std::string& name) {
  if (std::find(unevenblocks.begin(), unevenblocks.end(), name) != unevenblocks.end()) return;
  if (unevenblocks.size() < kMaxUnevenNames)
    unevenblocks.push_back(name);
  else
    unevenmore = true;
}

// Appends the block's items as place puts them to out. A nested insertion of
// an unknown block adds nothing (Partial); a runaway expansion, or an arc or
// circle that would become an ellipse, stops at once.
TDXFREAD::Expansion TDXFREAD::ExpandBlock(const TDXFBLOCK& b, const Place& place, std::int32_t colour, int depth,
                                          std::vector<const TDXFBLOCK*>& stack, std::vector<Pending>& out) {
  if (depth >= kMaxInsertDepth || std::find(stack.begin(), stack.end(), &b) != stack.end())
    return Expansion::Runaway;
  visited_ += b.items.size();
  if (visited_ > kMaxInsertItems || expanded_ + visited_ > kMaxExpandedItems) return Expansion::Runaway;
  stack.push_back(&b);
  const std::int32_t group = ++groupcounter_;
  Expansion result = Expansion::Done;
  for (const TDXFBLOCKITEM& it : b.items) {
    std::int32_t c = it.colour == 0 ? colour : it.colour;
    double v[5] = {it.v[0], it.v[1], it.v[2], it.v[3], it.v[4]};
    switch (it.kind) {
      case TDXFBLOCKITEM::Line:
        place.Map(v[0], v[1]);
        place.Map(v[2], v[3]);
        out.push_back({TDXFITEMKIND::Line, c, it.linetype, group, {v[0], v[1], v[2], v[3], 0}, false});
        break;
      case TDXFBLOCKITEM::Arc:
      case TDXFBLOCKITEM::BulgeArc:
        if (!place.KeepsCircle(v[2])) return Expansion::Uneven;
        place.MapArc(v[0], v[1], v[2], v[3], v[4]);
        out.push_back({TDXFITEMKIND::Arc, c, it.linetype, group, {v[0], v[1], v[2], v[3], v[4]},
                       it.kind == TDXFBLOCKITEM::BulgeArc});
        break;
      case TDXFBLOCKITEM::Circle:
        if (!place.KeepsCircle(v[2])) return Expansion::Uneven;
        place.MapArc(v[0], v[1], v[2], v[3], v[4]);
        out.push_back({TDXFITEMKIND::Circle, c, it.linetype, group, {v[0], v[1], v[2], 0, 0}, false});
        break;
      case TDXFBLOCKITEM::Insert: {
        const TDXFBLOCK* nb = blocks_.Find(it.name);
        if (!nb) {
          result = Expansion::Partial;
          break;
        }
        Expansion r = ExpandGrid(*nb, place, v, it.grid, c, depth + 1, stack, out);
        if (r == Expansion::Runaway || r == Expansion::Uneven) return r;
        if (r == Expansion::Partial) result = r;
        break;
      }
      default:
        break;
    }
  }
  stack.pop_back();
  return result;
}

TDXFREAD::Expansion TDXFREAD::ExpandGrid(const TDXFBLOCK& b, const Place& outer, const double (&ins)[5],
                                         const TDXFGRID& grid, std::int32_t colour, int depth,
                                         std::vector<const TDXFBLOCK*>& stack, std::vector<Pending>& out) {
  // A count below 1 is one copy; copies on one spot would cut the same place
  // again, so a spacing of 0 gives one copy that way.
  const std::int64_t cols = grid.colgap == 0 ? 1 : std::max(grid.cols, 1);
  const std::int64_t rows = grid.rowgap == 0 ? 1 : std::max(grid.rows, 1);
  // Every copy visits the block's own items at least: a grid bound to pass
  // the cap is refused before the first copy, not after a million.
  const std::size_t used = expanded_ + visited_;
  const std::size_t room = std::min(kMaxInsertItems - std::min(visited_, kMaxInsertItems),
                                    kMaxExpandedItems - std::min(used, kMaxExpandedItems));
  if (static_cast<std::uint64_t>(rows * cols) > room / std::max<std::size_t>(b.items.size(), 1))
    return Expansion::Runaway;
  double cs, sn;
  cos_sin_degrees(ins[2], cs, sn);
  Expansion result = Expansion::Done;
  for (std::int64_t row = 0; row < rows; ++row) {
    for (std::int64_t col = 0; col < cols; ++col) {
      const double ox = static_cast<double>(col) * grid.colgap, oy = static_cast<double>(row) * grid.rowgap;
      const double x = ins[0] + ox * cs - oy * sn, y = ins[1] + ox * sn + oy * cs;
      const Place place = outer.Insert(x, y, ins[2], ins[3], ins[4], b.basex, b.basey);
      const Expansion r = ExpandBlock(b, place, colour, depth, stack, out);
      if (r == Expansion::Runaway || r == Expansion::Uneven) return r;
      if (r == Expansion::Partial) result = r;
    }
  }
  return result;
}

// ---------------------------------------------------------------- items

void TDXFREAD::EmitLine(std::int32_t colour, double x1, double y1, double x2, double y2, std::int32_t lt,
                        std::int32_t group) {
  if (!items || !all_finite({x1, y1, x2, y2})) return;
  items->Emplace<TDXFITEM_LINE>(colour, x1, y1, x2, y2, DXF_NO_DEPTH, lt, group);
  Grow(x1, y1);
  Grow(x2, y2);
}

void TDXFREAD::EmitPoint(std::int32_t colour, double x, double y, std::int32_t lt, std::int32_t group) {
  if (!items || !all_finite({x, y})) return;
  items->Emplace<TDXFITEM_POINT>(colour, x, y, DXF_NO_DEPTH, lt, group);
  Grow(x, y);
}

void TDXFREAD::EmitArc(std::int32_t colour, double cx, double cy, double r, double s, double e, std::int32_t lt,
                       std::int32_t group, bool tight) {
  if (!items || !all_finite({cx - r, cy - r, cx + r, cy + r})) return;
  items->Emplace<TDXFITEM_ARC>(colour, cx, cy, r, s, e, DXF_NO_DEPTH, lt, group);
  if (!tight) {
    Grow(cx, cy, r);
    return;
  }
  // A polyline's arc is often a slight curve of a huge radius: its ends and
  // the quadrant points it passes bound it, not its whole circle.
  const double rs = s / 180.0 * kPi, re = e / 180.0 * kPi;
  Grow(cx + r * std::cos(rs), cy + r * std::sin(rs));
  Grow(cx + r * std::cos(re), cy + r * std::sin(re));
  const double sweep = NormaliseDegrees(e - s);
  for (int q = 0; q < 4; ++q)
    if (NormaliseDegrees(90.0 * q - s) <= sweep) {
      const double qx[4] = {r, 0, -r, 0}, qy[4] = {0, r, 0, -r};
      Grow(cx + qx[q], cy + qy[q]);
    }
}

void TDXFREAD::EmitCircle(std::int32_t colour, double cx, double cy, double r, std::int32_t lt, std::int32_t group) {
  if (!items || !all_finite({cx - r, cy - r, cx + r, cy + r})) return;
  items->Emplace<TDXFITEM_CIRCLE>(colour, cx, cy, r, DXF_NO_DEPTH, lt, group);
  Grow(cx, cy, r);
}

// ---------------------------------------------------------------- transform

void TDXFREAD::Transform() {
  if (!items) return;
  TTRANSFORMPROGRESS progress{[this] { PostPhase(1); },
                              [this](std::uint64_t done, std::uint64_t total) { PostPercent(done, total); }};
  TransformItems(*items, {minx, maxx, miny, maxy}, reverse, angle, TArcRule::Drawing, &progress);
}
