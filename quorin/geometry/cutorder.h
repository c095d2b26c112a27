// cutorder - the sequence in which the machining thread cuts the job items.
//
// The order groups items by tool so that each tool does as much as it can
// before the next change, cuts pilot holes before their taps, cuts every
// inner contour before the contour around it, and inside a group moves
// greedily to the nearest next start point. The greedy step uses a grid of
// start points so that large drill fields do not cost quadratic time; its
// answer is exactly that of the plain scan (nearest by squared distance, the
// lower record on equal distance). Parent links are treated as untrusted:
// depth walks are bounded, items that can never become ready (a parent cycle
// read from an old job document) never stop the build, and whatever no step
// takes is appended at the end, so no item is ever silently left uncut.
#pragma once

#include <functional>
#include <vector>

#include "platform/framework/lists.h"

// The cutting order: item indexes (positions in the job's TPOLYITEMS) in the
// order they are cut. It owns nothing; BuildCutOrder puts each index in once.
class TCUTORDER : public TIntList {};

class TPOLYITEMS;

// One record of the greedy ordering: where a piece of work starts and ends (mm).
struct TORDERREC {
  double x1 = 0.0, y1 = 0.0;  // start point
  double x2 = 0.0, y2 = 0.0;  // end point
};

// Greedy nearest-next order of `count` records from (startx, starty): each
// next record is the unvisited one whose start is nearest to the current
// point (the lower position on a tie); the current point moves to its end.
// `order` receives the record positions.
void OrderNearestNext(const TORDERREC* records, int count, std::vector<int>& order, double startx,
                      double starty);

// What the order needs to know of one job item.
struct TCutOrderInfo {
  int parent = -1;           // index of the enclosing item, -1 for top level
  int type = 0;              // cut type 0..11
  double toolwidth = 0.0;    // mm
  bool plunge = false;       // tool path is exactly one point (a drill point)
  bool singlearc = false;    // source contour is exactly one arc
  TORDERREC ends;            // start of the first and end of the last source element
};

// Progress phases reported while the order is built (the conversion thread's
// phase numbers for pilot holes, taps and the rest).
inline constexpr int kOrderPhasePilot = 4;
inline constexpr int kOrderPhaseTaps = 5;
inline constexpr int kOrderPhaseRest = 6;

// The cutting order of the items described by `infos` (item indexes). Every
// index appears exactly once. `phase`, when set, is called at the start of each
// of the three steps.
std::vector<int> BuildCutOrderIndexes(const std::vector<TCutOrderInfo>& infos,
                                      const std::function<void(int)>& phase = {});

// Rebuilds the order from the job's items (their parents, cut types, tool
// widths, tool paths and source contours).
void BuildCutOrder(const TPOLYITEMS& items, TCUTORDER& order, const std::function<void(int)>& phase = {});
