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

// ---- the jog dialog ---------------------------------------------------------------

class QDialog;
class QWidget;
struct StageAttribute;

// Opens the modeless jog dialog over owner: remote marks a request of the
// command RS; spindle allows spindle control; mode bit 2 enables "Pos Set",
// bit 3 "AutoSense"; value 1 starts slow, 2 normal; message (UTF-16, cut to
// 511 characters) shows across the bottom. False when it cannot open (one
// is open already).
bool OpenRemoteDialog(QWidget* owner, const StageAttribute& stage, bool remote, bool spindle,
                      std::uint32_t mode, std::uint32_t value, const char16_t* message);
// The open dialog, or nullptr.
QDialog* GetRemoteDialog();
// Closes the open dialog as its window's close does (nothing when none).
void CloseRemoteDialog();
// The command RE: stop the axes, wait (bounded) while busy, close; 1.
int RemoteDlg_Terminate();
// The result word the command RC answers.
std::uint32_t GetRemoteDialogResult();
