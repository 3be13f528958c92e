// Virtual functions of port 0 opened as adapters of their own on the
// simulated card: four VFs enabled, the parent's driver served by the
// simulated PF driver of each mailbox; the dispatch table, the reset
// handshake, queues, traffic through the port's pool switch, statistics,
// link, mail and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "adapters_i.h"
#include "datapathtest.h"
#include "device_i.h"
#include "hwbus_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtxrx.h"
#include "hwxsim/t312mailbox.h"
#include "hwxsim/t312traffic.h"
#include "module3/merx_i.h"
#include "module3/merx_link_i.h"
#include "module3/merx_regs.h"
#include "module3/merx_services.h"
#include "module3/merx_txrx.h"
#include "module3/merx_virt.h"
#include "module3/module3.h"
#include "txpool_i.h"

namespace datapathtest {
namespace {

namespace t312 = hwxsim::t312;
using Table = HWX_NDI_FUNCTION_TABLE;

// VFs are numbered 0 to 3 and VF i owns the port's pool i + 1, so the tests' favourite, VF 3, is
// the last one and has pool 4.
constexpr UINT32 kVfs = 4;

// The fixture keeps two views of port 0: pf_, the test's own handle, used for register reads and
// as the traffic partner, and the VF adapters that a test opens from locations_. The simulated
// mailboxes stand between them and record what the VFs ask.
class VfAdapterTest : public DataPathTest {
 protected:
  // Port 0 open and started, four VFs enabled, a PF driver behind each
  // VF's mailbox that gives it the address the enable gave it.
  void SetUp() override {
    Build();
    pf_ = Open(0);
    ASSERT_NE(pf_, nullptr);
    UINT8 station[6] = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x10};
    // The station address goes in before the enable, because the VFs' addresses are derived from
    // the port's and the tests compare them with VfMac.
    ASSERT_EQ(HwxSetRarEntry(pf_, station, 0), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxEnableVirtualDevices(pf_, kVfs, TRUE), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxReadAdapterMacAddress(pf_, pfMac_.data()), HWX_STATUS_SUCCESS);
    // The count goes in as the room in locations_, which is sized by the same constant.
    UINT32 count = kVfs;
    ASSERT_EQ(HwxScanForEnabledVirtualDevices(pf_, locations_.data(), &count), HWX_STATUS_SUCCESS);
    for (UINT32 i = 0; i < kVfs; ++i) {
      // The mailbox must be served before a test opens a VF, since opening runs the reset
      // handshake and takes the address and the multicast filter type from this driver's answer.
      hwxsim::T312PfDriver driver;
      driver.mac = VfMac(i);
      driver.filterType = 1;
      mailboxes().ServeAsPf(i, driver);
    }
  }
  // This undoes the enable in SetUp. It runs after a failed assertion too, so the VFs are turned
  // off however the test ended.
  void TearDown() override { HwxEnableVirtualDevices(pf_, 0, FALSE); }

  hwxsim::T312Mailboxes& mailboxes() { return model().mailboxes(0); }
  hwxsim::MacAddress VfMac(UINT32 i) const {
    hwxsim::MacAddress mac{};
    std::copy(pfMac_.begin(), pfMac_.end(), mac.begin());
    // The third byte carries the VF's number plus one: with 0x3A in the port's address, VFs 0 to 3
    // get 0x3B to 0x3E. The sum is wider than a byte, hence the cast, and a carry would not reach
    // the next byte.
    mac[2] = static_cast<UINT8>(mac[2] + i + 1);
    return mac;
  }
  // VF i opened (and started) for traffic.
  HWX_ADAPTER_HANDLE OpenVf(UINT32 i, bool start = true) {
    // A fatal assertion cannot be used in a function that returns a value, so a failure is
    // recorded here and the handle stays for the caller to check against null before using it.
    HWX_ADAPTER_HANDLE vf = nullptr;
    EXPECT_EQ(HwxInitializeAdapter(locations_[i], nullptr, &vf, kFullInit), HWX_STATUS_SUCCESS);
    if (vf != nullptr && start) {
      EXPECT_EQ(HwxStartAdapter(vf), HWX_STATUS_SUCCESS);
    }
    return vf;
  }
  // A frame from the port's station to the address.
  static std::vector<UINT8> FrameTo(const hwxsim::MacAddress& mac, UINT32 seed) {
    std::vector<UINT8> frame = MakeFrame(200, seed);
    // The destination address is the first six bytes of an Ethernet frame, and the pool switch
    // delivers by it; the rest stays as MakeFrame built it from the seed.
    std::copy(mac.begin(), mac.end(), frame.begin());
    return frame;
  }
  void StartVfTraffic(HWX_ADAPTER_HANDLE vf) {
    ASSERT_EQ(HwxSetReceiveUnit(vf, TRUE), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxSetTransmitUnit(vf, TRUE), HWX_STATUS_SUCCESS);
  }
  // The handle is compared with the library's list of open adapters and not followed, so the
  // question may be put about a handle that has been released.
  static bool IsOpen(HWX_ADAPTER_HANDLE handle) {
    return std::find(Global_HwxAdapters.begin(), Global_HwxAdapters.end(), handle) !=
           Global_HwxAdapters.end();
  }

  HWX_ADAPTER_HANDLE pf_ = nullptr;
  hwxsim::MacAddress pfMac_{};
  // The scan in SetUp fills this, and the index is the VF's number.
  std::array<HWX_DEVICE_LOCATION, kVfs> locations_{};
};

// The VF adapter's table, slot by slot: what each set slot holds.
std::map<size_t, const void*> ExpectedVfSlots() {
  // The handlers have many signatures; casting them all to one pointer type lets a single map hold
  // them, keyed by the slot's byte offset in the table.
  const auto at = [](auto function) { return reinterpret_cast<const void*>(function); };
  return {
      {offsetof(Table, HwxFuncReleaseAdapter), at(_HwxMerxVirtReleaseAdapter)},
      {offsetof(Table, HwxFuncStartAdapter), at(_HwxMerxVirtStartAdapter)},
      {offsetof(Table, HwxFuncStopAdapter), at(_HwxMerxVirtStopAdapter)},
      {offsetof(Table, HwxFuncResetAdapter), at(_HwxMerxVirtResetAdapter)},
      {offsetof(Table, HwxFuncGetRegisterSetAddress), at(_HwxMerxGetRegisterSetAddress)},
      {offsetof(Table, HwxFuncReadMacRegister32), at(_HwxMerxVirtReadMacRegister32)},
      {offsetof(Table, HwxFuncWriteMacRegister32), at(_HwxMerxVirtWriteMacRegister32)},
      {offsetof(Table, HwxFuncAllocateTransmitResources), at(_HwxMerxAllocateTransmitResources)},
      {offsetof(Table, HwxFuncAllocateReceiveResources), at(_HwxMerxAllocateReceiveResources)},
      {offsetof(Table, HwxFuncFreeTransmitResources), at(_HwxMerxFreeTransmitResources)},
      {offsetof(Table, HwxFuncFreeReceiveResources), at(_HwxMerxFreeReceiveResources)},
      {offsetof(Table, HwxFuncSetTransmitUnit), at(_HwxMerxVirtSetTransmitUnit)},
      {offsetof(Table, HwxFuncSetReceiveUnit), at(_HwxMerxVirtSetReceiveUnit)},
      {offsetof(Table, HwxFuncSetInterrupts), at(_HwxMerxVirtSetInterrupts)},
      {offsetof(Table, HwxFuncTransmitDataOnQueue), at(_HwxMerxTransmitDataOnQueue)},
      {offsetof(Table, HwxFuncTransmitDataOnQueueAndConfirm),
       at(_HwxMerxTransmitDataOnQueueAndConfirm)},
      {offsetof(Table, HwxFuncTransmitDataAndDescOnQueueAndConfirm),
       at(_HwxMerxTransmitDataAndDescOnQueueAndConfirm)},
      {offsetof(Table, HwxFuncTransmitDescriptorOnQueue), at(_HwxMerxTransmitDescriptorOnQueue)},
      {offsetof(Table, HwxFuncReceiveDataOnQueue), at(_HwxMerxReceiveDataOnQueue)},
      {offsetof(Table, HwxFuncReceiveDataAndDescriptorOnQueue),
       at(_HwxMerxReceiveDataAndDescriptorOnQueue)},
      {offsetof(Table, HwxFuncGetReceiveResourceCountOnQueue),
       at(_HwxMerxGetReceiveResourceCountOnQueue)},
      {offsetof(Table, HwxFuncTransmitDataAndDescriptorOnQueue),
       at(_HwxMerxTransmitDataAndDescriptorOnQueue)},
      {offsetof(Table, HwxFuncLoadPackets), at(_HwxMerxLoadPackets)},
      {offsetof(Table, HwxFuncTransmitPackets), at(_HwxMerxTransmitPackets)},
      {offsetof(Table, HwxFuncGetTransmitDescriptorCountOnQueue),
       at(_HwxMerxGetTransmitDescriptorCountOnQueue)},
      {offsetof(Table, HwxFuncGetTransmitResourceCountOnQueue),
       at(_HwxGetTransmitResourceCountOnQueue)},
      {offsetof(Table, HwxFuncSetRxDescriptorType), at(_HwxMerxVirtSetRxDescriptorType)},
      {offsetof(Table, HwxFuncSetTxDescriptorType), at(_HwxMerxVirtSetTxDescriptorType)},
      {offsetof(Table, HwxFuncGetRxDescriptorType), at(_HwxMerxGetRxDescriptorType)},
      {offsetof(Table, HwxFuncGetTxDescriptorType), at(_HwxMerxGetTxDescriptorType)},
      {offsetof(Table, HwxFuncSetResourceCalculationMethod),
       at(_HwxMerxSetResourceCalculationMethod)},
      {offsetof(Table, HwxFuncGetSupportedResourceMethods),
       at(_HwxMerxGetSupportedResourceMethods)},
      {offsetof(Table, HwxFuncResetLink), at(_HwxMerxVirtResetLink)},
      {offsetof(Table, HwxFuncGetLinkState), at(_HwxMerxVirtGetLinkState)},
      {offsetof(Table, HwxFuncGetLinkCapabilities), at(_HwxMerxVirtGetLinkCapabilities)},
      {offsetof(Table, HwxFuncHasLinkChanged), at(_HwxMerxVirtHasLinkChanged)},
      {offsetof(Table, HwxFuncGetLinkSettings), at(_HwxMerxGetLinkSettings)},
      {offsetof(Table, HwxFuncReadAdapterMacAddress), at(_HwxMerxVirtReadAdapterMacAddress)},
      {offsetof(Table, HwxFuncGetAdapterStatistics), at(_HwxMerxVirtGetAdapterStatistics)},
      {offsetof(Table, HwxFuncUpdateTxRxStatistics), at(_HwxMerxVirtUpdateTxRxStatistics)},
      {offsetof(Table, HwxFuncGetMediaType), at(_HwxMerxVirtGetMediaType)},
      {offsetof(Table, HwxFuncGetRxControlStructure), at(_HwxMerxGetRxControlStructure)},
      {offsetof(Table, HwxFuncGetRxControlStructureForQueue),
       at(_HwxMerxGetRxControlStructureForQueue)},
      {offsetof(Table, HwxFuncGetTxControlStructure), at(_HwxMerxGetTxControlStructure)},
      {offsetof(Table, HwxFuncGetTxControlStructureForQueue),
       at(_HwxMerxGetTxControlStructureForQueue)},
      {offsetof(Table, HwxFuncGetCurrentTxQueue), at(_HwxMerxGetCurrentTxQueue)},
      {offsetof(Table, HwxFuncGetCurrentRxQueue), at(_HwxMerxGetCurrentRxQueue)},
      {offsetof(Table, HwxFuncGetTxQueueCount), at(_HwxMerxGetTxQueueCount)},
      {offsetof(Table, HwxFuncGetRxQueueCount), at(_HwxMerxGetRxQueueCount)},
      {offsetof(Table, HwxFuncGetTxResourceAllocation), at(_HwxMerxGetTxResourceAllocationAmount)},
      {offsetof(Table, HwxFuncGetRxResourceAllocation), at(_HwxMerxGetRxResourceAllocationAmount)},
      {offsetof(Table, HwxFuncSetCurrentTxQueue), at(_HwxMerxVirtSetCurrentTxQueue)},
      {offsetof(Table, HwxFuncSetCurrentRxQueue), at(_HwxMerxVirtSetCurrentRxQueue)},
      {offsetof(Table, HwxFuncIsQueueEnabled), at(_HwxMerxVirtIsQueueEnabled)},
      {offsetof(Table, HwxFuncInitializeAdapterFunctions), at(_HwxMerxVirtInitAdapterFunctions)},
      {offsetof(Table, HwxFuncCalculateMaxPacketSize), at(_HwxMerxCalculateMaxPacketSize)},
      {offsetof(Table, HwxFuncInitializeOffloadCapabilities),
       at(_HwxMerxVirtInitializeOffloadCapabilities)},
      {offsetof(Table, HwxFuncSendVirtualMail), at(_HwxMerxSendVirtualFunctionMail)},
      {offsetof(Table, HwxFuncRcvVirtualMail), at(_HwxMerxRcvVirtualFunctionMail)},
      {offsetof(Table, HwxFuncGetAdapterFamily), at(_HwxMerxVirtGetAdapterFamily)},
  };
}

// The table is checked in both directions: a filled slot must have a row with the same handler,
// and the number of filled slots must match, so a slot left empty by mistake shows up in the count
// although the loop skips it.
TEST(VfAdapterTableTest, SixtyOneSlotsAreSetAndTheRestStayEmpty) {
  HWX_ADAPTER_STRUCTURE adapter{};
  // Two slots that a VF does not support are filled beforehand with a pointer that is merely not
  // null. Finding them null afterwards proves that the initialisation clears the table and does
  // not just add to it.
  adapter.NdiFunctions.HwxFuncClearAdapterStatistics =
      reinterpret_cast<HWX_CLEAR_ADAPTER_STATISTICS>(&adapter);
  adapter.NdiFunctions.HwxFuncSetOffloadMode = reinterpret_cast<HWX_SET_OFFLOAD_MODE>(&adapter);
  _HwxMerxVirtInitAdapterFunctions(&adapter, 0);
  const std::map<size_t, const void*> expected = ExpectedVfSlots();
  // Walking the table as an array of pointers relies on it holding nothing but function pointers
  // of the same size as a data pointer.
  const auto* slots = reinterpret_cast<const void* const*>(&adapter.NdiFunctions);
  size_t set = 0;
  for (size_t i = 0; i < sizeof(Table) / sizeof(void*); ++i) {
    const size_t offset = i * sizeof(void*);
    if (slots[i] == nullptr) continue;
    ++set;
    const auto row = expected.find(offset);
    // This slot has no row in the expected map, so it is passed over here, but only after it was
    // counted; it gets its own not-null check below.
    if (offset == offsetof(Table, HwxFuncInitializeAdapter)) continue;  // the slot's own form
    ASSERT_NE(row, expected.end()) << "slot at offset " << offset;
    EXPECT_EQ(slots[i], row->second) << "slot at offset " << offset;
  }
  EXPECT_EQ(set, size_t{MERX_VF_FILLED_SLOTS});
  // The map has 60 rows, and the initialise slot without a row makes 61. A new handler needs a row
  // here as well as a new value of the constant.
  EXPECT_EQ(expected.size() + 1, size_t{MERX_VF_FILLED_SLOTS});
  EXPECT_NE(adapter.NdiFunctions.HwxFuncInitializeAdapter, nullptr);
  EXPECT_EQ(adapter.NdiFunctions.HwxFuncClearAdapterStatistics, nullptr) << "emptied";
  EXPECT_EQ(adapter.NdiFunctions.HwxFuncSetOffloadMode, nullptr) << "emptied";
}

// VFs 0 and 3 are the two ends of the enabled range, so an index that is off by one shows at one
// of them.
TEST_F(VfAdapterTest, VfsOpenOnTheirParentAndLearnTheirAddressByTheResetHandshake) {
  for (const UINT32 i : {0u, 3u}) {
    SCOPED_TRACE(i);
    const HWX_ADAPTER_HANDLE vf = OpenVf(i);
    ASSERT_NE(vf, nullptr);
    const HWX_ADAPTER_STRUCTURE& adapter = *_HwxHandleToStructurePtr(vf);
    EXPECT_EQ(adapter.HwxMacType, HWX_MAC_TYPE_MERX_VF);
    // VF device numbers start at 16: VF 0 is 16 and VF 3 is 19.
    EXPECT_EQ(adapter.VirtualAdapter.DeviceNumber, 16 + i);
    // The VF adapter holds a handle to its parent, and its registers are reached through that
    // parent's mapping, which is why the parent has to stay open as long as the VF does.
    EXPECT_TRUE(IsOpen(adapter.VirtualAdapter.PhysHandle));
    EXPECT_EQ(adapter.RegisterSet,
              HwxGetRegisterSetAddress(adapter.VirtualAdapter.PhysHandle, nullptr))
        << "the parent's mapping";
    const merx_hw& hw = _HwxMerxInterface(vf)->Shared;
    EXPECT_EQ(std::memcmp(hw.mac.perm_addr, VfMac(i).data(), 6), 0) << "from the PF driver";
    EXPECT_EQ(hw.mac.mc_filter_type, 1);
    // The list must not be empty before its last element is read. The last request is the one from
    // this pass, as the VF was opened just above.
    ASSERT_FALSE(mailboxes().requests().empty());
    EXPECT_EQ(mailboxes().requests().back().vf, i);
    EXPECT_EQ(mailboxes().requests().back().dwords[0], 1u) << "the reset message";
    UINT8 mac[6] = {};
    // The address is checked a second time by another route: above it came through the mailbox,
    // here it comes from the parent's address entries.
    EXPECT_EQ(HwxReadAdapterMacAddress(vf, mac), HWX_STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(mac, VfMac(i).data(), 6), 0) << "the parent's entry i + 1";
    EXPECT_EQ(HwxGetAdapterFamily(vf), static_cast<HWX_DEVICE_FAMILY>(3));
  }
}

// The VF's hardware set-up traces the shared code in detail while PHY
// traces are on, and leaves the caller's mask as it found it.
TEST_F(VfAdapterTest, StartingAVfLeavesTheCallersDebugMask) {
  // Both starting states matter: with PHY traces on the mask must survive the set-up, and with 0
  // the set-up must not leave any trace bits behind.
  for (const UINT32 mask : {HWX_DEBUG_MASK_PHY, UINT32{0}}) {
    SCOPED_TRACE(mask);
    HwxEnableDebugPrint(mask);
    HWX_ADAPTER_HANDLE vf = OpenVf(0);
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(HwxGetCurrentDebugPrintMask(), mask);
    EXPECT_EQ(HwxResetAdapter(vf), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxGetCurrentDebugPrintMask(), mask) << "after a reset too";
    EXPECT_EQ(HwxReleaseAdapter(vf), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxGetCurrentDebugPrintMask(), mask);
  }
  // The mask belongs to the library and not to an adapter, so it is cleared for the tests that
  // follow.
  HwxEnableDebugPrint(0);
}

// A reset check that shows the reset for its first vfResetShownFor calls.
UINT32 vfResetShownFor = 0;
// The check is installed as a plain function pointer that can carry no state, so its limit and its
// count live at namespace scope and are set anew for each case.
UINT32 vfResetChecksMade = 0;
MERX_STATUS ShowVfResetForAWhile(merx_hw*, UINT16) {
  // Success means that a reset is showing. The count is compared before it is raised, so a limit
  // of 199 shows the reset on calls 1 to 199 and none on call 200.
  return vfResetChecksMade++ < vfResetShownFor ? MERX_SUCCESS : MERX_ERR_MBX;
}

// The first check, then 200 more at most while the reset shows: the
// address is asked of the parent only after a reset that cleared before the
// last check.
TEST_F(VfAdapterTest, TheHardwareResetAnswersByTheCheckThatShowsNoReset) {
  const HWX_ADAPTER_HANDLE vf = OpenVf(0);
  ASSERT_NE(vf, nullptr);
  merx_hw& hw = _HwxMerxInterface(vf)->Shared;
  // The cases sit on both sides of the limit of 201 checks. A limit of 199 clears on check 200,
  // one before the last, and the address is asked for; a limit of 200 clears on check 201 itself,
  // and it is not.
  const struct {
    const char* what;
    UINT32 shownFor;
    HWX_STATUS result;
    size_t asked;
  } cases[] = {
      {"no reset", 0, HWX_STATUS_SUCCESS, 1},
      {"clears after the 199th check", 199, HWX_STATUS_SUCCESS, 1},
      {"clears on the last check", 200, HWX_STATUS_INVALID_ADAPTER_HANDLE, 0},
      {"never clears", 1000, HWX_STATUS_SUCCESS, 0},
  };
  // The real check is kept and put back at the end, because the adapter goes on using these
  // operations after the cases.
  const auto check = hw.mbx.ops.check_for_rst;
  hw.mbx.ops.check_for_rst = ShowVfResetForAWhile;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vfResetShownFor = c.shownFor;
    vfResetChecksMade = 0;
    // Opening the VF has already left requests in the list, so a case is judged by how many it
    // adds.
    const size_t before = mailboxes().requests().size();
    EXPECT_EQ(_HwxMerxVirtResetHardware(vf), c.result);
    // One check more than the reset is shown for, up to the limit: 0 gives 1, 199 gives 200, 200
    // gives 201, and 1000 stops at 201.
    EXPECT_EQ(vfResetChecksMade, std::min<UINT32>(c.shownFor + 1, 201));
    EXPECT_EQ(mailboxes().requests().size() - before, c.asked);
  }
  hw.mbx.ops.check_for_rst = check;
}

// Port registers are read through pf_ here, because the VF's single queue pair is part of the
// parent's queue set and is numbered there as queue 16.
TEST_F(VfAdapterTest, OneQueueEachWayInTheAdvancedFormatAndNoStatisticsClearOrOffloads) {
  const HWX_ADAPTER_HANDLE vf = OpenVf(3);
  ASSERT_NE(vf, nullptr);
  EXPECT_EQ(HwxGetTxQueueCount(vf), 1u);
  EXPECT_EQ(HwxGetRxQueueCount(vf), 1u);
  // Asking for the legacy format succeeds but changes nothing: the getters below still answer
  // advanced. Code that depends on the format must read it back and not trust the status.
  EXPECT_EQ(HwxSetTxDescriptorType(vf, HWX_DESC_LEGACY), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxSetRxDescriptorType(vf, HWX_DESC_LEGACY), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetTxDescriptorType(vf), HWX_DESC_ADVANCED);
  EXPECT_EQ(HwxGetRxDescriptorType(vf), HWX_DESC_ADVANCED);
  // The VF's receive queue is the parent's queue 16 (the first of pool 4),
  // advanced, 16 KiB buffers; its pool's receive defaults set.
  EXPECT_EQ(Register(pf_, t312::RxBufferControl(16)) & 0x0E00003F, t312::kAdvancedFormat | 16);
  EXPECT_EQ(Register(pf_, MERX_VMOLR(4)) & 0x19000000, 0x19000000u);
  // VF 2 is enabled but was not opened, so its pool shows that these bits come from opening a VF
  // and not from the enable.
  EXPECT_EQ(Register(pf_, MERX_VMOLR(3)) & 0x19000000, 0u) << "VF 2's pool";
  // The slots for clearing statistics and for setting the offload mode are empty in a VF's table,
  // and the call answers that with this status. The capability query below is separate and still
  // reports TSO.
  EXPECT_EQ(HwxClearAdapterStatistics(vf), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(HwxInitializeOffloadCapabilities(vf), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(HwxIsOffloadCapable(vf, HWX_OFFLOAD_TSO));
  EXPECT_FALSE(HwxIsOffloadCapable(vf, HWX_OFFLOAD_IPSEC));
  EXPECT_EQ(HwxSetOffloadMode(vf, HWX_OFFLOAD_TSO), HWX_STATUS_NOT_IMPLEMENTED);
}

// Both functions sit on the same port, so no plug, cable or loopback is set: the switch between
// the pools carries the frames by destination address.
TEST_F(VfAdapterTest, FramesCrossThePortsPoolSwitchBothWays) {
  StartTraffic(pf_);
  const HWX_ADAPTER_HANDLE vf = OpenVf(3);
  ASSERT_NE(vf, nullptr);
  StartVfTraffic(vf);

  // PF to VF: received in the VF's pool 4, on its queue 0.
  SendAndReceive(pf_, vf, FrameTo(VfMac(3), 1));
  EXPECT_EQ(Register(pf_, t312::PoolRxPackets(4)), 1u);
  // VF to PF, without leaving the port.
  SendAndReceive(vf, pf_, FrameTo(pfMac_, 2));

  // The VF's pool counted one frame each way; its software counts too.
  ASSERT_EQ(HwxUpdateTxRxStatistics(vf, TRUE, TRUE), HWX_STATUS_SUCCESS);
  merx_hw_stats stats{};
  ASSERT_EQ(HwxGetAdapterStatistics(vf, &stats, sizeof stats), HWX_STATUS_SUCCESS);
  EXPECT_EQ(stats.gptc, 1u);
  EXPECT_EQ(stats.gprc, 1u);
  // The caller's buffer must hold the whole structure: one byte too few is refused, and so is a
  // null buffer of the right size.
  EXPECT_EQ(HwxGetAdapterStatistics(vf, &stats, sizeof stats - 1), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(HwxGetAdapterStatistics(vf, nullptr, sizeof stats), HWX_STATUS_INVALID_PARAMETER);
}

// VF 0 shares nothing with the PF: its queues are its pool 1's, so opening
// it leaves the PF's rings alone, and each function receives the frames
// sent to its own address on its own queue.
TEST_F(VfAdapterTest, VfZeroAndThePfKeepTheirOwnPoolsAndRings) {
  StartTraffic(pf_);
  // The low halves of the receive and transmit ring base addresses of the port's queue 0, which is
  // the PF's. If opening a VF programmed queue 0 by mistake, these would change.
  const auto rings = [this] {
    return std::array<UINT32, 2>{Register(pf_, t312::RxQueueRegister(0, t312::kRingBaseLow)),
                                 Register(pf_, t312::TxQueueRegister(0, t312::kRingBaseLow))};
  };
  const std::array<UINT32, 2> pfRings = rings();
  const HWX_ADAPTER_HANDLE vf = OpenVf(0);
  ASSERT_NE(vf, nullptr);
  StartVfTraffic(vf);
  // Compared after the VF was opened, started and had its units enabled, so all of its set-up is
  // covered before a frame is sent.
  EXPECT_EQ(rings(), pfRings);
  SendAndReceive(pf_, vf, FrameTo(VfMac(0), 4));
  SendAndReceive(vf, pf_, FrameTo(pfMac_, 5));
}

// The hardware counter has 32 bits and the software total 64, so an update must notice that the
// counter went round. The first half shows this with a real frame, the second calls the folding
// function directly.
TEST_F(VfAdapterTest, StatisticsFoldAWrapOfThe32BitCounters) {
  StartTraffic(pf_);
  const HWX_ADAPTER_HANDLE vf = OpenVf(3);
  ASSERT_NE(vf, nullptr);
  StartVfTraffic(vf);
  // At its highest value the counter goes to 0 with the next frame. The first update records
  // 0xFFFFFFFF; after the frame the reading of 0 is below that, so one wrap is added and the total
  // becomes 0x100000000.
  model().registers(0).Poke(t312::PoolTxPackets(4), 0xFFFFFFFF);
  ASSERT_EQ(HwxUpdateTxRxStatistics(vf, TRUE, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxMerxInterface(vf)->HwStats.tpt, 0xFFFFFFFFu);
  SendAndReceive(vf, pf_, FrameTo(pfMac_, 3));
  ASSERT_EQ(HwxUpdateTxRxStatistics(vf, TRUE, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxMerxInterface(vf)->HwStats.tpt, 0x100000000u);
  EXPECT_EQ(_HwxHandleToStructurePtr(vf)->VirtualAdapter.VfgptcRollovers, 1u);

  struct FoldCase {
    UINT64 total;
    UINT32 value;
    UINT32 wraps;
    UINT64 folded;
    UINT32 wrapsAfter;
  };
  // The total is the wraps times 2^32 plus the reading, with one more wrap if that falls below the
  // old total. With 2 wraps and a total of 0x200000005, a reading of 5 is equal and changes
  // nothing, while 4 gives 3 wraps and 0x300000004.
  const FoldCase cases[] = {
      {5, 7, 0, 7, 0},
      {0xFFFFFFF0, 0x10, 0, 0x100000010, 1},
      {0x200000005, 5, 2, 0x200000005, 2},
      {0x200000005, 4, 2, 0x300000004, 3},
  };
  for (const FoldCase& c : cases) {
    UINT64 total = c.total;
    UINT32 wraps = c.wraps;
    _HwxMerxVirtUpdateStat(&total, c.value, &wraps);
    EXPECT_EQ(total, c.folded);
    EXPECT_EQ(wraps, c.wrapsAfter);
  }
}

TEST_F(VfAdapterTest, LinkIsTheParentsAndItsChangeIsReportedOncePerAdapter) {
  // The VFs are opened but not started, so the link they report cannot depend on their own queues
  // running.
  const HWX_ADAPTER_HANDLE vf0 = OpenVf(0, false);
  const HWX_ADAPTER_HANDLE vf3 = OpenVf(3, false);
  ASSERT_NE(vf0, nullptr);
  ASSERT_NE(vf3, nullptr);
  Wait(100);
  const UINT32 links = Register(pf_, MERX_LINKS);
  HWX_LINK_STATE state{};
  // The caller states the structure's size before the call.
  state.Size = sizeof state;
  ASSERT_EQ(HwxGetLinkState(vf3, &state), HWX_STATUS_SUCCESS);
  EXPECT_EQ(state.MediaType, HWX_MEDIA_TYPE_VIRTUAL);
  EXPECT_EQ(state.LinkEstablished, (links & MERX_LINKS_UP) != 0);
  // The expected speed is worked out from the parent's link register: with this bit set 10 Gb/s,
  // otherwise 1 Gb/s.
  EXPECT_EQ(state.LinkSpeedDuplex,
            (links & 0x20000000) != 0 ? HWX_SPEED_DUPLEX_10GB_FULL : HWX_SPEED_DUPLEX_1000_FULL);
  EXPECT_EQ(HwxGetMediaType(vf3), HwxGetMediaType(pf_));

  model().HoldLinkDown(0, true);
  Wait(10);
  ASSERT_EQ(HwxGetLinkState(vf3, &state), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(state.LinkEstablished);
  EXPECT_FALSE(state.MediaPresent);

  // The answer is true once and then false until the link changes again. VF 3 still gets its own
  // true after VF 0 has asked twice, so the remembered state is kept per adapter, and reading VF
  // 3's link state above did not use it up.
  EXPECT_TRUE(HwxHasLinkChanged(vf0));
  EXPECT_FALSE(HwxHasLinkChanged(vf0));
  EXPECT_TRUE(HwxHasLinkChanged(vf3)) << "its own first query";
  EXPECT_FALSE(HwxHasLinkChanged(vf3));
}

// The simulated PF driver is the other end: it posts a message for the VF to receive, then records
// one that the VF sends.
TEST_F(VfAdapterTest, MailGoesBothWaysWithTheParentsDriver) {
  const HWX_ADAPTER_HANDLE vf = OpenVf(3);
  ASSERT_NE(vf, nullptr);
  const std::array<UINT32, 3> posted = {0x1234, 0x5678, 0x9ABC};
  mailboxes().PostAsPf(3, posted);
  HWX_VIRTUAL_MAIL_MSG in{};
  // The size counts 32-bit words, not bytes: 3 for the three values posted.
  in.MsgSize = 3;
  ASSERT_EQ(HwxReceiveVirtualMail(vf, &in), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(std::equal(posted.begin(), posted.end(), in.MsgData));
  // Receiving takes the message out of the mailbox, so a second call finds nothing and waits out
  // its full time of at least 5 seconds on the simulated clock before it gives up.
  const UINT64 start = Now();
  EXPECT_EQ(HwxReceiveVirtualMail(vf, &in), HWX_STATUS_TIMEOUT) << "received once";
  EXPECT_GE(Now() - start, 5000000000u);

  const size_t before = mailboxes().requests().size();
  HWX_VIRTUAL_MAIL_MSG out{};
  out.MsgSize = 2;
  out.MsgData[0] = 0x77;
  out.MsgData[1] = 0x88;
  ASSERT_EQ(HwxSendVirtualMail(vf, &out), HWX_STATUS_SUCCESS);
  ASSERT_EQ(mailboxes().requests().size(), before + 1);
  EXPECT_EQ(mailboxes().requests().back().vf, 3u);
  EXPECT_EQ(mailboxes().requests().back().dwords[1], 0x88u);

  // This comes last because the driver stays silent from here on, and a send without its
  // acknowledgement ends in a time-out.
  mailboxes().pfDriver(3).silent = true;
  EXPECT_EQ(HwxSendVirtualMail(vf, &out), HWX_STATUS_TIMEOUT) << "never acknowledged";
}

TEST_F(VfAdapterTest, ConfigurationWindowReachesTheVfsCommandDword) {
  const HWX_ADAPTER_HANDLE vf = OpenVf(3, false);
  ASSERT_NE(vf, nullptr);
  UINT32 value = 0;
  // The index counts 32-bit words of configuration space. Word 0 has the vendor ID in its low half
  // and the device ID in its high half; word 1 has the command register in its low half.
  ASSERT_EQ(_HwxMerxVirtReadPciConfig32(vf, 0, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value >> 16, t312::kVfDeviceId);
  ASSERT_EQ(_HwxMerxVirtReadPciConfig32(vf, 1, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value & 0x4, 0x4u) << "bus mastering from the enable";
  // 0x6 sets memory space (bit 1) and bus mastering (bit 2), so the write keeps the bus mastering
  // that the enable turned on.
  ASSERT_EQ(_HwxMerxVirtWritePciConfig32(vf, 1, 0x6), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxMerxVirtReadPciConfig32(vf, 1, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x6u);
  EXPECT_EQ(Register(pf_, MERX_VF_CONFIG_ADDRESS), 0u) << "the window closed";
}

TEST_F(VfAdapterTest, ReleaseStopsTheVfThenReleasesItsParent) {
  StartTraffic(pf_);
  const HWX_ADAPTER_HANDLE vf = OpenVf(3);
  ASSERT_NE(vf, nullptr);
  StartVfTraffic(vf);
  // The parent's handle is read out first, because the VF's structure must not be touched once the
  // VF is released.
  const HWX_ADAPTER_HANDLE parent = _HwxHandleToStructurePtr(vf)->VirtualAdapter.PhysHandle;
  // With the log emptied here, the refused operations counted at the end are those of the release
  // and the checks after it, not of the set-up.
  machine_.log().Clear();
  ASSERT_EQ(HwxReleaseAdapter(vf), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(IsOpen(parent));
  EXPECT_TRUE(IsOpen(pf_)) << "the test's own handle stays";
  // Queue 16 is the VF's queue 0 as the port numbers it. Reading it needs the test's own handle,
  // as the VF's parent is closed by now.
  EXPECT_EQ(Register(pf_, t312::TxQueueRegister(16, t312::kDescriptorControl)) & t312::kQueueEnable,
            0u)
      << "the VF's transmit queue stopped";
  EXPECT_EQ(Register(pf_, t312::RxQueueRegister(16, t312::kDescriptorControl)) & t312::kQueueEnable,
            0u);
  const auto refused = machine_.log().Filter([](const hwxsim::Operation& op) { return op.failed; });
  EXPECT_TRUE(refused.empty());
}

TEST_F(VfAdapterTest, ALocationWhoseVfNumberIsBelowSixteenIsRefusedUntouched) {
  // A real VF's location is changed in its device number alone, so nothing else about it can be
  // the reason for the refusal.
  HWX_DEVICE_LOCATION wrapped = locations_[0];
  wrapped.Vf.Express.Device = 2;  // VF 40 of a 7-bit device number wraps here
  HWX_DEVICE device{};
  machine_.log().Clear();
  EXPECT_EQ(_HwxMerxGetVirtualDeviceInformation(wrapped, &device), HWX_STATUS_INVALID_PCI_SLOT);
  HWX_ADAPTER_HANDLE vf = nullptr;
  EXPECT_NE(HwxInitializeAdapter(wrapped, nullptr, &vf, kFullInit), HWX_STATUS_SUCCESS);
  // Should the open hand back an adapter after all, it is released so that a failure here does not
  // carry over into the tear-down.
  if (vf != nullptr) {
    HwxReleaseAdapter(vf);
  }
  // Refusing must happen before the hardware is touched, so the log, emptied above, may hold no
  // register read or write from either call.
  const auto accesses = machine_.log().Filter([](const hwxsim::Operation& op) {
    return op.kind == hwxsim::OperationKind("mmio-read") ||
           op.kind == hwxsim::OperationKind("mmio-write");
  });
  EXPECT_TRUE(accesses.empty());
}

}  // namespace
}  // namespace datapathtest
