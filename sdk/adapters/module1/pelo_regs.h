// The 10/100 family's register map: the 32-byte register window's offsets
// and the bits of its EEPROM control, MDI control and general registers; the
// PCI configuration registers and the EEPROM words it reads.
#pragma once

#include <bit>

#include "hwx/hwxtypes.h"

// The register window.
constexpr UINT32 PELO_WINDOW_BYTES = 32;
constexpr UINT32 PELO_SCB_STATUS = 0x00;       // 8 bits: command-unit and receive-unit status
constexpr UINT32 PELO_SCB_ACK = 0x01;          // 8 bits: interrupt causes, written to acknowledge
constexpr UINT32 PELO_SCB_COMMAND = 0x02;      // 8 bits: reads 0 once a command is taken
constexpr UINT32 PELO_SCB_INT_CONTROL = 0x03;  // 8 bits: bit 0 masks every interrupt
constexpr UINT32 PELO_SCB_GENERAL_POINTER = 0x04;
constexpr UINT32 PELO_PORT = 0x08;
constexpr UINT32 PELO_FLASH_CONTROL = 0x0C;  // 8 bits
constexpr UINT32 PELO_EEPROM_CONTROL = 0x0E;  // 8 bits
constexpr UINT32 PELO_MDI_CONTROL = 0x10;
constexpr UINT32 PELO_LINK_CHANGE = 0x18;      // bit 31: link status changed
constexpr UINT32 PELO_GENERAL_CONTROL = 0x1C;  // 8 bits
constexpr UINT32 PELO_GENERAL_STATUS = 0x1D;   // 8 bits

// Flash control, bits 1:0: write enable and write disable.
constexpr UINT8 PELO_FLASH_WRITE_MASK = 0x03;
constexpr UINT8 PELO_FLASH_WRITE_ENABLE = 0x01;
constexpr UINT8 PELO_FLASH_WRITE_DISABLE = 0x02;

// EEPROM control: clock, chip select, data to and from the EEPROM.
constexpr UINT8 PELO_EEPROM_SK = 0x01;
constexpr UINT8 PELO_EEPROM_CS = 0x02;
constexpr UINT8 PELO_EEPROM_DI = 0x04;
constexpr UINT8 PELO_EEPROM_DO = 0x08;

// MDI control: data 15:0, PHY register 20:16, PHY address 25:21, the
// opcode and the ready bit.
constexpr UINT32 PELO_MDI_DATA = 0x0000FFFF;
constexpr UINT32 PELO_MDI_REGISTER_SHIFT = 16;
constexpr UINT32 PELO_MDI_ADDRESS_SHIFT = 21;
constexpr UINT32 PELO_MDI_WRITE = 0x04000000;
constexpr UINT32 PELO_MDI_READ = 0x08000000;
constexpr UINT32 PELO_MDI_READY = 0x10000000;

// PHY registers: control, status, the identifier (register 2 the upper
// half), the auto-negotiation advertisement and the partner's ability, and
// the vendor registers: resolved speed and duplex (16, for the special PHYs
// 17 with the link), fiber set-up (19), the special PHYs' LED (25), the
// register whose bit 15 marks a variant PHY and whose writes set the LED of
// the others (27).
constexpr UINT32 PELO_PHY_CONTROL = 0;
constexpr UINT32 PELO_PHY_STATUS = 1;
constexpr UINT32 PELO_PHY_ID_HIGH = 2;
constexpr UINT32 PELO_PHY_ID_LOW = 3;
constexpr UINT32 PELO_PHY_ADVERTISEMENT = 4;
constexpr UINT32 PELO_PHY_PARTNER_ABILITY = 5;
constexpr UINT32 PELO_PHY_RESOLVED = 16;
constexpr UINT32 PELO_PHY_SPECIAL_STATUS = 17;
constexpr UINT32 PELO_PHY_FIBER_SETUP = 19;
constexpr UINT32 PELO_PHY_SPECIAL_LED = 25;
constexpr UINT32 PELO_PHY_VARIANT_REGISTER = 27;
constexpr UINT16 PELO_PHY_VARIANT_BIT = 0x8000;
// Register 28: the MDI-X setting, the bit that EEPROM word 3 carries too.
constexpr UINT32 PELO_PHY_MDIX = 28;
constexpr UINT16 PELO_PHY_MDIX_BIT = 0x0080;
// The LED: the special PHYs' register 25 on, the others' register 27 on,
// and off below revision 8 and from it on.
constexpr UINT16 PELO_PHY_LED_SPECIAL_ON = 0x55;
constexpr UINT16 PELO_PHY_LED_ON = 4;
constexpr UINT16 PELO_PHY_LED_OFF_OLDER = 7;
constexpr UINT16 PELO_PHY_LED_OFF = 5;

// The two PHYs the family handles apart (link, LED, reset pulse, external
// loopback).
constexpr UINT32 PELO_SPECIAL_PHY_IDS[] = {0x00154061, 0x004DD061};

// PHY control.
constexpr UINT16 PELO_PHY_RESET = 0x8000;
constexpr UINT16 PELO_PHY_LOOPBACK = 0x4000;
constexpr UINT16 PELO_PHY_SPEED_100 = 0x2000;
constexpr UINT16 PELO_PHY_AUTONEG_ENABLE = 0x1000;
constexpr UINT16 PELO_PHY_POWER_DOWN = 0x0800;
constexpr UINT16 PELO_PHY_ISOLATE = 0x0400;
constexpr UINT16 PELO_PHY_RESTART_AUTONEG = 0x0200;
constexpr UINT16 PELO_PHY_FULL_DUPLEX = 0x0100;
// PHY status (latched: read twice).
constexpr UINT16 PELO_PHY_LINK = 0x0004;
constexpr UINT16 PELO_PHY_AUTONEG_COMPLETE = 0x0020;
// Advertisement: the speed/duplex bits 1, 2, 4, 8 in bits 8:5, and pause;
// the partner's acknowledge.
constexpr UINT32 PELO_PHY_ADVERTISE_SHIFT = 5;
constexpr UINT16 PELO_PHY_ADVERTISE_MASK = 0x01E0;
constexpr UINT16 PELO_PHY_PAUSE = 0x0400;
constexpr UINT16 PELO_PHY_PARTNER_ACK = 0x4000;
// Resolved speed and duplex: 0 10 half, 1 10 full, 2 100 half, 3 100 full;
// the special PHYs' link bit and resolved bits 14:13.
constexpr UINT16 PELO_PHY_RESOLVED_MASK = 0x3;
constexpr UINT16 PELO_PHY_SPECIAL_LINK = 0x0400;
constexpr UINT32 PELO_PHY_SPECIAL_RESOLVED_SHIFT = 13;
// Fiber set-up: bits 7:6 = 10.
constexpr UINT16 PELO_PHY_FIBER_MODE_MASK = 0x00C0;
constexpr UINT16 PELO_PHY_FIBER_MODE = 0x0080;

// Link change: written back to clear.
constexpr UINT32 PELO_LINK_CHANGED = 0x80000000;

// SCB status: the command unit's state (0 idle) and the receive unit's.
constexpr UINT8 PELO_CU_STATUS_MASK = 0xC0;
constexpr UINT16 PELO_RU_STATUS_MASK = 0x3C;
constexpr UINT16 PELO_RU_NO_RESOURCES = 0x08;
constexpr UINT16 PELO_RU_READY = 0x10;

// SCB commands: the command unit's in bits 7:4, the receive unit's in 2:0.
constexpr UINT8 PELO_SCB_NOP = 0x00;
constexpr UINT8 PELO_CU_START = 0x10;
constexpr UINT8 PELO_CU_RESUME = 0x20;
constexpr UINT8 PELO_CU_LOAD_DUMP_ADDRESS = 0x40;
constexpr UINT8 PELO_CU_LOAD_BASE = 0x60;
constexpr UINT8 PELO_CU_DUMP_RESET = 0x70;
constexpr UINT8 PELO_RU_START = 0x01;
constexpr UINT8 PELO_RU_ABORT = 0x04;
constexpr UINT8 PELO_RU_LOAD_BASE = 0x06;

// SCB interrupt control: bit 0 masks every interrupt.
constexpr UINT8 PELO_INTERRUPT_MASK = 0x01;

// PORT commands.
constexpr UINT32 PELO_PORT_SOFTWARE_RESET = 0;
constexpr UINT32 PELO_PORT_SELECTIVE_RESET = 2;

// General control: the IPsec engine's enable, the special PHYs' reset
// pulse; general status: the engine idle.
constexpr UINT8 PELO_IPSEC_ENABLE = 0x04;
constexpr UINT8 PELO_PHY_RESET_PULSE = 0x08;
constexpr UINT8 PELO_IPSEC_IDLE = 0x40;

// Command blocks: status and command bits, the commands.
constexpr UINT16 PELO_CB_COMPLETE = 0x8000;
constexpr UINT16 PELO_CB_OK = 0x2000;
constexpr UINT16 PELO_CB_END_OF_LIST = 0x8000;
constexpr UINT16 PELO_CB_SUSPEND = 0x4000;
constexpr UINT16 PELO_CB_NOP = 0;
constexpr UINT16 PELO_CB_INDIVIDUAL_ADDRESS = 1;
constexpr UINT16 PELO_CB_CONFIGURE = 2;
constexpr UINT16 PELO_CB_TRANSMIT = 4;
constexpr UINT32 PELO_NO_BUFFER_DESCRIPTORS = 0xFFFFFFFF;
constexpr UINT16 PELO_TCB_END_OF_FRAME = 0x8000;

// Receive frames: the count's end-of-frame and filled bits, the count.
constexpr UINT16 PELO_RFD_END_OF_FRAME = 0x8000;
constexpr UINT16 PELO_RFD_FILLED = 0x4000;
constexpr UINT16 PELO_RFD_COUNT_MASK = 0x3FFF;
constexpr UINT16 PELO_RFD_BUFFER_BYTES = 2048;

// The configure block's fields: a byte and the field's bits within it
// (least significant first). Bytes 24-31 are reserved.
struct PELO_CONFIGURE_FIELD {
  UINT8 Byte;
  UINT8 Mask;
};

// A field's value, and the field set to a value (cut to its width).
constexpr UINT8 _HwxPeloConfigureField(const UINT8* Bytes, PELO_CONFIGURE_FIELD Field) {
  return static_cast<UINT8>((Bytes[Field.Byte] & Field.Mask) >> std::countr_zero(Field.Mask));
}
constexpr void _HwxPeloSetConfigureField(UINT8* Bytes, PELO_CONFIGURE_FIELD Field, UINT32 Value) {
  const UINT32 bits = Value << std::countr_zero(Field.Mask) & Field.Mask;
  Bytes[Field.Byte] = static_cast<UINT8>((Bytes[Field.Byte] & ~Field.Mask) | bits);
}

constexpr UINT32 PELO_CONFIGURE_BYTES = 32;

namespace PeloCfg {
inline constexpr PELO_CONFIGURE_FIELD ByteCount{0, 0x3F}, Pad0{0, 0xC0};
inline constexpr PELO_CONFIGURE_FIELD RxFifoLimit{1, 0x0F}, TxFifoLimit{1, 0x70}, Pad1{1, 0x80};
inline constexpr PELO_CONFIGURE_FIELD AdaptiveIfs{2, 0xFF};
inline constexpr PELO_CONFIGURE_FIELD MwiEnable{3, 0x01}, TypeEnable{3, 0x02},
    ReadAlignEnable{3, 0x04}, TermWriteCacheLine{3, 0x08}, Pad3{3, 0xF0};
inline constexpr PELO_CONFIGURE_FIELD RxDmaMaxCount{4, 0x7F}, Pad4{4, 0x80};
inline constexpr PELO_CONFIGURE_FIELD TxDmaMaxCount{5, 0x7F}, DmaMaxCountEnable{5, 0x80};
inline constexpr PELO_CONFIGURE_FIELD LateScbUpdate{6, 0x01}, DirectRxDma{6, 0x02},
    TcoStatsEnable{6, 0x04}, CnaIntr{6, 0x08}, StandardTcb{6, 0x10}, StandardStatCounter{6, 0x20},
    RxDiscardOverruns{6, 0x40}, RxSaveBadFrames{6, 0x80};
inline constexpr PELO_CONFIGURE_FIELD RxDiscardShortFrames{7, 0x01}, TxUnderrunRetry{7, 0x06},
    Pad7{7, 0x18}, RxExtendedRfd{7, 0x20}, TxTwoFramesInFifo{7, 0x40}, TxDynamicTbd{7, 0x80};
inline constexpr PELO_CONFIGURE_FIELD MiiMode{8, 0x01}, Pad8{8, 0x7E}, CsmaDisabled{8, 0x80};
inline constexpr PELO_CONFIGURE_FIELD RxTcpudpChecksum{9, 0x01}, Pad9{9, 0x0E},
    VlanArpTco{9, 0x10}, LinkStatusWake{9, 0x20}, ArpWake{9, 0x40}, McMatchWake{9, 0x80};
inline constexpr PELO_CONFIGURE_FIELD Pad10{10, 0x07}, NoSourceAddrInsertion{10, 0x08},
    PreambleLength{10, 0x30}, Loopback{10, 0xC0};
inline constexpr PELO_CONFIGURE_FIELD LinearPriority{11, 0x07}, Pad11{11, 0xF8};
inline constexpr PELO_CONFIGURE_FIELD LinearPriorityMode{12, 0x01}, Pad12{12, 0x0E}, Ifs{12, 0xF0};
inline constexpr PELO_CONFIGURE_FIELD IpAddroLo{13, 0xFF};
inline constexpr PELO_CONFIGURE_FIELD IpAddrHi{14, 0xFF};
inline constexpr PELO_CONFIGURE_FIELD PromiscuousMode{15, 0x01}, BroadcastDisabled{15, 0x02},
    WaitAfterWin{15, 0x04}, Pad15_1{15, 0x08}, IgnoreUlBit{15, 0x10}, Crc16Bit{15, 0x20},
    Pad15_2{15, 0x40}, CrsOrCdt{15, 0x80};
inline constexpr PELO_CONFIGURE_FIELD FcDelayLo{16, 0xFF};
inline constexpr PELO_CONFIGURE_FIELD FcDelayHi{17, 0xFF};
inline constexpr PELO_CONFIGURE_FIELD RxStripping{18, 0x01}, TxPadding{18, 0x02},
    RxCrcTransfer{18, 0x04}, RxLongOk{18, 0x08}, FcPriorityThreshold{18, 0x70}, Pad18{18, 0x80};
inline constexpr PELO_CONFIGURE_FIELD AddrWake{19, 0x01}, MagicPacketDisable{19, 0x02},
    FcDisable{19, 0x04}, FcRestop{19, 0x08}, FcRestart{19, 0x10}, FcReject{19, 0x20},
    FullDuplexForce{19, 0x40}, FullDuplexPin{19, 0x80};
inline constexpr PELO_CONFIGURE_FIELD Pad20_1{20, 0x1F}, FcPriorityLocation{20, 0x20},
    MultiIa{20, 0x40}, Pad20_2{20, 0x80};
inline constexpr PELO_CONFIGURE_FIELD Pad21_1{21, 0x07}, MulticastAll{21, 0x08}, Pad21_2{21, 0xF0};
inline constexpr PELO_CONFIGURE_FIELD RxD102RxMode{22, 0x01}, RxVlanStrip{22, 0x02},
    IpMcastFilter{22, 0x04}, Type5PktOffloadDisable{22, 0x08}, Pad22_1{22, 0xF0};
inline constexpr PELO_CONFIGURE_FIELD Pad23_1{23, 0x03}, DesDisable{23, 0x04},
    PacketCountEnable{23, 0x08}, OverrunRxReset{23, 0x10}, Pad23_2{23, 0xE0};
inline constexpr UINT32 Pad24_32 = 24;  // the first of the eight reserved bytes

inline constexpr PELO_CONFIGURE_FIELD kFields[] = {ByteCount, Pad0, RxFifoLimit, TxFifoLimit, Pad1,
    AdaptiveIfs, MwiEnable, TypeEnable, ReadAlignEnable, TermWriteCacheLine, Pad3, RxDmaMaxCount,
    Pad4, TxDmaMaxCount, DmaMaxCountEnable, LateScbUpdate, DirectRxDma, TcoStatsEnable, CnaIntr,
    StandardTcb, StandardStatCounter, RxDiscardOverruns, RxSaveBadFrames, RxDiscardShortFrames,
    TxUnderrunRetry, Pad7, RxExtendedRfd, TxTwoFramesInFifo, TxDynamicTbd, MiiMode, Pad8,
    CsmaDisabled, RxTcpudpChecksum, Pad9, VlanArpTco, LinkStatusWake, ArpWake, McMatchWake, Pad10,
    NoSourceAddrInsertion, PreambleLength, Loopback, LinearPriority, Pad11, LinearPriorityMode,
    Pad12, Ifs, IpAddroLo, IpAddrHi, PromiscuousMode, BroadcastDisabled, WaitAfterWin, Pad15_1,
    IgnoreUlBit, Crc16Bit, Pad15_2, CrsOrCdt, FcDelayLo, FcDelayHi, RxStripping, TxPadding,
    RxCrcTransfer, RxLongOk, FcPriorityThreshold, Pad18, AddrWake, MagicPacketDisable, FcDisable,
    FcRestop, FcRestart, FcReject, FullDuplexForce, FullDuplexPin, Pad20_1, FcPriorityLocation,
    MultiIa, Pad20_2, Pad21_1, MulticastAll, Pad21_2, RxD102RxMode, RxVlanStrip, IpMcastFilter,
    Type5PktOffloadDisable, Pad22_1, Pad23_1, DesDisable, PacketCountEnable, OverrunRxReset,
    Pad23_2};

// Each byte up to the reserved ones is its fields' bits, every bit once.
constexpr bool FieldsTileTheBytes() {
  for (UINT32 byte = 0; byte < Pad24_32; ++byte) {
    UINT32 covered = 0;
    for (const PELO_CONFIGURE_FIELD& field : kFields) {
      if (field.Byte != byte) continue;
      if ((covered & field.Mask) != 0) return false;
      covered |= field.Mask;
    }
    if (covered != 0xFF) return false;
  }
  return true;
}
static_assert(FieldsTileTheBytes());
static_assert(PELO_CONFIGURE_BYTES - Pad24_32 == 8);

}  // namespace PeloCfg

// The statistics dump: its completion word after a dump and reset.
constexpr UINT32 PELO_DUMP_COMPLETE_OFFSET = 64;
constexpr UINT32 PELO_DUMP_RESET_COMPLETE = 0xA007;
constexpr UINT32 PELO_STATISTICS_AREA_BYTES = 184;
constexpr UINT32 PELO_DUMP_COUNTERS = 16;

// EEPROM words.
// The ASF1 CRC: in the high byte of word 0xF7, over 367 bytes from byte 0x80.
constexpr UINT32 PELO_ASF_CRC_WORD = 0xF7;
constexpr UINT32 PELO_ASF_START_BYTE = 0x80;
// The manageability control word: bit 15 valid, bit 14 clear when enabled.
constexpr UINT32 PELO_MANAGEABILITY_WORD = 13;
constexpr UINT16 PELO_MANAGEABILITY_VALID = 0x8000;
constexpr UINT16 PELO_MANAGEABILITY_DISABLED = 0x4000;
// Word 3: the LAN-on-motherboard mode and the MDI-X setting (the PHY's
// PELO_PHY_MDIX_BIT).
constexpr UINT16 PELO_EEPROM_WORD_3 = 3;
constexpr UINT16 PELO_EEPROM_LOM_MODE = 0x0800;

// PCI configuration dwords: the flash BAR, and the expansion ROM BAR with its
// enable bit.
constexpr UINT32 PELO_PCI_FLASH_BAR_DWORD = 6;
constexpr UINT32 PELO_PCI_EXPANSION_ROM_DWORD = 12;
constexpr UINT32 PELO_PCI_EXPANSION_ROM_ENABLE = 0x1;
