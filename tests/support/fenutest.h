// A machine with simulated 100G FPGA cards ("nic7", "nic8", ... at buses 7,
// 8, ..., a PF per function) served by the real module 7, with the kernel
// support driver loaded (the control queues live in its DMA memory); an
// adapter of the current card opened with Open().
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hwx/hwx.h"
#include "hwxsim/fpga100g.h"
#include "module7/fenu_i.h"
#include "platformtest.h"

namespace fenutest {

constexpr UINT32 kBus = 7;
constexpr uint64_t kMillisecond = 1000000;  // virtual nanoseconds
// Every init flag the family reads: the admin queue, shadow RAM, flash and
// transmit/receive.
constexpr UINT32 kAllFlags = 0xF0000000;
constexpr UINT32 kToolFlags = platformtest::kToolFlags;

inline HWX_DEVICE_LOCATION Location(UINT32 function = 0, UINT32 bus = kBus) {
  HWX_DEVICE_LOCATION location{};
  location.Pci.Bus = bus;
  location.Pci.Function = function;
  return location;
}

// An NVM command's module pointer, byte length and offset, and whether it
// is the last of its sequence.
struct NvmCommand {
  uint32_t pointer;
  uint32_t length;
  uint32_t offset;
  bool last;
  bool operator==(const NvmCommand&) const = default;
};

class FenuTest : public platformtest::PlatformTest {
 protected:
  ~FenuTest() override { platformtest::ReleaseAdapters(); }

  // Adds a card per configuration, from bus 7 on, and starts the library
  // with the kernel support driver; the first card is the current one.
  void BuildCards(const std::vector<hwxsim::Fpga100gConfig>& configs) {
    for (size_t index = 0; index < configs.size(); ++index) {
      const auto bus = static_cast<uint8_t>(kBus + index);
      cards_.push_back(&hwxsim::AddFpga100gCard(machine_, "nic" + std::to_string(bus),
                                                {.bus = bus}, configs[index]));
    }
    machine_.kernelDriver().Install();
    machine_.kernelDriver().Load();
    machine_.kernelDriver().MakeNode();
    ASSERT_EQ(HwxInitializeOsEx({0, 0, 0}), HWX_STATUS_SUCCESS);
    Select(0);
  }
  void Build(const hwxsim::Fpga100gConfig& config = {}) { BuildCards({config}); }
  // Makes a card the current one.
  void Select(size_t card) {
    card_ = cards_.at(card);
    model_ = &card_->model<hwxsim::Fpga100gModel>();
    bus_ = static_cast<UINT32>(kBus + card);
  }
  // The current card's function, initialised with the flags; null (and the
  // test failed) when that fails.
  HWX_ADAPTER_HANDLE Open(UINT32 flags = kToolFlags, UINT32 function = 0) {
    HWX_ADAPTER_HANDLE handle = nullptr;
    const HWX_STATUS status =
        HwxInitializeAdapter(Location(function, bus_), nullptr, &handle, flags);
    EXPECT_EQ(status, HWX_STATUS_SUCCESS);
    return status == HWX_STATUS_SUCCESS ? handle : nullptr;
  }
  static HWX_FENU_INTERFACE& fenu(HWX_ADAPTER_HANDLE handle) { return *_HwxFenuInterface(handle); }
  static fenu_hw& hw(HWX_ADAPTER_HANDLE handle) { return *_HwxFenuHw(handle); }
  // A function's register as the current card holds it (no access counted).
  uint32_t Peek(uint64_t offset, uint8_t function = 0) {
    return model_->registers(function).Peek(offset);
  }
  // A register as a read of it answers (also what the card computes).
  uint32_t Read(uint64_t offset, uint8_t function = 0) {
    return model_->HandleRead(*card_->function(function), 0, offset, 4);
  }
  void Poke(uint64_t offset, uint32_t value, uint8_t function = 0) {
    model_->registers(function).Poke(offset, value);
  }
  // Bytes laid straight into the current card's flash, as a fixture sets
  // it up.
  void PatchFlash(uint32_t at, std::span<const uint8_t> bytes) {
    std::vector<uint8_t> flash = FlashBytes(0, static_cast<uint32_t>(model_->flash().bytes().size()));
    std::copy(bytes.begin(), bytes.end(), flash.begin() + at);
    model_->flash().Load(flash);
  }
  std::vector<uint8_t> FlashBytes(uint32_t at, uint32_t bytes) const {
    const std::span<const uint8_t> flash = model_->flash().bytes().subspan(at, bytes);
    return {flash.begin(), flash.end()};
  }
  void Advance(uint64_t nanoseconds) { machine_.clock().Advance(nanoseconds); }
  uint64_t Now() { return machine_.clock().Now(); }

  hwxsim::Card* card_ = nullptr;
  hwxsim::Fpga100gModel* model_ = nullptr;

 private:
  std::vector<hwxsim::Card*> cards_;
  UINT32 bus_ = kBus;
};

}  // namespace fenutest
