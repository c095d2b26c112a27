// elemtext - reading and writing the text form of one drawing element.
#include "quorin/model/elemtext.h"

#include "platform/framework/convert.h"
#include "quorin/model/utils.h"

// Reads and builds an element's comma-separated fields. The constructor consumes the class letter,
// so the number calls that follow start at the second field.
ElementTextReader::ElementTextReader(std::string_view text, std::string_view letter,
                                     const char* wrong_class_message)
    : rest_(text) {
  if (Next() != letter) throw EConvertError(wrong_class_message);
}

std::string ElementTextReader::Next() {
  std::string field;
  // Cuts the field off the front of rest_, so the order of calls decides which value each one
  // gets.
  SplitAtSeparator(rest_, ',', field);
  return field;
}

double ElementTextReader::Real() { return StrToFloat(Next()); }
std::int32_t ElementTextReader::Integer() { return StrToInt(Next()); }

ElementTextWriter& ElementTextWriter::Real(double v) {
  text_ += ',';
  text_ += FloatToText(v, 3);
  return *this;
}

ElementTextWriter& ElementTextWriter::Integer(long long v) {
  text_ += ',';
  text_ += std::to_string(v);
  return *this;
}
