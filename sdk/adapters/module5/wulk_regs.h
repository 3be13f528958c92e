// The register map of the 40G family's RDMA protocol engine: the engine's
// register offsets, bits and fields the RDMA code uses, one name each. The
// function's registers the engine shares with the rest of the device (PCI,
// host-memory cache, MAC) are the 40G map's.
#pragma once

#include "hwx/hwxtypes.h"
#include "module5/dalv_regs.h"

// ---------------------------------------------------------------------------
// The control queue pair, the event queues and the doorbells.

// The control queue pair's and the event queues' registers of a function:
// a PF's and a VF's.
struct wulk_register_set {
  UINT32 cqp_ctx_high, cqp_ctx_low, cqp_status, cqp_doorbell, cqp_tail, cqp_error;
  UINT32 cq_arm, cq_ack, aeq_alloc;
};
constexpr wulk_register_set WULK_PF_REGS = {0x8200,   0x8180,   0x8100,  0x8000,  0x8080,
                                            0x8880,   0x131080, 0x131100, 0x131180};
constexpr wulk_register_set WULK_VF_REGS = {0x9800, 0xAC00, 0xB800, 0xBC00, 0xA000,
                                            0x9C00, 0xB400, 0xB000, 0xA400};
constexpr UINT32 WULK_CQPTAIL_WQTAIL_MASK = 0x7FF;
constexpr UINT32 WULK_CQPTAIL_CQP_OP_ERR = 0x80000000;
constexpr UINT32 WULK_CQPERRCODES_MAJOR_SHIFT = 16;
constexpr UINT32 WULK_CQPERRCODES_MINOR_MASK = 0xFFFF;
// The doorbell area from the register base.
constexpr UINT32 WULK_PF_DB_OFFSET = 0x3F0000;
constexpr UINT32 WULK_VF_DB_OFFSET = 0x10000;
// A QP's send doorbell and a CQ's arm doorbell from the register base.
constexpr UINT32 WULK_PF_WQE_ALLOC = 0x4E3000;
constexpr UINT32 WULK_VF_WQE_ALLOC = 0x30000;
constexpr UINT32 WULK_PF_CQ_ARM_DB = 0x4C4200;
constexpr UINT32 WULK_VF_CQ_ARM_DB = 0x2D000;

// The engine's counters: a PF function f's 32-bit counter at offset + 4f,
// 64-bit at offset + 8f; a VF's at the PF offset + 0x8000.
constexpr UINT32 WULK_VF_STAT_SHIFT = 0x8000;
constexpr UINT32 WULK_HW_STAT_OFFSETS_32[9] = {0x10600, 0x10700, 0x12E00, 0x11200, 0x11300,
                                               0x12F00, 0x13600, 0x13200, 0x13300};
// The IPv6 transmit multicast counter (index 15) sits in its block's free
// slot, 0x12C00, after the transmit fragments at 0x12800.
constexpr UINT32 WULK_HW_STAT_OFFSETS_64[26] = {
    0x10200, 0x10400, 0x10800, 0x10C00, 0x11A00, 0x11C00, 0x11E00, 0x12200, 0x10E00,
    0x11000, 0x11400, 0x11800, 0x12400, 0x12600, 0x12800, 0x12C00, 0x13000, 0x13400,
    0x13E00, 0x14000, 0x13C00, 0x14400, 0x14600, 0x14200, 0x14800, 0x14A00};

// The register preset of wulk_set_fc: each row's bits under clear replaced
// by set; the rows of one group are all read before any is written back.
struct wulk_fc_preset {
  UINT32 group;
  UINT32 reg;
  UINT32 clear;
  UINT32 set;
};
constexpr wulk_fc_preset WULK_FC_PRESET[] = {
    {0, DALV_MAC_TX_PAUSE, 1u << 3, 1u << 3},
    {0, DALV_MAC_RX_PAUSE, 0xFFE, 1u << 1 | 1u << 3},
    {1, 0x1E4580, 0xFFFF, 0xFFFF},
    {2, 0x1E4600, 0xFFFF, 0x7FFF},
    {3, 0xAC580, 0xFFFFF, 0x800},
    {3, 0xAC480, 0xFFFFF, 0x800},
    {3, 0xAC830, 0xFFFFF, 0x800},
    {4, 0xAC6A0, 0xFFFFF, 0x200},
    {4, 0xAC5A0, 0xFFFFF, 0x200},
    {4, 0xAC834, 0xFFFFF, 0x200},
    {5, DALV_MAC_PAUSE_REFRESH, 0xFF, 0xFF},
};
