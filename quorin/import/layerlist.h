// layerlist - the layer lists the import dialogs show: the layers a DXF
// drawing's entities use, and the numbered layers of a PCB pattern file.
// Read with the readers' own scanners, so a list holds what its reader takes.
//
// TDXFLAYERENUM scans the file on its own thread so the dialog shows at
// once; it keeps each new name in a queue that the dialog empties on a
// timer. The dialog joins the thread and drops the queue when it closes, so
// no name of one file can reach the list of the next run.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/threads/sync.h"

// Walks the (group code, value) pairs of a DXF text and calls `add` for each
// layer an entity of the ENTITIES or BLOCKS section names, once, in order of
// first use; layer "0" and the layers of polyline vertices are left out.
// `stop` is asked before every pair. A group code that is not a number ends
// the scan quietly. Codes and names are read by the reader's own rules
// (DxfGroupCode, DxfName), so the list holds what the reader can take.
// Returns whether an entity lies on layer "0", which the reader always takes.
bool ScanDxfLayers(std::string_view text, const std::function<bool()>& stop,
                   const std::function<void(const std::string&)>& add);

// The DXF layer dialog's OK: a checked layer, or a finished scan that found
// nothing but layer "0" (the reader takes it with no layer chosen).
bool DxfLayerOkEnabled(int listed, int checked, bool scandone, bool layer0);

// The entries of a PCB file's [LayerDef] section, "<n>:<name>", in file order.
// Section heads are read as the PCB reader reads them (blanks around ignored).
// A layer line without ':' is listed as layer -1. False on a layer line whose
// text before ':' is not a number; the entries before it stay.
bool PcbLayerEntries(std::string_view text, std::vector<std::string>& entries);

// The layer number of a list entry: the number before its first ':', -1 for
// an entry without one ("なし").
int LayerEntryNumber(std::string_view entry);

// The list index showing layer n: 0 ("なし") for -1, else the first entry
// from 1 on with that number, -1 when there is none.
int FindLayerIndex(const std::vector<std::string>& entries, int n);

// The two presets of the PCB import dialog.
struct TPcbLayerPreset {
  int pattern, hole, outline, other;
  bool mirror;
};
inline constexpr TPcbLayerPreset kPcbSolderSide{1, 8, 7, -1, true};
inline constexpr TPcbLayerPreset kPcbComponentSide{2, 8, 7, -1, false};

class TDXFLAYERENUM {
 public:
  explicit TDXFLAYERENUM(std::string filename);
  ~TDXFLAYERENUM();  // stops and joins
  TDXFLAYERENUM(const TDXFLAYERENUM&) = delete;
  TDXFLAYERENUM& operator=(const TDXFLAYERENUM&) = delete;

  void Start() { thread_.start(); }
  void Stop();           // asks the scan to stop and waits for its end
  void WaitFor() { thread_.wait(); }
  bool Finished() const { return thread_.finished(); }
  // The names found since the last call, each name once per scan.
  std::vector<std::string> TakeNames();
  // Whether the scan so far met an entity on layer "0".
  bool UsesLayer0() const { return layer0_.load(); }

 private:
  void Execute();
  std::string filename_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> layer0_{false};
  std::mutex m_;
  std::vector<std::string> queue_;
  plat::Thread thread_{[this] { Execute(); }};  // last: stops before the rest goes
};
