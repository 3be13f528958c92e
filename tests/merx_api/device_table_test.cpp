// The family's device-ID list: unique IDs of our own range, and the counts
// per MAC type, per media role and per flag that the shared code relies on.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "module3/merx_devices.h"

namespace {

// std::set::insert reports false in its second member when the value is already there, so the
// later of two entries with the same ID fails and is printed in hex.
TEST(MerxDeviceList, IdsAreUniqueAndOurOwn) {
  std::set<UINT16> seen;
  for (const merx_device& device : merx_device_list) {
    EXPECT_TRUE(seen.insert(device.device_id).second) << std::hex << device.device_id;
    // Our range; clear of the chipset, embedded and OEM IDs of the library.
    EXPECT_GE(device.device_id, 0x7300) << std::hex << device.device_id;
    // Both bounds are inclusive. An entry outside 0x7300 to 0x74FF fails even when its ID is
    // unique.
    EXPECT_LE(device.device_id, 0x74FF) << std::hex << device.device_id;
    // The type must lie strictly between the two marker values. merx_device_mac_type answers
    // merx_mac_unknown for an ID that is not listed, so an entry with that type could not be told
    // from a missing one.
    EXPECT_GT(device.mac_type, merx_mac_unknown);
    EXPECT_LT(device.mac_type, merx_num_macs);
  }
}

TEST(MerxDeviceList, CountsPerMacType) {
  std::map<merx_mac_type, int> counts;
  // operator[] starts a new key at zero, so only types that occur in the list get a key. Comparing
  // whole maps then catches a missing type and an unexpected one as well as a wrong count.
  for (const merx_device& device : merx_device_list) ++counts[device.mac_type];
  // The counts add up to 72 entries. Adding or removing a device means changing its type's number
  // here, and for T311EB and T312EB also the media counts below.
  const std::map<merx_mac_type, int> expected = {
      {merx_mac_T311EB, 12},   {merx_mac_T312EB, 20},     {merx_mac_T312_vf, 2},
      {merx_mac_T314, 5},      {merx_mac_T314_vf, 2},     {merx_mac_T315, 4},
      {merx_mac_T315_vf, 2},   {merx_mac_T315EM_x, 7},    {merx_mac_T315EM_x_vf, 2},
      {merx_mac_T315EM_a, 14}, {merx_mac_T315EM_a_vf, 2},
  };
  EXPECT_EQ(counts, expected);
}

// Counts the entries of one MAC type per media role. A role without an entry gets no key, so the
// expected maps must leave it out instead of listing it with zero.
std::map<merx_media_type, int> MediaCounts(merx_mac_type type) {
  std::map<merx_media_type, int> counts;
  for (const merx_device& device : merx_device_list)
    if (device.mac_type == type) ++counts[device.media];
  return counts;
}

TEST(MerxDeviceList, MediaRolesOfTheGenerationsThatKeyOnThem) {
  // The roles add up to 7 + 1 + 2 + 7 + 1 + 1 + 1 = 20, the T312EB count in the test above.
  const std::map<merx_media_type, int> t312 = {
      {merx_media_type_backplane, 7},   {merx_media_type_cx4, 1},
      {merx_media_type_copper, 2},      {merx_media_type_fiber, 7},
      {merx_media_type_fiber_lco, 1},   {merx_media_type_fiber_qsfp, 1},
      {merx_media_type_fiber_fixed, 1},
  };
  EXPECT_EQ(MediaCounts(merx_mac_T312EB), t312);
  // Here 2 + 6 + 2 + 2 = 12, again the count for the type.
  const std::map<merx_media_type, int> t311 = {
      {merx_media_type_backplane, 2},
      {merx_media_type_fiber, 6},
      {merx_media_type_copper, 2},
      {merx_media_type_cx4, 2},
  };
  EXPECT_EQ(MediaCounts(merx_mac_T311EB), t311);

  // The IDs the T312 code names: the card, its FPGA board among the fibre
  // boards, the QSFP board and the fixed-speed fibre board.
  EXPECT_EQ(merx_device_media(HWX_T312_SFP_DEVICE_ID), merx_media_type_fiber);
  EXPECT_EQ(merx_device_media(HWX_T312_FPGA_DEVICE_ID), merx_media_type_fiber);
  EXPECT_EQ(merx_device_media(HWX_T312_QSFP_DEVICE_ID), merx_media_type_fiber_qsfp);
  EXPECT_EQ(merx_device_media(HWX_T312_FIXED_FIBER_DEVICE_ID), merx_media_type_fiber_fixed);
  for (UINT16 id : {HWX_T312_SFP_DEVICE_ID, HWX_T312_FPGA_DEVICE_ID, HWX_T312_QSFP_DEVICE_ID,
                    HWX_T312_FIXED_FIBER_DEVICE_ID})
    EXPECT_EQ(merx_device_mac_type(id), merx_mac_T312EB) << std::hex << id;
}

TEST(MerxDeviceList, FlagsSitOnTheEntriesTheyAreFor) {
  // One flag with the number of entries that carry it and the types and media those entries may
  // have.
  struct Case {
    merx_device_flags flag;
    int count;
    std::set<merx_mac_type> types;
    std::set<merx_media_type> media;  // empty: any
  };
  const Case cases[] = {
      {MERX_DEVICE_COPPER_FC_AUTONEG,
       12,
       {merx_mac_T312EB, merx_mac_T314, merx_mac_T315, merx_mac_T315EM_x, merx_mac_T315EM_a},
       {}},
      {MERX_DEVICE_FIXED_FIBER_NO_FC_AUTONEG, 4, {merx_mac_T315EM_a}, {merx_media_type_fiber}},
      {MERX_DEVICE_LINK_DOWN_SPEED_10M, 2, {merx_mac_T315EM_a}, {}},
      {MERX_DEVICE_INSTANCE_FROM_NVM, 1, {merx_mac_T315EM_a}, {}},
      {MERX_DEVICE_COPPER_OVERTEMP_CHECK, 1, {merx_mac_T312EB}, {merx_media_type_copper}},
      {MERX_DEVICE_NO_DA_INIT_SEQUENCE, 1, {merx_mac_T311EB}, {merx_media_type_fiber}},
  };
  for (const Case& c : cases) {
    int count = 0;
    for (const merx_device& device : merx_device_list) {
      // The flags are bits of one mask, so an entry with several flags is counted under each of
      // them.
      if ((device.flags & c.flag) == 0) continue;
      ++count;
      // This checks the entries against the set, not the set against the entries. That five
      // different types carry the copper flag is checked by the next test.
      EXPECT_TRUE(c.types.contains(device.mac_type)) << std::hex << device.device_id;
      if (!c.media.empty()) {
        EXPECT_TRUE(c.media.contains(device.media)) << std::hex << device.device_id;
      }
      // The lookup by ID has to agree with the flags read straight from the entry.
      EXPECT_TRUE(merx_device_has_flag(device.device_id, c.flag));
    }
    EXPECT_EQ(count, c.count) << "flag " << c.flag;
  }
}

TEST(MerxDeviceList, CopperFlowControlFlagCoversEveryCopperGenerationAndOnlyCopperBoards) {
  std::set<merx_mac_type> types;
  for (const merx_device& device : merx_device_list) {
    if ((device.flags & MERX_DEVICE_COPPER_FC_AUTONEG) == 0) continue;
    types.insert(device.mac_type);
    // Generations that key the media on the device ID mark copper boards only.
    if (device.media != merx_media_type_unknown) {
      // Entries with an unknown media role are passed over, since for them the list says nothing
      // about copper.
      EXPECT_EQ(device.media, merx_media_type_copper) << std::hex << device.device_id;
    }
  }
  // Five is the number of types listed for this flag in the test above.
  EXPECT_EQ(types.size(), 5u);
}

TEST(MerxDeviceList, UnknownIdsHaveNoTypeMediaOrFlags) {
  // 0x7300 and 0x73FF lie inside the family's range but have no entry, so being in range is not
  // enough to be known. Each helper must give its neutral answer when merx_find_device returns
  // null.
  for (UINT16 id : {UINT16{0}, UINT16{0x7300}, UINT16{0x73FF}, HWX_CHIPSET_LPC_BRIDGE_DEVICE_ID}) {
    EXPECT_EQ(merx_find_device(id), nullptr) << std::hex << id;
    EXPECT_EQ(merx_device_mac_type(id), merx_mac_unknown);
    EXPECT_EQ(merx_device_media(id), merx_media_type_unknown);
    EXPECT_FALSE(merx_device_has_flag(id, MERX_DEVICE_COPPER_FC_AUTONEG));
  }
}

}  // namespace
