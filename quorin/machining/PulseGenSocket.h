// PulseGenSocket - the operator program's one TCP link to the motion engine.
//
// One object is one blocking connection to the engine's command server on
// this machine: it sends a request line ("*MV:...", ended by CR), reads the
// one reply line the engine answers with, checks its reply word and splits it
// into ":" fields. It knows nothing of what the commands mean; the machine
// interface (gcomm_lpt) builds the lines and reads the values.
//
// Every exchange is written to the protocol log "C:\LPT.TXT" (mapped into the
// data folder). The log is shared by every connection of every process and
// held under an exclusive advisory lock, so when two links are open at once
// only the first one logs; the other logs nothing and works all the same.
//
// Replies are bounded: a line longer than kMaxReplyBytes, a closed connection,
// a read error or a reply not complete within kReplyTimeoutMs is a receive
// failure, after which the socket is shut down so that a half-read stream is
// never taken for the next reply. The engine answers every request at once, so
// the time-out only ends the wait on an engine that hangs; without it such an
// engine would freeze the caller for good. Sends never raise SIGPIPE and give
// up after the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TPGenSocket {
 public:
  // Outcome of the last Command, SendText or ReceiveLine.
  enum : std::int32_t {
    kStateOk = 0,
    kStateSendError = 1,
    kStateRecvError = 2,
    kStateRefused = 3,  // a reply word other than OK, BUSY or LIMIT
    kStateLimit = 5,
    kStateBusy = 6,
  };

  static constexpr std::uint16_t kEnginePort = 12345;
  static constexpr std::size_t kMaxReplyBytes = 4096;
  static constexpr int kReplyTimeoutMs = 10000;

  TPGenSocket() = default;
  TPGenSocket(const TPGenSocket&) = delete;
  TPGenSocket& operator=(const TPGenSocket&) = delete;
  // The owner disconnects first; this only makes sure nothing leaks.
  ~TPGenSocket();

  bool Connect();
  bool Disconnect();  // always true
  bool SendText(std::string_view text);
  bool ReceiveLine(std::string& reply);
  bool Transact(std::string_view request, std::string& reply);  // request without CR
  bool Command(std::string_view request, std::string& reply);
  bool CommandNoReply(std::string_view request);
  void WriteLog(std::string_view text);

  static std::string GetField(std::string_view reply, int n);
  // Number of ":"-separated fields ("#GS:OK:01" has 3).
  static int FieldCount(std::string_view reply);
  static std::int32_t HexToInt(std::string_view text);

  std::int32_t State() const noexcept { return state_; }
  bool IsConnected() const noexcept { return socket_ >= 0; }
  bool IsLogging() const noexcept { return log_ >= 0; }

  // Tests run a fake engine on a port of their own; 0 restores kEnginePort.
  static void SetPortForTests(std::uint16_t port);
  // Tests of a hanging engine wait less; 0 restores kReplyTimeoutMs.
  static void SetReplyTimeoutForTests(int ms);

 private:
  void CloseLog();
  void CloseSocket();
  void BreakLink();  // after a receive failure: no further reads or sends

  int log_ = -1;     // protocol log file descriptor, -1 when not logging
  int socket_ = -1;  // connected socket, -1 when not connected
  std::int32_t state_ = kStateOk;
  // Bytes received after the last reply's CR; the engine never sends
  // unasked, so this stays empty unless a peer misbehaves.
  std::string pending_;
};
