// mainform - the operator program's main window.
//
// TForm_Main is the window around the job session (jobsession: the drawing,
// the job, the cutting order, the state flags that decide which command may
// run, and the reader, the converter and the pattern stage that fill them):
// its menus and tool bar, the machining thread it starts, and the settings
// values every dialog reads. The drawing view is a widget of its own
// (drawingview, the left part): it reports through signals what the mouse
// did there, the window answers in mainform_view.cpp, and RepaintView asks it
// to draw again. So is the figure list with the property grid (figurepanel,
// the right part; the window answers in mainform_list.cpp), and so are the
// top bar's readouts (readoutpanel) and the status bar's panels
// (statuspanels).
//
// Start-up is two-staged: the constructor builds (FormCreate), the first
// tick of Timer1 loads the settings and asks the engine for the machining
// range (Timer1Timer).
// Closing is two-staged too: FormCloseQuery asks, the next tick of Timer2
// saves the settings and lets the close through.
//
// Handlers carry the system's names. The sections below name the file each
// one's code is in.
#pragma once

#include <QList>
#include <QMainWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/post/post.h"
#include "quorin/app/adjust.h"
#include "quorin/app/figurelist.h"
#include "quorin/app/jobsession.h"
#include "quorin/app/mainactions.h"
#include "quorin/app/mainsettings.h"
#include "quorin/app/viewpaint.h"
#include "quorin/ui/ShortCutMng.h"
#include "quorin/ui/previewlauncher.h"
#include "trazel/trazel.h"

class QAction;
class QCloseEvent;
class QLabel;
class QMenu;
class QTimer;
class QWheelEvent;
class TCUTORDER;
class TDXFITEMS;
class TDrawingView;
class TFigurePanel;
class TGCODE;
class TGCOMM;
class TCutPrompts;
class TMainDialogs;
class TPOLYITEM;
class TPOLYITEMS;
class TReadoutPanel;
class TStatusPanels;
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

class TForm_Main : public QMainWindow, public THotKeyOwner {
  Q_OBJECT
  // The drawing, the job, the order and the state flags the commands read;
  // first, so that it outlives every member that points into it.
  TJobSession session_;
  std::unique_ptr<Ui::TForm_Main> ui_;

 public:
  explicit TForm_Main(TMainFormSetup setup = {}, QWidget* parent = nullptr);
  ~TForm_Main() override;

  // ---- the job -----------------------------------------------------------------
  TJobSession& Session() { return session_; }
  const TJobSession& Session() const { return session_; }
  TDXFITEMS& Drawing() { return session_.Drawing(); }
  TPOLYITEMS& Job() { return session_.Job(); }
  TCUTORDER& CutOrder() { return session_.Order(); }
  bool HasJob() const { return session_.HasJob(); }
  // The running machining thread, empty otherwise. Whoever starts it sets it
  // here and resets it in its finish handler.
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
  // X min, X max, Y min, Y max, Z min, Z max, A min, A max (mm).
  std::array<double, 8> MachineRange{0, 100, 0, 100, 0, 0, 0, 0};
  std::string FontFileName;  // the stroke font, the program's path with "stk"
  std::array<std::string, 12> CutTypeName;
  struct PcbDefaults {
    int patternlayer = 1, holelayer = 8, outlinelayer = 7, otherlayer = -1;
    bool mirror = true;
  } PcbImportDefaults;

  // ---- life (mainform.cpp) --------------------------------------------------------
  void Timer1Timer();
  void Timer2Timer();
  void Timer3Timer();
  bool ReadMachineRange();
  // The close request (also from the window's own close button): true grants it.
  bool FormCloseQuery();
  // The session ends (a signal): the close goes ahead without asking (after
  // the start-up step, if it has not run yet). A running cut is first ended
  // in order as a cancel ends it (lift, spindle off), and the close follows
  // its end; any other running thread keeps the window open and says so as
  // a close does. Settings that cannot be written are then only logged, and
  // a cut's error too: a box would hold the end up.
  void EndSession();
  void Action_ProgExitExecute();
  void Action_VersionExecute();
  // Every dialog the window opens: the program's forms (made on first use
  // when none was set), or the answers a test sets.
  TMainDialogs& Dialogs();
  void SetDialogs(std::unique_ptr<TMainDialogs> dialogs);
  // The operator's answers during a cut (part of the window's dialogs).
  TCutPrompts& Prompts();
  // Worker messages, on the main thread.
  void WndProc(const plat::PostedMessage& m);

  // ---- commands and bars (mainform_bars.cpp) ----------------------------------------
  QAction* Action(TMainAction a) const;
  TMainStateSnapshot StateSnapshot() const;
  void UpdateActionStates();
  QLabel* StatusPanel(int index) const;
  void SetStatusText(int index, const QString& text);
  QString StatusText(int index) const;

  // ---- the drawing view (mainform_view.cpp) ---------------------------------------
  TDrawingView* View() const;
  // The view draws the window's state again (quick now, full later).
  void RepaintView();
  void ComboBox_ZoomChange(int index);
  int CurrentLine = -1;  // element being cut in the current row, -1 none
  // The origin dialog's offset while the origin is picked; the view shows
  // the frame there and a pick in the view moves it.
  double OriginPickOffsetX = 0, OriginPickOffsetY = 0;
  // The selection changed in the view or by a command: the list and the
  // grid show it.
  void SelectionChanged();

  // ---- job documents (mainform_doc.cpp) ---------------------------------------------
  void Action_LoadExecute();
  void Action_SaveExecute();
  void Action_SaveAsExecute();
  bool SaveJobTo();  // Save with the current name; false when it failed
  bool LoadJobFrom(const std::string& path);
  // The pattern source of a PCB import (the library's item list, micrometres),
  // as the document stores it. Setting it stops the pattern stage first.
  std::vector<PCBITEMREC> PatternSourceRecords();
  void SetPatternSource(const std::vector<PCBITEMREC>& records);
  // Working contours from the sources through the work rotation, and every
  // tool path in cutting order.
  void ApplyRotationToFigures();
  void RebuildAllToolPaths();
  void ApplyTapTables();

  // ---- drawing import (mainform_import.cpp) -----------------------------------------
  void Action_OpenExecute();
  void WMNotifyReader(std::uintptr_t wparam, std::intptr_t lparam);
  // The origin answers given when the running import started: the DXF or
  // SXF drawing's minimum becomes the origin; the online data's origin is
  // set automatically.
  bool ImportOriginAtMin = false;
  bool ImportOnlineOrigin = false;

  // ---- conversion and the pattern stage (mainform_conv.cpp) -------------------------
  void Action_ConvExecute();
  void Action_OrdRebuildExecute();
  void WMNotifyConvert(std::uintptr_t wparam, std::intptr_t lparam);
  void PatternTimerTick();  // the pattern part of Timer3Timer
  // The conversion dialog's end: true on OK (its template name is then current).
  bool ConvertWithTemplate(bool ok);
  // A width change in the grid: the pattern stage traces again.
  void RestartPatternConversion(std::int32_t width_um);

  // ---- cutting (mainform_cut.cpp) ---------------------------------------------------
  void Action_CutExecute();
  void Action_CutCancelExecute();
  void Action_CutWaitExecute();
  void CheckBox_UpdateDisableClick();
  // 0 cancel, 1 start, 2 pause or resume; other values do nothing.
  void CutCommand(int command);
  void StartCutting();
  void PauseCutting();
  void CancelCutting();
  // The dry run of the machining thread; false when it failed.
  bool EstimateCutTime(double& total, double& depth);
  // Ctrl+F24, Ctrl+F23, Ctrl+F22 (ids 0, 1, 2), each only when its action is enabled.
  std::intptr_t HotKeyHandler(std::uintptr_t wParam, std::intptr_t lParam) override;
  void WMNotifyGcodeEnd(std::uintptr_t wparam, std::intptr_t lparam);
  void WMNotifyGcodeState(std::uintptr_t wparam, std::intptr_t lparam);
  void WMNotifyGcodeXY(std::uintptr_t wparam, std::intptr_t lparam);
  void WMNotifyGcodeZ(std::uintptr_t wparam, std::intptr_t lparam);
  void WMNotifyGcodeTime(std::uintptr_t wparam, std::intptr_t lparam);
  void WMNotifyGcodeToolChange(std::uintptr_t wparam, std::intptr_t lparam);
  void WMNotifyGcodePause(std::uintptr_t wparam, std::intptr_t lparam);
  double EstimatedTime = 0.0;   // s, of the running cut
  double EstimatedDepth = 0.0;  // mm, greatest depth of the running cut
  std::string StepText;         // what the thread reported last
  std::string RunningText = "切削中";
  bool CutCancelled = false;  // the operator stopped the running cut and did not restart it
  // A cleared line on the pendant's display.
  void ClearRemoteDisplay();

  // ---- readouts (readoutpanel; mainform_readout.cpp) --------------------------------
  TReadoutPanel* Readouts() const;
  double PosX = 0.0, PosY = 0.0, PosZ = 0.0;  // machine mm, as reported; NaN: not known
  void ShowPosition();
  // The readout at a machine position (mm), fed so also by the windows that
  // move the machine outside a cut.
  void ShowMachineAt(double x, double y, double z);
  // The position read once in an engine run of its own (on the link given,
  // else a new one) and shown; false when it could not be read, and the
  // readout then says it is not known.
  bool ReadAndShowPosition(std::unique_ptr<TGCOMM> link = {});
  // The running cut's time readout, empty until the thread's first report.
  void ShowCutTimes();

  // ---- figure list and property grid (figurepanel; mainform_list.cpp) --------------
  TFigurePanel* Panel() const;
  void RefreshFigureList();
  void FillFigureListRow(int position);
  // The cursor on the first entry, marked but not current (after a load or
  // a conversion).
  void PutListCursorOnFirstRow();
  // n >= 0: the figure of row n current; -1: none, and nothing selected;
  // -2: none, the selection kept.
  void SelectFigure(int n);
  void ShowFigureRow(int n, bool repaint);
  void StringGrid_FigureListSelectCell(int row);
  void StringGrid_FigureListClick(const QList<int>& rows);  // the marked rows
  void StringGrid_FigureListDblClick();
  void StringGrid_FigureListMouseUp(int row, const QPoint& global);  // the right button
  void StringGrid_FigurePropSetEditText(int row, const QString& text);
  void ComboBox_CutTypeChange(int index);
  void ComboBox_FinishChange(int index);
  void ComboBox_CWChange(int index);
  void ComboBox_CutEnableChange(int index);
  void ComboBox_PauseEnableChange(int index);
  // The job as the list's rules see it (checks use the settings and range).
  TFigureListContext FigureListContext() const;
  int FindInvalidItem() const;

  // ---- editing (mainform_edit.cpp) --------------------------------------------------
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
  void SetCutType(int t);
  void SetCutEnabled(bool flag);
  void SetPauseBefore(bool flag);

  // ---- machine, measuring and settings commands (mainform_machine.cpp) --------------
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
  // The origin dialog's OK (the confirmed offset) and its closing, which
  // ends the pick (TFormDialogs::OriginDialog wires them).
  void SetDrawingOffset(double x, double y);
  void FinishViewUpdate();
  TOriginAdjust OriginAdjust;  // valid with OriginCorrected
  TAngleAdjust AngleAdjust;    // valid with AngleCorrected
  bool AngleCorrected = false;
  // The item index of a cut-order position; -1 outside the order or the job.
  int ItemOfRow(int row) const;

  // ---- preview (previewlauncher; the command in mainform.cpp) ------------------------
  void Action_PreviewExecute();
  TPreviewLauncher& Preview() { return preview_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // mainform.cpp
  void FormCreate();
  void FormDestroy();
  // mainform_bars.cpp
  void ConnectActions();
  void SetToolButtonIcons();
  void BuildPopupMenu();
  void SetupStatusBar();
  // mainform_view.cpp
  void SetupView();
  void FillViewModel(TViewModel& m, bool paint);
  void ViewSelectPressed(bool additive);
  void ViewItemClicked(int item, bool additive);
  void ViewRectangleChosen(double x0, double y0, double x1, double y1, bool additive);
  void ViewOriginPicked(double x, double y);
  void ViewMenuRequested(const QPoint& global, double x, double y);
  void ViewLayerVisibilityChanged();
  // mainform_import.cpp, mainform_conv.cpp
  void ConverterStarting();  // the progress texts start over
  void ClearJob();           // cut order, items, work rotation, selection
  // The session's fresh job for an import or a conversion, shown empty.
  void NewJob();
  // mainform_cut.cpp
  std::unique_ptr<TGCODE> MakeGCode(bool estimate);
  void CutFormCreate();  // the cut hot keys, the time labels hidden
  // The tool-change dialog at a tool change or a pause of the thread.
  void AskToolChange(bool pause);
  // mainform_edit.cpp
  using TSelectionFlagEdit = bool (*)(TPOLYITEMS&, const TCUTORDER&, bool, int, bool);
  void SetSelectionFlag(TSelectionFlagEdit edit, bool flag);  // the selection's or the current row's
  void EditCurrentTree(const std::function<void(TPOLYITEMS&, int)>& edit);
  // An edit is shown: the list, the current row's boxes and values, the
  // commands and the view.
  void ShowEditedRow();
  // mainform_list.cpp
  void SetupFigurePanel();
  void InPlaceEdited(bool rebuilt);
  // The current row's item: its tool path built again with the values given
  // (the item's own for the others), or one flag set.
  void RebuildCurrentItem(std::optional<int> type, std::optional<bool> keep, std::optional<bool> finishing);
  void SetCurrentItemFlag(bool TPOLYITEM::*flag, bool on);

  TMainFormSetup setup_;
  std::unique_ptr<TMainDialogs> dialogs_;
  std::unique_ptr<plat::QtPostReceiver> post_;
  TStatusPanels* statuspanels_ = nullptr;  // the status bar owns it
  QMenu* popupmenu_ = nullptr;
  QTimer* Timer1 = nullptr;
  QTimer* Timer2 = nullptr;
  QTimer* Timer3 = nullptr;
  bool settingsreported_ = false;
  bool sessionending_ = false;  // nobody is there to answer a box
  std::string readerphase_;
  long readerpercent_ = 0;
  std::string convphase_;
  long convpercent_ = 0;
  std::unique_ptr<THotKeyOwnerScope> cutkeys_;
  bool showingrow_ = false;  // ShowFigureRow is running
  TPreviewLauncher preview_;
};

// The program's main window, when there is one (the windows that move the
// machine show where it went in its readout).
TForm_Main* MainWindow();
