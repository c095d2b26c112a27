// sellayer - the DXF import options: the layers to read and how to place
// the drawing.
//
// TDXFLAYERENUM scans the file on its own thread so the dialog shows at
// once; it keeps each new name in a queue that the dialog empties on a
// timer. The dialog joins the thread and drops the queue when it closes, so
// no name of one file can reach the list of the next run.
#pragma once

#include <QDialog>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/threads/sync.h"
#include "ui_TForm_SelectLayer.h"

class QTimer;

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

class TForm_SelectLayer final : public QDialog, public Ui::TForm_SelectLayer {
  Q_OBJECT
 public:
  explicit TForm_SelectLayer(QWidget* parent = nullptr);
  ~TForm_SelectLayer() override;

  // Kept between runs; the main window reads and writes them.
  std::string FileName;
  int Angle = 0;
  bool UseOutline = false, Reverse = false, OrgAdjust = false, IgnoreColor = false;
  std::vector<std::string> LayerNames;  // chosen on the last OK
  int DblClickIndex = -1;

  bool Execute();

  // The running scan (tests wait for it, then pull).
  TDXFLAYERENUM* Enumerator() const { return enum_.get(); }

 public slots:
  void CheckListBox1ClickCheck();
  void CheckListBox1DblClick();
  void PullLayers();  // the timer: appends the names the scan has found

 private:
  void UpdateOk();
  std::unique_ptr<TDXFLAYERENUM> enum_;
  QTimer* timer_ = nullptr;
};
