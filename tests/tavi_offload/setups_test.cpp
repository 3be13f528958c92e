// The 1G offload set-ups: capability words, IPsec, Wiresafe, the 5-tuple,
// EtherType and RSS registers, receive addresses and the packet context,
// on simulated cards through module 0.
#include <gtest/gtest.h>

#include <iterator>

#include "hwxsim/machine.h"
#include "../../sim/devices/taviipsec.h"
#include "module0/tavi_offload.h"
#include "tavidatapathtest.h"
#include "taviids.h"

namespace tavidatapathtest {
namespace {

using SetupsTest = TaviDataPathTest;

using namespace taviids;
constexpr UINT32 kIpSecEnable = 0xB430;
constexpr UINT32 kIpSecRxControl = 0xB408;

// The capability word is preset to 0x1234 before the call. On the first four types the call must
// replace the whole word. The T108 is answered with "not implemented" and must leave the preset
// standing, which is why its row expects 0x1234 again.
TEST_F(SetupsTest, CapabilityWordsFollowTheType) {
  const struct {
    UINT16 device;
    HWX_STATUS status;
    UINT32 word;
  } cases[] = {{kT122, HWX_STATUS_SUCCESS, 0x809E055},
               {kT126, HWX_STATUS_SUCCESS, 0xD612055},
               {kT123, HWX_STATUS_SUCCESS, 0xD652055},
               {kT121, HWX_STATUS_SUCCESS, 0x2055},
               {kT108, HWX_STATUS_NOT_IMPLEMENTED, 0x1234}};
  // Row i gets bus 3 + i, and the loop below opens by the same sum, so a row and its handle stay
  // paired as long as both use it.
  for (UINT32 i = 0; i < std::size(cases); ++i) AddCard(cases[i].device, 3 + i);
  Start();
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    HWX_ADAPTER_HANDLE handle = Open(3 + i);
    ASSERT_NE(handle, nullptr);
    adapter(handle).OffloadInfo.SupportedOffload = static_cast<HWX_OFFLOAD_CAPABILITIES>(0x1234);
    EXPECT_EQ(HwxInitializeOffloadCapabilities(handle), cases[i].status) << i;
    EXPECT_EQ(adapter(handle).OffloadInfo.SupportedOffload, cases[i].word) << i;
  }
}

// The T122 with a clean IPsec block and the SA array given.
HWX_ADAPTER_HANDLE IpSecPort(SetupsTest& test, HWX_ADAPTER_HANDLE handle, HWX_IPSEC_SA_INFO* sa) {
  // This writes into the adapter's live structure and stores the caller's pointer. The array must
  // therefore outlive the set-up calls that follow, or the old pointer must be put back first.
  // Clearing DeleteAll and DescriptorOnly leaves the SA array to decide what a run does.
  HWX_IPSEC_INFO& info = _HwxHandleToStructurePtr(handle)->IpSecInfo;
  info.SaInfo = sa;
  info.EnableTxIpSec = TRUE;
  info.EnableRxIpSec = TRUE;
  info.DeleteAll = FALSE;
  info.DescriptorOnly = FALSE;
  (void)test;
  return handle;
}

// Lends the adapter an SA array that lives in the fixture. SetUp keeps the adapter's own pointer
// in saved_ before replacing it, and TearDown puts it back before the base class runs its
// teardown, so the adapter does not go into that teardown pointing at a test's member.
class IpSecTest : public SetupsTest {
 protected:
  void SetUp() override {
    SetupsTest::SetUp();
    handle_ = Build(kT122);
    ASSERT_NE(handle_, nullptr);
    saved_ = adapter(handle_).IpSecInfo.SaInfo;
    IpSecPort(*this, handle_, sa_);
    // Bit 3 is set beforehand so that a run which overwrites the register can be told from one
    // which only changes the two enable bits: 0x8 must become 0xB, not 0x3.
    SetRegister(handle_, kIpSecEnable, 0x8);
  }
  void TearDown() override {
    adapter(handle_).IpSecInfo.SaInfo = saved_;
    SetupsTest::TearDown();
  }
  HWX_ADAPTER_HANDLE handle_ = nullptr;
  HWX_IPSEC_SA_INFO sa_[4] = {};  // the last stays empty and ends the list
  HWX_IPSEC_SA_INFO* saved_ = nullptr;
};

TEST_F(IpSecTest, AnEmptyFirstKeyChangesOnlyTheEnableBitsAndOffChangesNothing) {
  EXPECT_EQ(_HwxTaviSetupIpSecOffload(handle_, FALSE, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle_, kIpSecEnable), 0x8u);
  // 0x5A is a marker in the transmit index register. Handling an SA would write that register, so
  // finding the marker afterwards shows that the list ended at its first, empty key.
  SetRegister(handle_, 0xB450, 0x5A);
  EXPECT_EQ(_HwxTaviSetupIpSecOffload(handle_, FALSE, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle_, kIpSecEnable), 0xBu);
  EXPECT_EQ(Register(handle_, 0xB450), 0x5Au) << "no SA touched";
}

TEST_F(IpSecTest, SasAreAddedToTheReceiveTableThenDeletedByTheirKeyAndSalt) {
  // The two SAs differ in key, salt, address, SPI, protocol value and IP version flag, so a
  // register left over from the first cannot pass for the second's.
  sa_[0] = {{1, 2, 3, 4}, 0x55, {0x0A000001, 0, 0, 0}, 0x11223344, 2, 0, 0, 0, FALSE};
  sa_[1] = {{5, 6, 7, 8}, 0x66, {0x0A000002, 0, 0, 0}, 0x55667788, 1, 0, 0, 0, TRUE};
  ASSERT_EQ(_HwxTaviSetupIpSecOffload(handle_, FALSE, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().ipsec().Used(0), 2u);
  EXPECT_EQ(_HwxTaviGetUsedSaCount(handle_), 2u);
  EXPECT_EQ(Register(handle_, 0xB450) & 0xFF, 1u) << "the last SA's transmit index";
  // After a run the key, salt, SPI and address registers still hold what was written last, so
  // these checks see the second SA: the first word of its key is 5 and its salt 0x66.
  EXPECT_EQ(Register(handle_, 0xB460), 5u);
  EXPECT_EQ(Register(handle_, 0xB454), 0x66u);
  EXPECT_EQ(Register(handle_, 0xB40C), 0x88776655u) << "the SPI byte-swapped";
  // The address is swapped like the SPI: 0x0A000002 is read back as 0x0200000A.
  EXPECT_EQ(Register(handle_, 0xB420), 0x0200000Au);
  // The mask picks bits 2 to 4; 0x14 means bits 2 and 4 set and bit 3 clear.
  EXPECT_EQ(Register(handle_, kIpSecRxControl) & 0x1C, 0x14u) << "IPv6, AH";

  // Deleting the first SA removes its own receive entry, though the
  // transmit registers last held the second's key.
  sa_[0].Delete = 1;
  sa_[1].Delete = 2;  // any other value: the transmit entry only
  ASSERT_EQ(_HwxTaviSetupIpSecOffload(handle_, FALSE, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().ipsec().Used(0), 1u);
  // The driver clears the caller's copy as well. That matters for the next run, because a first
  // key word of 0 ends the list.
  EXPECT_EQ(sa_[0].Key[0], 0u) << "the deletion written back into the array";
  EXPECT_EQ(sa_[0].Salt, 0u);
  const auto log = machine_.log().Select(hwxsim::OperationKind("ipsec-sa"));
  // Two additions and one removal. The SA with Delete set to 2 must add nothing to this log, or a
  // fourth operation would show.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].value, 1u);
  EXPECT_EQ(log[1].value, 1u);
  EXPECT_EQ(log[2].address, 0u);
  EXPECT_EQ(log[2].value, 0u) << "entry 0 removed";
  // The key of sa_[0] is now 0, so the run ends before it reaches sa_[1], and the one receive
  // entry still in use stays.
  ASSERT_EQ(_HwxTaviSetupIpSecOffload(handle_, FALSE, TRUE), HWX_STATUS_SUCCESS)
      << "a second run stops at the deleted entry";
  EXPECT_EQ(model().ipsec().Used(0), 1u);

  // An SA the receive table does not hold: 1, its transmit entry cleared.
  sa_[0] = {{9, 9, 9, 9}, 0x77, {}, 0, 0, 0, 0, 1, FALSE};
  // The 9 is planted in a transmit key register so that the clearing can be seen even though the
  // receive table has no match. The call still reports the miss with a plain 1 instead of a named
  // status.
  SetRegister(handle_, 0xB460, 9);
  EXPECT_EQ(_HwxTaviSetupIpSecOffload(handle_, FALSE, TRUE), 1u);
  EXPECT_EQ(Register(handle_, 0xB460), 0u);
  EXPECT_EQ(model().ipsec().Used(0), 1u);
}

TEST_F(IpSecTest, ADeletionReadsEachReceiveEntryByItsOwnIndex) {
  // The first key word is i + 1 and not i, because a key of zeros in sa_[0] would end the list
  // before anything was added.
  for (UINT32 i = 0; i < 3; ++i)
    sa_[i] = {{i + 1, 0, 0, 0}, 0x10 + i, {}, 0x100 + i, 2, 0, 0, 0, FALSE};
  ASSERT_EQ(_HwxTaviSetupIpSecOffload(handle_, FALSE, TRUE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(model().ipsec().Used(0), 3u);
  // The first two SAs skip the receive table, so the single removal must come from the search for
  // the third key. A search that compared a stale or wrongly indexed entry would miss it or remove
  // entry 0 or 1.
  sa_[0].Delete = 2;
  sa_[1].Delete = 2;
  sa_[2].Delete = 1;
  ASSERT_EQ(_HwxTaviSetupIpSecOffload(handle_, FALSE, TRUE), HWX_STATUS_SUCCESS);
  const auto log = machine_.log().Select(hwxsim::OperationKind("ipsec-sa"));
  // Three additions from the first run and one removal from the second.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[3].address, 2u) << "entry 2 found after entries 0 and 1 were read";
  EXPECT_EQ(log[3].value, 0u);
}

TEST_F(IpSecTest, AReceiveTableThatStaysBusyEndsTheSetUpAfterAboutOneSecond) {
  sa_[0] = {{1, 2, 3, 4}, 0x55, {}, 0x1, 0, 0, 0, 0, FALSE};
  // Index 0 names the same table that Used(0) counts. While it stays busy the driver has to give
  // up by itself.
  model().ipsec().SetBusyForever(0, true);
  const auto before = machine_.clock().Now();
  EXPECT_EQ(_HwxTaviSetupIpSecOffload(handle_, FALSE, TRUE), HWX_STATUS_TIMEOUT);
  const auto elapsed = machine_.clock().Now() - before;
  // The clock counts nanoseconds, so the bounds are 0.99 s and 1.1 s. The lower one catches a wait
  // that gives up early, the upper one a wait that is repeated.
  EXPECT_GE(elapsed, 990000000u);
  EXPECT_LE(elapsed, 1100000000u);
  EXPECT_EQ(model().ipsec().Used(0), 0u) << "nothing added";
  model().ipsec().SetBusyForever(0, false);
  // The timeout must leave the SA in the array untouched, since the same array is used again here
  // and has to be added.
  EXPECT_EQ(_HwxTaviSetupIpSecOffload(handle_, FALSE, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().ipsec().Used(0), 1u);
}

TEST_F(SetupsTest, WiresafeSetUpsProgramTheSameThresholdTwiceAndTheStationAsSci) {
  HWX_ADAPTER_HANDLE handle = Build(kT122);
  ASSERT_NE(handle, nullptr);
  // The two registers hold station address 02:11:22:33:44:55, lowest byte first, with the top bit
  // of the second marking the entry valid. The defaults are derived from them, so they must be set
  // before the call.
  SetRegister(handle, 0x5400, 0x33221102);
  SetRegister(handle, 0x5404, 0x80005544);
  ASSERT_EQ(_HwxTaviSetupMacSecDefaults(handle), HWX_STATUS_SUCCESS);
  // A reference to the adapter's own structure, so the checks in the loop below see changes made
  // by the set-up calls.
  const HWX_MACSEC_INFO& info = adapter(handle).MacSecInfo;
  EXPECT_EQ(info.RxSciLow, 0x33221102u);
  EXPECT_EQ(info.RxKey0[3], 0x00112233u);
  // The second pass would program another value if the first had shifted or swapped the stored
  // threshold in place. That is why both the register and the field are compared in both passes.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(_HwxTaviSetupMacSecOffload(handle, FALSE, TRUE), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Register(handle, 0xB004), 0x00FFFF00u | 0x22u) << run;
    EXPECT_EQ(info.TxPnThreshold, 0xFFFFFFu);
  }
  EXPECT_EQ(Register(handle, 0xB008), 0x33221102u);
  // Only the two address bytes remain here; the valid bit of 0x80005544 must not leak into the
  // SCI.
  EXPECT_EQ(Register(handle, 0xB00C), 0x00005544u);
  EXPECT_EQ(Register(handle, 0xB018), 0x01000000u);
  EXPECT_EQ(Register(handle, 0xB020), 0x00112233u);
  EXPECT_EQ(Register(handle, 0xB304) & 0xFC, 0xB8u);
  EXPECT_EQ(Register(handle, 0xB310), 0x4u);
  EXPECT_EQ(Register(handle, 0xB330), 0x1000000u);
  ASSERT_EQ(_HwxTaviSetupMacSecOffload(handle, FALSE, FALSE), HWX_STATUS_SUCCESS);
  // Both fields were non-zero while the offload was on (0x22 & 3 is 2, 0xB8 & 0xC is 8), so
  // reading 0 shows that they were really cleared.
  EXPECT_EQ(Register(handle, 0xB004) & 3, 0u);
  EXPECT_EQ(Register(handle, 0xB304) & 0xC, 0u);
}

TEST_F(SetupsTest, TupleFiltersProgramTheirRegistersAndSkipOrDisableAsAsked) {
  HWX_ADAPTER_HANDLE handle = Build(kT123);
  ASSERT_NE(handle, nullptr);
  HWX_5TUPLE_FILTER_INFO filters[8] = {};
  filters[0] = {0, 0, 0, 0x1234, 1, 3, 0x18, 5, TRUE, FALSE};
  filters[1] = {0, 0, 0, 0, 1, 3, 0x18, 5, TRUE, FALSE};  // no port: left alone
  filters[2].Disable = TRUE;
  // Filter 0 starts from zeroed registers, so its words can be compared whole. Filters 1 and 2
  // start from filled ones: a skipped filter then shows as an unchanged pattern, and a disabled
  // one as the bits that were cleared.
  for (UINT32 n = 0; n < 3; ++n) {
    SetRegister(handle, 0x59E0 + 4 * n, n == 0 ? 0 : 0x77);
    SetRegister(handle, 0x5A80 + 4 * n, n == 0 ? 0 : 0xFFFFFFFF);
    SetRegister(handle, 0x5AA0 + 4 * n, n == 0 ? 0 : 0xFFFFFFFF);
  }
  HWX_5TUPLE_INFO& info = adapter(handle).FiveTupleInfo;
  HWX_5TUPLE_FILTER_INFO* saved = info.FilterInfo;
  const BOOLEAN deleteAll = info.DeleteAll;
  info.FilterInfo = filters;
  info.DeleteAll = FALSE;
  ASSERT_EQ(_HwxTaviSetupTupleFilters(handle, TRUE), HWX_STATUS_SUCCESS);
  // The queue, 3, sits in bits 16 and up, giving the 0x00030000 part.
  EXPECT_EQ(Register(handle, 0x59E0), 0x10030111u);
  // The port is stored byte-swapped, 0x1234 as 0x3412, and the entry's 5 takes the top three bits:
  // 5 << 29 is 0xA0000000.
  EXPECT_EQ(Register(handle, 0x5A80), 0xA0023412u);
  EXPECT_EQ(Register(handle, 0x5AA0), 0x00081FFFu);
  EXPECT_EQ(Register(handle, 0x59E4), 0x77u);
  EXPECT_EQ(Register(handle, 0x5A84), 0xFFFFFFFFu);
  EXPECT_EQ(Register(handle, 0x59E8), 0u);
  // Disabling clears just the filter's own fields. From all ones, bits 0 to 16 and 28 to 31 go to
  // 0 here, and bits 0 to 18 in the next register; the rest must survive.
  EXPECT_EQ(Register(handle, 0x5A88), 0x0FFE0000u);
  EXPECT_EQ(Register(handle, 0x5AA8), 0xFFF80000u);
  // The switch is compared with TRUE and FALSE exactly, so 2 is refused instead of counting as
  // true.
  EXPECT_EQ(_HwxTaviSetupTupleFilters(handle, 2), HWX_STATUS_INITIALIZATION_FAILED);
  // The filter array is on this function's stack, so the adapter must get its own pointer back
  // before the test ends.
  info.FilterInfo = saved;
  info.DeleteAll = deleteAll;
  ASSERT_EQ(_HwxTaviSetupTupleFilters(handle, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, 0x59E0), 0u);
}

TEST_F(SetupsTest, RssFillsTheTableByQueueCountAndLeavesItWithPools) {
  AddCard(kT127, 3);
  AddCard(kT123, 4);
  Start();
  HWX_ADAPTER_HANDLE t127 = Open(3);
  ASSERT_NE(t127, nullptr);
  ASSERT_EQ(_HwxTaviSetupRss(t127, TRUE), HWX_STATUS_SUCCESS);
  // Four one-byte entries share a register, which makes 32 registers 128 entries. 0x01000100 is 0,
  // 1, 0, 1 from the lowest byte up: two queues taken in turn.
  for (UINT32 n = 0; n < 32; ++n) EXPECT_EQ(Register(t127, 0x5C00 + 4 * n), 0x01000100u) << n;
  EXPECT_EQ(Register(t127, 0x5818) & 0x330002, 0x330002u);
  EXPECT_EQ(Register(t127, 0x5000) >> 13 & 1, 1u);
  EXPECT_NE(Register(t127, 0x5C80), 0u) << "the key written";
  ASSERT_EQ(_HwxTaviSetupRss(t127, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(t127, 0x5818), 0u);
  EXPECT_EQ(Register(t127, 0x5000) >> 13 & 1, 0u);

  HWX_ADAPTER_HANDLE t123 = Open(4);
  ASSERT_NE(t123, nullptr);
  // The OR turns byte 2 from 0x02 into 0x0A, giving 0x030A0100. No round-robin fill would produce
  // that word, so it also serves as the marker for the run with pools below.
  SetRegister(t123, 0x5C00, 0x03020100 | 0x0A0000);
  // The index wraps at the 128 entries: 130 becomes 2, which is byte 2 of the first register.
  EXPECT_EQ(_HwxTaviGetQueueFromRDTable(t123, 130), 0xAu) << "register 0x5C00, byte 2";
  adapter(t123).RssInfo.QpartEnabled = TRUE;
  ASSERT_EQ(_HwxTaviSetupRss(t123, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(t123, 0x5C00), 0x030A0100u) << "with pools the table stays";
  adapter(t123).RssInfo.QpartEnabled = FALSE;
}

TEST_F(SetupsTest, EtherTypeFiltersSteerToTheQueueModuloTheQueueCount) {
  HWX_ADAPTER_HANDLE handle = Build(kT122);
  ASSERT_NE(handle, nullptr);
  const UINT32 queues = HwxGetRxQueueCount(handle);
  ASSERT_GT(queues, 0u);
  ASSERT_EQ(HwxEnableEth2FilterRx(handle, 5, 9, 0x88F7, TRUE), HWX_STATUS_SUCCESS);
  // Filter number 9 lands in 0x5CB4, the slot just below number 2's 0x5CB8, so the number wraps
  // too. The queue is added to the low bits of 0xA400; with four queues, for example, 5 becomes
  // queue 1.
  EXPECT_EQ(Register(handle, 0x5CB4), (0xA400 + 5 % queues) << 16 | 0x88F7);
  ASSERT_EQ(HwxEnableEth2FilterRx(handle, 1, 2, 0x8886, TRUE), HWX_STATUS_SUCCESS);
  // Type 0x8886 gets one bit more than 0x88F7 did, 0xB401 in place of 0xA401, and 0xB200 and
  // 0x35A4 are expected to be set along with it.
  EXPECT_EQ(Register(handle, 0x5CB8), 0xB4018886u);
  EXPECT_EQ(Register(handle, 0xB200), 0x88860001u);
  EXPECT_EQ(Register(handle, 0x35A4), 3u);
  ASSERT_EQ(HwxEnableEth2FilterRx(handle, 1, 2, 0x8886, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, 0x5CB8), 0u);
  EXPECT_EQ(Register(handle, 0xB200), 0u);
}

TEST_F(SetupsTest, MacAddressesAreSetWithinTheTypesEntriesAndCheckedPerQueue) {
  AddCard(kT121, 3);
  AddCard(kT123, 4);
  Start();
  UINT8 address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  HWX_ADAPTER_HANDLE t121 = Open(3);
  ASSERT_NE(t121, nullptr);
  // Index 8 is refused on the T121 with a plain 1, while the T123 below accepts the same index.
  EXPECT_EQ(HwxSetMacAddress(t121, 8, address), 1u);
  HWX_ADAPTER_HANDLE t123 = Open(4);
  ASSERT_NE(t123, nullptr);
  ASSERT_EQ(HwxSetMacAddress(t123, 8, address), HWX_STATUS_SUCCESS);
  // An entry takes two registers, so entry 8 starts at 0x5400 + 8 * 8 = 0x5440.
  EXPECT_EQ(Register(t123, 0x5440), 0x33221102u);
  // The mask keeps the last two address bytes and the valid bit; the bits between them are not
  // this test's concern.
  EXPECT_EQ(Register(t123, 0x5444) & 0x8000FFFF, 0x80005544u);
  EXPECT_EQ(HwxCheckMacAdrForQueue(t123, address, 0), TRUE);
  UINT8 other[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x56};
  EXPECT_EQ(HwxCheckMacAdrForQueue(t123, other, 0), FALSE);
  EXPECT_EQ(HwxGetNumberOfRarEntries(t123), _HwxTaviSharedCode(t123)->mac.rar_entry_count);
}

TEST_F(SetupsTest, AnEmptyFirstEntryReloadsTheNvmBeforeTheAddressIsRead) {
  HWX_ADAPTER_HANDLE handle = Build(kT123);
  ASSERT_NE(handle, nullptr);
  UINT8 expected[6];
  // The address is read once while entry 0 is still filled, as the value the reload has to bring
  // back.
  ASSERT_EQ(HwxReadAdapterMacAddress(handle, expected), HWX_STATUS_SUCCESS);
  SetRegister(handle, 0x5400, 0);
  SetRegister(handle, 0x5404, 0);
  UINT8 address[6] = {};
  ASSERT_EQ(_HwxTaviReadAdapterMacAddress(handle, address), HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<UINT8>(address, address + 6), std::vector<UINT8>(expected, expected + 6));
  // Without this, two all-zero addresses would compare equal and the test would pass with nothing
  // reloaded.
  EXPECT_NE(address[0] | address[1] | address[2] | address[3], 0);
}

TEST_F(SetupsTest, APacketContextDifferingOnlyInItsTypeKeepsTheCallersUpdatedFlag) {
  HWX_ADAPTER_HANDLE handle = Build(kT123);
  ASSERT_NE(handle, nullptr);
  HWX_PACKET_CONTEXT_INFO first{};
  first.MacLength = 14;
  first.PayLength = 100;
  ASSERT_EQ(HwxUpdatePacketContextInfo(handle, &first), HWX_STATUS_SUCCESS);
  HWX_PACKET_CONTEXT_INFO next = first;
  next.PacketType = 0x11;
  // The payload length changes along with the type. Neither may raise the flag, so the stored
  // context must keep the caller's FALSE.
  next.PayLength = 200;
  next.UpdatedContext = FALSE;
  ASSERT_EQ(HwxUpdatePacketContextInfo(handle, &next), HWX_STATUS_SUCCESS);
  EXPECT_EQ(adapter(handle).PacketContextInfo.UpdatedContext, FALSE);
  EXPECT_EQ(adapter(handle).PacketContextInfo.PacketType, 0x11);
  // A header length does count as a change: going from 14 to 18 must set the stored flag.
  next.MacLength = 18;
  ASSERT_EQ(HwxUpdatePacketContextInfo(handle, &next), HWX_STATUS_SUCCESS);
  EXPECT_EQ(adapter(handle).PacketContextInfo.UpdatedContext, TRUE);
}

TEST_F(SetupsTest, AFirmwareLockedEntryOnAChipsetPortIsRefusedAndKeepsItsAddress) {
  hwxsim::TaviConfig config;
  config.firmware.present = true;
  config.firmware.addressLock = 1;  // every entry but 0 locked
  AddCard(kVnqWkr, 3, config);
  Start();
  HWX_ADAPTER_HANDLE handle = Open(3);
  ASSERT_NE(handle, nullptr);
  UINT8 before[6];
  UINT64 pool = 0;
  BOOLEAN valid = FALSE;
  // The entry is read before the attempts, so that the comparison at the end holds whatever the
  // firmware had left in it.
  ASSERT_EQ(HwxGetRarEntry(handle, 2, before, &pool, &valid), HWX_STATUS_SUCCESS);
  UINT8 address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(HwxSetMacAddress(handle, 2, address), HWX_STATUS_HARDWARE_FAILURE);
  // The two calls take index and address in opposite order, and both ways in must be refused.
  EXPECT_EQ(HwxSetRarEntry(handle, address, 2), HWX_STATUS_HARDWARE_FAILURE);
  UINT8 after[6];
  ASSERT_EQ(HwxGetRarEntry(handle, 2, after, &pool, &valid), HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<UINT8>(after, after + 6), std::vector<UINT8>(before, before + 6));
}

}  // namespace
}  // namespace tavidatapathtest
