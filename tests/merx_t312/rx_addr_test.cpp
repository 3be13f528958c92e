// The receive filters on the card's port 0, through the T312's slots: the
// receive addresses and their pools, the unicast list with its overflow into
// promiscuous mode, the multicast table, the VLAN filter table and pool
// filters, the unicast hash table and anti-spoofing. The filter registers
// are plain storage of the simulated card; range failures write nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "module3/merx_rx_addr.h"
#include "t312test.h"

namespace {

using Mac = std::array<UINT8, 6>;

// In entry 0 this reads as 0x003A1F02 in the low register and 0x1000 in the low half of the high
// one.
constexpr Mac kNvmMac = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x10};
// Differs from kNvmMac in the last byte alone, which sits in the high register, so a mix-up there
// would show.
constexpr Mac kOtherMac = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x22};
// Bit 31, the valid flag, is left out so that tests can check it separately from the kept bits.
constexpr UINT32 kKept = 0x3A5A0000;  // bits 16-30 of a high register, kept as found

// A caller's address list: 6 address bytes and the pool, per entry.
struct ListEntry {
  // The address must come first and the pool directly after it, because NextAddress reads the pool
  // as byte 6.
  Mac mac;
  UINT8 pool;
};
// Iterator callback for the list updates: it returns the current address, hands out its pool and
// moves the caller's pointer on by one entry of 7 bytes.
UINT8* NextAddress(merx_hw*, UINT8** list, UINT32* pool) {
  UINT8* addr = *list;
  *pool = addr[6];
  *list += sizeof(ListEntry);
  return addr;
}
// Padding would break both the step between entries and the pool's place at byte 6.
static_assert(sizeof(ListEntry) == 7);

// The first byte, 0x02, has the multicast bit clear, so each result is a usable unicast address.
Mac Address(UINT8 last) { return {0x02, 0x00, 0x00, 0x00, 0x01, last}; }

class MerxRxAddrTest : public t312test::T312Test {
 protected:
  // Builds the card with port 0's address in the NVM and takes the driver record, but does not run
  // the receive address initialisation. Tests that need it call it themselves.
  void SetUp() override {
    hwxsim::T312Config config;
    config.nvm.assign(0x100, 0xFFFF);
    config.nvm[0x9] = 0x80;  // port 0's LAN core module, which holds its address
    config.macs[0] = kNvmMac;
    Build(config);
    hw_ = MerxRecord(0);
    // Drops what the set-up logged, so Writes() counts from the start of the test body.
    machine_.log().Clear();
  }
  // Tests that expect no writes after doing some themselves must clear the log again first.
  size_t Writes() { return machine_.log().Select("mmio-write", "nic0").size(); }
  // The address entry i holds, and whether it is valid.
  Mac Entry(UINT32 i) {
    // The low register holds bytes 0 to 3, lowest byte first, and the low 16 bits of the high
    // register hold bytes 4 and 5. The casts drop the valid flag and the kept bits.
    const UINT32 low = Peek(MERX_RAL(i));
    const UINT32 high = Peek(MERX_RAH(i));
    return {static_cast<UINT8>(low),       static_cast<UINT8>(low >> 8),
            static_cast<UINT8>(low >> 16), static_cast<UINT8>(low >> 24),
            static_cast<UINT8>(high),      static_cast<UINT8>(high >> 8)};
  }
  bool Valid(UINT32 i) { return (Peek(MERX_RAH(i)) & MERX_RAH_AV) != 0; }
  // Joins the two pool registers into one 64-bit mask: pool 5 is bit 5 of the low one, pool 33 is
  // bit 1 of the high one. The high half is widened before the shift, which would otherwise
  // overflow 32 bits.
  UINT64 Pools(UINT32 i) { return Peek(MERX_MPSAR_LO(i)) | UINT64{Peek(MERX_MPSAR_HI(i))} << 32; }
  // The list is taken by value because the driver wants a mutable byte pointer; the copy lives
  // until the call returns.
  MERX_STATUS UpdateUnicast(std::vector<ListEntry> list) {
    return merx_update_uc_addr_list(&hw_, reinterpret_cast<UINT8*>(list.data()),
                                    static_cast<UINT32>(list.size()), NextAddress);
  }
  // With clear set, the table is rebuilt from this list alone; without it, the new bits are added
  // to those already in the shadow.
  MERX_STATUS UpdateMulticast(std::vector<ListEntry> list, bool clear) {
    return merx_update_mc_addr_list(&hw_, reinterpret_cast<UINT8*>(list.data()),
                                    static_cast<UINT32>(list.size()), NextAddress, clear);
  }
  bool Promiscuous() { return (Peek(MERX_FCTRL) & MERX_FCTRL_UPE) != 0; }
  // Replaces the whole register. Without this bit, merx_set_vfta leaves the pool filters alone.
  void EnablePools() { Poke(MERX_VT_CTL, MERX_VT_CTL_VT_ENABLE); }
  // The table has one bit per VLAN in 32-bit words: VLAN 100 is word 3, bit 4.
  bool VlanBit(UINT32 vlan) { return (Peek(MERX_VFTA(vlan / 32)) >> (vlan % 32) & 1) != 0; }
};

// ---------------------------------------------------------------------------
// Receive addresses.

TEST_F(MerxRxAddrTest, InitialisationKeepsTheNvmAddressUnlessTheRecordHasOne) {
  // Leftovers everywhere the set-up clears.
  for (UINT32 i = 1; i < 128; ++i) Poke(MERX_RAL(i), 0x11111111), Poke(MERX_RAH(i), 0xFFFFFFFF);
  for (UINT32 i = 0; i < 128; ++i) Poke(MERX_MTA(i), 0x1), Poke(MERX_UTA(i), 0x1);
  Poke(MERX_MPSAR_LO(0), 0x3);
  // A non-zero filter type shows up in the control register checked below; the counters after it
  // are non-zero so that their reset can be seen.
  hw_.mac.mc_filter_type = 2;
  hw_.addr_ctrl.rar_used_count = 9;
  hw_.addr_ctrl.overflow_promisc = 3;
  hw_.addr_ctrl.mta_in_use = 4;

  // The record holds no valid address yet, so the driver adopts the one in entry 0 instead of
  // overwriting it.
  EXPECT_EQ(merx_init_rx_addrs(&hw_), MERX_SUCCESS);
  EXPECT_EQ(Entry(0), kNvmMac);
  EXPECT_TRUE(Valid(0));
  EXPECT_EQ(std::memcmp(hw_.mac.addr, kNvmMac.data(), 6), 0) << "the address found is kept";
  EXPECT_EQ(Pools(0), 0u) << "entry 0 in no pool";
  for (UINT32 i = 1; i < 128; ++i) {
    EXPECT_EQ(Peek(MERX_RAL(i)), 0u) << i;
    EXPECT_EQ(Peek(MERX_RAH(i)), 0u) << i;
  }
  for (UINT32 i = 0; i < 128; ++i) {
    EXPECT_EQ(Peek(MERX_MTA(i)), 0u) << i;
    EXPECT_EQ(Peek(MERX_UTA(i)), 0u) << i;
  }
  // The type is written without the enable bit, so multicast filtering stays off until a list is
  // loaded.
  EXPECT_EQ(Peek(MERX_MCSTCTRL), 2u) << "the filter type, multicast off";
  // Entry 0 counts as used even with no list, so lists start at entry 1.
  EXPECT_EQ(hw_.addr_ctrl.rar_used_count, 1u);
  EXPECT_EQ(hw_.addr_ctrl.overflow_promisc, 0u);
  EXPECT_EQ(hw_.addr_ctrl.mta_in_use, 0u);

  // A valid address in the record overrides entry 0, which stays valid and
  // keeps bits 16-30.
  Poke(MERX_RAH(0), Peek(MERX_RAH(0)) | kKept);
  std::memcpy(hw_.mac.addr, kOtherMac.data(), 6);
  EXPECT_EQ(merx_init_rx_addrs(&hw_), MERX_SUCCESS);
  EXPECT_EQ(Entry(0), kOtherMac);
  EXPECT_EQ(Peek(MERX_RAH(0)) & ~MERX_RAH_ADDR, MERX_RAH_AV | kKept);
}

// Indexes 15 and 16 lie on either side of the gap between the two register ranges, and 127 is the
// last entry. Pool 33 makes the test use the high pool register too.
TEST_F(MerxRxAddrTest, EntriesSitInTwoRangesAndKeepTheirHighBits) {
  for (const UINT32 i : {1u, 15u, 16u, 127u}) {
    SCOPED_TRACE(i);
    Poke(MERX_RAH(i), kKept);
    const Mac mac = Address(static_cast<UINT8>(i));
    EXPECT_EQ(merx_set_rar(&hw_, i, const_cast<UINT8*>(mac.data()), 33, 1), MERX_SUCCESS);
    EXPECT_EQ(Entry(i), mac);
    EXPECT_EQ(Peek(MERX_RAH(i)) & ~MERX_RAH_ADDR, MERX_RAH_AV | kKept);
    EXPECT_EQ(Pools(i), UINT64{1} << 33);
    EXPECT_EQ(merx_clear_rar(&hw_, i), MERX_SUCCESS);
    EXPECT_EQ(Peek(MERX_RAL(i)), 0u);
    // Clearing removes the address and the valid flag but writes the other bits back as they were.
    EXPECT_EQ(Peek(MERX_RAH(i)), kKept);
    EXPECT_EQ(Pools(i), 0u);
  }
  // Neighbouring entries 15 and 16 are 0x4E08 bytes apart, so a single base and stride cannot
  // reach both ranges.
  EXPECT_EQ(MERX_RAL(15), 0x5478u);
  EXPECT_EQ(MERX_RAL(16), 0xA280u);
  // Without the enable flag the address is written but not valid.
  const Mac mac = Address(5);
  EXPECT_EQ(merx_set_rar(&hw_, 5, const_cast<UINT8*>(mac.data()), 0, 0), MERX_SUCCESS);
  EXPECT_EQ(Entry(5), mac);
  // The last argument of merx_set_rar is the enable flag; 0 leaves the valid bit clear.
  EXPECT_FALSE(Valid(5));
}

TEST_F(MerxRxAddrTest, RangeFailuresWriteNothing) {
  const Mac mac = Address(1);
  UINT8* addr = const_cast<UINT8*>(mac.data());
  // Valid indexes are now 0 to 126, so 127 is the first one refused by the entry and pool calls.
  hw_.mac.num_rar_entries = 127;  // a storage-area address took the last entry
  // The calls run while this array is being built, one after another, and the loop below just
  // compares their results. The write count at the end therefore covers the whole set.
  const struct {
    const char* what;
    MERX_STATUS status;
    MERX_STATUS expected;
  } cases[] = {
      {"set_rar", merx_set_rar(&hw_, 127, addr, 0, 1), MERX_ERR_INVALID_ARGUMENT},
      {"clear_rar", merx_clear_rar(&hw_, 200), MERX_ERR_INVALID_ARGUMENT},
      {"set_qpart", merx_set_qpart(&hw_, 127, 0), MERX_ERR_INVALID_ARGUMENT},
      {"clear_qpart", merx_clear_qpart(&hw_, 127, 0), MERX_ERR_INVALID_ARGUMENT},
      {"set_vfta vlan", merx_set_vfta(&hw_, 4096, 0, true, false), MERX_ERR_PARAM},
      {"set_vfta pool", merx_set_vfta(&hw_, 100, 64, true, false), MERX_ERR_PARAM},
      {"set_vlvf vlan",
       [&] {
         // merx_set_vlvf takes a pointer to the VLAN table change, so each lambda supplies a local
         // for it. 4096 is one past the last VLAN and 64 one past the last pool.
         UINT32 delta = 1;
         return merx_set_vlvf(&hw_, 4096, 0, true, &delta, 0, false);
       }(),
       MERX_ERR_PARAM},
      {"set_vlvf pool",
       [&] {
         UINT32 delta = 1;
         return merx_set_vlvf(&hw_, 1, 64, false, &delta, 0, false);
       }(),
       MERX_ERR_PARAM},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
  EXPECT_EQ(Writes(), 0u);
}

// With four entries and entry 0 reserved, three of the five addresses fit. The other two are
// counted as overflow, and promiscuous mode is switched on so that their frames still arrive.
TEST_F(MerxRxAddrTest, UnicastOverflowEntersAndLeavesPromiscuousMode) {
  hw_.mac.num_rar_entries = 4;
  // Sets up entry 0 and a used count of 1, on which the unicast update builds.
  merx_init_rx_addrs(&hw_);
  const std::vector<ListEntry> five = {
      {Address(1), 0}, {Address(2), 1}, {Address(3), 2}, {Address(4), 3}, {Address(5), 4}};
  EXPECT_EQ(UpdateUnicast(five), MERX_SUCCESS);
  for (UINT32 i = 1; i < 4; ++i) {
    EXPECT_EQ(Entry(i), Address(static_cast<UINT8>(i)));
    EXPECT_TRUE(Valid(i));
    // The pool comes from the list: address i is at list position i - 1, which is also its pool.
    EXPECT_EQ(Pools(i), UINT64{1} << (i - 1));
  }
  EXPECT_EQ(hw_.addr_ctrl.rar_used_count, 4u);
  EXPECT_EQ(hw_.addr_ctrl.overflow_promisc, 2u);
  EXPECT_TRUE(Promiscuous());
  EXPECT_EQ(Entry(0), kNvmMac) << "entry 0 is not the list's";

  // A list that fits clears the old entries and leaves the mode.
  EXPECT_EQ(UpdateUnicast({{Address(9), 0}}), MERX_SUCCESS);
  // The shorter list starts again at entry 1, and the entries the previous one filled are zeroed,
  // including their valid flags.
  EXPECT_EQ(Entry(1), Address(9));
  EXPECT_EQ(Peek(MERX_RAH(2)), 0u);
  EXPECT_EQ(Peek(MERX_RAH(3)), 0u);
  EXPECT_FALSE(Promiscuous());

  // Promiscuous mode the user set is neither entered nor left here.
  hw_.addr_ctrl.user_set_promisc = true;
  // With the user flag set, neither the overflow nor the empty list after it may touch this bit.
  Poke(MERX_FCTRL, MERX_FCTRL_UPE);
  EXPECT_EQ(UpdateUnicast(five), MERX_SUCCESS);
  EXPECT_EQ(UpdateUnicast({}), MERX_SUCCESS);
  EXPECT_TRUE(Promiscuous());
  EXPECT_EQ(hw_.addr_ctrl.rar_used_count, 1u);
  // The other direction: the bit is now off, and an overflowing list must not turn it on.
  Poke(MERX_FCTRL, 0);
  EXPECT_EQ(UpdateUnicast(five), MERX_SUCCESS);
  EXPECT_FALSE(Promiscuous());
}

// The call returns the entry's index, so 0 means entry 0 and failures come back as an error code.
// It looks for a matching address first, then for a free entry below the high-water mark, then
// takes the entry at the mark and raises it.
TEST_F(MerxRxAddrTest, InsertingAddsAPoolOrTakesAFreeOrTheNextEntry) {
  hw_.mac.num_rar_entries = 4;
  // Entry 0 is the NVM's, in no pool; the high-water mark is 1.
  EXPECT_EQ(merx_insert_mac_addr(&hw_, const_cast<UINT8*>(kNvmMac.data()), 0), 0)
      << "a match at entry 0 keeps pool 0 out";
  EXPECT_EQ(Pools(0), 0u);
  // Pools other than 0 are still added to entry 0.
  EXPECT_EQ(merx_insert_mac_addr(&hw_, const_cast<UINT8*>(kNvmMac.data()), 5), 0);
  EXPECT_EQ(Pools(0), UINT64{1} << 5);

  const Mac a = Address(1);
  const Mac b = Address(2);
  const Mac c = Address(3);
  EXPECT_EQ(merx_insert_mac_addr(&hw_, const_cast<UINT8*>(a.data()), 1), 1);
  EXPECT_EQ(merx_insert_mac_addr(&hw_, const_cast<UINT8*>(b.data()), 2), 2);
  EXPECT_EQ(hw_.mac.rar_highwater, 3u);
  // The same address in a second pool adds a bit to entry 1 and uses no new entry.
  EXPECT_EQ(merx_insert_mac_addr(&hw_, const_cast<UINT8*>(a.data()), 40), 1) << "a match";
  EXPECT_EQ(Pools(1), (UINT64{1} << 1) | (UINT64{1} << 40));
  EXPECT_EQ(hw_.mac.rar_highwater, 3u);

  // A freed entry below the mark is taken again.
  ASSERT_EQ(merx_clear_rar(&hw_, 1), MERX_SUCCESS);
  // Entry 1 is reused although the mark is at 3, so a freed entry is preferred to growing the
  // table.
  EXPECT_EQ(merx_insert_mac_addr(&hw_, const_cast<UINT8*>(c.data()), 3), 1);
  EXPECT_EQ(Entry(1), c);
  EXPECT_EQ(hw_.mac.rar_highwater, 3u);

  // The last entry, then a full table: refused, the mark unchanged and
  // nothing written.
  EXPECT_EQ(merx_insert_mac_addr(&hw_, const_cast<UINT8*>(a.data()), 1), 3);
  EXPECT_EQ(hw_.mac.rar_highwater, 4u);
  machine_.log().Clear();
  const Mac d = Address(4);
  EXPECT_EQ(merx_insert_mac_addr(&hw_, const_cast<UINT8*>(d.data()), 1), MERX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(hw_.mac.rar_highwater, 4u);
  EXPECT_EQ(Writes(), 0u);
}

// ---------------------------------------------------------------------------
// Multicast table.

TEST_F(MerxRxAddrTest, TheFilterTypeChoosesTheVectorBits) {
  // The last two bytes form 0x3412, with the last byte on top, and the type picks 12 bits of it:
  // shifted right by 4 this gives 0x341, by 3 0x682, by 2 0xD04, and unshifted 0x412. Any type
  // outside 0 to 3 gives 0.
  const Mac mac = {0x01, 0x00, 0x5E, 0x00, 0x12, 0x34};
  const struct {
    INT32 type;
    UINT32 vector;
  } cases[] = {{0, 0x341}, {1, 0x682}, {2, 0xD04}, {3, 0x412}, {4, 0}, {-1, 0}};
  for (const auto& c : cases) {
    hw_.mac.mc_filter_type = c.type;
    EXPECT_EQ(merx_mta_vector(&hw_, mac.data()), c.vector) << c.type;
  }
}

TEST_F(MerxRxAddrTest, TheMulticastListFillsTheTableThroughItsShadow) {
  hw_.mac.mc_filter_type = 0;
  const Mac first = {0x01, 0x00, 0x5E, 0x00, 0x12, 0x34};   // vector 0x341: word 26, bit 1
  const Mac second = {0x01, 0x00, 0x5E, 0x00, 0xF0, 0xFF};  // vector 0xFFF: word 127, bit 31
  // A bit already in the shadow shows whether the update keeps or clears earlier contents.
  hw_.mac.mta_shadow[3] = 0x8;
  EXPECT_EQ(UpdateMulticast({{first, 0}, {second, 0}}, false), MERX_SUCCESS);
  // The upper seven bits of the vector pick the word and the lower five the bit: 0x341 is 833,
  // which is 26 times 32 plus 1.
  EXPECT_EQ(Peek(MERX_MTA(26)), 0x2u);
  EXPECT_EQ(Peek(MERX_MTA(127)), 0x80000000u);
  EXPECT_EQ(Peek(MERX_MTA(3)), 0x8u) << "the shadow is kept without clear";
  // The type is 0 here, so the register holds the enable bit and nothing else.
  EXPECT_EQ(Peek(MERX_MCSTCTRL), MERX_MCSTCTRL_MFE);
  EXPECT_EQ(hw_.addr_ctrl.num_mc_addrs, 2u);
  EXPECT_EQ(hw_.addr_ctrl.mta_in_use, 2u);

  EXPECT_EQ(merx_disable_mc(&hw_), MERX_SUCCESS);
  EXPECT_EQ(Peek(MERX_MCSTCTRL), 0u);
  EXPECT_EQ(merx_enable_mc(&hw_), MERX_SUCCESS);
  EXPECT_EQ(Peek(MERX_MCSTCTRL), MERX_MCSTCTRL_MFE);

  // Cleared and empty: the table goes to zero, the control is left and
  // enabling or disabling does nothing.
  hw_.mac.mc_filter_type = 3;
  EXPECT_EQ(UpdateMulticast({}, true), MERX_SUCCESS);
  EXPECT_EQ(Peek(MERX_MTA(26)), 0u);
  EXPECT_EQ(Peek(MERX_MTA(3)), 0u);
  // The filter type is now 3, so any rewrite of the control would show; the old value proves there
  // was none.
  EXPECT_EQ(Peek(MERX_MCSTCTRL), MERX_MCSTCTRL_MFE);
  // mta_in_use is what decides here: with no table bits in use, the call succeeds without writing.
  EXPECT_EQ(merx_disable_mc(&hw_), MERX_SUCCESS);
  EXPECT_EQ(Peek(MERX_MCSTCTRL), MERX_MCSTCTRL_MFE);
}

// ---------------------------------------------------------------------------
// VLAN filters.

TEST_F(MerxRxAddrTest, WithoutPoolsOnlyTheFilterTableBitChanges) {
  // Pool 3 has no effect while pools are off, which the empty pool filters below confirm.
  EXPECT_EQ(merx_set_vfta(&hw_, 100, 3, true, false), MERX_SUCCESS);
  EXPECT_TRUE(VlanBit(100));
  for (UINT32 k = 0; k < MERX_VLVF_ENTRIES; ++k) EXPECT_EQ(Peek(MERX_VLVF(k)), 0u);
  EXPECT_EQ(merx_set_vfta(&hw_, 100, 3, false, false), MERX_SUCCESS);
  EXPECT_FALSE(VlanBit(100));
}

TEST_F(MerxRxAddrTest, PoolsShareAVlanFilterUntilTheLastLeaves) {
  EnablePools();
  EXPECT_EQ(merx_set_vfta(&hw_, 100, 3, true, false), MERX_SUCCESS);
  EXPECT_EQ(merx_set_vfta(&hw_, 100, 40, true, false), MERX_SUCCESS);
  EXPECT_TRUE(VlanBit(100));
  EXPECT_EQ(Peek(MERX_VLVF(63)), 100u | MERX_VLVF_VIEN) << "the highest free filter";
  // Each filter has two pool registers, 2k for pools 0 to 31 and 2k + 1 for pools 32 to 63. For
  // filter 63 these are 126 and 127, and pool 40 is bit 8 of the second.
  EXPECT_EQ(Peek(MERX_VLVFB(126)), 1u << 3);
  EXPECT_EQ(Peek(MERX_VLVFB(127)), 1u << 8);

  // Removing one of two pools keeps the VLAN's bit.
  EXPECT_EQ(merx_set_vfta(&hw_, 100, 3, false, false), MERX_SUCCESS);
  // The VLAN bit must stay while pool 40 still needs it; clearing it early would cut that pool
  // off.
  EXPECT_TRUE(VlanBit(100));
  EXPECT_EQ(Peek(MERX_VLVFB(126)), 0u);
  EXPECT_EQ(Peek(MERX_VLVF(63)), 100u | MERX_VLVF_VIEN);
  // Removing the last clears the bit and the filter.
  EXPECT_EQ(merx_set_vfta(&hw_, 100, 40, false, false), MERX_SUCCESS);
  EXPECT_FALSE(VlanBit(100));
  EXPECT_EQ(Peek(MERX_VLVF(63)), 0u);
  EXPECT_EQ(Peek(MERX_VLVFB(127)), 0u);

  // VLAN 0 always has filter 0.
  EXPECT_EQ(merx_set_vfta(&hw_, 0, 1, true, false), MERX_SUCCESS);
  // The VLAN number is 0, so the enable bit is the whole value.
  EXPECT_EQ(Peek(MERX_VLVF(0)), MERX_VLVF_VIEN);
  EXPECT_EQ(Peek(MERX_VLVFB(0)), 0x2u);
}

TEST_F(MerxRxAddrTest, TheFilterSlotIsTheVlansOrTheHighestFree) {
  // Filters 1 to 63 hold VLANs 1001 to 1063, so a match on VLAN 1020 must return 20. Filter 0 is
  // left empty on purpose.
  for (UINT32 k = 1; k < MERX_VLVF_ENTRIES; ++k) Poke(MERX_VLVF(k), (1000 + k) | MERX_VLVF_VIEN);
  Poke(MERX_VLVF(5), 0);
  Poke(MERX_VLVF(9), 0);
  EXPECT_EQ(merx_find_vlvf_slot(&hw_, 7, false), 9);
  EXPECT_EQ(merx_find_vlvf_slot(&hw_, 7, true), MERX_ERR_NO_SPACE) << "bypass takes no free one";
  EXPECT_EQ(merx_find_vlvf_slot(&hw_, 1020, true), 20);
  EXPECT_EQ(merx_find_vlvf_slot(&hw_, 0, true), 0);

  // With 5 and 9 filled again, filter 0 is still empty, yet VLAN 7 gets no slot: that filter is
  // reserved for VLAN 0.
  Poke(MERX_VLVF(5), 1005 | MERX_VLVF_VIEN);
  Poke(MERX_VLVF(9), 1009 | MERX_VLVF_VIEN);
  // The message is filtered by this mask, so it must be on before the failing search.
  HwxEnableDebugPrint(0x40);
  EXPECT_EQ(merx_find_vlvf_slot(&hw_, 7, false), MERX_ERR_NO_SPACE);
  EXPECT_NE(FlushedLog().find("merx_find_vlvf_slot: No space in VLVF."), std::string::npos);

  // A full table: the VLAN's pool cannot be added, but with bypass its bit is.
  EnablePools();
  machine_.log().Clear();
  // The pool filter is settled before the VLAN table is written, so a failure leaves both
  // untouched.
  EXPECT_EQ(merx_set_vfta(&hw_, 7, 1, true, false), MERX_ERR_NO_SPACE);
  EXPECT_EQ(Writes(), 0u);
  EXPECT_EQ(merx_set_vfta(&hw_, 7, 1, true, true), MERX_SUCCESS);
  EXPECT_TRUE(VlanBit(7));
}

TEST_F(MerxRxAddrTest, ClearingEmptiesTheVlanAndHashTables) {
  for (UINT32 i = 0; i < 128; ++i) Poke(MERX_VFTA(i), ~0u), Poke(MERX_UTA(i), ~0u);
  // Each filter is filled along with both of its pool registers, so a clear that missed one of the
  // pair would show.
  for (UINT32 k = 0; k < MERX_VLVF_ENTRIES; ++k)
    Poke(MERX_VLVF(k), ~0u), Poke(MERX_VLVFB(2 * k), ~0u), Poke(MERX_VLVFB(2 * k + 1), ~0u);
  // This one call empties the VLAN table, the pool filters and their pool registers; the unicast
  // hash table needs the separate call after it.
  EXPECT_EQ(merx_clear_vfta(&hw_), MERX_SUCCESS);
  EXPECT_EQ(merx_init_uta_tables(&hw_), MERX_SUCCESS);
  for (UINT32 i = 0; i < 128; ++i) {
    EXPECT_EQ(Peek(MERX_VFTA(i)), 0u);
    EXPECT_EQ(Peek(MERX_UTA(i)), 0u);
    EXPECT_EQ(Peek(MERX_VLVFB(i)), 0u);
  }
  for (UINT32 k = 0; k < MERX_VLVF_ENTRIES; ++k) EXPECT_EQ(Peek(MERX_VLVF(k)), 0u);
}

// ---------------------------------------------------------------------------
// Pools and anti-spoofing.

TEST_F(MerxRxAddrTest, ClearingTheLastPoolClearsAnEntryButEntryZeroOrTheSanMacs) {
  // Entry 127 is named as the storage-area entry here, although the NVM gives no such address, so
  // that its exemption can be tested.
  hw_.mac.san_mac_rar_index = 127;
  const Mac mac = Address(7);
  for (const UINT32 i : {0u, 127u, 7u}) {
    SCOPED_TRACE(i);
    ASSERT_EQ(merx_set_rar(&hw_, i, const_cast<UINT8*>(mac.data()), 2, 1), MERX_SUCCESS);
    // Pools 2 and 50 lie in different registers, so clearing pool 2 empties the low one while the
    // entry is still in use through the high one.
    ASSERT_EQ(merx_set_qpart(&hw_, i, 50), MERX_SUCCESS);
    EXPECT_EQ(merx_clear_qpart(&hw_, i, 2), MERX_SUCCESS);
    EXPECT_TRUE(Valid(i)) << "a pool remains";
    EXPECT_EQ(Pools(i), UINT64{1} << 50);
    EXPECT_EQ(merx_clear_qpart(&hw_, i, 50), MERX_SUCCESS);
    // Entry 7 is dropped with its last pool; entries 0 and 127 lose their pools but keep their
    // address valid.
    EXPECT_EQ(Valid(i), i != 7);
    EXPECT_EQ(Pools(i), 0u);
  }
}

TEST_F(MerxRxAddrTest, TheSanMacEntryBelongsToOnePool) {
  hw_.mac.san_mac_rar_index = 127;
  // Leftover pools in both halves show that the call replaces the membership instead of adding to
  // it.
  Poke(MERX_MPSAR_LO(127), 0xF0);
  Poke(MERX_MPSAR_HI(127), 0xF0);
  EXPECT_EQ(merx_set_qpart_san_mac(&hw_, 4), MERX_SUCCESS);
  EXPECT_EQ(Pools(127), UINT64{1} << 4);
  EXPECT_EQ(merx_set_qpart_san_mac(&hw_, 36), MERX_SUCCESS);
  // Moving from pool 4 to 36 switches registers, so the low one must be zeroed as the high one
  // gets bit 4.
  EXPECT_EQ(Pools(127), UINT64{1} << 36);
}

TEST_F(MerxRxAddrTest, AntiSpoofingBitsPerVirtualFunction) {
  // Eight functions share a register, with MAC bits in the low byte and VLAN bits in the next.
  // Function 10 is register 1, bit 2, so 0x0101 gains 0x0004 and 0x0400 and becomes 0x0505.
  Poke(MERX_PFVFSPOOF(1), 0x0101);
  hw_.mac.ops.set_mac_anti_spoofing(&hw_, true, 10);
  hw_.mac.ops.set_vlan_anti_spoofing(&hw_, true, 10);
  EXPECT_EQ(Peek(MERX_PFVFSPOOF(1)), 0x0505u);
  hw_.mac.ops.set_mac_anti_spoofing(&hw_, false, 8);
  // Function 8 is bit 0 of the same register; its MAC bit goes while its VLAN bit and function
  // 10's bits stay.
  EXPECT_EQ(Peek(MERX_PFVFSPOOF(1)), 0x0504u);
  EXPECT_EQ(MERX_PFVFSPOOF(1), 0x8204u);

  // Not on T311.
  hw_.mac.type = merx_mac_T311EB;
  machine_.log().Clear();
  // Function 10's VLAN bit is still set, so without the check on the MAC type this call would have
  // a bit to clear.
  merx_set_vlan_anti_spoofing(&hw_, false, 10);
  EXPECT_EQ(Writes(), 0u);
}

}  // namespace
