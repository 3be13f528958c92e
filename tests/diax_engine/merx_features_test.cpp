// The 10G family's feature bodies and validators on the simulated T312 in
// MAC loopback: slot 10's IPv4 receive-checksum check and slot 13's SCTP
// check (alone and under the generic offload tests), and NFS packet-type
// identification.
#include <cstring>
#include <string>
#include <vector>

#include "diax/diaxcodes.h"
#include "diaxpacket_builder.h"
#include "featuretest.h"
#include "hwx/hwxmactypes.h"
#include "hwxdiax_i.h"
#include "hwxsim/t312mailbox.h"
#include "merx/merx_features.h"

namespace featuretest {
namespace merxfeatures {

constexpr HWX_STATUS kNotReceived = DIAX_EXPECTED_PACKET_NOT_RECEIVED;
constexpr uint64_t kRxControl = 0x3000;
constexpr UINT32 kRxEnable = 0x1;
// The Ethernet header takes 14 bytes and the checksum sits at offset 10 of the IPv4 header, so its
// high byte is at 14 + 10 = 24.
constexpr UINT32 kIpv4ChecksumByte = 24;  // Ethernet II + IPv4 checksum field

class MerxFeatureTest : public FeatureTest {
 protected:
  // A running total for the node. The tests that send frames take it before and after and compare
  // the difference.
  UINT64 FramesSent() { return node_->DiagsStats.PacketsSent; }
  std::string Failures() { return Messages(DIAX_FEATURE_FAILURE); }
  std::string Progress() { return Messages(DIAX_FEATURE_PROGRESS); }
  bool Has(const std::string& text, const char* line) {
    return text.find(line) != std::string::npos;
  }
  // Ready for traffic with legacy receive descriptors, as the receive
  // checksum test leaves the adapter.
  void PrepareLegacy(DIAX_TXRX_PARAMETERS* block) {
    // The IPv4 validator reads the legacy write-back layout, so the descriptor type has to be in
    // place before a frame arrives. The helper returns void because the ASSERT macros need it.
    ASSERT_EQ(_DiaxPrepareFeatureTestPlain(node_, block, nullptr, nullptr, HWX_DESC_LEGACY,
                                           HWX_DESC_LEGACY, nullptr),
              HWX_STATUS_SUCCESS);
  }
  // Sends one frame of the block, its IPv4 header checksum spoilt when asked.
  void SendFrame(DIAX_TXRX_PARAMETERS* block, bool spoilIpv4) {
    // The frame is built by the engine first and changed afterwards, so a spoilt frame differs
    // from a good one in a single byte.
    std::vector<UINT8> frame(DIAX_FRAME_BUFFER_BYTES);
    const UINT16 length =
        _DiaxBuildPacket(node_, block, node_->MacAddress, 0, nullptr, frame.data());
    // The byte to spoil has to lie inside the part of the buffer that is sent, otherwise the
    // change would never reach the card.
    ASSERT_GT(length, kIpv4ChecksumByte);
    // Inverting the byte changes it whatever it held (0x3C becomes 0xC3), and no such change
    // leaves the header sum right.
    if (spoilIpv4) frame[kIpv4ChecksumByte] ^= 0xFF;
    UINT32 flags = DIAX_TX_FLAGS_DEFAULT;
    ASSERT_EQ(_DiaxSendOnePacket(node_, block, 0, frame.data(), length, &flags),
              HWX_STATUS_SUCCESS);
  }
  // Writes the type straight into the library's adapter structure, so chip-dependent branches run
  // without opening another simulated card. The caller has to put the real type back before other
  // code relies on it.
  void SetMacType(HWX_MAC_TYPE type) {
    _HwxHandleToStructurePtr(node_->AdapterHandle)->HwxMacType = type;
  }
};

// ---------------------------------------------------------------------------
// Slot 10.

struct Ipv4FrameCase {
  const char* Name;
  bool Send;         // a frame goes out before the check
  bool Spoil;        // its IPv4 header checksum spoilt
  bool CheckIpv4;    // the card checks IPv4 header checksums
  // A mask for the card's write-back: the bits set here come out inverted, and 0 leaves the dword
  // as the card made it.
  UINT32 FlipByte3;  // status bits of dword 3 made wrong
  HWX_STATUS Result;
  UINT8 ChecksumGood;  // as left (starts at 7)
  const char* Failure;
};

// The result and the output byte say different things. The result tells whether a checked frame
// was found, the byte whether its checksum held, so a bad checksum still gives success, with the
// byte at 0. Where the check is missing or no frame comes, the byte must stay untouched.
TEST_F(MerxFeatureTest, Ipv4ValidatorReadsTheLegacyStatusAndErrorBytes) {
  const Ipv4FrameCase cases[] = {
      {"good", true, false, true, 0, HWX_STATUS_SUCCESS, 1, ""},
      {"bad checksum", true, true, true, 0, HWX_STATUS_SUCCESS, 0, ""},
      {"not checked", true, false, false, 0, kFailedValidation, 7,
       "IPv4 checksum test failed to set IPCS in RX descriptor.\n"},
      {"computed bit lost", true, false, true, DIAX_MERX_LEGACY_IPV4_CHECKED, kFailedValidation, 7,
       "IPv4 checksum test failed to set IPCS in RX descriptor.\n"},
      {"no frame", false, false, true, 0, kNotReceived, 7, ""},
  };
  DIAX_TXRX_PARAMETERS block = FeatureBlock(31);
  PrepareLegacy(&block);
  for (const Ipv4FrameCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MarkMessages();
    // The check and the flip mask are set afresh in each round, a zero mask included, so one
    // case's fault does not carry into the next.
    CheckReceivedChecksums(c.CheckIpv4, false);
    model().FlipRxDescriptorBits(0, 3, c.FlipByte3);
    if (c.Send) SendFrame(&block, c.Spoil);
    // The validator writes 0 or 1, so a remaining 7 proves that it left the byte alone.
    UINT8 good = 7;
    EXPECT_EQ(_DiaxMerxReceiveAndCheckIpv4Checksum(node_, &block, nullptr, &good), c.Result);
    EXPECT_EQ(good, c.ChecksumGood);
    EXPECT_TRUE(platformtest::HasLineOrNone(Failures(), c.Failure));
  }
  // The fault is taken off before the clean-up, which pairs with the single PrepareLegacy that the
  // five cases share.
  model().FlipRxDescriptorBits(0, 3, 0);
  _DiaxCleanUpFeatureTestPlain(node_);
}

// Goes in through the generic test, which prepares the adapter itself, so PrepareLegacy is not
// called here.
TEST_F(MerxFeatureTest, ReceiveChecksumTestPassesThroughSlot10) {
  CheckReceivedChecksums(true, false);
  DIAX_TXRX_PARAMETERS block = FeatureBlock(31);
  const UINT64 before = FramesSent();
  EXPECT_EQ(_DiaxGenericTestRxChecksumOffload(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS)
      << Lines();
  EXPECT_EQ(FramesSent() - before, 20u);
}

// ---------------------------------------------------------------------------
// Slot 13.

constexpr UINT64 kSctpType = DIAX_MERX_PACKET_TYPE_SCTP;
// This flag and the error flag belong to the status-and-error dword, while the SCTP type flag
// belongs to the packet-type dword. The validator gets the two dwords as separate arguments.
constexpr UINT64 kChecked = DIAX_MERX_LAYER4_CHECKED;
constexpr UINT64 kCrcError = DIAX_MERX_LAYER4_ERROR;
// The four bytes differ from one another, so a CRC read in the wrong byte order cannot match by
// chance.
constexpr UINT32 kCrc = 0x12345678;
// A frame whose SCTP CRC (at 34 + 8) reads kCrc most significant byte first.
std::vector<UINT8> SctpFrame() {
  // The offset is 14 bytes of Ethernet, 20 of IPv4 and 8 into the SCTP common header, which makes
  // 42. The rest stays zero, as this frame is handed to the validator directly and never sent.
  std::vector<UINT8> frame(128);
  const UINT8 crc[] = {0x12, 0x34, 0x56, 0x78};
  std::memcpy(frame.data() + 42, crc, sizeof(crc));
  return frame;
}

struct SctpCase {
  const char* Name;
  HWX_MAC_TYPE MacType;
  // Chooses what is judged: with the SCTP transmit offload on, the CRC in the frame is compared as
  // well; with it off, the error bit is held against ErrorExpected.
  UINT32 Offloads;  // the adapter's offload mode
  UINT64 Low;       // packet-type dword
  UINT64 High;      // status-and-error dword
  UINT32 Expected;
  // 0 wants the error bit clear, 1 wants it set, as for a frame sent with a bad CRC on purpose.
  UINT8 ErrorExpected;
  HWX_STATUS Result;
  const char* Line;  // among the progress or failure lines
};

// The descriptor dwords are made up by hand and no frame is sent, so combinations that the card
// would not easily produce can be judged too.
TEST_F(MerxFeatureTest, SctpValidatorJudgesTheDescriptorAndTheCrc) {
  constexpr HWX_MAC_TYPE kT312 = HWX_MAC_TYPE_MERX_T312;
  constexpr UINT32 kTx = HWX_OFFLOAD_SCTP_TX_CHECKSUM;
  // A frame counts as recognised when both the SCTP type and the checked flag are there; "not
  // checked" fails although its type and CRC are right. The last three rows repeat the descriptor
  // of "pass 0 clean" and change the chip alone: the T311 and the virtual function refuse it,
  // while the type just below the virtual function accepts it, which pins the upper end of the
  // range.
  const SctpCase cases[] = {
      {"pass 0 clean", kT312, 0, kSctpType, kChecked, 0, 0, HWX_STATUS_SUCCESS,
       "TestPass 0: SCTP CRC error bit not set passed.\n"},
      {"pass 0 error", kT312, 0, kSctpType, kChecked | kCrcError, 0, 0, kFailedValidation,
       "TestPass 0: SCTP CRC error bit not set failed.\n"},
      {"pass 1 error", kT312, 0, kSctpType, kChecked | kCrcError, 0, 1, HWX_STATUS_SUCCESS,
       "TestPass1: SCTP CRC error bit set passed.\n"},
      {"pass 1 clean", kT312, 0, kSctpType, kChecked, 0, 1, kFailedValidation,
       "TestPass1: SCTP CRC error bit set failed.\n"},
      {"not SCTP", kT312, 0, 0, kChecked, 0, 0, kFailedValidation,
       "SCTP packet is not recognized.\n"},
      {"not checked", kT312, kTx, kSctpType, 0, kCrc, 0, kFailedValidation,
       "SCTP packet is not recognized.\n"},
      {"transmit right", kT312, kTx, kSctpType, kChecked, kCrc, 0, HWX_STATUS_SUCCESS,
       "SCTP Tx CRC offload passed.\n"},
      {"transmit wrong", kT312, kTx, kSctpType, kChecked, kCrc + 1, 0, kFailedValidation,
       "Checksum = 12345678.  Expected checksum = 12345679.\n"},
      {"transmit with error", kT312, kTx, kSctpType, kChecked | kCrcError, kCrc, 0,
       kFailedValidation, "SCTP CRC offload failed.\n"},
      {"virtual function", HWX_MAC_TYPE_MERX_VF, 0, kSctpType, kChecked, 0, 0, kFailedValidation,
       ""},
      {"first generation", HWX_MAC_TYPE_MERX_T311, 0, kSctpType, kChecked, 0, 0, kFailedValidation,
       ""},
      {"last chip", HWX_MAC_TYPE_MERX_VF - 1, 0, kSctpType, kChecked, 0, 0, HWX_STATUS_SUCCESS,
       "TestPass 0: SCTP CRC error bit not set passed.\n"},
  };
  const HWX_MAC_TYPE own = HwxGetMacType(node_->AdapterHandle);
  for (const SctpCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MarkMessages();
    HwxSetOffloadMode(node_->AdapterHandle, c.Offloads);
    // Proves that the adapter took the mode. It stands before the type is changed, so a failure
    // that ends the test here leaves the real type in place.
    ASSERT_EQ(HwxGetOffloadMode(node_->AdapterHandle) & HWX_OFFLOAD_SCTP_TX_CHECKSUM, c.Offloads);
    SetMacType(c.MacType);
    std::vector<UINT8> frame = SctpFrame();
    EXPECT_EQ(_DiaxMerxValidateSctpTxRxOffload(node_, c.Low, c.High, c.Expected, frame.data(),
                                               c.ErrorExpected),
              c.Result);
    // Put back at once, so the next round sets its offloads under the real type. The check above
    // is an EXPECT, so this line is reached after a mismatch too.
    SetMacType(own);
    // Passing cases report among the progress lines and failing ones among the failures, so both
    // are searched together.
    EXPECT_TRUE(platformtest::HasLineOrNone(Progress() + Failures(), c.Line));
  }
  HwxSetOffloadMode(node_->AdapterHandle, 0);
}

// The revision-2 T312, which has the tag offloads.
class TaggedMerxFeatureTest : public MerxFeatureTest {
 protected:
  // Opens the node itself instead of calling the inherited SetUp, because the card's revision has
  // to be chosen before the node is opened.
  void SetUp() override {
    hwxsim::T312Config config;
    config.revision = 2;
    ASSERT_NE(OpenForTraffic(kFeatureMasks, config), nullptr);
  }
};

TEST_F(TaggedMerxFeatureTest, SctpValidatorFindsTheCrcBehindATag) {
  // The CRC offset is this value plus the tag's header length plus 8. A header length of 22, for
  // instance, would give 20 + 22 + 8 = 50, against 42 for the untagged frame.
  constexpr UINT32 kTaggedSctpHeader = 20;  // behind the tag
  struct Case {
    const char* Name;
    UINT32 Tag;  // offload
    UINT32 Kind;
  };
  const Case cases[] = {
      {"CTS layer 2", HWX_OFFLOAD_CTS_L2, DIAX_PACKET_TYPE_CTS_L2},
      {"SIA", HWX_OFFLOAD_SIA, DIAX_PACKET_TYPE_SIA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Drops the protocol added in the round before, so that each tag is measured and looked up by
    // itself.
    DiaxClearProtocolInfo(node_);
    const DIAX_PROTOCOL_HEADER* tag = DiaxAddProtocol(node_, c.Kind);
    ASSERT_NE(tag, nullptr);
    ASSERT_GT(tag->HeaderLength, 0u);
    // Two switches are needed together: the SCTP one makes the validator compare the CRC, the tag
    // one makes it look behind the tag.
    HwxSetOffloadMode(node_->AdapterHandle, HWX_OFFLOAD_SCTP_TX_CHECKSUM | c.Tag);
    ASSERT_EQ(HwxGetOffloadMode(node_->AdapterHandle) & c.Tag, c.Tag);
    // The CRC where the tag puts it; the untagged place holds another.
    std::vector<UINT8> frame = SctpFrame();
    const UINT8 crc[] = {0x87, 0x65, 0x43, 0x21};
    std::memcpy(frame.data() + kTaggedSctpHeader + tag->HeaderLength + 8, crc, sizeof(crc));
    EXPECT_EQ(_DiaxMerxValidateSctpTxRxOffload(node_, kSctpType, kChecked, 0x87654321,
                                               frame.data(), 0),
              HWX_STATUS_SUCCESS)
        << Lines();
  }
  HwxSetOffloadMode(node_->AdapterHandle, 0);
}

// Here real frames pass through the card and the generic tests call the validator. The transmit
// test asks for its offload through the block, not through HwxSetOffloadMode.
TEST_F(MerxFeatureTest, SctpTestsPassThroughSlot13) {
  CheckReceivedChecksums(false, true);
  DIAX_TXRX_PARAMETERS transmit = FeatureBlock(12);
  transmit.EnableOffloads = HWX_OFFLOAD_SCTP_TX_CHECKSUM;
  EXPECT_EQ(_DiaxGenericTestSctpTxCrcOffload(node_, &transmit, nullptr, nullptr),
            HWX_STATUS_SUCCESS)
      << Lines();
  EXPECT_TRUE(Has(Progress(), "SCTP Tx CRC offload passed.\n"));
  DIAX_TXRX_PARAMETERS receive = FeatureBlock(12);
  EXPECT_EQ(_DiaxGenericTestSctpRxCrcOffload(node_, &receive, nullptr, nullptr), HWX_STATUS_SUCCESS)
      << Lines();
  // This line belongs to the second pass, so finding it shows that the receive test went on past
  // the frames with a good CRC.
  EXPECT_TRUE(Has(Progress(), "TestPass1: SCTP CRC error bit set passed.\n"));
}

// CRC checking stays on and just the type flag is inverted, so the missing SCTP mark is the one
// fault. The test has to stop at its first frame.
TEST_F(MerxFeatureTest, SctpReceiveTestFailsWhenTheCardDoesNotMarkSctp) {
  CheckReceivedChecksums(false, true);
  model().FlipRxDescriptorBits(0, 0, DIAX_MERX_PACKET_TYPE_SCTP);
  DIAX_TXRX_PARAMETERS block = FeatureBlock(12);
  const UINT64 before = FramesSent();
  EXPECT_EQ(_DiaxGenericTestSctpRxCrcOffload(node_, &block, nullptr, nullptr), kFailedValidation);
  EXPECT_EQ(FramesSent() - before, 1u);
  EXPECT_TRUE(Has(Failures(), "SCTP packet is not recognized.\n"));
}

// ---------------------------------------------------------------------------
// NFS packet-type identification.

// Slot 5 stand-in: once the test sends pass 1's frames (packet type 3), the
// card's NFS bit turns wrong.
hwxsim::T312Model* nfsModel = nullptr;
const DIAX_TXRX_PARAMETERS* nfsBlock = nullptr;
HWX_STATUS SpoilNfsBitInPassOne(DIAX_ADAPTER_NODE*) {
  if ((nfsBlock->PacketFormat >> 16 & 0xFF) == 3)
    nfsModel->FlipRxDescriptorBits(0, 0, DIAX_MERX_PACKET_TYPE_NFS);
  // This answer leaves the counting to the engine, so the frame counts that the test compares stay
  // right.
  return HWX_STATUS_NOT_IMPLEMENTED;
}

enum class NfsFault { kNone, kBitWrong, kBitWrongInPassOne, kNoFrames };

struct NfsCase {
  const char* Name;
  NfsFault Fault;
  HWX_STATUS Result;
  // Five frames go out in each of two passes, 10 in a clean run. A fault from the start ends the
  // test at frame 1, and one that begins with pass 1 ends it at 5 + 1 = 6.
  UINT64 FramesSent;
  const char* Line;
};

TEST_F(MerxFeatureTest, NfsIdentificationChecksTheBitInBothPasses) {
  const NfsCase cases[] = {
      {"as delivered", NfsFault::kNone, HWX_STATUS_SUCCESS, 10,
       "NFS Bit was set correctly, or NFS Bit was not on during negative test case.\n"},
      {"NFS bit missing", NfsFault::kBitWrong, kFailedValidation, 1,
       "NFS packet did not set NFS packet type bit correctly.\n"},
      {"NFS bit on a plain frame", NfsFault::kBitWrongInPassOne, kFailedValidation, 6,
       "Non-NFS packet set NFS packet type bit incorrectly.\n"},
      {"no frame", NfsFault::kNoFrames, kFailedValidation, 1, "No packet received in NFS test.\n"},
  };
  for (const NfsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MarkMessages();
    // Identification stays on after a test, so the register is overwritten in each round.
    // Otherwise the check at the end could pass on what the round before had left.
    Poke(DIAX_MERX_NFS_CONTROL, 0x100);
    DIAX_TXRX_PARAMETERS block = FeatureBlock(3, 5);
    nfsModel = &model();
    nfsBlock = &block;
    const DIAX_FUNCTION counter = node_->FunctionTable.DiaxFuncUpdateTxStats;
    if (c.Fault == NfsFault::kBitWrong)
      model().FlipRxDescriptorBits(0, 0, DIAX_MERX_PACKET_TYPE_NFS);
    if (c.Fault == NfsFault::kBitWrongInPassOne) {
      block.UseDiaxHardwareStats = TRUE;
      node_->FunctionTable.DiaxFuncUpdateTxStats = SpoilNfsBitInPassOne;
    }
    if (c.Fault == NfsFault::kNoFrames)
      model().DropFrames(0, {hwxsim::T312Frames::Kind::kAllAfterNth, 0});
    const UINT64 before = FramesSent();
    EXPECT_EQ(_DiaxMerxTestNfsPacketIdentification(node_, &block, nullptr, nullptr), c.Result)
        << Lines();
    EXPECT_EQ(FramesSent() - before, c.FramesSent);
    EXPECT_TRUE(platformtest::HasLineOrNone(Lines(), c.Line));
    // Identification stays on; the receive unit is off again.
    EXPECT_EQ(Peek(DIAX_MERX_NFS_CONTROL) & DIAX_MERX_NFS_IDENTIFY_FIELD, DIAX_MERX_NFS_IDENTIFY);
    // Checked for the failing cases too: the test has to switch the receive unit off on its error
    // paths as well.
    EXPECT_EQ(Peek(kRxControl) & kRxEnable, 0u);
    node_->FunctionTable.DiaxFuncUpdateTxStats = counter;
    model().FlipRxDescriptorBits(0, 0, 0);
    model().ClearFrameFaults(0);
  }
}

// Both bodies need a frame buffer before they can do anything. When it is refused they must return
// without sending, and the caller's checksum byte must keep its value.
TEST_F(MerxFeatureTest, WithoutAFrameBufferSlot10AndNfsAnswerNotEnoughSpace) {
  machine_.RefuseAllocations(DIAX_FRAME_BUFFER_BYTES);
  DIAX_TXRX_PARAMETERS block = FeatureBlock(31);
  UINT8 good = 7;
  EXPECT_EQ(_DiaxMerxReceiveAndCheckIpv4Checksum(node_, &block, nullptr, &good),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(good, 7);
  DIAX_TXRX_PARAMETERS nfs = FeatureBlock(3, 5);
  EXPECT_EQ(_DiaxMerxTestNfsPacketIdentification(node_, &nfs, nullptr, nullptr),
            HWX_STATUS_NOT_ENOUGH_SPACE)
      << Lines();
  EXPECT_EQ(FramesSent(), 0u);
  EXPECT_EQ(Peek(kRxControl) & kRxEnable, 0u);
  // Zero lifts the refusal again.
  machine_.RefuseAllocations(0);
}

// ---------------------------------------------------------------------------
// Slot 14.

struct TupleFilterCase {
  UINT32 Index;
  UINT8 Priority;
  UINT8 Mask;
  UINT8 Protocol;
};

// The priorities run from 1 to 7 and start again, so filter 7 has the priority and mask of filter
// 0, and filters 8 and 15 those of filter 1.
TEST_F(MerxFeatureTest, TupleSetUpFollowsThePriorityRule) {
  const UINT32 count = HwxGetFilterCount(handle(), HWX_HW_FILTER_TYPE_TUPLE);
  const UINT32 queues = HwxGetRxQueueCount(handle());
  // The table below reads up to filter 15, hence at least 16 filters. With just 8 queues, 8 % 8
  // would be 0 and the UDP default could not be told from the unset TCP one.
  ASSERT_GE(count, 16u);
  ASSERT_GT(queues, 8u);
  // The caller owns the array and the structure merely points to it, so it has to hold as many
  // entries as the adapter has filters.
  std::vector<HWX_5TUPLE_FILTER_INFO> filters(count);
  HWX_5TUPLE_INFO info{};
  info.FilterInfo = filters.data();
  EXPECT_EQ(_DiaxMerxConfigureTupleFiltersForTest(node_, &info), HWX_STATUS_SUCCESS);
  EXPECT_EQ(info.PacketType.ProtocolMask, 7u);
  EXPECT_TRUE(info.DeleteAll);
  const TupleFilterCase cases[] = {
      {0, 1, 0x10, 0}, {1, 2, 0x0F, 2}, {2, 3, 0x0D, 2}, {3, 4, 0x0E, 0}, {4, 5, 0x0C, 1},
      {5, 6, 0x04, 2}, {6, 7, 0x00, 0}, {7, 1, 0x10, 0}, {8, 2, 0x0F, 1}, {15, 2, 0x0F, 2},
  };
  for (const TupleFilterCase& c : cases) {
    SCOPED_TRACE(c.Index);
    const HWX_5TUPLE_FILTER_INFO& filter = filters[c.Index];
    EXPECT_EQ(filter.Priority, c.Priority);
    EXPECT_EQ(filter.Mask, c.Mask);
    EXPECT_EQ(filter.ProtocolType, c.Protocol);
    // Addresses and ports use the two offsets crosswise: filter 7 has source address 8 and port
    // 264, destination address 264 and port 8. Swapped fields would therefore show.
    EXPECT_EQ(filter.SourceIpaddress, c.Index + 1);
    EXPECT_EQ(filter.DestIpaddress, c.Index + 257);
    EXPECT_EQ(filter.SourcePort, c.Index + 257);
    EXPECT_EQ(filter.DestPort, c.Index + 1);
    EXPECT_EQ(filter.RxQueue, c.Index % queues);
    EXPECT_TRUE(filter.QueueEnable);
  }
  // The first catch-all of UDP is filter 8, of SCTP filter 1; TCP has none.
  EXPECT_EQ(info.DefaultQueue[0], 0u);
  EXPECT_EQ(info.DefaultQueue[1], 8u % queues);
  // Filter 15 is a catch-all of SCTP too, but the first one found keeps the default queue.
  EXPECT_EQ(info.DefaultQueue[2], 1u % queues);
}

// ---------------------------------------------------------------------------
// Slot 12.

TEST_F(MerxFeatureTest, MailboxCarriesTheMessageToTheVirtualFunction) {
  // The calls below go to the function directly, so this line is what ties it to its place in the
  // table.
  EXPECT_EQ(node_->FunctionTable.DiaxFuncTestIovMailbox, _DiaxMerxTestIovMailbox);
  // The same node is passed for both ends.
  EXPECT_EQ(_DiaxMerxTestIovMailbox(node_, node_, nullptr), HWX_STATUS_SUCCESS) << Lines();
  EXPECT_TRUE(Has(Progress(),
                  " Sending message 0xDEADBEEF from PF to VF0\n Receiving message on "
                  "VF\n Mail sent successfully\n"))
      << Progress();
}

TEST_F(MerxFeatureTest, MailboxHeldByTheVirtualFunctionCarriesNothing) {
  // While the other side holds the claim the message cannot be placed in the buffer, so the
  // read-back finds 0.
  model().mailboxes(0).HoldClaim(0, hwxsim::T312Mailboxes::Side::kVf);
  EXPECT_EQ(_DiaxMerxTestIovMailbox(node_, node_, nullptr), kNotReceived);
  EXPECT_TRUE(Has(Failures(),
                  " Message was not correct. Received nothing or 0x00000000 instead "
                  "of 0xDEADBEEF\n"))
      << Failures();
}

// The fault has to fall between the write and the read-back. A first clean run counts the register
// accesses, and the second is disturbed two before its end: in a run of 40, after access 38, just
// ahead of the read. This relies on both runs making the same accesses.
TEST_F(MerxFeatureTest, MailboxWithOtherDataBackCarriesNothing) {
  constexpr uint64_t kVf0Buffer = 0x13000;
  // A clean run's register accesses: the buffer is read by the one before
  // the acknowledgement, the last.
  const uint64_t start = model().accesses();
  ASSERT_EQ(_DiaxMerxTestIovMailbox(node_, node_, nullptr), HWX_STATUS_SUCCESS);
  const uint64_t run = model().accesses() - start;
  // Again, with other data in the buffer when the PF reads it back.
  model().AfterAccesses(model().accesses() + run - 2, [this] { Poke(kVf0Buffer, 0x0BADF00D); });
  EXPECT_EQ(_DiaxMerxTestIovMailbox(node_, node_, nullptr), kNotReceived);
  EXPECT_TRUE(Has(Failures(),
                  " Message was not correct. Received nothing or 0x0badf00d instead "
                  "of 0xDEADBEEF\n"))
      << Failures();
}

// ---------------------------------------------------------------------------
// Slot 100.

TEST_F(MerxFeatureTest, DmacTurnsCoalescingOnAndPacesByItsWatchdog) {
  Poke(DIAX_MERX_DMAC_CONTROL, 0x10);  // 16 x 64 us between frames
  const UINT64 before = FramesSent();
  const UINT64 start = Now();
  EXPECT_EQ(_DiaxT315TestDmac(node_), HWX_STATUS_SUCCESS) << Lines();
  EXPECT_GE(FramesSent() - before, 100u);
  // 100 frames have 99 gaps of 16 x 64 = 1,024 us, so at least 101,376,000 ns must pass on the
  // simulated clock.
  EXPECT_GE(Now() - start, 99u * 1024 * 1000);
  // The whole register is compared: the enable bit is added and the watchdog value set above
  // survives.
  EXPECT_EQ(Peek(DIAX_MERX_DMAC_CONTROL), DIAX_MERX_DMAC_ENABLE | 0x10);
}

}  // namespace merxfeatures
}  // namespace featuretest
