// remotedlg - what the jog dialog keeps while it is closed: its eight jog
// keys. The keys start at keypad 4/6/2/8, Page Up, Page Down, Insert and
// Delete and are replaced whenever a REMOTE record is applied; the dialog
// reads them each time it opens.
#pragma once

#include <cstdint>

constexpr int REMOTEDLG_KEY_COUNT = 8;

// keys: X minus, X plus, Y minus, Y plus, Z minus, Z plus, A minus, A plus.
void RemoteDlg_SetKeys(const std::uint32_t keys[REMOTEDLG_KEY_COUNT]);
void RemoteDlg_GetKeys(std::uint32_t keys[REMOTEDLG_KEY_COUNT]);
