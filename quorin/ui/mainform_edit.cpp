// mainform_edit - figure and cutting-order editing commands.
#include "quorin/ui/mainform.h"

void TForm_Main::Action_SelectAllExecute() {}
void TForm_Main::Action_CutDisableExecute() {}
void TForm_Main::Action_CutEnableExecute() {}
void TForm_Main::Action_PauseEnableExecute() {}
void TForm_Main::Action_PauseDisableExecute() {}
void TForm_Main::Action_InvertInOutExecute() {}
void TForm_Main::Action_FinishOffExecute() {}
void TForm_Main::Action_FinishOnExecute() {}
void TForm_Main::Action_CutTypeExecute(int) {}
void TForm_Main::Action_FigurePropExecute() {}
void TForm_Main::Action_CutListTopExecute() {}
void TForm_Main::Action_CutListUpExecute() {}
void TForm_Main::Action_CutListDownExecute() {}
void TForm_Main::Action_CutListLastExecute() {}
