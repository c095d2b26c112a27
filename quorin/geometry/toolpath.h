// toolpath - the figures the machining thread follows, built from an item's
// working contour by its cut type: the tool path, the finishing path and, for
// area fills, the hatch and the island paths.
//
// Every way a path can come out wrong is reported through the item's
// `incomplete` flag, which the operator sees: an offset that failed or left
// elements too near the contour, a fill whose scan lines did not pair up or
// whose island could not be protected, a tap circle that does not fit, a slot
// or slope whose steps cannot end. Steps that are not positive give an empty
// path, and every loop has a bound.
#pragma once

#include "quorin/model/figure.h"

class TCUTORDER;
class TPOLYITEMS;

// Cut types (the item's `type`).
inline constexpr int kCutNone = 0;
inline constexpr int kCutCentre = 1;
inline constexpr int kCutInside = 2;
inline constexpr int kCutOutside = 3;
inline constexpr int kCutFaceHorizontal = 4;
inline constexpr int kCutFaceVertical = 5;
inline constexpr int kCutSlope = 6;
inline constexpr int kCutTap = 7;
inline constexpr int kCutMaleThread = 8;
inline constexpr int kCutSlot = 9;
inline constexpr int kCutPattern = 10;      // paths made by the PCB contour merger
inline constexpr int kCutPatternPath = 11;  // PCB pattern cut along its contour

// A slot's offset direction turns from its line by this literal, a little short
// of a quarter turn (kQuarterTurnRad); stored jobs' slot passes rely on it.
inline constexpr double kSlotTurnRad = 1.570795;

// The names the operator sees, indexed by cut type.
extern const char* const kCutTypeNames[12];

// Rebuilds the paths of item `index` with the given cut type, direction flag
// and finishing flag (see the file comment for `incomplete`).
void BuildItemToolPath(TPOLYITEMS& items, int index, int type, bool keepdirection, bool finishing);

// The lines, arcs and points of the source as new elements with mark 0 (a
// stored circle is dropped); offsetFailed cleared.
void CopyAsPath(const TFIGURE& source, TFIGURE& destination);

// One arc about the centre of the source's first element (an arc) with the
// given radius, between its start and end angles, in its direction and colour.
// False, and nothing made, when the source does not begin with an arc or the
// radius is below 0.001 mm.
bool TapCircle(const TFIGURE& source, TFIGURE& destination, double radius);

// Slot passes across a band of the given width next to the contour, `step`
// apart, for a tool of the given radius (mm). Link lines have colour -1, the
// cutting elements their index within the pass (the source element they come
// from). False when the path is not complete: a step that is not positive, a
// width that is negative or needs more than kMaxSlotPasses passes, or a pass
// that could not be made.
bool BuildSlotPath(const TFIGURE& source, TFIGURE& destination, double width, double step,
                   double radius);
inline constexpr int kMaxSlotPasses = 10000;

// Rebuilds the paths of item index and everything under it, children first,
// each with its own type and direction and the given finishing flag.
void RebuildItemTree(TPOLYITEMS& items, int index, bool finishing);
// Swaps inside and outside (tap and male thread likewise) for item index and
// everything under it, children first, rebuilding the paths of each item
// changed; other cut types are left alone.
void FlipItemSideTree(TPOLYITEMS& items, int index);

// Every item's working contour made again from its source through the job's
// rotation. Without a rotation it is a plain copy: turning by nothing would
// round an arc's centre and a point's end.
void ApplyJobRotation(TPOLYITEMS& items);
// The paths of every item in cutting order, each with its own type, direction
// and finishing flag; order entries outside the job are skipped.
void RebuildToolPathsInOrder(TPOLYITEMS& items, const TCUTORDER& order);
// Both, as a loaded or newly turned job needs them.
void RebuildRotatedJob(TPOLYITEMS& items, const TCUTORDER& order);
