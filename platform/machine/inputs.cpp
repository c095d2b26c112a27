// inputs - the command words, and the socket they travel on.
//
// What a person holds stays held until released, as a finger on a switch
// does; the switches the machine's position closes are not theirs to open.
#include "platform/machine/inputs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/text/text.h"

namespace machine {
namespace {

// Lets a person work the machine's switches with one-line text commands sent over a Unix stream
// socket. The client side connects, sends a line and waits for the reply; the server thread
// accepts one connection at a time, reads the line, passes it to its handler and writes back the
// text it returns. The command interpreter folds a line into words and changes the held switches,
// the emergency stop or the pendant keys. Both ends share the line reader, so this limit holds for
// replies as well as commands.
constexpr std::size_t kMaxLine = 200;

// Runs of blanks never give empty words, and a blank line gives an empty list: " Limit X+ ON"
// becomes "limit", "x+", "on".
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> w;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\r' && text[j] != '\n') ++j;
    if (j > i) {
      std::string word(text.substr(i, j - i));
      for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      w.push_back(std::move(word));
    }
    i = j;
  }
  return w;
}

// Expects a letter already folded to lower case; callers use -1 as the test for a valid axis.
int axis_of(char c) {
  switch (c) {
    case 'x': return 0;
    case 'y': return 1;
    case 'z': return 2;
    case 'a': return 3;
    default: return -1;
  }
}

std::string bits_text(std::uint32_t held) {
  std::string t;
  const char* const axis = "xyza";
  for (int n = 0; n < kAxes; ++n) {
    if (held & in_plus_limit(n)) t += std::string(" limit ") + axis[n] + "+";
    if (held & in_minus_limit(n)) t += std::string(" limit ") + axis[n] + "-";
    if (held & in_home(n)) t += std::string(" home ") + axis[n];
  }
  if (held & kInTouch) t += " touch";
  return t;
}

// A send may take only part of the text, so the sent prefix is cut off and the rest tried again.
// MSG_NOSIGNAL turns a vanished peer into an error return instead of a signal that would end the
// process.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(std::size_t(n));
  }
  return true;
}

// One line of at most kMaxLine bytes, within the time; false otherwise.
bool read_line(int fd, std::string& line, int timeout_ms) {
  // The deadline is fixed once, so a peer that sends a byte now and then cannot stretch the wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[64];
  while (line.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, int(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the peer ended: what came is the line
    line.append(buf, std::size_t(n));
    // The one extra byte is for the newline: 200 bytes and a newline pass, while 201 bytes without
    // one are refused by the last check.
    if (line.size() > kMaxLine + 1) return false;
  }
  const std::size_t nl = line.find('\n');
  if (nl != std::string::npos) line.resize(nl);
  return line.size() <= kMaxLine;
}

bool make_address(const std::string& path, sockaddr_un& a, std::string* error) {
  a = sockaddr_un{};
  a.sun_family = AF_UNIX;
  // One byte must stay free for the terminating zero, which is copied along below.
  if (path.size() >= sizeof a.sun_path) {
    if (error) *error = path + ": path too long for a socket";
    return false;
  }
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

const char* input_usage() {
  return "touch on|off          the touch sensor\n"
         "limit x+|x-|y+|..|a- on|off   a limit switch\n"
         "home x|y|z|a on|off   a home switch\n"
         "estop on|off          the emergency stop\n"
         "key N on|off          the USB controller's pendant key N (0-31); the\n"
         "                      parallel port has no pendant\n"
         "release               lets go of everything\n"
         "status                what is held, where the machine stands, its spindle\n"
         "                      and the steps lost against a hard stop (X Y Z A)\n"
         "path FILE             writes the path moved so far to FILE (CSV:\n"
         "                      time_s,x_mm,y_mm,z_mm,a_mm)\n";
}

// Needs a machine in t. The path, release and status commands are handled first because they do
// not end in on or off; what remains must.
std::string apply_input(InputTargets& t, std::string_view line) {
  Machine& m = *t.machine;
  const std::vector<std::string> w = words(line);
  if (w.empty()) return "ERROR: empty command";
  if (w[0] == "path") {
    // The file name as typed: the words are folded to lower case.
    std::string_view file = line;
    while (!file.empty() && (file.front() == ' ' || file.front() == '\t')) file.remove_prefix(1);
    // Four is the length of "path", already matched in either case. The rest keeps its capitals
    // and inner spaces, so "PATH /tmp/My Run.csv" names /tmp/My Run.csv.
    file.remove_prefix(4);
    while (!file.empty() && (file.front() == ' ' || file.front() == '\t')) file.remove_prefix(1);
    while (!file.empty() && (file.back() == ' ' || file.back() == '\t' || file.back() == '\r' ||
                             file.back() == '\n'))
      file.remove_suffix(1);
    // A relative name would be resolved against this process's working folder, not that of whoever
    // typed it.
    if (file.empty() || file.front() != '/') return "ERROR: path needs the file's full name";
    // The file is written beside FILE and renamed over it, and the machine
    // may run as root: a link, a device or a FIFO would become a plain file.
    struct stat st;
    // lstat looks at a link itself, where stat would follow it and report its target. A name that
    // does not exist yet fails the call and so passes on to the write.
    if (::lstat(std::string(file).c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return "ERROR: " + std::string(file) + " exists and is not a regular file";
    if (!m.write_path_csv(std::string(file))) return "ERROR: cannot write " + std::string(file);
    return "OK path " + std::to_string(m.path().size()) + " samples, " + std::to_string(m.samples_dropped()) +
           " not kept";
  }
  if (w.size() == 1 && w[0] == "release") {
    m.set_held(0);
    m.set_emergency(false);
    t.keys = 0;
    // The callback is empty on a machine without a pendant, so it is tested before the call.
    if (t.set_keys) t.set_keys(0);
    return "OK released";
  }
  if (w.size() == 1 && w[0] == "status") {
    std::string s = "OK held:" + bits_text(m.held());
    // The emergency stop is set by its own call and not through the held mask, so it is read from
    // the inputs.
    if (m.inputs() & kInEmergency) s += " estop";
    if (t.keys) {
      s += " keys ";
      // The whole mask in decimal: keys 1 and 3 held together print as 10.
      s += std::to_string(t.keys);
    }
    s += "; at";
    for (int n = 0; n < kAxes; ++n) {
      s += ' ';
      s += plat::format_fixed(m.position_um(n) / 1000.0, 3);
    }
    s += " mm; inputs";
    char hex[16];
    std::snprintf(hex, sizeof hex, " %08X", m.inputs());
    s += hex;
    s += m.spindle_enabled() ? "; spindle on" : "; spindle off";
    s += "; lost";
    for (int n = 0; n < kAxes; ++n) {
      s += ' ';
      s += std::to_string(m.axis_stats(n).steps_lost);
    }
    return s;
  }
  const std::string& state = w.back();
  if (state != "on" && state != "off") return "ERROR: end with on or off";
  const bool on = state == "on";
  // Touch, limit and home only choose a bit here and share the update at the end; estop and key
  // keep their state elsewhere and return early.
  std::uint32_t bit = 0;
  if (w.size() == 2 && w[0] == "touch") {
    bit = kInTouch;
  } else if (w.size() == 2 && w[0] == "estop") {
    m.set_emergency(on);
    return std::string("OK estop ") + state;
  } else if (w.size() == 3 && w[0] == "limit" && w[1].size() == 2 && axis_of(w[1][0]) >= 0 &&
             (w[1][1] == '+' || w[1][1] == '-')) {
    const int n = axis_of(w[1][0]);
    bit = w[1][1] == '+' ? in_plus_limit(n) : in_minus_limit(n);
  } else if (w.size() == 3 && w[0] == "home" && w[1].size() == 1 && axis_of(w[1][0]) >= 0) {
    bit = in_home(axis_of(w[1][0]));
  } else if (w.size() == 3 && w[0] == "key") {
    long long k = -1;
    // The range also guards the shift below, which is defined only for 0 to 31 on a 32-bit value.
    if (!plat::parse_int(w[1], k) || k < 0 || k > 31) return "ERROR: a key is 0-31";
    if (!t.set_keys) return "ERROR: no pendant on this machine";
    // With key 1 held the mask is 2; key 3 on makes it 10, and key 1 off then leaves 8.
    t.keys = on ? (t.keys | (1u << k)) : (t.keys & ~(1u << k));
    t.set_keys(t.keys);
    // Only the USB back end reads them; the parallel port has no pendant.
    return "OK key " + w[1] + " " + state + " (the USB controller's pendant)";
  } else {
    return "ERROR: unknown command";
  }
  const std::uint32_t held = m.held();
  // Only the chosen bit changes, so switches held by earlier commands stay held.
  m.set_held(on ? held | bit : held & ~bit);
  std::string what;
  for (std::size_t i = 0; i + 1 < w.size(); ++i) what += w[i] + " ";
  return "OK " + what + state;
}

std::string input_socket_path() { return plat::join_path(plat::data_dir(), "millsim.sock"); }

InputServer::~InputServer() { stop(); }

// Any earlier run is stopped first. The path is stored only once every step has succeeded, so
// after a failure stop() has no file to remove.
bool InputServer::start(const std::string& path, std::function<std::string(std::string_view)> handler,
                        std::string* error) {
  stop();
  sockaddr_un a;
  if (!make_address(path, a, error)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  ::unlink(path.c_str());  // a socket left by an engine that did not end
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
    if (error) *error = path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  ::chmod(path.c_str(), 0600);  // the user's own machine
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    if (error) *error = std::string("pipe: ") + std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  // These must be set before the thread starts, since it reads the socket and the handler without
  // a lock.
  listen_fd_ = fd;
  path_ = path;
  handler_ = std::move(handler);
  thread_ = std::thread([this] { run(); });
  return true;
}

// May be called repeatedly, also when nothing was started. It must not be called from the handler,
// which runs on the very thread joined here.
void InputServer::stop() {
  if (thread_.joinable()) {
    const char c = 0;
    (void)!::write(wake_[1], &c, 1);
    // The join comes before the closing, so the thread never polls a descriptor that is already
    // closed.
    thread_.join();
  }
  for (int* fd : {&listen_fd_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

void InputServer::run() {
  for (;;) {
    // The wait has no time limit; the byte that stop() writes into the pipe is what ends it.
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    // A wake-up wins over a connection that is waiting at the same moment.
    if (r < 0 || (p[1].revents & POLLIN)) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::string line;
    // The handler runs on this thread, so commands from different clients never overlap, and one
    // second bounds how long a silent client holds up the others.
    const std::string reply = read_line(c, line, 1000) ? handler_(line) : "ERROR: no line, or one too long";
    write_all(c, reply + "\n");
    // What is left of an overlong line is read away first: closing on
    // unread bytes would reset the connection before the reply is read.
    ::shutdown(c, SHUT_WR);
    char sink[256];
    // The reading away is bounded too: it ends at 64 KB, after 200 ms of silence or when the peer
    // closes.
    for (std::size_t total = 0; total < 65536;) {
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 200) <= 0) break;
      const ssize_t n = ::recv(c, sink, sizeof sink, 0);
      if (n <= 0) break;
      total += std::size_t(n);
    }
    ::close(c);
  }
}

// An empty result means that no reply came, with the reason in error. A refused command is a
// normal reply that begins with ERROR and leaves error alone.
std::string send_input(const std::string& path, std::string_view line, std::string* error) {
  sockaddr_un a;
  if (!make_address(path, a, error)) return "";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (error) *error = path + ": " + std::strerror(errno) + " (is the engine running?)";
    // Closed only after the message is built, as close may overwrite errno.
    if (fd >= 0) ::close(fd);
    return "";
  }
  std::string reply;
  if (!write_all(fd, std::string(line) + "\n") || !read_line(fd, reply, 5000)) {
    if (error) *error = path + ": no reply";
    // A failed read can leave part of a line behind, which must not pass for a reply.
    reply.clear();
  }
  ::close(fd);
  return reply;
}

}  // namespace machine
