#include "quorin/import/importread.h"

#include "platform/text/text.h"

bool TIMPORTREAD::ReadFile(std::string& bytes, std::size_t max_bytes) const {
  bool readable = false;
  try {
    readable = plat::read_file(filename, bytes, max_bytes);
  } catch (...) {  // out of memory
  }
  if (!readable) bytes.clear();
  return readable;
}

void TIMPORTREAD::Post(std::uintptr_t w, std::intptr_t l) {
  if (post)
    post(w, l);
  else if (window != 0)
    plat::post_message(window, message, w, l);
}
