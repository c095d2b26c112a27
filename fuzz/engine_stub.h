// A stand-in engine for the fuzzers of the operator program's engine link:
// a listener on a free loopback port that the link is pointed at, one
// thread that serves one connection per input with the input's replies,
// and every machine operation of TGComm_Lpt to drive the link with.
//
// Every request the stand-in reads must be one well-formed line ("*" and at
// most 1023 printable characters, CR); every value an operation reports as
// read must be finite.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz/fuzz_util.h"
#include "quorin/machining/PulseGenSocket.h"
#include "quorin/machining/gcomm_lpt.h"

namespace fuzz {

// What the stand-in does once the input's replies are used up.
enum class WhenDone {
  kClose,  // closes the connection (a last piece without CR is never completed)
  kStall,  // keeps reading and never answers again
};

inline int ListenForLink() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  FUZZ_CHECK(fd >= 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  FUZZ_CHECK(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 4) == 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  TPGenSocket::SetPortForTests(ntohs(a.sin_port));
  return fd;
}

// Serves one connection: each request line is checked and answered with the
// next piece of the stream (up to its next CR, or all of it). True when a
// request went unanswered because the stream was used up and `done` stalls.
inline bool ServeLink(int listen_fd, std::string_view stream, bool all_at_once, WhenDone done) {
  pollfd p{listen_fd, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return false;
  const int c = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return false;
  int one = 1;
  ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  bool stalled = false;
  std::string request;
  char ch;
  while (::recv(c, &ch, 1, 0) == 1) {
    if (ch != '\r') {
      request += ch;
      FUZZ_CHECK(request.size() <= 1024);
      continue;
    }
    FUZZ_CHECK(request.size() >= 2 && request[0] == '*');
    for (char r : request) FUZZ_CHECK(r >= 0x20 && r < 0x7F);
    request.clear();
    if (stream.empty()) {
      if (done == WhenDone::kClose) break;
      stalled = true;
      continue;
    }
    std::size_t n = all_at_once ? stream.size() : stream.find('\r');
    n = n == std::string_view::npos ? stream.size() : std::min(stream.size(), n + 1);
    if (::send(c, stream.data(), n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
    stream.remove_prefix(n);
    if (stream.empty() && done == WhenDone::kClose) break;
  }
  ::close(c);
  return stalled;
}

// One engine thread for the whole run (a thread per input costs more than
// the input): it serves one connection per job.
class StubEngine {
 public:
  explicit StubEngine(WhenDone done) : done_(done), listen_fd_(ListenForLink()), thread_([this] { Run(); }) {}
  void Serve(std::string_view stream, bool all_at_once) {
    std::unique_lock<std::mutex> lk(m_);
    stream_ = stream, all_at_once_ = all_at_once, job_ = true, stalled_ = false;
    cv_.notify_all();
  }
  // True when a request went unanswered.
  bool Wait() {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [this] { return !job_; });
    return stalled_;
  }

 private:
  void Run() {
    for (;;) {
      std::unique_lock<std::mutex> lk(m_);
      cv_.wait(lk, [this] { return job_; });
      lk.unlock();
      const bool stalled = ServeLink(listen_fd_, stream_, all_at_once_, done_);
      lk.lock();
      job_ = false;
      stalled_ = stalled;
      cv_.notify_all();
    }
  }
  const WhenDone done_;
  int listen_fd_;
  std::mutex m_;
  std::condition_variable cv_;
  bool job_ = false;
  std::string_view stream_;
  bool all_at_once_ = false;
  bool stalled_ = false;
  std::thread thread_;
};

inline bool Finite(std::initializer_list<double> v) {
  for (double d : v)
    if (!std::isfinite(d)) return false;
  return true;
}

// Each machine operation once, starting at `first` and wrapping round.
inline void RunLinkOperations(TGComm_Lpt& m, unsigned first) {
  double x = 0, y = 0, z = 0, a = 0, v[12] = {};
  bool busy = false;
  std::int32_t value = 0;
  const double pts[6] = {1, 2, 3.5, -4, 0.0005, 7};
  constexpr unsigned kOps = 34;
  for (unsigned k = 0; k < kOps; ++k) {
    switch ((first + k) % kOps) {
      case 0: if (m.GetPosition(x, y, z, a)) FUZZ_CHECK(Finite({x, y, z, a})); break;
      case 1: m.MoveXY(10.5, -3.25); break;
      case 2: m.MoveZ(2); break;
      case 3: m.LineXY(1, 2, 600); break;
      case 4: m.LineZ(-1, 100); break;
      case 5: m.ArcCW(1, 1, 0.5, 0.5, 300); break;
      case 6: m.ArcCCW(1, 1, 0.5, 0.5, 300); break;
      case 7: m.HelixCW(true, false, true, 1, 0, -2, 0.5, 200); break;
      case 8: m.HelixCCW(false, true, false, 1, 0, -2, 0.5, 200); break;
      case 9: m.SpindleOn(12000); break;
      case 10: m.SpindleSpeed(8000); break;
      case 11: m.SpindleOff(); break;
      case 12: m.StartSession(); break;
      case 13: m.EndSession(); break;
      case 14: m.EngineReport(ScratchFile("report.txt"), true); break;
      case 15: m.PolyLine(3, pts, 500); break;
      case 16: m.PolyBegin(2); break;
      case 17: m.PolyPoint(1, 1, 400); break;
      case 18: m.PolyArcCW(2, 2, 1, 0, 400); break;
      case 19: m.PolyArcCCW(2, 2, 1, 0, 400); break;
      case 20: m.PolyRun(); break;
      case 21:
        if (m.GetDriveData(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]))
          for (double d : v) FUZZ_CHECK(std::isfinite(d));
        break;
      case 22: m.RemoteStart(1, 2, "ZERO"); break;
      case 23: m.RemoteCheck(busy, value); break;
      case 24: m.RemoteLed(1, 1); break;
      case 25: m.RemoteDisplay(3, "X 12.000"); break;
      case 26: m.RemoteItem("M3 タップ"); break;
      case 27: m.TouchProbe(2, 0, 1, true, 25); break;
      case 28: if (m.GetTouchPosition(x, y, z, a)) FUZZ_CHECK(Finite({x, y, z, a})); break;
      case 29:
        if (m.GetLimits(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]))
          for (int i = 0; i < 8; ++i) FUZZ_CHECK(std::isfinite(v[i]));
        break;
      case 30: m.ResetAndAutoZero(); break;
      case 31: m.ClearAlarm(); break;
      case 32: m.RequestCancel(); m.MoveXY(0, 0); m.ClearCancel(); break;
      case 33: m.Reserved4(1); break;
    }
  }
}

}  // namespace fuzz
