// uifont - IPA Gothic 9 pt (Debian's fonts-ipafont-gothic).
#include "platform/ui/uifont.h"

#include <QApplication>
#include <QFont>

namespace plat::ui {

void use_program_font() {
  QFont font(QStringLiteral("IPAGothic"));
  font.setPointSize(9);
  font.setStyleHint(QFont::SansSerif);
  QApplication::setFont(font);
}

}  // namespace plat::ui
