// The 40G adapter layer's access to the 25G external PHY's SBus: single and
// burst register access, the interrupts of the processors behind it (the
// SBus master and the SerDes), their firmware upload with the CRC check that
// follows it, their versions and the SerDes lanes' KR training logs. The SBus
// is an indirect interface in the PHY's MDIO device 31: command, address and
// data registers, and an execute register whose low bits show the
// operation running.
#include <array>
#include <span>
#include <utility>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "module5/dalv_fho_i.h"
#include "module5/dalv_fho_regs.h"

namespace {

constexpr UINT32 kEntryMask = HWX_DEBUG_MASK_ENTRY;
constexpr UINT32 kSbusMask = HWX_DEBUG_MASK_PHY_ACCESS;

// How long an SBus operation is waited for.
constexpr UINT32 kPolls = 20;
// One wait is at most 20 x 100 microseconds, about 2 ms plus the register reads. An SBus operation
// waits twice, before and after its start, and the wait for an interrupt's answer runs a whole
// SBus read on each of its polls, so its worst case is far longer.
constexpr UINT32 kPollMicroseconds = 100;

// The receivers: the SBus master, the SerDes firmware target, and lane 0's
// SerDes (lane n's is n + 1).
constexpr UINT8 kSbusMaster = 0xFD;
// Used for the upload's register writes alone; the CRC check, version and build are asked of lane
// 0's receiver instead.
constexpr UINT8 kSerdesTarget = 0xFF;
constexpr UINT8 kFirstLane = 1;

// The rows of Global_FhoInterrupt.
enum InterruptRow : size_t {
  // These values index the table directly, so a row added or moved there must be added or moved
  // here too.
  kSerdesCrcRow = 0,
  kTrainingLogRow = 1,
  kSerdesVersionRow = 2,
  kSerdesBuildRow = 3,
  kSbusVersionRow = 4,
  kSbusBuildRow = 5,
  kSbusCrcRow = 6,
};

// Where a processor takes its interrupts: request and answer registers, the
// answer's busy bit, and where the data sits in each.
struct InterruptLayout {
  // The request written here is InterruptId OR (data << RequestShift), so the shift has to keep
  // the data clear of the id's bits.
  UINT8 RequestRegister;
  UINT32 RequestShift;
  UINT8 AnswerRegister;
  // While this bit is set in the answer register, the answer bits are not taken.
  UINT32 BusyBit;
  // The answer is shifted right by this and then cut to 16 bits, which also drops what lies above
  // it.
  UINT32 AnswerShift;
};
// Id in the low half and data in the high half of register 2; register 8 holds the answer in bits
// 16-31 with the busy bit, 15, below it. An answer of 0x00010000 is thus finished and means 1.
constexpr InterruptLayout kSbusInterrupts = {2, 16, 8, 0x8000, 16};
// The other way round from the SBus master: the id sits in the high half and the data in the low
// half. The busy bit, 16, lies directly above the 16-bit answer.
constexpr InterruptLayout kSerdesInterrupts = {3, 0, 4, 0x10000, 0};
// The SBus master starts an interrupt when its register 7 is written 1.
constexpr UINT8 kSbusInterruptSelect = 7;
// Compared in CheckSbusCrc, because the SBus master's CRC row in the interrupt table accepts any
// answer.
constexpr UINT32 kSbusCrcGood = 1;

// One SBus register write of an upload step and the message of its failure.
struct SbusStep {
  UINT8 Register;
  UINT32 Value;
  // Handed to the debug print as its format string, so it must not contain a percent sign.
  const char* Failure;
};

// A processor's upload: the steps that halt it and open its instruction
// memory for a burst, the burst's target address, the steps that close the
// memory and start it again, and the check of what it received.
struct UploadTarget {
  UINT8 Receiver;
  std::array<SbusStep, 3> Configure;
  // Receiver in the high byte, register in the low one, as SbusAddress builds it: 0xFD14 is
  // register 0x14 of receiver 0xFD.
  UINT16 BurstAddress;
  // A span because the two processors need different numbers of steps (3 and 4). It only points at
  // the steps, so the array behind it must have static storage.
  std::span<const SbusStep> Restore;
  // Runs after the Restore steps, since it asks the processor an interrupt and a halted one could
  // not answer.
  HWX_STATUS (*Check)(HWX_ADAPTER_HANDLE);
};

// The order matters: the first write drops bit 0x200, which the upload set with 0x240 to open the
// memory, and the processor is enabled by the last write, which adds 0x100. Enabling it earlier
// would run it with its memory still open.
constexpr std::array<SbusStep, 3> kSbusRestore = {{
    {1, 0x40, "Can't clear IMEM for SBus.\n"},
    {0x16, 0xC0000, "Can't turn on ECC for SBus.\n"},
    {1, 0x140, "Can't enable SPICO for SBus.\n"},
}};
// Register 0 goes back to 0 first, ending the burst mode set by 0x40000000; the processor is
// started only after that, and its core interrupt is dealt with last.
constexpr std::array<SbusStep, 4> kSerdesRestore = {{
    {0, 0, "Can't clear IMEM for SerDes.\n"},
    {0x0B, 0xC0000, "Can't turn on ECC for SerDes.\n"},
    {7, 2, "Can't enable SPICO for SerDes.\n"},
    {8, 0, "Can't enable core interrupt for SerDes.\n"},
}};

// Declared ahead because the upload targets below hold the addresses of both checks.
HWX_STATUS CheckSbusCrc(HWX_ADAPTER_HANDLE handle);
HWX_STATUS CheckSerdesCrc(HWX_ADAPTER_HANDLE handle);

constexpr UploadTarget kSbusUpload = {
    kSbusMaster,
    {{{1, 0xC0, "Can't disable SPICO for SBus.\n"},
      {1, 0x240, "Can't enable IMEM for SBus.\n"},
      {3, 0x80000000, "Can't set burst upload for SBus.\n"}}},
    0xFD14,
    kSbusRestore,
    &CheckSbusCrc,
};
constexpr UploadTarget kSerdesUpload = {
    kSerdesTarget,
    {{{7, 0x11, "Can't disable SPICO for SerDes.\n"},
      {7, 0x10, "Can't clear SPICO reset for SerDes.\n"},
      {0, 0x40000000, "Can't set burst IMEM upload for SerDes.\n"}}},
    0xFF0A,
    kSerdesRestore,
    &CheckSerdesCrc,
};

// Null for a module that is not loaded over the SBus, such as the Yorl; the upload turns that into
// an invalid parameter before it touches the hardware.
const UploadTarget* UploadTargetOf(HWX_FW_MODULE_TYPE module) {
  switch (module) {
    case HWX_FW_MODULE_SBUS:
      return &kSbusUpload;
    case HWX_FW_MODULE_SERDES:
      return &kSerdesUpload;
    default:
      return nullptr;
  }
}

HWX_STATUS ReadRegister(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT16* value) {
  return hwxdev::HwxReadPhyRegister16Ex(handle, DALV_FHO_DEVICE, reg, value);
}

HWX_STATUS WriteRegister(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT16 value) {
  return hwxdev::HwxWritePhyRegister16Ex(handle, DALV_FHO_DEVICE, reg, value);
}

// Writes a register of the SBus interface; a failure prints the message.
HWX_STATUS WriteOrSay(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT16 value, const char* failure) {
  const HWX_STATUS status = WriteRegister(handle, reg, value);
  if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(kSbusMask, failure);
  return status;
}

HWX_STATUS ReadOrSay(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT16* value, const char* failure) {
  const HWX_STATUS status = ReadRegister(handle, reg, value);
  if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(kSbusMask, failure);
  return status;
}

// Sets the command and the receiver's register for the following data
// phases.
HWX_STATUS SetOperation(HWX_ADAPTER_HANDLE handle, UINT16 command, UINT16 address,
                        const char* commandFailure, const char* addressFailure) {
  // Both registers keep their values across data phases, which is what makes a burst possible. It
  // also means that no other SBus access may come between this call and the last data phase, or
  // the remaining data would go to the other access's register.
  HWX_STATUS status = WriteOrSay(handle, DALV_FHO_SBUS_COMMAND, command, commandFailure);
  if (status == HWX_STATUS_SUCCESS)
    status = WriteOrSay(handle, DALV_FHO_SBUS_ADDRESS, address, addressFailure);
  return status;
}

// Receiver 0xFD with register 8 gives 0xFD08. The receiver is promoted to int before the shift, so
// its bits are not lost.
UINT16 SbusAddress(UINT8 receiver, UINT8 reg) { return static_cast<UINT16>(receiver << 8 | reg); }

HWX_STATUS WriteSteps(HWX_ADAPTER_HANDLE handle, UINT8 receiver, std::span<const SbusStep> steps) {
  // Steps run strictly in array order and stop at the first failure; those already written stay in
  // effect.
  for (const SbusStep& step : steps) {
    const HWX_STATUS status = _HwxDalvFhoWriteSbusIndirect32(handle, receiver, step.Register,
                                                             step.Value);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kSbusMask, step.Failure);
      return status;
    }
  }
  return HWX_STATUS_SUCCESS;
}

// One interrupt of the processor behind the receiver, without data: its
// answer, or its failure with the message.
HWX_STATUS Ask(HWX_ADAPTER_HANDLE handle, UINT8 receiver, InterruptRow row, UINT16* answer,
               const char* failure) {
  // The answer may be written even when this fails, because an unexpected answer is stored before
  // it is judged.
  const HWX_STATUS status =
      _HwxDalvFhoGetDataFromSbusInterface(handle, receiver, Global_FhoInterrupt[row], 0, answer);
  if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(kSbusMask, failure);
  return status;
}

HWX_STATUS CheckSbusCrc(HWX_ADAPTER_HANDLE handle) {
  UINT16 answer = 0;
  const HWX_STATUS status = Ask(handle, kSbusMaster, kSbusCrcRow, &answer,
                                "Can't read data delivered by interrupt for SBus.\n");
  if (status != HWX_STATUS_SUCCESS) return status;
  // The interrupt succeeds for any answer, so a bad CRC shows up only in this comparison.
  if (answer != kSbusCrcGood) {
    HwxMaskedDebugPrint(kSbusMask, "CRC check failed for SBus.\n");
    return HWX_STATUS_FIRMWARE_CRC_FAILED;
  }
  return HWX_STATUS_SUCCESS;
}

// The SerDes answers its CRC check with a low byte of 0 when its memory is
// right; anything else fails the interrupt itself.
HWX_STATUS CheckSerdesCrc(HWX_ADAPTER_HANDLE handle) {
  // Needed only as a place for the answer: the table's mask 0xFF and value 0 do the judging.
  // 0x0100 passes, while 0x0001 comes back as HWX_STATUS_IO_FAILURE.
  UINT16 answer = 0;
  return Ask(handle, kFirstLane, kSerdesCrcRow, &answer,
             "Can't read data deilvered by interrupt for SerDes.\n");
}

// Leaves the processor halted with its memory open, so a success here must be followed by the
// Restore steps.
HWX_STATUS Configure(HWX_ADAPTER_HANDLE handle, const UploadTarget& target) {
  return WriteSteps(handle, target.Receiver, target.Configure);
}

// Closes the instruction memory and starts the processor again, then has it
// check what it received.
HWX_STATUS Restore(HWX_ADAPTER_HANDLE handle, const UploadTarget& target) {
  // A failed step skips the check, and its status is the one returned. A failed check, by
  // contrast, comes from a processor that has already been started again.
  HWX_STATUS status = WriteSteps(handle, target.Receiver, target.Restore);
  if (status == HWX_STATUS_SUCCESS) status = target.Check(handle);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kSbusMask, "Can't restore previous configuration.\n");
  return status;
}

// The burst: the data target once, then the image's 16-bit words in
// little-endian pairs, an odd last word left out.
HWX_STATUS Burst(HWX_ADAPTER_HANDLE handle, const UploadTarget& target, const UINT16* image,
                 UINT32 imageSize, HWX_WRITE_FLASH_CALLBACK displayPercent) {
  // Done once for the whole image: the loop below writes only data and execute registers, and the
  // address is never advanced from here.
  HWX_STATUS status = SetOperation(handle, DALV_FHO_SBUS_WRITE, target.BurstAddress,
                                   "Can't set write operation.\n",
                                   "Can't set device address for write.\n");
  // An image of 5 words gives 2 pairs and leaves out the fifth. With 0 or 1 words the loop does
  // not run, so the division by words in the progress is never reached with zero.
  const UINT32 words = imageSize / 2;
  for (UINT32 word = 0; word < words && status == HWX_STATUS_SUCCESS; ++word) {
    // The words 0x1234, 0x5678 become 0x56781234. Widening before the shift keeps the upper word
    // out of signed int arithmetic.
    const UINT32 data = UINT32{image[2 * word + 1]} << 16 | image[2 * word];
    // Progress follows each 200th successful write: 1000 pairs report 0, 20, 40, 60 and 80, never
    // 100. The product is taken in 64 bits so that a large image cannot overflow it. The callback
    // runs in the middle of the burst and must not use the SBus itself.
    status = _HwxDalvFhoWriteSbusBurstIndirect32(handle, data);
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(kSbusMask, "Can't burst write data.\n");
    else if (displayPercent != nullptr && word % 200 == 0)
      displayPercent(static_cast<UINT32>(UINT64{word} * 100 / words));
  }
  return status;
}

}  // namespace

// An answer passes when answer AND mask equals the value, so a row with mask 0 and value 0 accepts
// anything and leaves the judgement to its caller. The order must match InterruptRow. The header's
// extern declaration gives this constexpr array external linkage; without that include it would be
// local to this file.
constexpr std::array<HWX_FHO_INTERRUPT_DATA, 7> Global_FhoInterrupt = {{
    {HWX_FW_MODULE_SERDES, 0x3C0000, 0xFF, 0x00},
    {HWX_FW_MODULE_SERDES, 0x3D0000, 0xFF, 0x3D},
    {HWX_FW_MODULE_SERDES, 0x000000, 0, 0},
    {HWX_FW_MODULE_SERDES, 0x3F0000, 0, 0},
    {HWX_FW_MODULE_SBUS, 0, 0, 0},
    {HWX_FW_MODULE_SBUS, 1, 0, 0},
    {HWX_FW_MODULE_SBUS, 2, 0, 0},
}};

HWX_STATUS _HwxDalvFhoExecuteSbusRamAccess(HWX_ADAPTER_HANDLE Handle) {
  const HwxPollTiming timing{kPolls, _HwxMicroseconds(kPollMicroseconds),
                             HwxPollOrder::kReadThenWait};
  // Shared by both waits, before and after the start.
  const auto read = [Handle](UINT16* value) {
    return ReadRegister(Handle, DALV_FHO_SBUS_EXECUTE, value);
  };
  // Either of the two low bits means busy: 1, 2 and 3 keep waiting, while 4 counts as idle.
  const auto idle = [](UINT16 value) { return (value & DALV_FHO_SBUS_EXECUTE_BUSY) == 0; };
  UINT16 value = 0;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The command before may still run; a failing read does not stop the start.
  _HwxDalvFhoPoll(Handle, timing, read, idle, &value, &status);
  // Reached also when the first wait ran out, and this write's status replaces whatever that wait
  // left.
  status = WriteRegister(Handle, DALV_FHO_SBUS_EXECUTE, DALV_FHO_SBUS_EXECUTE_START);
  if (status != HWX_STATUS_SUCCESS) return status;
  const bool done = _HwxDalvFhoPoll(Handle, timing, read, idle, &value, &status);
  // The poll answers false both for a failed read and for an operation still busy; the status
  // tells them apart, so it is looked at before the timeout.
  if (status != HWX_STATUS_SUCCESS) return status;
  if (!done) return HWX_STATUS_TIMEOUT;
  HwxMaskedDebugPrint(kSbusMask, "Command executed correctly.\n");
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvFhoWriteSbusBurstIndirect32(HWX_ADAPTER_HANDLE Handle, UINT32 Data) {
  // Both halves have to be in place before the execute register is written, since that write
  // starts the transfer.
  HWX_STATUS status = WriteOrSay(Handle, DALV_FHO_SBUS_WRITE_HIGH, static_cast<UINT16>(Data >> 16),
                                 "Can't write high data word.\n");
  if (status == HWX_STATUS_SUCCESS)
    status = WriteOrSay(Handle, DALV_FHO_SBUS_WRITE_LOW, static_cast<UINT16>(Data),
                        "Can't write low data word.\n");
  if (status == HWX_STATUS_SUCCESS) {
    status = _HwxDalvFhoExecuteSbusRamAccess(Handle);
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(kSbusMask, "Can't execute SBus command.\n");
  }
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kSbusMask, "Can't write data through SBus.\n");
  return status;
}

HWX_STATUS _HwxDalvFhoReadSbusBurstIndirect32(HWX_ADAPTER_HANDLE Handle, UINT32* Data) {
  UINT16 high = 0;
  UINT16 low = 0;
  // Opposite order to the write: the operation has to finish before the read registers hold its
  // result.
  HWX_STATUS status = _HwxDalvFhoExecuteSbusRamAccess(Handle);
  if (status == HWX_STATUS_SUCCESS)
    status = ReadOrSay(Handle, DALV_FHO_SBUS_READ_HIGH, &high, "Can't read high data word.\n");
  if (status == HWX_STATUS_SUCCESS)
    status = ReadOrSay(Handle, DALV_FHO_SBUS_READ_LOW, &low, "Can't read low data word.\n");
  // On any failure *Data is left untouched, so half a value is never handed out.
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kSbusMask, "Can't read data via SBus.\n");
    return status;
  }
  *Data = UINT32{high} << 16 | low;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvFhoWriteSbusIndirect32(HWX_ADAPTER_HANDLE Handle, UINT8 SbusReceiver,
                                          UINT8 SbusReceiverRegister, UINT32 Data) {
  const HWX_STATUS status =
      SetOperation(Handle, DALV_FHO_SBUS_WRITE, SbusAddress(SbusReceiver, SbusReceiverRegister),
                   "Can't set SBus command.\n", "Can't set SBus address.\n");
  // Command and address are set anew for each single access, so it does not depend on what ran
  // before it.
  return status != HWX_STATUS_SUCCESS ? status : _HwxDalvFhoWriteSbusBurstIndirect32(Handle, Data);
}

HWX_STATUS _HwxDalvFhoReadSbusIndirect32(HWX_ADAPTER_HANDLE Handle, UINT8 SbusReceiver,
                                         UINT8 SbusReceiverRegister, UINT32* Data) {
  const HWX_STATUS status =
      SetOperation(Handle, DALV_FHO_SBUS_READ, SbusAddress(SbusReceiver, SbusReceiverRegister),
                   "Can't set SBus command.\n", "Can't set SBus address.\n");
  return status != HWX_STATUS_SUCCESS ? status : _HwxDalvFhoReadSbusBurstIndirect32(Handle, Data);
}

HWX_STATUS _HwxDalvFhoGetDataFromSbusInterface(HWX_ADAPTER_HANDLE Handle, UINT8 SbusAddress,
                                               HWX_FHO_INTERRUPT_DATA InterruptInfo,
                                               UINT16 InterruptData, UINT16* Data) {
  // Inside this function the parameter SbusAddress hides the helper of the same name.
  const InterruptLayout* layout = nullptr;
  if (InterruptInfo.ModuleType == HWX_FW_MODULE_SBUS)
    layout = &kSbusInterrupts;
  else if (InterruptInfo.ModuleType == HWX_FW_MODULE_SERDES)
    layout = &kSerdesInterrupts;
  else
    return HWX_STATUS_INVALID_PARAMETER;
  // A SerDes training log request for address 0xD108 writes 0x3D0000 | 0xD108 = 0x3DD108 to
  // register 3. For the SBus master, id 1 with data 0 writes 1 to register 2.
  HWX_STATUS status = _HwxDalvFhoWriteSbusIndirect32(
      Handle, SbusAddress, layout->RequestRegister,
      InterruptInfo.InterruptId | UINT32{InterruptData} << layout->RequestShift);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kSbusMask, "Can't set selected interrupt.\n");
    return status;
  }
  // The SBus master needs this second write to start on the request, so the request register must
  // be filled first. The SerDes has no such step here.
  if (InterruptInfo.ModuleType == HWX_FW_MODULE_SBUS) {
    status = _HwxDalvFhoWriteSbusIndirect32(Handle, kSbusMaster, kSbusInterruptSelect, 1);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kSbusMask, "Can't select interrupt for SBus module.\n");
      return status;
    }
  }
  UINT32 answer = 0;
  // Each poll is a complete SBus read with its own waits. A failing read ends the polling at once,
  // and its status is returned rather than a timeout.
  const bool answered = _HwxDalvFhoPoll(
      Handle, {kPolls, _HwxMicroseconds(kPollMicroseconds), HwxPollOrder::kReadThenWait},
      [&](UINT32* read) {
        return _HwxDalvFhoReadSbusIndirect32(Handle, SbusAddress, layout->AnswerRegister, read);
      },
      [&](UINT32 read) { return (read & layout->BusyBit) == 0; }, &answer, &status);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kSbusMask, "Can't read data via SBus interface.\n");
    return status;
  }
  // Both this and the failures above leave *Data as the caller had it.
  if (!answered) return HWX_STATUS_TIMEOUT;
  *Data = static_cast<UINT16>(answer >> layout->AnswerShift);
  // By now the answer is already in *Data, so a caller that gets HWX_STATUS_IO_FAILURE finds its
  // variable overwritten with the unexpected value.
  return (*Data & InterruptInfo.SuccessMask) == InterruptInfo.SuccessValue ? HWX_STATUS_SUCCESS
                                                                           : HWX_STATUS_IO_FAILURE;
}

// The processor stays halted after this until the matching restore call, which has to come after
// the burst.
HWX_STATUS _HwxDalvFhoConfigureSbusFwUpload(HWX_ADAPTER_HANDLE Handle) {
  return Configure(Handle, kSbusUpload);
}

HWX_STATUS _HwxDalvFhoConfigureSerdesFwUpload(HWX_ADAPTER_HANDLE Handle) {
  return Configure(Handle, kSerdesUpload);
}

// Includes the CRC check, so an error does not by itself mean that the processor is still halted.
HWX_STATUS _HwxDalvFhoRestoreSbusConfigurationAfterFwUpload(HWX_ADAPTER_HANDLE Handle) {
  return Restore(Handle, kSbusUpload);
}

HWX_STATUS _HwxDalvFhoRestoreSerdesConfigurationAfterFwUpload(HWX_ADAPTER_HANDLE Handle) {
  return Restore(Handle, kSerdesUpload);
}

HWX_STATUS _HwxDalvFhoUploadFirmwareIndirect(HWX_ADAPTER_HANDLE Handle, HWX_FW_MODULE_TYPE Module,
                                             UINT16* Image, UINT32 ImageSize,
                                             HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  // A null image is accepted for a size of 0 or 1, because then there is no pair of words to read
  // from it.
  if (Image == nullptr && ImageSize > 1) return HWX_STATUS_INVALID_PARAMETER;
  // Looked up before anything is written, so an unsupported module leaves both processors as they
  // are.
  const UploadTarget* target = UploadTargetOf(Module);
  HWX_STATUS status = target != nullptr ? Configure(Handle, *target) : HWX_STATUS_INVALID_PARAMETER;
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kSbusMask, "Can't configure indirect FW upload for module.\n");
    return status;
  }
  status = Burst(Handle, *target, Image, ImageSize, DisplayPercent);
  if (status != HWX_STATUS_SUCCESS) {
    // A halted processor with its memory open would leave the PHY's lanes
    // dead: start it again on what it had, whatever that step answers.
    WriteSteps(Handle, target->Receiver, target->Restore);
    // The burst's own failure is reported; the CRC check is left out because the image is
    // incomplete.
    return status;
  }
  // The upload counts as successful only if the processor's own check of its memory passes.
  return Restore(Handle, *target);
}

HWX_STATUS _HwxDalvFhoGetFirmwareVersionSerdes(HWX_ADAPTER_HANDLE Handle, UINT16* FwVersion,
                                               UINT16* Build) {
  // Version and build are two separate interrupts. Their rows accept any answer, so only a failed
  // access or a timeout is an error; if the build fails, *FwVersion has already been written.
  const HWX_STATUS status = Ask(Handle, kFirstLane, kSerdesVersionRow, FwVersion,
                                         "Can't read SerDes FW version.\n");
  if (status != HWX_STATUS_SUCCESS) return status;
  return Ask(Handle, kFirstLane, kSerdesBuildRow, Build,
                      "Can't read SerDes build version.\n");
}

HWX_STATUS _HwxDalvFhoGetFirmwareVersionSbus(HWX_ADAPTER_HANDLE Handle, UINT16* FwVersion,
                                             UINT16* Build) {
  // Same pattern as for the SerDes, but asked of the SBus master's receiver: the version first,
  // and the build only if that succeeded.
  const HWX_STATUS status = Ask(Handle, kSbusMaster, kSbusVersionRow, FwVersion,
                                         "Can't read SBus FW version.\n");
  if (status != HWX_STATUS_SUCCESS) return status;
  return Ask(Handle, kSbusMaster, kSbusBuildRow, Build,
                      "Can't read SBus build version.\n");
}

HWX_STATUS _HwxDalvFhoGetFirmwareVersionEx(HWX_ADAPTER_HANDLE Handle, HWX_FW_MODULE_TYPE ModuleType,
                                           UINT32* Version) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  UINT16 version = 0;
  // Stays 0 for the Yorl, which has a version register but no build read here.
  UINT16 build = 0;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  switch (ModuleType) {
    case HWX_FW_MODULE_SBUS:
      status = _HwxDalvFhoGetFirmwareVersionSbus(Handle, &version, &build);
      break;
    case HWX_FW_MODULE_SERDES:
      status = _HwxDalvFhoGetFirmwareVersionSerdes(Handle, &version, &build);
      break;
    case HWX_FW_MODULE_YORL:
      // A plain PHY register read that does not go through the SBus.
      status = ReadRegister(Handle, DALV_FHO_YORL_VERSION, &version);
      break;
    default:
      return HWX_STATUS_INVALID_PARAMETER;
  }
  // Version 0x0102 with build 0x0003 gives 0x01020003. On failure *Version keeps its old value.
  if (status == HWX_STATUS_SUCCESS) *Version = UINT32{version} << 16 | build;
  return status;
}

HWX_STATUS _HwxDalvFhoGetKrTrainingLogs(HWX_ADAPTER_HANDLE Handle, UINT8 Line,
                                        HWX_KR_TRAINING_LOGS* Logs) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  const auto receiver = static_cast<UINT8>(Line + kFirstLane);
  // The log address travels as the interrupt's data. The status is dropped, so a caller that wants
  // to recognise values that could not be read should fill Logs with a known value first.
  const auto read = [&](UINT16 address, UINT16* destination) {
    _HwxDalvFhoGetDataFromSbusInterface(Handle, receiver, Global_FhoInterrupt[kTrainingLogRow],
                                        address, destination);
  };
  HWX_KR_TRAINING_STATS& remote = Logs->RemoteStats;
  HWX_KR_TRAINING_STATS& local = Logs->LocalStats;
  for (UINT16 i = 0; i < 3; ++i) {
    // The three blocks start at 0xD000, 0xD100 and 0xD200; index 1 with offset 0x08 therefore
    // reads 0xD108 into the remote IncrementRequests[1].
    const auto base = static_cast<UINT16>(0xD000 + 0x100 * i);
    // Remote and local values interleave in pairs: 0x08, 0x09, 0x0C and 0x0D are remote, 0x0A,
    // 0x0B, 0x0E and 0x0F local. A swapped offset would still read without error but land on the
    // wrong side.
    const std::pair<UINT16, UINT16*> requests[] = {
        {0x08, &remote.Stats.IncrementRequests[i]}, {0x09, &remote.Stats.DecrementRequests[i]},
        {0x0C, &remote.Stats.MinResponses[i]},      {0x0D, &remote.Stats.MaxResponses[i]},
        {0x0A, &local.Stats.IncrementRequests[i]},  {0x0B, &local.Stats.DecrementRequests[i]},
        {0x0E, &local.Stats.MinResponses[i]},       {0x0F, &local.Stats.MaxResponses[i]},
    };
    for (const auto& [offset, destination] : requests)
      read(static_cast<UINT16>(base + offset), destination);
  }
  // Eight consecutive addresses, 0xD300 to 0xD307, one per array entry.
  for (UINT16 j = 0; j < 8; ++j) read(static_cast<UINT16>(0xD300 + j), &Logs->LastRemoteRequset[j]);
  // The single values lie at 0xD002 to 0xD006, below the offsets the loop reads in the first
  // block, so the two do not overlap.
  read(0xD004, &remote.InitializeRequests);
  read(0xD005, &remote.PresetRequests);
  read(0xD006, &local.PresetRequests);
  read(0xD003, &Logs->RxMetrics);
  read(0xD002, &Logs->LastLocalRequest);
  return HWX_STATUS_SUCCESS;
}
