// The 40G family's register map: every register offset, bit and field the
// family's code uses, one name each.
#pragma once

#include <array>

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
// VF v's admin queue as the PF reaches it: each register of this set plus
// 4 x v in the PF's window.
constexpr dalv_aq_register_set DALV_PF_VF_AQ_REGS = {0x80800, 0x81000, 0x81800, 0x82000, 0x82800,
                                                     0x80C00, 0x81400, 0x81C00, 0x82400, 0x82C00};
constexpr UINT32 DALV_PF_VF_AQ_STRIDE = 4;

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
constexpr UINT32 DALV_GLNVM_GENS_NVM_PRES = 1u << 0;
constexpr UINT32 DALV_GLNVM_GENS_FL_AUTO_RD = 1u << 25;
constexpr UINT32 DALV_SR_SIZE_UNIT_WORDS = 512;

// The flash part's ID, its two low bytes swapped.
constexpr UINT32 DALV_GLNVM_FLASHID = 0xB6104;

// Flash access: an NVM is loaded and locked for normal operation; the
// bit-banged serial interface's clock, chip enable, data in and data out;
// the first chip's serial access request and grant, and its busy bit.
constexpr UINT32 DALV_GLNVM_FLA = 0xB6108;
constexpr UINT32 DALV_GLNVM_FLA_FL_SCK = 1u << 0;
constexpr UINT32 DALV_GLNVM_FLA_FL_CE = 1u << 1;
constexpr UINT32 DALV_GLNVM_FLA_FL_SI = 1u << 2;
constexpr UINT32 DALV_GLNVM_FLA_FL_SO = 1u << 3;
constexpr UINT32 DALV_GLNVM_FLA_FL_SO_SHIFT = 3;
constexpr UINT32 DALV_GLNVM_FLA_LOCKED = 1u << 6;
constexpr UINT32 DALV_GLNVM_FLA_FL_REQ = 1u << 4;
constexpr UINT32 DALV_GLNVM_FLA_FL_GNT = 1u << 5;
constexpr UINT32 DALV_GLNVM_FLA_FL_BUSY = 1u << 30;

// The first chip's byte writes: control and status, and the byte.
constexpr UINT32 DALV_GLNVM_BYTE_CTL = 0xB6120;
constexpr UINT32 DALV_GLNVM_BYTE_DATA = 0xB6124;

// The second chip's SPI flash controller: a transaction's kind, flash
// address and byte count, the start and busy register, the status after it,
// and the registers a write's dwords go into and a read's come out of.
constexpr UINT32 DALV_GLNVM_SPI_KIND = 0xB70F4;
constexpr UINT32 DALV_GLNVM_SPI_ADDR = 0xB70F8;
constexpr UINT32 DALV_GLNVM_SPI_COUNT = 0xB70FC;
constexpr UINT32 DALV_GLNVM_SPI_CMD = 0xB7020;
constexpr UINT32 DALV_GLNVM_SPI_CMD_BUSY = 1u << 31;
constexpr UINT32 DALV_GLNVM_SPI_STATUS = 0xB7024;
constexpr UINT32 DALV_GLNVM_SPI_WRITE_DATA = 0xB7100;
constexpr UINT32 DALV_GLNVM_SPI_READ_DATA = 0xB7300;
// A transaction's kinds, the start values (a read's dword count from bit
// 8), an erase's count, the status's failure bits, and the most bytes one
// transaction moves.
constexpr UINT32 DALV_GLNVM_SPI_KIND_READ = 0x11000;
constexpr UINT32 DALV_GLNVM_SPI_KIND_WRITE = 0x21000;
constexpr UINT32 DALV_GLNVM_SPI_KIND_ERASE = 0x41000;
constexpr UINT32 DALV_GLNVM_SPI_CMD_START_READ = 0x80000003;
constexpr unsigned DALV_GLNVM_SPI_CMD_READ_DWORDS_SHIFT = 8;
constexpr UINT32 DALV_GLNVM_SPI_CMD_START_WRITE = 0xC0000003;
constexpr UINT32 DALV_GLNVM_SPI_ERASE_COUNT = 16;
constexpr UINT32 DALV_GLNVM_SPI_STATUS_FAILED = 1u << 31;
constexpr UINT32 DALV_GLNVM_SPI_STATUS_SIZE_MISMATCH = 1u << 30;
constexpr UINT32 DALV_GLNVM_SPI_MOST_BYTES = 64;

// Shadow-RAM control and data.
constexpr UINT32 DALV_GLNVM_SRCTL = 0xB6110;
constexpr UINT32 DALV_GLNVM_SRCTL_DONE = 1u << 31;
constexpr UINT32 DALV_GLNVM_SRCTL_START = 1u << 30;
constexpr UINT32 DALV_GLNVM_SRCTL_WRITE = 1u << 29;
constexpr UINT32 DALV_GLNVM_SRCTL_ADDR_SHIFT = 14;
constexpr UINT32 DALV_GLNVM_SRCTL_ADDR_MASK = 0x1FFFC000;
constexpr UINT32 DALV_GLNVM_SRDATA = 0xB6114;
constexpr UINT32 DALV_GLNVM_SRDATA_RDDATA_SHIFT = 16;

// The device's microsecond timer.
constexpr UINT32 DALV_GLVFGEN_TIMER = 0x881BC;

// ---------------------------------------------------------------------------
// Shadow-RAM words.

// Word 0, a bank's control word: bits 7:6 read 01 on a valid bank.
constexpr UINT32 DALV_SR_CONTROL_WORD = 0;
constexpr UINT16 DALV_SR_BANK_MARK = 0xC0;
constexpr UINT16 DALV_SR_BANK_VALID = 0x40;
constexpr UINT16 DALV_SR_PBA_FLAGS = 0x15;
constexpr UINT16 DALV_SR_PBA_BLOCK_PTR = 0x16;
constexpr UINT16 DALV_SR_NVM_VERSION = 0x18;
constexpr UINT16 DALV_SR_RELTAG_LOW = 0x2D;
constexpr UINT16 DALV_SR_RELTAG_HIGH = 0x2E;
// The OEM block's pointer, and the block's version words.
constexpr UINT16 DALV_SR_OEM_PTR = 0x17;
constexpr UINT16 DALV_SR_OEM_VERSION_HIGH = 0x83;
constexpr UINT16 DALV_SR_OEM_VERSION_LOW = 0x84;
// The VPD and PCIe alternate auto-load pointers; the checksum leaves out the
// 512 words at each.
constexpr UINT16 DALV_SR_VPD_PTR = 0x2F;
constexpr UINT16 DALV_SR_PCIE_ALT_AUTO_LOAD_PTR = 0x3E;
constexpr UINT32 DALV_SR_POINTED_BLOCK_WORDS = 512;
// The checksum word.
constexpr UINT16 DALV_SR_SW_CHECKSUM_WORD = 0x3F;

// ---------------------------------------------------------------------------
// The function's identity.

constexpr UINT32 DALV_PFGEN_PORTNUM = 0x1C0480;  // bits 1:0 the physical port
constexpr UINT32 DALV_PFGEN_PORTNUM_MASK = 0x3;
constexpr UINT32 DALV_GLPCI_CAPSUP = 0xBE4A8;
constexpr UINT32 DALV_GLPCI_CAPSUP_ARI_EN = 1u << 4;
constexpr UINT32 DALV_PF_FUNC_RID = 0x9C000;  // the function number
constexpr UINT32 DALV_PF_FUNC_RID_ARI_MASK = 0xFF;
constexpr UINT32 DALV_PF_FUNC_RID_MASK = 0x7;
// The number of PFs of the device (bits 4:0).
constexpr UINT32 DALV_PRTGEN_PFCNT = 0x1C0AB4;
constexpr UINT32 DALV_PRTGEN_PFCNT_MASK = 0x1F;
// Multi-function partitioning: bit 1 the alternate-RAM mode is on.
constexpr UINT32 DALV_GLGEN_MFP_MODE = 0xBE4C0;
constexpr UINT32 DALV_GLGEN_MFP_MODE_ENABLED = 1u << 1;
// The ports' configuration, 4 bytes apart: bit 0 the port is disabled.
constexpr UINT32 DALV_PRTGEN_CNF = 0xB8120;
constexpr UINT32 DALV_PRTGEN_CNF_PORT_DIS = 1u << 0;
constexpr UINT32 DALV_MAX_PORTS = 4;
// FPGA boards' preset (bit 1).
constexpr UINT32 DALV_GLGEN_FPGA_CTL = 0x78E8C;
constexpr UINT32 DALV_GLGEN_FPGA_CTL_PRESET = 1u << 1;

// The MAC link control of a port (+ 4 x port). A 25G PHY board's forced
// link keeps the bits of FORCE_KEEP and sets those of FORCE_SET.
constexpr UINT32 DALV_PRTMAC_LINK_CONTROL = 0x8C260;
constexpr UINT32 DALV_PRTMAC_LINK_CONTROL_FORCE_KEEP = 0xFF48FFFC;
constexpr UINT32 DALV_PRTMAC_LINK_CONTROL_FORCE_SET = 0xA0080002;

// ---------------------------------------------------------------------------
// Resets.

// Reset control: the global reset's delay field (bits 5:0).
constexpr UINT32 DALV_GLGEN_RSTCTL = 0xB8180;
constexpr UINT32 DALV_GLGEN_RSTCTL_GRSTDEL_MASK = 0x3F;
// Reset status: bits 1:0 a reset in progress.
constexpr UINT32 DALV_GLGEN_RSTAT = 0xB8188;
constexpr UINT32 DALV_GLGEN_RSTAT_DEVSTATE_MASK = 0x3;
// Reset trigger: 1 a core reset.
constexpr UINT32 DALV_GLGEN_RTRIG = 0xB8190;
constexpr UINT32 DALV_GLGEN_RTRIG_CORER = 1u << 0;
// NVM load status: bit 3 core configuration done, bit 4 global.
constexpr UINT32 DALV_GLNVM_ULD = 0xB6008;
constexpr UINT32 DALV_GLNVM_ULD_CORER_DONE = 1u << 3;
constexpr UINT32 DALV_GLNVM_ULD_GLOBR_DONE = 1u << 4;
// The PF's software reset (bit 0, clears itself).
constexpr UINT32 DALV_PFGEN_CTRL = 0x92400;
constexpr UINT32 DALV_PFGEN_CTRL_PFSWR = 1u << 0;

// ---------------------------------------------------------------------------
// Interrupts and queues, as quiesced before a reset.

// Interrupt counts: PF vectors in bits 12:2, VF vectors in bits 23:13.
constexpr UINT32 DALV_GLPCI_CNF2 = 0xBE494;
constexpr UINT32 DALV_GLPCI_CNF2_MSI_X_PF_N_SHIFT = 2;
constexpr UINT32 DALV_GLPCI_CNF2_MSI_X_VF_N_SHIFT = 13;
constexpr UINT32 DALV_GLPCI_CNF2_MSI_X_N_MASK = 0x7FF;
// The PF's queues: first in bits 10:0, last in 26:16, bit 31 valid.
constexpr UINT32 DALV_PFLAN_QALLOC = 0x1C0400;
constexpr UINT32 DALV_PFLAN_QALLOC_FIRSTQ_MASK = 0x7FF;
constexpr UINT32 DALV_PFLAN_QALLOC_LASTQ_SHIFT = 16;
constexpr UINT32 DALV_PFLAN_QALLOC_LASTQ_MASK = 0x7FF;
constexpr UINT32 DALV_PFLAN_QALLOC_VALID = 1u << 31;
// The PF's VFs: first in bits 7:0, last in 15:8, bit 31 valid.
constexpr UINT32 DALV_PF_VT_PFALLOC = 0x1C0500;
constexpr UINT32 DALV_PF_VT_PFALLOC_FIRSTVF_MASK = 0xFF;
constexpr UINT32 DALV_PF_VT_PFALLOC_LASTVF_SHIFT = 8;
constexpr UINT32 DALV_PF_VT_PFALLOC_LASTVF_MASK = 0xFF;
constexpr UINT32 DALV_PF_VT_PFALLOC_VALID = 1u << 31;
constexpr UINT32 DALV_PFINT_ICR0_ENA = 0x38800;
constexpr UINT32 DALV_PFINT_DYN_CTLN = 0x34800;  // + 4 x vector beyond the first two
constexpr UINT32 DALV_PFINT_DYN_CTLN_CLEARPBA_SWINT = 0x18;
constexpr UINT32 DALV_PFINT_LNKLST0 = 0x38500;
constexpr UINT32 DALV_PFINT_LNKLSTN = 0x35000;  // + 4 x vector beyond the first two
constexpr UINT32 DALV_VPINT_LNKLST0 = 0x2A800;  // + 4 x VF
constexpr UINT32 DALV_VPINT_LNKLSTN = 0x25000;  // + 4 x VF vector beyond the first two
constexpr UINT32 DALV_LNKLST_EOL = 0x7FF;       // an empty interrupt list
// Tx queue pre-disable: 128 queues a register; bit 30 set disable, the
// queue's index in bits 10:0.
constexpr UINT32 DALV_GLLAN_TXPRE_QDIS = 0xE6500;
constexpr UINT32 DALV_GLLAN_TXPRE_QDIS_QUEUES = 128;
constexpr UINT32 DALV_GLLAN_TXPRE_QDIS_QINDX_MASK = 0x7FF;
constexpr UINT32 DALV_GLLAN_TXPRE_QDIS_SET_QDIS = 1u << 30;
constexpr UINT32 DALV_QINT_TQCTL = 0x3C000;  // + 4 x queue
constexpr UINT32 DALV_QTX_ENA = 0x100000;    // + 4 x queue
constexpr UINT32 DALV_QINT_RQCTL = 0x3A000;  // + 4 x queue
constexpr UINT32 DALV_QRX_ENA = 0x120000;    // + 4 x queue
// A queue's enable register: bit 0 asks, bit 2 shows the queue enabled.
constexpr UINT32 DALV_QENA_REQ = 1u << 0;
constexpr UINT32 DALV_QENA_STAT = 1u << 2;
// Tx queue control (+ 4 x queue): the queue's owner, a PF's queue type 2
// in bits 1:0 and the PF from bit 2.
constexpr UINT32 DALV_QTX_CTL = 0x104000;
constexpr UINT32 DALV_QTX_CTL_PFQUEUE = 2;
constexpr UINT32 DALV_QTX_CTL_PF_INDX_SHIFT = 2;
constexpr UINT32 DALV_QTX_TAIL = 0x108000;  // + 4 x queue
constexpr UINT32 DALV_QTX_HEAD = 0xE4000;   // + 4 x queue
constexpr UINT32 DALV_QRX_TAIL = 0x128000;  // + 4 x queue
// The port's largest frame in bits 31:16.
constexpr UINT32 DALV_PRTGL_MAXFRAME = 0x1E2140;
constexpr UINT32 DALV_PRTGL_MAXFRAME_SHIFT = 16;

// ---------------------------------------------------------------------------
// LAN descriptors: little-endian quadwords, QW0 bytes 0-7, QW1 bytes 8-15
// (QW2, QW3 of a 32-byte receive descriptor bytes 16-31).

// Transmit data descriptor, QW1; QW0 holds the buffer's bus address.
constexpr UINT64 DALV_TXD_TYPE_MASK = 0xF;
constexpr UINT64 DALV_TXD_TYPE_DATA = 0x0;
constexpr UINT64 DALV_TXD_TYPE_CONTEXT = 0x1;
constexpr UINT64 DALV_TXD_TYPE_DONE = 0xF;  // written by the device on completion
// Bit 4: end of packet on a data descriptor, segmentation on a context one.
constexpr UINT64 DALV_TXD_CMD_EOP = 1u << 4;
constexpr UINT64 DALV_TXD_CMD_RS = 1u << 5;       // report status
constexpr UINT64 DALV_TXD_CMD_ICRC = 1u << 6;     // insert the FCS
constexpr UINT64 DALV_TXD_CMD_IL2TAG1 = 1u << 7;  // insert L2 tag 1 from bits 63:48
// IP header type for checksum insertion (bits 10:9).
constexpr unsigned DALV_TXD_IP_TYPE_SHIFT = 9;
constexpr UINT64 DALV_TXD_IP_TYPE_MASK = 0x3ull << DALV_TXD_IP_TYPE_SHIFT;
constexpr UINT64 DALV_TXD_IP_TYPE_IPV6 = 1;
constexpr UINT64 DALV_TXD_IP_TYPE_IPV4 = 2;            // without its header checksum
constexpr UINT64 DALV_TXD_IP_TYPE_IPV4_CHECKSUM = 3;
// Layer-4 type for checksum insertion (bits 13:12).
constexpr unsigned DALV_TXD_L4_TYPE_SHIFT = 12;
constexpr UINT64 DALV_TXD_L4_TYPE_MASK = 0x3ull << DALV_TXD_L4_TYPE_SHIFT;
constexpr UINT64 DALV_TXD_L4_TYPE_TCP = 1;
constexpr UINT64 DALV_TXD_L4_TYPE_SCTP = 2;
constexpr UINT64 DALV_TXD_L4_TYPE_UDP = 3;
// Header lengths: MAC in 2-byte units (22:16), IP (29:23) and layer 4
// (33:30) in 4-byte units; the offsets field spans bits 33:16.
constexpr unsigned DALV_TXD_MAC_LENGTH_SHIFT = 16;
constexpr unsigned DALV_TXD_IP_LENGTH_SHIFT = 23;
constexpr unsigned DALV_TXD_L4_LENGTH_SHIFT = 30;
constexpr UINT64 DALV_TXD_OFFSETS_MASK = 0x3FFFF0000ull;
constexpr unsigned DALV_TXD_BUFFER_SIZE_SHIFT = 34;
constexpr UINT64 DALV_TXD_BUFFER_SIZE_MASK = 0x3FFF;
constexpr unsigned DALV_TXD_L2TAG1_SHIFT = 48;

// Transmit context descriptor: QW0 the tunnel, QW1 the type and
// segmentation.
constexpr UINT64 DALV_TXD_CTX_OUTER_IPV4_CHECKSUM = 3;  // bits 1:0
constexpr unsigned DALV_TXD_CTX_OUTER_IP_LENGTH_SHIFT = 2;  // 4-byte units, 8:2
constexpr unsigned DALV_TXD_CTX_TUNNEL_TYPE_SHIFT = 9;      // bits 10:9
constexpr UINT64 DALV_TXD_CTX_TUNNEL_UDP = 1;
constexpr UINT64 DALV_TXD_CTX_TUNNEL_GRE = 2;
constexpr unsigned DALV_TXD_CTX_TUNNEL_LENGTH_SHIFT = 12;  // 2-byte units, 18:12
constexpr UINT64 DALV_TXD_CTX_CMD_TSO = 1u << 4;
constexpr unsigned DALV_TXD_CTX_TSO_LENGTH_SHIFT = 30;  // payload bytes, 47:30
constexpr unsigned DALV_TXD_CTX_MSS_SHIFT = 50;         // 63:50

// Receive descriptor as written back. QW0: L2 tag 1 (31:16), the RSS hash
// (63:32); QW1 as below; the 32-byte form's QW2 bit 0 flags L2 tag 2 in
// bytes 22-23 (QW2 63:48).
constexpr UINT64 DALV_RXD_DONE = 1u << 0;
constexpr UINT64 DALV_RXD_EOP = 1u << 1;
constexpr UINT64 DALV_RXD_L2TAG1_PRESENT = 1u << 2;
constexpr unsigned DALV_RXD_FILTER_STATUS_SHIFT = 12;
constexpr UINT64 DALV_RXD_FILTER_STATUS_MASK = 0x3;
constexpr UINT64 DALV_RXD_FILTER_STATUS_RSS = 3;
constexpr unsigned DALV_RXD_ERROR_SHIFT = 19;
constexpr UINT64 DALV_RXD_ERROR_MASK = 0xFF;
constexpr unsigned DALV_RXD_PTYPE_SHIFT = 30;
constexpr UINT64 DALV_RXD_PTYPE_MASK = 0xFF;
constexpr unsigned DALV_RXD_LENGTH_SHIFT = 38;
constexpr UINT64 DALV_RXD_LENGTH_MASK = 0x3FFF;
constexpr unsigned DALV_RXD_L2TAG1_SHIFT = 16;
constexpr unsigned DALV_RXD_RSS_HASH_SHIFT = 32;
constexpr UINT64 DALV_RXD_L2TAG2_PRESENT = 1u << 0;  // QW2
constexpr unsigned DALV_RXD_L2TAG2_SHIFT = 48;        // QW2

// ---------------------------------------------------------------------------
// Hardware defaults.

constexpr UINT32 DALV_GLGEN_RSTCTL_DEFAULT = 8;  // the global-reset delay
constexpr UINT32 DALV_GLHMC_PFASSIGN = 0xC0800;  // + 4 x PF
constexpr UINT32 DALV_GLHMC_PFASSIGN_VALID = 0x10000;
constexpr UINT32 DALV_GLHMC_FCOEFMAX = 0xC0C00;   // + 4 x PF
constexpr UINT32 DALV_GLHMC_FWPDINV = 0xC0B00;    // + 4 x PF
constexpr UINT32 DALV_GLHMC_FWPDINV_PMSDL = 0x80000000;
constexpr UINT32 DALV_GLPES_VFIWARP_CTL = 0x442F0;
constexpr UINT32 DALV_GLPCI_LBARCTRL_ANY = 0xAE080;
constexpr UINT32 DALV_LOW_NIBBLE = 0xF;
// Receive control, written through dalv_write_rx_ctl.
constexpr UINT32 DALV_PRTQF_CTL_0 = 0x246280;
constexpr UINT32 DALV_PRTQF_CTL_0_DEFAULT = 2;
// PXE mode: 1 tells the device the PXE driver has let go.
constexpr UINT32 DALV_GLLAN_RCTL_0 = 0x12A500;

// ---------------------------------------------------------------------------
// The LAN host-memory cache.

// Object sizes (1 << bits 5:0 bytes) and maxima.
constexpr UINT32 DALV_GLHMC_LANTXOBJSZ = 0xC2004;
constexpr UINT32 DALV_GLHMC_LANQMAX = 0xC2008;
constexpr UINT32 DALV_GLHMC_LANRXOBJSZ = 0xC200C;
constexpr UINT32 DALV_GLHMC_FCOEDDPOBJSZ = 0xC2010;
constexpr UINT32 DALV_GLHMC_FCOEDDPCNT = 0xC2014;
constexpr UINT32 DALV_GLHMC_FCOEFOBJSZ = 0xC2018;
constexpr UINT32 DALV_GLHMC_FCOEFMAX_LOW = 0xC20D0;  // low 16 bits the FCoE filter maximum
constexpr UINT32 DALV_GLHMC_OBJSZ_MASK = 0x3F;
// A function's object base (512-byte units, 15 bits) and count, by kind.
constexpr UINT32 DALV_GLHMC_LANTXBASE = 0xC6200;  // + 4 x function + 0x200 x (kind - 1)
constexpr UINT32 DALV_GLHMC_LANTXCNT = 0xC6300;
constexpr UINT32 DALV_GLHMC_KIND_STRIDE = 0x200;
constexpr UINT32 DALV_GLHMC_BASE_MASK = 0x7FFF;
// Segment-descriptor programming and page-descriptor invalidation.
constexpr UINT32 DALV_PFHMC_SDDATAHIGH = 0xC0200;
constexpr UINT32 DALV_PFHMC_SDDATALOW = 0xC0100;
constexpr UINT32 DALV_PFHMC_SDCMD = 0xC0000;
constexpr UINT32 DALV_PFHMC_SDCMD_WR = 0x80000000;
// The PD invalidation registers: the PF's (the SD index, the partition bit
// and the PD's index in its SD), and a VF function's at + 4 x its number.
constexpr UINT32 DALV_PFHMC_PDINV = 0xC0300;
constexpr UINT32 DALV_PFHMC_PDINV_PMSDPARTSEL = 0x8000;
constexpr UINT32 DALV_PFHMC_PDINV_PMPDIDX_SHIFT = 16;
constexpr UINT32 DALV_GLHMC_VFPDINV_BASE = 0xC82C0;

// ---------------------------------------------------------------------------
// Link and flow control.

// The MAC's link status register: bit 30 link up, bits 29:27 the speed code;
// the flow-control registers, the transmit one's pause bits 4:3, the receive
// one's bits 3:2.
constexpr UINT32 DALV_MAC_LINK_STATUS = 0x1E2420;
constexpr UINT32 DALV_MAC_LINK_STATUS_UP = 1u << 30;
constexpr UINT32 DALV_MAC_LINK_STATUS_SPEED_SHIFT = 27;
constexpr UINT32 DALV_MAC_LINK_STATUS_SPEED_MASK = 0x7;
constexpr UINT32 DALV_MAC_TX_PAUSE = 0x1E4640;
constexpr UINT32 DALV_MAC_RX_PAUSE = 0x1E2400;
constexpr UINT32 DALV_MAC_PAUSE_REFRESH = 0x1C0980;
constexpr UINT32 DALV_MAC_TX_PAUSE_BITS = 0x18;
constexpr UINT32 DALV_MAC_TX_PAUSE_ON = 0x08;
constexpr UINT32 DALV_MAC_RX_PAUSE_CLEAR = 0x04;
constexpr UINT32 DALV_MAC_RX_PAUSE_ON = 0x08;

// ---------------------------------------------------------------------------
// The adapter's life cycle.

// Reset trigger: 2 a global reset, 4 the management firmware's.
constexpr UINT32 DALV_GLGEN_RTRIG_GLOBR = 1u << 1;
constexpr UINT32 DALV_GLGEN_RTRIG_EMPR = 1u << 2;
// Firmware debug mode: registers, flash and PHY reached directly.
constexpr UINT32 DALV_GLGEN_FPGA_CTL_DEBUG_MODE = 1u << 0;
// PCI configuration: bit 13 cleared for the library's transmit/receive.
constexpr UINT32 DALV_GLPCI_CNF = 0xBE480;
constexpr UINT32 DALV_GLPCI_CNF_BIT13 = 1u << 13;
// BAR control: bits 5:4 the RDMA doorbells' size (2: the 8 MB layout).
constexpr UINT32 DALV_GLPCI_BARCTL = 0xBE484;
constexpr UINT32 DALV_GLPCI_BARCTL_DOORBELL_SHIFT = 4;
constexpr UINT32 DALV_GLPCI_BARCTL_DOORBELL_MASK = 0x3;
constexpr UINT32 DALV_GLPCI_BARCTL_DOORBELL_8MB = 2;
// The receive queues' interrupt causes: vector, ITR 3 and enable, next
// queue in bits 26:16 (0x7FF: the end).
constexpr UINT32 DALV_QINT_RQCTL_NEXTQ_SHIFT = 16;
constexpr UINT32 DALV_QINT_RQCTL_ITR_AND_ENABLE = 0x1800 | 0x40000000;
// A vector's control and list head, 4 bytes a vector from vector 0.
constexpr UINT32 DALV_PFINT_DYN_CTLN_ANY = 0x347FC;
constexpr UINT32 DALV_PFINT_DYN_CTLN_ENABLE = 3;
constexpr UINT32 DALV_PFINT_LNKLSTN_ANY = 0x34FFC;
constexpr UINT32 DALV_PFINT_STAT_CTL0 = 0x3F800;
constexpr UINT32 DALV_PFINT_STAT_CTL0_DEFAULT = 4;
// The PF's receive filter controls, cleared after a PF reset.
constexpr UINT32 DALV_PFQF_CTL_1 = 0x245900;
constexpr UINT32 DALV_PFQF_CTL_2 = 0x245980;
// RSS on: the hashed packet types of the two words.
constexpr UINT32 DALV_PFQF_CTL_1_RSS_ON = 0x80000000;
constexpr UINT32 DALV_PFQF_CTL_2_RSS_ON = 0x7A1E;
// RSS redirection table (+ 128 x n): entries 4n to 4n + 3, entry 4n + k in
// byte k; and the hash key (+ 128 x i, i = 0 to 9): key bytes 4i to 4i + 3,
// the first in the low byte.
constexpr UINT32 DALV_PFQF_HLUT = 0x240000;
constexpr UINT32 DALV_PFQF_HKEY = 0x244800;
constexpr UINT32 DALV_PFQF_STRIDE = 128;
constexpr UINT32 DALV_PFQF_HKEY_REGISTERS = 10;

// ---------------------------------------------------------------------------
// Transmit offloads and time synchronisation, by port.

// Transmit offloads on: a 40 Gb/s capable port's MAC control bit 10, other
// ports' bit 3.
constexpr UINT32 DALV_PRTMAC_HSEC_CTL = 0x1E2000;
constexpr UINT32 DALV_PRTMAC_HSEC_CTL_TX_OFFLOAD = 1u << 10;
constexpr UINT32 DALV_PRTMAC_CTL = 0x1E3560;
constexpr UINT32 DALV_PRTMAC_CTL_TX_OFFLOAD = 1u << 3;
// The system time's increment: the low 32 bits, then bits 37:32 in 5:0.
constexpr UINT32 DALV_PRTTSYN_INC_L = 0x1E4040;
constexpr UINT32 DALV_PRTTSYN_INC_H = 0x1E4060;
constexpr UINT32 DALV_PRTTSYN_INC_H_MASK = 0x3F;
// The system time, low and high 32 bits.
constexpr UINT32 DALV_PRTTSYN_TIME_L = 0x1E4100;
constexpr UINT32 DALV_PRTTSYN_TIME_H = 0x1E4120;
// A one-off step of the system time: the magnitude in bits 30:0, bit 31 to
// subtract.
constexpr UINT32 DALV_PRTTSYN_ADJ = 0x1E4280;
constexpr UINT32 DALV_PRTTSYN_ADJ_MAGNITUDE = 0x7FFFFFFF;
constexpr UINT32 DALV_PRTTSYN_ADJ_SUBTRACT = 1u << 31;
// Time stamping on (bit 31), for sent and received frames.
constexpr UINT32 DALV_PRTTSYN_CTL0 = 0x1E4200;
constexpr UINT32 DALV_PRTTSYN_CTL1 = 0x85020;
constexpr UINT32 DALV_PRTTSYN_TSYNENA = 1u << 31;
// The sent frame's time stamp: held while the status's bit 4 is set.
constexpr UINT32 DALV_PRTTSYN_STAT_0 = 0x1E4220;
constexpr UINT32 DALV_PRTTSYN_STAT_0_TXTIME = 1u << 4;
constexpr UINT32 DALV_PRTTSYN_TXTIME_L = 0x1E41C0;
constexpr UINT32 DALV_PRTTSYN_TXTIME_H = 0x1E41E0;
// The received frames' time stamps, four slots (+ 32 x slot): slot i held
// while the status's bit i is set.
constexpr UINT32 DALV_PRTTSYN_STAT_1 = 0x85140;
constexpr UINT32 DALV_PRTTSYN_RXTIME_L = 0x850C0;
constexpr UINT32 DALV_PRTTSYN_RXTIME_H = 0x85040;
constexpr UINT32 DALV_PRTTSYN_RXTIME_SLOTS = 4;
constexpr UINT32 DALV_PRTTSYN_RXTIME_STRIDE = 32;
// Reset control's delay field counts 100 ms units.
constexpr UINT32 DALV_GLGEN_RSTCTL_DELAY_UNIT_MS = 100;

// ---------------------------------------------------------------------------
// MDIO through the MAC, by MDIO port (4 bytes apart).

// Command: bit 30 start (clears when done), PHY address 25:21, device or
// clause-22 register 20:16.
constexpr UINT32 DALV_GLGEN_MSCA = 0x8818C;
constexpr UINT32 DALV_GLGEN_MSCA_MDICMD = 1u << 30;
constexpr UINT32 DALV_GLGEN_MSCA_PHYADD_SHIFT = 21;
constexpr UINT32 DALV_GLGEN_MSCA_DEVADD_SHIFT = 16;
// Data: write data in bits 15:0, read data in 31:16.
constexpr UINT32 DALV_GLGEN_MSRWD = 0x8819C;
constexpr UINT32 DALV_GLGEN_MSRWD_RDDATA_SHIFT = 16;
// PHY address selector: device d's address in bits 5(d+1)+4:5(d+1).
constexpr UINT32 DALV_GLGEN_MDIO_I2C_SEL = 0x881C0;

// I2C on the management ports, by port (4 bytes apart).

// Parameters: bit 8 bit-banged mode; bits 5-7 set in I2C port mode.
constexpr UINT32 DALV_GLGEN_I2CPARAMS = 0x881AC;
constexpr UINT32 DALV_GLGEN_I2CPARAMS_I2CBB_EN = 1u << 8;
constexpr UINT32 DALV_GLGEN_I2CPARAMS_I2C_MODE = 0x7u << 5;
// Port 0's lines, bit-banged: the clock's and data's output levels, their
// output disables (1 releases the line) and their input levels. A read of
// the flush register after each write makes the level reach the pins.
constexpr UINT32 DALV_GLGEN_I2CPARAMS_CLK = 1u << 9;
constexpr UINT32 DALV_GLGEN_I2CPARAMS_DATA_OUT = 1u << 10;
constexpr UINT32 DALV_GLGEN_I2CPARAMS_DATA_OE_N = 1u << 11;
constexpr UINT32 DALV_GLGEN_I2CPARAMS_DATA_IN = 1u << 12;
constexpr UINT32 DALV_GLGEN_I2CPARAMS_CLK_OE_N = 1u << 13;
constexpr UINT32 DALV_GLGEN_I2CPARAMS_CLK_IN = 1u << 14;
constexpr UINT32 DALV_GLGEN_I2C_FLUSH = 0xB612C;
// Command: data 15:0, the offset in the device 23:16, the device address
// bits 3:1 in 26:24, bit 27 a read; bit 29 done, bit 31 error.
constexpr UINT32 DALV_GLGEN_I2CCMD = 0x881E0;
constexpr UINT32 DALV_GLGEN_I2CCMD_DATA_MASK = 0xFFFF;
constexpr UINT32 DALV_GLGEN_I2CCMD_REGADD_SHIFT = 16;
constexpr UINT32 DALV_GLGEN_I2CCMD_PHYADD_SHIFT = 24;
constexpr UINT32 DALV_GLGEN_I2CCMD_PHYADD_MASK = 0x7;
constexpr UINT32 DALV_GLGEN_I2CCMD_OP = 1u << 27;
constexpr UINT32 DALV_GLGEN_I2CCMD_R = 1u << 29;
constexpr UINT32 DALV_GLGEN_I2CCMD_E = 1u << 31;
constexpr UINT32 DALV_GLGEN_I2CCMD_STATUS_MASK = 0xF0000000;

// The second chip's side band: command (register 15:0, port bit 16, target
// 30:28; error status 19:18 after completion, busy 31) and data.
constexpr UINT32 DALV_GEN_SB_OCFX_CMD = 0xBE708;
constexpr UINT32 DALV_GEN_SB_OCFX_CMD_PORT_SHIFT = 16;
constexpr UINT32 DALV_GEN_SB_OCFX_CMD_TARGET_SHIFT = 28;
constexpr UINT32 DALV_GEN_SB_OCFX_CMD_ERROR_MASK = 0x3u << 18;
constexpr UINT32 DALV_GEN_SB_OCFX_CMD_BUSY = 1u << 31;
constexpr UINT32 DALV_GEN_SB_OCFX_DATA = 0xBE70C;

// GPIO pin control (+ 4 x pin): the port, no port, blink, the LED mode.
constexpr UINT32 DALV_GLGEN_GPIO_CTL = 0x88100;
constexpr UINT32 DALV_GLGEN_GPIO_CTL_PRT_NUM_MASK = 0x3;
constexpr UINT32 DALV_GLGEN_GPIO_CTL_PRT_NUM_NA = 1u << 3;
constexpr UINT32 DALV_GLGEN_GPIO_CTL_LED_BLINK = 1u << 11;
constexpr UINT32 DALV_GLGEN_GPIO_CTL_LED_MODE_SHIFT = 12;
constexpr UINT32 DALV_GLGEN_GPIO_CTL_LED_MODE_MASK = 0x1Fu << 12;
// A pin's direction and function bits, and their value for a GPIO output.
constexpr UINT32 DALV_GLGEN_GPIO_CTL_PIN_MODE_MASK = 0x390;
constexpr UINT32 DALV_GLGEN_GPIO_CTL_OUTPUT = 0x10;
// The pins' levels (bit n: pin n), and the register that drives a pin: the
// pin number with the drive bit and the level.
constexpr UINT32 DALV_GLGEN_GPIO_STAT = 0x8817C;
constexpr UINT32 DALV_GLGEN_GPIO_SET = 0x88184;
constexpr UINT32 DALV_GLGEN_GPIO_SET_DRIVE = 0x40;
constexpr UINT32 DALV_GLGEN_GPIO_SET_HIGH = 0x20;

// PF queue filter control (through the receive-control access).
constexpr UINT32 DALV_PFQF_CTL_0 = 0x1C0AC0;
constexpr UINT32 DALV_PFQF_CTL_0_KEPT = 0xFFFE0000;
constexpr UINT32 DALV_PFQF_CTL_0_PEHSIZE_SHIFT = 0;
constexpr UINT32 DALV_PFQF_CTL_0_PEDSIZE_SHIFT = 5;
constexpr UINT32 DALV_PFQF_CTL_0_PFFCHSIZE_SHIFT = 10;
constexpr UINT32 DALV_PFQF_CTL_0_PFFCDSIZE_SHIFT = 14;
constexpr UINT32 DALV_PFQF_CTL_0_HASHLUTSIZE = 1u << 16;
constexpr UINT32 DALV_PFQF_CTL_0_FD_ENA = 1u << 17;
constexpr UINT32 DALV_PFQF_CTL_0_ETYPE_ENA = 1u << 18;
constexpr UINT32 DALV_PFQF_CTL_0_MACVLAN_ENA = 1u << 19;
constexpr UINT32 DALV_GLHMC_FCOEFMAX_MASK = 0xFFFF;
constexpr UINT32 DALV_GLLAN_TXPRE_QDIS_CLEAR_QDIS = 1u << 31;
constexpr UINT32 DALV_GLLAN_RCTL_0_PXE_MODE = 1u << 0;

// Statistics counters (offsets from the register base): a port's at + 8 x
// its LAN port, a VSI's at + 8 x its number (transmit errors: + 4 x its
// number); a pair's high half 4 bytes above its low one; a group of
// counters is 32 bytes apart (a VSI's unicast, multicast and broadcast
// 0xC00 apart).
constexpr UINT32 DALV_STAT_PORT_RX_BYTES = 0x300000;
constexpr UINT32 DALV_STAT_PORT_RX_UNICAST = 0x3005A0;
constexpr UINT32 DALV_STAT_PORT_RX_DISCARDS = 0x300600;
constexpr UINT32 DALV_STAT_PORT_RX_SIZE_64 = 0x300480;
constexpr UINT32 DALV_STAT_PORT_RX_SIZE_BIG = 0x300520;
constexpr UINT32 DALV_STAT_VSI_RX_BYTES = 0x358000;
constexpr UINT32 DALV_STAT_VSI_RX_UNICAST = 0x36C000;
constexpr UINT32 DALV_STAT_VSI_RX_DISCARDS = 0x310000;
constexpr UINT32 DALV_STAT_VSI_RX_UNKNOWN_PROTOCOL = 0x36E400;
constexpr UINT32 DALV_STAT_PORT_TX_BYTES = 0x300680;
constexpr UINT32 DALV_STAT_PORT_TX_UNICAST = 0x3009C0;
constexpr UINT32 DALV_STAT_PORT_TX_DISCARDS = 0x348000;
constexpr UINT32 DALV_STAT_PORT_TX_SIZE_64 = 0x3006A0;
constexpr UINT32 DALV_STAT_PORT_TX_SIZE_BIG = 0x300740;
constexpr UINT32 DALV_STAT_VSI_TX_BYTES = 0x328000;
constexpr UINT32 DALV_STAT_VSI_TX_UNICAST = 0x33C000;
constexpr UINT32 DALV_STAT_VSI_TX_ERRORS = 0x344000;
constexpr UINT32 DALV_STAT_PORT_LINK_XON_TX = 0x300980;
constexpr UINT32 DALV_STAT_PORT_LINK_XOFF_TX = 0x3009A0;
constexpr UINT32 DALV_STAT_PORT_CRC_ERRORS = 0x300080;
constexpr UINT32 DALV_STAT_PORT_ILLEGAL_BYTES = 0x3000E0;
constexpr UINT32 DALV_STAT_PORT_ERROR_BYTES = 0x3000C0;
constexpr UINT32 DALV_STAT_PORT_SHORT_DROPPED = 0x300060;
constexpr UINT32 DALV_STAT_PORT_LOCAL_FAULTS = 0x300020;
constexpr UINT32 DALV_STAT_PORT_REMOTE_FAULTS = 0x300040;
constexpr UINT32 DALV_STAT_PORT_LENGTH_ERRORS = 0x3000A0;
constexpr UINT32 DALV_STAT_PORT_UNDERSIZE = 0x300100;
constexpr UINT32 DALV_STAT_PORT_FRAGMENTS = 0x300560;
constexpr UINT32 DALV_STAT_PORT_OVERSIZE = 0x300120;
constexpr UINT32 DALV_STAT_PORT_JABBER = 0x300580;
constexpr UINT32 DALV_STAT_PORT_LINK_XON_RX = 0x300140;
constexpr UINT32 DALV_STAT_PORT_LINK_XOFF_RX = 0x300160;
constexpr UINT32 DALV_STAT_PORT_PRIORITY_XON_RX = 0x300180;
constexpr UINT32 DALV_STAT_PORT_PRIORITY_XOFF_RX = 0x300280;
constexpr UINT32 DALV_STAT_PORT_PRIORITY_XON_2_XOFF = 0x300380;
constexpr UINT32 DALV_STAT_PORT_PRIORITY_XON_TX = 0x300780;
constexpr UINT32 DALV_STAT_PORT_PRIORITY_XOFF_TX = 0x300880;
constexpr UINT32 DALV_STAT_PORT_STRIDE = 8;
constexpr UINT32 DALV_STAT_VSI_STRIDE = 8;
constexpr UINT32 DALV_STAT_VSI_WORD_STRIDE = 4;
constexpr UINT32 DALV_STAT_HIGH_HALF = 4;
constexpr UINT32 DALV_STAT_GROUP_STRIDE = 32;
constexpr UINT32 DALV_STAT_VSI_GROUP_STRIDE = 0xC00;

// Store bad packets: bit 31 on; bits 8:0 cleared when switching it on.
constexpr UINT32 DALV_STORE_BAD_PACKETS = 0x256BE0;
constexpr UINT32 DALV_STORE_BAD_PACKETS_ENABLE = 1u << 31;
constexpr UINT32 DALV_STORE_BAD_PACKETS_CLEARED = 0x1FF;

// ---------------------------------------------------------------------------
// Loopbacks.

// The MAC loopback bit of a port (+ the port offset): a 40 Gb/s capable
// port's or 25G board's register, and other ports'; the link status bits
// that show a MAC loopback.
constexpr UINT32 DALV_PRTMAC_40G_LOOPBACK = 0x1E3050;
constexpr UINT32 DALV_PRTMAC_40G_LOOPBACK_ENABLE = 1u << 0;
constexpr UINT32 DALV_PRTMAC_HSEC_CTL_LOOPBACK = 1u << 15;
constexpr UINT32 DALV_MAC_LINK_STATUS_LOOPBACK = 1u << 28 | 1u << 30;
// The link control's bits a MAC loopback keeps and sets, on and off.
constexpr UINT32 DALV_PRTMAC_LINK_CONTROL_ON_KEEP = 0xDFFFF8FF;
constexpr UINT32 DALV_PRTMAC_LINK_CONTROL_ON_SET = 0x40000000;
constexpr UINT32 DALV_PRTMAC_LINK_CONTROL_25G_KEEP = 0xFFC8FFFC;
constexpr UINT32 DALV_PRTMAC_LINK_CONTROL_25G_SET = 0x00080002;
constexpr UINT32 DALV_PRTMAC_LINK_CONTROL_ON_CLEAR = 0x00800000;
constexpr UINT32 DALV_PRTMAC_LINK_CONTROL_SPEED_40G = 0x500;
constexpr UINT32 DALV_PRTMAC_LINK_CONTROL_SPEED_OTHER = 0x400;
constexpr UINT32 DALV_PRTMAC_LINK_CONTROL_OFF_KEEP = 0x9FFFF8FF;
constexpr UINT32 DALV_PRTMAC_LINK_CONTROL_RESTORED = 1u << 29 | 0x700;
constexpr UINT32 DALV_PRTMAC_LINK_CONTROL_PHY_LOOPBACK = 0x80000404;
// The per-port loopback setting: ports 0 and 1 directly, ports 2 and 3
// through an indirect pair.
constexpr std::array<UINT32, 2> DALV_PORT_LOOPBACK = {0x8E040, 0x8E044};
constexpr UINT32 DALV_PORT_LOOPBACK_ON = 7;
constexpr UINT32 DALV_PORT_LOOPBACK_OFF = 1;
constexpr UINT32 DALV_PORT_LOOPBACK_INDIRECT_ADDRESS = 0xA4038;
constexpr UINT32 DALV_PORT_LOOPBACK_INDIRECT_DATA = 0xA403C;
constexpr UINT32 DALV_PORT_LOOPBACK_INDIRECT_SELECT = 0xF0009038;
constexpr std::array<UINT32, 2> DALV_PORT_LOOPBACK_INDIRECT_BITS = {0x6, 0x30};
// Line loopback (plain register access).
constexpr UINT32 DALV_LINE_LOOPBACK_MAC = 0x1E24E0;
constexpr UINT32 DALV_LINE_LOOPBACK_MAC_ENABLE = 1u << 1;
constexpr UINT32 DALV_LINE_LOOPBACK_PCS = 0x1E3550;
constexpr UINT32 DALV_LINE_LOOPBACK_PCS_ENABLE = 1u << 0;
// The copper PHY's loopback registers (MDIO device and register).
constexpr UINT32 DALV_COPPER_PHY_LOOPBACK_DEVICE = 4;
constexpr UINT32 DALV_COPPER_PHY_LOOPBACK_CONTROL = 0xC444;
constexpr UINT16 DALV_COPPER_PHY_LOOPBACK_ON = 0x0803;
constexpr UINT16 DALV_COPPER_PHY_LOOPBACK_OFF = 0;
// Reads back set while the PHY loopback is on.
constexpr UINT16 DALV_COPPER_PHY_LOOPBACK_ENABLED = 1u << 11;
constexpr UINT32 DALV_COPPER_EXTERNAL_LOOPBACK_DEVICE = 1;
constexpr UINT32 DALV_COPPER_EXTERNAL_LOOPBACK_CONTROL = 0xE400;
constexpr UINT16 DALV_COPPER_EXTERNAL_LOOPBACK = 1u << 15;
// Reads DALV_COPPER_LOOPBACK_STATE_IN_FORCE while either loopback is in
// force.
constexpr UINT32 DALV_COPPER_LOOPBACK_STATE_DEVICE = 4;
constexpr UINT32 DALV_COPPER_LOOPBACK_STATE = 0xE812;
constexpr UINT16 DALV_COPPER_LOOPBACK_STATE_IN_FORCE = 0x3310;
// The autonegotiation status: both bits set once the external loopback has
// linked.
constexpr UINT32 DALV_COPPER_AN_STATUS_DEVICE = 7;
constexpr UINT32 DALV_COPPER_AN_STATUS = 0x0001;
constexpr UINT16 DALV_COPPER_AN_STATUS_LINKED = 0x24;

// ---------------------------------------------------------------------------
// LEDs, wake-up and FCoE filtering.

// The card's 30 pin control registers: a pin is one of a port's LEDs when
// its function field says LED and its port field is the port; the LED mode
// field (bits 16:12), the blink bits a single blinking LED's working copy
// clears.
constexpr UINT32 DALV_GLGEN_GPIO_PINS = 30;
constexpr UINT32 DALV_GLGEN_GPIO_CTL_PIN_FUNC_MASK = 0x380;
constexpr UINT32 DALV_GLGEN_GPIO_CTL_PIN_FUNC_LED = 0x80;
constexpr UINT32 DALV_GLGEN_GPIO_CTL_LED_MODE_FIELD = 0x1F;
constexpr UINT32 DALV_GLGEN_GPIO_CTL_LED_MODE_SINGLE_BLINK = 0xD;
constexpr UINT32 DALV_GLGEN_GPIO_CTL_BLINK_BITS =
    0xC00;  // cleared in the single LED's working copy

// Wake-up status: bit 2 valid, bit 0 link change, bit 1 magic packet; the
// wake-up filter selection, and the registers whose bit wake-up filters set.
constexpr UINT32 DALV_WAKE_UP_STATUS = 0x6B600;
constexpr UINT32 DALV_WAKE_UP_STATUS_VALID = 1u << 2;
constexpr UINT32 DALV_WAKE_UP_STATUS_LINK_CHANGE = 1u << 0;
constexpr UINT32 DALV_WAKE_UP_STATUS_MAGIC = 1u << 1;
constexpr UINT32 DALV_WAKE_UP_SELECTION = 0x6B400;

// The registers whose bit wake-up filters set.
struct dalv_wake_up_enable {
  UINT32 Register;
  UINT32 Bit;
};
constexpr dalv_wake_up_enable DALV_WAKE_UP_ENABLES[] = {
    {0xB8080, 1u << 0}, {0x6B200, 1u << 5}, {0x6C800, 1u << 0}};

// FCoE filtering: the queue filter control's bit 18, the receive-control
// word's bits 4-5, bit 2 of 0x269BA4 cleared, the low byte of 0x245700 kept
// to bits 0 and 4, bit 11 of a VSI's register (+ 4 x its SEID).
constexpr UINT32 DALV_FCOE_RECEIVE_BITS = 0x30;
constexpr UINT32 DALV_FCOE_BIT2_REGISTER = 0x269BA4;
constexpr UINT32 DALV_FCOE_BIT2 = 1u << 2;
constexpr UINT32 DALV_FCOE_LOW_BYTE_REGISTER = 0x245700;
constexpr UINT32 DALV_FCOE_LOW_BYTE_KEPT = 0xFFFFFF11;  // bits 8-31 and bits 0 and 4
constexpr UINT32 DALV_FCOE_VSI_REGISTER = 0x205800;     // + 4 x the VSI's SEID
constexpr UINT32 DALV_FCOE_VSI_BIT = 1u << 11;

// ---------------------------------------------------------------------------
// MDIO commands and the link LEDs.

// An MDIO command's PHY address and device fields, its register, and the
// clause-45 address, write and read and clause-22 write and read codes.
constexpr UINT32 DALV_GLGEN_MSCA_FIELD_MASK = 0x1F;
constexpr UINT32 DALV_GLGEN_MSCA_MDIADD_MASK = 0xFFFF;
constexpr UINT32 DALV_GLGEN_MSCA_C45_ADDRESS = 0xC0000000;
constexpr UINT32 DALV_GLGEN_MSCA_C45_WRITE = 0xC4000000;
constexpr UINT32 DALV_GLGEN_MSCA_C45_READ = 0xCC000000;
constexpr UINT32 DALV_GLGEN_MSCA_C22_WRITE = 0x54000000;
constexpr UINT32 DALV_GLGEN_MSCA_C22_READ = 0x58000000;

// The LED pins, the activity LEDs' modes, the mode that never blinks and
// the highest mode.
constexpr UINT32 DALV_GLGEN_GPIO_FIRST_LED_PIN = 22;
constexpr UINT32 DALV_GLGEN_GPIO_LAST_LED_PIN = 29;
constexpr std::array<UINT32, 3> DALV_GLGEN_GPIO_CTL_LED_MODE_ACTIVITY = {10, 13, 14};
constexpr UINT32 DALV_GLGEN_GPIO_CTL_LED_MODE_NO_BLINK = 12;
constexpr UINT32 DALV_GLGEN_GPIO_CTL_LED_MODE_MAX = 15;
// The external PHY's LED controls (MMD 30): bits 7:4 a link mode, 0x0100
// manual on.
// The copper PHY's LED controls (MMD 30): bits 7:4 a link mode, 0x0100
// manual on.
constexpr UINT8 DALV_COPPER_PHY_LED_DEVICE = 30;
constexpr std::array<UINT16, 3> DALV_COPPER_PHY_LED_REGISTERS = {0xC430, 0xC431, 0xC432};
constexpr UINT16 DALV_COPPER_PHY_LED_LINK_MODES = 0x00F0;
constexpr UINT16 DALV_COPPER_PHY_LED_MANUAL_ON = 0x0100;

// The filter control's size codes: the highest FCoE filter, FCoE context,
// PE filter and PE context codes, and the FCoE filter and context units.
constexpr UINT32 DALV_PFQF_CTL_0_PFFCHSIZE_MAX = 5;
constexpr UINT32 DALV_PFQF_CTL_0_PFFCDSIZE_MAX = 3;
constexpr UINT32 DALV_PFQF_CTL_0_PEHSIZE_MAX = 10;
constexpr UINT32 DALV_PFQF_CTL_0_PEDSIZE_MAX = 9;
constexpr UINT32 DALV_PFQF_CTL_0_PFFCHSIZE_UNIT = 1024;
constexpr UINT32 DALV_PFQF_CTL_0_PFFCDSIZE_UNIT = 512;

// ---------------------------------------------------------------------------
// The protocol engine (iWARP) and the VSIs.

// The PF's protocol-engine control (bit 0 enabled); a VSI's source-switch
// control (bit 20 local loopback) and control (bit 1 iWARP, bits 2, 3 and
// 5 UDA), 384 VSIs 4 bytes apart.
constexpr UINT32 DALV_VSI_COUNT = 384;
constexpr UINT32 DALV_PE_CONTROL = 0xB81A0;
constexpr UINT32 DALV_PE_CONTROL_ENABLED = 1u << 0;
constexpr UINT32 DALV_VSI_SRCSWCTL = 0x209800;  // + 4 x VSI
constexpr UINT32 DALV_VSI_SRCSWCTL_LOOPBACK = 1u << 20;
constexpr UINT32 DALV_VSI_CONTROL = 0x20D800;  // + 4 x VSI
constexpr UINT32 DALV_VSI_CONTROL_IWARP_ENABLE = 1u << 1;
constexpr UINT32 DALV_VSI_CONTROL_UDA_ENABLE = 0x2C;

// ---------------------------------------------------------------------------
// The register BAR and the flash window.

// The register window's size without and with the RDMA doorbells.
constexpr UINT32 DALV_BAR_REGISTER_WINDOW = 0x400000;
constexpr UINT32 DALV_BAR_REGISTER_WINDOW_DOORBELLS = 0x800000;
// The configuration-space register window: dwords 38 (address) and 39
// (data).
constexpr UINT32 DALV_PCICFG_CSR_ADDRESS_DWORD = 38;
constexpr UINT32 DALV_PCICFG_CSR_DATA_DWORD = 39;
constexpr UINT32 DALV_PCICFG_CSR_ENABLE = 0x80000000;

// The flash BAR control: bit 3 the flash exposed, bits 5:4 the doorbell
// size, bits 8:6 the window's size (64 KB << n); the flash window's offset
// in the BAR; the window size codes a flash size can be given.
constexpr UINT32 DALV_GLPCI_BARCTL_FLASH_EXPOSED = 1u << 3;
constexpr UINT32 DALV_GLPCI_BARCTL_WINDOW_MASK = 7u << 6;
constexpr unsigned DALV_GLPCI_BARCTL_WINDOW_SHIFT = 6;
constexpr UINT64 DALV_BAR_FLASH_WINDOW_LOW = 0x400000;
constexpr UINT64 DALV_BAR_FLASH_WINDOW_HIGH = 0x800000;
constexpr UINT32 DALV_GLPCI_BARCTL_WINDOW_UNIT = 0x10000;
struct dalv_barctl_window_code {
  UINT32 FlashBytes;
  UINT32 Code;
};
constexpr dalv_barctl_window_code DALV_GLPCI_BARCTL_WINDOW_CODES[] = {
    {0x400000, 0x180}, {0x800000, 0x1C0}, {0x200000, 0x140}};

// ---------------------------------------------------------------------------
// The register test.

// A run of registers the register test writes: elements registers stride
// bytes apart from offset, mask the bits tested.
struct dalv_diag_reg_test_info {
  UINT32 offset;
  UINT32 mask;
  UINT32 elements;
  UINT32 stride;
};

// The registers tested, ending in a zero row. The queue and interrupt rows'
// counts follow the function's capabilities at each run.
inline constexpr std::array<dalv_diag_reg_test_info, 12> dalv_reg_list = {{
    {DALV_QTX_CTL, 0x0000FFBF, 1, 4},
    {0x38000, 0x00000FFF, 3, 0x80},
    {0x30000, 0x00000FFF, 1, 4},
    {0x30800, 0x00000FFF, 1, 4},
    {0x31000, 0x00000FFF, 1, 4},
    {0x38400, 0x0000000C, 1, 0},
    {DALV_PFINT_LNKLST0, 0x00001FFF, 1, 0},
    {DALV_PFINT_LNKLSTN, 0x000007FF, 1, 4},
    {DALV_QINT_TQCTL, 0x000000FF, 1, 4},
    {DALV_QINT_RQCTL, 0x000000FF, 1, 4},
    {DALV_PFINT_ICR0_ENA, 0xF7F20000, 1, 0},
    {0, 0, 0, 0},
}};
// The rows whose count is the function's Tx queue count, and those whose
// count is its MSI-X vector count less the PF's own vector.
constexpr std::array<UINT32, 5> DALV_REG_TEST_MSIX_ROWS = {0x30000, 0x30800, 0x31000,
                                                           DALV_QINT_TQCTL, DALV_QINT_RQCTL};
