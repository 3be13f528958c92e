// Simulated 1G cards served by the real module 0: each card at its own bus
// (0000:<bus>:00), the library started driverless or with the kernel support
// driver (which full initialisation, configuration writes and the register
// window need), and the card's side of what the library did: register
// writes, MDIC commands and the virtual clock.
#pragma once

#include <cstdint>
#include <vector>

#include "adapters_i.h"
#include "hwx/hwx.h"
#include "hwxsim/machine.h"
#include "hwxsim/tavi.h"
#include "hwxsim/taviaccess.h"
#include "module0/tavi_i.h"
#include "platformtest.h"

namespace taviadaptertest {

// The update tool's flags: NVM access and flash identification.
constexpr UINT32 kToolFlags = HWX_TAVI_INIT_FLAG_NVM | HWX_TAVI_INIT_FLAG_FLASH;

// One device ID of every simulated generation, with the library MAC type.
struct Generation {
  UINT16 device;
  HWX_MAC_TYPE type;
};
inline constexpr Generation kGenerations[] = {
    {0x1901, HWX_MAC_TYPE_TAVI_T103}, {0x1902, HWX_MAC_TYPE_TAVI_T104},
    {0x1904, HWX_MAC_TYPE_TAVI_T105}, {0x1908, HWX_MAC_TYPE_TAVI_T101},
    {0x1910, HWX_MAC_TYPE_TAVI_T106}, {0x1912, HWX_MAC_TYPE_TAVI_T106},
    {0x1918, HWX_MAC_TYPE_TAVI_T106}, {0x1920, HWX_MAC_TYPE_TAVI_T106},
    {0x1930, HWX_MAC_TYPE_TAVI_T102}, {0x1933, HWX_MAC_TYPE_TAVI_T102},
    {0x1938, HWX_MAC_TYPE_TAVI_T108}, {0x193A, HWX_MAC_TYPE_TAVI_T108},
    {0x1A00, HWX_MAC_TYPE_TAVI_T111}, {0x1A10, HWX_MAC_TYPE_TAVI_T111},
    {0x1A18, HWX_MAC_TYPE_TAVI_T113}, {0x1A1C, HWX_MAC_TYPE_TAVI_T114},
    {0x1A1F, HWX_MAC_TYPE_TAVI_T114}, {0x1A30, HWX_MAC_TYPE_TAVI_T130},
    {0x1C00, HWX_MAC_TYPE_TAVI_JSH4}, {0x1C10, HWX_MAC_TYPE_TAVI_JSH5},
    {0x1C20, HWX_MAC_TYPE_TAVI_JSH6}, {0x1C30, HWX_MAC_TYPE_TAVI_VNQ},
    {0x1C38, HWX_MAC_TYPE_TAVI_VNQ7}, {0x1C40, HWX_MAC_TYPE_TAVI_VNQ_WKR},
    {0x1C50, HWX_MAC_TYPE_TAVI_VNQ_WKS}, {0x1B00, HWX_MAC_TYPE_TAVI_T121},
    {0x1B10, HWX_MAC_TYPE_TAVI_T122}, {0x1B20, HWX_MAC_TYPE_TAVI_T123},
    {0x1B30, HWX_MAC_TYPE_TAVI_T124}, {0x1B40, HWX_MAC_TYPE_TAVI_T125},
    {0x1B50, HWX_MAC_TYPE_TAVI_T126}, {0x1B5C, HWX_MAC_TYPE_TAVI_T127},
    // The two IDs the library types as another.
    {0x1C1F, HWX_MAC_TYPE_TAVI_JSH5}, {0x1B07, HWX_MAC_TYPE_TAVI_T121},
};

inline HWX_DEVICE_LOCATION Location(UINT32 bus, UINT32 port = 0) {
  HWX_DEVICE_LOCATION location{};
  location.Pci.Bus = bus;
  location.Pci.Function = port;
  return location;
}

// An MDIC write as the card took it: PHY register and data.
struct PhyWrite {
  uint32_t reg;
  uint16_t data;
  bool operator==(const PhyWrite&) const = default;
};

class TaviAdapterTest : public platformtest::PlatformTest {
 protected:
  ~TaviAdapterTest() override { platformtest::ReleaseAdapters(); }

  // Adds a card of the device at the bus (its other settings from config).
  hwxsim::Card& AddCard(UINT16 device, UINT32 bus = 3, hwxsim::TaviConfig config = {});
  // Starts the library.
  void Start(bool withDriver = false);
  // A card at bus 3 and the library started.
  hwxsim::TaviModel& Build(UINT16 device, bool withDriver = false, hwxsim::TaviConfig config = {});

  HWX_STATUS Initialize(UINT32 bus, UINT32 flags, HWX_ADAPTER_HANDLE* handle, UINT32 port = 0) {
    return HwxInitializeAdapter(Location(bus, port), nullptr, handle, flags);
  }
  // An adapter of the card at bus 3 (the test fails when that fails).
  HWX_ADAPTER_HANDLE Open(UINT32 flags = kToolFlags, UINT32 port = 0);

  static HWX_ADAPTER_STRUCTURE& Adapter(HWX_ADAPTER_HANDLE handle) {
    return *_HwxHandleToStructurePtr(handle);
  }
  static gorv_hw& Shared(HWX_ADAPTER_HANDLE handle) { return *_HwxTaviSharedCode(handle); }

  // A register of the card's port on the card's side.
  uint32_t CardRead(uint64_t offset, uint8_t port = 0);
  void CardWrite(uint64_t offset, uint32_t value, uint8_t port = 0);
  // The register writes to BAR 0 at the offset, in order.
  std::vector<uint32_t> WritesTo(uint64_t offset, uint8_t port = 0);
  // The PHY writes through MDIC since the log was cleared.
  std::vector<PhyWrite> PhyWrites();
  // Virtual milliseconds since the machine started.
  uint64_t Milliseconds() { return machine_.clock().Now() / 1000000; }

  hwxsim::TaviModel* model_ = nullptr;
  hwxsim::Card* card_ = nullptr;
};

}  // namespace taviadaptertest
