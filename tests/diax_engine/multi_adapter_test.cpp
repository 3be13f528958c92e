// The multi-adapter tests on the two ports of one simulated T312: streaming
// over a cable between them or on loopback plugs, the lock-step form and its
// external-loopback launcher.
#include <array>
#include <cstring>
#include <vector>

#include "casenames.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "enginetest.h"

namespace multiadaptertest {
namespace {

// Drives the engine's multi-adapter entry points on two ports that belong to one simulated card.
// OpenBoth brings both ports up and empties the engine's list; a test then joins the ports by
// cable or plug, adds rows, adjusts parameters_ and starts a run with stop_. Results are read from
// the counters of each node and, for the link check, from Global_AdapterTxrxList. That list is
// global and outlives a run, so rows stay until DiaxClearTxRxList is called.
constexpr uint64_t kMs = 1000000;             // virtual nanoseconds
constexpr UINT64 kMaxFrameRegister = 0x4268;  // bits 16-31 the longest frame
constexpr UINT64 kMacControl = 0x4240;        // bit 2: the longest frame applies
constexpr UINT64 kReceiveControl = 0x5080;
constexpr UINT32 kAcceptBroadcast = 0x400;
constexpr UINT64 kRxBufferControl = 0x2100;  // queue 0: bits 0-5 the buffer size in KiB

hwxsim::T312Config CopperCard() {
  hwxsim::T312Config config;
  config.device = HWX_T312_COPPER_DEVICE_ID;
  config.role = hwxsim::T312Role::kCopper;
  return config;
}

// 1,000 test frames of 1,008 bytes, compared as received.
DIAX_TXRX_PARAMETERS Parameters() {
  DIAX_TXRX_PARAMETERS parameters{};
  parameters.PacketsToSend = 1000;
  parameters.PacketSize = 1008;
  parameters.PacketFormat = DIAX_DEFAULT_PACKET_FORMAT;
  parameters.PacketVerifyPercentage = 100;
  parameters.VerifyReceiveData = 1;
  return parameters;
}

class MultiAdapterTest : public enginetest::EngineNodeTest {
 protected:
  // Runs ahead of the base class destructor, so the global list loses its rows, which were made
  // from this test's nodes, before the next test can find them.
  ~MultiAdapterTest() override { DiaxClearTxRxList(); }

  // Both ports opened for traffic: nodes_[0] and nodes_[1].
  void OpenBoth() {
    ASSERT_NE(OpenForTraffic(0, CopperCard()), nullptr);
    nodes_[0] = node_;
    // The adapter index counts from 0, so 1 is the second port of the same card. OpenForTraffic
    // was asked for port 0, which is why this one is initialised by hand.
    nodes_[1] = DiaxGetNthAdapter(list_, 1);
    ASSERT_NE(nodes_[1], nullptr);
    ASSERT_EQ(DiaxInitializeAdapter(enginetest::kTrafficInit, nodes_[1]), HWX_STATUS_SUCCESS);
    for (DIAX_ADAPTER_NODE* node : nodes_) {
      ASSERT_EQ(HwxStartAdapter(node->AdapterHandle), HWX_STATUS_SUCCESS);
      HwxSetTransmitUnit(node->AdapterHandle, TRUE);
      HwxSetReceiveUnit(node->AdapterHandle, TRUE);
    }
    // Rows are looked up by position later, as in Global_AdapterTxrxList[0], so the first AddRow
    // of a test must find the list empty.
    DiaxClearTxRxList();
  }
  void Cable() { model_->Connect(0, *model_, 1); }
  // Row of port p sending to port `to`.
  void AddRow(UINT32 port, UINT32 to, UINT32 role) {
    // The destination is the address of the node at `to`. Giving the same number twice makes a
    // port send to itself, which the loopback-plug tests rely on.
    ASSERT_EQ(DiaxAddAdapterToTxRxList(nodes_[port], nodes_[to]->MacAddress, role),
              HWX_STATUS_SUCCESS);
  }
  const DIAX_DIAGS_STATS& Stats(UINT32 port) { return nodes_[port]->DiagsStats; }
  // Frames up to 12,288 bytes on both ports, received into 2 KiB buffers.
  void AllowJumboFrames() {
    for (uint8_t port = 0; port < 2; ++port) {
      hwxsim::RegisterFile& registers = model_->registers(port);
      // 0x3000 is 12,288, shifted into the upper half of the register where the longest frame is
      // kept. It takes effect only with bit 2 of the next register set.
      registers.Poke(kMaxFrameRegister, 0x3000u << 16);
      registers.Poke(kMacControl, registers.Peek(kMacControl) | 4);
      // Clears bits 0-5 before writing 2, so the old size cannot mix with the new one and the
      // other bits of the register stay.
      registers.Poke(kRxBufferControl, (registers.Peek(kRxBufferControl) & ~0x3Fu) | 2);
    }
  }

  std::array<DIAX_ADAPTER_NODE*, 2> nodes_{};
  DIAX_TXRX_PARAMETERS parameters_ = Parameters();
  DIAX_STOP_FLAG stop_ = 0;
};

// The rows take turns and row 0 goes first. When it sends frame 1,000 the test ends, so row 1 has
// sent 999, and frame 1,000 of row 0 has not yet been counted by port 1.
TEST_F(MultiAdapterTest, TwoCabledRowsSendAndReceiveInTurn) {
  OpenBoth();
  Cable();
  AddRow(0, 1, DIAX_TXRX_ROLE_SEND_AND_RECEIVE);
  AddRow(1, 0, DIAX_TXRX_ROLE_SEND_AND_RECEIVE);
  EXPECT_EQ(DiaxTestMultipleAdapterTransmitAndReceive(&parameters_, nullptr, 0, nullptr, &stop_),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Stats(0).PacketsSent, 1000u);
  EXPECT_EQ(Stats(1).PacketsSent, 999u);
  for (UINT32 port : {0u, 1u}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(Stats(port).PacketsReceived, 999u);
    EXPECT_EQ(Stats(port).PacketsFailedValidation, 0u);
    EXPECT_EQ(nodes_[port]->TestStatus, DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING);
  }
}

struct ReceivingRowCase {
  const char* name;
  bool broadcast;  // port 0 sends to all ones, else to port 1
  // The engine's own setting, separate from the card's register bit, which the test sets for every
  // case.
  UINT8 acceptBroadcast;
  // Both expectations add up to 99 of the 100 frames sent, since the last one is not counted.
  UINT64 received, failed;
};
class ReceivingRow : public MultiAdapterTest,
                     public ::testing::WithParamInterface<ReceivingRowCase> {};

// Port 0 only sends, port 1 only receives: the receiving row never sends and
// counts what reaches it; the last frame is still on its way when the
// sender's count ends the test.
TEST_P(ReceivingRow, NeverSendsAndCountsWhatArrives) {
  const ReceivingRowCase& c = GetParam();
  OpenBoth();
  Cable();
  hwxsim::RegisterFile& registers = model_->registers(1);
  // Lets the card pass broadcast frames up in every case. The refused case therefore shows 99
  // failed validations, made by the engine, and not 99 frames that never arrived.
  registers.Poke(kReceiveControl, registers.Peek(kReceiveControl) | kAcceptBroadcast);
  const std::array<UINT8, 6> all = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(DiaxAddAdapterToTxRxList(nodes_[0], c.broadcast ? all.data() : nodes_[1]->MacAddress,
                                     DIAX_TXRX_ROLE_SEND_ONLY),
            HWX_STATUS_SUCCESS);
  AddRow(1, 0, DIAX_TXRX_ROLE_RECEIVE_ONLY);
  parameters_.PacketsToSend = 100;
  parameters_.AcceptBroadcastPackets = c.acceptBroadcast;
  EXPECT_EQ(DiaxTestMultipleAdapterTransmitAndReceive(&parameters_, nullptr, 0, nullptr, &stop_),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Stats(0).PacketsSent, 100u);
  EXPECT_EQ(Stats(0).PacketsReceived + Stats(0).PacketsFailedValidation, 0u);
  EXPECT_EQ(Stats(1).PacketsSent, 0u);
  EXPECT_EQ(Stats(1).PacketsReceived, c.received);
  EXPECT_EQ(Stats(1).PacketsFailedValidation, c.failed);
}
INSTANTIATE_TEST_SUITE_P(Destinations, ReceivingRow,
                         ::testing::Values(ReceivingRowCase{"unicast", false, 0, 99, 0},
                                           ReceivingRowCase{"broadcast refused", true, 0, 0, 99},
                                           ReceivingRowCase{"broadcast accepted", true, 1, 99, 0}),
                         casenames::ByName());

// Runs the inner form with rows that have no role, which gives 1, and then without a link. The
// outer form is called last with an empty list, which has an answer of its own.
TEST_F(MultiAdapterTest, NoRoleOrNoLinkEndsBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    bool cabled;
    UINT32 role;
    HWX_STATUS status;
  };
  OpenBoth();
  for (const Case& c :
       {Case{"all roles 0", true, DIAX_TXRX_ROLE_NONE, 1},
        Case{"no link", false, DIAX_TXRX_ROLE_SEND_AND_RECEIVE, HWX_STATUS_NO_LINK}}) {
    SCOPED_TRACE(c.name);
    // Each pass adds both rows again, so without this the second case would run with four rows.
    DiaxClearTxRxList();
    if (c.cabled) Cable();
    if (!c.cabled) model_->PullCable(0);
    AddRow(0, 1, c.role);
    AddRow(1, 0, c.role);
    parameters_.PacketsToSend = 10;
    EXPECT_EQ(_DiaxGenericMultipleAdapterTransmitAndReceive(&parameters_, 0, nullptr, &stop_),
              c.status);
    EXPECT_EQ(Stats(0).PacketsSent + Stats(1).PacketsSent, 0u);
  }
  DiaxClearTxRxList();
  EXPECT_EQ(DiaxTestMultipleAdapterTransmitAndReceive(&parameters_, nullptr, 0, nullptr, &stop_),
            DIAX_TXRX_LIST_EMPTY);
}

// Asks for 20,000 bytes where the ports take 12,288, and the engine writes the reduced size,
// 12,272, back into the caller's block. Such a frame fills five buffers of 2,048 bytes, 10,240 in
// all, and puts the remaining 2,032 in a sixth.
TEST_F(MultiAdapterTest, LargePacketsAreCutToTheLargestAndTravelInSixPieces) {
  OpenBoth();
  AllowJumboFrames();
  model_->Plug(0);
  AddRow(0, 0, DIAX_TXRX_ROLE_SEND_AND_RECEIVE);
  parameters_.PacketSize = 20000;
  parameters_.PacketsToSend = 5;
  // The run blocks, so the way out is scheduled first: after 5 seconds of virtual time the stop
  // flag ends a run that never reaches its count.
  machine_.clock().ScheduleAfter(5000 * kMs, [this] { stop_ = 1; });
  EXPECT_EQ(_DiaxGenericMultipleAdapterTransmitAndReceive(&parameters_, 0, nullptr, &stop_),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(parameters_.PacketSize, 12272u);
  EXPECT_EQ(Stats(0).PacketsSent, 5u);
  // The fifth frame is still on its way when the send count ends the run.
  EXPECT_EQ(Stats(0).PacketsReceived, 4u);
  EXPECT_EQ(Stats(0).PacketsFailedValidation, 0u);
  EXPECT_EQ(Stats(0).DataVerifyErrors, 0u);
  EXPECT_EQ(Stats(0).DataVerifySuccesses, 4u * 6u);  // every piece compared
}

TEST_F(MultiAdapterTest, LockStepOnLoopbackPlugsAndAPortLeftUnplugged) {
  OpenBoth();
  model_->Plug(0);
  model_->Plug(1);
  AddRow(0, 0, DIAX_TXRX_ROLE_SEND_AND_RECEIVE);
  AddRow(1, 1, DIAX_TXRX_ROLE_SEND_AND_RECEIVE);
  parameters_.PacketsToSend = 50;
  parameters_.PacketsToReceive = 50;
  EXPECT_EQ(_DiaxGenericMultiTransmitAndReceiveLockStep(&parameters_, &stop_), HWX_STATUS_SUCCESS);
  // The first row reaches both targets first and ends the test.
  EXPECT_EQ(Stats(0).PacketsSent, 50u);
  EXPECT_EQ(Stats(0).PacketsReceived, 50u);
  EXPECT_EQ(Stats(1).PacketsSent, 49u);
  EXPECT_EQ(Stats(1).PacketsReceived, 49u);

  // The rows of the first run are still listed. Only the second one loses its link, and the NoLink
  // marks tell which row caused the answer.
  model_->PullCable(1);
  EXPECT_EQ(_DiaxGenericMultiTransmitAndReceiveLockStep(&parameters_, &stop_), HWX_STATUS_NO_LINK);
  EXPECT_EQ(Global_AdapterTxrxList[0].NoLink, 0u);
  EXPECT_EQ(Global_AdapterTxrxList[1].NoLink, 1u);
}

TEST_F(MultiAdapterTest, LockStepMissingFrameGivesOne) {
  OpenBoth();
  model_->Plug(0);
  AddRow(0, 0, DIAX_TXRX_ROLE_SEND_AND_RECEIVE);
  parameters_.PacketsToSend = 3;
  // Only the third frame is lost, so two come back and the step waiting for the last one gives 1.
  model_->DropFrames(0, {.kind = hwxsim::T312Frames::Kind::kNth, .count = 3});
  EXPECT_EQ(_DiaxGenericMultiTransmitAndReceiveLockStep(&parameters_, &stop_), 1u);
  EXPECT_EQ(Stats(0).PacketsReceived, 2u);
}

TEST_F(MultiAdapterTest, ExternalLoopbackLauncherAnswersTheFirstRowsSetUp) {
  OpenBoth();
  AddRow(0, 0, DIAX_TXRX_ROLE_SEND_AND_RECEIVE);
  AddRow(1, 1, DIAX_TXRX_ROLE_SEND_AND_RECEIVE);
  HWX_LINK_SETTINGS settings{};
  EXPECT_EQ(DiaxTestMultipleAdapterExternalLoopback(&settings, &stop_, &parameters_),
            HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(Stats(0).PacketsSent + Stats(1).PacketsSent, 0u);
  // A null first argument makes the inner launcher answer 1, not the status seen above.
  EXPECT_EQ(_DiaxLaunchMultipleAdapterExternalLoopback(nullptr, &settings, &stop_), 1u);
}

}  // namespace
}  // namespace multiadaptertest
