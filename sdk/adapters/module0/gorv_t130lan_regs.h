// The dual-port LOM family's own registers (T130), beyond the common map in
// gorv_regs.h and the names it shares with the server family
// (gorv_T121_regs.h) and the chipset parts (gorv_jsh4lan_regs.h): its
// SW_FW_SYNC claim of the interconnect registers, the second port's
// configuration-done bit, its fixed-bit values, the Leskar interconnect's
// registers and the T142 PHY's (paged numbers: page << 5 | register).
#pragma once

#include <array>

#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// MAC registers.

// The MAC interconnect (Leskar) registers' claim in SW_FW_SYNC.
constexpr UINT16 GORV_SWFW_CSR_SM = 0x0008;
// Configuration done of the second port (0x1010; the first is bit 18).
constexpr UINT32 GORV_NVM_CFG_DONE_PORT_1 = 1u << 19;
// The largest EEPROM: 2^14 words.
constexpr UINT16 GORV_NVM_SIZE_EXP_MAX_T130 = 14;

// The fixed bits: the transmit arbitration bit 20 cleared on queue 0 off
// copper (with bits 30:27, GORV_TARC0_FIXED_CLEAR).
constexpr UINT32 GORV_TARC0_COPPER_ONLY_T130 = 1u << 20;
// Initialisation: both transmit queues' thresholds, TCTL bit 24, the
// transmit control extension's bits 19:10, the gap and the filter word's
// bit 20.
constexpr UINT32 GORV_TXQ_CTRL_KEEP_T130 = 0xFE80FFFF;
constexpr UINT32 GORV_TXQ_CTRL_SETTINGS_T130 = 0x01410000;
constexpr UINT32 GORV_TCTL_BIT24 = 1u << 24;
constexpr UINT32 GORV_TCTL_EXT_SETTINGS_T130 = 0x40u << 10;
constexpr UINT32 GORV_IPG_1000_T130 = 8;
constexpr UINT32 GORV_IPG_10_100_T130 = 9;
constexpr UINT32 GORV_JUMBO_FILTER_BIT20 = 1u << 20;
// The counters the family clears besides the base ones, after the packet
// sizes, the T104's and the manageability ones.
constexpr std::array<UINT32, 9> GORV_T130_STATISTICS = {0x04100, 0x04124, 0x04104, 0x04108, 0x0410C,
                                                        0x04110, 0x04118, 0x0411C, 0x04120};

// ---------------------------------------------------------------------------
// Leskar interconnect registers (16 bits each).

constexpr UINT32 GORV_LSKR_T130_REG0 = 0;
constexpr UINT16 GORV_LSKR_T130_REG0_COPPER = 0x0808;
constexpr UINT32 GORV_LSKR_T130_REG2 = 2;
constexpr UINT16 GORV_LSKR_T130_REG2_BIT4 = 1u << 4;
constexpr UINT32 GORV_LSKR_T130_REG4 = 4;
constexpr UINT16 GORV_LSKR_T130_REG4_COPPER = 0xFFFF;
constexpr UINT32 GORV_LSKR_T130_REG9 = 9;
constexpr UINT16 GORV_LSKR_T130_REG9_BITS = 0x3F;
constexpr UINT16 GORV_LSKR_T130_FAR_END_LOOPBACK_OFF = 1u << 9;
// The link speed register: 0 at 1000 Mb/s, 4 at 10 and 100.
constexpr UINT32 GORV_LSKR_T130_SPEED = 16;
constexpr UINT16 GORV_LSKR_T130_SPEED_1000 = 0;
constexpr UINT16 GORV_LSKR_T130_SPEED_10_100 = 4;
// Register 31: bits 3:2 01b when the PHY page selections need no check;
// bit 13 set at copper set-up.
constexpr UINT32 GORV_LSKR_T130_REG31 = 31;
constexpr UINT16 GORV_LSKR_T130_REG31_MODE_MASK = 0x3u << 2;
constexpr UINT16 GORV_LSKR_T130_REG31_MODE_NO_CHECK = 0x1u << 2;
constexpr UINT16 GORV_LSKR_T130_REG31_BIT13 = 1u << 13;

// ---------------------------------------------------------------------------
// T142 PHY registers.

// The page selects: register 22 for registers 0-29, 29 for 30 and 31.
constexpr UINT32 GORV_T142_PAGE_SELECT = 22;
constexpr UINT32 GORV_T142_PAGE_SELECT_HIGH = 29;
constexpr UINT32 GORV_T142_FIRST_HIGH_REGISTER = 30;
// 16: crossover (bits 6:5) and polarity correction off (bit 1).
constexpr UINT32 GORV_T142_PSCR = 16;
constexpr UINT16 GORV_T142_PSCR_MDIX_MASK = 0x3u << 5;
constexpr UINT16 GORV_T142_PSCR_MDI = 0x0u << 5;
constexpr UINT16 GORV_T142_PSCR_MDIX = 0x1u << 5;
constexpr UINT16 GORV_T142_PSCR_AUTO = 0x3u << 5;
constexpr UINT16 GORV_T142_PSCR_POLARITY_OFF = 1u << 1;
constexpr UINT32 GORV_T142_REG26 = 26;
constexpr UINT16 GORV_T142_REG26_BIT13 = 1u << 13;
// Page 2 register 21: the speed field (bits 2:0) and bit 4.
constexpr UINT32 GORV_T142_MAC_CTRL = 2u << 5 | 21;
constexpr UINT16 GORV_T142_MAC_SPEED_MASK = 0x7;
constexpr UINT16 GORV_T142_MAC_SPEED_10 = 4;
constexpr UINT16 GORV_T142_MAC_SPEED_100 = 5;
constexpr UINT16 GORV_T142_MAC_COPPER = 0x17;  // speed field 7 and bit 4
constexpr UINT16 GORV_T142_MAC_BIT4 = 1u << 4;
// Page 5 register 26: the cable length class (bits 2:0).
constexpr UINT32 GORV_T142_CABLE = 5u << 5 | 26;
constexpr UINT16 GORV_T142_CABLE_CLASS_MASK = 0x7;
// Page 193 registers 16 (bit 11) and 20 (bit 0), page 194 register 18
// (bit 4).
constexpr UINT32 GORV_T142_REG6192 = 193u << 5 | 16;
constexpr UINT16 GORV_T142_REG6192_BIT11 = 1u << 11;
constexpr UINT32 GORV_T142_REG6196 = 193u << 5 | 20;
constexpr UINT16 GORV_T142_REG6196_BIT0 = 1u << 0;
constexpr UINT32 GORV_T142_REG6226 = 194u << 5 | 18;
constexpr UINT16 GORV_T142_REG6226_BIT4 = 1u << 4;
