// launcher - what the launcher decides and does, in plain code.
//
// The launcher makes sure the engine runs, starts the operator program unless
// it runs already (then it only brings it to the front), and shows its splash
// for ten ticks of 500 ms. Programs are found by the window classes they own
// (their beacons) and started by paths relative to the current folder,
// "./bin/morvik" and "./bin/quorin", so the launcher must be started in its
// own folder; a program that cannot be started is ignored.
#pragma once

#include <functional>
#include <string>

inline constexpr char ENGINE_CLASS[] = "morvik_belmora";
inline constexpr char OPERATOR_CLASS[] = "TForm_Main";
inline constexpr char ENGINE_COMMAND[] = "./bin/morvik";
inline constexpr char OPERATOR_COMMAND[] = "./bin/quorin";

// How the launcher reaches the outside; tests record instead.
struct TLauncherActions {
  std::function<bool(const char* window_class)> exists;  // a program owns the class
  std::function<void(const char* window_class)> show;    // bring its window to the front
  std::function<void(const char* command)> start;        // start a program; failures ignored
};

// Steps 1 and 2, and the start of step 3: true when the splash is to be shown
// (the operator program was started), false when the running one was shown.
bool LaunchPrograms(const TLauncherActions& actions);

// Starts the program at a path relative to the current folder with no
// arguments, detached (it outlives the launcher and leaves no zombie). False
// when it could not be started.
bool StartProgram(const char* command);

// Where the splash goes: centred on the screen, (screen - size) / 2 cut
// toward zero; a picture that is missing (size 0) counts as 100 x 100.
struct TSplashRect {
  int x, y, width, height;
};
TSplashRect SplashPlacement(int screenwidth, int screenheight, int picturewidth, int pictureheight);

// The splash's ticks: Tick returns true on the tenth.
class TSplashTicks {
 public:
  static constexpr int kTicks = 10;
  static constexpr int kIntervalMs = 500;
  void Reset() { count_ = 0; }
  bool Tick() { return ++count_ == kTicks; }
  int Count() const { return count_; }

 private:
  int count_ = 0;
};
