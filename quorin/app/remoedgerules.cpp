// remoedgerules - the wizard window's choices.
#include "quorin/app/remoedgerules.h"

#include "quorin/model/figure.h"

// Decides which wizard choices a figure offers and turns the chosen one into the next mode and
// pendant mode. EdgeNextStep knows nothing of the figure's shape, so choices have to be filtered
// through EdgeChoiceEnabled before they reach it.
bool IsRoundFigure(const TFIGURE& working) { return LoneArc(working) != nullptr; }

bool EdgeChoiceEnabled(int choice, bool round) {
  if (choice < 1 || choice > kEdgeChoiceCount) return false;
  if (round) return choice == kChoiceHole || choice == kChoiceCircle || choice == kChoiceCentre;
  return choice != kChoiceCircle;
}

TEdgeNext EdgeNextStep(int lastkind, int choice, bool automatic) {
  if (lastkind == 1) {
    // The modes follow the enum order, so renumbering the choices shifts them: kChoiceBottomLeft
    // is 10 and gives 11 + (10 - 7) = 14.
    if (choice >= kChoiceCentre && choice <= kChoiceBottomRight) {
      // "中心", "左上", "右上", "左下", "右下" are modes 11 to 15 in that order.
      return {11 + (choice - kChoiceCentre), 5};
    }
    return {};
  }
  if (lastkind != 2) return {};
  switch (choice) {
    case kChoiceHole: return automatic ? TEdgeNext{0, 9} : TEdgeNext{1, 5};
    case kChoiceCircle: return {6, 5};
    case kChoiceUpperRight: return automatic ? TEdgeNext{16, 9} : TEdgeNext{2, 5};
    case kChoiceLowerRight: return automatic ? TEdgeNext{17, 9} : TEdgeNext{3, 5};
    case kChoiceUpperLeft: return automatic ? TEdgeNext{18, 9} : TEdgeNext{4, 5};
    case kChoiceLowerLeft: return automatic ? TEdgeNext{19, 9} : TEdgeNext{5, 5};
    default: return {};
  }
}
