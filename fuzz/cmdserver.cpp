// Engine command lines through the command server's framing ("*XX:..." CR),
// served from a socket pair on a fake back end and a virtual clock.
//
// Invariant: no crash or hang; every complete line gets exactly one reply, in
// order, naming its command ("#XX:..." or "#?" for an unknown one). Every file
// a command names (OR's report) is steered into the scratch folder before the
// line reaches the server, and the engine's log lands there too.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"
#include "morvik/core/cmdserver.h"
#include "morvik/core/ctrl.h"
#include "morvik/core/debuglog.h"
#include "morvik/core/func.h"
#include "platform/threads/clock.h"

namespace {

constexpr std::size_t kLineMax = 1023;  // the server keeps this much of a line

// Sleeping runs the motion core's ticks for that long (at most a second's
// worth), so moves and automatic functions make progress in no real time.
class TickClock final : public plat::Clock {
 public:
  std::tm local_time() override { return std::tm{}; }
  std::uint64_t tick_ms() override { return now_ms_.load(); }
  void sleep_ms(std::uint32_t ms) override {
    now_ms_ += ms;
    const std::uint64_t ticks = std::uint64_t{std::min<std::uint32_t>(ms, 1000)} * ctrl_get_clockbase() / 1000;
    for (std::uint64_t i = 0; i < ticks; ++i) NextPulseWord(0, 0);
    std::this_thread::yield();
  }
  std::uint64_t perf_counter() override { return now_ms_.load() * 1000; }
  std::uint64_t perf_frequency() override { return 1000000; }

 private:
  std::atomic<std::uint64_t> now_ms_{0};
};

// A back end that takes everything and never moves: positions are what the
// core sets, no input is ever active.
BackendTable FakeTable() {
  static std::int32_t pos[4];
  BackendTable t{};
  t.BackendOpen = [](std::uint32_t) { return 0; };
  t.BackendClose = []() {};
  t.BackendStart = [](std::uint32_t) { return 0; };
  t.BackendStop = []() { return 0; };
  t.BackendOutput = [](std::uint32_t, std::uint32_t) { return true; };
  t.BackendSuspend = []() { return true; };
  t.BackendResume = []() { return true; };
  t.BackendSetEmergency = []() { return true; };
  t.BackendClearEmergency = [](std::uint32_t) { return true; };
  t.BackendGetPosition = [](std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a) {
    std::int32_t* o[4] = {x, y, z, a};
    for (int n = 0; n < 4; ++n)
      if (o[n]) *o[n] = pos[n];
    return true;
  };
  t.BackendSetPosition = [](std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t a) {
    pos[0] = x, pos[1] = y, pos[2] = z, pos[3] = a;
    return true;
  };
  t.BackendIsRunning = []() { return false; };
  t.BackendSetFastTiming = [](bool) { return true; };
  t.BackendSetAlarmMask = [](std::uint32_t) { return true; };
  t.BackendSetInputInvert = [](std::uint32_t) { return true; };
  t.BackendSetLimitInvert = [](bool) { return true; };
  t.BackendSpindle = [](bool, bool, std::uint32_t) { return true; };
  t.BackendSetTouch = [](std::uint32_t) { return true; };
  t.BackendGetTouch = [](std::uint32_t* tr, std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a,
                         std::int32_t* b, std::int32_t* c) {
    for (std::int32_t* o : {x, y, z, a, b, c})
      if (o) *o = 0;
    if (tr) *tr = 0;
    return true;
  };
  t.BackendGetRawInputs = [](std::uint32_t* b) {
    if (b) *b = 0;
    return true;
  };
  t.BackendGetStreamInfo = [](std::uint32_t* r, std::uint32_t* s, std::uint32_t* f) {
    if (r) *r = 10000;
    if (s) *s = 4096;
    if (f) *f = 4096;
    return true;
  };
  t.BackendRemoteDisplay = [](std::uint32_t, const char*) { return true; };
  t.BackendRemoteItem = [](const char*) { return true; };
  t.BackendGetLastDirection = [](int, std::int32_t* d) {
    if (d) *d = 0;
    return true;
  };
  return t;
}

std::string Hex(const std::string& s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) out += digits[c >> 4], out += digits[c & 15];
  return out;
}

// One line as the server frames it: the bytes after the last '*' up to CR,
// the first kLineMax kept.
struct Framer {
  bool open = false;
  std::string line;
  // True when c completes a line (left in `line`).
  bool Feed(char c) {
    bool done = false;
    if (c == '\r' && open) {
      done = true;
      open = false;
    }
    if (c == '*') {
      line.clear();
      open = true;
    } else if (open && line.size() < kLineMax) {
      line += c;
    }
    return done;
  }
};

// The line up to its first control byte or byte of 0x80 and above, where the
// server ends it.
std::string Visible(const std::string& line) {
  std::size_t n = 0;
  while (n < line.size() && static_cast<signed char>(line[n] == '\t' ? ' ' : line[n]) >= 0x20) ++n;
  return line.substr(0, n);
}

// Copies the input, replacing the path field of every OR line the server
// would act on with a file in the scratch folder; returns the command words
// of the complete lines, in order.
std::string Steer(const uint8_t* data, size_t size, std::vector<std::string>& words) {
  static const std::string report = Hex(fuzz::ScratchFile("report.txt"));
  std::string out;
  out.reserve(size + 64);
  std::size_t star = std::string::npos;
  Framer f;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '*') star = out.size();
    if (!f.Feed(c)) {
      out += c;
      continue;
    }
    std::string v = Visible(f.line);
    if (v.compare(0, 2, "OR") == 0 && std::count(v.begin(), v.end(), ':') == 2) {
      v = v.substr(0, v.rfind(':') + 1) + report;
      out.resize(star + 1);
      out += v;
    }
    out += c;
    words.push_back(v.substr(0, 2));
  }
  return out;
}

void Setup() {
  setenv("MILL_DATA_DIR", fuzz::ScratchDir().c_str(), 1);
  static TickClock clock;
  plat::set_clock(&clock);
  static const BackendTable table = FakeTable();
  FUZZ_CHECK(OpenBackendTable(&table));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (Setup(), true);
  (void)ready;
  std::vector<std::string> words;
  const std::string in = Steer(data, size, words);

  int sv[2];
  FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0);
  std::string replies;
  std::thread reader([&] {
    char b[4096];
    ssize_t n;
    while ((n = ::recv(sv[1], b, sizeof b, 0)) > 0) replies.append(b, static_cast<size_t>(n));
  });
  std::thread writer([&] {
    std::size_t at = 0;
    while (at < in.size()) {
      const ssize_t n = ::send(sv[1], in.data() + at, in.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::shutdown(sv[1], SHUT_WR);
  });
  ServeClient(sv[0]);
  writer.join();
  ::shutdown(sv[0], SHUT_WR);
  reader.join();
  ::close(sv[0]);
  ::close(sv[1]);

  // One reply per line, in order.
  std::vector<std::string> got;
  std::size_t at = 0;
  for (std::size_t cr; (cr = replies.find('\r', at)) != std::string::npos; at = cr + 1)
    got.push_back(replies.substr(at, cr - at));
  FUZZ_CHECK(at == replies.size());
  FUZZ_CHECK(got.size() == words.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const std::string& r = got[i];
    FUZZ_CHECK(r == "#?" || (r.size() >= 4 && r[0] == '#' && r.compare(1, 2, words[i]) == 0 && r[3] == ':'));
  }

  // Back to a fresh engine for the next input.
  func_cancel();
  if (ctrl_is_inited()) driver_end();
  ResetCommandState();
  return 0;
}
