// figurepanel - the main window's right part: the figure list with its
// in-place boxes over the current row, the order buttons under it, and the
// property grid.
//
// The panel shows what the window's job session and the list rules of
// figurelist say, fits the list's columns to the texts they show, and keeps
// the grid's cells apart from the operator's edits. What the operator does
// there it reports through its signals; the window decides what follows and
// calls back in to show it.
#pragma once

#include <QList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorin/app/figurelist.h"
#include "quorin/app/viewpaint.h"

class QComboBox;
class TFigureListModel;
class TJobSession;
class TPOLYITEM;
namespace Ui {
class TFigurePanel;
}

class TFigurePanel : public QWidget {
  Q_OBJECT
 public:
  explicit TFigurePanel(QWidget* parent = nullptr);
  ~TFigurePanel() override;

  // What the panel shows: the session's job as `context` gives it (with the
  // window's settings). `restfocus` takes the focus when the boxes go away.
  using TContext = std::function<TFigureListContext()>;
  void Attach(const TJobSession& session, TContext context, QWidget* restfocus);

  // ---- the list -----------------------------------------------------------------
  void Refill();                  // every row again, the columns fitted
  void RefillRow(int position);
  void PutCursorOnFirstRow();     // marked, not current
  int CursorRow() const;          // -1 none
  void SelectAllRows();
  QComboBox* InPlaceBox(int column) const;  // columns 2, 3, 4, 7, 8
  // The width at start: every column whole.
  int PreferredWidth() const;
  // The visible rows whose item is selected or current: each row's middle
  // in `view`'s pixels and its job item.
  std::vector<TViewModel::LeaderRow> LeaderRows(const QWidget& view) const;

  // ---- a row shown --------------------------------------------------------------
  // No current row: the list keeps what is marked, the boxes go, the grid
  // shows the selection's common values.
  void ShowNoRow();
  // Row n current: the boxes hold its item's values (the cut types in
  // `typenames` it allows) and the list's cursor is on it.
  void ShowItemRow(int n, const TPOLYITEM& item, const std::array<std::string, 12>& typenames);
  // Its boxes shown for its type (editable or not), its values in the grid.
  void ShowItemBoxes(int n, const TPOLYITEM& item, bool editable);
  void PlaceInPlaceBoxes();
  // The grid's findings column for the figure in row n (nothing without one).
  void ShowChecks(int n);
  void ClearChecks();
  // The value cell of a grid row as the job has it now, and as shown then.
  QString ValueText(int row) const;
  void ShowValue(int row);
  void ClearValue(int row);
  void SetPropertiesEnabled(bool enabled);

 signals:
  void rowChosen(int row);  // the list's cursor moved there, or a plain click
  void rowsClicked(const QList<int>& rows);  // a click, with the marked rows
  void rowDoubleClicked();
  void menuRequested(int row, const QPoint& global);  // a right click; row -1 none
  void boxChosen(int column, int index);              // an in-place box
  void propertyTyped(int row, const QString& text);   // a grid value edited
  void scrolled();
  void wheelTurned(int delta, const QPoint& global);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetupGrid();
  void SetupList();
  // The list's column widths for their headings and fixed texts, and a
  // column widened for a text it shows.
  using TListWidths = std::array<int, kFigureListColumns>;
  TListWidths ListColumnWidths() const;
  void FitListCell(TListWidths& width, int column, const QString& text) const;
  void FitListColumns();
  // The check column takes the grid's free width, never less than its own.
  void FitCheckColumn();
  void ShowValues(const TPOLYITEM* item);

  std::unique_ptr<Ui::TFigurePanel> ui_;
  const TJobSession* session_ = nullptr;
  TContext context_;
  QWidget* restfocus_ = nullptr;
  TFigureListModel* model_ = nullptr;
  std::array<QComboBox*, 10> inplace_{};
  bool gridfilling_ = false;  // the grid's cells are being set, not edited
  bool listevent_ = false;    // the list's own cursor move: it keeps its selection
  bool cursoronly_ = false;   // the cursor moves without selecting its figure
};
