// The module-4 family's diagnostics on a simulated T601 opened as a node for
// traffic: the table by init flags, the supported tests, the loopback body
// with its passes after missed frames, the PHY and preconfigured loopback
// tests, the same-packet engine, the EEPROM test and the external loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diax/diax.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "enginetest.h"
#include "hwxsim/ports.h"
#include "prav/prav_d.h"
#include "pravtest.h"

namespace {

using namespace pravtest;

// The engine's loopback block (verified frames of 1,008 bytes) for frames.
DIAX_TXRX_PARAMETERS Block(UINT64 frames = 8) {
  DIAX_TXRX_PARAMETERS block = enginetest::LoopbackBlock();
  block.PacketsToSend = frames;
  block.AcceptBroadcastPackets = TRUE;
  return block;
}

class PravNodeTest : public PravTrafficTest {
 protected:
  ~PravNodeTest() override { DiaxFreeAdapterList(&list_); }

  // The nodes of the cards' ports, in bus and port order.
  void List() {
    ASSERT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
  }
  DIAX_ADAPTER_NODE* Node(UINT32 index, UINT32 flags = platformtest::kToolFlags | HWX_INIT_FLAG_TXRX) {
    DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(list_, index);
    if (node == nullptr) return nullptr;
    EXPECT_EQ(DiaxInitializeAdapter(flags, node), HWX_STATUS_SUCCESS);
    return node;
  }
  // One card's port 0 as a node for traffic.
  DIAX_ADAPTER_NODE* OpenNode() {
    Cards();
    List();
    return Node(0);
  }
  HWX_STATUS PhyLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS block = Block()) {
    return DiaxTestPhyLoopback(node, nullptr, 0, nullptr, &stop_, block);
  }
  // Frames the card's ports sent.
  size_t FramesSent() { return machine_.log().Select("frame").size(); }

  DIAX_ADAPTER_LIST list_ = nullptr;
  DIAX_STOP_FLAG stop_ = 0;
};

// With full initialisation the PHY loopback test is in the table and PHY
// loopback is preferred; without init flag bit 31 the slot stays empty and
// the front end's preferred mode stands.
TEST_F(PravNodeTest, TheTableAndThePreferredLoopbackFollowTheInitFlags) {
  Cards();
  List();
  DIAX_ADAPTER_NODE* full = Node(0);
  DIAX_ADAPTER_NODE* partial = DiaxGetNthAdapter(list_, 1);
  ASSERT_NE(full, nullptr);
  ASSERT_NE(partial, nullptr);
  const HWX_LOOPBACK_MODE before = partial->PreferredLoopbackMode;
  ASSERT_EQ(DiaxInitializeAdapter(0x60000000, partial), HWX_STATUS_SUCCESS);
  EXPECT_NE(full->FunctionTable.DiaxFuncTestPhyLoopback, nullptr);
  EXPECT_EQ(full->PreferredLoopbackMode, HWX_LOOPBACK_MODE_PHY);
  EXPECT_EQ(partial->FunctionTable.DiaxFuncTestPhyLoopback, nullptr);
  EXPECT_EQ(partial->PreferredLoopbackMode, before);
  EXPECT_NE(partial->FunctionTable.DiaxFuncTestEeprom, nullptr);
  EXPECT_NE(DiaxGetHardwareStatsStruct(full), nullptr);
}

// PHY loopback, EEPROM and network on the 10G PHY; the external loopback
// instead on CX4 (the serial flash has no mapped address, so no flash
// test). A capacity of 1 gets the first id, the full count and "Not enough
// space".
TEST_F(PravNodeTest, SupportedTestsGoByThePhyKind) {
  struct Case {
    uint8_t kind;
    std::vector<UINT32> tests;
  };
  const Case cases[] = {{4, {6, 17, 1, 12}}, {1, {8, 1, 12}}};
  hwxsim::T601Config config;
  config.flashImage = {0x55, 0xAA, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
  UINT32 bus = kBus;
  for (const Case& c : cases) {
    config.chain.phys = {hwxsim::T601Phy{c.kind, 0}, hwxsim::T601Phy{c.kind, 0}};
    AddCard(bus++, config);
  }
  machine_.kernelDriver().Install();
  ASSERT_EQ(HwxInitializeOsEx({0, 0, 0}), HWX_STATUS_SUCCESS);
  List();
  UINT32 index = 0;
  for (const Case& c : cases) {
    DIAX_ADAPTER_NODE* node = Node(index);
    index += 2;
    ASSERT_NE(node, nullptr);
    std::vector<UINT32> list(8);
    UINT32 count = static_cast<UINT32>(list.size());
    ASSERT_EQ(_DiaxPravGetSupportedTests(node, &count, list.data()), HWX_STATUS_SUCCESS);
    list.resize(count);
    EXPECT_EQ(list, c.tests) << int{c.kind};
    UINT32 first = 0;
    count = 1;
    EXPECT_EQ(_DiaxPravGetSupportedTests(node, &count, &first), HWX_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(count, c.tests.size());
    EXPECT_EQ(first, c.tests[0]);
  }
}

TEST_F(PravNodeTest, PhyLoopbackPassesAndCountsTheFrames) {
  DIAX_ADAPTER_NODE* node = OpenNode();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(PhyLoopback(node), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node->DiagsStats.PacketsReceived, 8u);
  EXPECT_EQ(node->DiagsStats.DataVerifyErrors, 0u);
  UINT64 bytes = 0;
  ASSERT_EQ(DiaxGetTotalBytesTransmitted(node, &bytes), HWX_STATUS_SUCCESS);
  EXPECT_EQ(bytes, 8u * (1008 + 4));
  const auto* block = static_cast<const UINT64*>(DiaxGetHardwareStatsStruct(node));
  EXPECT_EQ(block[14], 8u) << "gptc in the node's copy";
  EXPECT_EQ(model_->phy(0)->Get(4, 0xC000) & 0x4000, 0) << "the loopback is removed";
}

// Port 1 loops back in its own PHY, not in port 0's.
TEST_F(PravNodeTest, Port1LoopsBackInItsOwnPhy) {
  Cards();
  List();
  DIAX_ADAPTER_NODE* port1 = Node(1);
  ASSERT_NE(port1, nullptr);
  EXPECT_EQ(PhyLoopback(port1), HWX_STATUS_SUCCESS);
  EXPECT_EQ(port1->DiagsStats.PacketsReceived, 8u);
}

// Every second frame dropped: each pass of the loopback body sends two
// frames and misses the second, and the adapter is restarted for another
// pass until the retry limit (3, or PacketsToSend / 5,000 from 20,000
// frames) is passed.
TEST_F(PravNodeTest, AMissedFrameIsRetriedUpToTheLimit) {
  struct Case {
    UINT64 frames;
    size_t passes;
  };
  const Case cases[] = {{19999, 4}, {100000, 21}};
  DIAX_ADAPTER_NODE* node = OpenNode();
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(HwxStartAdapter(node->AdapterHandle), HWX_STATUS_SUCCESS);
  HWX_LINK_SETTINGS settings{};
  settings.Size = sizeof(settings);
  settings.LoopbackMode = HWX_LOOPBACK_MODE_PHY;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    model_->endpoint(0).receiveFaults().Clear();
    model_->endpoint(0).receiveFaults().Add(
        {.frames = {.kind = hwxsim::FrameSelection::Kind::kEveryKth, .count = 2}});
    node->DiagsStats = {};
    machine_.log().Clear();
    DIAX_TXRX_PARAMETERS block = Block(c.frames);
    EXPECT_EQ(_DiaxPravLoopback(node, &block, &settings, 0, nullptr, &stop_),
              DIAX_EXPECTED_PACKET_NOT_RECEIVED);
    EXPECT_EQ(FramesSent(), 2 * c.passes);
  }
}

// A frame dropped once is sent again in the next pass and the test passes.
TEST_F(PravNodeTest, ADroppedFrameIsRetriedAndTheTestPasses) {
  DIAX_ADAPTER_NODE* node = OpenNode();
  ASSERT_NE(node, nullptr);
  model_->endpoint(0).receiveFaults().Add(
      {.frames = {.kind = hwxsim::FrameSelection::Kind::kNth, .count = 3}});
  EXPECT_EQ(PhyLoopback(node), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node->DiagsStats.PacketsReceived, 8u);
}

// The preconfigured PHY loopback runs the family's block through the PHY
// loopback test; the MAC form finds no MAC loopback test.
TEST_F(PravNodeTest, PreconfiguredLoopbacks) {
  DIAX_ADAPTER_NODE* node = OpenNode();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(_DiaxPravPreconfiguredLoopbackTest(node, DIAX_PRECONFIGURED_MAC_LOOPBACK, &stop_),
            HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(DiaxPreconfiguredPhyLoopbackTest(node, &stop_, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node->DiagsStats.PacketsReceived, 50000u);
  EXPECT_EQ(node->DiagsStats.DataVerifyErrors, 0u);
}

// The same-packet engine loads the ring once and reposts it; every frame
// that comes back is taken with a send completion and, when verifying,
// checked against the built one. A post sends no more frames than the event
// queue's 32 entries hold (a send and a receive event each), so that all
// come back also when a run sends more.
TEST_F(PravNodeTest, TheSamePacketEngineRepostsTheLoadedRing) {
  DIAX_ADAPTER_NODE* node = OpenNode();
  ASSERT_NE(node, nullptr);
  HWX_LINK_SETTINGS settings{};
  settings.Size = sizeof(settings);
  settings.LoopbackMode = HWX_LOOPBACK_MODE_PHY;
  ASSERT_EQ(HwxStartAdapter(node->AdapterHandle), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxResetLink(node->AdapterHandle, &settings, nullptr), HWX_STATUS_SUCCESS);
  for (const UINT64 frames : {16u, 17u, 100u}) {
    for (const BOOLEAN verify : {TRUE, FALSE}) {
      SCOPED_TRACE(std::to_string(frames) + (verify ? " verified" : ""));
      DIAX_TXRX_PARAMETERS block = Block(frames);
      block.CalculatePacketDataCrc = FALSE;
      block.VerifyPacketDataCrc = FALSE;
      block.VerifyReceiveData = verify;
      block.PacketFormat = 0xFFFFFFFFFF020000;
      node->DiagsStats = {};
      machine_.log().Clear();
      EXPECT_EQ(_DiaxPravTransmitAndReceiveSamePacket(node, &block, nullptr, 0, nullptr, &stop_),
                HWX_STATUS_SUCCESS);
      EXPECT_EQ(node->DiagsStats.PacketsSent, frames);
      EXPECT_EQ(FramesSent(), frames);
      EXPECT_EQ(node->DiagsStats.PacketsReceived, frames);
      EXPECT_EQ(node->DiagsStats.DataVerifyErrors, 0u);
      EXPECT_EQ(node->DiagsStats.DataVerifySuccesses, verify ? frames : 0u);
    }
  }
}

// The checksum, then each section's signature: any one wrong fails the
// test with "EEPROM test failed".
TEST_F(PravNodeTest, TheEepromTestChecksTheChecksumAndEverySignature) {
  DIAX_ADAPTER_NODE* node = OpenNode();
  ASSERT_NE(node, nullptr);
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // The default chain: FW at 13, SW at 29, MA at 93, RO at 109, FN at 221;
  // signatures at +2, the SW checksum at SW + 63.
  struct Case {
    const char* name;
    UINT32 word;
  };
  const Case cases[] = {{"checksum", 92}, {"FW", 15},  {"SW", 31},
                        {"MA", 95},       {"RO", 111}, {"FN", 223}};
  EXPECT_EQ(DiaxTestEeprom(node), HWX_STATUS_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UINT16 good = 0;
    ASSERT_EQ(HwxReadEeprom16(handle, c.word, &good), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxWriteEeprom16(handle, c.word, static_cast<UINT16>(good ^ 0x0101)),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(_DiaxPravTestEeprom(node), DIAX_EEPROM_TEST_FAILED);
    ASSERT_EQ(HwxWriteEeprom16(handle, c.word, good), HWX_STATUS_SUCCESS);
  }
  EXPECT_EQ(_DiaxPravTestEeprom(node), HWX_STATUS_SUCCESS);
}

// On a CX4 card the external loopback runs one pass labelled 1,000 Mb/s:
// with a plug in the port it passes; without, it fails with its message.
TEST_F(PravNodeTest, TheExternalLoopbackNeedsAPlug) {
  hwxsim::T601Config config = CardWithPhys(1);
  config.flashImage = {0x55, 0xAA, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
  hwxsim::T601Model& plugged = AddCard(kBus, config);
  AddCard(kBus + 1, config);
  hwxsim::Plug(plugged.endpoint(0), machine_.clock());
  machine_.kernelDriver().Install();
  ASSERT_EQ(HwxInitializeOsEx({0, 0, 0}), HWX_STATUS_SUCCESS);
  List();
  struct Case {
    UINT32 index;
    HWX_STATUS status;
    std::string message;
  };
  const Case cases[] = {
      {0, HWX_STATUS_SUCCESS, ""},
      {2, DIAX_EXPECTED_PACKET_NOT_RECEIVED,
       "External Loopback Test failed loopback at 1000Mbps.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    DIAX_ADAPTER_NODE* node = Node(c.index);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->PreferredLoopbackMode, HWX_LOOPBACK_MODE_EXTERNAL);
    DIAX_EXTERNAL_LOOPBACK_REQUEST request{};
    CHAR message[80] = "left over";
    EXPECT_EQ(DiaxTestExternalLoopback(node, &request, message, &stop_),
              HWX_STATUS_INVALID_PARAMETER);
    request.Packets1Gb = 10;
    request.Packets10Gb = 99;
    EXPECT_EQ(DiaxTestExternalLoopback(node, &request, message, &stop_), c.status);
    EXPECT_EQ(std::string(message), c.message);
  }
}

}  // namespace
