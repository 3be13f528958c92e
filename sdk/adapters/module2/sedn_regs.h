// The first 10G family's register map: every register offset, bit and field
// the family's code uses, by one name each.
#pragma once

#include "hwx/hwxtypes.h"

// The register window and the largest offset of a 32-bit register inside
// it: a dword at a higher offset would reach past the window's end.
constexpr UINT32 SEDN_REGISTER_WINDOW = 0x20000;
constexpr UINT32 SEDN_LAST_REGISTER = SEDN_REGISTER_WINDOW - 4;

// The I/O window: the register offset goes to port base + 0, its value moves
// through port base + 4.
constexpr UINT16 SEDN_IO_ADDRESS = 0x0;
constexpr UINT16 SEDN_IO_DATA = 0x4;

// Control register 0.
constexpr UINT32 SEDN_CTRL0 = 0x0;
constexpr UINT32 SEDN_CTRL0_LINK_RESET = 0x8;
constexpr UINT32 SEDN_CTRL0_DEFAULTS = 0x10;  // set by the transmit/receive defaults
constexpr UINT32 SEDN_CTRL0_MAC_LOOPBACK = 0x20;
constexpr UINT32 SEDN_CTRL0_FC_OFF = 0x80;
constexpr UINT32 SEDN_CTRL0_LED_OFF = 0x40000;
constexpr UINT32 SEDN_CTRL0_RX_PAUSE = 0x08000000;
constexpr UINT32 SEDN_CTRL0_TX_PAUSE = 0x10000000;
constexpr UINT32 SEDN_CTRL0_MAC_RESET = 0x07F40000;  // the whole value resets the MAC

// Control register 1.
constexpr UINT32 SEDN_CTRL1 = 0x8;
constexpr UINT32 SEDN_CTRL1_EEPROM_RELOAD = 0x2000;

// Status.
constexpr UINT32 SEDN_STATUS = 0x10;
constexpr UINT32 SEDN_STATUS_LINK_UP = 0x2;
constexpr UINT32 SEDN_STATUS_66MHZ = 0x800;
constexpr UINT32 SEDN_STATUS_64BIT = 0x1000;
constexpr UINT32 SEDN_STATUS_PCIX = 0x2000;
constexpr UINT32 SEDN_STATUS_PCIX_SPEED_SHIFT = 14;
constexpr UINT32 SEDN_STATUS_PCIX_SPEED_MASK = 0x3;

// The EEPROM lines and the flash write-enable field.
constexpr UINT32 SEDN_EECD = 0x18;
constexpr UINT32 SEDN_EECD_SK = 0x1;
constexpr UINT32 SEDN_EECD_CS = 0x2;
constexpr UINT32 SEDN_EECD_DI = 0x4;
constexpr UINT32 SEDN_EECD_DO = 0x8;
constexpr UINT32 SEDN_EECD_FLASH_WRITE_DISABLE = 0x10;
constexpr UINT32 SEDN_EECD_FLASH_WRITE_ENABLE = 0x20;

// Written with 0xFFFF0000 by the transmit/receive defaults.
constexpr UINT32 SEDN_TX_RX_DEFAULTS_REG = 0x20;
constexpr UINT32 SEDN_TX_RX_DEFAULTS_VALUE = 0xFFFF0000;

// Interrupts.
constexpr UINT32 SEDN_ICR = 0x80;
constexpr UINT32 SEDN_ICR_LSC = 0x4;
constexpr UINT32 SEDN_ICS = 0x88;  // interrupt cause set
constexpr UINT32 SEDN_IMS = 0x90;
constexpr UINT32 SEDN_IMC = 0x98;
constexpr UINT32 SEDN_ALL_INTERRUPTS = 0xFFFFFFFF;

// Receive and transmit control.
constexpr UINT32 SEDN_RCTL = 0x100;
constexpr UINT32 SEDN_RCTL_RXEN = 0x2;
constexpr UINT32 SEDN_RCTL_SBP = 0x4;  // store bad packets
constexpr UINT32 SEDN_RCTL_DEFAULTS = 0x04038018;
constexpr UINT32 SEDN_TCTL = 0x600;
constexpr UINT32 SEDN_TCTL_TXEN = 0x2;
constexpr UINT32 SEDN_TCTL_DEFAULTS = 5;

// The rings: base low and high, length in bytes, head and tail.
constexpr UINT32 SEDN_RDBAL = 0x118;
constexpr UINT32 SEDN_RDBAH = 0x11C;
constexpr UINT32 SEDN_RDLEN = 0x120;
constexpr UINT32 SEDN_RDH = 0x128;
constexpr UINT32 SEDN_RDT = 0x130;
constexpr UINT32 SEDN_TDBAL = 0x608;
constexpr UINT32 SEDN_TDBAH = 0x60C;
constexpr UINT32 SEDN_TDLEN = 0x610;
constexpr UINT32 SEDN_TDH = 0x618;
constexpr UINT32 SEDN_TDT = 0x620;

// The 16-byte descriptors: the buffer's address in bytes 0-7; the length in
// bits 0-15 of the dword at 8, a transmit descriptor's command bits above
// it; the status in byte 12.
constexpr UINT32 SEDN_DESC_LENGTH = 0xFFFF;
constexpr UINT32 SEDN_TXD_COMMAND_BITS = 0x00F00000;  // bits 20-23: a data descriptor
constexpr UINT32 SEDN_TXD_CMD_END_OF_PACKET = 0x09100000;
constexpr UINT32 SEDN_TXD_CMD_MORE = 0x08100000;
constexpr UINT32 SEDN_DESC_STATUS_DONE = 0x1;
constexpr UINT32 SEDN_RXD_STATUS_EOP = 0x2;
constexpr UINT32 SEDN_DESC_STATUS_BYTE = 0xFF;

// Flow control.
constexpr UINT32 SEDN_FCRTL = 0x108;
constexpr UINT32 SEDN_FCRTL_XONE = 0x80000000;
constexpr UINT32 SEDN_FCRTH = 0x110;
constexpr UINT32 SEDN_PAP = 0x640;

// Receive addresses n: low word at 0x180 + 8n, high word at 0x184 + 8n.
constexpr UINT32 SEDN_RAL0 = 0x180;
constexpr UINT32 SEDN_RAH0 = 0x184;
constexpr UINT32 SEDN_RAR_STRIDE = 8;
constexpr UINT32 SEDN_RAH_AV = 0x80000000;
constexpr UINT32 SEDN_RAR_ENTRIES_CLEARED = 3;  // receive addresses 1 and 2

// The multicast and VLAN filter tables: 128 words each.
constexpr UINT32 SEDN_MTA = 0x200;
constexpr UINT32 SEDN_VFTA = 0x400;
constexpr UINT32 SEDN_TABLE_WORDS = 128;

// The XAUI lane status.
constexpr UINT32 SEDN_XPCSS = 0x720;
constexpr UINT32 SEDN_XPCSS_ALIGNED = 0x1000;

// Clause-45 MDIO.
constexpr UINT32 SEDN_MDIO_COMMAND = 0x758;
constexpr UINT32 SEDN_MDIO_DATA = 0x760;
constexpr UINT32 SEDN_MDIO_DEVICE_SHIFT = 16;
constexpr UINT32 SEDN_MDIO_PHY_SHIFT = 21;
constexpr UINT32 SEDN_MDIO_ADDRESS_CYCLE = 0x40000000;
constexpr UINT32 SEDN_MDIO_WRITE_CYCLE = 0x44000000;
constexpr UINT32 SEDN_MDIO_READ_CYCLE = 0x48000000;
constexpr UINT32 SEDN_MDIO_BUSY = 0x40000000;
constexpr UINT32 SEDN_MDIO_READ_SHIFT = 16;

// Set for MAC loopback.
constexpr UINT32 SEDN_LOOPBACK_CONTROL = 0x4050;
constexpr UINT32 SEDN_LOOPBACK_CONTROL_MAC = 0x400;

// Statistics: the link-fault and remote-fault counters of the bad-link check.
constexpr UINT32 SEDN_RFC = 0x2188;
constexpr UINT32 SEDN_LFC = 0x2190;

// The XPAK module on the MDIO bus: its PMA device, the reset register and
// the vendor name, one character a register.
constexpr UINT32 SEDN_XPAK_PHY_ADDRESS = 0;
constexpr UINT32 SEDN_XPAK_DEVICE = 1;
constexpr UINT32 SEDN_XPAK_CONTROL = 0;
constexpr UINT16 SEDN_XPAK_RESET = 0x8000;
constexpr UINT32 SEDN_XPAK_VENDOR_NAME = 0x803A;

// The statistics registers that clearing the counters reads: runs of
// registers from a first one, a step apart. Of them: packets received (a
// 64-bit pair), good packets received, bytes received, CRC errors, missed
// packets, packets transmitted, bytes transmitted.
constexpr UINT32 SEDN_STATS_RX = 0x2000;
constexpr UINT32 SEDN_STATS_RX_ERRORS = 0x2050;
constexpr UINT32 SEDN_STATS_TX = 0x2100;
constexpr UINT32 SEDN_STATS_TX_SINGLE = 0x2150;
constexpr UINT32 SEDN_STATS_MAC = 0x2170;
constexpr UINT32 SEDN_GPRC = 0x2008;
constexpr UINT32 SEDN_GORC = 0x2040;
constexpr UINT32 SEDN_CRCERRS = 0x2068;
constexpr UINT32 SEDN_MPC = 0x2080;
constexpr UINT32 SEDN_GOTC = 0x2140;

// The packet buffer: 0x48000 bytes, reached 4 KB at a time through a page
// register and its data window; the receive part first, then the transmit.
constexpr UINT32 SEDN_FIFO_BYTES = 0x48000;
constexpr UINT32 SEDN_FIFO_TX_START = 0x40000;
constexpr UINT32 SEDN_FIFO_RX_PAGE = 0x4058;
constexpr UINT32 SEDN_FIFO_RX_DATA = 0x5000;
constexpr UINT32 SEDN_FIFO_TX_PAGE = 0x4060;
constexpr UINT32 SEDN_FIFO_TX_DATA = 0x6000;
constexpr UINT32 SEDN_FIFO_PAGE_SHIFT = 12;
constexpr UINT32 SEDN_FIFO_PAGE_DWORDS = 0x400;

// PCI configuration dword 0x39: bits 16-23 become 0x2E unless 0x2E0000's bits
// are all set already.
constexpr UINT32 SEDN_PCI_DWORD_39 = 0x39;
constexpr UINT32 SEDN_PCI_DWORD_39_BITS = 0x2E0000;
constexpr UINT32 SEDN_PCI_DWORD_39_FIELD = 0xFF0000;

// The words of the image the family's code names.
constexpr UINT32 SEDN_EEPROM_MAC_WORDS = 3;
constexpr UINT32 SEDN_EEPROM_SIGNATURE_WORD = 10;
constexpr UINT32 SEDN_EEPROM_FLASH_SIZE_WORD = 15;
// Word 15's flash size code, bits 9-10.
constexpr UINT32 SEDN_EEPROM_FLASH_SIZE_SHIFT = 9;
constexpr UINT32 SEDN_EEPROM_FLASH_SIZE_MASK = 0x3;
constexpr UINT32 SEDN_EEPROM_CHECKSUM_WORD = 63;
constexpr UINT16 SEDN_EEPROM_SUM = 0xBABA;
constexpr UINT16 SEDN_EEPROM_SIGNATURE_MASK = 0xC000;
constexpr UINT16 SEDN_EEPROM_SIGNATURE = 0x4000;
