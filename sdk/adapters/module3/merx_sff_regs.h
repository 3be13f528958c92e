// The 10G family's map of a pluggable module's bytes: the I2C addresses of
// its identification EEPROM and diagnostic page, the byte offsets read from
// them, and the codes and bits those bytes hold.
#pragma once

#include "hwx/hwxtypes.h"

// The I2C addresses of a pluggable module: its identification EEPROM and its
// diagnostic page; the identification's first byte names the module's kind.
constexpr UINT8 MERX_I2C_EEPROM_DEV_ADDR = 0xA0;
constexpr UINT8 MERX_I2C_EEPROM_DEV_ADDR2 = 0xA2;
constexpr UINT8 MERX_SFF_IDENTIFIER = 0x00;

// The optical module's rate-select bytes in its diagnostic page.
constexpr UINT8 MERX_SFF_SFF_8472_OSCB = 110;  // RS0: receive rate select
constexpr UINT8 MERX_SFF_SFF_8472_ESCB = 118;  // RS1
constexpr UINT8 MERX_SFF_SOFT_RS_SELECT_10G = 0x8;
constexpr UINT8 MERX_SFF_SOFT_RS_SELECT_1G = 0x0;
constexpr UINT8 MERX_SFF_SOFT_RS_SELECT_MASK = 0x8;

// The maker's own OUI, as module bytes b0 << 24 | b1 << 16 | b2 << 8.
constexpr UINT32 MERX_SFF_VENDOR_OUI_VAREK = 0x001F3A00;

// Module EEPROM bytes.
constexpr UINT8 MERX_SFF_10GBE_COMP_CODES = 0x03;
constexpr UINT8 MERX_SFF_1GBE_COMP_CODES = 0x06;
constexpr UINT8 MERX_SFF_CABLE_TECHNOLOGY = 0x08;
constexpr UINT8 MERX_SFF_VENDOR_OUI_BYTE0 = 0x25;
constexpr UINT8 MERX_SFF_CABLE_SPEC_COMP = 0x3C;
constexpr UINT8 MERX_SFF_QSFP_CONNECTOR = 0x82;
constexpr UINT8 MERX_SFF_QSFP_10GBE_COMP = 0x83;
constexpr UINT8 MERX_SFF_QSFP_1GBE_COMP = 0x86;
constexpr UINT8 MERX_SFF_QSFP_CABLE_LENGTH = 0x92;
constexpr UINT8 MERX_SFF_QSFP_DEVICE_TECH = 0x93;
constexpr UINT8 MERX_SFF_QSFP_VENDOR_OUI_BYTE0 = 0xA5;

constexpr UINT8 MERX_SFF_IDENTIFIER_SFP = 0x3;
constexpr UINT8 MERX_SFF_IDENTIFIER_QSFP_PLUS = 0x0D;
constexpr UINT8 MERX_SFF_10GBASESR_CAPABLE = 0x10;
constexpr UINT8 MERX_SFF_10GBASELR_CAPABLE = 0x20;
constexpr UINT8 MERX_SFF_10GBASEER_CAPABLE = 0x80;
constexpr UINT8 MERX_SFF_1GBASESX_CAPABLE = 0x01;
constexpr UINT8 MERX_SFF_1GBASELX_CAPABLE = 0x02;
constexpr UINT8 MERX_SFF_1GBASET_CAPABLE = 0x08;
constexpr UINT8 MERX_SFF_DA_PASSIVE_CABLE = 0x04;
constexpr UINT8 MERX_SFF_DA_ACTIVE_CABLE = 0x08;
constexpr UINT8 MERX_SFF_DA_SPEC_ACTIVE_LIMITING = 0x04;
constexpr UINT8 MERX_SFF_QSFP_DA_ACTIVE_CABLE = 0x01;
constexpr UINT8 MERX_SFF_QSFP_DA_PASSIVE_CABLE = 0x08;
constexpr UINT8 MERX_SFF_QSFP_CONNECTOR_NOT_SEPARABLE = 0x23;
constexpr UINT8 MERX_SFF_QSFP_TRANSMITTER = 0xF0;  // of the device technology byte

constexpr UINT32 MERX_SFF_VENDOR_OUI_AVAGO = 0x00176A00;
constexpr UINT32 MERX_SFF_VENDOR_OUI_TYCO = 0x00407600;
constexpr UINT32 MERX_SFF_VENDOR_OUI_FTL = 0x00906500;
