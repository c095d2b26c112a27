// edgeprobe - automatic probing of the measuring wizard: a hole's centre and
// a board's corner found with the touch sensor.
//
// Hole: from where the operator left the sensor inside the hole, two chords
// (X, then Y through the middle of the X chord) give the centre; a second X
// chord through that centre corrects X, since the first one was cut off
// centre. Moves stay at the current Z, inside the hole.
//
// Corner: from above the work near the corner, the top surface is found
// first; then for each edge the sensor steps off the work 5 mm at a time
// until it no longer lands on the work within the threshold height, is
// lowered to the probing depth (or just above a lower surface such as the
// table), and probes back toward the work. The contact is the edge plus half
// the sensor's width. Machine Z grows downward.
#include "quorin/machining/edgethread.h"
#include "quorin/model/utils.h"

namespace {
constexpr double kCornerStepMm = 5.0;
constexpr double kRetreatMm = 0.1;
}  // namespace

TEdgeThread::Outcome TEdgeThread::Probe(int axis, int dir, double& value) {
  double p[4] = {0, 0, 0, 0};
  if (!g_->TouchProbe(axis, dir, 0, false, 0.0)) return FailedStep();
  if (!g_->GetTouchPosition(p[0], p[1], p[2], p[3])) return FailedStep();
  value = p[axis];
  return cancel_.load() ? FailedStep() : Outcome::Done;
}

TEdgeThread::Outcome TEdgeThread::AutoHole(double& mx, double& my) {
  Notify(kEdgeKindStatus, kEdgeStatusClearValues);
  if (Outcome r = Prompt(0); r != Outcome::Done) return r;
  if (!OpenSession()) return Outcome::Failed;
  // Where the pendant left the sensor, read in this run as the manual modes
  // read theirs: the first moves go about this point at probing depth.
  double px = 0, py = 0, pz = 0, pa = 0;
  if (!g_->GetPosition(px, py, pz, pa)) return FailedStep();
  g_->WriteLog("SenseX = " + FormatMm(px) + ", SenseY = " + FormatMm(py));
  double cx = px, cy = py, xr = 0, xl = 0, yu = 0, yd = 0;
  auto status = [&](int code) { Notify(kEdgeKindStatus, code); };
  auto centre = [&]() { return g_->MoveXY(cx, cy); };
  Outcome r;
  // First round, about the provisional centre.
  status(6);
  if ((r = Probe(0, 1, xr)) != Outcome::Done) return r;
  Label(kEdgeLabelRight, xr);
  status(10);
  if (!centre()) return FailedStep();
  status(7);
  if ((r = Probe(0, -1, xl)) != Outcome::Done) return r;
  cx = (xr + xl) / 2;
  Label(kEdgeLabelLeft, xl);
  Label(kEdgeLabelCX, cx);
  status(10);
  if (!centre()) return FailedStep();
  status(8);
  if ((r = Probe(1, 1, yu)) != Outcome::Done) return r;
  Label(kEdgeLabelUp, yu);
  status(10);
  if (!centre()) return FailedStep();
  status(9);
  if ((r = Probe(1, -1, yd)) != Outcome::Done) return r;
  cy = (yu + yd) / 2;
  Label(kEdgeLabelDown, yd);
  Label(kEdgeLabelCY, cy);
  // Second round: X again through the centre found.
  if (!centre()) return FailedStep();
  status(11);
  if ((r = Probe(0, 1, xr)) != Outcome::Done) return r;
  Label(kEdgeLabelRight, xr, true);
  status(15);
  if (!centre()) return FailedStep();
  status(12);
  if ((r = Probe(0, -1, xl)) != Outcome::Done) return r;
  cx = (xr + xl) / 2;
  Label(kEdgeLabelLeft, xl, true);
  Label(kEdgeLabelCX, cx, true);
  status(15);
  if (!centre()) return FailedStep();
  mx = cx;
  my = cy;
  return Outcome::Done;
}

TEdgeThread::Outcome TEdgeThread::AutoEdge(int axis, double step, double x0, double y0, double z0,
                                           double zs, double& edge) {
  const double zlimit = zs + in_.zdiff;
  double x = x0, y = y0, z_last = zlimit;
  double t[4] = {0, 0, 0, 0};
  // Off the work: the first landing deeper than the threshold (or none). No
  // count limit: on work wider than the travel the engine refuses a move.
  for (;;) {
    if (!g_->MoveZ(z0)) return FailedStep();
    (axis == 0 ? x : y) += step;
    if (!g_->MoveXY(x, y)) return FailedStep();
    if (!g_->TouchProbe(2, 1, 0, true, zlimit)) {
      if (g_->ErrorCode != kGCommMotionError || cancel_.load()) return FailedStep();
      z_last = zlimit;
      break;
    }
    if (!g_->GetTouchPosition(t[0], t[1], t[2], t[3])) return FailedStep();
    z_last = t[2];
    if (!(z_last < zlimit)) break;
  }
  const double depth = zs + in_.xydepth;
  double zp = depth;
  if (depth > z_last) {
    if (g_->TouchProbe(2, 1, 0, true, depth)) {
      if (!g_->GetTouchPosition(t[0], t[1], t[2], t[3])) return FailedStep();
      zp = t[2] - kRetreatMm;
    } else if (g_->ErrorCode != kGCommMotionError || cancel_.load()) {
      return FailedStep();
    }
  }
  if (!g_->MoveZ(zp)) return FailedStep();
  if (Outcome r = Probe(axis, step > 0 ? -1 : 1, edge); r != Outcome::Done) return r;
  if (!g_->MoveXY(x, y) || !g_->MoveZ(z0) || !g_->MoveXY(x0, y0)) return FailedStep();
  return Outcome::Done;
}

TEdgeThread::Outcome TEdgeThread::AutoCorner(int mode, double& mx, double& my) {
  Notify(kEdgeKindStatus, kEdgeStatusClearValues);
  if (Outcome r = Prompt(400 + (mode - 16)); r != Outcome::Done) return r;
  if (!OpenSession()) return Outcome::Failed;
  double x0 = 0, y0 = 0, z0 = 0, a0 = 0;
  if (!g_->GetPosition(x0, y0, z0, a0)) return FailedStep();
  Notify(kEdgeKindStatus, kEdgeStatusWorkZ);
  double zs = 0;
  if (Outcome r = Probe(2, 1, zs); r != Outcome::Done) return r;
  const bool right = mode == 16 || mode == 17;
  const bool upper = mode == 16 || mode == 18;
  const double half = in_.touchxy / 2;

  double ye = 0;
  Notify(kEdgeKindStatus, upper ? 18 : 19);
  if (Outcome r = AutoEdge(1, upper ? kCornerStepMm : -kCornerStepMm, x0, y0, z0, zs, ye);
      r != Outcome::Done)
    return r;
  ye = upper ? ye - half : ye + half;
  Label(upper ? kEdgeLabelUp : kEdgeLabelDown, ye);

  double xe = 0;
  Notify(kEdgeKindStatus, right ? 16 : 17);
  if (Outcome r = AutoEdge(0, right ? kCornerStepMm : -kCornerStepMm, x0, y0, z0, zs, xe);
      r != Outcome::Done)
    return r;
  xe = right ? xe - half : xe + half;
  Label(right ? kEdgeLabelRight : kEdgeLabelLeft, xe);
  mx = xe;
  my = ye;
  return Outcome::Done;
}
