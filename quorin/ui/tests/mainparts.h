// The main window's components as the tests reach them: by the names they
// carry, as the generated form class is the window's own.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

#include "quorin/ui/paintbox.h"

// Looks up a window's child widgets by object name and holds them as typed pointers, so that a
// test can write Parts(f).Panel_Top. Constructing an object runs every lookup at once, so a single
// missing widget fails even a test that uses a different one. The pointers are not owned and are
// valid only while the window keeps those children.
class TMainParts {
 public:
  explicit TMainParts(const QWidget& window) : window_(window) {}

 private:
  template <class W>
  W* Find(const char* name) const {
    // The search goes through all descendants and needs both name and type to match, so a widget
    // of another class also counts as missing. The failure is non-fatal: the test runs on with a
    // null pointer.
    W* w = window_.findChild<W*>(QString::fromLatin1(name));
    if (!w) ADD_FAILURE() << "the window has no " << name;
    return w;
  }
  // Must stay declared above the parts: members initialise in declaration order, and their
  // initialisers call Find, which reads this reference.
  const QWidget& window_;

 public:
// The member's name doubles as the object name searched for, so renaming one side alone breaks the
// lookup.
#define MAIN_PART(type, name) type* const name = Find<type>(#name);
  MAIN_PART(QComboBox, ComboBox_Zoom)
  MAIN_PART(QStatusBar, StatusBar_Form_Main)
  MAIN_PART(QFrame, Panel_Top)
  MAIN_PART(QFrame, Panel_GCodeTime)
  MAIN_PART(QLabel, Label_PosAbsTitle)
  MAIN_PART(QLabel, Label_PosAbsX)
  MAIN_PART(QLabel, Label_PosAbsY)
  MAIN_PART(QLabel, Label_PosAbsZ)
  MAIN_PART(QLabel, Label_PosRelTitle)
  MAIN_PART(QLabel, Label_PosRelX)
  MAIN_PART(QLabel, Label_PosRelY)
  MAIN_PART(QLabel, Label_PosRelZ)
  MAIN_PART(QLabel, Label_GCodeTimeTotalTitle)
  MAIN_PART(QLabel, Label_GCodeTimeTotal)
  MAIN_PART(QLabel, Label_GCodeTimeRemainTitle)
  MAIN_PART(QLabel, Label_GCodeTimeRemain)
  MAIN_PART(QLabel, Label_GCodeTimeProgress)
  MAIN_PART(QLabel, Label_GCodeTimeProgressUnit)
  MAIN_PART(QToolButton, SpeedButton_Load)
  MAIN_PART(QToolButton, SpeedButton_Cut)
  MAIN_PART(QToolButton, SpeedButton_Preview)
  MAIN_PART(QToolButton, SpeedButton_OrdRebuild)
  MAIN_PART(QToolButton, SpeedButton_CutListTop)
  MAIN_PART(QToolButton, SpeedButton_CutListUp)
  MAIN_PART(QToolButton, SpeedButton_CutListDown)
  MAIN_PART(QToolButton, SpeedButton_CutListLast)
  MAIN_PART(QTableView, StringGrid_FigureList)
  MAIN_PART(QTableWidget, StringGrid_FigureProp)
  // The drawing view's layer selector.
  MAIN_PART(QFrame, Panel_Layer)
  MAIN_PART(TPaintBox, PaintBox_LayerSelect)
  MAIN_PART(QScrollBar, ScrollBar_LayerSelect)
#undef MAIN_PART
};

// Each call searches afresh; keep the result when using many parts.
inline TMainParts Parts(const QWidget& window) { return TMainParts(window); }
