// sloperules - what the slope property dialog decides, without its window.
//
// The editor works on its own copy of a job item. Of the XY step, the Z step
// and the angle, the one the checked radio button names is derived from the
// other two; in arc mode nothing is derived and the radius and the Z step per
// pass are edited instead. The end depth comes from the slope passes' depth
// rule, never from building the passes (a slope may have 100,000 of them).
//
// The preview maps the copy's contour into the paint box and lists the
// strokes to draw: the straight elements and the arrows that show which way
// the slope falls. A contour without extent draws nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TPOLYITEM;
class TFIGURE;
struct TCUTCONDITION;

// ---- relations of the three slope values -----------------------------------

inline constexpr double kSlopeMinStep = 0.001;   // mm
inline constexpr double kSlopeMinAngle = 0.1;    // degrees
inline constexpr double kSlopeMaxAngle = 89.9;   // degrees

double SlopeAngleFromSteps(double xy, double z);   // degrees; 90 when xy < 0.001
double SlopeXYFromAngle(double angle, double z);
double SlopeZFromAngle(double angle, double xy);

// An optional sign, digits, at most one decimal point. Digits may be absent,
// so "", "-" and "." pass and then fail to convert.
bool SlopeNumberText(std::string_view text);

// The combo box's entries "▼", "▲", "0°", "90°", "180°", "270°".
inline constexpr int kSlopeShapeCount = 6;
const char* SlopeShapeText(int index);
int SlopeShapeOfIndex(int index);      // -1, -2, 0, 1, 2, 3
// -1 for a shape the system does not have (a hand-edited file).
int SlopeIndexOfShape(int shape);

// The item the conversion dialog edits a colour's slope on: a 10 × 10 mm
// square (four lines, clockwise from the origin) carrying the condition.
std::unique_ptr<TPOLYITEM> SlopeSampleItem(const TCUTCONDITION& condition);

// Copies zstep and the slope block (slopeshape to slopezbystep) only.
void CopySlopeSettings(const TCUTCONDITION& from, TCUTCONDITION& to);

// ---- the editor ------------------------------------------------------------

class TSlopeEditor {
 public:
  enum Derived { kXY = 0, kZ = 1, kAngle = 2 };  // the checked radio button
  enum Field { kFieldXY, kFieldZ, kFieldAngle, kFieldArcR };

  explicit TSlopeEditor(const TPOLYITEM& item);
  ~TSlopeEditor();
  TSlopeEditor(const TSlopeEditor&) = delete;
  TSlopeEditor& operator=(const TSlopeEditor&) = delete;

  TPOLYITEM& Copy() { return *copy_; }
  const TCUTCONDITION& Condition() const;

  int Checked() const { return checked_; }
  void SetChecked(int derived) { checked_ = derived; }
  double Angle() const { return angle_; }

  // A change of a value edit. True when the text was a number and was taken
  // (clamped); then the derived value has been recomputed. Text that fails
  // the character check or does not convert leaves everything as it was.
  bool Edit(Field field, std::string_view text);
  // Whether the edit's text, left as it is, will be refused: it passes the
  // character check but is no number (empty, a lone "-" or ".").
  static bool Unconvertible(std::string_view text);

  void SetArc(bool arc);   // leaving arc mode checks "角度"
  void SetLayered(bool layered);
  // A combo index; outside the six entries the shape is left as it was.
  void SetShapeIndex(int index);

  // "0.000" texts of the values.
  std::string XYText() const;
  std::string ZText() const;
  std::string AngleText() const;
  std::string ArcRText() const;
  std::string DepthStepText() const;  // zstep
  std::string EndDepthText();         // the depth of the last pass

  // Which controls are shown and enabled.
  struct Controls {
    bool xy_visible, xy_enabled;
    bool z_visible, z_enabled;
    bool angle_visible, angle_enabled;
    bool arcr_visible, depthstep_visible;
    bool radio1_visible, radio2_enabled, radio3_enabled;
    const char* radio3_text;  // "角度" or "半径"
  };
  Controls GetControls() const;

 private:
  void Derive();
  std::unique_ptr<TPOLYITEM> copy_;
  int checked_ = kAngle;
  double angle_ = 45;
};

// The depth below the cut start of the item's last slope pass (0 without passes).
double SlopeEndDepth(TPOLYITEM& item);

// ---- preview ---------------------------------------------------------------

struct TSlopeStroke {
  int x1, y1, x2, y2;  // pixels of the paint box
};

class TSlopePreview {
 public:
  // The box and scale of the contour (working, or source when it has no
  // working copy) in a paint box of width × height pixels.
  void Prepare(const TPOLYITEM& item, int width, int height);
  bool Drawable() const { return drawable_; }
  double Scale() const { return s_; }
  // Pixel of (x, y); only meaningful when Drawable.
  void Map(double x, double y, int& px, int& py) const;
  // Every stroke to paint: the contour's straight elements, then the arrows.
  std::vector<TSlopeStroke> Strokes(const TPOLYITEM& item) const;
  // Only the arrows (three strokes each: shaft, two head strokes).
  std::vector<TSlopeStroke> Arrows(const TPOLYITEM& item) const;

 private:
  void Arrow(const TFIGURE& f, int side, bool reverse, std::vector<TSlopeStroke>& out) const;
  bool drawable_ = false;
  int w_ = 0, h_ = 0;
  double cx_ = 0, cy_ = 0, s_ = 0;
};
