// The 40G adapter layer's bit-banged I2C master on management port 0's
// clock and data lines, and on top of it the combined register access some
// devices on that bus expect: a 16-bit register address and a 16-bit value
// guarded by a ones'-complement checksum, with up to three attempts and a
// bus clear between them.
//
// Every primitive works on its caller's copy of the parameter register and
// follows each write with a read of the flush register, so that the level
// reaches the pins before the wait that follows.
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwx/hwxphynvm.h"
#include "hwxpoll_i.h"
#include "module5/dalv_phy_i.h"
#include "module5/dalv_regs.h"

namespace {

constexpr UINT32 kEntryMask = HWX_DEBUG_MASK_ENTRY;
constexpr UINT32 kLineMask = HWX_DEBUG_MASK_PHY_READ;
// A missing acknowledge is reported under both masks because the acknowledge check serves reads
// and writes alike and cannot tell which one it is part of.
constexpr UINT32 kAckMask = HWX_DEBUG_MASK_PHY_READ | HWX_DEBUG_MASK_PHY_WRITE;
constexpr UINT32 kWriteMask = HWX_DEBUG_MASK_PHY_WRITE;
constexpr UINT32 kReadMask = HWX_DEBUG_MASK_PHY_READ;

constexpr UINT32 kClockRaiseRounds = 500;
constexpr UINT32 kAckRounds = 10;
constexpr UINT32 kBusClearPulses = 9;
constexpr UINT32 kAttempts = 3;
// Serves in two places: as bit 0 of the device address after a repeated start, and as bit 0 of the
// high offset byte, where set means a register read and clear a register write.
constexpr UINT8 kReadFlag = 0x01;
constexpr UINT8 kWriteSucceeded = 0xFF;
constexpr UINT16 kBadRequestValue = 0xBADA;
constexpr UINT8 kBadRequestChecksum = 0xBD;

// Both bits set release the data line, so that a device can drive it; both cleared drive it low.
// The output enable is active low, which is why clearing it makes the controller drive.
constexpr UINT32 kDataLines = DALV_GLGEN_I2CPARAMS_DATA_OUT | DALV_GLGEN_I2CPARAMS_DATA_OE_N;

UINT32 ReadParameters(HWX_ADAPTER_HANDLE handle) {
  UINT32 value = 0;
  hwxdev::HwxReadMacRegister32(handle, DALV_GLGEN_I2CPARAMS, &value);
  return value;
}

// Only the first write of a clock raise goes through here directly, since the flushed write of its
// polling loop follows at once.
void WriteParametersUnflushed(HWX_ADAPTER_HANDLE handle, UINT32 value) {
  hwxdev::HwxWriteMacRegister32(handle, DALV_GLGEN_I2CPARAMS, value);
}

void WriteParameters(HWX_ADAPTER_HANDLE handle, UINT32 value) {
  WriteParametersUnflushed(handle, value);
  UINT32 flushed = 0;
  hwxdev::HwxReadMacRegister32(handle, DALV_GLGEN_I2C_FLUSH, &flushed);
}

// One clock pulse with the data line as it is.
void ClockPulse(HWX_ADAPTER_HANDLE handle, UINT32* ctl) {
  // The data line must already be settled: a change of data while the clock is high would be taken
  // as a start or stop condition. With the microsecond inside each clock primitive the waits add
  // up to about 5 µs high and 6 µs low, which keeps the bus below 100 kHz.
  _HwxDalvI2cRaiseClk(handle, ctl);
  HwxDelayMicroseconds(4);
  _HwxDalvI2cLowerClk(handle, ctl);
  HwxDelayMicroseconds(5);
}

// The steps of one combined transfer: each runs only while the ones before
// it succeeded, and the first that fails prints its line.
class Steps {
 public:
  Steps(HWX_ADAPTER_HANDLE handle, UINT32 mask) : handle_(handle), mask_(mask) {}

  Steps& Out(UINT8 byte, const CHAR* failure) {
    return Run([&] { return _HwxDalvI2cClockOutByteWithAck(handle_, byte); }, failure);
  }
  Steps& In(UINT8* byte, bool acknowledge, const CHAR* failure) {
    return Run(
        [&] {
          return acknowledge ? _HwxDalvI2cClockInByteWithAck(handle_, byte)
                             : _HwxDalvI2cClockInByte(handle_, byte);
        },
        failure);
  }
  Steps& FinalBit(const CHAR* failure) {
    return Run([&] { return _HwxDalvI2cClockOutBit(handle_, FALSE); }, failure);
  }
  Steps& Restart() {
    // No stop comes before this start, so the bus stays with this master while the transfer turns
    // from sending to receiving. It is skipped after a failure like the other steps.
    if (status_ == HWX_STATUS_SUCCESS) _HwxDalvI2cStart(handle_);
    return *this;
  }
  HWX_STATUS status() const { return status_; }

 private:
  template <typename Step>
  Steps& Run(Step step, const CHAR* failure) {
    // The first failure sticks: later steps in the chain neither touch the bus nor print, so the
    // log names the step that broke and status() returns that step's code.
    if (status_ != HWX_STATUS_SUCCESS) return *this;
    status_ = step();
    if (status_ != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(mask_, "%s", failure);
    return *this;
  }

  HWX_ADAPTER_HANDLE handle_;
  UINT32 mask_;
  HWX_STATUS status_ = HWX_STATUS_SUCCESS;
};

// The complement of the ones'-complement sum of the bytes.
template <typename... Bytes>
UINT8 Checksum(Bytes... bytes) {
  UINT8 sum = 0;
  ((sum = _HwxDalvI2cCsumAdd(sum, bytes)), ...);
  return static_cast<UINT8>(~sum);
}

// Up to three attempts of a transfer, the bus cleared before each retry;
// the last attempt's result.
template <typename Attempt>
HWX_STATUS Attempts(HWX_ADAPTER_HANDLE handle, Attempt attempt) {
  HWX_STATUS status = HWX_STATUS_IO_FAILURE;
  for (UINT32 number = 0; number < kAttempts; ++number) {
    // A failed attempt may have stopped in the middle of a byte with a device still driving the
    // data line, so the bus is brought back to idle before the next start. The first attempt skips
    // this.
    if (number != 0) _HwxDalvI2cBusClear(handle);
    status = attempt(static_cast<int>(number));
    if (status == HWX_STATUS_SUCCESS) break;
  }
  return status;
}

// A locked transfer: PHY flash ownership taken around it unless held.
template <typename Transfer>
HWX_STATUS Locked(HWX_ADAPTER_HANDLE handle, Transfer transfer) {
  // Ownership is not counted. Taking it again here would end in a release that takes it away from
  // the outer holder, so a transfer under held ownership leaves it alone.
  if (handle->PhyInfo.FlashInfo.FlashAcquired) return transfer();
  const HWX_STATUS taken = hwxdev::HwxAcquirePhyFlashOwnership(handle);
  if (taken != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kLineMask, "ERROR: Failed to acquire PHY NVM ownership\n");
    return taken;
  }
  // The transfer includes its own retries, so ownership spans all the attempts and the bus clears
  // between them. It is released whether the transfer succeeded or not, and the transfer's status
  // is the one returned.
  const HWX_STATUS status = transfer();
  hwxdev::HwxReleasePhyFlashOwnership(handle);
  return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// The lines.

HWX_STATUS _HwxDalvI2cSetData(HWX_ADAPTER_HANDLE Handle, UINT32* I2cCtl, BOOLEAN Bit) {
  // Low is driven and stays driven after the return, with no read-back, so this branch cannot
  // fail. High is driven for 3 µs, then released and read back; a device still holding the line
  // low makes it fail. On the high path the caller's copy is replaced by the fresh register value.
  if (!Bit) {
    *I2cCtl &= ~kDataLines;
    WriteParameters(Handle, *I2cCtl);
    HwxDelayMicroseconds(3);
    return HWX_STATUS_SUCCESS;
  }
  *I2cCtl = (*I2cCtl | DALV_GLGEN_I2CPARAMS_DATA_OUT) & ~DALV_GLGEN_I2CPARAMS_DATA_OE_N;
  WriteParameters(Handle, *I2cCtl);
  HwxDelayMicroseconds(3);
  *I2cCtl |= DALV_GLGEN_I2CPARAMS_DATA_OE_N;
  WriteParameters(Handle, *I2cCtl);
  *I2cCtl = ReadParameters(Handle);
  if (!_HwxDalvI2cGetData(Handle, I2cCtl)) {
    HwxMaskedDebugPrint(kLineMask, "ERROR: I2C data was not set to %X\n", static_cast<int>(Bit));
    return HWX_STATUS_IO_FAILURE;
  }
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxDalvI2cGetData(HWX_ADAPTER_HANDLE Handle, UINT32* I2cCtl) {
  // The level comes from the caller's copy, not from a new read, so the copy must have been read
  // from the register just before. The write that follows releases the data line and changes the
  // register, but not the returned level.
  const BOOLEAN level = (*I2cCtl & DALV_GLGEN_I2CPARAMS_DATA_IN) != 0 ? TRUE : FALSE;
  *I2cCtl |= DALV_GLGEN_I2CPARAMS_DATA_OE_N;
  WriteParameters(Handle, *I2cCtl);
  HwxDelayMicroseconds(1);
  return level;
}

void _HwxDalvI2cLowerClk(HWX_ADAPTER_HANDLE Handle, UINT32* I2cCtl) {
  *I2cCtl &= ~(DALV_GLGEN_I2CPARAMS_CLK | DALV_GLGEN_I2CPARAMS_CLK_OE_N);
  WriteParameters(Handle, *I2cCtl);
  HwxDelayMicroseconds(1);
}

// A device may hold the clock low for a while (clock stretching): the line
// is read back until it is high, for at most 500 rounds.
void _HwxDalvI2cRaiseClk(HWX_ADAPTER_HANDLE Handle, UINT32* I2cCtl) {
  *I2cCtl |= DALV_GLGEN_I2CPARAMS_CLK_OE_N;
  // The clock's output enable bit is set on its own first; the loop then sets the clock bit and
  // looks at the input bit for the real level. The caller's copy does not receive that read-back,
  // so a caller that wants to sample data must read the register again.
  WriteParametersUnflushed(Handle, *I2cCtl);
  // A device may hold the clock low: raise it until it reads high.
  _HwxPollAdapter(
      Handle, {kClockRaiseRounds, _HwxMicroseconds(0), HwxPollOrder::kBackToBack},
      [&] {
        *I2cCtl |= DALV_GLGEN_I2CPARAMS_CLK;
        WriteParameters(Handle, *I2cCtl);
        HwxDelayMicroseconds(1);
        return ReadParameters(Handle);
      },
      [](UINT32 params) { return (params & DALV_GLGEN_I2CPARAMS_CLK_IN) != 0; });
}

// ---------------------------------------------------------------------------
// Bits, bytes and bus conditions.

HWX_STATUS _HwxDalvI2cClockOutBit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Bit) {
  // The state of the bus lives in the register, not in a variable: each bit starts from a fresh
  // read and so carries over the bit-bang enable and the clock level left by the step before.
  UINT32 ctl = ReadParameters(Handle);
  const HWX_STATUS status = _HwxDalvI2cSetData(Handle, &ctl, Bit);
  // With the data line not at the wanted level the clock is not pulsed, so no device sees a wrong
  // bit.
  if (status != HWX_STATUS_SUCCESS) return status;
  ClockPulse(Handle, &ctl);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvI2cClockOutByte(HWX_ADAPTER_HANDLE Handle, UINT8 Byte) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The most significant bit goes first: 0xA0 leaves as 1, 0, 1, 0, 0, 0, 0, 0. The loop ends at
  // the first bit that fails.
  for (int bit = 7; bit >= 0 && status == HWX_STATUS_SUCCESS; --bit)
    status = _HwxDalvI2cClockOutBit(Handle, (Byte >> bit & 1) != 0 ? TRUE : FALSE);
  // A last bit of 0 leaves the line driven low, which would read back as an acknowledge. Releasing
  // it here lets the receiver alone decide the level of the ninth clock.
  WriteParameters(Handle, ReadParameters(Handle) | kDataLines);
  return status;
}

HWX_STATUS _HwxDalvI2cClockInBit(HWX_ADAPTER_HANDLE Handle, BOOLEAN* Bit) {
  // The data line is released before the clock rises so that the device can put its bit on it.
  UINT32 ctl = ReadParameters(Handle) | kDataLines;
  WriteParameters(Handle, ctl);
  _HwxDalvI2cRaiseClk(Handle, &ctl);
  HwxDelayMicroseconds(4);
  // The bit is valid only while the clock is high, so the register is read again after the wait
  // and the clock lowered only once the level is taken.
  ctl = ReadParameters(Handle);
  *Bit = _HwxDalvI2cGetData(Handle, &ctl);
  _HwxDalvI2cLowerClk(Handle, &ctl);
  HwxDelayMicroseconds(5);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvI2cClockInByte(HWX_ADAPTER_HANDLE Handle, UINT8* Byte) {
  *Byte = 0;
  // Bits arrive most significant first and shift in from the right: 1, 0, 1 followed by five zeros
  // gives 0xA0. The status of the single bits can be dropped because reading a bit always returns
  // success.
  for (int bit = 0; bit < 8; ++bit) {
    BOOLEAN level = FALSE;
    _HwxDalvI2cClockInBit(Handle, &level);
    *Byte = static_cast<UINT8>(*Byte << 1 | (level ? 1 : 0));
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvI2cClockInByteWithAck(HWX_ADAPTER_HANDLE Handle, UINT8* Byte) {
  _HwxDalvI2cClockInByte(Handle, Byte);
  // The low ninth bit is this side's acknowledge, which tells the device to go on with the next
  // byte.
  return _HwxDalvI2cClockOutBit(Handle, FALSE);
}

HWX_STATUS _HwxDalvI2cGetAck(HWX_ADAPTER_HANDLE Handle) {
  UINT32 ctl = ReadParameters(Handle) | kDataLines;
  WriteParameters(Handle, ctl);
  _HwxDalvI2cRaiseClk(Handle, &ctl);
  HwxDelayMicroseconds(4);
  // The acknowledge is the data line read low.
  BOOLEAN level = TRUE;
  _HwxPollAdapter(
      Handle, {kAckRounds, _HwxMicroseconds(0), HwxPollOrder::kBackToBack},
      [&] {
        // The clock stays high through all ten rounds, so a device that answers late is still
        // heard. Each round samples the register anew and lasts at least 2 µs.
        ctl = ReadParameters(Handle);
        const UINT32 params = ctl;
        level = _HwxDalvI2cGetData(Handle, &ctl);
        HwxDelayMicroseconds(1);
        return params;
      },
      [&](UINT32) { return !level; });
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (level) {
    HwxMaskedDebugPrint(kAckMask, "ERROR: I2C ACK was not received.\n");
    status = HWX_STATUS_IO_FAILURE;
  }
  // The clock goes low whether or not the acknowledge came, so the next bit or start begins from
  // the same line state.
  _HwxDalvI2cLowerClk(Handle, &ctl);
  HwxDelayMicroseconds(5);
  return status;
}

HWX_STATUS _HwxDalvI2cClockOutByteWithAck(HWX_ADAPTER_HANDLE Handle, UINT8 Byte) {
  const HWX_STATUS status = _HwxDalvI2cClockOutByte(Handle, Byte);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxDalvI2cGetAck(Handle);
}

void _HwxDalvI2cStart(HWX_ADAPTER_HANDLE Handle) {
  // The enable bit reaches the register with the first data write below. Later primitives keep it
  // by re-reading the register, until the stop condition clears it.
  UINT32 ctl = ReadParameters(Handle) | DALV_GLGEN_I2CPARAMS_I2CBB_EN;
  _HwxDalvI2cSetData(Handle, &ctl, TRUE);
  _HwxDalvI2cRaiseClk(Handle, &ctl);
  HwxDelayMicroseconds(5);
  // Data falling while the clock is high is the start condition, so both lines are brought high
  // first. This also makes the sequence work as a repeated start, where the clock is low on entry.
  // Lowering the clock afterwards allows data to change for the first bit.
  _HwxDalvI2cSetData(Handle, &ctl, FALSE);
  HwxDelayMicroseconds(4);
  _HwxDalvI2cLowerClk(Handle, &ctl);
  HwxDelayMicroseconds(5);
}

void _HwxDalvI2cStop(HWX_ADAPTER_HANDLE Handle) {
  UINT32 ctl = ReadParameters(Handle);
  // Data goes low before the clock rises so that its rise afterwards, with the clock high, forms
  // the stop condition.
  _HwxDalvI2cSetData(Handle, &ctl, FALSE);
  _HwxDalvI2cRaiseClk(Handle, &ctl);
  HwxDelayMicroseconds(4);
  _HwxDalvI2cSetData(Handle, &ctl, TRUE);
  HwxDelayMicroseconds(5);
  // Bit-banging is switched off only after the stop has been on the lines for 5 µs, and both lines
  // are released in the same write.
  ctl = (ctl & ~DALV_GLGEN_I2CPARAMS_I2CBB_EN) | DALV_GLGEN_I2CPARAMS_DATA_OE_N |
        DALV_GLGEN_I2CPARAMS_CLK_OE_N;
  WriteParameters(Handle, ctl);
}

void _HwxDalvI2cBusClear(HWX_ADAPTER_HANDLE Handle) {
  _HwxDalvI2cStart(Handle);
  UINT32 ctl = ReadParameters(Handle);
  _HwxDalvI2cSetData(Handle, &ctl, TRUE);
  // Nine clocks cover eight data bits and the acknowledge slot, so a device caught while sending a
  // byte can finish it. It finds the released data line high in the ninth slot, which means no
  // acknowledge, and lets go of the bus. The start and stop that follow reset the devices' view of
  // the bus.
  for (UINT32 pulse = 0; pulse < kBusClearPulses; ++pulse) ClockPulse(Handle, &ctl);
  _HwxDalvI2cStart(Handle);
  _HwxDalvI2cStop(Handle);
}

UINT8 _HwxDalvI2cCsumAdd(UINT8 Add1, UINT8 Add2) {
  const UINT32 sum = UINT32{Add1} + Add2;
  // 0x58 + 0xAB is 0x103; the carry is added to the low byte and gives 0x04. One fold is enough,
  // since the largest sum, 0x1FE, becomes 0xFF.
  return static_cast<UINT8>((sum + (sum >> 8)) & 0xFF);
}

// ---------------------------------------------------------------------------
// Combined transfers.

HWX_STATUS _HwxDalvWriteI2CCombinedUnlocked(HWX_ADAPTER_HANDLE Handle, UINT16 Offset,
                                            UINT16 Value, UINT8 DeviceAddress) {
  // Takes no ownership itself, so the caller must hold it. A failure after the data bytes repeats
  // the whole transfer, so the device may receive the same value more than once.
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s.\n", __func__);
  HwxMaskedDebugPrint(kWriteMask, "I2C write: device 0x%X, offset: 0x%X, value 0x%X.\n",
                      DeviceAddress, Offset, Value);
  // Offset bits 8 to 14 move to bits 1 to 7, and bit 0 stays clear to mark a write; bit 15 does
  // not fit, so offsets are distinct below 0x8000. Offset 0x1234 gives 0x24 and 0x34.
  const auto high = static_cast<UINT8>((Offset >> 7) & 0xFE);
  const auto low = static_cast<UINT8>(Offset);
  const auto valueHigh = static_cast<UINT8>(Value >> 8);
  const auto valueLow = static_cast<UINT8>(Value);
  // For offset 0x1234 and value 0xABCD the bytes 0x24, 0x34, 0xAB and 0xCD sum to 0xD1 with the
  // carry folded in, so 0x2E is sent. The device address is not part of the sum.
  const UINT8 checksum = Checksum(high, low, valueHigh, valueLow);
  return Attempts(Handle, [&](int attempt) {
    _HwxDalvI2cStart(Handle);
    UINT8 written = 0;
    Steps steps(Handle, kWriteMask);
    steps.Out(DeviceAddress, "ERROR I2C write: clock out device address failed\n")
        .Out(high, "ERROR I2C write: clock out offset high failed\n")
        .Out(low, "ERROR I2C write: clock out offset low failed\n")
        .Out(valueHigh, "ERROR I2C write: clock out data high failed\n")
        .Out(valueLow, "ERROR I2C write: clock out data low failed\n")
        .Out(checksum, "ERROR I2C write: clock out XSUM failed\n")
        .Restart()
        .Out(static_cast<UINT8>(DeviceAddress | kReadFlag),
             "ERROR I2C write: clock out device address on re-start failed\n")
        .In(&written, false, "ERROR I2C write: clock in XSUM failed\n")
        .FinalBit("ERROR I2C write: clock out NACK failed\n");
    if (steps.status() != HWX_STATUS_SUCCESS) return steps.status();
    _HwxDalvI2cStop(Handle);
    // Acknowledged bytes alone do not prove the write: the device answers the read after the
    // repeated start with one status byte, and anything but 0xFF counts as a failed attempt.
    if (written != kWriteSucceeded) {
      HwxMaskedDebugPrint(kWriteMask, "ERROR I2C write: invalid XSUM\n");
      return HWX_STATUS_IO_FAILURE;
    }
    HwxMaskedDebugPrint(kWriteMask, "I2C write: success (atempt %d)\n", attempt);
    return HWX_STATUS_SUCCESS;
  });
}

HWX_STATUS _HwxDalvReadI2CCombinedUnlocked(HWX_ADAPTER_HANDLE Handle, UINT16 Offset,
                                           UINT16* Value, UINT8 DeviceAddress) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s.\n", __func__);
  HwxMaskedDebugPrint(kReadMask, "I2C read: device 0x%X, offset: 0x%X.\n", DeviceAddress,
                      Offset);
  // The same packing as for a write but with bit 0 set: offset 0x1234 gives 0x25 and 0x34, and the
  // checksum over the two is 0xA6.
  const auto high = static_cast<UINT8>((Offset >> 7) | kReadFlag);
  const auto low = static_cast<UINT8>(Offset);
  const UINT8 checksum = Checksum(high, low);
  return Attempts(Handle, [&](int attempt) {
    _HwxDalvI2cStart(Handle);
    UINT8 valueHigh = 0;
    UINT8 valueLow = 0;
    UINT8 answeredChecksum = 0;
    Steps steps(Handle, kReadMask);
    steps.Out(DeviceAddress, "ERROR I2C read: clock out device address failed\n")
        .Out(high, "ERROR I2C read: clock out offset high failed\n")
        .Out(low, "ERROR I2C read: clock out offset low failed\n")
        .Out(checksum, "ERROR I2C read: clock out XSUM failed\n")
        .Restart()
        .Out(static_cast<UINT8>(DeviceAddress | kReadFlag),
             "ERROR I2C read: clock out device address on re-start failed\n")
        .In(&valueHigh, true, "ERROR I2C read: clock in data high failed\n")
        .In(&valueLow, true, "ERROR I2C read: clock in data low failed\n")
        .In(&answeredChecksum, false, "ERROR I2C read: clock in XSUM failed\n")
        .FinalBit("ERROR I2C read: clock out NAC failed\n");
    if (steps.status() != HWX_STATUS_SUCCESS) return steps.status();
    _HwxDalvI2cStop(Handle);
    *Value = static_cast<UINT16>(valueHigh << 8 | valueLow);
    // The device reports a refused request in the data itself: the value 0xBADA together with the
    // checksum byte 0xBD. Both must match, because 0xBADA alone can be a register's real content.
    // The caller's value has been overwritten by then, so it means something only when the call
    // succeeds.
    if (*Value == kBadRequestValue && answeredChecksum == kBadRequestChecksum) {
      HwxMaskedDebugPrint(kReadMask, "ERROR I2C read: invalid XSUM\n");
      return HWX_STATUS_IO_FAILURE;
    }
    HwxMaskedDebugPrint(kReadMask, "I2C read: success - 0x%X (atempt %d)\n", *Value, attempt);
    return HWX_STATUS_SUCCESS;
  });
}

HWX_STATUS _HwxDalvWriteI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16 Value,
                                    UINT8 DeviceAddress) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s.\n", __func__);
  return Locked(Handle, [&] {
    return _HwxDalvWriteI2CCombinedUnlocked(Handle, Offset, Value, DeviceAddress);
  });
}

HWX_STATUS _HwxDalvReadI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16* Value,
                                   UINT8 DeviceAddress) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s.\n", __func__);
  return Locked(Handle, [&] {
    return _HwxDalvReadI2CCombinedUnlocked(Handle, Offset, Value, DeviceAddress);
  });
}
