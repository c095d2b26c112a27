// The exported C functions: thin shells over the list and converter classes.
//
// Each one turns its opaque handle back into the class behind it, copies
// records in or out, and lets nothing escape: an allocation failure becomes a
// NULL handle or a false result. Only these functions have default
// visibility; the library is built with everything else hidden.
#include "trazel/trazel.h"

#include <memory>
#include <new>

#include "trazel/convert.h"
#include "trazel/figure.h"
#include "trazel/pcbe.h"
#include "trazel/pcbitem.h"

using namespace trazel;

namespace {

// The handle must hold a PCBDATA pointer, not one to a derived class, since reinterpret_cast
// adjusts nothing. The functions that create a source therefore convert to the base first.
PCBDATA* Src(TRAZELSRC h) { return reinterpret_cast<PCBDATA*>(h); }
FIGUREDATA* Dst(TRAZELDST h) { return reinterpret_cast<FIGUREDATA*>(h); }
CONVERTDATA* Conv(TRAZELCONV h) { return reinterpret_cast<CONVERTDATA*>(h); }

// Compares against both limits rather than taking abs, which would overflow for INT32_MIN.
bool InCoordRange(int32_t v) { return v >= -TRAZEL_COORD_LIMIT && v <= TRAZEL_COORD_LIMIT; }

}  // namespace

extern "C" {

bool Trazel_Convert(TRAZELCONV conv, TRAZELDST dst, TRAZELSRC src, int32_t tool_width_um) {
  if (!conv || !dst || !src) return false;
  // The tool width is passed on unchecked; judging it is left to ConvertTiles.
  return Conv(conv)->ConvertTiles(*Dst(dst), *Src(src), tool_width_um);
}

void Trazel_ConvertCancel(TRAZELCONV conv) {
  if (conv) Conv(conv)->Cancel();
}

TRAZELCONV Trazel_ConvertCreate(int32_t tile_size_um) {
  return reinterpret_cast<TRAZELCONV>(new (std::nothrow) CONVERTDATA(tile_size_um));
}

// Deleting a null pointer does nothing, so the delete functions need no check of their own.
void Trazel_ConvertDelete(TRAZELCONV conv) { delete Conv(conv); }

int32_t Trazel_ConvertProgress(TRAZELCONV conv) { return conv ? Conv(conv)->Progress() : 0; }

bool Trazel_ConvertRunning(TRAZELCONV conv) { return conv && Conv(conv)->Running(); }

TRAZELDST Trazel_CreateDst(void) { return reinterpret_cast<TRAZELDST>(new (std::nothrow) FIGUREDATA()); }

TRAZELSRC Trazel_CreateSrc(void) { return reinterpret_cast<TRAZELSRC>(static_cast<PCBDATA*>(new (std::nothrow) PCBDATA())); }

TRAZELSRC Trazel_CreateSrcFromPCBE(const char* path, int32_t layer) {
  PCBEDATA* data = new (std::nothrow) PCBEDATA(layer);
  if (!data) return nullptr;
  try {
    // With a null path nothing is read. The outcome of the read is not reported, so a caller
    // cannot tell an unreadable file from a layer without items.
    if (path) data->ReadPcbeFile(path);
  } catch (...) {
    // Out of memory: keep what was read; the list stays consistent.
  }
  return reinterpret_cast<TRAZELSRC>(static_cast<PCBDATA*>(data));
}

void Trazel_DeleteDst(TRAZELDST dst) { delete Dst(dst); }

// The object may be a PCBEDATA deleted through its base, which relies on PCBDATA having a virtual
// destructor.
void Trazel_DeleteSrc(TRAZELSRC src) { delete Src(src); }

void Trazel_DstClear(TRAZELDST dst) {
  if (dst) Dst(dst)->Clear();
}

int32_t Trazel_DstGetCount(TRAZELDST dst) { return dst ? Dst(dst)->Count() : 0; }

bool Trazel_DstGetItem(TRAZELDST dst, int32_t index, FIGUREITEMREC* out) {
  if (!dst || !out) return false;
  // out is written only inside the callback, as its last step, so it stays untouched when With
  // does not call it.
  return Dst(dst)->With(index, [out](const FIGUREITEM& f) {
    FIGUREITEMREC rec = *out;  // a line leaves bytes 20 to 47 as they were
    f.GetStart(&rec.x1, &rec.y1);
    f.GetEnd(&rec.x2, &rec.y2);
    if (const auto* arc = dynamic_cast<const FIGUREITEMARC*>(&f)) {
      rec.type = TRAZEL_FIGUREITEMARC;
      arc->GetArc(&rec.cx, &rec.cy, &rec.r, &rec.start_angle, &rec.end_angle);
    } else {
      rec.type = TRAZEL_FIGUREITEMLINE;
    }
    *out = rec;
  });
}

bool Trazel_SrcAddItem(TRAZELSRC src, const PCBITEMREC* item) {
  if (!src || !item) return false;
  // Works on a copy, so the values checked are the values stored.
  const PCBITEMREC rec = *item;
  if (rec.type < TRAZEL_PCBPOINT || rec.type > TRAZEL_PCBLINESQ) return false;
  if (rec.width < 0 || rec.width > TRAZEL_WIDTH_LIMIT) return false;
  // Only tracks have their second point checked; a pad may carry anything in x2 and y2.
  const bool track = rec.type == TRAZEL_PCBLINE || rec.type == TRAZEL_PCBLINESQ;
  if (!InCoordRange(rec.x) || !InCoordRange(rec.y)) return false;
  if (track && (!InCoordRange(rec.x2) || !InCoordRange(rec.y2))) return false;
  PCBDATA& list = *Src(src);
  // Keeps the id below, count plus one, within int32_t.
  if (list.Count() >= INT32_MAX - 1) return false;
  // Ids start at 1, so the item at index i has id i + 1 in a list filled only through this
  // function.
  const int32_t id = list.Count() + 1;
  const int32_t radius = rec.width / 2;
  // Both creating the item and growing the list can run out of memory, and no exception may pass
  // through the C interface. Until AddItem takes the item over, the unique_ptr frees it.
  try {
    std::unique_ptr<PCBITEM> p;
    switch (rec.type) {
      case TRAZEL_PCBPOINT: p = std::make_unique<PCBPOINT>(id, rec.x, rec.y, radius); break;
      case TRAZEL_PCBPOINTSQ: p = std::make_unique<PCBPOINTSQ>(id, rec.x, rec.y, radius); break;
      case TRAZEL_PCBLINE: p = std::make_unique<PCBLINE>(id, rec.x, rec.y, rec.x2, rec.y2, radius); break;
      default: p = std::make_unique<PCBLINESQ>(id, rec.x, rec.y, rec.x2, rec.y2, radius); break;
    }
    list.AddItem(std::move(p));
  } catch (...) {  // out of memory
    return false;
  }
  return true;
}

void Trazel_SrcClear(TRAZELSRC src) {
  if (src) Src(src)->Clear();
}

int32_t Trazel_SrcGetCount(TRAZELSRC src) { return src ? Src(src)->Count() : 0; }

bool Trazel_SrcGetItem(TRAZELSRC src, int32_t index, PCBITEMREC* out) {
  if (!src || !out) return false;
  const PCBDATA& list = *Src(src);
  // Has to come before Item(index), which is called with valid indexes only.
  if (index < 0 || index >= list.Count()) return false;
  const PCBITEM& item = list.Item(index);
  PCBITEMREC rec = *out;  // a pad leaves x2 and y2 as they were
  int32_t radius = 0;
  switch (item.Kind()) {
    case ItemKind::Point:
    case ItemKind::PointSq: {
      // Square pads are read through PCBPOINT, and square-ended tracks below through PCBLINE. Both
      // casts are unchecked and hold only while the square classes derive from the round ones.
      const auto& p = static_cast<const PCBPOINT&>(item);
      p.GetPos(&rec.x, &rec.y);
      p.GetRadius(&radius);
      rec.type = item.Kind() == ItemKind::Point ? TRAZEL_PCBPOINT : TRAZEL_PCBPOINTSQ;
      break;
    }
    case ItemKind::Line:
    case ItemKind::LineSq: {
      const auto& l = static_cast<const PCBLINE&>(item);
      l.GetStart(&rec.x, &rec.y);
      l.GetEnd(&rec.x2, &rec.y2);
      l.GetRadius(&radius);
      rec.type = item.Kind() == ItemKind::Line ? TRAZEL_PCBLINE : TRAZEL_PCBLINESQ;
      break;
    }
    default:
      // Leaves before the copy back, so out is unchanged.
      return false;
  }
  // The stored radius was truncated: a width of 401 was kept as 200 and comes back as 400.
  rec.width = 2 * radius;
  *out = rec;
  return true;
}

}  // extern "C"
