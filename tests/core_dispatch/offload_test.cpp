// The offload and receive-filter operations of the device API: their rows
// of the table test, the enabled offloads, the parameter records with the
// arrays the adapter keeps, the do-not-match flows of the filter tests, and
// the queue pools' defaults.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "device_i.h"
#include "dispatchtest.h"
#include "hwxdiax_i.h"

namespace dispatchtest {
namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// Arguments for the rows below, kept at namespace scope because the lambdas capture nothing and
// the expected arguments must name the same addresses. The later tests reuse some of them, so a
// test that checks an output sets it first.
UINT32 priorities;
UINT8 address[6];
UINT64 poolBits;
BOOLEAN valid;
UINT32 pools;
UINT32 queuesPerPool;
BOOLEAN contiguous;
UINT8 filterIndex;

}  // namespace

// The last three values of a row are the answers for a bad handle, an empty slot and a filled one.
// They are not uniform: counts and the BOOLEAN queries here answer 0 or FALSE for an empty slot,
// where the other operations mostly report not implemented. BOOLEAN rows use 2 as the family's
// answer, which shows that the value is passed on unchanged rather than reduced to TRUE.
std::vector<WrapperCase> OffloadCases() {
  return {
      {"HwxInitializeOffloadCapabilities",
       Fill<&Table::HwxFuncInitializeOffloadCapabilities>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxInitializeOffloadCapabilities(h)); },
       nullptr,
       {},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      // A failure of the family's (its answer here) leaves the offloads alone.
      {"HwxSetHwDceArbiterConfiguration",
       Fill<&Table::HwxFuncSetHwDceArbiterConfiguration>,
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxSetHwDceArbiterConfiguration(h, TRUE, &priorities));
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetHwDceArbiterConfiguration(h, TRUE, nullptr)); },
       {TRUE, W(&priorities)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetIpSecMaxSecurityAssociations",
       Fill<&Table::HwxFuncGetIpSecMaxSaCount>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetIpSecMaxSecurityAssociations(h)); },
       nullptr,
       {},
       0,
       0,
       kFamilyAnswer},
      {"HwxGetFilterCount",
       Fill<&Table::HwxFuncGetFilterCount>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFilterCount(h, HWX_HW_FILTER_TYPE_TUPLE)); },
       nullptr,
       {HWX_HW_FILTER_TYPE_TUPLE},
       0,
       0,
       kFamilyAnswer},
      {"HwxEnableEth2FilterRx",
       Fill<&Table::HwxFuncEnableEth2FilterRx>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxEnableEth2FilterRx(h, 3, 5, 0x88F7, TRUE)); },
       nullptr,
       {3, 5, 0x88F7, TRUE},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSetupVlanFiltering",
       Fill<&Table::HwxFuncSetupVlanFiltering>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetupVlanFiltering(h, TRUE)); },
       nullptr,
       {TRUE},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxIsVlanIdEnabled",
       Fill<&Table::HwxFuncIsVlanIdEnabled>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxIsVlanIdEnabled(h, 100)); },
       nullptr,
       {100},
       FALSE,
       FALSE,
       2},
      {"HwxEnableDoubleVlanTag",
       Fill<&Table::HwxFuncEnableDoubleVlanTag>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxEnableDoubleVlanTag(h, TRUE)); },
       nullptr,
       {TRUE},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSetMacAddress",
       Fill<&Table::HwxFuncSetMacAddress>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetMacAddress(h, 2, address)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetMacAddress(h, 2, nullptr)); },
       {2, W(address)},
       0,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSetPromiscuousMode",
       Fill<&Table::HwxFuncSetPromiscuousMode>,
       [](HWX_ADAPTER_HANDLE h) {
         // A bad handle is answered with 0 here, but an empty slot still gives not implemented, so
         // the two cases cannot share one early return.
         return Word(HwxSetPromiscuousMode(h, HWX_PROMISCUOUS_MODE_MPE));
       },
       nullptr,
       {HWX_PROMISCUOUS_MODE_MPE},
       0,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetNumberOfRarEntries",
       Fill<&Table::HwxFuncGetNumberOfRarEntries>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetNumberOfRarEntries(h)); },
       nullptr,
       {},
       0,
       0,
       kFamilyAnswer},
      // Only the address must be given.
      {"HwxGetRarEntry",
       Fill<&Table::HwxFuncGetRarEntry>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetRarEntry(h, 4, address, nullptr, &valid)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetRarEntry(h, 4, nullptr, &poolBits, &valid)); },
       {4, W(address), 0, W(&valid)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSetRarEntry",
       Fill<&Table::HwxFuncSetRarEntry>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetRarEntry(h, address, 4)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetRarEntry(h, nullptr, 4)); },
       {W(address), 4},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSetHwMacAddressPacketClassification",
       Fill<&Table::HwxFuncSetHwMacAddressPacketClassification>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetHwMacAddressPacketClassification(h, TRUE)); },
       nullptr,
       {TRUE},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxCheckMacAdrForQueue",
       Fill<&Table::HwxFuncCheckMacAdrForQueue>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxCheckMacAdrForQueue(h, address, 6)); },
       nullptr,
       {W(address), 6},
       FALSE,
       FALSE,
       2},
      {"HwxSetStoreBadPacket",
       Fill<&Table::HwxFuncSetStoreBadPacket>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetStoreBadPacket(h, TRUE)); },
       nullptr,
       {TRUE},
       0,
       0,
       kFamilyAnswer},
      {"HwxGetNoOfQpartPoolsSupported",
       Fill<&Table::HwxFuncGetNoOfQpartPoolsSupported>,
       [](HWX_ADAPTER_HANDLE h) {
         // The 0 for a bad handle and for an empty slot is success: the library then supplies the
         // outputs itself, which the queue pool test near the end checks.
         return Word(HwxGetNoOfQpartPoolsSupported(h, &pools, &queuesPerPool, &contiguous));
       },
       nullptr,
       {W(&pools), W(&queuesPerPool), W(&contiguous)},
       0,
       0,
       kFamilyAnswer},
      {"HwxEnableRxFcoeFiltering",
       Fill<&Table::HwxFuncEnableRxFcoeFiltering>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxEnableRxFcoeFiltering(h, TRUE)); },
       nullptr,
       {TRUE},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"_HwxSetLegacyRxFcoeFiltering",
       Fill<&Table::HwxFuncSetLegacyRxFcoeFiltering>,
       [](HWX_ADAPTER_HANDLE h) { return Word(_HwxSetLegacyRxFcoeFiltering(h, TRUE)); },
       nullptr,
       {TRUE},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"_HwxConfigureVxlanUdpPort",
       Fill<&Table::HwxFuncConfigureVxlanUdpPort>,
       [](HWX_ADAPTER_HANDLE h) { return Word(_HwxConfigureVxlanUdpPort(h, 4789)); },
       nullptr,
       {4789},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxAddUdpTunnel",
       Fill<&Table::HwxFuncAddUdpTunnel>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxAddUdpTunnel(h, 4789, 1, &filterIndex)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxAddUdpTunnel(h, 4789, 1, nullptr)); },
       {4789, 1, W(&filterIndex)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxDelUdpTunnel",
       Fill<&Table::HwxFuncDelUdpTunnel>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxDelUdpTunnel(h, 2)); },
       nullptr,
       {2},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxUpdateSiaHeaderInfo",
       Fill<&Table::HwxFuncUpdateSiaHeaderInfo>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxUpdateSiaHeaderInfo(h, 0x11, 0x22)); },
       nullptr,
       {0x11, 0x22},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      // The outputs are the family's to check.
      {"HwxGetCtsSiaHeaderInfo",
       Fill<&Table::HwxFuncGetCtsSiaHeaderInfo>,
       [](HWX_ADAPTER_HANDLE h) {
         // The five null outputs must arrive at the slot as five zero words, so a null check added
         // to the wrapper would break this row.
         return Word(HwxGetCtsSiaHeaderInfo(h, HWX_OFFLOAD_SIA, nullptr, nullptr, nullptr, nullptr,
                                            nullptr));
       },
       nullptr,
       {HWX_OFFLOAD_SIA, 0, 0, 0, 0, 0},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
  };
}

namespace {

// The test family's offloads and filters.
struct OffloadFamily {
  // Copied into the adapter by InitializeOffloads; a change made here has no effect on the adapter
  // until that slot runs again.
  UINT32 supported = 0;
  // What SetOffloads answers; tests change it between calls to make the family refuse a mask.
  HWX_STATUS setStatus = HWX_STATUS_SUCCESS;
  std::vector<UINT32> set;  // the masks it was asked to enable
  // These counts stand for the family's capacity. They start at 0, so a test that hands over
  // filters or security associations has to raise them first.
  UINT32 tupleFilters = 0;
  UINT32 pathmarkFilters = 0;
  UINT32 securityAssociations = 0;
};
// A global because the slots are plain functions with no pointer to the fixture; the OffloadTest
// constructor resets it for each test.
OffloadFamily offloadFamily;

// The family reports its offloads by writing them into the adapter, not through a return value;
// the core's checks then work from that field.
HWX_STATUS InitializeOffloads(HWX_ADAPTER_HANDLE handle) {
  _HwxHandleToStructurePtr(handle)->OffloadInfo.SupportedOffload =
      static_cast<HWX_OFFLOAD_CAPABILITIES>(offloadFamily.supported);
  return HWX_STATUS_SUCCESS;
}
// The mask is recorded before the status is returned, so a request the family refuses still counts
// as asked.
HWX_STATUS SetOffloads(HWX_ADAPTER_HANDLE, HWX_OFFLOAD_CAPABILITIES mask) {
  offloadFamily.set.push_back(mask);
  return offloadFamily.setStatus;
}
// Succeeds without touching the adapter, so a change in the enabled offloads after this call comes
// from the core.
HWX_STATUS ConfigureArbiters(HWX_ADAPTER_HANDLE, BOOLEAN, UINT32*) { return HWX_STATUS_SUCCESS; }
// Any type other than the tuple one gets the pathmark count.
UINT32 FilterCount(HWX_ADAPTER_HANDLE, HWX_HW_FILTER_TYPE type) {
  return type == HWX_HW_FILTER_TYPE_TUPLE ? offloadFamily.tupleFilters
                                          : offloadFamily.pathmarkFilters;
}
UINT32 SaCount(HWX_ADAPTER_HANDLE) { return offloadFamily.securityAssociations; }

// The arrays the core allocates for the adapter belong to its family, which
// frees them on release; the test family does so here.
template <typename Entry>
void FreeKept(Entry*& array) {
  // The pointer is taken by reference so that the adapter's own field is cleared below, leaving no
  // pointer to freed memory behind.
  _HwxFreeMemory(array, __FILE__, __LINE__);
  array = nullptr;
}
// Frees the three arrays that the parameter setters can leave in the adapter. An array the core
// comes to allocate for another record would need its own line here, or it would outlive the
// adapter.
HWX_STATUS ReleaseOffloadAdapter(HWX_ADAPTER_HANDLE handle) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(handle);
  FreeKept(adapter->IpSecInfo.SaInfo);
  FreeKept(adapter->FiveTupleInfo.FilterInfo);
  FreeKept(adapter->PMInfo.FilterInfo);
  return HWX_STATUS_SUCCESS;
}

class OffloadTest : public DispatchTest {
 protected:
  OffloadTest() {
    // This must come before a test or a derived constructor sets its own values, since it puts
    // back every default, including the empty list of masks.
    offloadFamily = OffloadFamily();
    slots().HwxFuncInitializeOffloadCapabilities = InitializeOffloads;
    slots().HwxFuncSetOffloadMode = SetOffloads;
    slots().HwxFuncSetHwDceArbiterConfiguration = ConfigureArbiters;
    slots().HwxFuncGetFilterCount = FilterCount;
    slots().HwxFuncGetIpSecMaxSaCount = SaCount;
    // Replaces the release slot so that the arrays kept by a test are freed along with its
    // adapter.
    slots().HwxFuncReleaseAdapter = ReleaseOffloadAdapter;
  }

  // Goes through the public call rather than writing the adapter directly, so the slot is
  // exercised too. The ASSERT only leaves this helper: on failure the calling test is marked
  // failed but carries on.
  void Support(UINT32 offloads) {
    offloadFamily.supported = offloads;
    ASSERT_EQ(HwxInitializeOffloadCapabilities(handle_), HWX_STATUS_SUCCESS);
  }
  // The handle is itself a pointer to the adapter structure, which lets tests look at fields that
  // the API does not hand out.
  HWX_ADAPTER_STRUCTURE& adapter() { return *handle_; }
};

// ---------------------------------------------------------------------------
// Enabled offloads.

TEST_F(OffloadTest, SetOffloadModeAsksTheFamilyOnlyForANewSupportedSet) {
  Support(HWX_OFFLOAD_TSO | HWX_OFFLOAD_IPSEC);
  // The order of the cases matters, because each starts from the set the one before left enabled.
  // TSO is new and goes to the family; TSO again is no change; adding RSS is outside the supported
  // TSO and IPSEC and is refused before the family is asked; 0 differs from the enabled TSO, so it
  // is passed on.
  const struct {
    const char* name;
    UINT32 mask;
    HWX_STATUS expected;
    bool asked;
  } cases[] = {
      {"a supported set", HWX_OFFLOAD_TSO, HWX_STATUS_SUCCESS, true},
      {"the enabled set again", HWX_OFFLOAD_TSO, HWX_STATUS_SUCCESS, false},
      {"an unsupported bit", HWX_OFFLOAD_TSO | HWX_OFFLOAD_RSS, HWX_STATUS_INVALID_PARAMETER,
       false},
      {"none", 0, HWX_STATUS_SUCCESS, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so that the list shows only what this one call asked.
    offloadFamily.set.clear();
    EXPECT_EQ(HwxSetOffloadMode(handle_, c.mask), c.expected);
    const std::vector<UINT32> expected =
        c.asked ? std::vector<UINT32>{c.mask} : std::vector<UINT32>{};
    EXPECT_EQ(offloadFamily.set, expected);
  }
  // The last case enabled nothing, and enabling never alters the supported set.
  EXPECT_EQ(HwxGetOffloadMode(handle_), HWX_OFFLOAD_CAPABILITIES_NONE);
  EXPECT_EQ(HwxGetOffloadCapabilities(handle_), HWX_OFFLOAD_TSO | HWX_OFFLOAD_IPSEC);
}

TEST_F(OffloadTest, NothingSupportedAndNothingAskedIsNoChange) {
  // Support has not been called, so no offload is supported or enabled; asking for 0 equals the
  // present state and the family is left alone.
  EXPECT_EQ(HwxSetOffloadMode(handle_, 0), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(offloadFamily.set.empty());
  EXPECT_EQ(HwxSetOffloadMode(handle_, HWX_OFFLOAD_TSO), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(OffloadTest, AFailingOrMissingFamilyLeavesNothingEnabled) {
  Support(HWX_OFFLOAD_TSO | HWX_OFFLOAD_IPSEC);
  ASSERT_EQ(HwxSetOffloadMode(handle_, HWX_OFFLOAD_TSO), HWX_STATUS_SUCCESS);
  offloadFamily.setStatus = HWX_STATUS_TIMEOUT;
  // The earlier TSO does not survive the failure: the enabled set becomes empty instead of going
  // back to what it was.
  EXPECT_EQ(HwxSetOffloadMode(handle_, HWX_OFFLOAD_IPSEC), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(HwxGetOffloadMode(handle_), HWX_OFFLOAD_CAPABILITIES_NONE);

  offloadFamily.setStatus = HWX_STATUS_SUCCESS;
  // Something has to be enabled again first, or the empty set checked at the end would prove
  // nothing about the missing slot.
  ASSERT_EQ(HwxSetOffloadMode(handle_, HWX_OFFLOAD_TSO), HWX_STATUS_SUCCESS);
  slots().HwxFuncSetOffloadMode = nullptr;
  EXPECT_EQ(HwxSetOffloadMode(handle_, HWX_OFFLOAD_IPSEC), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(HwxGetOffloadMode(handle_), HWX_OFFLOAD_CAPABILITIES_NONE);
}

TEST_F(OffloadTest, CapabilityAndEnabledTestsNeedEveryBit) {
  Support(HWX_OFFLOAD_TSO | HWX_OFFLOAD_IPSEC);
  ASSERT_EQ(HwxSetOffloadMode(handle_, HWX_OFFLOAD_TSO), HWX_STATUS_SUCCESS);
  // TSO and IPSEC are both supported, so the pair passes; with RSS in place of IPSEC one bit is
  // missing and the answer is no, even though TSO alone would match.
  EXPECT_TRUE(HwxIsOffloadCapable(handle_, HWX_OFFLOAD_TSO | HWX_OFFLOAD_IPSEC));
  EXPECT_FALSE(HwxIsOffloadCapable(handle_, HWX_OFFLOAD_TSO | HWX_OFFLOAD_RSS));
  EXPECT_TRUE(HwxIsOffloadEnabled(handle_, HWX_OFFLOAD_TSO));
  EXPECT_FALSE(HwxIsOffloadEnabled(handle_, HWX_OFFLOAD_TSO | HWX_OFFLOAD_IPSEC));
  // A mask of 0 has no bit that could be missing, so this FALSE can only come from the null
  // handle.
  EXPECT_FALSE(HwxIsOffloadEnabled(nullptr, 0));
  EXPECT_EQ(HwxGetOffloadMode(nullptr), HWX_OFFLOAD_CAPABILITIES_NONE);
  // With a valid handle a mask of 0 is accepted, so here too the error is the handle's.
  EXPECT_EQ(HwxSetOffloadMode(nullptr, 0), HWX_STATUS_INVALID_PARAMETER);
}

// The arbiters' set-up makes the DCB offload the only one enabled, or none.
TEST_F(OffloadTest, ArbiterConfigurationEnablesTheDcbOffloadAlone) {
  Support(HWX_OFFLOAD_TSO | HWX_OFFLOAD_DBC);
  // TSO is enabled beforehand to show that the arbiter call replaces the set and does not add to
  // it.
  ASSERT_EQ(HwxSetOffloadMode(handle_, HWX_OFFLOAD_TSO), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxSetHwDceArbiterConfiguration(handle_, TRUE, &priorities), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetOffloadMode(handle_), HWX_OFFLOAD_DBC);
  EXPECT_EQ(HwxSetHwDceArbiterConfiguration(handle_, FALSE, &priorities), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetOffloadMode(handle_), HWX_OFFLOAD_CAPABILITIES_NONE);

  // A family without the DCB offload cannot have it enabled.
  Support(HWX_OFFLOAD_TSO);
  // ConfigureArbiters answers success, so this refusal is the core's own, made because the DCB
  // offload is no longer in the supported set.
  EXPECT_EQ(HwxSetHwDceArbiterConfiguration(handle_, TRUE, &priorities),
            HWX_STATUS_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// Parameter records.

TEST_F(OffloadTest, PlainRecordsAreCopiedInAndOutWhole) {
  const HWX_TSO_INFO tso{1448};
  HWX_TSO_INFO tsoOut{};
  EXPECT_EQ(HwxSetTsoParams(handle_, &tso), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetTsoParams(handle_, &tsoOut), HWX_STATUS_SUCCESS);
  EXPECT_EQ(tsoOut.Mss, 1448u);

  // The marks are an element inside an array and a separate flag, so a copy that took only part of
  // the record would be noticed.
  HWX_MACSEC_INFO macsec{};
  macsec.RxKey7[3] = 0xA5A5;
  macsec.DescriptorOnly = TRUE;
  HWX_MACSEC_INFO macsecOut{};
  EXPECT_EQ(HwxSetMacSecParams(handle_, &macsec), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetMacSecParams(handle_, &macsecOut), HWX_STATUS_SUCCESS);
  EXPECT_EQ(macsecOut.RxKey7[3], 0xA5A5u);
  EXPECT_EQ(macsecOut.DescriptorOnly, TRUE);

  const HWX_RSS_INFO rss{TRUE, 4, 2};
  EXPECT_EQ(HwxSetRssParams(handle_, &rss), HWX_STATUS_SUCCESS);
  // Read from the adapter itself, as this test makes no matching get call for the RSS record.
  EXPECT_EQ(adapter().RssInfo.NoOfRssQueuesPerPool, 4u);

  EXPECT_EQ(HwxGetTsoParams(handle_, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxSetMacSecParams(nullptr, &macsec), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxSetRssParams(handle_, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(OffloadTest, IpSecRecordsKeepTheAdaptersArray) {
  // Matches the two entries of the caller's array. The mark sits in entry 1, the last, so copying
  // only the first entry would fail the test.
  offloadFamily.securityAssociations = 2;
  std::array<HWX_IPSEC_SA_INFO, 2> sas{};
  sas[1].SpiValue = 0x77;
  const HWX_IPSEC_INFO in{sas.data(), 2, 1, TRUE, FALSE, FALSE, FALSE};
  ASSERT_EQ(HwxSetIpSecParams(handle_, &in), HWX_STATUS_SUCCESS);
  const HWX_IPSEC_SA_INFO* kept = adapter().IpSecInfo.SaInfo;
  ASSERT_NE(kept, nullptr);
  // The entries are copied into memory the adapter owns; keeping the caller's pointer would leave
  // it dangling once the caller's array is gone.
  EXPECT_NE(kept, sas.data());
  EXPECT_EQ(kept[1].SpiValue, 0x77u);

  // A record without an array changes the fields and keeps the entries.
  const HWX_IPSEC_INFO fields{nullptr, 1, 0, FALSE, TRUE, FALSE, FALSE};
  ASSERT_EQ(HwxSetIpSecParams(handle_, &fields), HWX_STATUS_SUCCESS);
  EXPECT_EQ(adapter().IpSecInfo.SaInfo, kept);
  EXPECT_EQ(kept[1].SpiValue, 0x77u);

  std::array<HWX_IPSEC_SA_INFO, 2> copy{};
  HWX_IPSEC_INFO out{};
  // The caller provides the room for the entries. The call copies into it and must hand back this
  // same pointer, not the adapter's, although the other fields are overwritten.
  out.SaInfo = copy.data();
  ASSERT_EQ(HwxGetIpSecParams(handle_, &out), HWX_STATUS_SUCCESS);
  EXPECT_EQ(out.SaInfo, copy.data());
  // This flag comes from the second record, while the entry checked next still comes from the
  // first.
  EXPECT_EQ(out.EnableRxIpSec, TRUE);
  EXPECT_EQ(copy[1].SpiValue, 0x77u);

  HWX_IPSEC_INFO bare{};
  ASSERT_EQ(HwxGetIpSecParams(handle_, &bare), HWX_STATUS_SUCCESS);
  // Without room for entries the caller gets the fields alone, and the adapter's own array is not
  // exposed. The count of 1 below is the second record's; the first had 2.
  EXPECT_EQ(bare.SaInfo, nullptr);
  EXPECT_EQ(bare.NoOfSaToInit, 1u);
}

TEST_F(OffloadTest, FilterRecordsWithoutFillNeedTheAdaptersArray) {
  offloadFamily.pathmarkFilters = 4;
  HWX_PATHMARK_INFO in{};
  in.DropQueue = 9;
  // The adapter has no array yet and a call without Fill does not allocate one, so it fails before
  // anything is stored: DropQueue stays 0, not 9.
  EXPECT_EQ(HwxSetPMParams(handle_, &in, FALSE), HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(adapter().PMInfo.DropQueue, 0u);
  EXPECT_EQ(adapter().PMInfo.FilterInfo, nullptr);

  HWX_5TUPLE_INFO tuple{};
  EXPECT_EQ(HwxSetTupleParams(handle_, &tuple, FALSE), HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
  // Fill is TRUE in these two calls, so the missing array cannot be the cause; the null record and
  // the null handle are.
  EXPECT_EQ(HwxSetTupleParams(handle_, nullptr, TRUE), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxSetPMParams(nullptr, &in, TRUE), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(OffloadTest, FillWithoutTheCallersFiltersTakesTheRecordAndAnswersOne) {
  offloadFamily.pathmarkFilters = 4;
  HWX_PATHMARK_INFO in{};
  in.DropQueue = 9;
  // The error does not mean that nothing happened. The record is stored and the adapter's array
  // allocated before the absent caller's filters are reported, as the next two checks show.
  EXPECT_EQ(HwxSetPMParams(handle_, &in, TRUE), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(adapter().PMInfo.DropQueue, 9u);
  ASSERT_NE(adapter().PMInfo.FilterInfo, nullptr);

  // Now the adapter has its array: without Fill the record goes in.
  in.DropQueue = 3;
  // The same kind of call fails in the test above; it succeeds here only because the earlier Fill
  // left an array behind.
  EXPECT_EQ(HwxSetPMParams(handle_, &in, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(adapter().PMInfo.DropQueue, 3u);
}

// ---------------------------------------------------------------------------
// Do-not-match flows.

struct Flow {
  // One do-not-match entry cut down to the values the tests compare. Addresses are left out
  // because they repeat the ports, which TupleFlows checks.
  UINT32 sourcePort;
  UINT32 destinationPort;
  UINT32 type;
  bool operator==(const Flow&) const = default;
};

// The expected result when no filter gets in the way. Candidates are pairs taken by position, 31
// with 37, 67 with 71 and so on, not every combination of the two lists. With protocol types they
// count 0, 1, 2 and start again, so the entry at index 4, 167 and 169, has type 1.
std::vector<Flow> FirstTenFlows(bool protocolTypes) {
  const UINT32 sources[] = {31, 67, 101, 133, 167, 199, 233, 269, 271, 307};
  const UINT32 destinations[] = {37, 71, 103, 137, 169, 203, 239, 241, 277, 311};
  std::vector<Flow> flows;
  for (UINT32 j = 0; j < 10; ++j)
    flows.push_back({sources[j], destinations[j], protocolTypes ? j % 3 : 0});
  return flows;
}

// Reduces the record to flows that can be compared as a whole. Each candidate number serves as
// both address and port, which is checked here because the reduced form no longer shows it.
std::vector<Flow> TupleFlows(const HWX_5TUPLE_INFO& record) {
  std::vector<Flow> flows;
  for (const HWX_5TUPLE_FILTER_INFO& entry : record.DoNotMatchFilter) {
    EXPECT_EQ(entry.SourceIpaddress, entry.SourcePort);
    EXPECT_EQ(entry.DestIpaddress, entry.DestPort);
    flows.push_back({entry.SourcePort, entry.DestPort, entry.ProtocolType});
  }
  return flows;
}

class DoNotMatchTest : public OffloadTest {
 protected:
  // The base constructor has already reset the family, so these counts hold. They equal the length
  // of the two arrays below; the number of filters and the counts should be changed together.
  DoNotMatchTest() { offloadFamily.tupleFilters = offloadFamily.pathmarkFilters = 2; }

  std::array<HWX_5TUPLE_FILTER_INFO, 2> tupleFilters_{};
  std::array<HWX_PATHMARK_FILTER_INFO, 2> pathmarkFilters_{};
};

// The first families' MAC types get protocol types 0, 1, 2 ...; the 10G
// family's (0x30002 here) get 0.
TEST_F(DoNotMatchTest, TheFirstTenCandidatesFillTheTupleRecord) {
  for (const HWX_MAC_TYPE type : {HWX_MAC_TYPE{0x3F}, HWX_MAC_TYPE{0x30002}}) {
    SCOPED_TRACE(type);
    adapter().HwxMacType = type;
    HWX_5TUPLE_INFO in{};
    in.FilterInfo = tupleFilters_.data();
    // Fill writes the flow values into the caller's entries but must not clear the rest of them,
    // so an unrelated field is marked.
    in.DoNotMatchFilter[4].RxQueue = 6;  // the caller's other fields stay
    ASSERT_EQ(HwxSetTupleParams(handle_, &in, TRUE), HWX_STATUS_SUCCESS);
    // 0x3F is the highest type expected to get the protocol types; 0x30002 lies above it and
    // expects 0 throughout.
    EXPECT_EQ(TupleFlows(adapter().FiveTupleInfo), FirstTenFlows(type <= 0x3F));
    EXPECT_EQ(adapter().FiveTupleInfo.DoNotMatchFilter[4].RxQueue, 6);
  }
}

TEST_F(DoNotMatchTest, ACandidateAFilterMatchesIsSkipped) {
  // Each case makes just one field equal to the first candidate, 31 and 37. A single equal field
  // is enough for the whole pair to be skipped.
  const struct {
    const char* name;
    void (*configure)(HWX_5TUPLE_FILTER_INFO&);
  } cases[] = {
      {"source port", [](HWX_5TUPLE_FILTER_INFO& f) { f.SourcePort = 31; }},
      {"source address", [](HWX_5TUPLE_FILTER_INFO& f) { f.SourceIpaddress = 31; }},
      {"destination port", [](HWX_5TUPLE_FILTER_INFO& f) { f.DestPort = 37; }},
      {"destination address", [](HWX_5TUPLE_FILTER_INFO& f) { f.DestIpaddress = 37; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tupleFilters_ = {};
    // The second filter is the one changed, so a comparison that stopped after the first would
    // miss it.
    c.configure(tupleFilters_[1]);
    HWX_5TUPLE_INFO in{};
    in.FilterInfo = tupleFilters_.data();
    ASSERT_EQ(HwxSetTupleParams(handle_, &in, TRUE), HWX_STATUS_SUCCESS);
    const HWX_5TUPLE_FILTER_INFO& first = adapter().FiveTupleInfo.DoNotMatchFilter[0];
    // With 31 and 37 skipped, the list moves up by one: entry 0 takes the second candidate, 67 and
    // 71, and entry 9 takes the eleventh, whose source is 341. Skipping leaves no gap.
    EXPECT_EQ(first.SourcePort, 67);
    EXPECT_EQ(first.DestPort, 71);
    EXPECT_EQ(adapter().FiveTupleInfo.DoNotMatchFilter[9].SourcePort, 341);
    // The adapter keeps the caller's filters.
    EXPECT_EQ(adapter().FiveTupleInfo.FilterInfo[1].SourcePort, tupleFilters_[1].SourcePort);
  }
}

TEST_F(DoNotMatchTest, PathmarkFlowsUseTheLastAddressWord) {
  // This rules out the candidate with source 31, so the expected flows start from the second one.
  pathmarkFilters_[0].FlowId.SourceIp[0] = 31;  // its first word is compared
  HWX_PATHMARK_INFO in{};
  in.FilterInfo = pathmarkFilters_.data();
  ASSERT_EQ(HwxSetPMParams(handle_, &in, TRUE), HWX_STATUS_SUCCESS);
  const HWX_PATHMARK_INFO& record = adapter().PMInfo;
  const std::vector<Flow> expected = FirstTenFlows(true);
  for (UINT32 j = 0; j < 10; ++j) {
    SCOPED_TRACE(j);
    const HWX_PSF_INPUT& flow = record.DoNotMatchFilter[j].FlowId;
    // Entry j holds candidate j + 1. FirstTenFlows ends at index 9, so the eleventh candidate
    // needed for entry 9 is written out; its type of 0 is not compared.
    const Flow& next = j < 9 ? expected[j + 1] : Flow{341, 343, 0};
    EXPECT_EQ(flow.SourcePort, next.sourcePort);
    EXPECT_EQ(flow.SourceIp[3], next.sourcePort);
    EXPECT_EQ(flow.DestPort, next.destinationPort);
    EXPECT_EQ(flow.DestIp[3], next.destinationPort);
    // The generated address goes into word 3, although the caller's filter was compared by word 0.
    EXPECT_EQ(flow.SourceIp[0], 0u);
    EXPECT_EQ(flow.VlanId, 1);
    EXPECT_EQ(flow.FlexBytes, 0x0800);
    // The type follows the position in the record, not the candidate: entry 0 holds 67 and 71,
    // which had type 1 in the unskipped list, but gets 0 here.
    EXPECT_EQ(flow.FlowType, j % 3);
  }
}

TEST_F(DoNotMatchTest, FilterRecordsAreCopiedOutIntoTheCallersArray) {
  tupleFilters_[0].Priority = 5;
  HWX_5TUPLE_INFO in{};
  in.FilterInfo = tupleFilters_.data();
  in.DefaultQueue[2] = 3;
  ASSERT_EQ(HwxSetTupleParams(handle_, &in, TRUE), HWX_STATUS_SUCCESS);
  std::array<HWX_5TUPLE_FILTER_INFO, 2> copy{};
  HWX_5TUPLE_INFO out{};
  out.FilterInfo = copy.data();
  ASSERT_EQ(HwxGet5TupleParams(handle_, &out), HWX_STATUS_SUCCESS);
  // As with the IPSEC record, the entries are copied into the caller's array and its pointer is
  // kept.
  EXPECT_EQ(out.FilterInfo, copy.data());
  EXPECT_EQ(out.DefaultQueue[2], 3u);
  EXPECT_EQ(copy[0].Priority, 5);
  // The flows generated by Fill are part of the stored record, so they come back to a caller who
  // never set them.
  EXPECT_EQ(out.DoNotMatchFilter[0].SourcePort, 31);

  HWX_PATHMARK_INFO pathmark{};
  // No pathmark record has been set and no array is offered, yet reading the fields still
  // succeeds.
  EXPECT_EQ(HwxGetPMParams(handle_, &pathmark), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetPMParams(handle_, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// Other answers the library gives.

TEST_F(OffloadTest, QueuePoolsDefaultToOneContiguousPoolOfOneQueue) {
  // The cast gives both list elements the same type, without which the loop's list could not be
  // deduced. An empty slot and a null handle must lead to the same defaults.
  for (HWX_ADAPTER_HANDLE h : {handle_, static_cast<HWX_ADAPTER_HANDLE>(nullptr)}) {
    // Values unlike the defaults, so the checks fail if an output is left unwritten.
    pools = queuesPerPool = 9;
    contiguous = FALSE;
    EXPECT_EQ(HwxGetNoOfQpartPoolsSupported(h, &pools, &queuesPerPool, &contiguous),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(pools, 1u);
    EXPECT_EQ(queuesPerPool, 1u);
    EXPECT_EQ(contiguous, TRUE);
  }
  // Each output is optional; with none given the call still reports success.
  EXPECT_EQ(HwxGetNoOfQpartPoolsSupported(handle_, nullptr, nullptr, nullptr), HWX_STATUS_SUCCESS);
}

TEST_F(OffloadTest, AMacAddressCheckWithoutAnAddressIsNo) {
  // The slot is filled so that the FALSE below cannot be the answer for an empty one; had the
  // family been asked, received.called would be set.
  Fill<&Table::HwxFuncCheckMacAdrForQueue>(slots());
  EXPECT_EQ(HwxCheckMacAdrForQueue(handle_, nullptr, 0), FALSE);
  EXPECT_FALSE(received.called);
}

}  // namespace
}  // namespace dispatchtest
