// The simulated 40G card's offloads around its LAN queues
// (hwxsim/t401lan.h): what a transmit packet's data and context
// descriptors ask of it, and what the card finds in a received frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hwxsim/frames.h"
#include "hwxsim/t401lan.h"

namespace hwxsim::t401 {

// A transmit packet's offload fields: its first data descriptor's QW1 and
// the context descriptor fetched ahead of it, if any.
struct TxOffloadFields {
  uint64_t command = 0;
  std::optional<std::array<uint64_t, 2>> context;
};

// The frames a packet leaves as: its checksums inserted where the data
// descriptor's types and lengths place the headers (the inner ones behind a
// tunnel context, whose outer IPv4 header checksum goes in too), or its TCP
// segments under a segmentation context.
std::vector<Frame> ApplyT401TxOffloads(Frame frame, const TxOffloadFields& fields);

// Spoils the frame's checksum of that kind (its last byte one too high):
// false when the frame has none of it.
bool SpoilT401Checksum(std::vector<uint8_t>& frame, T401Checksum which);

// What the card writes back of a received frame: its packet type and the
// error bits of its checksums (3 the IPv4 header, 4 layer 4, 5 a tunnel's
// outer IPv4 header).
struct RxClassification {
  uint8_t packetType = 1;
  uint32_t errors = 0;
};
RxClassification ClassifyT401Frame(std::span<const uint8_t> frame);

// Where the Ethernet frame a tunnelled frame carries starts: behind the GRE
// header of a GRE packet carrying Ethernet (0x6558), or behind the UDP and
// VXLAN headers of a UDP packet to one of the tunnel ports; nothing for
// other frames.
std::optional<size_t> T401TunnelInnerFrame(std::span<const uint8_t> frame,
                                           std::span<const uint16_t> udpTunnelPorts);

}  // namespace hwxsim::t401
