// The operator program's engine link against an engine that stalls: the
// input's replies are answered one per request, and when they run out the
// engine keeps the connection open and never answers again (a last piece
// without CR is sent as half a reply first).
//
// Invariant: no crash or hang: every operation returns once the reply
// time-out has passed; every request is one well-formed line; a link whose
// engine stalled fails its next exchange with a receive or a send error
// (the error of a lost engine), never with a value, unless replies sent
// ahead are still waiting in its buffer.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "fuzz/fuzz_util.h"
#include "platform/paths/paths.h"
#include "platform/threads/clock.h"
#include "quorin/machining/PulseGenSocket.h"
#include "quorin/machining/gcomm_lpt.h"

namespace {

int Listen() {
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
// next piece of the stream; when the stream is used up the engine stalls:
// it goes on reading, answers nothing, and notes that a request went
// unanswered.
void Serve(int listen_fd, std::string_view stream, bool all_at_once, bool& stalled) {
  pollfd p{listen_fd, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return;
  const int c = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return;
  int one = 1;
  ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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
      stalled = true;
      continue;
    }
    std::size_t n = all_at_once ? stream.size() : stream.find('\r');
    n = n == std::string_view::npos ? stream.size() : std::min(stream.size(), n + 1);
    if (::send(c, stream.data(), n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
    stream.remove_prefix(n);
  }
  ::close(c);
}

// One engine thread for the whole run (a thread per input costs more than
// the input): it serves one connection per job.
class Engine {
 public:
  Engine() : listen_fd_(Listen()), thread_([this] { Run(); }) {}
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
      bool stalled = false;
      ::Serve(listen_fd_, stream_, all_at_once_, stalled);
      lk.lock();
      job_ = false;
      stalled_ = stalled;
      cv_.notify_all();
    }
  }
  int listen_fd_;
  std::mutex m_;
  std::condition_variable cv_;
  bool job_ = false;
  std::string_view stream_;
  bool all_at_once_ = false;
  bool stalled_ = false;
  std::thread thread_;
};

bool Finite(std::initializer_list<double> v) {
  for (double d : v)
    if (!std::isfinite(d)) return false;
  return true;
}

// Each machine operation once, starting at `first` and wrapping round.
void RunOperations(TGComm_Lpt& m, unsigned first) {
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
      case 14: m.EngineReport(fuzz::ScratchFile("report.txt"), true); break;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine* engine = [] {
    setenv("MILL_DATA_DIR", fuzz::ScratchDir().c_str(), 1);
    TPGenSocket::SetReplyTimeoutForTests(5);  // the stall costs 5 ms, not 10 s
    return new Engine;  // lives to the end of the process
  }();
  static plat::VirtualClock clock;
  static plat::ScopedClock scoped(&clock);
  if (size < 2) return 0;
  const bool all_at_once = data[0] & 1;
  const unsigned first = data[1];
  const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);

  engine->Serve(stream, all_at_once);
  bool last_ok = false;
  std::int32_t last_error = kGCommNoError;
  {
    TGComm_Lpt m;
    if (m.Open()) {
      RunOperations(m, first);
      double x, y, z, a;
      last_ok = m.GetPosition(x, y, z, a);
      last_error = m.ErrorCode;
    }
    m.Close();
  }
  // All at once, later replies sit in the link's buffer and still answer.
  if (engine->Wait() && !all_at_once) {
    FUZZ_CHECK(!last_ok);
    FUZZ_CHECK(last_error == kGCommRecvError || last_error == kGCommSendError);
  }
  std::remove(plat::map_windows_path("C:\\LPT.TXT").c_str());  // appended to by every run
  return 0;
}
