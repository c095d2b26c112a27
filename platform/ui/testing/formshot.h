// formshot - widget tests' pictures of the forms.
//
// Test programs of windows run offscreen with the programs' own start-up
// font and write a PNG of each form under <build>/screenshots, so a person
// can look at what a user sees.
#pragma once

#include <QString>

class QWidget;

namespace plat::ui {

// Shows the widget if needed, lets its layout settle, and writes
// <screenshot dir>/<name>.png; returns the file's path (empty on failure).
QString save_form_png(QWidget* widget, const QString& name);

// The folder the pictures go to (created when missing).
QString screenshot_dir();

}  // namespace plat::ui
