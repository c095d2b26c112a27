// exceptions - the framework's exception classes that the operator program's
// model throws and its threads catch.
//
// Malformed data is reported by throwing; a worker catches Exception at thread
// level and shows Message() to the operator, so every message is UTF-8 text
// meant for a person. The classes carry the framework's names because the
// code around them tests for those names (a list-index error, a conversion
// error, a file error).
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message_utf8) : std::runtime_error(message_utf8) {}
  std::string Message() const { return what(); }
};

// A text that is not the number it should be.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// An index outside a list.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// A file that cannot be opened, read or written.
class EInOutError : public Exception {
 public:
  using Exception::Exception;
};

// "List index out of bounds (5)": the framework's text for a bad index.
[[noreturn]] void ThrowListIndexError(long long index);
