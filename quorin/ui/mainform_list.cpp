// mainform_list - the figure list and the property grid.
#include "quorin/ui/mainform.h"

void TForm_Main::RefreshFigureList() {}
void TForm_Main::SelectFigure(int) {}
std::vector<TViewModel::LeaderRow> TForm_Main::LeaderRows() const { return {}; }
