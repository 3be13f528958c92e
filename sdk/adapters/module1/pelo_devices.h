// The 10/100 family's device table: the five stand-alone controllers, then
// the chipset LAN controllers generation by generation, all under the
// maker's vendor ID; generated from the ID plan in hwx/hwxids.h.
#pragma once

#include <array>
#include <numeric>

#include "hwx/hwxadapter.h"
#include "hwx/hwxids.h"
#include "module1/pelo_type.h"

constexpr UINT32 PELO_FIRST_CHIPSET_GENERATION = 2;
constexpr UINT32 PELO_DEVICE_COUNT =
    std::size(HWX_PELO_STANDALONE_DEVICE_IDS) +
    std::accumulate(std::begin(HWX_PELO_CHIPSET_DEVICE_COUNTS),
                    std::end(HWX_PELO_CHIPSET_DEVICE_COUNTS), 0u);

// A chipset generation's first device ID: 0x0F<generation>0.
constexpr UINT16 _HwxPeloFirstChipsetDeviceId(UINT32 generation) {
  return static_cast<UINT16>(HWX_PELO_FIRST_CHIPSET_DEVICE_ID +
                             (generation - PELO_FIRST_CHIPSET_GENERATION) * 0x10);
}

constexpr std::array<PELO_JSH_LOOKUP_TABLE_ENTRY, PELO_DEVICE_COUNT> _HwxPeloDeviceTable() {
  std::array<PELO_JSH_LOOKUP_TABLE_ENTRY, PELO_DEVICE_COUNT> table{};
  UINT32 row = 0;
  for (const UINT16 device : HWX_PELO_STANDALONE_DEVICE_IDS)
    table[row++] = {HWX_MAKER_VENDOR_ID, device, 0};
  UINT32 generation = PELO_FIRST_CHIPSET_GENERATION;
  for (const UINT8 count : HWX_PELO_CHIPSET_DEVICE_COUNTS) {
    for (UINT16 index = 0; index < count; ++index)
      table[row++] = {HWX_MAKER_VENDOR_ID,
                      static_cast<UINT16>(_HwxPeloFirstChipsetDeviceId(generation) + index),
                      generation};
    ++generation;
  }
  return table;
}

inline constexpr std::array<PELO_JSH_LOOKUP_TABLE_ENTRY, PELO_DEVICE_COUNT>
    Global_PeloJshLookupTable = _HwxPeloDeviceTable();

// The first row with the device ID (its vendor is not compared): TRUE and,
// when Entry is not NULL, the row; FALSE when no row has it.
BOOLEAN _HwxPeloLookupDeviceIdInfo(UINT16 DeviceId, PELO_JSH_LOOKUP_TABLE_ENTRY* Entry);

// The MAC type by the PCI identity: the chipset LAN controllers' type for
// a chipset row, else (a stand-alone row, or a device not listed) the base
// OR the revision.
HWX_MAC_TYPE _HwxPeloPciMacType(UINT16 DeviceId, UINT8 Revision);

// A mini-PCI combination card, known by its subsystem device ID alone.
constexpr BOOLEAN _HwxPeloIsMiniPciCombination(UINT16 SubsystemId) {
  return SubsystemId >= HWX_PELO_MINI_PCI_FIRST_SUBSYSTEM_ID &&
                 SubsystemId < HWX_PELO_MINI_PCI_FIRST_SUBSYSTEM_ID +
                                   HWX_PELO_MINI_PCI_SUBSYSTEM_COUNT
             ? TRUE
             : FALSE;
}
