// mainform_machine - machine, measuring and settings commands.
#include "platform/framework/exceptions.h"
#include "quorin/model/cutcond.h"
#include "quorin/ui/jobedit.h"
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
void TForm_Main::Action_TapEditExecute() {
  // The table editor; on OK the job's taps take the table's values.
  if (FigurePropDialogs.taptable && FigurePropDialogs.taptable(0) && JobHasTap(Job())) ApplyTapTables();
}
void TForm_Main::Action_TapOEditExecute() {
  if (FigurePropDialogs.taptable && FigurePropDialogs.taptable(1) && JobHasTap(Job())) ApplyTapTables();
}
void TForm_Main::Action_ConfPCBExecute() {
  TConvDialogs& dialogs = ConvDialogsReady();
  try {
    LoadPcbAttr(*PcbAttr);
  } catch (const Exception&) {
    // A malformed value keeps what was read before it; the dialog shows the rest.
  }
  if (!dialogs.pcbattr(*PcbAttr)) return;
  try {
    SavePcbAttr(*PcbAttr);
  } catch (const Exception&) {
    // The old file stays.
  }
}
void TForm_Main::Action_ReportExecute() {}
