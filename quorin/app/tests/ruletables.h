// ruletables - the samples the rule tests and the form tests over the same
// rules start from.
#pragma once

#include "quorin/app/slicerules.h"
#include "quorin/model/polyitem.h"
#include "quorin/model/tap.h"
#include "quorin/model/tests/testdir.h"

// A program folder holding a three-entry tap table; M4() is the table's
// second entry under another name.
class TapTableFixture : public ProgramDirFixture {
 protected:
  static constexpr char kTable[] =
      "M3,0.500,3.000,2.500,100.000,1.000,0.200\r\n"
      "M4,0.700,4.000,3.300,100.000,1.500,0.200\r\n"
      "M5,0.800,5.000,4.200,120.000,2.000,0.250\r\n";

  void SetUp() override {
    ProgramDirFixture::SetUp();
    WriteFile("TAP.CFG", kTable);
  }
  static TTapEntry M4() {
    TTapEntry e;
    e.name = "other";
    e.pitch = 0.7;
    e.outer = 4;
    e.root = 3.3;
    e.speed = 100;
    e.tool = 1.5;
    e.step = 0.2;
    return e;
  }
};

// A slope cut with a one-unit tool and steps, 2 deep in passes of 0.5.
inline TCUTCONDITION SlopeCondition() {
  TCUTCONDITION c = TCUTCONDITION::Defaults();
  c.toolwidth = 1;
  c.depth = 2;
  c.zstep = 0.5;
  c.slopeshape = -2;
  c.slopexystep = 1;
  c.slopezstep = 1;
  return c;
}

// Slot-cut values the rule and dialog tests start from.
inline TSlicePropValues SliceValues() {
  TSlicePropValues v;
  v.CutWidth = 1.5;
  v.CutStep = 0.5;
  v.ToolWidth = 4;
  v.ToolHeight = 0.8;
  v.Depth = 2;
  v.Clockwise = true;
  return v;
}
