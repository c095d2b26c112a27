// ocdvalues - the eleven condition fields the online-data settings dialog
// shows, in its order, as texts and back.
#pragma once

#include <array>
#include <string>

struct TCUTCONDITION;

inline constexpr int kOcdValueCount = 11;
using TOcdTexts = std::array<std::string, kOcdValueCount>;

// Tool width, depth, Z step, Z, XY and R speeds, rapid-descent Z, cut start Z,
// finishing XY and R speeds, finishing allowance; each "0.000".
TOcdTexts OcdShowValues(const TCUTCONDITION& c);
// The texts into c with the standard conversion; throws EConvertError at the
// first text that is no number (the fields before it have changed).
void OcdReadValues(const TOcdTexts& texts, TCUTCONDITION& c);
