// iWARP endpoints on the RDMA engine of a simulated 40G card's PF 0, brought
// up on VSI 0 (its loopback bit set): two endpoint descriptions with
// mirrored addresses, their records, and what the engine model still holds.
// Every endpoint record a test used leaves the context table at the end.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>

#include "dalvpetest.h"
#include "hwxsim/t401rdma.h"
#include "module5/dalv_iwarp.h"
#include "module5/wulk_osdep.h"

namespace endpointtest {

using namespace hwxsim::t401rdma;
using dalvtest::kPeControlMask;
using dalvtest::kPeEngineMask;

// The codes of a command a test makes the engine refuse.
constexpr uint32_t kFailure = 0x0005'0001;

// One side of a connection: its addresses, table indexes and object ids.
struct Side {
  std::array<UINT8, 6> mac;
  UINT16 arp;
  UINT32 ip;
  UINT16 port;
  UINT32 peerIp;
  UINT16 peerPort;
  UINT16 pd;
  UINT32 qp;
  UINT32 cq;
};

constexpr Side kFirst = {{0x02, 0x1F, 0x3A, 0x00, 0x00, 0x01}, 1, 0x0A000001, 1000, 0x0A000002,
                         2000, 1, 1, 1};
constexpr Side kSecond = {{0x02, 0x1F, 0x3A, 0x00, 0x00, 0x02}, 2, 0x0A000002, 2000, 0x0A000001,
                          1000, 2, 2, 2};

// The MAC address as the engine's tables hold it (byte 0 highest).
inline uint64_t MacValue(const std::array<UINT8, 6>& mac) {
  uint64_t value = 0;
  for (UINT8 byte : mac) value = value << 8 | byte;
  return value;
}

class EndpointTest : public dalvtest::DalvPeTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DalvPeTest::SetUp());
    ASSERT_EQ(BringUp(), HWX_STATUS_SUCCESS);
    blocksUp_ = Blocks();
    HwxEnableDebugPrint(kPeControlMask);
  }
  void TearDown() override {
    for (HWX_PE_IWARP_RESOURCES_INFO* each : {&a_, &b_}) {
      wulk_ctx_release(&each->QueuePair.qp_uk);
      wulk_ctx_release(&each->CompletionQueue);
    }
    // A command a test made fail last leaves the control QP's error bit set,
    // which the release's register-waited destroys would take for their own.
    Poke(kPf.tail, Peek(kPf.tail) & ~kTailError);
    EXPECT_EQ(_HwxDalvReleaseProtocolEngine(handle_), HWX_STATUS_SUCCESS);
  }

  // The side's request; NULL offload records unless given.
  HWX_PE_INIT_IWARP_RESOURCES_INFO Request(const Side& side, wulk_tcp_offload_info* tcp = nullptr,
                                           wulkarp_offload_info* iwarp = nullptr) {
    mac_ = side.mac;
    return {mac_.data(), side.arp, side.ip,  side.peerIp, side.port, side.peerPort,
            side.pd,     side.qp,  side.cq, tcp,         iwarp};
  }
  HWX_STATUS Build(const Side& side, HWX_PE_IWARP_RESOURCES_INFO& endpoint,
                   wulk_tcp_offload_info* tcp = nullptr, wulkarp_offload_info* iwarp = nullptr) {
    const HWX_PE_INIT_IWARP_RESOURCES_INFO request = Request(side, tcp, iwarp);
    return _HwxDalvInitializeIwarpResources(handle_, &request, &endpoint);
  }
  HWX_STATUS Free(HWX_PE_IWARP_RESOURCES_INFO& endpoint) {
    return _HwxDalvFreeIwarpResources(handle_, &endpoint);
  }

  // The engine holds nothing of the sides': no QP, CQ, ARP entry, local MAC
  // entry, APBVT port or quad hash, and the DMA blocks are those of the
  // engine alone.
  void ExpectEngineHoldsNothing(std::initializer_list<Side> sides = {kFirst, kSecond}) {
    for (const Side& side : sides) {
      EXPECT_EQ(engine().qp(side.qp), nullptr) << side.qp;
      EXPECT_FALSE(engine().HasCq(side.cq)) << side.cq;
      EXPECT_FALSE(engine().ArpEntry(side.arp).has_value()) << side.arp;
      EXPECT_FALSE(engine().HasApbvtPort(side.port)) << side.port;
    }
    EXPECT_FALSE(engine().ArpEntry(0).has_value());
    for (UINT32 entry = 0; entry < kLocalMacEntries; ++entry)
      EXPECT_FALSE(engine().localMac(entry).allocated) << entry;
    EXPECT_EQ(engine().QuadHashCount(), 0u);
    EXPECT_EQ(Blocks(), blocksUp_);
  }

  // The endpoint records nothing: every field cleared but the protection
  // domain, which no teardown touches.
  static void ExpectRecordsNothing(const HWX_PE_IWARP_RESOURCES_INFO& endpoint) {
    for (UINT8 byte : endpoint.SourceMacAddress) EXPECT_EQ(byte, 0);
    EXPECT_EQ(endpoint.SourceIpv4Address, 0u);
    EXPECT_EQ(endpoint.DestinationIpv4Address, 0u);
    EXPECT_EQ(endpoint.SourcePort, 0);
    EXPECT_EQ(endpoint.DestinationPort, 0);
    EXPECT_EQ(endpoint.ArpTableIndex, 0);
    EXPECT_EQ(endpoint.IpTableIndex, 0);
    EXPECT_EQ(endpoint.QueuePair.qp_uk.sq_base, nullptr);
    EXPECT_EQ(endpoint.QueuePair.qp_uk.rq_base, nullptr);
    EXPECT_EQ(endpoint.QueuePair.hw_host_ctx, nullptr);
    EXPECT_EQ(endpoint.CompletionQueue.cq_uk.cq_base, nullptr);
    EXPECT_EQ(endpoint.CompletionQueue.cq_uk.shadow_area, nullptr);
    EXPECT_EQ(wulk_ctx_cookie(&endpoint.QueuePair.qp_uk), 0u);
    EXPECT_EQ(wulk_ctx_cookie(&endpoint.CompletionQueue), 0u);
  }

  // The lines printed under the mask since the last mark.
  std::string Sequence() { return Messages(kPeEngineMask); }
  std::string Calls() { return Messages(kPeControlMask); }

  HWX_PE_IWARP_RESOURCES_INFO a_{};
  HWX_PE_IWARP_RESOURCES_INFO b_{};
  size_t blocksUp_ = 0;  // with the engine up and nothing else

 private:
  std::array<UINT8, 6> mac_{};
};

}  // namespace endpointtest
