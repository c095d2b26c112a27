// mainform_machine - machine, measuring and settings commands.
#include "quorin/ui/jobedit.h"
#include "quorin/ui/mainform.h"

void TForm_Main::Action_DxfOffsetExecute() {}
void TForm_Main::Action_AdjustOrgExecute() {}
void TForm_Main::Action_AdjustAngleExecute() {}
void TForm_Main::Action_AdjustAngleClearExecute() {}
void TForm_Main::Action_UseToolListExecute() {}
void TForm_Main::Action_ResetHWExecute() {}
void TForm_Main::Action_AlarmClearExecute() {}
void TForm_Main::Action_RemoteExecute() {}
void TForm_Main::Action_DxfConfExecute() {}
void TForm_Main::Action_PosConfExecute() {}
void TForm_Main::Action_TapEditExecute() {
  // The table editor; on OK the job's taps take the table's values.
  if (FigurePropDialogs.taptable && FigurePropDialogs.taptable(0) && JobHasTap(Job())) ApplyTapTables();
}
void TForm_Main::Action_TapOEditExecute() {
  if (FigurePropDialogs.taptable && FigurePropDialogs.taptable(1) && JobHasTap(Job())) ApplyTapTables();
}
void TForm_Main::Action_ConfPCBExecute() {}
void TForm_Main::Action_ReportExecute() {}
