// postedum - the posted micrometre value and back.
#include "quorin/machining/postedum.h"

#include "quorin/model/utils.h"

std::intptr_t MmToPostedUm(double mm) { return TruncToInt32(mm * 1000.0); }

double PostedUmToMm(std::intptr_t um) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(um)) / 1000.0;
}
