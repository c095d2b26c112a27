// morvik - the motion engine program.
#include "morvik/shell/enginemain.h"

int main(int argc, char** argv) { return EngineMain(argc, argv); }
