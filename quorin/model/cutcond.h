// cutcond - the cutting-condition record, PCB apertures and the files that
// hold conditions: conversion templates, online-data settings and the PCB
// attribute file.
//
// A condition is a plain value copied as a whole. In templates and the PCB
// attribute file one condition is one "colour value": 34 comma-separated
// fields in a fixed order, empty or missing fields taking the defaults of
// Defaults(). Numbers that are malformed, NaN or infinite throw EConvertError;
// the fields read before stay changed. Files are written through a temporary
// file and a rename, so a failed write keeps the old file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "quorin/model/tap.h"

struct TCUTCONDITION {
  double fastzpos = 0;       // rapid-descent Z position (mm) "高速降下Z位置"
  double beginzpos = 0;      // cut start Z position (mm) "切削開始Z位置"
  double depth = 0;          // cut depth (mm) "切削深さ"
  double zstep = 0;          // Z step per pass (mm) "切削ｽﾃｯﾌﾟ"
  std::string toolname;      // tool record name; readers store "dummy"
  double toolwidth = 0;      // tool diameter (mm) "ツール幅"
  double toollength = 0;     // tool record effective length (mm); readers store 10
  std::int32_t toolflag = 0;        // tool record flag; readers store 0
  std::int32_t displaycolour = 0;   // 0x00BBGGRR
  double zspeed = 0;         // Z feed "Z速度"
  double xyspeed = 0;        // XY feed "XY速度"
  double rspeed = 0;         // arc feed "R速度"
  double lastwidth = 0;      // finishing allowance (mm) "仕上げ幅"
  double lastxyspeed = 0;    // finishing XY feed "仕上げXY速度"
  double lastrspeed = 0;     // finishing arc feed "仕上げR速度"
  std::int32_t spinspeed = 0;  // spindle speed (1/min) "ｽﾋﾟﾝﾄﾞﾙ速度"
  std::int32_t cuttype = 0;    // 0..11, -1 inside/outside by nesting
  bool finishing = false;      // make a finishing pass
  bool convert = false;        // convert figures of this colour at all
  bool reserved = false;
  bool ignoreinner = false;    // area fill ignores inner figures "内部図形を無視"
  std::int32_t slopeshape = 0; // -1 "▼", -2 "▲", 0..3 the start side
  bool slopelayered = false;   // each pass only the wall at its depth
  double slopexystep = 0;      // (mm)
  double slopezstep = 0;       // (mm)
  bool slopearc = false;       // the slope follows an arc "円弧"
  double sloperadius = 0;      // (mm)
  bool slopezbystep = false;   // arc mode: pass n at depth n × zstep
  // Tap block, in the order of TTapEntry.
  std::string tapname;         // at most 64 bytes of CP932, no ',' or '*'
  double taptool = 0;          // tool diameter (mm)
  double tapspeed = 0;         // feed while cutting the thread
  double tapouter = 0;         // outer diameter (mm)
  double tappitch = 0;         // pitch (mm), negative: from the bottom up
  double tappilot = 0;         // pilot-hole (root) diameter (mm)
  double tapstep = 0;          // thickness cut per pass (mm)
  bool tapauto = false;        // pick the tap by the circle's diameter on conversion
  double slotstep = 0;         // slot step (mm) "ステップ"
  double slotwidth = 0;        // slot cut width (mm) "切削幅"
  double slotextra = 0;        // slitting tool thickness (mm) "ツール厚さ"

  // The values the readers give a missing field.
  static TCUTCONDITION Defaults();

  void SetTapEntry(const TTapEntry& entry);  // the name is cleaned
  TTapEntry GetTapEntry() const;
  // Every way a name enters a condition goes through here.
  void SetTapName(std::string_view name);
  // The fixed tool-record values every reader stores.
  void SetReaderToolRecord();
};

struct TAPERTURE {
  std::int32_t apmode = 1;  // 0 ignore, 1 drill, 2 end mill
  double apsize = 0;        // tool diameter (mm)
};

// Nominal size of aperture n in micrometres.
std::int32_t ApertureSize(int n);

struct TPCBATTR {
  TPCBATTR();  // the defaults of every condition and aperture
  // Pattern, drilled holes, end-milled holes, outline, other figures.
  std::array<TCUTCONDITION, 5> condition;
  std::array<TAPERTURE, 256> aperture;
};

using TCUTCONDITIONS = std::array<TCUTCONDITION, 256>;

// A colour value into a condition: every field parsed or defaulted, then the
// tool record set; displaycolour is left alone.
void ColourValueToCondition(std::string_view value, TCUTCONDITION& condition);
std::string ConditionToColourValue(const TCUTCONDITION& condition);

// The cut types a conversion template gives a colour: -1 (by nesting) to 8,
// the entries of the template dialog's selector.
inline constexpr std::int32_t kTemplateCutTypeMin = -1;
inline constexpr std::int32_t kTemplateCutTypeMax = 8;
// A template's colour value: as ColourValueToCondition, and a cut type outside
// the template's range is a malformed value too (EConvertError), so it never
// reaches a job item.
void TemplateValueToCondition(std::string_view value, TCUTCONDITION& condition);

// "<program folder>/ocdconf/<name>.ini": true when it has the key xyspeed; the
// other values are stored either way.
bool LoadOcdConf(TCUTCONDITION& condition, std::string_view name, std::string& displayname);
// "<program folder>/pcbattr.ini"; a missing file gives the defaults.
bool LoadPcbAttr(TPCBATTR& block);
// Throws EInOutError when the file cannot be written; the old file stays.
void SavePcbAttr(const TPCBATTR& block);

std::string PcbAttrPath();
std::string OcdConfPath(std::string_view name);
