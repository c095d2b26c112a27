// ocdread - the online machining data reader; see ocdread.h.
#include "quorin/import/ocdread.h"

#include <algorithm>
#include <cmath>

#include "platform/text/text.h"
#include "quorin/import/drawtransform.h"
#include "quorin/model/polypoint.h"

namespace {

constexpr double kDegPerRad = 180.0 / kPi;

// Thrown by Number, Flag and Field, and caught in Record, which ends the reading.
struct BadField {};

// The same division serves lengths and angles: "1500" becomes 1.5 mm and "90000" becomes 90
// degrees.
double Number(std::string_view s) {
  double v;
  if (!plat::parse_double(s, v)) throw BadField{};
  return v / 1000.0;
}

long long Flag(std::string_view s) {
  long long v;
  if (!plat::parse_int(s, v)) throw BadField{};
  return v;
}

// Any other byte counts as 0, so "%G1" yields the byte 1 and does not fail.
int Hex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

// The items of one record, gathered before any is added so a shape that
// cannot be formed adds nothing.
struct TOCDREAD::Shape {
  struct Line { double x1, y1, x2, y2; };
  // Centre and radius in mm, angles in degrees; the arc runs counter-clockwise from s to e.
  struct Arc { double cx, cy, r, s, e; };
  std::vector<Line> lines;
  std::vector<Arc> arcs;
  // The record's frame: centred at (x, y), turned by a degrees.
  double x = 0, y = 0, a = 0, c = 1, s = 0;

  // Must come before L and A, which map each point as it is added. Without a call the frame is the
  // identity, which Header relies on.
  void Frame(double fx, double fy, double deg) {
    x = fx, y = fy, a = deg;
    c = std::cos(deg / kDegPerRad);
    s = std::sin(deg / kDegPerRad);
  }
  // Turns first, then shifts: with the frame at (10, 0) turned by 90 degrees, (1, 0) lands on (10,
  // 1).
  void Map(double u, double v, double& ox, double& oy) const {
    ox = x + u * c - v * s;
    oy = y + u * s + v * c;
  }
  void L(double u1, double v1, double u2, double v2) {
    Line l;
    Map(u1, v1, l.x1, l.y1);
    Map(u2, v2, l.x2, l.y2);
    lines.push_back(l);
  }
  // A closed polygon through the points, back to the first.
  void Loop(std::initializer_list<std::pair<double, double>> pts) {
    std::vector<std::pair<double, double>> p(pts);
    for (std::size_t i = 0; i < p.size(); ++i) {
      const auto& q = p[(i + 1) % p.size()];
      L(p[i].first, p[i].second, q.first, q.second);
    }
  }
  // The turn is simply added, so angles can pass 360: 270 to 360 in a frame turned by 90 becomes
  // 360 to 450.
  void A(double u, double v, double r, double sdeg, double edeg) {
    Arc arc;
    Map(u, v, arc.cx, arc.cy);
    arc.r = r;
    arc.s = sdeg + a;
    arc.e = edeg + a;
    arcs.push_back(arc);
  }
  // Arcs are tested by the extent of their full circle, the same extent Emit hands to Grow.
  bool Usable() const {
    auto ok = [](double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordMm; };
    for (const Line& l : lines)
      if (!ok(l.x1) || !ok(l.y1) || !ok(l.x2) || !ok(l.y2)) return false;
    for (const Arc& r : arcs)
      if (!ok(r.cx - r.r) || !ok(r.cx + r.r) || !ok(r.cy - r.r) || !ok(r.cy + r.r) || !ok(r.s) || !ok(r.e))
        return false;
    return true;
  }
};

void TOCDREAD::Execute() {
  std::string bytes;
  // A failed read still goes through Run, so old results are cleared and the finished message is
  // posted.
  const bool readable = ReadFile(bytes, kMaxFileBytes);
  Run(bytes, readable);
}

void TOCDREAD::ExecuteBytes(std::string_view bytes) { Run(bytes, true); }

// The error flag is final before the finished message: the window reads it
// as soon as the message arrives.
void TOCDREAD::Run(std::string_view bytes, bool readable) {
  error = readable ? 0 : -1;
  count = 0;
  board_.clear();
  boardname.clear();
  key_ = Key::None;
  text_.clear();
  escape_ = 0;
  records_ = 0;
  stopped_ = false;
  ResetBounds();
  try {
    if (items) items->Clear();
    for (unsigned char c : bytes) {
      if (stopped_) break;
      Byte(c);
    }
    if (!stopped_) {  // the end of the file ends the last pair
      // A file ending in "%" or "%4" still waits for hex digits; without this the added '&' would
      // be swallowed as one and the last pair lost.
      escape_ = 0;
      Byte('&');
    }
    // Runs after a stop as well, so the items read before a bad field are mirrored and turned like
    // those of a complete file.
    if (items) TransformItems(*items, {minx, maxx, miny, maxy}, reverse, angle, TArcRule::Online);
  } catch (...) {  // out of memory: ends like a damaged file
    error = -1;
  }
  // Decoded only now because one character may be spread over two escapes, such as "%83%41"; byte
  // by byte it could not be read.
  boardname = plat::cp932_to_utf8_lossy(board_);
  centrex = (minx + maxx) / 2;
  centrey = (miny + maxy) / 2;
  Post(0, 0);
}

void TOCDREAD::Byte(unsigned char c) {
  // Comes before the escape test, so a line break inside an escape does not count as one of its
  // two bytes.
  if (c < 0x20) return;
  if (escape_ > 0) {  // the two bytes after '%', whatever they are
    // For "%41" this gives 4, then 4 * 16 + 1 = 65, the byte 'A'. It goes straight into text_,
    // past the separator tests below.
    escaped_ = escaped_ * 16 + static_cast<unsigned>(Hex(c));
    if (--escape_ == 0) text_ += static_cast<char>(escaped_);
    return;
  }
  // Inside "dat" both signs end a record, but '&' goes on to end the pair too. Under other keys a
  // comma is plain text.
  if ((c == ',' || c == '&') && key_ == Key::Dat) {
    Record(text_);
    text_.clear();
    if (c == ',' || stopped_) return;
  }
  if (c == '&') {
    EndPair();
    return;
  }
  if (c == '=') {
    key_ = text_ == "cnt" ? Key::Cnt : text_ == "brd" ? Key::Brd : text_ == "dat" ? Key::Dat : Key::None;
    // Each "dat" starts again with a header record, and its group numbers start again from 0.
    if (key_ == Key::Dat) records_ = 0;
    text_.clear();
    return;
  }
  if (c == '%') {
    escape_ = 2;
    escaped_ = 0;
    return;
  }
  text_ += static_cast<char>(c);
}

// The records of "dat" were handled in Byte, so only "cnt" and "brd" still have a value to store
// here; the value of an unknown key is dropped.
void TOCDREAD::EndPair() {
  if (key_ == Key::Cnt) {
    long long n;
    // An empty "cnt" reads as 0; other text that is not a number ends the reading.
    if (!plat::parse_int(text_.empty() ? std::string_view("0") : std::string_view(text_), n)) {
      error = -1;
      stopped_ = true;
    } else {
      count = n;
    }
  } else if (key_ == Key::Brd) {
    board_ = text_;
  }
  key_ = Key::None;
  text_.clear();
}

// Splits at each ':' and keeps empty fields, so "1::3" gives three. The fields are views into the
// caller's text_, which must stay unchanged until Header or Typed returns.
void TOCDREAD::Record(std::string_view text) {
  std::vector<std::string_view> f;
  for (std::size_t pos = 0;;) {
    std::size_t colon = text.find(':', pos);
    f.push_back(text.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos));
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
  }
  // Counted before the record is read, so a skipped or refused record still uses up its group
  // number.
  const std::int32_t group = records_++;
  try {
    if (group == 0)
      Header(f);
    else
      Typed(f, group);
  } catch (const BadField&) {
    error = -1;
    stopped_ = true;
  }
}

namespace {

// Treats a missing field like an unreadable one, so a short record ends the reading.
std::string_view Field(const std::vector<std::string_view>& f, std::size_t i) {
  if (i >= f.size()) throw BadField{};
  return f[i];
}

}  // namespace

// Works in board coordinates with the origin at the lower left corner. All the fields are read
// before the first Emit, so a bad one leaves no partial board.
void TOCDREAD::Header(const std::vector<std::string_view>& f) {
  const double W = Number(Field(f, 1)), H = Number(Field(f, 2));
  const long long outline = Flag(Field(f, 3)), band = Flag(Field(f, 4));
  const double depth = Number(Field(f, 5));
  const double left = Number(Field(f, 6)), right = Number(Field(f, 7));
  const double top = Number(Field(f, 8)), bottom = Number(Field(f, 9));
  if (band == 1) {
    // The span left between the side bands: W = 100, left = 10 and right = 0 give x0 = 10 and x1 =
    // 100.
    const double x0 = left > 0 ? left : 0, x1 = right > 0 ? W - right : W;
    if (left > 0) {
      Shape s;
      // The band reaches 0.5 mm past the board on its three outer sides, while its inner edge lies
      // exactly at left.
      s.Loop({{-0.5, -0.5}, {-0.5, H + 0.5}, {left, H + 0.5}, {left, -0.5}});
      Emit(s, depth, 0);
    }
    if (right > 0) {
      Shape s;
      s.Loop({{W + 0.5, -0.5}, {W + 0.5, H + 0.5}, {W - right, H + 0.5}, {W - right, -0.5}});
      Emit(s, depth, 0);
    }
    if (bottom > 0) {
      Shape s;
      // Starts 0.5 mm outside x0 and x1, so it overlaps a side band where there is one and passes
      // the board edge where there is none.
      s.Loop({{x0 - 0.5, -0.5}, {x0 - 0.5, bottom}, {x1 + 0.5, bottom}, {x1 + 0.5, -0.5}});
      Emit(s, depth, 0);
    }
    if (top > 0) {
      Shape s;
      s.Loop({{x0 - 0.5, H + 0.5}, {x0 - 0.5, H - top}, {x1 + 0.5, H - top}, {x1 + 0.5, H + 0.5}});
      Emit(s, depth, 0);
    }
  }
  if (outline == 1) {
    Shape s;
    s.Loop({{0, 0}, {0, H}, {W, H}, {W, 0}});
    // The header's depth applies to the bands only.
    Emit(s, DXF_NO_DEPTH, 0);
  }
}

void TOCDREAD::Typed(const std::vector<std::string_view>& f, std::int32_t group) {
  const long long type = Flag(Field(f, 0));
  // An unknown type is skipped without an error, before its other fields are looked at.
  if (type < 0 || type > 3) return;
  const double x = Number(Field(f, 1)), y = Number(Field(f, 2)), a = Number(Field(f, 3));
  const double depth = Number(Field(f, 4));
  Shape s;
  s.Frame(x, y, a);
  bool formed = true;
  switch (type) {
    case 0: {
      // The largest corner radius depends on the shorter side: w = 10 and h = 4 allow c up to 2.
      const double w = Number(Field(f, 5)), h = Number(Field(f, 6)), c = Number(Field(f, 7));
      // A negative radius turns the corners inside out; one above half a
      // side makes the sides cross.
      if (!(w > 0) || !(h > 0) || c < 0 || 2 * c > w || 2 * c > h) {
        formed = false;
        break;
      }
      // Each side stops c short of its corners to meet the arcs. With w = 10, h = 6 and c = 1 the
      // top runs from x = 4 to -4 at y = 3, and the upper right arc is centred at (4, 2).
      s.L(w / 2 - c, h / 2, -w / 2 + c, h / 2);
      s.L(-w / 2, h / 2 - c, -w / 2, -h / 2 + c);
      s.L(-w / 2 + c, -h / 2, w / 2 - c, -h / 2);
      s.L(w / 2, -h / 2 + c, w / 2, h / 2 - c);
      if (c > 0) {
        const double u = w / 2 - c, v = h / 2 - c;
        s.A(u, v, c, 0, 90);
        s.A(-u, v, c, 90, 180);
        s.A(-u, -v, c, 180, 270);
        s.A(u, -v, c, 270, 360);
      }
      break;
    }
    case 1: {
      const double tw = Number(Field(f, 5)), bw = Number(Field(f, 6)), h = Number(Field(f, 7)), c = Number(Field(f, 8));
      // Corners counter-clockwise from the upper right; side k runs from
      // corner k to corner k + 1 (top, left, bottom, right).
      const double px[4] = {tw / 2, -tw / 2, -bw / 2, bw / 2}, py[4] = {h / 2, h / 2, -h / 2, -h / 2};
      // One of tw and bw may be 0, which gives a triangle. That works only without a radius, as
      // the fillet loop refuses a side of no length.
      if (!(h > 0) || tw < 0 || bw < 0 || !(tw + bw > 0) || c < 0) {
        formed = false;
        break;
      }
      if (c == 0) {
        for (int k = 0; k < 4; ++k) s.L(px[k], py[k], px[(k + 1) % 4], py[(k + 1) % 4]);
        break;
      }
      // Fillet k at corner k: tangent distance along both sides, centre on the bisector.
      double tin[4][2], tout[4][2], cen[4][2], len[4], t[4];
      for (int k = 0; k < 4; ++k) {
        // The previous and next corner; adding 3 instead of subtracting 1 keeps the index from
        // going negative.
        const int p = (k + 3) % 4, n = (k + 1) % 4;
        len[k] = std::hypot(px[n] - px[k], py[n] - py[k]);
        double ix = px[p] - px[k], iy = py[p] - py[k], ox = px[n] - px[k], oy = py[n] - py[k];
        const double li = std::hypot(ix, iy), lo = std::hypot(ox, oy);
        if (!(li > 0) || !(lo > 0)) {
          // The break leaves only the loop, so formed is tested again after it, before the
          // unfilled arrays could be used.
          formed = false;
          break;
        }
        ix /= li, iy /= li, ox /= lo, oy /= lo;
        // The inner angle at the corner. Rounding can push the product just past 1, where acos
        // would give NaN, hence the clamp.
        const double phi = std::acos(std::clamp(ix * ox + iy * oy, -1.0, 1.0));
        if (!(phi > 0) || !(phi < kPi)) {
          formed = false;
          break;
        }
        // For a right angle and c = 1 the tangent points lie 1 from the corner, and the centre dc
        // = 1.414 from it.
        t[k] = c / std::tan(phi / 2);
        double bx = ix + ox, by = iy + oy;
        const double lb = std::hypot(bx, by);
        bx /= lb, by /= lb;
        const double dc = c / std::sin(phi / 2);
        tin[k][0] = px[k] + ix * t[k], tin[k][1] = py[k] + iy * t[k];
        tout[k][0] = px[k] + ox * t[k], tout[k][1] = py[k] + oy * t[k];
        cen[k][0] = px[k] + bx * dc, cen[k][1] = py[k] + by * dc;
      }
      if (!formed) break;
      // The two fillets of a side share its length. A 2 by 2 square with c = 1 needs 1 + 1 = 2 and
      // just fits; the tiny factor keeps rounding from refusing it.
      for (int k = 0; k < 4; ++k)
        if (t[k] + t[(k + 1) % 4] > len[k] * (1 + 1e-12)) formed = false;  // the fillets do not fit the side
      if (!formed) break;
      for (int k = 0; k < 4; ++k) s.L(tout[k][0], tout[k][1], tin[(k + 1) % 4][0], tin[(k + 1) % 4][1]);
      for (int k = 0; k < 4; ++k) {
        // From the incoming side's tangent point to the outgoing one's. As the corners run
        // counter-clockwise, so does the arc: 0 to 90 at the upper right of a rectangle.
        const double sa = std::atan2(tin[k][1] - cen[k][1], tin[k][0] - cen[k][0]) * kDegPerRad;
        const double ea = std::atan2(tout[k][1] - cen[k][1], tout[k][0] - cen[k][0]) * kDegPerRad;
        s.A(cen[k][0], cen[k][1], c, NormaliseDegrees(sa), NormaliseDegrees(ea));
      }
      break;
    }
    case 2: {
      const double R = Number(Field(f, 5)), a0 = Number(Field(f, 6)), b0 = Number(Field(f, 7));
      // A flat's distance from the centre; at R or more it does not cut the circle. One of them
      // may be negative: R = 5, a0 = -1 and b0 = 3 leave the strip from y = -3 to y = -1.
      const double ap = std::min(a0, R), bp = std::min(b0, R);
      if (!(R > 0) || !(ap + bp > 0)) {  // no hole, or flats that meet or cross
        formed = false;
        break;
      }
      // The angle at which the flat meets the circle: R = 5 and ap = 3 give 36.87 degrees and a
      // half width hx of 4.
      const double aa = std::asin(std::clamp(ap / R, -1.0, 1.0)) * kDegPerRad;
      const double ab = std::asin(std::clamp(bp / R, -1.0, 1.0)) * kDegPerRad;
      const bool upper = a0 < R, lower = b0 < R;
      if (upper) {
        const double hx = std::sqrt(std::max(0.0, R * R - ap * ap));
        s.L(hx, ap, -hx, ap);
      }
      if (lower) {
        const double hx = std::sqrt(std::max(0.0, R * R - bp * bp));
        s.L(-hx, -bp, hx, -bp);
      }
      if (upper && lower) {
        // The right arc goes through angle 0 from the lower flat to the upper one; the next call
        // closes the left side.
        s.A(0, 0, R, 360 - ab, aa);
        s.A(0, 0, R, 180 - aa, 180 + ab);
      } else if (upper) {
        // With one flat a single arc goes the long way round, here through the bottom.
        s.A(0, 0, R, 180 - aa, aa);
      } else if (lower) {
        s.A(0, 0, R, 360 - ab, 180 + ab);
      } else {
        // No flat cuts the hole, so the full circle is given by equal start and end angles.
        s.A(0, 0, R, 0, 0);
      }
      break;
    }
    case 3: {
      const double R = Number(Field(f, 5)), w = Number(Field(f, 6)), L = Number(Field(f, 7));
      if (!(R > 0) || !(w > 0) || !(w <= 2 * R)) {
        formed = false;
        break;
      }
      // Where the slot's sides meet the circle: R = 5 and w = 6 give 53.13 degrees and sy = 4. L
      // is measured from the hole's centre too, so it must be at least 4.
      const double al = std::acos(w / (2 * R));
      const double sy = R * std::sin(al);
      if (L < sy) {  // the slot would end inside the hole: its sides turn back
        formed = false;
        break;
      }
      s.L(w / 2, sy, w / 2, L);
      s.L(w / 2, L, -w / 2, L);
      s.L(-w / 2, L, -w / 2, sy);
      // Runs from the left side round the bottom to the right side, leaving the slot's mouth open:
      // 126.87 to 53.13 in that example.
      s.A(0, 0, R, 180 - al * kDegPerRad, al * kDegPerRad);
      break;
    }
    default:
      break;
  }
  // Only this shape is refused. Unlike a bad field it does not set stopped_, so the records after
  // it are still read.
  if (!formed) {
    error = -1;
    return;
  }
  Emit(s, depth, group);
}

void TOCDREAD::Emit(const Shape& s, double depth, std::int32_t group) {
  // Tested as a whole before the first item is added, so no part of a refused shape gets in.
  if (!s.Usable() || !std::isfinite(depth)) {
    error = -1;
    return;
  }
  // Without a target list the shapes are still checked and can set the error flag, but the bounds
  // do not grow.
  if (!items) return;
  for (const auto& l : s.lines) {
    items->Emplace<TDXFITEM_LINE>(0, l.x1, l.y1, l.x2, l.y2, depth, 0, group);
    Grow(l.x1, l.y1);
    Grow(l.x2, l.y2);
  }
  for (const auto& a : s.arcs) {
    items->Emplace<TDXFITEM_ARC>(0, a.cx, a.cy, a.r, a.s, a.e, depth, 0, group);
    // Grows by the whole circle even for a short arc, so the bounds can be wider than what is
    // drawn.
    Grow(a.cx, a.cy, a.r);
  }
}
