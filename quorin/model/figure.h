// figure - one contour (an owned, ordered list of elements) and lists of them.
//
// A figure's text form joins its elements' text forms with ":"; it is the
// contour part of a job item's document line. Reading skips empty pieces and
// pieces of an unknown class, but a known class with bad numbers throws.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/framework/lists.h"
#include "quorin/model/polyarc.h"
#include "quorin/model/polyarcr.h"
#include "quorin/model/polyline.h"
#include "quorin/model/polypoint.h"

class TFIGURE : public TObjectList<TPOLYPOINT> {
 public:
  TFIGURE() = default;

  void AppendClones(const TFIGURE& other);
  std::unique_ptr<TFIGURE> Clone() const;
  // Appends the chords of an arc, every 10 degrees, ending on its end point.
  void AddArcAsChords(const TPOLYARC& arc);
  // Clone with every arc replaced by its chords.
  std::unique_ptr<TFIGURE> CloneWithChords() const;

  std::string ToText() const;
  void FromText(std::string_view text);

  bool offsetFailed = false;  // the last offset found no valid contour
};

class TFIGURES : public TObjectList<TFIGURE> {
 public:
  std::unique_ptr<TFIGURES> Clone() const;
};

// The figure's only element when it is one arc (a circle or an open arc), else null.
inline const TPOLYARC* LoneArc(const TFIGURE& f) { return f.Count() == 1 ? As<TPOLYARC>(f.GetItem(0)) : nullptr; }

// Centre of a lone arc or circle, else the mean of the start points; an empty
// figure leaves the outputs unchanged.
void FigureCentre(const TFIGURE& figure, double& x, double& y);
// Extremes over start and end points (arcs contribute their ends, not their
// bulge); an empty figure leaves the outputs unchanged.
void FigureMaxXMaxY(const TFIGURE& figure, double& x, double& y);
void FigureMaxXMinY(const TFIGURE& figure, double& x, double& y);
void FigureMinXMaxY(const TFIGURE& figure, double& x, double& y);
void FigureMinXMinY(const TFIGURE& figure, double& x, double& y);
bool FigureIsNear(const TFIGURE& figure, double x, double y, double tolerance);
bool FigureInsideRect(const TFIGURE& figure, double xmin, double xmax, double ymin, double ymax);
// A new figure running the other way; points inside a longer figure are dropped.
std::unique_ptr<TFIGURE> ReverseFigure(const TFIGURE& figure);
