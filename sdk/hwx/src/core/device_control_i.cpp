// The device API's adapter control: start, stop and the resets with their
// event callbacks and reset delay, the register-access mode, the LEDs, the
// firmware's admin queue, interrupts, virtual functions and their mail,
// statistics, the OS network driver, and the firmware, thermal and identity
// queries.
#include "device_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "dispatch_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// A failed firmware call is traced with the resource bit as well as the entry bit that a success
// carries.
constexpr UINT32 kMaskFirmwareFailure = HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_ENTRY;

// HwxGetVfDeviceCount: 0 for an invalid handle.
constexpr HwxSlotRule<HWX_STATUS> kVfDeviceCountRule{
    HWX_STATUS_SUCCESS, HWX_STATUS_INVALID_PARAMETER, HWX_STATUS_NOT_IMPLEMENTED};
// The answers of this rule are the unknown family throughout, so whichever check stops the call,
// the caller gets a family value and never a status code cast to one.
constexpr HwxSlotRule<HWX_DEVICE_FAMILY> kNoFamilyRule{
    HWX_DEVICE_FAMILY_UNKNOWN, HWX_DEVICE_FAMILY_UNKNOWN, HWX_DEVICE_FAMILY_UNKNOWN};

// 64 bits wide so that seconds times this constant is worked out in 64 bits; a 32-bit product
// would wrap from 4,294,968 seconds on.
constexpr UINT64 kMillisecondsPerSecond = 1000;

// The library's own blinking for a family that does not blink: the LED
// switched off, on, off ... with IntervalMs after each switch until Seconds
// have passed, then off. A failing switch ends the blinking and answers.
HWX_STATUS BlinkByToggling(HWX_ADAPTER_HANDLE handle, UINT32 seconds, UINT32 intervalMs) {
  // The status is also the loop's guard: anything but success, set here or by a switch, keeps the
  // loop from going round again.
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // An interval of 0 would never advance the waited time and the loop would not end. Zero seconds
  // leaves nothing to blink, and both cases answer not-implemented.
  if (seconds == 0 || intervalMs == 0) status = HWX_STATUS_NOT_IMPLEMENTED;
  const UINT64 duration = seconds * kMillisecondsPerSecond;
  // The first switch is to off, so the blinking starts from a known state whatever the LED showed
  // before.
  BOOLEAN on = FALSE;
  // Only the requested delays are counted, not the time the switches take, and the last interval
  // is not cut short. With 1 second and 300 ms the switches come at 0, 300, 600 and 900 (off, on,
  // off, on), and the loop ends with 1200 ms waited.
  for (UINT64 waited = 0; status == HWX_STATUS_SUCCESS && waited < duration; waited += intervalMs) {
    status = HwxToggleAdapterLed(handle, on);
    // A failed switch skips its wait, so the error gets back without a further delay.
    if (status == HWX_STATUS_SUCCESS) HwxDelayMilliseconds(intervalMs);
    on = !on;
  }
  // Runs on every path, after a failed switch and after a refused zero argument too, so that the
  // LED is not knowingly left on.
  const HWX_STATUS off = HwxToggleAdapterLed(handle, FALSE);
  // The first failure wins; the status of the final switch-off counts only when the blinking
  // itself succeeded.
  return status != HWX_STATUS_SUCCESS ? status : off;
}

// The traces of the firmware operations: success under the entry mask, a
// failure with its status and the status's text.
struct FirmwareTrace {
  // Printed as an argument of "%s", so a percent sign in it would come out as it stands. Failure
  // is itself the format and must take a %d and then a %s, in that order.
  const CHAR* Success;
  const CHAR* Failure;  // a format of the status and its text
};
constexpr FirmwareTrace kFirmwareLoadTrace{"Firmware loaded successfully.",
                                           "Firmware load failed with status code %d: %s"};
constexpr FirmwareTrace kFirmwareStatusTrace{
    "Firmware status read successfully.\n",
    "Firmware status read failed with status code %d: %s\n"};
constexpr FirmwareTrace kFirmwareVersionTrace{
    "Firmware version read successfully\n",
    "Firmware version read failed with status code %d: %s\n"};

// Trace is a template argument, so each set of texts gives a function of its own that can be
// handed to _HwxDispatch without carrying data. The unnamed Args only make the signature fit the
// slot's arguments after the handle; they are not read.
template <const FirmwareTrace& Trace, typename... Args>
void TraceFirmware(HWX_STATUS status, Args...) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "%s", Trace.Success);
  else
    HwxMaskedDebugPrint(kMaskFirmwareFailure, Trace.Failure, status,
                        HwxGetStatusCodeDescription(status));
}

}  // namespace

// ---------------------------------------------------------------------------
// Start, stop, resets and the access mode.

HWX_STATUS HwxStartAdapter(HWX_ADAPTER_HANDLE Handle) { return hwxdev::HwxStartAdapter(Handle); }
// The hwxdev qualifier is needed in these forwarding functions: an unqualified call would name the
// function being defined and recurse without end.
HWX_STATUS HwxStopAdapter(HWX_ADAPTER_HANDLE Handle) { return hwxdev::HwxStopAdapter(Handle); }
HWX_STATUS HwxResetAdapter(HWX_ADAPTER_HANDLE Handle) { return hwxdev::HwxResetAdapter(Handle); }
HWX_STATUS HwxResetPhy(HWX_ADAPTER_HANDLE Handle) { return hwxdev::HwxResetPhy(Handle); }
// The slot, as a member pointer into the function table, and the rule for calls that cannot be
// made are both template arguments, fixed at compile time. The two modes are passed on without a
// range check here.
HWX_STATUS HwxSetIoMode(HWX_ADAPTER_HANDLE Handle, HWX_IO_MODE RegisterSet, HWX_IO_MODE Flash) {
  return _HwxDispatch<&Table::HwxFuncSetIoMode, kHwxStatusRule>(Handle, RegisterSet, Flash);
}

// ---------------------------------------------------------------------------
// LEDs.

HWX_STATUS HwxToggleAdapterLed(HWX_ADAPTER_HANDLE Handle, BOOLEAN LedOn) {
  return hwxdev::HwxToggleAdapterLed(Handle, LedOn);
}
// There is no blinking of the library's own behind this call, unlike HwxBlinkAdapterLed: a family
// with an empty slot leaves the caller with the not-implemented status.
HWX_STATUS HwxBlinkAdapterLeds(HWX_ADAPTER_HANDLE Handle, UINT32 TimeInterval,
                               UINT32 BlinkInterval) {
  return _HwxDispatch<&Table::HwxFuncBlinkAdapterLeds, kHwxParameterRule>(Handle, TimeInterval,
                                                                          BlinkInterval);
}
HWX_STATUS HwxBlinkAdapterLed(HWX_ADAPTER_HANDLE Handle, UINT32 Seconds, UINT32 IntervalMs) {
  const HWX_STATUS status =
      _HwxDispatch<&Table::HwxFuncBlinkAdapterLed, kHwxParameterRule>(Handle, Seconds, IntervalMs);
  // Not-implemented, whether from an empty slot or from the family's own function, leads to the
  // library's blinking. Any other answer is final, so a family that tried and failed is not
  // followed by a second attempt.
  if (status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  return BlinkByToggling(Handle, Seconds, IntervalMs);
}

// ---------------------------------------------------------------------------
// The admin queue.

HWX_STATUS HwxInitializeAdminQ(HWX_ADAPTER_HANDLE Handle, UINT32 QueueLength) {
  return hwxdev::HwxInitializeAdminQ(Handle, QueueLength);
}
HWX_STATUS HwxShutdownAdminQ(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxShutdownAdminQ(Handle);
}
HWX_STATUS HwxSendAdminQCmd(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor, UINT32 DescriptorSize,
                            UINT8* Buffer, UINT32 BufferSize, BOOLEAN Postpone) {
  return hwxdev::HwxSendAdminQCmd(Handle, Descriptor, DescriptorSize, Buffer, BufferSize, Postpone);
}
HWX_STATUS HwxClearSendAdminQ(HWX_ADAPTER_HANDLE Handle) {
  // Goes straight to the family's slot, while the other admin queue calls here pass through
  // hwxdev. The doubled Hwx is the table's own spelling of the slot.
  return _HwxDispatch<&Table::HwxFuncHwxClearSendAdminQ, kHwxStatusRule>(Handle);
}
HWX_STATUS HwxReceiveAdminQCmd(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor, UINT32 DescriptorSize,
                               UINT8* Buffer, UINT32 BufferSize, UINT32* PendingCommands) {
  return hwxdev::HwxReceiveAdminQCmd(Handle, Descriptor, DescriptorSize, Buffer, BufferSize,
                                     PendingCommands);
}

// ---------------------------------------------------------------------------
// Interrupts.

HWX_STATUS HwxSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return hwxdev::HwxSetInterrupts(Handle, Enable);
}
UINT32 HwxGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxGetAdapterMsiXInterruptMask(Handle);
}
HWX_STATUS HwxGetMsiCapabilities(HWX_ADAPTER_HANDLE Handle, UINT32* CapabilityOffset,
                                 BOOLEAN* Present) {
  // Comes before the handle is looked at, so a missing output answers invalid-parameter even with
  // a bad handle. It also lets the writes below use both pointers without a further test.
  if (CapabilityOffset == nullptr || Present == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status = _HwxDispatch<&Table::HwxFuncGetMsiCapabilities, kHwxStatusRule>(
      Handle, CapabilityOffset, Present);
  // A family without the query reads as having no MSI capability, though the status still says
  // not-implemented. After other failures this function leaves the outputs as they are.
  if (status == HWX_STATUS_NOT_IMPLEMENTED) {
    *CapabilityOffset = 0;
    *Present = FALSE;
  }
  return status;
}
HWX_STATUS HwxGetMsiXCapabilities(HWX_ADAPTER_HANDLE Handle, UINT32* InterruptMask,
                                  HWX_PHYSICAL_ADDRESS* TableBarAddress, UINT32* TableOffset,
                                  UINT32* CapabilityOffset, BOOLEAN* Present) {
  const HWX_STATUS status = _HwxDispatch<&Table::HwxFuncGetMsiXCapabilities, kHwxParameterRule>(
      Handle, InterruptMask, TableBarAddress, TableOffset, CapabilityOffset, Present);
  // All five outputs are cleared, so a caller that looks only at Present finds no capability and
  // no stale table address. The writes test no pointer themselves, so they rely on the dispatch
  // not answering not-implemented when an output is NULL.
  if (status == HWX_STATUS_NOT_IMPLEMENTED) {
    *InterruptMask = 0;
    *TableBarAddress = 0;
    *TableOffset = 0;
    *CapabilityOffset = 0;
    *Present = FALSE;
  }
  return status;
}

// ---------------------------------------------------------------------------
// Virtual functions.

// A family without the query has no virtual functions: the count is never
// the not-implemented status, which a caller would take for billions of them.
UINT32 HwxGetNoOfVfsSupported(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetNumOfSupportedVfs, kHwxNoValueRule<UINT32>>(Handle);
}
// Success does not prove that a family was asked, since the rule gives it for an invalid handle
// too. Nothing in this function sets *Count, so a caller does well to initialise it.
HWX_STATUS HwxGetVfDeviceCount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  return _HwxDispatch<&Table::HwxFuncGetVfDeviceCount, kVfDeviceCountRule>(Handle, Count);
}
HWX_STATUS HwxEnableVirtualDevices(HWX_ADAPTER_HANDLE Handle, UINT32 NumberOfVirtualDevices,
                                   BOOLEAN Enable) {
  return _HwxDispatch<&Table::HwxFuncEnableVirtualDevices, kHwxParameterRule>(
      Handle, NumberOfVirtualDevices, Enable);
}
// Locations NULL is the counting call, which the family answers.
HWX_STATUS HwxScanForEnabledVirtualDevices(HWX_ADAPTER_HANDLE Handle,
                                           HWX_DEVICE_LOCATION* Locations, UINT32* Count) {
  // The condition passed in covers Count alone, so a NULL Locations is not refused here and
  // reaches the family as the counting call.
  return _HwxDispatchChecked<&Table::HwxFuncScanForEnabledVirtualDevices, kHwxParameterRule>(
      Handle, Count != nullptr, Locations, Count);
}
HWX_STATUS HwxSendVirtualMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Message) {
  return _HwxDispatch<&Table::HwxFuncSendVirtualMail, kHwxParameterRule>(Handle, Message);
}
HWX_STATUS HwxReceiveVirtualMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Message) {
  return _HwxDispatch<&Table::HwxFuncRcvVirtualMail, kHwxParameterRule>(Handle, Message);
}

// ---------------------------------------------------------------------------
// Statistics and the OS network driver.

HWX_STATUS HwxUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit, BOOLEAN Receive) {
  return hwxdev::HwxUpdateTxRxStatistics(Handle, Transmit, Receive);
}
HWX_STATUS HwxGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer,
                                   UINT32 BufferSizeInBytes) {
  // Buffer is untyped, and BufferSizeInBytes is all the family is told of its extent, so the two
  // must agree.
  return _HwxDispatch<&Table::HwxFuncGetAdapterStatistics, kHwxStatusRule>(Handle, Buffer,
                                                                           BufferSizeInBytes);
}
HWX_STATUS HwxClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncClearAdapterStatistics, kHwxStatusRule>(Handle);
}
UINT32 HwxGetHwStatFailures(HWX_ADAPTER_HANDLE Handle) {
  // A 0 can mean no failures or that there was no family function to ask; the count alone does not
  // tell them apart.
  return _HwxDispatch<&Table::HwxFuncGetHwStatFailures, kHwxNoValueRule<UINT32>>(Handle);
}
BOOLEAN HwxIsDeviceDriverLoaded(HWX_ADAPTER_HANDLE Handle) {
  // FALSE is likewise also the answer when the family could not be asked, so it is no proof that
  // the driver is absent.
  return _HwxDispatch<&Table::HwxFuncIsDeviceDriverLoaded, kHwxNoValueRule<BOOLEAN>>(Handle);
}
HWX_STATUS HwxUnloadDeviceDriver(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncUnloadDeviceDriver, kHwxStatusRule>(Handle);
}
HWX_STATUS HwxReloadDeviceDriver(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncReloadDeviceDriver, kHwxStatusRule>(Handle);
}

// ---------------------------------------------------------------------------
// Firmware, thermal state and identity.

HWX_STATUS HwxGetFirmwareStatus(HWX_ADAPTER_HANDLE Handle, HWX_FIRMWARE_STATUS* Status) {
  // The trace is handed over as a template argument and sees the final status. Its argument type
  // is spelled out because it must match what follows the handle in the call.
  return _HwxDispatch<&Table::HwxFuncGetFirmwareStatus, kHwxStatusRule,
                      TraceFirmware<kFirmwareStatusTrace, HWX_FIRMWARE_STATUS*>>(Handle, Status);
}
HWX_STATUS HwxGetFirmwareVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Buffer) {
  // No length goes with Buffer, so the caller must provide room for the longest version text its
  // family writes.
  return _HwxDispatch<&Table::HwxFuncGetFirmwareVersion, kHwxStatusRule,
                      TraceFirmware<kFirmwareVersionTrace, CHAR*>>(Handle, Buffer);
}
HWX_STATUS _HwxLoadFirmware(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize) {
  // The trace lists two types because two arguments follow the handle; a change to the slot's
  // parameters has to be made in this list as well.
  return _HwxDispatch<&Table::HwxFuncLoadFirmware, kHwxStatusRule,
                      TraceFirmware<kFirmwareLoadTrace, UINT8*, UINT32>>(Handle, Buffer,
                                                                         BufferSize);
}
HWX_STATUS HwxReadThermalData(HWX_ADAPTER_HANDLE Handle, HWX_THERMAL_DATA* ThermalData) {
  // Printed before any check, so the trace also shows calls that are then refused.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxReadThermalData function\n");
  return _HwxDispatch<&Table::HwxFuncReadThermalData, kHwxParameterRule>(Handle, ThermalData);
}
HWX_STATUS HwxCheckOverheating(HWX_ADAPTER_HANDLE Handle, BOOLEAN* Overheated) {
  return _HwxDispatch<&Table::HwxFuncCheckOverheating, kHwxStatusRule>(Handle, Overheated);
}
HWX_STATUS HwxGetOverheatingMitigation(HWX_ADAPTER_HANDLE Handle,
                                       HWX_OVH_MITIGATION_TYPES* Mitigation) {
  // The optional-pointer form leaves a NULL Mitigation for the family to judge instead of refusing
  // it.
  return _HwxDispatchOptionalPointers<&Table::HwxFuncGetOverheatingMitigation, kHwxStatusRule>(
      Handle, Mitigation);
}
HWX_STATUS HwxGetUltData(HWX_ADAPTER_HANDLE Handle, HWX_ULT_DATA* UltData) {
  // Checked by hand because the record is cleared before the family is called: the clearing writes
  // through UltData, and a bad handle must leave the caller's record untouched.
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__) || UltData == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  *UltData = {};
  // The family gets a zeroed record, so fields it does not fill read 0, and with an empty slot the
  // caller is left with zeros instead of old data.
  return _HwxCallSlot<&Table::HwxFuncGetUltData, kHwxParameterRule>(Handle, UltData);
}
HWX_STATUS HwxGetConfigurationByteMap(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer,
                                      UINT32* BufferSizeInBytes) {
  // The size is passed by pointer, so the family can hand one back as well as read it.
  return _HwxDispatchOptionalPointers<&Table::HwxFuncGetConfigurationByteMap, kHwxStatusRule>(
      Handle, Buffer, BufferSizeInBytes);
}
HWX_STATUS HwxSetConfigurationByteMap(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer,
                                      UINT32* BufferSizeInBytes) {
  return _HwxDispatchOptionalPointers<&Table::HwxFuncSetConfigurationByteMap, kHwxStatusRule>(
      Handle, Buffer, BufferSizeInBytes);
}
UINT32 HwxGetLanPort(HWX_ADAPTER_HANDLE Handle) {
  // The answer is a port number, not a status, so 0 for an invalid handle looks the same as port
  // 0; callers that care must check the handle first.
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return 0;
  const HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  const HWX_GET_LAN_PORT family = adapter->NdiFunctions.HwxFuncGetLanPort;
  // Without a family function the PCI function number stands in for the port: an adapter at
  // function 1 answers 1.
  return family != nullptr ? family(Handle) : adapter->DeviceLocation.Pci.Function;
}
HWX_DEVICE_FAMILY HwxGetAdapterFamily(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetAdapterFamily, kNoFamilyRule>(Handle);
}
BOOLEAN HwxIsPciCsrSupported(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxIsPciCsrSupported(Handle);
}
