// The simulated card for module 3's flash tests: the real module initialises
// a port of a card built with the test's configuration.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "hwx/hwx.h"
#include "hwxsim/t312.h"
#include "platformtest.h"

namespace merxflash {

using namespace hwxsim::t312;

constexpr UINT32 kInitFlags = 0x60000000;  // EEPROM access and flash mapping, as the tool asks
constexpr UINT32 kEepromOnly = 0x20000000;
constexpr UINT32 kProtection = 0x1C;
constexpr uint16_t kT314Device = 0x7343;  // a T314 with the SFP+ port
constexpr UINT32 kFlashMask = 0x80000;    // the trace mask of the flash messages

inline HWX_DEVICE_LOCATION Port0() {
  HWX_DEVICE_LOCATION location{};
  location.Pci.Bus = 3;
  return location;
}

inline hwxsim::SpiFlashConfig PartWithJedec(uint32_t bytes, std::vector<uint8_t> jedec) {
  hwxsim::SpiFlashConfig part;
  part.bytes = bytes;
  part.identification = {{0x9F, 0, std::move(jedec)}};
  return part;
}

class MerxFlashTest : public platformtest::PlatformTest {
 protected:
  ~MerxFlashTest() override {
    if (handle_ != nullptr) HwxReleaseAdapter(handle_);
  }

  void Build(const hwxsim::T312Config& config = {}) {
    model_ =
        &hwxsim::AddT312Card(machine_, "nic0", {0, 3, 0, 0}, config).model<hwxsim::T312Model>();
    machine_.log().Mute("mmio-read");
    machine_.log().Mute("mmio-write");
    ASSERT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
  }
  void Open(UINT32 flags = kInitFlags) {
    ASSERT_EQ(HwxInitializeAdapter(Port0(), nullptr, &handle_, flags), HWX_STATUS_SUCCESS);
  }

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

  hwxsim::T312Model* model_ = nullptr;
  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

}  // namespace merxflash
