// remoedgerules - the measuring wizard window's rules: which point may be
// chosen for a figure, and what "次へ" asks of the worker.
#pragma once

class TFIGURE;

// The wizard's choices, numbered as their pictures (Image1 .. Image11).
enum TEdgeChoice : int {
  kChoiceHole = 1,         // "孔内側"
  kChoiceUpperRight = 2,   // "板右上"
  kChoiceUpperLeft = 3,    // "板左上"
  kChoiceLowerLeft = 4,    // "板左下"
  kChoiceLowerRight = 5,   // "板右下"
  kChoiceCircle = 6,       // "円外側"
  kChoiceCentre = 7,       // "中心"
  kChoiceTopLeft = 8,      // "左上"
  kChoiceTopRight = 9,     // "右上"
  kChoiceBottomLeft = 10,  // "左下"
  kChoiceBottomRight = 11, // "右下"
};
inline constexpr int kEdgeChoiceCount = 11;

// A round figure is a contour of exactly one arc.
bool IsRoundFigure(const TFIGURE& working);
// A round figure offers the hole, the circle and the centre; any other
// figure everything but the circle.
bool EdgeChoiceEnabled(int choice, bool round);

// What "次へ" does after a step message of the given kind: the mode to set
// (-1: go on without one, to the method page) and the pendant session mode
// for the prompts that follow (0: unchanged).
struct TEdgeNext {
  int mode = -1;
  int pendantmode = 0;
};
TEdgeNext EdgeNextStep(int lastkind, int choice, bool automatic);
