/*
 * Puts a simulated T312 card on bus 3 of the test machine, starts the library and opens the card's
 * ports by their PCI location. Build has to run before Open, because Open needs both the card and
 * the started library. Handles still in the library's global table when a test ends are released
 * by the destructor.
 */
#include "merxadaptertest.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "device_i.h"
#include "linux/library/linuxlibraryos_i.h"

namespace merxadaptertest {

HWX_DEVICE_LOCATION Port(UINT32 port) {
  HWX_DEVICE_LOCATION location{};
  location.Pci.Bus = 3;
  location.Pci.Function = port;
  return location;
}

// Counts the records marked in use in the library's global mapping table, so the result covers all
// open adapters and not just one.
UINT32 MappingsInUse() {
  return static_cast<UINT32>(std::count_if(
      std::begin(Global_OsVariables.MappingTable), std::end(Global_OsVariables.MappingTable),
      [](const HWX_MEMORY_MAPPING& record) { return record.InUse != 0; }));
}

MerxAdapterTest::~MerxAdapterTest() {
  for (HWX_ADAPTER_HANDLE handle : Global_HwxAdapters)
    if (handle != nullptr) HwxReleaseAdapter(handle);
}

// The bus number 3 given here has to agree with the one in Port, or no location built there would
// find the card.
void MerxAdapterTest::Build(const hwxsim::T312Config& config) {
  card_ = &hwxsim::AddT312Card(machine_, "nic0", {0, 3, 0, 0}, config);
  ASSERT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
}

HWX_ADAPTER_HANDLE MerxAdapterTest::Open(UINT32 port, UINT32 flags) {
  HWX_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(HwxInitializeAdapter(Port(port), nullptr, &handle, flags), HWX_STATUS_SUCCESS);
  return handle;
}

}  // namespace merxadaptertest
