// Module 7's entry points and adapter core on the simulated 100G card: the
// device test, initialisation with and without the shared code, the
// failures that leave nothing behind, start and stop, register access and
// branding.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fenutest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmactypes.h"
#include "module7/module7.h"
#include "refusedcalls.h"

namespace fenu_adapter {

using fenutest::FenuTest;
using fenutest::kAllFlags;
using fenutest::kToolFlags;
using fenutest::Location;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace hwxsim::fpga100g;

// The start test enables this bit for printing but leaves it out of the mask it later passes to
// Messages, so the empty output expected there covers the attach and PHY bits alone.
constexpr UINT32 kDetail = 0x40;
constexpr UINT32 kAttach = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_ADAPTER_ATTACH;

// Needs no simulated card: both lookups are fed hand-made identities. The second row pairs another
// vendor with the FPGA's device id and must still match, while the VF's id and 0x7C01 must give
// MAC type 0.
TEST(FenuDeviceTest, OnlyTheDeviceIdDecides) {
  const struct {
    UINT16 vendor;
    UINT16 device;
    HWX_MAC_TYPE mac;
  } cases[] = {
      {HWX_MAKER_VENDOR_ID, HWX_FENU_FPGA_DEVICE_ID, HWX_MAC_TYPE_FENU_FPGA},
      {0x1F3B, HWX_FENU_FPGA_DEVICE_ID, HWX_MAC_TYPE_FENU_FPGA},
      {HWX_MAKER_VENDOR_ID, HWX_FENU_FPGA_VF_DEVICE_ID, 0},
      {HWX_MAKER_VENDOR_ID, 0x7C01, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << test.vendor << ":" << test.device);
    PCI_DEVICE pci{};
    pci.VendorId = test.vendor;
    pci.DeviceId = test.device;
    EXPECT_EQ(_HwxFenuGetMacTypeFromPci(&pci), test.mac);
    const HWX_ADAPTER_VENDOR_INFO info{test.vendor, test.device, 0, 0, 0};
    // The two lookups must agree: the vendor-info test says yes exactly when the PCI lookup gives
    // a MAC type other than 0.
    EXPECT_EQ(_HwxIsSupportedDeviceModule7FromVendorInfo(&info), test.mac != 0);
  }
}

TEST_F(FenuTest, TheEntryPointsKnowTheCardAndNameIt) {
  Build();
  const HWX_DEVICE_LOCATION location = Location();
  EXPECT_TRUE(HwxIsSupportedDeviceModule7(&location));
  HWX_MAC_TYPE mac = 0;
  EXPECT_EQ(_HwxGetMacTypeFromPciModule7(&location, &mac), HWX_STATUS_SUCCESS);
  EXPECT_EQ(mac, HWX_MAC_TYPE_FENU_FPGA);

  // The card's name has 30 characters.
  const struct {
    // The size counts the terminator: with 10 bytes the call keeps 9 characters, "Varek(R) " with
    // its trailing space, plus the closing zero, and still reports that space was short.
    UINT32 size;
    const char* text;
    HWX_STATUS status;
  } cases[] = {
      {64, "Varek(R) 100 Gigabit FPGA Card", HWX_STATUS_SUCCESS},
      {10, "Varek(R) ", HWX_STATUS_NOT_ENOUGH_SPACE},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.size);
    CHAR buffer[64] = {};
    // The length goes in as the buffer's size and comes back as the full name's length without the
    // terminator. It is 30 even for the 10-byte buffer, so a caller can tell from a failed call
    // that 31 bytes are needed.
    UINT32 length = test.size;
    EXPECT_EQ(HwxGetDeviceBrandingStringModule7(&location, buffer, &length), test.status);
    EXPECT_STREQ(buffer, test.text);
    EXPECT_EQ(length, 30u);
  }
}

TEST_F(FenuTest, InitialisationBringsTheSharedCodeAndTheAdminQueueUp) {
  Build({.pfs = {5}});
  // The register has to be set before Open, because the debug mode is taken over during
  // initialisation; the unprotected flash mode expected below follows from it.
  Poke(kDebugMode, 1);
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  const HWX_FENU_INTERFACE& record = fenu(handle);
  const fenu_hw& shared = record.Shared;
  // The shared code's structure sits at the very start of the interface record, so one address
  // serves for both. A member placed before Shared would break this.
  EXPECT_EQ(static_cast<const void*>(&record), static_cast<const void*>(&shared));
  EXPECT_EQ(handle->HwxMacType, HWX_MAC_TYPE_FENU_FPGA);
  EXPECT_TRUE(handle->IsSocDevice);
  EXPECT_TRUE(record.IsAqEnabled);
  EXPECT_FALSE(record.IsFwEnabled);
  EXPECT_TRUE(record.IsDebugModeOn);
  EXPECT_EQ(HwxGetFlashProgrammingMode(handle), HWX_UNPROTECTED_FLASH_MODE);
  EXPECT_EQ(shared.pf_id, 5);
  EXPECT_EQ(shared.mac_type, FENU_MAC_FPGA);
  EXPECT_TRUE(shared.is_fpga);
  EXPECT_EQ(shared.num_logical_ports, 1);
  EXPECT_NE(shared.port_info, nullptr);
  EXPECT_EQ(shared.debug_mask, ~UINT64{0});
  EXPECT_EQ(shared.pf_reset_disable, 1);
  EXPECT_FALSE(shared.jx_force_init);
  // All three queues get their sizes, but a size is only a setting: the counts checked next show
  // that the admin queue was really created with 32 entries and the mailbox queue was not.
  for (const fenu_ctl_q_info* queue : {&shared.adminq, &shared.sbioq, &shared.mailboxq}) {
    EXPECT_EQ(queue->num_sq_entries, 32);
    EXPECT_EQ(queue->rq_buf_size, 4096);
  }
  EXPECT_EQ(shared.adminq.sq.count, 32);
  EXPECT_EQ(shared.mailboxq.sq.count, 0) << "no mailbox on an FPGA";
  EXPECT_EQ(Peek(kPfReset), 0u) << "the PF is not reset";
  const auto& commands = model_->adminQueue(0).commands();
  // Exactly one command may have been sent, so a further query added to the initialisation fails
  // here.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].descriptor.opcode(), 0x0001) << "the version was asked";
}

// Even with no flags the PF number and the MAC type are filled in. What stays out is the shared
// code's own work: no port information, no enabled admin queue and no command sent to the card.
TEST_F(FenuTest, WithoutInitFlagsNoSharedCodeRuns) {
  Build({.pfs = {3}});
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(fenu(handle).IsAqEnabled);
  EXPECT_EQ(hw(handle).pf_id, 3);
  EXPECT_EQ(hw(handle).mac_type, FENU_MAC_FPGA);
  EXPECT_EQ(hw(handle).port_info, nullptr);
  EXPECT_TRUE(model_->adminQueue(0).commands().empty());
  UINT8 descriptor[32] = {};
  EXPECT_EQ(HwxSendAdminQCmd(handle, descriptor, 32, nullptr, 0, FALSE), HWX_STATUS_NOT_IMPLEMENTED)
      << "no admin-queue slots";
}

TEST_F(FenuTest, AForeignVendorIsAcceptedByTheTestAndRefusedByTheSharedCode) {
  // Both flag sets end in the same status, so the message is what tells the two refusals apart:
  // the tool flags fail in the shared code, no flags at the setting of the MAC type.
  const struct {
    UINT32 flags;
    const char* message;
  } cases[] = {
      {kToolFlags, "Device not supported by SharedCode.\n"},
      {0, "ERROR: Set MAC Type failed.\n"},
  };
  Build();
  // Offset 0 of PCI configuration space holds the 16-bit vendor id. It is changed after Build, so
  // the card is otherwise the usual one.
  card_->function(0)->config().Set(0, 2, 0x1F3B);
  ASSERT_EQ(HwxInitializeOsEx({0, 0, 0}), HWX_STATUS_SUCCESS);
  HwxEnableDebugPrint(kAttach);
  // Counted after the OS layer is up, so that a difference at the end of a pass can only come from
  // the adapter.
  const UINT32 mappings = platformtest::MappingsInUse();
  for (const auto& test : cases) {
    SCOPED_TRACE(test.message);
    MarkMessages();
    const HWX_DEVICE_LOCATION location = Location();
    EXPECT_TRUE(HwxIsSupportedDeviceModule7(&location));
    HWX_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(HwxInitializeAdapter(location, nullptr, &handle, test.flags),
              HWX_STATUS_ADAPTER_INIT_FAILED);
    EXPECT_THAT(Messages(kAttach), HasSubstr(test.message));
    // A failed initialisation still hands back a handle, which the caller must release. By then
    // its interface record and register mapping are already gone.
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->AdapterInterface, nullptr);
    EXPECT_EQ(handle->RegisterSet, nullptr);
    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(platformtest::MappingsInUse(), mappings);
  }
}

// The card and the OS layer are set up by hand here instead of through Build, with 1 in the first
// field where the foreign-vendor test passes 0.
TEST_F(FenuTest, WithoutDmaMemoryTheSharedCodeFailsAndNothingStays) {
  hwxsim::AddFpga100gCard(machine_, "nic", {.bus = fenutest::kBus});
  ASSERT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
  const UINT32 mappings = platformtest::MappingsInUse();
  HWX_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(HwxInitializeAdapter(Location(), nullptr, &handle, kToolFlags),
            HWX_STATUS_ADAPTER_INIT_FAILED);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->AdapterInterface, nullptr);
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(platformtest::MappingsInUse(), mappings);
  // Register access through configuration space is not this family's.
  EXPECT_EQ(HwxInitializeAdapter(Location(), nullptr, &handle, 0x4), HWX_STATUS_INVALID_PARAMETER);
  HwxReleaseAdapter(handle);
}

// The shared code failed after the dispatch table was filled; the interface
// record is gone, so no call may reach the table.
TEST_F(FenuTest, AHandleWhoseInitialisationFailedAnswersOnlyItsRelease) {
  hwxsim::AddFpga100gCard(machine_, "nic", {.bus = fenutest::kBus});
  ASSERT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
  HWX_ADAPTER_HANDLE handle = nullptr;
  ASSERT_EQ(HwxInitializeAdapter(Location(), nullptr, &handle, kToolFlags),
            HWX_STATUS_ADAPTER_INIT_FAILED);
  ASSERT_NE(handle, nullptr);
  // Guards the meaning of the next step: with an empty table the calls would be refused for want
  // of a slot, and the check would prove nothing about a failed handle.
  ASSERT_NE(handle->NdiFunctions.HwxFuncStartAdapter, nullptr);
  refusedcalls::ExpectEveryCallRefused(handle);
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
}

TEST_F(FenuTest, RegistersBeyondTheWindowAreRefusedUntouched) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  UINT32 value = 0;
  EXPECT_EQ(HwxReadMacRegister32(handle, kPfNumber, &value), HWX_STATUS_SUCCESS);
  // 0x7FFFFC is the last 32-bit register of the window: its four bytes end just below 0x800000,
  // the first offset refused further down.
  EXPECT_EQ(HwxWriteMacRegister32(handle, 0x7FFFFC, 0x12345678), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(0x7FFFFC), 0x12345678u);
  EXPECT_EQ(HwxReadMacRegister32(handle, 0x7FFFFC, nullptr), HWX_STATUS_INVALID_PARAMETER);
  // A copy of the counters, not a reference, so the refused read and write can be compared against
  // it. Equal counts show that the offset is checked before the card is touched.
  const auto before = model_->registers(0).accesses();
  EXPECT_EQ(HwxReadMacRegister32(handle, 0x800000, &value), HWX_STATUS_INVALID_MAC_REGISTER);
  EXPECT_EQ(HwxWriteMacRegister32(handle, 0x800000, 1), HWX_STATUS_INVALID_MAC_REGISTER);
  EXPECT_EQ(model_->registers(0).accesses().reads, before.reads);
  EXPECT_EQ(model_->registers(0).accesses().writes, before.writes);
  HWX_PHYSICAL_ADDRESS physical = 0;
  // The mapped address is the return value and the physical one comes back through the pointer;
  // both must match what the handle holds.
  EXPECT_EQ(_HwxFenuGetRegisterSetAddress(handle, &physical), handle->RegisterSet);
  EXPECT_EQ(physical, handle->HardwarePhysicalAddress);
  EXPECT_EQ(HwxGetAdapterFamily(handle), static_cast<HWX_DEVICE_FAMILY>(7));
  EXPECT_EQ(HwxResetAdapter(handle), HWX_STATUS_SUCCESS);
}

TEST_F(FenuTest, StartDoesItsWorkOnceAndStopAlwaysStops) {
  Build();
  HwxEnableDebugPrint(kDetail | HWX_DEBUG_MASK_ADAPTER_ATTACH | HWX_DEBUG_MASK_PHY);
  HWX_ADAPTER_HANDLE plain = Open(kToolFlags);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(HwxStartAdapter(plain), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(fenu(plain).IsStarted);
  EXPECT_EQ(HwxStopAdapter(plain), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(fenu(plain).IsStarted);
  HwxReleaseAdapter(plain);

  // With transmit/receive a start of a started adapter does nothing, and
  // stop stops though the family has no promiscuous mode to turn off.
  HWX_ADAPTER_HANDLE full = Open(kAllFlags);
  ASSERT_NE(full, nullptr);
  // The flag is set by hand, so the start below meets an adapter that looks started although no
  // start has run. Any attach or PHY message would then show that the start did its work anyway.
  fenu(full).IsStarted = TRUE;
  MarkMessages();
  EXPECT_EQ(HwxStartAdapter(full), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_ADAPTER_ATTACH | HWX_DEBUG_MASK_PHY), "");
  EXPECT_EQ(HwxStopAdapter(full), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(fenu(full).IsStarted);
}

TEST_F(FenuTest, ReleaseShutsTheAdminQueueDownAndLeavesNothing) {
  Build();
  // Taken after Build and before Open, so the release must give back everything that opening the
  // adapter mapped.
  const UINT32 mappings = platformtest::MappingsInUse();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  // The handle is gone by now, so the shutdown command is looked up in the model's firmware, and
  // the queue's length register is read from the card.
  const std::optional<hwxsim::AdminCommand> shutdown = model_->firmware().Kept(0x0003);
  ASSERT_TRUE(shutdown);
  EXPECT_EQ(shutdown->descriptor.Param(0), 1u) << "unloading";
  EXPECT_EQ(Peek(kAdminQueue.sendLength), 0u);
  EXPECT_EQ(platformtest::MappingsInUse(), mappings);
}

}  // namespace fenu_adapter
