// wizard - the setup wizard's entry.
#pragma once

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"

class QWidget;

// Runs the wizard over owner on the live parallel-port record and stage;
// true when it was finished (the records and the file then hold the result).
bool RunSetupWizard(QWidget* owner, const char* cfg, HardwareConfig& lpt, StageAttribute& stage);
// Whether the wizard exists in this build (a pending request waits for it).
bool SetupWizardAvailable();
