// uilanguage - the language Qt's own texts speak in the programs.
#pragma once

class QTranslator;

namespace plat::ui {

// Qt's own dialogs and standard buttons (file dialogs, OK, キャンセル) in
// Japanese, from Qt's translations (Debian's qt6-translations-l10n) in Qt's
// translations folder: the operator program always speaks Japanese, the
// engine when its user's language is Japanese. Called right after the
// QApplication is made. The translator installed (the application owns it),
// or nullptr when the translations are not installed and Qt's texts stay
// English.
QTranslator* use_japanese_qt_texts();

}  // namespace plat::ui
