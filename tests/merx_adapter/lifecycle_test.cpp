// Adapter initialisation and release of the card's ports through the real
// module 3.
#include <gtest/gtest.h>

#include "device_i.h"
#include "merxadaptertest.h"
#include "module3/merx_i.h"
#include "module3/module3.h"

namespace merxadaptertest {
namespace {

using AdapterLifeCycleTest = MerxAdapterTest;

// Each port is opened, checked and released before the next one is opened, so the mapping counts
// inside the loop belong to that port alone.
TEST_F(AdapterLifeCycleTest, ToolFlagsGiveEachPortTheCardsMacTypeAndReleaseUnmapsEverything) {
  Build();
  for (UINT32 port = 0; port < hwxsim::t312::kPorts; ++port) {
    SCOPED_TRACE("port " + std::to_string(port));
    HWX_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(HwxInitializeAdapter(Port(port), nullptr, &handle, kToolFlags), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxGetMacType(handle), HWX_MAC_TYPE_MERX_T312);

    // The register window is the port's own: its status register names it.
    UINT32 status = 0;
    ASSERT_EQ(HwxReadMacRegister32(handle, hwxsim::t312::kStatus, &status), HWX_STATUS_SUCCESS);
    // The LAN ID is a two-bit field, so after the shift port 0 must read 0 and port 1 must read 1.
    // A window mapped for the wrong port would fail here even though the read itself succeeds.
    EXPECT_EQ((status >> hwxsim::t312::kStatusLanIdShift) & 0x3, port);

    // The shared code works on the same adapter and window.
    const HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(handle);
    const merx_hw* hw = _HwxMerxHw(handle);
    EXPECT_EQ(hw->back, handle);
    EXPECT_EQ(hw->hw_addr, adapter->RegisterSet);
    EXPECT_EQ(hw->mac.type, merx_mac_T312EB);
    EXPECT_EQ(hw->device_id, HWX_T312_SFP_DEVICE_ID);
    EXPECT_TRUE(hw->allow_unsupported_sfp);
    EXPECT_NE(adapter->MsixAddress, nullptr);
    // Without a mapping in use at this point, the count of 0 after the release would prove
    // nothing.
    EXPECT_GT(MappingsInUse(), 0u);

    ASSERT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(MappingsInUse(), 0u);
  }
}

// The value is written and read back at the same offset through the library's MSI-X calls, after
// the size has been checked against the family's table size.
TEST_F(AdapterLifeCycleTest, TheMsixTableIsTheCardsSecondMemoryBar) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(1);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxGetMsixMemorySize(handle), MERX_MSIX_TABLE_SIZE);
  ASSERT_EQ(HwxWriteMsixMemory32(handle, 5, 0x12345678), HWX_STATUS_SUCCESS);
  UINT32 value = 0;
  ASSERT_EQ(HwxReadMsixMemory32(handle, 5, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x12345678u);
}

// The flags are read back from the open adapter and compared as a whole, so a flag added or
// dropped by the family during initialisation would fail the test.
TEST_F(AdapterLifeCycleTest, NvmFlagsStayAsGivenOnTheT312) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(0, HWX_INIT_FLAG_EEPROM);
  ASSERT_NE(handle, nullptr);
  UINT32 flags = 0;
  ASSERT_EQ(HwxGetHwxInitFlags(handle, &flags), HWX_STATUS_SUCCESS);
  EXPECT_EQ(flags, HWX_INIT_FLAG_EEPROM);
}

// The reset is called through the adapter's function table, not through HwxResetAdapter, and is
// judged by the state it leaves: both packet buffer sizes, the enabled offloads and the control
// register.
TEST_F(AdapterLifeCycleTest, ResetRestartsTheLinkAndPutsThePacketBuffersBack) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(handle);
  const _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(handle);
  EXPECT_EQ(merx->RxFifoSize, 0x80000u) << "a T312 knows its receive size from its opening";

  // The receive size was already 0x80000 before this call and must be the same after it. The
  // transmit size and the offloads are checked only afterwards.
  adapter->NdiFunctions.HwxFuncResetAdapter(handle);
  EXPECT_EQ(merx->RxFifoSize, 0x80000u);
  EXPECT_EQ(merx->TxFifoSize, 0x28000u);
  EXPECT_EQ(static_cast<UINT32>(adapter->OffloadInfo.EnabledOffload), 0x50u);
  UINT32 control = 0;
  ASSERT_EQ(HwxReadMacRegister32(handle, hwxsim::t312::kDeviceControl, &control),
            HWX_STATUS_SUCCESS);
  // The link-reset bit must read back as 0; a bit still set would mean that the reset had not
  // finished.
  EXPECT_EQ(control & hwxsim::t312::kDeviceControlLinkReset, 0u);

  // Both entry points are called directly with a null handle and must answer with a status instead
  // of using it.
  EXPECT_EQ(_HwxMerxResetAdapter(nullptr), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_HwxMerxStopAdapter(nullptr), HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

// Ways initialisation fails; release then answers 0 and leaves no mapping.
struct FailureCase {
  const char* name;
  BOOLEAN statusAllOnes;  // the port's status register reads all ones
  UINT32 flags;
  HWX_STATUS expected;
};

// Asking for configuration-space access alone fails as an initialisation error, while asking for
// it together with I/O ports is refused as a bad parameter, so the two cases expect different
// statuses.
const FailureCase kFailures[] = {
    {"a BAR that reads all ones", TRUE, kToolFlags, HWX_STATUS_ADAPTER_INIT_FAILED},
    // T312 has no register path through configuration space.
    {"configuration-space access forced", FALSE, kToolFlags | MERX_INIT_FLAG_PCI_CSR,
     HWX_STATUS_ADAPTER_INIT_FAILED},
    {"both register paths asked for", FALSE,
     kToolFlags | MERX_INIT_FLAG_PCI_CSR | MERX_INIT_FLAG_IO_PORTS, HWX_STATUS_INVALID_PARAMETER},
};

// A failed initialisation still hands back a handle, and the caller has to release it. The count
// of 0 after each release shows that a start given up halfway leaves nothing mapped.
TEST_F(AdapterLifeCycleTest, FailedInitialisationsAreReleasedWithoutMappings) {
  Build();
  for (const FailureCase& failure : kFailures) {
    SCOPED_TRACE(failure.name);
    hwxsim::RegisterFile& registers = model().registers(0);
    if (failure.statusAllOnes) registers.Poke(hwxsim::t312::kStatus, 0xFFFFFFFF);
    HWX_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(HwxInitializeAdapter(Port(0), nullptr, &handle, failure.flags), failure.expected);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(MappingsInUse(), 0u);
  }
}

}  // namespace
}  // namespace merxadaptertest
