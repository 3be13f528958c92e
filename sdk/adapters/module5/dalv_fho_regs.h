// The register map of the 40G family's 25G external PHY (the FHO): the
// registers of its vendor MDIO device the family's code uses, their bits and
// fields, one name each.
#pragma once

#include <array>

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

// The line services' MDIO devices: PMA, PCS and PHY XS.
constexpr UINT32 DALV_FHO_PMA_DEVICE = 1;
constexpr UINT32 DALV_FHO_PCS_DEVICE = 3;
constexpr UINT32 DALV_FHO_PHYXS_DEVICE = 4;

// FEC, per line L (0-4) in the PMA device: the control register at
// L x stride + 0x00AB (+ 0x1000 on the host side), the ability register
// below it, the lane FEC register 29 above it; the link control register
// of each side, + L x its stride.
constexpr UINT32 DALV_FHO_FEC_LINE_STRIDE = 0x2000;
constexpr UINT32 DALV_FHO_FEC_CONTROL = 0x00AB;
constexpr UINT32 DALV_FHO_FEC_HOST_SIDE = 0x1000;
constexpr UINT32 DALV_FHO_LANE_FEC_OFFSET = 29;
constexpr UINT32 DALV_FHO_LINK_CONTROL_LINE = 0xC100;
constexpr UINT32 DALV_FHO_LINK_CONTROL_HOST = 0xD100;
constexpr UINT32 DALV_FHO_LINK_CONTROL_STRIDE = 0x200;
constexpr UINT16 DALV_FHO_LINK_CONTROL_ENABLE = 1u << 0;
// The control and ability registers' bits.
constexpr UINT16 DALV_FHO_FEC_BASE_R = 1u << 0;
constexpr UINT16 DALV_FHO_FEC_BASE_R_ERROR = 1u << 1;
// The lane FEC register: bit 2 marks it on; 4 or 6, OR the mode's bit 1.
constexpr UINT16 DALV_FHO_LANE_FEC_ON = 1u << 2;
constexpr UINT16 DALV_FHO_LANE_FEC_VALUE_MASK = 0x7;
constexpr UINT16 DALV_FHO_LANE_FEC_KIND_SET = 4;
constexpr UINT16 DALV_FHO_LANE_FEC_KIND_CLEAR = 6;

// Loopbacks: the line loopback's bits in the PCS device, and the lanes'
// control registers of the PMA and PCS loopbacks.
constexpr UINT32 DALV_FHO_LINE_LOOPBACK = 0xF010;
constexpr UINT16 DALV_FHO_LINE_LOOPBACK_BITS = 0xF000;
constexpr std::array<UINT32, 4> DALV_FHO_PMA_LOOPBACK_REGISTERS = {0x0000, 0x2000, 0x4000, 0x6000};
constexpr std::array<UINT32, 10> DALV_FHO_PCS_LOOPBACK_REGISTERS = {
    0x0000, 0x1000, 0x2000, 0x2200, 0x2400, 0x2600, 0x3000, 0x3200, 0x3400, 0x3600};
// The loopbacks' bits, and the control registers that show them: PCS and
// PMA.
constexpr UINT16 DALV_FHO_PCS_LOOPBACK = 1u << 14;
constexpr UINT16 DALV_FHO_PMA_LOOPBACK = 1u << 0;
constexpr UINT32 DALV_FHO_PCS_LOOPBACK_CONTROL = 0x2000;
constexpr UINT32 DALV_FHO_PMA_LOOPBACK_CONTROL = 0;

// A register of one of the PHY's MDIO devices.
struct dalv_fho_register {
  UINT32 Device;
  UINT32 Register;
};
// The forced link: registers whose bits are cleared, and those written
// whole, in order.
struct dalv_fho_cleared_bits {
  dalv_fho_register Where;
  UINT16 Keep;
};
constexpr std::array<dalv_fho_cleared_bits, 7> DALV_FHO_FORCE_LINK_CLEARED = {{
    {{DALV_FHO_PHYXS_DEVICE, 0xF085}, 0x7FFF},
    {{DALV_FHO_DEVICE, 0xF003}, 0xBFBF},
    {{DALV_FHO_PCS_DEVICE, 0x2000}, 0xF7FF},
    {{DALV_FHO_PHYXS_DEVICE, 0x2000}, 0xF7FF},
    {{DALV_FHO_PHYXS_DEVICE, 0x2200}, 0xF7FF},
    {{DALV_FHO_PHYXS_DEVICE, 0x2400}, 0xF7FF},
    {{DALV_FHO_PHYXS_DEVICE, 0x2600}, 0xF7FF},
}};
struct dalv_fho_written_value {
  dalv_fho_register Where;
  UINT16 Value;
};
constexpr std::array<dalv_fho_written_value, 5> DALV_FHO_FORCE_LINK_WRITTEN = {{
    {{DALV_FHO_AN_DEVICE, DALV_FHO_AN_CONTROL}, 0x0200},
    {{DALV_FHO_AN_DEVICE, 0x1011}, 0x0100},
    {{DALV_FHO_AN_DEVICE, DALV_FHO_AN_CONTROL}, 0x0000},
    {{DALV_FHO_PCS_DEVICE, 0xF000}, 0x8024},
    {{DALV_FHO_AN_DEVICE, 0x1000}, 0x1200},
}};

// Faults: PMA register 0x0008, then 18 registers of the PCS device; the
// transmit and receive fault bits.
constexpr dalv_fho_register DALV_FHO_PMA_FAULTS = {DALV_FHO_PMA_DEVICE, 0x0008};
constexpr std::array<UINT32, 18> DALV_FHO_PCS_FAULTS = {
    0x8001, 0x8003, 0x8005, 0x9001, 0x9002, 0x9003, 0xA000, 0xA001, 0xA002,
    0xA200, 0xA201, 0xA202, 0xA400, 0xA401, 0xA402, 0xA600, 0xA601, 0xA602};
constexpr UINT16 DALV_FHO_TX_FAULT = 1u << 11;
constexpr UINT16 DALV_FHO_RX_FAULT = 1u << 10;

// Counter blocks in the PCS (line side, receive) and PHY XS (host side,
// transmit) devices: each block's base by speed, the lanes' blocks a stride
// apart; the packet, byte and CRC-error counters from a block's base; the
// block's control bits at its base.
constexpr UINT16 DALV_FHO_COUNTERS_100G = 0x8100;
constexpr UINT16 DALV_FHO_COUNTERS_HOST_OTHER = 0x9010;
constexpr UINT16 DALV_FHO_COUNTERS_LANE_10G = 0xA010;
constexpr UINT16 DALV_FHO_COUNTERS_LANE_1G = 0xB010;
constexpr UINT16 DALV_FHO_COUNTERS_LANE_STRIDE = 0x200;
constexpr UINT16 DALV_FHO_COUNTERS_LANE_BLOCKS = 4;
constexpr UINT16 DALV_FHO_COUNTER_PACKETS = 17;
constexpr UINT16 DALV_FHO_COUNTER_BYTES = 20;
constexpr UINT16 DALV_FHO_COUNTER_CRC_ERRORS = 23;
constexpr UINT16 DALV_FHO_COUNTERS_COUNTING = 1u << 0;
constexpr UINT16 DALV_FHO_COUNTERS_FROZEN = 1u << 1;
constexpr UINT16 DALV_FHO_COUNTERS_CLEAR = 0x4040;
constexpr UINT16 DALV_FHO_COUNTERS_CLEARING = 1u << 6;

// FIFO and drop registers of the vendor device; the FIFO figures count 16
// each.
constexpr UINT32 DALV_FHO_TX_FIFO_USAGE = 0xF60A;
constexpr UINT32 DALV_FHO_TX_THRESHOLD_UP = 0xF603;
constexpr UINT32 DALV_FHO_TX_THRESHOLD_DOWN = 0xF604;
constexpr UINT32 DALV_FHO_TX_SATURATION = 0xF607;
constexpr UINT32 DALV_FHO_TX_MISSED = 0xF644;  // and the register after it
constexpr UINT32 DALV_FHO_TX_DROPPED = 0xF646;
constexpr UINT32 DALV_FHO_RX_FIFO_USAGE = 0xF60B;
constexpr UINT32 DALV_FHO_RX_THRESHOLD_UP = 0xF605;
constexpr UINT32 DALV_FHO_RX_MISSED_LOW = 0xF684;
constexpr UINT32 DALV_FHO_RX_MISSED_HIGH = 0xF685;
constexpr UINT16 DALV_FHO_FIFO_UNIT = 16;
constexpr std::array<UINT32, 5> DALV_FHO_DROP_COUNTERS = {
    DALV_FHO_TX_MISSED, DALV_FHO_TX_MISSED + 1, DALV_FHO_TX_DROPPED, DALV_FHO_RX_MISSED_HIGH,
    DALV_FHO_RX_MISSED_LOW};

// Temperature, in the vendor device: the sensor's power and configuration,
// the measurement's trigger, and the temperature (bits 7:0) with its
// threshold above it.
constexpr UINT32 DALV_FHO_SENSOR_POWER = 0xF006;
constexpr UINT16 DALV_FHO_SENSOR_POWER_ON = 1u << 15;
constexpr UINT32 DALV_FHO_SENSOR_CONFIG = 0xF706;
constexpr UINT16 DALV_FHO_SENSOR_CONFIG_KEEP = 0x3FFF;
constexpr UINT16 DALV_FHO_SENSOR_CONFIG_SET = 0x8000;
constexpr UINT32 DALV_FHO_MEASURE_CONTROL = 0xF705;
constexpr UINT16 DALV_FHO_MEASURE = 1u << 5;
constexpr UINT32 DALV_FHO_TEMPERATURE = 0xF707;
constexpr UINT16 DALV_FHO_TEMPERATURE_MASK = 0x00FF;
constexpr unsigned DALV_FHO_THRESHOLD_SHIFT = 8;
