// Register reads and writes of the shared hardware code reaching the
// simulated T312: through the test family's register slots and through the
// PCI-configuration register window.
#include <gtest/gtest.h>

#include <vector>

#include "cardtest.h"
#include "device_i.h"
#include "devicegen_i.h"

namespace cardtest {
namespace {

constexpr UINT32 kScratch = 0x5B00;         // plain storage in the register file
constexpr UINT32 kWindowAddressDword = 38;  // configuration bytes 0x98 and 0x9C
constexpr UINT32 kWindowDataDword = 39;
constexpr UINT32 kWindowEnable = 0x80000000;

class GenericRegisterTest : public CardTest {
 protected:
  void SetUp() override {
    Build();
    handle_ = Open(0);
    ASSERT_NE(handle_, nullptr);
    adapter_ = _HwxHandleToStructurePtr(handle_);
  }

  // Routes the adapter's 32-bit register slots through the configuration
  // window at the given dwords.
  void UseWindow(UINT32 addressDword, UINT32 dataDword, UINT32 enable) {
    adapter_->PciCsrIoInfo.PciIoAddrOffset = addressDword;
    adapter_->PciCsrIoInfo.PciIoDataOffset = dataDword;
    adapter_->PciCsrIoInfo.PciIoAddrEnMask = enable;
    adapter_->NdiFunctions.HwxFuncReadMacRegister32 = _HwxGenericReadMacRegister32Pci;
    adapter_->NdiFunctions.HwxFuncWriteMacRegister32 = _HwxGenericWriteMacRegister32Pci;
    machine_.log().Clear();
  }

  // The configuration dwords the host wrote, in order, as (byte offset, value).
  std::vector<std::pair<UINT64, UINT64>> ConfigWrites() {
    std::vector<std::pair<UINT64, UINT64>> writes;
    for (const hwxsim::Operation& op : machine_.log().Select("config-write", "nic0"))
      writes.emplace_back(op.address, op.value);
    return writes;
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
  HWX_ADAPTER_STRUCTURE* adapter_ = nullptr;
};

TEST_F(GenericRegisterTest, ReadsAndWritesReachThePortsRegisterFile) {
  ASSERT_EQ(HwxWriteMacRegister32(handle_, kScratch, 0x12345678), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().registers(0).Peek(kScratch), 0x12345678u);
  EXPECT_EQ(_HwxReadMacReg(handle_, kScratch), 0x12345678u);

  ASSERT_EQ(HwxWriteMacRegister32(handle_, kScratch + 4, 0x9ABCDEF0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxRead64BitMacReg(handle_, kScratch), 0x9ABCDEF012345678u);

  // The status register names the port in bits 2-3 and is never all ones.
  const HWX_ADAPTER_HANDLE second = Open(1);
  EXPECT_EQ(_HwxReadMacReg(second, hwxsim::t312::kStatus) >> hwxsim::t312::kStatusLanIdShift & 3,
            1u);
}

TEST_F(GenericRegisterTest, AFailedReadAnswersZero) {
  model().registers(0).Poke(kScratch, 0xFFFF0000);
  adapter_->NdiFunctions.HwxFuncReadMacRegister32 = nullptr;
  EXPECT_EQ(_HwxReadMacReg(handle_, kScratch), 0u);
  EXPECT_EQ(_HwxRead64BitMacReg(handle_, kScratch), 0u);
  EXPECT_EQ(_HwxReadMacReg(nullptr, kScratch), 0u);
}

TEST_F(GenericRegisterTest, PciExpressWordsUseTheAdaptersLocation) {
  // Vendor and device ID of the port's function.
  EXPECT_EQ(_HwxReadPciExWord(handle_, 0), HWX_MAKER_VENDOR_ID);
  EXPECT_EQ(_HwxReadPciExWord(handle_, 2), HWX_T312_SFP_DEVICE_ID);
  // Beyond the 4,096 bytes the read fails and answers 0.
  EXPECT_EQ(_HwxReadPciExWord(handle_, 4095), 0);

  // The command register is writable; the write lands at its place.
  const UINT16 command = _HwxReadPciExWord(handle_, 4);
  ASSERT_EQ(_HwxWritePciExWord(handle_, 4, command | 0x0400), HWX_STATUS_SUCCESS);
  EXPECT_EQ(function(0).ConfigRead(4, 2), command | 0x0400u);
  EXPECT_EQ(_HwxWritePciExWord(handle_, 4095, 0), HWX_STATUS_INVALID_PARAMETER);

  // A record without an adapter behind it reads nothing and writes nothing.
  EXPECT_EQ(_HwxReadPciExWord(nullptr, 0), 0);
  EXPECT_EQ(_HwxWritePciExWord(nullptr, 4, 0), HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

TEST_F(GenericRegisterTest, TheWindowWritesAddressDataAndClearsTheEnableBit) {
  UseWindow(kWindowAddressDword, kWindowDataDword, kWindowEnable);
  ASSERT_EQ(HwxWriteMacRegister32(handle_, kScratch, 0xCAFEF00D), HWX_STATUS_SUCCESS);
  const std::vector<std::pair<UINT64, UINT64>> expected{
      {0x98, 0x80005B00}, {0x9C, 0xCAFEF00D}, {0x98, 0x00005B00}};
  EXPECT_EQ(ConfigWrites(), expected);
}

TEST_F(GenericRegisterTest, TheWindowReadsTheDataDword) {
  UseWindow(kWindowAddressDword, kWindowDataDword, kWindowEnable);
  // The device's answer in the data register.
  function(0).config().Set(0x9C, 4, 0x0BADCAFE);
  EXPECT_EQ(_HwxReadMacReg(handle_, kScratch), 0x0BADCAFEu);
  const std::vector<std::pair<UINT64, UINT64>> expected{{0x98, 0x80005B00}, {0x98, 0x00005B00}};
  EXPECT_EQ(ConfigWrites(), expected);
}

TEST_F(GenericRegisterTest, AnIncompleteWindowRefusesEveryAccess) {
  const struct {
    UINT32 address, data, enable;
  } windows[] = {{0, kWindowDataDword, kWindowEnable},
                 {kWindowAddressDword, 0, kWindowEnable},
                 {kWindowAddressDword, kWindowDataDword, 0}};
  for (const auto& window : windows) {
    UseWindow(window.address, window.data, window.enable);
    UINT32 value = 0;
    EXPECT_EQ(HwxReadMacRegister32(handle_, kScratch, &value), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(HwxWriteMacRegister32(handle_, kScratch, 1), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(ConfigWrites().empty());
  }
}

TEST_F(GenericRegisterTest, AFailedDataAccessLeavesTheWindowDisabled) {
  // A data register beyond configuration space: the data access fails.
  UseWindow(kWindowAddressDword, 1024, kWindowEnable);
  UINT32 value = 0;
  EXPECT_EQ(HwxReadMacRegister32(handle_, kScratch, &value), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxWriteMacRegister32(handle_, kScratch, 1), HWX_STATUS_INVALID_PARAMETER);
  const std::vector<std::pair<UINT64, UINT64>> expected{
      {0x98, 0x80005B00}, {0x98, 0x00005B00}, {0x98, 0x80005B00}, {0x98, 0x00005B00}};
  EXPECT_EQ(ConfigWrites(), expected);
}

TEST_F(GenericRegisterTest, TheWindowLockIsFreeAfterEveryPath) {
  const struct {
    UINT32 data, enable;
  } windows[] = {{kWindowDataDword, kWindowEnable}, {1024, kWindowEnable}, {kWindowDataDword, 0}};
  for (const auto& window : windows) {
    UseWindow(kWindowAddressDword, window.data, window.enable);
    UINT32 value = 0;
    HwxReadMacRegister32(handle_, kScratch, &value);
    HwxWriteMacRegister32(handle_, kScratch, value);
    HWX_SPIN_LOCK* lock = &adapter_->PciCsrIoInfo.SpinLock;
    ASSERT_EQ(pthread_mutex_trylock(lock), 0);
    pthread_mutex_unlock(lock);
  }
}

}  // namespace
}  // namespace cardtest
