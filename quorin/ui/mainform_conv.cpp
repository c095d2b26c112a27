// mainform_conv - conversion, the cutting-order rebuild and the pattern stage.
#include "quorin/ui/mainform.h"

void TForm_Main::Action_ConvExecute() {}
void TForm_Main::Action_OrdRebuildExecute() {}
void TForm_Main::WMNotifyConvert(std::uintptr_t, std::intptr_t) {}
void TForm_Main::PatternTimerTick() {}
