// edgethread - the measuring wizard's worker: the choice of the point and the
// method, the modes placed by hand, and the finish.
#include "quorin/machining/edgethread.h"

#include <cmath>

#include "quorin/import/dxfread.h"
#include "quorin/machining/postedum.h"
#include "quorin/model/figure.h"

// Some codes are computed by the callers, so their spacing matters: AutoCorner asks for 400 +
// (mode - 16), ManualPoint for 700 + (mode - 11), and ManualCorner for a base code and the one
// after it. Mode 17, for instance, gives 401, the lower right corner. An unknown code gives an
// empty prompt.
TEdgePrompt EdgePrompt(int code) {
  switch (code) {
    case 0: return {"タッチセンサを孔へ移動させてください", "move it to the hole."};
    case 100: return {"孔の左側接触位置へ移動させてください", "move to left side contact."};
    case 101: return {"孔の右側接触位置へ移動させてください", "move to right side contact."};
    case 102: return {"孔の上側接触位置へ移動させてください", "move to up side contact."};
    case 103: return {"孔の下側接触位置へ移動させてください", "move to down side contact."};
    case 200:
    case 210: return {"ワークの右側接触位置へ移動させてください", "move to right side contact."};
    case 220:
    case 230: return {"ワークの左側接触位置へ移動させてください", "move to left side contact."};
    case 201:
    case 221: return {"ワークの上側接触位置へ移動させてください", "move to up side contact."};
    case 211:
    case 231: return {"ワークの下側接触位置へ移動させてください", "move to down side contact."};
    case 400: return {"ワークの右上へ移動させてください", "move to vicinity of up right"};
    case 401: return {"ワークの右下へ移動させてください", "move to vicinity of down right"};
    case 402: return {"ワークの左上へ移動させてください", "move to vicinity of up left"};
    case 403: return {"ワークの左下へ移動させてください", "move to vicinity of down left"};
    case 600: return {"円の左側接触位置へ移動させてください", "move to left side contact."};
    case 601: return {"円の右側接触位置へ移動させてください", "move to right side contact."};
    case 602: return {"円の上側接触位置へ移動させてください", "move to up side contact."};
    case 603: return {"円の下側接触位置へ移動させてください", "move to down side contact."};
    case 700: return {"中心座標へ移動させて下さい", "move to center position"};
    case 701: return {"左上座標へ移動させて下さい", "move to up left position"};
    case 702: return {"右上座標へ移動させて下さい", "move to up right position"};
    case 703: return {"左下座標へ移動させて下さい", "move to down left position"};
    case 704: return {"右下座標へ移動させて下さい", "move to down right position"};
    default: return {};
  }
}

// The code is the index into the table, so entries must keep their places, the empty ones
// included. The probing modes post 6 to 19 as plain numbers, and EdgeStatusOfError returns 20 to
// 23.
std::string EdgeStatusText(int code) {
  static const char* const texts[] = {
      "ポートを開いています...",
      "ポートを閉じています...",
      "ポートを開けません",
      "エラー",
      "",
      "",
      "仮の中心を調べています。右端をチェック中です...",
      "仮の中心を調べています。左端をチェック中です...",
      "仮の中心を調べています。上端をチェック中です...",
      "仮の中心を調べています。下端をチェック中です...",
      "仮の中心へ移動しています...",
      "中心を調べています。右端をチェック中です...",
      "中心を調べています。左端をチェック中です...",
      "中心を調べています。上端をチェック中です...",
      "中心を調べています。下端をチェック中です...",
      "中心へ移動しています...",
      "右側面をチェック中です...",
      "左側面をチェック中です...",
      "上側面をチェック中です...",
      "下側面をチェック中です...",
      "境界エラーで停止しました",
      "キャンセルされました",
      "非常停止",
      "アラーム検出で停止しました",
  };
  if (code >= 0 && code < static_cast<int>(std::size(texts))) return texts[code];
  if (code == kEdgeStatusWorkZ) return "ワークZ位置検出中";
  return {};
}

// Turns the engine's error code into an index of EdgeStatusText. A code without a text of its own,
// zero included, becomes the general error.
int EdgeStatusOfError(std::int32_t error_code) {
  switch (error_code) {
    case kGCommLimit: return 20;
    case 8:
    case kGCommCancelled: return 21;
    case kGCommEmergency: return 22;
    case kGCommAlarm: return 23;
    default: return kEdgeStatusError;
  }
}

// Picks the drawing point that corresponds to the point measured in this mode. The groups must
// agree with the prompts: modes 2, 13 and 16 all measure the upper right corner, so all three take
// the largest X and Y. On false, x and y are left as they were.
bool EdgeReferencePoint(int mode, const TFIGURE& figure, double& x, double& y) {
  if (figure.Count() == 0) return false;
  switch (mode) {
    case 0: case 1: case 6: case 11: FigureCentre(figure, x, y); return true;
    case 2: case 13: case 16: FigureMaxXMaxY(figure, x, y); return true;
    case 3: case 15: case 17: FigureMaxXMinY(figure, x, y); return true;
    case 4: case 12: case 18: FigureMinXMaxY(figure, x, y); return true;
    case 5: case 14: case 19: FigureMinXMinY(figure, x, y); return true;
    default: return false;
  }
}

// ---------------------------------------------------------------- thread

TEdgeThread::TEdgeThread(plat::WindowHandle target, const TEdgeInputs& inputs, Factory factory)
    : target_(target),
      in_(inputs),
      factory_(std::move(factory)),
      thread_([this] { Execute(); }) {}

// The worker uses this object's members, so it must have ended before they go. It may be parked in
// WaitForCancel, which only a cancel ends, hence the Cancel before the wait.
TEdgeThread::~TEdgeThread() {
  if (thread_.started() && !thread_.finished()) Cancel();
  thread_.wait();
}

void TEdgeThread::Start() { thread_.start(); }
void TEdgeThread::Wait() { thread_.wait(); }

void TEdgeThread::Cancel() {
  // Set before the worker is woken, so that it finds the flag when it looks again.
  cancel_.store(true);
  {
    // Execute installs and drops the link under the same mutex, so the link cannot be destroyed
    // during RequestCancel. Before and after its lifetime the pointer is null and the flag alone
    // does the work.
    std::lock_guard<std::mutex> lk(m_);
    if (link_) link_->RequestCancel();
  }
  step_.set();
}

// Only Prompt looks at this flag; there it abandons the current mode and Execute asks for a mode
// again.
void TEdgeThread::Skip() {
  skip_.store(true);
  step_.set();
}

void TEdgeThread::SetMode(int mode) {
  mode_.store(mode);
  step_.set();
}

// Acts as the plain go-on signal: with neither cancel nor skip set, Prompt returns Done and the
// mode continues.
void TEdgeThread::SetParams(double, double, double) { step_.set(); }

TEdgeResults TEdgeThread::GetResults() const {
  std::lock_guard<std::mutex> lk(m_);
  return results_;
}

// Returns on any wake-up, cancel included, so callers must check cancel_ afterwards.
void TEdgeThread::WaitForStep() {
  if (!cancel_.load()) step_.wait();
}

// Loops because Skip, SetMode and SetParams set the same event; none of them may end this wait.
void TEdgeThread::WaitForCancel() {
  while (!cancel_.load()) step_.wait();
}

void TEdgeThread::Notify(int kind, int code, double value_mm) {
  // A window that is gone never takes the message; nobody waits for it then.
  plat::post_message(target_, WM_NOTIFY_READER, EdgeMessage(kind, code), MmToPostedUm(value_mm));
}

// The label constants are offsets from a base code, one base per round, so a single code tells the
// window both which value arrived and which round it belongs to.
void TEdgeThread::Label(int label, double value_mm, bool second_round) {
  Notify(kEdgeKindStatus, (second_round ? kEdgeStatusSecondRound : kEdgeStatusLeft) + label, value_mm);
}

void TEdgeThread::Execute() {
  {
    // Created outside the lock, so a Cancel from another thread need not wait for the factory.
    std::unique_ptr<TGCOMM> link = factory_ ? factory_() : TGCOMM::CreateGComm();
    std::lock_guard<std::mutex> lk(m_);
    link_ = std::move(link);
    g_ = link_.get();
  }
  bool ok = false;
  double mx = 0, my = 0;
  int mode = -1;
  while (!cancel_.load()) {
    // Minus one means no choice yet. Mode and skip are cleared each time round, or an earlier
    // answer would count for the new question.
    mode_.store(-1);
    skip_.store(false);
    Notify(kEdgeKindSelectType, 0);
    WaitForStep();
    if (cancel_.load()) break;
    // Woken without a mode at the first question: the window is asked for a manual one instead.
    if (mode_.load() < 0) {
      Notify(kEdgeKindSelectManual, 0);
      WaitForStep();
      if (cancel_.load()) break;
    }
    mode = mode_.load();
    if (mode < 0) continue;  // resumed without a choice: ask again
    const Outcome r = RunMode(mode, mx, my);
    if (r == Outcome::Skipped) continue;
    ok = r == Outcome::Done;
    break;
  }

  double rx = 0, ry = 0;
  // A measured point is of use only with its counterpart in the drawing; without a figure or a
  // reference point the run ends as failed.
  if (ok && !cancel_.load() && in_.figure && EdgeReferencePoint(mode, *in_.figure, rx, ry)) {
    {
      std::lock_guard<std::mutex> lk(m_);
      // The first two values are drawing minus machine: a reference at (10, 5) measured at (110,
      // 45) gives (-100, -40).
      results_ = {rx - mx, ry - my, mx, my, rx, ry};
    }
    Notify(kEdgeKindStatus, kEdgeStatusClosing);
  } else {
    ok = false;
  }
  // The automatic modes come here with their session still open, while the manual ones have closed
  // theirs after each read.
  g_->ClearAlarm();
  g_->EndSession();
  g_->Close();
  {
    std::lock_guard<std::mutex> lk(m_);
    link_.reset();
    g_ = nullptr;
  }
  // Posted last, when the results are stored and the link is gone.
  Notify(kEdgeKindFinished, ok ? 1 : 0);
}

// The ranges protect the tables behind them: ManualCorner indexes with mode - 2 and ManualPoint
// with mode - 11. A mode outside them fails and ends the run.
TEdgeThread::Outcome TEdgeThread::RunMode(int mode, double& mx, double& my) {
  if (mode == 0) return AutoHole(mx, my);
  if (mode == 1) return ManualHole(mx, my);
  if (mode >= 2 && mode <= 5) return ManualCorner(mode, mx, my);
  if (mode == 6) return ManualCircle(mx, my);
  if (mode >= 11 && mode <= 15) return ManualPoint(mode, mx, my);
  if (mode >= 16 && mode <= 19) return AutoCorner(mode, mx, my);
  return Outcome::Failed;
}

TEdgeThread::Outcome TEdgeThread::Prompt(int code) {
  Notify(kEdgeKindPrompt, code);
  WaitForStep();
  // Cancel is tested before skip, so it wins when both are set.
  if (cancel_.load()) return Outcome::Failed;
  if (skip_.load()) return Outcome::Skipped;
  return Outcome::Done;
}

// On failure this returns only after the operator has cancelled, which keeps the message on show;
// callers can then simply return Failed.
bool TEdgeThread::OpenSession() {
  Notify(kEdgeKindStatus, kEdgeStatusOpening);
  if (g_->Open()) {
    if (g_->StartSession()) return true;
    g_->Close();
  }
  Notify(kEdgeKindStatus, kEdgeStatusCannotOpen);
  WaitForCancel();
  return false;
}

TEdgeThread::Outcome TEdgeThread::FailedStep() {
  // Copied before EndSession, so that the status shown belongs to the step that failed.
  const std::int32_t code = g_->ErrorCode;
  g_->EndSession();
  // A cancel noticed between engine calls leaves no error code; it is shown as cancelled, not as a
  // general error.
  Notify(kEdgeKindStatus, cancel_.load() && code == 0 ? 21 : EdgeStatusOfError(code));
  WaitForCancel();
  return Outcome::Failed;
}

// Each contact has its own session: the port is opened once the operator confirms the position and
// closed again after the read.
TEdgeThread::Outcome TEdgeThread::PromptAndRead(int code, double& x, double& y,
                                                const std::function<bool(double, double)>& after) {
  if (Outcome r = Prompt(code); r != Outcome::Done) return r;
  if (!OpenSession()) return Outcome::Failed;
  double z = 0, a = 0;
  if (!g_->GetPosition(x, y, z, a)) return FailedStep();
  // Runs while the session is still open, because the callback may move the machine.
  if (after && !after(x, y)) return FailedStep();
  Notify(kEdgeKindStatus, kEdgeStatusClosing);
  g_->EndSession();
  g_->Close();
  return cancel_.load() ? Outcome::Failed : Outcome::Done;
}

TEdgeThread::Outcome TEdgeThread::ManualPoint(int mode, double& mx, double& my) {
  Notify(kEdgeKindStatus, kEdgeStatusClearValues);
  double x = 0, y = 0;
  if (Outcome r = PromptAndRead(700 + (mode - 11), x, y); r != Outcome::Done) return r;
  // Rows follow modes 11 to 15 and must stay in step with prompts 700 to 704.
  static const int labels[5][2] = {{kEdgeLabelCX, kEdgeLabelCY},
                                   {kEdgeLabelLeft, kEdgeLabelUp},
                                   {kEdgeLabelRight, kEdgeLabelUp},
                                   {kEdgeLabelLeft, kEdgeLabelDown},
                                   {kEdgeLabelRight, kEdgeLabelDown}};
  Label(labels[mode - 11][0], x);
  Label(labels[mode - 11][1], y);
  mx = x;
  my = y;
  return Outcome::Done;
}

// Reads left, right, up and down, then left and right once more. The second X pair replaces the
// first, while Y stays as the first round found it.
TEdgeThread::Outcome TEdgeThread::ManualHole(double& mx, double& my) {
  Notify(kEdgeKindStatus, kEdgeStatusClearValues);
  double cx = 0, cy = 0, x = 0, y = 0;
  // A round hole is entered again at its middle, so the next contacts are chords through it.
  auto centre_x = [&](double, double ry) { return !in_.round || g_->MoveXY(cx, ry); };
  auto centre_xy = [&](double, double) { return !in_.round || g_->MoveXY(cx, cy); };
  for (int round = 0; round < 2; ++round) {
    const bool second = round == 1;
    double x1 = 0, x2 = 0;
    if (Outcome r = PromptAndRead(100, x1, y); r != Outcome::Done) return r;
    Label(kEdgeLabelLeft, x1, second);
    // cx is known only once the second contact is read; the move needs it.
    auto after = [&](double rx, double ry) {
      // Contacts at 10 and 30 give a centre of 20.
      cx = (x1 + rx) / 2;
      return centre_x(rx, ry);
    };
    if (Outcome r = PromptAndRead(101, x2, y, after); r != Outcome::Done) return r;
    Label(kEdgeLabelRight, x2, second);
    Label(kEdgeLabelCX, cx, second);
    if (second) break;
    double y1 = 0, y2 = 0;
    if (Outcome r = PromptAndRead(102, x, y1); r != Outcome::Done) return r;
    Label(kEdgeLabelUp, y1);
    auto after_y = [&](double rx, double ry) {
      cy = (y1 + ry) / 2;
      return centre_xy(rx, ry);
    };
    if (Outcome r = PromptAndRead(103, x, y2, after_y); r != Outcome::Done) return r;
    Label(kEdgeLabelDown, y2);
    Label(kEdgeLabelCY, cy);
  }
  mx = cx;
  my = cy;
  return Outcome::Done;
}

// X is read twice and only the second pair counts. The tool's radius shifts the left and right
// contacts by equal amounts in opposite directions, so it drops out of the mean and needs no
// correction.
TEdgeThread::Outcome TEdgeThread::ManualCircle(double& mx, double& my) {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0, t = 0;
  if (Outcome r = PromptAndRead(600, x1, t); r != Outcome::Done) return r;
  if (Outcome r = PromptAndRead(601, x2, t); r != Outcome::Done) return r;
  if (Outcome r = PromptAndRead(602, t, y1); r != Outcome::Done) return r;
  if (Outcome r = PromptAndRead(603, t, y2); r != Outcome::Done) return r;
  if (Outcome r = PromptAndRead(600, x1, t); r != Outcome::Done) return r;
  if (Outcome r = PromptAndRead(601, x2, t); r != Outcome::Done) return r;
  mx = (x1 + x2) / 2;
  my = (y1 + y2) / 2;
  return Outcome::Done;
}

TEdgeThread::Outcome TEdgeThread::ManualCorner(int mode, double& mx, double& my) {
  // One base per mode from 2 to 5; the base asks for the X side and the next code for the Y side.
  static const int prompts[4] = {200, 210, 220, 230};
  const int first = prompts[mode - 2];
  const bool right = mode == 2 || mode == 3;
  const bool upper = mode == 2 || mode == 4;
  const double r = in_.toolwidth / 2;
  double x = 0, y = 0, t = 0;
  if (Outcome o = PromptAndRead(first, x, t); o != Outcome::Done) return o;
  // The tool touches from outside, so its centre is half a width beyond the edge: with a width of
  // 6, a right contact read at 103 puts the edge at 100, and a left one at 47 puts it at 50.
  x = right ? x - r : x + r;
  Label(right ? kEdgeLabelRight : kEdgeLabelLeft, x);
  if (Outcome o = PromptAndRead(first + 1, t, y); o != Outcome::Done) return o;
  y = upper ? y - r : y + r;
  Label(upper ? kEdgeLabelUp : kEdgeLabelDown, y);
  mx = x;
  my = y;
  return Outcome::Done;
}
