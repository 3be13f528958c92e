/*
 * Sets up a simulated device with a parallel flash part and an adapter wired to reach it. Build
 * adds the card, maps the register and flash BARs, fills the adapter's flash slots and then
 * identifies the part. Driver writes to the write-enable register arrive in a handler that
 * switches the part's input, while programs and erases are copied to the machine's log, which
 * tests read back through Log. The destructor undoes the two mappings.
 */
#include "paralleltest.h"

#include <gtest/gtest.h>

#include <memory>

#include "hwxsim/genericmodel.h"

namespace paralleltest {

namespace {

constexpr UINT64 kRegisters = 0xfa000000;
constexpr UINT32 kRegisterBytes = 0x1000;
constexpr UINT64 kWindow = 0xfb000000;
constexpr HWX_REGISTER kWriteEnableRegister = 0x10;
constexpr UINT32 kWriteEnable = 0x1;

HWX_DEVICE_LOCATION Device() { return adaptertest::Location(6); }

// The register set is treated as a byte pointer so that the register number adds as a byte offset.
HWX_STATUS SetWriteEnable(HWX_ADAPTER_HANDLE handle, UINT32 value) {
  auto* registers = static_cast<volatile UINT8*>(handle->RegisterSet);
  HwxWriteRegister32(registers + kWriteEnableRegister, value);
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS EnableWrites(HWX_ADAPTER_HANDLE handle) { return SetWriteEnable(handle, kWriteEnable); }
// The window the family mapped, known before the part is identified.
HWX_STATUS FlashSize(HWX_ADAPTER_HANDLE handle, UINT32* size) {
  *size = handle->FlashInfo.UsableFlashSize;
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS DisableWrites(HWX_ADAPTER_HANDLE handle) { return SetWriteEnable(handle, 0); }

// The flash window's BAR is made as large as the part, so every byte of it can be addressed.
hwxsim::PciFunctionSpec DeviceFunction(uint32_t windowBytes) {
  hwxsim::PciFunctionSpec spec = platformtest::NetworkFunction(adaptertest::kTestDevice);
  spec.bars[0] = {hwxsim::BarKind::Memory32, kRegisterBytes, kRegisters, false};
  spec.bars[2] = {hwxsim::BarKind::Memory32, windowBytes, kWindow, false};
  return spec;
}

}  // namespace

// The mask clears the top bit, so no byte can be 0xFF, the erased value: the first bytes are 3, 10
// and 17, and at index 18 the sum 129 becomes 1.
std::vector<uint8_t> Junk(uint32_t count) {
  std::vector<uint8_t> bytes(count);
  for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3) & 0x7F;
  return bytes;
}

// Shift binds tighter than exclusive or, so the block number i >> 8 is mixed in as well. Byte 0 is
// 0xA5 and byte 0x100 is 0xA4, so data written to the wrong 256-byte block doesn't compare equal.
std::vector<uint8_t> Image(uint32_t count) {
  std::vector<uint8_t> bytes(count);
  for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(0xA5 ^ i ^ i >> 8);
  return bytes;
}

ParallelTest::~ParallelTest() {
  // Without an adapter Build got no further than opening it, so nothing has been mapped.
  if (handle_ == nullptr) return;
  HWX_FLASH_INFORMATION& info = handle_->FlashInfo;
  HwxUnmapAddress(info.MappedFlashAddress, info.FlashAddress, info.UsableFlashSize);
  HwxUnmapAddress(registers_, kRegisters, kRegisterBytes);
}

void ParallelTest::Build(const hwxsim::ParallelFlashConfig& config,
                         const std::vector<uint8_t>& contents) {
  auto owned = std::make_unique<hwxsim::GenericModel>();
  // The reference is taken before ownership moves to the machine, because the pointer is null
  // after the move.
  hwxsim::GenericModel& model = *owned;
  machine_.AddCard("parallel", {0, 6, 0, 0}, std::move(owned), {DeviceFunction(config.bytes)});
  part_ = &model.MapWindow(0, 2, 0, config.bytes,
                           std::make_unique<hwxsim::ParallelFlash>(machine_.clock(), config));
  part_->Load(contents);
  // The part starts out protected; from here on the register handler below changes its write
  // enable.
  part_->SetWriteEnabled(false);
  model.registers(0, 0).Define({.offset = kWriteEnableRegister, .writable = kWriteEnable});
  model.registers(0, 0).OnWrite(kWriteEnableRegister, [this](uint64_t, uint32_t, uint32_t value) {
    part_->SetWriteEnabled((value & kWriteEnable) != 0);
  });
  // The unerased count goes into the operation's value and the byte count into its width, which is
  // where the tests look for them.
  part_->OnProgram([&model](uint32_t address, uint32_t count, uint32_t unerased, bool failed) {
    model.Record("flash-program", 0, address, unerased, count, failed);
  });
  part_->OnErase([&model, bytes = config.bytes](bool failed) {
    model.Record("flash-erase", 0, 0, 0, bytes, failed);
  });
  machine_.log().Mute("mmio-read");
  machine_.log().Mute("mmio-write");

  handle_ = Initialize(Device());
  // A failed ASSERT returns from Build alone, not from the test that called it.
  ASSERT_NE(handle_, nullptr);
  UINT32 length = kRegisterBytes;
  ASSERT_EQ(HwxMmapAddress(&registers_, kRegisters, &length), HWX_STATUS_SUCCESS);
  handle_->RegisterSet = registers_;
  HWX_FLASH_INFORMATION& info = handle_->FlashInfo;
  info.FlashAddress = kWindow;
  // The length goes in as the size wanted, and what the mapping leaves in it becomes the usable
  // size.
  length = config.bytes;
  ASSERT_EQ(HwxMmapAddress(&info.MappedFlashAddress, kWindow, &length), HWX_STATUS_SUCCESS);
  info.UsableFlashSize = length;

  HWX_NDI_FUNCTION_TABLE& slots = handle_->NdiFunctions;
  slots.HwxFuncGetFlashSize = FlashSize;
  slots.HwxFuncReadFlash8 = HwxMemReadFlash8;
  slots.HwxFuncReadFlash16 = HwxMemReadFlash16;
  slots.HwxFuncReadFlash32 = HwxMemReadFlash32;
  slots.HwxFuncWriteFlash8 = HwxMemWriteFlash8;
  slots.HwxFuncWriteFlash16 = HwxMemWriteFlash16;
  slots.HwxFuncWriteFlash32 = HwxMemWriteFlash32;
  slots.HwxFuncFlashWriteEnable = EnableWrites;
  slots.HwxFuncFlashWriteDisable = DisableWrites;
  slots.HwxFuncEraseFlashImage = HwxGenericEraseFlashImage;
  slots.HwxFuncWriteFlashImage = HwxGenericWriteFlashImage;
  slots.HwxFuncWriteFlashImageEx = HwxGenericWriteFlashImageEx;
  slots.HwxFuncVerifyFlash = _HwxVerifyFlash;

  UINT32 size = 0;
  UINT16 id = 0;
  // Comes last because identification gets only the handle, and so needs the mapping and the slots
  // in place.
  ASSERT_EQ(_HwxGetFlashIdAndSize(handle_, &size, &id), HWX_STATUS_SUCCESS);
  ASSERT_EQ(id, config.id);
  info.FlashId = id;
  info.ActualFlashSize = size;
}

// Copies from the simulated array itself, so the check doesn't rely on the driver's reads. The
// range must lie inside the part.
std::vector<uint8_t> ParallelTest::Stored(uint32_t first, uint32_t count) const {
  const auto bytes = part_->bytes().subspan(first, count);
  return {bytes.begin(), bytes.end()};
}

}  // namespace paralleltest
