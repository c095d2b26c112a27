// fake_engine - a scripted stand-in for the engine's command server.
//
// Listens on a loopback port of its own (an ephemeral one unless a test asks
// for another), serves one connection at a time like the engine, records
// every request line (without its CR) and answers each with the next
// scripted reply for its two-letter command, or with a plain OK reply of the
// right shape when none is scripted. The reply "!drop" closes the connection
// instead of answering, "!stall" keeps it open and never answers, and
// "!half:TEXT" sends TEXT without its CR and then never answers. A hook runs on the server thread before each reply,
// so a test can act from "another thread" at an exact point of an exchange.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeEngine {
 public:
  explicit FakeEngine(std::uint16_t port = 0) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bound_ = ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
             ::listen(listen_, 4) == 0;
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (bound_) thread_ = std::thread([this] { Run(); });
  }

  ~FakeEngine() {
    stop_ = true;
    std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
    ::close(wake_);
  }

  bool Bound() const { return bound_; }
  std::uint16_t Port() const { return port_; }

  // Replies for a command, in order (without CR); later calls append.
  void Script(const std::string& cmd, std::vector<std::string> replies) {
    std::lock_guard<std::mutex> lk(m_);
    for (auto& r : replies) script_[cmd].push_back(std::move(r));
  }

  // Called on the server thread with each request, before it is answered.
  void OnRequest(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lk(m_);
    hook_ = std::move(hook);
  }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lk(m_);
    return lines_;
  }
  void ClearLines() {
    std::lock_guard<std::mutex> lk(m_);
    lines_.clear();
  }
  int Connections() const { return connections_.load(); }

 private:
  static std::string DefaultReply(const std::string& cmd) {
    if (cmd == "GS") return "#GS:OK:00";
    if (cmd == "GF") return "#GF:OK:00000000";
    if (cmd == "GE") return "#GE:OK:00000000";
    if (cmd == "GP" || cmd == "FP")
      return "#" + cmd + ":OK:00000000:00000000:00000000:00000000";
    if (cmd == "RC") return "#RC:OK:00000000";
    return "#" + cmd + ":OK";
  }

  // Waits for the fd or the stop signal; false on stop.
  bool WaitReadable(int fd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
      int n = ::poll(p, 2, -1);
      if (n < 0) continue;
      if (p[1].revents) return false;
      if (p[0].revents) return true;
    }
  }

  void Run() {
    while (!stop_) {
      if (!WaitReadable(listen_)) return;
      int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++connections_;
      Serve(c);
      ::close(c);
    }
  }

  void Serve(int c) {
    std::string buf;
    char tmp[256];
    for (;;) {
      if (!WaitReadable(c)) return;
      ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
      if (n <= 0) return;
      buf.append(tmp, static_cast<std::size_t>(n));
      std::size_t cr;
      while ((cr = buf.find('\r')) != std::string::npos) {
        std::string line = buf.substr(0, cr);
        buf.erase(0, cr + 1);
        std::string cmd = line.size() >= 3 ? line.substr(1, 2) : std::string("??");
        std::function<void(const std::string&)> hook;
        {
          std::lock_guard<std::mutex> lk(m_);
          lines_.push_back(line);
          hook = hook_;
        }
        if (hook) hook(line);
        std::string reply;
        {
          std::lock_guard<std::mutex> lk(m_);
          auto it = script_.find(cmd);
          if (it != script_.end() && !it->second.empty()) {
            reply = it->second.front();
            it->second.pop_front();
          } else {
            reply = DefaultReply(cmd);
          }
        }
        if (reply == "!drop") return;
        if (reply == "!stall") continue;
        if (reply.rfind("!half:", 0) == 0) {
          reply.erase(0, 6);
          ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
          continue;
        }
        reply += '\r';
        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    }
  }

  int listen_ = -1;
  int wake_ = -1;
  bool bound_ = false;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
  std::mutex m_;
  std::map<std::string, std::deque<std::string>> script_;
  std::function<void(const std::string&)> hook_;
  std::vector<std::string> lines_;
};
