// The 1G family's register map: every MAC register offset, bit and field
// that the family's code uses, once, under one name, as byte offsets in the
// port's register BAR in the map of every MAC type from T104 on (the T103's
// registers are reached by translating these offsets); the NVM words with a
// fixed meaning; and the PHY registers (page.register offsets: page << 5 |
// register).
#pragma once

#include <array>

#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// Device control and status.

constexpr UINT32 GORV_CTRL = 0x00000;
constexpr UINT32 GORV_CTRL_FD = 1u << 0;  // full duplex
constexpr UINT32 GORV_CTRL_GIO_MASTER_DISABLE = 1u << 2;
constexpr UINT32 GORV_CTRL_LRST = 1u << 3;      // link reset
constexpr UINT32 GORV_CTRL_ASDE = 1u << 5;      // automatic speed detection
constexpr UINT32 GORV_CTRL_SLU = 1u << 6;       // set link up
constexpr UINT32 GORV_CTRL_SPD_SEL = 0x3u << 8;  // speed select
constexpr UINT32 GORV_CTRL_SPD_100 = 1u << 8;
constexpr UINT32 GORV_CTRL_FRCSPD = 1u << 11;  // force speed
constexpr UINT32 GORV_CTRL_FRCDPX = 1u << 12;  // force duplex
constexpr UINT32 GORV_CTRL_SWDPIN0 = 1u << 18;  // LED pin data (fiber LED)
constexpr UINT32 GORV_CTRL_SWDPIN1 = 1u << 19;  // signal detect (fiber)
constexpr UINT32 GORV_CTRL_SWDPIO0 = 1u << 22;  // LED pin direction
constexpr UINT32 GORV_CTRL_RST = 1u << 26;
constexpr UINT32 GORV_CTRL_RFCE = 1u << 27;  // receive flow control
constexpr UINT32 GORV_CTRL_TFCE = 1u << 28;  // transmit flow control
constexpr UINT32 GORV_CTRL_PHY_RST = 1u << 31;

// Reading STATUS and discarding the value flushes the writes before it.
constexpr UINT32 GORV_STATUS_REG = 0x00008;
constexpr UINT32 GORV_STATUS_FD = 1u << 0;
constexpr UINT32 GORV_STATUS_LU = 1u << 1;
constexpr UINT32 GORV_STATUS_FUNC_MASK = 0x3u << 2;
constexpr UINT32 GORV_STATUS_FUNC_SHIFT = 2;
constexpr UINT32 GORV_STATUS_SPEED_100 = 1u << 6;
constexpr UINT32 GORV_STATUS_SPEED_1000 = 1u << 7;
constexpr UINT32 GORV_STATUS_PCI66 = 1u << 11;
constexpr UINT32 GORV_STATUS_BUS64 = 1u << 12;
constexpr UINT32 GORV_STATUS_PCIX_MODE = 1u << 13;
constexpr UINT32 GORV_STATUS_PCIX_SPEED_MASK = 0x3u << 14;
constexpr UINT32 GORV_STATUS_PCIX_SPEED_SHIFT = 14;
constexpr UINT32 GORV_STATUS_GIO_MASTER_ENABLE = 1u << 19;  // requests pending

// ---------------------------------------------------------------------------
// NVM interface.

// EEPROM control: the bit-banged lines, the request/grant pair and the
// automatic read's done bit.
constexpr UINT32 GORV_EECD = 0x00010;
constexpr UINT32 GORV_EECD_SK = 1u << 0;   // clock
constexpr UINT32 GORV_EECD_CS = 1u << 1;   // chip select
constexpr UINT32 GORV_EECD_DI = 1u << 2;   // data to the EEPROM
constexpr UINT32 GORV_EECD_DO = 1u << 3;   // data from the EEPROM
constexpr UINT32 GORV_EECD_REQ = 1u << 6;  // software asks for the interface
constexpr UINT32 GORV_EECD_GNT = 1u << 7;  // interface granted
constexpr UINT32 GORV_EECD_AUTO_RD = 1u << 9;
constexpr UINT32 GORV_EECD_FLASH_DETECTED = 1u << 19;  // single-port parts: a flash is fitted

// EEPROM read and write registers: (word << 2) | START; DONE in bit 1, the
// word in bits 31:16.
constexpr UINT32 GORV_EERD = 0x00014;
constexpr UINT32 GORV_EEWR = 0x0102C;
constexpr UINT32 GORV_NVM_RW_REG_START = 1u << 0;
constexpr UINT32 GORV_NVM_RW_REG_DONE = 1u << 1;
constexpr UINT32 GORV_NVM_RW_ADDR_SHIFT = 2;
constexpr UINT32 GORV_NVM_RW_REG_DATA_SHIFT = 16;

constexpr UINT32 GORV_CTRL_EXT = 0x00018;
constexpr UINT32 GORV_CTRL_EXT_EE_RST = 1u << 13;  // reload the settings from the NVM
constexpr UINT32 GORV_CTRL_EXT_BIT22 = 1u << 22;

// Flash access.
constexpr UINT32 GORV_FLA = 0x0001C;

// Flow control: the pause frames' address and type, and the refresh timer.
constexpr UINT32 GORV_FCAL = 0x00028;
constexpr UINT32 GORV_FCAH = 0x0002C;
constexpr UINT32 GORV_FCT = 0x00030;
constexpr UINT32 GORV_FCTTV = 0x00170;
constexpr UINT32 GORV_FLOW_CONTROL_ADDRESS_LOW = 0x00C28001;
constexpr UINT32 GORV_FLOW_CONTROL_ADDRESS_HIGH = 0x00000100;
constexpr UINT32 GORV_FLOW_CONTROL_TYPE = 0x00008808;

// ---------------------------------------------------------------------------
// PHY access, interrupts, receive and transmit control.

constexpr UINT32 GORV_MDIC = 0x00020;
// MDIC: data 15:0, PHY register 20:16, PHY address 25:21, the opcodes,
// ready and error.
constexpr UINT32 GORV_MDIC_DATA_MASK = 0xFFFF;
constexpr UINT32 GORV_MDIC_REG_MASK = 0x1Fu << 16;
constexpr UINT32 GORV_MDIC_REG_SHIFT = 16;
constexpr UINT32 GORV_MDIC_PHY_SHIFT = 21;
constexpr UINT32 GORV_MDIC_PHY_MASK = 0x1F;  // after the shift
constexpr UINT32 GORV_MDIC_OP_WRITE = 1u << 26;
constexpr UINT32 GORV_MDIC_OP_READ = 1u << 27;
constexpr UINT32 GORV_MDIC_READY = 1u << 28;
constexpr UINT32 GORV_MDIC_ERROR = 1u << 30;
constexpr UINT32 GORV_MDIC_EXT_MDIO = 1u << 31;  // T121/T122: the PHY is outside, on MDIO
// The registers an MDIC transaction can name.
constexpr UINT32 GORV_MAX_PHY_REG_ADDRESS = 0x1F;

// The mPHY window: the control register (address 15:0, busy, line
// override, access enable and disable) and the data register.
constexpr UINT32 GORV_MPHY_CTRL = 0x00024;
constexpr UINT32 GORV_MPHY_ADDRESS_MASK = 0xFFFF;
constexpr UINT32 GORV_MPHY_BUSY = 1u << 16;
constexpr UINT32 GORV_MPHY_LINE_OVERRIDE = 1u << 29;
constexpr UINT32 GORV_MPHY_ENABLE_ACCESS = 1u << 30;
constexpr UINT32 GORV_MPHY_DIS_ACCESS = 1u << 31;
constexpr UINT32 GORV_MPHY_DATA = 0x00E10;

// The Leskar interconnect: data 15:0, register 20:16, read enable.
constexpr UINT32 GORV_LSKRCTRLSTA = 0x00034;
constexpr UINT32 GORV_LSKRCTRLSTA_REG_MASK = 0x1Fu << 16;
constexpr UINT32 GORV_LSKRCTRLSTA_REG_SHIFT = 16;
constexpr UINT32 GORV_LSKRCTRLSTA_READ = 1u << 21;

// I2CCMD towards an SGMII PHY: data 15:0 (bytes swapped), register 23:16,
// PHY address 26:24, read opcode, ready and error.
constexpr UINT32 GORV_I2CCMD = 0x01028;
constexpr UINT32 GORV_I2CCMD_REG_SHIFT = 16;
constexpr UINT32 GORV_I2CCMD_PHY_SHIFT = 24;
constexpr UINT32 GORV_I2CCMD_OPCODE_READ = 1u << 27;
constexpr UINT32 GORV_I2CCMD_READY = 1u << 29;
constexpr UINT32 GORV_I2CCMD_ERROR = 1u << 31;
constexpr UINT32 GORV_I2CCMD_PHY_ADDR_MAX = 7;

// The MAC's PHY power management (low-power link-up) and the chipset
// LAN's PHY control (bit 6 gigabit disabled).
constexpr UINT32 GORV_PHY_PM = 0x00E14;
constexpr UINT32 GORV_PHY_PM_SPD_EN = 1u << 0;  // automatic speed fallback
constexpr UINT32 GORV_PHY_PM_D0_LPLU = 1u << 1;
constexpr UINT32 GORV_PHY_PM_D3_LPLU = 1u << 2;
constexpr UINT32 GORV_PHY_CTRL = 0x00F10;
constexpr UINT32 GORV_PHY_CTRL_GBE_DISABLE = 1u << 6;
constexpr UINT32 GORV_ICR = 0x000C0;
constexpr UINT32 GORV_IMC = 0x000D8;
constexpr UINT32 GORV_RCTL = 0x00100;
constexpr UINT32 GORV_TCTL = 0x00400;
constexpr UINT32 GORV_TCTL_COLD_MASK = 0x3FFu << 12;  // collision distance
constexpr UINT32 GORV_TCTL_COLD_SHIFT = 12;
constexpr UINT32 GORV_TCTL_BIT28 = 1u << 28;  // set by the hardware init of some parts
constexpr UINT32 GORV_COLLISION_DISTANCE = 0x3F;
// Adaptive IFS throttle.
constexpr UINT32 GORV_AIT = 0x00458;

// Transmit and receive configuration words of fiber and SerDes links.
constexpr UINT32 GORV_TXCW = 0x00178;
constexpr UINT32 GORV_TXCW_ANE = 1u << 31;
constexpr UINT32 GORV_TXCW_FD = 1u << 5;
constexpr UINT32 GORV_TXCW_PAUSE = 1u << 7;
constexpr UINT32 GORV_TXCW_ASM_DIR = 1u << 8;
constexpr UINT32 GORV_RXCW = 0x00180;
constexpr UINT32 GORV_RXCW_IV = 1u << 27;
constexpr UINT32 GORV_RXCW_C = 1u << 29;
constexpr UINT32 GORV_RXCW_SYNCH = 1u << 30;

constexpr UINT32 GORV_LEDCTL = 0x00E00;
// Four 8-bit LED fields, LED 0 lowest: mode in bits 3:0, invert, blink.
constexpr UINT32 GORV_LEDCTL_LEDS = 4;
constexpr UINT32 GORV_LEDCTL_FIELD_BITS = 8;
constexpr UINT32 GORV_LEDCTL_FIELD_MASK = 0xFF;
constexpr UINT32 GORV_LEDCTL_LED0_MODE_MASK = 0x0F;
constexpr UINT32 GORV_LEDCTL_LED0_IVRT = 1u << 6;
constexpr UINT32 GORV_LEDCTL_LED0_BLINK = 1u << 7;
constexpr UINT32 GORV_LEDCTL_MODE_LED_ON = 0xE;
constexpr UINT32 GORV_LEDCTL_MODE_LED_OFF = 0xF;

// The 8-bit control windows: data in bits 7:0, its offset in bits 15:8;
// bit 31 says the write was taken.
constexpr UINT32 GORV_8BIT_CTRL_ADDRESS_SHIFT = 8;
constexpr UINT32 GORV_8BIT_CTRL_READY = 1u << 31;

// The chipset parts' extended configuration control: bit 5 the software flag.
constexpr UINT32 GORV_EXTCNF_CTRL = 0x00F00;
constexpr UINT32 GORV_EXTCNF_CTRL_SWFLAG = 1u << 5;

// Receive flow-control watermarks; FCRTL bit 31 sends XON.
constexpr UINT32 GORV_FCRTL = 0x02160;
constexpr UINT32 GORV_FCRTH = 0x02168;
constexpr UINT32 GORV_FCRTL_XONE = 1u << 31;

// The inter-packet gap (bits 9:0 the transmit gap).
constexpr UINT32 GORV_IPG = 0x00410;
constexpr UINT32 GORV_IPG_TRANSMIT_MASK = 0x3FF;

// The flash's opcode register: the erase opcode in bits 15:8, and the one
// that needs the firmware told (HICR 0x40, then 0x80) before a commit.
constexpr UINT32 GORV_FLOP = 0x0103C;
constexpr UINT32 GORV_FLOP_OPCODE_MASK = 0xFFu << 8;
constexpr UINT32 GORV_FLOP_OPCODE_SHIFT = 8;
constexpr UINT32 GORV_FLOP_OPCODE_HICR = 0xDB;

// Queue 0's receive descriptor ring: base low and high, length, head, tail,
// and the receive delay timer.
constexpr UINT32 GORV_RDBAL = 0x02800;
constexpr UINT32 GORV_RDBAH = 0x02804;
constexpr UINT32 GORV_RDLEN = 0x02808;
constexpr UINT32 GORV_RDH = 0x02810;
constexpr UINT32 GORV_RDT = 0x02818;
constexpr UINT32 GORV_RDTR = 0x02820;
// The T103's second receive ring, in the same order.
constexpr UINT32 GORV_RDBAL1 = 0x02900;
constexpr UINT32 GORV_RDBAH1 = 0x02904;
constexpr UINT32 GORV_RDLEN1 = 0x02908;
constexpr UINT32 GORV_RDH1 = 0x02910;
constexpr UINT32 GORV_RDT1 = 0x02918;
// Queue 0's transmit descriptor ring: base low and high, length, and the
// transmit interrupt delay (head and tail below).
constexpr UINT32 GORV_TDBAL = 0x03800;
constexpr UINT32 GORV_TDBAH = 0x03804;
constexpr UINT32 GORV_TDLEN = 0x03808;
constexpr UINT32 GORV_TIDV = 0x03820;
// Transmit arbitration of queues 0 and 1.
constexpr UINT32 GORV_TARC0 = 0x03840;
constexpr UINT32 GORV_TARC1 = 0x03940;
// Their bits the hardware init, the adapter layer's transmit compatibility
// set-up and the vnq_wks's start workaround change (bit 20:
// GORV_TARC0_COPPER_ONLY_T130).
constexpr UINT32 GORV_TARC_BIT21 = 1u << 21;
constexpr UINT32 GORV_TARC_BIT23 = 1u << 23;
constexpr UINT32 GORV_TARC_BIT24 = 1u << 24;
constexpr UINT32 GORV_TARC_BIT25 = 1u << 25;
constexpr UINT32 GORV_TARC_BIT26 = 1u << 26;
constexpr UINT32 GORV_TARC_BIT27 = 1u << 27;
constexpr UINT32 GORV_TARC_BIT28 = 1u << 28;
constexpr UINT32 GORV_TARC_BIT29 = 1u << 29;
constexpr UINT32 GORV_TARC_BIT30 = 1u << 30;
// Bits 30:27, which the T111 and T130 hardware init clears on queue 0.
constexpr UINT32 GORV_TARC0_FIXED_CLEAR = 0xFu << 27;
// Receive filter control, and the bits the hardware init sets.
constexpr UINT32 GORV_RFCTL = 0x05008;
constexpr UINT32 GORV_RFCTL_BIT6 = 1u << 6;
constexpr UINT32 GORV_RFCTL_BIT7 = 1u << 7;
constexpr UINT32 GORV_RFCTL_IPV6_EX_DIS = 1u << 16;
constexpr UINT32 GORV_RFCTL_BIT17 = 1u << 17;
// The T103's two transmit registers after TCTL's extension.
constexpr UINT32 GORV_T103_TX_0408 = 0x00408;
constexpr UINT32 GORV_T103_TX_040C = 0x0040C;
// The multicast table's entries: the chipset parts have 32.
constexpr UINT32 GORV_MTA_ENTRIES = 128;
constexpr UINT32 GORV_MTA_ENTRIES_CHIPSET = 32;

// ---------------------------------------------------------------------------
// PCS of the SerDes ports.

constexpr UINT32 GORV_PCS_LCTL = 0x04208;
constexpr UINT32 GORV_PCS_LSTAT = 0x0420C;
constexpr UINT32 GORV_PCS_ANADV = 0x04218;
constexpr UINT32 GORV_PCS_LPAB = 0x0421C;
constexpr UINT32 GORV_PCS_LCTL_FORCE_FCTRL = 1u << 7;
constexpr UINT32 GORV_PCS_LSTS_AN_COMPLETE = 1u << 16;
// Pause bits of the advertisement and partner words.
constexpr UINT32 GORV_PCS_ANADV_PAUSE = 1u << 7;
constexpr UINT32 GORV_PCS_ANADV_ASM_DIR = 1u << 8;

// ---------------------------------------------------------------------------
// Statistics every family has, cleared by reading them.

constexpr std::array<UINT32, 37> GORV_BASE_STATISTICS = {
    0x04000, 0x04008, 0x04010, 0x04014, 0x04018, 0x0401C, 0x04020, 0x04028, 0x04030, 0x04038,
    0x04040, 0x04048, 0x0404C, 0x04050, 0x04054, 0x04058, 0x04074, 0x04078, 0x0407C, 0x04080,
    0x04088, 0x0408C, 0x04090, 0x04094, 0x040A0, 0x040A4, 0x040A8, 0x040AC, 0x040B0, 0x040C0,
    0x040C4, 0x040C8, 0x040CC, 0x040D0, 0x040D4, 0x040F0, 0x040F4};

// ---------------------------------------------------------------------------
// Tables and filters: arrays of 32-bit registers (the receive addresses are
// pairs, 8 bytes apart).

constexpr UINT32 GORV_MTA = 0x05200;      // multicast table
constexpr UINT32 GORV_RAL = 0x05400;      // receive address 0, low dword
constexpr UINT32 GORV_RAH = 0x05404;      // receive address 0, high dword
constexpr UINT32 GORV_RAH_AV = 1u << 31;  // address valid
// Receive addresses 16 on, pairs from here.
constexpr UINT32 GORV_RAR_FIRST_BANK = 16;
constexpr UINT32 GORV_RAL_EXT = 0x054E0;
constexpr UINT32 GORV_RAH_EXT = 0x054E4;
constexpr UINT32 GORV_VFTA = 0x05600;     // VLAN filter table
constexpr UINT32 GORV_VLAN_FILTER_TBL_SIZE = 128;

// ---------------------------------------------------------------------------
// Manageability and semaphores.

constexpr UINT32 GORV_MANC = 0x05820;
constexpr UINT32 GORV_MANC_BLK_PHY_RST_ON_IDE = 1u << 18;  // firmware blocks PHY resets
constexpr UINT32 GORV_GCR = 0x05B00;
constexpr UINT32 GORV_GCR_NO_SNOOP_ALL = 0x3F;
constexpr UINT32 GORV_SWSM = 0x05B50;
constexpr UINT32 GORV_SWSM_SMBI = 1u << 0;
constexpr UINT32 GORV_SWSM_SWESMBI = 1u << 1;
constexpr UINT32 GORV_FWSM = 0x05B54;
constexpr UINT32 GORV_SW_FW_SYNC = 0x05B5C;
// SW_FW_SYNC claims: software in bits 15:0, the firmware's matching claim 16
// bits higher.
constexpr UINT16 GORV_SWFW_EEP_SM = 0x0001;      // the NVM
constexpr UINT16 GORV_SWFW_PHY0_SM = 0x0002;     // the PHY of LAN function 0
constexpr UINT16 GORV_SWFW_PHY1_SM = 0x0004;     // ... 1
constexpr UINT16 GORV_SWFW_PHY2_SM = 0x0020;     // ... 2
constexpr UINT16 GORV_SWFW_PHY3_SM = 0x0040;     // ... 3
constexpr UINT16 GORV_SWFW_DEV_RST_SM = 0x0100;  // a whole-device reset
constexpr UINT32 GORV_HICR = 0x08F00;
// The host interface: HICR's enable, command, status valid, the firmware's
// stop and reset, and the memory base of a firmware load; the 1,792-byte
// window (448 dwords) whose leading 1 KB shows the device RAM block HIBBA
// names during a load; the firmware's reset-complete bit.
constexpr UINT32 GORV_HICR_EN = 1u << 0;
constexpr UINT32 GORV_HICR_C = 1u << 1;
constexpr UINT32 GORV_HICR_SV = 1u << 2;
constexpr UINT32 GORV_HICR_FW_RESET_ENABLE = 1u << 6;
constexpr UINT32 GORV_HICR_FW_RESET = 1u << 7;
constexpr UINT32 GORV_HICR_MEMORY_BASE_EN = 1u << 9;
constexpr UINT32 GORV_HOST_IF = 0x08800;
constexpr UINT32 GORV_HOST_IF_BYTES = 1792;
// The same window read and written byte-wide as the flexible window.
constexpr UINT32 GORV_FLEX_WINDOW_BYTES = 2048;
constexpr UINT32 GORV_HIBBA = 0x08F40;
constexpr UINT32 GORV_HIBBA_BASE = 0x10000;
constexpr UINT32 GORV_FW_RESET_STATUS = 0x01500;
constexpr UINT32 GORV_FW_RESET_DONE = 1u << 18;
// FWSM bit 15: the firmware is valid; FACTPS bit 29: manageability clock
// gated.
constexpr UINT32 GORV_FWSM_FW_VALID = 1u << 15;
constexpr UINT32 GORV_FACTPS = 0x05B30;
constexpr UINT32 GORV_FACTPS_MNGCG = 1u << 29;
// MANC: the flexible window's busy bit (its access bit is SMBUS_EN),
// manageability receive, and the pass-through rule of the parts without
// FWSM (bits 1:0: SMBUS_EN alone).
constexpr UINT32 GORV_MANC_ASF_EN = 1u << 1;
constexpr UINT32 GORV_MANC_RCV_TCO_EN = 1u << 17;
constexpr UINT32 GORV_MANC_FLEX_BUSY = 1u << 30;

// The OTP's 64 dwords of the single-port parts, its lock bits (bit 0 of
// one register per 8 bytes), its protection status (bit 0) and its control:
// the unlock value enables programming, 0 disables it; while enabled,
// (control & 5) = 1 says the OTP is ready for the next program.
constexpr UINT32 GORV_INVM_DATA = 0x12120;
constexpr UINT32 GORV_INVM_LOCK = 0x12220;
constexpr UINT32 GORV_INVM_PROTECT = 0x12114;
constexpr UINT32 GORV_INVM_CONTROL = 0x12324;
constexpr UINT32 GORV_INVM_UNLOCK = 0x4F545031;
constexpr UINT32 GORV_INVM_READY_MASK = 0x5;
constexpr UINT32 GORV_INVM_READY = 0x1;

// ---------------------------------------------------------------------------
// The server families (T121 on).

// The device reset (every port) and its done indication, cleared by writing 1.
constexpr UINT32 GORV_CTRL_DEV_RST = 1u << 29;
constexpr UINT32 GORV_STATUS_DEV_RST_SET = 1u << 20;
// EECD: the NVM is present, the size exponent less 6 in bits 14:11 (bit 10,
// 16-bit SPI addresses, as on the PCI parts); the bit-banging error of the T123 (bit 15, written 1 to
// clear) and of the t124 (bits 17:15, cleared by bit 18); the single-port
// parts' commit of the shadow RAM to flash (FLUPD) and its end (FLUDONE).
constexpr UINT32 GORV_EECD_PRES = 1u << 8;
constexpr UINT32 GORV_EECD_SIZE_EX_MASK = 0xFu << 11;
constexpr UINT32 GORV_EECD_SIZE_EX_SHIFT = 11;
constexpr UINT32 GORV_EECD_ERROR_T123 = 1u << 15;
constexpr UINT32 GORV_EECD_ERROR_t124 = 0x7u << 15;
constexpr UINT32 GORV_EECD_ERROR_CLR_t124 = 1u << 18;
constexpr UINT32 GORV_EECD_FLUPD = 1u << 23;
constexpr UINT32 GORV_EECD_FLUDONE = 1u << 26;
// The PHY's MDIO bus: bit 31 the external bus, bit 30 the PHY's address
// shared by the ports.
constexpr UINT32 GORV_MDICNFG = 0x00E04;
constexpr UINT32 GORV_MDICNFG_EXT_MDIO = 1u << 31;
constexpr UINT32 GORV_MDICNFG_COM_MDIO = 1u << 30;
// The PCIe control's completion time-out (bits 15:12), its capability
// version 2 (bit 18) and the time-out resend (bit 16).
constexpr UINT32 GORV_GCR_CMPL_TMOUT_MASK = 0xFu << 12;
constexpr UINT32 GORV_GCR_CMPL_TMOUT_10ms = 1u << 12;
constexpr UINT32 GORV_GCR_CAP_VER2 = 1u << 18;
constexpr UINT32 GORV_GCR_CMPL_TMOUT_RESEND = 1u << 16;
// FWSM's firmware mode: manageability is there when it is not 0.
constexpr UINT32 GORV_FWSM_MODE_MASK = 0x7u << 1;
// The unicast table.
constexpr UINT32 GORV_UTA = 0x0A000;
// The manageability configuration cycle of the port is complete.
constexpr UINT32 GORV_EEMNGCTL = 0x01010;
constexpr UINT32 GORV_NVM_CFG_DONE_PORT_0 = 1u << 18;
// The 8-bit control windows the T121's init script writes: the SerDes
// (0x0024, as the other generations'), the PCIe lanes and the CCM block.
constexpr UINT32 GORV_SCTL = 0x00024;
constexpr UINT32 GORV_CCMCTL = 0x05B48;
constexpr UINT32 GORV_PCIEMISC = 0x05B44;
constexpr UINT32 GORV_GIOCTL = 0x05B4C;
// The single-port parts' shadow-RAM write: data << 16 | word << 2 | START,
// DONE in bit 1.
constexpr UINT32 GORV_SRWR = 0x12018;
// Wake-up control, saved around the PLL workaround; the workaround's
// register, written (value << 16) | 0x00A0; CTRL_EXT bits the workaround sets.
constexpr UINT32 GORV_WUC = 0x05800;
constexpr UINT32 GORV_PLL_WA_REG = 0x12024;
constexpr UINT32 GORV_PLL_WA_COMMAND = 0x00A0;
constexpr UINT32 GORV_CTRL_EXT_PHYPDEN = 1u << 20;  // PHY power-down enable
constexpr UINT32 GORV_CTRL_EXT_SDLPE = 1u << 18;

// ---------------------------------------------------------------------------
// PHY registers: clause-22 numbers, and paged offsets (page << 5 | register)
// where a page is named.

// Control: reset, speed, auto-negotiation, power down, restart, duplex.
constexpr UINT32 GORV_PHY_CONTROL = 0;
constexpr UINT16 GORV_MII_CR_SPEED_1000 = 1u << 6;
constexpr UINT16 GORV_MII_CR_FULL_DUPLEX = 1u << 8;
constexpr UINT16 GORV_MII_CR_RESTART_AUTO_NEG = 1u << 9;
constexpr UINT16 GORV_MII_CR_POWER_DOWN = 1u << 11;
constexpr UINT16 GORV_MII_CR_AUTO_NEG_EN = 1u << 12;
constexpr UINT16 GORV_MII_CR_SPEED_100 = 1u << 13;
constexpr UINT16 GORV_MII_CR_LOOPBACK = 1u << 14;
constexpr UINT16 GORV_MII_CR_RESET = 1u << 15;
// Status: link, auto-negotiation complete.
constexpr UINT32 GORV_PHY_STATUS = 1;
constexpr UINT16 GORV_PHY_STATUS_LINK = 1u << 2;
constexpr UINT16 GORV_PHY_STATUS_AUTONEG_COMPLETE = 1u << 5;
// The identifier's two halves.
constexpr UINT32 GORV_PHY_ID1 = 2;
constexpr UINT32 GORV_PHY_ID2 = 3;
constexpr UINT32 GORV_PHY_REVISION_MASK = 0xF;
// Advertisement and the partner's ability: the 10/100 speeds in 8:5, pause
// and asymmetric pause.
constexpr UINT32 GORV_PHY_AUTONEG_ADV = 4;
constexpr UINT32 GORV_PHY_LP_ABILITY = 5;
constexpr UINT16 GORV_NWAY_AR_10T_HD_CAPS = 1u << 5;
constexpr UINT16 GORV_NWAY_AR_10T_FD_CAPS = 1u << 6;
constexpr UINT16 GORV_NWAY_AR_100TX_HD_CAPS = 1u << 7;
constexpr UINT16 GORV_NWAY_AR_100TX_FD_CAPS = 1u << 8;
constexpr UINT16 GORV_PHY_NWAY_PAUSE = 1u << 10;
constexpr UINT16 GORV_PHY_NWAY_ASM_DIR = 1u << 11;
// 1000BASE-T control: the 1000 speeds, master value, manual master/slave.
constexpr UINT32 GORV_PHY_1000T_CTRL = 9;
constexpr UINT16 GORV_CR_1000T_HD_CAPS = 1u << 8;
constexpr UINT16 GORV_CR_1000T_FD_CAPS = 1u << 9;
constexpr UINT16 GORV_CR_1000T_MS_VALUE = 1u << 11;
constexpr UINT16 GORV_CR_1000T_MS_ENABLE = 1u << 12;
// 1000BASE-T status: the remote and local receivers.
constexpr UINT32 GORV_PHY_1000T_STATUS = 10;
constexpr UINT16 GORV_SR_1000T_REMOTE_RX_STATUS = 1u << 12;
constexpr UINT16 GORV_SR_1000T_LOCAL_RX_STATUS = 1u << 13;

// The specific control and status of the M88 kind (zq, T142, T146 and
// the T126 PHY alike): polarity, crossover, carrier sense or downshift, the
// newer M88s' downshift counter; speed 15:14, resolved, MDI-X, downshift,
// polarity and the cable index 9:7.
constexpr UINT32 GORV_M88_PHY_SPEC_CTRL = 16;
constexpr UINT16 GORV_M88_PSCR_POLARITY_REVERSAL = 1u << 1;
constexpr UINT16 GORV_M88_PSCR_AUTO_X_MODE = 0x3u << 5;
constexpr UINT16 GORV_M88_PSCR_MDI_MANUAL_MODE = 0x0u << 5;
constexpr UINT16 GORV_M88_PSCR_MDIX_MANUAL_MODE = 0x1u << 5;
constexpr UINT16 GORV_M88_PSCR_AUTO_X_1000T = 0x2u << 5;
constexpr UINT16 GORV_M88_PSCR_ASSERT_CRS_ON_TX = 1u << 11;
constexpr UINT16 GORV_M88_PSCR_DOWNSHIFT_MASK = 0x7u << 12;
constexpr UINT16 GORV_M88_PSCR_DOWNSHIFT_6X = 0x5u << 12;
constexpr UINT32 GORV_PHY_SPEC_STATUS = 17;
constexpr UINT16 GORV_M88_PSSR_REV_POLARITY = 1u << 1;
constexpr UINT16 GORV_PHY_SPEC_STATUS_DOWNSHIFT = 1u << 5;
constexpr UINT16 GORV_M88_PSSR_MDIX = 1u << 6;
constexpr UINT16 GORV_M88_PSSR_CABLE_LENGTH_MASK = 0x7u << 7;
constexpr UINT16 GORV_M88_PSSR_CABLE_LENGTH_SHIFT = 7;
constexpr UINT16 GORV_M88_PSSR_SPEED_MASK = 0x3u << 14;
constexpr UINT16 GORV_M88_PSSR_1000MBS = 0x2u << 14;
// Extended specific control: the transmit clock, downshift counters.
constexpr UINT32 GORV_M88_EXT_PHY_SPEC_CTRL = 20;
constexpr UINT16 GORV_M88_EPSCR_TX_CLK_25 = 0x7u << 4;
constexpr UINT16 GORV_M88_EPSCR_MASTER_DOWNSHIFT_MASK = 0xFu << 8;
constexpr UINT16 GORV_M88_EPSCR_MASTER_DOWNSHIFT_1X = 1u << 8;
constexpr UINT16 GORV_M88_EC_DOWNSHIFT_MASK = 0x7u << 9;
constexpr UINT16 GORV_M88_EC_DOWNSHIFT_5X = 1u << 11;
constexpr UINT16 GORV_T146_EPSCR_DOWNSHIFT_MASK = 0xFu << 2;
constexpr UINT16 GORV_T146_EPSCR_DOWNSHIFT = 1u << 5;
// Page select of the M88s, the T126 PHY and every other PHY but the PHQ
// kind; the cable page and register of 0x01410C90, the cable pages of the
// later M88s.
constexpr UINT32 GORV_M88_PAGE_ADDR = 22;
constexpr UINT16 GORV_M88_CABLE_PAGE = 5;
constexpr UINT32 GORV_M88_CABLE_REG = 26;
constexpr UINT16 GORV_M88_GEN2_CABLE_PAGE = 7;
constexpr UINT32 GORV_M88_GEN2_CABLE_LENGTH = 16;  // plus the PHY address
constexpr UINT32 GORV_M88_GEN2_CABLE_CTRL = 21;
constexpr UINT16 GORV_M88_GEN2_CABLE_METRES = 1u << 10;
// Page 0 of the paged M88s, the copper page their scripts leave selected,
// and page 1, the dual-media M88's other medium.
constexpr UINT16 GORV_M88_PAGE_0 = 0x0000;
constexpr UINT16 GORV_M88_PAGE_1 = 0x0001;
// The M88E1543's and M88E1512's init sequences: the pages they select (pages
// 1 and 18, GORV_M88_EEE_PAGE, above) and the registers they write there.
constexpr UINT16 GORV_M88E15_PAGE_FB = 0x00FB;
constexpr UINT16 GORV_M88E15_PAGE_FF = 0x00FF;
constexpr UINT32 GORV_M88E15_FF_16 = 16;
constexpr UINT32 GORV_M88E15_FF_17 = 17;
constexpr UINT32 GORV_M88E15_FB_7 = 7;
constexpr UINT32 GORV_M88E15_18_20 = 20;
// The T126 PHY's cable result: page 7, register 16 + address and 21.
constexpr UINT32 GORV_T126_CABLE_LENGTH = 0x70010;
constexpr UINT32 GORV_T126_CABLE_CTRL = 0x70015;
// The M88 DSP's address and data, and the zq second revision's pair.
constexpr UINT32 GORV_M88_PHY_PAGE_SELECT = 29;
constexpr UINT32 GORV_M88_PHY_GEN_CONTROL = 30;
constexpr UINT16 GORV_M88_PHY_PAGE_DSP = 0x001D;
constexpr UINT16 GORV_M88_DSP_RESET = 0x00C1;
constexpr UINT16 GORV_ZQ_R2_PAGE = 3;
// An FPGA model's 0x01410CD0: register 24's set-up after a reset.
constexpr UINT32 GORV_M88_FPGA_REG = 24;
constexpr UINT16 GORV_M88_FPGA_VALUE = 0x4104;
// The M88's analog banks (29 selects the bank that 30 reaches): the PHY
// mode bank and value of the T106 rev 3, the VCO banks and their bits, the
// polarity workaround's DSP bank and bank 0; the SerDes amplitude register;
// register 16's bit 3 on the rev 3 types.
constexpr UINT16 GORV_M88_BANK_PHY_MODE = 0x000B;
constexpr UINT16 GORV_M88_PHY_MODE_CLASS_A = 0x8104;
constexpr UINT16 GORV_M88_BANK_VCO_LOW = 5;
constexpr UINT16 GORV_M88_VCO_LOW_BIT = 1u << 8;
constexpr UINT16 GORV_M88_BANK_VCO_HIGH = 4;
constexpr UINT16 GORV_M88_VCO_HIGH_BIT = 1u << 11;
constexpr UINT16 GORV_M88_BANK_POLARITY = 0x0019;
constexpr UINT16 GORV_M88_BANK_0 = 0x0000;  // the bank left selected
constexpr UINT32 GORV_M88_SERDES_AMPLITUDE = 26;
constexpr UINT16 GORV_M88_PSCR_REV3_BIT = 1u << 3;
// The M88's specific status: duplex, and 100 Mb/s in bits 15:14.
constexpr UINT16 GORV_M88_PSSR_DUPLEX = 1u << 13;
constexpr UINT16 GORV_M88_PSSR_100MBS = 0x1u << 14;
// The dual-media M88: page 2's register 16 names its mode in bits 9:7.
constexpr UINT16 GORV_M88_MODE_PAGE = 2;
constexpr UINT32 GORV_M88_MODE_REG = 16;
constexpr UINT32 GORV_M88_MODE_SHIFT = 7;
constexpr UINT16 GORV_M88_MODE_MASK = 0x7;
// The M88's EEE enable: bit 0 of register 0 on page 18.
constexpr UINT16 GORV_M88_EEE_PAGE = 18;
constexpr UINT32 GORV_M88_EEE_REG = 0;
constexpr UINT16 GORV_M88_EEE_ENABLE = 1u << 0;
// The SGMII PHY's soft reset: this value to register 27.
constexpr UINT32 GORV_SGMII_PHY_RESET_REG = 27;
constexpr UINT16 GORV_SGMII_PHY_RESET_VALUE = 0x8084;
// The T126 PHY's PLL register: a low byte of 0xFF shows the PLL
// unconfigured.
constexpr UINT32 GORV_T126_PLL_PHY_REG = 0xFCu << 16 | 0x0E;
constexpr UINT16 GORV_T126_PLL_UNCONFIGURED = 0xFF;

// Extended MDIO: the MMD control (device address, 0x4000 for data) and
// address/data registers; the MMDs' registers: the PCS status (MMD 3,
// register 1: LPI in bits 11:10) and the EEE advertisement (MMD 7,
// register 60: 100 and 1000 Mb/s in bits 2:1, as in the partner's ability
// the chipset PHYs show through EMI).
constexpr UINT32 GORV_XMDIO_CONTROL = 13;
constexpr UINT32 GORV_XMDIO_ADDRESS_DATA = 14;
constexpr UINT16 GORV_XMDIO_FUNCTION_DATA = 0x4000;
constexpr UINT8 GORV_MMD_PCS = 3;
constexpr UINT16 GORV_MMD_PCS_STATUS = 1;
constexpr UINT16 GORV_MMD_PCS_STATUS_LPI = 0x3u << 10;
constexpr UINT8 GORV_MMD_AUTONEG = 7;
constexpr UINT16 GORV_MMD_EEE_ADV = 60;
constexpr UINT16 GORV_EEE_ADV_100 = 1u << 1;
constexpr UINT16 GORV_EEE_ADV_1000 = 1u << 2;

// The PHQ kind: port configuration (Gearlok), status (the speed 15:14,
// MDI-X), port control (crossover), status 2 (downshift), the 1000 Mb/s
// polarity register, low-power link-up, the AGC registers.
constexpr UINT32 GORV_PHQ_PORT_CONFIG = 16;
constexpr UINT16 GORV_PHQ_PSCFR_SMART_SPEED = 1u << 7;
constexpr UINT16 GORV_PHQ_PSSR_MDIX = 1u << 11;
constexpr UINT16 GORV_PHQ_PSSR_1000MBS = 0x3u << 14;
constexpr UINT32 GORV_PHQ_PORT_CTRL = 18;
constexpr UINT16 GORV_PHQ_PSCR_AUTO_MDIX = 1u << 12;
constexpr UINT16 GORV_PHQ_PSCR_FORCE_MDI_MDIX = 1u << 13;
constexpr UINT32 GORV_PHY_PHQ_STATUS = 19;
constexpr UINT16 GORV_PHY_PHQ_STATUS_DOWNSHIFT = 1u << 15;
constexpr UINT32 GORV_PHQ_PHY_PCS_1000_POLARITY = 0xB4;
constexpr UINT16 GORV_PHQ_PHY_POLARITY_MASK = 0xFu << 3;
constexpr UINT32 GORV_PHQ_PHY_POWER_MGMT = 25;
constexpr UINT16 GORV_PHQ_PM_D0_LPLU = 1u << 1;
constexpr UINT16 GORV_PHQ_PM_D3_LPLU = 1u << 2;
constexpr UINT16 GORV_PHQ_AGC_MASK = 0x7Fu << 9;
constexpr UINT16 GORV_PHQ_AGC_SHIFT = 9;

// PHQ registers of the workarounds (page << 5 | register).
constexpr UINT32 GORV_PHY_AUTONEG_EXP = 6;
constexpr UINT16 GORV_PHQ_ANEXP_LP_NWAY_CAPABLE = 1u << 0;
constexpr UINT16 GORV_PHQ_ANEXP_TTL_TRIGGER = 1u << 4;
constexpr UINT16 GORV_PHQ_IDLE_ERRORS_MASK = 0x00FF;
constexpr UINT32 GORV_PHQ_PORT_EXT_CTRL = 20;
constexpr UINT16 GORV_PHQ_D3_LPLU = 1u << 4;
constexpr UINT16 GORV_PHQ_SPEED_POWER_DOWN = 1u << 5;
constexpr std::array<UINT32, 4> GORV_PHQ_DSP_REGISTERS = {0x1171, 0x1271, 0x1471, 0x1871};
constexpr std::array<UINT32, 4> GORV_PHQ_AGC_REGISTERS = {0x1172, 0x1272, 0x1472, 0x1872};
// The PHQ-2's AGC registers of the four channels.
constexpr std::array<UINT32, 4> GORV_PHQ_2_AGC_REGISTERS = {0x11B1, 0x12B1, 0x14B1, 0x18B1};
constexpr UINT16 GORV_PHQ_DSP_MODE_MASK = 0x3u << 14;
constexpr UINT16 GORV_PHQ_DSP_MODE_ADAPT = 0x2u << 14;
constexpr UINT32 GORV_PHQ_DSP_RESET = 0x1F33;
constexpr UINT16 GORV_PHQ_DSP_RESET_PULSE = 2;
constexpr UINT32 GORV_PHQ_FFE = 0x1F35;
constexpr UINT16 GORV_PHQ_FFE_IDLE_ERRORS = 0x0069;
constexpr UINT16 GORV_PHQ_FFE_DEFAULT = 0x002A;
constexpr UINT32 GORV_PHQ_POWER_SAVE = 0x2F5B;
constexpr UINT16 GORV_PHQ_POWER_SAVE_OFF = 0x0003;
constexpr UINT16 GORV_PHQ_CONTROL_1000_FULL = 0x0140;
constexpr UINT16 GORV_PHQ_CONTROL_AUTONEG_RESTART = 0x3300;
constexpr UINT32 GORV_PHQ_FUSE_STATUS = 0x20D1;
constexpr UINT16 GORV_PHQ_FUSE_UNPROGRAMMED = 1u << 8;
constexpr UINT32 GORV_PHQ_FUSE = 0x20D0;
constexpr UINT32 GORV_PHQ_FUSE_OVERRIDE = 0x20DC;
constexpr UINT32 GORV_PHQ_FUSE_CONTROL = 0x20DE;
constexpr UINT16 GORV_PHQ_FUSE_CONTROL_OVERRIDE = 0x0002;
constexpr UINT16 GORV_PHQ_FUSE_KEEP = 0xF000;
constexpr UINT16 GORV_PHQ_FUSE_FINE = 0x0F80;
constexpr UINT16 GORV_PHQ_FUSE_COARSE = 0x0070;
constexpr UINT16 GORV_PHQ_FUSE_COARSE_THRESHOLD = 0x0040;
constexpr UINT16 GORV_PHQ_FUSE_COARSE_STEP = 0x0010;
constexpr UINT16 GORV_PHQ_FUSE_FINE_STEP = 0x0080;
constexpr UINT16 GORV_PHQ_FUSE_FINE_STEP_AT_THRESHOLD = 0x0500;
// The PHQ registers the T102's and the PHQ-3's start-up scripts write,
// named by their offset (page << 5 | register); register 27 of page 0.
constexpr UINT32 GORV_PHQ_1F30 = 0x1F30;
constexpr UINT32 GORV_PHQ_1F31 = 0x1F31;
constexpr UINT32 GORV_PHQ_1F32 = 0x1F32;
constexpr UINT32 GORV_PHQ_1F3E = 0x1F3E;
constexpr UINT32 GORV_PHQ_1F54 = 0x1F54;
constexpr UINT32 GORV_PHQ_1F55 = 0x1F55;
constexpr UINT32 GORV_PHQ_1F56 = 0x1F56;
constexpr UINT32 GORV_PHQ_1F71 = 0x1F71;
constexpr UINT32 GORV_PHQ_1F72 = 0x1F72;
constexpr UINT32 GORV_PHQ_1F73 = 0x1F73;
constexpr UINT32 GORV_PHQ_1F76 = 0x1F76;
constexpr UINT32 GORV_PHQ_1F77 = 0x1F77;
constexpr UINT32 GORV_PHQ_1F78 = 0x1F78;
constexpr UINT32 GORV_PHQ_1F79 = 0x1F79;
constexpr UINT32 GORV_PHQ_1F94 = 0x1F94;
constexpr UINT32 GORV_PHQ_1F95 = 0x1F95;
constexpr UINT32 GORV_PHQ_1F96 = 0x1F96;
constexpr UINT32 GORV_PHQ_1F98 = 0x1F98;
constexpr UINT32 GORV_PHQ_1796 = 0x1796;
constexpr UINT32 GORV_PHQ_1798 = 0x1798;
constexpr UINT32 GORV_PHQ_187A = 0x187A;
constexpr UINT32 GORV_PHQ_1895 = 0x1895;
constexpr UINT32 GORV_PHQ_1898 = 0x1898;
constexpr UINT32 GORV_PHQ_2010 = 0x2010;
constexpr UINT32 GORV_PHQ_2011 = 0x2011;
constexpr UINT32 GORV_PHQ_20DD = 0x20DD;
constexpr UINT32 GORV_PHQ_28B4 = 0x28B4;
constexpr UINT32 GORV_PHQ_2F52 = 0x2F52;
constexpr UINT32 GORV_PHQ_2F70 = 0x2F70;
constexpr UINT32 GORV_PHQ_2FB1 = 0x2FB1;
constexpr UINT32 GORV_PHQ_2FB2 = 0x2FB2;
constexpr UINT32 GORV_PHQ_001B = 0x001B;

// The PQR kind: its status (polarity correction off, reversed), MDI-X
// control and its special control's reversed polarity.
constexpr UINT32 GORV_PQR_SPECIAL_CTRL = 16;
constexpr UINT16 GORV_PQR_SCR_POLARITY = 1u << 8;
constexpr UINT16 GORV_PQR_SR_POLARITY_OFF = 1u << 4;
constexpr UINT16 GORV_PQR_SR_POLARITY = 1u << 5;
constexpr UINT32 GORV_PQR_MDIX_CTRL = 28;
constexpr UINT16 GORV_PQR_MDIX_FORCED = 1u << 6;
constexpr UINT16 GORV_PQR_MDIX_AUTO = 1u << 7;
constexpr UINT16 GORV_PQR_MDIX_STATUS = 1u << 5;

// The T145 kind (T147, t148, the T123 PHY alike): configuration (carrier
// sense, downshift), control 2 (crossover), status (speed 9:8, polarity,
// MDI-X), the cable result.
constexpr UINT32 GORV_T145_CFG = 22;
constexpr UINT16 GORV_T145_CFG_ASSERT_CRS_ON_TX = 1u << 15;
constexpr UINT16 GORV_T145_CFG_DOWNSHIFT = 0x3u << 10;
constexpr UINT32 GORV_T145_CTRL2 = 18;
constexpr UINT16 GORV_T145_CTRL2_MDIX_MASK = 0x3u << 9;
constexpr UINT16 GORV_T145_CTRL2_MDI = 0x0u << 9;
constexpr UINT16 GORV_T145_CTRL2_MDIX = 0x1u << 9;
constexpr UINT16 GORV_T145_CTRL2_AUTO = 0x2u << 9;
constexpr UINT32 GORV_T145_STATUS = 26;
constexpr UINT16 GORV_T145_STATUS_BIT6 = 1u << 6;
constexpr UINT16 GORV_T145_STATUS_SPEED_MASK = 0x3u << 8;
constexpr UINT16 GORV_T145_STATUS_1000 = 0x2u << 8;
constexpr UINT16 GORV_T145_STATUS_POLARITY = 1u << 10;
constexpr UINT16 GORV_T145_STATUS_MDIX = 1u << 11;
constexpr UINT16 GORV_T145_STATUS_BIT12 = 1u << 12;
constexpr UINT32 GORV_T145_DIAG = 31;
constexpr UINT16 GORV_T145_DIAG_CABLE_MASK = 0xFFu << 2;
constexpr UINT16 GORV_T145_DIAG_CABLE_SHIFT = 2;
constexpr UINT16 GORV_T145_CABLE_UNKNOWN = 0xFF;

// Page selection: register 31 holds page << 5 on the PHQ kind (and the
// chipset PHYs at address 1), register 22 (GORV_M88_PAGE_ADDR) the page on
// the others; the registers below 16 are on every page.
constexpr UINT32 GORV_PHQ_PAGE_SELECT = 31;
constexpr UINT32 GORV_MAX_PHY_MULTI_PAGE_REG = 0xF;
constexpr UINT32 GORV_PHY_PAGE_SHIFT = 5;
constexpr UINT32 GORV_PHY_REG_MASK = 0x1F;
// A paged offset: page in bits 20:5, register bits 4:0 in bits 4:0 and
// register bits 15:5 in bits 31:21.
constexpr UINT32 GORV_PHY_REG_HIGH_MASK = 0xFFE0;
constexpr UINT32 GORV_PHY_REG_HIGH_SHIFT = 16;
constexpr UINT32 GORV_PHY_REG(UINT32 page, UINT32 reg) {
  return page << GORV_PHY_PAGE_SHIFT | (reg & GORV_PHY_REG_MASK) |
         (reg & GORV_PHY_REG_HIGH_MASK) << GORV_PHY_REG_HIGH_SHIFT;
}
// Pages from this one up are at address 1 on the chipset PHYs (and this
// one is page 0 of the xj paths).
constexpr UINT32 GORV_PHY_PAGE_HIGH = 768;
// The wake-up page, reached through its address and data registers while
// the port-control page's register 17 enables it.
constexpr UINT16 GORV_WUC_PAGE = 800;
constexpr UINT16 GORV_WUC_MNG_PAGE = 801;  // the manageability wake-up page
constexpr UINT16 GORV_PORT_CTRL_PAGE = 769;
constexpr UINT32 GORV_PORT_CTRL_REG = 17;
constexpr UINT16 GORV_PORT_CTRL_WAKEUP_ENABLE = 1u << 2;
constexpr UINT16 GORV_PORT_CTRL_HOST_WU_DISABLE = 0x3u << 4;
constexpr UINT32 GORV_WUC_ADDRESS_OPCODE = 17;
constexpr UINT32 GORV_WUC_DATA_OPCODE = 18;
// The xj PHYs' debug registers: address and data port (29 and 30 on the
// T146, 16 and 17 on the others); the T146's power-down guard.
constexpr UINT32 GORV_XJ_DEBUG_ADDR = 16;
constexpr UINT32 GORV_T146_DEBUG_ADDR = 29;
constexpr UINT32 GORV_XJ_DEBUG_OFFSET_MASK = 0x3F;
constexpr UINT32 GORV_T146_DEBUG_POWER = 67;
constexpr UINT16 GORV_T146_DEBUG_POWER_VALUE = 0x7EFF;
// EMI: address and data registers.
constexpr UINT32 GORV_EMI_ADDR = 16;
constexpr UINT32 GORV_EMI_DATA = 17;
// The xj PHYs' link-stall register: page 776 register 16.
constexpr UINT32 GORV_XJ_LINK_STALL_REG = 776u << 5 | 16;
constexpr UINT16 GORV_XJ_LINK_STALL_FIX = 0x0404;
constexpr UINT16 GORV_XJ_LINK_STALL_DONE = 0x0400;
// The xj PHYs' status: 1000 Mb/s, resolved and link.
constexpr UINT16 GORV_XJ_STATUS_MASK = 0x3u << 14 | 1u << 11 | 1u << 10;
constexpr UINT16 GORV_XJ_STATUS_1000_LINK = 0x2u << 14 | 1u << 11 | 1u << 10;

// ---------------------------------------------------------------------------
// PCI configuration space.

constexpr UINT32 GORV_PCI_COMMAND_REGISTER = 0x04;
constexpr UINT16 GORV_PCI_COMMAND_MWI = 1u << 4;  // memory write and invalidate
// The configuration read refuses dword 64 and beyond: offsets past 256 are
// not read at all.
constexpr UINT32 GORV_PCI_CONFIG_BYTES = 256;
// The header type (its low byte; bit 7 a multi-function device).
constexpr UINT32 GORV_PCI_HEADER_TYPE_REGISTER = 0x0E;
constexpr UINT16 GORV_PCI_HEADER_TYPE_MULTIFUNC = 1u << 7;
// The PCI-X capability's command (maximum read byte count in bits 3:2) and
// its status's high word (the device's largest in bits 6:5; 3, 4 KB, is
// the one the device is not given).
constexpr UINT32 GORV_PCIX_COMMAND_REGISTER = 0xE6;
constexpr UINT32 GORV_PCIX_STATUS_REGISTER_HI = 0xEA;
constexpr UINT16 GORV_PCIX_COMMAND_MMRBC_MASK = 0x3u << 2;
constexpr UINT16 GORV_PCIX_COMMAND_MMRBC_SHIFT = 2;
constexpr UINT16 GORV_PCIX_STATUS_HI_MMRBC_MASK = 0x3u << 5;
constexpr UINT16 GORV_PCIX_STATUS_HI_MMRBC_SHIFT = 5;
constexpr UINT16 GORV_PCIX_MMRBC_2K = 2;
constexpr UINT16 GORV_PCIX_MMRBC_4K = 3;
// The PCI Express capability's link status.
constexpr UINT32 GORV_PCIE_LINK_STATUS = 0x12;
// The power-management control and status word; bits 1:0 the power state.
constexpr UINT32 GORV_PCI_PMCSR = 0x44;
constexpr UINT16 GORV_PCI_PMCSR_D3 = 0x3;

// ---------------------------------------------------------------------------
// NVM words with a fixed meaning.

constexpr UINT16 GORV_NVM_COMPAT = 0x03;
// Its bit 14 on the T121 and T122: the PCS link is forced; bit 15 from the
// T123 on: the sections carry their own checksums.
constexpr UINT16 GORV_NVM_COMPAT_PCS_FORCED = 1u << 14;
constexpr UINT16 GORV_NVM_COMPAT_SECTIONS_CHECKSUMMED = 1u << 15;
constexpr UINT16 GORV_NVM_ID_LED_SETTINGS = 0x04;
constexpr UINT16 GORV_NVM_IMAGE_VERSION = 0x05;
constexpr UINT16 GORV_NVM_PBA_OFFSET_0 = 0x08;
constexpr UINT16 GORV_NVM_PBA_OFFSET_1 = 0x09;
// The PCI identity the device loads: subsystem device and vendor, device
// and vendor.
constexpr UINT16 GORV_NVM_SUB_DEV_ID = 0x0B;
constexpr UINT16 GORV_NVM_SUB_VEN_ID = 0x0C;
constexpr UINT16 GORV_NVM_DEV_ID = 0x0D;
constexpr UINT16 GORV_NVM_VEN_ID = 0x0E;
// Flow control's default in bits 13:12 (00b none, 10b transmit pause, 01b
// and 11b full); the t124 keeps each port's in its section, 0x40 words
// apart from 0x80 on.
constexpr UINT16 GORV_NVM_INIT_CONTROL2_REG = 0x0F;
constexpr UINT16 GORV_NVM_WORD0F_PAUSE_MASK = 0x3u << 12;
constexpr UINT16 GORV_NVM_WORD0F_PAUSE_SHIFT = 12;
constexpr UINT16 GORV_NVM_PORT_SECTION_WORDS = 0x40;
// Ports 0-3's sections (port 0's at the start); each section's last word is
// its checksum from the T123 on.
constexpr std::array<UINT16, 4> GORV_NVM_PORT_SECTIONS = {0x0000, 0x0080, 0x00C0, 0x0100};
// Pointer to the alternate MAC addresses, three words a function.
constexpr UINT16 GORV_NVM_ALT_MAC_ADDR_PTR = 0x37;
constexpr UINT16 GORV_NVM_COMB_VER_PTR = 0x3D;
// Pointer to the list of thermal sensors.
constexpr UINT16 GORV_NVM_THERMAL_LIST_PTR = 0x3E;
// A port's initialisation control 3 (in its section on the sectioned
// parts): bit 2 the PHY on the external MDIO bus, bit 3 its shared address.
constexpr UINT16 GORV_NVM_INIT_CTRL_3 = 0x24;
constexpr UINT16 GORV_NVM_WORD24_EXT_MDIO = 1u << 2;
constexpr UINT16 GORV_NVM_WORD24_COM_MDIO = 1u << 3;  // combined-image (option ROM) area
// Words an EEPROM write corrects on the PCIe server/client and dual-port
// LOM parts: word 0x19 with bit 12 set, word 0x1B keeping these bits.
constexpr UINT16 GORV_NVM_WORD19 = 0x19;
// Words the T126's OTP gives defaults for.
constexpr UINT16 GORV_NVM_WORD13 = 0x13;
constexpr UINT16 GORV_NVM_WORD1C = 0x1C;
constexpr UINT16 GORV_NVM_WORD1F = 0x1F;
constexpr UINT16 GORV_NVM_WORD19_BIT12 = 1u << 12;
constexpr UINT16 GORV_NVM_WORD1B = 0x1B;
constexpr UINT16 GORV_NVM_WORD1B_MASK = 0xFC3F;
constexpr UINT16 GORV_NVM_CHECKSUM_REG = 0x3F;
constexpr UINT16 GORV_NVM_ETRACK_LOW = 0x42;
constexpr UINT16 GORV_NVM_ETRACK_HIGH = 0x43;
// The tracking id's high word: bits 15:12 8 when the image version is
// decimal; bit 15 clear when the two words are the other way round.
constexpr UINT16 GORV_NVM_ETRACK_FORMAT_SHIFT = 12;
constexpr UINT16 GORV_NVM_ETRACK_FORMAT_DECIMAL = 0x8;
constexpr UINT16 GORV_NVM_ETRACK_HIGH_BIT15 = 1u << 15;
// The checksummed words 0x00-0x3F sum to this.
constexpr UINT16 GORV_NVM_SUM = 0xBABA;
// Word 0x08 marking the part number's string format.
constexpr UINT16 GORV_NVM_PBA_PTR_GUARD = 0xFAFA;
// A pointer word that points nowhere.
constexpr UINT16 GORV_NVM_NO_POINTER = 0xFFFF;
// Bit 0 of an address's first byte: a multicast address.
constexpr UINT8 GORV_MAC_ADDR_MULTICAST = 0x01;

// ---------------------------------------------------------------------------
// The PCI and PCI-X parts (T103 to T108): their own uses of CTRL, CTRL_EXT,
// EECD, RCTL and MANC, the registers only they touch, and their statistics.

// CTRL answers here too on the T106 and T107 third revisions.
constexpr UINT32 GORV_CTRL_DUP = 0x00004;
constexpr UINT32 GORV_CTRL_PRIOR = 1u << 2;       // DMA fairness
constexpr UINT32 GORV_CTRL_ILOS = 1u << 7;        // invert loss of signal
constexpr UINT32 GORV_CTRL_SPD_1000 = 1u << 9;
constexpr UINT32 GORV_CTRL_SWDPIN2 = 1u << 20;    // T104: MDIO data
constexpr UINT32 GORV_CTRL_SWDPIN3 = 1u << 21;    // T104: MDIO clock
constexpr UINT32 GORV_CTRL_SWDPIO2 = 1u << 24;    // T104: MDIO data is an output
constexpr UINT32 GORV_CTRL_SWDPIO3 = 1u << 25;    // T104: MDIO clock is an output
constexpr UINT32 GORV_CTRL_VME = 1u << 30;
// T104: the PHY reset line (software pin 4) and its direction; the
// software pins' directions (bits 11:8) come from NVM word 0x0F's bits 7:4.
constexpr UINT32 GORV_CTRL_EXT_SDP4_DATA = 1u << 4;
constexpr UINT32 GORV_CTRL_EXT_SDP4_DIR = 1u << 8;
constexpr UINT32 GORV_CTRL_EXT_SWDPIO_MASK = 0xF0;
constexpr UINT32 GORV_CTRL_EXT_SWDPIO_SHIFT = 4;
constexpr UINT32 GORV_CTRL_EXT_BIT17 = 1u << 17;
// EECD of the PCI parts: T101-T107 a 256-word Microwire part; T102 and T108
// bit 10 a large part (256 Microwire words, 16-bit SPI addresses) and bit 13
// an SPI part.
constexpr UINT32 GORV_EECD_MICROWIRE_LARGE = 1u << 9;
constexpr UINT32 GORV_EECD_ADDR_BITS = 1u << 10;
constexpr UINT32 GORV_EECD_TYPE_SPI = 1u << 13;
// NVM words of the PCI parts: the SerDes amplitude (bits 3:0), the PHY mode
// of the T106 rev 3 (bit 15 set: program it), the SPI part's size (bits
// 12:10: 2^(n + 7) words).
constexpr UINT16 GORV_NVM_SERDES_AMPLITUDE = 0x06;
constexpr UINT16 GORV_NVM_SERDES_AMPLITUDE_MASK = 0x000F;
constexpr UINT16 GORV_NVM_PHY_CLASS_WORD = 0x07;
constexpr UINT16 GORV_NVM_PHY_CLASS_A = 0x8000;
constexpr UINT16 GORV_NVM_CFG = 0x12;
constexpr UINT16 GORV_NVM_SIZE_MASK = 0x7u << 10;
constexpr UINT16 GORV_NVM_SIZE_SHIFT = 10;
constexpr UINT16 GORV_NVM_WORD_SIZE_BASE_SHIFT = 7;
constexpr UINT32 GORV_ICS = 0x000C8;
constexpr UINT32 GORV_IMS = 0x000D0;
// The causes the T104 re-enables after its polarity workaround.
constexpr UINT32 GORV_IMS_ENABLE_MASK = 0x9D;
constexpr UINT32 GORV_ICR_LSC = 1u << 2;  // link status change
constexpr UINT32 GORV_VET = 0x00038;      // VLAN EtherType
constexpr UINT32 GORV_RCTL_RST = 1u << 0;  // T103: receiver reset
constexpr UINT32 GORV_RCTL_SBP = 1u << 2;  // store bad packets
constexpr UINT32 GORV_TCTL_PSP = 1u << 3;  // pad short packets
constexpr UINT32 GORV_TCTL_EN = 1u << 1;
// Packet buffer allocation: transmit FIFO size in KB (31:16), its start in
// 128-byte units (15:0).
constexpr UINT32 GORV_PBA = 0x01000;
constexpr UINT32 GORV_PBA_TX_SHIFT = 16;
constexpr UINT32 GORV_PBA_TX_START_SHIFT = 7;
// The transmit FIFO's head, tail, saved head and saved tail; queue 0's
// descriptor head and tail; its descriptor control (bits 21:16 write-back
// threshold, 24 granularity).
constexpr UINT32 GORV_TDFH = 0x03410;
constexpr UINT32 GORV_TDFT = 0x03418;
constexpr UINT32 GORV_TDFHS = 0x03420;
constexpr UINT32 GORV_TDFTS = 0x03428;
// The receive FIFO's head and tail.
constexpr UINT32 GORV_RDFH = 0x02410;
constexpr UINT32 GORV_RDFT = 0x02418;
constexpr UINT32 GORV_TDH = 0x03810;
constexpr UINT32 GORV_TDT = 0x03818;
constexpr UINT32 GORV_TXDCTL = 0x03828;
constexpr UINT32 GORV_TXDCTL_WTHRESH_GRAN = 0x3Fu << 16 | 1u << 24;
constexpr UINT32 GORV_TXDCTL_FULL_TX_DESC_WB = 0x01010000;
constexpr UINT32 GORV_MANC_SMBUS_EN = 1u << 0;
constexpr UINT32 GORV_MANC_ARP_EN = 1u << 13;
// Statistics the PCI parts clear besides the base ones: packet sizes
// received and sent, then those the T101 family adds, then the T102's.
constexpr std::array<UINT32, 12> GORV_PACKET_SIZE_STATISTICS = {
    0x0405C, 0x04060, 0x04064, 0x04068, 0x0406C, 0x04070,
    0x040D8, 0x040DC, 0x040E0, 0x040E4, 0x040E8, 0x040EC};
constexpr std::array<UINT32, 6> GORV_T104_STATISTICS = {0x04004, 0x0400C, 0x04034,
                                                        0x0403C, 0x040F8, 0x040FC};
constexpr std::array<UINT32, 3> GORV_MANAGEMENT_STATISTICS = {0x040B4, 0x040B8, 0x040BC};

// ---------------------------------------------------------------------------
// The adapter layer's registers: the life cycle and the access paths.
constexpr UINT32 GORV_CTRL_EXT_PHY_ACCESS_PINS = 0xF10;  // T103/T104: pins a PHY access needs
constexpr UINT32 GORV_CTRL_EXT_SGMII_PHY = 1u << 25;
constexpr UINT32 GORV_CTRL_EXT_LINK_MODE_SGMII = 1u << 23;
constexpr UINT32 GORV_CTRL_EXT_DRV_LOAD = 1u << 28;
constexpr UINT32 GORV_SCTL_DISABLE_SERDES_LOOPBACK = 0x400;
constexpr UINT32 GORV_SCTL_TOLVAR_MODE = 0x50000000;
constexpr UINT32 GORV_PBA_RX_MASK = 0xFFFF;
constexpr UINT32 GORV_ERT = 0x02008;  // early-receive threshold
constexpr UINT32 GORV_ERT_THRESHOLD_MASK = 0x1FFF;
constexpr UINT32 GORV_ERT_2K_SEGMENTS = 0x100;
constexpr UINT32 GORV_RCTL_EN = 1u << 1;  // receive unit enabled
constexpr UINT32 GORV_IMC_ALL = 0xFFFFFFFF;
constexpr UINT32 GORV_EIMC = 0x01528;  // extended interrupt mask clear
// The server types' extended interrupt auto-mask (the chipset parts' filter
// read data at the same offset).
constexpr UINT32 GORV_EIAM = 0x05B68;
// BARCTRL of the T123 (the others' is 0x05BFC); vnq_wks clears its bit 13
// at start.
constexpr UINT32 GORV_BARCTRL_T123 = 0x05BBC;
// A T123 SGMII port after a reset: bit 18 cleared, bit 16 set.
constexpr UINT32 GORV_PCS_LCTL_T123_RESET_CLEAR = 1u << 18;
constexpr UINT32 GORV_PCS_LCTL_T123_RESET_SET = 1u << 16;
constexpr UINT32 GORV_GPIE_T126 = 0x01514;
constexpr UINT32 GORV_GPIE_T126_WORKAROUND = 1u << 4;
constexpr UINT32 GORV_IVAR0 = 0x01700;
constexpr UINT32 GORV_IVAR1 = 0x01704;
constexpr UINT32 GORV_IVAR_MISC = 0x01740;
constexpr UINT32 GORV_TXDCTL_T126_Q0 = 0x0E028;
constexpr UINT32 GORV_RXDCTL_T126_Q0 = 0x0C028;
constexpr UINT32 GORV_DCTL_WTHRESH_MASK = 0x1Fu << 16;
constexpr UINT32 GORV_DCTL_WTHRESH_2 = 2u << 16;
constexpr UINT32 GORV_FIFO_T130_START = 0x10000;  // the T130's packet FIFO, cleared at reset
constexpr UINT32 GORV_FIFO_T130_LAST = 0x17FFC;
// The chipset parts' manageability filter block.
constexpr UINT32 GORV_TRIPGATE_COMMAND = 0x05B60;
constexpr UINT32 GORV_TRIPGATE_ADDRESS = 0x05B64;
constexpr UINT32 GORV_TRIPGATE_READ_DATA = 0x05B68;
constexpr UINT32 GORV_TRIPGATE_WRITE_DATA = 0x05B6C;
constexpr UINT32 GORV_TRIPGATE_READ = 1;
constexpr UINT32 GORV_TRIPGATE_WRITE = 3;
constexpr UINT32 GORV_TRIPGATE_DONE = 1u << 2;
// The manageability engine: its capability bit in 0x34, FWSM's mode
// (bits 3:1, 6 when the engine runs), reset counter (bits 18:16) and error
// codes (bits 24:19), the self-test result (0x5B6C bits 15:0, shared with
// the filter block's write data), MANC's LAN path (bits 15 and 17) and
// packet-type filter (bits 7:2) bits, and the firmware's running counter.
constexpr UINT32 GORV_MRX_CAPABILITY = 0x00034;
constexpr UINT32 GORV_MRX_CAPABLE = 1u << 27;
constexpr UINT32 GORV_FWSM_MODE_FIELD = 0xE;
constexpr UINT32 GORV_FWSM_MODE_MRX = 6u << 1;
constexpr UINT32 GORV_FWSM_RESET_COUNT = 0x7u << 16;
constexpr UINT32 GORV_FWSM_ERROR_SHIFT = 19;
constexpr UINT32 GORV_FWSM_ERROR_MASK = 0x3F;
constexpr UINT32 GORV_MRX_SELF_TEST_RESULT = 0x05B6C;
constexpr UINT32 GORV_MRX_SELF_TEST_MASK = 0xFFFF;
constexpr UINT32 GORV_MANC_LAN_PATH = 1u << 15 | 1u << 17;
constexpr UINT32 GORV_MANC_PACKET_FILTERS = 0xFC;
constexpr UINT32 GORV_FW_COUNTER = 0x08F14;
// The T121's Tripgate block: its diagnostics switch (0x5B84 bit 3) and the
// block's enable (bits 1:0 of its first register).
constexpr UINT32 GORV_TRIPGATE_DIAG = 0x05B84;
constexpr UINT32 GORV_TRIPGATE_DIAG_ENABLED = 1u << 3;
constexpr UINT32 GORV_TRIPGATE_T121_ENABLE = 0x0A000;
constexpr UINT32 GORV_TRIPGATE_ENABLE_ON = 0x3;
// The T126's transmit scheduler: maximum packet size (in 64-byte units),
// scheduler control, per-queue packet buffer sizes, Qav queue priorities,
// the launch-time offset; per queue (0 and 1) the credit control and high
// credit; the DMA coalescing control (bit 31 on, bits 13:0 the watchdog in
// 64 us units) and its statistics counter; the per-queue transmitted-packet
// counters.
constexpr UINT32 GORV_QAV_MAX_PACKET = 0x0355C;
constexpr UINT32 GORV_QAV_CONTROL = 0x03570;
constexpr UINT32 GORV_QAV_MODE = 1u << 0;
constexpr UINT32 GORV_QAV_MOST_EMPTY_FIRST = 1u << 4;
constexpr UINT32 GORV_QAV_FETCH_TIMER = 1u << 5;
constexpr UINT32 GORV_QAV_SR_LAUNCH = 1u << 8;
constexpr UINT32 GORV_QAV_LAUNCH_TIMER = 1u << 9 | 1u << 20;
constexpr UINT32 GORV_QAV_POLICY_BITS = 0x331;
constexpr UINT32 GORV_QAV_BUFFER_SIZES = 0x03404;
constexpr UINT32 GORV_QAV_PRIORITIES = 0x03574;
constexpr UINT32 GORV_QAV_LAUNCH_OFFSET = 0x0B640;
constexpr UINT32 GORV_QAV_CREDIT_CONTROL = 0x03004;  // + 0x40 per queue
constexpr UINT32 GORV_QAV_HIGH_CREDIT = 0x0300C;     // + 0x40 per queue
constexpr UINT32 GORV_QAV_QUEUE_STRIDE = 0x40;
constexpr UINT32 GORV_QAV_SR_MODE = 1u << 31;
constexpr UINT32 GORV_QAV_IDLE_SLOPE = 0xFFFF;
constexpr UINT32 GORV_QAV_CREDIT_KEPT = 0x7FFF0000;
constexpr UINT32 GORV_QAV_HIGH_CREDIT_KEPT = 0xFFFF0000;
constexpr UINT32 GORV_TXDCTL_QUEUE_ENABLE = 1u << 25;
constexpr UINT32 GORV_TXDCTL_PRIORITY = 1u << 27;
constexpr UINT32 GORV_TXDCTL_PREFETCH = 0x1F;
constexpr UINT32 GORV_DMAC_CONTROL = 0x02508;
constexpr UINT32 GORV_DMAC_ENABLE = 1u << 31;
constexpr UINT32 GORV_DMAC_WATCHDOG = 0x3FFF;
constexpr UINT32 GORV_DMAC_COUNTER = 0x03F1C;
constexpr UINT32 GORV_TXQ_PACKETS = 0x10014;  // + 0x100 per queue
// The PF/VF mailbox (server types with virtual functions): VF n's message
// buffer and the PF's control register of it, the causes and the VFs'
// reset events in the PF's space; the buffer and control register in a
// VF's own space.
constexpr UINT32 GORV_PFMBMEM_BASE = 0x00800;  // + 64·n, dword i at + 4·i
constexpr UINT32 GORV_PFMBMEM_STRIDE = 64;
constexpr UINT32 GORV_PFMAILBOX_BASE = 0x00C00;  // + 4·n
constexpr UINT32 GORV_PFMAILBOX_STS = 1u << 0;   // message sent to the VF
constexpr UINT32 GORV_PFMAILBOX_ACK = 1u << 1;   // the VF's message acknowledged
constexpr UINT32 GORV_PFMAILBOX_PFU = 1u << 3;   // the PF's claim
constexpr UINT32 GORV_MBVFICR = 0x00C80;         // bit n request, 16 + n acknowledge
constexpr UINT32 GORV_MBVFICR_VFREQ = 1u << 0;
constexpr UINT32 GORV_MBVFICR_VFACK = 1u << 16;
constexpr UINT32 GORV_VFLRE = 0x00C88;           // bit n: VF n was reset
constexpr UINT32 GORV_VFMBMEM = 0x00800;
constexpr UINT32 GORV_VFMAILBOX = 0x00C40;
constexpr UINT32 GORV_VFMAILBOX_REQ = 1u << 0;    // message sent to the PF
constexpr UINT32 GORV_VFMAILBOX_ACK = 1u << 1;    // the PF's message acknowledged
constexpr UINT32 GORV_VFMAILBOX_VFU = 1u << 2;    // the VF's claim
constexpr UINT32 GORV_VFMAILBOX_PFSTS = 1u << 4;  // the PF has sent a message
constexpr UINT32 GORV_VFMAILBOX_PFACK = 1u << 5;  // the PF has acknowledged
constexpr UINT32 GORV_VFMAILBOX_RSTI = 1u << 6;   // a reset of the PF side lasts
constexpr UINT32 GORV_VFMAILBOX_RSTD = 1u << 7;   // a reset of the PF side happened
// The bits a read of the VF's control register clears.
constexpr UINT32 GORV_VFMAILBOX_R2C_BITS = 0xB0;
// The T103's tables, which the later map keeps elsewhere.
constexpr UINT32 GORV_MTA_LAST = 0x053FC;
constexpr UINT32 GORV_RA_LAST = 0x0547C;
constexpr UINT32 GORV_VFTA_LAST = 0x057FC;
// The registers the T103 keeps elsewhere: the later offset and the T103's.
struct gorv_moved_register {
  UINT32 offset;
  UINT32 translated;
};
constexpr std::array<gorv_moved_register, 26> GORV_T103_MOVED_REGISTERS = {{
    {GORV_FCRTL, 0x0168},  {GORV_FCRTH, 0x0160}, {GORV_RDFH, 0x8000},   {GORV_RDFT, 0x8008},
    {GORV_RDBAL, 0x0110},  {GORV_RDBAH, 0x0114}, {GORV_RDLEN, 0x0118},  {GORV_RDH, 0x0120},
    {GORV_RDT, 0x0128},    {GORV_RDTR, 0x0108},  {GORV_RDBAL1, 0x0138}, {GORV_RDBAH1, 0x013C},
    {GORV_RDLEN1, 0x0140}, {GORV_RDH1, 0x0148},  {GORV_RDT1, 0x0150},   {GORV_TDFH, 0x8010},
    {GORV_TDFT, 0x8018},   {GORV_TDBAL, 0x0420}, {GORV_TDBAH, 0x0424},  {GORV_TDLEN, 0x0428},
    {GORV_TDH, 0x0430},    {GORV_TDT, 0x0438},   {GORV_TIDV, 0x0440},   {GORV_MTA, 0x0200},
    {GORV_RAL, 0x0040},    {GORV_VFTA, 0x0600},
}};
// The T103 and T104's hole in the window.
constexpr UINT32 GORV_HOLE_T104_FIRST = 0x05800;
constexpr UINT32 GORV_HOLE_T104_LAST = 0x0FFFF;
// The t125's mPHY registers of the Tolvar mode and its loopback.
constexpr UINT32 GORV_MPHY_TOLVAR_REG1 = 0x40000015;
constexpr UINT32 GORV_MPHY_TOLVAR_VALUE1 = 0x13061A20;
constexpr UINT32 GORV_MPHY_TOLVAR_REG2 = 0x40000024;
constexpr UINT32 GORV_MPHY_TOLVAR_VALUE2 = 0x1E00001C;
constexpr UINT32 GORV_MPHY_LOOPBACK_REG = 0x40000004;
constexpr UINT32 GORV_MPHY_LOOPBACK_VALUE = 0x00600770;
// The EEPROM word pointing at the mPHY script of the GbE mode, and its tags.
constexpr UINT16 GORV_NVM_MPHY_SCRIPT_PTR = 0x27;
constexpr UINT16 GORV_MPHY_SCRIPT_ADDRESS_TAG = 9;
constexpr UINT16 GORV_MPHY_SCRIPT_DATA_TAG = 900;

// The single-port part's NVM control (T126): a flash detected, a shadow-RAM
// commit (flash update) in progress, and the flash sector now active.
constexpr UINT32 GORV_EEC_T126 = 0x12010;
constexpr UINT32 GORV_EEC_T126_FLASH_DETECTED = 1u << 6;
constexpr UINT32 GORV_EEC_T126_FLUPD_IN_PROGRESS = 1u << 22;
constexpr UINT32 GORV_EEC_T126_SEC1VAL = 1u << 25;
constexpr UINT32 GORV_EEC_T126_SEC1VAL_SHIFT = 25;
// The flash sector size the shadow RAM's banks take in the flash.
constexpr UINT32 GORV_T126_FLASH_SECTOR_SHIFT = 12;

// The zq PHY held powered down while CTRL bit 24 is set.
constexpr UINT32 GORV_CTRL_ZQ_PHY_POWER_DOWN = 1u << 24;
// The M88 kind's energy-detect power-down (specific control bits 9:8) and
// its report of no energy on the line (specific status bit 4).
constexpr UINT16 GORV_M88_PSCR_EDPD = 0x3u << 8;
constexpr UINT16 GORV_M88_PSSR_ENERGY_DETECT = 1u << 4;

// The chipset's LPC bridge: configuration dword 60 holds the root-complex
// base of the SPI controller OR 1; the SPI controller's flash component
// capabilities at base + offset (the jsh4's one register, the later parts'
// lower and upper ones) in a 16 KB window.
constexpr UINT32 GORV_LPC_SPI_BASE_DWORD = 60;
constexpr UINT32 GORV_LPC_SPI_BASE_ENABLE = 1;
constexpr UINT32 GORV_SPI_WINDOW_BYTES = 0x4000;
constexpr UINT32 GORV_JSH4_VSCC = 0x30E0;
constexpr UINT32 GORV_JSH5_LVSCC = 0x38C4;
constexpr UINT32 GORV_JSH5_UVSCC = 0x38C8;
// The component capabilities: the 4 KB erase opcode (bits 15:8) and a part
// needing a write to its status register before writes (bit 3).
constexpr UINT32 GORV_VSCC_ERASE_OPCODE_SHIFT = 8;
constexpr UINT32 GORV_VSCC_ERASE_OPCODE_MASK = 0xFF;
constexpr UINT32 GORV_VSCC_WRITE_STATUS_REQUIRED = 1u << 3;

// The interrupt tests' registers: the T114's vector allocation of causes
// 20-24 (a 4-bit field each, bit 3 valid) and its CTRL_EXT bit set before
// its MSI-X test; the server lineage's general interrupt control (GPIE, the
// t126's workaround bit above), extended causes (set, mask set, auto-clear,
// read), the T121's per-vector cause bitmaps and the pending-bit word
// (PBACL, at the offset of EIAM).
constexpr UINT32 GORV_IVAR_T114 = 0x000E4;
constexpr UINT32 GORV_IVAR_T114_VALID = 0x88888;
constexpr UINT32 GORV_CTRL_EXT_T114_MSIX = 1u << 31;
constexpr UINT32 GORV_GPIE = GORV_GPIE_T126;
constexpr UINT32 GORV_EICS = 0x01520;
constexpr UINT32 GORV_EIMS = 0x01524;
constexpr UINT32 GORV_EIAC = 0x0152C;
constexpr UINT32 GORV_EICR = 0x01580;
constexpr UINT32 GORV_MSIXBM(UINT32 vector) { return 0x01600 + 4 * vector; }
constexpr UINT32 GORV_PBACL = GORV_EIAM;
// Receive control's broadcast accept and multicast promiscuous bits.
constexpr UINT32 GORV_RCTL_BAM = 1u << 15;
constexpr UINT32 GORV_RCTL_MPE = 1u << 4;

// ---------------------------------------------------------------------------
// The statistics counters the adapter layer accumulates (they clear when
// read). A 64-bit counter is a low register (L) and the high one after it.
// CEXTERR's register feeds htdpmc on the server generations, and TSCTFC's
// is read a second time there, for cbrmpc.
constexpr UINT32 GORV_SYMERRS = 0x04008;
constexpr UINT32 GORV_RXERRC = 0x0400C;
constexpr UINT32 GORV_MPC = 0x04010;
constexpr UINT32 GORV_SCC = 0x04014;
constexpr UINT32 GORV_ECOL = 0x04018;
constexpr UINT32 GORV_MCC = 0x0401C;
constexpr UINT32 GORV_LATECOL = 0x04020;
constexpr UINT32 GORV_COLC = 0x04028;
constexpr UINT32 GORV_CBTMPC = 0x0402C;
constexpr UINT32 GORV_DC = 0x04030;
constexpr UINT32 GORV_TNCRS = 0x04034;
constexpr UINT32 GORV_SEC = 0x04038;
constexpr UINT32 GORV_CEXTERR = 0x0403C;
constexpr UINT32 GORV_RLEC = 0x04040;
constexpr UINT32 GORV_CBRDPC = 0x04044;
constexpr UINT32 GORV_XONRXC = 0x04048;
constexpr UINT32 GORV_XONTXC = 0x0404C;
constexpr UINT32 GORV_XOFFRXC = 0x04050;
constexpr UINT32 GORV_XOFFTXC = 0x04054;
constexpr UINT32 GORV_FCRUC = 0x04058;
constexpr UINT32 GORV_PRC64 = 0x0405C;
constexpr UINT32 GORV_PRC127 = 0x04060;
constexpr UINT32 GORV_PRC255 = 0x04064;
constexpr UINT32 GORV_PRC511 = 0x04068;
constexpr UINT32 GORV_PRC1023 = 0x0406C;
constexpr UINT32 GORV_PRC1522 = 0x04070;
constexpr UINT32 GORV_GPRC = 0x04074;
constexpr UINT32 GORV_BPRC = 0x04078;
constexpr UINT32 GORV_MPRC = 0x0407C;
constexpr UINT32 GORV_GPTC = 0x04080;
constexpr UINT32 GORV_GORCL = 0x04088;
constexpr UINT32 GORV_GORCH = 0x0408C;
constexpr UINT32 GORV_GOTCL = 0x04090;
constexpr UINT32 GORV_GOTCH = 0x04094;
constexpr UINT32 GORV_RNBC = 0x040A0;
constexpr UINT32 GORV_RUC = 0x040A4;
constexpr UINT32 GORV_RFC = 0x040A8;
constexpr UINT32 GORV_ROC = 0x040AC;
constexpr UINT32 GORV_RJC = 0x040B0;
constexpr UINT32 GORV_MGPRC = 0x040B4;
constexpr UINT32 GORV_MGPDC = 0x040B8;
constexpr UINT32 GORV_MGPTC = 0x040BC;
constexpr UINT32 GORV_TORL = 0x040C0;
constexpr UINT32 GORV_TORH = 0x040C4;
constexpr UINT32 GORV_TOTL = 0x040C8;
constexpr UINT32 GORV_TOTH = 0x040CC;
constexpr UINT32 GORV_PTC64 = 0x040D8;
constexpr UINT32 GORV_PTC127 = 0x040DC;
constexpr UINT32 GORV_PTC255 = 0x040E0;
constexpr UINT32 GORV_PTC511 = 0x040E4;
constexpr UINT32 GORV_PTC1023 = 0x040E8;
constexpr UINT32 GORV_PTC1522 = 0x040EC;
constexpr UINT32 GORV_MPTC = 0x040F0;
constexpr UINT32 GORV_BPTC = 0x040F4;
constexpr UINT32 GORV_TSCTC = 0x040F8;
constexpr UINT32 GORV_TSCTFC = 0x040FC;
constexpr UINT32 GORV_RPTHC = 0x04104;
constexpr UINT32 GORV_DBGC1 = 0x04108;
constexpr UINT32 GORV_DBGC2 = 0x0410C;
constexpr UINT32 GORV_DBGC3 = 0x04110;
constexpr UINT32 GORV_HGPTC = 0x04118;
constexpr UINT32 GORV_DBGC4 = 0x0411C;
constexpr UINT32 GORV_HTCBDPC = 0x04124;
constexpr UINT32 GORV_HGORCL = 0x04128;
constexpr UINT32 GORV_HGORCH = 0x0412C;
constexpr UINT32 GORV_HGOTCL = 0x04130;
constexpr UINT32 GORV_HGOTCH = 0x04134;
constexpr UINT32 GORV_LENERRS = 0x04138;

// NVM words the adapter layer's flash code reads and rebuilds. Word 0x0F's
// flash-size exponent is in bits 10:8 (bits 10:9 before the T111), and its
// bit 5 on the T123 gives the port the whole flash; word 0x11 holds the
// small-sector erase opcode in its high byte (the T126 family: the size
// exponent in bits 2:0); the t124's word 0x28 gives the port the whole
// flash in bit 0 and the size exponent in bits 3:1.
constexpr UINT16 GORV_NVM_WORD0F_SIZE_SHIFT = 8;
constexpr UINT16 GORV_NVM_WORD0F_SIZE_MASK = 0x7;
constexpr UINT16 GORV_NVM_WORD0F_OLD_SIZE_SHIFT = 9;
constexpr UINT16 GORV_NVM_WORD0F_OLD_SIZE_MASK = 0x3;
constexpr UINT16 GORV_NVM_WORD0F_FULL_FLASH_T123 = 1u << 5;
constexpr UINT16 GORV_NVM_WORD11 = 0x11;
constexpr UINT16 GORV_NVM_WORD11_SIZE_MASK = 0x7;
constexpr UINT16 GORV_NVM_WORD28 = 0x28;
constexpr UINT16 GORV_NVM_WORD28_FULL_FLASH = 1u << 0;
constexpr UINT16 GORV_NVM_WORD28_SIZE_SHIFT = 1;
constexpr UINT16 GORV_NVM_WORD28_SIZE_MASK = 0x7;
// The compatibility word's bit 11: set, the PBA words hold a dotted version.
constexpr UINT16 GORV_NVM_COMPAT_BIT11 = 1u << 11;
// Word 0x21's bit 4: the ports' functions are swapped.
constexpr UINT16 GORV_NVM_WORD21 = 0x21;
constexpr UINT16 GORV_NVM_WORD21_PORT_SWAP = 1u << 4;
// Word 0x12 names the NVM's size when bits 15:14 read 01b and bits 3:0 are
// not 0 (on some parts bit 4 is set too); its size field is bits 12:10
// (GORV_NVM_SIZE_MASK) before the T111, with bit 9 set for 16-bit
// addressing, and bits 13:10 from the T111 on. The client parts keep the
// size in word 0x0F's bits 11:8.
constexpr UINT16 GORV_NVM_CFG_SIGNATURE_SHIFT = 14;
constexpr UINT16 GORV_NVM_CFG_SIGNATURE = 1;
constexpr UINT16 GORV_NVM_CFG_LOW_BITS = 0xF;
constexpr UINT16 GORV_NVM_CFG_BIT4 = 1u << 4;
constexpr UINT16 GORV_NVM_CFG_WIDE_ADDRESS = 1u << 9;
constexpr UINT16 GORV_NVM_SIZE_MASK_T111 = 0xFu << 10;
constexpr UINT16 GORV_NVM_WORD0F_CLIENT_SIZE_MASK = 0xFu << 8;
// A receive address's high dword: its last two bytes in bits 15:0.
constexpr UINT32 GORV_RAH_ADDRESS = 0xFFFF;
