// Register, analog, PHY-address and sideband access of the card's ports.
#include <gtest/gtest.h>

#include "device_i.h"
#include "merxadaptertest.h"
#include "module3/merx_i.h"
#include "module3/module3.h"

namespace merxadaptertest {
namespace {

class PortRegistersTest : public MerxAdapterTest {
 protected:
  void SetUp() override {
    Build();
    handle_ = Open(0);
    ASSERT_NE(handle_, nullptr);
  }
  // Gives the tests the adapter's function table, for calls they make through the slots and not
  // through the public functions.
  HWX_NDI_FUNCTION_TABLE& slots() { return _HwxHandleToStructurePtr(handle_)->NdiFunctions; }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

struct WindowCase {
  HWX_REGISTER offset;
  HWX_STATUS expected;
};

// The window is 0x20000 bytes, so 0x1FFFC is its last 32-bit register and 0x20000 the first offset
// outside. At 0xFFFFFFFC, adding the register's 4 bytes wraps to 0 in 32 bits, so a limit check
// done by such a sum would wrongly let it pass.
TEST_F(PortRegistersTest, OffsetsOutsideThe128KbWindowAreRefused) {
  const WindowCase cases[] = {{0x1FFFC, HWX_STATUS_SUCCESS},
                              {0x20000, HWX_STATUS_INVALID_MAC_REGISTER},
                              {0xFFFFFFFC, HWX_STATUS_INVALID_MAC_REGISTER}};
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.offset);
    UINT32 value = 0;
    EXPECT_EQ(HwxReadMacRegister32(handle_, c.offset, &value), c.expected);
    EXPECT_EQ(HwxWriteMacRegister32(handle_, c.offset, 0x5A5A5A5A), c.expected);
  }
  UINT32 value = 0;
  ASSERT_EQ(HwxReadMacRegister32(handle_, 0x1FFFC, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x5A5A5A5Au);
  // The window size depends on the MAC type: a T315 has 0x40000 bytes, twice that of the T312.
  EXPECT_EQ(_HwxMerxRegisterWindowSize(HWX_MAC_TYPE_MERX_T315), 0x40000u);
}

// The first call answers that it is not implemented, yet the register path has switched, as the
// failing read after it shows. Setting memory mode again brings the reads back.
TEST_F(PortRegistersTest, IoModeSwitchesTheRegisterSlotsAndRefusesPortFlash) {
  const auto port = static_cast<HWX_IO_MODE>(1);
  const auto memory = static_cast<HWX_IO_MODE>(2);
  EXPECT_EQ(slots().HwxFuncSetIoMode(handle_, port, port), HWX_STATUS_NOT_IMPLEMENTED);
  // The card has no I/O BAR.
  UINT32 value = 0;
  EXPECT_EQ(HwxReadMacRegister32(handle_, hwxsim::t312::kStatus, &value), HWX_STATUS_IO_FAILURE);
  EXPECT_EQ(slots().HwxFuncSetIoMode(handle_, memory, memory), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxReadMacRegister32(handle_, hwxsim::t312::kStatus, &value), HWX_STATUS_SUCCESS);
}

// The same register, 0x10, is read on pages 3 and 4. Page 4 must still give 0, which shows that
// the page is part of the address.
TEST_F(PortRegistersTest, AnalogRegistersArePagedUnderTheSemaphore) {
  ASSERT_EQ(HwxWriteAnalogReg8(handle_, 3, 0x10, 0xAB), HWX_STATUS_SUCCESS);
  UINT8 value = 0;
  ASSERT_EQ(HwxReadAnalogReg8(handle_, 3, 0x10, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xAB);
  ASSERT_EQ(HwxReadAnalogReg8(handle_, 4, 0x10, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x00);
  // The semaphore register must read 0 again, so none of the accesses above kept its hold on it.
  EXPECT_EQ(model().registers(0).Read(hwxsim::t312::kSwFwSync, 4), 0u);

  EXPECT_EQ(HwxReadAnalogReg8(handle_, 15, 0x10, &value), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxWriteAnalogReg8(handle_, 15, 0x10, 0xCD), HWX_STATUS_INVALID_PARAMETER);
}

// The refused 32 must leave the stored address alone, so 31 is still read back.
TEST_F(PortRegistersTest, PhyAddressesAboveThirtyOneAreRefused) {
  ASSERT_EQ(HwxSetPhyAddress(handle_, 31), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxSetPhyAddress(handle_, 32), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetPhyAddress(handle_), 31u);
}

// The public call is refused as not implemented, so the family's functions are called directly to
// reach their argument checks. The status tells how far a call got: 8 and 0x10000 are refused as
// parameters, while valid arguments get through to the shared code and come back as a failed
// access.
TEST_F(PortRegistersTest, SidebandAccessIsRefusedOnTheT312AndChecksItsArguments) {
  UINT32 value = 0;
  EXPECT_EQ(HwxReadSideBandOcfxRegister32(handle_, 0x10, 0, &value), HWX_STATUS_NOT_IMPLEMENTED);
  // Arguments out of range never reach the shared code, which would fail.
  EXPECT_EQ(_HwxMerxReadSBOcfxRegister32(handle_, 0x10, 8, &value), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxMerxWriteSBOcfxRegister32(handle_, 0x10000, 0, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxMerxReadSBOcfxRegister32(handle_, 0x10, 0, &value), HWX_STATUS_OCFX_ACCESS_FAILED);
}

}  // namespace
}  // namespace merxadaptertest
