// Registers of the multi-port server family's I2C lines, link, PCS, EEE,
// VM pools and receive FIFO flush, beyond those every family shares
// (gorv_regs.h).
#pragma once

#include <array>

#include "module0/gorv_type.h"

// Status values of the bit-banged I2C and thermal paths besides the
// semaphore's (GORV_NVM_SEMAPHORE_FAILED, 13): no such function on this
// port or sensor, an I2C protocol error.
constexpr GORV_STATUS GORV_NOT_AVAILABLE = 14;
constexpr GORV_STATUS GORV_ERR_I2C = 19;

// CTRL_EXT: software-definable pin 3 (powers the SFP cage or SGMII PHY down
// when set) and the link mode, one of the four below (bit 25, the I2C
// interface, is GORV_CTRL_EXT_SGMII_PHY).
constexpr UINT32 GORV_CTRL_EXT_SDP3_DATA = 1u << 7;
constexpr UINT32 GORV_CTRL_EXT_LINK_MODE_MASK = 0x3u << 22;
constexpr UINT32 GORV_CTRL_EXT_LINK_MODE_SHIFT = 22;
constexpr UINT32 GORV_LINK_MODE_PHY = 0;
constexpr UINT32 GORV_LINK_MODE_1000BASE_KX = 1;
constexpr UINT32 GORV_LINK_MODE_SGMII = 2;
constexpr UINT32 GORV_LINK_MODE_SERDES = 3;

// The I2C lines driven by software: bit-bang mode, the clock and data
// outputs, the data output released to the receiver, the clock output held
// as it was, and the lines' levels.
constexpr UINT32 GORV_I2CPARAMS = 0x0102C;
constexpr UINT32 GORV_I2C_BB_EN = 1u << 8;
constexpr UINT32 GORV_I2C_CLK_OUT = 1u << 9;
constexpr UINT32 GORV_I2C_DATA_OUT = 1u << 10;
constexpr UINT32 GORV_I2C_DATA_OE_N = 1u << 11;
constexpr UINT32 GORV_I2C_DATA_IN = 1u << 12;
constexpr UINT32 GORV_I2C_CLK_OE_N = 1u << 13;
constexpr UINT32 GORV_I2C_CLK_IN = 1u << 14;

// The controller's own thermal sensor: its temperature (bit 8 the sign,
// bits 7:0 the magnitude), the three alarm thresholds (the low one the
// caution, the high one the maximum operating), the alarms' status and the
// sensor's test mode (bit 31 on: bits 8:0 replace the reading).
constexpr UINT32 GORV_THMJT = 0x08100;
constexpr UINT32 GORV_THHIGHTC = 0x0810C;
constexpr UINT32 GORV_THLOWTC = 0x08104;
constexpr UINT32 GORV_THMIDTC = 0x08108;
constexpr UINT32 GORV_THSTAT = 0x08110;
constexpr UINT32 GORV_THSTAT_LOW_ALARM = 1u << 30;
constexpr UINT32 GORV_THSTAT_MID_ALARM = 1u << 1;
constexpr UINT32 GORV_THSTAT_HIGH_ALARM = 1u << 0;
constexpr UINT32 GORV_THTEST = 0x0811C;
constexpr UINT32 GORV_THTEST_MODE = 1u << 31;
constexpr UINT32 GORV_THERMAL_SIGN = 1u << 8;
constexpr UINT32 GORV_THERMAL_MAGNITUDE = 0xFF;

// PCS: the PCS enable; the link control's forced values, forcing, flow
// control and auto-negotiation bits; the link status.
constexpr UINT32 GORV_PCS_CFG0 = 0x04200;
constexpr UINT32 GORV_PCS_CFG_PCS_EN = 1u << 3;
constexpr UINT32 GORV_PCS_LCTL_FLV_LINK_UP = 1u << 0;
constexpr UINT32 GORV_PCS_LCTL_FSV_1000 = 1u << 2;
constexpr UINT32 GORV_PCS_LCTL_FDV_FULL = 1u << 3;
constexpr UINT32 GORV_PCS_LCTL_FSD = 1u << 4;
constexpr UINT32 GORV_PCS_LCTL_FORCE_LINK = 1u << 5;
constexpr UINT32 GORV_PCS_LCTL_AN_ENABLE = 1u << 16;
constexpr UINT32 GORV_PCS_LCTL_AN_RESTART = 1u << 17;
constexpr UINT32 GORV_PCS_LCTL_AN_TIMEOUT = 1u << 18;
constexpr UINT32 GORV_PCS_LSTS_LINK_OK = 1u << 0;
constexpr UINT32 GORV_PCS_LSTS_SPEED_100 = 1u << 1;
constexpr UINT32 GORV_PCS_LSTS_SPEED_1000 = 1u << 2;
constexpr UINT32 GORV_PCS_LSTS_DUPLEX_FULL = 1u << 3;
// STATUS bits 13:12 read 01 on a t125 running at 2,500 Mb/s.
constexpr UINT32 GORV_STATUS_2P5_SKU_MASK = 0x3u << 12;
constexpr UINT32 GORV_STATUS_2P5_SKU = 0x1u << 12;

// Collision distance in the transmit control extension, bits 19:10.
constexpr UINT32 GORV_TCTL_EXT = 0x00404;
constexpr UINT32 GORV_TCTL_EXT_COLD_MASK = 0x3FFu << 10;
constexpr UINT32 GORV_TCTL_EXT_COLD_SHIFT = 10;

// The internal PHY's power management, EEE control and set-up, and the
// internal PHY's EEE advertisement.
constexpr UINT32 GORV_PHPM = 0x00E14;
constexpr UINT32 GORV_PHPM_GO_LINK_D = 1u << 5;
constexpr UINT32 GORV_EEER = 0x00E30;
constexpr UINT32 GORV_EEER_LPI_ALL = 0x7u << 16;  // transmit LPI, receive LPI, LPI flow control
constexpr UINT32 GORV_EEE_SU = 0x00E34;
constexpr UINT32 GORV_EEE_SU_LPI_CLK_STP = 1u << 23;
constexpr UINT32 GORV_IPCNFG = 0x00E38;
constexpr UINT32 GORV_IPCNFG_EEE_100M_AN = 1u << 2;
constexpr UINT32 GORV_IPCNFG_EEE_1G_AN = 1u << 3;

// VM pools: replication; the transmit switch's loopback and anti-spoofing
// (MAC per pool in bits 7:0, VLAN per pool in bits 15:8).
constexpr UINT32 GORV_VT_CTL = 0x0581C;
constexpr UINT32 GORV_VT_CTL_VM_REPL_EN = 1u << 30;
constexpr UINT32 GORV_DTXSWC_T122 = 0x03500;
constexpr UINT32 GORV_DTXSWC = 0x05ACC;
constexpr UINT32 GORV_DTXSWC_VMDQ_LOOPBACK_EN = 1u << 31;
constexpr UINT32 GORV_DTXSWC_ANTI_SPOOF_MASK = 0xFFFF;
constexpr UINT32 GORV_DTXSWC_VLAN_SPOOF_SHIFT = 8;

// The receive FIFO flush: the queues' enable bit, the long-packet length,
// the receive filter control's bits, RCTL's long-packet enable.
constexpr UINT32 GORV_RXDCTL_BASE = 0x02828;
constexpr UINT32 GORV_RXDCTL_STRIDE = 0x100;
constexpr UINT32 GORV_RXDCTL_QUEUE_ENABLE = 1u << 25;
constexpr UINT32 GORV_RLPML = 0x05004;
constexpr UINT32 GORV_RFCTL_LEF = 1u << 18;
constexpr UINT32 GORV_RCTL_LPE = 1u << 5;

// The counters the family clears besides the base ones; the SerDes ports'
// code-violation counter.
constexpr std::array<UINT32, 36> GORV_T121_STATISTICS = {
    0x04004, 0x0400C, 0x0402C, 0x04034, 0x0403C, 0x0405C, 0x04060, 0x04064, 0x04068,
    0x0406C, 0x04070, 0x040B4, 0x040B8, 0x040BC, 0x040D8, 0x040DC, 0x040E0, 0x040E4,
    0x040E8, 0x040EC, 0x040F8, 0x040FC, 0x04100, 0x04104, 0x04108, 0x0410C, 0x04110,
    0x04118, 0x0411C, 0x04120, 0x04124, 0x04128, 0x0412C, 0x04130, 0x04134, 0x04138};
constexpr UINT32 GORV_SCVPC = 0x04228;
// The counters a receive FIFO flush leaves errors in.
constexpr std::array<UINT32, 3> GORV_FIFO_FLUSH_STATISTICS = {0x040AC, 0x040A0, 0x04010};
