// gcode_fixture - a recording TGCOMM and a message window for the machining
// thread's tests; no sockets.
//
// RecordingGComm writes every operation as one text line ("MoveZ 1.500",
// "PolyLine 3 600.000 (1.000,2.000)...") into a log shared by all the links
// one job makes (a restart or a reconnect makes a new one). Operations that
// wait for a motion behave as the engine link does: a pending cancel stops
// the motion with error 11 and is consumed. A hook runs before each waited
// motion, numbered across the job, so a test can cancel, abort or pause at
// any step. JobWindow records posted messages and may answer them on the
// posting thread, as the main window would.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/post/post.h"
#include "platform/text/text.h"
#include "quorin/machining/gcode.h"
#include "quorin/machining/gcomm.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/model/figure.h"
#include "quorin/model/polyitem.h"

namespace gcode_test {

inline std::string N(double v) { return plat::format_fixed(v + 0.0, 3); }  // no "-0.000"

struct DriveData {
  double maxX = 6000, accX = 0, maxY = 6000, accY = 0, maxZ = 6000, accZ = 0, maxA = 0, accA = 0;
  double maxLine = 6000, accLine = 0, maxArc = 6000, accArc = 0;
};

struct GCommLog {
  std::mutex m;
  std::vector<std::string> calls;
  int motions = 0;  // waited motions so far, over every link
  int links = 0;
  DriveData drive;
  bool openFails = false;
  bool notReady = false;
  // Before waited motion k (0-based); may call the job's Cancel, Abort or Pause.
  std::function<void(int)> onMotion;
  // Fail waited motion k with this code (0: none).
  int failAt = -1;
  int failCode = 0;

  // After each call is recorded, on the calling thread; may call the job's
  // Cancel, Abort or Pause.
  std::function<void(const std::string&)> onCall;

  void Add(const std::string& s) {
    {
      std::lock_guard<std::mutex> lock(m);
      calls.push_back(s);
    }
    if (onCall) onCall(s);
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(m);
    return calls;
  }
  // The calls that begin with the prefix.
  std::vector<std::string> With(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& c : Calls())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
};

// The heights of the log's LineZ calls, as written.
inline std::vector<std::string> Zs(GCommLog& log) {
  std::vector<std::string> out;
  for (const auto& s : log.With("LineZ")) out.push_back(s.substr(6, s.find(' ', 6) - 6));
  return out;
}

class RecordingGComm : public TGCOMM {
 public:
  explicit RecordingGComm(std::shared_ptr<GCommLog> log) : log_(std::move(log)) { ++log_->links; }

  void RequestCancel() override { cancel_ = true; }
  bool IsCancelRequested() override { return cancel_; }
  bool Open() override {
    log_->Add("Open");
    if (log_->openFails) return false;
    open_ = true;
    return true;
  }
  bool Close() override {
    log_->Add("Close");
    open_ = false;
    return true;
  }
  bool IsReady() override { return !log_->notReady; }
  bool GetPosition(double& x, double& y, double& z, double&) override {
    log_->Add("GetPosition");
    x = x_;
    y = y_;
    z = z_;
    return true;
  }
  bool MoveXY(double x, double y) override {
    return Motion("MoveXY " + N(x) + " " + N(y), [&] { x_ = x, y_ = y; });
  }
  bool MoveZ(double z) override {
    return Motion("MoveZ " + N(z), [&] { z_ = z; });
  }
  bool LineXY(double x, double y, double f) override {
    return Motion("LineXY " + N(x) + " " + N(y) + " " + N(f), [&] { x_ = x, y_ = y; });
  }
  bool LineZ(double z, double f) override {
    return Motion("LineZ " + N(z) + " " + N(f), [&] { z_ = z; });
  }
  bool ArcCW(double x, double y, double i, double j, double f) override {
    return Motion(ArcText("ArcCW", x, y, i, j, f), [&] { x_ = x, y_ = y; });
  }
  bool ArcCCW(double x, double y, double i, double j, double f) override {
    return Motion(ArcText("ArcCCW", x, y, i, j, f), [&] { x_ = x, y_ = y; });
  }
  bool CircleCW(double x, double y, double r, double f) override {
    log_->Add("CircleCW " + N(x) + " " + N(y) + " " + N(r) + " " + N(f));
    return Open_();
  }
  bool HelixCW(bool t, bool b, bool mc, double i, double j, double z, double s, double f) override {
    return Motion(HelixText("HelixCW", t, b, mc, i, j, z, s, f), [&] { z_ = z; });
  }
  bool HelixCCW(bool t, bool b, bool mc, double i, double j, double z, double s,
                double f) override {
    return Motion(HelixText("HelixCCW", t, b, mc, i, j, z, s, f), [&] { z_ = z; });
  }
  bool SpindleOn(std::int32_t rpm) override { return Plain("SpindleOn " + std::to_string(rpm)); }
  bool SpindleSpeed(std::int32_t rpm) override {
    return Plain("SpindleSpeed " + std::to_string(rpm));
  }
  bool SpindleOff() override { return Plain("SpindleOff"); }
  bool StartSession() override { return Plain("StartSession"); }
  bool EndSession() override { return Plain("EndSession"); }
  bool PolyLine(std::int32_t count, const double* p, double f) override {
    std::string s = "PolyLine " + std::to_string(count) + " " + N(f);
    for (int k = 0; k < count; ++k) s += " (" + N(p[2 * k]) + "," + N(p[2 * k + 1]) + ")";
    return Motion(s, [&] {
      if (count > 0) x_ = p[2 * count - 2], y_ = p[2 * count - 1];
    });
  }
  bool PolyPoint(double x, double y, double f) override {
    x_ = x;
    y_ = y;
    return Plain("PolyPoint " + N(x) + " " + N(y) + " " + N(f));
  }
  bool PolyArcCW(double x, double y, double i, double j, double f) override {
    x_ = x;
    y_ = y;
    return Plain(ArcText("PolyArcCW", x, y, i, j, f));
  }
  bool PolyArcCCW(double x, double y, double i, double j, double f) override {
    x_ = x;
    y_ = y;
    return Plain(ArcText("PolyArcCCW", x, y, i, j, f));
  }
  bool PolyRun() override {
    return Motion("PolyRun", [] {});
  }
  bool PolyBegin(std::int32_t count) override {
    return Plain("PolyBegin " + std::to_string(count));
  }
  void WriteLog(const std::string&) override {}
  bool GetDriveData(double& maxX, double& accX, double& maxY, double& accY, double& maxZ,
                    double& accZ, double& maxA, double& accA, double& maxLine, double& accLine,
                    double& maxArc, double& accArc) override {
    log_->Add("GetDriveData");
    const DriveData& d = log_->drive;
    maxX = d.maxX, accX = d.accX, maxY = d.maxY, accY = d.accY, maxZ = d.maxZ, accZ = d.accZ;
    maxA = d.maxA, accA = d.accA, maxLine = d.maxLine, accLine = d.accLine;
    maxArc = d.maxArc, accArc = d.accArc;
    return Open_();
  }
  bool RemoteLed(std::int32_t id, std::int32_t state) override {
    return Plain("RemoteLed " + std::to_string(id) + " " + std::to_string(state));
  }
  bool RemoteDisplay(std::int32_t code, const std::string& text) override {
    log_->Add("RemoteDisplay " + std::to_string(code) + " " + text);
    return true;
  }
  bool ClearAlarm() override { return Plain("ClearAlarm"); }

 private:
  bool Open_() {
    return open_;  // the code of the failed Open stays
  }
  bool Plain(const std::string& s) {
    log_->Add(s);
    return Open_();
  }
  template <class Done>
  bool Motion(const std::string& s, Done done) {
    log_->Add(s);
    if (!Open_()) return false;
    int k;
    {
      std::lock_guard<std::mutex> lock(log_->m);
      k = log_->motions++;
    }
    if (log_->onMotion) log_->onMotion(k);  // the hook may cancel this very motion
    if (cancel_.exchange(false)) {
      log_->Add("-> cancelled");
      ErrorCode = kGCommCancelled;
      return false;
    }
    if (k == log_->failAt) {
      log_->Add("-> failed");
      ErrorCode = log_->failCode;
      return false;
    }
    done();
    return true;
  }
  static std::string ArcText(const char* op, double x, double y, double i, double j, double f) {
    return std::string(op) + " " + N(x) + " " + N(y) + " " + N(i) + " " + N(j) + " " + N(f);
  }
  static std::string HelixText(const char* op, bool t, bool b, bool mc, double i, double j,
                               double z, double s, double f) {
    return std::string(op) + " " + (t ? "1" : "0") + (b ? "1" : "0") + (mc ? "1" : "0") + " " +
           N(i) + " " + N(j) + " " + N(z) + " " + N(s) + " " + N(f);
  }

  std::shared_ptr<GCommLog> log_;
  std::atomic<bool> cancel_{false};
  bool open_ = false;
  double x_ = 0, y_ = 0, z_ = 0;
};

// A window that records the job's messages and may answer them at once.
class JobWindow final : public plat::PostTarget {
 public:
  JobWindow() : handle_(plat::register_window(this)) {}
  ~JobWindow() override { plat::unregister_window(handle_); }
  plat::WindowHandle handle() const { return handle_; }

  void deliver(const plat::PostedMessage& m) override {
    {
      std::lock_guard<std::mutex> lock(m_);
      msgs_.push_back(m);
    }
    cv_.notify_all();
    if (react) react(m);
  }
  std::vector<plat::PostedMessage> Messages() {
    std::lock_guard<std::mutex> lock(m_);
    return msgs_;
  }
  std::vector<plat::PostedMessage> Of(std::uint32_t message) {
    std::vector<plat::PostedMessage> out;
    for (const auto& m : Messages())
      if (m.message == message) out.push_back(m);
    return out;
  }
  // Waits (real time) until a message of this number has arrived.
  bool WaitFor(std::uint32_t message, int timeout_ms = 5000) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      for (const auto& m : msgs_)
        if (m.message == message) return true;
      return false;
    });
  }

  // Waits (real time, bounded) until a message that pred accepts has arrived.
  bool WaitUntil(const std::function<bool(const plat::PostedMessage&)>& pred, int timeout_ms = 10000) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      for (const auto& m : msgs_)
        if (pred(m)) return true;
      return false;
    });
  }

  std::function<void(const plat::PostedMessage&)> react;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<plat::PostedMessage> msgs_;
  plat::WindowHandle handle_;
};

inline bool IsState(const plat::PostedMessage& m, std::intptr_t w, std::intptr_t l) {
  return m.message == WM_NOTIFY_GCODE_STATE && static_cast<std::intptr_t>(m.wparam) == w &&
         m.lparam == l;
}

// ---- building jobs ----------------------------------------------------------------

inline std::unique_ptr<TFIGURE> Square(double x0, double y0, double side) {
  auto f = std::make_unique<TFIGURE>();
  f->Add(std::make_unique<TPOLYLINE>(1, x0, y0, x0, y0 + side));
  f->Add(std::make_unique<TPOLYLINE>(1, x0, y0 + side, x0 + side, y0 + side));
  f->Add(std::make_unique<TPOLYLINE>(1, x0 + side, y0 + side, x0 + side, y0));
  f->Add(std::make_unique<TPOLYLINE>(1, x0 + side, y0, x0, y0));
  return f;
}

// A job item of the given cut type whose tool path is the figure.
inline std::unique_ptr<TPOLYITEM> PathItem(int type, const TFIGURE& path, double toolwidth = 1.0) {
  auto item = std::make_unique<TPOLYITEM>();
  item->type = type;
  item->closed = true;
  item->source.AppendClones(path);
  item->working.AppendClones(path);
  item->toolpath.AppendClones(path);
  TCUTCONDITION& c = item->condition;
  c.fastzpos = 0.0;
  c.beginzpos = 0.0;
  c.depth = 0.2;
  c.zstep = 0.1;
  c.toolwidth = toolwidth;
  c.zspeed = 100;
  c.xyspeed = 600;
  c.rspeed = 500;
  c.lastxyspeed = 300;
  c.lastrspeed = 250;
  c.spinspeed = 1000;
  c.tapspeed = 200;
  return item;
}

// Holds the machining thread at a point until the test's thread, standing
// for the UI, has done its part there.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool reached = false, released = false;
  // On the machining thread.
  void Arrive() {
    std::unique_lock<std::mutex> lock(m);
    reached = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
  }
  // On the test's thread.
  bool WaitReached() {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return reached; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m);
    released = true;
    cv.notify_all();
  }
};

// A job and a TGCODE wired to a recording link and a window.
struct Job {
  std::shared_ptr<GCommLog> log = std::make_shared<GCommLog>();
  JobWindow window;
  TPOLYITEMS items;
  TCUTORDER order;
  TGCODE g;

  Job() {
    g.factory = [log = log] { return std::make_unique<RecordingGComm>(log); };
    g.window = window.handle();
    g.items = &items;
    g.order = &order;
    g.refz = 10.0;
    g.movez = 5.0;
    g.homez = 1.0;
    g.defaultrpm = 800;
  }
  int Add(std::unique_ptr<TPOLYITEM> item) {
    const int i = items.Add(std::move(item));
    order.Add(i);
    return i;
  }
  // The cut-order indexes of the item states, in order of posting.
  std::vector<int> CutStates() {
    std::vector<int> out;
    for (const auto& m : window.Of(WM_NOTIFY_GCODE_STATE))
      if (static_cast<std::intptr_t>(m.wparam) >= 0) out.push_back(static_cast<int>(m.wparam));
    return out;
  }
  std::vector<std::intptr_t> Ends() {
    std::vector<std::intptr_t> out;
    for (const auto& m : window.Of(WM_NOTIFY_GCODE_END))
      out.push_back(static_cast<std::intptr_t>(m.wparam));
    return out;
  }
};

// A run begun on a job for calling the cutters directly; the log starts
// after the run's own opening calls.
struct CutterRun : Job {
  explicit CutterRun(bool mirror = false) {
    g.mirrorx = mirror;
    g.window = 0;
  }
  void Begin() {
    ASSERT_TRUE(g.BeginRun());
    std::lock_guard<std::mutex> lock(log->m);
    log->calls.clear();
  }
  ~CutterRun() { g.EndRun(); }
};

}  // namespace gcode_test
