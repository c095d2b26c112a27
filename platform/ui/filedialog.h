// filedialog - Qt's file dialog, kept from the kernel's files.
//
// Qt's own dialog names the type of every file it lists by reading the
// file's first bytes, on the window thread. In /proc that read never ends
// (/proc/kmsg waits for the kernel's next message), and the window with it:
// typing "/proc/" into a dialog froze the program for good. A guarded dialog
// names such files by their names only, never opens them, and does not start
// in a kernel folder it was left in. What the user finally chooses is still
// checked where it is read or written (plat::plain_file, plain_file_target).
#pragma once

class QFileDialog;

namespace plat::ui {

// Call before the dialog runs. The dialog is Qt's own (not the desktop's),
// so the guard is always in place.
void guard_file_dialog(QFileDialog& dialog);

}  // namespace plat::ui
