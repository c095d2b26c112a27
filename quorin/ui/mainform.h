// mainform - the operator program's main window.
//
// TForm_Main owns the drawing, the job, the cutting order and whichever
// worker runs on them (reader, converter, machining thread), holds the
// settings values every dialog reads, and keeps the state flags that decide
// which command may run (mainactions). Start-up is two-staged: the
// constructor builds (FormCreate), the first tick of Timer1 loads the
// settings and asks the engine for the machining range (Timer1Timer).
// Closing is two-staged too: FormCloseQuery asks, the next tick of Timer2
// saves the settings and lets the close through.
//
// The commands of the later blocks (import, conversion, cutting, editing,
// documents, machine commands, preview, mouse) are slots with the system's
// handler names; each block's handlers live in a mainform_<block>.cpp file of
// their own, so they can grow without touching this one.
#pragma once

#include <QMainWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/post/post.h"
#include "quorin/ui/mainactions.h"
#include "quorin/ui/adjust.h"
#include "quorin/ui/mainsettings.h"
#include "quorin/ui/preview.h"
#include "quorin/ui/viewpaint.h"

class QAction;
class QCloseEvent;
class QImage;
class QLabel;
class QMenu;
class QMouseEvent;
class QPainter;
class QTimer;
class QWheelEvent;
class TCUTORDER;
class TDXFCONV;
class TDXFITEMS;
class TDXFREAD;
class TGCODE;
class TGCOMM;
class TPOLYITEM;
class TPOLYITEMS;
class TPaintBox;
struct TEdgeResults;
namespace plat {
class QtPostReceiver;
}
namespace Ui {
class TForm_Main;
}

// What the window is built with; the defaults are the program's own.
struct TMainFormSetup {
  // Makes the engine link of a conversation (TGCOMM::CreateGComm when empty).
  std::function<std::unique_ptr<TGCOMM>()> gcommfactory;
  // The settings file (MainSettingsPath() when empty).
  std::string settingsfile;
};

// The view's zoom table: 54 steps in mm per pixel, 0.0001 to 90.
inline constexpr int kZoomStartIndex = 30;  // 0.4 mm per pixel

class TForm_Main : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm_Main(TMainFormSetup setup = {}, QWidget* parent = nullptr);
  ~TForm_Main() override;

  Ui::TForm_Main* ui;

  // ---- owned objects ---------------------------------------------------------
  TDXFITEMS& Drawing() { return *drawing_; }
  TPOLYITEMS& Job() { return *job_; }
  TCUTORDER& CutOrder() { return *cutorder_; }
  // The running workers, empty otherwise. Whoever starts one sets it here and
  // resets it in its finish handler.
  std::unique_ptr<TDXFREAD> DxfRead;
  std::unique_ptr<TDXFCONV> DxfConv;
  std::unique_ptr<TGCODE> GCode;
  // The handle workers post their messages to.
  plat::WindowHandle Handle() const;
  // A fresh engine link for one conversation (not yet open).
  std::unique_ptr<TGCOMM> CreateGComm() const;

  // ---- settings values (file keys in mainsettings.h) -------------------------
  TMainSettings Settings;
  std::string SettingsFileName;
  void LoadSettings();
  // False when the file could not be written; reported once by the closing step.
  bool SaveSettings();

  // ---- further values ----------------------------------------------------------
  bool LimitZ = false;   // deepest Z limited to the table; off after import, load, conversion
  bool MirrorX = false;  // stored in the job document, set by the cut-start dialog
  // X min, X max, Y min, Y max, Z min, Z max, A min, A max (mm).
  std::array<double, 8> MachineRange{0, 100, 0, 100, 0, 0, 0, 0};
  std::string DocumentName;  // full path of the job document, empty: none
  std::string FontFileName;  // the stroke font, the program's path with "stk"
  std::array<std::string, 12> CutTypeName;
  struct PcbDefaults {
    int patternlayer = 1, holelayer = 8, outlinelayer = 7, otherlayer = -1;
    bool mirror = true;
  } PcbImportDefaults;
  bool OriginCorrected = false;  // an origin correction has been made

  // ---- state flags -------------------------------------------------------------
  bool Ready = false;
  bool CloseAllowed = false;
  bool Busy = false;
  bool DrawingHidden = true;
  bool JobHidden = true;
  bool JobLocked = true;
  bool JobConverted = false;
  bool DocumentChanged = false;
  bool HasPatternSource = false;
  int PatternStage = 0;
  int CurrentRow = -1;
  bool MultiSelection = false;
  bool CutWaitPending = false;  // the pause key was pressed, the thread has not answered
  bool OriginPickMode = false;
  bool FigurePropAllowed = true;  // as the figure-list selection set it
  bool HasJob() const;

  // ---- commands ----------------------------------------------------------------
  QAction* Action(TMainAction a) const;
  QMenu* PopupMenu() const { return popupmenu_; }
  TMainStateSnapshot StateSnapshot() const;
  void UpdateActionStates();
  bool CutTypeAllowedForSelection(int t) const;

  // ---- status bar ----------------------------------------------------------------
  QLabel* StatusPanel(int index) const;
  void SetStatusText(int index, const QString& text);
  QString StatusText(int index) const;

  // ---- view ----------------------------------------------------------------------
  TPaintBox* View() const;
  double ViewOriginX = 0.0, ViewOriginY = 0.0;  // drawing point at the lower-left corner (mm)
  double Scale = 0.4;                           // mm per pixel
  int ZoomIndex = kZoomStartIndex;
  int CurrentLine = -1;     // element being cut in the current row, -1 none
  bool LeaderLines = false;  // the Alt key was down at the last mouse event
  int WorldToPixelX(double x) const;
  int WorldToPixelY(double y) const;
  double PixelToWorldX(int px) const;
  double PixelToWorldY(int py) const;
  void SetZoomIndex(int index, int px, int py);  // about pixel (px, py from the bottom)
  void RepaintView();
  void ArmFullRepaint();  // the full view follows after seven quiet ticks
  // The view in its current state, for painting (quick or full).
  void FillViewModel(TViewModel& model) const;
  // Paints the view into the off-screen bitmap (used by tests and benchmarks too).
  void PaintViewInto(QImage& image, bool full);

  // ---- main thread: worker messages ------------------------------------------------
  void WndProc(const plat::PostedMessage& m);

 public slots:
  // Lifetime.
  void Timer1Timer();
  void Timer2Timer();
  void Timer3Timer();
  bool ReadMachineRange();
  void Action_ProgExitExecute();
  void Action_VersionExecute();

  // View.
  void PaintBox_DataPaint(QPainter& p);
  void PaintBox_MesureHPaint(QPainter& p);
  void PaintBox_MesureVPaint(QPainter& p);
  void Panel_LeftResize();
  void ComboBox_ZoomChange(int index);
  void StatusBar_Form_MainResize();

  // Job documents (mainform_doc.cpp).
  void Action_LoadExecute();
  void Action_SaveExecute();
  void Action_SaveAsExecute();
  // Drawing import (mainform_import.cpp).
  void Action_OpenExecute();
  void WMNotifyReader(std::uintptr_t wparam, std::intptr_t lparam);
  // Conversion and the pattern stage (mainform_conv.cpp).
  void Action_ConvExecute();
  void Action_OrdRebuildExecute();
  void WMNotifyConvert(std::uintptr_t wparam, std::intptr_t lparam);
  void PatternTimerTick();  // the pattern part of Timer3Timer
  // Cutting (mainform_cut.cpp).
  void Action_CutExecute();
  void Action_CutCancelExecute();
  void Action_CutWaitExecute();
  void CheckBox_UpdateDisableClick();
  void WMNotifyGcode(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
  // Figure list and property grid (mainform_list.cpp).
  void RefreshFigureList();
  void SelectFigure(int n);

 public:
  // The visible figure-list rows whose item is selected or current: each
  // row's middle in view pixels and its job item (the view's leader lines).
  std::vector<TViewModel::LeaderRow> LeaderRows() const;

 public slots:
  // Editing (mainform_edit.cpp).
  void Action_SelectAllExecute();
  void Action_CutDisableExecute();
  void Action_CutEnableExecute();
  void Action_PauseEnableExecute();
  void Action_PauseDisableExecute();
  void Action_InvertInOutExecute();
  void Action_FinishOffExecute();
  void Action_FinishOnExecute();
  void Action_CutTypeExecute(int type);
  void Action_FigurePropExecute();
  void Action_CutListTopExecute();
  void Action_CutListUpExecute();
  void Action_CutListDownExecute();
  void Action_CutListLastExecute();
  // Machine, measuring and settings commands (mainform_machine.cpp).
  void Action_DxfOffsetExecute();
  void Action_AdjustOrgExecute();
  void Action_AdjustAngleExecute();
  void Action_AdjustAngleClearExecute();
  void Action_UseToolListExecute();
  void Action_ResetHWExecute();
  void Action_AlarmClearExecute();
  void Action_RemoteExecute();
  void Action_DxfConfExecute();
  void Action_PosConfExecute();
  void Action_TapEditExecute();
  void Action_TapOEditExecute();
  void Action_ConfPCBExecute();
  void Action_ReportExecute();

 public:
  // Called by the origin dialog: the confirmed offset, and its closing.
  void SetDrawingOffset(double x, double y);
  void FinishViewUpdate();
  TOriginAdjust OriginAdjust;  // valid with OriginCorrected
  TAngleAdjust AngleAdjust;    // valid with AngleCorrected
  bool AngleCorrected = false;
  // The item index of a cut-order position; -1 outside the order or the job.
  int ItemOfRow(int row) const;
  // The measuring wizard on an item (empty: TForm_RemoEdge); true with the
  // results when a measurement finished.
  std::function<bool(const TPOLYITEM&, TEdgeResults&)> RunMeasuring;
  // The report's file name (empty: the save dialog); an empty answer cancels.
  std::function<std::string()> AskReportFile;
  // Until the template and origin dialogs are wired: what their commands open.
  std::function<void()> DxfConfHook, DxfOffsetHook;

 public slots:
  // Preview (mainform_preview.cpp).
  void Action_PreviewExecute();

 public:
  void StopPreviewer();
  void DeletePreviewFile();
  bool StartPreviewer(const std::string& file);
  // The previewer's argument vector from the settings file, read once; else
  // "example.exe" beside the program when it is there.
  const std::vector<std::string>& PreviewerCommand();
  std::vector<std::string> PreviewerCommandOverride;  // tests: used when not empty
  std::string PreviewFileName;  // the last preview file, empty: none
  TPreviewer Previewer;

 private:
  std::vector<std::string> previewercommand_;
  bool previewercommandread_ = false;

 public slots:
  // Mouse in the view and the layer selector (mainform_mouse.cpp).
  void PaintBox_DataMouseDown(QMouseEvent* e);
  void PaintBox_DataMouseMove(QMouseEvent* e);
  void PaintBox_DataMouseUp(QMouseEvent* e);
  void PaintBox_LayerSelectPaint(QPainter& p);

 public:
  // The close request (also from the window's own close button): true grants it.
  bool FormCloseQuery();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void FormDestroy();
  void SetupGrids();
  void ConnectActions();
  void BuildPopupMenu();
  void SetToolButtonIcons();

  TMainFormSetup setup_;
  std::unique_ptr<TDXFITEMS> drawing_;
  std::unique_ptr<TPOLYITEMS> job_;
  std::unique_ptr<TCUTORDER> cutorder_;
  std::unique_ptr<QImage> bitmap_;
  std::unique_ptr<plat::QtPostReceiver> post_;
  std::array<QLabel*, 4> statuspanels_{};
  QMenu* popupmenu_ = nullptr;
  QTimer* Timer1 = nullptr;
  QTimer* Timer2 = nullptr;
  QTimer* Timer3 = nullptr;
  int repaintcounter_ = 0;  // ticks since the last quick paint
  bool repaintarmed_ = false;
  bool viewdirty_ = true;  // the bitmap no longer shows the view's state
  bool settingsreported_ = false;
};

// The main window, once it exists (for dialogs that read its values).
TForm_Main* Form_Main();
