// geomlink - a machine-communication link over a small geometric world, for
// the measuring wizard's tests.
//
// The world is a table, a rectangular board on it and optionally a round hole
// through the board; the touch sensor is a point in Z and a disc of the
// sensor's width in XY. Machine Z grows downward. Moves beyond the travel are
// refused with code 6; a lateral or unlimited probe that meets nothing runs to
// the travel's end and fails with code 6 as well; a limited downward probe
// that meets nothing stops at its limit and fails with -1. Every link made by
// the factory shares the world, so the test plays the pendant by moving the
// world's sensor.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quorin/machining/gcomm.h"

struct TGeoWorld {
  std::mutex m;
  double x = 0, y = 0, z = 0;  // sensor (mm)
  double xmin = 0, xmax = 300, ymin = 0, ymax = 300, zmin = 0, zmax = 100;
  double sensor = 2.0;  // sensor width (mm)
  double tablez = 60;   // the table's surface
  struct Rect { double x1, y1, x2, y2, top; };
  std::optional<Rect> board;
  struct Hole { double cx, cy, r; };
  std::optional<Hole> hole;  // through the board
  int open_links = 0, max_open = 0, sessions = 0;
  bool refuse_open = false;
  int fail_probe_with = 0;  // the next probe fails with this code (0: none)
  bool fail_position = false;  // position reads are refused
  std::vector<std::string> log;

  double SurfaceAt(double px, double py) const {
    if (hole && std::hypot(px - hole->cx, py - hole->cy) < hole->r) return tablez;
    if (board && px >= board->x1 && px <= board->x2 && py >= board->y1 && py <= board->y2)
      return board->top;
    return tablez;
  }
  // Distance the sensor disc can travel from (x, y) along (dx, dy) at depth z
  // before a wall; nullopt when none.
  std::optional<double> Travel(double dx, double dy) const {
    const double rs = sensor / 2;
    std::optional<double> best;
    auto take = [&](double t) {
      if (t >= -1e-9 && (!best || t < *best)) best = std::max(t, 0.0);
    };
    if (hole && std::hypot(x - hole->cx, y - hole->cy) < hole->r && board && z > board->top) {
      // Inside the hole: the disc's centre meets the circle of radius r - rs.
      const double R = hole->r - rs, ox = x - hole->cx, oy = y - hole->cy;
      const double b = ox * dx + oy * dy, c = ox * ox + oy * oy - R * R;
      take(-b + std::sqrt(std::max(0.0, b * b - c)));
    } else if (board && z > board->top) {
      const Rect& r = *board;
      if (dx < 0 && y >= r.y1 && y <= r.y2 && x >= r.x2 + rs - 1e-9) take(x - (r.x2 + rs));
      if (dx > 0 && y >= r.y1 && y <= r.y2 && x <= r.x1 - rs + 1e-9) take((r.x1 - rs) - x);
      if (dy < 0 && x >= r.x1 && x <= r.x2 && y >= r.y2 + rs - 1e-9) take(y - (r.y2 + rs));
      if (dy > 0 && x >= r.x1 && x <= r.x2 && y <= r.y1 - rs + 1e-9) take((r.y1 - rs) - y);
    }
    return best;
  }
};

class TGeoLink final : public TGCOMM {
 public:
  explicit TGeoLink(std::shared_ptr<TGeoWorld> w) : w_(std::move(w)) {}
  ~TGeoLink() override {
    if (open_) Close();
  }

  void RequestCancel() override {
    std::lock_guard<std::mutex> lk(w_->m);
    w_->log.push_back("cancel");
  }
  bool Open() override {
    std::lock_guard<std::mutex> lk(w_->m);
    if (w_->refuse_open) return Fail(kGCommOpenError);
    if (!open_) {
      open_ = true;
      w_->max_open = std::max(w_->max_open, ++w_->open_links);
    }
    return true;
  }
  bool Close() override {
    std::lock_guard<std::mutex> lk(w_->m);
    if (open_) --w_->open_links;
    open_ = false;
    return true;
  }
  bool StartSession() override {
    std::lock_guard<std::mutex> lk(w_->m);
    if (!open_) return Fail(kGCommSendError);
    ++w_->sessions;
    return true;
  }
  bool EndSession() override { return true; }
  bool ClearAlarm() override { return true; }
  void WriteLog(const std::string& s) override {
    std::lock_guard<std::mutex> lk(w_->m);
    w_->log.push_back(s);
  }
  bool GetPosition(double& x, double& y, double& z, double& a) override {
    std::lock_guard<std::mutex> lk(w_->m);
    if (!open_) return Fail(kGCommSendError);
    if (w_->fail_position) return Fail(kGCommRefused);
    x = w_->x, y = w_->y, z = w_->z, a = 0;
    return true;
  }
  bool MoveXY(double x, double y) override {
    std::lock_guard<std::mutex> lk(w_->m);
    w_->log.push_back("MoveXY " + std::to_string(x) + " " + std::to_string(y));
    if (x < w_->xmin || x > w_->xmax || y < w_->ymin || y > w_->ymax) return Fail(kGCommLimit);
    w_->x = x, w_->y = y;
    return true;
  }
  bool MoveZ(double z) override {
    std::lock_guard<std::mutex> lk(w_->m);
    w_->log.push_back("MoveZ " + std::to_string(z));
    if (z < w_->zmin || z > w_->zmax) return Fail(kGCommLimit);
    w_->z = z;
    return true;
  }
  bool TouchProbe(std::int32_t axis, std::int32_t dir, std::int32_t, bool useLimit, double distance) override {
    std::lock_guard<std::mutex> lk(w_->m);
    w_->log.push_back("probe " + std::to_string(axis) + " " + std::to_string(dir) +
                      (useLimit ? " limit " + std::to_string(distance) : ""));
    if (w_->fail_probe_with) {
      const int c = w_->fail_probe_with;
      w_->fail_probe_with = 0;
      return Fail(c);
    }
    if (axis == 2) {
      const double s = w_->SurfaceAt(w_->x, w_->y);
      if (dir < 0) return Fail(kGCommRefused);
      if (useLimit && distance < s) {
        w_->z = distance;
        return Fail(kGCommMotionError);
      }
      w_->z = s;
      touch_[0] = w_->x, touch_[1] = w_->y, touch_[2] = s;
      return true;
    }
    const double dx = axis == 0 ? dir : 0, dy = axis == 1 ? dir : 0;
    const auto t = w_->Travel(dx, dy);
    if (!t) {
      if (axis == 0) w_->x = dir > 0 ? w_->xmax : w_->xmin;
      else w_->y = dir > 0 ? w_->ymax : w_->ymin;
      return Fail(kGCommLimit);
    }
    w_->x += dx * *t;
    w_->y += dy * *t;
    touch_[0] = w_->x, touch_[1] = w_->y, touch_[2] = w_->z;
    return true;
  }
  bool GetTouchPosition(double& x, double& y, double& z, double& a) override {
    x = touch_[0], y = touch_[1], z = touch_[2], a = 0;
    return true;
  }

 private:
  bool Fail(std::int32_t code) {
    ErrorCode = code;
    return false;
  }
  std::shared_ptr<TGeoWorld> w_;
  bool open_ = false;
  double touch_[3] = {0, 0, 0};
};
