// The 40G adapter layer's 25G external PHY micro-controller: the PHY's
// reset, the Yorl's program RAM, the EEPROM the PHY reads through its own
// I2C interface, and the upload of one firmware module into the running
// PHY. The PHY's registers are all in its MDIO device 31.
#include <cstring>
#include <vector>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxos.h"
#include "module5/dalv_fho_i.h"
#include "module5/dalv_fho_regs.h"
#include "module5/dalv_i.h"
#include "module5/dalv_phy_i.h"
#include "module5/dalv_regs.h"

namespace {

constexpr UINT32 kEntryMask = HWX_DEBUG_MASK_ENTRY;
constexpr UINT32 kPhyMask = HWX_DEBUG_MASK_PHY_ACCESS;

// The RAM's size in 16-bit words: 32768 words, or 65536 bytes. It bounds an upload and is the
// length of every download.
constexpr UINT32 kYorlWords = 0x8000;
constexpr UINT16 kByteMask = 0xFF;

// The offsets run from 0 to 0xFFFF, exactly what the 16-bit I2C address register can hold.
constexpr UINT32 kEepromBytes = 0x10000;
constexpr UINT32 kProgressStep = 200;
// With the interval below, 20 polls allow a Yorl command about 2 ms.
constexpr UINT32 kYorlPolls = 20;
constexpr UINT32 kYorlPollMicroseconds = 100;
// With the 200 microsecond interval, 200 polls allow an EEPROM operation about 40 ms after its
// first wait.
constexpr UINT32 kI2cPolls = 200;
constexpr UINT32 kI2cFirstWaitMicroseconds = 100;
constexpr UINT32 kI2cPollMicroseconds = 200;
constexpr UINT32 kFusesSettleMilliseconds = 200;
constexpr UINT32 kResetSettleMilliseconds = 50;
constexpr UINT32 kCrcWaitMilliseconds = 100;
constexpr UINT32 kGpioPulseMilliseconds = 100;

// The reset pins: pin 16 serves MDIO ports 0 and 1, pin 17 the others.
constexpr UINT32 kLowPortsResetPin = 16;
constexpr UINT32 kHighPortsResetPin = 17;

// The module pointers of a PHY firmware image: word k points at the header
// of its module, relative to k.
constexpr UINT32 kFirstPointerWord = 1;
// Header lengths in words, counted in the length that a module's header gives. The Yorl has its
// own; the other module types share this one.
constexpr UINT32 kSerdesHeaderWords = 3;
constexpr UINT32 kYorlHeaderWords = 2;

HWX_STATUS Read(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT16* value) {
  return hwxdev::HwxReadPhyRegister16Ex(handle, DALV_FHO_DEVICE, reg, value);
}

HWX_STATUS Write(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT16 value) {
  return hwxdev::HwxWritePhyRegister16Ex(handle, DALV_FHO_DEVICE, reg, value);
}

// Passes the status through, so it can wrap a call inside an expression. The text is used as the
// format string itself, so it must not contain a percent conversion.
HWX_STATUS Traced(HWX_STATUS status, const char* failure) {
  if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(kPhyMask, failure);
  return status;
}

// Reads a register and writes it back with bits set and cleared.
HWX_STATUS Modify(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT16 set, UINT16 clear) {
  UINT16 value = 0;
  const HWX_STATUS status = Read(handle, reg, &value);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Bits are cleared before others are set, so a bit given in both ends up set. That lets a field
  // be replaced: a register of 0x1234 with set 0x56 and clear 0xFF becomes 0x1256.
  return Write(handle, reg, static_cast<UINT16>((value & ~clear) | set));
}

void Report(HWX_WRITE_FLASH_CALLBACK progress, UINT32 done, UINT32 total) {
  // Called with the index just finished, so the first report is 0 percent and 100 is not reached:
  // step 400 of 1000 reports 40. total must not be 0, which holds because the callers report from
  // inside loops over it.
  if (progress != nullptr && done % kProgressStep == 0)
    progress(static_cast<UINT32>(UINT64{done} * 100 / total));
}

// Sets an auto-increment bit and the Yorl RAM address to 0.
HWX_STATUS StartYorlTransfer(HWX_ADAPTER_HANDLE handle, UINT16 increment) {
  // The address is written once, and the transfer loops then rely on the auto-increment to move
  // through the RAM. The bit must suit the direction: on write for an upload, on read for a
  // download.
  HWX_STATUS status = Traced(Modify(handle, DALV_FHO_YORL_CONTROL, increment, 0),
                             "Can't set auto incrementation.\n");
  if (status != HWX_STATUS_SUCCESS) return status;
  return Traced(Write(handle, DALV_FHO_YORL_ADDRESS, 0),
                "Can't set starting address in PHY YORL RAM.\n");
}

// The low and high bytes of a value into two registers, high first.
HWX_STATUS WriteBytes(HWX_ADAPTER_HANDLE handle, UINT32 high, UINT32 low, UINT32 value) {
  // Bits above the lower 16 are dropped: 0x12345 writes 0x23 to the high register and 0x45 to the
  // low one.
  const HWX_STATUS status = Write(handle, high, static_cast<UINT16>(value >> 8 & kByteMask));
  if (status != HWX_STATUS_SUCCESS) return status;
  return Write(handle, low, static_cast<UINT16>(value & kByteMask));
}

bool Prepared(HWX_ADAPTER_HANDLE handle) {
  // The flag is set at the end of _HwxDalvFhoPrepareEepromAccess and taken back at the end of the
  // release, so it tells whether an access is currently held.
  return handle->PhyInfo.FlashInfo.FlashAcquired == TRUE;
}

// Runs a byte operation inside an EEPROM access, preparing and releasing
// it unless the caller holds it.
template <typename Operation>
HWX_STATUS WithEepromAccess(HWX_ADAPTER_HANDLE handle, const char* prepareFailure,
                            Operation operation) {
  // An access held by the caller is used and left open. Preparing again inside it would save the
  // fuses value with the access bit already set, and the release would then restore the wrong
  // value.
  if (Prepared(handle)) return operation();
  const HWX_STATUS prepared = _HwxDalvFhoPrepareEepromAccess(handle);
  if (prepared != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kPhyMask, prepareFailure);
    return prepared;
  }
  // The operation's status is the result even if the release fails, and the release runs whether
  // or not the operation succeeded.
  const HWX_STATUS status = operation();
  _HwxDalvFhoReleaseEepromAccess(handle);
  return status;
}

// Runs access on bytes 0 .. length - 1,
// progress every 200 bytes; the first failure ends it. The last byte status.
template <typename Access>
HWX_STATUS ForEachByte(UINT32 length, HWX_WRITE_FLASH_CALLBACK progress, const char* failure,
                       Access access) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // A length of 0 runs nothing and returns success. Bytes handled before a failure are not undone.
  for (UINT32 offset = 0; offset < length; ++offset) {
    status = access(offset);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kPhyMask, failure);
      break;
    }
    Report(progress, offset, length);
  }
  return status;
}

UINT16 WordAt(const UINT8* image, UINT32 word) {
  UINT16 value = 0;
  // Copied rather than read through a UINT16 pointer, since the image may start at an odd address.
  // The word is taken in the machine's byte order.
  std::memcpy(&value, image + 2 * word, sizeof value);
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reset.

HWX_STATUS _HwxDalvFhoResetPhyEx(HWX_ADAPTER_HANDLE Handle, UINT16 ResetType) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  UINT16 map = 0;
  // Bits 0x1, 0x2 and 0x4 of ResetType choose hold bits that go out in one write: 0x5 writes the
  // middle and low holds together. Nothing here takes them off again; the Yorl upload does so by
  // writing 0.
  if (ResetType & 0x1) map |= DALV_FHO_RESET_HOLD_MIDDLE;
  if (ResetType & 0x2) map |= DALV_FHO_RESET_HOLD_HIGH;
  if (ResetType & 0x4) return Write(Handle, DALV_FHO_RESET_CONTROL, map | DALV_FHO_RESET_HOLD_LOW);
  if (map != 0) return Write(Handle, DALV_FHO_RESET_CONTROL, map);
  // The pin is used only when no hold bit was asked for, so 0x8 has an effect just on its own.
  if (ResetType & 0x8) return _HwxDalvFhoResetPhyViaGpio(Handle);
  return HWX_STATUS_INVALID_PARAMETER;
}

HWX_STATUS _HwxDalvFhoResetPhy(HWX_ADAPTER_HANDLE Handle) {
  // 0xF includes the three hold bits, so this ends in one write of the reset register and does not
  // get as far as the GPIO pulse.
  return _HwxDalvFhoResetPhyEx(Handle, 0xF);
}

HWX_STATUS _HwxDalvFhoResetPhyViaGpio(HWX_ADAPTER_HANDLE Handle) {
  const bool lowPorts = _HwxDalvHw(Handle)->func_caps.mdio_port_num <= 1;
  const UINT32 pin = lowPorts ? kLowPortsResetPin : kHighPortsResetPin;
  UINT32 control = 0;
  hwxdev::HwxReadMacRegister32(Handle, DALV_GLGEN_GPIO_CTL + 4 * pin, &control);
  // The pin is checked first, as driving one that is not set up as an output would not reset the
  // PHY. Nothing has been written when this fails.
  if ((control & DALV_GLGEN_GPIO_CTL_PIN_MODE_MASK) != DALV_GLGEN_GPIO_CTL_OUTPUT)
    return HWX_STATUS_ADAPTER_RESET_FAILED;
  // Each pass reads the pin's level, drives the opposite one and holds it for 100 ms. Two passes
  // bring the pin back to where it started, for example high, low, high, so the code need not know
  // which level means reset.
  for (int pulse = 0; pulse < 2; ++pulse) {
    UINT32 levels = 0;
    hwxdev::HwxReadMacRegister32(Handle, DALV_GLGEN_GPIO_STAT, &levels);
    // The shift binds tighter than the and, so this tests the single bit of this pin.
    const bool high = (levels & 1u << pin) != 0;
    // The high bit is added when the pin is currently low; leaving it out drives the pin low.
    const UINT32 drive =
        pin | DALV_GLGEN_GPIO_SET_DRIVE | (high ? 0 : DALV_GLGEN_GPIO_SET_HIGH);
    hwxdev::HwxWriteMacRegister32(Handle, DALV_GLGEN_GPIO_SET, drive);
    HwxDelayMilliseconds(kGpioPulseMilliseconds);
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The Yorl RAM.

HWX_STATUS _HwxDalvFhoExecuteYorlCommand(HWX_ADAPTER_HANDLE Handle, UINT16 Command) {
  // One register takes the command and shows its progress: after the write it is read back until
  // the busy bit has gone.
  HWX_STATUS status = Write(Handle, DALV_FHO_YORL_COMMAND, Command);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT16 value = 0;
  _HwxDalvFhoPoll(
      Handle, {kYorlPolls, _HwxMicroseconds(kYorlPollMicroseconds), HwxPollOrder::kReadThenWait},
      [Handle](UINT16* read) { return Read(Handle, DALV_FHO_YORL_COMMAND, read); },
      [](UINT16 command) { return (command & DALV_FHO_YORL_BUSY) == 0; }, &value, &status);
  return status;
}

HWX_STATUS _HwxDalvFhoUploadYorlFirmware(HWX_ADAPTER_HANDLE Handle, UINT16* YorlImage,
                                         UINT32 YorlSize, BOOLEAN Reset,
                                         HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  if (YorlImage == nullptr || YorlSize == 0) return HWX_STATUS_INVALID_PARAMETER;
  // YorlSize counts 16-bit words, not bytes, so a full image is 0x8000.
  if (YorlSize > kYorlWords) return HWX_STATUS_FLASH_IMAGE_BAD;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (Reset) {
    // 0x5 sets the middle and low holds, which stay on while the RAM is written and are taken off
    // after the last word.
    status = Traced(_HwxDalvFhoResetPhyEx(Handle, 0x5), "Can't reset FHO.\n");
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  status = StartYorlTransfer(Handle, DALV_FHO_YORL_INCREMENT_ON_WRITE);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The first word that does not reach the RAM ends the upload with its
  // failure: the CRC read after it would otherwise report success.
  for (UINT32 word = 0; word < YorlSize; ++word) {
    // The data register is filled first and the command then stores it. No address is sent per
    // word, so a skipped or repeated command would shift the rest of the image.
    status = Write(Handle, DALV_FHO_YORL_WRITE_DATA, YorlImage[word]);
    if (status == HWX_STATUS_SUCCESS)
      status = _HwxDalvFhoExecuteYorlCommand(Handle, DALV_FHO_YORL_WRITE);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kPhyMask, "Can't write data to YORL RAM, address %#X.\n", word);
      return status;
    }
    Report(DisplayPercent, word, YorlSize);
  }
  if (Reset) {
    // Writing 0 takes the holds off. It happens only once the whole image is in, so an upload that
    // failed part way leaves them set.
    status = Write(Handle, DALV_FHO_RESET_CONTROL, 0);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  // Gives the PHY 100 ms before the CRC register is read.
  HwxDelayMilliseconds(kCrcWaitMilliseconds);
  UINT16 crc = 0;
  // The CRC value is not compared or handed out; the status of this read is the result of the
  // upload.
  return Read(Handle, DALV_FHO_YORL_CRC, &crc);
}

HWX_STATUS _HwxDalvFhoDownloadYorlFirmware(HWX_ADAPTER_HANDLE Handle, UINT16* YorlImage,
                                           UINT32* YorlImageSize) {
  if (YorlImage == nullptr || YorlImageSize == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *YorlImageSize = kYorlWords;
  // The size is set before the transfer starts, so it says 32768 words even when the download
  // fails. YorlImage must have room for all of them, as there is no parameter for a smaller
  // buffer.
  HWX_STATUS status = StartYorlTransfer(Handle, DALV_FHO_YORL_INCREMENT_ON_READ);
  for (UINT32 word = 0; word < kYorlWords && status == HWX_STATUS_SUCCESS; ++word) {
    // The command fetches the word into the data register, so it has to come before the read. A
    // failure ends the loop through its condition, with the words read so far left in the image.
    status = _HwxDalvFhoExecuteYorlCommand(Handle, DALV_FHO_YORL_READ);
    if (status == HWX_STATUS_SUCCESS)
      status = Read(Handle, DALV_FHO_YORL_READ_DATA, &YorlImage[word]);
  }
  return status;
}

HWX_STATUS _HwxDalvFhoSetEepromAccessParameters(HWX_ADAPTER_HANDLE Handle, UINT16 SourceAddress,
                                                UINT32 DestinationAddress, UINT16 DataSize) {
  // Size, destination and source each go out as two single-byte registers, and the first failing
  // write ends the sequence.
  HWX_STATUS status =
      WriteBytes(Handle, DALV_FHO_TRANSFER_SIZE_HIGH, DALV_FHO_TRANSFER_SIZE_LOW, DataSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The two destination registers carry 16 bits, so a higher address is flagged separately:
  // 0x12345 writes 1 here and then the bytes 0x23 and 0x45.
  if (DestinationAddress > 0xFFFF) {
    status = Traced(Write(Handle, DALV_FHO_TRANSFER_DESTINATION_ABOVE_64K, 1),
                    "Can't write data to YORL RAM.\n");
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  status = WriteBytes(Handle, DALV_FHO_TRANSFER_DESTINATION_HIGH, DALV_FHO_TRANSFER_DESTINATION_LOW,
                      DestinationAddress);
  if (status != HWX_STATUS_SUCCESS) return status;
  return WriteBytes(Handle, DALV_FHO_TRANSFER_SOURCE_HIGH, DALV_FHO_TRANSFER_SOURCE_LOW,
                    SourceAddress);
}

// ---------------------------------------------------------------------------
// EEPROM access.

HWX_STATUS _HwxDalvFhoPrepareEepromAccess(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  // The order matters: flash ownership and the firmware's link management are dealt with before
  // the PHY is touched, and the fuses are changed before the reset that follows. The lambda lets
  // any step return early while the exit trace still prints.
  const auto prepare = [Handle] {
    HWX_STATUS status =
        Traced(hwxdev::HwxAcquireFlashOwnership(Handle, TRUE),
               "ERROR: Failed to get NVM ownership (to arbitrate PHY flash access).\n");
    if (status != HWX_STATUS_SUCCESS) return status;
    status = Traced(_HwxDalvSetPhyDebugMode(Handle, TRUE, FALSE),
                    "ERROR: Failed to turn off FW link management.\n");
    if (status != HWX_STATUS_SUCCESS) return status;
    UINT16 fuses = 0;
    // The original value is saved before the access bit goes in, because the release writes
    // exactly this value back.
    status = Read(Handle, DALV_FHO_FUSES_CONTROL, &fuses);
    if (status != HWX_STATUS_SUCCESS) return status;
    // Kept per adapter: preparing another adapter's PHY leaves this value.
    _HwxDalvInterface(Handle)->FhoFusesControl = fuses;
    status = Write(Handle, DALV_FHO_FUSES_CONTROL, fuses | DALV_FHO_FUSES_EEPROM_ACCESS);
    if (status != HWX_STATUS_SUCCESS) return status;
    // The fuses change gets 200 ms before the reset register is written, and the reset another 50
    // ms before the hold.
    HwxDelayMilliseconds(kFusesSettleMilliseconds);
    status = Write(Handle, DALV_FHO_RESET_CONTROL, DALV_FHO_RESET_EEPROM_ACCESS);
    if (status != HWX_STATUS_SUCCESS) return status;
    HwxDelayMilliseconds(kResetSettleMilliseconds);
    status = Write(Handle, DALV_FHO_RESET_CONTROL, DALV_FHO_RESET_HOLD_LOW);
    if (status != HWX_STATUS_SUCCESS) return status;
    // Set last, so the flag stands only after every step has succeeded.
    Handle->PhyInfo.FlashInfo.FlashAcquired = TRUE;
    return HWX_STATUS_SUCCESS;
  };
  const HWX_STATUS status = prepare();
  HwxMaskedDebugPrint(kEntryMask, "Exiting: %s\n", __func__);
  return status;
}

HWX_STATUS _HwxDalvFhoReleaseEepromAccess(HWX_ADAPTER_HANDLE Handle) {
  const auto release = [Handle] {
    // A second release is harmless: it logs and returns success without writing the saved fuses
    // value again.
    if (!Prepared(Handle)) {
      HwxMaskedDebugPrint(kPhyMask,
                          "Warning. Resources for FHO EEPROM access are already released.\n");
      return HWX_STATUS_SUCCESS;
    }
    // Undoes the preparation: fuses first with their settling time, then the reset register, link
    // management and finally the flash ownership.
    HWX_STATUS status =
        Write(Handle, DALV_FHO_FUSES_CONTROL, _HwxDalvInterface(Handle)->FhoFusesControl);
    if (status != HWX_STATUS_SUCCESS) return status;
    HwxDelayMilliseconds(kFusesSettleMilliseconds);
    status = Write(Handle, DALV_FHO_RESET_CONTROL, 0);
    if (status != HWX_STATUS_SUCCESS) return status;
    status = Traced(_HwxDalvSetPhyDebugMode(Handle, FALSE, FALSE),
                    "ERROR: Failed to turn off FW link management.\n");
    if (status != HWX_STATUS_SUCCESS) return status;
    status = Traced(hwxdev::HwxReleaseFlashOwnership(Handle),
                    "ERROR: Failed to get NVM ownership (to arbitrate PHY flash access).\n");
    if (status != HWX_STATUS_SUCCESS) return status;
    // Cleared after the last step, so when a step fails the access still counts as held and a
    // later release runs through the steps again.
    Handle->PhyInfo.FlashInfo.FlashAcquired = FALSE;
    return HWX_STATUS_SUCCESS;
  };
  const HWX_STATUS status = release();
  HwxMaskedDebugPrint(kEntryMask, "Exiting: %s\n", __func__);
  return status;
}

// A failed status read is returned, the first one included: success then
// would have the caller take an unknown byte for the EEPROM's.
HWX_STATUS _HwxDalvFhoWaitForEepromOperationCompletion(HWX_ADAPTER_HANDLE Handle,
                                                       UINT8* ReturnedData) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  HwxDelayMicroseconds(kI2cFirstWaitMicroseconds);
  UINT16 value = 0;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The shift is done before the mask, giving the operation's code as a small number.
  const auto codeOf = [](UINT16 read) {
    return read >> DALV_FHO_I2C_CODE_SHIFT & DALV_FHO_I2C_CODE_MASK;
  };
  const bool completed = _HwxDalvFhoPoll(
      Handle, {kI2cPolls, _HwxMicroseconds(kI2cPollMicroseconds), HwxPollOrder::kReadThenWait},
      [Handle](UINT16* read) { return Read(Handle, DALV_FHO_I2C_STATUS, read); },
      [&](UINT16 read) { return codeOf(read) != DALV_FHO_I2C_CODE_BUSY; }, &value, &status);
  if (status != HWX_STATUS_SUCCESS) return status;
  // When the polls run out the code is taken as busy, so the comparison at the end decides this
  // case as well.
  const UINT16 code = completed ? static_cast<UINT16>(codeOf(value)) : DALV_FHO_I2C_CODE_BUSY;
  if (completed) HwxMaskedDebugPrint(kPhyMask, "Operation completed with status code %d.\n", code);
  // The low byte of the status register is the data. It is stored whatever the code says, so
  // callers must check the returned status before using it.
  if (ReturnedData != nullptr) *ReturnedData = static_cast<UINT8>(value & kByteMask);
  // Codes above the last good one, errors as well as a lasting busy, come back as a timeout; the
  // log has the exact code of a completed operation.
  return code <= DALV_FHO_I2C_LAST_GOOD_CODE ? HWX_STATUS_SUCCESS : HWX_STATUS_TIMEOUT;
}

HWX_STATUS _HwxDalvFhoReadPhyEepromByte(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value) {
  // The EEPROM access must already be prepared, by WithEepromAccess or by the image functions. The
  // address goes in first because the read bit in the control register acts on it.
  HWX_STATUS status = Traced(Write(Handle, DALV_FHO_I2C_ADDRESS, static_cast<UINT16>(Offset)),
                             "Can't write address to I2C interface.\n");
  if (status == HWX_STATUS_SUCCESS)
    status = Modify(Handle, DALV_FHO_I2C_CONTROL, DALV_FHO_I2C_READ, 0);
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxDalvFhoWaitForEepromOperationCompletion(Handle, Value);
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kPhyMask, "Successful read reom address 0x%04X.\n", Offset);
  else
    HwxMaskedDebugPrint(kPhyMask, "Read fgailed at address 0x%04X.\n", Offset);
  return status;
}

HWX_STATUS _HwxDalvFhoWritePhyEepromByte(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  // Needs a prepared access like the read. Address and data have to be in place before the control
  // register is written with the read bit cleared, which carries out the write.
  HWX_STATUS status = Traced(Write(Handle, DALV_FHO_I2C_ADDRESS, static_cast<UINT16>(Offset)),
                             "Can't write address to I2C interface.\n");
  // Only the low byte is replaced; the upper half of the data register is kept.
  if (status == HWX_STATUS_SUCCESS)
    status = Traced(Modify(Handle, DALV_FHO_I2C_WRITE_DATA, Value, kByteMask),
                    "Can't write data to I2C interface.\n");
  if (status == HWX_STATUS_SUCCESS)
    status = Traced(Modify(Handle, DALV_FHO_I2C_CONTROL, 0, DALV_FHO_I2C_READ),
                    "Can't execute I2C command.\n");
  UINT8 written = 0;
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxDalvFhoWaitForEepromOperationCompletion(Handle, &written);
  // A byte that comes back different is logged, but the status stays success.
  if (status == HWX_STATUS_SUCCESS && written != Value)
    HwxMaskedDebugPrint(kPhyMask,
                        "Write should be successful at address 0x%04X but values wanted (0x%X) "
                        "and written (0x%X) differs.\n",
                        Offset, Value, written);
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kPhyMask, "Successful write to address 0x%04X.\n", Offset);
  else
    HwxMaskedDebugPrint(kPhyMask, "Write fgailed at address 0x%04X.\n", Offset);
  return status;
}

HWX_STATUS _HwxDalvFhoReadPhyEeprom8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value) {
  // The address register has 16 bits, so without this check offset 0x10000 would be cut to 0 and
  // reach the first byte.
  if (Offset > 0xFFFF) return HWX_STATUS_INVALID_PARAMETER;
  return WithEepromAccess(Handle, "Can't prepare EEPROM access.\n",
                          [&] { return _HwxDalvFhoReadPhyEepromByte(Handle, Offset, Value); });
}

HWX_STATUS _HwxDalvFhoWritePhyEeprom8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value) {
  // The same limit as for the read; here a cut offset would overwrite a byte at the start of the
  // EEPROM.
  if (Offset > 0xFFFF) return HWX_STATUS_INVALID_PARAMETER;
  return WithEepromAccess(Handle, "Can't disable link manageability.\n",
                          [&] { return _HwxDalvFhoWritePhyEepromByte(Handle, Offset, Value); });
}

HWX_STATUS _HwxDalvFhoDetectPhyEeprom(HWX_ADAPTER_HANDLE Handle) {
  UINT16 eepromStatus = 0;
  const HWX_STATUS status =
      Traced(Read(Handle, DALV_FHO_EEPROM_STATUS, &eepromStatus), "Can't read EEPROM status.\n");
  if (status != HWX_STATUS_SUCCESS) return status;
  // If the status register does not show an EEPROM, reading byte 0 decides: when the PHY can fetch
  // it, one is taken to be there. Detected and Size are left alone on failure.
  if ((eepromStatus & DALV_FHO_EEPROM_PRESENT) == 0) {
    UINT8 first = 0;
    const HWX_STATUS read = _HwxDalvFhoReadPhyEeprom8(Handle, 0, &first);
    if (read != HWX_STATUS_SUCCESS) return read;
  }
  HwxMaskedDebugPrint(kPhyMask, "FHO EEPROM detected..\n");
  Handle->PhyInfo.EepromInfo.Size = kEepromBytes;
  Handle->PhyInfo.EepromInfo.Detected = TRUE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvFhoErasePhyEeprom(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  // One access is held across the whole loop. Preparing takes 250 ms of settling and releasing 200
  // ms, which would otherwise be spent on each of the 65536 bytes.
  const HWX_STATUS prepared =
      Traced(_HwxDalvFhoPrepareEepromAccess(Handle), "Can't disable link manageability.\n");
  if (prepared != HWX_STATUS_SUCCESS) return prepared;
  // Erasing means writing 0 byte by byte. A failure ends it with the bytes up to that point
  // already zeroed.
  const HWX_STATUS status =
      ForEachByte(kEepromBytes, nullptr, "Can't erase byte in FHOs EEPROM.\n",
                  [&](UINT32 offset) { return _HwxDalvFhoWritePhyEepromByte(Handle, offset, 0); });
  _HwxDalvFhoReleaseEepromAccess(Handle);
  return status;
}

HWX_STATUS _HwxDalvFhoReadPhyEepromImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                         UINT32 ImageLength,
                                         HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  // A length of exactly 0x10000 is allowed and makes 0xFFFF the last offset. The byte functions
  // cut offsets to 16 bits, so anything longer would wrap to the start.
  if (ImageLength > kEepromBytes) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS prepared =
      Traced(_HwxDalvFhoPrepareEepromAccess(Handle), "Can't disable link manageability.\n");
  if (prepared != HWX_STATUS_SUCCESS) return prepared;
  // Waits for the I2C interface to be free before the first byte; no data is wanted, hence the
  // null pointer.
  HWX_STATUS status = Traced(_HwxDalvFhoWaitForEepromOperationCompletion(Handle, nullptr),
                             "Timeout in waiting for FHOs I2C interface.\n");
  if (status == HWX_STATUS_SUCCESS)
    status = ForEachByte(ImageLength, DisplayPercent, "Can't read byte from FHOs EEPROM.\n",
                         [&](UINT32 offset) {
                           // Bytes go straight into the caller's buffer, so after a failure it
                           // holds the part read so far.
                           return _HwxDalvFhoReadPhyEepromByte(Handle, offset, &Image[offset]);
                         });
  _HwxDalvFhoReleaseEepromAccess(Handle);
  return status;
}

HWX_STATUS _HwxDalvFhoWritePhyEepromImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                          UINT32 ImageLength, BOOLEAN,
                                          HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  // The limit keeps a long image from wrapping round and overwriting its own beginning. The
  // unnamed BOOLEAN has no effect.
  if (ImageLength > kEepromBytes) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS prepared =
      Traced(_HwxDalvFhoPrepareEepromAccess(Handle), "Can't disable link manageability.\n");
  if (prepared != HWX_STATUS_SUCCESS) return prepared;
  const HWX_STATUS status = ForEachByte(
      ImageLength, DisplayPercent, "Can't write byte to FHOs EEPROM.\n",
      [&](UINT32 offset) { return _HwxDalvFhoWritePhyEepromByte(Handle, offset, Image[offset]); });
  // The access is given back after a failure too; the status returned is that of the bytes, not of
  // the release.
  _HwxDalvFhoReleaseEepromAccess(Handle);
  return status;
}

// ---------------------------------------------------------------------------
// Module upload.

HWX_STATUS _HwxDalvFhoGetUcodeModuleFromBuffer(HWX_FW_MODULE_TYPE ModuleType,
                                               UINT8* PhyModuleBuffer, UINT32 Size,
                                               UINT8** Module, UINT32* ModuleSize) {
  if (ModuleType >= HWX_FW_MODULE_COUNT) return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 headerWords =
      ModuleType == HWX_FW_MODULE_YORL ? kYorlHeaderWords : kSerdesHeaderWords;
  // Everything is counted in 16-bit words; an odd last byte is left out.
  const UINT32 words = Size / 2;
  const UINT32 pointerWord = kFirstPointerWord + static_cast<UINT32>(ModuleType);
  // The pointer, the header word and the whole module must lie inside the
  // image: a pointer past it would have the PHY loaded from other memory.
  if (pointerWord >= words) return HWX_STATUS_FLASH_IMAGE_BAD;
  // The pointer counts from its own position. For a type of value 0 the pointer is word 1; if it
  // holds 0x10 the header is word 0x11, and with 3 header words the data starts at word 0x14, byte
  // 0x28.
  const UINT32 header = pointerWord + WordAt(PhyModuleBuffer, pointerWord);
  if (header >= words) return HWX_STATUS_FLASH_IMAGE_BAD;
  const UINT32 length = WordAt(PhyModuleBuffer, header);
  // A length below the header's would make the subtraction for *ModuleSize wrap round. The other
  // subtraction can't, because header is known to be less than words. A length of 0x100 with 3
  // header words gives 0xFD words of data.
  if (length < headerWords || length > words - header) return HWX_STATUS_FLASH_IMAGE_BAD;
  *Module = PhyModuleBuffer + 2 * (header + headerWords);
  *ModuleSize = length - headerWords;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvFhoUploadFirmwareModule(HWX_ADAPTER_HANDLE Handle, HWX_FW_MODULE_TYPE ModuleType,
                                           UINT8* Image, UINT32 ImageSize,
                                           HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  UINT32 nvmModuleSize = 0;
  HWX_STATUS status =
      hwxdev::HwxGetFlashModuleSize(Handle, HWX_FLASH_MODULE_PHY_FW, &nvmModuleSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT8* module = Image;
  // A bare module is assumed at first: the whole buffer, in words.
  UINT32 moduleWords = ImageSize / 2;
  // A buffer at least as large as the flash's PHY firmware module is taken for a complete image,
  // and the wanted module is looked up in it; a smaller one is uploaded as it stands.
  if (ImageSize >= nvmModuleSize) {
    status = Traced(
        _HwxDalvFhoGetUcodeModuleFromBuffer(ModuleType, Image, ImageSize, &module, &moduleWords),
        "Can't get uCode from buffer.\n");
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  // The module as aligned words, wherever it lies in the caller's buffer.
  std::vector<UINT16> words(moduleWords);
  // An empty vector may give a null data pointer, which memcpy must not be handed even for a
  // length of 0.
  if (moduleWords != 0) std::memcpy(words.data(), module, 2 * size_t{moduleWords});
  // Link management is off for the whole upload. The steps that can fail before this point need
  // nothing undone, so they return directly.
  status = Traced(_HwxDalvSetPhyDebugMode(Handle, TRUE, TRUE), "Can't disable link management.\n");
  if (status != HWX_STATUS_SUCCESS) return status;
  switch (ModuleType) {
    case HWX_FW_MODULE_SBUS:
    case HWX_FW_MODULE_SERDES:
      status = _HwxDalvFhoUploadFirmwareIndirect(Handle, ModuleType, words.data(), moduleWords,
                                                 DisplayPercent);
      break;
    // The Yorl's RAM is written directly and with a reset; a module of 0 words is refused there as
    // an invalid parameter.
    case HWX_FW_MODULE_YORL:
      status =
          _HwxDalvFhoUploadYorlFirmware(Handle, words.data(), moduleWords, TRUE, DisplayPercent);
      break;
    // An unknown type is refused here rather than by an early return, so that link management is
    // still turned back on below.
    default:
      status = HWX_STATUS_INVALID_PARAMETER;
      break;
  }
  Traced(status, "Can't upload PHY FW module.\n");
  // Runs after success and failure alike, and its own status is dropped so that the caller gets
  // the result of the upload.
  _HwxDalvSetPhyDebugMode(Handle, FALSE, FALSE);
  return status;
}
