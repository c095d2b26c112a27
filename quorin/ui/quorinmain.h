// quorinmain - the operator program: start, the main window's life, end.
//
// One operator program per user: the main window's class "TForm_Main" is a
// beacon; a second start asks the first to show itself and ends. The
// program's title is "Kelvane"; the main window is created first, then the
// dialog forms, and the program ends when the main window has closed.
#pragma once

#include <string>

// The window class the launcher and a second start look for.
inline constexpr char MAIN_WINDOW_CLASS[] = "TForm_Main";

class QWidget;
namespace plat::ui {
class Beacon;
}

enum class MainInstance { First, Second, Unguarded };

// Owns the window class, or (when another program owns it) asks that one to
// show its window: Second means this start should end.
MainInstance FindMainWindow(plat::ui::Beacon& beacon);

// The first program's answer to "show yourself": the window comes to the front.
void ShowOnRequest(plat::ui::Beacon& beacon, QWidget& window);

// True when the display the environment names can be reached (an X server's
// socket or a Wayland socket answers), so windows can be shown.
bool DisplayReachable();

// Names the application "Kelvane" without a display name, which the
// platform would append to every window's caption.
void NameApplication();

// The main window at the top left of its screen's free area, clear of the
// engine's status window (which keeps to the bottom right corner), and,
// once a window manager has framed it, no larger than that area: a window
// manager left to itself may open it partly below the screen.
void PlaceMainWindow(QWidget& window);

// The program; returns its exit code.
int QuorinMain(int argc, char** argv);
