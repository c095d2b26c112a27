// figurelistmodel - the figure list's table model: the cells come from the
// plain rules of figurelist on demand, so the view asks only for the rows it
// shows and a refill after an edit costs the same for ten items or ten
// thousand.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <functional>

#include "quorin/app/figurelist.h"

class TFigureListModel : public QAbstractTableModel {
 public:
  // `context` gives the job as it is now; `hasjob` whether there is one to list.
  TFigureListModel(std::function<TFigureListContext()> context, std::function<bool()> hasjob,
                   QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Every row again (rows added or removed at the end, so the cursor stays).
  void Refill();
  // One position's row again.
  void RefillRow(int position);

  QColor fixedcolour;  // the fixed first column's background

 private:
  std::function<TFigureListContext()> context_;
  std::function<bool()> hasjob_;
  int rows_ = 1;
};
