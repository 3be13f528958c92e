// Switch-host cards whose flash parts and contents a test chooses (card i at
// bus 6, device i), opened with the flash flag, and what their SPI controllers
// were asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../brask_adapter/brasktest.h"
#include "hwxsim/switchhostspi.h"

namespace braskflash {

using hwxsim::SwitchHostFlashConfig;
using Part = hwxsim::SwitchHostFlashConfig::Part;

// BAR 4 byte offsets of the SPI registers.
constexpr uint64_t kBsmLow = 0x442 * 4;
constexpr uint64_t kBsmHigh = 0x443 * 4;
constexpr uint64_t kLock = 0x800 * 4;
constexpr uint64_t kHeader = 0xC28 * 4;
constexpr uint32_t kPageSizeCommand = 0x3D2A80A6;
constexpr uint8_t kBus = 6;

inline SwitchHostFlashConfig Flash(Part part, uint32_t pageBytes = 512,
                                   std::vector<uint8_t> image = {}) {
  return {.part = part, .pageBytes = pageBytes, .sectorProtection = false, .image = std::move(image)};
}

class FlashTest : public brasktest::BraskTest {
 protected:
  // Adds one card a flash (the switch's agent holding card i's lock for
  // lockAgents[i] nanoseconds) and starts the library.
  void Cards(const std::vector<SwitchHostFlashConfig>& flashes,
             const std::vector<uint64_t>& lockAgents = {},
             std::vector<hwxsim::SwitchHostFunction> functions = {{}}) {
    for (size_t index = 0; index < flashes.size(); ++index) {
      hwxsim::SwitchHostConfig config;
      config.functions = functions;
      config.flash = flashes[index];
      config.lockAgentNanoseconds = index < lockAgents.size() ? lockAgents[index] : 0;
      const auto device = static_cast<uint8_t>(index);
      hwxsim::Card& card =
          hwxsim::AddSwitchHostCard(machine_, "sw" + std::to_string(index), {0, kBus, device, 0}, config);
      models_.push_back(&card.model<hwxsim::SwitchHostModel>());
    }
    HWX_OS_INIT_OPTIONS options = {1, 0, 0};
    ASSERT_EQ(HwxInitializeOsEx(options), HWX_STATUS_SUCCESS);
  }
  HWX_ADAPTER_HANDLE OpenCard(size_t index, UINT32 function = 0) {
    HWX_ADAPTER_HANDLE handle = nullptr;
    HWX_DEVICE_LOCATION location = brasktest::Location(kBus, function);
    location.Pci.Device = static_cast<UINT32>(index);
    EXPECT_EQ(HwxInitializeAdapter(location, nullptr, &handle, brasktest::kNvmFlags),
              HWX_STATUS_SUCCESS);
    return handle;
  }
  hwxsim::SwitchHostSpi& Spi(size_t index = 0) { return models_[index]->spi(); }
  std::vector<uint8_t> Bytes(size_t index, uint32_t from, uint32_t count) {
    const auto bytes = Spi(index).bytes().subspan(from, count);
    return {bytes.begin(), bytes.end()};
  }
  // Values written to a BAR 4 register of a card, in order.
  std::vector<uint64_t> Written(size_t index, uint64_t offset) {
    std::vector<uint64_t> values;
    const std::string device = "sw" + std::to_string(index);
    for (const hwxsim::Operation& op : machine_.log().Select("mmio-write", device))
      if (op.bar == 4 && op.address == offset) values.push_back(op.value);
    return values;
  }
  size_t Logged(hwxsim::OperationKind kind, size_t index) {
    return machine_.log().Select(kind, "sw" + std::to_string(index)).size();
  }
  // Ownership given back, chip select released, the controller off.
  void ExpectReleased(HWX_ADAPTER_HANDLE handle, size_t index) {
    EXPECT_FALSE(Spi(index).hostHoldsLock());
    EXPECT_FALSE(Spi(index).selected());
    EXPECT_FALSE(handle->FlashInfo.FlashReadOwnership || handle->FlashInfo.FlashWriteOwnership);
    UINT32 control = 0;
    EXPECT_EQ(HwxReadMacRegister32(handle, 0x80000C29, &control), HWX_STATUS_SUCCESS);
    EXPECT_EQ(control & 0x400u, 0u) << "controller left enabled";
  }

  std::vector<hwxsim::SwitchHostModel*> models_;
};

}  // namespace braskflash
