// The feature and offload entries: the offloads they need, their blocks and
// variant runs, the offload mode put back; the random filters and security
// associations.
#include <algorithm>
#include <vector>

#include "entrytest.h"

namespace entrytest {
namespace {

using FeatureEntry = HWX_STATUS (*)(DIAX_ADAPTER_NODE*, HWX_LINK_SETTINGS*, DIAX_STOP_FLAG*);

class FeatureTest : public EntryTest {
 protected:
  // Gives one value per recorded call, in call order, so the length of the list is also the number
  // of runs.
  std::vector<UINT32> Offloads(UINT32 slot) {
    std::vector<UINT32> offloads;
    for (const DIAX_TXRX_PARAMETERS& block : BlocksOf(slot))
      offloads.push_back(block.EnableOffloads);
    return offloads;
  }
  UINT32 MaxPacket() {
    UINT32 maximum = 0;
    HwxGetMaxPacketSize(node_->AdapterHandle, &maximum);
    return maximum;
  }
};

// One adapter and what an entry must do on it. The rows are filled by position, and SLOT supplies
// Slot and InstallSlot together, so those two fields must stay next to each other in this order.
struct VariantCase {
  const char* Name;
  UINT32 Capabilities;
  FeatureEntry Entry;
  UINT32 (*Slot)();
  void (EntryTest::*InstallSlot)();
  HWX_STATUS Answer;
  std::vector<UINT32> Offloads;  // EnableOffloads of each run
  UINT64 Packets;                // PacketsToSend of every run
};

#define SLOT(name) Index<&Table::name>, &EntryTest::Install<&Table::name>

TEST_F(FeatureTest, VariantRunsFollowTheAdaptersCapabilities) {
  constexpr UINT32 kRss = HWX_OFFLOAD_RSS;
  constexpr UINT32 kL2 = HWX_OFFLOAD_CTS_L2;
  constexpr UINT32 kL3 = HWX_OFFLOAD_CTS_L3;
  constexpr UINT32 kSia = HWX_OFFLOAD_SIA;
  // For RSS and SCTP receive, each tag is added to the base offload: 0x1000000 becomes 0x11000000
  // with CTS L2, 0x21000000 with L3 and 0x41000000 with SIA. In the checksum rows the tag replaces
  // the base, as in 0x10 and then 0x10000000. SCTP transmit runs once even though CTS L2 is there.
  // Receive checksum runs once with 15,000 packets when SIA is absent, and four times with 3,500
  // when all three tags are present.
  const std::vector<VariantCase> cases{
      {"no RSS", 0, DiaxTestRss, SLOT(DiaxFuncTestRss), kNotSupported, {}, 0},
      {"RSS and SIA",
       kRss | kSia,
       DiaxTestRss,
       SLOT(DiaxFuncTestRss),
       0,
       {0x1000000, 0x41000000},
       0},
      {"RSS and every tag",
       kRss | kL2 | kL3 | kSia,
       DiaxTestRss,
       SLOT(DiaxFuncTestRss),
       0,
       {0x1000000, 0x11000000, 0x21000000, 0x41000000},
       0},
      {"SCTP transmit, CTS L2",
       HWX_OFFLOAD_SCTP_TX_CHECKSUM | kL2,
       DiaxTestSctpTxCrcOffload,
       SLOT(DiaxFuncTestSctpTxCrcOffload),
       0,
       {0x200000},
       0},
      {"SCTP receive, CTS L2 and SIA",
       HWX_OFFLOAD_SCTP_RX_CHECKSUM | kL2 | kSia,
       DiaxTestSctpRxCrcOffload,
       SLOT(DiaxFuncTestSctpRxCrcOffload),
       0,
       {0x400000, 0x10400000, 0x40400000},
       0},
      {"no SCTP receive",
       kL2 | kSia,
       DiaxTestSctpRxCrcOffload,
       SLOT(DiaxFuncTestSctpRxCrcOffload),
       HWX_STATUS_NOT_IMPLEMENTED,
       {},
       0},
      {"receive checksum, CTS L2 and L3",
       kL2 | kL3,
       DiaxTestRxChecksumOffload,
       SLOT(DiaxFuncTestRxChecksumOffload),
       0,
       {0x10},
       15000},
      {"receive checksum, every tag",
       kL2 | kL3 | kSia,
       DiaxTestRxChecksumOffload,
       SLOT(DiaxFuncTestRxChecksumOffload),
       0,
       {0x10, 0x10000000, 0x20000000, 0x40000000},
       3500},
      {"transmit checksum, every tag",
       kL2 | kL3 | kSia,
       DiaxTestTxChecksumOffload,
       SLOT(DiaxFuncTestTxChecksumOffload),
       0,
       {0x1, 0x10000000, 0x20000000, 0x40000000},
       3500},
  };
  for (const VariantCase& c : cases) {
    // All rows share one fixture, so the calls of the row before must go first.
    recorder.calls.clear();
    // Empties the whole table, fakes and real functions alike, so that the slot installed next is
    // the only one an entry can find.
    node_->FunctionTable = {};
    (this->*c.InstallSlot)();
    SetOffloads(c.Capabilities);
    EXPECT_EQ(c.Entry(node_, nullptr, &stop_), c.Answer) << c.Name;
    EXPECT_EQ(Offloads(c.Slot()), c.Offloads) << c.Name;
    // Does nothing for a row that expects no runs, so the 0 such a row gives for Packets is just a
    // filler.
    for (const DIAX_TXRX_PARAMETERS& block : BlocksOf(c.Slot()))
      EXPECT_EQ(block.PacketsToSend, c.Packets) << c.Name;
    if (c.Offloads.empty()) {
      // A missing feature is answered before the adapter is touched.
      EXPECT_TRUE(recorder.calls.empty()) << c.Name;
    }
  }
}

// All three tags are offered to get all four runs. Their formats differ only in bits 16 to 23: 1F
// for the plain run, then 2D, 2E and 2F for CTS L2, CTS L3 and SIA.
TEST_F(FeatureTest, ChecksumRunsCarryTheirPacketFormats) {
  Install<&Table::DiaxFuncTestRxChecksumOffload>();
  SetOffloads(HWX_OFFLOAD_CTS_L2 | HWX_OFFLOAD_CTS_L3 | HWX_OFFLOAD_SIA);
  DiaxTestRxChecksumOffload(node_, nullptr, &stop_);
  std::vector<UINT64> formats;
  for (const auto& block : BlocksOf(Index<&Table::DiaxFuncTestRxChecksumOffload>()))
    formats.push_back(block.PacketFormat);
  EXPECT_EQ(formats, (std::vector<UINT64>{0xFFFFFFFFFF1F0001, 0xFFFFFFFFFF2D0001,
                                          0xFFFFFFFFFF2E0001, 0xFFFFFFFFFF2F0001}));
}

TEST_F(FeatureTest, VariantRunsStopAtTheFirstFailure) {
  Install<&Table::DiaxFuncTestRss>();
  SetOffloads(HWX_OFFLOAD_RSS | HWX_OFFLOAD_CTS_L2 | HWX_OFFLOAD_CTS_L3);
  // RSS with two tags would make three runs. The second fails, so the third answer must stay in
  // the queue; it is a success, so an entry that ran on and returned its last status would give 0.
  // The adapter fakes do not draw on this queue.
  recorder.answers = {0, kFakeAnswer, 0};
  EXPECT_EQ(DiaxTestRss(node_, nullptr, &stop_), kFakeAnswer);
  EXPECT_EQ(Offloads(Index<&Table::DiaxFuncTestRss>()),
            (std::vector<UINT32>{0x1000000, 0x11000000}));
}

// Three modes would be told apart here: the entry starts with RSS enabled, the slot switches to
// IPv4 transmit checksum and then fails, and RSS can only be read at the end if the entry restored
// it on the failure path.
TEST_F(FeatureTest, TheOffloadModeIsPutBackAlsoWhenTheSlotFails) {
  const UINT32 supported = 0x7FFFFFFF;
  for (FeatureEntry entry :
       {DiaxTestTxChecksumOffload, DiaxTestVxlanOffload, DiaxTestNvgreOffload}) {
    Install<&Table::DiaxFuncTestTxChecksumOffload>();
    Install<&Table::DiaxFuncTestVxlanOffload>();
    Install<&Table::DiaxFuncTestNvgreOffload>();
    // Set again for each entry, so that one which does not restore the mode cannot spoil the start
    // of the next.
    SetOffloads(supported, HWX_OFFLOAD_RSS);
    // The queue is empty, so this answer serves each node slot call in the loop.
    recorder.answer = kFakeAnswer;
    // The test changes the mode, then fails.
    recorder.onCall = [](DIAX_ADAPTER_NODE* node) {
      HwxSetOffloadMode(node->AdapterHandle, HWX_OFFLOAD_IPV4_TX_CHECKSUM);
    };
    EXPECT_EQ(entry(node_, nullptr, &stop_), kFakeAnswer);
    EXPECT_EQ(HwxGetOffloadMode(node_->AdapterHandle), HWX_OFFLOAD_RSS);
  }
}

TEST_F(FeatureTest, TheSlotGetsTheBlockTheSettingsAndTheStopFlag) {
  Install<&Table::DiaxFuncTestVlan>();
  HWX_LINK_SETTINGS settings{};
  EXPECT_EQ(DiaxTestVlan(node_, &settings, &stop_), 0u);
  const auto calls = recorder.Of(Index<&Table::DiaxFuncTestVlan>());
  ASSERT_EQ(calls.size(), 1u);
  // Index 0 is the block, so the settings and the stop flag follow at 1 and 2.
  EXPECT_EQ(calls[0].Arguments[1], Word(&settings));
  EXPECT_EQ(calls[0].Arguments[2], Word(&stop_));
  // The recorder copied the block while the slot ran, so it can be read here although the entry
  // has returned.
  const DIAX_TXRX_PARAMETERS& block = calls[0].Block;
  EXPECT_EQ(block.MinRandomPacketSize, 64u);
  // The upper bound follows the adapter: a reported maximum of 1,518 would give 1,514.
  EXPECT_EQ(block.MaxRandomPacketSize, MaxPacket() - 4);
  EXPECT_EQ(block.PacketSize, 1008u);
  EXPECT_EQ(block.PacketVerifyPercentage, 100u);
  EXPECT_TRUE(block.VerifyReceiveData);
  EXPECT_TRUE(block.ContinueOnMissingPacket);
  EXPECT_FALSE(block.DontResetAdapter);
  EXPECT_EQ(DiaxTestVlan(nullptr, &settings, &stop_), 1u);
}

TEST_F(FeatureTest, WakeUpFiltersGetTheirOwnBlockAndNoSettings) {
  Install<&Table::DiaxFuncTestWakeUpFilters>();
  // A missing stop flag is answered with 1 before the slot is called; the single call counted
  // below belongs to the second attempt.
  EXPECT_EQ(DiaxTestWakeUpFilters(node_, nullptr), 1u);
  EXPECT_EQ(DiaxTestWakeUpFilters(node_, &stop_), 0u);
  const auto calls = recorder.Of(Index<&Table::DiaxFuncTestWakeUpFilters>());
  ASSERT_EQ(calls.size(), 1u);
  // This entry takes no settings from its caller and hands the slot a null pointer in their place.
  EXPECT_EQ(calls[0].Arguments[1], 0u);
  EXPECT_EQ(calls[0].Block.PacketSize, 1008u);
  EXPECT_TRUE(calls[0].Block.AcceptBroadcastPackets);
  EXPECT_FALSE(calls[0].Block.VerifyReceiveData);
}

// The settings the RSC and tuple slots see, while they run.
HWX_LINK_SETTINGS seenSettings{};
// Copies the settings during the call, because those the entry makes up itself need not exist
// after it returns. A null pointer is stored as zeroed settings, which would not match the
// loopback mode expected below.
HWX_STATUS SeeSettings(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, HWX_LINK_SETTINGS* settings,
                       DIAX_STOP_FLAG*) {
  seenSettings = settings != nullptr ? *settings : HWX_LINK_SETTINGS{};
  return HWX_STATUS_SUCCESS;
}

// The caller passes no settings, so the mode the slot sees can only come from the node's preferred
// loopback mode.
TEST_F(FeatureTest, RscAndTupleRunInThePreferredLoopbackWithoutSettings) {
  node_->FunctionTable.DiaxFuncTestRscOffload = SeeSettings;
  node_->FunctionTable.DiaxFuncTestTupleOffload = SeeSettings;
  node_->PreferredLoopbackMode = HWX_LOOPBACK_MODE_PCS;
  SetOffloads(HWX_OFFLOAD_RSC | HWX_OFFLOAD_5TUPLE);
  for (FeatureEntry entry : {DiaxTestRscOffload, DiaxTestTupleOffload, DiaxTest5TupleOffload}) {
    // Without this, an entry that never reached its slot would pass on the settings left by the
    // one before.
    seenSettings = {};
    EXPECT_EQ(entry(node_, nullptr, &stop_), 0u);
    EXPECT_EQ(seenSettings.LoopbackMode, HWX_LOOPBACK_MODE_PCS);
  }
  // The RSC test resets the adapter itself.
  EXPECT_EQ(recorder.Count(HwIndex<&HwTable::HwxFuncResetAdapter>()), 1u);
  // The tuple entry ran above with the 5-tuple bit and without this one; here this bit is enough
  // by itself. With no bits at all, it and the RSC entry answer that they are not supported.
  SetOffloads(HWX_OFFLOAD_TUPLE);
  EXPECT_EQ(DiaxTestTupleOffload(node_, nullptr, &stop_), 0u);
  SetOffloads(0);
  EXPECT_EQ(DiaxTestTupleOffload(node_, nullptr, &stop_), kNotSupported);
  EXPECT_EQ(DiaxTestRscOffload(node_, nullptr, &stop_), kNotSupported);
}

// ---------------------------------------------------------------------------
// Random filters and security associations.

class RandomEntriesTest : public EntryTest {
 protected:
  RandomEntriesTest() { handle_ = node_->AdapterHandle; }
  // The functions under test take a pointer to the handle, not the handle itself, so the tests
  // pass the address of this member.
  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

TEST_F(RandomEntriesTest, FiveTupleFiltersAreFilledFromTheAdaptersCountAndClearedBeyondTheRequest) {
  // A record's array holds as many filters as the adapter.
  std::vector<HWX_5TUPLE_FILTER_INFO> filters(HwxGetFilterCount(handle_, HWX_HW_FILTER_TYPE_TUPLE));
  // The checks below read up to index 6, so a shorter array must end the test here.
  ASSERT_GE(filters.size(), 8u);
  // A mark that shows which records were left alone: a cleared one reads 0 instead.
  for (auto& filter : filters) filter.QueueEnable = 7;
  HWX_5TUPLE_INFO info{};
  info.FilterInfo = filters.data();
  info.NoOfFilterToInit = 4;
  // Filling runs from the adapter's count up to the requested count, here from 6 to 4, so nothing
  // is filled. Records 4 and 5, beyond the request but within the adapter's count, are cleared,
  // and record 6 is beyond both and keeps its mark.
  adapter().FiveTupleInfo.NoOfFilterToInit = 6;
  EXPECT_EQ(DiaxInitMultiple5TupleFilters(&handle_, &info), 0u);
  for (UINT32 j = 0; j < 4; ++j) EXPECT_EQ(filters[j].QueueEnable, 7) << j;  // none filled
  for (UINT32 j = 4; j < 6; ++j) EXPECT_EQ(filters[j].QueueEnable, 0) << j;  // cleared
  EXPECT_EQ(filters[6].QueueEnable, 7);

  // Now the adapter holds 2 and the request is 4, so records 2 and 3 are filled.
  adapter().FiveTupleInfo.NoOfFilterToInit = 2;
  // Set again so that the second call starts at the first record, whatever the first call left in
  // this field.
  info.FilterInfo = filters.data();
  EXPECT_EQ(DiaxInitMultiple5TupleFilters(&handle_, &info), 0u);
  for (UINT32 j = 2; j < 4; ++j) {
    // The index is folded into each field's range: 0 to 2 for the protocol, 0 to 30 for the mask
    // and 1 to 7 for the priority. Record 3 therefore gets protocol 0, mask 3 and priority 4.
    EXPECT_EQ(filters[j].ProtocolType, j % 3);
    EXPECT_EQ(filters[j].Mask, j % 31);
    EXPECT_EQ(filters[j].Priority, j % 7 + 1);
    EXPECT_TRUE(filters[j].QueueEnable);
    EXPECT_FALSE(filters[j].Disable);
  }
  EXPECT_EQ(filters[0].QueueEnable, 7);
  EXPECT_EQ(DiaxInitMultiple5TupleFilters(nullptr, &info), 1u);
  EXPECT_EQ(DiaxInitMultiple5TupleFilters(&handle_, nullptr), 1u);
}

TEST_F(RandomEntriesTest, SecurityAssociationsAreFilledFromTheAdaptersCount) {
  // At least four records, since index 3 is read below even if the adapter supports fewer. They
  // start zeroed, so a 0 shows one that was not written.
  std::vector<HWX_IPSEC_SA_INFO> associations(
      std::max<UINT32>(HwxGetIpSecMaxSecurityAssociations(handle_), 4));
  HWX_IPSEC_INFO info{};
  info.SaInfo = associations.data();
  info.NoOfSaToInit = 3;
  // One association is already held and three are asked for, so records 1 and 2 are filled: record
  // 2 gets sequence numbers 2 and protocol 2. Record 3 is past the request.
  adapter().IpSecInfo.NoOfSaToInit = 1;
  EXPECT_EQ(DiaxInitMultipleIpSecSa(&handle_, &info), 0u);
  EXPECT_EQ(associations[0].SequenceNumber, 0u);  // held by the adapter: untouched
  for (UINT32 j = 1; j < 3; ++j) {
    EXPECT_EQ(associations[j].SequenceNumber, j);
    EXPECT_EQ(associations[j].TcpSequenceNo, j);
    EXPECT_EQ(associations[j].ProtocolType, j % 3);
  }
  EXPECT_EQ(associations[3].SequenceNumber, 0u);
  EXPECT_EQ(DiaxInitMultipleIpSecSa(nullptr, &info), 1u);
  // A valid info whose array is missing must be refused like a missing handle.
  info.SaInfo = nullptr;
  EXPECT_EQ(DiaxInitMultipleIpSecSa(&handle_, &info), 1u);
}

}  // namespace
}  // namespace entrytest
