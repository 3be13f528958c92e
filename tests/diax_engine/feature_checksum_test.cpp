// The checksum offload tests on the simulated T312 in MAC loopback: the
// receive checks against the card's verdicts (through a slot-10 stand-in),
// checksum insertion, and SCTP's CRC both ways (through a slot-13
// stand-in).
#include <iterator>
#include <string>
#include <vector>

#include "diax/diaxcodes.h"
#include "featuretest.h"

namespace featuretest {
namespace {

class ChecksumFeatureTest : public FeatureTest {
 protected:
  void SetUp() override {
    FeatureTest::SetUp();
    node_->FunctionTable.DiaxFuncReceiveAndCheckIpv4Checksum = ReceiveAndCheckIpv4Checksum;
    node_->FunctionTable.DiaxFuncValidateSctpTxRxOffload = ValidateSctp;
  }
  UINT64 FramesSent() { return node_->DiagsStats.PacketsSent; }
};

// ---------------------------------------------------------------------------
// Receive checksum.

struct RxChecksumCase {
  const char* Name;
  bool Slot10;     // the stand-in in slot 10
  bool CheckIpv4;  // the card checks IPv4 header checksums
  UINT64 Packets;  // PacketsToSend
  HWX_STATUS Result;
  const char* Message;  // in the failure lines, "" for none
  UINT64 FramesSent;
};

TEST_F(ChecksumFeatureTest, ReceiveChecksumJudgesGoodAndSpoiltHeaders) {
  const RxChecksumCase cases[] = {
      {"checked", true, true, 10, HWX_STATUS_SUCCESS, "", 20},
      // Pass 1's spoilt checksum passes unnoticed.
      {"left unchecked", true, false, 10, kFailedValidation,
       "IPv4 invalid checksum test failed to set IPE bit in RX descriptor correctly.\n", 11},
      // ChecksumGood stays 0: the first frame fails as a valid one.
      {"slot 10 empty", false, true, 10, kFailedValidation,
       "IPv4 valid checksum set IPE bit in RX descriptor incorrectly.\n", 1},
      {"no frames", true, true, 0, HWX_STATUS_SUCCESS, "", 0},
  };
  for (const RxChecksumCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!c.Slot10) node_->FunctionTable.DiaxFuncReceiveAndCheckIpv4Checksum = nullptr;
    CheckReceivedChecksums(c.CheckIpv4, false);
    const UINT64 before = FramesSent();
    DIAX_TXRX_PARAMETERS block = FeatureBlock(31, c.Packets);
    EXPECT_EQ(_DiaxGenericTestRxChecksumOffload(node_, &block, nullptr, nullptr), c.Result);
    EXPECT_EQ(FramesSent() - before, c.FramesSent);
    EXPECT_NE(Messages(DIAX_FEATURE_ERROR).find(c.Message), std::string::npos);
    node_->FunctionTable.DiaxFuncReceiveAndCheckIpv4Checksum = ReceiveAndCheckIpv4Checksum;
  }
}

// ---------------------------------------------------------------------------
// Transmit checksum.

TEST_F(ChecksumFeatureTest, TransmitChecksumPassesAllThreePassesAndEndsWithEveryOffload) {
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
  block.EnableOffloads = HWX_OFFLOAD_IPV4_TX_CHECKSUM;
  const UINT64 before = FramesSent();
  EXPECT_EQ(_DiaxGenericTestTxChecksumOffload(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS)
      << Lines();
  EXPECT_EQ(FramesSent() - before, 30u);
  // The UDP pass runs with the IPv4, TCP and UDP checksum offloads.
  EXPECT_EQ(block.PacketFormat, 0xFFFFFFFFFF080001u);
  EXPECT_NE(Messages(DIAX_FEATURE_PROGRESS).find("Testing IPv4/UDP TX checksum offload.\n"),
            std::string::npos);
}

TEST_F(ChecksumFeatureTest, TransmitChecksumReportsAWrongInsertedChecksum) {
  model().SpoilInsertedChecksums(0, hwxsim::T312Checksum::kTcp);
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
  EXPECT_EQ(_DiaxGenericTestTxChecksumOffload(node_, &block, nullptr, nullptr), kFailedValidation);
  const std::string failures = Messages(DIAX_FEATURE_FAILURE);
  EXPECT_NE(failures.find("TX Checksum offload failure.\n"), std::string::npos);
  EXPECT_NE(failures.find("Checksum = 0x"), std::string::npos);
  EXPECT_NE(failures.find(".  Expected checksum = 0x"), std::string::npos);
  // The TCP pass failed on its first frame.
  EXPECT_EQ(block.PacketFormat, 0xFFFFFFFFFF060001u);
}

TEST_F(ChecksumFeatureTest, TransmitChecksumWithoutFramesPasses) {
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2, 0);
  const UINT64 before = FramesSent();
  EXPECT_EQ(_DiaxGenericTestTxChecksumOffload(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(FramesSent(), before);
}

// The packet type of every frame sent, as slot 5 sees the block when it is
// asked to count the frame (it leaves the counting to the engine).
// The offload mode of each pass is recorded alike.
const DIAX_TXRX_PARAMETERS* countedBlock = nullptr;
std::vector<UINT8> countedTypes;
std::vector<UINT32> countedModes;
HWX_STATUS RecordSentType(DIAX_ADAPTER_NODE* node) {
  const auto type = static_cast<UINT8>(countedBlock->PacketFormat >> 16);
  if (countedTypes.empty() || countedTypes.back() != type) {
    countedTypes.push_back(type);
    countedModes.push_back(HwxGetOffloadMode(node->AdapterHandle));
  }
  return HWX_STATUS_NOT_IMPLEMENTED;
}

struct TypeCase {
  UINT32 EnableOffloads;
  UINT8 Types[3];  // of the IPv4, TCP and UDP passes
};

TEST(TxChecksumTypeTest, EachPassTakesItsTypeByTheTag) {
  const TypeCase cases[] = {
      {0, {31, 6, 8}},
      {HWX_OFFLOAD_CTS_L2, {45, 19, 48}},
      {HWX_OFFLOAD_CTS_L3, {46, 20, 50}},
      {HWX_OFFLOAD_CTS_L3 | HWX_OFFLOAD_IPV4_TX_CHECKSUM, {31, 20, 50}},
      {HWX_OFFLOAD_SIA, {47, 21, 51}},
      // SIA only alone; CTS layer 2 before the others.
      {HWX_OFFLOAD_SIA | HWX_OFFLOAD_IPV4_TX_CHECKSUM, {31, 6, 8}},
      {HWX_OFFLOAD_CTS_L2 | HWX_OFFLOAD_CTS_L3, {45, 19, 48}},
  };
  for (const TypeCase& c : cases)
    for (UINT32 pass = 0; pass < 3; ++pass)
      EXPECT_EQ(_DiaxTxChecksumPacketType(pass, c.EnableOffloads), c.Types[pass])
          << c.EnableOffloads << " pass " << pass;
}

TEST_F(ChecksumFeatureTest, TransmitChecksumSendsEachPassWithItsType) {
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2, 2);
  block.UseDiaxHardwareStats = TRUE;
  node_->FunctionTable.DiaxFuncUpdateTxStats = RecordSentType;
  countedBlock = &block;
  countedTypes.clear();
  countedModes.clear();
  EXPECT_EQ(_DiaxGenericTestTxChecksumOffload(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(countedTypes, (std::vector<UINT8>{31, 6, 8}));
  // IPv4, then with TCP, then with UDP too (0xD).
  EXPECT_EQ(countedModes, (std::vector<UINT32>{0x1, 0x5, 0xD}));
}

// ---------------------------------------------------------------------------
// SCTP.

TEST_F(ChecksumFeatureTest, SctpTransmitInsertsTheCrc) {
  CheckReceivedChecksums(false, true);
  DIAX_TXRX_PARAMETERS block = FeatureBlock(12);
  block.EnableOffloads = HWX_OFFLOAD_SCTP_TX_CHECKSUM;
  const UINT64 before = FramesSent();
  EXPECT_EQ(_DiaxGenericTestSctpTxCrcOffload(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS)
      << Lines();
  EXPECT_EQ(FramesSent() - before, 100u);
  EXPECT_EQ(block.PacketFormat, 0xFFFFFFFFFF0C0001u);
}

TEST_F(ChecksumFeatureTest, SctpReceiveSeesEverySpoiltCrcOfPassOne) {
  CheckReceivedChecksums(false, true);
  DIAX_TXRX_PARAMETERS block = FeatureBlock(12);
  const UINT64 before = FramesSent();
  EXPECT_EQ(_DiaxGenericTestSctpRxCrcOffload(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS)
      << Lines();
  EXPECT_EQ(FramesSent() - before, 200u);
}

TEST_F(ChecksumFeatureTest, SctpReceiveFailsPassOneWhenTheCrcIsNotChecked) {
  CheckReceivedChecksums(false, false);
  DIAX_TXRX_PARAMETERS block = FeatureBlock(12);
  const UINT64 before = FramesSent();
  EXPECT_EQ(_DiaxGenericTestSctpRxCrcOffload(node_, &block, nullptr, nullptr), kFailedValidation);
  EXPECT_EQ(FramesSent() - before, 101u);
}

TEST_F(ChecksumFeatureTest, SctpTestsWithoutSlot13EndAfterTheFirstFrame) {
  node_->FunctionTable.DiaxFuncValidateSctpTxRxOffload = nullptr;
  for (const auto test : {_DiaxGenericTestSctpTxCrcOffload, _DiaxGenericTestSctpRxCrcOffload}) {
    DIAX_TXRX_PARAMETERS block = FeatureBlock(12);
    const UINT64 before = FramesSent();
    EXPECT_EQ(test(node_, &block, nullptr, nullptr), HWX_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(FramesSent() - before, 1u);
    EXPECT_NE(Messages(DIAX_FEATURE_PROGRESS).find("Received Packet: \n"), std::string::npos);
  }
}

}  // namespace
}  // namespace featuretest
