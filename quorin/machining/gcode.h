// gcode - the machining thread: runs a converted job on the machine, or times
// it without one.
//
// TGCODE walks the cutting order over the job items and turns each item's tool
// paths into TGCOMM operations: rapid and feed moves, arcs, helices and
// polyline batches, with tool changes, programmed and operator pauses, cancel
// and restart, and the lift, home and spindle stop at the end. It reports to
// the main window only by posted messages. In estimate mode the same walk runs
// against the do-nothing TGCOMM and adds up the time each move takes from the
// engine's drive data; nothing is posted and nothing waits.
//
// The main thread reaches a running job only through the flag operations
// (Cancel, Abort, Pause, Resume, the answers). They never touch a TGCOMM that
// the worker may be freeing: the pointer is swapped and used under one lock.
// A tool-change or programmed-pause wait ends only by the dialog's answer
// (AnswerWait) or a cancel, never by the pause key's Resume, and the tool
// record it posts lives as long as the thread. Position and time posts are
// coalesced (the last value wins) and go out before every move that waits and
// before every other message, so a polyline batch of thousands of points
// costs the window a handful of messages.
//
// The cutters of the cut types are TGCODE members as well; they live in the
// cutter_*.cpp files. All coordinates handed to the move primitives are
// machine millimetres (Z grows downward); the cutters take drawing
// millimetres and transform them with MX/MY.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/post/post.h"
#include "platform/threads/sync.h"
#include "quorin/machining/ToolSetting.h"
#include "quorin/machining/gcomm.h"

class TPOLYITEM;
class TPOLYITEMS;
class TCUTORDER;
class TFIGURE;
class TPOLYPOINT;
class TPOLYLINE;
class TPOLYARC;
class TPOLYARCR;
struct TCUTCONDITION;

inline constexpr std::uint32_t WM_NOTIFY_GCODE_END = 0x8066;  // WM_APP + 102
inline constexpr std::uint32_t WM_NOTIFY_GCODE_STATE = 0x8067;
inline constexpr std::uint32_t WM_NOTIFY_GCODE_XY = 0x8068;
inline constexpr std::uint32_t WM_NOTIFY_GCODE_Z = 0x8069;
inline constexpr std::uint32_t WM_NOTIFY_GCODE_TIME = 0x806A;
inline constexpr std::uint32_t WM_NOTIFY_GCODE_TOOLCHANGE = 0x806B;
inline constexpr std::uint32_t WM_NOTIFY_GCODE_PAUSE = 0x806C;

// END values of the thread beside the TGCOMM error codes.
inline constexpr std::int32_t kGCodePaused = 12;
inline constexpr std::int32_t kGCodeResumed = 13;

// lParam of STATE with wParam -1 (a machine step).
inline constexpr std::intptr_t kStateHomeXY = 1;
inline constexpr std::intptr_t kStateEnding = 2;
inline constexpr std::intptr_t kStateHomeZ = 3;
inline constexpr std::intptr_t kStateLift = 4;
inline constexpr std::intptr_t kStateSpindleStop = 5;
inline constexpr std::intptr_t kStateSpindleStart = 6;
inline constexpr std::intptr_t kStateAskRestart = 7;
// lParam of STATE with wParam = the cut-order index of the item.
inline constexpr std::intptr_t kStateToStart = -1;
inline constexpr std::intptr_t kStateHatch = -2;
inline constexpr std::intptr_t kStateTap = -4;
inline constexpr std::intptr_t kStateDescend = -5;
inline constexpr std::intptr_t kStateContour = -6;

class TGCODE {
 public:
  enum Msg { MsgEnd, MsgState, MsgXY, MsgZ, MsgTime, MsgToolChange, MsgPause };

  // Created suspended: set the inputs, then Start once.
  TGCODE() = default;
  // Ends any wait of a started body (as an abort with no restart) and waits
  // for the body to end.
  ~TGCODE();
  TGCODE(const TGCODE&) = delete;
  TGCODE& operator=(const TGCODE&) = delete;

  // ---- inputs --------------------------------------------------------------
  bool estimate = false;          // time the job against the do-nothing TGCOMM
  plat::WindowHandle window = 0;  // receiver of the messages; 0 posts nothing
  std::array<std::uint32_t, 7> messages = {
      WM_NOTIFY_GCODE_END,  WM_NOTIFY_GCODE_STATE,      WM_NOTIFY_GCODE_XY,   WM_NOTIFY_GCODE_Z,
      WM_NOTIFY_GCODE_TIME, WM_NOTIFY_GCODE_TOOLCHANGE, WM_NOTIFY_GCODE_PAUSE};
  TPOLYITEMS* items = nullptr;  // the job; walked, not owned, not locked
  TCUTORDER* order = nullptr;
  std::int32_t portnumber = 0;
  // Machine Z of the work surface and of XY moves (mm). The main window may
  // store new values while the thread waits at a tool change, before AnswerWait.
  double refz = 0.0;
  double movez = 0.0;
  double homex = 0.0, homey = 0.0, homez = 0.0;  // machine mm
  double offsetx = 0.0, offsety = 0.0;           // drawing mm at the machine origin
  bool nohome = false;
  bool mirrorx = false;
  std::int32_t defaultrpm = 0;    // spindle speed (1/min) for items with spinspeed 0
  std::int32_t spindledelay = 0;  // ms after switching the spindle on (run mode)
  // Makes the TGCOMM of a run; TGCOMM::CreateGComm when empty.
  std::function<std::unique_ptr<TGCOMM>()> factory;
  // Receives the debugger traces ("cut_idx = ", "base_idx = ").
  std::function<void(std::string_view)> debugout;

  // ---- outputs (read after the thread ended) --------------------------------
  std::int32_t errorcode = 0;
  std::string errortext;
  double time = 0.0;      // accumulated time (s)
  double maxdepth = 0.0;  // greatest depth below the reference Z (mm)

  bool Start() { return thread_.start(); }
  bool WaitFor(std::uint32_t timeout_ms = plat::WAIT_INFINITE) { return thread_.wait(timeout_ms); }
  bool Finished() const { return thread_.finished(); }

  // The thread body.
  void Execute();
  // One run's frame, which Execute repeats for a restart: BeginRun makes and
  // opens the link, starts the session, reads the drive data and sets the
  // run state (position at home, spindle unknown); EndRun takes the link's
  // error code and closes and frees it. Between the two the primitives and
  // cutters may be called directly.
  bool BeginRun();
  void EndRun();

  // ---- main-thread operations (they set flags that the worker polls) --------
  void Cancel();  // stop the motion, then ask whether to restart
  void Abort();   // stop the motion and end without asking
  void Pause();   // stop at the cutter's next pause point
  void Resume();  // end an operator pause
  bool IsPaused() const { return paused_.load(); }
  // How many times a wait of the worker has found itself still waiting; a
  // caller that changed a flag learns from it that the worker has looked.
  std::uint64_t WaitsEntered() const { return waits_.load(); }
  void QuitAfterCancel();
  void RestartAfterCancel();
  // The tool-change dialog's answer: ends a tool-change or programmed-pause
  // wait (after the main window stored new Z values, or called Abort or
  // Cancel when the operator gave up).
  void AnswerWait();
  // The tool of the latest tool-change message, by value.
  TToolInfo ToolChangeTool() const;

  // ---- helpers and primitives of the cutters ------------------------------
  void NotifyState(std::intptr_t wparam, std::intptr_t lparam);
  void NotifyXY(double x, double y);  // machine mm
  void NotifyZ(double z);
  void NotifyTime();
  void AddTime(double seconds);
  void AddFeedTime(double distance, double feed);

  bool LiftToMoveZ();
  bool SetSpindle(std::int32_t rpm);
  bool CheckPause(double z1, double z2, double feed);

  bool RapidXY(double x, double y);
  bool RapidZ(double z);
  bool FeedXY(double x, double y, double feed);
  bool PolyFeedXY(double x, double y, double feed);
  bool FeedZ(double z, double feed);
  bool ArcG02(double x, double y, double i, double j, double feed);
  bool ArcG03(double x, double y, double i, double j, double feed);
  bool PolyArcG02(double x, double y, double i, double j, double feed);
  bool PolyArcG03(double x, double y, double i, double j, double feed);
  bool CircleXY(double x, double y, double r, double feed);
  bool Spiral(bool topFlat, bool bottomFlat, bool clockwise, double i, double j, double z,
              double zStep, double feed);
  bool GetPositionMM(double& x, double& y);

  // Drawing mm -> machine mm.
  double MX(double x) const { return basex_ + m_ * (x - offsetx); }
  double MY(double y) const { return basey_ + (y - offsety); }

  // ---- cutters ---------------------------------------------------------------
  bool CutContour(int index, const TCUTCONDITION& c, const TFIGURE& figure, bool helixAllowed,
                  std::int32_t rpm, bool finishing);
  bool ApproachStart(int index, bool first, std::int32_t rpm, double x, double y, double z,
                     double fastZ, bool alreadyThere);
  bool PolyBatch(int index, const TFIGURE& figure, bool reverse, double lineFeed, double arcFeed);
  bool LineTo(const TPOLYLINE& e, bool reverse, double feed);
  bool PolyLineTo(const TPOLYLINE& e, bool reverse, double feed);
  bool ArcTo(const TPOLYARC& e, bool reverse, double feed);
  bool PolyArcTo(const TPOLYARC& e, bool reverse, double feed);
  bool CircleTo(const TPOLYARCR& e, bool reverse, double feed);

  bool CutFace(int index, const TPOLYITEM& item);
  bool HatchPass(int index, const TPOLYITEM& item);
  bool FaceContourPass(int index, const TPOLYITEM& item, const TFIGURE& figure);
  void PolyReset(int capacity);
  bool PolyAdd(double x, double y, double feed);
  bool PolyFlush(double feed);

  bool CutSlope(int index, TPOLYITEM& item, std::int32_t rpm);
  bool CutSlot(int index, const TPOLYITEM& item);
  bool SlotExit(const TPOLYITEM& item, bool fromEnd);

  bool CutTap(int index, const TPOLYITEM& item);
  bool CutMaleThread(int index, const TPOLYITEM& item);
  bool RapidToRadius(double r, double cx, double cy);  // drawing mm
  bool FeedToRadius(double r, double cx, double cy, double feed);
  bool ThreadExit(double r, double cx, double cy, double feed);

  bool ToolDiffers(std::int32_t kind, const std::string& name, double diameter) const;

 private:
  struct Drive {
    double maxX = 0, accX = 0, maxY = 0, accY = 0, maxZ = 0, accZ = 0, maxA = 0, accA = 0;
    double maxLine = 0, accLine = 0, maxArc = 0, accArc = 0;
  };

  TGCOMM& G() { return *gcomm_; }
  bool Connect();
  // op: 0 G02, 1 G03, 2 G02 in a polyline, 3 G03 in a polyline.
  bool ArcMove(int op, double x, double y, double i, double j, double feed);
  void SetGComm(std::unique_ptr<TGCOMM> g);  // swaps under the lock; frees the old one
  bool NormalEnd();
  void ErrorEnd();
  bool RunCutOrder();
  bool CutItem(int index, TPOLYITEM& item);
  bool ChangeTool(const TToolInfo& tool);
  bool WaitAtPauseItem();
  // Steps shared by the tool change and the programmed pause.
  bool StopForOperator(Msg message, std::intptr_t lparam);
  bool RestartSpindleAtTop();
  bool WaitOperatorAnswer(Msg message, std::intptr_t lparam);
  void NewGComm();           // a fresh link from the factory in place of the old one
  bool Reconnect();          // Open, IsReady, StartSession, pendant LED
  bool DropPendingCancel();  // a cancel no wait consumed goes with its link
  void SleepSpindleDelay();
  void SetError(std::int32_t code);
  void Post(Msg msg, std::uintptr_t wparam, std::intptr_t lparam);
  void FlushNotify();
  bool CanPost() const { return !estimate && window != 0; }
  void Log(const std::string& text);
  void Debug(std::string_view text);
  void NoteDepth(double depth);
  // Cancel and Abort: quit says whether the worker ends without asking.
  void StopMotion(bool quit);
  void WakeWorker() { wake_.set(); }
  template <class Pred>
  void WaitWhile(Pred pred);

  // The TGCOMM in use; the worker reads it without the lock (only it swaps
  // the pointer), the main thread only under the lock.
  std::unique_ptr<TGCOMM> gcomm_;
  mutable std::mutex gcommlock_;

  std::atomic<bool> paused_{false};
  std::atomic<bool> cancel_{false};
  std::atomic<bool> quit_{false};
  std::atomic<bool> answer_{false};
  std::atomic<bool> waitanswered_{false};
  plat::Event wake_{false, false};
  std::atomic<std::uint64_t> waits_{0};

  bool firstlift_ = true;
  std::int32_t curspeed_ = -1;
  std::int32_t reqspeed_ = 0;
  double m_ = 1.0;
  double curx_ = 0, cury_ = 0, curz_ = 0;
  double basex_ = 0, basey_ = 0;
  Drive drive_;
  TToolInfo tool_;
  int lastfinished_ = -1;
  double lastx_ = -99999.0, lasty_ = -99999.0;  // drawing mm; last XY cut

  // Area cutter state.
  double facez_ = 0.0;
  bool firstlevel_ = true;
  bool newsegment_ = true;
  double prevx_ = 0.0, prevy_ = 0.0;
  std::vector<double> polybuf_;  // pairs of machine mm
  int polycap_ = 0;

  // Tool records of the tool-change messages; each stays valid (and
  // unchanged) for the life of the thread.
  std::deque<TToolInfo> toolrecords_;
  mutable std::mutex toollock_;

  // Coalesced position and time posts.
  struct Pending {
    bool xy = false, z = false, time = false;
    std::int32_t x = 0, y = 0, zv = 0;
    std::int64_t t = 0;
  } pending_;

  plat::Thread thread_{[this] { Execute(); }};  // last: stops before the rest goes
};

// Millimetres to whole micrometres toward zero, within the signed 32-bit
// range; NaN gives 0.
std::int32_t TruncUm(double mm);
