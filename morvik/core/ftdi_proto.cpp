// ftdi_proto - the USB controller's byte protocol: the value codec, the
// stream-word packing, the command builders, the reply framing, the D2XX
// library and the choice and opening of the controller.
//
// Everything here but the device calls is pure and is what the golden-frame
// tests and the fuzz target hold to. A frame on the receive side never
// grows past its code's fixed length, which is at most 51 bytes, so the
// framing needs no allocation and no bound but that table.
#include <cstring>

#include "morvik/core/debuglog.h"
#include "morvik/core/ftdi.h"
#include "morvik/core/ftdi_internal.h"
#include "platform/ftd2xx/ftd2xx.h"

namespace {

// One row per request kind; a kind is used directly as an index into kRequests.
struct RequestInfo {
  const char* name;
  const char* lock;
  std::uint8_t code;
};

// Stringizing one token for both strings keeps a request's name and its lock name from drifting
// apart.
#define FTDI_REQ(name, code) {#name, #name "_Lock", code}
// Rows stand in order of kind, not of code (0xE9 comes before 0xE8). Moving a row would make a
// kind send another command, and the compiler would not notice.
const RequestInfo kRequests[FTDI_REQUEST_COUNT] = {
    FTDI_REQ(nReqStreamInfo, 0x00),     FTDI_REQ(nReqVersion, 0xD4),       FTDI_REQ(nReqStatus, 0xC0),
    FTDI_REQ(nReqAxisConf, 0xD5),       FTDI_REQ(nReqPortConfAll, 0xDC),   FTDI_REQ(nReqAlarmConf, 0xC8),
    FTDI_REQ(nReqPwmConf, 0xC7),        FTDI_REQ(nReqStop, 0xC2),          FTDI_REQ(nReqStart, 0xC1),
    FTDI_REQ(nReqAlarmMask, 0xC9),      FTDI_REQ(nReqInputInvert, 0xC5),   FTDI_REQ(nReqLimitDirInvert, 0xCA),
    FTDI_REQ(nReqClrEmg, 0xCD),         FTDI_REQ(nReqSetEmg, 0xCE),        FTDI_REQ(nReqGetRaw, 0xCF),
    FTDI_REQ(nReqGetLastDir, 0xEA),     FTDI_REQ(nReqGetPos, 0xD0),        FTDI_REQ(nReqSetPos, 0xD1),
    FTDI_REQ(nReqPwmDuty, 0xC6),        FTDI_REQ(nReqRemoteStart, 0xD6),   FTDI_REQ(nReqRemoteStartTouch, 0xD7),
    FTDI_REQ(nReqRemoteStop, 0xD8),     FTDI_REQ(nReqRemoteCheck, 0xD9),   FTDI_REQ(nReqRemoteMove, 0xDA),
    FTDI_REQ(nReqRemoteEnable, 0xDB),   FTDI_REQ(nReqOutPort, 0xE1),       FTDI_REQ(nReqSetFreq, 0xE2),
    FTDI_REQ(nReqWriteConfig, 0xE3),    FTDI_REQ(nReqGetAlloc, 0xE4),      FTDI_REQ(nReqRemoteGetTouch, 0xE5),
    FTDI_REQ(nReqRemoteGetKey, 0xE6),   FTDI_REQ(nReqRemoteDisp, 0xE7),    FTDI_REQ(nReqRemoteItem, 0xE9),
    FTDI_REQ(nReqRemoteLed, 0xE8),
};
#undef FTDI_REQ

// The D2XX functions, bound by name when the library loads.
struct Library {
  void* handle = nullptr;
  // The pointer types come from the D2XX header through decltype, so calls through them are
  // checked against the declared signatures.
  decltype(&FT_OpenEx) OpenEx = nullptr;
  decltype(&FT_Close) Close = nullptr;
  decltype(&FT_Read) Read = nullptr;
  decltype(&FT_Write) Write = nullptr;
  decltype(&FT_Purge) Purge = nullptr;
  decltype(&FT_GetStatus) GetStatus = nullptr;
  decltype(&FT_CreateDeviceInfoList) CreateDeviceInfoList = nullptr;
  decltype(&FT_ListDevices) ListDevices = nullptr;
  decltype(&FT_SetLatencyTimer) SetLatencyTimer = nullptr;
  decltype(&FT_SetBitMode) SetBitMode = nullptr;
  decltype(&FT_ResetDevice) ResetDevice = nullptr;
};
// A null handle means not loaded. ftdi_load_library keeps all the pointers or none, so a non-null
// handle after it returns means every call is bound.
Library g_lib;

template <typename Fn>
bool bind(Fn& fn, const char* name) {
  // The cast takes its type from the field passed in, so nothing checks that the name belongs to
  // that field; the two must be kept in step at each call.
  fn = reinterpret_cast<Fn>(ftd2xx::get_proc(g_lib.handle, name));
  if (!fn) DebugPrint("ftdi_load_library: %s not found\n", name);
  return fn != nullptr;
}

// A device that takes no byte this many times in a row is taken as gone.
constexpr int kZeroWriteLimit = 100;

}  // namespace

const char* ftdi_request_name(int kind) {
  return kind >= 0 && kind < FTDI_REQUEST_COUNT ? kRequests[kind].name : "unknown";
}
const char* ftdi_lock_name(int kind) {
  return kind >= 0 && kind < FTDI_REQUEST_COUNT ? kRequests[kind].lock : "unknown";
}
// An out-of-range kind gives 0, which is also the code of nReqStreamInfo, so 0 alone does not
// prove a bad kind.
std::uint8_t ftdi_request_code(int kind) {
  return kind >= 0 && kind < FTDI_REQUEST_COUNT ? kRequests[kind].code : 0;
}

// ---- codec ------------------------------------------------------------------

void ftdi_put_u32(std::uint8_t out[5], std::uint32_t v) {
  // 32 bits go out as 4 + 7 + 7 + 7 + 7, highest first. Each byte stays below 0x80, so a value
  // byte can't look like a code byte to the framer. For example, 300 becomes 0, 0, 0, 2, 44.
  out[0] = static_cast<std::uint8_t>((v >> 28) & 0x0F);
  out[1] = static_cast<std::uint8_t>((v >> 21) & 0x7F);
  out[2] = static_cast<std::uint8_t>((v >> 14) & 0x7F);
  out[3] = static_cast<std::uint8_t>((v >> 7) & 0x7F);
  out[4] = static_cast<std::uint8_t>(v & 0x7F);
}

// Inverse of ftdi_put_u32: 0, 0, 0, 2, 44 gives 2 * 128 + 44 = 300. The first byte needs no mask,
// since the shift by 28 pushes its upper four bits out of the word.
std::uint32_t ftdi_get_u32(const std::uint8_t in[5]) {
  return (std::uint32_t{in[0]} << 28) | (std::uint32_t{in[1] & 0x7Fu} << 21) |
         (std::uint32_t{in[2] & 0x7Fu} << 14) | (std::uint32_t{in[3] & 0x7Fu} << 7) | (in[4] & 0x7Fu);
}

// Lengths count the code byte, and value replies are 1 + 5 * n: 51 holds ten values, 36 seven, 31
// six and 6 one. 0 marks a code that is not known.
int ftdi_reply_length(std::uint8_t code) {
  switch (code) {
    case 0xC0: return 51;
    case 0xC1: case 0xCF: case 0xD4: case 0xD9: case 0xE4: case 0xE6: return 6;
    case 0xD0: return 31;
    case 0xE5: return 36;
    case 0xE3: case 0xEA: return 2;
    case 0xC2: case 0xC5: case 0xC6: case 0xC7: case 0xC8: case 0xC9: case 0xCA: case 0xCD: case 0xCE:
    case 0xD1: case 0xD5: case 0xD6: case 0xD7: case 0xD8: case 0xDA: case 0xDB: case 0xDC: case 0xE1:
    case 0xE2: case 0xE7: case 0xE8: case 0xE9:
      return 1;
    default: return 0;
  }
}

void ftdi_pack_word(std::uint32_t w, std::uint8_t out[2]) {
  // Bits 24 to 27 of the word land in bits 1 to 4, and bit 7 lands in bit 0. The first byte is
  // 0x80 to 0x9F and the second is below 0x40, which tells the two apart and keeps both below the
  // command codes. 0x05000083 packs to 0x8B, 0x03; other bits of the word are dropped.
  out[0] = static_cast<std::uint8_t>(0x80 | ((w >> 23) & 0x1E) | ((w >> 7) & 1));
  out[1] = static_cast<std::uint8_t>(w & 0x3F);
}

// ---- builders ------------------------------------------------------------------

FtdiFrame ftdi_build(std::uint8_t code, const std::uint32_t* values, int count) {
  FtdiFrame f{};
  f.bytes[0] = code;
  f.length = 1;
  // Values that would not fit whole in the frame are left out silently; the length shows how many
  // went in.
  for (int i = 0; i < count && f.length + 5 <= int(sizeof f.bytes); ++i) {
    ftdi_put_u32(f.bytes + f.length, values[i]);
    f.length += 5;
  }
  return f;
}

FtdiFrame ftdi_build_axisconf(int axis, const AxisAttribute& a) {
  // The axis number shares its word with four flags in the top bits. Axis 2 with LMTENA and AXISEN
  // set gives 0xA0000002.
  const std::uint32_t word = (static_cast<std::uint32_t>(axis) & 0x0FFFFFFFu) | (a.LMTENA ? 0x80000000u : 0) |
                             (a.MANREV ? 0x40000000u : 0) | (a.AXISEN ? 0x20000000u : 0) |
                             (a.DRV2P ? 0x10000000u : 0);
  // The order here is the order on the wire. Signed limits travel as their two's complement bits,
  // and the full frame takes 1 + 15 * 5 = 76 bytes.
  const std::uint32_t v[15] = {word,     static_cast<std::uint32_t>(a.LMTMIN), static_cast<std::uint32_t>(a.LMTMAX),
                               a.physical, a.logical, a.FRQSTA, a.FRQACC, a.FRQSTP, a.FRQDAC, a.FRQREM,
                               a.FRQSLW,   a.FRQSEK,  a.FRQAUT, a.FRQTOP, a.BCKLSH};
  return ftdi_build(0xD5, v, 15);
}

FtdiFrame ftdi_build_portconfall(const std::uint32_t inputs[32], const std::uint32_t outputs[32]) {
  FtdiFrame f{};
  f.bytes[0] = 0xDC;
  // Repacks one port entry into a single byte, moving the enabled and inverted flags to bits 6 and
  // 5 beside the pin.
  auto entry = [](std::uint32_t e) {
    return static_cast<std::uint8_t>(((e & SIG_ENABLED) ? 0x40 : 0) | ((e & SIG_INVERTED) ? 0x20 : 0) |
                                     (e & SIG_PIN_MASK));
  };
  // Inputs fill bytes 1 to 32 and outputs 33 to 64, which with the code makes 65.
  for (int i = 0; i < 32; ++i) {
    f.bytes[1 + i] = entry(inputs[i]);
    f.bytes[33 + i] = entry(outputs[i]);
  }
  f.length = 65;
  return f;
}

FtdiFrame ftdi_build_outport(std::uint32_t output, std::uint32_t value) {
  FtdiFrame f{};
  f.bytes[0] = 0xE1;
  // The output number wraps at 64 to leave bit 6 free for the level: output 70 with a nonzero
  // value gives 6 | 0x40 = 0x46.
  f.bytes[1] = static_cast<std::uint8_t>((output % 64) | (value ? 0x40 : 0));
  f.length = 2;
  return f;
}

FtdiFrame ftdi_build_limitinvert(bool invert) {
  FtdiFrame f{};
  f.bytes[0] = 0xCA;
  f.bytes[1] = invert ? 1 : 0;
  f.length = 2;
  return f;
}

// A line of 0 or more builds the 0xE7 form with a line byte, 34 bytes long; a negative line builds
// the 0xE9 form without it, 33 bytes long.
FtdiFrame ftdi_build_text(int line, const char* text) {
  FtdiFrame f{};
  f.bytes[0] = line >= 0 ? 0xE7 : 0xE9;
  f.length = 1;
  if (line >= 0) f.bytes[f.length++] = static_cast<std::uint8_t>(line & 0x7F);
  // Null text counts as already ended, so it sends 32 zero bytes.
  bool ended = text == nullptr;
  // The text field has a fixed width: short text is zero-filled without reading past its
  // terminator, and longer text is cut at 32 characters with no terminator sent.
  for (int i = 0; i < 32; ++i) {
    std::uint8_t b = 0;
    if (!ended) {
      if (text[i] == '\0') ended = true;
      else b = static_cast<std::uint8_t>(text[i] & 0x7F);
    }
    f.bytes[f.length++] = b;
  }
  return f;
}

FtdiFrame ftdi_build_led(std::uint32_t led, std::uint32_t state) {
  FtdiFrame f{};
  f.bytes[0] = 0xE8;
  f.bytes[1] = static_cast<std::uint8_t>(led & 0x7F);
  f.bytes[2] = static_cast<std::uint8_t>(state & 0x7F);
  f.length = 3;
  return f;
}

FtdiFrame ftdi_build_lastdir(int axis) {
  FtdiFrame f{};
  f.bytes[0] = 0xEA;
  f.bytes[1] = static_cast<std::uint8_t>(axis & 0x7F);
  f.length = 2;
  return f;
}

bool ftdi_touch_mask(int axis, int amount, bool slow, std::uint32_t* mask) {
  if (axis < 0 || axis > 3) return false;
  // Each axis owns two bits, the even one for minus and the odd one for plus, with an amount of 0
  // counting as plus. Axis 1, amount -5, slow gives 0x4 | 0x80000000 = 0x80000004.
  std::uint32_t m = amount >= 0 ? 1u << (2 * axis + 1) : 1u << (2 * axis);
  if (slow) m |= 0x80000000u;
  // The mask may be null when only the axis check is wanted; a refused axis leaves it unwritten.
  if (mask) *mask = m;
  return true;
}

// ---- receive framing ------------------------------------------------------------

void ftdi_framer_reset(FtdiFramer& f) {
  // With want at 0 the framer is between frames and drops payload bytes until a code byte comes.
  f.count = 0;
  f.want = 0;
}

bool ftdi_framer_feed(FtdiFramer& f, std::uint8_t b) {
  // A code byte starts a new frame even in the middle of another, so after lost bytes the framer
  // recovers at the next reply.
  if (b >= 0xC0) {
    f.bytes[0] = b;
    f.count = 1;
    f.want = ftdi_reply_length(b);
    // Unknown codes have length 0 and are also reported as complete one-byte frames, so the caller
    // sees them too.
    if (f.want <= 1) {
      f.want = 0;
      return true;  // complete at its first byte
    }
    return false;
  }
  // Bytes 0x80 to 0xBF are skipped without disturbing a frame in progress, and payload with no
  // frame open is dropped.
  if (b >= 0x80 || f.want == 0) return false;
  f.bytes[f.count++] = b;
  if (f.count < f.want) return false;
  // Only want is cleared. The bytes and count stay valid for the caller until the next code byte
  // overwrites them.
  f.want = 0;
  return true;
}

// Returns how many results were written and leaves the others untouched, so the caller must not
// read past that count. A reply of a code byte alone gives 0, except for the two codes handled
// first.
int ftdi_decode_reply(const std::uint8_t* frame, int length, std::uint32_t results[10]) {
  if (!frame || length < 1) return 0;
  const std::uint8_t code = frame[0];
  if (code == 0xE3) {  // stored flag: bit 0 clear = stored
    results[0] = length >= 2 ? ((frame[1] & 1) ? 0u : 1u) : 0u;
    return 1;
  }
  if (code == 0xEA) {  // 7-bit two's complement
    // 0x7F decodes to 127 - 128 = -1 and 0x3F to 63. The result is stored unsigned, so -1 reads
    // back as 0xFFFFFFFF until cast to signed.
    const std::int32_t d = length >= 2 ? ((frame[1] & 0x40) ? std::int32_t(frame[1] & 0x7F) - 128 : frame[1]) : 0;
    results[0] = static_cast<std::uint32_t>(d);
    return 1;
  }
  int n = 0;
  // A trailing piece shorter than five bytes is ignored.
  for (int at = 1; at + 5 <= length && n < 10; at += 5) results[n++] = ftdi_get_u32(frame + at);
  return n;
}

// ---- the library and the device ------------------------------------------------

bool ftdi_load_library() {
  if (g_lib.handle) return true;
  g_lib.handle = ftd2xx::load_library("FTD2XX.DLL");
  if (!g_lib.handle) {
    DebugPrint("ftdi_load_library: can not load FTD2XX.DLL\n");
    return false;
  }
  // A library without one of these calls would fail far from here; it is
  // refused at once instead.
  bool ok = bind(g_lib.OpenEx, "FT_OpenEx");
  // The bind stands left of && so that it runs even after an earlier failure and every missing
  // name gets logged.
  ok = bind(g_lib.Close, "FT_Close") && ok;
  ok = bind(g_lib.Read, "FT_Read") && ok;
  ok = bind(g_lib.Write, "FT_Write") && ok;
  ok = bind(g_lib.Purge, "FT_Purge") && ok;
  ok = bind(g_lib.GetStatus, "FT_GetStatus") && ok;
  ok = bind(g_lib.CreateDeviceInfoList, "FT_CreateDeviceInfoList") && ok;
  ok = bind(g_lib.ListDevices, "FT_ListDevices") && ok;
  ok = bind(g_lib.SetLatencyTimer, "FT_SetLatencyTimer") && ok;
  ok = bind(g_lib.SetBitMode, "FT_SetBitMode") && ok;
  ok = bind(g_lib.ResetDevice, "FT_ResetDevice") && ok;
  // Dropping a partly bound library lets later code test the handle alone.
  if (!ok) ftdi_free_library();
  return ok;
}

// Close the device first: this clears the Close pointer, after which ftdi_close_device can only
// forget the handle.
void ftdi_free_library() {
  if (g_lib.handle) ftd2xx::free_library(g_lib.handle);
  g_lib = Library{};
}

// Opens nothing itself; it looks for the controller and yields its location, which
// ftdi_open_device then opens. The output is written only when one is found.
bool ftdi_open(std::uint32_t* location) {
  if (!g_lib.handle) return false;
  std::uint32_t count = 0;
  if (g_lib.CreateDeviceInfoList(&count) != FT_OK) {
    DebugPrint("ftdi_open: FT_CreateDeviceInfoList error\n");
    return false;
  }
  bool found = false;
  std::uint32_t chosen = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // With FT_LIST_BY_INDEX, D2XX takes the index itself in the pointer argument, not the address
    // of one.
    void* index = reinterpret_cast<void*>(static_cast<std::uintptr_t>(i));
    std::uint32_t loc = 0;
    char serial[64] = {}, description[64] = {};
    // A failed query ends the search with false, even when an earlier device already matched.
    if (g_lib.ListDevices(index, &loc, FT_LIST_BY_INDEX | FT_OPEN_BY_LOCATION) != FT_OK) {
      DebugPrint("ftdi_open: FT_ListDevice(%d, location) error\n", int(i));
      return false;
    }
    if (g_lib.ListDevices(index, serial, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER) != FT_OK) {
      DebugPrint("ftdi_open: FT_ListDevice(%d, serial) error\n", int(i));
      return false;
    }
    if (g_lib.ListDevices(index, description, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION) != FT_OK) {
      DebugPrint("ftdi_open: FT_ListDevice(%d, description) error\n", int(i));
      return false;
    }
    serial[63] = description[63] = '\0';
    DebugPrint("ftdi_open: %d = %08x, %s, %s\n", int(i), loc, serial, description);
    // Compares only the prefix, without the terminator, so a description with a suffix still
    // matches.
    if (std::strncmp(description, FTDI_DESCRIPTION, sizeof FTDI_DESCRIPTION - 1) == 0) {
      DebugPrint("ftdi_open: motor controller found\n");
      // The first match wins; the loop goes on so that the remaining devices are still logged.
      if (!found) chosen = loc;
      found = true;
    }
  }
  if (found && location) *location = chosen;
  return found;
}

bool ftdi_open_device() {
  FtdiState& s = ftdi_state();
  // The handle stays null until the setup is done, so polling and writing do nothing on a
  // half-configured device.
  s.handle.store(nullptr);
  std::uint32_t location = 0;
  if (!ftdi_open(&location)) return false;
  FT_HANDLE h = nullptr;
  if (g_lib.OpenEx(reinterpret_cast<void*>(static_cast<std::uintptr_t>(location)), FT_OPEN_BY_LOCATION, &h) !=
      FT_OK) {
    DebugPrint("ftdi_open: FT_OpenEx(%08x, FT_OPEN_BY_LOCATION) error\n", location);
    return false;
  }
  g_lib.ResetDevice(h);
  // Shortens the chip's latency timer to 2 ms, so short replies are not held back waiting for a
  // fuller USB packet.
  g_lib.SetLatencyTimer(h, 2);
  g_lib.SetBitMode(h, 0, 0);
  // Part of a reply from an earlier session must not be joined to the first bytes of this one.
  ftdi_framer_reset(s.framer);
  s.handle.store(h);
  return true;
}

void ftdi_close_device() {
  FtdiState& s = ftdi_state();
  // The exchange hands the handle to one caller only, so overlapping closes call Close once.
  // Requests are aborted after the handle is gone, and also when no device was open.
  FT_HANDLE h = s.handle.exchange(nullptr);
  if (h && g_lib.Close) g_lib.Close(h);
  ftdi_abort_requests();
}

bool ftdi_device_open() { return ftdi_state().handle.load() != nullptr; }

// Returns 0 once every byte is accepted, otherwise -1; on failure part of the data may already
// have gone out.
int ftdi_write(const void* bytes, std::uint32_t count) {
  FT_HANDLE h = ftdi_state().handle.load();
  if (!h || !g_lib.Write) return -1;
  const std::uint8_t* p = static_cast<const std::uint8_t*>(bytes);
  int idle = 0;
  while (count > 0) {
    std::uint32_t written = 0;
    if (g_lib.Write(h, p, count, &written) != FT_OK) {
      DebugPrint("ftdi_write: FT_Write error\n");
      return -1;
    }
    if (written == 0) {
      // Counts only consecutive empty writes, since any progress sets it back to 0. There is no
      // pause between tries.
      if (++idle >= kZeroWriteLimit) {
        DebugPrint("ftdi_write: the device takes nothing (%u bytes left)\n", count);
        return -1;
      }
      continue;
    }
    idle = 0;
    // Keeps the unsigned count from wrapping below zero if more is reported than was asked for.
    if (written > count) written = count;
    p += written;
    count -= written;
  }
  return 0;
}

// Makes at most one read of 256 bytes per call and leaves the rest for the next. A reply split
// between calls is joined through the framer kept in the shared state.
void ftdi_polling() {
  FtdiState& s = ftdi_state();
  FT_HANDLE h = s.handle.load();
  if (!h) return;
  std::uint32_t rx = 0, tx = 0, ev = 0;
  // A failed status query closes the device and so aborts the requests, while a failed read below
  // only gives up this round.
  if (g_lib.GetStatus(h, &rx, &tx, &ev) != FT_OK) {
    DebugPrint("ftdi_polling: device lost\n");
    ftdi_close_device();
    return;
  }
  if (rx == 0) return;
  std::uint8_t buf[256];
  std::uint32_t got = 0;
  if (g_lib.Read(h, buf, rx < sizeof buf ? rx : sizeof buf, &got) != FT_OK) {
    DebugPrint("ftdi_polling: FT_Read error\n");
    return;
  }
  if (got > sizeof buf) got = sizeof buf;
  for (std::uint32_t i = 0; i < got; ++i) {
    if (!ftdi_framer_feed(s.framer, buf[i])) continue;
    // Must run before the next byte is fed, because the following frame reuses the same buffer.
    ftdi_dispatch_reply(s.framer.bytes, s.framer.count);
  }
}

void ftdi_clear_stream() {
  FtdiState& s = ftdi_state();
  FT_HANDLE h = s.handle.load();
  if (!h) return;
  // Unsent stream data is purged first, or the clear command would queue behind it.
  g_lib.Purge(h, FT_PURGE_TX);
  ftdi_framer_reset(s.framer);
  const std::uint8_t code = FTDI_CLEAR_STREAM;
  // If even this one byte can't be written, the device is treated as lost and closed.
  if (ftdi_write(&code, 1) != 0) ftdi_close_device();
}
