#include "platform/ui/filedialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

#include "platform/text/text.h"

namespace plat::ui {
namespace {

// Types and icons as Qt gives them, except for a file that is no plain file:
// that one is named by its name alone. Also used on the dialog's
// file-gathering thread, so it keeps no state.
class KernelSafeIcons final : public QFileIconProvider {
 public:
  using QFileIconProvider::icon;
  QIcon icon(const QFileInfo& info) const override {
    if (Unreadable(info)) return QFileIconProvider::icon(QAbstractFileIconProvider::File);
    return QFileIconProvider::icon(info);
  }
  QString type(const QFileInfo& info) const override {
    if (!Unreadable(info)) return QFileIconProvider::type(info);
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
  }

 private:
  static bool Unreadable(const QFileInfo& info) {
    if (info.isDir()) return false;  // a folder's type and icon come from no read
    const std::string path = QFile::encodeName(info.absoluteFilePath()).toStdString();
    return !plain_file(path);
  }
};

}  // namespace

void guard_file_dialog(QFileDialog& dialog) {
  // One for the program's life: the dialogs' gathering threads may still ask
  // it while a dialog goes away.
  static KernelSafeIcons* const icons = new KernelSafeIcons;
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setIconProvider(icons);
  // Qt starts a dialog where the last one was left, which may be /proc.
  if (!plain_folder(QFile::encodeName(dialog.directory().absolutePath()).toStdString()))
    dialog.setDirectory(QDir::homePath());
}

}  // namespace plat::ui
