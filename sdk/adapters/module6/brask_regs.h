// The switch-host family's register map: every register number, bit and
// field the family uses. A register number is a 32-bit dword index: bit 31
// clear names a BAR 0 register (byte offset number x 4), bit 31 set a
// register of the switch register space behind BAR 4.
#pragma once

#include "hwx/hwxtypes.h"

// BAR 4 registers are named with this bit.
constexpr UINT32 BRASK_BAR4_REGISTER = 0x80000000;

// Function registers (BAR 0).
constexpr UINT32 BRASK_CTRL = 0x0000;                 // flushes; bit 2 BAR 4 access
constexpr UINT32 BRASK_CTRL_BAR4_ACCESS = 0x00000004;
constexpr UINT32 BRASK_VF_CTRL_RESET = 0x00000008;    // a VF's register 0
constexpr UINT32 BRASK_LOOPBACK_CTRL = 0x0001;        // bit 2 switch loopback
constexpr UINT32 BRASK_LOOPBACK_SWITCH = 0x00000004;
constexpr UINT32 BRASK_INT_MASK = 0x0007;
constexpr UINT32 BRASK_INT_MASK_DEFAULT = 0x55555555;  // the physical function's set-up
constexpr UINT32 BRASK_MAC_LOW = 0x0028;              // bytes 3-5, marker in the high byte
constexpr UINT32 BRASK_MAC_HIGH = 0x0029;             // bytes 0-2, marker in the low byte
constexpr UINT32 BRASK_MAC_MARKER = 0xFF;
constexpr UINT32 BRASK_FPGA_MAC_HIGH = 0x00DEADFF;
constexpr UINT32 BRASK_FPGA_MAC_LOW = 0xFFBEEFFF;
// Eight destination-glort decoders: the RSS, traffic-class, VSI and queue
// widths and the first queue and VSI of the glorts their map selects.
constexpr UINT32 BRASK_RSS_QUEUE_SETUP = 0x0038;
constexpr UINT32 BRASK_RSS_QUEUE_SETUP_COUNT = 8;
constexpr UINT32 BRASK_RSS_QUEUE_SETUP_ON = 0x07000000;
// Per-VSI tables: VSI s's at register + stride x s.
constexpr UINT32 BRASK_RSS_KEY = 0x0800;              // ten registers
constexpr UINT32 BRASK_RSS_KEY_COUNT = 10;
constexpr UINT32 BRASK_RSS_KEY_STRIDE = 16;
constexpr UINT32 BRASK_RSS_RETA = 0x1000;             // 32 registers of four entries
constexpr UINT32 BRASK_RSS_RETA_ENTRIES = 128;
constexpr UINT32 BRASK_RSS_RETA_STRIDE = 32;
// A redirection register's entry k: its byte k.
constexpr UINT32 BRASK_RSS_RETA_ENTRY = 0xFF;
constexpr UINT32 BRASK_RSS_RETA_ENTRY_SHIFT(UINT32 k) { return 8 * k; }
constexpr UINT32 BRASK_RSS_CTRL = 0x2100;             // one register a VSI
constexpr UINT32 BRASK_RSS_CTRL_ON = 0x33;
constexpr UINT32 BRASK_DGLORTMAP = 0x0030;            // eight destination glort maps
constexpr UINT32 BRASK_DGLORTMAP_COUNT = 8;
constexpr UINT32 BRASK_DGLORTMAP_DEFAULT = 0xFFFF0000;
// VF v's rate limiter: credit, maximum credit, and rate with its interval.
constexpr UINT32 BRASK_TC_CREDIT = 0x2000;
constexpr UINT32 BRASK_TC_MAXCREDIT = 0x2040;
constexpr UINT32 BRASK_TC_RATE = 0x2080;
constexpr UINT32 BRASK_TC_CREDIT_IDLE = 0x001FFFFF;   // a VF without a limit
constexpr UINT32 BRASK_TC_CREDIT_LIMIT = 0x00010000;  // the credit a limit starts with
constexpr UINT32 BRASK_TC_RATE_UNLIMITED = 0x0000FFFF;
constexpr UINT32 BRASK_DMA_CTRL = 0x20C3;
constexpr UINT32 BRASK_DMA_CTRL_TX_ENABLE = 0x00000001;
constexpr UINT32 BRASK_DMA_CTRL_RX_ENABLE = 0x00000010;
constexpr UINT32 BRASK_DMA_CTRL_RX_SETUP = 0x00000110;
constexpr UINT32 BRASK_DMA_CTRL_ACTIVE = 0x00000088;
constexpr UINT32 BRASK_DMA_CTRL_RESET = 0x20000000;
constexpr UINT32 BRASK_DEVICE_STATUS = 0x20C4;
constexpr UINT32 BRASK_DEVICE_STATUS_SWITCH_READY = 0x00002000;
constexpr UINT32 BRASK_DMA_SETUP1 = 0x20C5;
constexpr UINT32 BRASK_DMA_SETUP2 = 0x20C6;
constexpr UINT32 BRASK_DMA_SETUP1_DEFAULT = 0x00300FF6;
constexpr UINT32 BRASK_DMA_SETUP2_DEFAULT = 0x00000039;
constexpr UINT32 BRASK_DMA_CTRL2 = 0x20C7;
constexpr UINT32 BRASK_DMA_CTRL2_START = 0x00000080;
constexpr UINT32 BRASK_TX_QUEUE_MAP = 0x2800;         // 2,048 entries
constexpr UINT32 BRASK_RX_QUEUE_MAP = 0x3000;
constexpr UINT32 BRASK_QUEUE_MAP_ENTRIES = 2048;
constexpr UINT32 BRASK_STATS_GLOBAL = 0x3800;         // eight 32-bit counters
constexpr UINT32 BRASK_STATS_GLOBAL_COUNT = 8;
constexpr UINT32 BRASK_DMA_MASK_HIGH = 0x381C;        // bits 32-63 of the DMA mask
// Fault record blocks: address low, address high, specinfo, flags.
constexpr UINT32 BRASK_FAULT_PCA = 8;
constexpr UINT32 BRASK_FAULT_THI = 16;
constexpr UINT32 BRASK_FAULT_FUM = 28;
constexpr UINT32 BRASK_FAULT_FLAGS_VALID = 0x00008000;
constexpr UINT32 BRASK_FAULT_FLAGS_PF = 0x00004000;
constexpr UINT32 BRASK_ITR_MASK = 0x10003;            // vector n at + 4n; 0: in use
constexpr UINT32 BRASK_INT_CTRL = 0x12000;
constexpr UINT32 BRASK_INT_CTRL_MODERATOR = 0x00000400;
constexpr UINT32 BRASK_ITR_CHAIN = 0x12800;           // vector n at + 2n
constexpr UINT32 BRASK_RESET_STATUS = 0x13000;
constexpr UINT32 BRASK_RESET_STATUS_DONE = 0x00000100;
constexpr UINT32 BRASK_VLAN_TABLE = 0x14000;          // 128 registers, one bit a VLAN
constexpr UINT32 BRASK_VLAN_TABLE_WORDS = 128;       // also VSI s's table at + 128s
constexpr UINT32 BRASK_FPGA = 0x1886A;                // non-zero on FPGA parts

// Switch-manager and VF mailboxes.
constexpr UINT32 BRASK_SM_MBX_CTRL = 0x18842;
constexpr UINT32 BRASK_SM_MBX_MEM = 0x18600;
constexpr UINT32 BRASK_SM_MBX_MEM_LEN = 512;
constexpr UINT32 BRASK_PF_VF_MBX_CTRL = 0x18800;      // OR the VF's number
constexpr UINT32 BRASK_PF_VF_MBX_MEM = 0x18000;       // + 16 x the VF's number
constexpr UINT32 BRASK_PF_VF_MBX_STRIDE = 16;
constexpr UINT32 BRASK_VF_MBX_CTRL = 0x0010;
constexpr UINT32 BRASK_VF_MBX_MEM = 0x0028;
constexpr UINT32 BRASK_PF_VF_MBX_MEM_LEN = 8;
constexpr UINT32 BRASK_VF_RESET_EVENT = 0x18846;      // two: one bit a VF, write 1 to clear
// A mailbox control register's values: the header carries data, a connect
// or an error (request); the header is a disconnect; the peer wrote a
// header; this side takes the peer's header; connect; disconnect; the
// switch manager's acknowledgement on FPGA parts.
constexpr UINT32 BRASK_MBX_CTRL_REQUEST = 0x002;
constexpr UINT32 BRASK_MBX_CTRL_DISCONNECT = 0x004;
constexpr UINT32 BRASK_MBX_CTRL_PEER_PENDING = 0x008;
constexpr UINT32 BRASK_MBX_CTRL_READ = 0x018;
constexpr UINT32 BRASK_MBX_CTRL_CONNECT = 0x038;
constexpr UINT32 BRASK_MBX_CTRL_DISCONNECT_WRITE = 0x042;
constexpr UINT32 BRASK_MBX_CTRL_FPGA_ACK = 0x100;

// Queue registers: register + 64 x the queue.
constexpr UINT32 BRASK_QUEUE_STRIDE = 64;
constexpr UINT32 BRASK_RDLEN = 0x4002;                // ring bytes
constexpr UINT32 BRASK_RXQ_REG3 = 0x4003;
constexpr UINT32 BRASK_RXQ_REG3_DEFAULT = 0x0000A220;
constexpr UINT32 BRASK_RDH = 0x4004;
constexpr UINT32 BRASK_RDT = 0x4005;
constexpr UINT32 BRASK_RXQCTL = 0x4006;               // bit 0 enable, bits 2-8 owner
constexpr UINT32 BRASK_RX_SGLORT = 0x400E;
constexpr UINT32 BRASK_RXQCTL_ENABLE = 0x00000001;
constexpr UINT32 BRASK_RXQCTL_SETUP = 0x000000FD;     // enable and every owner bit
constexpr UINT32 BRASK_RXQCTL_VF = 0x00000100;        // a VF queue's flag
constexpr UINT32 BRASK_RXQCTL_RETURNED = 0x000000FC;  // a queue returned to the PF
constexpr UINT32 BRASK_RXQ_REG7 = 0x4007;
constexpr UINT32 BRASK_RXQ_REG7_SETUP = 0x00000301;
constexpr UINT32 BRASK_RXQ_REG7_VF = 0x00000201;
constexpr UINT32 BRASK_RXINT = 0x4008;                // a receive queue's interrupt vector
constexpr UINT32 BRASK_SRRCTL = 0x4009;               // bits 0-7 buffer size in 256-byte units
constexpr UINT32 BRASK_SRRCTL_BASE = 0x00008100;
constexpr UINT32 BRASK_SRRCTL_LARGEST = 0x0000813C;   // 15,360-byte buffers
constexpr UINT32 BRASK_SRRCTL_UNIT_SHIFT = 8;
constexpr UINT32 BRASK_RXQCTL_OWNER = 0x000001FC;
constexpr UINT32 BRASK_RXQCTL_OWNER_SHIFT = 2;
constexpr UINT32 BRASK_QPRC = 0x400A;                 // receive packets
constexpr UINT32 BRASK_QPRDC = 0x400B;                // receive drops
constexpr UINT32 BRASK_QBRC = 0x400C;                 // receive bytes, 48 bits
constexpr UINT32 BRASK_TDBAL = 0x8000;
constexpr UINT32 BRASK_TDBAH = 0x8001;
constexpr UINT32 BRASK_TDLEN = 0x8002;
constexpr UINT32 BRASK_TXQ_REG3 = 0x8003;
constexpr UINT32 BRASK_TXQ_REG3_DEFAULT = 0x00002A20;
constexpr UINT32 BRASK_TDH = 0x8004;
constexpr UINT32 BRASK_TDT = 0x8005;
constexpr UINT32 BRASK_TXDCTL = 0x8006;               // bit 14 enable, bit 28 push mode
constexpr UINT32 BRASK_TXDCTL_ENABLE = 0x00004000;
constexpr UINT32 BRASK_TXDCTL_PUSH = 0x10000000;
constexpr UINT32 BRASK_TXDCTL_PUSH_SHIFT = 28;
constexpr UINT32 BRASK_TXINT = 0x8008;                // a transmit queue's interrupt vector
constexpr UINT32 BRASK_TXQ_REG12 = 0x800C;            // descriptor-cache location, (queue x 8) OR 0x50000
constexpr UINT32 BRASK_TXQ_REG12_SETUP = 0x00050000;
constexpr UINT32 BRASK_TXQ_REG14 = 0x800E;
constexpr UINT32 BRASK_TXQCTL = 0x8007;               // bits 0-6 owner
constexpr UINT32 BRASK_TXQCTL_OWNER = 0x0000007F;
constexpr UINT32 BRASK_TXQCTL_VF_OWNER = 0x00000040;  // with the VF's number
constexpr UINT32 BRASK_TXQCTL_PF_OWNER = 0x0000003F;
constexpr UINT32 BRASK_TXQCTL_TC_SHIFT = 7;           // bits 7-9
constexpr UINT32 BRASK_TXQCTL_TC = 0x00000380;
constexpr UINT32 BRASK_TXQCTL_VF_SHIFT = 10;          // bits 10-15
constexpr UINT32 BRASK_TXQCTL_VID_SHIFT = 16;         // bits 16-27
constexpr UINT32 BRASK_TXQCTL_VID = 0x0FFF0000;
constexpr UINT32 BRASK_TXQCTL_PF = 0x10000000;
constexpr UINT32 BRASK_TX_SGLORT = 0x800D;
constexpr UINT32 BRASK_QPTC = 0x8009;                 // transmit packets
constexpr UINT32 BRASK_QBTC = 0x800A;                 // transmit bytes, 48 bits
constexpr UINT32 BRASK_RDBAL = 0x4000;
constexpr UINT32 BRASK_RDBAH = 0x4001;

// The MAC address in a queue's base registers: the high word's marker.
constexpr UINT32 BRASK_TDBAH_MAC_MARKER = 0xFF000000;
// A queue's transmit length carries the interrupt throttle scale from bit 9.
constexpr UINT32 BRASK_TDLEN_ITR_SCALE_SHIFT = 9;
constexpr UINT32 BRASK_TDLEN_ITR_SCALE_BITS = 0x7;

constexpr UINT32 BRASK_QUEUE_REG(UINT32 reg, UINT32 queue) { return reg + BRASK_QUEUE_STRIDE * queue; }

// The push window: dword k of descriptor slot d of queue q at
// BRASK_PUSH_WINDOW + 1024 q + 4 d + k.
constexpr UINT32 BRASK_PUSH_WINDOW = 0x40000;
constexpr UINT32 BRASK_PUSH_QUEUE_STRIDE = 1024;
constexpr UINT32 BRASK_PUSH_SLOTS = 256;
constexpr UINT32 BRASK_PUSH_REG(UINT32 queue, UINT32 slot, UINT32 dword) {
  return BRASK_PUSH_WINDOW + BRASK_PUSH_QUEUE_STRIDE * queue + 4 * slot + dword;
}

// Switch register space (BAR 4).
constexpr UINT32 BRASK_BAR4_REG3 = BRASK_BAR4_REGISTER | 0x3;
constexpr UINT32 BRASK_BAR4_REG3_CLEAR = 0x00000004;
constexpr UINT32 BRASK_BAR4_REG3_DONE = 0x00000008;
constexpr UINT32 BRASK_BSM_MASK_LOW = BRASK_BAR4_REGISTER | 0x442;
constexpr UINT32 BRASK_BSM_MASK_HIGH = BRASK_BAR4_REGISTER | 0x443;
constexpr UINT32 BRASK_SPI_LOCK = BRASK_BAR4_REGISTER | 0x800;   // bit 0 held
constexpr UINT32 BRASK_SPI_LOCK_HELD = 0x00000001;
constexpr UINT32 BRASK_SPI_DATA_OUT = BRASK_BAR4_REGISTER | 0xC26;
constexpr UINT32 BRASK_SPI_DATA_IN = BRASK_BAR4_REGISTER | 0xC27;
constexpr UINT32 BRASK_SPI_HEADER = BRASK_BAR4_REGISTER | 0xC28;
constexpr UINT32 BRASK_SPI_CONTROL = BRASK_BAR4_REGISTER | 0xC29;
// The SPI control register: the kept parameters, the enable, the
// transaction's parameters and operation, a header or data phase, busy,
// one or two data bytes, a streamed count (bits 19-20), and the status
// read of a ready wait (its first and later reads).
constexpr UINT32 BRASK_SPI_CONTROL_KEEP = 0x000003FF;
constexpr UINT32 BRASK_SPI_CONTROL_ENABLE = 0x00000400;
constexpr UINT32 BRASK_SPI_CONTROL_PARAMETERS = 0x000007FF;
constexpr UINT32 BRASK_SPI_CONTROL_OPERATION = 0x00007800;
constexpr UINT32 BRASK_SPI_CONTROL_HEADER = 0x00000800;
constexpr UINT32 BRASK_SPI_CONTROL_DATA = 0x00002000;
constexpr UINT32 BRASK_SPI_CONTROL_BUSY = 0x00200000;
constexpr UINT32 BRASK_SPI_CONTROL_ONE_BYTE = 0x00020000;
constexpr UINT32 BRASK_SPI_CONTROL_TWO_BYTES = 0x00040000;
constexpr UINT32 BRASK_SPI_CONTROL_COUNT_SHIFT = 19;
constexpr UINT32 BRASK_SPI_CONTROL_STATUS_FIRST = 0x0002A800;
constexpr UINT32 BRASK_SPI_CONTROL_STATUS_NEXT = 0x00022000;

// PCI configuration words of the endpoint (byte offsets).
constexpr UINT32 BRASK_PCIE_ARI_CONTROL = 0x190;      // bit 4: an ARI hierarchy
constexpr UINT16 BRASK_PCIE_ARI_HIERARCHY = 0x0010;
constexpr UINT32 BRASK_PCIE_DEVICE_CAPS = 0x74;
constexpr UINT32 BRASK_PCIE_DEVICE_CONTROL = 0x78;
constexpr UINT32 BRASK_PCIE_LINK_CAPS = 0x7C;
constexpr UINT32 BRASK_PCIE_LINK_STATUS = 0x82;
constexpr UINT32 BRASK_PCIE_MSIX_CONTROL = 0xB2;
constexpr UINT16 BRASK_PCIE_MSIX_TABLE_SIZE = 0x07FF;
constexpr UINT16 BRASK_PCIE_LINK_WIDTH = 0x03F0;
constexpr UINT16 BRASK_PCIE_LINK_WIDTH_SHIFT = 4;
constexpr UINT16 BRASK_PCIE_LINK_SPEED = 0x000F;
constexpr UINT16 BRASK_PCIE_DEVICE_CAPS_PAYLOAD = 0x0007;
constexpr UINT16 BRASK_PCIE_DEVICE_CONTROL_PAYLOAD = 0x00E0;
constexpr UINT16 BRASK_PCIE_DEVICE_CONTROL_PAYLOAD_SHIFT = 5;
// The VPD capability's address register: the completion flag and the
// address field (bits 16-30).
constexpr UINT32 BRASK_PCI_VPD_FLAG = 0x80000000;
constexpr UINT32 BRASK_PCI_VPD_ADDRESS_MASK = 0x7FFF;
