// A machine with a simulated T601 card ("nic6" at 0000:06:00, both ports)
// served by the real module 4, the library started driverless unless a test
// says otherwise; a port opened with Open().
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hwx/hwx.h"
#include "hwxsim/t601.h"
#include "module4/prav_binding.h"
#include "platformtest.h"

namespace pravtest {

constexpr UINT32 kBus = 6;
constexpr uint64_t kMillisecond = 1000000;  // virtual nanoseconds

inline HWX_DEVICE_LOCATION Port(UINT32 port, UINT32 bus = kBus) {
  HWX_DEVICE_LOCATION location{};
  location.Pci.Bus = bus;
  location.Pci.Function = port;
  return location;
}

// An EEPROM whose word 0 is all ones: a blank NVM.
inline hwxsim::T601Config BlankCard() {
  hwxsim::T601Config config;
  config.eeprom.assign(hwxsim::T601Model::kEepromWords, 0xFFFF);
  return config;
}

// A card whose ports have the PHY kind at the addresses.
inline hwxsim::T601Config CardWithPhys(uint8_t kind, uint8_t address0 = 0, uint8_t address1 = 0) {
  hwxsim::T601Config config;
  config.chain.phys = {hwxsim::T601Phy{kind, address0}, hwxsim::T601Phy{kind, address1}};
  return config;
}

class PravTest : public platformtest::PlatformTest {
 protected:
  ~PravTest() override { platformtest::ReleaseAdapters(); }

  // Adds the card at 0000:06:00 and starts the library.
  void Build(const hwxsim::T601Config& config = {}, HWX_OS_INIT_OPTIONS options = {1, 0, 0}) {
    model_ = &AddCard(kBus, config);
    card_ = machine_.FindCard("nic" + std::to_string(kBus));
    ASSERT_EQ(HwxInitializeOsEx(options), HWX_STATUS_SUCCESS);
  }
  // Another card ("nic<bus>") on its own bus, for tables of cases that
  // start the library once.
  hwxsim::T601Model& AddCard(UINT32 bus, const hwxsim::T601Config& config = {}) {
    return hwxsim::AddT601Card(machine_, "nic" + std::to_string(bus),
                               {0, static_cast<uint8_t>(bus), 0, 0}, config)
        .model<hwxsim::T601Model>();
  }
  // An adapter of the port; null (and the test failed) when initialisation
  // fails.
  HWX_ADAPTER_HANDLE Open(UINT32 port = 0, UINT32 flags = platformtest::kToolFlags,
                          UINT32 bus = kBus) {
    HWX_ADAPTER_HANDLE handle = nullptr;
    const HWX_STATUS status = HwxInitializeAdapter(Port(port, bus), nullptr, &handle, flags);
    EXPECT_EQ(status, HWX_STATUS_SUCCESS);
    return status == HWX_STATUS_SUCCESS ? handle : nullptr;
  }
  // The card's indexed register, as the card holds it.
  uint32_t Indexed(uint32_t reg) { return model_->indexed().Peek(reg); }
  void Advance(uint64_t nanoseconds) { machine_.clock().Advance(nanoseconds); }

  hwxsim::Card* card_ = nullptr;
  hwxsim::T601Model* model_ = nullptr;
};

// Cards whose queues start builds: the kernel driver (the queues need DMA
// memory) and a programmed flash (a blank NVM builds no queues).
class PravTrafficTest : public PravTest {
 protected:
  // Cards on buses 6 on; model_ is the first.
  void Cards(UINT32 count = 1) {
    hwxsim::T601Config config;
    config.flashImage = {0x55, 0xAA, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
    for (UINT32 bus = kBus; bus < kBus + count; ++bus) {
      hwxsim::T601Model& model = AddCard(bus, config);
      if (bus == kBus) model_ = &model;
    }
    machine_.kernelDriver().Install();
    ASSERT_EQ(HwxInitializeOsEx({0, 0, 0}), HWX_STATUS_SUCCESS);
  }
  // A port opened for traffic; not started.
  HWX_ADAPTER_HANDLE OpenForTraffic(UINT32 port = 0, UINT32 bus = kBus) {
    blocks_ = machine_.kernelDriver().blocks();
    return Open(port, platformtest::kToolFlags | HWX_INIT_FLAG_TXRX, bus);
  }
  // One card's port 0 started, its PHY in loopback.
  HWX_ADAPTER_HANDLE StartedInLoopback() {
    Cards();
    HWX_ADAPTER_HANDLE handle = OpenForTraffic();
    if (handle == nullptr) return nullptr;
    EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
    model_->phy(0)->Set(4, 0xC000, 0x4000);
    return handle;
  }
  hwxsim::T601Model& Model(UINT32 bus) {
    return machine_.FindCard("nic" + std::to_string(bus))->model<hwxsim::T601Model>();
  }
  // The operations (opcodes) the cards ran since the log was last cleared.
  std::vector<uint64_t> Operations() {
    std::vector<uint64_t> opcodes;
    for (const hwxsim::Operation& operation : machine_.log().Select("aq-command"))
      opcodes.push_back(operation.address);
    return opcodes;
  }
  // The doorbell writes since the log was last cleared.
  std::vector<uint64_t> Doorbells() {
    std::vector<uint64_t> values;
    for (const hwxsim::Operation& operation : machine_.log().Select("mmio-write"))
      if (operation.address == 0x40) values.push_back(operation.value);
    return values;
  }
  uint64_t Now() { return machine_.clock().Now(); }
  // DMA blocks the driver holds beyond those before the last OpenForTraffic.
  size_t BlocksSinceOpen() { return machine_.kernelDriver().blocks() - blocks_; }

  size_t blocks_ = 0;
};

}  // namespace pravtest
