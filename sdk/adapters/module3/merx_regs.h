// The 10G family's register map: every register offset, bit and field of the
// controller that the family's code uses, once, under one name; the PCI
// Express configuration words the family reads; the MDIO registers of its
// PHYs; the words, section offsets and fields of its NVM image; the
// generations' register-offset tables (mvals); and the helpers that read and
// prepare a field by its mask.
//
// A field is named by its mask; the helpers below shift it by the mask's
// lowest set bit. A field mask is one run of set bits, checked when the
// helper is called, so a zero or broken mask does not compile. Registers
// whose offset or bits move between generations are reached through mvals
// (merx_mval in the binding).
#pragma once

#include <array>
#include <bit>

#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// Fields.

// Whether mask is a field's mask: non-zero, its set bits one run.
constexpr bool merx_is_field_mask(UINT32 mask) {
  return mask != 0 && std::has_single_bit(UINT64{mask >> std::countr_zero(mask)} + 1);
}

// A field's mask, known when the code compiles.
struct merx_field_mask {
  consteval merx_field_mask(UINT32 mask) : value(mask) {
    if (!merx_is_field_mask(mask)) throw "a field mask is one run of set bits";
  }
  UINT32 value;
};

// The position of the field that mask covers: its lowest bit.
constexpr UINT32 merx_field_shift(merx_field_mask mask) { return std::countr_zero(mask.value); }
// The field that mask covers in value, shifted down to bit 0.
constexpr UINT32 merx_get_field(UINT32 value, merx_field_mask mask) {
  return (value & mask.value) >> merx_field_shift(mask);
}
// Field n of a row of equal fields, the first of which mask covers.
constexpr UINT32 merx_get_field_at(UINT32 value, merx_field_mask first, UINT32 n) {
  return merx_get_field(value >> n * std::popcount(first.value), first);
}
// A 16-bit register value with bits set or cleared.
constexpr UINT16 merx_with_bits(UINT16 value, UINT16 bits, bool set) {
  return set ? value | bits : value & ~bits;
}
// field shifted into the place of mask, bits outside the mask dropped.
constexpr UINT32 merx_prep_field(UINT32 field, merx_field_mask mask) {
  return (field << merx_field_shift(mask)) & mask.value;
}

// ---------------------------------------------------------------------------
// Register-offset tables (mvals): the registers and bits that move between
// generations, by index; one table per group of generations.

enum merx_mvals_index : UINT32 {
  MERX_MVALS_EEC = 0,             // EEPROM/flash control register
  MERX_MVALS_FLA = 1,             // flash access register
  MERX_MVALS_GRC = 2,             // not consulted
  MERX_MVALS_FLA_PHY_RELOAD = 3,  // register used by the PHY-image reload (bit 6)
  MERX_MVALS_FACTPS = 4,          // function control: bit 29 manageability, bit 30 function swap
  MERX_MVALS_SWSM = 5,            // software semaphore: bit 0 SMBI, bit 1 SWESMBI
  MERX_MVALS_SW_FW_SYNC = 6,      // software/firmware synchronisation
  MERX_MVALS_FWSM = 7,            // firmware mode
  MERX_MVALS_SDP0_GPIEN = 8,      // SDP 0-2 interrupt-enable bits (not consulted)
  MERX_MVALS_SDP1_GPIEN = 9,
  MERX_MVALS_SDP2_GPIEN = 10,
  MERX_MVALS_EICR_GPI_SDP0 = 11,  // SDP 0-2 interrupt-cause bits (not consulted)
  MERX_MVALS_EICR_GPI_SDP1 = 12,
  MERX_MVALS_EICR_GPI_SDP2 = 13,
  MERX_MVALS_CIAA = 14,  // indirect configuration address (not consulted)
  MERX_MVALS_CIAD = 15,  // indirect configuration data (not consulted)
  MERX_MVALS_I2C_CLK_IN = 16,
  MERX_MVALS_I2C_CLK_OUT = 17,
  MERX_MVALS_I2C_DATA_IN = 18,
  MERX_MVALS_I2C_DATA_OUT = 19,
  MERX_MVALS_I2C_DATA_OE_N_EN = 20,  // 0 = none
  MERX_MVALS_I2C_BB_EN = 21,         // 0 = none
  MERX_MVALS_I2C_CLK_OE_N_EN = 22,   // 0 = none
  MERX_MVALS_I2CCTL = 23,
  MERX_MVALS_COUNT = 24,
};

using merx_mvals = std::array<UINT32, MERX_MVALS_COUNT>;

// T311, T312 and the T312 virtual function.
inline constexpr merx_mvals merx_mvals_base = {
    0x10010, 0x1001C, 0x10200, 0x10210,   0x10150,   0x10140,   0x10160, 0x10148,
    0x1,     0x2,     0x4,     0x1000000, 0x2000000, 0x4000000, 0x11088, 0x1108C,
    0x1,     0x2,     0x4,     0x8,       0,         0,         0,       0x28};
// T314 and its virtual function.
inline constexpr merx_mvals merx_mvals_T314 = {
    0x10010, 0x1001C, 0x10200, 0x10210,   0x10150,   0x10140,   0x10160, 0x10148,
    0x2,     0x4,     0x8,     0x2000000, 0x4000000, 0x8000000, 0x11088, 0x1108C,
    0x1,     0x2,     0x4,     0x8,       0,         0,         0,       0x28};
// T315 and its virtual function.
inline constexpr merx_mvals merx_mvals_T315 = {
    0x10010, 0x1001C, 0x10200, 0x10210,   0x10150,   0x10140,   0x10160, 0x10148,
    0x2,     0x4,     0x8,     0x2000000, 0x4000000, 0x8000000, 0x11508, 0x11510,
    0x4000,  0x200,   0x1000,  0x400,     0x800,     0x100,     0x2000,  0x15F5C};
// T315EM_x and its virtual function.
inline constexpr merx_mvals merx_mvals_T315EM_x = merx_mvals_T315;
// T315EM_a and its virtual function.
inline constexpr merx_mvals merx_mvals_T315EM_a = {
    0x15FF8, 0x15F68, 0x15F64, 0x15F6C,   0x15FEC,   0x15F70,   0x15F78, 0x15F74,
    0x2,     0x4,     0x8,     0x2000000, 0x4000000, 0x8000000, 0x11508, 0x11510,
    0x4000,  0x200,   0x1000,  0x400,     0x800,     0x100,     0x2000,  0x15F5C};

// ---------------------------------------------------------------------------
// Device control and status.

constexpr UINT32 MERX_CTRL = 0x00000;
constexpr UINT32 MERX_CTRL_GIO_DIS = 0x4;  // stop PCIe mastering
constexpr UINT32 MERX_CTRL_LNK_RST = 0x00000008;
constexpr UINT32 MERX_CTRL_RST = 0x04000000;
constexpr UINT32 MERX_CTRL_RST_MASK = MERX_CTRL_LNK_RST | MERX_CTRL_RST;

// The device status register; reading it flushes posted register writes.
constexpr UINT32 MERX_STATUS_REG = 0x00008;
constexpr UINT32 MERX_STATUS_LAN_ID = 0xC;           // the port number
constexpr UINT32 MERX_STATUS_LAN_ID_1 = 0x4;         // its low bit: port 1
constexpr UINT32 MERX_STATUS_GIO = 0x80000;          // PCIe mastering active
constexpr UINT32 MERX_STATUS_OVERHEATED = 0x100000;  // the thermal sensor tripped (T314)

constexpr UINT32 MERX_CTRL_EXT = 0x00018;
constexpr UINT32 MERX_CTRL_EXT_NS_DIS = 0x10000;
constexpr UINT32 MERX_CTRL_EXT_EXTENDED_VLAN = 0x04000000;  // double VLAN tagging
constexpr UINT32 MERX_CTRL_EXT_DRV_LOAD = 0x10000000;       // a driver runs the port

// Software-definable pins: their levels, directions and native modes.
constexpr UINT32 MERX_ESDP = 0x00020;
constexpr UINT32 MERX_ESDP_SDP0 = 0x1;   // module present (T315EM)
constexpr UINT32 MERX_ESDP_SDP1 = 0x2;   // shared I2C bus granted
constexpr UINT32 MERX_ESDP_SDP2 = 0x4;   // module present (T312)
constexpr UINT32 MERX_ESDP_SDP3 = 0x8;   // transmit laser disable
constexpr UINT32 MERX_ESDP_SDP5 = 0x20;  // rate select
constexpr UINT32 MERX_ESDP_SDP6 = 0x40;
constexpr UINT32 MERX_ESDP_SDP7 = 0x80;
constexpr UINT32 MERX_ESDP_SDP0_DIR = 0x100;
constexpr UINT32 MERX_ESDP_SDP1_DIR = 0x200;
constexpr UINT32 MERX_ESDP_SDP2_DIR = 0x400;
constexpr UINT32 MERX_ESDP_SDP3_DIR = 0x800;
constexpr UINT32 MERX_ESDP_SDP5_DIR = 0x2000;
constexpr UINT32 MERX_ESDP_SDP6_DIR = 0x4000;
constexpr UINT32 MERX_ESDP_SDP7_DIR = 0x8000;
// A pin's direction bit lies this many places above its level bit.
constexpr UINT32 MERX_ESDP_DIR_SHIFT = 8;
constexpr UINT32 MERX_ESDP_SDP0_NATIVE = 0x10000;
constexpr UINT32 MERX_ESDP_SDP1_NATIVE = 0x20000;

constexpr UINT32 MERX_LEDCTL = 0x00200;
constexpr UINT32 MERX_LED_MODE_MASK = 0xF;
constexpr UINT32 MERX_LED_BLINK = 0x80;
constexpr UINT32 MERX_LED_LINK_ACTIVE = 0x4;
constexpr UINT32 MERX_LED_ON = 0xE;
constexpr UINT32 MERX_LED_OFF = 0xF;
constexpr UINT32 MERX_LED_COUNT = 4;
// One LED's byte of LEDCTL (LED n's at bit 8n), and the blinking mode the
// identify test sets in it.
constexpr UINT32 MERX_LED_FIELD = 0xFF;
constexpr UINT32 MERX_LED_SHIFT(UINT32 index) { return 8 * index; }
constexpr UINT32 MERX_LED_IDENTIFY_BLINK = 0x4E;

// MAC control (MERX_MACC): the bits that force the link up while an LED
// blinks without one (T314).
constexpr UINT32 MERX_MACC_FORCE_LINK = 0x70001;  // bits 0 and 16-18

// Interrupt causes (cleared by the read), the register that fires causes,
// the causes cleared when their message goes out, and the mask's set and
// clear registers.
constexpr UINT32 MERX_EICR = 0x00800;
constexpr UINT32 MERX_EICS = 0x00808;
constexpr UINT32 MERX_EIAC = 0x00810;
constexpr UINT32 MERX_EIMS = 0x00880;
constexpr UINT32 MERX_EIMC = 0x00888;
// The vectors' pending bits, written with ones to clear them.
constexpr UINT32 MERX_EIPEND = 0x11068;
constexpr UINT32 MERX_EIPEND_ALL = 0xFFFFF;
// Interrupt throttle of vector v: 0-23 in the first block, the rest in the
// second; the interval in bits 3-11, bits 12-15 kept clear.
constexpr UINT32 MERX_EITR(UINT32 vector) {
  return vector <= 23 ? 0x00820 + 4 * vector : 0x122A0 + 4 * vector;
}
// The interval from bit 3 on; MERX_EITR_WRITABLE says which of its bits stay.
constexpr UINT32 MERX_EITR_INTERVAL = 0xFFFFFFF8;
// T311's throttle of vector v (on the later generations vector 0's is
// MERX_RSC_INT_CONTROL).
constexpr UINT32 MERX_EITR_T311(UINT32 vector) { return 0x00900 + 4 * vector; }
constexpr UINT32 MERX_EITR_WRITABLE = 0xFFFF0FF8;
// Wake-up filter control and status (status bits written as ones clear).
constexpr UINT32 MERX_WUFC = 0x05808;
constexpr UINT32 MERX_WUS = 0x05810;
constexpr UINT32 MERX_EICR_LSC = 0x100000;  // link status changed (cleared by the read)

// The chip's traceability record, a low and a high word: T311's and the
// later generations'.
constexpr UINT32 MERX_ULT_T311_LOW = 0x16004;
constexpr UINT32 MERX_ULT_T311_HIGH = 0x16008;
constexpr UINT32 MERX_ULT_LOW = 0x1603C;
constexpr UINT32 MERX_ULT_HIGH = 0x16040;

// The first generation's receive filter control word (NFS field in bits 8-9).
constexpr UINT32 MERX_RFCTL_T311 = 0x05008;
// Registers the diagnostics' register test writes and reads back, which the
// family's code uses for nothing else: beside the flow-control configuration
// (T311), beside the MAC flow control, in the PCI Express block, and one of
// the T314 and later.
constexpr UINT32 MERX_TESTED_FLOW_T311 = 0x03D04;
constexpr UINT32 MERX_TESTED_MAC = 0x04298;
constexpr UINT32 MERX_TESTED_PCIE = 0x11010;
constexpr UINT32 MERX_TESTED_T314 = 0x0F630;

// A register that only the T314 keeps: it reads back what was written.
constexpr UINT32 MERX_T314_SCRATCH = 0x05010;

constexpr UINT32 MERX_GCR_EXT = 0x11050;
constexpr UINT32 MERX_GCR_EXT_BUFFERS_CLEAR = 0x40000000;

// SR-IOV: the mode bits an enable sets in the PCI Express control registers,
// the interrupt mode, pool control and transmit queue mode (written while
// the transmit arbiter is held), and the PF's window onto its VFs'
// configuration spaces (the address: access bit, VF index from bit 16, byte
// offset of the dword; then the data).
constexpr UINT32 MERX_GCR = 0x11000;
constexpr UINT32 MERX_GCR_VT_MODE = 0x3;
constexpr UINT32 MERX_GCR_EXT_SRIOV = 0x4C4B402;
constexpr UINT32 MERX_GCR_EXT_SRIOV_CLEARED = 0x4C4B403;
constexpr UINT32 MERX_GPIE = 0x00898;
constexpr UINT32 MERX_GPIE_VT_MODE_MASK = 0xC000;
constexpr UINT32 MERX_GPIE_VT_MODE_64 = 0x8000;
// The general interrupt control's bits that the interrupt tests set: MSI
// mode, and MSI-X mode (bits 31, 30 and 4).
constexpr UINT32 MERX_GPIE_MSI = 0x40000000;
constexpr UINT32 MERX_GPIE_MSIX = 0xC0000010;
constexpr UINT32 MERX_MTQC = 0x08120;
constexpr UINT32 MERX_MTQC_KEPT = 0xF;
constexpr UINT32 MERX_MTQC_SRIOV = 0xA;
constexpr UINT32 MERX_MTQC_VT_ENABLE = 0x2;
constexpr UINT32 MERX_RTTDCS = 0x04900;
constexpr UINT32 MERX_RTTDCS_ARBDIS = 0x40;
constexpr UINT32 MERX_TX_ARBITER_PRIORITY =
    0x1;  // arbitrate by priority (T311: MERX_TX_ARBITER_T311)
// T311's transmit arbiter control: bit 0 arbitrates by priority.
constexpr UINT32 MERX_TX_ARBITER_T311 = 0x07F40;
// The transmit packet buffer's control: bit 5 cleared by the switch to round
// robin when the buffer has eight FIFOs.
constexpr UINT32 MERX_TXPB_CONTROL = 0x0CD00;
constexpr UINT32 MERX_TXPB_CONTROL_ROUND_ROBIN_CLEARS = 0x20;
constexpr UINT32 MERX_MRQC_VMDQ = 0xA;
constexpr UINT32 MERX_VF_CONFIG_ADDRESS = 0x11088;
constexpr UINT32 MERX_VF_CONFIG_DATA = 0x1108C;
constexpr UINT32 MERX_VF_CONFIG_ACCESS = 0x80000000;
constexpr UINT32 MERX_VF_CONFIG_INDEX = 0x7FFF0000;  // from bit 16
constexpr UINT32 MERX_VF_CONFIG_COMMAND = 4;  // byte offset of the command dword
constexpr UINT32 MERX_PCI_COMMAND_BUS_MASTER = 0x4;

// ---------------------------------------------------------------------------
// EEPROM and flash.

// EEC (mvals entry 0): the SPI lines of the bit-banged EEPROM, the lines'
// request and grant, and what the NVM is.
constexpr UINT32 MERX_EEC_SK = 0x001;   // SPI clock
constexpr UINT32 MERX_EEC_CS = 0x002;   // chip select, 1 = deselected
constexpr UINT32 MERX_EEC_DI = 0x004;   // data towards the EEPROM
constexpr UINT32 MERX_EEC_DO = 0x008;   // data from the EEPROM
constexpr UINT32 MERX_EEC_FWE = 0x030;  // flash write enable: the two values below
constexpr UINT32 MERX_EEC_FWE_DIS = 0x010;
constexpr UINT32 MERX_EEC_FWE_EN = 0x020;
constexpr UINT32 MERX_EEC_REQ = 0x040;
constexpr UINT32 MERX_EEC_GNT = 0x080;
// The NVM is present: the SPI EEPROM up to T314, the flash from T315 on.
constexpr UINT32 MERX_EEC_PRES = 0x100;
constexpr UINT32 MERX_EEC_ADDR_SIZE = 0x400;  // 16-bit SPI addresses
constexpr UINT32 MERX_EEC_SIZE = 0x7800;      // size exponent n: 2^(n+6) words

// EEC's flash commit of the shadow RAM (T314): start, the active bank and
// done.
constexpr UINT32 MERX_EEC_FLUP = 0x00800000;
constexpr UINT32 MERX_EEC_SEC1VAL = 0x02000000;
constexpr UINT32 MERX_EEC_FLUDONE = 0x04000000;

// EERD and EEWR: (word << 2) | start, done in bit 1, data in bits 16-31.
constexpr UINT32 MERX_EERD = 0x10014;  // EEPROM read register
constexpr UINT32 MERX_EEWR = 0x10018;  // EEPROM write register
constexpr UINT32 MERX_EEPROM_RW_REG_START = 0x1;
constexpr UINT32 MERX_EEPROM_RW_REG_DONE = 0x2;
constexpr UINT32 MERX_EEPROM_RW_ADDR = 0x0000FFFC;
constexpr UINT32 MERX_EEPROM_RW_REG_DATA = 0xFFFF0000;
// The EEPROM read register reaches words below this offset.
constexpr UINT32 MERX_EERD_MAX_ADDR = 0x4000;

// FLA (mvals entry 1): the flash's serial lines, the lines' request and
// grant, and the T314's flash engine.
constexpr UINT32 MERX_FLA_SCK = 0x1;
constexpr UINT32 MERX_FLA_CS = 0x2;
constexpr UINT32 MERX_FLA_SI = 0x4;
constexpr UINT32 MERX_FLA_SO = 0x8;
constexpr UINT32 MERX_FLA_REQ = 0x10;
constexpr UINT32 MERX_FLA_GNT = 0x20;
constexpr UINT32 MERX_FLA_PROTECTED = 0x40;  // T315 family
constexpr UINT32 MERX_FLA_SECTOR = 0x1FF00000;
constexpr UINT32 MERX_FLA_SECTOR_ERASE = 0x20000000;
constexpr UINT32 MERX_FLA_BUSY = 0x40000000;
constexpr UINT32 MERX_FLA_DEVICE_ERASE = 0x80000000;

// The PHY-image reload's bit of mvals entry 3 (T314).
constexpr UINT32 MERX_FLA_PHY_RELOAD = 0x40;

// FLOP: the erase opcodes of the controller's flash engine.
constexpr UINT32 MERX_FLOP = 0x1013C;

// Where the flash window follows the register window in BAR 0: the T312's
// flash control register (window present in bits 8-10 and 13, its size
// field in bits 8-10, the whole window in bit 13) and the T315's BAR control
// register (bits 2, 6-8; size in bits 6-8, whole window in bit 2).
constexpr UINT32 MERX_FLASH_WINDOW_T312 = 0x110F4;
constexpr UINT32 MERX_FLASH_WINDOW_T312_PRESENT = 0x2700;
constexpr UINT32 MERX_FLASH_WINDOW_T312_SIZE = 0x700;
constexpr UINT32 MERX_FLASH_WINDOW_T312_WHOLE = 0x2000;
constexpr UINT32 MERX_BARCTRL_T315 = 0x11048;
constexpr UINT32 MERX_BARCTRL_T315_PRESENT = 0x1C4;
constexpr UINT32 MERX_BARCTRL_T315_SIZE = 0x1C0;
constexpr UINT32 MERX_BARCTRL_T315_WHOLE = 0x4;

// ---------------------------------------------------------------------------
// Semaphores and firmware.

// Software semaphore register (mvals entry 5).
constexpr UINT32 MERX_SWSM_SMBI = 0x1;
constexpr UINT32 MERX_SWSM_SWESMBI = 0x2;

// The SW_FW_SYNC register of the generic functions, and its resources:
// software bits; the firmware's are five places higher.
constexpr UINT32 MERX_SW_FW_SYNC = 0x10160;
constexpr UINT32 MERX_GSSR_EEP_SM = 0x1;
constexpr UINT32 MERX_GSSR_PHY0_SM = 0x2;
constexpr UINT32 MERX_GSSR_PHY1_SM = 0x4;
constexpr UINT32 MERX_GSSR_MAC_CSR_SM = 0x8;   // link and analog registers
constexpr UINT32 MERX_GSSR_SW_MNG_SM = 0x400;  // the host interface
constexpr UINT32 MERX_GSSR_FW_SHIFT = 5;
// The T314 scheme's further bits (register from mvals entry 6): the
// hardware's flash-busy bit, the I2C buses of ports 0 and 1 (software's;
// the firmware's two places higher) and REGSMP, the register semaphore.
constexpr UINT32 MERX_GSSR_NVM_PHY_MASK = 0xF;
constexpr UINT32 MERX_GSSR_FLASH_SM = 0x10;
constexpr UINT32 MERX_GSSR_I2C_MASK = 0x1800;
// The PHYs and the I2C buses together: the shared retimer bus of the T315
// system-on-chip boards.
constexpr UINT32 MERX_GSSR_SHARED_I2C_SM = 0x1806;
constexpr UINT32 MERX_GSSR_I2C_FW_SHIFT = 2;
constexpr UINT32 MERX_GSSR_RELEASE_MASK = 0x1C0F;
constexpr UINT32 MERX_GSSR_REGSMP = 0x80000000;
// T315: a flash module update is in progress.
constexpr UINT32 MERX_GSSR_UPDATE_IN_PROGRESS = 0x200;

// FWSM (mvals entry 7): a thermal sensor (T314), the firmware's mode and
// whether it is valid.
constexpr UINT32 MERX_FWSM_TS_ENABLED = 0x1;
constexpr UINT32 MERX_FWSM_MODE_MASK = 0xE;
constexpr UINT32 MERX_FWSM_FW_MODE_PT = 0x8;  // pass-through mode 4 in bits 1-3
constexpr UINT32 MERX_FWSM_FW_VALID = 0x8000;
// The firmware's reset count (T315 system-on-chip variants): 1 after the
// NVM autoload.
constexpr UINT32 MERX_FWRESETCNT = 0x15F40;

// FACTPS (mvals entry 4).
constexpr UINT32 MERX_FACTPS_MNGCG = 0x20000000;
constexpr UINT32 MERX_FACTPS_LFS = 0x40000000;  // the port's function number is swapped

// The host interface: the management buffer, its control register and the
// register whose bit 9 the host sets before each command.
constexpr UINT32 MERX_HI_BUFFER = 0x15800;
constexpr UINT32 MERX_HI_BUFFER_BYTES = 1792;
constexpr UINT32 MERX_HI_REPLY_LENGTH = 0x0000FF00;  // bytes after the reply's header word
constexpr UINT32 MERX_HI_REPLY_STATUS = 0x00FF0000;  // of the reply's header word
constexpr UINT32 MERX_HICR = 0x15F00;
constexpr UINT32 MERX_HICR_EN = 0x1;
constexpr UINT32 MERX_HICR_C = 0x2;   // command; cleared by the firmware when done
constexpr UINT32 MERX_HICR_SV = 0x4;  // status valid
constexpr UINT32 MERX_HI_NOTICE = 0x15F0C;
constexpr UINT32 MERX_HI_NOTICE_COMMAND = 0x200;
// Where the firmware leaves the words of a shadow-RAM read (T315).
constexpr UINT32 MERX_HI_DATA = 0x1580C;

// ---------------------------------------------------------------------------
// Receive, transmit and queues.

constexpr UINT32 MERX_RXCTRL = 0x03000;
constexpr UINT32 MERX_RXCTRL_RXEN = 0x1;
constexpr UINT32 MERX_RDRXCTL = 0x02F08;  // receive DMA control
constexpr UINT32 MERX_RTRUP2TC = 0x03020;
// RTRUP2TC: the traffic class of each user priority, a row of 3-bit fields
// from priority 0 in bits 0-2.
constexpr UINT32 MERX_RTRUP2TC_UP = 0x7;
constexpr UINT32 MERX_RTTDQSEL = 0x04904;
constexpr UINT32 MERX_RTTBCNRC = 0x04984;
constexpr UINT32 MERX_HLREG0 = 0x04240;
constexpr UINT32 MERX_HLREG0_JUMBOEN = 0x4;    // frames up to MHADD's size
constexpr UINT32 MERX_HLREG0_TXPADEN = 0x400;  // short frames padded
constexpr UINT32 MERX_HLREG0_LPBK = 0x8000;
constexpr UINT32 MERX_HLREG0_TXCRCEN = 0x1;  // transmit checksums (and FCoE CRC)
constexpr UINT32 MERX_HLREG0_RXCRCSTRP = 0x2;
constexpr UINT32 MERX_HLREG0_TSO = 0x401;  // segmentation with padding and checksums
// The largest frame the MAC takes, in bits 16-31.
constexpr UINT32 MERX_MHADD = 0x04268;
constexpr UINT32 MERX_MHADD_MFS = 0xFFFF0000;
// Transmit DMA control (not on T311).
constexpr UINT32 MERX_DMATXCTL = 0x04A80;
constexpr UINT32 MERX_DMATXCTL_TE = 0x1;   // transmit enable
constexpr UINT32 MERX_DMATXCTL_GDV = 0x8;  // double VLAN tagging
// T311: the pool (MAC-address) classification of received frames, its enable
// in bit 0 and its filter in bits 0-1 (MERX_RXDMACTL_POOLS_T311 takes it).
constexpr UINT32 MERX_VMD_CTL = 0x0581C;
constexpr UINT32 MERX_VMD_CTL_VMDQ_EN = 0x1;
constexpr UINT32 MERX_VMD_CTL_VMDQ_FILTER = 0x3;
// Receive DMA control: T311's pools in bit 5; the RSC bit a switch clears;
// a VF's receive default in bit 12, left alone while bit 16 is set; the
// malicious-driver detection enables (T315).
constexpr UINT32 MERX_RXDMACTL = 0x02F00;
constexpr UINT32 MERX_RXDMACTL_POOLS_T311 = 0x20;
constexpr UINT32 MERX_RXDMACTL_RSC_CLEARED = 0x80;
constexpr UINT32 MERX_RXDMACTL_VF_DEFAULT = 0x1000;  // bit 12
constexpr UINT32 MERX_RXDMACTL_VF_KEPT = 0x10000;    // bit 16
constexpr UINT32 MERX_RXDMACTL_MDP_EN = 0x30000000;  // bits 28-29
// Per-pool receive options of pool q: accept untagged frames, broadcast and
// multicast.
constexpr UINT32 MERX_VMOLR(UINT32 pool) { return 0x0F000 + 4 * pool; }
constexpr UINT32 MERX_VMOLR_AUPE = 0x01000000;
constexpr UINT32 MERX_VMOLR_BAM = 0x08000000;
constexpr UINT32 MERX_VMOLR_MPE = 0x10000000;
constexpr UINT32 MERX_RAL0 = 0x05400;
constexpr UINT32 MERX_RAH0 = 0x05404;
constexpr UINT32 MERX_RAH_AV = 0x80000000;  // the receive address is enabled
constexpr UINT32 MERX_MANC = 0x05820;
constexpr UINT32 MERX_MANC_RCV_TCO_EN = 0x20000;
constexpr UINT32 MERX_PFDTXGSWC = 0x08220;
constexpr UINT32 MERX_PFDTXGSWC_VT_LBEN = 0x1;
constexpr UINT32 MERX_SECRXCTRL = 0x08D00;
constexpr UINT32 MERX_SECRXCTRL_RX_DIS = 0x2;
constexpr UINT32 MERX_SECRXSTAT = 0x08D04;
constexpr UINT32 MERX_SECRXSTAT_SECRX_RDY = 0x1;

// Per-queue registers. Transmit queue q's block is at 0x6000 + 0x40·q;
// receive queue q's at 0x1000 + 0x40·q, from queue 64 on at 0xD000 +
// 0x40·(q − 64).
constexpr UINT32 MERX_TX_QUEUE_BLOCK(UINT32 queue) { return 0x06000 + 0x40 * queue; }
constexpr UINT32 MERX_RX_QUEUE_BLOCK(UINT32 queue) {
  return queue < 64 ? 0x01000 + 0x40 * queue : 0x0C000 + 0x40 * queue;
}
// Ring base (low and high half), ring length in bytes, head and tail.
constexpr UINT32 MERX_TDBAL(UINT32 queue) { return MERX_TX_QUEUE_BLOCK(queue) + 0x00; }
constexpr UINT32 MERX_TDBAH(UINT32 queue) { return MERX_TX_QUEUE_BLOCK(queue) + 0x04; }
constexpr UINT32 MERX_TDLEN(UINT32 queue) { return MERX_TX_QUEUE_BLOCK(queue) + 0x08; }
constexpr UINT32 MERX_TDH(UINT32 queue) { return MERX_TX_QUEUE_BLOCK(queue) + 0x10; }
constexpr UINT32 MERX_TDT(UINT32 queue) { return MERX_TX_QUEUE_BLOCK(queue) + 0x18; }
constexpr UINT32 MERX_TXDCTL(UINT32 queue) { return MERX_TX_QUEUE_BLOCK(queue) + 0x28; }
// The head write-back address: bit 0 of the low half enables it.
constexpr UINT32 MERX_TDWBAL(UINT32 queue) { return MERX_TX_QUEUE_BLOCK(queue) + 0x38; }
constexpr UINT32 MERX_TDWBAH(UINT32 queue) { return MERX_TX_QUEUE_BLOCK(queue) + 0x3C; }
constexpr UINT32 MERX_TDWBAL_HEAD_WB_EN = 0x1;
constexpr UINT32 MERX_RDBAL(UINT32 queue) { return MERX_RX_QUEUE_BLOCK(queue) + 0x00; }
constexpr UINT32 MERX_RDBAH(UINT32 queue) { return MERX_RX_QUEUE_BLOCK(queue) + 0x04; }
constexpr UINT32 MERX_RDLEN(UINT32 queue) { return MERX_RX_QUEUE_BLOCK(queue) + 0x08; }
constexpr UINT32 MERX_RDH(UINT32 queue) { return MERX_RX_QUEUE_BLOCK(queue) + 0x10; }
constexpr UINT32 MERX_RDT(UINT32 queue) { return MERX_RX_QUEUE_BLOCK(queue) + 0x18; }
constexpr UINT32 MERX_RXDCTL(UINT32 queue) { return MERX_RX_QUEUE_BLOCK(queue) + 0x28; }
// Receive buffer control: the first 16 queues' sit apart from their blocks.
constexpr UINT32 MERX_SRRCTL(UINT32 queue) {
  return queue < 16 ? 0x02100 + 4 * queue : MERX_RX_QUEUE_BLOCK(queue) + 0x14;
}
constexpr UINT32 MERX_SRRCTL_BSIZEPKT = 0x0000003F;  // packet buffer size in KiB
constexpr UINT32 MERX_SRRCTL_BSIZEHDR = 0x00003F00;  // header buffer size
constexpr UINT32 MERX_SRRCTL_DESCTYPE = 0x06000000;  // descriptor format: 1 advanced
constexpr UINT32 MERX_TXDCTL_ENABLE = 0x2000000;
constexpr UINT32 MERX_DCA_TXCTRL(UINT32 queue) { return 0x0600C + 0x40 * queue; }
constexpr UINT32 MERX_DCA_RXCTRL(UINT32 queue) {
  if (queue < 16) return 0x02200 + 4 * queue;
  return queue < 64 ? 0x0100C + 0x40 * queue : 0x0C00C + 0x40 * queue;
}
constexpr UINT32 MERX_TXDCTL_SWFLSH = 0x4000000;
constexpr UINT32 MERX_RXDCTL_ENABLE = 0x2000000;
constexpr UINT32 MERX_RXDCTL_SWFLSH = 0x4000000;
constexpr UINT32 MERX_RXDCTL_VLAN_STRIP = 0x40000000;  // strip the VLAN tag (not on T311)
constexpr UINT32 MERX_DCA_TXCTRL_DESC_WRO_EN = 0x800;
constexpr UINT32 MERX_DCA_RXCTRL_DATA_WRO_EN = 0x2000;
constexpr UINT32 MERX_DCA_RXCTRL_HEAD_WRO_EN = 0x8000;

// Packet buffers; i is the buffer number. The size is in KiB in bits 10-19.
constexpr UINT32 MERX_PACKET_BUFFERS = 8;
constexpr UINT32 MERX_RXPBSIZE(UINT32 i) { return 0x3C00 + 4 * i; }
// The packet buffers' ECC control: while one holds 1, the diagnostic reads
// of its buffer give 0.
constexpr UINT32 MERX_RXPB_ECC = 0x3F70;
constexpr UINT32 MERX_TXPB_ECC = 0xCF70;
constexpr UINT32 MERX_TXPBSIZE(UINT32 i) { return 0xCC00 + 4 * i; }
constexpr UINT32 MERX_PBSIZE_SIZE = 0x000FFC00;
constexpr UINT32 MERX_TXPBTHRESH(UINT32 i) { return 0x4950 + 4 * i; }
// The T314's receive packet buffer 0 after a reset (384 KB).
constexpr UINT32 MERX_RXPBSIZE_T314 = 0x60000;
// What a class without flow control keeps free of its receive buffer.
constexpr UINT32 MERX_RXPBSIZE_RESERVE = 0x6000;
constexpr UINT32 MERX_TX_PB_TOTAL = 0x28000;  // bytes of transmit packet buffer
constexpr UINT32 MERX_TX_PB_THRESH_HEADROOM_KB = 10;

// The packet FIFOs, for diagnostics: a FIFO's access register takes the line
// address with a read or write strobe; the line's data registers start
// MERX_FIFO_DATA above it.
constexpr UINT32 MERX_RX_FIFO_ACCESS = 0x03600;
constexpr UINT32 MERX_TX_FIFO_ACCESS = 0x0C600;
constexpr UINT32 MERX_FIFO_DATA = 0x10;
constexpr UINT32 MERX_FIFO_LINE = 0x7FFF0;
constexpr UINT32 MERX_FIFO_READ = 0x40000000;
constexpr UINT32 MERX_FIFO_WRITE = 0x80000000;
// T311's descriptor caches: a page register (MERX_RDRXCTL on the receive
// side) selects the four dwords its data registers show, busy while it
// loads them; the bits each page register keeps.
constexpr UINT32 MERX_RX_CACHE_DATA_T311 = 0x02F10;
constexpr UINT32 MERX_TX_CACHE_PAGE_T311 = 0x07F08;
constexpr UINT32 MERX_TX_CACHE_DATA_T311 = 0x07F10;
constexpr UINT32 MERX_CACHE_PAGE_T311 = 0x007FF800;  // bits 11-22
constexpr UINT32 MERX_CACHE_PAGE_BUSY_T311 = 0x800000;
constexpr UINT32 MERX_RX_CACHE_PAGE_KEPT_T311 = 0xFF8007FF;
constexpr UINT32 MERX_TX_CACHE_PAGE_KEPT_T311 = 0xFFC007FF;
// T312's transmit descriptor cache: the line number, with bit 31 once the
// line's dwords are in its data registers.
constexpr UINT32 MERX_TX_CACHE_LINE = 0x082CC;
constexpr UINT32 MERX_TX_CACHE_READY = 0x80000000;
constexpr UINT32 MERX_TX_CACHE_DATA = 0x082B0;
// T312's receive-DMA memories: the command (memory type and entry within
// the line from bit 9, line below) and the dword it reads.
constexpr UINT32 MERX_RX_DMA_MEMORY_COMMAND = 0x02F30;
constexpr UINT32 MERX_RX_DMA_MEMORY_ENTRY = 0xFFFFFE00;
constexpr UINT32 MERX_RX_DMA_MEMORY_DATA = 0x02F34;

// ---------------------------------------------------------------------------
// Receive filters: receive addresses and their pools, the multicast table,
// the VLAN filter table and pool filters, the unicast hash table and the
// virtual functions' anti-spoofing bits.

// Receive address entry i: address bytes 0-3 in the low register (byte 0
// lowest), bytes 4-5 in bits 0-15 of the high one; the first 16 entries sit
// apart from the others.
constexpr UINT32 MERX_RAL(UINT32 i) { return i <= 15 ? 0x05400 + 8 * i : 0x0A200 + 8 * i; }
constexpr UINT32 MERX_RAH(UINT32 i) { return MERX_RAL(i) + 4; }
constexpr UINT32 MERX_RAH_ADDR = 0x0000FFFF;
constexpr UINT32 MERX_RAH_KEPT = 0x7FFF0000;  // bits 16-30, kept as found
// The pools of receive address entry i: pools 0-31, then 32-63.
constexpr UINT32 MERX_MPSAR_LO(UINT32 i) { return 0x0A600 + 8 * i; }
constexpr UINT32 MERX_MPSAR_HI(UINT32 i) { return 0x0A604 + 8 * i; }
// clear_qpart's pool that stands for every pool.
constexpr UINT32 MERX_CLEAR_VMDQ_ALL = 0xFFFFFFFF;

// Receive filter control.
constexpr UINT32 MERX_FCTRL = 0x05080;
constexpr UINT32 MERX_FCTRL_SBP = 0x002;  // store bad packets
constexpr UINT32 MERX_FCTRL_MPE = 0x100;  // multicast promiscuous
constexpr UINT32 MERX_FCTRL_UPE = 0x200;  // unicast promiscuous
constexpr UINT32 MERX_FCTRL_BAM = 0x400;  // broadcast accepted
constexpr UINT32 MERX_MCSTCTRL = 0x05090;
constexpr UINT32 MERX_MCSTCTRL_MO = 0x3;   // filter type: which address bits index the table
constexpr UINT32 MERX_MCSTCTRL_MFE = 0x4;  // the multicast table is in use
constexpr UINT32 MERX_VT_CTL = 0x051B0;
constexpr UINT32 MERX_VT_CTL_VT_ENABLE = 0x1;  // pools are enabled

// VLAN control: the VLAN EtherType in bits 0-15, filtering in bit 30 (and on
// T311 bit 31 with it); what an enable keeps and sets, what a disable keeps.
constexpr UINT32 MERX_VLAN_CONTROL = 0x05088;
constexpr UINT32 MERX_VLAN_CONTROL_KEPT = 0x9FFF0000;
constexpr UINT32 MERX_VLAN_CONTROL_FILTER_ON = 0x40008100;
constexpr UINT32 MERX_VLAN_CONTROL_FILTER_OFF_KEPT = 0x9FFFFFFF;
constexpr UINT32 MERX_VLAN_CONTROL_FILTER_T311 = 0x80000000;
constexpr UINT32 MERX_VLAN_CONTROL_FILTER_OFF_KEPT_T311 = 0x1FFFFFFF;

// The 4,096-bit multicast table, word i.
constexpr UINT32 MERX_MTA(UINT32 i) { return 0x05200 + 4 * i; }
// A multicast address's 12-bit hash vector: the table register in bits 5-11,
// the register's bit in bits 0-4.
constexpr UINT32 MERX_MTA_VECTOR = 0xFFF;
constexpr UINT32 MERX_MTA_VECTOR_REGISTER = 0xFE0;
constexpr UINT32 MERX_MTA_VECTOR_BIT = 0x1F;
// The VLAN filter table, word i: VLAN v is bit v % 32 of word v / 32.
constexpr UINT32 MERX_VFTA(UINT32 i) { return 0x0A000 + 4 * i; }
// VLAN pool filter k: the VLAN and its valid bit; its pool bitmap words
// 2k (pools 0-31) and 2k + 1 (pools 32-63).
constexpr UINT32 MERX_VLVF(UINT32 k) { return 0x0F100 + 4 * k; }
constexpr UINT32 MERX_VLVFB(UINT32 i) { return 0x0F200 + 4 * i; }
constexpr UINT32 MERX_VLVF_ENTRIES = 64;
constexpr UINT32 MERX_VLVF_VIEN = 0x80000000;
constexpr UINT32 MERX_VLAN_MAX = 4095;
constexpr UINT32 MERX_POOLS = 64;
// The unicast hash table, word i.
constexpr UINT32 MERX_UTA(UINT32 i) { return 0x0F400 + 4 * i; }
constexpr UINT32 MERX_UTA_ENTRIES = 128;
// Anti-spoofing of virtual functions 8i to 8i + 7: a bit each in the MAC
// field and in the VLAN field.
constexpr UINT32 MERX_PFVFSPOOF(UINT32 i) { return 0x08200 + 4 * i; }
constexpr UINT32 MERX_PFVFSPOOF_MAC = 0x00FF;
constexpr UINT32 MERX_PFVFSPOOF_VLAN = 0xFF00;
constexpr UINT32 MERX_PFVFSPOOF_ETHERTYPE = 0xFF0000;  // T315

// Pools 32i to 32i + 31 may receive, may transmit (i 0-1).
constexpr UINT32 MERX_POOL_RX_ENABLE(UINT32 i) { return 0x051E0 + 4 * i; }
constexpr UINT32 MERX_POOL_TX_ENABLE(UINT32 i) { return 0x08110 + 4 * i; }

// Source-address pruning of pools 0-31 and 32-63 (T315).
constexpr UINT32 MERX_PFFLPL = 0x050B0;
constexpr UINT32 MERX_PFFLPH = 0x050B4;

// Malicious-driver detection (T315): the receive-queue mode that gives the
// queues per pool, the wrong-queue bits of queues 32i to 32i + 31 (cleared
// by writing ones), and the detection enables in the transmit and receive
// DMA control registers.
constexpr UINT32 MERX_MRQC = 0x05818;
constexpr UINT32 MERX_MRQC_MRQE = 0xF;
constexpr UINT32 MERX_MRQC_VMDQ_EN = 0x8;  // pools without RSS queues of their own
constexpr UINT32 MERX_WQBR_TX(UINT32 i) { return 0x08130 + 4 * i; }
constexpr UINT32 MERX_WQBR_RX(UINT32 i) { return 0x02FB0 + 4 * i; }
constexpr UINT32 MERX_WQBR_REGISTERS = 4;
constexpr UINT32 MERX_DMATXCTL_MDP_EN = 0x60;  // bits 5-6

// DMA coalescing (T315): its control register and each class's threshold.
constexpr UINT32 MERX_DMACR = 0x02400;
constexpr UINT32 MERX_DMACR_DMACWT_MASK = 0x0000FFFF;
constexpr UINT32 MERX_DMACR_FCOE_MASK = 0x00FF0000;
constexpr UINT32 MERX_DMACR_KEPT = 0xFF000000;  // bits 24-31 as found
constexpr UINT32 MERX_DMACR_DMAC_EN = 0x80000000;
constexpr UINT32 MERX_DMACR_ENABLE = 0x90000000;  // bits 28 and 31
constexpr UINT32 MERX_DMCTH(UINT32 i) { return 0x03300 + 4 * i; }
constexpr UINT32 MERX_DMCTH_DMACRXT_MASK = 0x1FF;
// MHADD's largest frame in KB.
constexpr UINT32 MERX_MHADD_MFS_KB = 0xFC000000;

// ---------------------------------------------------------------------------
// Descriptors: 16 bytes in host memory, little-endian; dword n is bytes 4n
// to 4n + 3.

// Transmit, dword 2: the length, an advanced descriptor's kind and the
// command byte.
constexpr UINT32 MERX_TXD_LENGTH = 0x0000FFFF;
constexpr UINT32 MERX_TXD_DTYP = 0x00F00000;  // advanced: 3 data, 2 context
constexpr UINT32 MERX_TXD_DTYP_CONTEXT = 2;
constexpr UINT32 MERX_TXD_KIND = 0x20F00000;  // the advanced bit with the type
constexpr UINT32 MERX_TXD_ADV_CONTEXT = 0x20200000;
constexpr UINT32 MERX_TXD_ADV_DATA = 0x20300000;
constexpr UINT32 MERX_TXD_CMD_EOP = 0x01000000;  // the descriptor ends the packet
constexpr UINT32 MERX_TXD_CMD_VLE = 0x40000000;  // legacy: insert dword 3's VLAN tag
// The command byte of a data descriptor that does not end its packet
// (0x02 and 0x08 always set), legacy and advanced (with its data type).
constexpr UINT32 MERX_TXD_LEGACY_DATA = 0x0A000000;
constexpr UINT32 MERX_TXD_ADV_DATA_COMMAND = 0x2A300000;
// Transmit, dword 3: the status (bit 0 done), the VLAN tag to insert
// (legacy), the payload length (advanced).
constexpr UINT32 MERX_TXD_STAT_DD = 0x1;
constexpr UINT32 MERX_TXD_LEGACY_STATUS = 0x000000FF;
constexpr UINT32 MERX_TXD_ADV_STATUS = 0x0000000F;
constexpr UINT32 MERX_TXD_VLAN = 0xFFFF0000;
constexpr UINT32 MERX_TXD_PAYLEN = 0xFFFFC000;

// Receive, as written back. Legacy: the length in dword 2; status, errors and
// VLAN tag in dword 3. Advanced: status and errors in dword 2; length and
// VLAN tag in dword 3; the RSS type and packet type in dword 0.
constexpr UINT32 MERX_RXD_LENGTH = 0x0000FFFF;
constexpr UINT32 MERX_RXD_STAT_DD = 0x1;
constexpr UINT32 MERX_RXD_STAT_EOP = 0x2;
constexpr UINT32 MERX_RXD_STAT_VP = 0x8;  // legacy: a VLAN tag was stripped
constexpr UINT32 MERX_RXD_LEGACY_ERRORS = 0x0000FF00;
constexpr UINT32 MERX_RXD_VLAN = 0xFFFF0000;
constexpr UINT32 MERX_RXD_ADV_ERRORS = 0xFF000000;
// The CRC error bit: bit 8 of the legacy dword 3, bit 24 of the advanced
// dword 2.
constexpr UINT32 MERX_RXD_ERR_CE = 1u << 8;
constexpr UINT32 MERX_RXDADV_ERR_CE = 1u << 24;
constexpr UINT32 MERX_RXD_ADV_PKTTYPE = 0x00000070;
constexpr UINT32 MERX_RXD_ADV_PKTTYPE_VALID = 0x00008000;

// Advanced transmit offloads. The context descriptor: dword 0 the IP header
// length (bits 0-8) and MAC header length (bits 9-15); dword 1 the IPsec SA
// index, outer IP and tunnel lengths; dword 2 the ESP trailer length and the
// packet's kinds; dword 3 the layer-4 header length and the MSS.
constexpr UINT32 MERX_TXCTX_IPLEN = 0x000001FF;
constexpr UINT32 MERX_TXCTX_MACLEN = 0x0000FE00;
constexpr UINT32 MERX_TXCTX_SA_INDEX = 0x000000FF;
constexpr UINT32 MERX_TXCTX_OUTER_IPLEN = 0x00FF0000;
constexpr UINT32 MERX_TXCTX_TUNNELLEN = 0xFF000000;
constexpr UINT32 MERX_TXCTX_ESP_TRAILER = 0x000000FF;
constexpr UINT32 MERX_TXCTX_IPV4 = 0x00000400;
constexpr UINT32 MERX_TXCTX_L4T_TCP = 0x00000800;
constexpr UINT32 MERX_TXCTX_L4T_OTHER = 0x00001000;  // SCTP
constexpr UINT32 MERX_TXCTX_IPSEC_ESP = 0x00002000;
constexpr UINT32 MERX_TXCTX_IPSEC_ENCRYPT = 0x00004000;
constexpr UINT32 MERX_TXCTX_FCOE = 0x00008000;
constexpr UINT32 MERX_TXCTX_L4LEN = 0x0000FF00;
constexpr UINT32 MERX_TXCTX_MSS = 0xFFFF0000;
// FCoE's fixed context fields: dword 1 and dword 0 (the frame's header
// length goes into dword 0's low bits).
constexpr UINT32 MERX_TXCTX_FCOE_DWORD1 = 0x00005400;
constexpr UINT32 MERX_TXCTX_FCOE_DWORD0 = 0x00003800;
// The data descriptor: dword 2 commands, dword 3 options.
constexpr UINT32 MERX_TXD_CMD_IFCS = 0x02000000;  // checksum insertion
constexpr UINT32 MERX_TXD_CMD_TSE = 0x80000000;   // segmentation
constexpr UINT32 MERX_TXD_CMD_MACSEC = 0x00040000;
constexpr UINT32 MERX_TXD_CMD_TSTAMP = 0x00080000;
constexpr UINT32 MERX_TXD_FCOE_COMMAND = 0x23300000;
constexpr UINT32 MERX_TXD_POPTS_CC = 0x00000080;  // CM tag, FCoE
constexpr UINT32 MERX_TXD_POPTS_IXSM = 0x00000100;
constexpr UINT32 MERX_TXD_POPTS_TXSM = 0x00000200;
constexpr UINT32 MERX_TXD_POPTS_IPSEC = 0x00000400;
// Tunnel commands of the outer checksums: inner IPv4 (GRE) or not, on the
// T315EM_a and on the other generations.
constexpr UINT32 MERX_TXD_TUNNEL_GRE_T315EM_A = 0x04010000;
constexpr UINT32 MERX_TXD_TUNNEL_T315EM_A = 0x04000000;
constexpr UINT32 MERX_TXD_TUNNEL_GRE = 0x00030000;
constexpr UINT32 MERX_TXD_TUNNEL = 0x00020000;

// Receive-side coalescing (T312 and later): what its switch sets besides
// HLREG0's CRC strip and queue 0's advanced format.
constexpr UINT32 MERX_RSC_INT_CONTROL = 0x00900;
constexpr UINT32 MERX_RSC_INT_CONTROL_ON = 0x80;
constexpr UINT32 MERX_RSCCTL0 = 0x0102C;  // receive queue 0
constexpr UINT32 MERX_RSCCTL_ENABLE = 0x1;
constexpr UINT32 MERX_RSC_DBU = 0x12000;
constexpr UINT32 MERX_RSC_DBU_ON = 0x1;
constexpr UINT32 MERX_RSC_DBU_CLEARED = 0x2;
constexpr UINT32 MERX_SRRCTL_ADVANCED_ONE_BUFFER = 0x02000000;
// Per-pool receive type of pool i: the RSC header types, and the RSS queues
// of the pool in bits 29-31.
constexpr UINT32 MERX_PSRTYPE(UINT32 i) { return i < 16 ? 0x05480 + 4 * i : 0x0EA00 + 4 * i; }
constexpr UINT32 MERX_PSRTYPE_RSC = 0x110;
constexpr UINT32 MERX_PSRTYPE_RSS_QUEUES = 0xE0000000;

// Advanced receive offload status: dword 0 the RSS type (bits 0-3) and the
// IPsec packet types (AH, ESP); dword 2 the security engine's status bit and
// its two error bits.
constexpr UINT32 MERX_RXD_ADV_RSSTYPE = 0x0000000F;
constexpr UINT32 MERX_RX_FLAGS_RSSTYPE = 0x07800000;  // where the receive flags carry it
constexpr UINT32 MERX_RXD_ADV_PKTTYPE_IPSEC = 0x00003000;
constexpr UINT32 MERX_RXD_STAT_SECP = 0x00020000;
constexpr UINT32 MERX_RXD_ERR_SEC_AUTH = 0x08000000;   // bit 27
constexpr UINT32 MERX_RXD_ERR_SEC_OTHER = 0x10000000;  // bit 28

// ---------------------------------------------------------------------------
// The PF/VF mailboxes. The physical function's side, for virtual function n
// (0-63): its mailbox control, the 16-dword message buffer, the request and
// acknowledge causes of 16 VFs per register (written back to clear), and
// the function-level reset events of 32 VFs per register, read where the
// generation keeps them and cleared by writing them to MERX_VFLREC.
constexpr UINT32 MERX_PFMAILBOX(UINT32 vf) { return 0x04B00 + 4 * vf; }
constexpr UINT32 MERX_PFMBMEM(UINT32 vf) { return 0x13000 + 0x40 * vf; }
constexpr UINT32 MERX_PFMBICR(UINT32 index) { return 0x00710 + 4 * index; }
constexpr UINT32 MERX_VFLRE(UINT32 index) { return index == 0 ? 0x00600 : 0x001C0; }  // T312
constexpr UINT32 MERX_VFLREC(UINT32 index) { return 0x00700 + 4 * index; }
constexpr UINT32 MERX_PFMAILBOX_STS = 0x1;      // message sent to the VF
constexpr UINT32 MERX_PFMAILBOX_ACK = 0x2;      // the VF's message acknowledged
constexpr UINT32 MERX_PFMAILBOX_PFU = 0x8;      // the PF holds the buffer
constexpr UINT32 MERX_PFMBICR_VFREQ = 0x1;      // VF (n mod 16) has sent a message
constexpr UINT32 MERX_PFMBICR_VFACK = 0x10000;  // VF (n mod 16) has acknowledged
constexpr UINT32 MERX_PFMBICR_VFS_PER_REG = 16;
constexpr UINT32 MERX_VFLRE_VFS_PER_REG = 32;

// A virtual function's own register space, as its driver sees it.
constexpr UINT32 MERX_VFCTRL = 0x00000;
constexpr UINT32 MERX_VFCTRL_RST = 0x4000000;
constexpr UINT32 MERX_VFSTATUS = 0x00008;
constexpr UINT32 MERX_VFLINKS = 0x00010;
constexpr UINT32 MERX_VFEICR = 0x00100;
constexpr UINT32 MERX_VFEIMC = 0x0010C;
constexpr UINT32 MERX_VFEIMC_ALL = 0x7;
constexpr UINT32 MERX_VFMBMEM = 0x00200;
constexpr UINT32 MERX_VFMAILBOX = 0x002FC;
constexpr UINT32 MERX_VFPSRTYPE = 0x00300;
constexpr UINT32 MERX_VFMAILBOX_REQ = 0x1;        // message sent to the PF
constexpr UINT32 MERX_VFMAILBOX_ACK = 0x2;        // the PF's message acknowledged
constexpr UINT32 MERX_VFMAILBOX_VFU = 0x4;        // the VF holds the buffer
constexpr UINT32 MERX_VFMAILBOX_PFSTS = 0x10;     // the PF has sent a message
constexpr UINT32 MERX_VFMAILBOX_PFACK = 0x20;     // the PF has acknowledged
constexpr UINT32 MERX_VFMAILBOX_RSTI = 0x40;      // a PF reset is in progress
constexpr UINT32 MERX_VFMAILBOX_RSTD = 0x80;      // a PF reset is done
constexpr UINT32 MERX_VFMAILBOX_R2C_BITS = 0xB0;  // the bits that clear when read
// A virtual function's queue i (0-3): receive and transmit blocks 0x40 apart.
constexpr UINT32 MERX_VFRX(UINT32 queue, UINT32 reg) { return 0x01000 + 0x40 * queue + reg; }
constexpr UINT32 MERX_VFTX(UINT32 queue, UINT32 reg) { return 0x02000 + 0x40 * queue + reg; }
constexpr UINT32 MERX_VF_DCA_CTRL = 0x0C;
constexpr UINT32 MERX_VF_HEAD = 0x10;
constexpr UINT32 MERX_VF_SRRCTL = 0x14;  // receive buffer control
constexpr UINT32 MERX_VF_TAIL = 0x18;
constexpr UINT32 MERX_VF_DESC_CTRL = 0x28;
constexpr UINT32 MERX_VF_TDWBAL = 0x38;  // transmit head write-back address
constexpr UINT32 MERX_VF_TDWBAH = 0x3C;
// What a reset leaves in a VF queue's receive buffer control and in its
// receive and transmit DCA controls.
constexpr UINT32 MERX_VF_SRRCTL_RESET = 0x402;
// The bits of a VF queue's receive buffer control that its receive defaults
// write (bits 0-5, 8-13 and 22-26); the others are kept.
constexpr UINT32 MERX_VF_SRRCTL_DEFAULTS = 0x07C03F3F;
constexpr UINT32 MERX_VF_RX_DCA_CTRL_RESET = 0xA200;
constexpr UINT32 MERX_VF_TX_DCA_CTRL_RESET = 0x2A00;
constexpr UINT32 MERX_VF_QUEUES = 4;
// With virtual functions on, a port's 128 queues are 32 pools of four. Pool
// 0 is the physical function's own (its queues 0-3 and receive address 0);
// virtual function n has pool n + 1, so that no two functions share one.
constexpr UINT32 MERX_SRIOV_POOLS = 32;
constexpr UINT32 MERX_SRIOV_VFS = MERX_SRIOV_POOLS - 1;
constexpr UINT32 MERX_VF_POOL(UINT32 vf) { return vf + 1; }
// A virtual function's counters of its pool's good traffic (32 bits, they
// wrap): received packets, octets and multicast packets, transmitted
// packets and octets.
constexpr UINT32 MERX_VFGPRC = 0x0101C;
constexpr UINT32 MERX_VFGORC_LSB = 0x01020;
constexpr UINT32 MERX_VFMPRC = 0x01034;
constexpr UINT32 MERX_VFGPTC = 0x0201C;
constexpr UINT32 MERX_VFGOTC_LSB = 0x02020;

// ---------------------------------------------------------------------------
// Statistics registers: they clear when read.

// Errors and link events.
constexpr UINT32 MERX_CRCERRS = 0x04000;
constexpr UINT32 MERX_ILLERRC = 0x04004;
constexpr UINT32 MERX_ERRBC = 0x04008;
constexpr UINT32 MERX_MSPDC = 0x04010;
constexpr UINT32 MERX_MLFC = 0x04034;
constexpr UINT32 MERX_MRFC = 0x04038;
constexpr UINT32 MERX_RLEC = 0x04040;
constexpr UINT32 MERX_XEC = 0x04120;
// Link pause frames sent and received (T311 receives them apart).
constexpr UINT32 MERX_LXONTXC = 0x03F60;
constexpr UINT32 MERX_LXOFFTXC = 0x03F68;
constexpr UINT32 MERX_LXONRXC = 0x041A4;
constexpr UINT32 MERX_LXOFFRXC = 0x041A8;
constexpr UINT32 MERX_LXONRXC_T311 = 0x0CF60;
constexpr UINT32 MERX_LXOFFRXC_T311 = 0x0CF68;
// Packets received by size, then good, broadcast and multicast.
constexpr UINT32 MERX_PRC64 = 0x0405C;
constexpr UINT32 MERX_PRC127 = 0x04060;
constexpr UINT32 MERX_PRC255 = 0x04064;
constexpr UINT32 MERX_PRC511 = 0x04068;
constexpr UINT32 MERX_PRC1023 = 0x0406C;
constexpr UINT32 MERX_PRC1522 = 0x04070;
constexpr UINT32 MERX_GPRC = 0x04074;
constexpr UINT32 MERX_BPRC = 0x04078;
constexpr UINT32 MERX_MPRC = 0x0407C;
constexpr UINT32 MERX_GPTC = 0x04080;
// Octet counters: the low register; the high one follows it.
constexpr UINT32 MERX_GORCL = 0x04088;
constexpr UINT32 MERX_GOTCL = 0x04090;
constexpr UINT32 MERX_TORL = 0x040C0;
// Receive errors and manageability packets.
constexpr UINT32 MERX_RUC = 0x040A4;
constexpr UINT32 MERX_RFC = 0x040A8;
constexpr UINT32 MERX_ROC = 0x040AC;
constexpr UINT32 MERX_RJC = 0x040B0;
constexpr UINT32 MERX_MNGPRC = 0x040B4;
constexpr UINT32 MERX_MNGPDC = 0x040B8;
constexpr UINT32 MERX_MNGPTC = 0x0CF90;
// Total packets received and sent; packets sent by size, multicast and
// broadcast.
constexpr UINT32 MERX_TPR = 0x040D0;
constexpr UINT32 MERX_TPT = 0x040D4;
constexpr UINT32 MERX_PTC64 = 0x040D8;
constexpr UINT32 MERX_PTC127 = 0x040DC;
constexpr UINT32 MERX_PTC255 = 0x040E0;
constexpr UINT32 MERX_PTC511 = 0x040E4;
constexpr UINT32 MERX_PTC1023 = 0x040E8;
constexpr UINT32 MERX_PTC1522 = 0x040EC;
constexpr UINT32 MERX_MPTC = 0x040F0;
constexpr UINT32 MERX_BPTC = 0x040F4;
// Per packet buffer (traffic class) i: missed packets, no buffers, priority
// pause frames sent and received (T311 receives them apart).
constexpr UINT32 MERX_MPC(UINT32 i) { return 0x03FA0 + 4 * i; }
constexpr UINT32 MERX_RNBC(UINT32 i) { return 0x03FC0 + 4 * i; }
constexpr UINT32 MERX_PXONTXC(UINT32 i) { return 0x03F00 + 4 * i; }
constexpr UINT32 MERX_PXOFFTXC(UINT32 i) { return 0x03F20 + 4 * i; }
constexpr UINT32 MERX_PXONRXC(UINT32 i) { return 0x04140 + 4 * i; }
constexpr UINT32 MERX_PXOFFRXC(UINT32 i) { return 0x04160 + 4 * i; }
constexpr UINT32 MERX_PXONRXC_T311(UINT32 i) { return 0x0CF00 + 4 * i; }
constexpr UINT32 MERX_PXOFFRXC_T311(UINT32 i) { return 0x0CF20 + 4 * i; }
// Per queue q: packets and octets received and sent (T311 counts the octets
// sent in the queue's block).
constexpr UINT32 MERX_QPRC(UINT32 q) { return 0x01030 + 0x40 * q; }
constexpr UINT32 MERX_QBRC(UINT32 q) { return 0x01034 + 0x40 * q; }
constexpr UINT32 MERX_QPTC(UINT32 q) { return 0x06030 + 0x40 * q; }
constexpr UINT32 MERX_QBTC(UINT32 q) { return 0x08700 + 8 * q; }
constexpr UINT32 MERX_QBTC_T311(UINT32 q) { return 0x06034 + 0x40 * q; }

// Which generations read a run of statistics registers.
enum class merx_stats_generations { kAll, kT311, kNotT311 };

// A statistics register and the distance between its instances.
struct merx_stats_register {
  UINT32 offset;
  UINT32 stride;
};

// Registers read together for each of their instances, in order; unused
// entries have offset 0.
struct merx_stats_run {
  merx_stats_generations generations;
  UINT32 instances;
  std::array<merx_stats_register, 7> counters;
};

// Registers without a name of their own are read only here: the priority
// counters at 0x3240 + 4i, and each queue's registers at 0x1038 + 64q,
// 0x1430 + 64q and the high half 0x8704 + 8q of its octets sent.
inline constexpr merx_stats_run MERX_STATS_RUNS[] = {
    {merx_stats_generations::kAll,
     1,
     {{{MERX_CRCERRS, 0}, {MERX_ILLERRC, 0}, {MERX_ERRBC, 0}, {MERX_MSPDC, 0}}}},
    {merx_stats_generations::kAll, 8, {{{MERX_MPC(0), 4}}}},
    {merx_stats_generations::kAll,
     1,
     {{{MERX_MLFC, 0}, {MERX_MRFC, 0}, {MERX_RLEC, 0}, {MERX_LXONTXC, 0}, {MERX_LXOFFTXC, 0}}}},
    // Link XON/XOFF received.
    {merx_stats_generations::kT311, 1, {{{MERX_LXONRXC_T311, 0}, {MERX_LXOFFRXC_T311, 0}}}},
    {merx_stats_generations::kNotT311, 1, {{{MERX_LXONRXC, 0}, {MERX_LXOFFRXC, 0}}}},
    // Priority XON/XOFF transmitted and received.
    {merx_stats_generations::kT311,
     8,
     {{{MERX_PXONTXC(0), 4},
       {MERX_PXOFFTXC(0), 4},
       {MERX_PXONRXC_T311(0), 4},
       {MERX_PXOFFRXC_T311(0), 4}}}},
    {merx_stats_generations::kNotT311,
     8,
     {{{MERX_PXONTXC(0), 4}, {MERX_PXOFFTXC(0), 4}, {MERX_PXONRXC(0), 4}, {MERX_PXOFFRXC(0), 4}}}},
    {merx_stats_generations::kNotT311, 8, {{{0x3240, 4}}}},
    {merx_stats_generations::kAll, 10, {{{MERX_PRC64, 4}}}},
    {merx_stats_generations::kAll,
     1,
     {{{MERX_GORCL, 0}, {MERX_GORCL + 4, 0}, {MERX_GOTCL, 0}, {MERX_GOTCL + 4, 0}}}},
    {merx_stats_generations::kT311, 8, {{{MERX_RNBC(0), 4}}}},
    {merx_stats_generations::kAll, 6, {{{MERX_RUC, 4}}}},
    {merx_stats_generations::kAll, 1, {{{MERX_MNGPTC, 0}, {MERX_TORL, 0}, {MERX_TORL + 4, 0}}}},
    {merx_stats_generations::kAll, 10, {{{MERX_TPR, 4}}}},
    // Per queue.
    {merx_stats_generations::kT311,
     16,
     {{{MERX_QPRC(0), 64}, {MERX_QPTC(0), 64}, {MERX_QBRC(0), 64}, {MERX_QBTC_T311(0), 64}}}},
    {merx_stats_generations::kNotT311,
     16,
     {{{MERX_QPRC(0), 64},
       {MERX_QPTC(0), 64},
       {MERX_QBRC(0), 64},
       {0x1038, 64},
       {MERX_QBTC(0), 8},
       {0x8704, 8},
       {0x1430, 64}}}},
};

// ---------------------------------------------------------------------------
// Link.

constexpr UINT32 MERX_PCS1GLCTL = 0x4208;  // 1 Gb/s PCS link control
constexpr UINT32 MERX_PCS1GLSTA = 0x420C;  // 1 Gb/s PCS link status
constexpr UINT32 MERX_PCS1GANA = 0x4218;   // 1 Gb/s PCS advertisement
constexpr UINT32 MERX_PCS1GANLP = 0x421C;  // 1 Gb/s PCS partner ability
constexpr UINT32 MERX_AUTOC = 0x42A0;      // link control
constexpr UINT32 MERX_LINKS = 0x42A4;      // link status
constexpr UINT32 MERX_AUTOC2 = 0x42A8;     // link control 2
constexpr UINT32 MERX_ANLP1 = 0x42B0;      // backplane partner ability
constexpr UINT32 MERX_ANLP2 = 0x4324;      // backplane partner ability 2

constexpr UINT32 MERX_PCS1GLCTL_AN_1G_TIMEOUT_EN = 0x40000;
constexpr UINT32 MERX_PCS1GLSTA_AN_COMPLETE = 0x10000;
constexpr UINT32 MERX_PCS1GLSTA_AN_TIMED_OUT = 0x40000;
constexpr UINT32 MERX_PCS1GANA_SYM_PAUSE = 0x80;
constexpr UINT32 MERX_PCS1GANA_ASM_PAUSE = 0x100;

// AUTOC: force link up, the link mode (bits 13-15), the abilities it offers
// and the pause advertisement.
constexpr UINT32 MERX_AUTOC_FLU = 0x1;
constexpr UINT32 MERX_AUTOC_10G_PMA_PMD_MASK = 0x180;
constexpr UINT32 MERX_AUTOC_10G_XAUI = 0x000;
constexpr UINT32 MERX_AUTOC_10G_KX4 = 0x080;
constexpr UINT32 MERX_AUTOC_10G_CX4 = 0x100;
constexpr UINT32 MERX_AUTOC_1G_PMA_PMD = 0x200;
constexpr UINT32 MERX_AUTOC_AN_RESTART = 0x1000;
constexpr UINT32 MERX_AUTOC_LMS_MASK = 0xE000;
constexpr UINT32 MERX_AUTOC_LMS_1G_LINK_NO_AN = 0x0000;
constexpr UINT32 MERX_AUTOC_LMS_10G_LINK_NO_AN = 0x2000;
constexpr UINT32 MERX_AUTOC_LMS_1G_AN = 0x4000;
constexpr UINT32 MERX_AUTOC_LMS_10G_SERIAL = 0x6000;
constexpr UINT32 MERX_AUTOC_LMS_KX4_KX_KR = 0x8000;
constexpr UINT32 MERX_AUTOC_LMS_SGMII_1G_100M = 0xA000;
constexpr UINT32 MERX_AUTOC_LMS_KX4_KX_KR_1G_AN = 0xC000;
constexpr UINT32 MERX_AUTOC_LMS_KX4_KX_KR_SGMII = 0xE000;
constexpr UINT32 MERX_AUTOC_KR_SUPP = 0x00010000;
constexpr UINT32 MERX_AUTOC_SYM_PAUSE = 0x10000000;
constexpr UINT32 MERX_AUTOC_ASM_PAUSE = 0x20000000;
constexpr UINT32 MERX_AUTOC_KX_SUPP = 0x40000000;
constexpr UINT32 MERX_AUTOC_KX4_SUPP = 0x80000000;
constexpr UINT32 MERX_AUTOC_BACKPLANE_SUPP =
    MERX_AUTOC_KR_SUPP | MERX_AUTOC_KX_SUPP | MERX_AUTOC_KX4_SUPP;

// AUTOC2: the 10 Gb/s serial PMA/PMD (2 = SFI) and the link-disable field.
constexpr UINT32 MERX_AUTOC2_10G_SERIAL_PMA_PMD_MASK = 0x00030000;
constexpr UINT32 MERX_AUTOC2_10G_SFI = 0x00020000;
constexpr UINT32 MERX_AUTOC2_10G_SERIAL_1 = 0x00010000;  // select 1
constexpr UINT32 MERX_AUTOC2_LINK_DISABLE_MASK = 0x70000000;
constexpr UINT32 MERX_AUTOC2_LINK_DISABLE_ON_D3 = 0x50000000;  // bits 28 and 30
constexpr UINT32 MERX_AUTOC2_UPPER_MASK = 0xFFFF0000;

// MAC control of T314 and later: force the MAC's link up.
constexpr UINT32 MERX_MACC = 0x4330;
constexpr UINT32 MERX_MACC_FLU = 0x1;
// Line loopback of T311 and T312: frames from the line go back onto it.
constexpr UINT32 MERX_LINE_LOOPBACK = 0x42B8;
constexpr UINT32 MERX_LINE_LOOPBACK_EN = 0x800;
// The serial link's test registers: a fixed pattern's low and high words,
// and the PRBS control.
constexpr UINT32 MERX_SERIAL_PATTERN_LOW = 0x42C4;
constexpr UINT32 MERX_SERIAL_PATTERN_HIGH = 0x42C8;
constexpr UINT32 MERX_SERIAL_PRBS_CONTROL = 0x42F0;

constexpr UINT32 MERX_LINKS_SPEED_NON_STD = 0x08000000;
constexpr UINT32 MERX_LINKS_SPEED_MASK = 0x30000000;
constexpr UINT32 MERX_LINKS_SPEED_10G = 0x30000000;
constexpr UINT32 MERX_LINKS_SPEED_1G = 0x20000000;
constexpr UINT32 MERX_LINKS_SPEED_100M = 0x10000000;
constexpr UINT32 MERX_LINKS_UP = 0x40000000;
constexpr UINT32 MERX_LINKS_KX_AN_COMP = 0x80000000;

constexpr UINT32 MERX_ANLP1_SYM_PAUSE = 0x400;
constexpr UINT32 MERX_ANLP1_ASM_PAUSE = 0x800;
constexpr UINT32 MERX_ANLP1_AN_STATE_MASK = 0x000F0000;  // backplane auto-negotiation state
constexpr UINT32 MERX_ANLP2_LP_AN_ABLE = 0x40;

// Flow control; i is the traffic class (0-7) or timer register (0-3).
constexpr UINT32 MERX_MFLCN = 0x4294;  // MAC flow control
constexpr UINT32 MERX_FCCFG = 0x3D00;  // flow-control configuration (T311: RMCS)
constexpr UINT32 MERX_FCRTV = 0x32A0;  // pause refresh threshold
constexpr UINT32 MERX_FCTTV(UINT32 i) { return 0x3200 + 4 * i; }
constexpr UINT32 MERX_FCRTL(UINT32 i) { return 0x3220 + 4 * i; }
constexpr UINT32 MERX_FCRTH(UINT32 i) { return 0x3260 + 4 * i; }
constexpr UINT32 MERX_FCTTV_COUNT = 4;
// Each FCTTV holds the pause times of two queues: queue n's 16 bits from
// bit 16n.
constexpr UINT32 MERX_FCTTV_TIMER = 0xFFFF;
constexpr UINT32 MERX_FCTTV_TIMER_SHIFT(UINT32 n) { return 16 * n; }
constexpr UINT32 MERX_MFLCN_DPF = 0x2;           // discard pause frames
constexpr UINT32 MERX_MFLCN_RFCE = 0x8;          // receive pause enable
constexpr UINT32 MERX_MFLCN_SETUP_MASK = 0xFFC;  // bits 2-11
constexpr UINT32 MERX_FCCFG_TFCE_802_3X = 0x8;   // transmit 802.3x pause
constexpr UINT32 MERX_FCCFG_TFCE_MASK = 0x18;
constexpr UINT32 MERX_FCRTL_XONE = 0x80000000;
constexpr UINT32 MERX_FCRTH_FCEN = 0x80000000;
// A water mark of FCRTL and FCRTH, in KB from bit 10.
constexpr UINT32 MERX_FCRT_KB_SHIFT = 10;

// The analog core's registers: number in bits 8-15, value in bits 0-7.
constexpr UINT32 MERX_CORECTL = 0x14F00;
constexpr UINT32 MERX_CORECTL_REG = 0x0000FF00;
constexpr UINT32 MERX_CORECTL_WRITE_CMD = 0x00010000;
// The analog register that selects the page of the others.
constexpr UINT32 MERX_ANALOG_PAGE_SELECT = 1;
// T312's analog loopbacks: page 4's transceiver loopback and its enable;
// page 7's marker of the fibre external loopback.
constexpr UINT8 MERX_ANALOG_LOOPBACK_PAGE = 4;
constexpr UINT32 MERX_ANALOG_LOOPBACK = 0x86;
constexpr UINT8 MERX_ANALOG_LOOPBACK_BIT = 0x02;
constexpr UINT32 MERX_ANALOG_LOOPBACK_ENABLE = 0x00;
constexpr UINT8 MERX_ANALOG_LOOPBACK_ENABLE_BIT = 0x01;
constexpr UINT8 MERX_ANALOG_EXTERNAL_PAGE = 7;
constexpr UINT32 MERX_ANALOG_EXTERNAL_MARKER = 0x03;
constexpr UINT8 MERX_ANALOG_EXTERNAL_MARKER_ON = 0x40;

// ---------------------------------------------------------------------------
// The T311 generation's own registers and fields.

// Link status: 10 Gb/s in bit 29 (clear at 1 Gb/s).
constexpr UINT32 MERX_LINKS_SPEED_10G_T311 = 0x20000000;
// Receive filter control: discard pause frames, priority pause (cleared)
// and receive pause.
constexpr UINT32 MERX_FCTRL_DPF = 0x2000;
constexpr UINT32 MERX_FCTRL_RPFCE = 0x4000;
constexpr UINT32 MERX_FCTRL_RFCE = 0x8000;
// Flow-control water marks of class i.
constexpr UINT32 MERX_FCRTL_T311(UINT32 i) { return 0x3220 + 8 * i; }
constexpr UINT32 MERX_FCRTH_T311(UINT32 i) { return 0x3260 + 8 * i; }
// Transmit DMA control of queue i (i < 16) and its relaxed ordering bit.
constexpr UINT32 MERX_DCA_TXCTRL_T311(UINT32 queue) { return 0x07200 + 4 * queue; }
constexpr UINT32 MERX_DCA_MAX_QUEUES_T311 = 16;
// The pool index table of the VLAN filter: four byte groups of words, a
// 4-bit pool per VLAN.
constexpr UINT32 MERX_VFTAVIND(UINT32 group, UINT32 word) {
  return 0x0A200 + 0x200 * group + 4 * word;
}
constexpr UINT32 MERX_VFTAVIND_GROUPS = 4;
constexpr UINT32 MERX_VFTAVIND_POOL = 0xF;
// Receive address high: the entry's pool.
constexpr UINT32 MERX_RAH_VIND_T311 = 0x003C0000;
// The analog front end: register number in bits 8-15, value in bits 0-7;
// bit 16 asks for a read. Its registers that the reset quiets.
constexpr UINT32 MERX_ANALOG_T311 = 0x04800;
constexpr UINT32 MERX_ANALOG_T311_LOOPBACK = 0x24;
constexpr UINT8 MERX_ANALOG_T311_TRANSCEIVER_LOOPBACK = 0x01;
constexpr UINT8 MERX_ANALOG_T311_LOOPBACK_BIT = 0x10;  // the transmitter off
constexpr UINT32 MERX_ANALOG_T311_LOOPBACK_ENABLE = 0x07;
constexpr UINT8 MERX_ANALOG_T311_LOOPBACK_ENABLE_BIT = 0x10;
inline constexpr UINT32 MERX_ANALOG_T311_LANES[] = {0x0B, 0x0C, 0x0D};
constexpr UINT8 MERX_ANALOG_T311_LANE_KEPT = 0x0F;
constexpr UINT8 MERX_ANALOG_T311_LANE_TX_OFF = 0xF0;  // the lane's transmitter off
// Error-check control: the bits the reset clears.
constexpr UINT32 MERX_ERROR_CHECK_T311 = 0x110B0;
constexpr UINT32 MERX_ERROR_CHECK_T311_CLEARED = 0x00240240;  // bits 6, 9, 18, 21
// PCI Express general control (MERX_GCR): completion time-out (bit 12 its
// 10 ms value), its resend, and capability version 2.
constexpr UINT32 MERX_GCR_T311_CMPL_TMOUT_MASK = 0x0000F000;
constexpr UINT32 MERX_GCR_T311_CMPL_TMOUT_10MS = 0x00001000;
constexpr UINT32 MERX_GCR_T311_CMPL_TMOUT_RESEND = 0x00010000;
constexpr UINT32 MERX_GCR_T311_CAP_VER2 = 0x00040000;

// ---------------------------------------------------------------------------
// Pathmark: the flow filters that the controller keeps in a hash table inside
// the receive packet buffer (T312 and the T315 group).

// Filter control: packet-buffer allocation in the low bits (the headroom
// the table takes from the receive buffer follows bits 0-4), initialisation
// done, the drop queue and, on the T315 group, the drop queue's enable.
constexpr UINT32 MERX_PMRKCTRL = 0x0EE00;
constexpr UINT32 MERX_PMRKCTRL_PBALLOC = 0x1F;
constexpr UINT32 MERX_PMRKCTRL_INIT_DONE = 0x8;
constexpr UINT32 MERX_PMRKCTRL_DROP_Q = 0x7F00;
constexpr UINT32 MERX_PMRKCTRL_DROP_Q_EN = 0x8000;
// Cloud filter fields: inner MAC bytes 0-3; bytes 4-5 with the tunnel type
// present in bit 31; the TNI/VNI.
constexpr UINT32 MERX_PMRK_INNER_MAC_LOW = 0x0EE0C;
constexpr UINT32 MERX_PMRK_INNER_MAC_HIGH = 0x0EE10;
constexpr UINT32 MERX_PMRK_TUNNEL_PRESENT = 0x80000000;
constexpr UINT32 MERX_PMRK_TNI_VNI = 0x0EE14;
// A perfect filter's IPv4 addresses, ports (destination << 16 | source) and
// flex bytes << 16 | VLAN ID.
constexpr UINT32 MERX_PMRKIPSA = 0x0EE18;
constexpr UINT32 MERX_PMRKIPDA = 0x0EE1C;
constexpr UINT32 MERX_PMRKPORT = 0x0EE20;
constexpr UINT32 MERX_PMRKVLAN = 0x0EE24;
constexpr UINT32 MERX_PMRKPORT_DESTINATION = 0xFFFF0000;
constexpr UINT32 MERX_PMRKVLAN_FLEX = 0xFFFF0000;
// The filter's hash: bucket hash in bits 0-15, soft identifier or
// signature in bits 16-31.
constexpr UINT32 MERX_PMRKHASH = 0x0EE28;
constexpr UINT32 MERX_PMRKHASH_SIG_SW_INDEX = 0xFFFF0000;
// The filter command and its answer.
constexpr UINT32 MERX_PMRKCMD = 0x0EE2C;
constexpr UINT32 MERX_PMRKCMD_CMD_MASK = 0x3;
constexpr UINT32 MERX_PMRKCMD_CMD_ADD_FLOW = 0x1;
constexpr UINT32 MERX_PMRKCMD_CMD_REMOVE_FLOW = 0x2;
constexpr UINT32 MERX_PMRKCMD_CMD_QUERY_REM_FILT = 0x3;
constexpr UINT32 MERX_PMRKCMD_FILTER_VALID = 0x4;
constexpr UINT32 MERX_PMRKCMD_FILTER_UPDATE = 0x8;
constexpr UINT32 MERX_PMRKCMD_FLOW_TYPE = 0x1E0;
constexpr UINT32 MERX_PMRKCMD_CLEARHT = 0x100;
constexpr UINT32 MERX_PMRKCMD_DROP = 0x200;
constexpr UINT32 MERX_PMRKCMD_LAST = 0x800;
constexpr UINT32 MERX_PMRKCMD_QUEUE_EN = 0x8000;
// The receive queue from bit 16 (a queue above 127 reaches the tunnel flag).
constexpr UINT32 MERX_PMRKCMD_RX_QUEUE = 0x00FF0000;
constexpr UINT32 MERX_PMRKCMD_TUNNEL_FILTER = 0x800000;
constexpr UINT32 MERX_PMRKCMD_VT_POOL = 0xFF000000;
constexpr UINT32 MERX_PMRKFREE = 0x0EE38;  // free filters
// Input masks: IPv4 destination and source, the port masks of the two
// port-matched layer-4 protocols and (T315 group) of the third.
constexpr UINT32 MERX_PMRKDIP4M = 0x0EE3C;
constexpr UINT32 MERX_PMRKSIP4M = 0x0EE40;
constexpr UINT32 MERX_PMRKTCPM = 0x0EE44;
constexpr UINT32 MERX_PMRKUDPM = 0x0EE48;
constexpr UINT32 MERX_PMRKSCTPM = 0x0EE78;
// Statistics, cleared by reading.
inline constexpr UINT32 MERX_PMRK_STATISTICS[] = {0x0EE50, 0x0EE54, 0x0EE58, 0x0EE5C, 0x0EE4C};
// The hash keys.
constexpr UINT32 MERX_PMRKHKEY = 0x0EE68;
constexpr UINT32 MERX_PMRKSKEY = 0x0EE6C;
// Mask control: what is left out of matching.
constexpr UINT32 MERX_PMRKM = 0x0EE70;
constexpr UINT32 MERX_PMRKM_VLANID = 0x1;
constexpr UINT32 MERX_PMRKM_VLANP = 0x2;
constexpr UINT32 MERX_PMRKM_POOL = 0x4;
constexpr UINT32 MERX_PMRKM_L4P = 0x8;
constexpr UINT32 MERX_PMRKM_FLEX = 0x10;
constexpr UINT32 MERX_PMRKM_DIPV6 = 0x20;  // always set by the mask programming
constexpr UINT32 MERX_PMRKM_CLOUD = 0x40;
// The IPv6 and cloud-field mask, and its cloud bits.
constexpr UINT32 MERX_PMRKIP6M = 0x0EE74;
constexpr UINT32 MERX_PMRKIP6M_INNER_MAC_MATCHED = 0xFFFF07FF;
constexpr UINT32 MERX_PMRKIP6M_INNER_MAC_IGNORED = 0xFFFF040F;
constexpr UINT32 MERX_PMRKIP6M_TUNNEL_TYPE = 0x800;
constexpr UINT32 MERX_PMRKIP6M_TNI_VNI_24 = 0x1000;
constexpr UINT32 MERX_PMRKIP6M_TNI_VNI = 0xF000;

// ---------------------------------------------------------------------------
// Receive steering: RSS, the five-tuple filters, the EtherType filters and
// the FCoE redirection.

// RSS redirection: register i holds entries 4i to 4i + 3, one per byte;
// registers 32-127 (T315 group) lie in the extended table.
constexpr UINT32 MERX_RETA_REGISTERS = 32;
constexpr UINT32 MERX_ERETA_REGISTERS = 128;
constexpr UINT32 MERX_RETA(UINT32 i) {
  return i < MERX_RETA_REGISTERS ? 0x05C00 + 4 * i : 0x0EE00 + 4 * i;
}
constexpr UINT32 MERX_RETA_ENTRY_MASK = 0xF;
// Where entry k of a register's four lies: byte k.
constexpr UINT32 MERX_RETA_ENTRY_SHIFT(UINT32 k) { return 8 * k; }
// The RSS key: ten words, key byte 4i + j in bits 8j + 7 to 8j of word i.
constexpr UINT32 MERX_RSSRK(UINT32 i) { return 0x05C80 + 4 * i; }
constexpr UINT32 MERX_RSSRK_REGISTERS = 10;
// Multiple receive queues (MERX_MRQC): RSS on, the hash-field enables, and
// the modes whose pools keep RSS queues of their own.
constexpr UINT32 MERX_MRQC_RSSEN = 0x1;
constexpr UINT32 MERX_MRQC_RSS_FIELDS = 0x338000;
constexpr UINT32 MERX_MRQC_MODE = 0xFFFF;
constexpr UINT32 MERX_MRQC_VMDQ_RSS_4Q = 0xA;
constexpr UINT32 MERX_MRQC_VMDQ_RSS_2Q = 0xB;
// Receive checksum control: the RSS hash in the descriptors.
constexpr UINT32 MERX_RXCSUM = 0x05000;
constexpr UINT32 MERX_RXCSUM_PCSD = 0x2000;

// Five-tuple filter n: source and destination address, ports (destination
// << 16 | source), control, and the queue in bits 27-21 of the immediate
// interrupt register.
constexpr UINT32 MERX_SAQF(UINT32 n) { return 0x0E000 + 4 * n; }
constexpr UINT32 MERX_DAQF(UINT32 n) { return 0x0E200 + 4 * n; }
constexpr UINT32 MERX_SDPQF(UINT32 n) { return 0x0E400 + 4 * n; }
constexpr UINT32 MERX_FTQF(UINT32 n) { return 0x0E600 + 4 * n; }
constexpr UINT32 MERX_L34T_IMIR(UINT32 n) { return 0x0E800 + 4 * n; }
constexpr UINT32 MERX_SDPQF_DSTPORT = 0xFFFF0000;
constexpr UINT32 MERX_FTQF_PROTOCOL_MASK = 0x3;
constexpr UINT32 MERX_FTQF_PRIORITY = 0x1C;
constexpr UINT32 MERX_FTQF_5TUPLE_MASK = 0x3E000000;
constexpr UINT32 MERX_FTQF_POOL_MASK_EN = 0x40000000;
constexpr UINT32 MERX_FTQF_QUEUE_ENABLE = 0x80000000;
constexpr UINT32 MERX_L34T_IMIR_QUEUE = 0x0FE00000;  // bits 27-21

// EtherType filter f and its queue select (queue in bits 22-16, bit 31 on).
constexpr UINT32 MERX_ETQF_FILTERS = 8;
constexpr UINT32 MERX_ETQF(UINT32 f) { return 0x05128 + 4 * f; }
constexpr UINT32 MERX_ETQS(UINT32 f) { return 0x0EC00 + 4 * f; }
constexpr UINT32 MERX_ETQF_FILTER_EN = 0x80000000;
constexpr UINT32 MERX_ETQS_RX_QUEUE = 0x007F0000;
constexpr UINT32 MERX_ETQS_QUEUE_EN = 0x80000000;
// Congestion notification frames (EtherType 0x8886), taken through the CM
// tag registers (MERX_CMTAG_TX, MERX_CMTAG_RX), and their EtherType filter.
constexpr UINT16 MERX_ETYPE_BCN = 0x8886;
constexpr UINT32 MERX_ETQF_BCN = 0x90008886;

// FCoE: the redirection table, its control (bit 0 on; 3 legacy mode), the
// FCoE EtherType filter and its queue select.
constexpr UINT32 MERX_FCRETA(UINT32 i) { return 0x0ED10 + 4 * i; }
constexpr UINT32 MERX_FCRETA_ENTRIES = 8;
constexpr UINT32 MERX_FCRETA_ENTRIES_T315 = 64;
constexpr UINT32 MERX_FCRETA_QUEUES = 0x7;
constexpr UINT32 MERX_FCRECTL = 0x0ED00;
constexpr UINT32 MERX_FCRECTL_ENA = 0x1;
constexpr UINT32 MERX_FCRECTL_LEGACY = 0x3;
constexpr UINT32 MERX_ETQF_FCOE = MERX_ETQF(2);
constexpr UINT32 MERX_ETQF_FCOE_ON = 0x88008906;
constexpr UINT32 MERX_ETQF_FCOE_OFF_KEPT = 0x77FF76F9;
constexpr UINT32 MERX_ETQS_FCOE = MERX_ETQS(2);
constexpr UINT32 MERX_ETQS_FCOE_CLEARED = 0x84000000;  // bits 31 and 26

// ---------------------------------------------------------------------------
// Header offloads, the CM tag, the VXLAN port and the DCB arbiters.

// The tag headers the transmit path inserts (T312 and later): the SIA, CTS
// layer-2 and CTS layer-3 headers, a low and a high word each. Bit 31 of a
// high word switches its header on; the skip count, GRE and nibble flags
// stand at the bit positions named here.
constexpr UINT32 MERX_SIA_LOW = 0x05B00;
constexpr UINT32 MERX_SIA_HIGH = 0x05B04;
constexpr UINT32 MERX_CTS_L2_LOW = 0x05B80;
constexpr UINT32 MERX_CTS_L2_HIGH = 0x05B84;
constexpr UINT32 MERX_CTS_L3_LOW = 0x05B88;
constexpr UINT32 MERX_CTS_L3_HIGH = 0x05B8C;
constexpr UINT32 MERX_TAG_HEADER_ON = 0x80000000;
constexpr UINT32 MERX_TAG_HEADER_OFF = 0x7FFFFFFF;
constexpr UINT32 MERX_CTS_L2_SKIP = 0x007C0000;  // in the low word
constexpr UINT32 MERX_CTS_L3_SKIP = 0x00780000;  // in the high word
constexpr UINT32 MERX_SIA_SKIP = 0x007C0000;     // in the low word, as the flags
constexpr UINT32 MERX_SIA_GRE = 0x00010000;
constexpr UINT32 MERX_SIA_NIBBLE = 0x00020000;
// The fixed parts of the test headers: the CTS layer-2 high word, the CTS
// layer-3 low word and the fields of its high word besides the skip count.
constexpr UINT32 MERX_CTS_L2_HIGH_TEST = 0x80008909;
constexpr UINT32 MERX_CTS_L3_LOW_TEST = 0x1;
constexpr UINT32 MERX_CTS_L3_HIGH_TEST = 0x3263;
// The CM tag: its transmit control (bit 31 and the tag bits 7-0) and the
// EtherType bits of its receive side.
constexpr UINT32 MERX_CMTAG_TX = 0x04A90;
constexpr UINT32 MERX_CMTAG_TX_KEPT = 0x7FFFFF00;
constexpr UINT32 MERX_CMTAG_TX_ON = 0xFF;
constexpr UINT32 MERX_CMTAG_RX = 0x08B00;
constexpr UINT32 MERX_CMTAG_RX_ON = 0x88860000;
// The VXLAN destination UDP port (T315 and its variants), bits 15-0.
constexpr UINT32 MERX_VXLANCTRL = 0x0507C;
// DCB of T312 and later: the receive arbiter (bit 6 disables it), the
// queue modes of both directions, and the traffic class of each user
// priority on transmit (receive: MERX_RTRUP2TC).
constexpr UINT32 MERX_RTRPCS = 0x02430;
constexpr UINT32 MERX_RTRPCS_ARBDIS = 0x40;
constexpr UINT32 MERX_MRQC_DCB = 0x2;
constexpr UINT32 MERX_MTQC_DCB = 0x0D;
constexpr UINT32 MERX_RTTUP2TC = 0x0C800;
// DCB of T311: the receive arbiter (bit 6 of MERX_FCCFG disables it) and the
// user-priority packet-buffer map (bit 31 on).
constexpr UINT32 MERX_FCCFG_ARBDIS_T311 = 0x40;
constexpr UINT32 MERX_RUPPBMR_T311 = 0x050A0;
constexpr UINT32 MERX_RUPPBMR_T311_ON = 0x80000000;

// ---------------------------------------------------------------------------
// IPsec and MACsec (T312 and later).

// Security control: transmit and its buffer threshold.
constexpr UINT32 MERX_SECTXCTRL = 0x08800;
constexpr UINT32 MERX_SECTXCTRL_IPSEC = 0x4;
constexpr UINT32 MERX_SECTXMINIFG = 0x08808;
constexpr UINT32 MERX_SECTXMINIFG_IPSEC = 0x15;
// Receive security control: MERX_SECRXCTRL.
// The transmit SA table: index and command, salt, key words 0-3.
constexpr UINT32 MERX_IPSTXIDX = 0x08900;
constexpr UINT32 MERX_IPSTXSALT = 0x08904;
constexpr UINT32 MERX_IPSTXKEY0 = 0x08908;
// The receive tables: index and command, IP address words 0-3, SPI, the
// SPI entry's IP index, key words 0-3, salt, SA mode.
constexpr UINT32 MERX_IPSRXIDX = 0x08E00;
constexpr UINT32 MERX_IPSRXIPADDR0 = 0x08E04;
constexpr UINT32 MERX_IPSRXSPI = 0x08E14;
constexpr UINT32 MERX_IPSRXIPIDX = 0x08E18;
constexpr UINT32 MERX_IPSRXKEY0 = 0x08E1C;
constexpr UINT32 MERX_IPSRXSALT = 0x08E2C;
constexpr UINT32 MERX_IPSRXMOD = 0x08E30;
// Index and command bits of both index registers.
constexpr UINT32 MERX_IPSIDX_ENABLE = 0x1;
constexpr UINT32 MERX_IPSIDX_INDEX = 0x00001FF8;  // bits 12-3
constexpr UINT32 MERX_IPSIDX_READ = 0x40000000;
constexpr UINT32 MERX_IPSIDX_WRITE = 0x80000000;
constexpr UINT32 MERX_IPSTXIDX_KEPT = 0xFFFFE007;
constexpr UINT32 MERX_IPSRXIDX_KEPT = 0xFFFFE001;
// The receive table an access selects (bits 2-1).
constexpr UINT32 MERX_IPSRXIDX_IP_TABLE = 0x2;
constexpr UINT32 MERX_IPSRXIDX_SPI_TABLE = 0x4;
constexpr UINT32 MERX_IPSRXIDX_KEY_TABLE = 0x6;
// SA mode bits.
constexpr UINT32 MERX_IPSRXMOD_VALID = 0x1;
constexpr UINT32 MERX_IPSRXMOD_PROTO = 0x4;    // ProtocolType not 0
constexpr UINT32 MERX_IPSRXMOD_DECRYPT = 0x8;  // ProtocolType 2
constexpr UINT32 MERX_IPSRXMOD_IPV6 = 0x10;

// MACsec transmit: control, SCI low and high, SA, packet number of SA 0,
// key of SA 0 (4 words).
constexpr UINT32 MERX_LSECTXCTRL = 0x08A04;
constexpr UINT32 MERX_LSECTXCTRL_MODE = 0x3;
constexpr UINT32 MERX_LSECTXCTRL_SCI = 0x20;
constexpr UINT32 MERX_LSECTXCTRL_CLEARED = 0xC0;
constexpr UINT32 MERX_LSECTXCTRL_PNTHRSH = 0xFFFFFF00;
constexpr UINT32 MERX_LSECTXSCL = 0x08A08;
constexpr UINT32 MERX_LSECTXSCH = 0x08A0C;
constexpr UINT32 MERX_LSECTXSA = 0x08A10;
constexpr UINT32 MERX_LSECTXSA_AN0 = 0x8;
constexpr UINT32 MERX_LSECTXSA_SELSA = 0x10;
constexpr UINT32 MERX_LSECTXPN0 = 0x08A14;
constexpr UINT32 MERX_LSECTXKEY0 = 0x08A1C;
// MACsec receive: control, SCI low and high, SA 0 and 1, packet number of
// SA 0, key of SA 0 (4 words).
constexpr UINT32 MERX_LSECRXCTRL = 0x08F04;
constexpr UINT32 MERX_LSECRXCTRL_CLEARED = 0x30;
constexpr UINT32 MERX_LSECRXCTRL_POST_HDR = 0x40;
constexpr UINT32 MERX_LSECRXCTRL_MODE = 0x0C;
constexpr UINT32 MERX_LSECRXCTRL_REPLAY = 0x80;
constexpr UINT32 MERX_LSECRXSCL = 0x08F08;
constexpr UINT32 MERX_LSECRXSCH = 0x08F0C;
constexpr UINT32 MERX_LSECRXSCH_PORT = 0xFFFF0000;
constexpr UINT32 MERX_LSECRXSA0 = 0x08F10;
constexpr UINT32 MERX_LSECRXSA1 = 0x08F14;
constexpr UINT32 MERX_LSECRXSA_AN = 0x3;
constexpr UINT32 MERX_LSECRXSA_VALID = 0x4;
constexpr UINT32 MERX_LSECRXPN0 = 0x08F18;
constexpr UINT32 MERX_LSECRXPN0_START = 0x01000000;
constexpr UINT32 MERX_LSECRXKEY0 = 0x08F20;

// ---------------------------------------------------------------------------
// Time synchronisation (T312 and later).

constexpr UINT32 MERX_TSYNCRXCTL = 0x05188;
constexpr UINT32 MERX_RXSTMPL = 0x051E8;
constexpr UINT32 MERX_RXSTMPH = 0x051A4;
constexpr UINT32 MERX_RXSATRH = 0x051A8;  // bits 31-16: the sequence identifier
constexpr UINT32 MERX_RXSATRH_SEQID = 0xFFFF0000;
constexpr UINT32 MERX_TSYNCTXCTL = 0x08C00;
constexpr UINT32 MERX_TXSTMPL = 0x08C04;
constexpr UINT32 MERX_TXSTMPH = 0x08C08;
constexpr UINT32 MERX_TSYNCCTL_VALID = 0x1;  // a stamp is latched
constexpr UINT32 MERX_TSYNCCTL_ENABLED = 0x10;
constexpr UINT32 MERX_SYSTIML = 0x08C0C;
constexpr UINT32 MERX_SYSTIMH = 0x08C10;
// The increment per period in bits 23-0; bit 24 is written with every value.
constexpr UINT32 MERX_TIMINCA = 0x08C14;
constexpr UINT32 MERX_TIMINCA_INCVALUE = 0x00FFFFFF;
constexpr UINT32 MERX_TIMINCA_PERIOD = 0x01000000;
constexpr UINT32 MERX_TIMADJL = 0x08C18;
constexpr UINT32 MERX_TIMADJH = 0x08C1C;
constexpr UINT32 MERX_TIMADJ_SIGN = 0x80000000;
constexpr UINT32 MERX_TIMADJL_T315_VALUE = 0x3FFFFFFF;
// Auxiliary control: bit 31 while the time is loaded and, on the T315
// group, while time sync is off.
constexpr UINT32 MERX_TSAUXC = 0x08C20;
constexpr UINT32 MERX_TSAUXC_DISABLE_SYSTIME = 0x80000000;
// EtherType filter 0 for PTP frames (0x88F7), stamped.
constexpr UINT32 MERX_ETQF_1588 = 0xC00088F7;
// Message types stamped on receive: 0x100 for a master.
constexpr UINT32 MERX_RXMTRL = 0x05120;
constexpr UINT32 MERX_RXMTRL_MASTER = 0x100;

// ---------------------------------------------------------------------------
// MDIO: the MAC's command and data registers, and the manageability control
// that may forbid PHY resets.

constexpr UINT32 MERX_MSCA = 0x425C;   // MDIO command
constexpr UINT32 MERX_MSRWD = 0x4260;  // MDIO data: write in bits 0-15, read in 16-31
constexpr UINT32 MERX_MMNGC = 0x42D0;  // manageability control

constexpr UINT32 MERX_MSCA_DEV_TYPE = 0x001F0000;
constexpr UINT32 MERX_MSCA_PHY_ADDR = 0x03E00000;
constexpr UINT32 MERX_MSCA_ADDR_CYCLE = 0x00000000;
constexpr UINT32 MERX_MSCA_WRITE = 0x04000000;
constexpr UINT32 MERX_MSCA_READ = 0x0C000000;
constexpr UINT32 MERX_MSCA_MDI_COMMAND = 0x40000000;  // busy until the command is done
constexpr UINT32 MERX_MSRWD_READ_DATA = 0xFFFF0000;
constexpr UINT32 MERX_MMNGC_MNG_VETO = 0x1;
// The network manageability interface selection: the PHY's MDIO address.
constexpr UINT32 MERX_NW_MNG_IF_SEL_PHY_ADDR = 0x000000F8;

// ---------------------------------------------------------------------------
// PCI Express configuration space.

constexpr UINT32 MERX_PCI_DEVICE_STATUS = 0xAA;
constexpr UINT16 MERX_PCI_DEVICE_STATUS_TRANSACTION_PENDING = 0x20;
constexpr UINT32 MERX_PCI_LINK_STATUS = 0xB2;
constexpr UINT16 MERX_PCI_LINK_SPEED = 0xF;
constexpr UINT16 MERX_PCI_LINK_WIDTH = 0x3F0;
constexpr UINT32 MERX_PCI_DEVICE_CONTROL2 = 0xC8;
constexpr UINT16 MERX_PCI_COMPLETION_TIMEOUT = 0xF;
// The bits the revision-0 start sets in the second device control word.
constexpr UINT16 MERX_PCI_DEVICE_CONTROL2_REV0 = 0x5;
// The completion time-out range of 16 ms to 55 ms.
constexpr UINT16 MERX_PCI_DEVICE_CONTROL2_16MS = 0x5;
// The MSI-X message control word: T311's, and that of the later generations.
constexpr UINT32 MERX_PCI_MSIX_CONTROL_T311 = 0x62;
constexpr UINT32 MERX_PCI_MSIX_CONTROL = 0x72;
constexpr UINT16 MERX_PCI_MSIX_TABLE_SIZE = 0x7FF;
// The SR-IOV capability's dword (byte 0x174) with the first VF's offset and
// the VF stride.
constexpr UINT32 MERX_PCI_SRIOV_OFFSET_STRIDE_DWORD = 93;
constexpr UINT32 MERX_PCI_SRIOV_FIRST_OFFSET = 0x0000FFFF;
constexpr UINT32 MERX_PCI_SRIOV_STRIDE = 0xFFFF0000;
// Its control dword (byte 0x168): VF enable and VF memory space enable; its
// number-of-VFs dword (byte 0x170), whose low 16 bits hold the number of VFs
// switched on.
constexpr UINT32 MERX_PCI_SRIOV_CONTROL_DWORD = 90;
constexpr UINT32 MERX_PCI_SRIOV_VF_ENABLE = 0x1;
constexpr UINT32 MERX_PCI_SRIOV_VF_MEMORY = 0x8;
constexpr UINT32 MERX_PCI_SRIOV_NUM_VFS_DWORD = 92;
constexpr UINT32 MERX_PCI_SRIOV_NUM_VFS = 0xFFFF;
// Its dword (byte 0x16C) with the initial (bits 0-15) and total (bits 16-31)
// numbers of virtual functions.
constexpr UINT32 MERX_PCI_SRIOV_TOTAL_VFS_DWORD = 91;
constexpr UINT32 MERX_PCI_SRIOV_TOTAL_VFS_SHIFT = 16;
// The window onto the registers in configuration space: the address dword,
// the data dword and the address's enable bit.
constexpr UINT32 MERX_PCI_CSR_ADDRESS_DWORD = 38;
constexpr UINT32 MERX_PCI_CSR_DATA_DWORD = 39;
constexpr UINT32 MERX_PCI_CSR_ENABLE = 0x80000000;

// ---------------------------------------------------------------------------
// NVM words: the image's fixed words and section pointers (a pointer names a
// section when it is neither 0 nor 0xFFFF), the words inside the sections,
// and their fields.

// Word 0, the control word: the EEPROM's size exponent n (2^(n+6) words),
// the flash size field (64 KB << field) of an emulated EEPROM and of the
// flash, and a T314 flash bank's valid bits (01 = valid).
constexpr UINT16 MERX_NVM_CONTROL_WORD = 0x00;
constexpr UINT16 MERX_NVM_SIZE = 0x0F00;
constexpr UINT16 MERX_NVM_FLASH_SIZE = 0x0700;
constexpr UINT16 MERX_NVM_BANK_VALID_MASK = 0x00C0;
constexpr UINT16 MERX_NVM_BANK_VALID = 0x0040;
// Word 1: D3 may turn the link off (AUTOC2's D3 bits); T315's function
// select.
constexpr UINT16 MERX_NVM_CONTROL_WORD_1 = 0x01;
constexpr UINT16 MERX_NVM_LINK_OFF_ON_D3 = 0x0002;
constexpr UINT16 MERX_NVM_T315_FUNCTION_SELECT = 0x8000;

// Section pointers run from word 0x03 to the firmware pointer 0x0F; the
// checksum follows those up to 0x0E (the T315 family's from word 0x02 on).
constexpr UINT16 MERX_NVM_FIRST_POINTER_T315 = 0x02;
constexpr UINT16 MERX_NVM_FIRST_POINTER = 0x03;
constexpr UINT16 MERX_NVM_PHY_FW_PTR = 0x04;                     // the PHY firmware module
constexpr UINT16 MERX_NVM_OPTION_ROM_PTR = 0x05;                 // the option ROM module
constexpr UINT16 MERX_NVM_PCIE_PTR = 0x06;                       // PCIe general configuration
inline constexpr UINT16 MERX_NVM_PCIE_CONFIG_SPACE_PTR[] = {0x07, 0x08};  // configuration space
inline constexpr UINT16 MERX_NVM_LAN_CORE_PTR[] = {0x09, 0x0A};  // port 0, port 1
constexpr UINT16 MERX_NVM_LAST_POINTER = 0x0E;
constexpr UINT16 MERX_FW_PTR = 0x0F;  // the firmware (manageability) section
// T315 family: the software compatibility word.
constexpr UINT16 MERX_NVM_SW_COMPAT_WORD = 0x10;
// Words of the records.
constexpr UINT16 MERX_PBANUM0_PTR = 0x15;
constexpr UINT16 MERX_PBANUM1_PTR = 0x16;
constexpr UINT16 MERX_ISCSI_FCOE_BLK_PTR = 0x17;
constexpr UINT16 MERX_NVM_VERSION_WORD = 0x18;
constexpr UINT16 MERX_PHY_FW_VERSION_WORD = 0x19;
constexpr UINT16 MERX_PXE_VLAN_CFG_PTR = 0x20;
constexpr UINT16 MERX_ETS_CFG_PTR = 0x26;
constexpr UINT16 MERX_ALT_SAN_MAC_ADDR_BLK_PTR = 0x27;
constexpr UINT16 MERX_SAN_MAC_ADDR_PTR = 0x28;
constexpr UINT16 MERX_DEVSTART_VERSION_WORD = 0x29;
constexpr UINT16 MERX_OEM_NVM_VERSION_WORD = 0x2A;
// The SFP initialisation-sequence list: a section pointer outside 0x03-0x0F.
constexpr UINT16 MERX_PHY_INIT_OFFSET_NL = 0x2B;
constexpr UINT16 MERX_DEVICE_CAPS = 0x2C;
constexpr UINT16 MERX_ETK_ID_LOW = 0x2D;  // the release tag
constexpr UINT16 MERX_ETK_ID_HIGH = 0x2E;
constexpr UINT16 MERX_NVM_VPD_PTR = 0x2F;  // the VPD area (T315 family)
// The option ROM's data, from word 0x30 to 0x36.
constexpr UINT16 MERX_NVM_PREBOOT_DATA = 0x30;
constexpr UINT16 MERX_FCOE_IBA_CAPS_BLK_PTR = 0x33;
constexpr UINT16 MERX_ALT_MAC_ADDR_PTR = 0x37;
constexpr UINT16 MERX_NVM_CHECKSUM_WORD = 0x3F;
// T315 family: the firmware image's pointer, and the free area's pointer
// and its size in 4 KB units.
constexpr UINT16 MERX_NVM_FIRMWARE_IMAGE_PTR = 0x3A;
constexpr UINT16 MERX_NVM_FREE_AREA_PTR = 0x40;
constexpr UINT16 MERX_NVM_FREE_AREA_SIZE = 0x41;
// T314: the free area's pointer.
constexpr UINT16 MERX_NVM_FREE_AREA_PTR_T314 = 0x3E;
// A flash module's pointer counts 4 KB units when its top bit is set.
constexpr UINT16 MERX_NVM_MODULE_PTR_IN_4K = 0x8000;
// T315: bit 3 of a shadow-RAM bank's byte 33 says the option ROM is absent.
constexpr UINT32 MERX_NVM_OPTION_ROM_ABSENT_BYTE = 33;
constexpr UINT8 MERX_NVM_OPTION_ROM_ABSENT = 0x08;

// The firmware pointer counts 2 KB blocks when its top bit is set.
constexpr UINT16 MERX_FW_PTR_IN_BLOCKS = 0x8000;
constexpr UINT32 MERX_FW_PTR_BLOCK = 2048;
// Words of the firmware section and of the sections it points to.
constexpr UINT16 MERX_FW_LESM_PARAMETER_PTR = 0x2;
constexpr UINT16 MERX_FW_LESM_STATE_1 = 0x1;
constexpr UINT16 MERX_FW_LESM_STATE_ENABLED = 0x8000;
constexpr UINT16 MERX_FW_PATCH_VERSION_4 = 0x4;  // patch configuration pointer
constexpr UINT16 MERX_FW_PATCH_VERSION = 0x7;    // in the patch configuration
// The manageability pointer block's ASF2 areas (T311-T314), by their words
// in the block; T314's SMBus area has a CRC of its own.
inline constexpr UINT32 MERX_FW_ASF2_AREAS[] = {0, 5, 6, 7, 8, 10};
constexpr UINT32 MERX_FW_SMBUS_ASF2_AREA_T314 = 6;

// Flash modules, by byte. The firmware module (T314): the byte holding the
// offset of its version block, in words, and the version block's words:
// the date (high and low byte), the day and the revision (major, minor).
constexpr UINT32 MERX_FW_MODULE_VERSION_PTR = 8;
constexpr UINT32 MERX_FW_VERSION_DATE = 10;
constexpr UINT32 MERX_FW_VERSION_DAY = 12;
constexpr UINT32 MERX_FW_VERSION_REVISION = 14;
// The T315 firmware image's version word.
constexpr UINT32 MERX_FW_IMAGE_VERSION = 656;
// The PHY firmware module's version: bytes 1534 (high) and 1535 (low).
constexpr UINT32 MERX_PHY_FW_MODULE_VERSION = 1534;
// A module's trailer (from the module's end; the firmware image's from its
// start) and its fields.
constexpr UINT32 MERX_MODULE_TRAILER_BYTES = 660;
constexpr UINT32 MERX_MODULE_TRAILER_SIZE = 24;
constexpr UINT32 MERX_MODULE_TRAILER_SECURITY_REVISION = 40;
constexpr UINT32 MERX_MODULE_TRAILER_MODULE_ID = 60;
constexpr UINT32 MERX_MODULE_TRAILER_KEY = 128;
constexpr UINT32 MERX_MODULE_TRAILER_KEY_BYTES = 260;
constexpr UINT32 MERX_MODULE_TRAILER_DEVICE_ID = 644;

// The PCIe section: configuration word 2, the control word with the
// function-select bit, the flash configuration word (flash size field and
// whole-window bit) and the serial MAC address.
constexpr UINT16 MERX_NVM_PCIE_CONFIG_WORD_2 = 2;
constexpr UINT16 MERX_NVM_PCIE_CONTROL = 5;
constexpr UINT16 MERX_NVM_PCIE_FUNCTION_SELECT_T311 = 0x0400;
constexpr UINT16 MERX_NVM_PCIE_FUNCTION_SELECT = 0x0008;
// T311's control word: the ports' configuration in bits 0-1 (functions
// swapped on two ports) and port 0's enable.
constexpr UINT16 MERX_NVM_PCIE_PORT_CONFIG_T311 = 0x0003;
constexpr UINT16 MERX_NVM_PCIE_FUNCTION_SWAP_T311 = 0x0002;
constexpr UINT16 MERX_NVM_PCIE_PORT0_ENABLED_T311 = 0x0008;
constexpr UINT16 MERX_NVM_PCIE_FLASH_CONFIG = 7;
constexpr UINT16 MERX_NVM_FLASH_WHOLE_WINDOW = 0x2000;
constexpr UINT16 MERX_NVM_PCIE_SERIAL_MAC = 0x11;       // T312, T314
constexpr UINT16 MERX_NVM_PCIE_SERIAL_MAC_T315 = 0x04;  // T315
// The T315 family's further PCIe section words: the VPD and SR-IOV
// enables, and two configuration words.
constexpr UINT16 MERX_NVM_PCIE_VPD_CONTROL = 8;
constexpr UINT16 MERX_NVM_PCIE_SRIOV_CONTROL = 0xA;
constexpr UINT16 MERX_NVM_PCIE_CONFIG_WORD_16 = 0x10;
constexpr UINT16 MERX_NVM_PCIE_CONFIG_WORD_28 = 0x1C;

// A PCIe configuration space section: the wake-up word and word 2.
constexpr UINT16 MERX_NVM_CONFIG_SPACE_WAKE_UP = 1;
constexpr UINT16 MERX_NVM_CONFIG_SPACE_WORD_2 = 2;

// The LAN core section: the MAC address after its length word, then the
// LED and the software-definable pin configuration (T315 family).
constexpr UINT16 MERX_NVM_LAN_CORE_MAC = 1;
constexpr UINT16 MERX_NVM_LAN_CORE_LED_CONFIG = 4;
constexpr UINT16 MERX_NVM_LAN_CORE_SDP_CONFIG = 6;
// The storage-area MAC block: port 1's address after port 0's.
constexpr UINT16 MERX_SAN_MAC_ADDR_PORT1_OFFSET = 0x3;
// The alternative storage-area block: its capabilities, both ports'
// addresses and the world-wide name prefixes.
constexpr UINT16 MERX_ALT_SAN_MAC_ADDR_CAPS_OFFSET = 0x0;
constexpr UINT16 MERX_ALT_SAN_MAC_ADDR_CAPS_ALTWWN = 0x1;
inline constexpr UINT16 MERX_ALT_SAN_MAC_ADDR_PORT_OFFSET[] = {0x1, 0x4};  // by PCI function
constexpr UINT16 MERX_ALT_SAN_MAC_ADDR_WWNN_OFFSET = 0x7;
constexpr UINT16 MERX_ALT_SAN_MAC_ADDR_WWPN_OFFSET = 0x8;
// FCoE capabilities and the iSCSI/FCoE block: its enable flag and the option
// ROM's version words.
constexpr UINT16 MERX_FCOE_IBA_CAPS_FCOE = 0x20;
constexpr UINT16 MERX_ISCSI_FCOE_FLAGS_ENABLE = 0x1;
constexpr UINT16 MERX_OPTION_ROM_MAJOR_WORD = 0x83;
constexpr UINT16 MERX_OPTION_ROM_BUILD_WORD = 0x84;

// Version words: bits 12-15, 4-11 and 0-3 (the T315 family: 12-15 and 0-7).
constexpr UINT16 MERX_NVM_VERSION_MAJOR = 0xF000;
constexpr UINT16 MERX_NVM_VERSION_MINOR = 0x0FF0;
constexpr UINT16 MERX_NVM_VERSION_ID = 0x000F;
constexpr UINT16 MERX_NVM_VERSION_MINOR_T315 = 0x00FF;
// The release tag's halves are swapped when bit 15 of its second word is set.
constexpr UINT16 MERX_ETK_ID_HIGH_SWAPPED = 0x8000;
// Device capabilities: the port takes any module.
constexpr UINT16 MERX_DEVICE_CAPS_ALLOW_ANY_SFP = 0x1;

// The thermal-sensor configuration word and the per-sensor words.
constexpr UINT16 MERX_ETS_NUM_SENSORS_MASK = 0x0007;
constexpr UINT16 MERX_ETS_TYPE_MASK = 0x0038;
constexpr UINT16 MERX_ETS_LTHRES_DELTA_MASK = 0x07C0;
constexpr UINT16 MERX_ETS_DATA_HTHRESH_MASK = 0x00FF;
constexpr UINT16 MERX_ETS_DATA_INDEX_MASK = 0x0300;
constexpr UINT16 MERX_ETS_DATA_LOC_MASK = 0x3C00;

// The SFP initialisation scripts: the list's end, and a script word's
// control type (delay, data or control) and value.
constexpr UINT16 MERX_PHY_INIT_END_NL = 0xFFFF;
constexpr UINT16 MERX_CONTROL_MASK_NL = 0xF000;
constexpr UINT16 MERX_DATA_MASK_NL = 0x0FFF;
constexpr UINT16 MERX_DELAY_NL = 0;
constexpr UINT16 MERX_DATA_NL = 1;
constexpr UINT16 MERX_CONTROL_NL = 0xF;
constexpr UINT16 MERX_CONTROL_EOL_NL = 0x0FFF;
constexpr UINT16 MERX_CONTROL_SOL_NL = 0x0000;

// ---------------------------------------------------------------------------
// PHY registers over MDIO: devices, registers and bits.

constexpr UINT32 MERX_MDIO_PMA_PMD_DEV_TYPE = 0x1;
constexpr UINT32 MERX_MDIO_PCS_DEV_TYPE = 0x3;
constexpr UINT32 MERX_MDIO_PHY_XS_DEV_TYPE = 0x4;
constexpr UINT32 MERX_MDIO_AUTO_NEG_DEV_TYPE = 0x7;
constexpr UINT32 MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE = 0x1E;
constexpr UINT32 MERX_MAX_PHY_ADDR = 32;

constexpr UINT32 MERX_MDIO_PHY_ID_HIGH = 0x2;
constexpr UINT32 MERX_MDIO_PHY_ID_LOW = 0x3;
constexpr UINT16 MERX_PHY_REVISION_MASK = 0xF;
constexpr UINT32 MERX_MDIO_PHY_SPEED_ABILITY = 0x4;
constexpr UINT16 MERX_MDIO_PHY_SPEED_10G = 0x0001;
constexpr UINT16 MERX_MDIO_PHY_SPEED_1G = 0x0010;
constexpr UINT16 MERX_MDIO_PHY_SPEED_100M = 0x0020;
constexpr UINT32 MERX_MDIO_PHY_EXT_ABILITY = 0xB;
constexpr UINT16 MERX_MDIO_PHY_10GBASET_ABILITY = 0x0004;
constexpr UINT16 MERX_MDIO_PHY_1000BASET_ABILITY = 0x0020;
constexpr UINT16 MERX_MDIO_PHY_100BASETX_ABILITY = 0x0080;
// The auto-negotiation status: link up and auto-negotiation complete.
constexpr UINT32 MERX_MDIO_AUTO_NEG_STATUS = 0x1;
constexpr UINT16 MERX_MDIO_AUTO_NEG_LINK_STATUS = 0x0004;
constexpr UINT16 MERX_MDIO_AUTO_NEG_COMPLETE = 0x0020;
// The nl PHY (device 1): link, the receiver's adaptation (clear once
// adapted), and its I2C engine over the module: the address and offset that
// start a read, the byte read in the data register's high half, the status.
constexpr UINT32 MERX_NL_LINK = 0xC79F;
constexpr UINT16 MERX_NL_LINK_UP = 0x0001;
constexpr UINT32 MERX_NL_ADAPTATION = 0xC00C;
constexpr UINT16 MERX_NL_ADAPTATION_PENDING = 0x0001;
constexpr UINT32 MERX_NL_I2C_ADDR = 0xC30A;
constexpr UINT32 MERX_NL_I2C_DATA = 0xC30B;
constexpr UINT32 MERX_NL_I2C_STAT = 0xC30C;
constexpr UINT16 MERX_NL_I2C_STAT_MASK = 0x0003;
constexpr UINT16 MERX_NL_I2C_STAT_PASS = 0x0001;
constexpr UINT16 MERX_NL_I2C_STAT_BUSY = 0x0003;
constexpr UINT32 MERX_MDIO_PHY_XS_CONTROL = 0x0;
constexpr UINT16 MERX_MDIO_PHY_XS_RESET = 0x8000;
// The PCS control (device 3); a control register's loopback bit.
constexpr UINT32 MERX_MDIO_PCS_CONTROL = 0x0;
constexpr UINT16 MERX_MDIO_CONTROL_LOOPBACK = 0x4000;
// The copper PHY's loopbacks: the system interface's (device 30; the bits
// set, the bits kept when it is set, its state bit); the external one
// (device 1), with the auto-negotiation state (device 7, bits 9-13; 4 in
// external loopback, 2 negotiating) and the link word it takes (device 3).
constexpr UINT32 MERX_PHY_SYSTEM_INTERFACE = 0xC47A;
constexpr UINT16 MERX_PHY_SYSTEM_LOOPBACK = 0x0803;
constexpr UINT16 MERX_PHY_SYSTEM_LOOPBACK_KEPT = 0xF7FC;
constexpr UINT16 MERX_PHY_SYSTEM_LOOPBACK_STATE = 0x0800;
constexpr UINT32 MERX_PHY_EXT_LOOPBACK = 0xE400;
constexpr UINT16 MERX_PHY_EXT_LOOPBACK_ON = 0x8000;
constexpr UINT32 MERX_PHY_AN_STATE = 0xC810;
constexpr UINT32 MERX_PHY_AN_STATE_FIELD = 0x3E00;
constexpr UINT32 MERX_PHY_EXT_LOOPBACK_LINK = 0xC485;
constexpr UINT16 MERX_PHY_EXT_LOOPBACK_LINK_ON = 0x14;
// The firmware PHY's clause-22 registers: the control, the page select, and
// the external loopback of page 6 (bit 3).
constexpr UINT32 MERX_FW_PHY_CONTROL = 0;
constexpr UINT32 MERX_FW_PHY_PAGE = 22;
constexpr UINT32 MERX_FW_PHY_LOOPBACK_PAGE = 6;
constexpr UINT32 MERX_FW_PHY_EXT_LOOPBACK = 18;
constexpr UINT16 MERX_FW_PHY_EXT_LOOPBACK_ON = 0x8;
constexpr UINT32 MERX_MDIO_GLOBAL_ALARM_1 = 0xCC02;
constexpr UINT16 MERX_MDIO_GLOBAL_ALARM_1_RESET_DONE = 0x0003;
constexpr UINT32 MERX_TN_LASI_STATUS_REG = 0x9005;
// The T315EM external copper PHY's alarms. Vendor device (30): the summary
// (bit 0: a vendor alarm pending), the vendor alarm groups pending (the two
// groups the driver enables), the global alarms (over-temperature, a device
// fault) and the fault's message (0x8007: the PHY overheated).
// Auto-negotiation device (7): its summary (bit 9: a vendor alarm pending)
// and its alarms (bit 0: the link status changed).
constexpr UINT32 MERX_T315EM_INT_SUMMARY = 0xFC00;
constexpr UINT16 MERX_T315EM_INT_SUMMARY_VENDOR = 0x0001;
constexpr UINT32 MERX_T315EM_INT_VENDOR = 0xFC01;
constexpr UINT16 MERX_T315EM_INT_VENDOR_ENABLED = 0x1004;
constexpr UINT32 MERX_T315EM_GLOBAL_ALARMS = 0xCC00;
constexpr UINT16 MERX_T315EM_GLOBAL_ALARM_HIGH_TEMP = 0x4000;
constexpr UINT16 MERX_T315EM_GLOBAL_ALARM_DEVICE_FAULT = 0x0010;
constexpr UINT32 MERX_T315EM_FAULT_MESSAGE = 0xC850;
constexpr UINT16 MERX_T315EM_FAULT_MESSAGE_HIGH_TEMP = 0x8007;
constexpr UINT32 MERX_T315EM_AN_INT_SUMMARY = 0xFC00;
constexpr UINT16 MERX_T315EM_AN_INT_SUMMARY_VENDOR = 0x0200;
constexpr UINT32 MERX_T315EM_AN_ALARMS = 0xCC01;
constexpr UINT16 MERX_T315EM_AN_ALARM_LINK_STATUS_CHANGE = 0x0001;
constexpr UINT16 MERX_TN_LASI_STATUS_TEMP_ALARM = 0x0008;
constexpr UINT32 MERX_MDIO_AUTO_NEG_CONTROL = 0x0;
constexpr UINT32 MERX_MDIO_AUTO_NEG_ADVT = 0x10;
constexpr UINT32 MERX_MDIO_AUTO_NEG_LP = 0x13;
constexpr UINT16 MERX_TAF_SYM_PAUSE = 0x400;
constexpr UINT16 MERX_TAF_ASM_PAUSE = 0x800;
constexpr UINT16 MERX_MII_RESTART = 0x0200;
constexpr UINT16 MERX_MII_100BASE_T_ADVERTISE_HALF = 0x0080;
constexpr UINT16 MERX_MII_100BASE_T_ADVERTISE = 0x0100;
constexpr UINT32 MERX_MII_AUTONEG_XNP_TX_REG = 0x17;
constexpr UINT16 MERX_MII_1GBASE_T_ADVERTISE_XNP_TX = 0x4000;
constexpr UINT32 MERX_MII_10GBASE_T_AUTONEG_CTRL_REG = 0x20;
constexpr UINT16 MERX_MII_10GBASE_T_ADVERTISE = 0x1000;
constexpr UINT32 MERX_MII_AUTONEG_VENDOR_PROVISION_1_REG = 0xC400;
constexpr UINT16 MERX_MII_1GBASE_T_ADVERTISE = 0x8000;
constexpr UINT16 MERX_MII_2_5GBASE_T_ADVERTISE = 0x0400;
constexpr UINT16 MERX_MII_5GBASE_T_ADVERTISE = 0x0800;
constexpr UINT32 MERX_MDIO_VENDOR_CONTROL = 0x0;
constexpr UINT16 MERX_MDIO_PHY_SET_LOW_POWER_MODE = 0x0800;
// Cable reflectometry (device 30), the copper PHY's: bit 12 of the vendor
// control starts a run and stays set while it runs; the status holds a
// nibble per pair (bit 1 a fault, bit 0 a short); pair p's length (tenths
// of a metre) follows.
constexpr UINT16 MERX_TDR_RUN = 0x1000;
constexpr UINT32 MERX_TDR_STATUS = 17;
constexpr UINT16 MERX_TDR_FAULTS = 0x2222;
constexpr UINT16 MERX_TDR_PAIR_FAULT = 0x2;
constexpr UINT16 MERX_TDR_PAIR_SHORT = 0x1;
constexpr UINT32 MERX_TDR_LENGTH(UINT32 pair) { return 18 + pair; }
constexpr UINT32 MERX_MDIO_VENDOR_SPECIFIC_1_STATUS = 0x1;
constexpr UINT16 MERX_MDIO_VENDOR_SPECIFIC_1_LINK_STATUS = 0x0008;
constexpr UINT16 MERX_MDIO_VENDOR_SPECIFIC_1_SPEED_STATUS = 0x0010;
constexpr UINT32 MERX_TNX_FW_REV = 0xB;
constexpr UINT32 MERX_FW_REV = 0x20;
// The T314/T315 internal copper PHY's vendor-specific registers (device
// 30): thermal thresholds and temperature in the high bytes; the LEDs,
// each switched on by bit 8.
constexpr UINT32 MERX_PHY_THERMAL_CAUTION = 0xC421;
constexpr UINT32 MERX_PHY_THERMAL_MAX_OP = 0xC423;
constexpr UINT32 MERX_PHY_THERMAL_TEMP = 0xC820;
constexpr UINT32 MERX_PHY_LED_BASE = 0xC430;
constexpr UINT16 MERX_PHY_LED_MANUAL_ON = 0x0100;
constexpr UINT32 MERX_PHY_LED_MAX_INDEX = 2;
// The T314 PHY's image reload: bit 0 of the first register cleared, then
// bit 0 of the second set (device 30).
constexpr UINT32 MERX_PHY_RELOAD_CLEAR = 0xC474;
constexpr UINT32 MERX_PHY_RELOAD_SET = 0xC442;
constexpr UINT16 MERX_PHY_RELOAD_BIT = 0x1;
// The PHY's own packet counters on T314 and T315 boards (PCS device).
// Low and high halves of each.
constexpr UINT32 MERX_PHY_PCRC8_LOW = 0xE810;
constexpr UINT32 MERX_PHY_PCRC8_HIGH = 0xE811;
constexpr UINT16 MERX_PHY_PCRC8_HIGH_MASK = 0x1F;  // the high half's 5 bits
constexpr UINT32 MERX_PHY_LDPC_LOW = 0xE820;
constexpr UINT32 MERX_PHY_LDPC_HIGH = 0xE821;
inline constexpr UINT32 MERX_PHY_COUNTERS[] = {MERX_PHY_PCRC8_LOW, MERX_PHY_PCRC8_HIGH,
                                               MERX_PHY_LDPC_LOW, MERX_PHY_LDPC_HIGH};

// ---------------------------------------------------------------------------
// The T315 system-on-chip variants (T315EM_x, T315EM_a).

// The internal PHY's sideband (OCFX) access: the control register takes the
// register number in the low bits and the device type from bit 28, and shows
// busy, the error flags and the error code; the data register follows it.
constexpr UINT32 MERX_SB_IOSF_INDIRECT_CTRL = 0x11144;
constexpr UINT32 MERX_SB_IOSF_INDIRECT_DATA = 0x11148;
constexpr UINT32 MERX_SB_IOSF_CTRL_TARGET_SELECT = 0x70000000;
constexpr UINT32 MERX_SB_IOSF_CTRL_BUSY = 0x80000000;
constexpr UINT32 MERX_SB_IOSF_CTRL_RESP_STAT = 0x000C0000;  // bits 18-19: an error
constexpr UINT32 MERX_SB_IOSF_CTRL_CMPL_ERR = 0x0FF00000;   // bits 20-27: its code
constexpr UINT32 MERX_SB_IOSF_TARGET_KR_PHY = 0;
constexpr UINT32 MERX_SB_IOSF_TARGET_KX4_PHY = 2;
constexpr UINT32 MERX_SB_IOSF_WAIT_POLLS = 100;  // 10 us apart

// The management interface selection and the registers beside it.
constexpr UINT32 MERX_NW_MNG_IF_SEL = 0x11178;
constexpr UINT32 MERX_NW_MNG_IF_SEL_MDIO_ACT = 0x00000002;        // variant a: address valid
constexpr UINT32 MERX_NW_MNG_IF_SEL_PHY_SPEED_2_5G = 0x00100000;  // bit 20
constexpr UINT32 MERX_NW_MNG_IF_SEL_INT_PHY_MODE = 0x01000000;    // bit 24, variant x
constexpr UINT32 MERX_T315EM_LPLU_REG = 0x11158;
constexpr UINT32 MERX_T315EM_LPLU_DISABLED = 0x000000C0;  // bits 6-7
constexpr UINT32 MERX_HLREG0_MDCSPD = 0x00010000;         // 0x04240 bit 16: MDIO clock speed
constexpr UINT32 MERX_T315EM_EEE_CTRL = 0x043A0;
constexpr UINT32 MERX_T315EM_EEE_ENABLE = 0x00030000;  // bits 16-17

// The SDP bits of the shared retimer bus's mux.
constexpr UINT32 MERX_T315EM_MUX_SELECT = MERX_ESDP_SDP1;         // port 1 only
constexpr UINT32 MERX_T315EM_MUX_PORT0_CLEAR = 0x00010100;        // bits 8, 16
constexpr UINT32 MERX_T315EM_MUX_PORT1_CLEAR = 0x00030102;        // bits 1, 8, 16, 17
constexpr UINT32 MERX_T315EM_MUX_PORT1_SET = MERX_ESDP_SDP1_DIR;  // bit 9

// Internal PHY registers on the sideband (port 0 offsets; port 1 adds
// 0x4000).
constexpr UINT32 MERX_KRM_PORT_OFFSET = 0x4000;
constexpr UINT32 MERX_KRM_LINK_CTRL_1 = 0x420C;
constexpr UINT32 MERX_KRM_LINK_CTRL_1_FORCE_SPEED = 0x00000700;  // bits 8-10
constexpr UINT32 MERX_KRM_LINK_CTRL_1_FORCE_SPEED_1G = 0x00000200;
constexpr UINT32 MERX_KRM_LINK_CTRL_1_FORCE_SPEED_10G = 0x00000400;
constexpr UINT32 MERX_KRM_LINK_CTRL_1_SGMII = 0x00003000;       // bits 12-13
constexpr UINT32 MERX_KRM_LINK_CTRL_1_EEE_CAP = 0x00008000;     // bit 15 (set: off)
constexpr UINT32 MERX_KRM_LINK_CTRL_1_CAP_KX = 0x00010000;      // bit 16
constexpr UINT32 MERX_KRM_LINK_CTRL_1_CAP_KR = 0x00040000;      // bit 18
constexpr UINT32 MERX_KRM_LINK_CTRL_1_EEE_ON = 0x05000000;      // bits 24, 26
constexpr UINT32 MERX_KRM_LINK_CTRL_1_AN_ENABLE = 0x20000000;   // bit 29
constexpr UINT32 MERX_KRM_LINK_CTRL_1_AN_RESTART = 0x80000000;  // bit 31
constexpr UINT32 MERX_KRM_LINK_S1 = 0x4200;
constexpr UINT32 MERX_KRM_LINK_S1_AN_COMPLETE = 0x10000000;  // bit 28
constexpr UINT32 MERX_KRM_AN_CNTL_1 = 0x422C;
constexpr UINT32 MERX_KRM_AN_CNTL_1_SYM_PAUSE = 0x10000000;  // bit 28
constexpr UINT32 MERX_KRM_AN_CNTL_1_ASM_PAUSE = 0x20000000;  // bit 29
constexpr UINT32 MERX_KRM_LP_BASE_PAGE_HIGH = 0x436C;
constexpr UINT32 MERX_KRM_LP_BASE_PAGE_SYM_PAUSE = 0x400;  // bit 10
constexpr UINT32 MERX_KRM_LP_BASE_PAGE_ASM_PAUSE = 0x800;  // bit 11
constexpr UINT32 MERX_KRM_SGMII_CTRL = 0x42A0;
constexpr UINT32 MERX_KRM_SGMII_CTRL_BITS = 0x00081000;  // bits 12, 19
constexpr UINT32 MERX_KRM_PMD_FLX_MASK = 0x5054;
constexpr UINT32 MERX_KRM_PMD_FLX_LINEAR = 0x00300000;      // bits 20-21
constexpr UINT32 MERX_KRM_PMD_FLX_LIMITING = 0x00100000;    // bit 20
constexpr UINT32 MERX_KRM_PMD_FLX_AN_RESTART = 0x80000000;  // bit 31
// The bits 27-30 that the SGMII and the forced-speed set-ups rewrite.
constexpr UINT32 MERX_KRM_PMD_FLX_SPEED_MODE = 0x78000000;
// The mode bits 25-30 as the link set-ups write them: auto-negotiation
// (bits 27 and 30 set, the others of 25-30 but 27 cleared), SFI at 1 or 10
// Gb/s (bits 25-30 replaced), SGMII (bits 25 and 29) and SGMII with the
// firmware PHY (bits 25, 26 and 30).
constexpr UINT32 MERX_KRM_PMD_FLX_MODES = 0x7E000000;
constexpr UINT32 MERX_KRM_PMD_FLX_AN_CLEARED = 0x76000000;
constexpr UINT32 MERX_KRM_PMD_FLX_AN = 0x48000000;
constexpr UINT32 MERX_KRM_PMD_FLX_SFI_1G = 0x20000000;
constexpr UINT32 MERX_KRM_PMD_FLX_SFI_10G = 0x30000000;
constexpr UINT32 MERX_KRM_PMD_FLX_SGMII = 0x22000000;
constexpr UINT32 MERX_KRM_PMD_FLX_SGMII_FW = 0x46000000;
constexpr UINT32 MERX_KRM_RX_TRN_LINKUP_CTRL = 0x4B00;
constexpr UINT32 MERX_KRM_RX_TRN_LINKUP_CTRL_LOOPBACK = 0x4;  // bit 2
constexpr UINT32 MERX_KRM_RX_TRN_LINKUP_CTRL_IXFI = 0x10;     // bit 4
constexpr UINT32 MERX_KRM_TX_COEFF_CTRL_1 = 0x4634;
constexpr UINT32 MERX_KRM_TX_COEFF_CTRL_1_IXFI_CLEARED = 0x18040;  // bits 6, 15, 16
constexpr UINT32 MERX_KRM_RX_ANA_CTL = 0x4638;
constexpr UINT32 MERX_KRM_RX_ANA_CTL_IXFI_CLEARED = 0x18040;  // bits 6, 15, 16
constexpr UINT32 MERX_KRM_DSP_TXFFE_STATE_4 = 0x05520;
constexpr UINT32 MERX_KRM_DSP_TXFFE_STATE_4_IXFI = 0x8000000E;  // bits 1-3, 31
constexpr UINT32 MERX_KRM_PORT_CAR_GEN_CTRL = 0x4010;
constexpr UINT32 MERX_KRM_PORT_CAR_GEN_CTRL_PHY_LOOPBACK = 0xA00;  // bits 9, 11
constexpr UINT32 MERX_KRM_PMD_DFX_BURNIN = 0x4E00;
constexpr UINT32 MERX_KRM_PMD_DFX_BURNIN_LOOPBACK = 0x30000;  // bits 16, 17
// The other lane registers whose bits the transceiver loopback sets (the
// first also tells that it is on).
constexpr UINT32 MERX_KRM_LOOPBACK_1 = 0x4E08;
constexpr UINT32 MERX_KRM_LOOPBACK_1_ON = 0x20000;
constexpr UINT32 MERX_KRM_LOOPBACK_2 = 0x4100;
constexpr UINT32 MERX_KRM_LOOPBACK_2_ON = 0x600;  // bits 9-10
constexpr UINT32 MERX_KRM_LOOPBACK_3 = 0x4C18;
constexpr UINT32 MERX_KRM_LOOPBACK_3_ON = 0x40;                // bit 6
constexpr UINT32 MERX_KRM_PORT_CAR_GEN_CTRL_LOOPBACK = 0x800;  // bit 11
// The PMD's mode (bits 28-30): loopback or normal, written with a restart.
constexpr UINT32 MERX_KRM_PMD_FLX_MODE = 0x70000000;
constexpr UINT32 MERX_KRM_PMD_FLX_MODE_LOOPBACK = 0x20000000;
constexpr UINT32 MERX_KRM_PMD_FLX_MODE_NORMAL = 0x40000000;
// The KX4 PHY's lane loopback register (target 1).
constexpr UINT32 MERX_SB_IOSF_TARGET_LANE = 1;
constexpr UINT32 MERX_SB_LANE_LOOPBACK = 0x4000;
constexpr UINT32 MERX_SB_LANE_LOOPBACK_ON = 0x20;
constexpr UINT32 MERX_KX4_LINK_CNTL_1 = 0x004C;  // device type 2
constexpr UINT32 MERX_KX4_LINK_CNTL_1_FORCE_SPEED = 0x00000700;
// The transceiver loopback: bits 8, 9 and 11 set; bits 8-11 cleared after.
constexpr UINT32 MERX_KX4_LINK_CNTL_1_LOOPBACK = 0x00000B00;
constexpr UINT32 MERX_KX4_LINK_CNTL_1_LOOPBACK_BITS = 0x00000F00;
constexpr UINT32 MERX_KX4_LINK_CNTL_1_CAP_KX = 0x00010000;      // bit 16
constexpr UINT32 MERX_KX4_LINK_CNTL_1_CAP_KX4 = 0x00020000;     // bit 17
constexpr UINT32 MERX_KX4_LINK_CNTL_1_AN_ENABLE = 0x20000000;   // bit 29
constexpr UINT32 MERX_KX4_LINK_CNTL_1_FORCE_2_5G = 0x40000000;  // bit 30
constexpr UINT32 MERX_KX4_LINK_CNTL_1_AN_RESTART = 0x80000000;  // bit 31

// The CS4227 retimer's registers (16-bit, over the combined I2C frames) and
// the port expander that drives its reset line.
constexpr UINT8 MERX_CS4227_ADDR = 0xBE;
constexpr UINT16 MERX_CS4227_SCRATCH = 2;
constexpr UINT16 MERX_CS4227_RESET_PENDING = 0x1357;
constexpr UINT16 MERX_CS4227_RESET_COMPLETE = 0x5AA5;
constexpr UINT16 MERX_CS4227_GLOBAL_ID_LSB = 0x181;  // 1 once the retimer is ready
constexpr UINT16 MERX_CS4227_EEPROM_STATUS = 0x5001;
constexpr UINT16 MERX_CS4227_EEPROM_LOAD_OK = 0x0001;
constexpr UINT16 MERX_CS4227_LINE_SPARE22_MSB = 0x12AD;
constexpr UINT16 MERX_CS4227_LINE_SPARE24_LSB = 0x12B0;
constexpr UINT16 MERX_CS4227_HOST_SPARE22_MSB = 0x1AAD;
constexpr UINT16 MERX_CS4227_HOST_SPARE24_LSB = 0x1AB0;
constexpr UINT16 MERX_CS4227_LANE_STRIDE = 0x1000;  // per bus.lan_id
constexpr UINT16 MERX_CS4227_EDC_MODE_SR = 9;
constexpr UINT16 MERX_CS4227_EDC_MODE_CX1 = 5;
constexpr UINT16 MERX_CS4227_EDC_MODE_DIAG = 0x8000;
constexpr UINT16 MERX_CS4227_GLOBAL_ID_MSB = 0x19F;  // on MDIO device 0: 0x10 multi-slice
constexpr UINT16 MERX_CS4227_MULTI_SLICE = 0x10;
constexpr UINT8 MERX_PE_ADDR = 0xE0;
constexpr UINT8 MERX_PE_OUTPUT = 1;
constexpr UINT8 MERX_PE_CONFIG = 3;
constexpr UINT8 MERX_PE_BIT1 = 0x02;  // the retimer's reset line

// The external 10GBASE-T PHY of the copper roles (clause 45).
constexpr UINT32 MERX_T315EM_GLOBAL_ALARM_MASK_1 = 0xC479;  // device 30
constexpr UINT16 MERX_T315EM_GLOBAL_ALARM_MASK_1_BIT15 = 0x8000;
constexpr UINT32 MERX_T315EM_AN_VENDOR_STATUS_1 = 0xC800;  // device 7: bits 0-2 rate
constexpr UINT16 MERX_T315EM_VENDOR_STATUS_1_RATE = 0x0007;
constexpr UINT16 MERX_T315EM_VENDOR_STATUS_1_LPLU_RATE = 0x0006;  // bits 1-2
constexpr UINT16 MERX_T315EM_VENDOR_STATUS_1_1G = 5;
constexpr UINT16 MERX_T315EM_VENDOR_STATUS_1_10G = 7;
constexpr UINT16 MERX_T315EM_LPLU_RATE_1G = 4;
constexpr UINT16 MERX_T315EM_LPLU_RATE_10G = 6;
constexpr UINT32 MERX_T315EM_AN_LP_STATUS_1 = 0xE820;  // device 7: bit 15 partner 1G only
constexpr UINT16 MERX_T315EM_AN_LP_1G_CAPABLE = 0x8000;
constexpr UINT32 MERX_T315EM_AN_INT_MASK = 0xD401;  // device 7
constexpr UINT16 MERX_T315EM_AN_INT_MASK_LSC = 0x0001;
constexpr UINT32 MERX_T315EM_GLOBAL_INT_MASK = 0xD400;       // device 30
constexpr UINT16 MERX_T315EM_GLOBAL_INT_MASK_BITS = 0x4010;  // bits 4, 14
constexpr UINT32 MERX_T315EM_VENDOR_INT_MASK = 0xFF01;       // device 30
constexpr UINT16 MERX_T315EM_VENDOR_INT_MASK_BITS = 0x1004;  // bits 2, 12
constexpr UINT32 MERX_T315EM_STD_INT_MASK = 0xFF00;          // device 30
constexpr UINT16 MERX_T315EM_STD_INT_MASK_VENDOR = 0x0001;
constexpr UINT16 MERX_NVM_CONTROL_WORD_3 = 0x38;
constexpr UINT16 MERX_NVM_CONTROL_WORD_3_LPLU = 0x0008;            // bit 3
constexpr UINT16 MERX_NVM_CONTROL_WORD_3_DISABLE_10G = 0x0040;     // bit 6
constexpr UINT16 MERX_NVM_CONTROL_WORD_3_DISABLE_10G_P1 = 0x0100;  // bit 8, port 1

// Clause-22 MDIO through the MAC's MDIO command register (0x0425C) and data
// register (0x04260): register in bits 16-20, PHY address in 21-25; a write
// is MERX_MSCA_WRITE (operation 1).
constexpr UINT32 MERX_MSCA_C22_READ = 0x08000000;   // operation 2
constexpr UINT32 MERX_MSCA_C22 = 0x10000000;        // bit 28
constexpr UINT32 MERX_MSCA_C22_REG = 0x001F0000;
