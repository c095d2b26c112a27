// loadermain - the launcher program.
#pragma once

// Returns 0 in every case.
int LauncherMain(int argc, char** argv);
