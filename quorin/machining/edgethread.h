// edgethread - the worker of the measuring wizard (origin and angle correction).
//
// The operator tells the program where a figure of the job really lies on the
// machine: by placing the tool or the touch sensor with the pendant and
// reading the machine position, or by letting the sensor find a hole's centre
// or a board's corner by itself (edgeprobe.cpp). The thread never touches the
// wizard's window: it posts WM_NOTIFY_READER with wParam = kind × 65536 + code
// and lParam = a value in micrometres, and waits on an auto-reset event until
// the window resumes it (SetMode, SetParams, Skip, Cancel), so a resume that
// comes before the wait is not lost.
//
// Its engine link is opened for one position read or one probing run and
// closed again before the next pendant session: the engine serves one client
// at a time, and the pendant session needs a link of its own.
//
// Kinds: 1 choose the point, 2 choose the method, 3 pendant prompt (code =
// prompt), 6 progress (code = status), 99 finished (code 1 success, 0 not).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/post/post.h"
#include "platform/threads/sync.h"
#include "quorin/machining/gcomm.h"

class TFIGURE;

inline constexpr int kEdgeKindSelectType = 1;
inline constexpr int kEdgeKindSelectManual = 2;
inline constexpr int kEdgeKindPrompt = 3;
inline constexpr int kEdgeKindStatus = 6;
inline constexpr int kEdgeKindFinished = 99;

constexpr std::uintptr_t EdgeMessage(int kind, int code) {
  return static_cast<std::uintptr_t>(kind) * 65536u + static_cast<std::uintptr_t>(code);
}
constexpr int EdgeKindOf(std::uintptr_t wparam) { return static_cast<int>(wparam / 65536u); }
constexpr int EdgeCodeOf(std::uintptr_t wparam) { return static_cast<int>(wparam % 65536u); }

// Status codes of kind 6 that the thread uses by name.
enum : int {
  kEdgeStatusOpening = 0,
  kEdgeStatusClosing = 1,
  kEdgeStatusCannotOpen = 2,
  kEdgeStatusError = 3,
  kEdgeStatusClearValues = 24,
  kEdgeStatusLeft = 25,  // + 0..5: left, right, up, down, centre X, centre Y
  kEdgeStatusSecondRound = 31,  // the same six labels of the second round
  kEdgeStatusWorkZ = 37,
};
enum : int { kEdgeLabelLeft, kEdgeLabelRight, kEdgeLabelUp, kEdgeLabelDown, kEdgeLabelCX, kEdgeLabelCY };

// A pendant prompt: the operator's instruction and the pendant display's
// short text (empty when the code has none).
struct TEdgePrompt {
  const char* japanese = "";
  const char* english = "";
};
// The prompt of a code of kind 3; empty texts for an unknown code.
TEdgePrompt EdgePrompt(int code);
// The text of a status code of kind 6 that has one (0 to 23, 37); empty otherwise.
std::string EdgeStatusText(int code);
// The status shown for a failed motion or probe with the link's error code.
int EdgeStatusOfError(std::int32_t error_code);

// The figure's reference point of a measuring mode (0 to 19); false for a
// mode without one or an empty figure.
bool EdgeReferencePoint(int mode, const TFIGURE& figure, double& x, double& y);

struct TEdgeInputs {
  const TFIGURE* figure = nullptr;  // the job item's working contour
  double toolwidth = 0;             // the item's tool width (mm)
  bool round = false;               // the contour is one arc
  double touchxy = 4.0;             // XY touch sensor width (mm)
  double zdiff = 2.0;               // automatic detection: threshold height (mm)
  double xydepth = 2.0;             // automatic detection: probing depth (mm)
};

struct TEdgeResults {
  double offsetx = 0, offsety = 0;      // drawing point - measured point
  double measuredx = 0, measuredy = 0;  // machine coordinates
  double drawingx = 0, drawingy = 0;    // the figure's reference point
};

class TEdgeThread {
 public:
  using Factory = std::function<std::unique_ptr<TGCOMM>()>;
  // An empty factory makes the program's own link (TGCOMM::CreateGComm).
  TEdgeThread(plat::WindowHandle target, const TEdgeInputs& inputs, Factory factory = {});
  ~TEdgeThread();  // cancels and waits
  TEdgeThread(const TEdgeThread&) = delete;
  TEdgeThread& operator=(const TEdgeThread&) = delete;

  void Start();
  void Wait();
  bool Finished() const { return thread_.finished(); }

  // Ends the wizard: cancels a running motion and lets a waiting thread go on.
  void Cancel();
  // The pendant session was cancelled: the operator chooses again.
  void Skip();
  void SetMode(int mode);
  // Goes on without a mode: from the point page to the method page.
  void Resume() { step_.set(); }
  // The pendant session was confirmed where it ended (mm). Every mode reads
  // the position again in its own run, so the values are not kept: the
  // window's read may have failed.
  void SetParams(double x, double y, double z);
  TEdgeResults GetResults() const;

 private:
  enum class Outcome { Done, Skipped, Failed };

  void Execute();
  void WaitForStep();
  void WaitForCancel();
  void Notify(int kind, int code, double value_mm = 0);
  void Label(int label, double value_mm, bool second_round = false);

  Outcome RunMode(int mode, double& mx, double& my);
  Outcome Prompt(int code);
  // Prompt, then one position read; after reads the position, before the
  // session is closed (a move of the round figure's hole).
  Outcome PromptAndRead(int code, double& x, double& y, const std::function<bool(double, double)>& after = {});
  bool OpenSession();
  Outcome FailedStep();
  Outcome Probe(int axis, int dir, double& value);

  Outcome ManualPoint(int mode, double& mx, double& my);
  Outcome ManualHole(double& mx, double& my);
  Outcome ManualCircle(double& mx, double& my);
  Outcome ManualCorner(int mode, double& mx, double& my);
  Outcome AutoHole(double& mx, double& my);     // edgeprobe.cpp
  Outcome AutoCorner(int mode, double& mx, double& my);  // edgeprobe.cpp
  // One edge of the automatic corner: steps off the work along axis, lowers the
  // sensor below the top surface and probes back toward it.
  Outcome AutoEdge(int axis, double step, double x0, double y0, double z0, double zs, double& edge);

  plat::WindowHandle target_;
  TEdgeInputs in_;
  Factory factory_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> skip_{false};
  std::atomic<int> mode_{-1};
  mutable std::mutex m_;  // the results and the link pointer
  TEdgeResults results_;
  std::unique_ptr<TGCOMM> link_;
  TGCOMM* g_ = nullptr;  // the link, for the thread's own use
  plat::Event step_{false, false};
  plat::Thread thread_;
};
