// A machine with a simulated T601 card ("nic6" at 0000:06:00, both ports)
// served by the real module 4, the library started driverless unless a test
// says otherwise; a port opened with Open().
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

}  // namespace pravtest
