// jobedit - the editing commands on the converted job: moves in the cutting
// order, cut type, cut-enable and pause flags, and the refresh of the items'
// tap data from the tap table.
//
// Each command works on the current position or, with a multi-selection, on
// every item whose `selected` flag is set, and returns the position that is
// current afterwards, so the window only shows the result.
#pragma once

#include <vector>

class TCUTORDER;
class TPOLYITEMS;
class TTAPCONFIG;

// The four moves of the cutting order. `current` is the current position (-1
// none); the result is the position current afterwards (unchanged when
// nothing moved). Top and Last with a multi-selection move every selected
// entry, keeping their order, and leave position 0 or the last one current.
int CutListUp(TCUTORDER& order, int current);
int CutListDown(TCUTORDER& order, int current);
int CutListTop(TCUTORDER& order, const TPOLYITEMS& job, bool multiselection, int current);
int CutListLast(TCUTORDER& order, const TPOLYITEMS& job, bool multiselection, int current);

// Rebuilds the paths with cut type t: every selected item (a slope only for
// items that were closed when converted) or the current position's item.
// True when some item changed.
bool SetCutType(TPOLYITEMS& job, const TCUTORDER& order, bool multiselection, int current, int t);
bool SetCutEnabled(TPOLYITEMS& job, const TCUTORDER& order, bool multiselection, int current, bool flag);
bool SetPauseBefore(TPOLYITEMS& job, const TCUTORDER& order, bool multiselection, int current, bool flag);

// Sets every item's `selected` flag; returns how many items there are.
int SelectAllItems(TPOLYITEMS& job);
// The cutting-order position of the one selected item, -1 when none or
// several are selected; `count` receives how many are selected.
int SelectedPosition(const TPOLYITEMS& job, const TCUTORDER& order, int& count);

// The items the figure-property command edits: the current item (index
// `current` >= 0), else every selected item when they all share one cut
// type; empty when there is none or the types differ.
std::vector<int> FigurePropTargets(const TPOLYITEMS& job, int current);

// Copies the table's entry into every item of the table's cut type (taps
// from the tap table, male threads from the male-thread table) whose tap name
// names one. The two shipped tables share their names, so an item of the
// other type or with an unknown or empty name keeps its tap data. Returns the
// count copied.
int ApplyTapTable(TPOLYITEMS& job, const TTAPCONFIG& table);
// Whether the job holds an item of cut type 7 (tap), respectively 8 (male thread).
bool JobHasTap(const TPOLYITEMS& job);
bool JobHasMaleThread(const TPOLYITEMS& job);
