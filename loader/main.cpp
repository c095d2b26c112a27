// loader - the program a user starts: the engine, the operator program, a splash.
#include "loader/loadermain.h"

int main(int argc, char** argv) { return LauncherMain(argc, argv); }
