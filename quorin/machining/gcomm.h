// gcomm - the one interface through which the operator program acts on the
// machine.
//
// TGCOMM has one virtual operation per machine action (moves, spindle,
// session, alarms, automatic functions, pendant display and LEDs, the
// settings report, the protocol log). Each returns a bool (or a value) and
// leaves the reason of a failure in ErrorCode. The base class is a null
// machine: it sends nothing and succeeds, so the machining thread runs a job
// against it to estimate the time; only a few operations that must deliver
// values fail. The real machine is TGComm_Lpt (gcomm_lpt), which the factory
// always makes.
//
// The declaration order is the order of the interface's 48 slots; the slots
// without a caller keep their place so the order stays recognisable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Error codes kept in TGCOMM::ErrorCode. The machining thread adds 12 and 13
// as end values of its own.
enum : std::int32_t {
  kGCommNoError = 0,
  kGCommOpenError = 1,
  kGCommSendError = 2,
  kGCommRecvError = 3,
  kGCommBusy = 4,        // the engine answered BUSY
  kGCommLimit = 6,       // LIMIT, or a motion stopped at a limit input
  kGCommEmergency = 9,   // a motion stopped by the emergency stop
  kGCommAlarm = 10,      // a motion stopped by another alarm
  kGCommCancelled = 11,  // a motion stopped by a cancel
  kGCommRefused = 15,    // CMDERROR, PRMERROR, an unknown command, or a request we refuse to send
  kGCommMotionError = -1,  // a motion stopped in error with no error word
};

class TGCOMM {
 public:
  TGCOMM() = default;
  TGCOMM(const TGCOMM&) = delete;
  TGCOMM& operator=(const TGCOMM&) = delete;
  virtual ~TGCOMM() = default;  // does not close a link: users call Close first

  // Always a TGComm_Lpt, error code 0, not yet open.
  static std::unique_ptr<TGCOMM> CreateGComm();
  // Create, Open, one operation, Close: how dialogs reach the pendant between
  // jobs. False when Open fails or the operation does.
  static bool RemoteDisplayOnce(std::int32_t code, const std::string& text);
  static bool RemoteItemOnce(const std::string& text);
  static bool RemoteLedOnce(std::int32_t id, std::int32_t state);
  // Create, Open, ReadPositionInRun, Close.
  static bool GetPositionOnce(double& x, double& y, double& z, double& a);

  virtual void RequestCancel() {}                          // 0
  virtual bool IsCancelRequested() { return false; }       // 1
  virtual bool Open() { return true; }                     // 2
  virtual bool Close() { return true; }                    // 3
  virtual bool Reserved4(double) { return true; }          // 4
  virtual bool IsReady() { return true; }                  // 5
  // Machine position (mm); the base leaves the outputs as they are.
  virtual bool GetPosition(double& x, double& y, double& z, double& a);  // 6
  virtual bool MoveXY(double x, double y);                 // 7 (mm)
  virtual bool MoveZ(double z);                            // 8
  virtual bool LineXY(double x, double y, double feed);    // 9 (mm, mm/min)
  virtual bool LineZ(double z, double feed);               // 10
  // i, j: the centre's offset from the start point (mm).
  virtual bool ArcCW(double x, double y, double i, double j, double feed);   // 11
  virtual bool ArcCCW(double x, double y, double i, double j, double feed);  // 12
  virtual bool CircleCW(double x, double y, double r, double feed);          // 13
  virtual bool CircleCCW(double x, double y, double r, double feed);         // 14
  virtual bool HelixCW(bool topFlat, bool bottomFlat, bool moveCentre, double i, double j, double z,
                       double zStep, double feed);                           // 15
  virtual bool HelixCCW(bool topFlat, bool bottomFlat, bool moveCentre, double i, double j, double z,
                        double zStep, double feed);                          // 16
  virtual bool Reserved17(double, double) { return true; }  // 17
  virtual bool Reserved18() { return true; }                // 18
  virtual bool SpindleOn(std::int32_t rpm);                 // 19
  virtual bool SpindleSpeed(std::int32_t rpm);              // 20
  virtual bool SpindleOff();                                // 21
  virtual bool StartSession();                              // 22
  virtual bool EndSession();                                // 23
  virtual std::int32_t Reserved24() { return 0; }           // 24
  virtual std::int32_t Reserved25() { return 0; }           // 25
  virtual bool EngineReport(const std::string& fileName, bool append);  // 26
  // points: count (x, y) pairs in mm.
  virtual bool PolyLine(std::int32_t count, const double* points, double feed);  // 27
  virtual bool PolyRepeat(double) { return true; }          // 28
  virtual bool PolyPoint(double x, double y, double feed);  // 29
  virtual bool PolyArcCW(double x, double y, double i, double j, double feed);   // 30
  virtual bool PolyArcCCW(double x, double y, double i, double j, double feed);  // 31
  virtual bool PolyRun();                                   // 32
  virtual bool PolyBegin(std::int32_t count);               // 33
  virtual void WriteLog(const std::string&) {}              // 34
  // Maximum speeds in mm/min, acceleration (plus deceleration) times in s.
  virtual bool GetDriveData(double& maxX, double& accX, double& maxY, double& accY, double& maxZ,
                            double& accZ, double& maxA, double& accA, double& maxLine,
                            double& accLine, double& maxArc, double& accArc);  // 35
  virtual bool RemoteStart(std::int32_t mode, std::int32_t value, const std::string& text);  // 36
  virtual bool RemoteEnd() { return true; }                 // 37
  virtual bool RemoteCheck(bool& busy, std::int32_t& value);  // 38
  virtual bool RemoteLed(std::int32_t id, std::int32_t state);  // 39
  virtual bool RemoteDisplay(std::int32_t code, const std::string& text);  // 40
  virtual bool RemoteItem(const std::string& text);         // 41
  virtual bool TouchProbe(std::int32_t axis, std::int32_t dir, std::int32_t mode, bool useLimit,
                          double distance);                 // 42
  virtual bool GetTouchPosition(double& x, double& y, double& z, double& a);  // 43
  virtual bool GetLimits(double& minX, double& maxX, double& minY, double& maxY, double& minZ,
                         double& maxZ, double& minA, double& maxA);  // 44
  virtual bool ResetAndAutoZero() { return false; }         // 45
  virtual bool StopAndWait() { return false; }              // 46
  virtual bool ClearAlarm();                                // 47

  // Not a slot: drops a cancel that no wait has consumed yet, so that the
  // safety moves after a cancelled tool-change wait are not cancelled too.
  virtual void ClearCancel() {}

  std::int32_t PortNumber = 0;  // serial port from the settings; the engine link ignores it
  std::int32_t ErrorCode = 0;   // code of the last failure; a success does not clear it
  std::string ErrorText;        // always empty here; passed on with ErrorCode
};

// The machine position read inside a hardware run of its own (StartSession
// .. EndSession): between runs the engine's back end may be unable to read
// it. A run held by someone else (the start answered BUSY) is read as it
// stands and left alone. False when the read failed; the outputs are then
// unchanged, never zeros.
bool ReadPositionInRun(TGCOMM& g, double& x, double& y, double& z, double& a);

// Seconds a move of distance_mm takes at speed_mm_min; a speed that is zero,
// negative or not a number counts as no time (never infinity), so an axis
// with no maximum speed configured cannot poison a time estimate.
double TravelSeconds(double distance_mm, double speed_mm_min);
