// The simulated 40G card's receive-side scaling, a PF at a time:
//
// - On while 0x245900 bit 31 is set (a receive-control register the host
//   writes through the firmware).
// - An IPv4 or IPv6 frame (behind any VLAN tags) is hashed with the Toeplitz
//   hash over its source and destination addresses, then its source and
//   destination ports when it carries TCP, UDP or SCTP. Other frames are
//   not hashed.
// - The key: on the first chip the registers 0x244800 + 128i (i = 0 to 9,
//   key bytes 4i to 4i + 3, the first in the low byte); on the second chip
//   the 40-byte key the firmware was given for the PF's VSI (0x0B02).
// - The queue (the PF's own number): entry hash mod n of the redirection
//   table, n = 512 while 0x1C0AC0 bit 16 is set, else 128; on the first chip
//   the registers 0x240000 + 128m (entry 4m + k in byte k), on the second
//   the PF table the firmware was given (0x0B03; entries it was not given
//   hold queue 0).
// - The receive write-back carries the hash (QW0 bits 63:32) with filter
//   status 3 (QW1 bits 13:12).
//
// Fault knob: while the port's hash is withheld, its frames are neither
// hashed nor spread (they go to queue 0 without a hash).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hwxsim {

class T401Model;

namespace t401 {
constexpr uint64_t kRssControl = 0x245900;
constexpr uint32_t kRssOn = 1u << 31;
constexpr uint64_t kRssKey = 0x244800;
constexpr uint64_t kRssTable = 0x240000;
constexpr uint64_t kRssStride = 128;
constexpr unsigned kRssKeyRegisters = 10;
constexpr uint64_t kRssFilterControl = 0x1C0AC0;
constexpr uint32_t kRssLargeTable = 1u << 16;
constexpr uint32_t kRssKeyBytes = 40;
}  // namespace t401

// Where a hashed frame goes.
struct T401RssChoice {
  uint32_t hash = 0;
  uint32_t queue = 0;
};

class T401Rss {
 public:
  explicit T401Rss(T401Model& model) : model_(model) {}

  // The hash and queue of a frame for the PF; nothing when RSS is off, the
  // frame is not hashed or the hash is withheld.
  std::optional<T401RssChoice> Steer(uint8_t function, std::span<const uint8_t> frame) const;

  // The firmware's side (second chip): a VSI's key and PF table.
  void SetKey(uint16_t vsi, std::span<const uint8_t> key);
  void SetTable(uint16_t vsi, std::span<const uint8_t> table);

  // Fault knob.
  void WithholdHash(uint8_t function, bool withheld);

 private:
  struct Vsi {
    std::array<uint8_t, t401::kRssKeyBytes> key{};
    std::vector<uint8_t> table;
    bool withheld = false;
  };
  Vsi& vsi(uint16_t number);

  T401Model& model_;
  std::vector<Vsi> vsis_;  // by VSI number, which is the PF's number
};

}  // namespace hwxsim
