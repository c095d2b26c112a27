// gcomm_lpt - the machine interface over the engine's command protocol.
//
// Each operation is one or more request lines sent over this object's own
// TPGenSocket, serialised by a command lock held for the whole exchange;
// moves and automatic functions then poll the engine every 20 ms until the
// motion ends, still holding the lock. Lengths go on the wire as signed
// micrometres (mm x 1000, halves to even), feeds as micrometres per minute,
// both as eight upper-case hex digits.
//
// Two threads may use one object: its owner (the machining thread) and the
// main thread, which only calls RequestCancel (sets a flag the wait reads
// before every poll) and RemoteDisplay. A pendant text never makes the main
// thread wait for a motion: the decision to send it now or to queue it is
// taken under the display lock, together with the state of the command lock,
// and whoever holds the command lock sends a queued text before the next
// poll or before releasing the lock.
//
// Bad values are stopped before anything is sent: a length that is not a
// number or does not fit 32 bits, or a line the engine would cut, fails the
// operation with kGCommRefused. A reply with fewer fields than the
// operation reads fails the same way instead of reading zeros. A move the
// engine refuses leaves the targets where they were, so the next move does
// not carry a position the machine never reached.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "quorin/machining/PulseGenSocket.h"
#include "quorin/machining/gcomm.h"

class TGComm_Lpt : public TGCOMM {
 public:
  // The engine keeps at most this many characters of a request after its "*".
  static constexpr std::size_t kMaxRequestChars = 1023;
  static constexpr std::uint32_t kPollIntervalMs = 20;
  static constexpr std::uint32_t kResetSettleMs = 2500;

  TGComm_Lpt() = default;
  ~TGComm_Lpt() override;

  // millimetres -> micrometres, rounded to nearest with halves to even;
  // nothing for NaN, infinities and values outside the signed 32-bit range.
  static std::optional<std::int32_t> MmToUm(double mm);
  // Error code for a link state.
  static std::int32_t ErrorFromState(std::int32_t state);
  // Error code for the engine's error word after a motion stopped in error.
  static std::int32_t ErrorFromWord(std::uint32_t word);

  void RequestCancel() override;
  bool IsCancelRequested() override;
  bool Open() override;
  bool Close() override;
  bool Reserved4(double) override;
  bool IsReady() override { return true; }
  bool GetPosition(double& x, double& y, double& z, double& a) override;
  bool MoveXY(double x, double y) override;
  bool MoveZ(double z) override;
  bool LineXY(double x, double y, double feed) override;
  bool LineZ(double z, double feed) override;
  bool ArcCW(double x, double y, double i, double j, double feed) override;
  bool ArcCCW(double x, double y, double i, double j, double feed) override;
  bool CircleCW(double x, double y, double r, double feed) override;
  bool CircleCCW(double x, double y, double r, double feed) override;
  bool HelixCW(bool topFlat, bool bottomFlat, bool moveCentre, double i, double j, double z,
               double zStep, double feed) override;
  bool HelixCCW(bool topFlat, bool bottomFlat, bool moveCentre, double i, double j, double z,
                double zStep, double feed) override;
  bool Reserved17(double, double) override;
  bool Reserved18() override;
  bool SpindleOn(std::int32_t rpm) override;
  bool SpindleSpeed(std::int32_t rpm) override;
  bool SpindleOff() override;
  bool StartSession() override;
  bool EndSession() override;
  bool EngineReport(const std::string& fileName, bool append) override;
  bool PolyLine(std::int32_t count, const double* points, double feed) override;
  bool PolyPoint(double x, double y, double feed) override;
  bool PolyArcCW(double x, double y, double i, double j, double feed) override;
  bool PolyArcCCW(double x, double y, double i, double j, double feed) override;
  bool PolyRun() override;
  bool PolyBegin(std::int32_t count) override;
  void WriteLog(const std::string& text) override;
  bool GetDriveData(double& maxX, double& accX, double& maxY, double& accY, double& maxZ,
                    double& accZ, double& maxA, double& accA, double& maxLine, double& accLine,
                    double& maxArc, double& accArc) override;
  bool RemoteStart(std::int32_t mode, std::int32_t value, const std::string& text) override;
  bool RemoteCheck(bool& busy, std::int32_t& value) override;
  bool RemoteLed(std::int32_t id, std::int32_t state) override;
  bool RemoteDisplay(std::int32_t code, const std::string& text) override;
  bool RemoteItem(const std::string& text) override;
  bool TouchProbe(std::int32_t axis, std::int32_t dir, std::int32_t mode, bool useLimit,
                  double distance) override;
  bool GetTouchPosition(double& x, double& y, double& z, double& a) override;
  bool GetLimits(double& minX, double& maxX, double& minY, double& maxY, double& minZ,
                 double& maxZ, double& minA, double& maxA) override;
  bool ResetAndAutoZero() override;
  bool ClearAlarm() override;
  void ClearCancel() override;

  bool IsOpen() const noexcept { return link_ != nullptr; }

  // Last commanded or last read machine position (um); the axes a command
  // does not change are sent from here. Owner thread only.
  std::int32_t TargetX = 0, TargetY = 0, TargetZ = 0, TargetA = 0;

 private:
  class Held;  // the command lock for one scope

  void Lock();
  void Unlock();  // sends a queued pendant text first
  void UpdateError();
  // Sends one line (CommandNoReply, or Command when reply is given); a line
  // the engine would cut is refused without sending. False sets the error
  // code unless keepError.
  bool Send(std::string_view line, std::string* reply = nullptr, bool keepError = false);
  // Sends a line whose reply carries `fields` hex values from field 2 on.
  bool Query(std::string_view line, int fields, std::int32_t* values);
  bool ReadTargets(std::string_view line);  // "*GP" or "*FP"
  bool SendFeed(std::int32_t feed_um_min, double feed);
  bool SendMoveTo(std::string_view cmd, std::int32_t x, std::int32_t y, std::int32_t z);
  bool SendArc(bool poly, int dir, double x, double y, double i, double j, double feed);
  bool SendHelix(bool topFlat, bool bottomFlat, bool moveCentre, int dir, double i, double j,
                 double z, double zStep, double feed);
  bool SendRemoteDisplay(std::int32_t code, const std::string& text);
  bool SendClearAlarm(std::uint32_t mask);
  bool SendSetEmergency();
  bool SendAutoZero();
  bool WaitMotionEnd();
  bool WaitFuncEnd();
  bool WaitEnd(bool motion);
  void FlushDisplay();  // command lock held
  bool Refuse();        // sets kGCommRefused, returns false

  std::unique_ptr<TPGenSocket> link_;
  std::atomic<bool> cancel_requested_{false};

  // The display lock guards the command lock's held flag and the queued text.
  std::mutex display_lock_;
  std::condition_variable command_free_;
  bool command_held_ = false;
  bool display_pending_ = false;
  std::int32_t pending_code_ = 0;
  std::string pending_text_;
};
