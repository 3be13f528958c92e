// The adapter-control operations of the device API (start, stop, resets,
// LEDs, admin queue, interrupts, virtual functions, statistics, the OS
// driver, firmware, thermal state and identity): their rows of the table
// test, then what they add to their family's answer: the reset delay and the
// event callbacks, the admin queue's argument checks, the generic LED
// blinking, the outputs cleared when the family cannot answer, and the
// answers the library gives for a family that lacks a query.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dispatchtest.h"

namespace dispatchtest {
namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// The outputs the wrappers are given.
UINT32 interruptMask;
// These objects have static storage, so the lambdas of the table can use them without a capture,
// and a row can list their addresses as the arguments the family must receive. Their values
// outlast a test, so a test that checks an output sets it first.
HWX_PHYSICAL_ADDRESS tableBar;
UINT32 tableOffset;
// Shared by the MSI and the MSI-X query; a test that calls both has to set it again in between.
UINT32 capabilityOffset;
BOOLEAN present;
HWX_DEVICE_LOCATION locations[2];
UINT32 count;
UINT8 statistics[16];
// The sizes of the descriptor, 32, and of the command buffer, 64, differ, so that swapped sizes
// would show in the arguments the family receives. The admin queue test below writes the same two
// numbers out.
UINT8 descriptor[32];
UINT8 commandBuffer[64];
UINT32 pending;
HWX_VIRTUAL_MAIL_MSG mail;
HWX_FIRMWARE_STATUS firmware;
CHAR versionText[32];
HWX_THERMAL_DATA thermal;
BOOLEAN overheated;
HWX_ULT_DATA ult;
UINT32 byteMapSize;

// Leaves just the mask to the caller, so that the MSI-X row can make its complete call and its
// missing-pointer call with the same other four outputs.
HWX_STATUS MsiX(HWX_ADAPTER_HANDLE h, UINT32* mask) {
  return HwxGetMsiXCapabilities(h, mask, &tableBar, &tableOffset, &capabilityOffset, &present);
}

}  // namespace

// A row holds the function's name, the filler of its family slot, a complete call, a call with a
// pointer missing (or nullptr), and the arguments the family must receive. Three answers follow:
// for a null handle, for an empty slot, and from the family. They differ by function: a null
// handle gives an error status in some rows and 0, FALSE or an unknown family in others. The
// yes-or-no queries expect 2 from the family, which is neither TRUE nor FALSE and so shows that
// the family's value came through unchanged.
std::vector<WrapperCase> ControlCases() {
  return {
      // The MSI query checks its outputs before the handle (see below), so
      // the table's missing-pointer call is left out of its row.
      {"HwxGetMsiCapabilities",
       Fill<&Table::HwxFuncGetMsiCapabilities>,
       [](HWX_ADAPTER_HANDLE h) {
         // Both outputs are present here, so the check of the outputs passes and a null handle
         // gets as far as the handle's own error.
         return Word(HwxGetMsiCapabilities(h, &capabilityOffset, &present));
       },
       nullptr,
       {W(&capabilityOffset), W(&present)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetMsiXCapabilities",
       Fill<&Table::HwxFuncGetMsiXCapabilities>,
       [](HWX_ADAPTER_HANDLE h) { return Word(MsiX(h, &interruptMask)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(MsiX(h, nullptr)); },
       {W(&interruptMask), W(&tableBar), W(&tableOffset), W(&capabilityOffset), W(&present)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxScanForEnabledVirtualDevices",
       Fill<&Table::HwxFuncScanForEnabledVirtualDevices>,
       [](HWX_ADAPTER_HANDLE h) {
         // The family must receive the array and the count as they were given.
         return Word(HwxScanForEnabledVirtualDevices(h, locations, &count));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // The count is the pointer left out, not the array: a scan without an array is a valid
         // call that asks for the number, as a test below shows.
         return Word(HwxScanForEnabledVirtualDevices(h, locations, nullptr));
       },
       {W(locations), W(&count)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxUpdateTxRxStatistics",
       Fill<&Table::HwxFuncUpdateTxRxStatistics>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxUpdateTxRxStatistics(h, TRUE, FALSE)); },
       nullptr,
       {TRUE, FALSE},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetAdapterStatistics",
       Fill<&Table::HwxFuncGetAdapterStatistics>,
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxGetAdapterStatistics(h, statistics, sizeof statistics));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // The size stays at 16, so the null buffer is the one thing wrong with this call.
         return Word(HwxGetAdapterStatistics(h, nullptr, sizeof statistics));
       },
       {W(statistics), sizeof statistics},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxCheckIfPhyResetIsBlocked",
       Fill<&Table::HwxFuncCheckIfPhyResetIsBlocked>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxCheckIfPhyResetIsBlocked(h)); },
       nullptr,
       {},
       FALSE,
       FALSE,
       2},

      // Adapter control.
      {"HwxStartAdapter",
       Fill<&Table::HwxFuncStartAdapter>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxStartAdapter(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxStopAdapter",
       Fill<&Table::HwxFuncStopAdapter>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxStopAdapter(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxResetAdapter",
       Fill<&Table::HwxFuncResetAdapter>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxResetAdapter(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxResetPhy",
       Fill<&Table::HwxFuncResetPhy>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxResetPhy(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSetIoMode",
       Fill<&Table::HwxFuncSetIoMode>,
       [](HWX_ADAPTER_HANDLE h) {
         // Two different modes, so that a wrapper passing them on in the wrong order would fail
         // the comparison of the arguments.
         return Word(HwxSetIoMode(h, HWX_IO_MODE_PORT, HWX_IO_MODE_MEMORY));
       },
       nullptr,
       {HWX_IO_MODE_PORT, HWX_IO_MODE_MEMORY},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxToggleAdapterLed",
       Fill<&Table::HwxFuncToggleAdapterLed>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxToggleAdapterLed(h, TRUE)); },
       nullptr,
       {TRUE},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxBlinkAdapterLeds",
       Fill<&Table::HwxFuncBlinkAdapterLeds>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxBlinkAdapterLeds(h, 5, 100)); },
       nullptr,
       {5, 100},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      // Without the family's blinking the library's toggles it, and without
      // the family's toggle that fails at once.
      {"HwxBlinkAdapterLed",
       Fill<&Table::HwxFuncBlinkAdapterLed>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxBlinkAdapterLed(h, 1, 250)); },
       nullptr,
       {1, 250},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},

      // The admin queue.
      {"HwxInitializeAdminQ",
       Fill<&Table::HwxFuncHwxInitializeAdminQ>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxInitializeAdminQ(h, 32)); },
       nullptr,
       {32},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxShutdownAdminQ",
       Fill<&Table::HwxFuncHwxShutdownAdminQ>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxShutdownAdminQ(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSendAdminQCmd",
       Fill<&Table::HwxFuncHwxSendAdminQCmd>,
       [](HWX_ADAPTER_HANDLE h) {
         // Both buffers go with their sizes, 32 and 64, and the family must see all five values in
         // this order.
         return Word(HwxSendAdminQCmd(h, descriptor, sizeof descriptor, commandBuffer,
                                      sizeof commandBuffer, TRUE));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // Just the descriptor is missing. A null command buffer would not do for this call,
         // because together with size 0 it is accepted.
         return Word(HwxSendAdminQCmd(h, nullptr, sizeof descriptor, commandBuffer,
                                      sizeof commandBuffer, TRUE));
       },
       {W(descriptor), sizeof descriptor, W(commandBuffer), sizeof commandBuffer, TRUE},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxClearSendAdminQ",
       Fill<&Table::HwxFuncHwxClearSendAdminQ>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxClearSendAdminQ(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReceiveAdminQCmd",
       Fill<&Table::HwxFuncHwxReceiveAdminQCmd>,
       [](HWX_ADAPTER_HANDLE h) {
         // A null command buffer with size 0 is an accepted pair, so the family must see 0 for
         // both, with the address of the pending count after them.
         return Word(HwxReceiveAdminQCmd(h, descriptor, sizeof descriptor, nullptr, 0, &pending));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // Leaves out the descriptor and not the pending count, which may be null: the argument
         // test below passes none and still reaches the family.
         return Word(HwxReceiveAdminQCmd(h, nullptr, sizeof descriptor, nullptr, 0, &pending));
       },
       {W(descriptor), sizeof descriptor, 0, 0, W(&pending)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},

      // Interrupts.
      {"HwxSetInterrupts",
       Fill<&Table::HwxFuncSetInterrupts>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetInterrupts(h, TRUE)); },
       nullptr,
       {TRUE},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetAdapterMsiXInterruptMask",
       Fill<&Table::HwxFuncGetAdapterMsiXInterruptMask>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetAdapterMsiXInterruptMask(h)); },
       nullptr,
       {},
       0,
       kNotImplemented,
       kFamilyAnswer},

      // Virtual functions.
      {"HwxGetNoOfVfsSupported",
       Fill<&Table::HwxFuncGetNumOfSupportedVfs>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetNoOfVfsSupported(h)); },
       nullptr,
       {},
       0,
       0,
       kFamilyAnswer},
      {"HwxGetVfDeviceCount",
       Fill<&Table::HwxFuncGetVfDeviceCount>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetVfDeviceCount(h, &count)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetVfDeviceCount(h, nullptr)); },
       {W(&count)},
       0,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxEnableVirtualDevices",
       Fill<&Table::HwxFuncEnableVirtualDevices>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxEnableVirtualDevices(h, 4, TRUE)); },
       nullptr,
       {4, TRUE},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSendVirtualMail",
       Fill<&Table::HwxFuncSendVirtualMail>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSendVirtualMail(h, &mail)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSendVirtualMail(h, nullptr)); },
       {W(&mail)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReceiveVirtualMail",
       Fill<&Table::HwxFuncRcvVirtualMail>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReceiveVirtualMail(h, &mail)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReceiveVirtualMail(h, nullptr)); },
       {W(&mail)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},

      // Statistics and the OS network driver.
      {"HwxClearAdapterStatistics",
       Fill<&Table::HwxFuncClearAdapterStatistics>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxClearAdapterStatistics(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetHwStatFailures",
       Fill<&Table::HwxFuncGetHwStatFailures>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetHwStatFailures(h)); },
       nullptr,
       {},
       0,
       0,
       kFamilyAnswer},
      {"HwxIsDeviceDriverLoaded",
       Fill<&Table::HwxFuncIsDeviceDriverLoaded>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxIsDeviceDriverLoaded(h)); },
       nullptr,
       {},
       FALSE,
       FALSE,
       2},
      {"HwxUnloadDeviceDriver",
       Fill<&Table::HwxFuncUnloadDeviceDriver>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxUnloadDeviceDriver(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReloadDeviceDriver",
       Fill<&Table::HwxFuncReloadDeviceDriver>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReloadDeviceDriver(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},

      // Firmware, thermal state and identity.
      {"HwxGetFirmwareStatus",
       Fill<&Table::HwxFuncGetFirmwareStatus>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFirmwareStatus(h, &firmware)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFirmwareStatus(h, nullptr)); },
       {W(&firmware)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetFirmwareVersion",
       Fill<&Table::HwxFuncGetFirmwareVersion>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFirmwareVersion(h, versionText)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFirmwareVersion(h, nullptr)); },
       {W(versionText)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadThermalData",
       Fill<&Table::HwxFuncReadThermalData>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadThermalData(h, &thermal)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadThermalData(h, nullptr)); },
       {W(&thermal)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxCheckOverheating",
       Fill<&Table::HwxFuncCheckOverheating>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxCheckOverheating(h, &overheated)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxCheckOverheating(h, nullptr)); },
       {W(&overheated)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      // The output is the family's to check.
      {"HwxGetOverheatingMitigation",
       Fill<&Table::HwxFuncGetOverheatingMitigation>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetOverheatingMitigation(h, nullptr)); },
       nullptr,
       {0},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetUltData",
       Fill<&Table::HwxFuncGetUltData>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetUltData(h, &ult)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetUltData(h, nullptr)); },
       {W(&ult)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetConfigurationByteMap",
       Fill<&Table::HwxFuncGetConfigurationByteMap>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetConfigurationByteMap(h, nullptr, nullptr)); },
       nullptr,
       {0, 0},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSetConfigurationByteMap",
       Fill<&Table::HwxFuncSetConfigurationByteMap>,
       [](HWX_ADAPTER_HANDLE h) {
         // Uses real addresses, while the row of the getter above passes two null pointers and
         // expects both to reach the family as 0.
         return Word(HwxSetConfigurationByteMap(h, commandBuffer, &byteMapSize));
       },
       nullptr,
       {W(commandBuffer), W(&byteMapSize)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      // Without the family's answer, the PCI function of the location (0).
      {"HwxGetLanPort",
       Fill<&Table::HwxFuncGetLanPort>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetLanPort(h)); },
       nullptr,
       {},
       0,
       0,
       kFamilyAnswer},
      {"HwxGetAdapterFamily",
       Fill<&Table::HwxFuncGetAdapterFamily>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetAdapterFamily(h)); },
       nullptr,
       {},
       HWX_DEVICE_FAMILY_UNKNOWN,
       HWX_DEVICE_FAMILY_UNKNOWN,
       kFamilyAnswer},
      {"HwxIsPciCsrSupported",
       Fill<&Table::HwxFuncIsPciCsrSupported>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxIsPciCsrSupported(h)); },
       nullptr,
       {},
       FALSE,
       FALSE,
       2},
  };
}

namespace {

// Fills its outputs and then answers that it has no answer. An output that is 0 afterwards must
// have been cleared after the family's call; clearing it before the call would not be enough.
HWX_STATUS MsiNotImplemented(HWX_ADAPTER_HANDLE, UINT32* offset, BOOLEAN* found) {
  *offset = 0x50;
  *found = TRUE;
  return HWX_STATUS_NOT_IMPLEMENTED;
}

// The same for the five MSI-X outputs. Each gets a value other than 0, so that one the library
// forgets to clear is noticed.
HWX_STATUS MsiXNotImplemented(HWX_ADAPTER_HANDLE, UINT32* mask, HWX_PHYSICAL_ADDRESS* bar,
                              UINT32* offset, UINT32* capability, BOOLEAN* found) {
  *mask = 0xFFFF;
  *bar = 0xFE000000;
  *offset = 0x2000;
  *capability = 0x70;
  *found = TRUE;
  return HWX_STATUS_NOT_IMPLEMENTED;
}

// The counting call: no array, the family says how many.
HWX_STATUS CountTwo(HWX_ADAPTER_HANDLE, HWX_DEVICE_LOCATION* array, UINT32* number) {
  *number = 2;
  // The number is written before this answer is chosen, so the caller gets the count together with
  // the error.
  return array == nullptr ? HWX_STATUS_NOT_ENOUGH_SPACE : HWX_STATUS_SUCCESS;
}

using ControlTest = DispatchTest;

// Both rounds must end with the same status and cleared outputs, though for different reasons.
// With an empty slot nothing but the library can remove the old values; with a filled slot it must
// also remove what the family wrote.
TEST_F(ControlTest, InterruptCapabilitiesAreClearedWhenTheFamilyCannotSay) {
  for (const bool familyAnswers : {false, true}) {
    SCOPED_TRACE(familyAnswers ? "family answers 0xC86A0003" : "empty slot");
    slots().HwxFuncGetMsiCapabilities = familyAnswers ? MsiNotImplemented : nullptr;
    slots().HwxFuncGetMsiXCapabilities = familyAnswers ? MsiXNotImplemented : nullptr;
    // Set again in each round, since the round before has left the outputs at 0 and a missing
    // clear would pass unnoticed.
    capabilityOffset = 0x99;
    present = TRUE;
    EXPECT_EQ(HwxGetMsiCapabilities(handle_, &capabilityOffset, &present),
              HWX_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(capabilityOffset, 0u);
    EXPECT_EQ(present, FALSE);

    // The MSI query has just cleared capabilityOffset and present, so they need old values again
    // before the MSI-X query.
    interruptMask = tableOffset = capabilityOffset = 0x99;
    tableBar = 0x99;
    present = TRUE;
    EXPECT_EQ(MsiX(handle_, &interruptMask), HWX_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(interruptMask, 0u);
    EXPECT_EQ(tableBar, 0u);
    EXPECT_EQ(tableOffset, 0u);
    EXPECT_EQ(capabilityOffset, 0u);
    EXPECT_EQ(present, FALSE);
  }
}

// The null handle is what proves the order: the answer is still the invalid parameter and not the
// invalid handle, so the missing output was found first.
TEST_F(ControlTest, MsiCapabilitiesCheckTheOutputsBeforeTheHandle) {
  // The cast gives both elements of the list the same type, which the loop needs to deduce it.
  for (HWX_ADAPTER_HANDLE h : {handle_, static_cast<HWX_ADAPTER_HANDLE>(nullptr)}) {
    EXPECT_EQ(HwxGetMsiCapabilities(h, nullptr, &present), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(HwxGetMsiCapabilities(h, &capabilityOffset, nullptr), HWX_STATUS_INVALID_PARAMETER);
  }
}

// A null array is how a caller asks for the number of devices. The call must reach the family, and
// both its count of 2 and its "not enough space" must come back unchanged.
TEST_F(ControlTest, ScanWithoutAnArrayReachesTheFamilyForTheCount) {
  slots().HwxFuncScanForEnabledVirtualDevices = CountTwo;
  count = 0;
  EXPECT_EQ(HwxScanForEnabledVirtualDevices(handle_, nullptr, &count), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 2u);
  // For this function a null handle is an invalid parameter, the same answer as in its row of the
  // table.
  EXPECT_EQ(HwxScanForEnabledVirtualDevices(nullptr, nullptr, &count),
            HWX_STATUS_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// Resets, start and the event callbacks.

// What happened, in order: the family's operations and the callbacks.
std::vector<std::string> events;
// What the family's reset and start answer. The fixture sets it to success, and a test changes it
// to make the next operation fail.
HWX_STATUS familyStatus;

// Serves both the adapter reset and the PHY reset, so both are recorded as "reset". The entry is
// made before the status is returned, so a failed reset is recorded too.
HWX_STATUS FamilyReset(HWX_ADAPTER_HANDLE) {
  events.push_back("reset");
  return familyStatus;
}
HWX_STATUS FamilyStart(HWX_ADAPTER_HANDLE) {
  events.push_back("start");
  return familyStatus;
}
// The context is the text to record. One function can so serve both events, and an entry tells
// which registration was called.
void Callback(void* context) { events.push_back(static_cast<const char*>(context)); }

// Puts recording functions in the reset and start slots and registers a callback for each event.
// The order of the family's operation and the callback can then be read from one list.
class ResetTest : public DispatchTest {
 protected:
  // The events and the status are globals that outlast a test, so each test starts by putting them
  // back.
  ResetTest() {
    events.clear();
    familyStatus = HWX_STATUS_SUCCESS;
    slots().HwxFuncResetAdapter = FamilyReset;
    slots().HwxFuncResetPhy = FamilyReset;
    slots().HwxFuncStartAdapter = FamilyStart;
    // The cast is needed because the context is a plain void pointer; Callback just reads it. A
    // string literal exists for the whole run, so the pointer stays valid for as long as the
    // registration does.
    HwxRegisterEventCallback(handle_, Callback, HWX_EVENT_ADAPTER_RESET,
                             const_cast<char*>("reset callback"));
    HwxRegisterEventCallback(handle_, Callback, HWX_EVENT_ADAPTER_START,
                             const_cast<char*>("start callback"));
  }

  // The virtual time an operation took.
  template <typename Operation>
  UINT64 Took(Operation operation) {
    // Reads the clock of the simulated machine, so a delay of 30 ms can be measured exactly and
    // does not depend on how fast the test runs.
    const UINT64 start = machine_.clock().Now();
    operation();
    return machine_.clock().Now() - start;
  }
};

// The callback depends on the family's success, the delay does not: a reset that times out takes
// the 30 ms as well but leaves "reset" as the one event.
TEST_F(ResetTest, ResetCallsBackAfterASuccessAndWaitsTheDelayWhateverHappened) {
  ASSERT_EQ(HwxSetResetDelay(handle_, 30), HWX_STATUS_SUCCESS);
  for (HWX_STATUS answer : {HWX_STATUS_SUCCESS, HWX_STATUS_TIMEOUT}) {
    SCOPED_TRACE(answer);
    events.clear();
    familyStatus = answer;
    const UINT64 took = Took([&] { EXPECT_EQ(HwxResetAdapter(handle_), answer); });
    // The upper bound matters as much as the lower one: a delay waited twice would take 60 ms and
    // fail it.
    EXPECT_GE(took, 30 * kMillisecond);
    EXPECT_LT(took, 31 * kMillisecond);
    const std::vector<std::string> expected =
        answer == HWX_STATUS_SUCCESS ? std::vector<std::string>{"reset", "reset callback"}
                                     : std::vector<std::string>{"reset"};
    EXPECT_EQ(events, expected);
  }
}

// This test sets no delay, so a successful reset must take less than a millisecond. The second
// half checks the order of the trace: entry, callback message, completion.
TEST_F(ResetTest, ResetWithoutADelayAnswersTheFamilyAndIsTraced) {
  familyStatus = HWX_STATUS_TIMEOUT;
  EXPECT_EQ(HwxResetAdapter(handle_), HWX_STATUS_TIMEOUT);
  familyStatus = HWX_STATUS_SUCCESS;
  EXPECT_LT(Took([&] { EXPECT_EQ(HwxResetAdapter(handle_), HWX_STATUS_SUCCESS); }), kMillisecond);

  // Tracing is switched on after the two resets above and off again before the log is read.
  HwxEnableDebugPrint(0x10800);
  EXPECT_EQ(HwxResetAdapter(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxResetAdapter(nullptr), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  HwxEnableDebugPrint(0);
  const std::string log = DriverLog();
  const size_t callback = log.find("Calling user-registered reset event callback.\n");
  // ASSERT, because the position found is the reference for the two checks that follow.
  ASSERT_NE(callback, std::string::npos);
  // A missing entry line fails here too, since find then gives npos, the largest value. The next
  // search starts at the callback message, so a completion line before it does not count.
  EXPECT_LT(log.find("Entering HwxResetAdapter\n"), callback);
  EXPECT_NE(log.find("HwxResetAdapter completed\n", callback), std::string::npos);
}

// Unlike the adapter reset above, a failed PHY reset returns without the delay. With 30 ms set,
// the success takes at least that long and the timeout less than 1 ms.
TEST_F(ResetTest, PhyResetWaitsOnlyAfterASuccess) {
  ASSERT_EQ(HwxSetResetDelay(handle_, 30), HWX_STATUS_SUCCESS);
  EXPECT_GE(Took([&] { EXPECT_EQ(HwxResetPhy(handle_), HWX_STATUS_SUCCESS); }), 30 * kMillisecond);
  familyStatus = HWX_STATUS_TIMEOUT;
  EXPECT_LT(Took([&] { EXPECT_EQ(HwxResetPhy(handle_), HWX_STATUS_TIMEOUT); }), kMillisecond);
  // A PHY reset is no adapter reset: no callback.
  EXPECT_EQ(events, (std::vector<std::string>{"reset", "reset"}));
}

// The failed start adds its own "start" to the list and no callback after it, which gives three
// entries for two calls.
TEST_F(ResetTest, StartCallsTheStartCallbackAfterASuccessOnly) {
  EXPECT_EQ(HwxStartAdapter(handle_), HWX_STATUS_SUCCESS);
  familyStatus = HWX_STATUS_TIMEOUT;
  EXPECT_EQ(HwxStartAdapter(handle_), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(events, (std::vector<std::string>{"start", "start callback", "start"}));
}

// ---------------------------------------------------------------------------
// The admin queue's argument checks.

TEST_F(ControlTest, AdminQueueCommandsNeedADescriptorAndABufferWithItsSize) {
  // The slots are filled so that received.called can tell a call stopped by the library from one
  // that the family answered.
  Fill<&Table::HwxFuncHwxSendAdminQCmd, &Table::HwxFuncHwxReceiveAdminQCmd,
       &Table::HwxFuncHwxInitializeAdminQ>(slots());
  // The buffer and its size must be given together or both be left out. A buffer of size 0 and a
  // size of 64 without a buffer are refused, while null with 0 is accepted. The descriptor and its
  // size are both required.
  const struct {
    const char* name;
    UINT8* descriptor;
    UINT32 descriptorSize;
    UINT8* commandBuffer;
    UINT32 bufferSize;
    bool reachesFamily;
  } cases[] = {
      {"no descriptor", nullptr, 32, commandBuffer, 64, false},
      {"an empty descriptor", descriptor, 0, commandBuffer, 64, false},
      {"a commandBuffer without a size", descriptor, 32, commandBuffer, 0, false},
      {"a size without a commandBuffer", descriptor, 32, nullptr, 64, false},
      {"no commandBuffer", descriptor, 32, nullptr, 0, true},
      {"a commandBuffer", descriptor, 32, commandBuffer, 64, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const UINT64 expected = c.reachesFamily ? kFamilyAnswer : kParameter;
    // The record is shared by all calls, so it is emptied before each one; otherwise a call that
    // reached the family earlier would count for this one.
    received = Received();
    EXPECT_EQ(HwxSendAdminQCmd(handle_, c.descriptor, c.descriptorSize, c.commandBuffer,
                               c.bufferSize, FALSE),
              expected);
    EXPECT_EQ(received.called, c.reachesFamily);
    received = Received();
    // The receiving call follows the same rules as the sending one. Its last argument is null in
    // every case, and the last two still reach the family, so the pending count is optional.
    EXPECT_EQ(HwxReceiveAdminQCmd(handle_, c.descriptor, c.descriptorSize, c.commandBuffer,
                                  c.bufferSize, nullptr),
              expected);
    EXPECT_EQ(received.called, c.reachesFamily);
  }
  received = Received();
  // A queue of size 0 is refused before the family is asked, although its slot is filled.
  EXPECT_EQ(HwxInitializeAdminQ(handle_, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_FALSE(received.called);
}

// ---------------------------------------------------------------------------
// LED blinking without the family's.

// The LED switches the test family saw, with their virtual time; the switch
// with number failingSwitch (from 0) fails.
std::vector<std::pair<BOOLEAN, UINT64>> switches;
// SIZE_MAX stands for no failure, since the list of switches cannot grow to that length.
size_t failingSwitch;
// A slot holds a plain function, which cannot see the fixture, so SwitchLed finds the clock
// through this pointer. It belongs to the running test, and each BlinkTest sets it anew.
hwxsim::Machine* blinkMachine;

HWX_STATUS SwitchLed(HWX_ADAPTER_HANDLE, BOOLEAN on) {
  // Taken before the switch is added, so the length of the list is the number of this switch: with
  // failingSwitch at 1, the second one fails. A failing switch is recorded as well.
  const bool fails = switches.size() == failingSwitch;
  switches.emplace_back(on, blinkMachine->clock().Now());
  return fails ? HWX_STATUS_TIMEOUT : HWX_STATUS_SUCCESS;
}
// A family that fills the slot but does not blink; the library must then do the same as for an
// empty slot.
HWX_STATUS BlinkNotImplemented(HWX_ADAPTER_HANDLE, UINT32, UINT32) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

// Gives the family a toggle that records each switch and leaves the blink slot to the test, so the
// library has to do the blinking itself through the toggle.
class BlinkTest : public DispatchTest {
 protected:
  BlinkTest() {
    switches.clear();
    failingSwitch = SIZE_MAX;
    blinkMachine = &machine_;
    slots().HwxFuncToggleAdapterLed = SwitchLed;
  }

  // Drops the times, so that a test can compare just the order of off and on.
  std::vector<BOOLEAN> Levels() const {
    std::vector<BOOLEAN> levels;
    for (const auto& [on, time] : switches) levels.push_back(on);
    return levels;
  }
};

// One second at 250 ms: switches at 0, 250, 500 and 750 ms, starting with off, and the closing off
// at 1000 ms. That makes five switches, number n at n times 250 ms.
TEST_F(BlinkTest, TheLedIsSwitchedOffAndOnUntilTheTimeIsUpThenOff) {
  // The first element is a null pointer, the empty slot.
  for (HWX_BLINK_ADAPTER_LED family : {HWX_BLINK_ADAPTER_LED{}, BlinkNotImplemented}) {
    slots().HwxFuncBlinkAdapterLed = family;
    switches.clear();
    const UINT64 start = machine_.clock().Now();
    EXPECT_EQ(HwxBlinkAdapterLed(handle_, 1, 250), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Levels(), (std::vector<BOOLEAN>{FALSE, TRUE, FALSE, TRUE, FALSE}));
    for (size_t number = 0; number < switches.size(); ++number) {
      // The lower bound shows that the whole interval was waited, and the upper one that less than
      // a millisecond was added over all the switches so far.
      EXPECT_GE(switches[number].second - start, number * 250 * kMillisecond);
      EXPECT_LT(switches[number].second - start, number * 250 * kMillisecond + kMillisecond);
    }
  }
}

// With 300 ms the switches come at 0, 300, 600 and 900 ms. At 900 ms the second is not yet up, so
// one more interval runs and the closing off comes at 1200 ms. The interval is not cut short.
TEST_F(BlinkTest, TheLastIntervalMayPassTheTime) {
  EXPECT_EQ(HwxBlinkAdapterLed(handle_, 1, 300), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Levels(), (std::vector<BOOLEAN>{FALSE, TRUE, FALSE, TRUE, FALSE}));
}

// With either value at 0 there is nothing to blink, so the one switch seen is the closing off,
// made even though the answer is an error.
TEST_F(BlinkTest, NoTimeOrNoIntervalIsNotImplementedAndLeavesTheLedOff) {
  for (const auto& [seconds, interval] : {std::pair{0u, 250u}, std::pair{1u, 0u}}) {
    switches.clear();
    EXPECT_EQ(HwxBlinkAdapterLed(handle_, seconds, interval), HWX_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(Levels(), std::vector<BOOLEAN>{FALSE});
  }
}

// A switch that fails ends the blinking; the LED is still switched off and
// the failure answers, not a success for an LED that did not blink.
TEST_F(BlinkTest, AFailingSwitchStopsTheBlinkingAndAnswers) {
  // Switch 0, off, succeeds and switch 1, on, fails. The third entry is the closing off, and its
  // success must not replace the timeout.
  failingSwitch = 1;
  EXPECT_EQ(HwxBlinkAdapterLed(handle_, 1, 250), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(Levels(), (std::vector<BOOLEAN>{FALSE, TRUE, FALSE}));

  // SwitchLed numbers the switches by the length of the list, so the list must be empty for the
  // count to start from 0 again.
  switches.clear();
  // The blinking itself has run its full time here; a failure of the closing off alone is still
  // answered.
  failingSwitch = 4;  // the last switch, off
  EXPECT_EQ(HwxBlinkAdapterLed(handle_, 1, 250), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(switches.size(), 5u);
}

// The toggle is in its slot as well, so the empty list shows that the library did not blink on its
// own beside the family.
TEST_F(BlinkTest, AFamilysOwnAnswerIsKept) {
  Fill<&Table::HwxFuncBlinkAdapterLed>(slots());
  EXPECT_EQ(HwxBlinkAdapterLed(handle_, 1, 250), kFamilyAnswer);
  EXPECT_TRUE(switches.empty());
}

// ---------------------------------------------------------------------------
// What the library answers for a family that lacks a query.

TEST_F(ControlTest, LanPortWithoutTheFamilysIsTheFunctionNumber) {
  // The first adapter has function 0, which could not be told from a fixed answer of 0. The second
  // one, with function 1, shows that the number comes from the location.
  HWX_ADAPTER_HANDLE second = Initialize(adaptertest::OwnedSecond());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(HwxGetLanPort(second), 1u);
  EXPECT_EQ(HwxGetLanPort(handle_), 0u);
}

// The record is cleared before the family sees it, and also when there is
// no family to ask.
HWX_STATUS UltSeen(HWX_ADAPTER_HANDLE, HWX_ULT_DATA* data) {
  // Reports through the status what the family was given: success if the record arrived cleared, a
  // timeout if old values were still in it.
  return data->Valid == FALSE && data->Raw == 0 && data->Ult.LotNumber == 0 ? HWX_STATUS_SUCCESS
                                                                            : HWX_STATUS_TIMEOUT;
}

// The success in the first round can come only from UltSeen, so it proves that the clearing is
// done before the call. In the second round the slot is empty, and the record must be cleared all
// the same.
TEST_F(ControlTest, UltDataIsClearedBeforeTheFamilyIsAsked) {
  for (HWX_GET_ULT_DATA family : {HWX_GET_ULT_DATA{UltSeen}, HWX_GET_ULT_DATA{}}) {
    slots().HwxFuncGetUltData = family;
    // Old values are put in for each round, because the round before has cleared the record.
    ult.Valid = TRUE;
    ult.Raw = 0x1234;
    ult.Ult.LotNumber = 77;
    EXPECT_EQ(HwxGetUltData(handle_, &ult),
              family != nullptr ? HWX_STATUS_SUCCESS : HWX_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(ult.Raw, 0u);
    EXPECT_EQ(ult.Ult.LotNumber, 0u);
  }
}

HWX_STATUS FirmwareStatusFails(HWX_ADAPTER_HANDLE, HWX_FIRMWARE_STATUS*) {
  return HWX_STATUS_TIMEOUT;
}

// One query fails with a real status and the other gets the family's test answer, and each trace
// line must carry its own code.
TEST_F(ControlTest, FirmwareQueriesTraceTheirOutcome) {
  Fill<&Table::HwxFuncGetFirmwareVersion>(slots());
  slots().HwxFuncGetFirmwareStatus = FirmwareStatusFails;
  HwxEnableDebugPrint(0x810000);
  HwxGetFirmwareStatus(handle_, &firmware);
  HwxGetFirmwareVersion(handle_, versionText);
  HwxEnableDebugPrint(0);
  const std::string log = DriverLog();
  // The trace prints the status as a signed number: -932577276 is 0xC86A0004 in 32 bits. The
  // description after the colon is compared with the library's own text for that status.
  EXPECT_NE(log.find(std::string("Firmware status read failed with status code -932577276: ") +
                     HwxGetStatusCodeDescription(HWX_STATUS_TIMEOUT) + "\n"),
            std::string::npos);
  // 1234 is the answer of the filled slot. The check ends at the colon, so it does not depend on
  // how the library describes that number.
  EXPECT_NE(log.find(std::string("Firmware version read failed with status code 1234: ")),
            std::string::npos);
}

}  // namespace
}  // namespace dispatchtest
