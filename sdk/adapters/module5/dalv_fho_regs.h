// The register map of the 40G family's 25G external PHY (the FHO): the
// registers of its vendor MDIO device the family's code uses, their bits and
// fields, one name each.
#pragma once

#include "hwx/hwxtypes.h"

// The PHY's own registers sit in its vendor MDIO device.
constexpr UINT32 DALV_FHO_DEVICE = 31;

// Reset control: bits 13-15 hold parts of the PHY in reset; 0 releases all.
constexpr UINT32 DALV_FHO_RESET_CONTROL = 0xF404;
constexpr UINT16 DALV_FHO_RESET_HOLD_LOW = 0x2000;
constexpr UINT16 DALV_FHO_RESET_HOLD_MIDDLE = 0x4000;
constexpr UINT16 DALV_FHO_RESET_HOLD_HIGH = 0x8000;
constexpr UINT16 DALV_FHO_RESET_EEPROM_ACCESS = 0x3000;

// Fuses control (bit 0 set while the EEPROM is accessed) and EEPROM status.
constexpr UINT32 DALV_FHO_FUSES_CONTROL = 0xF418;
constexpr UINT16 DALV_FHO_FUSES_EEPROM_ACCESS = 1u << 0;
constexpr UINT32 DALV_FHO_EEPROM_STATUS = 0xF428;
constexpr UINT16 DALV_FHO_EEPROM_PRESENT = 1u << 1;

// The Yorl micro-controller: its version, its program RAM's address, data,
// command and control registers, and the RAM's CRC.
constexpr UINT32 DALV_FHO_YORL_VERSION = 0;
constexpr UINT32 DALV_FHO_YORL_ADDRESS = 0xF840;
constexpr UINT32 DALV_FHO_YORL_WRITE_DATA = 0xF841;
constexpr UINT32 DALV_FHO_YORL_READ_DATA = 0xF842;
constexpr UINT32 DALV_FHO_YORL_COMMAND = 0xF843;
constexpr UINT16 DALV_FHO_YORL_READ = 1;
constexpr UINT16 DALV_FHO_YORL_WRITE = 2;
constexpr UINT16 DALV_FHO_YORL_BUSY = 1u << 1;
constexpr UINT32 DALV_FHO_YORL_CONTROL = 0xF844;
constexpr UINT16 DALV_FHO_YORL_INCREMENT_ON_READ = 1u << 0;
constexpr UINT16 DALV_FHO_YORL_INCREMENT_ON_WRITE = 1u << 1;
constexpr UINT32 DALV_FHO_YORL_CRC = 0xF847;

// The EEPROM's I2C interface: control (writing it starts an operation),
// address, status (a code in bits 8-10) and write data.
constexpr UINT32 DALV_FHO_I2C_CONTROL = 0xF848;
constexpr UINT16 DALV_FHO_I2C_READ = 1u << 8;
constexpr UINT32 DALV_FHO_I2C_ADDRESS = 0xF849;
constexpr UINT32 DALV_FHO_I2C_STATUS = 0xF84A;
constexpr unsigned DALV_FHO_I2C_CODE_SHIFT = 8;
constexpr UINT16 DALV_FHO_I2C_CODE_MASK = 0x7;
constexpr UINT16 DALV_FHO_I2C_CODE_BUSY = 2;
constexpr UINT16 DALV_FHO_I2C_LAST_GOOD_CODE = 1;
constexpr UINT32 DALV_FHO_I2C_WRITE_DATA = 0xF84B;

// The EEPROM-to-RAM transfer's parameters, a byte each.
constexpr UINT32 DALV_FHO_TRANSFER_SIZE_HIGH = 0xF860;
constexpr UINT32 DALV_FHO_TRANSFER_SIZE_LOW = 0xF861;
constexpr UINT32 DALV_FHO_TRANSFER_DESTINATION_HIGH = 0xF862;
constexpr UINT32 DALV_FHO_TRANSFER_DESTINATION_LOW = 0xF863;
constexpr UINT32 DALV_FHO_TRANSFER_SOURCE_HIGH = 0xF864;
constexpr UINT32 DALV_FHO_TRANSFER_SOURCE_LOW = 0xF865;
constexpr UINT32 DALV_FHO_TRANSFER_DESTINATION_ABOVE_64K = 0xF866;

// The SBus: command, address and data registers, and the execute register
// whose low bits show the operation running.
constexpr UINT32 DALV_FHO_SBUS_COMMAND = 0xF441;
constexpr UINT32 DALV_FHO_SBUS_ADDRESS = 0xF442;
constexpr UINT32 DALV_FHO_SBUS_EXECUTE = 0xF443;
constexpr UINT32 DALV_FHO_SBUS_WRITE_LOW = 0xF444;
constexpr UINT32 DALV_FHO_SBUS_WRITE_HIGH = 0xF445;
constexpr UINT32 DALV_FHO_SBUS_READ_LOW = 0xF448;
constexpr UINT32 DALV_FHO_SBUS_READ_HIGH = 0xF449;
constexpr UINT16 DALV_FHO_SBUS_WRITE = 0x21;
constexpr UINT16 DALV_FHO_SBUS_READ = 0x22;
constexpr UINT16 DALV_FHO_SBUS_EXECUTE_START = 1;
constexpr UINT16 DALV_FHO_SBUS_EXECUTE_BUSY = 0x3;

// The autonegotiation registers (MDIO device 7): control, the IEEE and the
// consortium advertisements.
constexpr UINT32 DALV_FHO_AN_DEVICE = 7;
constexpr UINT32 DALV_FHO_AN_CONTROL = 0x0000;
constexpr UINT32 DALV_FHO_AN_IEEE = 0x0011;
constexpr UINT32 DALV_FHO_AN_CONSORTIUM = 0x8014;
constexpr UINT16 DALV_FHO_AN_ENABLE = 0x1000;
constexpr UINT16 DALV_FHO_AN_ENABLE_RESTART = 0x1200;
constexpr UINT16 DALV_FHO_AN_IEEE_ALL = 0xFFE0;
constexpr UINT16 DALV_FHO_AN_IEEE_DEFAULT = 0x00A0;
constexpr UINT16 DALV_FHO_AN_CONSORTIUM_ALL = 0x330;
