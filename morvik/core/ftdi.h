// ftdi - the USB back end: a motor controller on an FTDI USB chip, spoken to
// through the D2XX library with a byte protocol of its own.
//
// On the wire a byte 0xC0-0xFF starts a command or reply frame, 0x00-0x7F
// is payload, and 0x80-0xBF starts a two-byte stream word; 32-bit values
// travel as five 7-bit groups, most significant first. Every command is
// answered by a reply frame of a fixed length that starts with the same
// code. The stream word carries pulse-word bits 0-5, 7 and 24-27 only:
// outputs and the spindle are set by commands, and A's step bit does not
// travel (the format is the controller's, and the controller is not ours to
// change).
//
// One drive thread lives from open to close: it waits for the controller,
// opens it, and then alternates between an idle loop (status and pendant
// keys) and a run loop (pulse words streamed against the free space the
// controller reports). It is the only writer of the device. Other threads
// raise requests: each request kind has a flag (idle, requested, sent,
// aborted), a named lock that admits one caller at a time, and a reply
// handler that stores the reply's values and clears the flag. A request the
// thread cannot carry out because the device went away ends aborted, which
// its caller reads as a failure, never as a reply.
#pragma once

#include <cstddef>
#include <cstdint>

#include "morvik/core/axisconfig.h"
#include "morvik/core/backend.h"

// ---- request kinds, in the order pending requests are sent ----------------

enum FtdiRequest : int {
  nReqStreamInfo, nReqVersion, nReqStatus, nReqAxisConf, nReqPortConfAll, nReqAlarmConf, nReqPwmConf,
  nReqStop, nReqStart, nReqAlarmMask, nReqInputInvert, nReqLimitDirInvert, nReqClrEmg, nReqSetEmg,
  nReqGetRaw, nReqGetLastDir, nReqGetPos, nReqSetPos, nReqPwmDuty, nReqRemoteStart, nReqRemoteStartTouch,
  nReqRemoteStop, nReqRemoteCheck, nReqRemoteMove, nReqRemoteEnable, nReqOutPort, nReqSetFreq,
  nReqWriteConfig, nReqGetAlloc, nReqRemoteGetTouch, nReqRemoteGetKey, nReqRemoteDisp, nReqRemoteItem,
  nReqRemoteLed, FTDI_REQUEST_COUNT
};

// The request's name as the log shows it ("nReqStatus"), its lock's name
// ("nReqStatus_Lock"), and its command code (0 for stream info, which the
// drive thread answers itself).
const char* ftdi_request_name(int kind);
const char* ftdi_lock_name(int kind);
std::uint8_t ftdi_request_code(int kind);

// ---- the byte protocol (pure) ----------------------------------------------

constexpr char FTDI_DESCRIPTION[] = "Velmiro";
constexpr std::uint32_t FTDI_MAX_WORDS = 250000;  // per write
constexpr std::uint8_t FTDI_CLEAR_STREAM = 0xD2;

void ftdi_put_u32(std::uint8_t out[5], std::uint32_t value);
std::uint32_t ftdi_get_u32(const std::uint8_t in[5]);
// Total reply length of a code (code byte included), 0 for a code with no
// reply.
int ftdi_reply_length(std::uint8_t code);
void ftdi_pack_word(std::uint32_t word, std::uint8_t out[2]);

// One command as it goes out.
struct FtdiFrame {
  std::uint8_t bytes[80];
  int length;
};
FtdiFrame ftdi_build(std::uint8_t code, const std::uint32_t* values = nullptr, int count = 0);
FtdiFrame ftdi_build_axisconf(int axis, const AxisAttribute& a);
FtdiFrame ftdi_build_portconfall(const std::uint32_t inputs[32], const std::uint32_t outputs[32]);
FtdiFrame ftdi_build_outport(std::uint32_t output, std::uint32_t value);
FtdiFrame ftdi_build_limitinvert(bool invert);
// 0xE7 with line >= 0, 0xE9 with line < 0: the text's first 32 bytes, 7 bits
// each, zero from its end on; a null text sends zeros.
FtdiFrame ftdi_build_text(int line, const char* text);
FtdiFrame ftdi_build_led(std::uint32_t led, std::uint32_t state);
FtdiFrame ftdi_build_lastdir(int axis);
// The direction mask of a probing move; false for an axis above 3.
bool ftdi_touch_mask(int axis, int amount, bool slow, std::uint32_t* mask);

// The receive side's framing: a code byte opens a frame (dropping one left
// open), payload appends, a frame of its code's length is complete. Bytes
// 0x80-0xBF and payload with no frame open are dropped; a code with no
// length completes at once.
struct FtdiFramer {
  std::uint8_t bytes[64];
  int count = 0;
  int want = 0;  // 0: no frame open
};
void ftdi_framer_reset(FtdiFramer& f);
// True when this byte completed a frame (then f.bytes[0..count) holds it).
bool ftdi_framer_feed(FtdiFramer& f, std::uint8_t byte);
// The values a reply carries into the request's result words: the count.
int ftdi_decode_reply(const std::uint8_t* frame, int length, std::uint32_t results[10]);

// ---- the library and the device --------------------------------------------

bool ftdi_load_library();
void ftdi_free_library();
// The location of the first device whose description begins with
// "Velmiro".
bool ftdi_open(std::uint32_t* location);
bool ftdi_open_device();
void ftdi_close_device();
bool ftdi_device_open();
// Hands every byte to FT_Write; 0, or -1 on a failed write or when the
// device takes nothing for a while.
int ftdi_write(const void* bytes, std::uint32_t count);
void ftdi_polling();  // one receive step
void ftdi_clear_stream();

// ---- slots of the USB BackendTable -----------------------------------------

int ftdi_open_backend(std::uint32_t word);
void ftdi_close_backend();
int ftdi_start(std::uint32_t mode);  // 0 normal, 1 pendant
int ftdi_stop();
bool ftdi_outport(std::uint32_t output, std::uint32_t value);
bool ftdi_suspend();
bool ftdi_resume();
bool ftdi_setemg();
bool ftdi_clremg(std::uint32_t mask);
bool ftdi_get_position(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t* a);
bool ftdi_setposition(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t a);
bool ftdi_is_running();
bool ftdi_set_fast_timing(bool fast);
bool ftdi_alarmmask(std::uint32_t mask);
bool ftdi_inputinvert(std::uint32_t mask);
bool ftdi_limitinvert(bool invert);
bool ftdi_spindle(bool enable, bool reverse, std::uint32_t rpm);
bool ftdi_set_touch(std::uint32_t bits);
bool ftdi_remote_get_touch(std::uint32_t* trigger, std::int32_t* x, std::int32_t* y, std::int32_t* z,
                           std::int32_t* a, std::int32_t* b, std::int32_t* c);
bool ftdi_get_raw(std::uint32_t* bits);
bool ftdi_get_stream_info(std::uint32_t* rate_hz, std::uint32_t* size, std::uint32_t* free_words);
bool ftdi_remotemove(std::uint32_t word);
bool ftdi_remotestop();
bool ftdi_remoteenable(std::uint32_t word);
bool ftdi_remotecheck(std::uint32_t* value);
bool ftdi_remote_get_key(std::uint32_t* keys);
bool ftdi_touch(int axis, int amount, bool slow, bool limit, std::int32_t distance_cnt);
bool ftdi_touch_end();
bool ftdi_remote_led(std::uint32_t led, std::uint32_t state);
bool ftdi_remote_disp(std::uint32_t line, const char* text);
bool ftdi_remote_item(const char* text);
bool ftdi_get_last_dir(int axis, std::int32_t* direction);

const BackendTable& ftdi_backend_table();

// ---- used by the back end itself --------------------------------------------

bool ftdi_remotestart();
bool ftdi_start_stream();
bool ftdi_stop_stream();
bool ftdi_get_alloc(std::uint32_t* words);
bool ftdi_version(std::uint32_t* version);
bool ftdi_get_status(std::uint32_t* free_words, std::uint32_t* inputs, std::uint32_t* latched,
                     std::uint32_t* alarm, std::int32_t pos[4]);
bool ftdi_pwmduty(std::uint32_t high_ticks);
bool ftdi_setfreq(std::uint32_t khz);
bool ftdi_pwmconf(std::uint32_t period, std::uint32_t bit);
bool ftdi_alarmconf(std::uint32_t mask, std::uint32_t word);
bool ftdi_portconfall(const std::uint32_t inputs[32], const std::uint32_t outputs[32]);
bool ftdi_axisconf(int axis, const AxisAttribute& a);
bool ftdi_writeconfig(std::uint32_t* stored);
bool ftdi_remotestarttouch(std::uint32_t touch_bits, std::uint32_t direction_mask, std::uint32_t limit,
                           std::uint32_t distance);
bool ftdi_remotestop_wait();
bool ftdi_setup();
void ftdi_poll_keys();
bool ftdi_send_key(std::uint16_t key, std::uint8_t modifiers);

// 1 stored, 0 refused or failed; 1 at once when DRIVER is not USB.
int FtdiConfigApplyToDevice(const HardwareConfig& record);
bool FtdiWriteAxisConfig(const StageAttribute& stage);

// The request handshake (see the file comment).
bool ftdi_lock_func(int kind);
void ftdi_unlock_func(int kind);
bool ftdi_wait(int kind);
bool ftdi_wait_with_poll(int kind);
// Builds nothing: frame is the command to send; results get up to 10
// values. named_lock false for the set-position command, which takes none.
bool ftdi_request(int kind, const FtdiFrame& frame, std::uint32_t results[10] = nullptr, bool named_lock = true);

// ---- for tests and the benchmark --------------------------------------------

using FtdiWordSource = std::uint32_t (*)(std::uint32_t inputs, std::uint32_t alarm_bits);
void ftdi_set_word_source(FtdiWordSource source);  // nullptr: NextPulseWord
bool ftdi_on_drive_thread();
// Wakes the drive thread from a wait on its wake event (what a request
// does); a virtual clock nudges it so that waits in real time pass at once.
void ftdi_wake_drive_thread();
bool ftdi_drive_thread_exists();
bool ftdi_is_streaming();
bool ftdi_run_mode();
bool ftdi_device_driven();
std::uint32_t ftdi_buffer_words();
// How long a start (60 s) and a stop (10 s) wait for the drive thread, ms.
void ftdi_set_start_wait(std::uint32_t ms);
// The run loop's inner step: up to n words from the word source, packed
// and written in one write-all (none under an alarm); it stops after the
// word at which a suspend is asked for. 0, or -1 when the write failed.
int ftdi_stream_words(std::uint32_t n, std::uint32_t inputs, std::uint32_t alarm);
