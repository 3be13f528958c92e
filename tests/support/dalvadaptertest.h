// A machine with simulated 40G cards ("nic3", "nic4", ... at buses 3, 4, ...)
// served by the real module 5, with the kernel support driver loaded; an
// adapter of the current card opened with Open().
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "hwx/hwx.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"
#include "module5/dalv_i.h"
#include "platformtest.h"

namespace dalvtest {

constexpr UINT32 kFirstBus = 3;
constexpr uint64_t kMillisecond = 1000000;  // virtual nanoseconds
// The update tool's flags: EEPROM and flash through the tools queue.
constexpr UINT32 kToolFlags = 0x60000000;
// Every top flag: the library's own queue, NVM, flash and transmit/receive.
constexpr UINT32 kAllFlags = 0xF0000000;

inline HWX_DEVICE_LOCATION Location(UINT32 function = 0, UINT32 bus = kFirstBus) {
  HWX_DEVICE_LOCATION location{};
  location.Pci.Bus = bus;
  location.Pci.Function = function;
  return location;
}

class DalvAdapterTest : public platformtest::PlatformTest {
 protected:
  ~DalvAdapterTest() override { platformtest::ReleaseAdapters(); }

  // Adds a card per configuration, from bus 3 on, and starts the library
  // with the kernel support driver; the first card is the current one.
  void BuildCards(const std::vector<hwxsim::T401Config>& configs) {
    for (size_t index = 0; index < configs.size(); ++index) {
      const auto bus = static_cast<uint8_t>(kFirstBus + index);
      models_.push_back(&hwxsim::AddT401Card(machine_, "nic" + std::to_string(bus),
                                             {0, bus, 0, 0}, configs[index])
                             .model<hwxsim::T401Model>());
    }
    machine_.kernelDriver().Install();
    machine_.kernelDriver().Load();
    machine_.kernelDriver().MakeNode();
    ASSERT_EQ(HwxInitializeOsEx({0, 0, 0}), HWX_STATUS_SUCCESS);
    model_ = models_.front();
  }
  void Build(const hwxsim::T401Config& config = {}) { BuildCards({config}); }

  // The current card's PF initialised with the flags: the status, and the
  // handle in *handle (null on failure).
  HWX_STATUS Initialize(UINT32 flags, HWX_ADAPTER_HANDLE* handle, UINT32 pf = 0) {
    *handle = nullptr;
    return HwxInitializeAdapter(Location(pf), nullptr, handle, flags);
  }
  // Null (and the test failed) when the initialisation fails.
  HWX_ADAPTER_HANDLE Open(UINT32 flags = kToolFlags, UINT32 pf = 0) {
    HWX_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(Initialize(flags, &handle, pf), HWX_STATUS_SUCCESS);
    return handle;
  }
  // One card per case, each built from its case's `config`: a table's row
  // n runs on card n.
  template <typename Case, size_t N>
  void BuildBoards(const Case (&cases)[N]) {
    std::vector<hwxsim::T401Config> configs;
    for (const Case& c : cases) configs.push_back(c.config);
    BuildCards(configs);
  }
  // PF `pf` of card `card` (from bus 3 on), with the update tool's flags
  // unless others are given; null (and the test failed) when the
  // initialisation fails.
  HWX_ADAPTER_HANDLE OpenCard(size_t card, UINT32 flags = kToolFlags, UINT32 pf = 0) {
    HWX_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(HwxInitializeAdapter(Location(pf, kFirstBus + static_cast<UINT32>(card)), nullptr,
                                   &handle, flags),
              HWX_STATUS_SUCCESS);
    return handle;
  }
  // A copy of card `card`'s flash.
  std::vector<uint8_t> FlashOf(size_t card) {
    const auto bytes = models_.at(card)->flash().bytes();
    return {bytes.begin(), bytes.end()};
  }
  static HWX_DALV_INTERFACE& dalv(HWX_ADAPTER_HANDLE handle) { return *_HwxDalvInterface(handle); }
  static dalv_hw& hw(HWX_ADAPTER_HANDLE handle) { return *_HwxDalvHw(handle); }

  hwxsim::T401Model& model() { return *model_; }
  hwxsim::T401Model& model(size_t card) { return *models_.at(card); }
  hwxsim::T401Firmware& firmware() { return model_->firmware(); }
  uint32_t Peek(uint64_t offset, uint8_t pf = 0) { return model_->registers(pf).Peek(offset); }
  void Poke(uint64_t offset, uint32_t value, uint8_t pf = 0) {
    model_->registers(pf).Poke(offset, value);
  }
  void Advance(uint64_t nanoseconds) { machine_.clock().Advance(nanoseconds); }
  uint64_t Now() { return machine_.clock().Now(); }

  // Every opcode the card's firmware was sent on any of its queues.
  std::multiset<uint16_t> Opcodes() {
    std::multiset<uint16_t> opcodes;
    const auto add = [&](hwxsim::AdminQueue& queue) {
      for (const hwxsim::AdminCommandRecord& command : queue.commands())
        opcodes.insert(command.descriptor.opcode());
    };
    add(model_->toolsQueue());
    for (uint8_t pf = 0; pf < model_->functions(); ++pf) add(model_->adminQueue(pf));
    return opcodes;
  }

 private:
  std::vector<hwxsim::T401Model*> models_;
  hwxsim::T401Model* model_ = nullptr;
};

}  // namespace dalvtest
