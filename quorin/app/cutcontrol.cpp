/*
 * Turns the machining thread's codes, states and times into display texts, checks a job before
 * cutting and runs the start sequence. The job checks share one search over the cut order, which
 * passes over entries that would not cut and gives the position of the first hit. The start
 * sequence sees the job only through its host: it asks for the check results, then for the time
 * estimate and the dialog, and starts the cut only if no step stops it. Nothing is remembered
 * between calls; all state belongs to the caller or the host.
 */
#include "quorin/app/cutcontrol.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/text/text.h"
#include "quorin/app/workarea.h"
#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/machining/ToolSetting.h"
#include "quorin/machining/gcode.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/rotate.h"
#include "quorin/model/utils.h"

namespace {

// The cut-order positions whose item exists, is active and cuts.
template <class F>
int FirstCutting(const TPOLYITEMS& job, const TCUTORDER& order, F&& hit) {
  // The result is a position in the cut order, not an item index: with order {4, 7}, item 4
  // inactive and item 7 a hit, it is 1. Indexes outside the job are skipped, so hit only sees
  // existing items.
  for (int p = 0; p < order.Count(); ++p) {
    const int index = order.GetItem(p);
    if (index < 0 || index >= job.Count()) continue;
    const TPOLYITEM& item = *job.GetItem(index);
    if (item.type == kCutNone || !IsItemActive(item)) continue;
    if (hit(item)) return p;
  }
  return -1;
}

std::string Num(long long n) { return std::to_string(n); }

}  // namespace

TGcodeEndText GcodeEndText(std::int32_t code, bool cancelled) {
  switch (code) {
    case 0: return {cancelled ? "キャンセルされました" : "完了", ""};
    case 1: return {"COMPORT OPEN error", "OPEN ERROR"};
    case 2: return {"送信エラー", "SEND error"};
    case 3: return {"受信エラー", "RECV error"};
    case 4: return {"初期化エラー", "Initialize error"};
    case 5: return {"タイムアウト", "Timeout error"};
    case 6: return {"境界エラー", "Limit error"};
    case 7: return {"パラメータエラー", "Param error"};
    case 8:
    case 11: return {"キャンセルされました", "Canceled"};
    case 9:
    case 14: return {"非常停止エラー", "EMG error"};
    case 10: return {"アラームエラー", "Alarm error"};
    case 15: return {"コマンド実行エラー", "Command error"};
    // Codes 12 and 13 have no case and would be shown here as errors with their number, so callers
    // have to keep them out.
    default: return {"切削エラー(コード:" + Num(code) + ")", "errcode =" + Num(code)};
  }
}

TGcodeStateText GcodeStateText(const std::string& running, std::intptr_t position,
                               std::intptr_t state) {
  TGcodeStateText r;
  // Fills both texts and marks the state as known. The cases that want no step text set the fields
  // themselves, and an unlisted state leaves known false.
  auto set = [&](const std::string& panel, const std::string& step) {
    r.known = true;
    r.panel = running + "... " + panel;
    r.step = step;
  };
  // At position -1 the state is read against the named constants; at a figure it is read as a
  // cutting phase or a line index. The position therefore has to be looked at first.
  if (position == -1) {
    switch (state) {
      case kStateHomeXY: set("ホーム移動中", "ホーム移動中"); break;
      case kStateEnding:
        r.known = true;
        r.panel = running + "... 中断処理中";
        r.aborting = true;
        break;
      case kStateHomeZ: set("Z軸ホーム移動中", "Z軸ホーム移動中"); break;
      case kStateLift: set("XY移動位置へZ軸を移動中", "XY移動位置へZ軸を移動中"); break;
      case kStateSpindleStop: set("スピンドル停止中", "スピンドル停止中"); break;
      case kStateSpindleStart: set("スピンドル開始中", "スピンドル開始中"); break;
      case kStateAskRestart:
        r.known = true;
        r.askrestart = true;
        break;
      default: break;
    }
    return r;
  }
  if (position < 0) return r;
  const std::string k = "図形" + Num(static_cast<long long>(position) + 1);
  switch (state) {
    case -6: set(k + " - 切削中", k + "を切削中"); break;
    case -5: set(k + " - Z軸を切削深さまで移動中", k + " Z軸を切削深さまで移動中"); break;
    case -4: set(k + " - タップ切削中", k + "をタップ切削中"); break;
    case -3: set(k + " - 内境界", k + "を内境界切削中"); break;
    case -2: set(k + " - 面切削中", k + "を面切削中"); break;
    case -1: set(k + " - 移動中", k + "へ移動中"); break;
    default:
      // A state from 0 up is a zero-based line index, shown from 1 like the figure: position 2
      // with state 4 reads "図形3 - 線5実行中". Values below -6 stay unknown.
      if (state >= 0) {
        const std::string m = Num(static_cast<long long>(state) + 1);
        set(k + " - 線" + m + "実行中", k + ", 線番号 " + m + "を切削中");
      }
      break;
  }
  return r;
}

TGcodeTimeTexts GcodeTimeTexts(double total, std::int64_t elapsed) {
  TGcodeTimeTexts r;
  // An unusable estimate counts as 0 whole seconds, while the percentage below divides by the
  // unrounded total. With 90.7 and 30 elapsed, 90 seconds are shown as total, 60 as remaining and
  // 33.1 as progress.
  const long long whole = std::isfinite(total) && total > 0 ? static_cast<long long>(TruncToInt32(total)) : 0;
  const long long done = elapsed > 0 ? static_cast<long long>(elapsed) : 0;
  r.total = SecondsToText(whole);
  r.remain = SecondsToText(whole > done ? whole - done : 0);
  if (!(std::isfinite(total) && total > 0)) {
    r.progress = "---";
  } else {
    const double pct = std::min(100.0, static_cast<double>(done) / total * 100.0);
    r.progress = plat::format_fixed(pct, 1);
  }
  return r;
}

std::string FormatPos(double v) {
  if (!std::isfinite(v)) return "---";
  return plat::format_fixed(v, 3);  // which writes -0.000 as 0.000
}

TRelPos RelativePosition(double x, double y, double z, double offsetx, double offsety,
                         bool mirror, double refz, const TROTATE* rotation) {
  // The inverse of the machining thread's MX/MY.
  TRelPos r;
  // The mirror applies to the machine value before the offset is added: x 3 with offset 10 gives 7
  // mirrored and 13 otherwise.
  r.x = offsetx + (mirror ? -x : x);
  r.y = offsety + y;
  // Turned back last, once offset and mirror are accounted for. A null rotation means the point is
  // already final.
  if (rotation) rotation->RotateBack(r.x, r.y, r.x, r.y);
  r.z = z - refz;
  return r;
}

int FindItemOutsideRange(const TPOLYITEMS& job, const TCUTORDER& order,
                         const std::array<double, 8>& range, double offsetx, double offsety,
                         bool mirror) {
  // Offset and mirror go into the area once, so each item's path can be tested in its own drawing
  // coordinates.
  const TWorkArea area = WorkArea(range, offsetx, offsety, mirror);
  return FirstCutting(job, order, [&](const TPOLYITEM& item) { return !PathInWorkArea(item, area); });
}

int FindInvalidItem(const TPOLYITEMS& job, const TCUTORDER& order,
                    const std::function<bool(const TPOLYITEM&)>& invalid) {
  return FirstCutting(job, order, [&](const TPOLYITEM& item) {
    // The incomplete flag decides first, so invalid is not called for such items. The emptiness
    // test is needed because calling an empty std::function throws.
    return item.incomplete || (invalid && invalid(item));
  });
}

bool AnyActiveEntry(const TPOLYITEMS& job, const TCUTORDER& order) {
  return FirstCutting(job, order, [](const TPOLYITEM&) { return true; }) >= 0;
}

TCutStartResult RunCutStart(TCutStartHost& host) {
  if (host.CutRunning() || !host.AnyActiveEntry()) return TCutStartResult::Ignored;
  struct Check {
    int (TCutStartHost::*find)();
    const char* what;
  };
  // Range first, then validity. Each check reports only its first figure, and continuing moves on
  // to the next check, so the operator answers two warnings at most. The figure is selected before
  // the question, so it is the current one while the box is open.
  for (const Check& c : {Check{&TCutStartHost::FindItemOutsideRange, ")が加工範囲外に存在します。"},
                         Check{&TCutStartHost::FindInvalidItem, ")に無効な指定があります。"}}) {
    const int p = (host.*c.find)();
    if (p < 0) continue;
    host.SelectFigure(p);
    const std::string n = Num(static_cast<long long>(p) + 1);
    if (!host.AskContinue("警告", "切削データ(切削番号:" + n + c.what + "\n続行しますか？",
                          "Figure" + n + " warning!"))
      return TCutStartResult::Declined;
  }
  double total = 0, depth = 0;
  // Has to precede the dialog, which is given the estimated time and depth.
  if (!host.EstimateCutTime(total, depth)) {
    host.ShowError("エラー", "切削時間の取得に失敗しました", "GetTimeError!");
    return TCutStartResult::EstimateFailed;
  }
  host.SetStatus("切削属性を設定してください");
  if (!host.RunCutExec(total, depth)) {
    host.StartCancelled();
    return TCutStartResult::Cancelled;
  }
  host.BeginCut(total);
  return TCutStartResult::Started;
}

TMainAction CutCommandAction(int command) {
  switch (command) {
    case kCutCommandCancel: return Action_CutCancel;
    case kCutCommandStart: return Action_Cut;
    case kCutCommandPause: return Action_CutWait;
    default: return kMainActionCount;
  }
}

bool CutHotKeyAllowed(const TMainActionStates& states, int command) {
  const TMainAction a = CutCommandAction(command);
  // The "no action" value is ruled out before it could be used as an index into states.
  return a != kMainActionCount && states[a];
}

std::vector<std::string> UseToolLines(const TCUTORDER& order, const TPOLYITEMS& job) {
  std::vector<std::string> lines;
  std::string label;
  int count = 0;
  double deepest = 0.0;
  auto flush = [&] {
    // An empty label is either the state before the first item or a run without tool information;
    // neither gets a line. Such a run still separates its neighbours, so A, none, A gives two
    // lines for A.
    if (!label.empty())
      lines.push_back(label + " : " + Num(count) + "図形 - 最大深さ " + FormatPos(deepest) + "mm");
  };
  for (int p = 0; p < order.Count(); ++p) {
    const int index = order.GetItem(p);
    if (index < 0 || index >= job.Count()) continue;
    const TPOLYITEM& item = *job.GetItem(index);
    if (!IsItemActive(item) || item.type == kCutNone || item.type == kCutPattern) continue;
    const std::unique_ptr<TToolInfo> tool = MakeToolInfo(item);
    const std::string next = tool ? FormatToolLabel(*tool) : std::string();
    // Only neighbours are merged: labels A, A, B, A give three lines with counts 2, 1 and 1.
    if (next != label) {
      flush();
      label = next;
      count = 0;
      deepest = 0.0;
    }
    ++count;
    if (item.condition.depth > deepest) deepest = item.condition.depth;
  }
  // The last run has no label change after it to write it out.
  flush();
  return lines;
}
