// The 1G family's register map: every MAC register offset, bit and field
// that the family's code uses, once, under one name, as byte offsets in the
// port's register BAR in the map of every MAC type from T104 on (the T103's
// registers are reached by translating these offsets); the NVM words with a
// fixed meaning; and the PHY registers (page.register offsets: page << 5 |
// register).
#pragma once

#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// Device control and status.

constexpr UINT32 GORV_CTRL = 0x00000;
constexpr UINT32 GORV_CTRL_FD = 1u << 0;  // full duplex
constexpr UINT32 GORV_CTRL_GIO_MASTER_DISABLE = 1u << 2;
constexpr UINT32 GORV_CTRL_LRST = 1u << 3;      // link reset
constexpr UINT32 GORV_CTRL_SLU = 1u << 6;       // set link up
constexpr UINT32 GORV_CTRL_SWDPIN0 = 1u << 18;  // LED pin data (fiber LED)
constexpr UINT32 GORV_CTRL_SWDPIN1 = 1u << 19;  // signal detect (fiber)
constexpr UINT32 GORV_CTRL_SWDPIO0 = 1u << 22;  // LED pin direction
constexpr UINT32 GORV_CTRL_RST = 1u << 26;
constexpr UINT32 GORV_CTRL_RFCE = 1u << 27;  // receive flow control
constexpr UINT32 GORV_CTRL_TFCE = 1u << 28;  // transmit flow control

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

// Flash access.
constexpr UINT32 GORV_FLA = 0x0001C;

// ---------------------------------------------------------------------------
// PHY access, interrupts, receive and transmit control.

constexpr UINT32 GORV_MDIC = 0x00020;
constexpr UINT32 GORV_ICR = 0x000C0;
constexpr UINT32 GORV_IMC = 0x000D8;
constexpr UINT32 GORV_RCTL = 0x00100;
constexpr UINT32 GORV_TCTL = 0x00400;
constexpr UINT32 GORV_TCTL_COLD_MASK = 0x3FFu << 12;  // collision distance

// Transmit and receive configuration words of fiber and SerDes links.
constexpr UINT32 GORV_TXCW = 0x00178;
constexpr UINT32 GORV_TXCW_ANE = 1u << 31;
constexpr UINT32 GORV_RXCW = 0x00180;
constexpr UINT32 GORV_RXCW_IV = 1u << 27;
constexpr UINT32 GORV_RXCW_C = 1u << 29;
constexpr UINT32 GORV_RXCW_SYNCH = 1u << 30;

constexpr UINT32 GORV_LEDCTL = 0x00E00;

// The chipset parts' extended configuration control: bit 5 the software flag.
constexpr UINT32 GORV_EXTCNF_CTRL = 0x00F00;
constexpr UINT32 GORV_EXTCNF_CTRL_SWFLAG = 1u << 5;

// Receive flow-control watermarks; FCRTL bit 31 sends XON.
constexpr UINT32 GORV_FCRTL = 0x02160;
constexpr UINT32 GORV_FCRTH = 0x02168;
constexpr UINT32 GORV_FCRTL_XONE = 1u << 31;

// ---------------------------------------------------------------------------
// PCS of the SerDes ports.

constexpr UINT32 GORV_PCS_LCTL = 0x04208;
constexpr UINT32 GORV_PCS_LSTAT = 0x0420C;
constexpr UINT32 GORV_PCS_ANADV = 0x04218;
constexpr UINT32 GORV_PCS_LPAB = 0x0421C;

// ---------------------------------------------------------------------------
// Tables and filters: arrays of 32-bit registers (the receive addresses are
// pairs, 8 bytes apart).

constexpr UINT32 GORV_MTA = 0x05200;      // multicast table
constexpr UINT32 GORV_RAL = 0x05400;      // receive address 0, low dword
constexpr UINT32 GORV_RAH = 0x05404;      // receive address 0, high dword
constexpr UINT32 GORV_RAH_AV = 1u << 31;  // address valid
constexpr UINT32 GORV_VFTA = 0x05600;     // VLAN filter table

// ---------------------------------------------------------------------------
// Manageability and semaphores.

constexpr UINT32 GORV_MANC = 0x05820;
constexpr UINT32 GORV_GCR = 0x05B00;
constexpr UINT32 GORV_SWSM = 0x05B50;
constexpr UINT32 GORV_SWSM_SMBI = 1u << 0;
constexpr UINT32 GORV_SWSM_SWESMBI = 1u << 1;
constexpr UINT32 GORV_FWSM = 0x05B54;
constexpr UINT32 GORV_SW_FW_SYNC = 0x05B5C;
constexpr UINT32 GORV_HICR = 0x08F00;

// The OTP's 64 dwords of the single-port parts.
constexpr UINT32 GORV_INVM_DATA = 0x12120;

// ---------------------------------------------------------------------------
// PCI configuration space.

constexpr UINT32 GORV_PCI_COMMAND_REGISTER = 0x04;
constexpr UINT16 GORV_PCI_COMMAND_MWI = 1u << 4;  // memory write and invalidate
// The configuration read refuses dword 64 and beyond: offsets past 256 are
// not read at all.
constexpr UINT32 GORV_PCI_CONFIG_BYTES = 256;

// ---------------------------------------------------------------------------
// NVM words with a fixed meaning.

constexpr UINT16 GORV_NVM_IMAGE_VERSION = 0x05;
constexpr UINT16 GORV_NVM_PBA_OFFSET_0 = 0x08;
constexpr UINT16 GORV_NVM_PBA_OFFSET_1 = 0x09;
constexpr UINT16 GORV_NVM_COMB_VER_PTR = 0x3D;  // combined-image (option ROM) area
constexpr UINT16 GORV_NVM_CHECKSUM_REG = 0x3F;
constexpr UINT16 GORV_NVM_ETRACK_LOW = 0x42;
constexpr UINT16 GORV_NVM_ETRACK_HIGH = 0x43;
// The checksummed words 0x00-0x3F sum to this.
constexpr UINT16 GORV_NVM_SUM = 0xBABA;
// Word 0x08 marking the part number's string format.
constexpr UINT16 GORV_NVM_PBA_PTR_GUARD = 0xFAFA;
