// remotesession - one pendant session through the engine, without its window.
//
// The operator brings the machine to a point on the pendant (the engine runs
// the session and shows its own jog dialog) and confirms or cancels there.
// This side opens a link of its own, optionally puts a short text on the
// pendant's display, starts the session, polls the engine's result word and
// finally reads the machine position back, inside a hardware run of its
// own, since the session's end also ended the engine's run. One link per
// session: nothing stays open between sessions, since the engine serves one
// client at a time.
//
// A link that breaks while the session runs (a send or receive error) ends
// the session as failed; any other failing check is polled again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "quorin/machining/gcomm.h"

struct TRemoteParams {
  double x = 0, y = 0, z = 0, a = 0;  // machine position, mm
  std::string Prompt;       // the operator's instruction in the engine's jog dialog (UTF-8)
  std::string DisplayText;  // short ASCII text for the pendant's own display
  std::int32_t DisplayCode = 0;  // 0: no display text
  std::int32_t Mode = 1;    // the engine's session mode bits
  std::int32_t Value = 0;   // 1: start at the engine's low jog speed
};

enum class TRemoteOutcome { Running, Confirmed, Cancelled, Failed };

// The outcome of one remote check: bit 31 (busy) set while the session is
// open; a finished value of 0 or with bit 0 counts as cancelled.
TRemoteOutcome RemoteOutcomeOf(bool busy, std::int32_t value);

class TRemoteSession {
 public:
  // The positions in p are updated by UpdatePosition.
  explicit TRemoteSession(TRemoteParams& p) : p_(p) {}
  ~TRemoteSession();
  TRemoteSession(const TRemoteSession&) = delete;
  TRemoteSession& operator=(const TRemoteSession&) = delete;

  // Opens the link, sends the display text and starts the session; false
  // (and the link freed) when any of them failed.
  bool Begin();
  // One check of the engine's result word.
  TRemoteOutcome Poll();
  // Where the machine stands while the session runs: the engine's jog dialog
  // holds the hardware run, so the position is read on the session's link.
  // False (nothing written) when it cannot be read.
  bool LivePosition(double& x, double& y, double& z, double& a);
  // After the session: the log line, the position read, the display cleared,
  // the link closed and freed. The position is read only from a session
  // that ended on the engine's side. True when it was asked for and read.
  bool Finish(bool read_position);
  // Reads the machine position into the parameters; keeps them on failure
  // (false).
  bool UpdatePosition();

 private:
  void Drop();

  TRemoteParams& p_;
  std::unique_ptr<TGCOMM> link_;
};
