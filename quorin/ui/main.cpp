// quorin - the operator program.
#include "quorin/ui/quorinmain.h"

int main(int argc, char** argv) { return QuorinMain(argc, argv); }
