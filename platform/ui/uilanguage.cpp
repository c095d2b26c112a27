/*
 * Loads Qt's Japanese base texts, then installs them application-wide; failure at either step
 * leaves no translator behind.
 */
#include "platform/ui/uilanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace plat::ui {

QTranslator* use_japanese_qt_texts() {
  auto* qt = new QTranslator(QCoreApplication::instance());
  if (!qt->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(qt)) {
    // Deleting it also takes it off the application's list of children.
    delete qt;
    return nullptr;
  }
  return qt;
}

}  // namespace plat::ui
