// mainform_cut - cutting control and the machining thread's messages.
#include "quorin/ui/mainform.h"

void TForm_Main::Action_CutExecute() {}
void TForm_Main::Action_CutCancelExecute() {}
void TForm_Main::Action_CutWaitExecute() {}
void TForm_Main::CheckBox_UpdateDisableClick() {}
void TForm_Main::WMNotifyGcode(std::uint32_t, std::uintptr_t, std::intptr_t) {}
