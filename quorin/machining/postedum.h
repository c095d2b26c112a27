// postedum - a length carried in a window message's value: micrometres cut
// toward zero into 32 bits, read back as signed 32 bits, so a negative
// position survives a trip through the unsigned wParam. The machining
// threads post their positions this way; the windows read them back.
#pragma once

#include <cstdint>

std::intptr_t MmToPostedUm(double mm);
double PostedUmToMm(std::intptr_t um);
