// The external-PHY NVM engines: the SPI flash behind a PHY's NVR interface
// and the EEPROM behind a PHY's indirect EEPROM registers.
#include "hwxphyflash.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <utility>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwx/hwxphynvm.h"
#include "hwxpoll_i.h"

namespace {

constexpr HWX_STATUS kSuccess = HWX_STATUS_SUCCESS;

// ---------------------------------------------------------------------------
// Common steps.

void TraceEntry(const CHAR* function) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering: %s\n", function);
}

// Traces text under the PHY access mask when status is a failure; returns
// status.
HWX_STATUS Traced(HWX_STATUS status, const CHAR* text) {
  // The text is printed through "%s", so a percent sign in it comes out as it stands. Handing the
  // status back lets a caller trace a step and assign its result in one expression.
  if (status != kSuccess) HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_ACCESS, "%s", text);
  return status;
}

// Gives progress as a whole percentage, rounded down: 256 of 600 bytes is 42. The product is
// formed in 64 bits, so a 32-bit byte count times 100 cannot overflow. The total must not be 0;
// the loops that call this do not run for an empty length, and the closing calls pass 1 of 1,
// which gives 100. A null callback means that nobody is listening.
void Report(HWX_WRITE_FLASH_CALLBACK progress, UINT64 done, UINT64 total) {
  if (progress != nullptr) progress(static_cast<UINT32>(done * 100 / total));
}

// Asks step up to polls times, waiting between two asks; step answers
// nothing to go on, or the status to stop with. Nothing when every ask
// went on.
template <typename Step>
std::optional<HWX_STATUS> Poll(UINT32 polls, UINT32 microsecondsApart, Step step) {
  // The answers of step land here. One that holds a status ends the polling, whether that status
  // is success or a failure, and an empty one asks for another try. Callers turn an empty result
  // into their own timeout status, which keeps a timeout apart from a failed register read.
  std::optional<HWX_STATUS> status;
  _HwxPollUntil({polls, _HwxMicroseconds(microsecondsApart), HwxPollOrder::kWaitBetween}, step,
                [](const std::optional<HWX_STATUS>& answer) { return answer.has_value(); },
                &status);
  return status;
}

// A reference into the adapter's own record, not a copy: what detection stores here (part type,
// size, PHY address) is what the later commands act on.
HWX_PHY_INFO& PhyInfo(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle)->PhyInfo;
}

// ---------------------------------------------------------------------------
// The NVR interface: registers of MDIO device 30 (and device 1's control
// register), the PHY maker's.

constexpr UINT32 kNvrDevice = 30;
// The device whose standard control register resets the PHY itself; the same register of device 30
// resets the NVR interface during the take-over.
constexpr UINT32 kPmaDevice = 1;

constexpr HWX_REGISTER kStandardControl = 0x0;  // of either device
constexpr HWX_REGISTER kFirmwareVersion = 0x20;
constexpr HWX_REGISTER kNvrControl = 0x100;
// The flash offset is split over two 16-bit registers, bits 31..16 here and bits 15..0 in the
// next.
constexpr HWX_REGISTER kNvrOffsetHigh = 0x102;
constexpr HWX_REGISTER kNvrOffsetLow = 0x103;
constexpr HWX_REGISTER kNvrDataHigh = 0x104;
constexpr HWX_REGISTER kNvrDataLow = 0x105;
constexpr HWX_REGISTER kNvrConfiguration1 = 0xC450;
constexpr HWX_REGISTER kNvrProvisioning2 = 0xC451;
constexpr HWX_REGISTER kNvrProvisioning3 = 0xC452;
constexpr HWX_REGISTER kGlobalControl2 = 0xC001;
constexpr HWX_REGISTER kNvrGlobalResetControl = 0xC006;

// Written as 1 to start a reset. The PHY reset polls it until it reads 0, while the take-over of
// the NVR interface clears it itself.
constexpr UINT16 kReset = 0x8000;  // bit 15 of a standard control register

// NVR control: bits 7..0 the SPI opcode.
constexpr UINT16 kNvrStart = 0x8000;    // reads 1 while the command runs
constexpr UINT16 kNvrToFlash = 0x4000;  // the data bytes go to the flash
constexpr UINT16 kNvrHostAccess = 0x2000;
constexpr UINT16 kNvrKeepOpen = 0x0400;  // more data of the same transfer follows
constexpr UINT16 kNvrBusy = 0x0100;      // reads 1 while the interface is busy
// Both bits must read 0 before the data registers are read, so commands that fetch data wait on
// this pair. Commands that only send something to the flash wait for the start bit alone.
constexpr UINT16 kNvrReadRunning = kNvrStart | kNvrBusy;

// NVR configuration 1: the byte counts of the next command; the other bits
// are kept.
constexpr UINT16 kNvrConfigurationKept = 0xF88C;
// The data count sits in bits 10..8, the dummy count in bits 6..4 and the address count in bits
// 1..0. Together these are 0x0773, exactly the bits that the kept mask 0xF88C leaves out, so the
// mask and the shifts must change together.
constexpr unsigned kNvrDataBytesShift = 8;
constexpr unsigned kNvrDummyBytesShift = 4;

constexpr UINT16 kProvisioningHost = 3;  // provisioning 3 while the host owns the flash
constexpr UINT16 kProvisioningTakeover = 0x1FF;
constexpr UINT16 kGlobalControlTakeover = 0x41;
constexpr UINT16 kGlobalControlRelease = 0x8041;
constexpr UINT16 kGlobalControlReleased = 0x40;
constexpr UINT16 kNvrResetHold = 0x4000;  // bit 14 of the NVR global reset control

// The byte counts of a transfer.
struct NvrTransfer {
  // At most 4, as the bytes travel through the two 16-bit data registers. The counts describe what
  // follows the opcode; the opcode itself is not counted.
  UINT32 DataBytes;
  UINT32 DummyBytes;
  UINT32 AddressBytes;
};
// The transfers in use. They must agree with the opcode sent next: the fast read takes one dummy
// byte after its three address bytes, the program commands take none, and the write enable is an
// opcode alone.
constexpr NvrTransfer kIdentification{4, 0, 0};
constexpr NvrTransfer kStatusRead{1, 0, 0};
constexpr NvrTransfer kOpcodeOnly{0, 0, 0};
// Three data bytes and no address: the fixed bytes that follow the opcode are sent as data.
constexpr NvrTransfer kSequence{3, 0, 0};  // the type-0x2400 erase and page-size change
constexpr NvrTransfer kImageRead{4, 1, 3};
constexpr NvrTransfer kByteRead{1, 1, 3};
constexpr NvrTransfer kImageWrite{4, 0, 3};
constexpr NvrTransfer kByteWrite{1, 0, 3};

// SPI opcodes.
constexpr UINT8 kIdentify = 0x9F;
constexpr UINT8 kFastRead = 0x0B;
constexpr UINT8 kPageProgram = 0x02;
constexpr UINT8 kWriteEnable = 0x06;
constexpr UINT8 kWriteDisable = 0x04;
constexpr UINT8 kReadStatus = 0x05;
constexpr UINT8 kChipErase = 0xC7;
// The type-0x2400 part's own.
constexpr UINT8 kPageFlashReadStatus = 0xD7;
constexpr UINT8 kPageFlashProgram = 0x82;
constexpr UINT8 kPageFlashConfigure = 0x3D;
// The bytes that follow its chip erase and its page-size change (256-byte
// pages), as they are sent: first in the low byte.
constexpr UINT32 kPageFlashEraseBytes = 0x9A8094;
// After opcode 0x3D the flash receives 0x2A, 0x80 and 0xA6. WriteNvrData puts 0x802A in the data
// low register and 0x00A6 in the high one.
constexpr UINT32 kPageFlashPageSizeBytes = 0xA6802A;

// Builds the NVR control value that starts an SPI command. A fast read is 0x8000 | 0x0B = 0x800B;
// a page program, whose data goes to the flash, is 0x8000 | 0x4000 | 0x02 = 0xC002.
constexpr UINT16 Command(UINT8 opcode, bool toFlash) {
  return static_cast<UINT16>(kNvrStart | (toFlash ? kNvrToFlash : 0) | opcode);
}

// Flash status bits.
constexpr UINT16 kStatusBusy = 0x01;
constexpr UINT16 kStatusWriteEnabled = 0x02;
constexpr UINT16 kStatusEraseError = 0x20;
// The opposite sense of the common busy bit: this one reads 1 when the part is idle, so the two
// must not be tested alike.
constexpr UINT16 kPageFlashReady = 0x80;
// Reads 1 when the part already works with 256-byte pages, which the image write depends on.
constexpr UINT16 kPageFlashBinaryPages = 0x01;

constexpr UINT32 kPageFlashType = 0x2400;
constexpr UINT32 kPageBytes = 256;
// 64 commands of four data bytes make up one page.
constexpr UINT32 kDwordsPerPage = kPageBytes / 4;

// Waits.
constexpr UINT32 kNvrIdlePolls = 300;  // 10 ms apart
constexpr UINT32 kNvrIdleMilliseconds = 10;
// 500 polls 1 ms apart give a command about half a second.
constexpr UINT32 kNvrCommandPolls = 500;
constexpr UINT32 kNvrCommandMicroseconds = 1000;
// 150 polls 100 ms apart give a chip erase about 15 seconds, not counting the time that the status
// reads take.
constexpr UINT32 kEraseBusyPolls = 150;  // 100 ms apart
constexpr UINT32 kEraseBusyMicroseconds = 100000;
// 60 polls 100 us apart give a page program about 6 ms, again without the time of the status
// reads.
constexpr UINT32 kProgramBusyPolls = 60;  // 100 us apart
constexpr UINT32 kProgramBusyMicroseconds = 100;
constexpr UINT32 kResetPolls = 15;  // 100 ms apart
constexpr UINT32 kResetMilliseconds = 100;
constexpr UINT32 kTakeoverMilliseconds = 100;
constexpr UINT32 kReleaseMilliseconds = 200;

// The flash sizes that the identification gives: vendor, the code that
// names the size (the density bits of the type's high byte, or the type's
// low byte) and the size.
enum class SizeCode { kDensityBits, kCapacityByte };
// One way to recognise a part: its vendor byte, which bits of its type to look at, and the value
// these must have.
struct FlashSizeRow {
  UINT8 Vendor;
  SizeCode Code;
  UINT8 Value;
  UINT32 Bytes;
};
constexpr UINT32 kKilobyte = 1024;
constexpr UINT32 kMegabyte = 1024 * kKilobyte;
// A vendor's rows share one kind of code, and no vendor has the same value twice, so the order of
// the rows does not matter. A new part needs a row here, or detection answers that there is no
// flash.
constexpr std::array<FlashSizeRow, 10> kFlashSizes = {{
    {0x1F, SizeCode::kDensityBits, 3, 256 * kKilobyte},
    {0x1F, SizeCode::kDensityBits, 4, 512 * kKilobyte},
    {0x1F, SizeCode::kDensityBits, 5, kMegabyte},
    {0x1F, SizeCode::kDensityBits, 6, 2 * kMegabyte},
    {0x20, SizeCode::kCapacityByte, 0xFF, 2 * kMegabyte},
    {0x20, SizeCode::kCapacityByte, 0x13, 512 * kKilobyte},
    {0xC2, SizeCode::kCapacityByte, 0xFF, 2 * kMegabyte},
    {0xC2, SizeCode::kCapacityByte, 0x13, 512 * kKilobyte},
    {0xEF, SizeCode::kCapacityByte, 0xFF, 2 * kMegabyte},
    {0xEF, SizeCode::kCapacityByte, 0x13, 512 * kKilobyte},
}};

// The size of the part that the identification names; 0: not usable.
UINT32 FlashSize(UINT32 vendor, UINT32 type) {
  // For vendor 0x1F and type 0x2400, the high byte 0x24 masked with 0x1F is 4, which gives 512 KB.
  // For vendor 0xC2 and type 0x2013, the low byte 0x13 also gives 512 KB. Detection turns the 0
  // for an unknown part into HWX_STATUS_NO_FLASH.
  for (const FlashSizeRow& row : kFlashSizes) {
    const UINT32 code = row.Code == SizeCode::kDensityBits ? (type >> 8) & 0x1F : type & 0xFF;
    if (row.Vendor == vendor && row.Value == code) return row.Bytes;
  }
  return 0;
}

// Rests on the type that detection stored in the PHY info. It decides the status opcode, the sense
// of the busy bit, the program opcode, the erase sequence and whether write enable is used.
bool IsPageFlash(HWX_ADAPTER_HANDLE handle) {
  return PhyInfo(handle).FlashInfo.Type == kPageFlashType;
}

// A register of the NVR device (or another); the text is traced on failure.
HWX_STATUS ReadRegister(HWX_ADAPTER_HANDLE handle, UINT32 device, HWX_REGISTER reg, UINT16* value,
                        const CHAR* failure) {
  return Traced(hwxdev::HwxReadPhyRegister16Ex(handle, device, reg, value), failure);
}
HWX_STATUS WriteRegister(HWX_ADAPTER_HANDLE handle, UINT32 device, HWX_REGISTER reg, UINT16 value,
                         const CHAR* failure) {
  return Traced(hwxdev::HwxWritePhyRegister16Ex(handle, device, reg, value), failure);
}
HWX_STATUS ReadNvr(HWX_ADAPTER_HANDLE handle, HWX_REGISTER reg, UINT16* value,
                   const CHAR* failure) {
  return ReadRegister(handle, kNvrDevice, reg, value, failure);
}
HWX_STATUS WriteNvr(HWX_ADAPTER_HANDLE handle, HWX_REGISTER reg, UINT16 value,
                    const CHAR* failure) {
  return WriteRegister(handle, kNvrDevice, reg, value, failure);
}

// Reads a register and writes what change makes of it, unless change gives
// nothing to write.
template <typename Change>
HWX_STATUS ModifyRegister(HWX_ADAPTER_HANDLE handle, UINT32 device, HWX_REGISTER reg,
                          const CHAR* readFailure, const CHAR* writeFailure, Change change) {
  // A read, a decision and a write, with nothing here to keep another user of the register out
  // between them. When change declines to write, the register already has the wanted state and the
  // call succeeds. A failed read returns before change sees a value.
  UINT16 value = 0;
  const HWX_STATUS status = ReadRegister(handle, device, reg, &value, readFailure);
  if (status != kSuccess) return status;
  const std::optional<UINT16> changed = change(value);
  if (!changed) return kSuccess;
  return WriteRegister(handle, device, reg, *changed, writeFailure);
}

// Up to four data bytes of a command, byte 0 in the low byte: bytes 0 and 1
// in the data low register, 2 and 3 in the high one.
HWX_STATUS WriteNvrData(HWX_ADAPTER_HANDLE handle, UINT32 bytes, const CHAR* failure) {
  // The bytes 0x11, 0x22, 0x33, 0x44 arrive as 0x44332211, so the low register gets 0x2211 and the
  // high one 0x4433. This only loads the registers; the command written afterwards sends them, as
  // many as the configured data count says.
  HWX_STATUS status = WriteNvr(handle, kNvrDataLow, static_cast<UINT16>(bytes), failure);
  if (status == kSuccess)
    status = WriteNvr(handle, kNvrDataHigh, static_cast<UINT16>(bytes >> 16), failure);
  return status;
}
HWX_STATUS ReadNvrData(HWX_ADAPTER_HANDLE handle, UINT32* bytes, const CHAR* failure) {
  // Both halves start at 0, so the caller's value is defined even when a read fails; the half that
  // could not be read counts as 0.
  UINT16 low = 0;
  UINT16 high = 0;
  HWX_STATUS status = ReadNvr(handle, kNvrDataLow, &low, failure);
  if (status == kSuccess) status = ReadNvr(handle, kNvrDataHigh, &high, failure);
  *bytes = UINT32{high} << 16 | low;
  return status;
}

// The byte counts stay in the configuration register until the next call replaces them. A command
// of another shape therefore needs its own Configure first, and so does any command that follows a
// flash status read, which leaves the counts of a one-byte read behind.
HWX_STATUS Configure(HWX_ADAPTER_HANDLE handle, const NvrTransfer& transfer) {
  return _HwxAquantiaChangePhyNvrConfig(handle, transfer.DataBytes, transfer.DummyBytes,
                                        transfer.AddressBytes);
}

// Waits until the command in the NVR control register has run: the bits of
// running read 0, polled at most 500 times 1 ms apart. A failed read ends
// the wait with its status; a command still running answers timeout.
HWX_STATUS WaitForNvrCommand(HWX_ADAPTER_HANDLE handle, UINT16 running,
                             HWX_STATUS timeout = HWX_STATUS_TIMEOUT) {
  // The lambda returns the read's own status in both ending cases: success once the running bits
  // are 0, the failure when the register could not be read. Only a command that is still running
  // gives an empty answer and another poll.
  const std::optional<HWX_STATUS> status =
      Poll(kNvrCommandPolls, kNvrCommandMicroseconds, [&]() -> std::optional<HWX_STATUS> {
        UINT16 control = 0;
        const HWX_STATUS read = hwxdev::HwxReadPhyRegister16Ex(handle, kNvrDevice, kNvrControl, &control);
        if (read != kSuccess || (control & running) == 0) return read;
        return std::nullopt;
      });
  // From here on the polls are used up. Detection passes HWX_STATUS_NO_FLASH as the timeout, since
  // a silent interface means to it that no part is there; the other callers take the default.
  if (status) return *status;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_ACCESS, "NVR command timed out.\n");
  return timeout;
}

// Starts a command (writeFailure is traced when it cannot be written) and
// waits for it.
HWX_STATUS RunNvrCommand(HWX_ADAPTER_HANDLE handle, UINT16 command, UINT16 running,
                         const CHAR* writeFailure) {
  // The transfer's byte counts, and where the command needs them the offset and the data, must be
  // in their registers already: this write starts the command at once.
  const HWX_STATUS status = WriteNvr(handle, kNvrControl, command, writeFailure);
  if (status != kSuccess) return status;
  return WaitForNvrCommand(handle, running);
}

// The program command of the part: a whole page or one byte.
UINT16 ProgramCommand(HWX_ADAPTER_HANDLE handle) {
  // 0xC082 for the type-0x2400 part and 0xC002 for the others. The image write adds the keep-open
  // bit to it for every word of a page but the last.
  return Command(IsPageFlash(handle) ? kPageFlashProgram : kPageProgram, true);
}

// Waits for the part to finish a program or an erase.
HWX_STATUS WaitWhileFlashBusy(HWX_ADAPTER_HANDLE handle, UINT32 polls, UINT32 microsecondsApart) {
  // A status read that fails counts as busy, so a lasting read failure ends here as
  // HWX_STATUS_TIMEOUT and not with the read's own status. Each ask runs a full status command and
  // leaves the NVR configuration set for it.
  const std::optional<HWX_STATUS> idle =
      Poll(polls, microsecondsApart, [&]() -> std::optional<HWX_STATUS> {
        if (_HwxAquantiaIsPhyFlashBusy(handle)) return std::nullopt;
        return kSuccess;
      });
  return idle.value_or(HWX_STATUS_TIMEOUT);
}

// Write enable around a change, which the type-0x2400 part does not take.
HWX_STATUS EnableWritesUnlessPageFlash(HWX_ADAPTER_HANDLE handle, BOOLEAN enable) {
  // Success for the type-0x2400 part, so a caller's chain of steps goes on as if the enable had
  // been done.
  if (IsPageFlash(handle)) return kSuccess;
  return _HwxAquantiaEnablePhyFlashWrite(handle, enable);
}

// One page of the image at page: write enable, then 64 data words in one
// transfer (bytes past the image 0xFF), then the part's program time.
HWX_STATUS WritePhyFlashPage(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 length,
                             UINT32 page) {
  // The order matters. The write enable ends with a status read that reconfigures the transfer, so
  // the image configuration has to come after it. Both are repeated for each page, as the busy
  // wait at the end of the previous page also changes the configuration.
  HWX_STATUS status =
      Traced(EnableWritesUnlessPageFlash(handle, TRUE), "Can't enable write in PHY flash.\n");
  if (status == kSuccess) status = Configure(handle, kImageWrite);
  if (status == kSuccess)
    status = Traced(_HwxAquantiaSetPhyFlashOffset(handle, page * kPageBytes),
                    "Can't set required offset for write.\n");
  // Chosen once for the page, as the part's type does not change while the page is written.
  const UINT16 program = ProgramCommand(handle);
  // The offset was set once for the page; the 64 words follow each other in one open transfer. A
  // failure in any word stops the loop, and the program wait below is then skipped.
  for (UINT32 dword = 0; status == kSuccess && dword < kDwordsPerPage; ++dword) {
    UINT32 bytes = 0;
    for (UINT32 i = 0; i < 4; ++i) {
      // Packs four image bytes with the lowest offset in the low byte. With a length of 602, the
      // word at offset 600 takes image[600] and image[601] and fills its upper two bytes with
      // 0xFF, the erased state of flash, so the padding changes nothing in erased cells.
      const UINT32 offset = page * kPageBytes + dword * 4 + i;
      bytes |= UINT32{offset < length ? image[offset] : UINT8{0xFF}} << (8 * i);
    }
    // Words 0 to 62 keep the transfer open and word 63 closes it. Without the bit on the earlier
    // words, each would end the page program after four bytes.
    const UINT16 keepOpen = dword + 1 < kDwordsPerPage ? kNvrKeepOpen : 0;
    status = WriteNvrData(handle, bytes, "Can't write command to NVR.");
    if (status == kSuccess)
      status = RunNvrCommand(handle, program | keepOpen, kNvrStart, "Can't write command to NVR.");
  }
  // The next page's commands must not reach a part that is still programming this one.
  if (status == kSuccess)
    status = WaitWhileFlashBusy(handle, kProgramBusyPolls, kProgramBusyMicroseconds);
  return status;
}

// ---------------------------------------------------------------------------
// The EEPROM PHY's registers, the PHY maker's.

constexpr UINT16 kCortinaIdentifier = 0x03E5;  // register 0
// The 8-bit form of the address, with the read/write bit in bit 0 left 0.
constexpr UINT8 kCortinaI2cAddress = 0xBE;
constexpr UINT32 kMdioAddresses = 32;
constexpr UINT32 kI2cAddresses = 256;
constexpr HWX_REGISTER kCortinaIdRegister = 0;
constexpr UINT32 kCortinaDevice = 0;
// Writing here starts the access, so the offset and, for a write, the data must be in their
// registers first.
constexpr HWX_REGISTER kEepromCommand = 0x5005;  // 1 read, 2 write
constexpr HWX_REGISTER kEepromStatus = 0x5006;   // bit 0 done
constexpr HWX_REGISTER kEepromOffset = 0x5007;
constexpr HWX_REGISTER kEepromReadData = 0x5008;
constexpr HWX_REGISTER kEepromWriteData = 0x5009;
constexpr HWX_REGISTER kEepromWriteEnable = 17;
constexpr HWX_REGISTER kEepromImageWritten = 20;
constexpr HWX_REGISTER kEepromReload = 13;
constexpr HWX_REGISTER kCortinaFirmwareVersion = 34;
constexpr UINT16 kEepromRead = 1;
constexpr UINT16 kEepromWrite = 2;
constexpr UINT16 kEepromDone = 0x1;
// Written to register 20 at the end of an image write, after write enable has been taken back.
constexpr UINT16 kImageWrittenMark = 0xD232;
constexpr UINT16 kReloadKey = 0xDEAD;
constexpr UINT32 kCortinaEepromSize = 0xFFFF;
// The number of bytes that the 16-bit offset register can address. The image read is held to this;
// the size recorded at detection is the constant above.
constexpr UINT32 kCortinaEepromBytes = 0x10000;

constexpr UINT32 kEepromPolls = 500;
constexpr UINT32 kEepromPollMicroseconds = 1000;
constexpr UINT32 kProgressBytes = 256;
// A multiple of the progress step, so a pause falls on every second progress report.
constexpr UINT32 kOwnershipBytes = 512;  // ownership is given back this often
constexpr UINT32 kOwnershipPauseMilliseconds = 5;
constexpr UINT32 kReloadBeforeMilliseconds = 100;
constexpr UINT32 kReloadAfterMilliseconds = 500;

// Records the PHY found at address.
HWX_STATUS RecordCortinaPhy(HWX_ADAPTER_HANDLE handle, UINT32 address) {
  // Everything later goes by this record: the register accessors take the PHY address from it. For
  // a PHY found over I2C the address is the 8-bit device address, for one found over MDIO the port
  // address.
  HWX_PHY_INFO& phy = PhyInfo(handle);
  phy.PhyAddress = address;
  phy.EepromInfo.Size = kCortinaEepromSize;
  phy.EepromInfo.Detected = TRUE;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Detected Cortina PHY at address 0x%04X\n",
                      address);
  return kSuccess;
}

// Answers the failure in both cases. The record of an earlier detection is left in place and only
// decides which message is traced.
HWX_STATUS NoCortinaPhy(HWX_ADAPTER_HANDLE handle) {
  const HWX_PHY_INFO& phy = PhyInfo(handle);
  if (phy.EepromInfo.Detected)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Detected Cortina PHY at address 0x%04X\n",
                        phy.PhyAddress);
  else
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Unable to detect Cortina PHY!\n");
  return HWX_STATUS_INVALID_PARAMETER;
}

// Asks the PHY at the MDIO address that is selected now, so the caller selects the address first.
// A failed read is the same as no such PHY, which lets the search go on past addresses where
// nothing answers.
bool AnswersAsCortinaOverMdio(HWX_ADAPTER_HANDLE handle) {
  UINT16 id = 0;
  return hwxdev::HwxReadPhyRegister16Ex(handle, kCortinaDevice, kCortinaIdRegister, &id) == kSuccess &&
         id == kCortinaIdentifier;
}

// Unlike the MDIO probe, this one names the address in the access itself, so there is no selected
// address to restore after a search.
bool AnswersAsCortinaOverI2c(HWX_ADAPTER_HANDLE handle, UINT32 address) {
  UINT16 id = 0;
  return hwxdev::HwxReadI2CCombined(handle, kCortinaIdRegister, &id, static_cast<UINT8>(address)) ==
             kSuccess &&
         id == kCortinaIdentifier;
}

// Waits for the EEPROM's done bit: a failed read ends the wait with its
// status; not done after 500 polls, notDone.
HWX_STATUS WaitForEeprom(HWX_ADAPTER_HANDLE handle, HWX_STATUS notDone) {
  // As in the wait for an NVR command, the read's status is the answer when the wait ends, but
  // here the bit has to become 1. The caller passes the status for a timeout, so a read and a
  // write that never finish can be told apart.
  const std::optional<HWX_STATUS> status =
      Poll(kEepromPolls, kEepromPollMicroseconds, [&]() -> std::optional<HWX_STATUS> {
        UINT16 done = 0;
        const HWX_STATUS read = hwxdev::HwxReadPhyRegister16(handle, kEepromStatus, &done);
        if (read != kSuccess || (done & kEepromDone) != 0) return read;
        return std::nullopt;
      });
  return status.value_or(notDone);
}

// Writes the PHY's registers in order; the first failure stops.
HWX_STATUS WritePhyRegisters(HWX_ADAPTER_HANDLE handle,
                             std::initializer_list<std::pair<HWX_REGISTER, UINT16>> writes) {
  // The order of the list is the order on the bus. The callers put the command register last, and
  // stopping at a failure keeps a command from starting with a stale offset or stale data.
  for (const auto& [reg, value] : writes) {
    const HWX_STATUS status = hwxdev::HwxWritePhyRegister16(handle, reg, value);
    if (status != kSuccess) return status;
  }
  return kSuccess;
}

// One access under PHY flash ownership.
template <typename Access>
HWX_STATUS WithPhyFlashOwnership(HWX_ADAPTER_HANDLE handle, Access access) {
  // Nothing runs and nothing is released when the acquisition fails. Otherwise ownership is given
  // back whatever access answered, and the status of access is the result; that of the release is
  // dropped.
  HWX_STATUS status = hwxdev::HwxAcquirePhyFlashOwnership(handle);
  if (status != kSuccess) return status;
  status = access();
  hwxdev::HwxReleasePhyFlashOwnership(handle);
  return status;
}

// Runs access on the offsets first to count - 1 under the caller's PHY
// flash ownership, reporting progress every 256 bytes and giving the
// ownership back for 5 ms every 512; a failed access or re-acquisition
// ends the walk with its status.
template <typename Access>
HWX_STATUS ForEachEepromByte(HWX_ADAPTER_HANDLE handle, UINT32 first, UINT32 count,
                             HWX_WRITE_FLASH_CALLBACK progress, Access access) {
  // With first 1 and count 600, progress is reported at offsets 256 and 512, as 42 and 85 percent,
  // and ownership is given back once, at 512. An empty range, with first not below count, succeeds
  // without an access.
  for (UINT32 offset = first; offset < count; ++offset) {
    if (offset % kProgressBytes == 0) Report(progress, offset, count);
    // Offset 0 is left out, since the caller has only just acquired the ownership. The pause
    // between release and acquisition lets other users of the PHY in during a walk of up to 65536
    // byte accesses.
    if (offset % kOwnershipBytes == 0 && offset != 0) {
      hwxdev::HwxReleasePhyFlashOwnership(handle);
      HwxDelayMilliseconds(kOwnershipPauseMilliseconds);
      const HWX_STATUS status = hwxdev::HwxAcquirePhyFlashOwnership(handle);
      if (status != kSuccess) return status;
    }
    const HWX_STATUS status = access(offset);
    if (status != kSuccess) return status;
  }
  return kSuccess;
}

// Keeps the first failure of steps that go on after one.
void KeepFirstFailure(HWX_STATUS& first, HWX_STATUS status) {
  // An earlier failure explains more than a later one: when the walk failed and the clean-up write
  // succeeded, the walk's status stays.
  if (first == kSuccess) first = status;
}

}  // namespace

// ---------------------------------------------------------------------------
// The NVR interface's steps.

BOOLEAN _HwxAquantiaIsPhyNvrBusy(HWX_ADAPTER_HANDLE Handle) {
  // A register that cannot be read counts as busy, so the wait for the interface goes on polling
  // and ends in a timeout, and the take-over does not start blind.
  UINT16 control = 0;
  if (ReadNvr(Handle, kNvrControl, &control, "Can't read PHY global control 2 register.\n") !=
      kSuccess)
    return TRUE;
  return (control & kNvrBusy) != 0;
}

// Up to 300 polls 10 ms apart, about 3 seconds. The flash take-over runs this first, so that it
// does not interrupt an access that the interface is still carrying out.
HWX_STATUS _HwxAquantiaWaitForNvr(HWX_ADAPTER_HANDLE Handle) {
  const std::optional<HWX_STATUS> idle =
      Poll(kNvrIdlePolls, kNvrIdleMilliseconds * 1000, [&]() -> std::optional<HWX_STATUS> {
        if (_HwxAquantiaIsPhyNvrBusy(Handle)) return std::nullopt;
        return kSuccess;
      });
  if (idle) return *idle;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_ACCESS, "Timeout, PHY NVR is busy.\n");
  return HWX_STATUS_TIMEOUT;
}

// Replaces the three byte counts and keeps the other bits. For an image read (4, 1, 3) the counts
// become 4 << 8 | 1 << 4 | 3 = 0x413; for a one-byte program (1, 0, 3) they become 0x103. The
// counts are cut to 3, 3 and 2 bits, so a larger number would lose its upper bits without an
// error.
HWX_STATUS _HwxAquantiaChangePhyNvrConfig(HWX_ADAPTER_HANDLE Handle, UINT32 DataBytes,
                                          UINT32 DummyBytes, UINT32 AddressBytes) {
  return ModifyRegister(
      Handle, kNvrDevice, kNvrConfiguration1, "Can't read PHY NVR configuration register 1.\n",
      "Can't write PHY NVR configuration register 1.\n", [&](UINT16 configuration) {
        return std::optional<UINT16>(static_cast<UINT16>(
            (configuration & kNvrConfigurationKept) | (DataBytes & 7) << kNvrDataBytesShift |
            (DummyBytes & 7) << kNvrDummyBytesShift | (AddressBytes & 3)));
      });
}

// Offset 0x012345 goes out as 0x0001 and 0x2345. The offset is used by the next command that has
// address bytes configured; setting it does not touch the flash.
HWX_STATUS _HwxAquantiaSetPhyFlashOffset(HWX_ADAPTER_HANDLE Handle, UINT32 Offset) {
  const HWX_STATUS status = WriteNvr(Handle, kNvrOffsetHigh, static_cast<UINT16>(Offset >> 16),
                                     "Can't set required offset - high word.\n");
  if (status != kSuccess) return status;
  return WriteNvr(Handle, kNvrOffsetLow, static_cast<UINT16>(Offset),
                  "Can't set required offset - low word.\n");
}

// Reads the part's own status, not the NVR interface's. It overwrites the transfer configuration
// with a one-byte read, so a caller in the middle of preparing another command has to configure
// again afterwards. The status byte arrives in the low bits of the data low register.
HWX_STATUS _HwxAquantiaGetPhyFlashControl(HWX_ADAPTER_HANDLE Handle, UINT16* Control) {
  HWX_STATUS status = Configure(Handle, kStatusRead);
  if (status == kSuccess)
    status = RunNvrCommand(Handle,
                           Command(IsPageFlash(Handle) ? kPageFlashReadStatus : kReadStatus, false),
                           kNvrReadRunning, "Can't write command to external PHY.\n");
  if (status == kSuccess)
    status = ReadNvr(Handle, kNvrDataLow, Control,
                     "Can't read flash status register from external PHY.\n");
  return status;
}

// Busy is the safe answer when the status cannot be read: the caller keeps waiting and does not
// send the part a command it might ignore.
BOOLEAN _HwxAquantiaIsPhyFlashBusy(HWX_ADAPTER_HANDLE Handle) {
  UINT16 control = 0;
  if (Traced(_HwxAquantiaGetPhyFlashControl(Handle, &control),
             "Can't read PHY flash control register.\n") != kSuccess)
    return TRUE;
  // For this part the bit says ready, so 0 means busy.
  if (IsPageFlash(Handle)) return (control & kPageFlashReady) == 0;
  return (control & kStatusBusy) != 0;
}

// Sends the opcode and then reads the status back to see that the part took it. A part that
// ignored the command, for instance because it is write-protected, is caught here and not by a
// program that has no effect.
HWX_STATUS _HwxAquantiaEnablePhyFlashWrite(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  HWX_STATUS status = Configure(Handle, kOpcodeOnly);
  if (status == kSuccess)
    status = RunNvrCommand(Handle, Command(Enable ? kWriteEnable : kWriteDisable, true), kNvrStart,
                           "Can't write command.\n");
  UINT16 control = 0;
  if (status == kSuccess)
    status = Traced(_HwxAquantiaGetPhyFlashControl(Handle, &control),
                    "Can't read PHY flash control word.\n");
  if (status != kSuccess) return status;
  // Both sides are reduced to true or false, so any nonzero Enable counts as on. Status 0x02
  // agrees with TRUE and fails a request for FALSE.
  if (((control & kStatusWriteEnabled) != 0) != (Enable != FALSE))
    return Traced(HWX_STATUS_CONFIGURATION_FAILED, "Can't change flash write state.\n");
  return kSuccess;
}

// For callers that already hold the flash; ownership is neither taken nor given back here. Writes
// are left enabled as far as this function goes, and the callers send the write disable.
HWX_STATUS _HwxAquantiaErasePhyFlashWithoutPreparing(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  HWX_STATUS status = kSuccess;
  if (IsPageFlash(Handle)) {
    // Here the erase opcode is followed by three fixed bytes, 0x94, 0x80 and 0x9A, which are
    // loaded now and sent with the command below.
    status = Configure(Handle, kSequence);
    if (status == kSuccess)
      status = WriteNvrData(Handle, kPageFlashEraseBytes, "Can't write data low word.\n");
  } else {
    status = _HwxAquantiaEnablePhyFlashWrite(Handle, TRUE);
    // Comes after the write enable, whose status read left a data count of 1; the plain chip erase
    // must be an opcode with nothing after it.
    if (status == kSuccess) status = Configure(Handle, kOpcodeOnly);
  }
  if (status == kSuccess)
    status = RunNvrCommand(Handle, Command(kChipErase, true), kNvrStart, "Can't write command.\n");
  if (status == kSuccess)
    status = WaitWhileFlashBusy(Handle, kEraseBusyPolls, kEraseBusyMicroseconds);
  // The busy wait tells only that the part has finished. The status is read once more for the
  // error bit, which shows whether the erase worked.
  UINT16 control = 0;
  if (status == kSuccess) status = _HwxAquantiaGetPhyFlashControl(Handle, &control);
  if (status == kSuccess && (control & kStatusEraseError) != 0)
    status = Traced(HWX_STATUS_FLASH_ERASE_FAILED, "Erase error.\n");
  return status;
}

// Takes the flash from the PHY for the host in a fixed order: claim it in provisioning 3 and NVR
// control, write the take-over value to global control 2, reset the NVR interface and finally set
// provisioning 2. The first failure stops the sequence and undoes nothing; the caller releases the
// flash then.
HWX_STATUS _HwxAquantiaAcquirePhyFlash(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  constexpr const CHAR* kReadControl = "Can't read PHY NVR control register.\n";
  constexpr const CHAR* kWriteControl = "Can't write PHY NVR control register.\n";
  constexpr const CHAR* kReadReset = "Can't read PHY NVR global reset control register.\n";
  constexpr const CHAR* kWriteReset = "Can't write PHY NVR global reset control register.\n";
  constexpr const CHAR* kReadStandard = "Can't read PHY standard control register.\n";
  constexpr const CHAR* kWriteStandard = "Can't write PHY standard control register.\n";
  // Makes a change for ModifyRegister that sets bits and writes the register even when they were
  // set before.
  const auto set = [](UINT16 bits) {
    return [bits](UINT16 value) { return std::optional<UINT16>(value | bits); };
  };
  // Makes a change that clears bits, but skips the write when they are 0 already.
  const auto clearWhenSet = [](UINT16 bits) {
    return [bits](UINT16 value) {
      return (value & bits) != 0 ? std::optional<UINT16>(value & ~bits) : std::nullopt;
    };
  };

  HWX_STATUS status = WriteNvr(Handle, kNvrProvisioning3, kProvisioningHost,
                               "Can't write PHY NVR provisioning 3 register.\n");
  if (status == kSuccess)
    status = ModifyRegister(Handle, kNvrDevice, kNvrControl, kReadControl, kWriteControl,
                            set(kNvrHostAccess));
  if (status == kSuccess)
    status = WriteNvr(Handle, kGlobalControl2, kGlobalControlTakeover,
                      "Can't write PHY global control 2 register.\n");
  // The hold bit is set only when the whole register reads 0; any other value is left as it is.
  // The matching clear after the delay works on bit 14 alone, so 0x4001 becomes 0x0001.
  if (status == kSuccess)
    status = ModifyRegister(
        Handle, kNvrDevice, kNvrGlobalResetControl, kReadReset, kWriteReset, [](UINT16 value) {
          return value == 0 ? std::optional<UINT16>(kNvrResetHold) : std::nullopt;
        });
  // The reset bit is set and then taken back in two separate accesses, which gives the interface a
  // reset pulse. The second access reads the register again and writes nothing when the bit has
  // already cleared itself.
  if (status == kSuccess)
    status = ModifyRegister(Handle, kNvrDevice, kStandardControl, kReadStandard, kWriteStandard,
                            set(kReset));
  if (status == kSuccess)
    status = ModifyRegister(Handle, kNvrDevice, kStandardControl, kReadStandard, kWriteStandard,
                            clearWhenSet(kReset));
  if (status != kSuccess) return status;
  // Time for the interface to come out of reset before the hold bit is released and provisioning 2
  // is written.
  HwxDelayMilliseconds(kTakeoverMilliseconds);
  status = ModifyRegister(Handle, kNvrDevice, kNvrGlobalResetControl, kReadReset, kWriteReset,
                          clearWhenSet(kNvrResetHold));
  if (status == kSuccess)
    status = WriteNvr(Handle, kNvrProvisioning2, kProvisioningTakeover,
                      "Can't write PHY NVR provisioning 2 register.\n");
  return status;
}

// Sends opcode 0x3D with 0x2A, 0x80 and 0xA6. The wait covers the NVR command alone; the new page
// size is not checked here, as the part takes it on only after its next power-on.
HWX_STATUS _HwxAquantiaChangePhyFlashPageSizeAt45bd041(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  HWX_STATUS status = Configure(Handle, kSequence);
  if (status == kSuccess)
    status = WriteNvrData(Handle, kPageFlashPageSizeBytes, "Can't write data low word.\n");
  if (status == kSuccess)
    status = RunNvrCommand(Handle, Command(kPageFlashConfigure, true), kNvrStart,
                           "Can't write command.\n");
  return status;
}

// ---------------------------------------------------------------------------
// The NVR interface's slots.

namespace {

// A page part's page size, once the host has taken the flash over: 0 when
// it already has binary pages; otherwise the size is changed and the write
// failure answered, as the part needs a power-on first.
HWX_STATUS CheckPageSize(HWX_ADAPTER_HANDLE handle) {
  // The other parts have 256-byte pages and need no check.
  if (!IsPageFlash(handle)) return kSuccess;
  UINT16 control = 0;
  HWX_STATUS status = _HwxAquantiaGetPhyFlashControl(handle, &control);
  // Ends here both on a failed status read and, with success, when the pages are binary already.
  if (status != kSuccess || (control & kPageFlashBinaryPages) != 0) return status;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_ACCESS, "PHY flash page size is not supported.\n");
  status = _HwxAquantiaChangePhyFlashPageSizeAt45bd041(handle);
  if (status != kSuccess) return status;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_ACCESS, "PHY flash page size is changed.\n");
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_ACCESS, "PowerOn reset is required.\n");
  // A failure although the change went through: until the power has been cycled, the part still
  // has its old page size and a page image would land in the wrong places.
  return HWX_STATUS_FLASH_WRITE_FAILED;
}

}  // namespace

// The flash taken over by the host; a failure once the take-over has begun
// gives the flash back, so that a failed acquisition leaves nothing held.
HWX_STATUS _HwxAquantiaPreparePhyFlash(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  // A failure here returns without a release, because nothing has been taken over yet.
  HWX_STATUS status =
      Traced(_HwxAquantiaWaitForNvr(Handle), "Waiting for NVR interface timeout.\n");
  if (status != kSuccess) return status;
  status = Traced(_HwxAquantiaAcquirePhyFlash(Handle), "Can't acquire PHY flash.\n");
  if (status == kSuccess) status = CheckPageSize(Handle);
  // The result of the release is dropped, so the caller sees why the acquisition failed.
  if (status != kSuccess) _HwxAquantiaReleasePhyFlash(Handle);
  return status;
}

// Undoes the take-over: global control 2 goes through 0x41 and 0x8041, is held for 200 ms and ends
// at 0x40, and provisioning 3 goes from 3 back to 0. A failed write stops the sequence and is the
// answer. It also runs after a take-over that stopped halfway, so it assumes nothing about how far
// that came.
HWX_STATUS _HwxAquantiaReleasePhyFlash(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  constexpr const CHAR* kWriteGlobal = "Can't write PHY global control 2 register.\n";
  HWX_STATUS status = WriteNvr(Handle, kGlobalControl2, kGlobalControlTakeover, kWriteGlobal);
  if (status == kSuccess)
    status = WriteNvr(Handle, kGlobalControl2, kGlobalControlRelease, kWriteGlobal);
  if (status != kSuccess) return status;
  HwxDelayMilliseconds(kReleaseMilliseconds);
  status = WriteNvr(Handle, kGlobalControl2, kGlobalControlReleased, kWriteGlobal);
  if (status == kSuccess)
    status =
        ModifyRegister(Handle, kNvrDevice, kNvrControl, "Can't read PHY NVR control register.\n",
                       "Can't write PHY NVR control register.\n",
                       [](UINT16 value) { return std::optional<UINT16>(value); });
  if (status == kSuccess)
    status =
        WriteNvr(Handle, kNvrProvisioning3, 0, "Can't write PHY NVR provisioning 3 register.\n");
  return status;
}

// Identifies the part and stores its vendor, type and size. It has to come before the other flash
// operations, which choose their commands by the stored type. Vendor and type are stored even for
// a part that is not in the size table; Detected is set only when a size was found.
HWX_STATUS _HwxAquantiaDetectPhyFlash(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  HWX_STATUS status =
      Traced(hwxdev::HwxAcquirePhyFlashOwnership(Handle), "Waiting for NVR interface timeout.");
  if (status != kSuccess) return status;
  status = Configure(Handle, kIdentification);
  // The command is written here and not through RunNvrCommand, so that the wait can answer
  // HWX_STATUS_NO_FLASH on a timeout.
  if (status == kSuccess)
    status = WriteNvr(Handle, kNvrControl, Command(kIdentify, false),
                      "Can't write PHY NVR control register.\n");
  if (status == kSuccess) status = WaitForNvrCommand(Handle, kNvrReadRunning, HWX_STATUS_NO_FLASH);
  UINT32 id = 0;
  if (status == kSuccess)
    status = ReadNvrData(Handle, &id, "Can't read PHY NVR data low register.\n");
  if (status == kSuccess) {
    HWX_PHY_FLASH_INFO& flash = PhyInfo(Handle).FlashInfo;
    // The first byte is the vendor and the next two are the type, high byte first. The answer
    // 0x1F, 0x24, 0x00 is read as id 0x241F and gives vendor 0x1F and type 0x2400; 0xC2, 0x20,
    // 0x13 is read as 0x1320C2 and gives type 0x2013.
    flash.Vendor = id & 0xFF;
    flash.Type = (id & 0xFF00) | (id >> 16 & 0xFF);
    flash.Size = FlashSize(flash.Vendor, flash.Type);
    if (flash.Size == 0)
      status = Traced(HWX_STATUS_NO_FLASH, "PHY flash is not available.\n");
    else
      flash.Detected = TRUE;
  }
  hwxdev::HwxReleasePhyFlashOwnership(Handle);
  return status;
}

// The erase for callers that do not hold the flash. Once ownership is held, the write disable and
// the release run whether or not the erase succeeded, and the erase's status is the answer.
HWX_STATUS _HwxAquantiaErasePhyFlash(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  HWX_STATUS status =
      Traced(hwxdev::HwxAcquirePhyFlashOwnership(Handle), "Waiting for NVR interface timeout.");
  if (status != kSuccess) return status;
  status = _HwxAquantiaErasePhyFlashWithoutPreparing(Handle);
  _HwxAquantiaEnablePhyFlashWrite(Handle, FALSE);
  hwxdev::HwxReleasePhyFlashOwnership(Handle);
  return status;
}

// Reads the first length bytes of the flash, four at a time from offset 0,
// handing each group to take(offset, bytes) (a final partial group too);
// take answers false to stop the read. Progress every 256 bytes. The
// caller holds ownership.
template <typename Take>
HWX_STATUS ReadFlashGroups(HWX_ADAPTER_HANDLE handle, UINT32 length,
                           HWX_WRITE_FLASH_CALLBACK progress, Take take) {
  // Configuration and offset are set once, before the loop. Nothing inside the loop changes them,
  // and each read command goes on where the previous one ended, so take must not start flash
  // commands of its own.
  HWX_STATUS status = Configure(handle, kImageRead);
  if (status == kSuccess)
    status =
        Traced(_HwxAquantiaSetPhyFlashOffset(handle, 0), "Can't set required offset for write.\n");
  for (UINT32 offset = 0; status == kSuccess && offset < length; offset += 4) {
    if (offset % kPageBytes == 0) Report(progress, offset, length);
    status =
        WriteNvr(handle, kNvrControl, Command(kFastRead, false), "Can't write command to NVR.");
    if (status == kSuccess)
      status = Traced(WaitForNvrCommand(handle, kNvrReadRunning), "PHY flash read error.");
    UINT32 bytes = 0;
    if (status == kSuccess) status = ReadNvrData(handle, &bytes, "Can't read data from PHY flash.");
    // Stopping early is not an error: the status stays success, and the caller has to remember why
    // it stopped.
    if (status == kSuccess && !take(offset, bytes)) break;
  }
  return status;
}

// The bytes of a group that lie inside the first length bytes, from the
// group's offset.
UINT32 BytesOfGroup(UINT32 offset, UINT32 length) { return std::min<UINT32>(4, length - offset); }

// Reads the image back and compares it: a program or erase that did not
// take fails the write.
HWX_STATUS VerifyPhyFlashImage(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 length) {
  // Kept outside the lambda because a mismatch does not show in the status of the read. The loop
  // over the bytes stops at the first difference, and the false answer then stops the whole read.
  bool same = true;
  const HWX_STATUS status =
      ReadFlashGroups(handle, length, nullptr, [&](UINT32 offset, UINT32 bytes) {
        for (UINT32 i = 0; i < BytesOfGroup(offset, length) && same; ++i)
          same = image[offset + i] == static_cast<UINT8>(bytes >> (8 * i));
        if (!same)
          HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_ACCESS,
                              "PHY flash does not hold the image near offset 0x%x.\n", offset);
        return same;
      });
  if (status != kSuccess) return status;
  return same ? kSuccess : HWX_STATUS_FLASH_WRITE_FAILED;
}

// Fills Buffer with the first Length bytes. The last group is cut to what is left: with a length
// of 10, the group at offset 8 stores two bytes, so Buffer needs no room beyond Length. After a
// failure Buffer holds the groups read until then.
HWX_STATUS _HwxAquantiaReadPhyFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 Length,
                                         HWX_WRITE_FLASH_CALLBACK Progress) {
  TraceEntry(__func__);
  HWX_STATUS status = hwxdev::HwxAcquirePhyFlashOwnership(Handle);
  if (status != kSuccess) return status;
  status = ReadFlashGroups(Handle, Length, Progress, [&](UINT32 offset, UINT32 bytes) {
    for (UINT32 i = 0; i < BytesOfGroup(offset, Length); ++i)
      Buffer[offset + i] = static_cast<UINT8>(bytes >> (8 * i));
    return true;
  });
  if (status == kSuccess) Report(Progress, 1, 1);
  hwxdev::HwxReleasePhyFlashOwnership(Handle);
  return status;
}

// Erases if asked, programs page by page, then reads everything back. Without the erase, the range
// must be blank already, since programming can only clear bits; the comparison at the end reports
// it when the result differs from the image.
HWX_STATUS _HwxAquantiaWritePhyFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                          BOOLEAN IsEraseRequired,
                                          HWX_WRITE_FLASH_CALLBACK Progress) {
  TraceEntry(__func__);
  HWX_STATUS status =
      Traced(hwxdev::HwxAcquirePhyFlashOwnership(Handle), "Waiting for NVR interface timeout.\n");
  if (status != kSuccess) return status;
  if (IsEraseRequired)
    status = Traced(_HwxAquantiaErasePhyFlashWithoutPreparing(Handle), "Can't erase PHY flash.\n");
  // Rounds up, so 600 bytes take three pages and the last is padded. A length of 0 gives no pages,
  // but an erase that was asked for still takes place.
  const UINT32 pages = (Length + kPageBytes - 1) / kPageBytes;
  for (UINT32 page = 0; status == kSuccess && page < pages; ++page) {
    status = WritePhyFlashPage(Handle, Image, Length, page);
    // Reports the start of the page just written, so 600 bytes give 0, 42 and 85. The 100 comes
    // only after the image has been verified.
    if (status == kSuccess) Report(Progress, UINT64{page} * kPageBytes, Length);
  }
  if (status == kSuccess) status = VerifyPhyFlashImage(Handle, Image, Length);
  if (status == kSuccess) Report(Progress, 1, 1);
  // Runs after a failure too, so the part is not left open for writing, and before the release,
  // while the host can still send it commands.
  EnableWritesUnlessPageFlash(Handle, FALSE);
  hwxdev::HwxReleasePhyFlashOwnership(Handle);
  return status;
}

// Reads one byte as a transfer of its own. *Value is written only on success, so after a failure
// the caller's variable keeps what it held.
HWX_STATUS _HwxAquantiaReadPhyFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value) {
  TraceEntry(__func__);
  // A caller that holds the flash over several accesses keeps it: the byte is then read without a
  // take-over and, below, without a release. Otherwise each byte pays for both, with their delays.
  const bool takeOwnership = PhyInfo(Handle).FlashInfo.FlashAcquired != TRUE;
  HWX_STATUS status = kSuccess;
  if (takeOwnership)
    status = Traced(hwxdev::HwxAcquirePhyFlashOwnership(Handle), "Waiting for NVR interface timeout.\n");
  if (status != kSuccess) return status;
  status = Configure(Handle, kByteRead);
  if (status == kSuccess) status = _HwxAquantiaSetPhyFlashOffset(Handle, Offset);
  if (status == kSuccess)
    status = RunNvrCommand(Handle, Command(kFastRead, false), kNvrReadRunning,
                           "Command write to NVR failed.\n");
  UINT16 data = 0;
  if (status == kSuccess)
    status = ReadNvr(Handle, kNvrDataLow, &data, "Can't read data from NVR interface.\n");
  if (status == kSuccess) *Value = static_cast<UINT8>(data);
  if (takeOwnership) hwxdev::HwxReleasePhyFlashOwnership(Handle);
  return status;
}

// The write enable comes before the transfer's configuration: the enable's
// status read leaves the configuration of a one-byte status read, which
// would send the program without its address. The type-0x2400 part, which
// takes no write enable, is programmed without one, as in the image write.
HWX_STATUS _HwxAquantiaWritePhyFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value) {
  TraceEntry(__func__);
  const bool takeOwnership = PhyInfo(Handle).FlashInfo.FlashAcquired != TRUE;
  HWX_STATUS status = kSuccess;
  if (takeOwnership) {
    status =
        Traced(hwxdev::HwxAcquirePhyFlashOwnership(Handle), "ERROR: Failed to acquire PHY NVM ownership\n");
    if (status != kSuccess) {
      EnableWritesUnlessPageFlash(Handle, FALSE);
      return status;
    }
  }
  // The range is checked before the part is opened for writing, so a bad offset changes nothing in
  // the flash. The last valid offset is size - 1.
  UINT32 size = 0;
  status = Traced(hwxdev::HwxGetPhyFlashSize(Handle, &size), "Can't get flash size.\n");
  if (status == kSuccess && Offset >= size) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_NVM, "Specified offset is not in range of flash.\n");
    status = HWX_STATUS_INVALID_PARAMETER;
  }
  if (status == kSuccess) status = EnableWritesUnlessPageFlash(Handle, TRUE);
  if (status == kSuccess)
    status = Traced(Configure(Handle, kByteWrite), "Can't change NVR configuration.\n");
  if (status == kSuccess) status = _HwxAquantiaSetPhyFlashOffset(Handle, Offset);
  if (status == kSuccess)
    status = WriteNvr(Handle, kNvrDataLow, Value, "Can't set data to write - low word.\n");
  if (status == kSuccess)
    status =
        WriteNvr(Handle, kNvrControl, ProgramCommand(Handle), "Command write to NVR failed.\n");
  if (status == kSuccess)
    status = Traced(WaitForNvrCommand(Handle, kNvrStart), "Can't read PHY NVR control register.\n");
  EnableWritesUnlessPageFlash(Handle, FALSE);
  if (takeOwnership) hwxdev::HwxReleasePhyFlashOwnership(Handle);
  return status;
}

HWX_STATUS _HwxAquantiaGetExternalPhyFirmwareVersion(HWX_ADAPTER_HANDLE Handle, UINT16* Version) {
  TraceEntry(__func__);
  return ReadNvr(Handle, kFirmwareVersion, Version, "Can't read PHY global control 2 register.\n");
}

// Sets the reset bit and keeps the others, then polls until the PHY clears it: 15 polls 100 ms
// apart, about 1.4 seconds of waiting at most. A failed read during the wait ends it with that
// status.
HWX_STATUS _HwxAquantiaResetPhy(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  constexpr const CHAR* kReadControl = "Can't read control register.\n";
  HWX_STATUS status = ModifyRegister(
      Handle, kPmaDevice, kStandardControl, kReadControl, "Can't write control register.\n",
      [](UINT16 value) { return std::optional<UINT16>(value | kReset); });
  if (status != kSuccess) return status;
  // Counts the pauses between polls for the trace, not the time the register reads take: a bit
  // found clear at the third poll is traced as 200 ms.
  UINT32 waited = 0;
  const std::optional<HWX_STATUS> done =
      Poll(kResetPolls, kResetMilliseconds * 1000, [&]() -> std::optional<HWX_STATUS> {
        UINT16 control = 0;
        const HWX_STATUS read =
            ReadRegister(Handle, kPmaDevice, kStandardControl, &control, kReadControl);
        if (read != kSuccess) return read;
        if ((control & kReset) == 0) {
          HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY, "PHY reset is done after %d ms.\n",
                              static_cast<int>(waited));
          return kSuccess;
        }
        waited += kResetMilliseconds;
        return std::nullopt;
      });
  return done.value_or(HWX_STATUS_TIMEOUT);
}

// ---------------------------------------------------------------------------
// The PHY flash's wider accesses.

namespace {

// Whether width bytes from offset lie inside the PHY flash; 1 with the range
// message when not, the size query's failure when it fails.
HWX_STATUS CheckPhyFlashRange(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 width) {
  UINT32 size = 0;
  const HWX_STATUS status = Traced(hwxdev::HwxGetPhyFlashSize(handle, &size), "Can't get flash size.\n");
  if (status != kSuccess) return status;
  // The first test keeps size - width from wrapping below 0, and comparing with the difference
  // keeps offset + width from overflowing. With 524288 bytes and a width of 4, offset 524284 is
  // the last that passes.
  if (size < width || offset > size - width) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_NVM, "Specified offset is not in range of flash.\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  return kSuccess;
}

// A value read as two halves of the next narrower access, the high half at
// offset.
template <typename Narrow, HWX_STATUS (*Read)(HWX_ADAPTER_HANDLE, UINT32, Narrow*), typename Wide>
HWX_STATUS ReadBigEndian(HWX_ADAPTER_HANDLE handle, UINT32 offset, Wide* value,
                         const CHAR* highFailure, const CHAR* lowFailure) {
  // The bytes 0x12 and 0x34 read as 0x1234. A 32-bit value is built from two 16-bit reads in the
  // same way, so 0x12, 0x34, 0x56, 0x78 read as 0x12345678. *value is written only when both
  // halves were read.
  Narrow high = 0;
  Narrow low = 0;
  HWX_STATUS status = Traced(Read(handle, offset, &high), highFailure);
  if (status == kSuccess) status = Traced(Read(handle, offset + sizeof(Narrow), &low), lowFailure);
  if (status == kSuccess) *value = static_cast<Wide>(Wide{high} << (8 * sizeof(Narrow)) | low);
  return status;
}

// A value written as two halves with the next narrower access, the high half
// at offset, once the whole value is known to fit the PHY flash.
template <typename Narrow, HWX_STATUS (*Write)(HWX_ADAPTER_HANDLE, UINT32, Narrow), typename Wide>
HWX_STATUS WriteBigEndian(HWX_ADAPTER_HANDLE handle, UINT32 offset, Wide value,
                          const CHAR* highFailure, const CHAR* lowFailure) {
  // Checking the full width first means that a value reaching over the end of the flash writes
  // neither half. When the low half fails later, the high half has already been written.
  HWX_STATUS status = CheckPhyFlashRange(handle, offset, sizeof(Wide));
  if (status == kSuccess)
    status = Traced(Write(handle, offset, static_cast<Narrow>(value >> (8 * sizeof(Narrow)))),
                    highFailure);
  if (status == kSuccess)
    status = Traced(Write(handle, offset + sizeof(Narrow), static_cast<Narrow>(value)), lowFailure);
  return status;
}

}  // namespace

// The two bytes go through the device API, so the byte read that the family installed does the
// work.
HWX_STATUS _HwxReadPhyFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16* Value) {
  TraceEntry(__func__);
  return ReadBigEndian<UINT8, hwxdev::HwxReadPhyFlash8>(Handle, Offset, Value,
                                                "Can't read data from PHY flash - high byte.\n",
                                                "Can't read data from PHY flash - low byte.\n");
}

HWX_STATUS _HwxReadPhyFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32* Value) {
  TraceEntry(__func__);
  return ReadBigEndian<UINT16, hwxdev::HwxReadPhyFlash16>(Handle, Offset, Value,
                                                  "Can't read data from PHY flash - high word.\n",
                                                  "Can't read data from PHY flash - low word.\n");
}

// The halves are written as two separate byte programs, high byte first, which matches the order
// in which the 16-bit read puts them together.
HWX_STATUS _HwxWritePhyFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16 Value) {
  TraceEntry(__func__);
  return WriteBigEndian<UINT8, hwxdev::HwxWritePhyFlash8>(Handle, Offset, Value,
                                                  "Can't write data to PHY flash - high byte.\n",
                                                  "Can't write data to PHY flash - low byte.\n");
}

HWX_STATUS _HwxWritePhyFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Value) {
  TraceEntry(__func__);
  return WriteBigEndian<UINT16, hwxdev::HwxWritePhyFlash16>(Handle, Offset, Value,
                                                    "Can't write data to PHY flash - high word.\n",
                                                    "Can't write data to PHY flash - low word.\n");
}

// ---------------------------------------------------------------------------
// The EEPROM PHY.

HWX_STATUS _HwxCortinaDetectMdioPhyEeprom(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  const UINT32 original = hwxdev::HwxGetPhyAddress(Handle);
  if (AnswersAsCortinaOverMdio(Handle)) return RecordCortinaPhy(Handle, original);
  for (UINT32 address = 0; address < kMdioAddresses; ++address) {
    // An address that cannot be selected is passed over, as a read would then go to the address
    // selected before and could be credited to the wrong one.
    if (hwxdev::HwxSetPhyAddress(Handle, address) == kSuccess && AnswersAsCortinaOverMdio(Handle))
      return RecordCortinaPhy(Handle, address);
  }
  // The search has moved the selected address, so it is put back for the other users of the PHY.
  hwxdev::HwxSetPhyAddress(Handle, original);
  return NoCortinaPhy(Handle);
}

HWX_STATUS _HwxCortinaDetectI2CPhyEeprom(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  if (AnswersAsCortinaOverI2c(Handle, kCortinaI2cAddress))
    return RecordCortinaPhy(Handle, kCortinaI2cAddress);
  // Steps by 2 because bit 0 of the 8-bit address is the read/write bit; this asks 128 addresses.
  for (UINT32 address = 0; address < kI2cAddresses; address += 2) {
    if (AnswersAsCortinaOverI2c(Handle, address)) return RecordCortinaPhy(Handle, address);
  }
  return NoCortinaPhy(Handle);
}

// The address is taken from the PHY info after the query has run, so it includes what the query
// may have recorded. Neither the query's status nor info is looked at.
UINT32 _HwxCortinaGetI2CPhyAddress(HWX_ADAPTER_HANDLE Handle) {
  HWX_PHY_EEPROM_INFO info{};
  hwxdev::HwxGetPhyEepromInfo(Handle, &info);
  return PhyInfo(Handle).PhyAddress;
}

HWX_STATUS _HwxCortinaReadMdioPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                            UINT16* Value) {
  // The selected MDIO address is shared by all PHY accesses, so it is set again before each one.
  // It stays selected afterwards.
  const HWX_STATUS status = hwxdev::HwxSetPhyAddress(Handle, PhyInfo(Handle).PhyAddress);
  if (status != kSuccess) return status;
  return hwxdev::HwxReadPhyRegister16Ex(Handle, kCortinaDevice, Register, Value);
}

HWX_STATUS _HwxCortinaWriteMdioPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                             UINT16 Value) {
  const HWX_STATUS status = hwxdev::HwxSetPhyAddress(Handle, PhyInfo(Handle).PhyAddress);
  if (status != kSuccess) return status;
  return hwxdev::HwxWritePhyRegister16Ex(Handle, kCortinaDevice, Register, Value);
}

HWX_STATUS _HwxCortinaReadI2CPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                           UINT16* Value) {
  return hwxdev::HwxReadI2CCombined(Handle, static_cast<UINT16>(Register), Value,
                            static_cast<UINT8>(PhyInfo(Handle).PhyAddress));
}

HWX_STATUS _HwxCortinaWriteI2CPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                            UINT16 Value) {
  return hwxdev::HwxWriteI2CCombined(Handle, static_cast<UINT16>(Register), Value,
                             static_cast<UINT8>(PhyInfo(Handle).PhyAddress));
}

// For callers that hold the PHY flash ownership. It loads offset and data, starts the write and
// waits for the done bit. The offset register takes 16 bits, so Offset has to lie below 0x10000.
HWX_STATUS _HwxCortinaWritePhyEeprom8Unlocked(HWX_ADAPTER_HANDLE Handle, UINT32 Offset,
                                              UINT8 Value) {
  const HWX_STATUS status = WritePhyRegisters(Handle, {{kEepromOffset, static_cast<UINT16>(Offset)},
                                                       {kEepromWriteData, Value},
                                                       {kEepromCommand, kEepromWrite}});
  if (status != kSuccess) return status;
  return WaitForEeprom(Handle, HWX_STATUS_EEPROM_WRITE_FAILURE);
}

// The data register is read only after the done bit is set; before that it need not hold the byte
// asked for. *Value is left alone on failure.
HWX_STATUS _HwxCortinaReadPhyEeprom8Unlocked(HWX_ADAPTER_HANDLE Handle, UINT32 Offset,
                                             UINT8* Value) {
  HWX_STATUS status = WritePhyRegisters(
      Handle, {{kEepromOffset, static_cast<UINT16>(Offset)}, {kEepromCommand, kEepromRead}});
  if (status == kSuccess) status = WaitForEeprom(Handle, HWX_STATUS_EEPROM_READ_FAILED);
  UINT16 data = 0;
  if (status == kSuccess) status = hwxdev::HwxReadPhyRegister16(Handle, kEepromReadData, &data);
  if (status == kSuccess) *Value = static_cast<UINT8>(data);
  return status;
}

HWX_STATUS _HwxCortinaReadPhyEeprom8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value) {
  TraceEntry(__func__);
  return WithPhyFlashOwnership(
      Handle, [&] { return _HwxCortinaReadPhyEeprom8Unlocked(Handle, Offset, Value); });
}

HWX_STATUS _HwxCortinaWritePhyEeprom8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value) {
  TraceEntry(__func__);
  return WithPhyFlashOwnership(
      Handle, [&] { return _HwxCortinaWritePhyEeprom8Unlocked(Handle, Offset, Value); });
}

// Clears byte 0 and nothing else. The image write relies on the same mark: an EEPROM whose byte 0
// is 0 is not taken as holding a valid image.
HWX_STATUS _HwxCortinaErasePhyEeprom(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  return _HwxCortinaWritePhyEeprom8(Handle, 0, 0);
}

HWX_STATUS _HwxCortinaReadPhyEepromImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Count,
                                         HWX_WRITE_FLASH_CALLBACK Progress) {
  TraceEntry(__func__);
  HWX_STATUS status = hwxdev::HwxAcquirePhyFlashOwnership(Handle);
  if (status != kSuccess) return status;
  // Offset 0x10000 would be cut to 0 in the 16-bit offset register and read byte 0 again. With a
  // larger Count, the rest of Image is left untouched and the call still succeeds.
  const UINT32 count = std::min(Count, kCortinaEepromBytes);
  status = ForEachEepromByte(Handle, 0, count, Progress, [&](UINT32 offset) {
    return _HwxCortinaReadPhyEeprom8Unlocked(Handle, offset, &Image[offset]);
  });
  hwxdev::HwxReleasePhyFlashOwnership(Handle);
  return status;
}

// Byte 0 holds 0 while the rest is written and gets Image[0] only once every
// other byte is in place, so an image cut short is never taken as valid.
HWX_STATUS _HwxCortinaWritePhyEepromImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                          BOOLEAN, HWX_WRITE_FLASH_CALLBACK Progress) {
  TraceEntry(__func__);
  HWX_STATUS status = hwxdev::HwxAcquirePhyFlashOwnership(Handle);
  if (status != kSuccess) return status;
  // Write enable comes first, as even the clearing of byte 0 is an EEPROM write.
  status = hwxdev::HwxWritePhyRegister16(Handle, kEepromWriteEnable, 1);
  if (status == kSuccess) status = _HwxCortinaWritePhyEeprom8Unlocked(Handle, 0, 0);
  if (status == kSuccess)
    status = ForEachEepromByte(Handle, 1, Length, Progress, [&](UINT32 offset) {
      return _HwxCortinaWritePhyEeprom8Unlocked(Handle, offset, Image[offset]);
    });
  if (status == kSuccess && Length > 0) {
    status = _HwxCortinaWritePhyEeprom8Unlocked(Handle, 0, Image[0]);
    if (status != kSuccess) {
      hwxdev::HwxReleasePhyFlashOwnership(Handle);
      return status;
    }
  }
  Report(Progress, 1, 1);
  // Write enable is taken back even when the walk has failed, and the walk's failure remains the
  // result.
  KeepFirstFailure(status, hwxdev::HwxWritePhyRegister16(Handle, kEepromWriteEnable, 0));
  KeepFirstFailure(status, hwxdev::HwxWritePhyRegister16(Handle, kEepromImageWritten, kImageWrittenMark));
  hwxdev::HwxReleasePhyFlashOwnership(Handle);
  // The PHY is told to reload only after every step has succeeded, and after the ownership has
  // been given back.
  if (status != kSuccess) return status;
  return _HwxCortinaReloadPhyEeprom(Handle);
}

// Writes the key 0xDEAD to register 13, with 100 ms before it and 500 ms after it for the PHY to
// settle. The second wait takes place even when the write failed. The result tells whether the
// request was written, not whether the PHY loaded the image.
HWX_STATUS _HwxCortinaReloadPhyEeprom(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  HwxDelayMilliseconds(kReloadBeforeMilliseconds);
  const HWX_STATUS status = hwxdev::HwxWritePhyRegister16(Handle, kEepromReload, kReloadKey);
  HwxDelayMilliseconds(kReloadAfterMilliseconds);
  return status;
}

HWX_STATUS _HwxCortinaGetPhyFirmwareVersion(HWX_ADAPTER_HANDLE Handle, UINT16* Version) {
  TraceEntry(__func__);
  return Traced(hwxdev::HwxReadPhyRegister16(Handle, kCortinaFirmwareVersion, Version),
                "ERROR: Can't read PHY global control 2 register.\n");
}
