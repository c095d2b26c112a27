// pcbread - reads a PCB pattern text file: copper to the conversion library,
// holes, outline and one further layer to drawing items.
//
// TPCBREAD2 takes the records of the "[DrawItems]" section. The operator has
// given four layers roles: the pattern layer's tracks and pads go to the
// library's source list as PCBITEMRECs, to be isolated; the hole layer's
// slots and pads become colour-1 outlines, the outline layer colour-5 and the
// other layer colour-7 drawing items. A first pass gathers the bounds so the
// second can mirror the board left to right within them.
//
// Coordinates are read as the library's own PCBE reader reads them: exact
// decimal millimetres truncated to micrometres ("1.001" is 1001 um, never
// 1000). A record the library could not hold (a coordinate beyond its limit,
// an aperture whose size overflows) is a number that does not parse: the
// pass ends with the error flag, and what was read before stays. A role of -1
// matches no layer, so a record without LE= is never taken. Mirroring is done
// in 64 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorin/import/dxfitem.h"
#include "quorin/import/importread.h"
#include "quorin/import/trazelwrap.h"

// Whether a line heads the section `head` ("[DrawItems]"); blanks around the
// head are ignored. The layer list reads [LayerDef] by the same rule.
bool PcbSectionIs(std::string_view line, std::string_view head);

class TPCBREAD2 : public TIMPORTREAD {
 public:
  static constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;  // larger files are refused

  TPCBREAD2() = default;
  ~TPCBREAD2() override { EndThread(); }

  // Inputs besides the shared ones.
  std::int32_t patternlayer = -1;  // -1: no layer has the role
  std::int32_t holelayer = -1;
  std::int32_t outlinelayer = -1;
  std::int32_t otherlayer = -1;
  bool mirror = false;
  TTRAZELSRC* source = nullptr;

  // Outputs besides the shared ones (bounds and centre in millimetres).
  // What the board shows, tracks and pads with their widths (the bounds
  // hold centre lines and pad centres only, which the mirror keeps to): a
  // board of one pad still has a size to show.
  double extminx = 0, extmaxx = 0, extminy = 0, extmaxy = 0;
  int groups = 0;  // "GROUP:" records of the last pass

  void Execute() override;
  // The same on file contents already in memory (tests, fuzzing).
  void ExecuteBytes(std::string_view bytes);

  // Millimetre text to micrometres, truncated toward zero; nullopt for text
  // that is not a decimal number or lies beyond the library's coordinate limit.
  static std::optional<std::int32_t> ParseMicrometres(std::string_view text);

 private:
  void Run(std::string_view bytes, bool readable);
  struct Bounds {
    std::int64_t minx, maxx, miny, maxy;
    void Reset() noexcept;
    void Grow(std::int64_t x, std::int64_t y) noexcept;
    void Grow(std::int64_t x, std::int64_t y, std::int64_t reach) noexcept;  // a square of ± reach
  };

  bool Pass(std::string_view text, bool adding);
  bool Record(std::string_view line, bool adding);
  std::int64_t MirrorX(std::int64_t x) const noexcept;
  void Line(std::int32_t colour, double x1, double y1, double x2, double y2);

  Bounds bounds_{};
  Bounds mirrorbounds_{};
  Bounds extent_{};
  bool mirroring_ = false;
};
