/*
 * The remote dialog's entry points as no-ops: opening reports false, the dialog pointer is null
 * and both results are 0.
 */
#include "morvik/shell/remotedlg.h"

bool OpenRemoteDialog(QWidget*, const StageAttribute&, bool, bool, std::uint32_t, std::uint32_t,
                      const char16_t*) {
  return false;
}
QDialog* GetRemoteDialog() { return nullptr; }
void CloseRemoteDialog() {}
int RemoteDlg_Terminate() { return 0; }
std::uint32_t GetRemoteDialogResult() { return 0; }
