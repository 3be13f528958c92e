// The module-4 family's register map: the direct registers of the 4 KB
// window, the indexed registers reached through an address/data pair, the
// per-port blocks (port 1's at + 0x200, or the second block at 0x2A00), and
// their bits; the EEPROM words the family reads.
#pragma once

#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// Direct registers.
constexpr UINT32 PRAV_REGISTER_WINDOW = 0x1000;
constexpr UINT32 PRAV_EEPROM_COMMAND = 0x20;
constexpr UINT32 PRAV_EEPROM_DATA = 0x24;
constexpr UINT32 PRAV_FLASH_COMMAND = 0x28;
constexpr UINT32 PRAV_FLASH_DATA = 0x2C;
constexpr UINT32 PRAV_RESET_CONTROL = 0x30;
constexpr UINT32 PRAV_QP_DOORBELL = 0x40;
constexpr UINT32 PRAV_CQ_DOORBELL = 0x44;
// The indexed pairs: the address register of pair i at 0x50 + 8i, its data
// register at 0x54 + 8i.
constexpr UINT32 PRAV_INDEX_ADDRESS = 0x50;
constexpr UINT32 PRAV_INDEX_DATA = 0x54;
constexpr UINT32 PRAV_INDEX_PAIR_STRIDE = 8;

// EEPROM command bits.
constexpr UINT32 PRAV_EEPROM_WORD_MASK = 0xFFFF;
constexpr UINT32 PRAV_EEPROM_READ_BUSY = 1u << 16;
constexpr UINT32 PRAV_EEPROM_WRITE_BUSY = 1u << 17;

// Flash command register: the opcode in bits 24-31, the address or data in
// bits 0-23; read back, bit 0 busy and bits 1-2 the FIFO state.
constexpr UINT32 PRAV_FLASH_OPCODE_SHIFT = 24;
constexpr UINT32 PRAV_FLASH_ARGUMENT_MASK = 0xFFFFFF;
constexpr UINT32 PRAV_FLASH_BUSY = 1u << 0;
constexpr UINT32 PRAV_FLASH_FIFO_MASK = 0x6;
constexpr UINT32 PRAV_FLASH_FIFO_READY = 0x2;
constexpr UINT32 PRAV_FLASH_STATUS_WIP = 1u << 0;

// Reset and port control bits.
constexpr UINT32 PRAV_RESET_CX4_VALUE = 0xB0EE2840;
constexpr UINT32 PRAV_RESET_BIT8 = 1u << 8;
constexpr UINT32 PRAV_RESET_CLEAR_WITH_BIT8 = 0x00330000;
constexpr UINT32 PRAV_RESET_CLEAR = 0x00110000;
constexpr UINT32 PRAV_PORT0_ENABLE = 0x1D;
constexpr UINT32 PRAV_PORT1_ENABLE = 0x2D;

// ---------------------------------------------------------------------------
// Indexed registers.
constexpr UINT32 PRAV_IDX_IDENTIFICATION = 0xA0;
constexpr UINT32 PRAV_IDX_IDENTIFICATION_PRE_QUEUE = 128;
constexpr UINT32 PRAV_IDX_SYSTEM = 0x8E8;
constexpr UINT32 PRAV_IDX_PRE_QUEUE_MODE = 0x10C8;

// Per-port blocks: port × 0x200 added.
constexpr UINT32 PRAV_PORT_STRIDE = 0x200;
constexpr UINT32 PRAV_IDX_TX_ENABLE = 0x2000;
constexpr UINT32 PRAV_IDX_PORT_CONFIG = 0x2004;
constexpr UINT32 PRAV_IDX_PORT_MASK = 0x2008;
constexpr UINT32 PRAV_IDX_RX_ENABLE = 0x200C;
constexpr UINT32 PRAV_IDX_PORT_CONTROL = 0x2010;
constexpr UINT32 PRAV_IDX_RESET_PULSE = 0x2808;
constexpr UINT32 PRAV_PORT_CONTROL_ENABLE_BIT = 1u << 15;
// The port-configuration field the PHY kinds set: MAC bits 0x15 for the
// firmware PHYs, 4 for the 1G PHY.
constexpr UINT32 PRAV_PORT_CONFIG_FIELD = 0x1C;
constexpr UINT32 PRAV_PORT_CONFIG_MAC_BITS = 0x15;
constexpr UINT32 PRAV_PORT_CONFIG_1G = 0x4;

// The per-port statistics counters (read to clear); a 64-bit counter is a
// low and a high register.
constexpr UINT32 PRAV_IDX_GOTC_LOW = 0x2100;
constexpr UINT32 PRAV_IDX_GOTC_HIGH = 0x2104;
constexpr UINT32 PRAV_IDX_GPTC_LOW = 0x2108;
constexpr UINT32 PRAV_IDX_GPTC_HIGH = 0x210C;
constexpr UINT32 PRAV_IDX_BPTC = 0x2110;
constexpr UINT32 PRAV_IDX_MPTC = 0x2114;
constexpr UINT32 PRAV_IDX_TPC = 0x2118;
constexpr UINT32 PRAV_IDX_TEC = 0x2138;
constexpr UINT32 PRAV_IDX_GORC_LOW = 0x213C;
constexpr UINT32 PRAV_IDX_GORC_HIGH = 0x2140;
constexpr UINT32 PRAV_IDX_GPRC_LOW = 0x2144;
constexpr UINT32 PRAV_IDX_GPRC_HIGH = 0x2148;
constexpr UINT32 PRAV_IDX_BPRC = 0x214C;
constexpr UINT32 PRAV_IDX_MPRC = 0x2150;
constexpr UINT32 PRAV_IDX_RPC = 0x2154;
constexpr UINT32 PRAV_IDX_RUC = 0x2174;
constexpr UINT32 PRAV_IDX_ROC = 0x2178;
constexpr UINT32 PRAV_IDX_RJC = 0x217C;
constexpr UINT32 PRAV_IDX_CRCERRS = 0x2180;
constexpr UINT32 PRAV_IDX_RLEC = 0x2184;
constexpr UINT32 PRAV_IDX_RSCEC = 0x2188;

// Lane status of the two ports (port 1 in the second block).
constexpr UINT32 PRAV_IDX_LANE_STATUS0 = 0x2800;
constexpr UINT32 PRAV_IDX_LANE_STATUS1 = 0x2A00;
constexpr UINT32 PRAV_IDX_LANE_SYNC0 = 0x280C;
constexpr UINT32 PRAV_IDX_LANE_SYNC1 = 0x2A0C;
constexpr UINT32 PRAV_LANE_STATUS_UP = 0x0F0F0000;
constexpr UINT32 PRAV_LANE_SYNC_UP = 0xF;
constexpr UINT32 PRAV_IDX_CX4_LANES0 = 0x2834;
constexpr UINT32 PRAV_IDX_CX4_LANES1 = 0x2A34;
constexpr UINT32 PRAV_IDX_SERDES0 = 0x2838;
constexpr UINT32 PRAV_IDX_SERDES1 = 0x2A38;

// The MDIO frame register (always through pair 0) and its completion bit.
constexpr UINT32 PRAV_IDX_MDIO = 0x2084;
constexpr UINT32 PRAV_IDX_MDIO_STATUS = 0x21F0;
constexpr UINT32 PRAV_MDIO_DONE = 1u << 0;
constexpr UINT32 PRAV_MDIO_ADDRESS_FRAME = 0x00020000;
constexpr UINT32 PRAV_MDIO_C45_WRITE = 0x10020000;
constexpr UINT32 PRAV_MDIO_C45_READ = 0x30020000;
constexpr UINT32 PRAV_MDIO_C22_WRITE = 0x50020000;
constexpr UINT32 PRAV_MDIO_C22_READ = 0x60020000;
constexpr UINT32 PRAV_MDIO_PHY_SHIFT = 23;
constexpr UINT32 PRAV_MDIO_FIELD_SHIFT = 18;
constexpr UINT32 PRAV_MDIO_DATA_MASK = 0xFFFF;

// The MAC scripts' registers.
constexpr UINT32 PRAV_IDX_MAC_CONTROL = 0x5004;
constexpr UINT32 PRAV_IDX_MAC_FIFO0 = 0x5008;
constexpr UINT32 PRAV_IDX_MAC_FIFO1 = 0x5010;
constexpr UINT32 PRAV_IDX_MAC_FIFO2 = 0x5018;
constexpr UINT32 PRAV_IDX_MAC_FIFO3 = 0x5020;
constexpr UINT32 PRAV_IDX_MAC_MODE = 0x6000;
constexpr UINT32 PRAV_IDX_MAC_PORTS0 = 0x6010;
constexpr UINT32 PRAV_IDX_MAC_PORTS1 = 0x6018;
constexpr UINT32 PRAV_IDX_MAC_PORTS2 = 0x6020;
constexpr UINT32 PRAV_IDX_MAC_PORTS3 = 0x6028;
constexpr UINT32 PRAV_IDX_MAC_PORTS4 = 0x6030;
constexpr UINT32 PRAV_IDX_MAC_FILTER0 = 0x6070;
constexpr UINT32 PRAV_IDX_MAC_FILTER1 = 0x6078;
constexpr UINT32 PRAV_IDX_MAC_TIMING0 = 0x60B8;
constexpr UINT32 PRAV_IDX_MAC_TIMING1 = 0x60C0;
constexpr UINT32 PRAV_IDX_MAC_TIMING2 = 0x60C8;
constexpr UINT32 PRAV_IDX_MAC_ADDRESS_LOW = 0x6200;
constexpr UINT32 PRAV_IDX_MAC_ADDRESS_HIGH = 0x6204;
constexpr UINT32 PRAV_MAC_ADDRESS_VALID = 0x100000;

// ---------------------------------------------------------------------------
// PHY registers (clause-45 devices and numbers; clause 22 by number).
constexpr UINT32 PRAV_MDIO_PMA = 1;
constexpr UINT32 PRAV_MDIO_PCS = 3;
constexpr UINT32 PRAV_MDIO_XS = 4;
constexpr UINT32 PRAV_MDIO_AN = 7;
constexpr UINT32 PRAV_PAGES_PER_PORT = 32;
constexpr UINT16 PRAV_PHY_HEARTBEAT = 0xD7EE;
constexpr UINT16 PRAV_PHY_FW_STATE = 0xD7FD;
constexpr UINT16 PRAV_PHY_FW_STARTED = 48;
constexpr UINT16 PRAV_PHY_FW_LINKED = 0x70;
constexpr UINT16 PRAV_PHY_FW_KICK = 0xE854;
constexpr UINT16 PRAV_PHY_LINK_STATUS = 0x21;
constexpr UINT16 PRAV_PHY_LINK_UP = 0x8000;
constexpr UINT16 PRAV_PHY_SPEED = 0x30;
constexpr UINT16 PRAV_PHY_LOOPBACK = 0xC000;
constexpr UINT16 PRAV_PHY_LOOPBACK_BIT = 0x4000;
constexpr UINT16 PRAV_PHY_ID_HIGH = 2;
constexpr UINT16 PRAV_PHY_ID_LOW = 3;
// The 1G PHY's clause-22 registers.
constexpr UINT16 PRAV_1G_CONTROL = 0;
constexpr UINT16 PRAV_1G_STATUS = 1;
constexpr UINT16 PRAV_1G_ADVERTISE = 4;
constexpr UINT16 PRAV_1G_1000T_CONTROL = 9;
constexpr UINT16 PRAV_1G_SPECIAL = 23;
constexpr UINT16 PRAV_1G_INTERRUPT_MASK = 25;
constexpr UINT16 PRAV_1G_REGISTER_30 = 30;
constexpr UINT16 PRAV_1G_RESET = 0x8000;
constexpr UINT16 PRAV_1G_LOOPBACK = 0x4000;

// ---------------------------------------------------------------------------
// Queues.
// Doorbell bits: a queue pair's count at bit 24 (with the send bit for the
// send queue), a completion queue's count at bit 16.
constexpr UINT32 PRAV_QP_DOORBELL_SEND = 0x800000;
constexpr UINT32 PRAV_QP_DOORBELL_COUNT_SHIFT = 24;
constexpr UINT32 PRAV_CQ_DOORBELL_BIT = 0x20000000;
constexpr UINT32 PRAV_CQ_DOORBELL_COUNT_SHIFT = 16;

// The CQP's indexed registers (CQP id × 8 added): context address halves
// and status word.
constexpr UINT32 PRAV_IDX_CQP_STRIDE = 8;
constexpr UINT32 PRAV_IDX_CQP_CONTEXT_LOW = 0;
constexpr UINT32 PRAV_IDX_CQP_CONTEXT_HIGH = 4;
constexpr UINT32 PRAV_IDX_CQP_STATUS = 0x40;
constexpr UINT32 PRAV_CQP_READY = 1u << 8;
constexpr UINT32 PRAV_CQP_CONTROL_CQ_CREATED = 1u << 9;
constexpr UINT32 PRAV_CQP_CEQ_CREATED = 1u << 11;

// Storing bad packets: the receive defaults' value.
constexpr UINT32 PRAV_IDX_STORE_BAD_PACKET = 0x5800;
constexpr UINT32 PRAV_STORE_BAD_PACKET_RX_DEFAULTS = 0x10002;

// ---------------------------------------------------------------------------
// EEPROM words.

// Word 0 places the FW section: in units of 4 words after word 1, the units
// doubled when bit 7 is set.
constexpr UINT32 PRAV_EEPROM_FIRST_SECTION_WORD = 0;
constexpr UINT16 PRAV_EEPROM_FIRST_SECTION = 0x7F;
constexpr UINT16 PRAV_EEPROM_FIRST_SECTION_DOUBLED = 0x80;
// A section's words: its size word (the size in units of 4 words in bits
// 0-7, the number of copies less one above), its signature; the SW
// section's MAC address and checksum.
constexpr UINT32 PRAV_SECTION_SIZE_WORD = 1;
constexpr UINT16 PRAV_SECTION_SIZE_UNITS = 0xFF;
constexpr UINT32 PRAV_SECTION_COPIES_SHIFT = 8;
constexpr UINT32 PRAV_SECTION_SIGNATURE_WORD = 2;
constexpr UINT32 PRAV_SW_MAC_WORD = 5;
constexpr UINT32 PRAV_SW_CHECKSUM_WORD = 63;
