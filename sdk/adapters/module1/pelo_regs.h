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
