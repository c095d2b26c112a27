/* trazel - PCB pattern conversion library: the interface the operator program
 * links against.
 *
 * A copper pattern (round and square pads, round- and square-ended tracks, all
 * in integer micrometres) goes in item by item; the isolation contours around
 * it come out as lines and arcs. The interface is flat C so that it stays
 * stable across compilers: handles are opaque, records are copied in and out
 * (never shared), and no exception or allocation failure crosses it; those
 * become false results or NULL handles. Both records are packed and their
 * layout is checked below, because their bytes are what the caller stores.
 *
 * Threads: Trazel_Convert blocks its caller. While it runs, only
 * Trazel_ConvertCancel, Trazel_ConvertRunning and Trazel_ConvertProgress may
 * be called on that converter from another thread; Trazel_DstGetCount and
 * Trazel_DstGetItem on its destination are safe too (a reader never sees a
 * half-appended figure).
 */
#ifndef TRAZEL_TRAZEL_H
#define TRAZEL_TRAZEL_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(TRAZEL_BUILD)
#define TRAZEL_API __attribute__((visibility("default")))
#else
#define TRAZEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles, created and deleted only by the library. */
typedef struct TrazelSrc_* TRAZELSRC;   /* source list: the copper items */
typedef struct TrazelDst_* TRAZELDST;   /* destination list: result figures */
typedef struct TrazelConv_* TRAZELCONV; /* converter: tile size, progress, cancel */

/* PCBITEMREC.type */
enum {
  TRAZEL_PCBPOINT = 0,   /* round pad: centre x, y; width = diameter */
  TRAZEL_PCBPOINTSQ = 1, /* square pad: centre x, y; width = side */
  TRAZEL_PCBLINE = 2,    /* round-ended track from (x, y) to (x2, y2) */
  TRAZEL_PCBLINESQ = 3   /* square-ended track */
};

/* FIGUREITEMREC.type */
enum {
  TRAZEL_FIGUREITEMLINE = 0,
  TRAZEL_FIGUREITEMARC = 1
};

#pragma pack(push, 1)
/* One copper item; lengths in micrometres. The library keeps width / 2
 * (truncated), so an odd width comes back one smaller. Pads ignore x2, y2. */
typedef struct PCBITEMREC {
  int32_t type;
  int32_t x;
  int32_t y;
  int32_t x2;
  int32_t y2;
  int32_t width;
} PCBITEMREC;

/* One result figure; lengths in micrometres, angles in radians in
 * [0, 6.2831853). An arc runs counter-clockwise from start_angle to end_angle;
 * a full circle has equal start and end points. For a line only the first 20
 * bytes are written. */
typedef struct FIGUREITEMREC {
  int32_t type;
  int32_t x1;
  int32_t y1;
  int32_t x2;
  int32_t y2;
  int32_t cx;
  int32_t cy;
  int32_t r;
  double start_angle;
  double end_angle;
} FIGUREITEMREC;
#pragma pack(pop)

#ifdef __cplusplus
#define TRAZEL_STATIC_ASSERT static_assert
#else
#define TRAZEL_STATIC_ASSERT _Static_assert
#endif
TRAZEL_STATIC_ASSERT(sizeof(PCBITEMREC) == 24, "PCBITEMREC is 24 bytes");
TRAZEL_STATIC_ASSERT(offsetof(PCBITEMREC, x) == 4, "PCBITEMREC.x");
TRAZEL_STATIC_ASSERT(offsetof(PCBITEMREC, y) == 8, "PCBITEMREC.y");
TRAZEL_STATIC_ASSERT(offsetof(PCBITEMREC, x2) == 12, "PCBITEMREC.x2");
TRAZEL_STATIC_ASSERT(offsetof(PCBITEMREC, y2) == 16, "PCBITEMREC.y2");
TRAZEL_STATIC_ASSERT(offsetof(PCBITEMREC, width) == 20, "PCBITEMREC.width");
TRAZEL_STATIC_ASSERT(sizeof(FIGUREITEMREC) == 48, "FIGUREITEMREC is 48 bytes");
TRAZEL_STATIC_ASSERT(offsetof(FIGUREITEMREC, x1) == 4, "FIGUREITEMREC.x1");
TRAZEL_STATIC_ASSERT(offsetof(FIGUREITEMREC, y1) == 8, "FIGUREITEMREC.y1");
TRAZEL_STATIC_ASSERT(offsetof(FIGUREITEMREC, x2) == 12, "FIGUREITEMREC.x2");
TRAZEL_STATIC_ASSERT(offsetof(FIGUREITEMREC, y2) == 16, "FIGUREITEMREC.y2");
TRAZEL_STATIC_ASSERT(offsetof(FIGUREITEMREC, cx) == 20, "FIGUREITEMREC.cx");
TRAZEL_STATIC_ASSERT(offsetof(FIGUREITEMREC, cy) == 24, "FIGUREITEMREC.cy");
TRAZEL_STATIC_ASSERT(offsetof(FIGUREITEMREC, r) == 28, "FIGUREITEMREC.r");
TRAZEL_STATIC_ASSERT(offsetof(FIGUREITEMREC, start_angle) == 32, "FIGUREITEMREC.start_angle");
TRAZEL_STATIC_ASSERT(offsetof(FIGUREITEMREC, end_angle) == 40, "FIGUREITEMREC.end_angle");
#undef TRAZEL_STATIC_ASSERT

/* Largest accepted magnitude of a coordinate (1 km) and largest accepted
 * item or tool width (200 m), in micrometres; records beyond them are refused
 * so that no derived coordinate can overflow. */
#define TRAZEL_COORD_LIMIT 1000000000
#define TRAZEL_WIDTH_LIMIT 200000000

/* Runs a whole conversion on the calling thread, appending figures to dst
 * (never clearing it). True when it finished or was cancelled; false, with
 * nothing appended, when the tool width is outside -1 .. TRAZEL_WIDTH_LIMIT,
 * the tile size is above about a metre, or the board needs more item tiles
 * than memory allows for that tile size (millions); false too when memory
 * ran out midway. */
TRAZEL_API bool Trazel_Convert(TRAZELCONV conv, TRAZELDST dst, TRAZELSRC src, int32_t tool_width_um);
TRAZEL_API void Trazel_ConvertCancel(TRAZELCONV conv);
/* Tile size in micrometres; 0 or less selects 10000. */
TRAZEL_API TRAZELCONV Trazel_ConvertCreate(int32_t tile_size_um);
TRAZEL_API void Trazel_ConvertDelete(TRAZELCONV conv);
/* 0 to 100; 100 only after a complete run. */
TRAZEL_API int32_t Trazel_ConvertProgress(TRAZELCONV conv);
TRAZEL_API bool Trazel_ConvertRunning(TRAZELCONV conv);
TRAZEL_API TRAZELDST Trazel_CreateDst(void);
TRAZEL_API TRAZELSRC Trazel_CreateSrc(void);
/* The items of one layer of a PCBE text file; an unreadable file gives an
 * empty list. path is UTF-8. */
TRAZEL_API TRAZELSRC Trazel_CreateSrcFromPCBE(const char* path, int32_t layer);
TRAZEL_API void Trazel_DeleteDst(TRAZELDST dst);
TRAZEL_API void Trazel_DeleteSrc(TRAZELSRC src);
TRAZEL_API void Trazel_DstClear(TRAZELDST dst);
TRAZEL_API int32_t Trazel_DstGetCount(TRAZELDST dst);
/* False, out untouched, when index is outside 0 .. count - 1. */
TRAZEL_API bool Trazel_DstGetItem(TRAZELDST dst, int32_t index, FIGUREITEMREC* out);
/* False and nothing added when the type is not 0 to 3, the width is negative
 * or beyond TRAZEL_WIDTH_LIMIT, or a coordinate is beyond TRAZEL_COORD_LIMIT. */
TRAZEL_API bool Trazel_SrcAddItem(TRAZELSRC src, const PCBITEMREC* item);
TRAZEL_API void Trazel_SrcClear(TRAZELSRC src);
TRAZEL_API int32_t Trazel_SrcGetCount(TRAZELSRC src);
/* False, out untouched, when index is outside 0 .. count - 1. Pads leave x2
 * and y2 of out as they were. */
TRAZEL_API bool Trazel_SrcGetItem(TRAZELSRC src, int32_t index, PCBITEMREC* out);

#ifdef __cplusplus
}
#endif

#endif /* TRAZEL_TRAZEL_H */
