// commalocale - the C library's locale put to one whose decimal separator is
// a comma, as the windows' toolkit does from the user's settings, and put
// back when the guard goes.
#pragma once

#include <clocale>
#include <string>

class CommaLocale {
 public:
  CommaLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
    set_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~CommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;
  bool Set() const { return set_; }

 private:
  std::string saved_;
  bool set_ = false;
};
