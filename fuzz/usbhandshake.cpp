// The USB request and reply handshake through a damaged cable: the host's
// command frames go to the simulated controller and its replies come back
// through the host's framing, with bytes dropped, bent or added on the way
// as the input says; between damaged exchanges come clean ones.
//
// Invariant: no crash or hang; host and controller agree on every reply's
// length; after any damage, once both sides have gone quiet, a clean request
// gets exactly its own reply, of its code and its length, decoding to at most
// ten values: a damaged exchange never leaves the link out of step.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "morvik/core/ftdi.h"
#include "platform/ftd2xx/simcontroller.h"

namespace {

// The codes the controller knows; 0xD2 (clear stream) has no reply.
std::uint8_t Code(std::uint8_t b) {
  static const std::vector<std::uint8_t> codes = [] {
    std::vector<std::uint8_t> v;
    for (int c = 0xC0; c <= 0xFF; ++c)
      if (c != FTDI_CLEAR_STREAM && ftd2xx::sim_command_length(static_cast<std::uint8_t>(c)) >= 0)
        v.push_back(static_cast<std::uint8_t>(c));
    return v;
  }();
  return codes[b % codes.size()];
}

struct Link {
  machine::Machine m;
  std::uint64_t now = 0;
  ftd2xx::SimController sim;
  FtdiFramer framer{};
  std::vector<std::vector<std::uint8_t>> frames;

  static ftd2xx::SimOptions Options(std::uint64_t* now) {
    ftd2xx::SimOptions o;
    o.buffer_words = 256;
    o.now_ns = [now] { return *now; };
    return o;
  }
  Link() : sim(m, ftd2xx::usb_default_pin_map(), Options(&now)) { ftdi_framer_reset(framer); }

  // Lets time pass and reads what came back, through the damage given.
  void Settle(const uint8_t* damage, size_t n) {
    // Replies come after the controller's 2 ms latency.
    for (int round = 0; round < 2; ++round) {
      now += 3'000'000;
      sim.run();
      std::vector<std::uint8_t> in(sim.host_readable());
      FUZZ_CHECK(sim.host_read(in.data(), in.size()) == in.size());
      for (size_t i = 0; i < in.size(); ++i) {
        std::uint8_t b = in[i];
        if (n) {
          const std::uint8_t d = damage[i % n];
          if (d % 7 == 0) continue;  // lost
          if (d % 7 == 1) b ^= static_cast<std::uint8_t>(1u << (d >> 5));
        }
        if (ftdi_framer_feed(framer, b)) frames.emplace_back(framer.bytes, framer.bytes + framer.count);
      }
    }
  }
};

std::vector<std::uint8_t> Frame(std::uint8_t code, const uint8_t* p, size_t n) {
  std::vector<std::uint8_t> f{code};
  const int len = ftd2xx::sim_command_length(code);
  for (int i = 0; i < len; ++i) f.push_back(n ? static_cast<std::uint8_t>(p[static_cast<size_t>(i) % n] & 0x7F) : 0);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int c = 0xC0; c <= 0xEA; ++c)
    FUZZ_CHECK(ftdi_reply_length(static_cast<std::uint8_t>(c)) == ftd2xx::sim_reply_length(static_cast<std::uint8_t>(c)));
  Link link;
  size_t at = 0;
  int exchanges = 0;
  while (at + 2 <= size && exchanges++ < 24) {
    const std::uint8_t op = data[at], len = data[at + 1] % 32;
    at += 2;
    const size_t n = std::min<size_t>(len, size - at);
    const uint8_t* p = data + at;
    at += n;
    const std::uint8_t code = Code(op >> 2);
    std::vector<std::uint8_t> out = Frame(code, p, n);
    if ((op & 3) == 0) {
      // Clean: after quiet, exactly the request's own reply.
      link.Settle(nullptr, 0);
      link.frames.clear();
      FUZZ_CHECK(link.sim.host_write(out.data(), out.size()) == out.size());
      link.Settle(nullptr, 0);
      FUZZ_CHECK(link.frames.size() == 1);
      const std::vector<std::uint8_t>& r = link.frames[0];
      FUZZ_CHECK(r[0] == code && static_cast<int>(r.size()) == ftdi_reply_length(code));
      std::uint32_t values[10];
      const int k = ftdi_decode_reply(r.data(), static_cast<int>(r.size()), values);
      FUZZ_CHECK(k >= 0 && k <= 10);
      continue;
    }
    // Damaged on the way out (op bit 0), on the way back (bit 1), or both.
    std::vector<std::uint8_t> bent;
    if (op & 1) {
      for (size_t i = 0; i < out.size(); ++i) {
        const std::uint8_t d = n ? p[i % n] : 0;
        if (d % 5 == 0) continue;
        if (d % 5 == 1) bent.push_back(static_cast<std::uint8_t>(out[i] ^ (1u << (d >> 5))));
        else bent.push_back(out[i]);
        if (d % 5 == 2) bent.push_back(d);  // noise
      }
    } else {
      bent = out;
    }
    FUZZ_CHECK(link.sim.host_write(bent.data(), bent.size()) == bent.size());
    link.Settle((op & 2) ? p : nullptr, (op & 2) ? n : 0);
    FUZZ_CHECK(link.sim.buffered() <= 256);
    for (const auto& r : link.frames) FUZZ_CHECK(r[0] >= 0xC0 && r.size() <= 64);
    link.frames.clear();
  }
  return 0;
}
