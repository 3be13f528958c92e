// A T122 virtual function as an adapter: its dispatch table, its device
// record and opening (which opens the parent), the reset over the mailbox,
// register access by its list, queues and units, link, statistics and mail.
#include <gmock/gmock.h>

#include <array>
#include <cstring>
#include <vector>

#include "hwx/hwxdebug.h"
#include "hwxsim/mailboxes.h"
#include "module0/gorv_type.h"
#include "module0/tavi_i.h"
#include "tavivftest.h"

namespace tavivftest {
namespace {

using ::testing::HasSubstr;

// Drives virtual functions through the general Hwx calls and looks for the effects in the VF's
// registers, the parent's registers and the simulated mailboxes. The fixture enables two VFs on
// parent_ and keeps their locations in vfs_, from which OpenVf opens them. Tests that need the
// mailbox reset or the queues open with an init flag and then start the adapter; the others use
// the handle as opened. VF 1 is chosen where a bit or an address must differ from VF 0's.
constexpr UINT32 kOtherBus = 6;

class VfAdapterTest : public TaviVfTest {
 protected:
  // A T123 on another bus: a parent of the wrong type.
  void AddCards() override {
    TaviVfTest::AddCards();
    AddCard(taviids::kT123, kOtherBus);
    otherParent_.Pci.Bus = kOtherBus;
  }
  void SetUp() override {
    TaviVfTest::SetUp();
    ASSERT_EQ(HwxEnableVirtualDevices(parent_, 2, TRUE), HWX_STATUS_SUCCESS);
    vfs_ = Scan();
    ASSERT_EQ(vfs_.size(), 2u);
  }
  // The status is checked with EXPECT because ASSERT can't be used in a function that returns a
  // value, so after a failure the test goes on with whatever handle the call left.
  HWX_ADAPTER_HANDLE OpenVf(UINT32 vf, UINT32 flags = 0) {
    HWX_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(HwxInitializeAdapter(vfs_.at(vf), nullptr, &handle, flags), HWX_STATUS_SUCCESS);
    return handle;
  }
  hwxsim::Mailboxes& mailboxes() { return model().mailboxes(0); }

  std::vector<HWX_DEVICE_LOCATION> vfs_;
  HWX_DEVICE_LOCATION otherParent_{};
};

TEST(VfDispatchTable, EverySlotIsWrittenAndFourAreEmptied) {
  HWX_ADAPTER_STRUCTURE adapter{};
  // The table is treated as an array, so it must hold nothing but pointers. Every slot starts with
  // the adapter's own address, which is neither null nor a function: a slot that still has it
  // afterwards was not written and counts neither as filled nor as emptied.
  auto* slots = reinterpret_cast<void**>(&adapter.NdiFunctions);
  const size_t count = sizeof(adapter.NdiFunctions) / sizeof(void*);
  void* const sentinel = &adapter;
  for (size_t i = 0; i < count; ++i) slots[i] = sentinel;
  _HwxTaviVirtInitAdapterFunctions(&adapter, 0);
  UINT32 filled = 0;
  UINT32 emptied = 0;
  for (size_t i = 0; i < count; ++i) {
    if (slots[i] == nullptr) ++emptied;
    if (slots[i] != nullptr && slots[i] != sentinel) ++filled;
  }
  EXPECT_EQ(filled, TAVI_VF_FILLED_SLOTS);
  EXPECT_EQ(emptied, TAVI_VF_EMPTIED_SLOTS);
  const HWX_NDI_FUNCTION_TABLE& table = adapter.NdiFunctions;
  EXPECT_EQ(table.HwxFuncReadMacRegister32, _HwxTaviVirtReadMacRegister32);
  EXPECT_EQ(table.HwxFuncSendVirtualMail, _HwxTaviSendVirtualFunctionMail);
  EXPECT_EQ(table.HwxFuncRcvVirtualMail, _HwxTaviRcvVirtualFunctionMail);
  EXPECT_EQ(table.HwxFuncIsVlanIdEnabled, nullptr);
  EXPECT_EQ(table.HwxFuncGetMsiXCapabilities, nullptr);
}

// From the t124 on, as the shared code types the record's device ID.
TEST(VfSupportedDevice, TheT124AndLaterTypesAreSupported) {
  struct Row {
    UINT16 device;
    BOOLEAN supported;
  };
  // The T122 whose VFs are tested here is itself FALSE; the last row, 0x1B1A, is the ID its VFs
  // report.
  const Row rows[] = {{taviids::kT121, FALSE}, {taviids::kT122, FALSE}, {taviids::kT123, FALSE},
                      {taviids::kT124, TRUE},  {taviids::kT125, TRUE},  {0x1B1A, TRUE}};
  for (const Row& row : rows) {
    HWX_DEVICE device{};
    device.VendorId = HWX_MAKER_VENDOR_ID;
    device.DeviceId = row.device;
    EXPECT_EQ(_HwxTaviVirtIsSupportedVendorDevice(&device), row.supported)
        << std::hex << row.device;
  }
}

TEST_F(VfAdapterTest, EachVfOpensOnItsWindowAndHoldsItsParentUntilReleased) {
  const UINT32 vfBar0 = Config(kVfBar0Dword);
  const UINT32 vfBar3 = Config(kVfBar3Dword);
  // Taken before any VF is opened, so the count after a release also covers the mappings made for
  // the VF's parent handle.
  const UINT32 mappings = platformtest::MappingsInUse();
  for (UINT32 vf = 0; vf < 2; ++vf) {
    SCOPED_TRACE(vf);
    HWX_DEVICE device{};
    ASSERT_EQ(HwxGetDeviceInformation(vfs_[vf], &device), HWX_STATUS_SUCCESS);
    EXPECT_EQ(device.DeviceId, 0x1B1A);
    EXPECT_EQ(device.VendorId, HWX_MAKER_VENDOR_ID);
    EXPECT_EQ(device.Class, HWX_CLASS_NETWORK);
    EXPECT_EQ(device.ResourceCount, 2u);
    // The low BAR bits are flags and are masked off. VF 1's registers lie one kVfWindow above VF
    // 0's, but in BAR3 the distance is two.
    EXPECT_EQ(device.IoResource[0].MemoryAddress, (vfBar0 & ~7u) + vf * kVfWindow);
    EXPECT_EQ(device.IoResource[3].MemoryAddress, (vfBar3 & ~7u) + 2 * vf * kVfWindow);

    HWX_ADAPTER_HANDLE handle = OpenVf(vf);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HwxGetMacType(handle), HWX_MAC_TYPE_TAVI_T122_VF);
    EXPECT_EQ(adapter(handle).HardwarePhysicalAddress, (vfBar0 & ~7u) + vf * kVfWindow);
    EXPECT_EQ(adapter(handle).VirtualAdapter.DeviceNumber, vf);
    // Kept in a local because the VF's record must not be read after the release. It is a handle
    // of the VF's own, separate from parent_, which the second pass still uses.
    HWX_ADAPTER_HANDLE parent = adapter(handle).VirtualAdapter.PhysHandle;
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(Register(handle, 0x8), Register(parent_, 0x8)) << "STATUS with the parent's link";
    EXPECT_EQ(HwxGetTxQueueCount(handle), 2u);
    EXPECT_EQ(HwxGetRxQueueCount(handle), 2u);
    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(platformtest::MappingsInUse(), mappings) << "no mapping left in use";
    UINT32 status = 0;
    EXPECT_NE(HwxReadMacRegister32(parent, 0x8, &status), HWX_STATUS_SUCCESS)
        << "the parent's handle released";
  }
}

TEST_F(VfAdapterTest, OnlyVirtualLocationsUnderAT122AreVfs) {
  HWX_DEVICE device{};
  HWX_DEVICE_LOCATION physical = vfs_[0];
  physical.Vf.IsVirtualDevice = 0;
  EXPECT_EQ(_HwxTaviGetVirtualDeviceInformation(physical, &device), HWX_STATUS_INVALID_PCI_SLOT);
  HWX_DEVICE_LOCATION underT123 = vfs_[0];
  underT123.Vf.ParentSlotId = otherParent_.Vf.SlotId;
  // Bits 8 to 15 stay those of a real VF and the rest names the T123's slot, so what is wrong with
  // the location is its parent.
  underT123.Vf.SlotId = (otherParent_.Vf.SlotId & ~0xFF00u) | (vfs_[0].Vf.SlotId & 0xFF00u);
  EXPECT_EQ(_HwxTaviGetVirtualDeviceInformation(underT123, &device), HWX_STATUS_INVALID_PCI_SLOT);
  EXPECT_EQ(device.DeviceId, 0);
  // Opened all the same, it has no record and so no window to map.
  HWX_ADAPTER_HANDLE handle = nullptr;
  // A failed initialization still hands back a handle, and the caller has to release it.
  EXPECT_EQ(HwxInitializeAdapter(underT123, nullptr, &handle, 0), HWX_STATUS_ADAPTER_INIT_FAILED);
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
}

TEST_F(VfAdapterTest, TheResetOverTheMailboxLearnsTheAddressThePeerGives) {
  HWX_ADAPTER_HANDLE handle = OpenVf(1, kHardwareInit);
  ASSERT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
  const std::vector<hwxsim::Mailboxes::Request>& requests = mailboxes().requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().vf, 1u);
  // The low 16 bits carry the message number, so the upper half is masked off before the
  // comparison.
  EXPECT_EQ(requests.front().dwords[0] & 0xFFFF, 1u) << "a reset";
  const gorv_hw& hw = _HwxTaviInterface(handle)->Shared;
  // Each VF's address is the parent's with the VF number added to the third byte, so VF 1 gets +
  // 1. The cast keeps the sum in one byte: 0xFF would become 0x00.
  const UINT8 expected[6] = {kParentMac[0], kParentMac[1], static_cast<UINT8>(kParentMac[2] + 1),
                             kParentMac[3], kParentMac[4], kParentMac[5]};
  EXPECT_EQ(std::memcmp(hw.mac.perm_addr, expected, 6), 0);
  UINT8 mac[6] = {};
  ASSERT_EQ(HwxReadAdapterMacAddress(handle, mac), HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
  EXPECT_EQ(hw.dev_spec.vf.vf_number, 1u);
}

TEST_F(VfAdapterTest, QueuesUseAdvancedDescriptorsOnly) {
  HWX_ADAPTER_HANDLE handle = OpenVf(0, kHardwareInit);
  ASSERT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_START_RESET);
  MarkMessages();
  // A legacy type is accepted with success and replaced, so a caller learns of the change only
  // from the trace or by reading the type back.
  EXPECT_EQ(HwxSetTxDescriptorType(handle, HWX_DESC_LEGACY), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxSetRxDescriptorType(handle, HWX_DESC_LEGACY), HWX_STATUS_SUCCESS);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_START_RESET),
              HasSubstr("_HwxTaviVirtSetTxDescriptorType forcing advanced descriptor type. 0 was "
                        "requested."));
  for (UINT32 queue = 0; queue < 2; ++queue) {
    ASSERT_EQ(HwxSetCurrentTxQueue(handle, queue), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxSetCurrentRxQueue(handle, queue), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxGetTxDescriptorType(handle), HWX_DESC_ADVANCED) << queue;
    EXPECT_EQ(HwxGetRxDescriptorType(handle), HWX_DESC_ADVANCED) << queue;
  }
  // Queue 0's receive defaults: advanced in the split control, drop enable.
  EXPECT_EQ(Register(handle, 0x280C) >> 25 & 0x3, 1u);
  EXPECT_NE(Register(handle, 0x280C) & 1u << 31, 0u);
  EXPECT_EQ(Register(parent_, 0x5AD0) & 0x59010000, 0x59010000u);
}

TEST_F(VfAdapterTest, UnitsSwitchTheVfsQueuesAndItsBitsInTheParent) {
  HWX_ADAPTER_HANDLE handle = OpenVf(1, HWX_TAVI_INIT_FLAG_TXRX);
  ASSERT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetTransmitUnit(handle, TRUE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetReceiveUnit(handle, TRUE), HWX_STATUS_SUCCESS);
  // The mask covers the bits of both VFs, so 0x2 shows VF 1 on and VF 0 still off.
  EXPECT_EQ(Register(parent_, 0x0C90) & 0x3, 0x2u);
  EXPECT_EQ(Register(parent_, 0x0C8C) & 0x3, 0x2u);
  EXPECT_EQ(Register(parent_, 0x0400) & 0x2, 0x2u);
  EXPECT_EQ(Register(parent_, 0x0100) & 0x801A, 0x801Au);
  EXPECT_TRUE(HwxIsQueueEnabled(handle, 0, TRUE));
  EXPECT_TRUE(HwxIsQueueEnabled(handle, 0, FALSE));
  // The units switch on queue 0 alone, though the VF has two queues. Queue 2 is out of range and
  // reads as not enabled.
  EXPECT_FALSE(HwxIsQueueEnabled(handle, 1, TRUE));
  EXPECT_FALSE(HwxIsQueueEnabled(handle, 2, FALSE)) << "no such queue";
  GORV_RX_CONTROL_STRUCT rx{};
  ASSERT_EQ(HwxGetRxControlStructureForQueue(handle, 0, &rx), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, 0x2810), 0u);
  // The register holds the index of the last descriptor, not the count: 128 descriptors would give
  // 127.
  EXPECT_EQ(Register(handle, 0x2818), rx.RxDescCount - 1);
  ASSERT_EQ(HwxSetTransmitUnit(handle, FALSE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetReceiveUnit(handle, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(HwxIsQueueEnabled(handle, 0, TRUE));
  EXPECT_FALSE(HwxIsQueueEnabled(handle, 0, FALSE));
}

TEST_F(VfAdapterTest, RegistersOffTheListAreTracedAndTheWindowEndsAt0x4000) {
  HWX_ADAPTER_HANDLE handle = OpenVf(0);
  struct Row {
    UINT32 offset;
    HWX_STATUS status;
    bool traced;
  };
  // The first two offsets are on the list. 0x3000 and 0x3FFF are not, but they lie inside the
  // window, so the access is traced and still succeeds; 0x4000 is the first offset past it and is
  // refused as well as traced.
  const Row rows[] = {
      {0x2818, HWX_STATUS_SUCCESS, false},
      {0x0F3C, HWX_STATUS_SUCCESS, false},
      {0x3000, HWX_STATUS_SUCCESS, true},
      {0x3FFF, HWX_STATUS_SUCCESS, true},
      {0x4000, HWX_STATUS_INVALID_MAC_REGISTER, true},
  };
  HwxEnableDebugPrint(0x2 | 0x4);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.offset);
    // Marked anew for each row, so that a message traced for an earlier offset is not taken for
    // this one's.
    MarkMessages();
    UINT32 value = 0;
    EXPECT_EQ(HwxReadMacRegister32(handle, row.offset, &value), row.status);
    EXPECT_EQ(HwxWriteMacRegister32(handle, row.offset, value), row.status);
    const std::string reads = Messages(0x2);
    const std::string writes = Messages(0x4);
    EXPECT_EQ(reads.find("Read of illegal register offset") != std::string::npos, row.traced);
    EXPECT_EQ(writes.find("Write of illegal register offset") != std::string::npos, row.traced);
  }
  EXPECT_TRUE(_HwxTaviVirtDoesRegisterExist(0x2801));
  EXPECT_FALSE(_HwxTaviVirtDoesRegisterExist(0x0001));
}

TEST_F(VfAdapterTest, TheConfigurationPairReachesTheVfsDwordsThroughTheParent) {
  HWX_ADAPTER_HANDLE handle = OpenVf(1);
  UINT32 ids = 0;
  ASSERT_EQ(_HwxTaviVirtReadPciConfig32(handle, 0, &ids), HWX_STATUS_SUCCESS);
  EXPECT_EQ(ids, HWX_MAKER_VENDOR_ID | 0x1B1Au << 16);
  // The index counts dwords, so 1 is the command and status pair at byte 4. 0x0406 sets memory
  // space, bus master and interrupt disable.
  ASSERT_EQ(_HwxTaviVirtWritePciConfig32(handle, 1, 0x0406), HWX_STATUS_SUCCESS);
  UINT32 command = 0;
  ASSERT_EQ(_HwxTaviVirtReadPciConfig32(handle, 1, &command), HWX_STATUS_SUCCESS);
  EXPECT_EQ(command, 0x0406u);
  EXPECT_EQ(Register(parent_, 0x5B88), 0u) << "the window closed after each access";
}

TEST_F(VfAdapterTest, TheFirstLinkChangeQueryOfEachVfIsTrue) {
  HWX_ADAPTER_HANDLE vf0 = OpenVf(0);
  HWX_ADAPTER_HANDLE vf1 = OpenVf(1);
  EXPECT_TRUE(HwxHasLinkChanged(vf0));
  EXPECT_FALSE(HwxHasLinkChanged(vf0));
  // VF 1 still answers TRUE after both queries of VF 0, so the remembered link state belongs to
  // each adapter.
  EXPECT_TRUE(HwxHasLinkChanged(vf1));
  EXPECT_FALSE(HwxHasLinkChanged(vf1));
  HWX_LINK_STATE vfState{};
  HWX_LINK_STATE parentState{};
  ASSERT_EQ(HwxGetLinkState(vf0, &vfState), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxGetLinkState(parent_, &parentState), HWX_STATUS_SUCCESS);
  EXPECT_EQ(vfState.LinkEstablished, parentState.LinkEstablished);
  EXPECT_EQ(HwxGetMediaType(vf0), HwxGetMediaType(parent_));
}

TEST_F(VfAdapterTest, StatisticsFoldA32BitWrap) {
  HWX_ADAPTER_HANDLE handle = OpenVf(0);
  gorv_hw_stats stats{};
  struct Step {
    UINT32 counter;
    UINT64 total;
  };
  // The second reading, 0x10, is below the first, 0xFFFFFFF0, so the counter has wrapped and
  // 0x100000000 is added: 0x100000010. The third is larger than the second and adds just the
  // difference of 0x10.
  const Step steps[] = {{0xFFFFFFF0, 0xFFFFFFF0}, {0x10, 0x100000010}, {0x20, 0x100000020}};
  for (const Step& step : steps) {
    for (const UINT32 reg : {0x0F10u, 0x0F14u, 0x0F18u, 0x0F34u})
      SetRegister(handle, reg, step.counter);
    ASSERT_EQ(HwxGetAdapterStatistics(handle, &stats, sizeof stats), HWX_STATUS_SUCCESS);
    EXPECT_EQ(stats.gprc, step.total);
    EXPECT_EQ(stats.gptc, step.total);
    EXPECT_EQ(stats.gorc, step.total);
    EXPECT_EQ(stats.gotc, step.total);
  }
  // The size must cover the whole structure: one byte less is refused, and so is a null buffer of
  // the right size.
  EXPECT_EQ(HwxGetAdapterStatistics(handle, &stats, sizeof stats - 1), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(HwxGetAdapterStatistics(handle, nullptr, sizeof stats), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(VfAdapterTest, MailGoesBothWaysAndAnEmptyMailboxTimesOut) {
  HWX_ADAPTER_HANDLE handle = OpenVf(1, kHardwareInit);
  ASSERT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
  HWX_VIRTUAL_MAIL_MSG message{};
  // The size counts dwords, not bytes.
  message.MsgSize = 2;
  message.MsgData[0] = 0x7;
  message.MsgData[1] = 0x12345678;
  ASSERT_EQ(HwxSendVirtualMail(handle, &message), HWX_STATUS_SUCCESS);
  // The start already sent mail, so the message just sent is the last request. The reference
  // points into a vector and must be used before more mail makes it grow.
  const hwxsim::Mailboxes::Request& request = mailboxes().requests().back();
  EXPECT_EQ(request.vf, 1u);
  EXPECT_EQ(request.dwords[0] & 0xFFFF, 0x7u);
  EXPECT_EQ(request.dwords[1], 0x12345678u);

  // The peer's reply to it waits in the buffer; then a message of its own.
  HWX_VIRTUAL_MAIL_MSG received{};
  received.MsgSize = 2;
  ASSERT_EQ(HwxReceiveVirtualMail(handle, &received), HWX_STATUS_SUCCESS);
  EXPECT_EQ(received.MsgData[0] & 0xFFFF, 0x7u);
  const std::array<uint32_t, 2> own = {0x100, 0xCAFE};
  // Posted only after the reply was taken out, so that the next receive gets this message.
  mailboxes().PostAsPf(1, own);
  ASSERT_EQ(HwxReceiveVirtualMail(handle, &received), HWX_STATUS_SUCCESS);
  EXPECT_EQ(received.MsgData[0], 0x100u);
  EXPECT_EQ(received.MsgData[1], 0xCAFEu);

  const uint64_t before = machine_.clock().Now();
  // Both messages have been taken, so this receive waits in vain. The bounds are in simulated
  // nanoseconds: at least 500 ms and less than 600.
  EXPECT_EQ(HwxReceiveVirtualMail(handle, &received), HWX_STATUS_TIMEOUT);
  const uint64_t waited = machine_.clock().Now() - before;
  EXPECT_GE(waited, 500'000'000u);
  EXPECT_LT(waited, 600'000'000u);
}

}  // namespace
}  // namespace tavivftest
