// mainform_preview - preview export and the external previewer.
#include "quorin/ui/mainform.h"

void TForm_Main::Action_PreviewExecute() {}
