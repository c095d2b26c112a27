// jobedit - editing commands on the converted job.
#include "quorin/app/jobedit.h"

#include <vector>

#include "quorin/geometry/cutorder.h"
#include "quorin/geometry/toolpath.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/tap.h"

namespace {

// Carries out the list's commands on two separate things: the cutting order, which holds job
// indices, and the items themselves. Moving entries changes only the order; type, enable and pause
// commands write into items. With multiselection the items' selected flags decide and the current
// position is ignored, otherwise the current position alone counts. The move functions return the
// position to make current afterwards.
bool Selected(const TPOLYITEMS& job, int index) {
  return index >= 0 && index < job.Count() && job.GetItem(index)->selected;
}

bool ValidPosition(const TCUTORDER& order, int p) { return p >= 0 && p < order.Count(); }

// The job item of a position, null when the position or index is outside.
TPOLYITEM* ItemAt(const TPOLYITEMS& job, const TCUTORDER& order, int p) {
  if (!ValidPosition(order, p)) return nullptr;
  const int index = order.GetItem(p);
  return index >= 0 && index < job.Count() ? job.GetItem(index) : nullptr;
}

// The selected entries in order before (first) or after the others.
void Partition(TCUTORDER& order, const TPOLYITEMS& job, bool selectedfirst) {
  // Both groups keep their relative order: 4, 1, 3, 2 with 1 and 2 selected becomes 1, 2, 4, 3.
  // They are collected before Clear empties the source, and entries outside the job count as
  // unselected, so none is lost.
  std::vector<int> sel, rest;
  for (int index : order) (Selected(job, index) ? sel : rest).push_back(index);
  const std::vector<int>& a = selectedfirst ? sel : rest;
  const std::vector<int>& b = selectedfirst ? rest : sel;
  order.Clear();
  for (int index : a) order.Add(index);
  for (int index : b) order.Add(index);
}

// Returns true when f reported a change for at least one item. The |= does not short-circuit, so f
// still runs for the remaining selected items after a success. Multiselection walks the job, not
// the order, and so reaches selected items the order does not list.
template <class F>
bool ForTargets(TPOLYITEMS& job, const TCUTORDER& order, bool multiselection, int current, F f) {
  bool any = false;
  if (multiselection) {
    for (int i = 0; i < job.Count(); ++i)
      if (job.GetItem(i)->selected) any |= f(i);
  } else if (TPOLYITEM* item = ItemAt(job, order, current)) {
    any = f(order.GetItem(current));
    (void)item;
  }
  return any;
}

}  // namespace

int CutListUp(TCUTORDER& order, int current) {
  if (!ValidPosition(order, current) || current < 1) return current;
  order.Exchange(current - 1, current);
  return current - 1;
}

int CutListDown(TCUTORDER& order, int current) {
  if (!ValidPosition(order, current) || current + 1 >= order.Count()) return current;
  order.Exchange(current, current + 1);
  return current + 1;
}

int CutListTop(TCUTORDER& order, const TPOLYITEMS& job, bool multiselection, int current) {
  if (multiselection) {
    Partition(order, job, true);
    // The moved group now starts at the top; -1 means the order is empty, as does Count() - 1 in
    // CutListLast.
    return order.Count() > 0 ? 0 : -1;
  }
  if (!ValidPosition(order, current) || current < 1) return current;
  order.Move(current, 0);
  return 0;
}

int CutListLast(TCUTORDER& order, const TPOLYITEMS& job, bool multiselection, int current) {
  if (multiselection) {
    Partition(order, job, false);
    return order.Count() - 1;
  }
  if (!ValidPosition(order, current) || current + 1 >= order.Count()) return current;
  order.Move(current, order.Count() - 1);
  return order.Count() - 1;
}

bool SetCutType(TPOLYITEMS& job, const TCUTORDER& order, bool multiselection, int current, int t) {
  if (t < 0 || t > kCutPatternPath) return false;
  return ForTargets(job, order, multiselection, current, [&](int i) {
    TPOLYITEM& item = *job.GetItem(i);
    // In a multi-selection, items that were not closed are passed over for a slope cut while the
    // others are still built; a single current item is not held to this.
    if (multiselection && t == kCutSlope && !item.wasclosed) return false;
    BuildItemToolPath(job, i, t, item.keepdirection, item.condition.finishing);
    return true;
  });
}

bool SetCutEnabled(TPOLYITEMS& job, const TCUTORDER& order, bool multiselection, int current, bool flag) {
  return ForTargets(job, order, multiselection, current, [&](int i) {
    job.GetItem(i)->enabled = flag;
    return true;
  });
}

bool SetPauseBefore(TPOLYITEMS& job, const TCUTORDER& order, bool multiselection, int current, bool flag) {
  return ForTargets(job, order, multiselection, current, [&](int i) {
    job.GetItem(i)->pause = flag;
    return true;
  });
}

int SelectAllItems(TPOLYITEMS& job) {
  for (TPOLYITEM* item : job) item->selected = true;
  return job.Count();
}

int SelectedPosition(const TPOLYITEMS& job, const TCUTORDER& order, int& count) {
  count = 0;
  int index = -1;
  for (int i = 0; i < job.Count(); ++i)
    if (job.GetItem(i)->selected) ++count, index = i;
  // The index is that of the last selected item and means something only when it is the sole one.
  // The count lets the caller tell no selection from several.
  return count == 1 ? order.IndexOf(index) : -1;
}

std::vector<int> FigurePropTargets(const TPOLYITEMS& job, int current) {
  // A current index overrides the selection and is returned without a check against the job.
  if (current >= 0) return {current};
  std::vector<int> targets;
  for (int i = 0; i < job.Count(); ++i) {
    const TPOLYITEM& item = *job.GetItem(i);
    if (!item.selected) continue;
    // Mixed cut types yield no targets at all, not just those matching the first: selected types
    // 2, 2, 5 give an empty list.
    if (!targets.empty() && item.type != job.GetItem(targets.front())->type) return {};
    targets.push_back(i);
  }
  return targets;
}

// The table's kind decides which items are touched, so a male-thread table leaves taps alone.
// Items without a name, or with one the table lacks, keep their values; the result counts entries
// written, even if they were equal already.
int ApplyTapTable(TPOLYITEMS& job, const TTAPCONFIG& table) {
  const int type = table.Kind() == TTAPCONFIG::kMaleThread ? kCutMaleThread : kCutTap;
  int copied = 0;
  for (TPOLYITEM* item : job) {
    if (item->type != type || item->condition.tapname.empty()) continue;
    const int e = table.FindByName(item->condition.tapname);
    TTapEntry entry;
    if (e < 0 || !table.GetItem(e, entry)) continue;
    item->condition.SetTapEntry(entry);
    ++copied;
  }
  return copied;
}

namespace {

bool JobHasType(const TPOLYITEMS& job, int type) {
  for (const TPOLYITEM* item : job)
    if (item->type == type) return true;
  return false;
}

}  // namespace

bool JobHasTap(const TPOLYITEMS& job) { return JobHasType(job, kCutTap); }

bool JobHasMaleThread(const TPOLYITEMS& job) { return JobHasType(job, kCutMaleThread); }
