// The first 10G family's shared hardware code (sedn_hw.h).
#include "module2/sedn_hw.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "hwx/hwxids.h"
#include "module2/sedn_binding.h"
#include "module2/sedn_ee.h"

namespace {

constexpr UINT32 kMacResetMilliseconds = 1;
constexpr UINT32 kEepromResetMilliseconds = 10;
constexpr UINT32 kStopMilliseconds = 10;

// The link reset: up to 8 resets, polled every 13 us by one 8-bit count that
// starts at 8 and is not reloaded, so the first reset is polled 8 times and
// every later one 256 times.
constexpr UINT32 kLinkResets = 8;
// The link reset's poll count is an 8-bit counter that is not reloaded
// between resets: the first reset polls 8 times, every later one 256 times.
constexpr UINT32 kFirstPolls = 8;
// With the first reset's 8 polls this makes at most 8 + 7 * 256 = 1800 polls, or about 23.4 ms of
// waiting before the link is given up.
constexpr UINT32 kLaterPolls = 256;
constexpr UINT32 kLinkPollMicroseconds = 13;

// Faults allowed between two checks: from a last count of 1000, 1250 still passes and 1251 is a
// bad link.
constexpr UINT32 kBadLinkFaults = 250;

// An MDIO cycle is waited for up to 10 times 10 us.
constexpr UINT32 kMdioPolls = 10;
constexpr UINT32 kMdioPollMicroseconds = 10;

constexpr CHAR kVarek[] = "VAREK";

// The optical module a device ID implies, by its place in the family's list;
// the third asks the XPAK module's vendor name.
struct ModuleKind {
  sedn_phy_type type;
  const CHAR* message;
};
constexpr ModuleKind kUnknownModule = {sedn_phy_type_unknown, "Unknown physical layer module"};
constexpr ModuleKind kTxn17401 = {sedn_phy_type_txn17401, "Identified TXN17401 optics"};
constexpr ModuleKind kTxn17201 = {sedn_phy_type_txn17201, "Identified TXN17201 optics"};
constexpr ModuleKind kG6005 = {sedn_phy_type_g6005, "Identified G6005 optics"};
constexpr ModuleKind kG6104 = {sedn_phy_type_g6104, "Identified G6104 optics"};
struct ModuleRow {
  ModuleKind kind;
  ModuleKind varek;  // when the vendor name asked for reads "VAREK"
  bool asksVendor;
};
// Rows are matched to HWX_T301_DEVICE_IDS by position, so both lists must keep the same order. The
// length follows the ID list: an ID added there without a row here would get a zero-filled one
// with a null message.
constexpr std::array<ModuleRow, std::size(HWX_T301_DEVICE_IDS)> kModules = {{
    {kTxn17401, kTxn17401, false},
    {kUnknownModule, kUnknownModule, false},
    {kG6005, kTxn17201, true},
    {kG6104, kG6104, false},
}};

// The multicast hash of each filter type: (b5 << b5Shift | b4 >> b4Shift) & 0xFFF.
struct HashShifts {
  UINT32 b5Shift;
  UINT32 b4Shift;
};
// Indexed by mc_filter_type. With b5 = 0x56 and b4 = 0x34, type 0 gives 0x560 | 0x3 = 0x563, type
// 1 gives 0xAC6, type 2 gives 0x58D and type 3 gives 0x634.
constexpr std::array kHashShifts = {HashShifts{4, 4}, HashShifts{5, 3}, HashShifts{6, 2},
                                    HashShifts{8, 0}};
// Twelve bits of hash address 128 words of 32 bits.
constexpr UINT32 kHashMask = 0xFFF;

// Control 0's flow-control bits of each type, and whether it sends pause
// frames (the pause time and the water marks); other types set neither.
struct FlowControlRow {
  sedn_fc_type type;
  UINT32 ctrl0Bits;
  bool sendsPause;
};
// Searched by type rather than indexed, so the order of the rows does not matter.
constexpr std::array kFlowControl = {
    FlowControlRow{sedn_fc_none, SEDN_CTRL0_FC_OFF, false},
    FlowControlRow{sedn_fc_rx_pause, SEDN_CTRL0_RX_PAUSE, false},
    FlowControlRow{sedn_fc_tx_pause, SEDN_CTRL0_TX_PAUSE, true},
    FlowControlRow{sedn_fc_full, SEDN_CTRL0_RX_PAUSE | SEDN_CTRL0_TX_PAUSE, true},
};

// The bus speed of PCI-X status bits 14-15.
constexpr std::array kPciXSpeeds = {sedn_bus_speed_66, sedn_bus_speed_100, sedn_bus_speed_133,
                                    sedn_bus_speed_reserved};

// The statistics registers that clearing the counters reads.
struct CounterRun {
  UINT32 first;
  UINT32 count;
  UINT32 step;
};
// Sixty registers in all. A step of 4 reads adjacent dwords; a step of 8 skips every other one.
constexpr std::array kCounterRuns = {
    CounterRun{SEDN_STATS_RX, 19, 4},  CounterRun{SEDN_STATS_RX_ERRORS, 7, 8},
    CounterRun{SEDN_STATS_TX, 19, 4},  CounterRun{SEDN_STATS_TX_SINGLE, 1, 4},
    CounterRun{SEDN_STATS_MAC, 14, 8},
};

// Starts at 1 because entry 0 holds the adapter's own address, which must survive a change of the
// multicast list.
void ClearReceiveAddresses(sedn_hw* hw) {
  for (UINT32 index = 1; index < SEDN_RAR_ENTRIES_CLEARED; ++index) {
    sedn_write_reg(hw, SEDN_RAL0 + index * SEDN_RAR_STRIDE, 0);
    sedn_write_reg(hw, SEDN_RAH0 + index * SEDN_RAR_STRIDE, 0);
  }
}

void ClearTable(sedn_hw* hw, UINT32 table) {
  for (UINT32 word = 0; word < SEDN_TABLE_WORDS; ++word) sedn_write_reg(hw, table + word * 4, 0);
}

void PrintAddress(const CHAR* function, const CHAR* first, const UINT8* mac) {
  HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: %s%.2X %.2X %.2X \n", function, first, mac[0], mac[1],
                      mac[2]);
  HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: %.2X %.2X %.2X\n", function, mac[3], mac[4], mac[5]);
}

// TRUE when the XPAK module's vendor name reads "VAREK".
bool XpakIsVarek(sedn_hw* hw) {
  sedn_trace_entry(__func__);
  // The module holds one character per register. The bound leaves out the string's terminator, so
  // at most five registers are read, and the first mismatch ends the search.
  for (UINT32 i = 0; i + 1 < sizeof(kVarek); ++i)
    if (sedn_read_phy_reg(hw, SEDN_XPAK_VENDOR_NAME + i, SEDN_XPAK_PHY_ADDRESS, SEDN_XPAK_DEVICE) !=
        static_cast<UINT8>(kVarek[i]))
      return false;
  return true;
}

// Needs hw->device_id to be set already. Its result steers sedn_mac_reset and
// sedn_check_for_bad_link, which treat the TXN17401 specially.
void IdentifyModule(sedn_hw* hw) {
  const auto* found =
      std::find(std::begin(HWX_T301_DEVICE_IDS), std::end(HWX_T301_DEVICE_IDS), hw->device_id);
  ModuleKind kind = kUnknownModule;
  if (found != std::end(HWX_T301_DEVICE_IDS)) {
    const ModuleRow& row = kModules[found - std::begin(HWX_T301_DEVICE_IDS)];
    // The vendor name is asked for only where the row says so, which spares the other devices the
    // MDIO cycles.
    kind = row.asksVendor && XpakIsVarek(hw) ? row.varek : row.kind;
  }
  HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: %s\n", __func__, kind.message);
  hw->phy_type = kind.type;
}

// The speed field has a different meaning on each bus, so the PCI-X bit is tested first. In PCI-X
// mode a field of 2 selects 133 MHz; in plain PCI mode a single bit tells 66 from 33 MHz.
void ReadBus(sedn_hw* hw) {
  const UINT32 status = sedn_read_reg(hw, SEDN_STATUS);
  if (status & SEDN_STATUS_PCIX) {
    hw->bus.type = sedn_bus_type_pcix;
    hw->bus.speed =
        kPciXSpeeds[status >> SEDN_STATUS_PCIX_SPEED_SHIFT & SEDN_STATUS_PCIX_SPEED_MASK];
  } else {
    hw->bus.type = sedn_bus_type_pci;
    hw->bus.speed = (status & SEDN_STATUS_66MHZ) ? sedn_bus_speed_66 : sedn_bus_speed_33;
  }
  hw->bus.width = (status & SEDN_STATUS_64BIT) ? sedn_bus_width_64 : sedn_bus_width_32;
}

// A command that stays busy is not reported.
void WaitForMdio(sedn_hw* hw) {
  sedn_poll_reg(hw, SEDN_MDIO_COMMAND, SEDN_MDIO_BUSY, 0,
                {kMdioPolls, _HwxMicroseconds(kMdioPollMicroseconds), HwxPollOrder::kWaitThenRead});
}

// The status register polled for link up, the lane status read after each
// read of it for alignment: TRUE when both showed.
BOOLEAN PollLinkUpAndAligned(sedn_hw* hw, UINT32 polls) {
  return _HwxPollAdapter(
             hw->back, {polls, _HwxMicroseconds(kLinkPollMicroseconds), HwxPollOrder::kWaitThenRead},
             [hw] { return sedn_read_reg(hw, SEDN_STATUS); },
             [hw](UINT32 status) {
               // Read into a variable before the test, so that the && cannot skip the lane status
               // read while the link is down.
               const bool aligned = (sedn_read_reg(hw, SEDN_XPCSS) & SEDN_XPCSS_ALIGNED) != 0;
               return (status & SEDN_STATUS_LINK_UP) != 0 && aligned;
             })
             ? TRUE
             : FALSE;
}

// The address cycle of a clause-45 access; the command's fields for the
// cycle that follows.
UINT32 AddressCycle(sedn_hw* hw, UINT32 reg_addr, UINT32 phy_addr, UINT32 device_type) {
  // Clause 45 sends the register address in a cycle of its own before the data cycle. The returned
  // fields carry no cycle code, so the caller can add the read or write one.
  const UINT32 command =
      reg_addr | phy_addr << SEDN_MDIO_PHY_SHIFT | device_type << SEDN_MDIO_DEVICE_SHIFT;
  sedn_write_reg(hw, SEDN_MDIO_COMMAND, command | SEDN_MDIO_ADDRESS_CYCLE);
  WaitForMdio(hw);
  return command;
}

}  // namespace

// ---------------------------------------------------------------------------
// Bring-up and stop.

void sedn_mac_reset(sedn_hw* hw) {
  // The whole register is written, not just the reset bit, so settings such as the pause bits are
  // gone afterwards; sedn_init_hw sets flow control again later through sedn_setup_fc.
  sedn_write_reg(hw, SEDN_CTRL0, SEDN_CTRL0_MAC_RESET);
  sedn_msec_delay(kMacResetMilliseconds);
  sedn_read_reg(hw, SEDN_CTRL0);
  // The phy_type tested here comes from an earlier IdentifyModule: sedn_init_hw identifies the
  // module only after this reset.
  if (hw->phy_type != sedn_phy_type_txn17401) return;
  sedn_write_phy_reg(hw, SEDN_XPAK_CONTROL, SEDN_XPAK_PHY_ADDRESS, SEDN_XPAK_DEVICE,
                     SEDN_XPAK_RESET);
  // The value is dropped; the read makes a further pair of MDIO cycles after the reset command.
  sedn_read_phy_reg(hw, SEDN_XPAK_CONTROL, SEDN_XPAK_PHY_ADDRESS, SEDN_XPAK_DEVICE);
}

// Brings the adapter from reset to a checked link. FALSE means no valid EEPROM image or no usable
// address; a link that stays down does not fail the call and shows only in hw->link_up.
BOOLEAN sedn_init_hw(sedn_hw* hw) {
  sedn_trace_entry(__func__);
  HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: Issuing a global reset to MAC\n", __func__);
  sedn_mac_reset(hw);
  HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: Issuing an EE reset to MAC\n", __func__);
  sedn_write_reg(hw, SEDN_CTRL1, SEDN_CTRL1_EEPROM_RELOAD);
  sedn_msec_delay(kEepromResetMilliseconds);
  // Reads the device afresh instead of accepting a cached image, and has to come before the device
  // ID and address below, which are taken from the cache.
  if (!sedn_get_eeprom_data(hw)) return FALSE;

  hw->device_id = sedn_get_ee_device_id(hw);
  IdentifyModule(hw);
  sedn_init_rx_addrs(hw);
  // Catches the case where neither the caller nor the EEPROM supplied a usable address.
  if (!mac_addr_valid(hw->curr_mac_addr)) {
    HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: MAC address invalid after sedn_init_rx_addrs\n",
                        __func__);
    return FALSE;
  }
  // Must come before sedn_clear_hw_cntrs, which returns without reading a counter while the
  // adapter is marked stopped.
  hw->adapter_stopped = FALSE;
  ReadBus(hw);

  HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: Zeroing the MTA\n", __func__);
  ClearTable(hw, SEDN_MTA);
  sedn_clear_vfta(hw);
  sedn_clear_hw_cntrs(hw);
  const BOOLEAN flowControl = sedn_setup_fc(hw);
  sedn_check_for_link(hw);
  return flowControl;
}

// Blocks for about 11 ms: 10 ms after the units are turned off and 1 ms in the reset. A second
// call returns at once, and both paths return 0.
INT32 sedn_adapter_stop(sedn_hw* hw) {
  if (hw->adapter_stopped) {
    HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL,
                        "%s: Exiting because the adapter is already stopped!!!\n", __func__);
    return 0;
  }
  hw->adapter_stopped = TRUE;
  HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: Masking off all interrupts\n", __func__);
  // Interrupts are masked before the units are turned off, so that the shutdown raises none.
  sedn_write_reg(hw, SEDN_IMC, SEDN_ALL_INTERRUPTS);
  sedn_clear_bits(hw, SEDN_RCTL, SEDN_RCTL_RXEN);
  sedn_clear_bits(hw, SEDN_TCTL, SEDN_TCTL_TXEN);
  sedn_msec_delay(kStopMilliseconds);
  HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: Issuing a global reset to MAC\n", __func__);
  sedn_mac_reset(hw);
  // The mask is applied again because the reset came after the first one; reading the cause
  // register then clears what is still pending.
  sedn_write_reg(hw, SEDN_IMC, SEDN_ALL_INTERRUPTS);
  sedn_read_reg(hw, SEDN_ICR);
  return 0;
}

// ---------------------------------------------------------------------------
// Addresses and tables.

BOOLEAN mac_addr_valid(const UINT8* mac_addr) {
  // The lowest bit of the first byte marks a group address, so broadcast is refused here too.
  if (mac_addr[0] & 1) {
    HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: MAC address is multicast\n", __func__);
    return FALSE;
  }
  if (std::all_of(mac_addr, mac_addr + SEDN_ETH_LENGTH_OF_ADDRESS,
                  [](UINT8 byte) { return byte == 0; })) {
    HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: MAC address is all zeros\n", __func__);
    return FALSE;
  }
  return TRUE;
}

// Bytes are packed lowest first: 00 11 22 33 44 55 gives 0x33221100 in the low register and 0x5544
// plus the valid bit in the high one. The high register is written last, so the entry is marked
// valid only once its low half is in place.
void sedn_rar_set(sedn_hw* hw, const UINT8* addr, UINT32 index) {
  const UINT32 low =
      UINT32{addr[0]} | UINT32{addr[1]} << 8 | UINT32{addr[2]} << 16 | UINT32{addr[3]} << 24;
  const UINT32 high = UINT32{addr[4]} | UINT32{addr[5]} << 8 | SEDN_RAH_AV;
  sedn_write_reg(hw, SEDN_RAL0 + index * SEDN_RAR_STRIDE, low);
  sedn_write_reg(hw, SEDN_RAH0 + index * SEDN_RAR_STRIDE, high);
}

// An address already in hw->curr_mac_addr wins over the one in the EEPROM, which lets a caller set
// its own before sedn_init_hw.
void sedn_init_rx_addrs(sedn_hw* hw) {
  if (mac_addr_valid(hw->curr_mac_addr)) {
    HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: Overriding MAC Address in RAR[0]\n", __func__);
    PrintAddress(__func__, " New MAC Addr =", hw->curr_mac_addr);
    sedn_rar_set(hw, hw->curr_mac_addr, 0);
  } else {
    // Only the record's copy is filled; entry 0 is not written on this path. Without a valid image
    // the copy stays as it was, which sedn_init_hw detects by checking it again.
    sedn_get_ee_mac_addr(hw, hw->curr_mac_addr);
    PrintAddress(__func__, " Keeping Permanent MAC Addr =", hw->curr_mac_addr);
  }
  HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: Clearing RAR[1-15]\n", __func__);
  ClearReceiveAddresses(hw);
}

// Replaces the whole multicast filter rather than adding to it. The first addresses get
// exact-match entries, and those beyond them go into the hash table, where different addresses can
// share a bit. A count of 0 just clears both.
void sedn_mc_addr_list_update(sedn_hw* hw, const UINT8* mc_addr_list, UINT32 mc_addr_count,
                              UINT32 pad) {
  hw->num_mc_addrs = mc_addr_count;
  HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s:  Clearing RAR[1-15]\n", __func__);
  ClearReceiveAddresses(hw);
  HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s:  Clearing MTA\n", __func__);
  ClearTable(hw, SEDN_MTA);
  HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s:  Adding the multicast addresses:\n", __func__);
  for (UINT32 i = 0; i < mc_addr_count; ++i) {
    // The pad is the number of bytes between addresses: with a pad of 2 they lie 8 bytes apart, so
    // address 3 starts at byte 24.
    const UINT8* addr = mc_addr_list + i * (SEDN_ETH_LENGTH_OF_ADDRESS + pad);
    HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s:  MC Addr #%d =%.2X %.2X %.2X %.2X %.2X %.2X\n",
                        __func__, static_cast<int>(i), addr[0], addr[1], addr[2], addr[3], addr[4],
                        addr[5]);
    // Entry 0 belongs to the adapter, so address i goes to entry i + 1 while one is left.
    if (i + 1 < SEDN_RAR_ENTRIES_CLEARED) {
      sedn_rar_set(hw, addr, i + 1);
      HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: Added a multicast address to RAR[%d]\n", __func__,
                          static_cast<int>(i));
      continue;
    }
    UINT32 hash = 0;
    if (hw->mc_filter_type < kHashShifts.size()) {
      const HashShifts& shifts = kHashShifts[hw->mc_filter_type];
      hash = (UINT32{addr[5]} << shifts.b5Shift | UINT32{addr[4]} >> shifts.b4Shift) & kHashMask;
    } else {
      HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: MC filter type param set incorrectly\n",
                          __func__);
    }
    HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s:  Hash value = 0x%03X\n", __func__, hash);
    // The upper seven bits pick the word and the lower five the bit: 0x563 is bit 3 of word 43, at
    // byte offset 172. Setting the bit in place keeps those of earlier addresses in the same word.
    sedn_set_bits(hw, SEDN_MTA + (hash >> 5) * 4, 1u << (hash & 0x1F));
  }
  HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: MC Update Complete\n", __func__);
}

void sedn_clear_vfta(sedn_hw* hw) { ClearTable(hw, SEDN_VFTA); }

// The offset counts 32-bit words, not bytes.
void sedn_write_vfta(sedn_hw* hw, UINT32 offset, UINT32 value) {
  sedn_write_reg(hw, SEDN_VFTA + offset * 4, value);
}

// ---------------------------------------------------------------------------
// Flow control, counters, LED.

BOOLEAN sedn_setup_fc(sedn_hw* hw) {
  // Both pause bits are dropped first, so that switching to a narrower type does not leave an old
  // one set.
  UINT32 ctrl0 = sedn_read_reg(hw, SEDN_CTRL0) & ~(SEDN_CTRL0_RX_PAUSE | SEDN_CTRL0_TX_PAUSE);
  const auto row =
      std::find_if(kFlowControl.begin(), kFlowControl.end(),
                   [&](const FlowControlRow& entry) { return entry.type == hw->fc.type; });
  const bool sendsPause = row != kFlowControl.end() && row->sendsPause;
  if (row == kFlowControl.end())
    HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: Flow control param set incorrectly\n", __func__);
  else
    ctrl0 |= row->ctrl0Bits;
  // Written before control 0 enables pause frames, so that none goes out with an old time. A pause
  // time of 0 leaves the register as it is.
  if (sendsPause && hw->fc.pause_time != 0) sedn_write_reg(hw, SEDN_PAP, hw->fc.pause_time);
  sedn_write_reg(hw, SEDN_CTRL0, ctrl0);
  if (sendsPause) {
    // The low mark shares its register with the XON enable bit, so both must be written together.
    sedn_write_reg(hw, SEDN_FCRTL, hw->fc.low_water | (hw->fc.send_xon ? SEDN_FCRTL_XONE : 0));
    sedn_write_reg(hw, SEDN_FCRTH, hw->fc.high_water);
  } else {
    sedn_write_reg(hw, SEDN_FCRTL, 0);
    sedn_write_reg(hw, SEDN_FCRTH, 0);
  }
  // An unknown type is only logged and also ends in TRUE, with both pause bits off and the water
  // marks at 0.
  return TRUE;
}

void sedn_clear_hw_cntrs(sedn_hw* hw) {
  if (hw->adapter_stopped) {
    HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: Exiting because the adapter is stopped!!!\n",
                        __func__);
    return;
  }
  // The values are dropped, because the counters clear when read.
  for (const CounterRun& run : kCounterRuns)
    for (UINT32 i = 0; i < run.count; ++i) sedn_read_reg(hw, run.first + i * run.step);
}

// The bit turns the LED off, so clearing it lights the LED.
void sedn_led_on(sedn_hw* hw) { sedn_clear_bits(hw, SEDN_CTRL0, SEDN_CTRL0_LED_OFF); }

void sedn_led_off(sedn_hw* hw) { sedn_set_bits(hw, SEDN_CTRL0, SEDN_CTRL0_LED_OFF); }

// ---------------------------------------------------------------------------
// Link.

void sedn_check_for_link(sedn_hw* hw) {
  const bool aligned = (sedn_read_reg(hw, SEDN_XPCSS) & SEDN_XPCSS_ALIGNED) != 0;
  const bool up = (sedn_read_reg(hw, SEDN_STATUS) & SEDN_STATUS_LINK_UP) != 0;
  if (aligned && up) {
    hw->link_up = TRUE;
    return;
  }
  if (up)
    HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: XPCSS Not Aligned while Status:LU is set.\n",
                        __func__);
  // Reached when either sign of the link is missing. The reset can wait for about 23 ms, so a link
  // check on a dead link is not quick.
  hw->link_up = sedn_link_reset(hw);
}

BOOLEAN sedn_link_reset(sedn_hw* hw) {
  for (UINT32 reset = 0; reset < kLinkResets; ++reset) {
    sedn_set_bits(hw, SEDN_CTRL0, SEDN_CTRL0_LINK_RESET);
    // Returns as soon as one reset brings up both signs; the remaining resets are not made.
    if (PollLinkUpAndAligned(hw, reset == 0 ? kFirstPolls : kLaterPolls)) return TRUE;
  }
  return FALSE;
}

BOOLEAN sedn_check_for_bad_link(sedn_hw* hw) {
  if (hw->phy_type != sedn_phy_type_txn17401) return FALSE;
  const UINT32 lfc = sedn_read_reg(hw, SEDN_LFC);
  const UINT32 rfc = sedn_read_reg(hw, SEDN_RFC);
  // Widened to 64 bits so that the limit cannot wrap: from a last count of 0xFFFFFFF0, a 32-bit
  // sum would be 0xEA, and nearly every count would look bad.
  const bool bad = UINT64{lfc} > UINT64{hw->lastLFC} + kBadLinkFaults ||
                   UINT64{rfc} > UINT64{hw->lastRFC} + kBadLinkFaults;
  if (bad)
    HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: BAD LINK! too many LFC/RFC since last check\n",
                        __func__);
  // The new counts become the baseline whatever the verdict, so the limit applies to the time
  // between two calls and depends on how often this is called.
  hw->lastLFC = lfc;
  hw->lastRFC = rfc;
  return bad ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Clause-45 MDIO. A cycle that stays busy is not reported.

UINT16 sedn_read_phy_reg(sedn_hw* hw, UINT32 reg_addr, UINT32 phy_addr, UINT32 device_type) {
  // Two cycles, address then read, each waited for up to 100 us. If the read cycle stays busy, the
  // result is whatever the data register holds at that time.
  const UINT32 command = AddressCycle(hw, reg_addr, phy_addr, device_type);
  sedn_write_reg(hw, SEDN_MDIO_COMMAND, command | SEDN_MDIO_READ_CYCLE);
  WaitForMdio(hw);
  return static_cast<UINT16>(sedn_read_reg(hw, SEDN_MDIO_DATA) >> SEDN_MDIO_READ_SHIFT);
}

void sedn_write_phy_reg(sedn_hw* hw, UINT32 reg_addr, UINT32 phy_addr, UINT32 device_type,
                        UINT16 data) {
  // The data register is loaded first because the write cycle at the end sends what it holds; the
  // address cycle between them carries its address in the command register.
  sedn_write_reg(hw, SEDN_MDIO_DATA, data);
  const UINT32 command = AddressCycle(hw, reg_addr, phy_addr, device_type);
  sedn_write_reg(hw, SEDN_MDIO_COMMAND, command | SEDN_MDIO_WRITE_CYCLE);
  WaitForMdio(hw);
}
