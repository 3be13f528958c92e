// A started 40G PF in MAC loopback, and the frames its data paths carry:
// plain test frames and IPv4 or IPv6 packets of TCP, UDP or SCTP with their
// checksums left 0 for the card to insert.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "hwx/hwxcodes.h"
#include "hwx/hwxtxrx.h"
#include "hwxsim/ippackets.h"
#include "txrxtest.h"

namespace dalvpathstest {

constexpr uint32_t kFortyGLoopback = 0x1E3050;
constexpr uint32_t kStoreBadPackets = 0x256BE0;
constexpr UINT32 kConfirmPolls = 50;
// Long enough for any frame of these tests to come back in loopback.
constexpr uint64_t kRoundTrip = 200000;  // ns

// A plain frame: addresses, EtherType 0x88B5 (or the one given), a counting
// payload from seed.
inline std::vector<uint8_t> TestFrame(size_t length, uint8_t seed = 0, uint16_t etherType = 0x88B5) {
  std::vector<uint8_t> frame(length);
  const uint8_t header[] = {0x02, 0x1F, 0x3A, 0, 0, 1, 0x02, 0x1F, 0x3A, 0, 0, 2,
                            static_cast<uint8_t>(etherType >> 8), static_cast<uint8_t>(etherType)};
  std::memcpy(frame.data(), header, std::min(length, sizeof header));
  for (size_t byte = sizeof header; byte < length; ++byte)
    frame[byte] = static_cast<uint8_t>(seed + byte);
  return frame;
}

struct Packet {
  bool ipv4 = true;
  uint8_t protocol = hwxsim::kIpProtocolTcp;
  size_t payload = 100;
};

inline size_t Layer4Header(uint8_t protocol) {
  return protocol == hwxsim::kIpProtocolTcp ? 20 : protocol == hwxsim::kIpProtocolUdp ? 8 : 12;
}

// The packet's frame with every checksum 0.
inline std::vector<uint8_t> IpFrame(const Packet& p) {
  std::vector<uint8_t> frame = TestFrame(14, 0, p.ipv4 ? 0x0800 : 0x86DD);
  const size_t l4 = Layer4Header(p.protocol);
  const size_t ipHeader = p.ipv4 ? 20 : 40;
  frame.resize(14 + ipHeader + l4 + p.payload, 0);
  const std::span<uint8_t> bytes(frame);
  if (p.ipv4) {
    bytes[14] = 0x45;
    hwxsim::SetBig16(bytes, 16, static_cast<uint16_t>(ipHeader + l4 + p.payload));
    bytes[22] = 64;
    bytes[23] = p.protocol;
    hwxsim::SetBig32(bytes, 26, 0xC0A80001);
    hwxsim::SetBig32(bytes, 30, 0xC0A80002);
  } else {
    bytes[14] = 0x60;
    hwxsim::SetBig16(bytes, 18, static_cast<uint16_t>(l4 + p.payload));
    bytes[20] = p.protocol;
    bytes[21] = 64;
    bytes[37] = 1;
    bytes[53] = 2;
  }
  const size_t at = 14 + ipHeader;
  hwxsim::SetBig16(bytes, at, 1234);
  hwxsim::SetBig16(bytes, at + 2, 5678);
  if (p.protocol == hwxsim::kIpProtocolTcp) {
    hwxsim::SetBig32(bytes, at + 4, 1000);
    bytes[at + 12] = 0x50;
    bytes[at + 13] = 0x18;
  } else if (p.protocol == hwxsim::kIpProtocolUdp) {
    hwxsim::SetBig16(bytes, at + 4, static_cast<uint16_t>(l4 + p.payload));
  }
  for (size_t byte = 0; byte < p.payload; ++byte) bytes[at + l4 + byte] = static_cast<uint8_t>(byte);
  return frame;
}

// The packet context the diagnostics would give for the packet.
inline HWX_PACKET_CONTEXT_INFO ContextOf(const Packet& p) {
  HWX_PACKET_CONTEXT_INFO context{};
  const UINT16 l4Flag = p.protocol == hwxsim::kIpProtocolTcp   ? 0x10
                        : p.protocol == hwxsim::kIpProtocolUdp ? 0x20
                                                               : 0x30;
  context.PacketType = static_cast<UINT16>(0x40 | (p.ipv4 ? 0x02 : 0x04) | l4Flag);
  context.MacLength = 14;
  context.IpHeaderLength = p.ipv4 ? 20 : 40;
  context.IpPacketType = p.ipv4 ? 1 : 0;
  context.L4HeaderLength = static_cast<UINT16>(Layer4Header(p.protocol));
  context.L4PacketType = p.protocol == hwxsim::kIpProtocolTcp   ? 1
                         : p.protocol == hwxsim::kIpProtocolUdp ? 0
                                                                : 2;
  context.PayLength = static_cast<UINT16>(p.payload);
  return context;
}

// Whether the frame's IPv4 header and layer-4 checksums are both in place
// and right.
inline bool ChecksumsVerify(const std::vector<uint8_t>& frame) {
  const std::optional<hwxsim::IpLayers> layers = hwxsim::ParsePlainIpLayers(frame);
  if (!layers) return false;
  if (layers->ipv4 && hwxsim::Ipv4ChecksumWrong(frame, *layers)) return false;
  const size_t field = layers->layer4 + hwxsim::Layer4ChecksumField(layers->protocol);
  const bool zero = frame[field] == 0 && frame[field + 1] == 0 &&
                    (layers->protocol != hwxsim::kIpProtocolSctp ||
                     (frame[field + 2] == 0 && frame[field + 3] == 0));
  return !zero && !hwxsim::Layer4ChecksumWrong(frame, *layers);
}

// How a PF is started: rings of `amount` descriptors (0: the default), the
// transmit resource method, 32-byte receive descriptors.
struct Start {
  UINT32 amount = 0;
  HWX_RESOURCE_METHOD method = HWX_RESOURCE_DEFAULT;
  bool wide = false;
};

// A started PF with its port in MAC loopback.
class DalvPathsTest : public dalvtxrxtest::DalvTxRxTest {
 protected:
  HWX_ADAPTER_HANDLE StartLooped(const hwxsim::T401Config& config = {}, const Start& start = {}) {
    HWX_ADAPTER_HANDLE handle = OpenPf(config, false);
    if (handle == nullptr) return nullptr;
    if (start.amount != 0) {
      EXPECT_EQ(HwxFreeTransmitResources(handle), HWX_STATUS_SUCCESS);
      EXPECT_EQ(HwxFreeReceiveResources(handle), HWX_STATUS_SUCCESS);
      EXPECT_EQ(HwxAllocateTransmitResources(handle, start.amount, nullptr), HWX_STATUS_SUCCESS);
      EXPECT_EQ(HwxAllocateReceiveResources(handle, start.amount, nullptr), HWX_STATUS_SUCCESS);
    }
    // The queues take the method and the form when they are set up.
    EXPECT_EQ(HwxSetResourceCalculationMethod(handle, start.method, TRUE), HWX_STATUS_SUCCESS);
    if (start.wide) {
      EXPECT_EQ(HwxSetRxDescriptorType(handle, HWX_DESC_ADVANCED), HWX_STATUS_SUCCESS);
    }
    EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
    HwxWriteMacRegister32(handle, kFortyGLoopback, 1);
    return handle;
  }

  // Receives one frame of at most `capacity` bytes: the status, its bytes
  // and flags.
  struct Received {
    HWX_STATUS status = HWX_STATUS_SUCCESS;
    std::vector<uint8_t> bytes;
    UINT32 flags = 0;
  };
  static Received Receive(HWX_ADAPTER_HANDLE handle, UINT32 capacity = 0x3000) {
    Received got;
    got.bytes.resize(capacity);
    UINT32 length = capacity;
    got.status = HwxReceiveDataOnQueue(handle, 0, got.bytes.data(), &length, &got.flags);
    got.bytes.resize(got.status == HWX_STATUS_SUCCESS ? length : 0);
    return got;
  }
  static HWX_STATUS Send(HWX_ADAPTER_HANDLE handle, std::vector<uint8_t> frame,
                         UINT32* flags = nullptr) {
    return HwxTransmitDataOnQueue(handle, 0, frame.data(), static_cast<UINT32>(frame.size()),
                                  flags);
  }
  void RoundTrip() { Advance(kRoundTrip); }
};

}  // namespace dalvpathstest
