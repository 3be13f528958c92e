// The 40G adapter layer's external PHYs: which PHY the board carries and
// where it answers, and the paths to the devices on the controller's
// management ports: the I2C command register with its word and byte
// transfers, the SFP module's EEPROM, the second chip's PHY-ID EEPROM and
// its side-band registers.
#include "module5/dalv_phy_i.h"

#include <algorithm>
#include <iterator>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmactypes.h"
#include "hwx/hwxos.h"
#include "hwx/hwxphynvm.h"
#include "hwxpoll_i.h"
#include "module5/dalv_common.h"
#include "module5/dalv_devices.h"
#include "module5/dalv_i.h"
#include "module5/dalv_regs.h"

namespace {

constexpr UINT8 kLastNumber = 3;  // of a management port and a PHY device
constexpr UINT32 kPhyDevices = 4;
constexpr UINT32 kI2cPortMode = 2;  // mdio_port_mode: the port is in I2C mode
constexpr UINT8 kSfpEeprom = 0xA0;
constexpr UINT16 kHighByte = 0xFF00;
constexpr UINT32 kByteShift = 8;

// The command register's completion: 100 reads, 100 µs apart; its ready
// wait: 1,000 reads, 10 µs apart. The side band's: 1,000 reads, 10 µs apart.
constexpr UINT32 kCompletionReads = 100;
// With these counts and delays each of the three waits gives up after about 10 ms of waiting: 100
// times 100 µs, or 1,000 times 10 µs.
constexpr UINT32 kCompletionDelayUs = 100;
constexpr UINT32 kReadyReads = 1000;
constexpr UINT32 kReadyDelayUs = 10;
constexpr UINT32 kSidebandReads = 1000;
constexpr UINT32 kSidebandDelayUs = 10;
constexpr UINT32 kLastTarget = 7;
constexpr UINT32 kLastSidebandRegister = 0xFFFF;

// The PHY-ID EEPROM: 256 bytes at 0xA8, on management port 1 or else 3.
constexpr UINT8 kPhyIdAddress = 0xA8;
constexpr UINT8 kPhyIdPorts[] = {1, 3};
constexpr UINT32 kPhyIdBytes = 256;
constexpr UINT32 kProgressSteps = 10;

constexpr UINT32 kAreaError = HWX_DEBUG_MASK_PHY_READ | HWX_DEBUG_MASK_PHY_WRITE;

constexpr const char kOwnershipFailed[] = "ERROR: Failed to acquire PHY NVM ownership\n";
constexpr const char kReadFailed[] = "ERROR: Unable to read data.\n";
constexpr const char kWriteCommandFailed[] = "Can't write command to I2C (error on CMD CSR).\n";
constexpr const char kPhyIdReadFailed[] = "ERROR: Phy Id NVM byte read failed.\n";
constexpr const char kSidebandTimeout[] = "ERROR: timeout on SB OCFX\n";

void Entering(const char* function) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering: %s\n", function);
}

// The board types with an external PHY and its type, the first row that
// holds deciding.
struct PhyBoard {
  bool (*Holds)(UINT16 device);
  UINT32 Type;
};
// The row for the single 1000BASE-T device stands before the general copper test, so that device
// gets its own type even if the copper test accepts it too.
constexpr PhyBoard kPhyBoards[] = {
    {&dalv_is_25g_phy_device, DALV_PHY_TYPE_25GBASE_KR},
    {[](UINT16 device) { return device == dalv_1000base_t_device; }, DALV_PHY_TYPE_1000BASE_T},
    {&dalv_is_copper_phy_device, DALV_PHY_TYPE_10GBASE_T},
};

// What an SFP type says about the PHY types 1-30 (beyond them: unknown).
constexpr UINT32 kLastSfpPhyType = 30;
// First and Last both belong to the range.
struct SfpTypes {
  UINT32 First;
  UINT32 Last;
  HWX_SFP_TYPE Sfp;
};
// The ranges do not overlap, so their order has no effect. The types 5 to 9 and 14 to 16 are in no
// row and come out as unknown.
constexpr SfpTypes kSfpTypes[] = {
    {1, 4, HWX_SFP_TYPE_FIBER},   {12, 13, HWX_SFP_TYPE_FIBER}, {20, 21, HWX_SFP_TYPE_FIBER},
    {25, 30, HWX_SFP_TYPE_FIBER}, {10, 11, HWX_SFP_TYPE_CU},    {17, 19, HWX_SFP_TYPE_CU},
    {22, 24, HWX_SFP_TYPE_CU},
};

// Each management port has its own 32-bit register, 4 bytes after the previous port's, so port 2
// is at the base plus 8. The command registers below follow the same spacing.
UINT32 ParametersRegister(UINT32 port) { return DALV_GLGEN_I2CPARAMS + 4 * port; }
UINT32 CommandRegister(UINT32 port) { return DALV_GLGEN_I2CCMD + 4 * port; }

// Device addresses are passed around in their 8-bit form, with the read/write bit lowest. The
// command register takes the 7-bit address, hence the shift: 0xA0 becomes 0x50 and 0xA8 becomes
// 0x54 before the mask.
UINT32 DeviceBits(UINT8 deviceAddress) {
  return (UINT32{deviceAddress} >> 1 & DALV_GLGEN_I2CCMD_PHYADD_MASK)
         << DALV_GLGEN_I2CCMD_PHYADD_SHIFT;
}

// The port's lines back to the hardware I2C engine (bit-banging off).
void UseHardwareI2c(HWX_ADAPTER_HANDLE handle, UINT32 port) {
  // The register is read first so that only the bit-banging enable changes and the port's other
  // settings are written back as they were.
  UINT32 parameters = 0;
  hwxdev::HwxReadMacRegister32(handle, ParametersRegister(port), &parameters);
  hwxdev::HwxWriteMacRegister32(handle, ParametersRegister(port),
                        parameters & ~DALV_GLGEN_I2CPARAMS_I2CBB_EN);
}

// PHY flash ownership for the life of one access: taken when the caller
// does not hold it, and then given back whatever happened. The port's lines
// go to the hardware I2C engine once it is taken (or, with `always`, held).
class PhyFlashOwnership {
 public:
  // When FlashAcquired is already set, the object only borrows the ownership: taken_ stays false
  // and the destructor releases nothing. This lets accesses nest, with an outer holder keeping
  // ownership across many word transfers that each create their own object.
  PhyFlashOwnership(HWX_ADAPTER_HANDLE handle, UINT32 port, bool always = false) : handle_(handle) {
    if (!handle->PhyInfo.FlashInfo.FlashAcquired) {
      status_ = hwxdev::HwxAcquirePhyFlashOwnership(handle);
      // A failed acquisition leaves the port's lines untouched and is kept in status_. A
      // constructor cannot return it, so each user has to check status() before its first register
      // access.
      if (status_ != HWX_STATUS_SUCCESS) {
        HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_READ, kOwnershipFailed);
        return;
      }
      taken_ = true;
    }
    // A borrowed ownership normally leaves the lines as the holder set them up. Passing `always`
    // switches them in that case as well, which the image transfers ask for.
    if (taken_ || always) UseHardwareI2c(handle, port);
  }
  ~PhyFlashOwnership() {
    // Only an ownership this object took itself is given back. Releasing a borrowed one would end
    // the outer holder's access halfway through.
    if (taken_) hwxdev::HwxReleasePhyFlashOwnership(handle_);
  }
  // A copy would carry taken_ with it and release the same ownership a second time.
  PhyFlashOwnership(const PhyFlashOwnership&) = delete;
  PhyFlashOwnership& operator=(const PhyFlashOwnership&) = delete;

  HWX_STATUS status() const { return status_; }

 private:
  HWX_ADAPTER_HANDLE handle_;
  HWX_STATUS status_ = HWX_STATUS_SUCCESS;
  bool taken_ = false;
};

// The command's outcome once it is done: bit 31 is an I/O failure.
HWX_STATUS CommandOutcome(HWX_ADAPTER_HANDLE handle, UINT32 port, const char* failure,
                          UINT32* command) {
  // The wait keeps the register value to itself, so the register is read again afterwards to get
  // the error bit and, for a read command, the data. If the wait fails or times out, *command is
  // left unchanged.
  HWX_STATUS status = _HwxDalvWaitForI2cCompletionByMdioPort(handle, static_cast<UINT8>(port));
  if (status != HWX_STATUS_SUCCESS) return status;
  status = hwxdev::HwxReadMacRegister32(handle, CommandRegister(port), command);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (*command & DALV_GLGEN_I2CCMD_E) {
    HwxMaskedDebugPrint(kAreaError, failure);
    return HWX_STATUS_IO_FAILURE;
  }
  return HWX_STATUS_SUCCESS;
}

// One word moved through the port's command register: written from *value,
// or read into it.
HWX_STATUS TransferWord(HWX_ADAPTER_HANDLE handle, UINT8 offset, UINT8 deviceAddress, UINT8 port,
                        UINT16* value, bool read) {
  // The port is checked before ownership is asked for, so a port above 3 touches neither the flash
  // ownership nor a register outside the four.
  if (port > kLastNumber) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_READ, "Invalid port number\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // The object lives until the function returns, so ownership covers the command, the wait for it
  // and the final register read, on the failure paths too.
  const PhyFlashOwnership ownership(handle, port);
  if (ownership.status() != HWX_STATUS_SUCCESS) return ownership.status();
  // A read sets the operation bit and leaves the data field empty. A write leaves that bit clear
  // and carries the word in the low 16 bits. Either way the command is built from zero, with no
  // bits kept from the previous one.
  const UINT32 command = (read ? DALV_GLGEN_I2CCMD_OP : UINT32{*value}) |
                         UINT32{offset} << DALV_GLGEN_I2CCMD_REGADD_SHIFT |
                         DeviceBits(deviceAddress);
  HWX_STATUS status = hwxdev::HwxWriteMacRegister32(handle, CommandRegister(port), command);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT32 done = 0;
  status = CommandOutcome(handle, port,
                          read ? "Can't read command to I2C (error on CMD CSR).\n"
                               : kWriteCommandFailed,
                          &done);
  // The word read comes back in the command register's own data field. *value changes only after a
  // successful read, so callers that preset their word to 0 still see 0 after a failure.
  if (status == HWX_STATUS_SUCCESS && read)
    *value = static_cast<UINT16>(done & DALV_GLGEN_I2CCMD_DATA_MASK);
  return status;
}

// On 25G boards the I2C device is reached one port above the one in the function's capabilities: a
// mdio_port_num of 1 gives port 2 there and port 1 on other boards.
UINT8 BoardI2cPort(HWX_ADAPTER_HANDLE handle) {
  const UINT32 port = _HwxDalvHw(handle)->func_caps.mdio_port_num;
  return static_cast<UINT8>(dalv_is_25g_phy_device(handle->VendorInfo.Device) ? port + 1 : port);
}

// The PHY-ID EEPROM's bytes from 0 up to size, by words: image bytes i and
// i + 1 are the word's low and high bytes; an odd size's last byte is moved
// alone, its word's other byte kept. Progress at each tenth of the size.
template <typename MoveWord, typename MoveByte>
HWX_STATUS MovePhyIdImage(HWX_ADAPTER_HANDLE handle, UINT32 size,
                          HWX_WRITE_FLASH_CALLBACK displayPercent, MoveWord moveWord,
                          MoveByte moveByte) {
  // PhyIdInfo has to be filled before an image is moved, as _HwxDalvGetPhyIdNvmConfiguration does:
  // the size limit, the port and the device address all come from it.
  const HWX_PHY_ID_NVM_INFO& info = handle->PhyInfo.PhyIdInfo;
  // With the 256 bytes set at detection, this limit also keeps each offset within 8 bits, so the
  // narrowing in the loop loses nothing.
  if (size > info.EepromSize) return HWX_STATUS_INVALID_PARAMETER;
  // Ownership is held for the whole image. The word transfers inside then find FlashAcquired set
  // and do not take and release the ownership for every two bytes.
  const PhyFlashOwnership ownership(handle, info.MdioPortNum, true);
  if (ownership.status() != HWX_STATUS_SUCCESS) return ownership.status();
  // Sizes below 10 give a step of 0, and the loop then reports no progress and avoids a remainder
  // by zero.
  const UINT32 step = size / kProgressSteps;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The first failure ends the loop, and the words moved before it stay moved. For a size of 5,
  // words go at offsets 0 and 2 and a single byte at offset 4.
  for (UINT32 offset = 0; offset < size && status == HWX_STATUS_SUCCESS; offset += 2) {
    const auto at = static_cast<UINT8>(offset);
    status = offset + 1 < size ? moveWord(at) : moveByte(at);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, kPhyIdReadFailed);
    } else if (displayPercent != nullptr && step != 0 && offset % step == 0) {
      // The percentage describes the offset just handled and is rounded down: offset 50 of 256
      // reports 19. As the offset stays below the size, 100 is not reported from here.
      displayPercent(offset * 100 / size);
    }
  }
  return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Identification.

HWX_STATUS _HwxDalvGetExternalPhyType(HWX_ADAPTER_HANDLE Handle, UINT32* PhyType) {
  const UINT16 device = Handle->VendorInfo.Device;
  const PhyBoard* board = std::find_if(std::begin(kPhyBoards), std::end(kPhyBoards),
                                       [device](const PhyBoard& row) { return row.Holds(device); });
  // A device that fits no row has no known external PHY. *PhyType is then left unchanged, and
  // _HwxDalvFillExternalPhyInfo ends with this same status before it looks up any address.
  if (board == std::end(kPhyBoards)) return HWX_STATUS_INVALID_PARAMETER;
  *PhyType = board->Type;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvFillExternalPhyInfo(HWX_ADAPTER_HANDLE Handle) {
  Entering(__func__);
  HWX_PHY_INFO& phy = Handle->PhyInfo;
  // The flag is cleared first and set again only after the PHY ID has been read, so every early
  // return leaves the PHY marked as unavailable.
  phy.IsPhyAvailable = FALSE;
  const dalv_hw_capabilities& caps = _HwxDalvHw(Handle)->func_caps;
  // With the ports in I2C mode, all four are switched over and no PHY is identified. The answer is
  // success although IsPhyAvailable stays FALSE, so callers must test the flag and not just the
  // status.
  if (caps.mdio_port_mode == kI2cPortMode) {
    for (UINT32 port = 0; port <= kLastNumber; ++port) {
      UINT32 parameters = 0;
      hwxdev::HwxReadMacRegister32(Handle, ParametersRegister(port), &parameters);
      hwxdev::HwxWriteMacRegister32(Handle, ParametersRegister(port),
                            parameters | DALV_GLGEN_I2CPARAMS_I2C_MODE);
    }
    return HWX_STATUS_SUCCESS;
  }
  HWX_STATUS status = _HwxDalvGetExternalPhyType(Handle, &phy.Type);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The addresses of all four PHY devices are collected, not only this port's own, because the PHY
  // flash search walks through the table. The first address that cannot be read ends the whole
  // identification.
  for (UINT32 device = 0; device < kPhyDevices; ++device) {
    status = _HwxDalvGetExternalPhyAddress(Handle, static_cast<UINT8>(caps.mdio_port_num),
                                           static_cast<UINT8>(device), &phy.Address[device]);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                          "ERROR: Get external PHY address failed for port %d\n",
                          caps.mdio_port_num);
      return status;
    }
  }
  phy.CurrentDevice = static_cast<UINT8>(_HwxDalvGetLanPort(Handle));
  status = _HwxDalvGetPhyId(Handle, &phy.Id);
  if (status == HWX_STATUS_SUCCESS) phy.IsPhyAvailable = TRUE;
  return status;
}

// The answer rests on the PHY type stored in PhyInfo, not on a fresh look at the module. Type 18
// falls in the range 17 to 19 and gives copper, while 15 lies in a gap and gives unknown.
HWX_SFP_TYPE _HwxDalvGetSfpType(HWX_ADAPTER_HANDLE Handle) {
  const UINT32 type = Handle->PhyInfo.Type;
  if (type > kLastSfpPhyType) return HWX_SFP_TYPE_UNKNOWN;
  const SfpTypes* row = std::find_if(
      std::begin(kSfpTypes), std::end(kSfpTypes),
      [type](const SfpTypes& each) { return type >= each.First && type <= each.Last; });
  return row != std::end(kSfpTypes) ? row->Sfp : HWX_SFP_TYPE_UNKNOWN;
}

// ---------------------------------------------------------------------------
// The I2C command register.

HWX_STATUS _HwxDalvWaitForI2cCompletionByMdioPort(HWX_ADAPTER_HANDLE Handle, UINT8 PortNum) {
  UINT32 command = 0;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // A failed register read ends the polling as well as a finished command does. The captured
  // status then tells the two apart, and only a poll that ran out of reads becomes
  // HWX_STATUS_TIMEOUT. Reading before waiting means a command already done costs no delay.
  const bool ended = _HwxPollAdapter(
      Handle, {kCompletionReads, _HwxMicroseconds(kCompletionDelayUs), HwxPollOrder::kReadThenWait},
      [&] {
        status = hwxdev::HwxReadMacRegister32(Handle, CommandRegister(PortNum), &command);
        return command;
      },
      [&](UINT32 value) { return status != HWX_STATUS_SUCCESS || (value & DALV_GLGEN_I2CCMD_R); });
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_READ | HWX_DEBUG_MASK_PHY_WRITE,
                        "Can't read data from I2C register.\n");
    return status;
  }
  return ended ? HWX_STATUS_SUCCESS : HWX_STATUS_TIMEOUT;
}

HWX_STATUS _HwxDalvReadI2CWordByMdioPort(HWX_ADAPTER_HANDLE Handle, UINT8 Offset,
                                         UINT8 DeviceAddress, UINT8 PortNum, UINT16* Value) {
  Entering(__func__);
  return TransferWord(Handle, Offset, DeviceAddress, PortNum, Value, true);
}

HWX_STATUS _HwxDalvWriteI2CWordByMdioPort(HWX_ADAPTER_HANDLE Handle, UINT8 Offset,
                                          UINT8 DeviceAddress, UINT8 PortNum, UINT16 Value) {
  Entering(__func__);
  // The address of the local parameter is enough here, because a write only reads through the
  // pointer.
  return TransferWord(Handle, Offset, DeviceAddress, PortNum, &Value, false);
}

// The hardware transfers whole words, so the word starting at ByteOffset is read and its low byte
// is the one asked for. After a failure *Value is unchanged.
HWX_STATUS _HwxDalvReadI2CByteByMdioPort(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset,
                                         UINT8 DeviceAddress, UINT8 PortNum, UINT8* Value) {
  UINT16 word = 0;
  const HWX_STATUS status =
      _HwxDalvReadI2CWordByMdioPort(Handle, ByteOffset, DeviceAddress, PortNum, &word);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, kReadFailed);
    return status;
  }
  *Value = static_cast<UINT8>(word);
  return HWX_STATUS_SUCCESS;
}

// A word write would overwrite the neighbouring byte, so the aligned word is read, one half is
// replaced and the word is written back. If the word at offset 4 is 0x1234, writing 0xAB to offset
// 5 gives 0xAB34 and to offset 4 gives 0x12AB. Nothing is written when the read fails.
HWX_STATUS _HwxDalvWriteI2CByteByMdioPort(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset,
                                          UINT8 DeviceAddress, UINT8 PortNum, UINT8 Value) {
  const auto even = static_cast<UINT8>(ByteOffset & ~1u);
  UINT16 word = 0;
  HWX_STATUS status = _HwxDalvReadI2CWordByMdioPort(Handle, even, DeviceAddress, PortNum, &word);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, kReadFailed);
    return status;
  }
  word = (ByteOffset & 1) ? static_cast<UINT16>((word & 0xFF) | UINT32{Value} << kByteShift)
                          : static_cast<UINT16>((word & kHighByte) | Value);
  status = _HwxDalvWriteI2CWordByMdioPort(Handle, even, DeviceAddress, PortNum, word);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "ERROR: Unable to write data.\n");
  return status;
}

HWX_STATUS _HwxDalvReadI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                               UINT8* Value) {
  return _HwxDalvReadI2CByteByMdioPort(Handle, ByteOffset, DeviceAddress, BoardI2cPort(Handle),
                                       Value);
}

// The byte and the one after it (read first) written as one word.
HWX_STATUS _HwxDalvWriteI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                                UINT8 Value) {
  Entering(__func__);
  const UINT8 port = BoardI2cPort(Handle);
  // Ownership is taken before the neighbouring byte is read and kept until the command's outcome
  // is known, so the read and the write belong to one access.
  const PhyFlashOwnership ownership(Handle, port);
  if (ownership.status() != HWX_STATUS_SUCCESS) return ownership.status();
  // The command always carries two bytes. Without the current value of the following byte, the
  // write would replace it with whatever was in the upper half.
  UINT8 next = 0;
  HWX_STATUS status =
      hwxdev::HwxReadI2CByte(Handle, static_cast<UINT8>(ByteOffset + 1), DeviceAddress, &next);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kAreaError, "Can't read next byte from eeprom.\n");
    return status;
  }
  UINT32 command = 0;
  // The register is read so that its status bits can be carried into the new command. TransferWord
  // does not do this.
  status = hwxdev::HwxReadMacRegister32(Handle, CommandRegister(port), &command);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kAreaError, "Can't read from I2C register.\n");
    return status;
  }
  // The word starts at ByteOffset itself, not at the even offset below it, so the new byte is
  // always the low one. Value 0x12 with a following byte of 0x34 gives the data 0x3412.
  command = (command & DALV_GLGEN_I2CCMD_STATUS_MASK) | Value | UINT32{next} << kByteShift |
            UINT32{ByteOffset} << DALV_GLGEN_I2CCMD_REGADD_SHIFT | DeviceBits(DeviceAddress);
  status = hwxdev::HwxWriteMacRegister32(Handle, CommandRegister(port), command);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kAreaError, "Can't write data to I2C eeprom at address %d.\n", ByteOffset);
    return status;
  }
  // Done is not written: the command's error bit decides.
  return CommandOutcome(Handle, port, kWriteCommandFailed, &command);
}

HWX_STATUS _HwxDalvReadI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8* Value) {
  return _HwxDalvReadI2CByte(Handle, ByteOffset, kSfpEeprom, Value);
}

HWX_STATUS _HwxDalvWriteI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 Value) {
  return _HwxDalvWriteI2CByte(Handle, ByteOffset, kSfpEeprom, Value);
}

// This polls the command register of the LAN port's number, not the board's I2C port. Success
// needs the ready bit set and the error bit clear. A timeout and a reported error both come back
// as HWX_STATUS_IO_FAILURE.
HWX_STATUS _HwxDalvWaitForI2CReady(HWX_ADAPTER_HANDLE Handle) {
  const UINT32 port = _HwxDalvGetLanPort(Handle);
  UINT32 command = 0;
  if (_HwxPollMacRegister(Handle, CommandRegister(port), DALV_GLGEN_I2CCMD_R, DALV_GLGEN_I2CCMD_R,
                          {kReadyReads, _HwxMicroseconds(kReadyDelayUs),
                           HwxPollOrder::kReadThenWait},
                          &command) &&
      (command & DALV_GLGEN_I2CCMD_E) == 0)
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_READ, kSidebandTimeout);
  return HWX_STATUS_IO_FAILURE;
}

// ---------------------------------------------------------------------------
// The PHY-ID EEPROM.

HWX_STATUS _HwxDalvGetPhyIdNvmConfiguration(HWX_ADAPTER_HANDLE Handle) {
  HWX_PHY_ID_NVM_INFO& info = Handle->PhyInfo.PhyIdInfo;
  // Support is withdrawn before anything else, so an earlier detection does not outlive a failed
  // one.
  info.PhyIdNvmSupported = FALSE;
  if (Handle->HwxMacType != HWX_MAC_TYPE_DALV_T404) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM,
                        "INFO: Skip getting PHY ID NVMR configuration for this device.\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // These fields are filled before the search and stay filled when no EEPROM answers, with
  // MdioPortNum then left at 3. PhyIdNvmSupported is what tells whether they describe a real
  // device, since success is returned in both cases.
  info.I2cAddress = kPhyIdAddress;
  info.EepromSize = kPhyIdBytes;
  for (const UINT8 port : kPhyIdPorts) {
    info.MdioPortNum = port;
    UINT8 first = 0;
    // Reading byte 0 is only a test of whether a device answers, and its value is dropped. Port 1
    // is tried first and wins if both ports would answer.
    if (_HwxDalvReadI2CByteByMdioPort(Handle, 0, kPhyIdAddress, port, &first) ==
        HWX_STATUS_SUCCESS) {
      info.PhyIdNvmSupported = TRUE;
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "INFO: PHY ID NVM detected on port %d.\n", port);
      return HWX_STATUS_SUCCESS;
    }
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "INFO: PHY ID NVM not detected.\n");
  return HWX_STATUS_SUCCESS;
}

// Each call runs the detection again, with its I2C traffic, and refills PhyIdInfo. It is more than
// a query of a stored flag.
BOOLEAN _HwxDalvIsPhyIdNvmSupported(HWX_ADAPTER_HANDLE Handle) {
  if (_HwxDalvGetPhyIdNvmConfiguration(Handle) != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "ERROR: Unable to get OCP Phy Id Configuration\n");
    return FALSE;
  }
  return Handle->PhyInfo.PhyIdInfo.PhyIdNvmSupported;
}

HWX_STATUS _HwxDalvReadPhyIdNvm8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Data) {
  const HWX_PHY_ID_NVM_INFO& info = Handle->PhyInfo.PhyIdInfo;
  // With a size of 256 the valid indexes are 0 to 255, which also makes the cast to 8 bits below
  // exact.
  if (ByteIndex >= info.EepromSize) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status = _HwxDalvReadI2CByteByMdioPort(Handle, static_cast<UINT8>(ByteIndex),
                                                          info.I2cAddress, info.MdioPortNum, Data);
  if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, kPhyIdReadFailed);
  return status;
}

HWX_STATUS _HwxDalvWritePhyIdNvm8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data) {
  const HWX_PHY_ID_NVM_INFO& info = Handle->PhyInfo.PhyIdInfo;
  if (ByteIndex >= info.EepromSize) return HWX_STATUS_INVALID_PARAMETER;
  // The EEPROM is written by words underneath, so this one byte costs a word read and a word
  // write, and its neighbour keeps its value.
  const HWX_STATUS status = _HwxDalvWriteI2CByteByMdioPort(Handle, static_cast<UINT8>(ByteIndex),
                                                           info.I2cAddress, info.MdioPortNum, Data);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "ERROR: Phy Id NVM byte write failed.\n");
  return status;
}

HWX_STATUS _HwxDalvReadPhyIdNvmImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                     HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  const HWX_PHY_ID_NVM_INFO& info = Handle->PhyInfo.PhyIdInfo;
  return MovePhyIdImage(
      Handle, Size, DisplayPercent,
      [&](UINT8 offset) {
        UINT16 word = 0;
        const HWX_STATUS status =
            _HwxDalvReadI2CWordByMdioPort(Handle, offset, info.I2cAddress, info.MdioPortNum, &word);
        // The word's low byte belongs to the lower offset: 0x3412 read at offset 0 stores 0x12,
        // then 0x34. The bytes are stored before the status is examined, so a failed transfer
        // leaves two zeros there and ends the image.
        Image[offset] = static_cast<UINT8>(word);
        Image[offset + 1] = static_cast<UINT8>(word >> kByteShift);
        return status;
      },
      [&](UINT8 offset) {
        // This runs only for the last byte of an odd size, where storing a whole word would go one
        // byte past the end of Image.
        return _HwxDalvReadI2CByteByMdioPort(Handle, offset, info.I2cAddress, info.MdioPortNum,
                                             &Image[offset]);
      });
}

HWX_STATUS _HwxDalvWritePhyIdNvmImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                      HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  const HWX_PHY_ID_NVM_INFO& info = Handle->PhyInfo.PhyIdInfo;
  return MovePhyIdImage(
      Handle, Size, DisplayPercent,
      [&](UINT8 offset) {
        // The exact reverse of the read: image bytes 0x12 and 0x34 become the word 0x3412, so an
        // image that was read can be written back unchanged.
        const auto word = static_cast<UINT16>(Image[offset] | Image[offset + 1] << kByteShift);
        return _HwxDalvWriteI2CWordByMdioPort(Handle, offset, info.I2cAddress, info.MdioPortNum,
                                              word);
      },
      [&](UINT8 offset) {
        // The last byte of an odd size goes through the byte write, which first reads the word it
        // belongs to, so the EEPROM byte after the image survives.
        return _HwxDalvWriteI2CByteByMdioPort(Handle, offset, info.I2cAddress, info.MdioPortNum,
                                              Image[offset]);
      });
}

// ---------------------------------------------------------------------------
// The side band.

HWX_STATUS _HwxDalvWaitForSBOcfxReady(HWX_ADAPTER_HANDLE Handle, UINT32* Command) {
  // The side band is free when the busy bit reads 0. The register's last value is left in
  // *Command, so the caller can examine the error bits without another read.
  if (_HwxPollMacRegister(
          Handle, DALV_GEN_SB_OCFX_CMD, DALV_GEN_SB_OCFX_CMD_BUSY, 0,
          {kSidebandReads, _HwxMicroseconds(kSidebandDelayUs), HwxPollOrder::kReadThenWait},
          Command))
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_READ, kSidebandTimeout);
  return HWX_STATUS_OCFX_ACCESS_FAILED;
}

namespace {

// One side-band access: the command for the register, target and LAN port
// once the side band is free; a write then gives the value. The value read
// lands in *value.
HWX_STATUS SidebandAccess(HWX_ADAPTER_HANDLE handle, HWX_REGISTER reg, UINT32 target, UINT32* value,
                          bool read) {
  // Everything is checked before the side band is touched. The limits keep the register number
  // within 16 bits and the target within 3, so neither runs into a higher field of the command.
  if (target > kLastTarget || reg > kLastSidebandRegister || value == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // Only the lowest bit of the LAN port is used, so ports 0 and 2 select 0 and ports 1 and 3
  // select 1.
  UINT32 command = reg | (_HwxDalvGetLanPort(handle) & 1) << DALV_GEN_SB_OCFX_CMD_PORT_SHIFT |
                   target << DALV_GEN_SB_OCFX_CMD_TARGET_SHIFT;
  // The first wait writes the register's contents to its argument. A separate variable keeps it
  // from overwriting the command just prepared.
  UINT32 current = 0;
  HWX_STATUS status = _HwxDalvWaitForSBOcfxReady(handle, &current);
  if (status != HWX_STATUS_SUCCESS) return status;
  hwxdev::HwxWriteMacRegister32(handle, DALV_GEN_SB_OCFX_CMD, command);
  if (!read) hwxdev::HwxWriteMacRegister32(handle, DALV_GEN_SB_OCFX_DATA, *value);
  // From here on command holds what the register reports, no longer what was sent. The error bits
  // count only once the wait has succeeded, since they belong to a finished access.
  status = _HwxDalvWaitForSBOcfxReady(handle, &command);
  if (status == HWX_STATUS_SUCCESS && (command & DALV_GEN_SB_OCFX_CMD_ERROR_MASK)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_READ,
                        read ? "ERROR: register read through SB OCFX failed"
                             : "ERROR: register write through SB OCFX failed");
    return HWX_STATUS_OCFX_ACCESS_FAILED;
  }
  // The data register is read only after the access has finished without an error, so *value keeps
  // its old contents on every failure.
  if (status == HWX_STATUS_SUCCESS && read)
    hwxdev::HwxReadMacRegister32(handle, DALV_GEN_SB_OCFX_DATA, value);
  return status;
}

}  // namespace

HWX_STATUS _HwxDalvReadSBOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                        UINT32 Target, UINT32* Value) {
  return SidebandAccess(Handle, Register, Target, Value, true);
}

HWX_STATUS _HwxDalvWriteSBOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                         UINT32 Target, UINT32 Value) {
  return SidebandAccess(Handle, Register, Target, &Value, false);
}
