// convert - the framework's text-to-number conversions.
//
// The model reads every number of its files through these: a text that is not
// a number, a number out of the 32-bit range where an integer is asked for,
// and NaN or infinity (which no file of the system means) all throw
// EConvertError. Parsing and printing never use the C locale, so a user's
// locale changes nothing in the files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/framework/exceptions.h"

// Leading and trailing blanks are allowed, as are a leading '+' or '-'.
std::int32_t StrToInt(std::string_view text);
double StrToFloat(std::string_view text);

bool TryStrToInt(std::string_view text, std::int32_t& value) noexcept;
bool TryStrToFloat(std::string_view text, double& value) noexcept;

std::int32_t StrToIntDef(std::string_view text, std::int32_t def) noexcept;
double StrToFloatDef(std::string_view text, double def) noexcept;

std::string IntToStr(long long value);
// The "0.000" format with the given number of decimals; "-0.000" prints as "0.000".
std::string FloatToText(double value, int decimals = 3);
