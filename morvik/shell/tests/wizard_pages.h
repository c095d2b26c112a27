// Reading the first-start wizard's pages the way its tests look at them.
#pragma once

#include <QRadioButton>

#include "morvik/shell/wizard.h"

inline int page_of(const SetupWizardForm& f) { return f.Flow().Step().page; }

// The current page's choice numbered `id`.
inline QRadioButton* radio(SetupWizardForm& f, int id) {
  return f.CurrentPage()->findChild<QRadioButton*>(QStringLiteral("Radio_%1").arg(id));
}
