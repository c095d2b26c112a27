// remotesession - the steps of a pendant session on a link of its own.
#include "quorin/machining/remotesession.h"

#include "quorin/model/utils.h"

// Runs one pendant session over a link that the session object owns. Begin opens the link and
// starts the session, Poll is repeated while it returns Running, and Finish reads the position and
// drops the link. Without a link these later calls report failure. A busy word outranks its value;
// once finished, 2 gives Confirmed, while 0 and 3 give Cancelled.
TRemoteOutcome RemoteOutcomeOf(bool busy, std::int32_t value) {
  if (busy) return TRemoteOutcome::Running;
  if (value == 0 || (value & 1)) return TRemoteOutcome::Cancelled;
  return TRemoteOutcome::Confirmed;
}

TRemoteSession::~TRemoteSession() { Drop(); }

// Does nothing without a link, so the destructor can follow Finish or a failed Begin.
void TRemoteSession::Drop() {
  if (!link_) return;
  link_->Close();
  link_.reset();
}

bool TRemoteSession::Begin() {
  link_ = TGCOMM::CreateGComm();
  if (!link_->Open()) {
    link_.reset();
    return false;
  }
  if (p_.DisplayCode != 0 && !link_->RemoteDisplay(p_.DisplayCode, p_.DisplayText)) {
    Drop();
    return false;
  }
  if (!link_->RemoteStart(p_.Mode, p_.Value, p_.Prompt)) {
    Drop();
    return false;
  }
  return true;
}

TRemoteOutcome TRemoteSession::Poll() {
  if (!link_) return TRemoteOutcome::Failed;
  bool busy = false;
  std::int32_t value = 0;
  // Cleared first, so that an error left by an earlier call is not taken for a broken link below.
  link_->ErrorCode = kGCommNoError;
  if (!link_->RemoteCheck(busy, value)) {
    // A broken link never answers again; anything else is asked again.
    if (link_->ErrorCode == kGCommSendError || link_->ErrorCode == kGCommRecvError ||
        link_->ErrorCode == kGCommOpenError)
      return TRemoteOutcome::Failed;
    return TRemoteOutcome::Running;
  }
  return RemoteOutcomeOf(busy, value);
}

bool TRemoteSession::LivePosition(double& x, double& y, double& z, double& a) {
  if (!link_) return false;
  // The read works on copies, so a failure halfway leaves the caller's values untouched.
  double p[4] = {x, y, z, a};
  link_->ErrorCode = kGCommNoError;
  if (!link_->GetPosition(p[0], p[1], p[2], p[3])) return false;
  x = p[0];
  y = p[1];
  z = p[2];
  a = p[3];
  return true;
}

bool TRemoteSession::UpdatePosition() {
  if (!link_) return false;
  link_->WriteLog("called UpdatePosition");
  double x = p_.x, y = p_.y, z = p_.z, a = p_.a;
  // The engine's jog dialog ended the hardware run with the session.
  if (!ReadPositionInRun(*link_, x, y, z, a)) {
    link_->WriteLog("GetPos Error");
    return false;
  }
  p_.x = x;
  p_.y = y;
  p_.z = z;
  p_.a = a;
  link_->WriteLog("GetPos :" + FormatMm(x) + "," + FormatMm(y) + "," + FormatMm(z) + "," + FormatMm(a));
  return true;
}

bool TRemoteSession::Finish(bool read_position) {
  if (!link_) return false;
  link_->WriteLog("ShowModal Exit");
  // The position must be read before Drop, because UpdatePosition needs the link.
  const bool read = read_position && UpdatePosition();
  if (p_.DisplayCode != 0) link_->RemoteDisplay(0, "");
  Drop();
  return read;
}
