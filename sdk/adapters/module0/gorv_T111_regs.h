// Registers and NVM words of the first PCI Express server and client family
// (T111-T115), beyond those every family shares (gorv_regs.h).
#pragma once

#include <array>

#include "hwx/hwxtypes.h"
#include "module0/gorv_regs.h"

// CTRL bit 29, which the client parts keep clear.
constexpr UINT32 GORV_CTRL_BIT29_T111 = 1u << 29;

// EECD: the client parts keep their NVM in the on-board flash when bits 15
// and 16 are both set (bit 20 is then cleared); bit 19 asks for the shadow
// words to be committed to the flash and reads set until that is done.
constexpr UINT32 GORV_EECD_FLASH_IN_USE = 0x3u << 15;
constexpr UINT32 GORV_EECD_FLUPD_T111 = 1u << 19;
constexpr UINT32 GORV_EECD_BIT20_T111 = 1u << 20;

// CTRL_EXT bits the hardware init sets or clears (bit 22 is
// GORV_CTRL_EXT_BIT22, here under the name its tests use).
constexpr UINT32 GORV_CTRL_EXT_BIT19 = 1u << 19;
constexpr UINT32 GORV_CTRL_EXT_BIT22_T111 = GORV_CTRL_EXT_BIT22;
constexpr UINT32 GORV_CTRL_EXT_BIT23_T111 = 1u << 23;

// The fiber and SerDes ports' control word written before their link set-up.
constexpr UINT32 GORV_SCTL_FIBER_T111 = 0x0400;

// Low-power link-up of the T114 and T115's PHY: in D0, in the other states.
constexpr UINT32 GORV_LPLU_CTRL_T114 = 0x00F10;
constexpr UINT32 GORV_LPLU_CTRL_D0 = 1u << 1;
constexpr UINT32 GORV_LPLU_CTRL_NOND0 = 1u << 2;

// The T111's register whose bit 0 the hardware init sets.
constexpr UINT32 GORV_REG_1100_T111 = 0x01100;
constexpr UINT32 GORV_REG_1100_BIT0 = 1u << 0;

// Transmit queue 1's descriptor control; the init's bits of both queues.
constexpr UINT32 GORV_TXDCTL1 = 0x03928;
constexpr UINT32 GORV_TXDCTL_INIT_CLEAR_T111 = 0x7Fu << 16 | 1u << 24;
constexpr UINT32 GORV_TXDCTL_INIT_SET_T111 = 0x01410000;
constexpr UINT32 GORV_TXDCTL_BIT22 = 1u << 22;

// Transmit arbitration of queues 0 and 1, as the hardware init sets them.
constexpr UINT32 GORV_TARC0_SERVER_T111 = 0xFu << 23;
constexpr UINT32 GORV_TARC0_T114 = 1u << 26;
constexpr UINT32 GORV_TARC1_CLEAR_T111 = 0x3u << 29;
constexpr UINT32 GORV_TARC1_SET_T111 = 0x07400000;

// Other registers whose bits the hardware init sets.
constexpr UINT32 GORV_REG_5008_T111 = GORV_RFCTL;  // RFCTL under the name its tests use
constexpr UINT32 GORV_GCR_BIT22 = 1u << 22;
constexpr UINT32 GORV_GCR_BIT27 = 1u << 27;
constexpr UINT32 GORV_REG_5B64_T114 = 0x05B64;
constexpr UINT32 GORV_REG_5B64_BIT0 = 1u << 0;

// SWSM2: bit 1 set by the port of a two-port card that cleared a stale SMBI.
constexpr UINT32 GORV_SWSM2 = 0x05B58;
constexpr UINT32 GORV_SWSM2_LOCK = 1u << 1;

// NVM words the write policy corrects and the checksum fix reads (words
// 0x19 and 0x1B and their common corrections are in gorv_regs.h).
constexpr UINT16 GORV_NVM_WORD4A = 0x4A;
constexpr UINT16 GORV_NVM_WORD1B_MASK_T114 = 0xFFBF;
constexpr UINT16 GORV_NVM_WORD4A_MASK = 0xFFDF;
constexpr UINT16 GORV_NVM_FUTURE_INIT_WORD1 = 0x10;
constexpr UINT16 GORV_NVM_FUTURE_INIT_WORD1_CHECKSUM = 1u << 4;
constexpr UINT16 GORV_NVM_COMPAT_T113 = 0x23;
constexpr UINT16 GORV_NVM_COMPAT_CHECKSUM_FIXED = 1u << 15;
// Word 0x0F bits 13 and 14: the T114's manageability modes.
constexpr UINT16 GORV_NVM_WORD0F_MNG_T114 = 0x3u << 13;

// The statistics the family reads after the base ones, in this order.
constexpr std::array<UINT32, 30> GORV_T111_STATISTICS = {
    0x0405C, 0x04060, 0x04064, 0x04068, 0x0406C, 0x04070, 0x040D8, 0x040DC, 0x040E0, 0x040E4,
    0x040E8, 0x040EC, 0x04004, 0x0400C, 0x04034, 0x0403C, 0x040F8, 0x040FC, 0x040B4, 0x040B8,
    0x040BC, 0x04100, 0x04124, 0x04104, 0x04108, 0x0410C, 0x04110, 0x04118, 0x0411C, 0x04120};

// The PHY hang check: register 21 all ones, then register 10's low byte.
constexpr UINT32 GORV_PHY_HANG_REG_T114 = 21;
constexpr UINT16 GORV_PHY_HANG_VALUE = 0xFFFF;
constexpr UINT16 GORV_PHY_HANG_LOW_BYTE = 0x00FF;
