/*
 * Runs a job's cut order on a worker thread: every move goes to the engine over a TGCOMM link,
 * while the same calls add up the machining time. Execute opens the link with BeginRun, walks the
 * order with RunCutOrder, ends through NormalEnd or ErrorEnd and gives the link up in EndRun,
 * looping if the operator restarts after a cancel. The window's thread steers by setting flags and
 * waking the worker, which reads them in its waits and between steps. Progress goes back as posted
 * messages. The two sides share the link pointer under gcommlock_ and the tool records under
 * toollock_.
 */
#include "quorin/machining/gcode.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/text/text.h"
#include "platform/threads/clock.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/model/polyitem.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/model/utils.h"

namespace {

constexpr std::uint32_t kWaitStepMs = 1000;  // polling step of the operator waits
constexpr int kSafetyTries = 3;              // tries of each safety step of the error end

std::string F3(double v) { return plat::format_fixed(v, 3); }

}  // namespace

// Millimetres to the micrometres that the position messages carry: 12.5 mm gives 12500.
std::int32_t TruncUm(double mm) { return TruncToInt32(mm * 1000.0); }

TGCODE::~TGCODE() {
  if (thread_.started() && !thread_.finished()) {
    // Nobody will answer any more: end every wait and ask nothing.
    Abort();
    // Abort ends a pause or an operator stop through cancel_, but the restart question in Execute
    // waits for answer_, which is set here.
    QuitAfterCancel();
    AnswerWait();
  }
  // The worker uses this object's members, so they may not go away before it has ended.
  thread_.wait();
}

// ---- main-thread operations ------------------------------------------------

void TGCODE::Cancel() { StopMotion(false); }

// Cancel leaves quit_ false, so Execute asks whether to restart; Abort sets it and the run ends
// without the question.
void TGCODE::Abort() { StopMotion(true); }

void TGCODE::StopMotion(bool quit) {
  {
    // The lock keeps SetGComm from destroying the link between the test and the calls on it.
    std::lock_guard<std::mutex> lock(gcommlock_);
    if (gcomm_) {
      gcomm_->RequestCancel();
      gcomm_->RemoteDisplay(1, "Canceling...");
    }
  }
  // Set before cancel_, because Execute tests cancel_ first and then decides by quit_ whether to
  // ask.
  quit_ = quit;
  cancel_ = true;
  WakeWorker();
}

// Sets the flag without stopping anything itself: the worker halts when it next comes to
// CheckPause.
void TGCODE::Pause() {
  {
    std::lock_guard<std::mutex> lock(gcommlock_);
    if (gcomm_) gcomm_->RemoteDisplay(1, "Pausing...");
  }
  paused_ = true;
  WakeWorker();
}

void TGCODE::Resume() {
  paused_ = false;
  WakeWorker();
}

void TGCODE::QuitAfterCancel() {
  // quit_ has to be in place before answer_ ends the wait, since Execute reads it straight
  // afterwards.
  quit_ = true;
  answer_ = true;
  WakeWorker();
}

void TGCODE::RestartAfterCancel() {
  quit_ = false;
  answer_ = true;
  WakeWorker();
}

void TGCODE::AnswerWait() {
  waitanswered_ = true;
  WakeWorker();
}

// Returns a copy of the newest record, or an empty one before the first tool change, so the caller
// needs no lock afterwards.
TToolInfo TGCODE::ToolChangeTool() const {
  std::lock_guard<std::mutex> lock(toollock_);
  return toolrecords_.empty() ? TToolInfo{} : toolrecords_.back();
}

// Sleeps on the wake event while pred holds. pred is tested before the first sleep, so a flag that
// is already set costs no wait, and again after each wake-up, since one event serves all the
// flags.
template <class Pred>
void TGCODE::WaitWhile(Pred pred) {
  // Every flag operation sets the event, so the step only bounds a wake-up
  // that was missed.
  while (pred()) {
    ++waits_;
    wake_.wait(kWaitStepMs);
  }
}

// ---- messages --------------------------------------------------------------

void TGCODE::Post(Msg msg, std::uintptr_t wparam, std::intptr_t lparam) {
  if (!CanPost()) return;
  // A post fails only when the window is gone; retrying would never end.
  plat::post_message(window, messages[msg], wparam, lparam);
}

void TGCODE::FlushNotify() {
  if (!CanPost()) return;
  // Copied and cleared before posting. At most one message of each kind goes out, with the latest
  // value, however many notes came in since the last flush.
  Pending p = pending_;
  pending_ = Pending{};
  // The 32-bit value is widened as a signed number first, so that -1500 µm keeps its sign when the
  // window casts wParam back.
  if (p.xy)
    Post(MsgXY, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(p.x)),
         static_cast<std::intptr_t>(p.y));
  if (p.z) Post(MsgZ, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(p.zv)), 0);
  if (p.time) Post(MsgTime, 0, static_cast<std::intptr_t>(p.t));
}

void TGCODE::NotifyState(std::intptr_t wparam, std::intptr_t lparam) {
  // Held-back positions and times go out first, so the window sees them before the state that
  // follows them.
  FlushNotify();
  Post(MsgState, static_cast<std::uintptr_t>(wparam), lparam);
}

void TGCODE::NotifyXY(double x, double y) {
  if (!CanPost()) return;
  pending_.xy = true;
  pending_.x = TruncUm(x);
  pending_.y = TruncUm(y);
}

void TGCODE::NotifyZ(double z) {
  if (!CanPost()) return;
  pending_.z = true;
  pending_.zv = TruncUm(z);
}

void TGCODE::NotifyTime() {
  if (!CanPost()) return;
  pending_.time = true;
  const double t = std::trunc(time);
  // The limit keeps the cast within 64 bits; a negative or NaN time fails the test and is sent as
  // 0.
  pending_.t = t >= 0 && t < 9.0e15 ? static_cast<std::int64_t>(t) : 0;
}

void TGCODE::Log(const std::string& text) { G().WriteLog(text); }

void TGCODE::Debug(std::string_view text) {
  if (debugout) debugout(text);
}

void TGCODE::SetError(std::int32_t code) { G().ErrorCode = code; }

void TGCODE::NoteDepth(double depth) {
  if (depth > maxdepth) maxdepth = depth;
}

// ---- time ------------------------------------------------------------------

void TGCODE::AddTime(double seconds) {
  // A single infinite or NaN term would spoil the sum for the rest of the run, so it counts as 0.
  if (!std::isfinite(seconds)) seconds = 0.0;
  // Half a second is added per call, even for a term of 0. RapidZ calls this twice for a real move
  // and so gains a whole second.
  time += seconds + 0.5;
  if (!estimate) {
    std::this_thread::yield();
    NotifyTime();
  }
}

void TGCODE::AddFeedTime(double distance, double feed) {
  Log("AddTime: " + F3(distance) + "," + F3(feed));
  // Feeds are per minute and times in seconds: 30 mm at 600 mm/min gives 3 s, 3.5 s with AddTime's
  // half second. A distance or feed below 0.001 adds nothing at all, which also keeps a zero feed
  // out of the division.
  if (feed >= 0.001 && std::fabs(distance) >= 0.001) AddTime(std::fabs(distance) / feed * 60.0);
}

// ---- move primitives ---------------------------------------------------------

bool TGCODE::RapidXY(double x, double y) {
  Log("G00XY: x=" + F3(x) + ", y=" + F3(y));
  NotifyXY(x, y);
  FlushNotify();
  const bool ok = G().MoveXY(x, y);
  // The axes run together, so the slower one decides the time. Both times need the old position,
  // so curx_ and cury_ may change only after them.
  const double tx = TravelSeconds(x - curx_, drive_.maxX) + drive_.accX;
  const double ty = TravelSeconds(y - cury_, drive_.maxY) + drive_.accY;
  curx_ = x;
  cury_ = y;
  AddTime(std::max(tx, ty));
  return ok;
}

bool TGCODE::RapidZ(double z) {
  Log("G00Z: z=" + F3(z));
  NotifyZ(z);
  FlushNotify();
  const bool ok = G().MoveZ(z);
  AddFeedTime(curz_ - z, drive_.maxZ);
  AddTime(drive_.accZ);
  curz_ = z;
  return ok;
}

bool TGCODE::FeedXY(double x, double y, double feed) {
  Log("G01XY: x=" + F3(x) + ", y" + F3(y) + ", f" + F3(feed));
  NotifyXY(x, y);
  FlushNotify();
  const bool ok = G().LineXY(x, y, feed);
  // The drive's limit caps the feed for the time sum only; the link is given the feed as asked.
  AddFeedTime(std::hypot(x - curx_, y - cury_), std::min(feed, drive_.maxLine));
  AddTime(drive_.accLine);
  curx_ = x;
  cury_ = y;
  return ok;
}

// Queues a point without flushing the notes: NotifyXY overwrites the pending position, so a run of
// queued points shows the window just the last one at the next flush.
bool TGCODE::PolyFeedXY(double x, double y, double feed) {
  Log("G01XY: x=" + F3(x) + ", y" + F3(y) + ", f" + F3(feed));
  NotifyXY(x, y);
  const bool ok = G().PolyPoint(x, y, feed);  // queued; PolyRun waits
  AddFeedTime(std::hypot(x - curx_, y - cury_), std::min(feed, drive_.maxLine));
  AddTime(drive_.accLine);
  curx_ = x;
  cury_ = y;
  return ok;
}

bool TGCODE::FeedZ(double z, double feed) {
  Log("G01Z: z=" + F3(z) + ", f=" + F3(feed));
  NotifyZ(z);
  FlushNotify();
  const bool ok = G().LineZ(z, feed);
  AddFeedTime(curz_ - z, std::min(feed, drive_.maxLine));
  AddTime(drive_.accLine);
  curz_ = z;
  return ok;
}

// Common body of the four arc calls: op 0 and 1 cut at once, clockwise and counter-clockwise, and
// op 2 and 3 queue the same two. i and j give the radius for the time: 3 and 4 make 5 mm, a circle
// of about 31.4 mm, so about 6.3 s at 300 mm/min before the additions.
bool TGCODE::ArcMove(int op, double x, double y, double i, double j, double feed) {
  static const char* const kTag[] = {"G02", "G03", "G02", "G03"};
  Log(std::string(kTag[op]) + ": x=" + F3(x) + ", y=" + F3(y) + ", i=" + F3(i) + ", j=" + F3(j) +
      ", f=" + F3(feed));
  NotifyXY(x, y);
  bool ok;
  switch (op) {
    case 0:
      FlushNotify();
      ok = G().ArcCW(x, y, i, j, feed);
      break;
    case 1:
      FlushNotify();
      ok = G().ArcCCW(x, y, i, j, feed);
      break;
    case 2:
      ok = G().PolyArcCW(x, y, i, j, feed);
      break;  // queued; PolyRun waits
    default:
      ok = G().PolyArcCCW(x, y, i, j, feed);
      break;
  }
  // Every arc is timed as its full circle.
  AddFeedTime(2.0 * kShortPi * std::hypot(i, j), std::min(feed, drive_.maxArc));
  AddTime(drive_.accArc);
  curx_ = x;
  cury_ = y;
  return ok;
}

bool TGCODE::ArcG02(double x, double y, double i, double j, double f) {
  return ArcMove(0, x, y, i, j, f);
}
bool TGCODE::ArcG03(double x, double y, double i, double j, double f) {
  return ArcMove(1, x, y, i, j, f);
}
bool TGCODE::PolyArcG02(double x, double y, double i, double j, double f) {
  return ArcMove(2, x, y, i, j, f);
}
bool TGCODE::PolyArcG03(double x, double y, double i, double j, double f) {
  return ArcMove(3, x, y, i, j, f);
}

bool TGCODE::CircleXY(double x, double y, double r, double feed) {
  NotifyXY(x, y);
  FlushNotify();
  const bool ok = G().CircleCW(x, y, r, feed);
  AddFeedTime(2.0 * kShortPi * r, std::min(feed, drive_.maxArc));
  AddTime(drive_.accArc);
  curx_ = x;
  cury_ = y;
  return ok;
}

bool TGCODE::Spiral(bool topFlat, bool bottomFlat, bool clockwise, double i, double j, double z,
                    double zStep, double feed) {
  // A zero step would divide by zero in the turn count below.
  if (zStep == 0.0) return true;
  Log("SPIRAL: ox=" + F3(i) + ", oy=" + F3(j) + ", z=" + F3(z) + ", zstep=" + F3(zStep) +
      ", f=" + F3(feed));
  NotifyXY(curx_, cury_);
  NotifyZ(z);
  FlushNotify();
  const bool ok = clockwise ? G().HelixCW(topFlat, bottomFlat, false, i, j, z, zStep, feed)
                            : G().HelixCCW(topFlat, bottomFlat, false, i, j, z, zStep, feed);
  const double r = std::hypot(i, j);
  const double d = std::fabs(z - curz_);
  // Whole steps plus one turn, and one more for each flat end: 5 mm deep in steps of 2 gives 3
  // turns, or 5 with both ends flat. The path length then comes from the unrolled helix, with the
  // turns as one side and the depth as the other.
  double turns = std::trunc(d / std::fabs(zStep)) + 1.0;
  if (topFlat) turns += 1.0;
  if (bottomFlat) turns += 1.0;
  const double around = turns * 2.0 * kShortPi * r;
  AddFeedTime(std::sqrt(around * around + d * d), std::min(feed, drive_.maxArc));
  AddTime(drive_.accArc);
  curz_ = z;
  return ok;
}

// Reads the machine position and takes over X and Y. The Z that was read is dropped, so curz_
// stays at the last commanded height; on failure nothing changes.
bool TGCODE::GetPositionMM(double& x, double& y) {
  double px = curx_, py = cury_, pz = curz_, pa = 0.0;
  if (!G().GetPosition(px, py, pz, pa)) return false;
  x = curx_ = px;
  y = cury_ = py;
  return true;
}

// ---- helpers -----------------------------------------------------------------

void TGCODE::SleepSpindleDelay() {
  if (!estimate && spindledelay > 0)
    plat::the_clock().sleep_ms(static_cast<std::uint32_t>(spindledelay));
}

bool TGCODE::LiftToMoveZ() {
  NotifyState(-1, kStateLift);
  // The first lift of a run goes up to 0 instead of movez. BeginRun sets the flag again, and the
  // restarts that have already been at 0 clear it.
  if (firstlift_) {
    firstlift_ = false;
    return RapidZ(0.0);
  }
  return RapidZ(movez);
}

// An rpm of 0 stands for defaultrpm. curspeed_ is -1 while the spindle is stopped, so the run-up
// delay is spent on a start and not on a change of speed.
bool TGCODE::SetSpindle(std::int32_t rpm) {
  if (rpm == curspeed_) return true;
  reqspeed_ = rpm != 0 ? rpm : defaultrpm;
  if (!G().SpindleSpeed(reqspeed_)) return false;
  if (curspeed_ <= 0) SleepSpindleDelay();
  curspeed_ = reqspeed_;
  return true;
}

// Lifts Z to 0 before the spindle starts, and waits out the run-up delay before the caller may go
// down again.
bool TGCODE::RestartSpindleAtTop() {
  NotifyState(-1, kStateLift);
  if (!RapidZ(0.0)) return false;
  firstlift_ = false;
  NotifyState(-1, kStateSpindleStart);
  if (!G().SpindleOn(reqspeed_)) return false;
  curspeed_ = reqspeed_;
  SleepSpindleDelay();
  return true;
}

// Does nothing unless a pause was asked for. Otherwise it lifts, stops the spindle, waits, starts
// it again and goes back down: first rapid to z1, then to z2, rapid for a negative feed and at
// that feed otherwise. X and Y stay where they are.
bool TGCODE::CheckPause(double z1, double z2, double feed) {
  if (!paused_) return true;
  const double saved = time;
  G().RemoteDisplay(1, "*** PAUSE ***");
  if (!RapidZ(0.0)) return false;
  curspeed_ = -1;
  if (!G().SpindleOff()) return false;
  FlushNotify();
  Post(MsgEnd, kGCodePaused, 0);

  // A cancel must end this wait too, or the worker would sit here until a Resume.
  WaitWhile([&] { return paused_ && !cancel_ && !G().IsCancelRequested(); });

  G().RemoteDisplay(0, "");
  NotifyState(-1, kStateLift);
  if (!RapidZ(0.0)) return false;
  firstlift_ = false;
  NotifyState(-1, kStateSpindleStart);
  if (!G().SpindleOn(reqspeed_)) return false;
  if (curspeed_ <= 0) SleepSpindleDelay();
  curspeed_ = reqspeed_;
  // A z1 equal to movez is skipped, and the tool goes from 0 straight to z2.
  if (!(std::fabs(z1 - movez) < kEqualCoordMm) && !RapidZ(z1)) return false;
  if (!(feed < 0 ? RapidZ(z2) : FeedZ(z2, feed))) return false;
  FlushNotify();
  Post(MsgEnd, kGCodeResumed, 0);
  time = saved;  // the pause's own moves are not part of the job
  return true;
}

bool TGCODE::ToolDiffers(std::int32_t kind, const std::string& name, double diameter) const {
  return ::ToolDiffers(tool_, kind, name, diameter);
}

// ---- the run -------------------------------------------------------------------

void TGCODE::SetGComm(std::unique_ptr<TGCOMM> g) {
  // Declared outside the locked block, so the old link is destroyed after the lock is released and
  // Cancel or Pause does not have to wait for that.
  std::unique_ptr<TGCOMM> old;
  {
    std::lock_guard<std::mutex> lock(gcommlock_);
    old = std::move(gcomm_);
    gcomm_ = std::move(g);
  }
}

void TGCODE::NewGComm() {
  SetGComm(factory ? factory() : TGCOMM::CreateGComm());
  // G() is used without a test throughout the run, so there has to be a link object even if it can
  // do nothing.
  if (!gcomm_) SetGComm(std::make_unique<TGCOMM>());  // a factory that made nothing
  G().PortNumber = portnumber;
}

// Opens the current link and starts a session on it. Unlike Connect it leaves the drive data
// alone, and the tracked position and time carry on.
bool TGCODE::Reconnect() {
  if (!G().Open()) {
    SetError(kGCommOpenError);
    return false;
  }
  if (!G().IsReady()) {
    SetError(kGCommBusy);
    return false;
  }
  if (!G().StartSession()) return false;
  G().RemoteLed(0, 1);
  return true;
}

// Replaces a link that still carries a cancel request by a fresh one, so the closing moves of the
// run can go through. True without any change if there is no such request.
bool TGCODE::DropPendingCancel() {
  if (estimate || !G().IsCancelRequested()) return true;
  G().EndSession();  // an engine left in its run would answer the next start BUSY
  G().Close();
  NewGComm();
  return Reconnect();
}

bool TGCODE::Connect() {
  NewGComm();
  SetError(kGCommNoError);
  if (!G().Open()) {
    SetError(kGCommOpenError);
    return false;
  }
  if (!G().IsReady()) {
    SetError(kGCommBusy);
    return false;
  }
  if (!estimate) {
    if (!G().StartSession()) return false;
    G().RemoteLed(0, 1);
  }
  // Read into a local, so a failed read leaves the previous drive data whole.
  Drive d;
  if (!G().GetDriveData(d.maxX, d.accX, d.maxY, d.accY, d.maxZ, d.accZ, d.maxA, d.accA, d.maxLine,
                        d.accLine, d.maxArc, d.accArc))
    return false;
  drive_ = d;
  // An estimate needs the engine for the drive data alone. It then goes on over a plain TGCOMM and
  // leaves the engine free.
  if (estimate) {
    G().Close();
    SetGComm(std::make_unique<TGCOMM>());
    G().Open();
    G().IsReady();
    G().StartSession();
  }
  return true;
}

// Connects and resets what belongs to one pass. The tracked position starts at home, so the first
// move is timed from there. lastfinished_ and time are not touched, because a restart goes on from
// them.
bool TGCODE::BeginRun() {
  if (!Connect()) return false;
  maxdepth = 0.0;
  m_ = mirrorx ? -1.0 : 1.0;
  curx_ = homex;
  cury_ = homey;
  curz_ = homez;
  firstlift_ = true;
  G().PortNumber = portnumber;
  curspeed_ = -1;
  reqspeed_ = defaultrpm;
  lastx_ = lasty_ = -99999.0;
  return true;
}

void TGCODE::EndRun() {
  // The error lives in the link object, so it is copied before the link is dropped.
  errorcode = G().ErrorCode;
  errortext = G().ErrorText;
  G().Close();
  SetGComm(nullptr);
  FlushNotify();
}

void TGCODE::Execute() {
  polybuf_.clear();
  polycap_ = 0;
  basex_ = basey_ = 0.0;
  errorcode = 0;
  errortext.clear();
  tool_ = TToolInfo{};
  // The first tool of the order is taken as already mounted, so the job does not open with a tool
  // change.
  if (items && order)
    if (auto t = FindFirstToolInfo(*order, *items)) tool_ = *t;
  // Set outside the loop so that it survives a restart: after a cancel in entry 4 it holds 3, and
  // the next pass cuts entry 4 again from its start.
  lastfinished_ = -1;
  time = 0.0;
  pending_ = Pending{};

  for (;;) {
    cancel_ = false;
    paused_ = false;
    quit_ = false;
    answer_ = false;

    bool ok = BeginRun();
    if (ok && items && order) {
      ok = G().ClearAlarm();
      if (ok) {
        ok = RunCutOrder();
        // A cancel counts as a regular end, so NormalEnd takes the machine home. NormalEnd also
        // clears the error code, which is why the restart test below accepts no error as well as
        // cancelled.
        if (!ok && G().ErrorCode == kGCommCancelled) {
          NotifyState(-1, kStateEnding);
          ok = true;
        }
      }
    }
    if (ok) ok = NormalEnd();
    // Reached as well when NormalEnd itself fails halfway, so the spindle stop and the lift are
    // tried again.
    if (!ok) ErrorEnd();
    EndRun();

    // Only a window can answer the question; without one there is no restart.
    if (cancel_ && (errorcode == kGCommNoError || errorcode == kGCommCancelled) && !quit_ &&
        CanPost() && plat::window_exists(window)) {
      NotifyState(-1, kStateAskRestart);
      WaitWhile([&] { return !answer_; });
      if (!quit_) continue;
    }
    break;
  }

  polybuf_.clear();
  polybuf_.shrink_to_fit();
  if (!estimate)
    Post(MsgEnd, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(errorcode)), 0);
}

// Z goes home before X and Y, so the tool is out of the work before it travels. With nohome it
// stays above the place where it ended.
bool TGCODE::NormalEnd() {
  NotifyState(-1, kStateHomeZ);
  if (!RapidZ(homez)) return false;
  if (!nohome) {
    NotifyState(-1, kStateHomeXY);
    if (!RapidXY(homex, homey)) return false;
  }
  NotifyState(-1, kStateSpindleStop);
  if (!G().SpindleOff()) return false;
  curspeed_ = -1;
  if (!G().EndSession()) return false;
  if (!G().RemoteLed(0, 0)) return false;
  SetError(kGCommNoError);
  return true;
}

// Stops the spindle first and then lifts, with a few tries for each. A step that keeps failing
// does not hold back the next one, and the session is ended in any case.
void TGCODE::ErrorEnd() {
  NotifyState(-1, kStateEnding);
  for (int i = 0; i < kSafetyTries; ++i) {
    if (G().SpindleOff()) break;
    G().IsReady();
  }
  curspeed_ = -1;
  for (int i = 0; i < kSafetyTries; ++i) {
    if (RapidZ(0.0)) break;
    G().IsReady();
  }
  G().EndSession();
  G().RemoteLed(0, 0);
}

// Walks the order from the entry after lastfinished_. An entry counts as finished once it is cut
// or passed over, so a false return leaves the current one to be done again.
bool TGCODE::RunCutOrder() {
  lastx_ = lasty_ = -99999.0;
  // Lets a row of pause items stop once: after a stop, further pauses are ignored until an active
  // item has come. An inactive pause item followed by an active one with a pause gives one stop,
  // before the first.
  bool armed = true;
  const int n = order->Count();
  for (int i = 0; i < n; ++i) {
    if (i <= lastfinished_) continue;
    const int idx = order->GetItem(i);
    if (idx >= 0 && idx < items->Count()) {  // an order entry that is no item is passed over
      TPOLYITEM& item = *items->GetItem(idx);
      if (item.pause && armed) {
        if (!WaitAtPauseItem()) return false;
        armed = false;
      }
      if (IsItemActive(item)) {
        armed = true;
        if (!CutItem(i, item)) return false;
      }
    }
    lastfinished_ = std::max(lastfinished_, i);
  }
  return true;
}

// Cuts one item, changing the tool first if it differs from the mounted one. An item without a
// type or path returns true and so counts as finished. The finishing pass runs only after the main
// cut has succeeded.
bool TGCODE::CutItem(int index, TPOLYITEM& item) {
  if (item.type == kCutNone || item.toolpath.Empty()) return true;
  const std::unique_ptr<TToolInfo> t = MakeToolInfo(item);
  if (ToolDiffers(t->kind, t->name, t->diameter) && !ChangeTool(*t)) return false;
  const TCUTCONDITION& c = item.condition;
  switch (item.type) {
    case kCutTap:
      return CutTap(index, item);
    case kCutMaleThread:
      return CutMaleThread(index, item);
    case kCutSlot:
      return CutSlot(index, item);
    case kCutSlope:
      return CutSlope(index, item, c.spinspeed);
    case kCutFaceHorizontal:
    case kCutFaceVertical:
      if (!CutFace(index, item)) return false;
      return !c.finishing || CutContour(index, c, item.finishpath, false, c.spinspeed, true);
    default:
      if (!CutContour(index, c, item.toolpath, true, c.spinspeed, false)) return false;
      return !c.finishing || CutContour(index, c, item.finishpath, false, c.spinspeed, true);
  }
}

// Lift, stop the spindle, give up the engine link and wait for the
// operator's answer; then reconnect. False when the wait was cancelled or
// the link could not be had again.
bool TGCODE::StopForOperator(Msg message, std::intptr_t lparam) {
  NotifyState(-1, kStateLift);
  if (!RapidZ(movez)) return false;
  NotifyState(-1, kStateSpindleStop);
  curspeed_ = -1;
  if (!G().SpindleOff()) return false;
  // The engine serves one client at a time, so it is released for as long as the operator takes.
  if (!estimate) {
    if (!G().EndSession()) return false;
    G().RemoteLed(0, 2);
    G().Close();
  }
  // A cancel that came during the lift, the spindle stop or the session's
  // end ends the stop before any question. A window that is gone can never
  // answer: the job must not go on with the wrong tool, so that counts as
  // given up.
  bool aborted = cancel_;
  if (!aborted && CanPost()) aborted = !plat::window_exists(window) || !WaitOperatorAnswer(message, lparam);
  if (!estimate) {
    // The cancel that ended the wait is still pending on the closed link;
    // left there it would stop the first move after it. A fresh link
    // carries none.
    if (aborted) NewGComm();
    // Needed after a cancel too, since NormalEnd still has to take the machine home over this
    // link. The error is set afterwards, because a fresh link has its own code.
    if (!Reconnect()) return false;
  }
  if (aborted) {
    SetError(kGCommCancelled);
    return false;
  }
  return true;
}

bool TGCODE::WaitOperatorAnswer(Msg message, std::intptr_t lparam) {
  paused_ = true;
  // Cleared before the message is posted; cleared later, it could wipe out a quick answer and
  // leave the worker waiting.
  waitanswered_ = false;
  FlushNotify();
  Post(message, 0, lparam);
  WaitWhile([&] { return !waitanswered_ && !cancel_; });
  paused_ = false;
  return !cancel_;
}

bool TGCODE::ChangeTool(const TToolInfo& tool) {
  if (cancel_) {
    // The link is renewed before the error is set, as the code would be lost with the old link.
    if (!DropPendingCancel()) return false;
    SetError(kGCommCancelled);
    return false;
  }
  // The message carries the address of the stored record, so records must stay in place while the
  // window may read them.
  std::intptr_t record = 0;
  if (CanPost()) {
    std::lock_guard<std::mutex> lock(toollock_);
    toolrecords_.push_back(tool);
    record = reinterpret_cast<std::intptr_t>(&toolrecords_.back());
  }
  if (!StopForOperator(MsgToolChange, record)) return false;
  if (!RestartSpindleAtTop()) return false;
  // Taken over only once the change has gone through, so after a cancelled change a restart asks
  // for the tool again.
  tool_.kind = tool.kind;
  tool_.diameter = tool.diameter;
  tool_.name = tool.name;
  return true;
}

bool TGCODE::WaitAtPauseItem() {
  if (!StopForOperator(MsgPause, 0)) return false;
  return RestartSpindleAtTop();
}
