// figurelistmodel - the figure list's table model.
#include "quorin/ui/figurelistmodel.h"

// Serves list cells on demand and stores only the row count, so views learn of changes through
// Refill and RefillRow. Both callbacks are asked anew each time, which means a changed job shows
// stale text until one of those two is called.
TFigureListModel::TFigureListModel(std::function<TFigureListContext()> context,
                                   std::function<bool()> hasjob, QObject* parent)
    : QAbstractTableModel(parent), context_(std::move(context)), hasjob_(std::move(hasjob)) {}

int TFigureListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TFigureListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kFigureListColumns;
}

QVariant TFigureListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) {
    if (!hasjob_()) return QString();
    return QString::fromStdString(FigureListCell(context_(), index.row(), index.column()));
  }
  if (role == Qt::BackgroundRole && index.column() == 0 && fixedcolour.isValid()) return fixedcolour;
  return {};
}

QVariant TFigureListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
    return QString::fromUtf8(FigureListHeading(section));
  return {};
}

void TFigureListModel::Refill() {
  // Without figures one blank row remains, so index(0, 0) and the last index below stay valid.
  const int rows = hasjob_() ? std::max(1, context_().Count()) : 1;
  // Qt needs the begin call before rows_ changes and the end call after it. Going from 3 rows to 5
  // inserts rows 3 to 4; going back removes the same two.
  if (rows > rows_) {
    beginInsertRows(QModelIndex(), rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
  } else if (rows < rows_) {
    beginRemoveRows(QModelIndex(), rows, rows_ - 1);
    rows_ = rows;
    endRemoveRows();
  }
  emit dataChanged(index(0, 0), index(rows_ - 1, kFigureListColumns - 1), {Qt::DisplayRole});
}

void TFigureListModel::RefillRow(int position) {
  if (position < 0 || position >= rows_) return;
  emit dataChanged(index(position, 0), index(position, kFigureListColumns - 1), {Qt::DisplayRole});
}
