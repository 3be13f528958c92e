// The simulated card for module 3's flash tests: the real module initialises
// a port of a card built with the test's configuration.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "cardtest.h"
#include "casenames.h"
#include "hwx/hwx.h"
#include "hwxsim/t312.h"

namespace merxflash {

using namespace hwxsim::t312;

constexpr UINT32 kInitFlags = platformtest::kToolFlags;  // EEPROM access and flash mapping
constexpr UINT32 kEepromOnly = 0x20000000;
constexpr UINT32 kProtection = 0x1C;
constexpr uint16_t kT314Device = 0x7343;  // a T314 with the SFP+ port
constexpr uint16_t kT315Device = 0x7352;
constexpr UINT32 kFlashMask = 0x80000;  // the trace mask of the flash messages

inline hwxsim::SpiFlashConfig PartWithJedec(uint32_t bytes, std::vector<uint8_t> jedec) {
  hwxsim::SpiFlashConfig part;
  part.bytes = bytes;
  part.identification = {{0x9F, 0, std::move(jedec)}};
  return part;
}

// Port 0 of the card, opened through the real module 3; register accesses
// are left out of the operation log.
class MerxFlashTest : public cardtest::ModuleCardTest {
 protected:
  void Build(const hwxsim::T312Config& config = {}) {
    MuteRegisterAccesses();
    ModuleCardTest::Build(config);
  }
  void Open(UINT32 flags = kInitFlags) { handle_ = ModuleCardTest::Open(0, flags); }

  const HWX_FLASH_INFORMATION& info() const { return handle_->FlashInfo; }
  hwxsim::SpiFlash& flash() { return *model_->flash(); }
  UINT32 Fla() { return model_->registers(0).Peek(kFla); }

  // The mapped window's bytes [offset, offset + count).
  std::vector<uint8_t> WindowBytes(UINT32 offset, UINT32 count) {
    std::vector<uint8_t> bytes(count);
    const auto* window = static_cast<volatile UINT8*>(info().MappedFlashAddress);
    for (UINT32 i = 0; i < count; ++i) bytes[i] = HwxReadRegister8(window + offset + i);
    return bytes;
  }

  std::vector<hwxsim::Operation> Log(hwxsim::OperationKind kind) {
    return machine_.log().Select(kind, "nic0");
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

}  // namespace merxflash
