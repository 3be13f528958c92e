// The simulated T312's registers: what each does, and the names of their
// offsets and bits (t312.h describes the model).
//
// - Status (0x8): the port in bits 2-3.
// - Device control (0x0): bit 3 (link reset) and bit 26 (device reset) clear
//   themselves after the reset time. A link reset restarts the link; a
//   device reset also returns the port's registers to their reset values,
//   reloads the permanent MAC address from the NVM, lets go of the lines the
//   port held (EEPROM, flash, shared I2C bus) and clears the analog core.
// - Receive address 0 (0x5400, 0x5404): the port's permanent MAC address,
//   loaded from the NVM at power-up and device reset: the port's LAN core
//   module starts at the word that NVM word 0x9 (port 0) or 0xA (port 1)
//   points to, and the address is in its next three words. Without such a
//   pointer (0 or 0xFFFF) both registers read 0.
// - EEC (0x10010), the EEPROM lines: SK bit 0, CS bit 1, DI bit 2 drive the
//   part while the port holds the grant; DO bit 3 is the part's output then.
//   Setting REQ (bit 6) asks for the lines; GNT (bit 7) shows that the port
//   has them, which it gets only while the other port does not hold them.
//   Clearing REQ gives them back and deselects the part. Bit 8 (present),
//   bit 10 (16-bit addresses) and bits 11-14 (size: 2^(n+6) words) describe
//   the part. Bits 4-5, the flash write-enable field, read 01 at reset
//   (flash writes disabled); 10 lets writes into the flash window program
//   the flash.
// - EERD (0x10014): writing (word << 2) | 1 reads the word at once: bit 1
//   (done) is set and bits 16-31 hold the word (unless FailReadsAt names
//   the word: then done stays clear).
// - FLA (0x1001C), the flash lines: SCK bit 0, CS bit 1 (1 at reset), SI
//   bit 2 drive the flash part while the port holds the grant; SO bit 3 is
//   the part's output then (1 while it drives nothing). REQ bit 4 and GNT
//   bit 5 work as EEC's, with a grant of their own.
// - BAR control (0x110F4): without flash 0; with flash bits 8-10 give the
//   window (64 KB << n) and bit 13 says the window is the flash's alone. The
//   window maps the flash part from its first byte: reads give its bytes,
//   writes program them while EEC's write-enable field reads 10 (at once;
//   the controller waits for the part itself).
// - SWSM (0x10140), card-wide: SMBI (bit 0) reads as set while someone holds
//   it, and reading it clear takes it; writing 0 gives it back. SWESMBI
//   (bit 1): a write of 1 takes it unless firmware holds it; it reads back 1
//   only for software.
// - SW_FW_SYNC (0x10160), card-wide storage: software resource bits and the
//   firmware's bits five places higher.
// - Manageability: FWSM (0x10148), the function-control register (0x10150),
//   MANC (0x5820) and MMNGC (0x42D0, bit 0 the veto on PHY resets) hold the
//   values of T312Manageability, all 0 by default: no manageability
//   firmware. Software cannot change them.
// - Link: AUTOC (0x42A0) and AUTOC2 (0x42A8) start with the role's values.
//   Writing AUTOC with bit 12 set restarts the link (the bit clears itself),
//   as does a reset. The link comes up T312Link::upNanoseconds after its
//   restart at the highest speed that both the link mode and the far end
//   offer; a cage role needs a module in the port's cage. LINKS (0x42A4):
//   bit 30 up, bits 28-29 speed (3 10 Gb/s, 2 1 Gb/s, 1 100 Mb/s), bit 31
//   auto-negotiation complete in the backplane modes. The far end's pause
//   bits: ANLP1 (0x42B0) bits 10-11 (with its auto-negotiation state in bits
//   16-19: active), ANLP2 (0x4324) bit 6 (the far end auto-negotiates),
//   the 1 Gb/s partner ability (0x421C) bits 7-8, the copper PHY's register
//   7.0x13 bits 10-11. The 1 Gb/s PCS status (0x420C) has bit 16
//   (auto-negotiation complete) while the link is up at 1 Gb/s.
// - Receive packet-buffer sizes (0x3C00 + 4i, classes 0-7): the whole
//   512 KB buffer in class 0 at reset, 0 in the others; plain storage.
// - Analog core (0x14F00): writing (register << 8) | value sets an 8-bit
//   analog register; writing (register << 8) | 0x10000 puts its value into
//   bits 0-7. Analog register 1 selects the page of the others. The
//   serial-link measurement's results (page 1, registers 94, 95 and 134)
//   read as SetSignalQuality set them.
// - MDIO (0x425C command, 0x4260 data): writing the command with bit 30 set
//   runs it at once and clears bit 30: clause 45 (bits 0-15 register, 16-20
//   device, 21-25 PHY address, 26-27 operation: 0 address, 1 write from the
//   data register's bits 0-15, 3 read into its bits 16-31) or, with bit 28
//   set, clause 22 (bits 16-20 register, 21-25 PHY address, 26-27: 1 write,
//   2 read). Each port has its own bus; the copper role puts a PHY on it.
// - SDP (0x20), pins in bits 0-7, their directions in bits 8-15 (1 output):
//   in a cage role bit 2 reads whether the port's cage holds a module; in
//   the QSFP role bit 0 asks for the shared module bus and bit 1 reads
//   whether the port has it (one port at a time); bit 1 reads the
//   fan-failure input when FailFan sets it. Those inputs read so only while
//   their pins are inputs. The other bits are storage.
// - I2C control (0x28): bits 1 (clock) and 3 (data) are the port's outputs
//   to its cage's bus (1 releases the line); bits 0 and 2 read the lines.
//   Roles without a cage have a bus with nobody on it.
// - SR-IOV (extended capability at 0x160 of each port): 64 virtual
//   functions, first-VF offset 0x180, stride 2, VF device ID 0x7330. The
//   host writes the control (VF enable bit 0, VF memory enable bit 3, at
//   0x168) and the number of VFs (0x170); the other fields are read-only:
//   the virtual functions have no functions of their own; their mailboxes
//   and registers are the port's. The enabled VFs (VF enable set, index
//   below the number of VFs, at most 64) have configuration spaces behind
//   the port's window 0x11088 / 0x1108C: dword 0 their IDs, dword 1 their
//   command register (writable bits 0-15), every other dword 0; without
//   the access bit, or for another VF, the data reads all ones and takes
//   no write.
// - PF/VF mailboxes (t312mailbox.h): per port, 64 mailboxes with their
//   control registers (0x4B00, 0x4C00), buffers (0x13000), causes (0x710),
//   VF control registers (0x300) and reset events, and driver peers on the
//   far side of each.
// - The data path (t312traffic.h names its registers): transmit and receive
//   rings in RAM, read and written by DMA; the receive filter; statistics
//   that clear on read; interrupt causes sent as MSI or MSI-X messages; the
//   system time and PTP time stamps; receive coalescing of TCP segments;
//   cables between ports, loopbacks, and the fault knobs of a port's receive
//   side. sim/devices/t312.md describes them.
// Every other offset of BAR 0 and BAR 3 is plain storage (BAR 3's kept by
// the message interrupts' table).
#pragma once

#include <cstddef>
#include <cstdint>

#include "hwxsim/ports.h"

namespace hwxsim {
namespace t312 {

// Registers (offsets in BAR 0).
constexpr uint64_t kDeviceControl = 0x00000;
constexpr uint64_t kStatus = 0x00008;
constexpr uint64_t kSdp = 0x00020;
constexpr uint64_t kI2cControl = 0x00028;
constexpr uint64_t kT315I2cControl = 0x15F5C;  // the T315 group's
constexpr uint64_t kPcs1gLinkStatus = 0x0420C;
constexpr uint64_t kPcs1gPartnerAbility = 0x0421C;
constexpr uint64_t kMdioCommand = 0x0425C;
constexpr uint64_t kMdioData = 0x04260;
constexpr uint64_t kAutoc = 0x042A0;
constexpr uint64_t kLinks = 0x042A4;
constexpr uint64_t kAutoc2 = 0x042A8;
constexpr uint64_t kPartnerAbility = 0x042B0;
constexpr uint64_t kMmngc = 0x042D0;
constexpr uint64_t kPartnerAbility2 = 0x04324;
constexpr uint64_t kReceiveAddressLow = 0x05400;
constexpr uint64_t kReceiveAddressHigh = 0x05404;
constexpr uint64_t kManc = 0x05820;
constexpr uint64_t kWakeUpFilterControl = 0x05808;
constexpr uint64_t kWakeUpStatus = 0x05810;  // bits written as 1 clear
constexpr uint64_t kEec = 0x10010;
constexpr uint64_t kEerd = 0x10014;
constexpr uint64_t kFla = 0x1001C;
constexpr uint64_t kSwsm = 0x10140;
constexpr uint64_t kFwsm = 0x10148;
constexpr uint64_t kFunctionControl = 0x10150;
constexpr uint64_t kSwFwSync = 0x10160;
constexpr uint64_t kBarControl = 0x110F4;
constexpr uint64_t kT315BarControl = 0x11048;
// T314: a register that takes writes only while the part runs in debug mode.
constexpr uint64_t kT314DebugScratch = 0x5010;
constexpr uint64_t kFlop = 0x1013C;
constexpr uint64_t kAnalogControl = 0x14F00;
constexpr uint64_t kT311AnalogControl = 0x04800;   // the T311's analog front end
constexpr uint64_t kRxPacketBufferSize = 0x03C00;  // class i at + 4i
constexpr int kTrafficClasses = 8;
constexpr uint32_t kRxPacketBuffer = 0x80000;  // 512 KB

constexpr uint32_t kDeviceControlLinkReset = 0x00000008;
constexpr uint32_t kDeviceControlReset = 0x04000000;

constexpr unsigned kStatusLanIdShift = 2;
constexpr uint32_t kReceiveAddressValid = 0x80000000;

constexpr uint32_t kSdpI2cRequest = 0x1;
constexpr uint32_t kSdpI2cGrant = 0x2;
constexpr uint32_t kSdpModulePresent = 0x4;
constexpr uint32_t kSdpFanFailure = 0x2;    // SDP1, on a fan-cooled board
constexpr unsigned kSdpDirectionShift = 8;  // a pin's direction bit (1: output)

constexpr uint32_t kI2cClockIn = 0x1;
constexpr uint32_t kI2cClockOut = 0x2;
constexpr uint32_t kI2cDataIn = 0x4;
constexpr uint32_t kI2cDataOut = 0x8;

constexpr uint32_t kPcs1gAutoNegotiationComplete = 0x10000;
constexpr uint32_t kPcs1gSymmetricPause = 0x080;
constexpr uint32_t kPcs1gAsymmetricPause = 0x100;

constexpr uint32_t kMdioBusy = 0x40000000;
constexpr uint32_t kMdioClause22 = 0x10000000;
constexpr unsigned kMdioOperationShift = 26;
constexpr unsigned kMdioAddressShift = 21;
constexpr unsigned kMdioDeviceShift = 16;
constexpr unsigned kMdioReadDataShift = 16;

constexpr uint32_t kAutocLinkMode = 0xE000;
constexpr uint32_t kAutocRestart = 0x1000;
constexpr uint32_t kAutocKr = 0x00010000;
constexpr uint32_t kAutocKx = 0x40000000;
constexpr uint32_t kAutocKx4 = 0x80000000;
constexpr uint32_t kAutoc2PmaPmdSfi = 0x00020000;

constexpr uint32_t kLinksUp = 0x40000000;
constexpr unsigned kLinksSpeedShift = 28;
constexpr uint32_t kLinksAutoNegotiationComplete = 0x80000000;
constexpr uint32_t kT311Links10G = 0x20000000;  // the T311's speed bit (clear: 1 Gb/s)
// The copper PHY's auto-negotiation status (7.1): link up, complete.
constexpr uint16_t kPhyAutoNegotiationStatus = 1;
constexpr uint16_t kPhyLinkReady = 0x0024;

constexpr uint32_t kPartnerSymmetricPause = 0x400;
constexpr uint32_t kPartnerAsymmetricPause = 0x800;
constexpr uint32_t kAutoNegotiationActive = 0x10000;  // ANLP1's state field
constexpr uint32_t kPartnerAutoNegotiates = 0x40;     // ANLP2

constexpr uint32_t kAnalogRead = 0x10000;
constexpr unsigned kAnalogRegisterShift = 8;
constexpr uint8_t kAnalogPage = 1;
// The serial-link measurement's results, as page << 8 | register.
constexpr uint16_t kAnalogErrorLow = 1 << 8 | 94;
constexpr uint16_t kAnalogErrorHigh = 1 << 8 | 95;
constexpr uint16_t kAnalogSignalB = 1 << 8 | 134;

constexpr uint32_t kEecClock = 0x001;
constexpr uint32_t kEecChipSelect = 0x002;
constexpr uint32_t kEecDataIn = 0x004;
constexpr uint32_t kEecDataOut = 0x008;
constexpr uint32_t kEecFlashWriteField = 0x030;
constexpr uint32_t kEecFlashWritesDisabled = 0x010;
constexpr uint32_t kEecFlashWritesEnabled = 0x020;
constexpr uint32_t kEecRequest = 0x040;
constexpr uint32_t kEecGrant = 0x080;
constexpr uint32_t kEecPresent = 0x100;
constexpr uint32_t kEecAddress16 = 0x400;
constexpr unsigned kEecSizeShift = 11;

constexpr uint32_t kEerdStart = 0x1;
constexpr uint32_t kEerdDone = 0x2;
constexpr unsigned kEerdAddressShift = 2;
constexpr uint32_t kEerdAddressMask = 0xFFFC;
constexpr unsigned kEerdDataShift = 16;

constexpr uint32_t kFlaClock = 0x01;
constexpr uint32_t kFlaChipSelect = 0x02;
constexpr uint32_t kFlaDataIn = 0x04;
constexpr uint32_t kFlaDataOut = 0x08;
constexpr uint32_t kFlaRequest = 0x10;
constexpr uint32_t kFlaGrant = 0x20;
constexpr uint32_t kFlaProtected = 0x40;  // T315
// The controller's own flash erase (T314, T315).
constexpr unsigned kFlaSectorShift = 20;
constexpr uint32_t kFlaSectorField = 0x1FF00000;
constexpr uint32_t kFlaSectorErase = 0x20000000;
constexpr uint32_t kFlaBusy = 0x40000000;
constexpr uint32_t kFlaDeviceErase = 0x80000000;
constexpr uint32_t kFlaSectorBytes = 0x1000;

constexpr unsigned kT315BarControlWindowShift = 6;
constexpr uint32_t kT315BarControlWholeWindow = 0x4;

constexpr unsigned kBarControlWindowShift = 8;
constexpr uint32_t kBarControlWholeWindow = 0x2000;

constexpr uint32_t kSmbi = 0x1;
constexpr uint32_t kSwesmbi = 0x2;
constexpr unsigned kFirmwareShift = 5;  // SW_FW_SYNC: firmware bit of resource m is m << 5

constexpr uint32_t kFwsmPassThrough = 0x8;  // firmware mode (bits 1-3) 4
constexpr uint32_t kMancReceiveManageability = 0x20000;
constexpr uint32_t kMngVeto = 0x1;

// Link speeds (ports.h), as the family's code counts them.
constexpr uint32_t kSpeed100M = kLinkSpeed100M;
constexpr uint32_t kSpeed1G = kLinkSpeed1G;
constexpr uint32_t kSpeed10G = kLinkSpeed10G;

// NVM words.
constexpr uint16_t kLanCoreModulePointer = 0x9;  // port 0; port 1's follows
constexpr uint16_t kChecksumWord = 0x3F;
constexpr uint16_t kChecksumBase = 0xBABA;

// BARs and capabilities.
constexpr int kRegisterBar = 0;
constexpr int kMsixBar = 3;
constexpr uint64_t kRegisterWindow = 0x20000;
constexpr uint64_t kT315RegisterWindow = 0x40000;
// The flash window follows the register window in BAR 0; its size is a
// power of two from 64 KB to 2 MB.
constexpr uint32_t kSmallestFlashWindow = 0x10000;
constexpr uint32_t kLargestFlashWindow = 0x200000;
constexpr uint64_t kMsixTableSize = 0x4000;
constexpr uint16_t kMsixVectors = 64;
constexpr size_t kMsiCapability = 0x50;
constexpr size_t kMsixCapability = 0x70;  // message control at 0x72
constexpr size_t kPciExpressCapability = 0xA0;
// The SR-IOV extended capability and what it says of the virtual functions.
constexpr size_t kSriovCapability = 0x160;  // first-VF offset and stride at 0x174
constexpr uint16_t kVirtualFunctions = 64;
constexpr uint16_t kFirstVfOffset = 0x180;
constexpr uint16_t kVfStride = 2;
constexpr uint16_t kVfDeviceId = 0x7330;
// The capability's control (VF enable, VF memory space enable) and number
// of VFs, which the host writes.
constexpr size_t kSriovControl = 0x168;
constexpr uint16_t kSriovVfEnable = 0x1;
constexpr uint16_t kSriovVfMemory = 0x8;
constexpr size_t kSriovNumVfs = 0x170;
// The window onto the enabled VFs' configuration spaces: the address (bit 31
// access, the VF's index from bit 16, the dword's byte offset below), then
// the data.
constexpr uint64_t kVfConfigAddress = 0x11088;
constexpr uint64_t kVfConfigData = 0x1108C;
constexpr uint32_t kVfConfigAccess = 0x80000000;
constexpr uint32_t kVfConfigIndexShift = 16;
constexpr uint32_t kVfConfigOffsetMask = 0xFFC;

// The later generations' NVM: the shadow RAM and its commit.
constexpr uint64_t kEewr = 0x10018;
constexpr uint32_t kEecFlashUpdate = 0x00800000;      // bit 23: start a commit (T314)
constexpr uint32_t kEecShadowBank = 0x02000000;       // bit 25: bank 1 active (T314)
constexpr uint32_t kEecFlashUpdateDone = 0x04000000;  // bit 26: no commit running (T314)
constexpr uint32_t kSwFwSyncFlashBusy = 0x10;         // SW_FW_SYNC bit 4
constexpr uint32_t kRegsmp = 0x80000000;              // SW_FW_SYNC bit 31
constexpr uint32_t kT314ShadowWords = 2048;
constexpr uint32_t kT315ShadowWords = 8192;
constexpr uint32_t kT314BankBytes = 0x1000;  // bank 1 starts here
constexpr uint64_t kTxWrongQueue = 0x08130;  // + 4i, i < 4
constexpr uint64_t kRxWrongQueue = 0x02FB0;
constexpr int kWrongQueueRegisters = 4;

// A hold of a semaphore that lasts until it is let go.
constexpr uint64_t kForever = UINT64_MAX;

// The system-on-chip variants (T315EM_x, T315EM_a).
constexpr uint64_t kNwMngIfSel = 0x11178;
constexpr uint32_t kNwMngIfSelMdioValid = 0x2;  // variant a: bits 3-7 hold the PHY address
constexpr uint64_t kLpluControl = 0x11158;
// The external 10GBASE-T PHY's identifier on the 10G copper boards.
constexpr uint32_t kExtPhyIdentifier = 0x01F3A200;
// The internal PHYs' sideband: the control register takes the register
// (bits 0-15) and the device type (bits 28-30) and starts the command; it
// reads bit 31 busy, bits 18-19 an error and bits 20-27 its code. The data
// register holds what a read found, or what the next command writes.
constexpr uint64_t kSidebandControl = 0x11144;
constexpr uint64_t kSidebandData = 0x11148;
constexpr unsigned kSidebandTypeShift = 28;
constexpr uint32_t kSidebandAddressMask = 0xFFFF;
constexpr uint32_t kSidebandBusy = 0x80000000;
constexpr uint32_t kSidebandErrorFlags = 0x000C0000;
constexpr unsigned kSidebandErrorShift = 20;
constexpr uint32_t kSidebandKr = 0;  // device types
constexpr uint32_t kSidebandKx4 = 2;
constexpr uint32_t kSidebandPortStride = 0x4000;  // port 1's registers
// Internal PHY registers (port 0's offsets): link control (bit 31 restarts
// the link and clears itself), link status (bit 28 auto-negotiation
// complete, while the link is up), auto-negotiation control, the partner's
// base page (bits 10-11 its pause), flex control (bit 31 restarts), the KX4
// link control (device type 2, bit 31 restarts).
constexpr uint32_t kSbLinkControl = 0x420C;
constexpr uint32_t kSbLinkStatus = 0x4200;
constexpr uint32_t kSbAnControl = 0x422C;
constexpr uint32_t kSbPartnerBasePage = 0x436C;
constexpr uint32_t kSbFlexControl = 0x5054;
constexpr uint32_t kSbKx4LinkControl = 0x004C;
constexpr uint32_t kSbRestart = 0x80000000;
constexpr uint32_t kSbAutoNegotiationComplete = 0x10000000;

}  // namespace t312
}  // namespace hwxsim
