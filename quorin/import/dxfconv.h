// dxfconv - the conversion thread: drawing items into job items and a cutting order.
//
// TDXFCONV chains the lines and arcs of one colour and group into contours,
// makes one job item per contour with the conditions of its colour, finds
// which contour lies inside which, chooses each item's cut type, builds the
// tool paths and then the cutting order; in its order-only mode it only
// rebuilds the order. Progress goes out as (wParam, lParam) posts of
// WM_NOTIFY_CONVERT; the pauses after posts go through the clock.
//
// Chaining asks, after every append, for the first unmarked line or arc in
// drawing order whose end meets the contour's end. A grid of end points
// answers that exactly (lowest index among the candidates near the point)
// without rescanning the drawing, so chaining stays linear in practice.
//
// Any exception a step raises is caught at thread level: the job and the
// order are left empty, the message is kept in `errormessage` for the main
// thread to show, and the end message carries lParam 1. The thread never
// opens a window itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/post/post.h"
#include "platform/threads/sync.h"
#include "quorin/model/cutcond.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/import/dxfitem.h"
#include "quorin/import/dxfread.h"
#include "quorin/model/polyitem.h"

inline constexpr std::uint32_t WM_NOTIFY_CONVERT = 0x8065;  // WM_APP + 101

class TDXFCONV {
 public:
  // Created suspended: set the inputs, then Resume once. Destroying waits
  // for a started body to end.
  TDXFCONV() = default;
  ~TDXFCONV() { thread_.wait(); }
  TDXFCONV(const TDXFCONV&) = delete;
  TDXFCONV& operator=(const TDXFCONV&) = delete;

  // Inputs.
  plat::WindowHandle window = 0;  // receiver of the progress messages; 0 posts nothing
  std::uint32_t message = WM_NOTIFY_CONVERT;
  TDXFITEMS* drawing = nullptr;   // read; each item's taken mark is written
  TPOLYITEMS* items = nullptr;    // emptied and refilled
  TCUTORDER* order = nullptr;     // emptied and refilled
  bool orderonly = false;         // only rebuild the cutting order
  bool pcb = false;               // the drawing is a PCB pattern
  TCUTCONDITIONS conditions{};    // one per drawing colour
  TPCBATTR pcbattr;
  TWorkerPost post;               // when set, receives the posts instead of the window
  // Receives the step names the thread writes to the debugger output.
  std::function<void(std::string_view)> debugout;

  // Outputs.
  bool failed = false;
  std::string errormessage;  // the failure's message, for the main thread to show

  bool Resume() { return thread_.start(); }
  bool WaitFor(std::uint32_t timeout_ms = plat::WAIT_INFINITE) { return thread_.wait(timeout_ms); }

  // The thread body.
  void Execute();
  // Rebuilds `order` from `items`.
  void BuildCutOrder();

 private:
  void Chain();
  void Nest();
  void Paths();
  void Fills();

  void PostPhase(int phase);
  void PostProgress(std::uint64_t done, std::uint64_t total);
  void Post(std::uintptr_t w, std::intptr_t l);
  void Debug(std::string_view text);

  int lastpercent_ = -1;
  std::uint64_t lastposttick_ = 0;
  plat::Thread thread_{[this] { Execute(); }};  // last: stops before the rest goes
};
