// gcomm_lpt - request lines, reply values and waits of the machine interface.
//
// Every operation checks and converts all its values before the first line
// goes out, so a refused value never leaves half an operation on the engine
// (a feed without its move, a point list without its run).
#include "quorin/machining/gcomm_lpt.h"

#include <cmath>
#include <limits>
#include <vector>

#include "platform/text/text.h"
#include "platform/threads/clock.h"

namespace {

// Turns machine operations into text request lines for the engine and reads the replies back. An
// operation typically takes the command lock through Held, converts its lengths to whole
// micrometres, sends through Send or Query and, for a motion, polls in WaitEnd until the engine
// stops. The Target fields carry the position from one operation to the next: moves fill in their
// unmoved axes from them and arcs measure their centre from them, so they are reread after a stop.
// RequestCancel and RemoteDisplay don't wait for the command lock, so they can act during a long
// motion.
void AppendHex(std::string& out, std::uint32_t v, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  char buf[8];
  int n = 0;
  // Digits are collected lowest first and written out in reverse. The loop runs at least once, so
  // 0 still gives one digit; 0x1F with four digits becomes 001F.
  do {
    buf[n++] = kDigits[v & 0xF];
    v >>= 4;
  } while (v != 0 && n < 8);
  for (int k = n; k < digits; ++k) out += '0';
  while (n > 0) out += buf[--n];
}

// Negative values go out as two's complement, so -1000 becomes FFFFFC18.
std::string Hex8(std::int32_t v) {
  std::string s;
  AppendHex(s, static_cast<std::uint32_t>(v), 8);
  return s;
}

// Two digits come out only for 0 to 255, because padding never shortens: 300 would give 12C and -1
// eight digits.
std::string Hex2(std::int32_t v) {
  std::string s;
  AppendHex(s, static_cast<std::uint32_t>(v), 2);
  return s;
}

// Two hex digits per byte of the UTF-8 text.
std::string HexBytes(std::string_view text) {
  std::string s;
  s.reserve(text.size() * 2);
  // Without the cast a byte from 0x80 up could be sign-extended and come out as eight digits
  // instead of two.
  for (char c : text) AppendHex(s, static_cast<unsigned char>(c), 2);
  return s;
}

// Used for log text only; the wire carries the integers.
std::string F(double v) { return plat::format_fixed(v, 3); }

// A centre or other sum of micrometre values that must still fit the wire.
std::optional<std::int32_t> AddUm(std::int32_t a, std::int32_t b) {
  // Added in 64 bits because an overflowing signed 32-bit sum is undefined and couldn't be tested
  // afterwards.
  std::int64_t s = std::int64_t{a} + b;
  if (s < std::numeric_limits<std::int32_t>::min() || s > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(s);
}

}  // namespace

// The command lock for one scope.
class TGComm_Lpt::Held {
 public:
  // The lock is not recursive, so an operation that holds it must not call another one that takes
  // it. That is why the bodies below log through link_->WriteLog and not through this class's own
  // WriteLog.
  explicit Held(TGComm_Lpt& g) : g_(g) { g_.Lock(); }
  ~Held() { g_.Unlock(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  TGComm_Lpt& g_;
};

TGComm_Lpt::~TGComm_Lpt() = default;

// Rounds to the nearest micrometre, with exact halves going to the even one: 0.0625 mm is 62.5 and
// gives 62, 0.1875 mm is 187.5 and gives 188. NaN, infinity and results outside the signed 32-bit
// range give no value, which callers turn into a refusal.
std::optional<std::int32_t> TGComm_Lpt::MmToUm(double mm) {
  double v = mm * 1000.0;
  if (!std::isfinite(v)) return std::nullopt;
  double f = std::floor(v);
  double d = v - f;
  double r;
  if (d > 0.5)
    r = f + 1.0;
  else if (d < 0.5)
    r = f;
  else
    r = std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
  // Checked before the cast, since converting an out-of-range double to an integer is undefined.
  if (r < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
      r > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::nullopt;
  return static_cast<std::int32_t>(r);
}

// States not listed here, the engine's command and parameter errors among them, come out as
// refused.
std::int32_t TGComm_Lpt::ErrorFromState(std::int32_t state) {
  switch (state) {
    case TPGenSocket::kStateOk: return kGCommNoError;
    case TPGenSocket::kStateSendError: return kGCommSendError;
    case TPGenSocket::kStateRecvError: return kGCommRecvError;
    case TPGenSocket::kStateLimit: return kGCommLimit;
    case TPGenSocket::kStateBusy: return kGCommBusy;
    default: return kGCommRefused;
  }
}

// The two top bits also lie inside the alarm mask, so the order of the tests matters. 0x80000000
// is first an alarm and then a cancel (11); 0x40000001 passes through alarm and limit and ends as
// emergency (9). A word of 0 keeps the motion error -1.
std::int32_t TGComm_Lpt::ErrorFromWord(std::uint32_t w) {
  // The last rule that applies wins.
  std::int32_t code = kGCommMotionError;
  if (w & 0xFFFFFF00u) code = kGCommAlarm;
  if (w & 0x80000000u) code = kGCommCancelled;
  if (w & 0x000000FFu) code = kGCommLimit;
  if (w & 0x40000000u) code = kGCommEmergency;
  return code;
}

// ---- locks ------------------------------------------------------------------

void TGComm_Lpt::Lock() {
  // display_lock_ guards just the held flag and the pending text and is released once the flag is
  // set. The command lock is the flag itself, so RemoteDisplay can still look at it while a motion
  // runs.
  std::unique_lock<std::mutex> lk(display_lock_);
  command_free_.wait(lk, [this] { return !command_held_; });
  command_held_ = true;
}

void TGComm_Lpt::Unlock() {
  std::unique_lock<std::mutex> lk(display_lock_);
  // A text queued while we held the lock goes out before anybody else gets
  // the lock; the held flag stays set meanwhile, so newer texts queue too.
  while (display_pending_) {
    std::int32_t code = pending_code_;
    std::string text = std::move(pending_text_);
    display_pending_ = false;
    // The mutex is free during the exchange so that RemoteDisplay can queue a newer text, which
    // the loop then finds.
    lk.unlock();
    if (link_) SendRemoteDisplay(code, text);
    lk.lock();
  }
  // Cleared under the same lock as the last look at display_pending_, so no text can slip in
  // between and be left unsent.
  command_held_ = false;
  lk.unlock();
  command_free_.notify_one();
}

// For the holder of the command lock, between polls. It sends at most one text; one that arrives
// during the sending waits for the next call or for Unlock.
void TGComm_Lpt::FlushDisplay() {
  std::int32_t code;
  std::string text;
  {
    std::lock_guard<std::mutex> lk(display_lock_);
    if (!display_pending_) return;
    code = pending_code_;
    text = std::move(pending_text_);
    display_pending_ = false;
  }
  if (link_) SendRemoteDisplay(code, text);
}

// ---- exchanges --------------------------------------------------------------

void TGComm_Lpt::UpdateError() { ErrorCode = ErrorFromState(link_ ? link_->State() : 0); }

// Serves both values that can't go on the wire and replies with missing fields, so a refusal
// doesn't prove that nothing was sent.
bool TGComm_Lpt::Refuse() {
  ErrorCode = kGCommRefused;
  return false;
}

// Requests reach the link only through here, and callers must have checked link_ first. With
// keepError a failure shows in the result alone; the pendant requests use it so that a lost text
// or LED can't overwrite the error of a motion.
bool TGComm_Lpt::Send(std::string_view line, std::string* reply, bool keepError) {
  // The engine would silently drop what lies beyond its line buffer and run
  // the rest; better not to send such a line at all.
  if (line.size() > kMaxRequestChars + 1) {
    if (!keepError) ErrorCode = kGCommRefused;
    return false;
  }
  bool ok = reply ? link_->Command(line, *reply) : link_->CommandNoReply(line);
  if (!ok && !keepError) UpdateError();
  return ok;
}

bool TGComm_Lpt::Query(std::string_view line, int fields, std::int32_t* values) {
  std::string reply;
  if (!Send(line, &reply)) return false;
  // The first two fields are the reply's name and status, as in #GS:OK:01, so values start at
  // field 2. After a refusal the array may be partly filled, and callers must not use it.
  if (TPGenSocket::FieldCount(reply) < 2 + fields) return Refuse();
  for (int k = 0; k < fields; ++k) {
    std::string f = TPGenSocket::GetField(reply, 2 + k);
    if (f.empty()) return Refuse();
    values[k] = TPGenSocket::HexToInt(f);
  }
  return true;
}

bool TGComm_Lpt::ReadTargets(std::string_view line) {
  // Read into a local array first, so a bad reply leaves all four targets as they were.
  std::int32_t v[4];
  if (!Query(line, 4, v)) return false;
  TargetX = v[0];
  TargetY = v[1];
  TargetZ = v[2];
  TargetA = v[3];
  return true;
}

// The feed has the same scaling as lengths: 600 mm/min goes out as 600000, which is 000927C0.
bool TGComm_Lpt::SendFeed(std::int32_t feed_um_min, double feed) {
  link_->WriteLog("speed f = " + F(feed));
  return Send("*SS:" + Hex8(feed_um_min));
}

bool TGComm_Lpt::WaitMotionEnd() { return WaitEnd(true); }
bool TGComm_Lpt::WaitFuncEnd() { return WaitEnd(false); }

// Polls until the reply is no longer the running one. Success needs exactly the done reply and no
// cancel sent meanwhile. Motions and functions differ in the request polled and in the width of
// the number that comes back.
bool TGComm_Lpt::WaitEnd(bool motion) {
  const std::string_view poll = motion ? "*GS" : "*GF";
  const std::string_view prefix = motion ? "#GS:OK:" : "#GF:OK:";
  const std::string_view running = motion ? "#GS:OK:01" : "#GF:OK:00000001";
  const std::string_view done = motion ? "#GS:OK:00" : "#GF:OK:00000000";

  bool cancelled = false, asked = false;
  std::string reply;
  for (;;) {
    // A function wait sends no queued texts, so they stay queued until Unlock.
    if (motion) FlushDisplay();
    // The exchange takes and clears the request in one step, so each one is acted on once. A
    // request made before this wait began counts too and stops this motion. After *MC the polling
    // goes on, because the machine has yet to come to rest.
    if (cancel_requested_.exchange(false)) {
      cancelled = asked = true;
      if (!Send("*MC")) return false;
    }
    if (!Send(poll, &reply)) return false;
    // A reply of another form is logged and then also ends the loop, as it differs from the
    // running one; it is handled as a failed motion.
    if (reply.compare(0, prefix.size(), prefix) != 0) link_->WriteLog("Param Err");
    if (reply != running) break;
    plat::the_clock().sleep_ms(kPollIntervalMs);
  }
  if (motion) FlushDisplay();

  bool result = reply == done;
  if (!result) {
    std::int32_t word;
    if (!Query("*GE", 1, &word)) return false;
    ErrorCode = ErrorFromWord(static_cast<std::uint32_t>(word));
    // Errors need the targets reread as much as cancels do, since the next move is built from
    // them.
    cancelled = true;
  } else if (asked) {
    // The engine may report a stopped motion as ended; the cancel asked for
    // must still end the operation, or the caller would go on cutting.
    ErrorCode = kGCommCancelled;
    result = false;
  }
  // The machine stopped somewhere short of the target: start from there.
  if (cancelled && !ReadTargets("*GP")) result = false;
  return result;
}

// ---- operations -------------------------------------------------------------

void TGComm_Lpt::RequestCancel() { cancel_requested_.store(true); }

// Turns false again once a wait has taken the request, so it tells of a cancel still to be acted
// on, not of a motion that was cancelled.
bool TGComm_Lpt::IsCancelRequested() { return cancel_requested_.load(); }

void TGComm_Lpt::ClearCancel() { cancel_requested_.store(false); }

bool TGComm_Lpt::Open() {
  Held h(*this);
  if (link_) return true;
  auto link = std::make_unique<TPGenSocket>();
  if (!link->Connect()) {
    ErrorCode = kGCommOpenError;
    return false;
  }
  // Set only after Connect has succeeded, which lets the other operations take a null link_ to
  // mean not open.
  link_ = std::move(link);
  return true;
}

bool TGComm_Lpt::Close() {
  // Waits for a running motion of another thread instead of taking the link from under it. A
  // display text still queued is dropped by Unlock, which finds link_ null.
  Held h(*this);
  if (link_) {
    link_->Disconnect();
    link_.reset();
  }
  return true;
}

bool TGComm_Lpt::Reserved4(double) { return IsOpen(); }
bool TGComm_Lpt::Reserved17(double, double) { return IsOpen(); }
bool TGComm_Lpt::Reserved18() { return IsOpen(); }
bool TGComm_Lpt::CircleCW(double, double, double, double) { return IsOpen(); }
bool TGComm_Lpt::CircleCCW(double, double, double, double) { return IsOpen(); }

bool TGComm_Lpt::GetPosition(double& x, double& y, double& z, double& a) {
  Held h(*this);
  if (!link_) return false;
  // This also refreshes the targets, so the next move is built on the position just read.
  if (!ReadTargets("*GP")) return false;
  x = TargetX / 1000.0;
  y = TargetY / 1000.0;
  z = TargetZ / 1000.0;
  a = TargetA / 1000.0;
  return true;
}

namespace {

// The request names all four axes as absolute positions; an axis that should stand still is given
// its current target.
std::string MoveLine(std::string_view cmd, std::int32_t x, std::int32_t y, std::int32_t z,
                     std::int32_t a) {
  std::string s(cmd);
  s += ':' + Hex8(x) + ':' + Hex8(y) + ':' + Hex8(z) + ':' + Hex8(a);
  return s;
}

}  // namespace

// The targets follow a move only once the engine has taken it, so a refused
// move leaves them where the machine is.
bool TGComm_Lpt::SendMoveTo(std::string_view cmd, std::int32_t x, std::int32_t y, std::int32_t z) {
  if (!Send(MoveLine(cmd, x, y, z, TargetA))) return false;
  TargetX = x;
  TargetY = y;
  TargetZ = z;
  return true;
}

// Holds the command lock until the motion has ended. Commands from other threads wait that long,
// while a cancel or a display text still gets through.
bool TGComm_Lpt::MoveXY(double x, double y) {
  Held h(*this);
  if (!link_) return false;
  auto ux = MmToUm(x), uy = MmToUm(y);
  if (!ux || !uy) return Refuse();
  link_->WriteLog("move xy = " + F(x) + "," + F(y));
  if (!SendMoveTo("*MV", *ux, *uy, TargetZ)) return false;
  return WaitMotionEnd();
}

bool TGComm_Lpt::MoveZ(double z) {
  Held h(*this);
  if (!link_) return false;
  auto uz = MmToUm(z);
  if (!uz) return Refuse();
  link_->WriteLog("move z = " + F(z));
  // X and Y are sent again from the targets, so stale ones would turn this into a sideways move.
  // This is why a stopped motion rereads them.
  if (!SendMoveTo("*MV", TargetX, TargetY, *uz)) return false;
  return WaitMotionEnd();
}

bool TGComm_Lpt::LineXY(double x, double y, double feed) {
  Held h(*this);
  if (!link_) return false;
  auto ux = MmToUm(x), uy = MmToUm(y), uf = MmToUm(feed);
  if (!ux || !uy || !uf) return Refuse();
  // *ML carries no speed, so the feed has to go out first; if that fails, no move is sent.
  if (!SendFeed(*uf, feed)) return false;
  link_->WriteLog("line xy = " + F(x) + "," + F(y));
  if (!SendMoveTo("*ML", *ux, *uy, TargetZ)) return false;
  return WaitMotionEnd();
}

bool TGComm_Lpt::LineZ(double z, double feed) {
  Held h(*this);
  if (!link_) return false;
  auto uz = MmToUm(z), uf = MmToUm(feed);
  if (!uz || !uf) return Refuse();
  if (!SendFeed(*uf, feed)) return false;
  link_->WriteLog("line z = " + F(z));
  if (!SendMoveTo("*ML", TargetX, TargetY, *uz)) return false;
  return WaitMotionEnd();
}

// With poly the arc is only queued as *PA and runs at PolyRun; otherwise *ME starts it and the
// call waits. dir is 0 for clockwise and 1 for counterclockwise. The request takes an absolute
// centre: with TargetX at 10000 and i = -2.5 mm, cx is 7500.
bool TGComm_Lpt::SendArc(bool poly, int dir, double x, double y, double i, double j, double feed) {
  auto ux = MmToUm(x), uy = MmToUm(y), ui = MmToUm(i), uj = MmToUm(j), uf = MmToUm(feed);
  if (!ux || !uy || !ui || !uj || !uf) return Refuse();
  // i and j are measured from the start point, which is the current target.
  auto cx = AddUm(*ui, TargetX), cy = AddUm(*uj, TargetY);
  if (!cx || !cy) return Refuse();
  if (!SendFeed(*uf, feed)) return false;
  link_->WriteLog("arc xy = " + F(x) + "," + F(y) + ", ij = " + F(i) + "," + F(j));
  // The targets advance to the arc's end even when it is only queued, because the next element's i
  // and j count from there. A failed send puts them back.
  const std::int32_t oldX = TargetX, oldY = TargetY;
  TargetX = *ux;
  TargetY = *uy;
  std::string line = poly ? "*PA:" : "*ME:";
  line += (dir ? "1" : "0");
  line += ":0:" + Hex8(TargetX) + ':' + Hex8(TargetY) + ':' + Hex8(*cx) + ':' + Hex8(*cy);
  if (!Send(line)) {
    TargetX = oldX;
    TargetY = oldY;
    return false;
  }
  return poly ? true : WaitMotionEnd();
}

bool TGComm_Lpt::ArcCW(double x, double y, double i, double j, double feed) {
  Held h(*this);
  if (!link_) return false;
  return SendArc(false, 0, x, y, i, j, feed);
}

bool TGComm_Lpt::ArcCCW(double x, double y, double i, double j, double feed) {
  Held h(*this);
  if (!link_) return false;
  return SendArc(false, 1, x, y, i, j, feed);
}

bool TGComm_Lpt::PolyArcCW(double x, double y, double i, double j, double feed) {
  Held h(*this);
  if (!link_) return false;
  return SendArc(true, 0, x, y, i, j, feed);
}

bool TGComm_Lpt::PolyArcCCW(double x, double y, double i, double j, double feed) {
  Held h(*this);
  if (!link_) return false;
  return SendArc(true, 1, x, y, i, j, feed);
}

// Unlike an arc, the request has a centre, a depth and a step but no end point in X and Y, so the
// targets can't be set from the arguments.
bool TGComm_Lpt::SendHelix(bool topFlat, bool bottomFlat, bool moveCentre, int dir, double i,
                           double j, double z, double zStep, double feed) {
  auto ui = MmToUm(i), uj = MmToUm(j), uz = MmToUm(z), us = MmToUm(zStep), uf = MmToUm(feed);
  if (!ui || !uj || !uz || !us || !uf) return Refuse();
  auto cx = AddUm(*ui, TargetX), cy = AddUm(*uj, TargetY);
  if (!cx || !cy) return Refuse();
  if (!SendFeed(*uf, feed)) return false;
  link_->WriteLog("apiral ij = " + F(i) + "," + F(j) + ", z = " + F(z) + ", step = " + F(zStep));
  if (topFlat) link_->WriteLog("top flat");
  if (bottomFlat) link_->WriteLog("bottom flat");
  if (moveCentre) link_->WriteLog("move center");
  std::string line = "*MP:";
  line += topFlat ? "1:" : "0:";
  line += bottomFlat ? "1:" : "0:";
  line += moveCentre ? "1:" : "0:";
  line += dir ? "1" : "0";
  line += ":0:" + Hex8(*cx) + ':' + Hex8(*cy) + ':' + Hex8(*uz) + ':' + Hex8(*us);
  if (!Send(line)) return false;
  bool result = WaitMotionEnd();
  // Only the engine knows where the helix ended. A wait that already failed
  // keeps its own error code.
  const std::int32_t waitError = ErrorCode;
  if (!ReadTargets("*GP")) {
    // After a good motion the code of the failed read stands, and the helix counts as failed
    // because the next move would start from unknown targets.
    if (!result) ErrorCode = waitError;
    return false;
  }
  return result;
}

bool TGComm_Lpt::HelixCW(bool topFlat, bool bottomFlat, bool moveCentre, double i, double j,
                         double z, double zStep, double feed) {
  Held h(*this);
  if (!link_) return false;
  return SendHelix(topFlat, bottomFlat, moveCentre, 0, i, j, z, zStep, feed);
}

bool TGComm_Lpt::HelixCCW(bool topFlat, bool bottomFlat, bool moveCentre, double i, double j,
                          double z, double zStep, double feed) {
  Held h(*this);
  if (!link_) return false;
  return SendHelix(topFlat, bottomFlat, moveCentre, 1, i, j, z, zStep, feed);
}

bool TGComm_Lpt::SpindleOn(std::int32_t rpm) {
  Held h(*this);
  if (!link_) return false;
  link_->WriteLog("spindle rpm = " + std::to_string(rpm));
  // Returns once the engine has taken the request, without waiting for the spindle to reach its
  // speed; a caller that needs such a delay makes its own.
  return Send("*PC:1:" + Hex8(rpm));
}

// Takes no lock here, since SpindleOn does and a second Held on the same thread would wait
// forever.
bool TGComm_Lpt::SpindleSpeed(std::int32_t rpm) { return SpindleOn(rpm); }

bool TGComm_Lpt::SpindleOff() {
  Held h(*this);
  if (!link_) return false;
  link_->WriteLog("spindle off");
  return Send("*PC:0:0");
}

bool TGComm_Lpt::StartSession() {
  Held h(*this);
  if (!link_) return false;
  // The position read must come before the first move, which takes its unmoved axes from the
  // targets. When only the read fails the session has still begun, so the caller has to end it
  // even after false.
  return Send("*ES") && ReadTargets("*GP");
}

bool TGComm_Lpt::EndSession() {
  Held h(*this);
  if (!link_) return false;
  return Send("*EE");
}

bool TGComm_Lpt::EngineReport(const std::string& fileName, bool append) {
  Held h(*this);
  if (!link_) return false;
  link_->WriteLog((append ? "append report " : "create report ") + fileName);
  // Hex keeps a colon in the file name from being taken for a field separator.
  return Send((append ? "*OR:1:" : "*OR:0:") + HexBytes(fileName));
}

bool TGComm_Lpt::PolyLine(std::int32_t count, const double* points, double feed) {
  Held h(*this);
  if (!link_) return false;
  // The sign is tested before the cast below, where -1 would become a huge size. A count of 0
  // passes and sends a list without points.
  if (count < 0 || (count > 0 && points == nullptr)) return Refuse();
  auto uf = MmToUm(feed);
  if (!uf) return Refuse();
  std::vector<std::int32_t> um(static_cast<std::size_t>(count) * 2);
  for (std::size_t k = 0; k < um.size(); ++k) {
    auto v = MmToUm(points[k]);
    if (!v) return Refuse();
    um[k] = *v;
  }
  if (!SendFeed(*uf, feed)) return false;
  // The order on the wire is the count with *PL, the points with *P2, then *PR to start the
  // motion.
  if (!Send("*PL:" + Hex8(count))) return false;
  link_->WriteLog("poly line");
  const std::int32_t oldX = TargetX, oldY = TargetY;
  constexpr int kPointsPerLine = 10;  // keeps request lines short
  std::string line;
  for (std::int32_t p = 0; p < count; ++p) {
    if (line.empty()) line = "*P2";
    TargetX = um[2 * static_cast<std::size_t>(p)];
    TargetY = um[2 * static_cast<std::size_t>(p) + 1];
    line += ':' + Hex8(TargetX) + ':' + Hex8(TargetY);
    // The second test sends the last, shorter line: 25 points go out as 10, 10 and 5. A full line
    // is 3 + 10 * 18 = 183 characters.
    if ((p + 1) % kPointsPerLine == 0 || p + 1 == count) {
      if (!Send(line)) {
        // No motion starts before *PR, so the machine still stands at the old target even if
        // earlier lines were taken.
        TargetX = oldX;
        TargetY = oldY;
        return false;
      }
      line.clear();
    }
  }
  if (!Send("*PR")) return false;
  return WaitMotionEnd();
}

bool TGComm_Lpt::PolyPoint(double x, double y, double feed) {
  Held h(*this);
  if (!link_) return false;
  auto ux = MmToUm(x), uy = MmToUm(y), uf = MmToUm(feed);
  if (!ux || !uy || !uf) return Refuse();
  if (!SendFeed(*uf, feed)) return false;
  link_->WriteLog("line xy = " + F(x) + "," + F(y));
  // The point is only queued, so from here the targets run ahead of the machine. A following
  // PolyArcCW or PolyArcCCW measures its centre from this point.
  const std::int32_t oldX = TargetX, oldY = TargetY;
  TargetX = *ux;
  TargetY = *uy;
  if (!Send("*P2:" + Hex8(TargetX) + ':' + Hex8(TargetY))) {
    TargetX = oldX;
    TargetY = oldY;
    return false;
  }
  return true;
}

bool TGComm_Lpt::PolyRun() {
  Held h(*this);
  if (!link_) return false;
  if (!Send("*PR")) return false;
  // The targets already stand at the last queued element; if the motion stops early, the wait
  // replaces them with the real position.
  return WaitMotionEnd();
}

// Opens a list that PolyPoint, PolyArcCW and PolyArcCCW fill and PolyRun starts. The command lock
// is released between these calls, so the caller must keep other moves from coming in between.
bool TGComm_Lpt::PolyBegin(std::int32_t count) {
  Held h(*this);
  if (!link_) return false;
  if (count < 0) return Refuse();
  return Send("*PL:" + Hex8(count));
}

void TGComm_Lpt::WriteLog(const std::string& text) {
  // A log line from another thread therefore waits until a running motion has ended.
  Held h(*this);
  if (link_) link_->WriteLog(text);
}

bool TGComm_Lpt::GetDriveData(double& maxX, double& accX, double& maxY, double& accY,
                              double& maxZ, double& accZ, double& maxA, double& accA,
                              double& maxLine, double& accLine, double& maxArc, double& accArc) {
  Held h(*this);
  if (!link_) return false;
  std::int32_t v[12];
  if (!Query("*GD", 12, v)) return false;
  // The order must match the reply's fields: speed, then time, for each axis and then for lines
  // and arcs.
  double* out[12] = {&maxX, &accX, &maxY, &accY, &maxZ, &accZ,
                     &maxA, &accA, &maxLine, &accLine, &maxArc, &accArc};
  // Speeds and times both arrive in thousandths: 3000000 is 3000 mm/min and 250 is 0.25 s.
  for (int k = 0; k < 12; ++k) *out[k] = v[k] / 1000.0;
  link_->WriteLog("max speed: x=" + F(maxX) + "mm/min, y = " + F(maxY) + "mm/min, z = " + F(maxZ) +
                  "mm/min, a = " + F(maxA) + "mm/min, line = " + F(maxLine) +
                  "mm/min, arc = " + F(maxArc) + "mm/min");
  link_->WriteLog("accel time: x=" + F(accX) + "sec, y = " + F(accY) + "sec, z = " + F(accZ) +
                  "sec, a = " + F(accA) + "sec, line = " + F(accLine) + "sec, arc = " +
                  F(accArc) + "sec");
  return true;
}

bool TGComm_Lpt::RemoteStart(std::int32_t mode, std::int32_t value, const std::string& text) {
  Held h(*this);
  if (!link_) return false;
  std::string line = "*RS:" + Hex8(mode) + ':' + Hex8(value);
  // The text goes as UTF-16 units of four digits, so A is 0041 here but 41 in RemoteDisplay. Empty
  // text leaves the field out, and text that can't be converted is refused before anything is
  // sent.
  if (!text.empty()) {
    auto units = plat::utf8_to_utf16(text);
    if (!units) return Refuse();
    line += ':';
    for (char16_t u : *units) AppendHex(line, u, 4);
  }
  return Send(line);
}

bool TGComm_Lpt::RemoteCheck(bool& busy, std::int32_t& value) {
  Held h(*this);
  if (!link_) return false;
  std::int32_t w;
  if (!Query("*RC", 1, &w)) return false;
  // The top bit is the busy flag and the other 31 bits are the value: 80000005 means busy with
  // value 5.
  busy = (static_cast<std::uint32_t>(w) & 0x80000000u) != 0;
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(w) & 0x7FFFFFFFu);
  return true;
}

bool TGComm_Lpt::RemoteLed(std::int32_t id, std::int32_t state) {
  Held h(*this);
  if (!link_) return false;
  return Send("*RL:" + Hex2(id) + ':' + Hex2(state), nullptr, true);
}

// The caller must hold the command lock, as Unlock, FlushDisplay and RemoteDisplay do.
bool TGComm_Lpt::SendRemoteDisplay(std::int32_t code, const std::string& text) {
  return Send("*RD:" + Hex2(code) + ':' + HexBytes(text), nullptr, true);
}

bool TGComm_Lpt::RemoteDisplay(std::int32_t code, const std::string& text) {
  {
    std::lock_guard<std::mutex> lk(display_lock_);
    if (command_held_) {
      // Somebody is mid-exchange (perhaps a long motion): the holder sends
      // this before its next poll or when it lets go; a later text replaces it.
      pending_code_ = code;
      pending_text_ = text;
      display_pending_ = true;
      // True here means queued, not delivered.
      return true;
    }
    // Claimed by hand under the same display_lock_ as the test, because Held would wait for its
    // turn. Unlock then sends whatever was queued in the meantime.
    command_held_ = true;
  }
  bool ok = link_ ? SendRemoteDisplay(code, text) : false;
  Unlock();
  return ok;
}

bool TGComm_Lpt::RemoteItem(const std::string& text) {
  // Unlike a display text, an item waits for the lock and so for a running motion.
  Held h(*this);
  if (!link_) return false;
  return Send("*RI:" + HexBytes(text), nullptr, true);
}

bool TGComm_Lpt::TouchProbe(std::int32_t axis, std::int32_t dir, std::int32_t mode, bool useLimit,
                            double distance) {
  Held h(*this);
  if (!link_) return false;
  // Without a limit the distance is neither converted nor checked, and 0 goes out in its place.
  std::int32_t limit = 0;
  if (useLimit) {
    auto u = MmToUm(distance);
    if (!u) return Refuse();
    limit = *u;
  }
  link_->WriteLog("touch axis = " + std::to_string(axis) + ", dir =" + std::to_string(dir) +
                  ", limit=" + (useLimit ? "-1" : "0") + ":" + F(useLimit ? distance : 0.0));
  // A dir of zero or more is sent as 1, a negative one as 0.
  std::string line = "*FT:" + Hex8(axis) + ':' + Hex8(dir >= 0 ? 1 : 0) + ':' + Hex8(mode) + ':' +
                     Hex8(useLimit ? 1 : 0) + ':' + Hex8(limit);
  if (!Send(line)) return false;
  return WaitFuncEnd();
}

bool TGComm_Lpt::GetTouchPosition(double& x, double& y, double& z, double& a) {
  Held h(*this);
  if (!link_) return false;
  if (!ReadTargets("*FP")) return false;
  x = TargetX / 1000.0;
  y = TargetY / 1000.0;
  z = TargetZ / 1000.0;
  a = TargetA / 1000.0;
  return true;
}

bool TGComm_Lpt::GetLimits(double& minX, double& maxX, double& minY, double& maxY, double& minZ,
                           double& maxZ, double& minA, double& maxA) {
  Held h(*this);
  if (!link_) return false;
  std::int32_t v[8];
  if (!Query("*GL", 8, v)) return false;
  // Each axis has its minimum before its maximum, in the order of the reply's fields.
  double* out[8] = {&minX, &maxX, &minY, &maxY, &minZ, &maxZ, &minA, &maxA};
  for (int k = 0; k < 8; ++k) *out[k] = v[k] / 1000.0;
  return true;
}

bool TGComm_Lpt::SendClearAlarm(std::uint32_t mask) {
  return Send("*CA:" + Hex8(static_cast<std::int32_t>(mask)));
}

bool TGComm_Lpt::SendSetEmergency() { return Send("*SA"); }

bool TGComm_Lpt::SendAutoZero() {
  if (!Send("*FA")) return false;
  return WaitFuncEnd();
}

bool TGComm_Lpt::ResetAndAutoZero() {
  // Each step under its own lock, so a pendant text can go out between them.
  {
    // A step that fails ends the sequence. link_ is tested again in each block, because another
    // thread may call Close while the lock is free, as it is during the sleep.
    Held h(*this);
    if (!link_ || !SendSetEmergency()) return false;
  }
  plat::the_clock().sleep_ms(kResetSettleMs);
  {
    Held h(*this);
    if (!link_ || !SendClearAlarm(0)) return false;
  }
  // Held to the end of the zeroing, so other commands wait until WaitFuncEnd returns.
  Held h(*this);
  if (!link_) return false;
  return SendAutoZero();
}

bool TGComm_Lpt::ClearAlarm() {
  Held h(*this);
  if (!link_) return false;
  return SendClearAlarm(0x80000000u);
}
