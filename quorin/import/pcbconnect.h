// pcbconnect - merges the conversion library's loose contour pieces into
// closed pattern job items.
//
// The library returns an isolation contour as lines and arcs cut at tile
// borders, repeated where tiles overlap, arcs of one circle in several parts
// and short chords where an arc run was interrupted. MergeFigureItems drops
// degenerate and duplicate pieces, joins overlapping pieces of one line (a
// side just off a tile axis is traced by both tiles that share its column),
// merges the arcs of one circle (angle ranges are compared on a common turn,
// so overlapping pieces whose union passes a full turn become a full circle
// instead of collapsing to a sliver), glues continuations and chords onto
// arcs, chains the pieces into contours and appends one clockwise job item
// of cut type 11 per contour. A loop that encloses nothing, and a short
// open leftover lying on a closed contour of the same merge, get no item.
//
// A real board gives tens of thousands of pieces, so the neighbour searches
// go through hash grids (end points in 64 um cells, circles by centre and
// radius, lines by their boxes) instead of rescanning every piece. The grids
// return candidates and the scan's tie rules pick among them (lowest index
// first, a start before an end, only a strictly smaller distance wins), so
// the result is exactly the plain scan's; `plain` runs the scans
// themselves, for comparison in tests.
//
// TPCBCONNECT is the long-lived thread around it. Start marks it busy before
// waking it, and waits for a merge that still runs (one asked to stop ends
// at its next record) before it hands over the next job, so a merge never
// runs twice at once and never resumes with a cleared stop flag.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/threads/sync.h"
#include "quorin/import/trazelwrap.h"
#include "quorin/model/polyitem.h"

// Cut type of an isolation contour.
inline constexpr std::int32_t kCutTypePattern = 11;

struct TMERGECONTROL {
  // Polled before each record of passes 2 to 4 and in every chain step;
  // true stops the merge (the items appended so far stay).
  std::function<bool()> stop;
  std::atomic<int>* progress = nullptr;  // i * 100 / N before each record of pass 4
  bool plain = false;                    // scan every piece instead of the grids
};

// Appends one job item per contour to `items`; false when stopped.
bool MergeFigureItems(std::vector<FIGUREITEMREC> records, TPOLYITEMS& items, const TMERGECONTROL& control = {});

class TPCBCONNECT {
 public:
  TPCBCONNECT();
  // Stops a running merge and waits for the thread's end.
  ~TPCBCONNECT();
  TPCBCONNECT(const TPCBCONNECT&) = delete;
  TPCBCONNECT& operator=(const TPCBCONNECT&) = delete;

  // Waits for a merge still running, then starts one merge of the
  // destination's pieces into items; busy from here until it has ended.
  void Start(TPOLYITEMS* items, const TTRAZELDST* destination);
  void RequestStop() noexcept { stop_.store(true); }
  bool IsBusy() const noexcept { return busy_.load(); }
  int GetProgress() const noexcept { return progress_.load(); }
  // Waits until no merge is pending or running (tests, shutdown).
  void WaitIdle();

 private:
  void Execute();

  std::mutex m_;
  std::condition_variable cv_;
  bool pending_ = false;
  bool running_ = false;
  bool terminate_ = false;
  int starting_ = 0;  // Start calls waiting for the running merge
  TPOLYITEMS* items_ = nullptr;
  const TTRAZELDST* dst_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<bool> busy_{false};
  std::atomic<int> progress_{0};
  plat::Thread thread_{[this] { Execute(); }};  // last: stops before the rest goes
};
