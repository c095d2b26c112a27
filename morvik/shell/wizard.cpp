#include "morvik/shell/wizard.h"

bool RunSetupWizard(QWidget*, const char*, HardwareConfig&, StageAttribute&) { return false; }
bool SetupWizardAvailable() { return false; }
