// Module 0's dispatch-table filler: one row per slot with the MAC types and
// the facts it applies to, in the order of writing, so that a later row
// whose condition holds replaces what an earlier one wrote.
#include "module0/tavi_filler.h"

#include "device_ops_i.h"
#include "device_priv_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxmemory.h"
#include "hwxflash.h"
#include "hwxotp.h"
#include "module0/tavi_eeprom.h"
#include "module0/tavi_chipset_flash.h"
#include "module0/tavi_fifo.h"
#include "module0/tavi_flash.h"
#include "module0/tavi_i.h"
#include "module0/tavi_power.h"
#include "module0/tavi_link.h"
#include "module0/tavi_loopback.h"
#include "module0/tavi_offload.h"
#include "module0/tavi_otp.h"
#include "module0/tavi_services.h"
#include "module0/tavi_stats.h"
#include "module0/tavi_t126_flash.h"
#include "module0/tavi_timesync.h"
#include "module0/tavi_txrx_path.h"
#include "module0/tavi_virt.h"
#include "slotdefaults_i.h"
#include "txpool_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// Lower bound for rows that start at the first MAC type. The ranges compare type numbers, so rows
// such as Types(kLowest, 63) and Types(64, kHighest) split the numbering at one point with no gap
// and no overlap, and a type belongs to exactly one side.
constexpr HWX_MAC_TYPE kLowest = kHwxLowestMacType;
// Upper bound for open-ended rows. Types(68, kHighest) grows by itself when kHwxHighestMacType is
// raised, whereas Types(68, 69) stays closed. A new type therefore inherits the open rows at once,
// such as the T126 firmware status, but gets no FIFO routines until a row names it.
constexpr HWX_MAC_TYPE kHighest = kHwxHighestMacType;

// Builds a condition from a range with both ends included: Types(64, 67) takes 64, 65, 66 and 67
// and leaves 63 and 68 out. The facts are a bit mask that must be present as well as the type; the
// default of 0 asks for none, so such a row depends on the type alone.
constexpr HwxFillCondition Types(HWX_MAC_TYPE first, HWX_MAC_TYPE last, UINT32 facts = 0) {
  return {first, last, facts};
}
// A range whose two ends are the same type. It serves types that are not neighbours: the size-word
// routines have one row for 13 and another for 20, because Types(13, 20) would also take every
// number between them.
constexpr HwxFillCondition Type(HWX_MAC_TYPE type, UINT32 facts = 0) { return {type, type, facts}; }
// Leaves the type open and lets the facts alone decide. Used where _HwxTaviFillFacts has already
// looked at the type, or where the fact holds on whatever controller is present.
constexpr HwxFillCondition Having(UINT32 facts) { return {kLowest, kHighest, facts}; }
// Matches with no demand on type or facts. Because later rows win, a kEvery row has to stand
// before the narrower rows for the same slot; placed after them it would overwrite the special
// routines on every type.
constexpr HwxFillCondition kEvery = kHwxEveryAdapter;

// The types whose configuration-space window the register path may use.
constexpr HwxFillCondition kWindowVnq = Types(54, 55, TAVI_FILL_CSR_WINDOW);
// Kept apart from the 54 to 55 range because 56 has no window rows: one range from 54 to 57 would
// move that type's register access to configuration space as well. The fact is still needed, so
// type 57 without it stays on the memory path.
constexpr HwxFillCondition kWindowWks = Type(57, TAVI_FILL_CSR_WINDOW);
// Starts at 64, so types 58 to 63 keep the memory path even when the window is asked for. The
// three window conditions are also listed in _HwxTaviFillUsesCsrWindow; a fourth one added to the
// table must be added there too, or that function will answer false for types whose rows do use
// the window.
constexpr HwxFillCondition kWindowServer = Types(64, kHighest, TAVI_FILL_CSR_WINDOW);
// Unlike the window, the I/O path has no type limit. Its two rows replace the register read and
// write that the kEvery rows put in, and leave HwxFuncIsPciCsrSupported alone, since that slot
// speaks only for the window.
constexpr HwxFillCondition kPortIo = Having(TAVI_FILL_PORT_IO);
// The flash over the serial lines, on the types up to T125; back to the
// window when the OS driver's channel is open.
constexpr HwxFillCondition kSerialFlash = Types(kLowest, 67, TAVI_FILL_SERIAL_FLASH);
// Asks for the same types as kSerialFlash and one fact more, so it can hold only where the serial
// rows have held too. Its rows come after them and undo all six: with both facts set,
// HwxFuncReadFlash8 first gets the serial routine and then HwxMemReadFlash8. The reads must be
// named as well as the writes, because the serial rows replaced both. The result is the memory
// window even on types 40 and 50 to 57, whose earlier rows chose something else.
constexpr HwxFillCondition kDriverChannel =
    Types(kLowest, 67, TAVI_FILL_SERIAL_FLASH | TAVI_FILL_BASE_DRIVER);
// The fact is worked out by Flashless, so no type range is needed here. The rows that use it must
// stay below the flash rows, since an Empty row clears only what was written before it; a flash
// row added after them would bring the slot back on a port without flash. The one Fill among them,
// HwxFuncWriteOtpToShadowRam, reaches T125 as well as the single-port parts.
constexpr HwxFillCondition kFlashless = Having(TAVI_FILL_FLASHLESS);
// Narrower than kFlashless so that T125 keeps its NVM version. Type 67 with the flashless fact
// fails the range and still has _HwxTaviGetEepromVersion from the kEvery row; type 68 or 69 with
// the same fact loses it, and a T126 that has flash keeps it.
constexpr HwxFillCondition kFlashlessSinglePort = Types(68, 69, TAVI_FILL_FLASHLESS);
// Both the type and the caller's flag are needed. The OTP rows under this condition are the
// table's only ones for their slots, so without the fact the table leaves those slots as it found
// them. HwxFuncGetOtpVersion does not depend on it: its row asks only for types 68 and 69.
constexpr HwxFillCondition kOtp = Types(68, 69, TAVI_FILL_OTP);
// Needs no fact, and its rows follow those of the memory window and the ports, so types 50 to 57
// use their own flash routines even when port access was requested. The serial rows come later
// still and can replace the word routines. The erases use this condition too, while whole images
// on these types are written by the core's HwxGenericWriteFlashImage.
constexpr HwxFillCondition kChipset = Types(50, 57);
// Placed between the memory rows and the rows by type, so it yields to the latter. On type 40, for
// example, the fact gives the reads to the ports, but the writes end at the serial routines whose
// rows come afterwards.
constexpr HwxFillCondition kFlashPorts = Having(TAVI_FILL_FLASH_PORT_IO);

// The serial engine's operations on held lines.
template <auto Operation, typename... Args>
constexpr auto Lines = _HwxTaviWithFlashLines<Operation, Args...>;

// Makes one table row out of a slot, the routine for it and the condition. HwxSlotType<Slot> is
// the type of the template parameter, so a routine whose signature does not fit the slot fails to
// compile instead of being called wrongly later. Slot and routine are template arguments because
// the slots have different function types; the writer made from them hides that difference, and
// all rows can share the type HwxFillRow.
template <auto Slot, HwxSlotType<Slot> Function>
constexpr HwxFillRow Fill(HwxFillCondition when) {
  // Nothing is written to a dispatch table here. The row only names the writer for this pair, and
  // the write happens when the rows are walked and the condition holds.
  return {HwxFill<Slot, Function>, when};
}
// A row that takes a slot away again. This differs from having no row, which leaves the slot as it
// was. HwxFuncGetEeeParameter, for example, is filled from type 65 up and then emptied for 67, so
// T125 ends without it while 65, 66 and 68 keep theirs. It works only when it stands after the
// Fill row it is meant to undo.
template <auto Slot>
constexpr HwxFillRow Empty(HwxFillCondition when) {
  // What an empty slot contains is decided by HwxEmpty, so code that tests for a missing operation
  // should rely on that and not on anything in this table.
  return {HwxEmpty<Slot>, when};
}

// The timesync slots, with the generation's timer set-up and rate
// correction.
#define TIMESYNC_ROWS(when, setupTimer, adjustRate)                                            \
  Fill<&Table::HwxFuncTimesyncGetSystemTime, _HwxTaviTimesyncGetSystemTime>(when),              \
      Fill<&Table::HwxFuncTimesyncGetTxPacketTimestamp, _HwxTaviTimesyncGetTxPacketTimestamp>(  \
          when),                                                                                \
      Fill<&Table::HwxFuncTimesyncGetRxPacketTimestamp, _HwxTaviTimesyncGetRxPacketTimestamp>(  \
          when),                                                                                \
      Fill<&Table::HwxFuncTimesyncClearTxPacketTimestamp,                                       \
           _HwxTaviTimesyncClearTxPacketTimestamp>(when),                                       \
      Fill<&Table::HwxFuncTimesyncClearRxPacketTimestamp,                                       \
           _HwxTaviTimesyncClearRxPacketTimestamp>(when),                                       \
      Fill<&Table::HwxFuncTimesyncGetRxSequenceId, _HwxTaviTimesyncGetRxSequenceId>(when),      \
      Fill<&Table::HwxFuncTimesyncSetupSystemTimer, setupTimer>(when),                          \
      Fill<&Table::HwxFuncTimesyncAdjustForClockRateError, adjustRate>(when),                   \
      Fill<&Table::HwxFuncTimesyncWriteTimeAdjustment, _HwxTaviTimesyncWriteTimeAdjustment>(    \
          when),                                                                                \
      Fill<&Table::HwxFuncTimesyncUpdateTargetTimeClock, _HwxTaviUpdateTargetTimeClock>(when),  \
      Fill<&Table::HwxFuncCheckValidTimeStamp, _HwxTaviCheckValidTimeStamp>(when)
// The same eleven rows with the older timer set-up and rate correction. The table uses it three
// times, for types 31, 52 and 62, because they are too far apart for one range. The expansion ends
// without a comma, so each use in the table has to add its own. A condition with two arguments,
// such as Types(64, kHighest), passes as one macro argument thanks to its parentheses.
#define OLDER_TIMESYNC_ROWS(when) \
  TIMESYNC_ROWS(when, _HwxTaviTimesyncSetupSystemTimer, _HwxTaviTimesyncAdjustForClockRateError)

// The order is part of the meaning: general rows first, exceptions after them. On type 62,
// HwxFuncGetFifoSize gets _HwxTaviGetFifoSize from the row for types up to 63, then
// _HwxVeliskGetFifoSize from its own row. On type 68, HwxFuncTimesyncWriteTimeAdjustment goes from
// the common routine to the T126 one in the same way. When adding a row, look for every other row
// of that slot, above and below, because one further down with an overlapping condition wins. The
// array is a compile-time constant, so no start-up code has to build it.
constexpr HwxFillRow kRows[] = {
    // Every type: the register and PHY paths, interrupts and the PF's mail.
    Fill<&Table::HwxFuncGetRegisterSetAddress, _HwxTaviGetRegisterSetAddress>(kEvery),
    Fill<&Table::HwxFuncGetRegisterSetIoAddress, _HwxTaviGetRegisterSetIoAddress>(kEvery),
    Fill<&Table::HwxFuncGetMsixMemorySize, _HwxTaviGetMsixMemorySize>(kEvery),
    Fill<&Table::HwxFuncGetAdapterFamily, _HwxTaviGetAdapterFamily>(kEvery),
    Fill<&Table::HwxFuncReadMacRegister32, _HwxTaviReadMacRegister32>(kEvery),
    Fill<&Table::HwxFuncWriteMacRegister32, _HwxTaviWriteMacRegister32>(kEvery),
    Fill<&Table::HwxFuncGetPhyAddress, _HwxTaviGetPhyAddress>(kEvery),
    Fill<&Table::HwxFuncGetPhyId, _HwxTaviGetPhyId>(kEvery),
    Fill<&Table::HwxFuncReadPhyRegister16, _HwxTaviReadPhyRegister16>(kEvery),
    Fill<&Table::HwxFuncReadPhyRegister16Ex, _HwxTaviReadPhyRegister16Ex>(kEvery),
    Fill<&Table::HwxFuncWritePhyRegister16, _HwxTaviWritePhyRegister16>(kEvery),
    Fill<&Table::HwxFuncWritePhyRegister16Ex, _HwxTaviWritePhyRegister16Ex>(kEvery),
    Fill<&Table::HwxFuncSetPhyAddress, _HwxTaviSetPhyAddress>(kEvery),
    Fill<&Table::HwxFuncExtractPhyPage, _HwxTaviExtractPhyPage>(kEvery),
    Fill<&Table::HwxFuncReadI2CEeprom8, _HwxTaviReadI2CEeprom8>(kEvery),
    Fill<&Table::HwxFuncWriteI2CEeprom8, _HwxTaviWriteI2CEeprom8>(kEvery),
    Fill<&Table::HwxFuncSetInterrupts, _HwxTaviSetInterrupts>(kEvery),
    Fill<&Table::HwxFuncGetAdapterMsiXInterruptMask, _HwxTaviGetAdapterMsiXInterruptMask>(kEvery),
    Fill<&Table::HwxFuncWriteFlashStatusRegister,
         Lines<_HwxSerialFlashWriteStatusRegister, BOOLEAN>>(kEvery),
    Fill<&Table::HwxFuncSendVirtualMail, _HwxTaviSendPhysicalFunctionMail>(kEvery),
    Fill<&Table::HwxFuncRcvVirtualMail, _HwxTaviRcvPhysicalFunctionMail>(kEvery),
    // The rings: allocation, queues, formats, counts, units and totals.
    Fill<&Table::HwxFuncAllocateTransmitResources, _HwxTaviAllocateTransmitResources>(kEvery),
    Fill<&Table::HwxFuncAllocateReceiveResources, _HwxTaviAllocateReceiveResources>(kEvery),
    Fill<&Table::HwxFuncFreeTransmitResources, _HwxTaviFreeTransmitResources>(kEvery),
    Fill<&Table::HwxFuncFreeReceiveResources, _HwxTaviFreeReceiveResources>(kEvery),
    Fill<&Table::HwxFuncReleaseReceiveResourcesPerQueue, _HwxTaviFreeReceiveResourcesPerQueue>(
        kEvery),
    Fill<&Table::HwxFuncSetCurrentTxQueue, _HwxTaviSetCurrentTxQueue>(kEvery),
    Fill<&Table::HwxFuncSetCurrentRxQueue, _HwxTaviSetCurrentRxQueue>(kEvery),
    Fill<&Table::HwxFuncGetCurrentTxQueue, _HwxTaviGetCurrentTxQueue>(kEvery),
    Fill<&Table::HwxFuncGetCurrentRxQueue, _HwxTaviGetCurrentRxQueue>(kEvery),
    Fill<&Table::HwxFuncGetTxQueueCount, _HwxTaviGetTxQueueCount>(kEvery),
    Fill<&Table::HwxFuncGetRxQueueCount, _HwxTaviGetRxQueueCount>(kEvery),
    Fill<&Table::HwxFuncIsQueueEnabled, _HwxTaviIsQueueEnabled>(kEvery),
    Fill<&Table::HwxFuncDisableRxQueue, _HwxTaviDisableRxQueue>(kEvery),
    Fill<&Table::HwxFuncSetTxDescriptorType, _HwxTaviSetTxDescriptorType>(kEvery),
    Fill<&Table::HwxFuncSetRxDescriptorType, _HwxTaviSetRxDescriptorType>(kEvery),
    Fill<&Table::HwxFuncGetTxDescriptorType, _HwxTaviGetTxDescriptorType>(kEvery),
    Fill<&Table::HwxFuncGetRxDescriptorType, _HwxTaviGetRxDescriptorType>(kEvery),
    Fill<&Table::HwxFuncGetSupportedResourceMethods, _HwxTaviGetSupportedResourceMethods>(kEvery),
    Fill<&Table::HwxFuncSetResourceCalculationMethod, _HwxTaviSetResourceCalculationMethod>(
        kEvery),
    Fill<&Table::HwxFuncGetTransmitDescriptorCountOnQueue,
         _HwxTaviGetTransmitDescriptorCountOnQueue>(kEvery),
    Fill<&Table::HwxFuncGetReceiveResourceCountOnQueue, _HwxTaviGetReceiveResourceCountOnQueue>(
        kEvery),
    Fill<&Table::HwxFuncGetTxResourceAllocation, _HwxTaviGetTxResourceAllocationAmount>(kEvery),
    Fill<&Table::HwxFuncGetRxResourceAllocation, _HwxTaviGetRxResourceAllocationAmount>(kEvery),
    Fill<&Table::HwxFuncGetTxControlStructure, _HwxTaviGetTxControlStructure>(kEvery),
    Fill<&Table::HwxFuncGetRxControlStructure, _HwxTaviGetRxControlStructure>(kEvery),
    Fill<&Table::HwxFuncGetTxControlStructureForQueue, _HwxTaviGetTxControlStructureForQueue>(
        kEvery),
    Fill<&Table::HwxFuncGetRxControlStructureForQueue, _HwxTaviGetRxControlStructureForQueue>(
        kEvery),
    Fill<&Table::HwxFuncSetTransmitUnit, _HwxTaviSetTransmitUnit>(kEvery),
    Fill<&Table::HwxFuncSetReceiveUnit, _HwxTaviSetReceiveUnit>(kEvery),
    Fill<&Table::HwxFuncUpdateTxRxStatistics, _HwxTaviUpdateTxRxStatistics>(kEvery),
    Fill<&Table::HwxFuncClearAdapterStatistics, _HwxTaviClearAdapterStatistics>(kEvery),
    Fill<&Table::HwxFuncGetAdapterStatistics, _HwxTaviGetAdapterStatistics>(kEvery),
    // The data path.
    Fill<&Table::HwxFuncTransmitDataAndDescriptorOnQueue,
         _HwxTaviTransmitDataAndDescriptorOnQueue>(kEvery),
    Fill<&Table::HwxFuncTransmitDescriptorOnQueue, _HwxTaviTransmitDescriptorOnQueue>(kEvery),
    Fill<&Table::HwxFuncTransmitDataOnQueue, _HwxTaviTransmitDataOnQueue>(kEvery),
    Fill<&Table::HwxFuncTransmitDataOnQueueAndConfirm, _HwxTaviTransmitDataOnQueueAndConfirm>(
        kEvery),
    Fill<&Table::HwxFuncTransmitDataAndDescOnQueueAndConfirm,
         _HwxTaviTransmitDataAndDescOnQueueAndConfirm>(kEvery),
    Fill<&Table::HwxFuncLoadPackets, _HwxTaviLoadPackets>(kEvery),
    Fill<&Table::HwxFuncTransmitPackets, _HwxTaviTransmitPackets>(kEvery),
    Fill<&Table::HwxFuncReceiveDataAndDescriptorOnQueue, _HwxTaviReceiveDataAndDescriptorOnQueue>(
        kEvery),
    Fill<&Table::HwxFuncReceiveDataOnQueue, _HwxTaviReceiveDataOnQueue>(kEvery),
    Fill<&Table::HwxFuncGiveCurrentRxResourceBackToHw, _HwxTaviGiveCurrentRxResourceBackToHw>(
        kEvery),
    Fill<&Table::HwxFuncGetCurrentRxHwBuffer, _HwxTaviGetCurrentRxHwBuffer>(kEvery),
    Fill<&Table::HwxFuncGetCurrentTxHwBuffer, _HwxTaviGetCurrentTxHwBuffer>(kEvery),
    Fill<&Table::HwxFuncGetHwStatFailures, _HwxTaviGetHwStatFailures>(kEvery),
    // The NVM words and the size and checksum around them.
    Fill<&Table::HwxFuncGetEepromSize, _HwxTaviGetEepromSize>(kEvery),
    Fill<&Table::HwxFuncManuallyDetectEeprom, _HwxTaviManuallyDetectEeprom>(kEvery),
    Fill<&Table::HwxFuncIsEepromSizeWordReadOnly, _HwxTaviIsEepromSizeWordReadOnly>(kEvery),
    Fill<&Table::HwxFuncReadEeprom16, _HwxTaviReadEeprom16>(kEvery),
    Fill<&Table::HwxFuncReadEepromBuffer16, _HwxTaviReadEepromBuffer16>(kEvery),
    Fill<&Table::HwxFuncWriteEeprom16, _HwxTaviWriteEeprom16>(kEvery),
    Fill<&Table::HwxFuncWriteEepromBuffer16, _HwxTaviWriteEepromBuffer16>(kEvery),
    Fill<&Table::HwxFuncCalculateEepromChecksum, _HwxTaviCalculateEepromChecksum>(kEvery),
    Fill<&Table::HwxFuncCalculateEepromSizeWord, _HwxTaviGenericCalculateEepromSizeWord>(kEvery),
    Fill<&Table::HwxFuncUpdateEepromSizeWord, _HwxTaviGenericUpdateEepromSizeWord>(kEvery),
    Fill<&Table::HwxFuncVerifyEepromSizeWord, _HwxTaviGenericVerifyEepromSizeWord>(kEvery),
    Fill<&Table::HwxFuncCalculateEepromSizeWord, HwxTaviCalculateEepromSizeWord>(Type(13)),
    Fill<&Table::HwxFuncCalculateEepromSizeWord, HwxTaviCalculateEepromSizeWord>(Type(20)),
    Fill<&Table::HwxFuncUpdateEepromSizeWord, _HwxTaviUpdateEepromSizeWord>(Type(13)),
    Fill<&Table::HwxFuncUpdateEepromSizeWord, _HwxTaviUpdateEepromSizeWord>(Type(20)),
    Fill<&Table::HwxFuncUpdateEepromSizeWord, _HwxTaviUpdateEepromSizeWord>(Types(60, kHighest)),
    Fill<&Table::HwxFuncVerifyEepromSizeWord, _HwxTaviVerifyEepromSizeWord>(Type(13)),
    Fill<&Table::HwxFuncVerifyEepromSizeWord, _HwxTaviVerifyEepromSizeWord>(Type(20)),
    // Whole images, the checksum and the manageability CRCs.
    Fill<&Table::HwxFuncUpdateEepromChecksum, _HwxTaviUpdateEepromChecksum>(kEvery),
    Fill<&Table::HwxFuncValidateEepromChecksum, _HwxTaviValidateEepromChecksum>(kEvery),
    Fill<&Table::HwxFuncEvaluateManageabilityCrcs, _HwxTaviEvaluateManageabilityCrcs>(kEvery),
    Fill<&Table::HwxFuncWriteEepromImageKeepConfig, _HwxTaviWriteEepromImageKeepConfig>(kEvery),
    Fill<&Table::HwxFuncEraseEepromImage, _HwxT111EraseEepromImage>(Type(13)),
    Fill<&Table::HwxFuncEraseEepromImage, _HwxT111EraseEepromImage>(Type(20)),
    Fill<&Table::HwxFuncWriteEepromImage, _HwxTaviWriteEepromImage>(Types(kLowest, 63)),
    Fill<&Table::HwxFuncWriteEepromImage, _HwxT12xWriteEepromImage>(Types(64, kHighest)),
    Fill<&Table::HwxFuncWriteEepromImageToBuffer, _HwxTaviWriteEepromImageToBuffer>(
        Types(64, kHighest)),
    // The identifiers in the NVM.
    Fill<&Table::HwxFuncGetLanPort, _HwxTaviGetLanPort>(kEvery),
    Fill<&Table::HwxFuncReadPartNumberString, _HwxTaviReadPartNumberString>(kEvery),
    Fill<&Table::HwxFuncGetAsfEepromSupport, _HwxTaviGetAsfEepromSupport>(kEvery),
    Fill<&Table::HwxFuncGetEepromVersion, _HwxTaviGetEepromVersion>(kEvery),
    Fill<&Table::HwxFuncReadMacAddressFromEeprom, _HwxTaviReadMacAddressFromEeprom>(
        Types(kLowest, 63)),
    Fill<&Table::HwxFuncWriteMacAddressToEeprom, _HwxTaviWriteMacAddressToEeprom>(
        Types(kLowest, 63)),
    Fill<&Table::HwxFuncReadMacAddressFromEeprom, _HwxT123ReadMacAddressFromEeprom>(
        Types(64, kHighest)),
    Fill<&Table::HwxFuncWriteMacAddressToEeprom, _HwxT123WriteMacAddressToEeprom>(
        Types(64, kHighest)),
    Fill<&Table::HwxFuncReadReltagId, _HwxTaviReadReltagId>(Types(60, kHighest)),
    Fill<&Table::HwxFuncWriteReltagId, _HwxTaviWriteReltagId>(Types(60, kHighest)),
    Fill<&Table::HwxFuncGetOtpVersion, _HwxTaviGetOtpVersion>(Types(68, 69)),
    // Timesync on T114, JSH6, T122 (the period/increment generation) and
    // from T123 on (1 ns steps); the single-port parts step the time by
    // itself and have no receive sequence id.
    OLDER_TIMESYNC_ROWS(Type(31)),
    OLDER_TIMESYNC_ROWS(Type(52)),
    OLDER_TIMESYNC_ROWS(Type(62)),
    TIMESYNC_ROWS(Types(64, kHighest), _HwxT123TimesyncSetupSystemTimer,
                  _HwxT123TimesyncAdjustForClockRateError),
    Fill<&Table::HwxFuncTimesyncWriteTimeAdjustment, _HwxT126TimesyncWriteTimeAdjustment>(
        Types(68, kHighest)),
    Empty<&Table::HwxFuncTimesyncGetRxSequenceId>(Types(68, kHighest)),
    // Link, link modes, media, PHY reset and line loopback.
    Fill<&Table::HwxFuncResetLink, _HwxTaviResetLink>(kEvery),
    Fill<&Table::HwxFuncGetLinkState, _HwxTaviGetLinkState>(kEvery),
    Fill<&Table::HwxFuncGetLinkSettings, _HwxTaviGetLinkSettings>(kEvery),
    Fill<&Table::HwxFuncGetLinkCapabilities, _HwxTaviGetLinkCapabilities>(kEvery),
    Fill<&Table::HwxFuncGetFlowControlPauseTime, _HwxTaviGetFlowControlPauseTime>(kEvery),
    Fill<&Table::HwxFuncSetFlowControlPauseTime, _HwxTaviSetFlowControlPauseTime>(kEvery),
    Fill<&Table::HwxFuncHasLinkChanged, _HwxTaviHasLinkChanged>(kEvery),
    Fill<&Table::HwxFuncGetSupportedLinkModes, _HwxTaviGetSupportedLinkMode>(kEvery),
    Fill<&Table::HwxFuncGetLinkMode, _HwxTaviGetLinkMode>(kEvery),
    Fill<&Table::HwxFuncSetLinkMode, _HwxTaviSetLinkMode>(kEvery),
    Fill<&Table::HwxFuncGetMediaType, _HwxTaviGetMediaType>(kEvery),
    Fill<&Table::HwxFuncGetSfpType, _HwxTaviGetSfpType>(kEvery),
    Fill<&Table::HwxFuncResetPhy, _HwxTaviResetPhy>(kEvery),
    Fill<&Table::HwxFuncSetLineLoopback, _HwxTaviSetLineLoopback>(kEvery),
    Fill<&Table::HwxFuncCheckIfPhyResetIsBlocked, _HwxTaviCheckIfPhyResetIsBlocked>(Type(31)),
    Fill<&Table::HwxFuncCheckIfPhyResetIsBlocked, _HwxTaviCheckIfPhyResetIsBlocked>(
        Types(60, kHighest)),
    Fill<&Table::HwxFuncConfigureK1, _HwxTaviConfigureK1>(Types(54, kHighest)),
    // The packet buffers: the direct window below T123, T122's access
    // block, the per-port block of T123-T125, the single-port block; the
    // descriptor caches from T121 on.
    Fill<&Table::HwxFuncGetFifoSize, _HwxTaviGetFifoSize>(Types(kLowest, 63)),
    Fill<&Table::HwxFuncGetFifoRange, _HwxTaviGetFifoRange>(Types(kLowest, 63)),
    Fill<&Table::HwxFuncReadFifo32, _HwxTaviReadFifo32>(Types(kLowest, 63)),
    Fill<&Table::HwxFuncWriteFifo32, _HwxTaviWriteFifo32>(Types(kLowest, 63)),
    Fill<&Table::HwxFuncGetFifoSize, _HwxVeliskGetFifoSize>(Type(62)),
    Fill<&Table::HwxFuncGetFifoRange, _HwxVeliskGetFifoRange>(Type(62)),
    Fill<&Table::HwxFuncReadFifo32, _HwxVeliskReadFifo32>(Type(62)),
    Fill<&Table::HwxFuncWriteFifo32, _HwxVeliskWriteFifo32>(Type(62)),
    Fill<&Table::HwxFuncGetFifoSize, _HwxT123GetFifoSize>(Types(64, 67)),
    Fill<&Table::HwxFuncGetFifoRange, _HwxT123GetFifoRange>(Types(64, 67)),
    Fill<&Table::HwxFuncReadFifo32, _HwxT123ReadFifo32>(Types(64, 67)),
    Fill<&Table::HwxFuncWriteFifo32, _HwxT123WriteFifo32>(Types(64, 67)),
    Fill<&Table::HwxFuncReadSelectedFifo32, _HwxT123ReadSelectedFifo32>(Types(64, 67)),
    Fill<&Table::HwxFuncGetFifoSize, _HwxT126GetFifoSize>(Types(68, 69)),
    Fill<&Table::HwxFuncGetFifoRange, _HwxT126GetFifoRange>(Types(68, 69)),
    Fill<&Table::HwxFuncReadFifo32, _HwxT126ReadFifo32>(Types(68, 69)),
    Fill<&Table::HwxFuncWriteFifo32, _HwxT126WriteFifo32>(Types(68, 69)),
    Fill<&Table::HwxFuncReadSelectedFifo32, _HwxT126ReadSelectedFifo32>(Types(68, 69)),
    Fill<&Table::HwxFuncGetDescriptorCacheSize, _HwxTaviGetDescriptorCacheSize>(
        Types(60, kHighest)),
    Fill<&Table::HwxFuncGetDescriptorCacheRange, _HwxTaviGetDescriptorCacheRange>(
        Types(60, kHighest)),
    Fill<&Table::HwxFuncReadDescriptorCache32, _HwxTaviReadDescriptorCache32>(
        Types(60, kHighest)),
    // EEE on the server controllers from T124 on (T125 reads its status
    // from the PHY), wake-up filters from T123 on, ULT data on every type.
    Fill<&Table::HwxFuncGetEeeParameter, _HwxTaviGetEeeParameter>(Types(65, kHighest)),
    Fill<&Table::HwxFuncSetEeeParameter, _HwxTaviSetEeeParameter>(Types(65, kHighest)),
    Fill<&Table::HwxFuncSetEeeParametersDefaults, _HwxTaviSetEeeParametersDefaults>(
        Types(65, kHighest)),
    Fill<&Table::HwxFuncSetEeeSupport, _HwxTaviSetEeeSupport>(Types(65, kHighest)),
    Fill<&Table::HwxFuncGetEeeStatus, _HwxTaviGetEeeStatus>(Type(67)),
    Fill<&Table::HwxFuncSetWakeUpFilters, _HwxTaviSetWakeUpFilters>(Types(64, kHighest)),
    Fill<&Table::HwxFuncClearWakeUpStatus, _HwxTaviClearWakeUpStatus>(Types(64, kHighest)),
    Fill<&Table::HwxFuncGetWakeUpStatus, _HwxTaviGetWakeUpStatus>(Types(64, kHighest)),
    Fill<&Table::HwxFuncGetUltData, _HwxTaviGetUltData>(kEvery),
    // The server controllers' thermal response and firmware version (T124,
    // T125), the single-port parts' firmware status, version and load.
    Fill<&Table::HwxFuncReadThermalData, _HwxT124ReadThermalData>(Types(65, 67)),
    Fill<&Table::HwxFuncGetOverheatingMitigation, _HwxT124GetOverheatingMitigation>(
        Types(65, 67)),
    Fill<&Table::HwxFuncCheckOverheating, _HwxT124CheckOverheating>(Types(65, 67)),
    Fill<&Table::HwxFuncGetFirmwareVersion, _HwxT124GetFirmwareVersion>(Types(65, 67)),
    Fill<&Table::HwxFuncGetFirmwareStatus, _HwxT126GetFirmwareStatus>(Types(68, kHighest)),
    Fill<&Table::HwxFuncGetFirmwareVersion, _HwxT126GetFirmwareVersion>(Types(68, kHighest)),
    Fill<&Table::HwxFuncLoadFirmware, _HwxT127LoadFirmware>(Types(68, kHighest)),
    // The LED: toggled and blinked on every type, the server controllers'
    // blink of all LEDs from T124 on.
    Fill<&Table::HwxFuncToggleAdapterLed, _HwxTaviToggleAdapterLed>(kEvery),
    Fill<&Table::HwxFuncBlinkAdapterLed, _HwxTaviBlinkAdapterLed>(kEvery),
    Fill<&Table::HwxFuncBlinkAdapterLeds, _HwxT124BlinkAdapterLeds>(Types(65, kHighest)),
    // Receive filters, offloads and their set-ups: the pools from JSH6 on,
    // the 5-tuple count on T122 and from T123, RSS from T123.
    Fill<&Table::HwxFuncInitializeOffloadCapabilities, _HwxTaviInitializeOffloadCapabilities>(
        kEvery),
    Fill<&Table::HwxFuncSetOffloadMode, _HwxTaviSetOffloadMode>(kEvery),
    Fill<&Table::HwxFuncSetPromiscuousMode, _HwxTaviSetPromiscuousMode>(kEvery),
    Fill<&Table::HwxFuncSetStoreBadPacket, _HwxTaviSetStoreBadPacket>(kEvery),
    Fill<&Table::HwxFuncSetupVlanFiltering, _HwxTaviSetupVlanFiltering>(kEvery),
    Fill<&Table::HwxFuncIsVlanIdEnabled, _HwxTaviIsVlanIdEnabled>(kEvery),
    Fill<&Table::HwxFuncSetRarEntry, _HwxTaviSetRarEntry>(kEvery),
    Fill<&Table::HwxFuncGetRarEntry, _HwxTaviGetRarEntry>(kEvery),
    Fill<&Table::HwxFuncSetHwDceArbiterConfiguration, _HwxTaviSetHwDceArbiterConfiguration>(
        kEvery),
    Fill<&Table::HwxFuncGetUsedSaCount, _HwxTaviGetUsedSaCount>(kEvery),
    Fill<&Table::HwxFuncGetIpSecMaxSaCount, _HwxTaviGetIpSecMaxSaCount>(kEvery),
    Fill<&Table::HwxFuncIsWiresafeCapable, _HwxTaviIsWiresafeCapable>(kEvery),
    Fill<&Table::HwxFuncEnableEth2FilterRx, _HwxTaviEnableEth2FilterRx>(kEvery),
    Fill<&Table::HwxFuncCheckMacAdrForQueue, _HwxTaviCheckMacAdrForQueue>(kEvery),
    Fill<&Table::HwxFuncSetMacAddress, _HwxTaviSetMacAddress>(kEvery),
    Fill<&Table::HwxFuncGetNumberOfRarEntries, _HwxTaviGetNumberOfRarEntries>(kEvery),
    Fill<&Table::HwxFuncReadAdapterMacAddress, _HwxTaviReadAdapterMacAddress>(kEvery),
    Fill<&Table::HwxFuncUpdatePacketContextInfo, _HwxTaviUpdatePacketContextInfo>(kEvery),
    Fill<&Table::HwxFuncSetHwMacAddressPacketClassification,
         _HwxTaviSetHwMacAddressPacketClassification>(Type(52)),
    Fill<&Table::HwxFuncSetHwMacAddressPacketClassification,
         _HwxTaviSetHwMacAddressPacketClassification>(Types(60, kHighest)),
    Fill<&Table::HwxFuncGetNoOfQpartPoolsSupported, _HwxTaviGetNoOfQpartPoolsSupported>(
        Types(52, kHighest)),
    Fill<&Table::HwxFuncGetFilterCount, _HwxTaviGetFilterCount>(Type(62)),
    Fill<&Table::HwxFuncGetFilterCount, _HwxTaviGetFilterCount>(Types(64, kHighest)),
    Fill<&Table::HwxFuncGetRssHwSpecs, _HwxTaviGetRssHwSpecs>(Types(64, kHighest)),
    Fill<&Table::HwxFuncGetQueueFromRDTable, _HwxTaviGetQueueFromRDTable>(Types(64, kHighest)),
    // No narrower register access, no write progress.
    Empty<&Table::HwxFuncReadMacRegister16>(kEvery),
    Empty<&Table::HwxFuncReadMacRegister8>(kEvery),
    Empty<&Table::HwxFuncWriteMacRegister16>(kEvery),
    Empty<&Table::HwxFuncWriteMacRegister8>(kEvery),
    Empty<&Table::HwxFuncGetFlashWritePercentage>(kEvery),

    // The register path: the configuration-space window where the type has
    // one (elsewhere the memory path stays and nothing says the window
    // works), or the I/O BAR.
    Fill<&Table::HwxFuncReadMacRegister32, _HwxGenericReadMacRegister32Pci>(kWindowVnq),
    Fill<&Table::HwxFuncWriteMacRegister32, _HwxGenericWriteMacRegister32Pci>(kWindowVnq),
    Fill<&Table::HwxFuncIsPciCsrSupported, _HwxTaviIsPciCsrSupported>(kWindowVnq),
    Fill<&Table::HwxFuncReadMacRegister32, _HwxGenericReadMacRegister32Pci>(kWindowWks),
    Fill<&Table::HwxFuncWriteMacRegister32, _HwxGenericWriteMacRegister32Pci>(kWindowWks),
    Fill<&Table::HwxFuncIsPciCsrSupported, _HwxTaviIsPciCsrSupported>(kWindowWks),
    Fill<&Table::HwxFuncReadMacRegister32, _HwxGenericReadMacRegister32Pci>(kWindowServer),
    Fill<&Table::HwxFuncWriteMacRegister32, _HwxGenericWriteMacRegister32Pci>(kWindowServer),
    Fill<&Table::HwxFuncIsPciCsrSupported, _HwxTaviIsPciCsrSupported>(kWindowServer),
    Fill<&Table::HwxFuncReadMacRegister32, _HwxTaviReadMacRegisterIo32>(kPortIo),
    Fill<&Table::HwxFuncWriteMacRegister32, _HwxTaviWriteMacRegisterIo32>(kPortIo),

    // By type: the flash chip's name on every type with flash information,
    // the VF counts and SR-IOV of T122, the single-port image checksum,
    // programming mode and combined images, and their OTP version nowhere
    // else.
    Empty<&Table::HwxFuncGetFlashChipIdString>(Types(kLowest, 68)),
    Fill<&Table::HwxFuncGetVfDeviceCount, _HwxTaviGetVfDeviceCount>(Type(62)),
    Fill<&Table::HwxFuncGetNumOfSupportedVfs, _HwxTaviGetNumOfSupportedVfs>(Type(62)),
    Fill<&Table::HwxFuncEnableVirtualDevices, _HwxTaviEnableVirtualDevices>(Type(62)),
    Fill<&Table::HwxFuncScanForEnabledVirtualDevices, _HwxTaviScanForEnabledVirtualDevices>(
        Type(62)),
    Empty<&Table::HwxFuncUpdateChecksumInImage>(Types(kLowest, 67)),
    Fill<&Table::HwxFuncUpdateChecksumInImage, _HwxTaviUpdateChecksumInImage>(Types(68, 69)),
    Fill<&Table::HwxFuncGetFlashProgrammingMode, _HwxT126GetFlashProgrammingMode>(Types(68, 69)),
    Fill<&Table::HwxFuncGetModuleFromComboImage, _HwxT126GetModuleFromComboImage>(Types(68, 69)),
    Empty<&Table::HwxFuncGetOtpVersion>(Types(kLowest, 67)),

    // By type: image buffers below the per-port sections, the chipset
    // workarounds, MSI and MSI-X, the T125's mPHY and the EEE slots it and
    // the single-port parts lack.
    Fill<&Table::HwxFuncWriteEepromImageToBuffer, _HwxGenericWriteEepromImageToBuffer>(
        Types(kLowest, 63)),
    Fill<&Table::HwxFuncConfigureJumboFrames, _HwxVnq7ConfigureJumboFrames>(Types(54, 55)),
    Fill<&Table::HwxFuncConfigureJumboFrames, _HwxVnq7ConfigureJumboFrames>(Type(57)),
    Fill<&Table::_HwxFuncConfigureEcc, _HwxVnqConfigureEcc>(Types(55, kHighest)),
    Fill<&Table::HwxFuncGetMsiCapabilities, _HwxGenericGetMsiCapabilities>(Types(20, kHighest)),
    Fill<&Table::HwxFuncGetMsiXCapabilities, _HwxGenericGetMsiXCapabilities>(Type(31)),
    Fill<&Table::HwxFuncGetMsiXCapabilities, _HwxGenericGetMsiXCapabilities>(
        Types(60, kHighest)),
    Fill<&Table::HwxFuncReadMphyRegister32, _HwxTaviReadMphyRegister32>(Type(67)),
    Fill<&Table::HwxFuncWriteMphyRegister32, _HwxTaviWriteMphyRegister32>(Type(67)),
    Fill<&Table::HwxFuncSetMphyGbeMode, _HwxTaviSetMphyGbeMode>(Type(67)),
    Fill<&Table::HwxFuncSetMphyTolvarMode, _HwxTaviSetMphyTolvarMode>(Type(67)),
    Fill<&Table::HwxFuncSetMphyLoopbackInTolvarMode, _HwxTaviSetMphyLoopbackInTolvarMode>(Type(67)),
    Empty<&Table::HwxFuncReadMphyRegister32>(Types(kLowest, 66)),
    Empty<&Table::HwxFuncWriteMphyRegister32>(Types(kLowest, 66)),
    Empty<&Table::HwxFuncSetMphyGbeMode>(Types(kLowest, 66)),
    Empty<&Table::HwxFuncSetMphyTolvarMode>(Types(kLowest, 66)),
    Empty<&Table::HwxFuncSetMphyLoopbackInTolvarMode>(Types(kLowest, 66)),
    Empty<&Table::HwxFuncReadMphyRegister32>(Types(68, kHighest)),
    Empty<&Table::HwxFuncWriteMphyRegister32>(Types(68, kHighest)),
    Empty<&Table::HwxFuncSetMphyGbeMode>(Types(68, kHighest)),
    Empty<&Table::HwxFuncSetMphyTolvarMode>(Types(68, kHighest)),
    Empty<&Table::HwxFuncSetMphyLoopbackInTolvarMode>(Types(68, kHighest)),
    Empty<&Table::HwxFuncSetEeeParameter>(Type(67)),
    Empty<&Table::HwxFuncGetEeeParameter>(Type(67)),
    Empty<&Table::HwxFuncSetEeeParametersDefaults>(Type(67)),
    Empty<&Table::HwxFuncGetEeeStatus>(Type(65)),
    Empty<&Table::HwxFuncGetEeeStatus>(Types(68, 69)),

    // The single-port parts' OTP, its units and the core's generic routines
    // over them, only when the flags ask for OTP.
    Fill<&Table::HwxFuncInitializeOtp, _HwxT126InitializeOtp>(kOtp),
    Fill<&Table::HwxFuncIsOtpAvailable, _HwxT126IsOtpAvailable>(kOtp),
    Fill<&Table::HwxFuncReadOtp32, _HwxT126ReadOtp32>(kOtp),
    Fill<&Table::HwxFuncWriteOtp32, _HwxT126WriteOtp32>(kOtp),
    Fill<&Table::HwxFuncGetOtpLockBit, _HwxT126GetOtpLockBit>(kOtp),
    Fill<&Table::HwxFuncSetOtpLockBit, _HwxT126SetOtpLockBit>(kOtp),
    Fill<&Table::HwxFuncGetOtpProtectionStatus, _HwxT126GetOtpProtectionStatus>(kOtp),
    Fill<&Table::HwxFuncGetOtpSize, _HwxGetOtpSize>(kOtp),
    Fill<&Table::HwxFuncReadOtp, _HwxReadOtp>(kOtp),
    Fill<&Table::HwxFuncWriteOtp, _HwxWriteOtp>(kOtp),
    Fill<&Table::HwxFuncGetAvailableOtpSize, _HwxGetAvailableOtpSize>(kOtp),

    // The flash's identity, sizes and window, and EECD's write-enable field.
    Fill<&Table::HwxFuncGetFlashChipId, _HwxTaviGetFlashChipId>(Types(kLowest, 68)),
    Fill<&Table::HwxFuncGetFlashSize, _HwxTaviGetFlashSize>(Types(kLowest, 68)),
    Fill<&Table::HwxFuncGetFlashInfoStructure, _HwxTaviGetFlashInfoStructure>(Types(kLowest, 68)),
    Fill<&Table::HwxFuncGetFlashAddress, _HwxTaviGetFlashAddress>(kEvery),
    Fill<&Table::HwxFuncGetEepromFlashSize, _HwxTaviGetEepromFlashSize>(kEvery),
    Fill<&Table::HwxFuncFlashWriteEnable, _HwxTaviEnableFlashWrites>(kEvery),
    Fill<&Table::HwxFuncFlashWriteDisable, _HwxTaviDisableFlashWrites>(kEvery),
    Fill<&Table::HwxFuncGetFlashVerifyStartOffset, _HwxTaviGetFlashVerifyStartOffset>(kEvery),

    // Flash words through the memory window; T130 writes its flash bit by
    // bit; driverless without a user-space mapping the serial lines carry
    // both ways, unless the OS driver's channel is open.
    Fill<&Table::HwxFuncWriteFlash8, HwxMemWriteFlash8>(kEvery),
    Fill<&Table::HwxFuncWriteFlash16, HwxMemWriteFlash16>(kEvery),
    Fill<&Table::HwxFuncWriteFlash32, HwxMemWriteFlash32>(kEvery),
    Fill<&Table::HwxFuncReadFlash8, _HwxTaviReadFlashIo8>(kFlashPorts),
    Fill<&Table::HwxFuncReadFlash16, _HwxTaviReadFlashIo16>(kFlashPorts),
    Fill<&Table::HwxFuncReadFlash32, _HwxTaviReadFlashIo32>(kFlashPorts),
    Fill<&Table::HwxFuncWriteFlash8, _HwxTaviWriteFlashIo8>(kFlashPorts),
    Fill<&Table::HwxFuncWriteFlash16, _HwxTaviWriteFlashIo16>(kFlashPorts),
    Fill<&Table::HwxFuncWriteFlash32, _HwxTaviWriteFlashIo32>(kFlashPorts),
    Fill<&Table::HwxFuncReadFlash8, _HwxJsh4ReadFlash8>(kChipset),
    Fill<&Table::HwxFuncReadFlash16, _HwxJsh4ReadFlash16>(kChipset),
    Fill<&Table::HwxFuncReadFlash32, _HwxJsh4ReadFlash32>(kChipset),
    Fill<&Table::HwxFuncWriteFlash8, _HwxJsh4WriteFlash8>(kChipset),
    Fill<&Table::HwxFuncWriteFlash16, _HwxJsh4WriteFlash16>(kChipset),
    Fill<&Table::HwxFuncWriteFlash32, _HwxJsh4WriteFlash32>(kChipset),
    Fill<&Table::HwxFuncWriteFlash8, Lines<HwxSerialWriteFlash8, UINT32, UINT8>>(Type(40)),
    Fill<&Table::HwxFuncWriteFlash16, Lines<HwxSerialWriteFlash16, UINT32, UINT16>>(Type(40)),
    Fill<&Table::HwxFuncWriteFlash32, Lines<HwxSerialWriteFlash32, UINT32, UINT32>>(Type(40)),
    Fill<&Table::HwxFuncReadFlash8, Lines<HwxSerialReadFlash8, UINT32, UINT8*>>(kSerialFlash),
    Fill<&Table::HwxFuncReadFlash16, Lines<HwxSerialReadFlash16, UINT32, UINT16*>>(kSerialFlash),
    Fill<&Table::HwxFuncReadFlash32, Lines<HwxSerialReadFlash32, UINT32, UINT32*>>(kSerialFlash),
    Fill<&Table::HwxFuncWriteFlash8, Lines<HwxSerialWriteFlash8, UINT32, UINT8>>(kSerialFlash),
    Fill<&Table::HwxFuncWriteFlash16, Lines<HwxSerialWriteFlash16, UINT32, UINT16>>(kSerialFlash),
    Fill<&Table::HwxFuncWriteFlash32, Lines<HwxSerialWriteFlash32, UINT32, UINT32>>(kSerialFlash),
    Fill<&Table::HwxFuncReadFlash8, HwxMemReadFlash8>(kDriverChannel),
    Fill<&Table::HwxFuncReadFlash16, HwxMemReadFlash16>(kDriverChannel),
    Fill<&Table::HwxFuncReadFlash32, HwxMemReadFlash32>(kDriverChannel),
    Fill<&Table::HwxFuncWriteFlash8, HwxMemWriteFlash8>(kDriverChannel),
    Fill<&Table::HwxFuncWriteFlash16, HwxMemWriteFlash16>(kDriverChannel),
    Fill<&Table::HwxFuncWriteFlash32, HwxMemWriteFlash32>(kDriverChannel),

    // Erases and whole images: the core's generic routines on the PCI parts,
    // its serial-command erases on the later ones; every type verifies with
    // the core.
    Fill<&Table::HwxFuncEraseFlashImage, HwxGenericEraseFlashImage>(Types(1, 6)),
    Fill<&Table::HwxFuncEraseFlashImage, HwxGenericEraseFlashImage>(Type(8)),
    Fill<&Table::HwxFuncEraseFlashRegion, _HwxGenericEraseFlashRegion>(Types(1, 6)),
    Fill<&Table::HwxFuncEraseFlashRegion, _HwxGenericEraseFlashRegion>(Type(8)),
    Fill<&Table::HwxFuncEraseFlashImage, Lines<_HwxSerialEraseFlashImage>>(Type(7)),
    Fill<&Table::HwxFuncEraseFlashImage, Lines<_HwxSerialEraseFlashImage>>(Types(11, 20)),
    Fill<&Table::HwxFuncEraseFlashImage, Lines<_HwxSerialEraseFlashImage>>(Type(40)),
    Fill<&Table::HwxFuncEraseFlashImage, _HwxTaviBorunEraseFlashImage>(Type(30)),
    Fill<&Table::HwxFuncEraseFlashImage, _HwxTaviSedgrimEraseFlashImage>(Type(31)),
    Fill<&Table::HwxFuncEraseFlashImage, _HwxJsh4EraseFlashImage>(kChipset),
    Fill<&Table::HwxFuncEraseFlashImage, _HwxTaviRegisterSetEraseFlashImage>(Types(60, 65)),
    Fill<&Table::HwxFuncEraseFlashImage, _HwxTaviRegisterSetEraseFlashImage>(Type(68)),
    Fill<&Table::HwxFuncEraseFlashRegion, Lines<_HwxSerialEraseFlashRegion, UINT32, UINT32>>(
        Type(7)),
    Fill<&Table::HwxFuncEraseFlashRegion, Lines<_HwxSerialEraseFlashRegion, UINT32, UINT32>>(
        Types(11, 31)),
    Fill<&Table::HwxFuncEraseFlashRegion, Lines<_HwxSerialEraseFlashRegion, UINT32, UINT32>>(
        Type(40)),
    Fill<&Table::HwxFuncEraseFlashRegion, _HwxJsh4EraseFlashRegion>(kChipset),
    Fill<&Table::HwxFuncEraseFlashRegion, Lines<_HwxSerialEraseFlashRegion, UINT32, UINT32>>(
        Types(60, 65)),
    Fill<&Table::HwxFuncEraseFlashRegion, Lines<_HwxSerialEraseFlashRegion, UINT32, UINT32>>(
        Type(68)),
    Fill<&Table::HwxFuncWriteFlashImage, HwxGenericWriteFlashImage>(Types(1, 30)),
    Fill<&Table::HwxFuncWriteFlashImage, _HwxTaviSedgrimWriteFlashImage>(Type(31)),
    Fill<&Table::HwxFuncWriteFlashImage, HwxGenericWriteFlashImage>(Types(40, 65)),
    Fill<&Table::HwxFuncWriteFlashImage, HwxGenericWriteFlashImage>(Type(68)),

    // Ports without flash lose every flash slot and copy a written OTP into
    // their shadow RAM; the single-port parts also lose their NVM version.
    Empty<&Table::HwxFuncReadFlash8>(kFlashless),
    Empty<&Table::HwxFuncReadFlash16>(kFlashless),
    Empty<&Table::HwxFuncReadFlash32>(kFlashless),
    Empty<&Table::HwxFuncWriteFlash8>(kFlashless),
    Empty<&Table::HwxFuncWriteFlash16>(kFlashless),
    Empty<&Table::HwxFuncWriteFlash32>(kFlashless),
    Empty<&Table::HwxFuncEraseFlashImage>(kFlashless),
    Empty<&Table::HwxFuncEraseFlashRegion>(kFlashless),
    Empty<&Table::HwxFuncWriteFlashRegion>(kFlashless),
    Empty<&Table::HwxFuncFlashWriteEnable>(kFlashless),
    Empty<&Table::HwxFuncFlashWriteDisable>(kFlashless),
    Empty<&Table::HwxFuncIsFlashModuleSupported>(kFlashless),
    Empty<&Table::HwxFuncIsFlashModuleSigned>(kFlashless),
    Empty<&Table::HwxFuncGetFlashModuleSize>(kFlashless),
    Empty<&Table::HwxFuncReadFlashModule>(kFlashless),
    Empty<&Table::HwxFuncUpdateFlashModule>(kFlashless),
    Empty<&Table::HwxFuncWriteFlashImage>(kFlashless),
    Empty<&Table::HwxFuncWriteSharedFlashImageEx>(kFlashless),
    Empty<&Table::HwxFuncVerifyFlash>(kFlashless),
    Fill<&Table::HwxFuncWriteOtpToShadowRam, _HwxT126WriteOtpToShadowRam>(kFlashless),
    Empty<&Table::HwxFuncGetEepromVersion>(kFlashlessSinglePort),

    // A virtual-function device ID is reset by its physical function.
    Fill<&Table::HwxFuncResetAdapter, _HwxTaviVfResetAdapter>(Having(TAVI_FILL_VIRTUAL_FUNCTION)),
};

#undef OLDER_TIMESYNC_ROWS
#undef TIMESYNC_ROWS

// The register path of flags bits 2:1; 0 and 6 name none.
UINT32 RegisterPathFact(UINT32 flags) {
  // Both bits are masked out together, so each case compares against the whole pair: a case
  // matches only when its own bit is set and the other is clear. Flags with both bits set give 6,
  // match neither case and fall to the default. Other flag bits are removed by the mask and cannot
  // disturb the choice.
  switch (flags & (HWX_TAVI_INIT_FLAG_CSR_WINDOW | HWX_TAVI_INIT_FLAG_PORT_IO)) {
    case HWX_TAVI_INIT_FLAG_CSR_WINDOW:
      // This is a request, not a promise. On a type outside the three window conditions, such as
      // 60, no row asks for the fact and the memory routines stay.
      return TAVI_FILL_CSR_WINDOW;
    case HWX_TAVI_INIT_FLAG_PORT_IO:
      // Since one call returns at most one path, the window rows and the I/O rows never both apply
      // to facts made here, and their order relative to each other does not matter.
      return TAVI_FILL_PORT_IO;
    default:
      // With neither fact, the register slots keep _HwxTaviReadMacRegister32 and
      // _HwxTaviWriteMacRegister32 from the kEvery rows. Contradictory flags therefore end on the
      // memory path without an error.
      return 0;
  }
}

// Decides the flash path separately from the register path: a caller can have registers in memory
// and flash words through the ports, or the other way round.
bool FlashThroughPorts(const HWX_ADAPTER_STRUCTURE* adapter, UINT32 flags) {
  // Either reason is enough. The flag works on any type, while a T105 in PCI-X mode gets the ports
  // without being asked. HwxMacType and IsPciXMode must therefore be settled before the facts are
  // collected; a T105 whose bus mode is not yet known would keep its flash writes on the memory
  // window.
  return (flags & HWX_TAVI_INIT_FLAG_FLASH_PORT_IO) != 0 ||
         (adapter->HwxMacType == HWX_MAC_TYPE_TAVI_T105 && adapter->IsPciXMode);
}

// Answers per port, not just per type, since one of the types can come with or without flash. The
// adapter is not const here because the programming-mode query takes it that way.
bool Flashless(HWX_ADAPTER_STRUCTURE* adapter) {
  // The type is examined first so that only T126 pays for the query; the other types are settled
  // from the number alone.
  switch (adapter->HwxMacType) {
    // T125 and T127 count as flashless in all cases, so the facts never depend on a probe for them
    // and the flashless rows always apply.
    case HWX_MAC_TYPE_TAVI_T125:
    case HWX_MAC_TYPE_TAVI_T127:
      return true;
    // T126 is the type that has to be asked. The answer is taken when the facts are collected, so
    // a change of mode afterwards does not alter facts already returned.
    case HWX_MAC_TYPE_TAVI_T126:
      // Only HWX_NO_FLASH_DETECTED counts as no flash. Every other value leaves the flash slots
      // filled, so a new mode added to the enumeration is treated as having flash until it is
      // named here.
      return hwxdev::HwxGetFlashProgrammingMode(adapter) == HWX_NO_FLASH_DETECTED;
    default:
      // For the remaining types the table assumes flash and keeps their slots, even if no chip is
      // fitted. Finding that out is left to the routines in the slots.
      return false;
  }
}

}  // namespace

// Turns the caller's flags and the adapter's state into the bit mask that the row conditions test.
// The adapter must be non-null and already have its MAC type, bus mode, device ID and driver
// descriptor, as all four are read here. Each test adds its bit independently, whether or not any
// row for this type uses it: a type 13 adapter can carry the OTP fact with no effect, because the
// OTP rows stop at 68 and 69.
UINT32 _HwxTaviFillFacts(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Flags) {
  // The first value is 0 or a single register-path bit. The steps below only add bits with OR, so
  // none can cancel the path chosen here, and apart from the cost of the queries their order is
  // free.
  UINT32 facts = RegisterPathFact(Flags);
  if (FlashThroughPorts(Adapter, Flags)) facts |= TAVI_FILL_FLASH_PORT_IO;
  // The flag enables the OTP slots, and only on types 68 and 69. The rows for NVM words do not
  // look at it; they apply to every type regardless.
  if (Flags & HWX_TAVI_INIT_FLAG_NVM) facts |= TAVI_FILL_OTP;
  // Both parts are needed: a driverless run that can map memory reaches the flash window directly
  // and has no use for the slow serial lines. The mapping question is asked only in driverless
  // mode, because the && stops at the first false part.
  if (hwxdev::HwxIsDriverlessMode() && !HwxCanMapMemoryToUserSpace()) facts |= TAVI_FILL_SERIAL_FLASH;
  // Zero is a valid descriptor, so the test is >= 0 and a negative number means that no channel is
  // open. The field must be set to a negative value beforehand when there is none, as a
  // zero-filled structure would read as an open channel. In this table the bit matters only
  // together with the serial-flash fact, through kDriverChannel.
  if (Adapter->BaseDriverFileDescriptor >= 0) facts |= TAVI_FILL_BASE_DRIVER;
  // For a T126 this line can reach the programming-mode query, so collecting the facts is not a
  // pure calculation on that type. Calling the function again repeats the query.
  if (Flashless(Adapter)) facts |= TAVI_FILL_FLASHLESS;
  // A virtual function is recognised by its PCI device ID and not by its MAC type, which is why
  // the row for it uses Having. That row is the table's last and replaces the reset routine
  // whatever the type is.
  if (_HwxTaviIsVirtualFunction(Adapter->VendorInfo.Device)) facts |= TAVI_FILL_VIRTUAL_FUNCTION;
  // The mask goes back to the caller and is not stored on the adapter here. To keep one table
  // consistent, pass this same value to all its rows and to _HwxTaviFillUsesCsrWindow, rather than
  // collecting the facts again in between.
  return facts;
}

// The span points at the constant array, so it stays valid for the life of the program and nothing
// has to be freed. It carries the length, so rows can be added without changing a count elsewhere.
// The caller must apply the rows from first to last, since sorting or walking them backwards would
// let general rows overwrite the exceptions.
std::span<const HwxFillRow> _HwxTaviFillRows() { return kRows; }

// Tells in advance whether the table will route this type's registers through configuration space,
// without filling a table. It tests the same condition objects that the rows use, so a changed
// range takes effect in both places at once.
bool _HwxTaviFillUsesCsrWindow(HWX_MAC_TYPE Type, UINT32 Facts) {
  // With the window fact, type 55 passes the first test. Type 56 fails all three, as the ranges
  // are 54 to 55, 57 alone, and 64 upwards. Without the fact each test fails for any type. A mask
  // holding both the window and the port fact would give true here although the later port rows
  // win; _HwxTaviFillFacts never builds one.
  return _HwxFillRowApplies(kWindowVnq, Type, Facts) ||
         _HwxFillRowApplies(kWindowWks, Type, Facts) ||
         _HwxFillRowApplies(kWindowServer, Type, Facts);
}

// Gives the same offset, 0, for every controller, and so takes no adapter handle and reads no
// hardware. The pointer is written without a test and must be valid.
HWX_STATUS _HwxTaviGetOriginalReltagIdOffset(UINT32* ReltagIdOffset) {
  *ReltagIdOffset = 0;
  // The result is fixed, so success says only that the offset was stored, and nothing about
  // whether the NVM holds a tag there.
  return HWX_STATUS_SUCCESS;
}
