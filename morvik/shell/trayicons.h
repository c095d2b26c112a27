// trayicons - the engine's icons, painted at run time so they stay sharp at
// every size the tray asks for: the five state icons of the tray and the
// application icon of the engine's windows.
#pragma once

#include <QIcon>

#include "morvik/shell/statusrules.h"

// A state icon at 16, 24, 32 and 48 px.
QIcon TrayStateIcon(TrayIcon state);
// The engine's application icon.
QIcon EngineAppIcon();
