// Memory regions under steering tags and one-fragment work requests between
// two endpoints with mirrored addresses on one port, looped back by the
// simulated engine: registration and its failures, a deregistration the
// engine refuses, the posting checks, and sends landing in receives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "endpointtest.h"

namespace {

using namespace endpointtest;

constexpr UINT16 kReadWrite = kLocalRead | kLocalWrite;
constexpr UINT32 kRegionBytes = 256;
constexpr UINT32 kRegions = 5;

class EndpointTraffic : public EndpointTest {
 protected:
  // A caller's TCP record: the defaults and the side's own address (which
  // the build writes there too).
  static wulk_tcp_offload_info Tcp(const Side& side) {
    wulk_tcp_offload_info tcp;
    std::memset(&tcp, 0, sizeof tcp);
    _HwxDalvSetDefaultIwarpTcpOffloadInfo(&tcp);
    tcp.local_ipaddr3 = side.ip;
    return tcp;
  }
  // Both endpoints built with caller records.
  void BuildPair() {
    tcpA_ = Tcp(kFirst);
    tcpB_ = Tcp(kSecond);
    ASSERT_EQ(Build(kFirst, a_, &tcpA_), HWX_STATUS_SUCCESS);
    ASSERT_EQ(Build(kSecond, b_, &tcpB_), HWX_STATUS_SUCCESS);
  }
  HWX_STATUS Register(wulk_sc_pd* pd, UINT32 stag, HWX_PE_MEMORY_REGION_WITH_STAG& region,
                      UINT16 rights = kReadWrite) {
    return _HwxDalvRegisterPeSteeringTag(handle_, pd, stag, kRegionBytes, rights, &region);
  }
  HWX_STATUS Deregister(HWX_PE_MEMORY_REGION_WITH_STAG& region) {
    return _HwxDalvFreePeSteeringTag(handle_, &region);
  }
  static UINT8* Bytes(const HWX_PE_MEMORY_REGION_WITH_STAG& region) {
    return static_cast<UINT8*>(region.VirtualAddress);
  }

  wulk_tcp_offload_info tcpA_{};
  wulk_tcp_offload_info tcpB_{};
};

// Five receives posted on the second endpoint, five sends on the first:
// each send completes on the first with its request ID, each receive on the
// second with its ID and byte count, its region holding the bytes sent.
TEST_F(EndpointTraffic, SendsLandInTheReceivesOfTheMirroredEndpoint) {
  ASSERT_NO_FATAL_FAILURE(BuildPair());
  HWX_PE_MEMORY_REGION_WITH_STAG sent[kRegions]{};
  HWX_PE_MEMORY_REGION_WITH_STAG received[kRegions]{};
  for (UINT32 each = 0; each < kRegions; ++each) {
    ASSERT_EQ(Register(&a_.ProtectionDomain, 0x10 + each, sent[each]), HWX_STATUS_SUCCESS);
    ASSERT_EQ(Register(&b_.ProtectionDomain, 0x20 + each, received[each]), HWX_STATUS_SUCCESS);
    for (UINT32 at = 0; at < kRegionBytes; ++at)
      Bytes(sent[each])[at] = static_cast<UINT8>(37 * each + at);
  }
  for (UINT32 each = 0; each < kRegions; ++each)
    ASSERT_EQ(_HwxDalvPostWorkRequestToIwarpReceiveQueue(&received[each], &b_, 0x100 + each),
              HWX_STATUS_SUCCESS);
  for (UINT32 each = 0; each < kRegions; ++each) {
    SCOPED_TRACE(each);
    ASSERT_EQ(_HwxDalvPostWorkRequestToIwarpSendQueue(&sent[each], &a_, 0x200 + each),
              HWX_STATUS_SUCCESS);
    wulk_cq_poll_info completion{};
    ASSERT_EQ(_HwxDalvGetWorkQueueCompletion(&a_, &completion), HWX_STATUS_SUCCESS);
    EXPECT_EQ(completion.wr_id, 0x200u + each);
    EXPECT_FALSE(completion.error);
    EXPECT_EQ(completion.qp_handle, &a_.QueuePair.qp_uk);
  }
  for (UINT32 each = 0; each < kRegions; ++each) {
    SCOPED_TRACE(each);
    wulk_cq_poll_info completion{};
    ASSERT_EQ(_HwxDalvGetWorkQueueCompletion(&b_, &completion), HWX_STATUS_SUCCESS);
    EXPECT_EQ(completion.wr_id, 0x100u + each);
    EXPECT_FALSE(completion.error);
    EXPECT_EQ(completion.qp_handle, &b_.QueuePair.qp_uk);
    EXPECT_EQ(completion.bytes_xfered, kRegionBytes);
    EXPECT_EQ(std::memcmp(Bytes(received[each]), Bytes(sent[each]), kRegionBytes), 0);
  }

  // Nothing further is pending: the read does not wait.
  MarkMessages();
  wulk_cq_poll_info completion{};
  EXPECT_EQ(_HwxDalvGetWorkQueueCompletion(&b_, &completion), HWX_STATUS_INITIALIZATION_FAILED);
  EXPECT_EQ(Calls(), "iw_cq_poll_completion returned error 0xffffffea \n");

  for (HWX_PE_MEMORY_REGION_WITH_STAG* region : {sent, received})
    for (UINT32 each = 0; each < kRegions; ++each) {
      const UINT32 stag = region[each].STagId;
      ASSERT_EQ(Deregister(region[each]), HWX_STATUS_SUCCESS);
      EXPECT_EQ(engine().stag(stag), nullptr);
      EXPECT_EQ(region[each].VirtualAddress, nullptr);
    }
  // The first endpoint's local MAC entry is the one both queue pairs name:
  // the second endpoint goes first.
  EXPECT_EQ(Free(b_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Free(a_), HWX_STATUS_SUCCESS);
  ExpectEngineHoldsNothing();
}

// Caller-supplied offload records: the build writes only the connection's
// fields into them and leaves them the caller's.
TEST_F(EndpointTraffic, CallerRecordsChangeOnlyInTheConnectionFields) {
  wulk_tcp_offload_info tcp = Tcp(kFirst);
  tcp.ttl = 64;
  tcp.snd_nxt = 0x1234;
  tcp.tcp_state = 3;
  tcp.arp_idx = 0x77;
  wulkarp_offload_info iwarp;
  std::memset(&iwarp, 0, sizeof iwarp);
  _HwxDalvSetDefaultIwarpOffloadInfo(&iwarp);
  iwarp.ord_size = 8;
  iwarp.pd_id = 0x55;
  tcp.local_ipaddr3 = 0x0B000001;
  wulk_tcp_offload_info expectedTcp = tcp;
  expectedTcp.local_ipaddr3 = kFirst.ip;
  expectedTcp.src_port = kFirst.port;
  expectedTcp.dst_port = kFirst.peerPort;
  expectedTcp.dest_ip_addr3 = kFirst.peerIp;
  expectedTcp.arp_idx = kFirst.arp;
  expectedTcp.tcp_state = 0;
  expectedTcp.snd_nxt = 0;
  wulkarp_offload_info expectedIwarp = iwarp;
  expectedIwarp.pd_id = kFirst.pd;

  ASSERT_EQ(Build(kFirst, a_, &tcp, &iwarp), HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::memcmp(&tcp, &expectedTcp, sizeof tcp), 0);
  EXPECT_EQ(std::memcmp(&iwarp, &expectedIwarp, sizeof iwarp), 0);
  EXPECT_EQ(Free(a_), HWX_STATUS_SUCCESS);
}

// The posting checks: records, queues, the region's domain; domains are the
// same by their number.
TEST_F(EndpointTraffic, PostingChecksRecordsQueuesAndDomains) {
  ASSERT_NO_FATAL_FAILURE(BuildPair());
  HWX_PE_MEMORY_REGION_WITH_STAG mine{}, theirs{}, twin{};
  wulk_sc_pd sameNumber{};
  ASSERT_EQ(_HwxDalvCreateProtectionDomain(handle_, kFirst.pd, &sameNumber), HWX_STATUS_SUCCESS);
  ASSERT_EQ(Register(&a_.ProtectionDomain, 0x30, mine), HWX_STATUS_SUCCESS);
  ASSERT_EQ(Register(&b_.ProtectionDomain, 0x31, theirs), HWX_STATUS_SUCCESS);
  ASSERT_EQ(Register(&sameNumber, 0x32, twin), HWX_STATUS_SUCCESS);
  HWX_PE_MEMORY_REGION_WITH_STAG homeless = mine;
  homeless.ProtectionDomain = nullptr;
  HWX_PE_IWARP_RESOURCES_INFO empty{};
  struct Case {
    std::string name;
    HWX_PE_MEMORY_REGION_WITH_STAG* region;
    HWX_PE_IWARP_RESOURCES_INFO* endpoint;
    HWX_STATUS expected;
  };
  const Case cases[] = {
      {"no region", nullptr, &a_, HWX_STATUS_INVALID_PARAMETER},
      {"no endpoint", &mine, nullptr, HWX_STATUS_INVALID_PARAMETER},
      {"endpoint without queues", &mine, &empty, HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW},
      {"region without domain", &homeless, &a_, HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW},
      {"other domain", &theirs, &a_, HWX_STATUS_PROTECTION_DOMAIN_MISMATCH},
  };
  using Post = HWX_STATUS (*)(HWX_PE_MEMORY_REGION_WITH_STAG*, HWX_PE_IWARP_RESOURCES_INFO*,
                              UINT64);
  MarkCommands();
  for (const Post post :
       {&_HwxDalvPostWorkRequestToIwarpSendQueue, &_HwxDalvPostWorkRequestToIwarpReceiveQueue})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(post(c.region, c.endpoint, 1), c.expected);
    }
  EXPECT_TRUE(Opcodes().empty());
  EXPECT_EQ(a_.QueuePair.qp_uk.rq_ring.head, 0u);

  // A region of another domain record with the endpoint's number is taken.
  EXPECT_EQ(_HwxDalvPostWorkRequestToIwarpReceiveQueue(&twin, &a_, 7), HWX_STATUS_SUCCESS);
  EXPECT_EQ(a_.QueuePair.qp_uk.rq_wrid_array[0], 7u);

  for (HWX_PE_MEMORY_REGION_WITH_STAG* region : {&mine, &theirs, &twin})
    EXPECT_EQ(Deregister(*region), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Free(b_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Free(a_), HWX_STATUS_SUCCESS);
}

// A registration that fails leaves no region record, no memory and no tag
// in the engine, so the same tag registers afterwards.
TEST_F(EndpointTraffic, FailedRegistrationLeavesNothing) {
  wulk_sc_pd pd{};
  ASSERT_EQ(_HwxDalvCreateProtectionDomain(handle_, 4, &pd), HWX_STATUS_SUCCESS);
  struct Case {
    std::string name;
    std::function<void()> fault;
    HWX_STATUS expected;
  };
  const Case cases[] = {
      {"allocation refused", [this] { engine().FailOpcode(kStagAllocate, kFailure, 1); },
       HWX_STATUS_INITIALIZATION_FAILED},
      {"no memory", [this] { machine_.kernelDriver().FailDmaAllocation(1); },
       HWX_STATUS_NOT_ENOUGH_SPACE},
      {"registration refused", [this] { engine().FailOpcode(kMrRegister, kFailure, 1); },
       HWX_STATUS_INITIALIZATION_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWX_PE_MEMORY_REGION_WITH_STAG region{};
    c.fault();
    EXPECT_EQ(Register(&pd, 0x40, region), c.expected);
    EXPECT_EQ(region.VirtualAddress, nullptr);
    EXPECT_EQ(region.ProtectionDomain, nullptr);
    EXPECT_EQ(engine().stag(0x40), nullptr);
    EXPECT_EQ(Blocks(), blocksUp_);
  }
  HWX_PE_MEMORY_REGION_WITH_STAG region{};
  ASSERT_EQ(Register(&pd, 0x40, region, kLocalWrite), HWX_STATUS_SUCCESS);
  EXPECT_EQ(region.Size, kRegionBytes);
  EXPECT_EQ(region.STagId, 0x40u);
  EXPECT_EQ(region.AccessRights, kLocalWrite);
  EXPECT_EQ(region.ProtectionDomain, &pd);
  EXPECT_EQ(region.AddressType, WULK_ADDR_TYPE_ZERO_BASED);
  const hwxsim::T401Stag* stag = engine().stag(0x40);
  ASSERT_NE(stag, nullptr);
  EXPECT_TRUE(stag->registered);
  EXPECT_EQ(stag->pd, 4);
  EXPECT_EQ(stag->address, region.PhysicalAddress);
  EXPECT_EQ(stag->length, kRegionBytes);
  EXPECT_EQ(Deregister(region), HWX_STATUS_SUCCESS);
}

// A deregistration the engine refuses keeps the region whole, its memory
// still the region's; the next one frees it.
TEST_F(EndpointTraffic, RefusedDeregistrationKeepsTheRegion) {
  wulk_sc_pd pd{};
  ASSERT_EQ(_HwxDalvCreateProtectionDomain(handle_, 4, &pd), HWX_STATUS_SUCCESS);
  HWX_PE_MEMORY_REGION_WITH_STAG region{};
  ASSERT_EQ(Register(&pd, 0x41, region), HWX_STATUS_SUCCESS);
  const HWX_PE_MEMORY_REGION_WITH_STAG kept = region;
  const size_t blocks = Blocks();
  engine().FailOpcode(kStagDeallocate, kFailure, 1);
  MarkMessages();
  EXPECT_EQ(Deregister(region), HWX_STATUS_INITIALIZATION_FAILED);
  EXPECT_THAT(Calls(), ::testing::HasSubstr("poll_for_cqp_op_done returned error 0x"));
  EXPECT_EQ(std::memcmp(&region, &kept, sizeof region), 0);
  EXPECT_EQ(Blocks(), blocks);
  std::memset(region.VirtualAddress, 0x5A, kRegionBytes);

  EXPECT_EQ(Deregister(region), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Blocks(), blocks - 1);
  EXPECT_EQ(engine().stag(0x41), nullptr);
  EXPECT_EQ(region.VirtualAddress, nullptr);
  EXPECT_EQ(region.ProtectionDomain, nullptr);
  EXPECT_EQ(region.STagId, 0u);
}

}  // namespace
