// polyitem - job items and the job's list of them.
//
// An item is one contour of the drawing with everything needed to cut it: its
// place in the nesting tree (`parent`, an index into the same list), its cut
// type, its conditions and the figures built from it. In a job document an
// item is one line: 40 comma-separated fields, "*", then the contour's text.
// Fields 16 to 40 may be missing so that lines of older documents load.
// Only `source` is stored; the caller rebuilds the other figures after loading.
//
// Parent indexes come from files and are checked: an index outside the list
// becomes -1 when a document is loaded (FixParentIndexes), and the tree walks
// visit every item at most once, so a parent cycle in an old document can
// neither loop nor overflow the stack.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/framework/lists.h"
#include "quorin/model/cutcond.h"
#include "quorin/model/figure.h"
#include "quorin/model/polyfill_types.h"
#include "quorin/model/rotate.h"

class TPOLYITEM {
 public:
  TPOLYITEM();  // a new item: the values of a fresh conversion
  TPOLYITEM(const TPOLYITEM&) = delete;
  TPOLYITEM& operator=(const TPOLYITEM&) = delete;

  // Create, then FromText; throws as FromText does.
  static std::unique_ptr<TPOLYITEM> CreateFromText(std::string_view line);

  std::unique_ptr<TPOLYITEM> Clone() const;  // deep copy

  std::string ToText() const;
  // Throws EConvertError on a missing or malformed field among 1 to 15, a
  // malformed field anywhere, or a malformed contour; the fields read before
  // the error stay set.
  void FromText(std::string_view line);

  // The tool path, and the finishing path when finishing is on, lie inside.
  bool PathInsideRect(double xmin, double xmax, double ymin, double ymax) const;

  std::int32_t parent = -1;     // index of the enclosing item, -1 at top level
  bool fromtext = false;        // the contour is a text stroke
  bool owndepth = false;        // the drawing item carried its own depth
  std::int32_t type = 0;        // cut type 0..11
  bool keepdirection = false;   // build paths from working as stored
  bool closed = false;
  bool wasclosed = false;       // closed when converted (slope allowed)
  bool incomplete = false;      // the last path build failed or left bad elements
  bool selected = false;
  double slopewidth = 0;        // cached slope width (mm)
  bool slopewidthvalid = false;
  std::uint64_t slopewidthkey = 0;  // what slopewidth was computed from
  TFIGURE source;               // the contour as read; the only figure stored
  TFIGURE working;              // the copy all paths are built from
  TFIGURE toolpath;
  TFIGURE finishpath;
  TPOLYFILL fill;
  TFIGURES fillpaths;
  TCUTCONDITION condition;
  bool enabled = true;          // "切削"
  bool pause = false;           // "一時停止"
};

class TPOLYITEMS : public TObjectList<TPOLYITEM> {
 public:
  // Parents outside the list or pointing at the item itself become -1.
  // Returns how many were changed.
  int FixParentIndexes();

  TROTATE rotation;  // view rotation of the whole job
};

// Colour of the first element of source; 0 when it is empty.
std::int32_t ItemColour(const TPOLYITEM& item);
bool IsItemColourVisible(const TPOLYITEM& item);
bool IsItemActive(const TPOLYITEM& item);  // visible and enabled
void GetItemStepPair(const TPOLYITEM& item, double& xystep, double& zstep);


// Calls visit for item index and everything under it, children before their
// parent and siblings in list order; each item at most once, whatever cycles
// the parent indexes hold. An index outside the list visits nothing.
void WalkItemTree(const TPOLYITEMS& items, int index, const std::function<void(int)>& visit);
