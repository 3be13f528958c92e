// An iWARP endpoint's build and teardown on the simulated engine: what each
// step leaves in the engine and in the record, the arguments refused at
// once, a build failing at each step in turn, and a teardown that stops and
// resumes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "endpointtest.h"

namespace {

using ::testing::HasSubstr;
using namespace endpointtest;


class EndpointBuild : public EndpointTest {};

TEST(EndpointDefaults, FillTheListedFieldsAndClearTheRest) {
  wulk_tcp_offload_info tcp;
  std::memset(&tcp, 0xA5, sizeof tcp);
  _HwxDalvSetDefaultIwarpTcpOffloadInfo(&tcp);
  EXPECT_TRUE(tcp.ipv4 && tcp.no_nagle && tcp.drop_ooo_seg);
  EXPECT_EQ(tcp.ttl, 255);
  for (UINT32 value : {tcp.snd_mss, tcp.snd_wnd, tcp.rcv_wnd, tcp.cwnd, tcp.max_snd_window})
    EXPECT_EQ(value, 1482u);
  EXPECT_EQ(tcp.rtt_var, 50u);
  EXPECT_EQ(tcp.rexmit_thresh, 50);
  EXPECT_FALSE(tcp.insert_vlan_tag || tcp.time_stamp || tcp.wscale || tcp.ignore_tcp_opt);
  for (UINT32 value : {UINT32{tcp.src_port}, UINT32{tcp.dst_port}, tcp.dest_ip_addr3,
                       UINT32{tcp.arp_idx}, UINT32{tcp.tcp_state}, tcp.snd_nxt, tcp.srtt,
                       tcp.ss_thresh, UINT32{tcp.vlan_tag}, tcp.local_ipaddr3})
    EXPECT_EQ(value, 0u);

  wulkarp_offload_info iwarp;
  std::memset(&iwarp, 0xA5, sizeof iwarp);
  _HwxDalvSetDefaultIwarpOffloadInfo(&iwarp);
  EXPECT_EQ(iwarp.ord_size, 4);
  EXPECT_TRUE(iwarp.wr_rdresp_en && iwarp.rd_enable && iwarp.snd_mark_en && iwarp.rcv_mark_en &&
              iwarp.bind_en && iwarp.fast_reg_en && iwarp.priv_mode_en && iwarp.rcv_no_mpa_crc);
  EXPECT_EQ(iwarp.iwarp_mode, 1);
  for (UINT32 value :
       {UINT32{iwarp.rcv_mark_offset}, UINT32{iwarp.snd_mark_offset}, UINT32{iwarp.pd_id},
        UINT32{iwarp.ddp_ver}, UINT32{iwarp.rdmap_ver}, UINT32{iwarp.ird_size},
        UINT32{iwarp.lsmm_present}, UINT32{iwarp.align_hdrs}, UINT32{iwarp.last_byte_sent}})
    EXPECT_EQ(value, 0u);

  _HwxDalvSetDefaultIwarpTcpOffloadInfo(nullptr);
  _HwxDalvSetDefaultIwarpOffloadInfo(nullptr);
}

// A complete endpoint: every table entry and object in the engine, every
// step recorded; the teardown removes them all, and the record builds again.
TEST_F(EndpointBuild, CompleteEndpointIsRecordedAndTornDownToNothing) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Build(kFirst, a_), HWX_STATUS_SUCCESS);
    EXPECT_EQ(engine().ArpEntry(kFirst.arp), MacValue(kFirst.mac));
    EXPECT_TRUE(engine().localMac(0).allocated);
    EXPECT_EQ(engine().localMac(0).mac, MacValue(kFirst.mac));
    EXPECT_TRUE(engine().HasApbvtPort(kFirst.port));
    EXPECT_TRUE(engine().HasCq(kFirst.cq));
    const auto* qp = engine().qp(kFirst.qp);
    ASSERT_NE(qp, nullptr);
    EXPECT_EQ(qp->localPort, kFirst.port);
    EXPECT_EQ(qp->remotePort, kFirst.peerPort);
    EXPECT_EQ(qp->remoteIp[3], kFirst.peerIp);
    // The default TCP record gets the source address as the local one,
    // which looped traffic to this endpoint is matched against.
    EXPECT_EQ(qp->localIp[3], kFirst.ip);
    EXPECT_EQ(qp->pd, kFirst.pd);
    EXPECT_EQ(qp->sendCq, kFirst.cq);
    EXPECT_EQ(qp->receiveCq, kFirst.cq);
    // The QP's completions name it, though the build passes context 0.
    EXPECT_EQ(qp->completionContext, wulk_ctx_cookie(&a_.QueuePair.qp_uk));
    EXPECT_NE(qp->completionContext, 0u);
    EXPECT_EQ(engine().QuadHashCount(), 0u);

    EXPECT_EQ(std::vector<UINT8>(a_.SourceMacAddress, a_.SourceMacAddress + 6),
              std::vector<UINT8>(kFirst.mac.begin(), kFirst.mac.end()));
    EXPECT_EQ(a_.ArpTableIndex, kFirst.arp);
    EXPECT_EQ(a_.SourceIpv4Address, kFirst.ip);
    EXPECT_EQ(a_.IpTableIndex, 0);
    EXPECT_EQ(a_.SourcePort, kFirst.port);
    EXPECT_EQ(a_.DestinationIpv4Address, kFirst.peerIp);
    EXPECT_EQ(a_.DestinationPort, kFirst.peerPort);
    EXPECT_EQ(a_.ProtectionDomain.pd_id, kFirst.pd);
    EXPECT_EQ(a_.QueuePair.qp_uk.qp_id, kFirst.qp);
    EXPECT_EQ(a_.CompletionQueue.cq_uk.cq_id, kFirst.cq);
    EXPECT_GT(Blocks(), blocksUp_);

    ASSERT_EQ(Free(a_), HWX_STATUS_SUCCESS);
    ExpectRecordsNothing(a_);
    ExpectEngineHoldsNothing({kFirst});
    EXPECT_EQ(a_.ProtectionDomain.pd_id, kFirst.pd);
  }

  // A second teardown has only the ARP entry of the cleared index left to
  // delete, which the engine does not hold.
  MarkCommands();
  MarkMessages();
  EXPECT_EQ(Free(a_), HWX_STATUS_INITIALIZATION_FAILED);
  ASSERT_EQ(Opcodes(), std::vector<uint8_t>{kArpManage});
  EXPECT_EQ(engine().commands().back().Field("arp_index"), 0u);
  EXPECT_EQ(engine().commands().back().Field("add"), 0u);
  EXPECT_EQ(Sequence(), "Failed to delete ARP Table entry\n");
}

// The build stops at the failing step with its status and message; the
// teardown then undoes what the record holds, and the engine keeps nothing.
TEST_F(EndpointBuild, BuildFailingAtEachStepLeavesNothingAfterTeardown) {
  struct Case {
    std::string name;
    std::function<void()> fault;
    HWX_STATUS build;
    std::string message;
    HWX_STATUS teardown = HWX_STATUS_SUCCESS;
  };
  const auto opcode = [this](uint8_t op) {
    return [this, op] { engine().FailOpcode(op, kFailure, 1); };
  };
  const auto dma = [this](unsigned nth) {
    return [this, nth] { machine_.kernelDriver().FailDmaAllocation(nth); };
  };
  const std::string arp = "Failed to initialize ARP Table entry\n";
  const std::string ip = "Failed to initialize IP Table entry\n";
  const std::string cq = "Failed to initialize Completion Queue\n";
  const std::string qp = "Failed to initialize Queue Pair\n";
  std::vector<Case> cases = {
      // The record holds no ARP entry: the teardown deletes entry 0, which
      // the engine refuses.
      {"arp", opcode(kArpManage), HWX_STATUS_INITIALIZATION_FAILED, arp,
       HWX_STATUS_INITIALIZATION_FAILED},
      {"local mac allocation", opcode(kLocalMacAllocate), HWX_STATUS_INITIALIZATION_FAILED, ip},
      // The entry allocated for the refused address goes back at once.
      {"local mac address", opcode(kLocalMacManage), HWX_STATUS_INITIALIZATION_FAILED, ip},
      {"apbvt", opcode(kApbvtManage), HWX_STATUS_INITIALIZATION_FAILED,
       "Failed to initialize APBVT entry\n"},
      {"cq create", opcode(kCqCreate), HWX_STATUS_INITIALIZATION_FAILED, cq},
      {"qp create", opcode(kQpCreate), HWX_STATUS_INITIALIZATION_FAILED, qp},
  };
  // The CQ's shadow area and ring, then the QP's shadow area, Q2 buffer,
  // host context and rings.
  for (unsigned nth = 1; nth <= 7; ++nth)
    cases.push_back({"dma " + std::to_string(nth), dma(nth), HWX_STATUS_NOT_ENOUGH_SPACE,
                     nth <= 2 ? cq : qp});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a_ = {};
    c.fault();
    MarkMessages();
    EXPECT_EQ(Build(kFirst, a_), c.build);
    EXPECT_EQ(Sequence(), c.message);
    // A queue whose creation failed holds neither memory nor a context
    // entry.
    if (c.message == cq || c.message == qp) {
      EXPECT_EQ(a_.QueuePair.qp_uk.sq_base, nullptr);
      EXPECT_EQ(wulk_ctx_cookie(&a_.QueuePair.qp_uk), 0u);
    }
    if (c.message == cq) {
      EXPECT_EQ(a_.CompletionQueue.cq_uk.cq_base, nullptr);
      EXPECT_EQ(wulk_ctx_cookie(&a_.CompletionQueue), 0u);
    }
    EXPECT_EQ(Free(a_), c.teardown);
    ExpectRecordsNothing(a_);
    ExpectEngineHoldsNothing({kFirst});
  }
}

// A teardown stops at the step the engine refuses, keeping what is still
// in place recorded; the next teardown goes on from there. A queue whose
// destroy was refused can be destroyed again.
TEST_F(EndpointBuild, TeardownStopsAtRefusalAndResumes) {
  struct Case {
    uint8_t opcode;
    std::string message;
    std::function<bool()> kept;
  };
  const Case cases[] = {
      {kQpDestroy, "Failed to free Queue Pair\n",
       [this] { return a_.QueuePair.qp_uk.sq_base != nullptr && engine().qp(kFirst.qp); }},
      {kCqDestroy, "Failed to free Queue Pair\n",
       [this] {
         return a_.QueuePair.qp_uk.sq_base == nullptr && engine().qp(kFirst.qp) == nullptr &&
                a_.CompletionQueue.cq_uk.cq_base != nullptr && engine().HasCq(kFirst.cq);
       }},
      {kApbvtManage, "Failed to delete APBVT entry\n",
       [this] { return a_.SourcePort == kFirst.port && engine().HasApbvtPort(kFirst.port); }},
      {kLocalMacManage, "Failed to delete IP Table entry\n",
       [this] { return a_.SourceIpv4Address == kFirst.ip && engine().localMac(0).allocated; }},
      {kArpManage, "Failed to delete ARP Table entry\n",
       [this] { return a_.ArpTableIndex == kFirst.arp && engine().ArpEntry(kFirst.arp); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message + std::to_string(c.opcode));
    ASSERT_EQ(Build(kFirst, a_), HWX_STATUS_SUCCESS);
    engine().FailOpcode(c.opcode, kFailure, 1);
    MarkMessages();
    EXPECT_EQ(Free(a_), HWX_STATUS_INITIALIZATION_FAILED);
    EXPECT_EQ(Sequence(), c.message);
    EXPECT_THAT(Calls(), HasSubstr("poll_for_cqp_op_done returned error 0x"));
    EXPECT_EQ(a_.DestinationIpv4Address, 0u);
    EXPECT_TRUE(c.kept());
    EXPECT_EQ(Free(a_), HWX_STATUS_SUCCESS);
    ExpectRecordsNothing(a_);
    ExpectEngineHoldsNothing({kFirst});
  }
}

// A CQ whose destroy the engine refuses keeps its context entry: the
// context the engine took at the CQ's creation still names the CQ, until a
// destroy completes.
TEST_F(EndpointBuild, ARefusedCqDestroyKeepsTheContextTheEngineHolds) {
  ASSERT_EQ(Build(kFirst, a_), HWX_STATUS_SUCCESS);
  const auto& commands = engine().commands();
  const auto create = std::find_if(commands.rbegin(), commands.rend(), [](const auto& command) {
    return command.opcode == hwxsim::t401rdma::kCqCreate && command.Field("cq_id") == kFirst.cq;
  });
  ASSERT_NE(create, commands.rend());
  const UINT64 cookie = create->Field("cq_context") << 1;
  ASSERT_EQ(wulk_ctx_lookup(WULK_CTX_CQ, cookie), &a_.CompletionQueue);
  engine().FailOpcode(hwxsim::t401rdma::kCqDestroy, kFailure, 1);
  EXPECT_EQ(Free(a_), HWX_STATUS_INITIALIZATION_FAILED);
  EXPECT_EQ(wulk_ctx_lookup(WULK_CTX_CQ, cookie), &a_.CompletionQueue);
  EXPECT_EQ(Free(a_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(wulk_ctx_lookup(WULK_CTX_CQ, cookie), nullptr);
  ExpectRecordsNothing(a_);
}

// The local MAC table: the largest index is deleted with the reference
// count honoured, an IPv6 address alone qualifies an add; bad arguments are
// answered at once, without a command.
TEST_F(EndpointBuild, LocalMacTableIndexesAndAddresses) {
  UINT8 mac[6] = {0x02, 0, 0, 0, 0, 0x63};
  UINT8 index = 63;
  MarkCommands();
  EXPECT_EQ(_HwxDalvManagePeIpTable(handle_, nullptr, 0, 0, 0, HWX_PE_IP_TABLE_DELETE_ENTRY,
                                    &index),
            HWX_STATUS_INITIALIZATION_FAILED);  // not allocated in the engine
  ASSERT_EQ(Opcodes(), std::vector<uint8_t>{kLocalMacManage});
  EXPECT_EQ(engine().commands().back().Field("entry_idx"), 63u);
  EXPECT_EQ(engine().commands().back().Field("delete"), 1u);
  EXPECT_EQ(engine().commands().back().Field("ignore_ref_count"), 0u);

  index = 0xFF;
  ASSERT_EQ(_HwxDalvManagePeIpTable(handle_, mac, 0, 0x20010DB8, 1, HWX_PE_IP_TABLE_ADD_ENTRY,
                                    &index),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(engine().localMac(0).mac, 0x020000000063u);
  ASSERT_EQ(_HwxDalvManagePeIpTable(handle_, nullptr, 0, 0, 0, HWX_PE_IP_TABLE_ALLOCATE_ENTRY,
                                    &index),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(index, 1);

  struct Case {
    std::string name;
    UINT8* mac;
    UINT32 ipv4;
    UINT64 high, low;
    UINT32 operation;
    UINT8 index;
  };
  const Case cases[] = {
      {"delete 64", nullptr, 0, 0, 0, HWX_PE_IP_TABLE_DELETE_ENTRY, 64},
      {"add without mac", nullptr, 0x0A000001, 0, 0, HWX_PE_IP_TABLE_ADD_ENTRY, 0},
      {"add with ipv6 high only", mac, 0, 1, 0, HWX_PE_IP_TABLE_ADD_ENTRY, 0},
      {"add with ipv6 low only", mac, 0, 0, 1, HWX_PE_IP_TABLE_ADD_ENTRY, 0},
      {"add without address", mac, 0, 0, 0, HWX_PE_IP_TABLE_ADD_ENTRY, 0},
      {"unknown operation", mac, 0x0A000001, 0, 0, 3, 0},
  };
  MarkCommands();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UINT8 entry = c.index;
    EXPECT_EQ(_HwxDalvManagePeIpTable(handle_, c.mac, c.ipv4, c.high, c.low,
                                      static_cast<HWX_PE_IPTABLE_OPERATIONS>(c.operation), &entry),
              HWX_STATUS_INVALID_PARAMETER);
  }
  EXPECT_TRUE(Opcodes().empty());
}

// Records and pointers that are missing are refused before any command.
TEST_F(EndpointBuild, MissingRecordsAreRefusedWithoutCommands) {
  UINT8 mac[6] = {};
  HWX_PE_INIT_IWARP_RESOURCES_INFO noMac = Request(kFirst);
  noMac.SourceMacAddress = nullptr;
  const HWX_PE_INIT_IWARP_RESOURCES_INFO request = Request(kFirst);
  HWX_PE_MEMORY_REGION_WITH_STAG region{};
  wulk_sc_pd pd{};
  wulk_qp_host_ctx_info context{};
  wulk_cq_poll_info completion{};
  HWX_PE_IWARP_RESOURCES_INFO empty{};
  struct Case {
    std::string name;
    std::function<HWX_STATUS()> call;
    HWX_STATUS expected = HWX_STATUS_INVALID_PARAMETER;
  };
  const HWX_ADAPTER_HANDLE h = handle_;
  const Case cases[] = {
      {"build without request", [&] { return _HwxDalvInitializeIwarpResources(h, nullptr, &a_); }},
      {"build without record", [&] { return _HwxDalvInitializeIwarpResources(h, &request, nullptr); }},
      {"build without mac", [&] { return _HwxDalvInitializeIwarpResources(h, &noMac, &a_); }},
      {"teardown without record", [&] { return _HwxDalvFreeIwarpResources(h, nullptr); }},
      {"allocate without index", [&] { return _HwxDalvAllocatePeIpTableEntry(h, nullptr); }},
      {"manage without index",
       [&] {
         return _HwxDalvManagePeIpTable(h, mac, 1, 0, 0, HWX_PE_IP_TABLE_ADD_ENTRY, nullptr);
       }},
      {"domain without record", [&] { return _HwxDalvCreateProtectionDomain(h, 1, nullptr); }},
      {"cq without record", [&] { return _HwxDalvInitializePeCompletionQueue(h, 1, nullptr); }},
      {"cq destroy without record", [&] { return _HwxDalvDestroyPeCompletionQueue(h, nullptr); }},
      {"qp without domain",
       [&] { return _HwxDalvInitializePeQueuePair(h, nullptr, &context, 1, &a_.QueuePair); }},
      {"qp without record",
       [&] { return _HwxDalvInitializePeQueuePair(h, &pd, &context, 1, nullptr); }},
      {"qp destroy without record", [&] { return _HwxDalvDestroyPeQueuePair(h, nullptr); }},
      {"stag without domain",
       [&] { return _HwxDalvRegisterPeSteeringTag(h, nullptr, 1, 64, 0, &region); }},
      {"stag without record",
       [&] { return _HwxDalvRegisterPeSteeringTag(h, &pd, 1, 64, 0, nullptr); }},
      {"free without record", [&] { return _HwxDalvFreePeSteeringTag(h, nullptr); }},
      {"free of a region never registered", [&] { return _HwxDalvFreePeSteeringTag(h, &region); }},
      {"completion without record",
       [&] { return _HwxDalvGetWorkQueueCompletion(nullptr, &completion); }},
      {"completion without output", [&] { return _HwxDalvGetWorkQueueCompletion(&a_, nullptr); }},
      {"completion without cq", [&] { return _HwxDalvGetWorkQueueCompletion(&empty, &completion); },
       HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW},
  };
  MarkCommands();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.expected);
  }
  EXPECT_TRUE(Opcodes().empty());
  EXPECT_EQ(Blocks(), blocksUp_);
}

class EndpointWithoutEngine : public dalvtest::DalvPeTest {};

// Without the control QP every function that needs it answers at once.
TEST_F(EndpointWithoutEngine, EveryCommandNeedsTheControlQueuePair) {
  UINT8 mac[6] = {0x02, 0, 0, 0, 0, 1};
  UINT8 index = 0;
  wulk_sc_pd pd{};
  wulk_sc_cq cq{};
  wulk_sc_qp qp{};
  wulk_qp_host_ctx_info context{};
  HWX_PE_MEMORY_REGION_WITH_STAG region{};
  region.ProtectionDomain = &pd;
  HWX_PE_IWARP_RESOURCES_INFO endpoint{};
  const HWX_PE_INIT_IWARP_RESOURCES_INFO request = {mac, 1, 1, 2, 1, 2, 1, 1, 1, nullptr, nullptr};
  const HWX_ADAPTER_HANDLE h = handle_;
  const std::pair<std::string, std::function<HWX_STATUS()>> calls[] = {
      {"arp", [&] { return _HwxDalvManagePeArpTable(h, mac, 1); }},
      {"allocate", [&] { return _HwxDalvAllocatePeIpTableEntry(h, &index); }},
      {"ip table",
       [&] { return _HwxDalvManagePeIpTable(h, mac, 1, 0, 0, HWX_PE_IP_TABLE_ADD_ENTRY, &index); }},
      {"apbvt", [&] { return _HwxDalvManageAcceleratedPortBitVectorTable(h, 1, TRUE); }},
      {"domain", [&] { return _HwxDalvCreateProtectionDomain(h, 1, &pd); }},
      {"cq", [&] { return _HwxDalvInitializePeCompletionQueue(h, 1, &cq); }},
      {"cq destroy", [&] { return _HwxDalvDestroyPeCompletionQueue(h, &cq); }},
      {"qp", [&] { return _HwxDalvInitializePeQueuePair(h, &pd, &context, 1, &qp); }},
      {"qp destroy", [&] { return _HwxDalvDestroyPeQueuePair(h, &qp); }},
      {"stag", [&] { return _HwxDalvRegisterPeSteeringTag(h, &pd, 1, 64, 0, &region); }},
      {"stag free", [&] { return _HwxDalvFreePeSteeringTag(h, &region); }},
      {"build", [&] { return _HwxDalvInitializeIwarpResources(h, &request, &endpoint); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(), HWX_STATUS_QUEUE_ENABLE_FAILED);
  }
  EXPECT_TRUE(engine().commands().empty());
  EXPECT_EQ(Blocks(), blocksOpen_);
}

}  // namespace
