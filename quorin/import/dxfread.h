// dxfread - reads an ASCII DXF drawing into the drawing item list.
//
// TDXFREAD is a group-code/value state machine over the file's lines: it
// keeps lines, points, arcs, circles, polylines, light-weight polylines (a
// segment with a bulge becomes its arc, so rounded corners stay round), text
// (stroked through TFONTLINE) and block insertions on the chosen layers, then
// mirrors or rotates the whole drawing and works out its bounds and centre.
// Everything is read in world coordinates: an entity whose normal points
// down (mirrored geometry) is mirrored back, and an insertion places its
// block moved, turned and scaled, nested insertions within it as well; an
// insertion in rows and columns places one copy at every grid point, its
// spacing turned with the insertion but not scaled by it.
// Progress goes out as (wParam, lParam) posts of WM_NOTIFY_READER; the pauses
// after each post go through the clock, so tests run it with a VirtualClock.
//
// The file is outside input: a line that is not a group code or a number that
// does not parse ends the parse with the error flag set and keeps what was
// read; block insertions are expanded with a depth limit, cycle detection and
// an item cap, so a self-inserting block fails that insertion only; the cap
// ends a grid of any count as well, since every copy visits a block item. An
// insertion whose X and Y scales differ would turn its arcs into ellipses
// (beyond the radius tolerance), which no drawing item holds: it adds
// nothing and its block is named in unevenblocks, for the window to say so.
// Text, whose strokes far outgrow its bytes, is capped per entity and per
// drawing; an item whose points overflow to infinity is left out. Bounds are
// taken from the items actually emitted.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/text/text.h"
#include "quorin/import/dxfitem.h"
#include "quorin/import/font.h"
#include "quorin/import/importread.h"

// The reading of (group code, value) pairs that the reader and the layer
// list share, so both see the same sections and entities: a group code is
// an int32 with blanks allowed around it; the names group 0 and a section's
// group 2 carry ("SECTION ", "ENTITIES ") count without the blanks around
// them. Other values are taken as they stand.
inline bool DxfGroupCode(std::string_view line, int& code) {
  long long c;
  if (!plat::parse_int(line, c) || c < INT32_MIN || c > INT32_MAX) return false;
  code = static_cast<int>(c);
  return true;
}
inline std::string_view DxfName(std::string_view value) { return plat::trim(value); }

// A polyline segment's bulge as the arc it stands for: the bulge is the
// tangent of a quarter of the included angle, positive counter-clockwise
// from the first vertex to the second. The arc is returned counter-clockwise
// (start, end in degrees, [0, 360)); false for a straight segment: no bulge,
// the ends on one point, or an arc that leaves its chord by less than the
// radius tolerance.
struct TBULGEARC {
  double cx, cy, r, start, end;
};
bool BulgeToArc(double x1, double y1, double x2, double y2, double bulge, TBULGEARC& arc);

// The rows and columns of an insertion (groups 70, 71, 44, 45): copies
// spaced along the insertion's own turned axes, in drawing units.
struct TDXFGRID {
  std::int32_t cols = 1, rows = 1;
  double colgap = 0, rowgap = 0;
};

// One entity of a block definition, in the block's own coordinates.
struct TDXFBLOCKITEM {
  // BulgeArc: an arc of a polyline, bounded by its own extent.
  enum Kind : std::int32_t { Line = 0, Arc = 1, Circle = 2, Insert = 3, BulgeArc = 4 };
  std::int32_t kind;
  std::int32_t colour;
  std::int32_t linetype;
  // line x1, y1, x2, y2; arc cx, cy, r, start, end; circle cx, cy, r;
  // insertion x, y, rotation (degrees), x scale, y scale
  double v[5];
  std::string name;  // insertion: the block inserted
  TDXFGRID grid;     // insertion: its rows and columns
};

struct TDXFBLOCK {
  std::string name;
  double basex = 0, basey = 0;  // base point (group 10/20 of BLOCK)
  std::vector<TDXFBLOCKITEM> items;
};

class TDXFBLOCKS {
 public:
  // The first definition of a name wins (lookup by exact name).
  void Add(std::unique_ptr<TDXFBLOCK> b);
  const TDXFBLOCK* Find(const std::string& name) const;
  std::size_t Count() const noexcept { return blocks_.size(); }
  void Clear() noexcept;

 private:
  std::vector<std::unique_ptr<TDXFBLOCK>> blocks_;
  std::unordered_map<std::string, std::size_t> index_;
};

class TDXFREAD : public TIMPORTREAD {
 public:
  // Block expansion limits: nesting depth, and block items one insertion
  // may visit (nested insertions count, so a fan-out of blocks that add
  // nothing still ends).
  static constexpr int kMaxInsertDepth = 32;
  static constexpr std::size_t kMaxInsertItems = 1u << 20;
  // Block items all insertions of one drawing may visit together.
  static constexpr std::size_t kMaxExpandedItems = 1u << 23;
  static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;  // larger files are refused
  // Text is the one entity whose output grows far beyond its input (a glyph
  // can be hundreds of strokes): bytes of one text that are drawn, and text
  // strokes of one drawing; beyond them text adds nothing.
  static constexpr std::size_t kMaxTextBytes = 4096;
  static constexpr std::size_t kMaxTextStrokes = std::size_t{1} << 24;

  TDXFREAD() = default;
  ~TDXFREAD() override { EndThread(); }

  // Inputs besides the shared ones, set before Execute.
  std::string fontfile;           // the program's own path with the extension "stk"
  bool useoutline = false;        // CheckBox_Outline: do not load the font file
  bool ignorecolor = false;       // CheckBox_IgnoreColor
  bool reverse = false;           // CheckBox_Reverse: mirror
  int angle = 0;                  // ComboBox_Angle index: 0, 90, 180, 270 degrees
  std::vector<std::string> layers;  // selected layers ("0" is always taken)

  // Output: the blocks of insertions left out because a scale differing in
  // X and Y would turn their arcs into ellipses, each named once in the
  // order met; at most kMaxUnevenNames, unevenmore when there were more.
  static constexpr std::size_t kMaxUnevenNames = 8;
  std::vector<std::string> unevenblocks;
  bool unevenmore = false;

  // The thread body: set-up, parse, transform, clean-up, finished message.
  void Execute() override;
  // The same on file contents already in memory (tests, benchmarks).
  void ExecuteBytes(std::string bytes);

  // The group-code/value machine; false ends the parse (EOF or bad input).
  bool ParsePair(std::string_view line);

  // DXF control sequences: "%%%" "%", "%%O" "￣", "%%U" "＿", "%%c" "φ",
  // "%%p" "±"; any other third character drops all three.
  static std::string RewriteText(std::string_view text);

 private:
  enum class Section { None, Name, Header, Classes, Tables, Blocks, Entities, Objects };
  enum class Ent { None, Unknown, Line, Point, Text, Arc, Circle, Polyline, LwPolyline, Vertex, Seqend, Insert, Block, Endblk };

  // Where an insertion puts its block's points: x' = a x + b y + tx,
  // y' = c x + d y + ty, the insertions it is nested in included.
  struct Place {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    // The block inserted at (x, y) of this place: its base point there,
    // scaled by sx and sy, then turned by rot degrees.
    Place Insert(double x, double y, double rot, double sx, double sy, double basex, double basey) const;
    void Map(double& x, double& y) const noexcept;
    bool Moves() const noexcept { return a == 1 && b == 0 && c == 0 && d == 1; }  // only moves
    // A circle of radius r stays one: the ellipse the map makes of it has
    // half axes that differ by the radius tolerance at most.
    bool KeepsCircle(double r) const noexcept;
    // An arc's (or circle's) centre, radius and counter-clockwise angles,
    // through the similarity nearest the map.
    void MapArc(double& cx, double& cy, double& r, double& s, double& e) const noexcept;
    struct Nearest {
      double scale, turn;  // turn in degrees
      double spread;       // largest less smallest stretch of the map
      bool mirrors;
    };
    Nearest Similarity() const noexcept;
  };

  struct Pending {  // an item produced by a block insertion, emitted on success
    TDXFITEMKIND kind;
    std::int32_t colour, linetype, group;
    double v[5];
    bool tight;  // an arc bounded by its extent, not by centre ± radius
  };

  void Setup();
  void Parse(std::string_view text);
  void Transform();
  void Cleanup();

  void PostPhase(int phase);
  void PostPercent(std::uint64_t done, std::uint64_t total);

  bool HandleValue(std::string_view v);
  bool Group0(std::string_view v);
  void Begin(std::string_view kind);
  bool Complete();
  bool LayerTaken(const std::string& layer) const;
  bool Number(std::string_view v, double& out);
  bool Flag(std::string_view v, std::int32_t& out);

  void CompleteEntities();
  void CompleteBlocks();
  void CompleteText();
  // The current INSERT entity of the named block.
  bool InsertBlock(const std::string& name, std::int32_t colour);
  // Uneven: an arc or circle under a scale differing in X and Y.
  enum class Expansion { Done, Partial, Runaway, Uneven };
  Expansion ExpandBlock(const TDXFBLOCK& b, const Place& place, std::int32_t colour, int depth,
                        std::vector<const TDXFBLOCK*>& stack, std::vector<Pending>& out);
  // Every copy of an insertion of b at ins (x, y, rotation, x scale,
  // y scale) of the place outer, row by row, column by column.
  Expansion ExpandGrid(const TDXFBLOCK& b, const Place& outer, const double (&ins)[5], const TDXFGRID& grid,
                       std::int32_t colour, int depth, std::vector<const TDXFBLOCK*>& stack,
                       std::vector<Pending>& out);
  void NoteUneven(const std::string& name);

  // The entity's normal (groups 210 to 230) points straight down: its own
  // coordinates are the world's mirrored in X.
  bool NormalDown() const noexcept;
  void ToWorld();

  void EmitLine(std::int32_t colour, double x1, double y1, double x2, double y2, std::int32_t lt, std::int32_t group);
  void EmitPoint(std::int32_t colour, double x, double y, std::int32_t lt, std::int32_t group);
  void EmitArc(std::int32_t colour, double cx, double cy, double r, double s, double e, std::int32_t lt, std::int32_t group,
               bool tight = false);
  void EmitCircle(std::int32_t colour, double cx, double cy, double r, std::int32_t lt, std::int32_t group);
  void Segment(std::int32_t colour, double x1, double y1, double x2, double y2, std::int32_t lt, double bulge);

  // Parse state.
  Section section_ = Section::None;
  bool expectcode_ = true;
  bool eof_ = false;
  int code_ = 0;
  Ent ent_ = Ent::None;
  std::int32_t colour_ = DXF_COLOUR_BYLAYER;
  std::int32_t linetype_ = 0;
  std::string layer_, name_, text_;
  double px_[4] = {}, py_[4] = {};
  double r40_ = 0, a50_ = 0, a51_ = 0;
  double s41_ = 1, s42_ = 1;  // an insertion's x and y scale
  double g44_ = 0, g45_ = 0;  // an insertion's column and row spacing; 70 and 71 count them
  double n210_[3] = {0, 0, 1};  // the entity's normal
  std::int32_t f70_ = 0, f71_ = 0, f72_ = 0, f73_ = 0;

  // The open POLYLINE (taken by the layer filter) and its vertices.
  bool polyopen_ = false;
  bool polyclosed_ = false;
  bool polydown_ = false;  // its vertices are mirrored to the world
  std::int32_t polycolour_ = 0, polylinetype_ = 0;
  int polycount_ = 0;
  double polyfx_ = 0, polyfy_ = 0, polylx_ = 0, polyly_ = 0;  // first and previous vertex
  double polylb_ = 0;  // the previous vertex's bulge: its segment to the next vertex
  double b42_ = 0;     // the current VERTEX's bulge
  // The current LWPOLYLINE's vertices and the bulge of each.
  std::vector<double> lwxy_;
  std::vector<double> lwb_;

  std::int32_t groupcounter_ = 0;
  std::size_t expanded_ = 0;  // block items visited by all insertions so far
  std::size_t visited_ = 0;   // block items visited by the current insertion
  std::size_t textstrokes_ = 0;  // lines emitted for text so far
  TDXFBLOCKS blocks_;
  std::unique_ptr<TDXFBLOCK> block_;  // being defined
  TFONTLINE* font_ = nullptr;
  std::unique_ptr<TFONTLINE> fontobj_;

  int lastpercent_ = -1;
  std::vector<Pending> pending_;
};
