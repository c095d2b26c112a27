// gcomm - the null machine, the factory and the one-shot pendant helpers.
//
// The null machine's operations are defined out of line so that the time
// estimate and the recording machines of tests override a plain, visible set.
#include "quorin/machining/gcomm.h"

#include <cmath>

#include "quorin/machining/gcomm_lpt.h"

// Supplies the do-nothing bodies of the machine interface and the static helpers that build a real
// link, use it for one operation and drop it again. The helpers go through Once, which opens and
// closes around the operation; the position read adds a session of its own through
// ReadPositionInRun. The bodies here return true and leave outputs and ErrorCode alone, except the
// drive data and limit queries, which return false so that a caller can't take untouched variables
// for answers. TravelSeconds turns a distance and a speed into time.
std::unique_ptr<TGCOMM> TGCOMM::CreateGComm() {
  auto g = std::make_unique<TGComm_Lpt>();
  g->ErrorCode = kGCommNoError;
  return g;
}

namespace {

// The operation's result is kept past Close, whose own result is dropped. ErrorCode goes with the
// temporary object, so callers learn only true or false.
template <class Op>
bool Once(Op op) {
  std::unique_ptr<TGCOMM> g = TGCOMM::CreateGComm();
  if (!g->Open()) return false;
  bool ok = op(*g);
  g->Close();
  return ok;
}

}  // namespace

bool TGCOMM::RemoteDisplayOnce(std::int32_t code, const std::string& text) {
  return Once([&](TGCOMM& g) { return g.RemoteDisplay(code, text); });
}

bool TGCOMM::RemoteItemOnce(const std::string& text) {
  return Once([&](TGCOMM& g) { return g.RemoteItem(text); });
}

bool TGCOMM::RemoteLedOnce(std::int32_t id, std::int32_t state) {
  return Once([&](TGCOMM& g) { return g.RemoteLed(id, state); });
}

bool TGCOMM::GetPositionOnce(double& x, double& y, double& z, double& a) {
  return Once([&](TGCOMM& g) { return ReadPositionInRun(g, x, y, z, a); });
}

bool ReadPositionInRun(TGCOMM& g, double& x, double& y, double& z, double& a) {
  // A start on a closed link fails without setting a code, so an old BUSY left here would be taken
  // for a run held by someone else.
  g.ErrorCode = kGCommNoError;
  const bool held_elsewhere = !g.StartSession() && g.ErrorCode == kGCommBusy;
  // Seeding the copies with the inputs means that a machine which succeeds without writing, as the
  // null one does, hands back what came in.
  double p[4] = {x, y, z, a};
  const bool ok = g.GetPosition(p[0], p[1], p[2], p[3]);
  // EndSession may set a code of its own, so the one from the read is put back afterwards.
  const std::int32_t error = g.ErrorCode;
  // Also after a start whose own position read failed: the run is ours.
  if (!held_elsewhere) g.EndSession();
  g.ErrorCode = error;
  if (!ok) return false;
  x = p[0];
  y = p[1];
  z = p[2];
  a = p[3];
  return true;
}

// The null machine: every action succeeds at once and reads nothing.
bool TGCOMM::GetPosition(double&, double&, double&, double&) { return true; }
bool TGCOMM::MoveXY(double, double) { return true; }
bool TGCOMM::MoveZ(double) { return true; }
bool TGCOMM::LineXY(double, double, double) { return true; }
bool TGCOMM::LineZ(double, double) { return true; }
bool TGCOMM::ArcCW(double, double, double, double, double) { return true; }
bool TGCOMM::ArcCCW(double, double, double, double, double) { return true; }
bool TGCOMM::CircleCW(double, double, double, double) { return true; }
bool TGCOMM::CircleCCW(double, double, double, double) { return true; }
bool TGCOMM::HelixCW(bool, bool, bool, double, double, double, double, double) { return true; }
bool TGCOMM::HelixCCW(bool, bool, bool, double, double, double, double, double) { return true; }
bool TGCOMM::SpindleOn(std::int32_t) { return true; }
bool TGCOMM::SpindleSpeed(std::int32_t) { return true; }
bool TGCOMM::SpindleOff() { return true; }
bool TGCOMM::StartSession() { return true; }
bool TGCOMM::EndSession() { return true; }
bool TGCOMM::EngineReport(const std::string&, bool) { return true; }
bool TGCOMM::PolyLine(std::int32_t, const double*, double) { return true; }
bool TGCOMM::PolyPoint(double, double, double) { return true; }
bool TGCOMM::PolyArcCW(double, double, double, double, double) { return true; }
bool TGCOMM::PolyArcCCW(double, double, double, double, double) { return true; }
bool TGCOMM::PolyRun() { return true; }
bool TGCOMM::PolyBegin(std::int32_t) { return true; }
// Drive data and limits have no null values that a caller could use.
bool TGCOMM::GetDriveData(double&, double&, double&, double&, double&, double&, double&, double&,
                          double&, double&, double&, double&) {
  return false;
}
bool TGCOMM::RemoteStart(std::int32_t, std::int32_t, const std::string&) { return true; }
bool TGCOMM::RemoteCheck(bool&, std::int32_t&) { return true; }
bool TGCOMM::RemoteLed(std::int32_t, std::int32_t) { return true; }
bool TGCOMM::RemoteDisplay(std::int32_t, const std::string&) { return true; }
bool TGCOMM::RemoteItem(const std::string&) { return true; }
bool TGCOMM::TouchProbe(std::int32_t, std::int32_t, std::int32_t, bool, double) { return true; }
bool TGCOMM::GetTouchPosition(double&, double&, double&, double&) { return true; }
bool TGCOMM::GetLimits(double&, double&, double&, double&, double&, double&, double&, double&) {
  return false;
}
bool TGCOMM::ClearAlarm() { return true; }

double TravelSeconds(double distance_mm, double speed_mm_min) {
  // The negated comparison also catches NaN, which compares false with everything. 50 mm at 600
  // mm/min gives 50 / 600 * 60 = 5 s, in either direction.
  if (!(speed_mm_min > 0.0) || !std::isfinite(distance_mm)) return 0.0;
  double s = std::fabs(distance_mm) / speed_mm_min * 60.0;
  // A tiny speed can still push the division to infinity.
  return std::isfinite(s) ? s : 0.0;
}
