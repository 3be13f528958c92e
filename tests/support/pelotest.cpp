/*
 * Sets up simulated 10/100 cards and opens adapters on them. Build must run before Open, because
 * it places the cards on the machine and only then starts the library.
 */
#include "pelotest.h"

#include <gtest/gtest.h>

#include <string>

namespace pelotest {

constexpr UINT32 kFirstBus = 2;

// Runs before the base destructor shuts the library down, so the adapters go while it is still up.
PeloTest::~PeloTest() { platformtest::ReleaseAdapters(); }

void PeloTest::Build(const std::vector<hwxsim::FastEthernetConfig>& configs,
                     HWX_OS_INIT_OPTIONS options) {
  for (size_t index = 0; index < configs.size(); ++index) {
    // Index 1, for example, becomes "lan1" on bus 3, which Location(1) finds again.
    hwxsim::Card& card = hwxsim::AddFastEthernetCard(
        machine_, "lan" + std::to_string(index),
        {.bus = static_cast<uint8_t>(kFirstBus + index)}, configs[index]);
    cards_.push_back(&card);
    models_.push_back(&card.model<hwxsim::FastEthernetModel>());
  }
  // With a driver wanted, it has to be loaded and its node made before the library starts.
  if (options.DriverlessMode == 0) {
    machine_.kernelDriver().Install();
    machine_.kernelDriver().Load();
    machine_.kernelDriver().MakeNode();
  }
  ASSERT_EQ(HwxInitializeOsEx(options), HWX_STATUS_SUCCESS);
}

HWX_DEVICE_LOCATION PeloTest::Location(UINT32 card) {
  HWX_DEVICE_LOCATION location{};
  location.Pci.Bus = kFirstBus + card;
  return location;
}

HWX_ADAPTER_HANDLE PeloTest::Open(UINT32 card, UINT32 flags) {
  HWX_ADAPTER_HANDLE handle = nullptr;
  const HWX_STATUS status = HwxInitializeAdapter(Location(card), nullptr, &handle, flags);
  EXPECT_EQ(status, HWX_STATUS_SUCCESS);
  return status == HWX_STATUS_SUCCESS ? handle : nullptr;
}

hwxsim::PciFunction& PeloTest::function(UINT32 card) { return *cards_.at(card)->function(0); }

}  // namespace pelotest
