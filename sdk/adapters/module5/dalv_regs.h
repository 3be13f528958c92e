// The 40G family's register map: every register offset, bit and field the
// family's code uses, one name each.
#pragma once

#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// Admin-queue register sets: the PF's, the tools (debug) set 0x40 beside it,
// and a VF's.
struct dalv_aq_register_set {
  UINT32 asq_bal, asq_bah, asq_len, asq_head, asq_tail;
  UINT32 arq_bal, arq_bah, arq_len, arq_head, arq_tail;
};

constexpr dalv_aq_register_set DALV_PF_AQ_REGS = {0x80000, 0x80100, 0x80200, 0x80300, 0x80400,
                                                  0x80080, 0x80180, 0x80280, 0x80380, 0x80480};
constexpr UINT32 DALV_TOOLS_AQ_SHIFT = 0x40;
constexpr dalv_aq_register_set DALV_TOOLS_AQ_REGS = {
    DALV_PF_AQ_REGS.asq_bal + DALV_TOOLS_AQ_SHIFT,  DALV_PF_AQ_REGS.asq_bah + DALV_TOOLS_AQ_SHIFT,
    DALV_PF_AQ_REGS.asq_len + DALV_TOOLS_AQ_SHIFT,  DALV_PF_AQ_REGS.asq_head + DALV_TOOLS_AQ_SHIFT,
    DALV_PF_AQ_REGS.asq_tail + DALV_TOOLS_AQ_SHIFT, DALV_PF_AQ_REGS.arq_bal + DALV_TOOLS_AQ_SHIFT,
    DALV_PF_AQ_REGS.arq_bah + DALV_TOOLS_AQ_SHIFT,  DALV_PF_AQ_REGS.arq_len + DALV_TOOLS_AQ_SHIFT,
    DALV_PF_AQ_REGS.arq_head + DALV_TOOLS_AQ_SHIFT, DALV_PF_AQ_REGS.arq_tail + DALV_TOOLS_AQ_SHIFT};
constexpr dalv_aq_register_set DALV_VF_AQ_REGS = {0x7C00, 0x7800, 0x6800, 0x6400, 0x8400,
                                                  0x6C00, 0x6000, 0x8000, 0x7400, 0x7000};

// A length register: the entry count and the enable bit.
constexpr UINT32 DALV_AQ_LEN_ENABLE = 0x80000000;
// The receive head register's index.
constexpr UINT32 DALV_ARQ_HEAD_MASK = 0x3FF;

// ---------------------------------------------------------------------------
// NVM.

// NVM generation: the shadow-RAM size field S (size = 512 << S words).
constexpr UINT32 DALV_GLNVM_GENS = 0xB6100;
constexpr UINT32 DALV_GLNVM_GENS_SR_SIZE_SHIFT = 5;
constexpr UINT32 DALV_GLNVM_GENS_SR_SIZE_MASK = 0x7 << DALV_GLNVM_GENS_SR_SIZE_SHIFT;
constexpr UINT32 DALV_SR_SIZE_UNIT_WORDS = 512;

// Flash access: an NVM is loaded and locked for normal operation.
constexpr UINT32 DALV_GLNVM_FLA = 0xB6108;
constexpr UINT32 DALV_GLNVM_FLA_LOCKED = 1u << 6;

// Shadow-RAM control and data.
constexpr UINT32 DALV_GLNVM_SRCTL = 0xB6110;
constexpr UINT32 DALV_GLNVM_SRCTL_DONE = 1u << 31;
constexpr UINT32 DALV_GLNVM_SRCTL_START = 1u << 30;
constexpr UINT32 DALV_GLNVM_SRCTL_ADDR_SHIFT = 14;
constexpr UINT32 DALV_GLNVM_SRDATA = 0xB6114;
constexpr UINT32 DALV_GLNVM_SRDATA_RDDATA_SHIFT = 16;

// The device's microsecond timer.
constexpr UINT32 DALV_GLVFGEN_TIMER = 0x881BC;

// PXE mode: 1 tells the device the PXE driver has let go.
constexpr UINT32 DALV_GLLAN_RCTL_0 = 0x12A500;
