/*
 * Builds a simulated card with a flash sequencer in front of its flash part and fills an adapter's
 * function slots so that the driver's sequencer operations run against it. The constructor adds
 * the card, opens the adapter, maps the register BAR, and then describes the flash and fills the
 * slots. The register callbacks work through that mapping, and the ownership callbacks ask for the
 * semaphore by register accesses. Afterwards the helpers filter the simulator's event list and
 * copy bytes straight from the part, so a test sees what reached the hardware and not only what
 * the driver reported.
 */
#include "sequencertest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "hwxflash.h"
#include "hwxsim/genericmodel.h"

namespace sequencertest {

namespace {

using hwxsim::FlashSequencerEvent;

constexpr UINT64 kRegisterBase = 0xf9000000;
constexpr UINT32 kRegisterBytes = 0x20000;
constexpr hwxsim::FlashSequencerRegisters kAt{};
constexpr UINT32 kSemaphoreBit = 0x1;
constexpr UINT32 kSemaphorePolls = 10;
constexpr UINT32 kSemaphorePollMicroseconds = 10;

HWX_DEVICE_LOCATION Device() { return adaptertest::Location(7); }

// The constructor points RegisterSet at the BAR 0 mapping; the byte type makes the register
// offsets added to it count in bytes.
volatile UINT8* Registers(HWX_ADAPTER_HANDLE handle) {
  return static_cast<volatile UINT8*>(handle->RegisterSet);
}
HWX_STATUS ReadRegister(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, UINT32* value) {
  *value = HwxReadRegister32(Registers(handle) + offset);
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS WriteRegister(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, UINT32 value) {
  HwxWriteRegister32(Registers(handle) + offset, value);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS FlashSize(HWX_ADAPTER_HANDLE handle, UINT32* size) {
  *size = handle->FlashInfo.UsableFlashSize;
  return HWX_STATUS_SUCCESS;
}

// The flash semaphore, asked for and polled as a family does.
HWX_STATUS TakeSemaphore(HWX_ADAPTER_HANDLE handle, BOOLEAN) {
  // The unnamed flag is ignored: one semaphore bit serves read and write ownership alike.
  HwxWriteMacRegister32(handle, kAt.semaphore, kSemaphoreBit);
  // Ten polls with 10 microseconds after each miss bound the wait at about 100 microseconds before
  // the refusal.
  for (UINT32 poll = 0; poll < kSemaphorePolls; ++poll) {
    UINT32 value = 0;
    HwxReadMacRegister32(handle, kAt.semaphore, &value);
    if ((value & kSemaphoreBit) != 0) return HWX_STATUS_SUCCESS;
    HwxDelayMicroseconds(kSemaphorePollMicroseconds);
  }
  return kSemaphoreRefused;
}
HWX_STATUS GiveSemaphore(HWX_ADAPTER_HANDLE handle) {
  HwxWriteMacRegister32(handle, kAt.semaphore, 0);
  return HWX_STATUS_SUCCESS;
}

hwxsim::PciFunctionSpec DeviceFunction() {
  hwxsim::PciFunctionSpec spec = platformtest::NetworkFunction(adaptertest::kTestDevice);
  // The constructor maps the same fixed base and size, so these values have to stay in step with
  // its HwxMmapAddress call.
  spec.bars[0] = {hwxsim::BarKind::Memory32, kRegisterBytes, kRegisterBase, false};
  return spec;
}

void FillSlots(HWX_NDI_FUNCTION_TABLE& slots) {
  slots.HwxFuncReadMacRegister32 = ReadRegister;
  slots.HwxFuncWriteMacRegister32 = WriteRegister;
  slots.HwxFuncGetFlashSize = FlashSize;
  slots.HwxFuncAcquireFlashOwnership = TakeSemaphore;
  slots.HwxFuncReleaseFlashOwnership = GiveSemaphore;
  slots.HwxFuncFlashWriteEnable = _HwxFlswFlashWriteEnable;
  slots.HwxFuncFlashWriteDisable = _HwxFlswFlashWriteDisable;
  slots.HwxFuncReadFlash32 = HwxFlswReadFlash32;
  slots.HwxFuncReadFlash16 = HwxFlswReadFlash16;
  slots.HwxFuncReadFlash8 = HwxFlswReadFlash8;
  slots.HwxFuncWriteFlash32 = HwxFlswWriteFlash32;
  slots.HwxFuncWriteFlash16 = HwxFlswWriteFlash16;
  slots.HwxFuncWriteFlash8 = HwxFlswWriteFlash8;
  slots.HwxFuncEraseFlashRegion = HwxFlswEraseFlashRegion;
  slots.HwxFuncReadFlashImage = _HwxFlswReadFlashImage;
  slots.HwxFuncWriteFlashRegion = _HwxFlswWriteFlashRegion;
}

}  // namespace

// The modulus keeps values in 0 to 250, so 0xFF, the erased value, never occurs, and a step of 29
// makes neighbours differ. With seed 0 the bytes run 0, 29, 58 and so on up to 232, then 261 % 251
// = 10.
std::vector<uint8_t> Pattern(uint32_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((i * 29 + seed) % 251);
  return bytes;
}

SequencerTest::SequencerTest() {
  auto owned = std::make_unique<hwxsim::GenericModel>();
  // Taken before the move below empties the pointer; the part and the sequencer still have to be
  // attached through it.
  hwxsim::GenericModel& model = *owned;
  machine_.AddCard("sequencer", {0, 7, 0, 0}, std::move(owned), {DeviceFunction()});
  hwxsim::SpiFlash& part = model.Keep(std::make_unique<hwxsim::SpiFlash>(
      hwxsim::SpiFlashConfig{.bytes = kFlashBytes, .status = 0}));
  sequencer_ = &model.Keep(
      std::make_unique<hwxsim::FlashSequencer>(machine_.clock(), part, model.registers(0, 0),
                                               hwxsim::FlashSequencerConfig{.registers = kAt}));
  machine_.log().Mute("mmio-read");
  machine_.log().Mute("mmio-write");

  handle_ = Initialize(Device());
  EXPECT_NE(handle_, nullptr);
  // An ASSERT cannot be used in a constructor, so this return is what stops the setup before a
  // null handle is dereferenced.
  if (handle_ == nullptr) return;
  UINT32 length = kRegisterBytes;
  EXPECT_EQ(HwxMmapAddress(&registers_, kRegisterBase, &length), HWX_STATUS_SUCCESS);
  handle_->RegisterSet = registers_;
  HWX_FLASH_INFORMATION& info = handle_->FlashInfo;
  info.FlashId = HWX_GENERIC_FLASH_ID;
  info.UsableFlashSize = kFlashBytes;
  info.ActualFlashSize = kFlashBytes;
  // The same kAt offsets configure the simulated sequencer, so the driver and the simulator agree
  // on where the registers are.
  info.FlswFlashOffsets = {{kAt.control}, {kAt.data}, {kAt.count}};
  FillSlots(handle_->NdiFunctions);
}

SequencerTest::~SequencerTest() {
  // The pointer is still null when the adapter did not open. This body runs before the base class
  // is torn down, so the machine still exists while the BAR is unmapped.
  if (registers_ != nullptr) HwxUnmapAddress(registers_, kRegisterBase, kRegisterBytes);
}

std::vector<FlashSequencerEvent> SequencerTest::Events(FlashSequencerEvent::Kind kind) const {
  std::vector<FlashSequencerEvent> selected;
  std::copy_if(sequencer_->events().begin(), sequencer_->events().end(),
               std::back_inserter(selected),
               [kind](const FlashSequencerEvent& event) { return event.kind == kind; });
  return selected;
}

std::vector<FlashSequencerEvent> SequencerTest::Commands(uint32_t opcode) const {
  std::vector<FlashSequencerEvent> commands = Events(FlashSequencerEvent::Kind::kCommand);
  std::erase_if(commands,
                [opcode](const FlashSequencerEvent& event) { return event.opcode != opcode; });
  return commands;
}

void SequencerTest::FillFlash() { flash().Load(Pattern(kFlashBytes, 0x40)); }

std::vector<uint8_t> SequencerTest::Stored(uint32_t first, uint32_t count) const {
  // The range must lie within the part; nothing here checks first and count against its size.
  const auto bytes = sequencer_->flash().bytes().subspan(first, count);
  return {bytes.begin(), bytes.end()};
}

}  // namespace sequencertest
