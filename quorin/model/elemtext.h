// elemtext - reading and writing the comma-separated text form of one drawing
// element.
//
// The reader takes the fields one by one; the first must be the class letter,
// every number must be present and well formed (NaN and infinity included
// among the malformed), else the framework's conversion error is thrown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class ElementTextReader {
 public:
  // Throws EConvertError(wrong_class_message) unless the first field is letter.
  ElementTextReader(std::string_view text, std::string_view letter,
                    const char* wrong_class_message);
  double Real();
  std::int32_t Integer();

 private:
  std::string Next();
  std::string rest_;
};

class ElementTextWriter {
 public:
  explicit ElementTextWriter(std::string_view letter) : text_(letter) {}
  ElementTextWriter& Real(double v);  // "0.000"
  ElementTextWriter& Integer(long long v);
  std::string Text() const { return text_; }

 private:
  std::string text_;
};
