// mainform_machine - machine, measuring and settings commands.
#include "quorin/ui/mainform.h"

#include "quorin/ui/UseToolList.h"

void TForm_Main::Action_DxfOffsetExecute() {}
void TForm_Main::Action_AdjustOrgExecute() {}
void TForm_Main::Action_AdjustAngleExecute() {}
void TForm_Main::Action_AdjustAngleClearExecute() {}
void TForm_Main::Action_UseToolListExecute() {
  TForm_UseToolList form(this);
  form.CutOrder = &CutOrder();
  form.Items = &Job();
  form.Execute();
}
void TForm_Main::Action_ResetHWExecute() {}
void TForm_Main::Action_AlarmClearExecute() {}
void TForm_Main::Action_RemoteExecute() {}
void TForm_Main::Action_DxfConfExecute() {}
void TForm_Main::Action_PosConfExecute() {}
void TForm_Main::Action_TapEditExecute() {}
void TForm_Main::Action_TapOEditExecute() {}
void TForm_Main::Action_ConfPCBExecute() {}
void TForm_Main::Action_ReportExecute() {}
