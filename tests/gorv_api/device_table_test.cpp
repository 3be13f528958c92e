// The device-ID list: every ID's MAC type, the counts per type, the groups
// that later code singles out, and agreement with the simulated controllers.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string_view>
#include <vector>

#include "hwxsim/tavi.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_devices.h"

namespace gorv_device_table_test {

// Device IDs per MAC type, gorv_undefined first.
constexpr std::array<UINT32, gorv_num_macs> kIdsPerType = {0, 1,  2, 4, 5,  2, 3, 3,  7,  3, 4, 2,
                                                           1, 12, 4, 3, 3,  1, 4, 8,  12, 6, 6, 2,
                                                           8, 9,  7, 9, 13, 8, 4, 10, 3,  2, 2};

// The simulated generation of each MAC type from gorv_T103 to gorv_t127.
constexpr std::array<std::string_view, gorv_t127> kGenerationOfType = {
    "T103",    "T104",       "T105", "T101",       "T106", "T106 rev 3", "T107", "T107 rev 3",
    "T102",    "T102 rev 2", "T108", "T108 rev 2", "T111", "T112",       "T113", "T114",
    "T115",    "T130",       "jsh4", "jsh5",       "jsh6", "vnq",        "vnq7", "vnq_wkr",
    "vnq_wks", "T121",       "T122", "T123",       "t124", "t125",       "t126", "t127"};

// A zeroed record with nothing but the device ID: finding the MAC type needs no card and no mapped
// registers.
gorv_hw RecordOf(UINT16 device) {
  gorv_hw hw{};
  hw.device_id = device;
  return hw;
}

// Checks the list against the lookup and against a separate tally, so an ID that is added, dropped
// or moved to another type also needs its count changed in kIdsPerType.
TEST(GorvDeviceTable, EveryIdMapsToItsTypeInTheCountsOfTheFamily) {
  std::array<UINT32, gorv_num_macs> counts{};
  for (const gorv_device& device : gorv_device_list) {
    gorv_hw hw = RecordOf(device.device_id);
    // Stops at the first ID the lookup refuses, as its type would stay undefined and spoil the
    // counts.
    ASSERT_EQ(gorv_set_mac_type(&hw), GORV_OK) << std::hex << device.device_id;
    EXPECT_EQ(hw.mac.type, device.mac_type) << std::hex << device.device_id;
    // The MAC type is the index, so kIdsPerType has to follow the order of the enumeration. The
    // checked access throws on a type beyond the array.
    ++counts.at(hw.mac.type);
  }
  EXPECT_EQ(counts, kIdsPerType);
}

TEST(GorvDeviceTable, TheSimulatedControllersAgreeOnEveryGeneration) {
  for (const gorv_device& device : gorv_device_list) {
    const hwxsim::TaviGeneration* generation = hwxsim::FindTaviGeneration(device.device_id);
    // Relies on the order of the enumeration: gorv_vfadapt and the types after it are the virtual
    // functions, for which the simulator must know no generation.
    if (device.mac_type >= gorv_vfadapt) {
      // The virtual functions are no controller of their own.
      EXPECT_EQ(generation, nullptr) << std::hex << device.device_id;
      continue;
    }
    ASSERT_NE(generation, nullptr) << std::hex << device.device_id;
    // The names begin with gorv_T103, whose value is 1 because gorv_undefined takes 0, hence the
    // minus one: gorv_T103 reads entry 0. An undefined type would fall outside the array and
    // throw.
    EXPECT_EQ(generation->name, kGenerationOfType.at(device.mac_type - 1))
        << std::hex << device.device_id;
  }
}

// A group is told either by its media type or by a flag. A flag other than 0 decides alone, and
// the media field is then not looked at.
struct GroupCase {
  const char* name;
  std::vector<UINT16> ids;
  std::vector<gorv_mac_type> types;  // the types its IDs lie in
  gorv_media_type media;             // unknown: a flag group
  UINT32 flag;
};

TEST(GorvDeviceTable, EveryGroupLiesInItsTypesAndNoOtherIdCarriesIt) {
  const std::vector<GroupCase> cases = {
      {"fiber",
       {0x1901, 0x1903, 0x1905, 0x1909, 0x1911, 0x1913, 0x1919, 0x1921, 0x1A03, 0x1A04, 0x1A05,
        0x1A11, 0x1A12},
       {gorv_T103, gorv_T104, gorv_T105, gorv_T101, gorv_T106, gorv_T106_rev_3, gorv_T107,
        gorv_T107_rev_3, gorv_T111, gorv_T112},
       gorv_media_type_fiber,
       0},
      {"SerDes",
       {0x1922, 0x1923, 0x1A06, 0x1A07, 0x1A09, 0x1A13, 0x1A33},
       {gorv_T107_rev_3, gorv_T111, gorv_T112, gorv_t130lan},
       gorv_media_type_internal_serdes,
       0},
      {"CTRL_EXT bit 17",
       {0x1924, 0x1925},
       {gorv_T107_rev_3},
       gorv_media_type_unknown,
       GORV_DEVICE_CTRL_EXT_BIT17},
      {"FPGA boards",
       {0x1A0B, 0x1C24, 0x1C25, 0x1B06, 0x1B18, 0x1B2C, 0x1B37, 0x1B41, 0x1B58},
       {gorv_T111, gorv_jsh6lan, gorv_T121, gorv_T122, gorv_T123, gorv_t124, gorv_t125, gorv_t126},
       gorv_media_type_unknown,
       GORV_DEVICE_FPGA},
      {"LAN enabled by 0x0028",
       {0x1C00, 0x1C01},
       {gorv_jsh4lan},
       gorv_media_type_unknown,
       GORV_DEVICE_LAN_ENABLE_0028},
      {"PHY tuning", {0x1C34}, {gorv_vnqlan}, gorv_media_type_unknown, GORV_DEVICE_PHY_TUNING},
      {"low power",
       {0x1C44, 0x1C45, 0x1C46, 0x1C47},
       {gorv_vnq_wkr},
       gorv_media_type_unknown,
       GORV_DEVICE_LOW_POWER},
      {"SGMII reset without flush",
       {0x1B25},
       {gorv_T123},
       gorv_media_type_unknown,
       GORV_DEVICE_SGMII_RESET_NO_FLUSH},
  };
  // Walks the whole device list for each group, so both a listed ID that lacks the mark and an
  // unlisted one that has it fail.
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const gorv_device& device : gorv_device_list) {
      const bool listed = std::find(c.ids.begin(), c.ids.end(), device.device_id) != c.ids.end();
      // For the fiber group the flag is 0, so 0x1901 must have fiber as its media. For the FPGA
      // group the flag bit is tested, and other flags on the same device do not matter.
      const bool carries = c.flag != 0 ? (device.flags & c.flag) != 0 : device.media == c.media;
      EXPECT_EQ(carries, listed) << std::hex << device.device_id;
      if (listed) {
        // Only asks that the ID's type is among those named for the group, not that each named
        // type has an ID.
        EXPECT_NE(std::find(c.types.begin(), c.types.end(), device.mac_type), c.types.end())
            << std::hex << device.device_id;
      }
    }
  }
}

TEST(GorvDeviceTable, UnknownIdsAnswerMacErrorAndKeepTheType) {
  // The two ends of the 16-bit range and two gaps: 0x1900 lies just below the listed 0x1901, and
  // 0x1B19 just above 0x1B18.
  for (const UINT16 device : {UINT16{0x0000}, UINT16{0x1900}, UINT16{0x1B19}, UINT16{0xFFFF}}) {
    gorv_hw hw = RecordOf(device);
    // Set beforehand to a real type, so that a lookup that reset it on failure would be noticed. A
    // caller must go by the answer, since the old type remains.
    hw.mac.type = gorv_T123;
    EXPECT_EQ(gorv_set_mac_type(&hw), GORV_ERR_MAC) << std::hex << device;
    EXPECT_EQ(hw.mac.type, gorv_T123);
    // An unknown ID gives a null pointer, so the result has to be tested before use.
    EXPECT_EQ(gorv_find_device(device), nullptr);
  }
}

}  // namespace gorv_device_table_test
