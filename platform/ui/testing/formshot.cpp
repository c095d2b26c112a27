/*
 * Grabs a widget's picture and saves it as a PNG in a folder fixed at compile time.
 */
#include "platform/ui/testing/formshot.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#ifndef MILL_SCREENSHOT_DIR
#define MILL_SCREENSHOT_DIR "screenshots"
#endif

namespace plat::ui {

QString screenshot_dir() {
  QString dir = QString::fromUtf8(MILL_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  return dir;
}

QString save_form_png(QWidget* widget, const QString& name) {
  if (!widget) return {};
  if (!widget->isVisible()) widget->show();
  // Handling events can post further layout or paint events, so one pass may not be enough before
  // the grab.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  QPixmap shot = widget->grab();
  QString path = screenshot_dir() + QLatin1Char('/') + name + QStringLiteral(".png");
  return shot.save(path, "PNG") ? path : QString();
}

}  // namespace plat::ui
