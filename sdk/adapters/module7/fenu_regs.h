// The 100G family's register map: byte offsets into the register BAR (the
// first 8 MB of BAR 0) and the bits the library uses.
#pragma once

#include "hwx/hwxtypes.h"

// The part of BAR 0 that holds the registers; offsets above it are refused.
constexpr UINT32 FENU_REGISTER_WINDOW_BYTES = 0x800000;
constexpr UINT32 FENU_MAX_REGISTER_OFFSET = FENU_REGISTER_WINDOW_BYTES - 1;

// The function's PF number, bits 2:0.
constexpr UINT32 FENU_PF_FUNCTION_ID = 0x9E880;
constexpr UINT32 FENU_PF_FUNCTION_ID_PF_NUM = 0x7;

// Bit 0: the device runs in debug mode (flash programming unprotected).
constexpr UINT32 FENU_DEBUG_MODE = 0x75750;
constexpr UINT32 FENU_DEBUG_MODE_ON = 0x1;

// Bit 3: the interrupt throttle's coarse granularity.
constexpr UINT32 FENU_INTERRUPT_GRANULARITY = 0x16A454;
constexpr UINT32 FENU_INTERRUPT_GRANULARITY_COARSE = 0x8;

// Bits 5:0: how many 100 ms waits a PF reset allows a global reset.
constexpr UINT32 FENU_RESET_CONTROL = 0xB8180;
constexpr UINT32 FENU_RESET_CONTROL_POLL_LIMIT = 0x3F;

// Bits 1:0 are non-zero while a global reset runs.
constexpr UINT32 FENU_RESET_STATUS = 0xB8188;
constexpr UINT32 FENU_RESET_STATUS_BUSY = 0x3;

// Reset requests: core 1, global 2, OBK 4.
constexpr UINT32 FENU_RESET_TRIGGER = 0xB8190;
constexpr UINT32 FENU_RESET_TRIGGER_CORE = 0x1;
constexpr UINT32 FENU_RESET_TRIGGER_GLOBAL = 0x2;
constexpr UINT32 FENU_RESET_TRIGGER_OBK = 0x4;

// Read after a reset request to push the write out.
constexpr UINT32 FENU_GENERAL_STATUS = 0xB612C;

// Bits 3 and 4: the core and global modules are loaded and the firmware is
// ready.
constexpr UINT32 FENU_NVM_LOAD_STATUS = 0xB6008;
constexpr UINT32 FENU_NVM_LOAD_STATUS_DONE = 0x18;

// Bit 0 starts the PF reset and clears itself when it is done.
constexpr UINT32 FENU_PF_CONTROL = 0x91000;
constexpr UINT32 FENU_PF_CONTROL_PF_RESET = 0x1;

// A receive queue's context: eight dwords, dword i of queue q at
// 0x280000 + 4 q + 0x2000 i.
constexpr UINT32 FENU_RX_CONTEXT_BASE = 0x280000;
constexpr UINT32 FENU_RX_CONTEXT_DWORDS = 8;
constexpr UINT32 FENU_RX_QUEUES = 2048;
constexpr UINT32 FENU_RX_CONTEXT(UINT32 dword, UINT32 queue) {
  return FENU_RX_CONTEXT_BASE + 4 * queue + 0x2000 * dword;
}

// The PF's queue allocation: bit 31 valid, the first queue in the low
// bits and the last from bit 16 (transmit 14 bits each, receive 11).
constexpr UINT32 FENU_PF_TX_QALLOC = 0x1CC580;
constexpr UINT32 FENU_PF_RX_QALLOC = 0x1CC500;
constexpr UINT32 FENU_QALLOC_VALID = 0x80000000;
constexpr UINT32 FENU_QALLOC_LAST_SHIFT = 16;
constexpr UINT32 FENU_PF_TX_QALLOC_QUEUE = 0x3FFF;
constexpr UINT32 FENU_PF_RX_QALLOC_QUEUE = 0x7FF;

// A queue's registers, 4 bytes apart by the PF's queue number: receive
// control (bit 0 the enable request, bit 2 the queue enabled), receive
// tail, transmit doorbell (the tail) and transmit head.
constexpr UINT32 FENU_RX_CONTROL(UINT32 queue) { return 0x120000 + 4 * queue; }
constexpr UINT32 FENU_RX_CONTROL_REQUEST = 0x1;
constexpr UINT32 FENU_RX_CONTROL_ENABLED = 0x4;
constexpr UINT32 FENU_RX_TAIL(UINT32 queue) { return 0x290000 + 4 * queue; }
constexpr UINT32 FENU_TX_DOORBELL(UINT32 queue) { return 0x2C0000 + 4 * queue; }
constexpr UINT32 FENU_TX_HEAD(UINT32 queue) { return 0xE0000 + 4 * queue; }

// One control queue's ring registers.
struct fenu_ctlq_ring_regs {
  UINT32 bal;
  UINT32 bah;
  UINT32 len;
  UINT32 head;
  UINT32 tail;
};
struct fenu_ctlq_regs {
  fenu_ctlq_ring_regs sq;
  fenu_ctlq_ring_regs rq;
};

// The admin queue's normal and debug register sets.
constexpr fenu_ctlq_regs FENU_ADMINQ_REGS = {{0x80000, 0x80100, 0x80200, 0x80300, 0x80400},
                                             {0x80080, 0x80180, 0x80280, 0x80380, 0x80480}};
constexpr fenu_ctlq_regs FENU_ADMINQ_DEBUG_REGS = {{0x80040, 0x80140, 0x80240, 0x80340, 0x80440},
                                                   {0x800C0, 0x801C0, 0x802C0, 0x803C0, 0x804C0}};
// The PF's mailbox set: each register 4 x the PF number further on.
constexpr fenu_ctlq_regs FENU_MAILBOXQ_REGS = {{0x224100, 0x224180, 0x224200, 0x224280, 0x224300},
                                               {0x224380, 0x224400, 0x224480, 0x224500, 0x224580}};
constexpr UINT32 FENU_MAILBOXQ_PF_STRIDE = 4;

// The length registers' entry count and enable bit, the receive head index.
constexpr UINT32 FENU_CTLQ_LEN_MASK = 0x3FF;
constexpr UINT32 FENU_CTLQ_LEN_ENABLE = 0x80000000;
constexpr UINT32 FENU_CTLQ_HEAD_MASK = 0x3FF;

// Bits 7:5: the shadow RAM's size, 512 << n words.
constexpr UINT32 FENU_NVM_GENERAL = 0xB6100;
constexpr UINT32 FENU_NVM_GENERAL_SR_SIZE_MASK = 0xE0;
constexpr UINT32 FENU_NVM_GENERAL_SR_SIZE_SHIFT = 5;

// Bit 6: the flash holds a valid image (else the NVM is blank).
constexpr UINT32 FENU_NVM_STATUS = 0xB6108;
constexpr UINT32 FENU_NVM_STATUS_VALID_IMAGE = 0x40;

// The firmware's free-running timer, in microseconds.
constexpr UINT32 FENU_NVM_TIMER = 0xB8214;

// The flash controller: the start word goes to the control register (bit
// 31 reads busy), the status follows an operation (bit 31 error, bit 30
// data-size mismatch); command, byte address and byte count before the
// start, program data in and read data out one dword at a time.
constexpr UINT32 FENU_SPI_CONTROL = 0xB7020;
constexpr UINT32 FENU_SPI_STATUS = 0xB7024;
constexpr UINT32 FENU_SPI_COMMAND = 0xB70F4;
constexpr UINT32 FENU_SPI_ADDRESS = 0xB70F8;
constexpr UINT32 FENU_SPI_COUNT = 0xB70FC;
constexpr UINT32 FENU_SPI_DATA_IN = 0xB7100;
constexpr UINT32 FENU_SPI_DATA_OUT = 0xB7300;
constexpr UINT32 FENU_SPI_BUSY = 0x80000000;
constexpr UINT32 FENU_SPI_ERROR = 0x80000000;
constexpr UINT32 FENU_SPI_SIZE_MISMATCH = 0x40000000;
constexpr UINT32 FENU_SPI_CMD_READ = 0x11000;
constexpr UINT32 FENU_SPI_CMD_PROGRAM = 0x21000;
constexpr UINT32 FENU_SPI_CMD_ERASE = 0x41000;
constexpr UINT32 FENU_SPI_START_WRITE = 0xC0000003;
constexpr UINT32 FENU_SPI_START_READ = 0x80000003;  // | dwords << 8
constexpr UINT32 FENU_SPI_START_DWORDS_SHIFT = 8;

// Bit 3: the flash shows in BAR 0 at 16 MB (unprotected flash).
constexpr UINT32 FENU_FLASH_WINDOW_CONTROL = 0x9CE78;
constexpr UINT32 FENU_FLASH_WINDOW_ON = 0x8;

// ---------------------------------------------------------------------------
// Shadow RAM.
// The shadow RAM's words that the library reads or writes by number.
constexpr UINT16 FENU_SR_PBA_FLAGS = 0x15;
constexpr UINT16 FENU_SR_PBA_BLOCK_PTR = 0x16;
constexpr UINT16 FENU_SR_NVM_DEV_STARTER_VERSION = 0x18;
constexpr UINT16 FENU_SR_NVM_MAP_VERSION = 0x29;
constexpr UINT16 FENU_SR_RELTAG_LOW = 0x2D;
constexpr UINT16 FENU_SR_RELTAG_HIGH = 0x2E;
constexpr UINT16 FENU_SR_VPD_PTR = 0x2F;
constexpr UINT16 FENU_SR_PCIE_ALT_AUTO_LOAD_PTR = 0x3E;
// The modules' pointer words, each followed by the word of the module's size
// in 4 KB, and the immediate fields' pointer word. A module pointer counts
// 4 KB pages when bit 15 is set, words otherwise.
constexpr UINT16 FENU_SR_NVM_MODULE_PTR = 0x42;
constexpr UINT16 FENU_SR_NVM_MODULE_SIZE = 0x43;
constexpr UINT16 FENU_SR_OPTION_ROM_PTR = 0x44;
constexpr UINT16 FENU_SR_OPTION_ROM_SIZE = 0x45;
constexpr UINT16 FENU_SR_IMMEDIATE_FIELDS_PTR = 0x4E;
constexpr UINT16 FENU_SR_PTR_IN_4K = 0x8000;
constexpr UINT16 FENU_SR_PTR_OFFSET = 0x7FFF;
// A flash bank's control word (its first): the bank's state in bits 6-7,
// 01 when valid.
constexpr UINT16 FENU_SR_BANK_STATE = 0xC0;
constexpr UINT16 FENU_SR_BANK_VALID = 0x40;
// The blocks the VPD and PCIe alternate pointers name: 512 words each.
constexpr UINT16 FENU_SR_POINTED_BLOCK_WORDS = 512;
constexpr UINT16 FENU_SR_SW_CHECKSUM_WORD = 0x3F;
// A shadow RAM's sector: no command crosses one.
constexpr UINT32 FENU_SR_SECTOR_SIZE_IN_WORDS = 2048;
// The checksum's target: the words' sum plus the checksum word.
constexpr UINT16 FENU_SR_SW_CHECKSUM_BASE = 0xBABA;
