// mainform - the operator program's main window.
//
// TForm_Main runs the job session (the drawing, the job, the cutting order,
// the state flags that decide which command may run, and the reader, the
// converter and the pattern stage that fill them: jobsession) and the
// machining thread, and holds the settings values every dialog reads.
// Start-up is two-staged: the constructor builds (FormCreate), the first
// tick of Timer1 loads the settings and asks the engine for the machining
// range (Timer1Timer).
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
#include "quorin/app/adjust.h"
#include "quorin/app/figurelist.h"
#include "quorin/app/importrules.h"
#include "quorin/app/jobsession.h"
#include "quorin/app/mainactions.h"
#include "quorin/app/mainsettings.h"
#include "quorin/app/viewhit.h"
#include "quorin/app/viewpaint.h"
#include "quorin/machining/preview.h"
#include "quorin/model/tap.h"
#include "quorin/ui/ShortCutMng.h"
#include "trazel/trazel.h"

class QAction;
class QComboBox;
class QCloseEvent;
class QImage;
class QLabel;
class QMenu;
class QMouseEvent;
class QPainter;
class QTimer;
class QWheelEvent;
class TCUTORDER;
class TDXFITEMS;
class TGCODE;
class TGCOMM;
class TCutPrompts;
class TMainDialogs;
class TPOLYITEM;
class TPOLYITEMS;
class TFigureListModel;
struct TCUTCONDITION;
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

class TForm_Main : public QMainWindow, public THotKeyOwner {
  Q_OBJECT
 public:
  explicit TForm_Main(TMainFormSetup setup = {}, QWidget* parent = nullptr);
  ~TForm_Main() override;

  Ui::TForm_Main* ui;

 private:
  // The drawing, the job, the order and the state flags the commands read.
  TJobSession session_;

 public:
  // ---- the job -----------------------------------------------------------------
  TJobSession& Session() { return session_; }
  const TJobSession& Session() const { return session_; }
  TDXFITEMS& Drawing() { return session_.Drawing(); }
  TPOLYITEMS& Job() { return session_.Job(); }
  TCUTORDER& CutOrder() { return session_.Order(); }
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

  // ---- further values ----------------------------------------------------------
  // X min, X max, Y min, Y max, Z min, Z max, A min, A max (mm).
  std::array<double, 8> MachineRange{0, 100, 0, 100, 0, 0, 0, 0};
  std::string FontFileName;  // the stroke font, the program's path with "stk"
  std::array<std::string, 12> CutTypeName;
  struct PcbDefaults {
    int patternlayer = 1, holelayer = 8, outlinelayer = 7, otherlayer = -1;
    bool mirror = true;
  } PcbImportDefaults;
  bool HasJob() const { return session_.HasJob(); }

  // ---- commands ----------------------------------------------------------------
  QAction* Action(TMainAction a) const;

  // ---- dialogs -------------------------------------------------------------------
  // Every dialog the window opens: the program's forms (made on first use
  // when none was set), or the answers a test sets.
  TMainDialogs& Dialogs();
  void SetDialogs(std::unique_ptr<TMainDialogs> dialogs);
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
  // The cut progress (current row and line) moved: only the pixels of the
  // rows it left and reached are painted again, unless more is due.
  void RepaintProgress();
  void ArmFullRepaint();  // the full view follows after seven quiet ticks
  // The view in its current state, for painting (quick or full).
  void FillViewModel(TViewModel& model) const;
  // Paints the view into the off-screen bitmap (used by tests and benchmarks
  // too); with `only`, just those pixels.
  void PaintViewInto(QImage& image, bool full, const TPxRect& only = {});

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

 public:
  // The pattern source of a PCB import (the library's item list, micrometres),
  // as the document stores it. Setting it stops the pattern stage first.
  std::vector<PCBITEMREC> PatternSourceRecords();
  void SetPatternSource(const std::vector<PCBITEMREC>& records);
  bool SaveJobTo();  // Save with the current name; false when it failed
  bool LoadJobFrom(const std::string& path);
  // Working contours from the sources through the work rotation, and every
  // tool path in cutting order.
  void ApplyRotationToFigures();
  void RebuildAllToolPaths();
  void ApplyTapTables();

 public slots:
  // Drawing import (mainform_import.cpp).
  void Action_OpenExecute();
  void WMNotifyReader(std::uintptr_t wparam, std::intptr_t lparam);
  // Conversion and the pattern stage (mainform_conv.cpp).
  void Action_ConvExecute();
  void Action_OrdRebuildExecute();
  void WMNotifyConvert(std::uintptr_t wparam, std::intptr_t lparam);
  void PatternTimerTick();  // the pattern part of Timer3Timer
  // The conversion dialog's end: true on OK (its template name is then current).
  bool ConvertWithTemplate(bool ok);

 public:
  // ---- import (mainform_import.cpp) ------------------------------------------------
  // The origin answers given when the running import started: the DXF or
  // SXF drawing's minimum becomes the origin; the online data's origin is
  // set automatically.
  bool ImportOriginAtMin = false;
  bool ImportOnlineOrigin = false;

  // ---- conversion (mainform_conv.cpp) ------------------------------------------------
  // A width change in the grid: the pattern stage traces again.
  void RestartPatternConversion(std::int32_t width_um);

 private:
  std::string readerphase_;
  long readerpercent_ = 0;
  std::string convphase_;
  long convpercent_ = 0;
  void ConverterStarting();  // the progress texts start over
  void ClearJob();  // cut order, items, work rotation, selection
  // The session's fresh job for an import or a conversion, shown empty.
  void NewJob();

 public slots:
  // Cutting (mainform_cut.cpp).
  void Action_CutExecute();
  void Action_CutCancelExecute();
  void Action_CutWaitExecute();
  void CheckBox_UpdateDisableClick();
  void WMNotifyGcode(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);

 public:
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
  void ShowPosition();
  // The readout at a machine position (mm), fed so also by the windows that
  // move the machine outside a cut.
  void ShowMachineAt(double x, double y, double z);
  // The position read once in an engine run of its own (on the link given,
  // else a new one) and shown; false when it could not be read, and the
  // readout then says it is not known.
  bool ReadAndShowPosition(std::unique_ptr<TGCOMM> link = {});
  // The operator's answers during a cut (part of the window's dialogs).
  TCutPrompts& Prompts();
  double EstimatedTime = 0.0;   // s, of the running cut
  double EstimatedDepth = 0.0;  // mm, greatest depth of the running cut
  std::string StepText;         // what the thread reported last
  std::string RunningText = "切削中";
  double PosX = 0.0, PosY = 0.0, PosZ = 0.0;  // machine mm, as reported; NaN: not known
  bool CutCancelled = false;      // the operator stopped the running cut and did not restart it

 private:
  std::unique_ptr<TGCODE> MakeGCode(bool estimate);
  void CutFormCreate();  // the cut hot keys, the time labels hidden
  void ClearRemoteDisplay();
  std::unique_ptr<THotKeyOwnerScope> cutkeys_;

 public slots:
  // Figure list and property grid (mainform_list.cpp).
  void RefreshFigureList();
  void FillFigureListRow(int position);
  // The cursor on the first entry, marked but not current (after a load or
  // a conversion).
  void PutListCursorOnFirstRow();
  void SelectFigure(int n);
  void ShowFigureRow(int n, bool repaint);
  void StringGrid_FigureListSelectCell(int row);
  void StringGrid_FigureListClick();
  void StringGrid_FigureListDblClick();
  void StringGrid_FigureListMouseUp(QMouseEvent* e);
  void StringGrid_FigureListTopLeftChanged();
  void StringGrid_FigurePropSetEditText(int row, const QString& text);
  void ComboBox_CutTypeChange(int index);
  void ComboBox_FinishChange(int index);
  void ComboBox_CWChange(int index);
  void ComboBox_CutEnableChange(int index);
  void ComboBox_PauseEnableChange(int index);

 public:
  // The job as the list's rules see it (checks use the settings and range).
  TFigureListContext FigureListContext() const;
  bool ValidateItem(const TPOLYITEM& item) const;
  int FindItemOutsideRange() const;
  int FindInvalidItem() const;
  // The grid's value cell (1, row) as the editor shows it.
  QString StringGrid_FigurePropGetEditText(int row) const;
  QComboBox* InPlaceBox(int column) const;  // columns 2, 3, 4, 7, 8
  // The right part's width at start: the list's columns whole.
  int FigureListPanelWidth() const;

 private:
  void SetupFigureList();
  void PlaceInPlaceBoxes();
  // Cell margins and grid line of a list cell around its text.
  static constexpr int kListCellPadding = 9;
  // The list's column widths for their headings and fixed texts, and a
  // column widened for a text it shows.
  using TListWidths = std::array<int, kFigureListColumns>;
  TListWidths ListColumnWidths() const;
  void FitListCell(TListWidths& width, int column, const QString& text) const;
  void FitListColumns();
  void ShowFigurePropValues(const TPOLYITEM* item);
  // The grid's findings column for the figure in row n.
  void ShowFigureChecks(int n);
  void InPlaceEdited(bool rebuilt, int index);
  TFigureListModel* figurelistmodel_ = nullptr;
  std::array<QComboBox*, 10> inplace_{};
  bool showingrow_ = false;  // ShowFigureRow is running
  bool gridfilling_ = false;  // the grid's cells are being set, not edited
  bool listevent_ = false;    // the list's own cursor move: it keeps its selection
  bool cursoronly_ = false;   // the cursor moves without selecting its figure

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

 public:
  void SetCutType(int t);
  void SetCutEnabled(bool flag);
  void SetPauseBefore(bool flag);

 public slots:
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
  void PaintBox_DataMouseLeave();  // the hover outline goes with the pointer
  void PaintBox_LayerSelectPaint(QPainter& p);
  void PaintBox_LayerSelectMouseDown(QMouseEvent* e);
  void PaintBox_LayerSelectDblClick(QMouseEvent* e);
  void Panel_LayerResize();
  void ScrollBar_LayerSelectChange(int value);

 public:
  int HitTestItem(double x, double y) const;
  bool IsOnWorkAreaFrame(double x, double y) const;
  void SelectionChanged();
  // The origin dialog's offset in origin-pick mode (the origin dialog keeps it).
  double OriginPickOffsetX = 0, OriginPickOffsetY = 0;
  int HoveredItem = -1;
  bool RubberBandShown() const { return mouse_.banddrawn; }
  const QImage* ViewBitmap() const { return bitmap_.get(); }
  // The hovered item's outline over the view (from the view's paint).
  void PaintHoverOutline(QPainter& p);

 private:
  void SetupLayerSelect();
  void DrawRubberBand();
  // The band over the bitmap without changing whether it counts as drawn.
  void XorRubberBand();
  // Paints the view into the bitmap and puts a drawn band back over it.
  void RepaintBitmap(bool full);
  // Paints into the bitmap what the cut progress changed since it was painted.
  void RepaintBitmapProgress();
  void DrawHoverOutline();
  struct MouseState {
    QPoint press;
    double originx = 0, originy = 0;  // view origin at the press
    double pickx = 0, picky = 0;      // origin dialog's offset at the press
    double pressx = 0, pressy = 0;    // press point in drawing coordinates
    Qt::MouseButton button = Qt::NoButton;
    bool pressed = false, rectselect = false, origindrag = false, additive = false;
    QPoint bandcorner;
    bool banddrawn = false;
  } mouse_;
  int layercolour_ = -1, layerzone_ = -1;
  std::vector<TItemBox> itemboxes_;  // hit-test prefilter, rebuilt with the list

 public slots:

 public:
  // The close request (also from the window's own close button): true grants it.
  bool FormCloseQuery();
  // The session ends (a signal): the close goes ahead without asking (after
  // the start-up step, if it has not run yet). A running cut is first ended
  // in order as a cancel ends it (lift, spindle off), and the close follows
  // its end; any other running thread keeps the window open and says so as
  // a close does. Settings that cannot be written are then only logged, and
  // a cut's error too: a box would hold the end up.
  void EndSession();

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
  std::unique_ptr<TMainDialogs> dialogs_;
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
  bool progressdirty_ = false;  // it shows all but the current cut progress
  // What the bitmap was painted with.
  int bitmaprow_ = -1, bitmapline_ = -1;
  bool bitmapfull_ = false;
  bool settingsreported_ = false;
  bool sessionending_ = false;  // nobody is there to answer a box
};

// The program's main window, when there is one (the windows that move the
// machine show where it went in its readout).
TForm_Main* MainWindow();

