// mainform_import - drawing import: the import command and the readers' messages.
#include "quorin/ui/mainform.h"

void TForm_Main::Action_OpenExecute() {}
void TForm_Main::WMNotifyReader(std::uintptr_t, std::intptr_t) {}
