// The 10/100 family's register map: the 32-byte register window's offsets
// and the bits of its EEPROM control, MDI control and general registers.
#pragma once

#include "hwx/hwxtypes.h"

// The register window.
constexpr UINT32 PELO_WINDOW_BYTES = 32;
constexpr UINT32 PELO_SCB_STATUS = 0x00;       // 8 bits: command-unit and receive-unit status
constexpr UINT32 PELO_SCB_ACK = 0x01;          // 8 bits: interrupt causes, written to acknowledge
constexpr UINT32 PELO_SCB_COMMAND = 0x02;      // 8 bits: reads 0 once a command is taken
constexpr UINT32 PELO_SCB_INT_CONTROL = 0x03;  // 8 bits: bit 0 masks every interrupt
constexpr UINT32 PELO_SCB_GENERAL_POINTER = 0x04;
constexpr UINT32 PELO_PORT = 0x08;
constexpr UINT32 PELO_FLASH_CONTROL = 0x0C;  // 8 bits
constexpr UINT32 PELO_EEPROM_CONTROL = 0x0E;  // 8 bits
constexpr UINT32 PELO_MDI_CONTROL = 0x10;
constexpr UINT32 PELO_LINK_CHANGE = 0x18;      // bit 31: link status changed
constexpr UINT32 PELO_GENERAL_CONTROL = 0x1C;  // 8 bits
constexpr UINT32 PELO_GENERAL_STATUS = 0x1D;   // 8 bits

// Flash control, bits 1:0: write enable and write disable.
constexpr UINT8 PELO_FLASH_WRITE_MASK = 0x03;
constexpr UINT8 PELO_FLASH_WRITE_ENABLE = 0x01;
constexpr UINT8 PELO_FLASH_WRITE_DISABLE = 0x02;

// EEPROM control: clock, chip select, data to and from the EEPROM.
constexpr UINT8 PELO_EEPROM_SK = 0x01;
constexpr UINT8 PELO_EEPROM_CS = 0x02;
constexpr UINT8 PELO_EEPROM_DI = 0x04;
constexpr UINT8 PELO_EEPROM_DO = 0x08;

// MDI control: data 15:0, PHY register 20:16, PHY address 25:21, the
// opcode and the ready bit.
constexpr UINT32 PELO_MDI_DATA = 0x0000FFFF;
constexpr UINT32 PELO_MDI_REGISTER_SHIFT = 16;
constexpr UINT32 PELO_MDI_ADDRESS_SHIFT = 21;
constexpr UINT32 PELO_MDI_WRITE = 0x04000000;
constexpr UINT32 PELO_MDI_READ = 0x08000000;
constexpr UINT32 PELO_MDI_READY = 0x10000000;

// PHY registers the family's own code reads: the identifier (register 2 the
// upper half) and the vendor register whose bit 15 marks a variant PHY.
constexpr UINT32 PELO_PHY_CONTROL = 0;
constexpr UINT32 PELO_PHY_ID_HIGH = 2;
constexpr UINT32 PELO_PHY_ID_LOW = 3;
constexpr UINT32 PELO_PHY_VARIANT_REGISTER = 27;
constexpr UINT16 PELO_PHY_VARIANT_BIT = 0x8000;
constexpr UINT16 PELO_PHY_RESET = 0x8000;

// SCB status: the command unit's state (0 idle) and the receive unit's.
constexpr UINT8 PELO_CU_STATUS_MASK = 0xC0;
constexpr UINT16 PELO_RU_STATUS_MASK = 0x3C;
constexpr UINT16 PELO_RU_NO_RESOURCES = 0x08;
constexpr UINT16 PELO_RU_READY = 0x10;

// SCB commands: the command unit's in bits 7:4, the receive unit's in 2:0.
constexpr UINT8 PELO_SCB_NOP = 0x00;
constexpr UINT8 PELO_CU_START = 0x10;
constexpr UINT8 PELO_CU_RESUME = 0x20;
constexpr UINT8 PELO_CU_LOAD_DUMP_ADDRESS = 0x40;
constexpr UINT8 PELO_CU_LOAD_BASE = 0x60;
constexpr UINT8 PELO_CU_DUMP_RESET = 0x70;
constexpr UINT8 PELO_RU_START = 0x01;
constexpr UINT8 PELO_RU_ABORT = 0x04;
constexpr UINT8 PELO_RU_LOAD_BASE = 0x06;

// SCB interrupt control: bit 0 masks every interrupt.
constexpr UINT8 PELO_INTERRUPT_MASK = 0x01;

// PORT commands.
constexpr UINT32 PELO_PORT_SOFTWARE_RESET = 0;
constexpr UINT32 PELO_PORT_SELECTIVE_RESET = 2;

// General control: the IPsec engine's enable, the special PHYs' reset
// pulse; general status: the engine idle.
constexpr UINT8 PELO_IPSEC_ENABLE = 0x04;
constexpr UINT8 PELO_PHY_RESET_PULSE = 0x08;
constexpr UINT8 PELO_IPSEC_IDLE = 0x40;

// Command blocks: status and command bits, the commands.
constexpr UINT16 PELO_CB_COMPLETE = 0x8000;
constexpr UINT16 PELO_CB_OK = 0x2000;
constexpr UINT16 PELO_CB_END_OF_LIST = 0x8000;
constexpr UINT16 PELO_CB_SUSPEND = 0x4000;
constexpr UINT16 PELO_CB_NOP = 0;
constexpr UINT16 PELO_CB_INDIVIDUAL_ADDRESS = 1;
constexpr UINT16 PELO_CB_CONFIGURE = 2;
constexpr UINT16 PELO_CB_TRANSMIT = 4;
constexpr UINT32 PELO_NO_BUFFER_DESCRIPTORS = 0xFFFFFFFF;
constexpr UINT16 PELO_TCB_END_OF_FRAME = 0x8000;

// Receive frames: the count's end-of-frame and filled bits, the count.
constexpr UINT16 PELO_RFD_END_OF_FRAME = 0x8000;
constexpr UINT16 PELO_RFD_FILLED = 0x4000;
constexpr UINT16 PELO_RFD_COUNT_MASK = 0x3FFF;
constexpr UINT16 PELO_RFD_BUFFER_BYTES = 2048;

// The configure block: bytes and the masks of their fields.
constexpr UINT32 PELO_CONFIGURE_BYTES = 32;
constexpr UINT32 PELO_CFG_BYTE_COUNT = 0;
constexpr UINT8 PELO_CFG_BYTE_COUNT_MASK = 0x3F;
constexpr UINT32 PELO_CFG_LOOPBACK_BYTE = 10;
constexpr UINT8 PELO_CFG_LOOPBACK_MASK = 0xC0;
constexpr UINT32 PELO_CFG_LOOPBACK_SHIFT = 6;
constexpr UINT32 PELO_CFG_FC_DELAY_LO = 16;
constexpr UINT32 PELO_CFG_FC_BYTE = 19;
constexpr UINT8 PELO_CFG_FC_DISABLE = 0x04;
constexpr UINT8 PELO_CFG_FC_RESTOP = 0x08;
constexpr UINT8 PELO_CFG_FC_RESTART = 0x10;
constexpr UINT8 PELO_CFG_FULL_DUPLEX_FORCE = 0x40;
static_assert(PELO_CFG_LOOPBACK_MASK >> PELO_CFG_LOOPBACK_SHIFT == 0x3);
static_assert(PELO_CFG_FC_BYTE < PELO_CONFIGURE_BYTES && PELO_CFG_FC_DELAY_LO < PELO_CONFIGURE_BYTES);

// The statistics dump: its completion word after a dump and reset.
constexpr UINT32 PELO_DUMP_COMPLETE_OFFSET = 64;
constexpr UINT32 PELO_DUMP_RESET_COMPLETE = 0xA007;
constexpr UINT32 PELO_STATISTICS_AREA_BYTES = 184;
constexpr UINT32 PELO_DUMP_COUNTERS = 16;
