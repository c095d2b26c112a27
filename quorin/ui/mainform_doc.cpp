// mainform_doc - job documents: open, save, save as.
#include "quorin/ui/mainform.h"

void TForm_Main::Action_LoadExecute() {}
void TForm_Main::Action_SaveExecute() {}
void TForm_Main::Action_SaveAsExecute() {}
