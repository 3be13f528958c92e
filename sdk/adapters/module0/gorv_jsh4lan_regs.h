// The chipset-integrated LAN's own registers (jsh4 to vnq_wks), beyond the
// family's common map in gorv_regs.h: MAC registers and bits only these
// types use, the flash register block of the platform's flash, the NVM
// words with a meaning here and the PHY registers of their PHYs (paged
// offsets: page << 5 | register).
#pragma once

#include "hwx/hwxtypes.h"
#include "module0/gorv_regs.h"

// ---------------------------------------------------------------------------
// MAC registers.

constexpr UINT32 GORV_CTRL_LANPHYPC_OVERRIDE = 1u << 16;
constexpr UINT32 GORV_CTRL_LANPHYPC_VALUE = 1u << 17;
constexpr UINT32 GORV_CTRL_MEM_ERR_HANDLING = 1u << 19;  // memory error handling enable

constexpr UINT32 GORV_STATUS_LAN_INIT_DONE = 1u << 9;
constexpr UINT32 GORV_STATUS_PHY_RESET_ASSERTED = 1u << 10;  // PHY reset asserted
constexpr UINT32 GORV_STATUS_BIT31 = 1u << 31;

// STRAP: vnq_wks's NVM size (bits 5:1) and the SMBus strap.
constexpr UINT32 GORV_STRAP = 0x0000C;
constexpr UINT32 GORV_STRAP_NVM_SIZE_MASK = 0x1Fu << 1;
constexpr UINT32 GORV_STRAP_NVM_SIZE_SHIFT = 1;

// EECD of jsh4 and jsh5: bits 9:8 both set when bit 22 names the valid bank.
constexpr UINT32 GORV_EECD_BANK_KNOWN = 0x3u << 8;
constexpr UINT32 GORV_EECD_VALID_BANK = 1u << 22;

// MAC register 0x0010 from vnq_wkr on: K1 off enable in bit 31.
constexpr UINT32 GORV_K1_CTRL = 0x00010;
constexpr UINT32 GORV_K1_CTRL_K1_OFF_ENABLE = 1u << 31;

constexpr UINT32 GORV_CTRL_EXT_RELAXED_ORDER_OFF = 1u << 17;   // relaxed ordering disabled

// K1 beacon duration (bits 2:0).
constexpr UINT32 GORV_K1_BEACON = 0x00024;
constexpr UINT32 GORV_K1_BEACON_MASK = 0x7;
constexpr UINT32 GORV_K1_BEACON_LONGEST = 0x7;

// The PHY configuration counter (bits 27:26) and its 50 ms setting.
constexpr UINT32 GORV_PHY_CFG_COUNTER = 0x0003C;
constexpr UINT32 GORV_PHY_CFG_COUNTER_MASK = 0x3u << 26;
constexpr UINT32 GORV_PHY_CFG_COUNTER_50MS = 0x2u << 26;

// The flow-control pause time and the PHY's refresh time.
constexpr UINT32 GORV_FC_REFRESH_TIME = 0x05F40;

// Latency tolerance and buffer flush (vnq_wkr and vnq_wks).
constexpr UINT32 GORV_OBFF_CTRL = 0x000F0;  // OBFF control: bits 31:16 the timer
constexpr UINT32 GORV_OBFF_CTRL_ENABLE = 1u << 0;
constexpr UINT32 GORV_OBFF_CTRL_MASK_INT = 1u << 12;
constexpr UINT32 GORV_OBFF_CTRL_TIMER_MASK = 0xFFFFu << 16;
constexpr UINT32 GORV_OBFF_CTRL_TIMER_SHIFT = 16;
constexpr UINT32 GORV_OBFF_THRESHOLD = 0x000F4;  // OBFF threshold: bits 4:0 the high-water mark
constexpr UINT32 GORV_OBFF_MARK_MASK = 0x1F;
constexpr UINT32 GORV_LTR_VALUE = 0x000F8;
constexpr UINT32 GORV_LTR_SCALE_SHIFT = 10;
constexpr UINT32 GORV_LTR_VALUE_MASK = 0x3FF;
constexpr UINT32 GORV_LTR_NO_SNOOP_SHIFT = 16;
constexpr UINT32 GORV_LTR_SNOOP_REQUIRED = 1u << 15;
constexpr UINT32 GORV_LTR_NO_SNOOP_REQUIRED = 1u << 31;
constexpr UINT32 GORV_LTR_SEND = 1u << 30;
// The PCI revision word (the revision in its low byte).
constexpr UINT32 GORV_PCI_REVISION_ID = 0x08;
// The platform's largest latencies, in the same encoding (PCI configuration).
constexpr UINT32 GORV_PCI_LTR_MAX_SNOOP = 0xA8;
constexpr UINT32 GORV_PCI_LTR_MAX_NO_SNOOP = 0xAA;

// Extended configuration: bit 0 the PHY configured by hardware, bit 3 the
// OEM bits by hardware, bit 7 automatic PHY configuration gated, bits 27:16
// the region's pointer (dwords); its size register has the entry count in
// bits 23:16.
constexpr UINT32 GORV_EXTCNF_CTRL_GATE_PHY_CONFIG = 1u << 7;
constexpr UINT32 GORV_EXTCNF_SIZE = 0x00F08;

// vnq_wks's copy of the K1 off enable.
constexpr UINT32 GORV_K1_OFF_COPY = 0x00F18;
constexpr UINT32 GORV_K1_OFF_COPY_BIT = 1u << 31;

// Packet buffer size (the allocation is GORV_PBA, receive KB in bits 15:0).
constexpr UINT32 GORV_PKT_BUF_SIZE = 0x01008;

// The fixed hardware bits.
constexpr UINT32 GORV_TXQ0_CTRL = 0x03828;
constexpr UINT32 GORV_TXQ1_CTRL = 0x03928;
constexpr UINT32 GORV_TXQ_CTRL_BIT14 = 1u << 14;
constexpr UINT32 GORV_TXQ_CTRL_BIT22 = 1u << 22;
constexpr UINT32 GORV_TXQ_CTRL_KEEP = 0xFEC0FFC0;
constexpr UINT32 GORV_TXQ_CTRL_SETTINGS = 0x0101001F;  // full descriptor write-back, thresholds
constexpr UINT32 GORV_DMA_CTRL = 0x03004;  // bits 16 and 18 set after a reset
constexpr UINT32 GORV_DMA_CTRL_BITS = 0x50000;
constexpr UINT32 GORV_RX_EXTRA_CTRL = 0x0100C;
constexpr UINT32 GORV_RX_EXTRA_CTRL_ECC = 1u << 16;  // set from vnq_wkr on
constexpr UINT32 GORV_VNQ_RESET_PATTERN_REG = 0x05F50;
constexpr UINT32 GORV_VNQ_RESET_PATTERN = 0x65656565;

// Shared receive addresses of vnq and vnq7, entry i from 1.
constexpr UINT32 GORV_SHRAL = 0x05430;
constexpr UINT32 GORV_SHRAH = 0x05434;

// FWSM (its firmware-valid bit in gorv_regs.h): mode (bits 3:1), PHY reset
// allowed, the receive addresses the firmware locks (bits 9:7).
constexpr UINT32 GORV_FWSM_PHY_RESET_ALLOWED = 1u << 6;
constexpr UINT32 GORV_FWSM_ADDR_LOCK_SHIFT = 7;
constexpr UINT32 GORV_FWSM_ADDR_LOCK_MASK = 0x7;
constexpr UINT32 GORV_FWSM_MODE_MASK_JSH4 = 0x800E;
constexpr UINT32 GORV_FWSM_MODE_MANAGED_JSH4 = 0x8004;
constexpr UINT32 GORV_FWSM_MODE_MASK_VNQ = 0x8004;

// Statistics only these types have, cleared by reading them.
constexpr UINT32 GORV_JSH4LAN_STATISTICS[] = {0x04004, 0x0400C, 0x04034, 0x0403C,
                                              0x040F8, 0x040FC, 0x040B4, 0x040B8,
                                              0x040BC, 0x04100, 0x04124};

// ---------------------------------------------------------------------------
// The flash register block (offsets from flash_address).

constexpr UINT32 GORV_FLASH_GFPREG = 0x00;
constexpr UINT32 GORV_FLASH_HSFSTS = 0x04;
// HSFSTS: cycle done, cycle error, cycle in progress, descriptor valid.
constexpr UINT16 GORV_FLASH_HSFSTS_FLCDONE = 1u << 0;
constexpr UINT16 GORV_FLASH_HSFSTS_FLCERR = 1u << 1;
constexpr UINT16 GORV_FLASH_HSFSTS_FLCINPROG = 1u << 5;
constexpr UINT16 GORV_FLASH_HSFSTS_FDV = 1u << 14;
constexpr UINT32 GORV_FLASH_HSFCTL = 0x06;
// HSFCTL's cycles (bits 2:1).
constexpr UINT16 GORV_FLASH_CYCLE_READ = 0;
constexpr UINT16 GORV_FLASH_CYCLE_WRITE = 2;
constexpr UINT16 GORV_FLASH_CYCLE_ERASE = 3;
constexpr UINT32 GORV_FLASH_FADDR = 0x08;
constexpr UINT32 GORV_FLASH_FDATA0 = 0x10;
constexpr UINT32 GORV_GFPREG_BASE_MASK = 0x1FFF;
constexpr UINT32 GORV_GFPREG_LIMIT_SHIFT = 16;
constexpr UINT32 GORV_FLASH_SECTOR_BYTES = 4096;
constexpr UINT32 GORV_FLASH_LINEAR_ADDR_MASK = 0x00FFFFFF;
// vnq_wks's block lies in the register window.
constexpr UINT32 GORV_FLASH_WKS_BLOCK = 0xE000;

// ---------------------------------------------------------------------------
// NVM words.

constexpr UINT16 GORV_NVM_K1_CONFIG = 0x1B;  // bit 0 K1 allowed
constexpr UINT16 GORV_NVM_K1_ENABLE = 1u << 0;
// The bank signature: bits 15:14 of word 0x13 (10b valid).
constexpr UINT16 GORV_NVM_SIGNATURE_WORD = 0x13;
constexpr UINT8 GORV_NVM_SIGNATURE_MASK = 0xC0;
constexpr UINT8 GORV_NVM_SIGNATURE_VALID = 0x80;
// The checksum-valid bit: word 0x19 bit 6; on vnq_wkr and vnq_wks word 0x03 bit 0.
constexpr UINT16 GORV_NVM_CHECKSUM_VALID_WORD = 0x19;
constexpr UINT16 GORV_NVM_CHECKSUM_VALID_BIT = 1u << 6;
constexpr UINT16 GORV_NVM_CHECKSUM_VALID_BIT_WKR = 1u << 0;
// The LED settings word's default when the NVM has none.
constexpr UINT16 GORV_ID_LED_DEFAULT_JSH4LAN = 0x1981;

// ---------------------------------------------------------------------------
// PHY registers.

// The LED configuration of the platform hub's PHYs: three 5-bit fields,
// each a mode in bits 2:0 (2: follows the link) and an invert bit 3.
constexpr UINT32 GORV_PHY_LED_CONFIG = GORV_PHY_REG(768, 30);
constexpr UINT32 GORV_PHY_LED_FIELDS = 3;
constexpr UINT32 GORV_PHY_LED_FIELD_BITS = 5;
constexpr UINT32 GORV_PHY_LED_FIELD_MASK = 0x1F;
constexpr UINT32 GORV_PHY_LED_MODE_MASK = 0x7;
constexpr UINT32 GORV_PHY_LED_MODE_LINK_UP = 2;
constexpr UINT32 GORV_PHY_LED_INVERT = 1u << 3;
constexpr UINT32 GORV_PHY_PORT_GEN_CFG = GORV_PHY_REG(769, 17);
constexpr UINT32 GORV_PHY_PREAMBLE_CTRL = GORV_PHY_REG(770, 16);
constexpr UINT16 GORV_PHY_PREAMBLE_MASK = 0x7u << 12;
constexpr UINT16 GORV_PHY_PREAMBLE_HALF_DUPLEX = 1u << 12;
constexpr UINT32 GORV_PHY_PM_CTRL = GORV_PHY_REG(770, 17);
constexpr UINT32 GORV_PHY_PM_CTRL_K1_CLOCK_REQ = 1u << 9;
constexpr UINT32 GORV_PHY_PM_CTRL_PLL_STOP_GIGA = 1u << 8;
constexpr UINT32 GORV_PHY_PM_CTRL_PLL_STOP = 1u << 7;
constexpr UINT32 GORV_PHY_PLL_FREQ = GORV_PHY_REG(772, 28);  // bits 15:11 kept
constexpr UINT32 GORV_PHY_PLL_FREQ_KEEP = 0xF800;
constexpr UINT32 GORV_PHY_PLL_FREQ_SLOW = 0x3E8;
constexpr UINT32 GORV_PHY_PLL_FREQ_FAST = 0xFA;
// The statistics page and its registers.
constexpr UINT16 GORV_PHY_STATS_PAGE = 778;
// The wake-up page's multicast table and receive address copies.
constexpr UINT32 GORV_WUC_MTA_FIRST = 128;
constexpr UINT32 GORV_WUC_RAR_FIRST = 16;
constexpr UINT16 GORV_WUC_RAR_VALID = 1u << 15;
// The receive-configuration EMI register.
constexpr UINT16 GORV_EMI_RX_CONFIG_VNQ7 = 0x3412;
constexpr UINT16 GORV_EMI_RX_CONFIG = 0xB20C;
// The vnq7's EMI register 0x4805 and the value its start-up writes there.
constexpr UINT16 GORV_EMI_VNQ7_4805 = 0x4805;
constexpr UINT16 GORV_EMI_VNQ7_4805_VALUE = 0x1387;
// The Leskar registers the copper set-up writes.
constexpr UINT32 GORV_LSKRCTRLSTA_TIMEOUTS = 0x4;
constexpr UINT32 GORV_LSKRCTRLSTA_INBAND_PARAM = 0x9;
constexpr UINT16 GORV_LSKR_TIMEOUTS_ALL = 0xFFFF;
constexpr UINT16 GORV_LSKR_INBAND_PARAM_BITS = 0x003F;
// The pqr PHY's LED control.
constexpr UINT32 GORV_PQR_LED_CTRL = 27;
constexpr UINT16 GORV_PQR_LED_ON = 0x27;
constexpr UINT16 GORV_PQR_LED_OFF = 0x26;
// Bit 4 of the port's general configuration, cleared before a T146 reset.
constexpr UINT16 GORV_PHY_PORT_GEN_CFG_BIT4 = 1u << 4;
// The PHY's flow-control pause time.
constexpr UINT32 GORV_PHY_FC_PAUSE_TIME = GORV_PHY_REG(769, 27);

// ---------------------------------------------------------------------------
// The PHY's set-up, workarounds and power states.

// PHY_CTRL: low-power link-up in D0 (bit 1) and in other states (bit 2),
// gigabit disabled in other states (bit 3) and always (bit 6).
constexpr UINT32 GORV_PHY_CTRL_D0A_LPLU = 1u << 1;
constexpr UINT32 GORV_PHY_CTRL_NOND0A_LPLU = 1u << 2;
constexpr UINT32 GORV_PHY_CTRL_NOND0A_GBE_DISABLE = 1u << 3;

// CTRL_EXT: the PHY powered up after LANPHYPC (bit 2), SMBus forced (bit 11).
constexpr UINT32 GORV_CTRL_EXT_LPCD = 1u << 2;
constexpr UINT32 GORV_CTRL_EXT_FORCE_SMBUS = 1u << 11;
constexpr UINT32 GORV_CTRL_EXT_BIT15 = 1u << 15;

// The LAN enable register: the extended configuration enabled by bit 0 on
// two jsh4 devices, by bit 27 elsewhere.
constexpr UINT32 GORV_LAN_ENABLE = 0x00028;
constexpr UINT32 GORV_LAN_ENABLE_SW_CONFIG_0 = 1u << 0;
constexpr UINT32 GORV_LAN_ENABLE_SW_CONFIG = 1u << 27;

// EXTCNF_CTRL: bit 0 the PHY configured by hardware, bit 3 the OEM bits by
// hardware, bits 27:16 the extended configuration region's pointer (dwords);
// the size register's entry count in bits 23:16.
constexpr UINT32 GORV_EXTCNF_CTRL_LCD_WRITE_ENABLE = 1u << 0;
constexpr UINT32 GORV_EXTCNF_CTRL_OEM_WRITE_ENABLE = 1u << 3;
constexpr UINT32 GORV_EXTCNF_CTRL_POINTER_MASK = 0x0FFFu << 16;
constexpr UINT32 GORV_EXTCNF_CTRL_POINTER_SHIFT = 16;
constexpr UINT32 GORV_EXTCNF_SIZE_LENGTH_MASK = 0xFFu << 16;
constexpr UINT32 GORV_EXTCNF_SIZE_LENGTH_SHIFT = 16;
// An extended configuration entry's register number that selects the page.
constexpr UINT16 GORV_EXTCNF_PAGE_SELECT = 0x1F;

// STRAP: the SMBus address (bits 23:17) and frequency (bits 13:12).
constexpr UINT32 GORV_STRAP_SMBUS_ADDR_MASK = 0x7Fu << 17;
constexpr UINT32 GORV_STRAP_SMBUS_ADDR_SHIFT = 17;
constexpr UINT32 GORV_STRAP_SMBUS_FREQ_MASK = 0x3u << 12;
constexpr UINT32 GORV_STRAP_SMBUS_FREQ_SHIFT = 12;

// MAC register 0x0010: the PLL clock request (bit 8) and the K1 entry
// condition (bit 9).
constexpr UINT32 GORV_K1_CTRL_PLL_CLOCK_REQ = 1u << 8;
constexpr UINT32 GORV_K1_CTRL_ENTRY_LATENCY = 1u << 9;
constexpr UINT32 GORV_K1_BEACON_16US = 0x3;

// Jumbo frames: the filter settings (bits 17:14), the receive addresses'
// CRCs and RCTL's strip bit.
constexpr UINT32 GORV_JUMBO_FILTER = 0x05F04;
constexpr UINT32 GORV_JUMBO_FILTER_BIT14 = 1u << 14;
constexpr UINT32 GORV_JUMBO_FILTER_ON = 0x7u << 15;
constexpr UINT32 GORV_JUMBO_FILTER_ALL = 0xFu << 14;
constexpr UINT32 GORV_RAICC = 0x05F50;  // entry i at + 4i
constexpr UINT32 GORV_RCTL_SECRC = 1u << 26;

// PHY registers.
constexpr UINT32 GORV_PHY_OEM_BITS = GORV_PHY_REG(768, 25);
constexpr UINT16 GORV_OEM_LPLU = 1u << 2;
constexpr UINT16 GORV_OEM_GBE_DISABLE = 1u << 6;
constexpr UINT16 GORV_OEM_RESTART_AN = 1u << 10;
constexpr UINT32 GORV_PHY_SMBUS_ADDR = GORV_PHY_REG(768, 26);
constexpr UINT16 GORV_SMBUS_ADDR_MASK = 0x7F;
constexpr UINT16 GORV_SMBUS_ADDR_VALID = 1u << 7;
constexpr UINT16 GORV_SMBUS_FREQ_LOW = 1u << 8;
constexpr UINT16 GORV_SMBUS_ADDR_PEC = 1u << 9;
constexpr UINT16 GORV_SMBUS_FREQ_HIGH = 1u << 12;
constexpr UINT32 GORV_PHY_SLOW_MODE = GORV_PHY_REG(769, 16);
constexpr UINT16 GORV_PHY_SLOW_MODE_ON = 1u << 10;
constexpr UINT16 GORV_PHY_SLOW_MODE_BIT13 = 1u << 13;
constexpr UINT32 GORV_PHY_RX_PATH = GORV_PHY_REG(769, 20);
constexpr UINT16 GORV_PHY_RX_PATH_DISABLE = 1u << 14;
constexpr UINT32 GORV_PHY_SMBUS_CTRL = GORV_PHY_REG(769, 23);
constexpr UINT16 GORV_PHY_SMBUS_CTRL_FORCE = 1u << 0;
constexpr UINT16 GORV_PHY_SMBUS_CTRL_JUMBO_MASK = 0x7Fu << 5;
constexpr UINT16 GORV_PHY_SMBUS_CTRL_JUMBO = 0x37u << 5;
constexpr UINT32 GORV_PHY_769_25 = GORV_PHY_REG(769, 25);
constexpr UINT32 GORV_PHY_769_28 = GORV_PHY_REG(769, 28);
constexpr UINT16 GORV_PHY_769_28_BIT12 = 1u << 12;
constexpr UINT16 GORV_PHY_PM_CTRL_JUMBO = 1u << 10;
constexpr UINT16 GORV_PHY_PM_CTRL_K1_ENABLE = 1u << 14;
constexpr UINT32 GORV_PHY_INBAND_CTRL = GORV_PHY_REG(770, 18);
constexpr UINT16 GORV_PHY_INBAND_TIMEOUT_MASK = 0x3Fu << 8;
constexpr UINT16 GORV_PHY_INBAND_TIMEOUT_SHIFT = 8;
constexpr UINT32 GORV_PHY_PCS_STATUS = GORV_PHY_REG(770, 19);
constexpr UINT16 GORV_PHY_PCS_LOCK_LOSS = 1u << 1;
constexpr UINT16 GORV_PHY_K1_LINK_UP = 0x0100;
constexpr UINT16 GORV_PHY_K1_LINK_DOWN = 0x4100;
constexpr UINT32 GORV_PHY_772_18 = GORV_PHY_REG(772, 18);
constexpr UINT16 GORV_PHY_772_18_BIT11 = 1u << 11;
constexpr UINT32 GORV_PHY_LPI_CTRL = GORV_PHY_REG(772, 20);
constexpr UINT16 GORV_PHY_LPI_BIT12 = 1u << 12;
constexpr UINT16 GORV_PHY_LPI_100_ENABLE = 1u << 13;
constexpr UINT16 GORV_PHY_LPI_1000_ENABLE = 1u << 14;
constexpr UINT32 GORV_PHY_772_26 = GORV_PHY_REG(772, 26);
constexpr UINT16 GORV_PHY_772_26_BIT4 = 1u << 4;
constexpr UINT32 GORV_PHY_772_29 = GORV_PHY_REG(772, 29);
constexpr UINT16 GORV_PHY_772_29_BIT1 = 1u << 1;
constexpr UINT32 GORV_PHY_REGULATOR = GORV_PHY_REG(776, 18);
constexpr UINT16 GORV_PHY_REGULATOR_MASK = 0x3u << 8;
constexpr UINT16 GORV_PHY_REGULATOR_SHUTDOWN = 0x2u << 8;
// Page 776 register 20: bits 11:2 a gap, which the jumbo-frame workaround
// sets and vnq_wks keeps at 24 or more at 1000 Mb/s (the whole register
// written with the other value at 10 and 100).
constexpr UINT32 GORV_PHY_JUMBO_GAP = GORV_PHY_REG(776, 20);
constexpr UINT16 GORV_PHY_JUMBO_GAP_MASK = 0x3FFu << 2;
constexpr UINT16 GORV_PHY_JUMBO_GAP_SHIFT = 2;
constexpr UINT16 GORV_PHY_JUMBO_GAP_WKS_MIN = 24;
constexpr UINT16 GORV_PHY_JUMBO_GAP_WKS_OTHER = 0xC023;
constexpr UINT32 GORV_PHY_JUMBO_THRESHOLD = GORV_PHY_REG(776, 23);
constexpr UINT32 GORV_PHY_WUC_70 = GORV_PHY_REG(800, 70);
constexpr UINT16 GORV_PHY_WUC_70_BIT7 = 1u << 7;
// Unpaged registers.
constexpr UINT32 GORV_PHY_T146_STATUS = 17;
constexpr UINT32 GORV_PHY_T146_105 = 105;
constexpr UINT32 GORV_PHY_T146_94 = 94;
// EMI registers.
constexpr UINT16 GORV_EMI_EEE_LP_T147 = 0x040F;
constexpr UINT16 GORV_EMI_PCS_STATUS_T147 = 0x182E;
constexpr UINT16 GORV_EMI_EEE_LP_T148 = 0x8002;
constexpr UINT16 GORV_EMI_PCS_STATUS_T148 = 0x9401;
constexpr UINT16 GORV_EMI_T147_4412 = 0x4412;
constexpr UINT16 GORV_EMI_T147_4412_BIT2 = 1u << 2;
// The EMI registers a revision-2 controller sets on a T145 of revision 2
// or 3.
constexpr UINT16 GORV_EMI_T145_8823 = 0x8823;
constexpr UINT16 GORV_EMI_T145_8824 = 0x8824;
constexpr UINT16 GORV_EMI_T145_8825 = 0x8825;
constexpr UINT16 GORV_EMI_T145_8827 = 0x8827;
constexpr UINT16 GORV_EMI_T145_8833 = 0x8833;
constexpr UINT16 GORV_EMI_T145_8834 = 0x8834;
constexpr UINT16 GORV_EMI_T145_8835 = 0x8835;
constexpr UINT16 GORV_EMI_T145_888C = 0x888C;
constexpr UINT16 GORV_EMI_T145_888D = 0x888D;
constexpr UINT16 GORV_EMI_T145_888E = 0x888E;
// The first EMI register of the timing recovery's block on the T147 and on
// the later PHYs; the others lie at offsets from it.
constexpr UINT16 GORV_EMI_TIMING_RECOVERY_T147 = 0x2C0F;
constexpr UINT16 GORV_EMI_TIMING_RECOVERY = 0xAA0E;
constexpr UINT16 GORV_EMI_EEE_RESOLUTION = 0x8001;
// The xj PHY's post-reset EMI register, and the vnq7's two start-up ones.
constexpr UINT16 GORV_EMI_XJ_0887 = 0x0887;
constexpr UINT16 GORV_EMI_VNQ7_084F = 0x084F;
constexpr UINT16 GORV_EMI_VNQ7_2411 = 0x2411;
// Leskar registers.
constexpr UINT32 GORV_LSKR_JUMBO_CTRL = 1;
constexpr UINT16 GORV_LSKR_JUMBO_CTRL_BIT0 = 1u << 0;
constexpr UINT32 GORV_LSKR_DOWNSHIFT = 3;
constexpr UINT16 GORV_LSKR_DOWNSHIFT_BIT = 1u << 12;
constexpr UINT32 GORV_LSKR_K1_CONFIG = 7;
constexpr UINT16 GORV_LSKR_K1_ENABLE = 1u << 1;
constexpr UINT32 GORV_LSKR_JUMBO_FIELD = 16;
constexpr UINT16 GORV_LSKR_JUMBO_FIELD_MASK = 0xFu << 8;
constexpr UINT16 GORV_LSKR_JUMBO_FIELD_VALUE = 0xBu << 8;
