// The 40G family's dispatch-table filler against the family's whole list of
// slots: every slot some path fills is a row with its condition and either
// the function that fills it (FILLED) or the tracker issue that brings the
// function (PENDING: the slot stays empty until then); the slots no path
// fills are listed and checked empty. Each case fills a fresh record and
// every one of the 353 slots is compared with what the rows give, applied in
// order, a later row that holds replacing an earlier one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device_priv_i.h"
#include "devicegen_i.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmactypes.h"
#include "hwxflash.h"
#include "hwxphyflash.h"
#include "linux/library/linuxlibraryos_i.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_eeprom_i.h"
#include "module5/dalv_fho_i.h"
#include "module5/dalv_flash_driver_i.h"
#include "module5/dalv_flash_grz_i.h"
#include "module5/dalv_flash_i.h"
#include "module5/dalv_i.h"
#include "module5/dalv_link_i.h"
#include "module5/dalv_loopback_i.h"
#include "module5/dalv_nvmconfig_i.h"
#include "module5/dalv_offload_i.h"
#include "module5/dalv_phy_i.h"
#include "module5/dalv_txrx_i.h"
#include "module5/dalv_vf.h"
#include "txpool_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;
using PrivateTable = HWX_NDI_PRIVATE_FUNCTION_TABLE;
// Slots are counted by dividing the record's size by a pointer's size, which holds as long as the
// table consists of pointer-sized function pointers without padding. The list test ties the result
// to the rows: 226 filled slots and 127 empty ones make 353.
constexpr size_t kSlots = sizeof(Table) / sizeof(void*);
// The private table is counted in the same way; 26 filled and 2 empty slots make 28.
constexpr size_t kPrivateSlots = sizeof(PrivateTable) / sizeof(void*);

// The row macros pass the slot's own type as the template argument, so a function whose signature
// does not fit its slot stops the build. After that the type is dropped, because rows of many
// signatures have to sit in one array and compare with raw slot contents.
template <typename Slot>
const void* Address(Slot function) {
  return reinterpret_cast<const void*>(function);
}

// Reads a slot by index, whatever its function type. The index is not checked, so callers must
// keep it below kSlots or kPrivateSlots, according to the table they pass. With 8-byte pointers,
// slot 3 is bytes 24 to 31 of the record.
template <typename Record>
const void* SlotAt(const Record& table, size_t slot) {
  const void* value = nullptr;
  // The bytes are copied because reading a function pointer member through a pointer to another
  // type would break the language's aliasing rules.
  std::memcpy(&value, reinterpret_cast<const char*>(&table) + slot * sizeof(void*), sizeof value);
  return value;
}

// When a row applies.
enum class When {
  // Conditions are not exclusive. One case can meet several of them, and then the order of the
  // rows in kRows decides which function a slot ends with. Holds() gives each condition its exact
  // meaning.
  kEvery,
  kConfigSpace,    // access flag 0x2
  kAdminQueue,     // init flags set, not driverless
  kOsDriverRoute,  // driverless with the OS driver's channel open
  kCopperPhy,      // the external copper PHY boards
  kPhyEeprom,      // the board with its PHY's EEPROM on I2C
  k25GPhy,         // the 25G external PHY boards
  kSecondChip,
  kNvm,  // init flag 0x20000000
  // The NVM flag together with a blank NVM. Debug mode plays no part here, unlike in the direct
  // flash conditions below.
  kNvmBlank,
  // The NVM flag with an NVM that is not blank, so whenever the flag is set exactly one of this
  // condition and the previous one holds.
  kNvmProtected,
  // Comes on top of the blank or protected condition and does not replace it: slots without a row
  // for this route keep the function those rows gave.
  kNvmOsDriverRoute,
  kFlash,                  // init flag 0x40000000
  kFlashDirectSecondChip,  // blank NVM or debug mode, the second chip
  kFlashDirectFirstChip,   // blank NVM or debug mode, another MAC type
  // Excludes a blank NVM but not debug mode, so in debug mode with a programmed NVM both the
  // direct and the protected flash rows apply.
  kFlashProtected,
  kFlashOsDriverRoute,
};

// One possible fill of one main-table slot. Exactly one of Function and Pending is set, which the
// list test checks. Several rows may name the same slot under different conditions; Name only
// labels failures and takes no part in the comparison.
struct Row {
  When Condition;
  size_t Slot;
  const char* Name;
  const void* Function;  // null: pending
  const char* Pending;   // the function a later issue brings
  int Issue;
};

// Turns a member's byte offset into the index that SlotAt() reads. A misspelled or removed member
// stops the build, so the list cannot silently name a slot the table lacks.
#define SLOT(Name) (offsetof(Table, HwxFunc##Name) / sizeof(void*))
// The condition is pasted after "When::k", which is why a row can say 25GPhy: alone it is no valid
// identifier, but pasted it becomes k25GPhy. The slot's declared type is handed to Address(), so
// the compiler checks each function against its slot.
#define FILLED(when, Name, function)                                                              \
  Row {                                                                                           \
    When::k##when, SLOT(Name), #Name, Address<decltype(Table::HwxFunc##Name)>(function), nullptr, \
        0                                                                                         \
  }
// A pending row has a null Function, so Expected() passes over it and the slot must keep what
// earlier rows gave. For the 25G board ResetPhy is therefore expected empty, while
// AcquirePhyFlashOwnership is expected to keep the function of its Every row. When the function
// arrives, the row becomes a FILLED one in the same place.
#define PENDING(when, Name, function, issue) \
  Row { When::k##when, SLOT(Name), #Name, nullptr, function, issue }

// Order matters: for each case the last filled row that holds wins its slot, so general rows stand
// before the special ones that override them. GetFlashSize, for example, has a row for the flash
// flag, then one for direct access on the second chip, then one for the OS driver's route. Moving
// a row can change what is expected even though the set of rows stays the same.
const Row kRows[] = {
    FILLED(Every, InitializeAdapterFunctions, _HwxDalvInitAdapterFunctions),
    FILLED(Every, InitializeAdapter, _HwxDalvInitializeAdapter),
    FILLED(Every, ReleaseAdapter, _HwxDalvReleaseAdapter),
    FILLED(Every, StartAdapter, _HwxDalvStartAdapter),
    FILLED(Every, StopAdapter, _HwxDalvStopAdapter),
    FILLED(Every, ResetAdapter, _HwxDalvResetAdapter),
    FILLED(Every, ToggleAdapterLed, _HwxDalvToggleAdapterLed),
    FILLED(Every, BlinkAdapterLeds, _HwxDalvBlinkAdapterLeds),
    FILLED(Every, BlinkAdapterLed, _HwxDalvBlinkAdapterLeds),
    FILLED(Every, GetAdapterFamily, _HwxDalvGetAdapterFamily),
    FILLED(Every, GetRegisterSetAddress, _HwxDalvGetRegisterSetAddress),
    FILLED(Every, ReadMacRegister32, _HwxDalvReadMacRegister32),
    FILLED(Every, WriteMacRegister32, _HwxDalvWriteMacRegister32),
    FILLED(Every, GetFirmwareStatus, _HwxDalvGetFirmwareStatus),
    FILLED(Every, GetFirmwareVersion, _HwxDalvGetFirmwareVersion),
    FILLED(Every, GetMsixMemorySize, _HwxDalvGetMsixMemorySize),
    FILLED(Every, ReadMsixMemory32, _HwxGenericReadMsixMemory32),
    FILLED(Every, WriteMsixMemory32, _HwxGenericWriteMsixMemory32),
    FILLED(Every, GetQueueFromRDTable, _HwxDalvGetQueueFromRDTable),
    FILLED(Every, GetLanPort, _HwxDalvGetLanPort),
    FILLED(Every, ValidateImageForUpdate, _HwxDalvValidateImageForUpdate),
    FILLED(Every, WriteFlashStatusRegister, _HwxSerialFlashWriteStatusRegister),
    FILLED(ConfigSpace, ReadMacRegister32, _HwxGenericReadMacRegister32Pci),
    FILLED(ConfigSpace, WriteMacRegister32, _HwxGenericWriteMacRegister32Pci),
    FILLED(ConfigSpace, IsPciCsrSupported, _HwxDalvIsPciCsrSupported),
    FILLED(AdminQueue, HwxInitializeAdminQ, _HwxDalvInitializeAdminQ),
    FILLED(AdminQueue, HwxShutdownAdminQ, _HwxDalvShutdownAdminQ),
    FILLED(AdminQueue, HwxSendAdminQCmd, _HwxDalvSendAdminQCmd),
    FILLED(AdminQueue, HwxClearSendAdminQ, _HwxDalvClearSendAdminQ),
    FILLED(AdminQueue, HwxReceiveAdminQCmd, _HwxDalvReceiveAdminQCmd),
    FILLED(AdminQueue, AddUdpTunnel, _HwxDalvAddUdpTunnel),
    FILLED(AdminQueue, DelUdpTunnel, _HwxDalvDelUdpTunnel),
    FILLED(AdminQueue, RunOemPostUpdate, _HwxDalvRunOemPostUpdate),
    FILLED(AdminQueue, WriteNvmFeatureConfig, _HwxDalvWriteNvmFeatureConfig),
    FILLED(AdminQueue, ReadNvmFeatureConfig, _HwxDalvReadNvmFeatureConfig),
    FILLED(AdminQueue, WriteNvmImmediateFields, _HwxDalvWriteNvmImmediateFields),
    FILLED(AdminQueue, ReadNvmImmediateFields, _HwxDalvReadNvmImmediateFields),
    FILLED(OsDriverRoute, WriteNvmFeatureConfig, _HwxDalvBaseDriverWriteNvmFeatureConfig),
    FILLED(OsDriverRoute, ReadNvmFeatureConfig, _HwxDalvBaseDriverReadNvmFeatureConfig),
    FILLED(OsDriverRoute, WriteNvmImmediateFields, _HwxDalvBaseDriverWriteNvmImmediateFields),
    FILLED(OsDriverRoute, ReadNvmImmediateFields, _HwxDalvBaseDriverReadNvmImmediateFields),
    FILLED(OsDriverRoute, RunOemPostUpdate, _HwxDalvRunOemPostUpdate),
    FILLED(Every, ReadPhyRegister16, _HwxDalvReadPhyRegister16),
    FILLED(Every, WritePhyRegister16, _HwxDalvWritePhyRegister16),
    FILLED(Every, ReadPhyRegister16Ex, _HwxDalvReadPhyRegister16Ex),
    FILLED(Every, WritePhyRegister16Ex, _HwxDalvWritePhyRegister16Ex),
    FILLED(Every, GetPhyId, _HwxDalvGetPhyId),
    FILLED(Every, GetPhyAddress, _HwxDalvGetPhyAddress),
    FILLED(Every, SetPhyAddress, _HwxDalvSetPhyAddress),
    FILLED(Every, GetPhyFirmwareVersion, _HwxAquantiaGetExternalPhyFirmwareVersion),
    FILLED(Every, ReadI2CByte, _HwxDalvReadI2CByte),
    FILLED(Every, ReadI2CEeprom8, _HwxDalvReadI2CEeprom8),
    FILLED(Every, WriteI2CByte, _HwxDalvWriteI2CByte),
    FILLED(Every, WriteI2CEeprom8, _HwxDalvWriteI2CEeprom8),
    FILLED(Every, ReadI2CByteByMdioPort, _HwxDalvReadI2CByteByMdioPort),
    FILLED(Every, ReadI2CCombined, _HwxDalvReadI2CCombined),
    FILLED(Every, WriteI2CCombined, _HwxDalvWriteI2CCombined),
    FILLED(Every, GetSfpType, _HwxDalvGetSfpType),
    FILLED(Every, AcquirePhyFlashOwnership, _HwxDalvAcquirePhyFlashOwnership),
    FILLED(Every, ReleasePhyFlashOwnership, _HwxDalvReleasePhyFlashOwnership),
    FILLED(CopperPhy, WritePhyFlash8, _HwxDalvWritePhyFlash8),
    FILLED(CopperPhy, WritePhyFlash16, _HwxWritePhyFlash16),
    FILLED(CopperPhy, WritePhyFlash32, _HwxWritePhyFlash32),
    FILLED(CopperPhy, WritePhyFlashImage, _HwxDalvWritePhyFlashImage),
    FILLED(CopperPhy, ReadPhyFlash8, _HwxDalvReadPhyFlash8),
    FILLED(CopperPhy, ReadPhyFlash16, _HwxReadPhyFlash16),
    FILLED(CopperPhy, ReadPhyFlash32, _HwxReadPhyFlash32),
    FILLED(CopperPhy, ReadPhyFlashImage, _HwxDalvReadPhyFlashImage),
    FILLED(CopperPhy, ErasePhyFlash, _HwxDalvErasePhyFlash),
    FILLED(CopperPhy, DetectPhyFlash, _HwxDalvDetectPhyFlash),
    FILLED(CopperPhy, AcquirePhyFlashOwnership, _HwxDalvAqantiaAcquirePhyFlashOwnership),
    FILLED(CopperPhy, ReleasePhyFlashOwnership, _HwxDalvAqantiaReleasePhyFlashOwnership),
    FILLED(CopperPhy, BlinkAdapterLeds, _HwxDalvBlinkAdapterExternalPhyLed),
    FILLED(CopperPhy, BlinkAdapterLed, _HwxDalvBlinkAdapterExternalPhyLed),
    FILLED(CopperPhy, ResetPhy, _HwxAquantiaDalvResetPhy),
    FILLED(PhyEeprom, WritePhyEeprom8, _HwxCortinaWritePhyEeprom8),
    FILLED(PhyEeprom, WritePhyEepromImage, _HwxCortinaWritePhyEepromImage),
    FILLED(PhyEeprom, ReadPhyEeprom8, _HwxCortinaReadPhyEeprom8),
    FILLED(PhyEeprom, ReadPhyEepromImage, _HwxCortinaReadPhyEepromImage),
    FILLED(PhyEeprom, ErasePhyEeprom, _HwxCortinaErasePhyEeprom),
    FILLED(PhyEeprom, DetectPhyEeprom, _HwxCortinaDetectI2CPhyEeprom),
    FILLED(PhyEeprom, GetPhyAddress, _HwxCortinaGetI2CPhyAddress),
    FILLED(PhyEeprom, GetPhyFirmwareVersion, _HwxCortinaGetPhyFirmwareVersion),
    FILLED(PhyEeprom, ReadPhyRegister16, _HwxCortinaReadI2CPhyRegister16),
    FILLED(PhyEeprom, WritePhyRegister16, _HwxCortinaWriteI2CPhyRegister16),
    FILLED(SecondChip, ReadSideBandOcfxRegister32, _HwxDalvReadSBOcfxRegister32),
    FILLED(SecondChip, WriteSideBandOcfxRegister32, _HwxDalvWriteSBOcfxRegister32),
    FILLED(Every, IsPhyIdNvmSupported, _HwxDalvIsPhyIdNvmSupported),
    FILLED(Every, WritePhyIdNvm8, _HwxDalvWritePhyIdNvm8),
    FILLED(Every, ReadPhyIdNvm8, _HwxDalvReadPhyIdNvm8),
    FILLED(Every, WritePhyIdNvmImage, _HwxDalvWritePhyIdNvmImage),
    FILLED(Every, ReadPhyIdNvmImage, _HwxDalvReadPhyIdNvmImage),
    FILLED(Nvm, GetEepromSize, _HwxDalvGetShadowRamSize),
    FILLED(Nvm, GetEepromVersion, _HwxDalvGetEepromVersion),
    FILLED(Nvm, IsEepromWordPointer, _HwxDalvIsShadowRamWordAPointer),
    FILLED(Nvm, ReadMacAddressFromEeprom, _HwxDalvReadMacAddressFromEeprom),
    FILLED(Nvm, WriteMacAddressToEeprom, _HwxDalvWriteMacAddressToEeprom),
    FILLED(Nvm, WriteEepromImage, _HwxDalvWriteShadowRamImage),
    FILLED(Nvm, WriteEepromImageToBuffer, _HwxDalvWriteShadowRamImageToBuffer),
    FILLED(Nvm, WriteEepromImageKeepConfig, _HwxDalvWriteShadowRamImageKeepConfig),
    FILLED(Nvm, WriteSharedEepromImage, _HwxDalvWriteSharedShadowRamImage),
    FILLED(Nvm, ReadReltagId, _HwxDalvReadReltagId),
    FILLED(Nvm, WriteReltagId, _HwxDalvWriteReltagId),
    FILLED(Nvm, ReadPartNumberString, _HwxDalvReadPartNumberString),
    FILLED(Nvm, WriteEeprom16, _HwxDalvWriteShadowRam16),
    FILLED(Nvm, ReadEeprom16, _HwxDalvReadShadowRam16),
    FILLED(Nvm, ReadEepromBuffer16, _HwxDalvReadShadowRamBuffer16),
    FILLED(Nvm, ValidateEepromChecksum, _HwxDalvVerifyShadowRamSwChecksum),
    FILLED(Nvm, CalculateEepromChecksum, _HwxDalvCalculateShadowRamSwChecksum),
    FILLED(Nvm, ReadMacAddressFromEepromByIndex, _HwxDalvReadMacAddressByIndex),
    FILLED(NvmBlank, WriteMacAddressToEepromByIndex, _HwxDalvBlankFlashWriteMacAddressByIndex),
    FILLED(NvmBlank, UpdateEepromChecksum, _HwxDalvBlankFlashUpdateChecksum),
    FILLED(NvmProtected, WriteMacAddressToEepromByIndex, _HwxDalvWriteMacAddressByIndex),
    FILLED(NvmProtected, UpdateEepromChecksum, _HwxDalvUpdateShadowRamSwChecksum),
    FILLED(NvmOsDriverRoute, ReadMacAddressFromEepromByIndex, _HwxDalvReadMacAddressByIndex),
    FILLED(NvmOsDriverRoute, CalculateEepromChecksum, _HwxDalvCalculateShadowRamSwChecksum),
    FILLED(NvmOsDriverRoute, WriteEeprom16, _HwxDalvBaseDriverWriteEeprom16),
    FILLED(NvmOsDriverRoute, ReadEeprom16, _HwxDalvBaseDriverReadEeprom16),
    FILLED(NvmOsDriverRoute, ReadEepromBuffer16, _HwxDalvBaseDriverReadEepromBuffer16),
    FILLED(NvmOsDriverRoute, UpdateEepromChecksum, _HwxDalvBaseDriverUpdateEepromChecksum),
    FILLED(NvmOsDriverRoute, WriteSharedEepromImage, _HwxDalvBaseDriverWriteSharedEepromImage),
    FILLED(NvmOsDriverRoute, VerifyNvm, _HwxDalvVerifyNvm),
    FILLED(NvmOsDriverRoute, VerifyNvmModule, _HwxGenericVerifyNvmModule),
    FILLED(NvmOsDriverRoute, ValidateEepromChecksum, _HwxDalvBaseDriverVerifyShadowRamSwChecksum),
    FILLED(Every, GetFlashProgrammingMode, _HwxDalvGetFlashProgrammingMode),
    FILLED(Flash, ReadFlash32, _HwxDalvReadFlash32),
    FILLED(Flash, ReadFlash16, _HwxDalvReadFlash16),
    FILLED(Flash, ReadFlash8, _HwxDalvReadFlash8),
    FILLED(Flash, ReadFlashImage, _HwxDalvReadFlashImage),
    FILLED(Flash, GetFlashSize, _HwxDalvGetFlashSize),
    FILLED(Flash, GetFlashChipId, _HwxDalvGetFlashChipId),
    FILLED(Flash, GetFlashInfoStructure, _HwxDalvGetFlashInfoStructure),
    FILLED(Flash, FlashWriteEnable, _HwxFlswFlashWriteEnable),
    FILLED(Flash, FlashWriteDisable, _HwxFlswFlashWriteDisable),
    FILLED(Flash, AcquireFlashOwnership, _HwxDalvAcquireFlashOwnership),
    FILLED(Flash, ReleaseFlashOwnership, _HwxDalvReleaseFlashOwnership),
    FILLED(Flash, VerifyFlash, _HwxVerifyFlash),
    FILLED(Flash, IsAnvmSupported, _HwxDalvIsAnvmSupported),
    FILLED(FlashDirectSecondChip, GetFlashSize, _HwxGrzGetFlashSize),
    FILLED(FlashDirectSecondChip, EraseFlashImage, _HwxGrzEraseFlashImage),
    FILLED(FlashDirectSecondChip, WriteFlashImage, _HwxGrzWriteFlashImage),
    FILLED(FlashDirectSecondChip, WriteFlashImageEx, _HwxGrzWriteFlashImageEx),
    FILLED(FlashDirectFirstChip, EraseFlashImage, _HwxDalvEraseFlashImage),
    FILLED(FlashDirectFirstChip, WriteFlashImage, _HwxDalvWriteFlashImage),
    FILLED(FlashDirectFirstChip, WriteFlashImageEx, _HwxDalvWriteFlashImageEx),
    FILLED(FlashDirectFirstChip, WriteSharedFlashImageEx, _HwxDalvWriteFlashImageEx),
    FILLED(FlashDirectFirstChip, WriteFlash32, _HwxDalvWriteFlash32),
    FILLED(FlashDirectFirstChip, WriteFlash16, _HwxDalvWriteFlash16),
    FILLED(FlashDirectFirstChip, WriteFlash8, _HwxDalvWriteFlash8),
    FILLED(FlashDirectFirstChip, EraseFlashRegion, _HwxSerialEraseFlashRegion),
    FILLED(FlashDirectFirstChip, WriteFlashRegion, HwxGenericWriteFlashRegion),
    FILLED(FlashDirectFirstChip, WriteFlashRegionEx, HwxGenericWriteFlashRegionEx),
    FILLED(FlashProtected, IsFlashModuleSupported, _HwxDalvIsFlashModuleSupported),
    FILLED(FlashProtected, IsFlashModuleSigned, _HwxDalvIsFlashModuleSigned),
    FILLED(FlashProtected, GetFlashModuleSize, _HwxDalvGetFlashModuleSize),
    FILLED(FlashProtected, GetFlashModuleSizeFromBuffer, _HwxDalvGetFlashModuleSizeFromBuffer),
    FILLED(FlashProtected, GetModuleFromComboImage, _HwxDalvGetModuleFromComboImage),
    FILLED(FlashProtected, GetFlashModulePointerOffset, _HwxDalvGetFlashModulePointerOffset),
    FILLED(FlashProtected, GetFlashModuleOffset, _HwxDalvGetFlashModuleOffset),
    FILLED(FlashProtected, ReadFlashModule, _HwxDalvReadFlashModule),
    FILLED(FlashProtected, UpdateFlashModule, _HwxDalvUpdateFlashModule),
    FILLED(FlashProtected, WriteSharedFlashImageEx, _HwxDalvWriteSharedFlashImageEx),
    FILLED(FlashProtected, VerifyNvm, _HwxDalvVerifyNvm),
    FILLED(FlashProtected, VerifyNvmModule, _HwxGenericVerifyNvmModule),
    FILLED(FlashOsDriverRoute, ReadFlash32, _HwxDalvBaseDriverReadFlash32),
    FILLED(FlashOsDriverRoute, ReadFlash16, _HwxDalvBaseDriverReadFlash16),
    FILLED(FlashOsDriverRoute, ReadFlash8, _HwxDalvBaseDriverReadFlash8),
    FILLED(FlashOsDriverRoute, ReadFlashImage, _HwxDalvBaseDriverReadFlashImage),
    FILLED(FlashOsDriverRoute, GetFlashSize, _HwxDalvBaseDriverGetFlashSize),
    FILLED(FlashOsDriverRoute, ReadFlashModule, _HwxDalvBaseDriverReadFlashModule),
    FILLED(FlashOsDriverRoute, UpdateFlashModule, _HwxDalvBaseDriverUpdateFlashModule),
    FILLED(FlashOsDriverRoute, VerifyNvm, _HwxDalvVerifyNvm),
    FILLED(FlashOsDriverRoute, VerifyNvmModule, _HwxGenericVerifyNvmModule),
    FILLED(FlashOsDriverRoute, WriteSharedFlashImageEx, _HwxDalvWriteSharedFlashImageEx),
    FILLED(FlashOsDriverRoute, AcquireFlashOwnership, _HwxDalvBaseDriverAcquireFlashOwnership),
    FILLED(FlashOsDriverRoute, ReleaseFlashOwnership, _HwxDalvBaseDriverReleaseFlashOwnership),
    FILLED(AdminQueue, ReadAltRam32, _HwxDalvReadAltRam32),
    FILLED(AdminQueue, ReadAltRam, _HwxDalvReadAltRam),
    FILLED(AdminQueue, WriteAltRam32, _HwxDalvWriteAltRam32),
    FILLED(AdminQueue, WriteAltRam, _HwxDalvWriteAltRam),
    FILLED(AdminQueue, GetAltRamSize, _HwxDalvGetAltRamSize),
    FILLED(Every, GetLinkState, _HwxDalvGetLinkState),
    FILLED(Every, GetMediaType, _HwxDalvGetMediaType),
    FILLED(Every, GetLinkMode, _HwxDalvGetLinkMode),
    FILLED(Every, GetLinkCapabilities, _HwxDalvGetLinkCapabilities),
    FILLED(Every, ResetLink, _HwxDalvResetLink),
    FILLED(Every, SetLinkMode, _HwxDalvSetLinkMode),
    FILLED(Every, GetSupportedLinkModes, _HwxDalvGetSupportedLinkMode),
    FILLED(Every, GetLinkSettings, _HwxDalvGetLinkSettings),
    FILLED(Every, HasLinkChanged, _HwxDalvHasLinkChanged),
    FILLED(Every, SetPromiscuousMode, _HwxDalvSetPromiscuousMode),
    FILLED(Every, GetSupportedPhysicalLayerType, _HwxDalvGetSupportedPhyLayerType),
    FILLED(Every, SetLineLoopback, _HwxDalvSetLineLoopback),
    FILLED(Every, ReadAdapterMacAddress, _HwxDalvReadAdapterMacAddress),
    FILLED(Every, SetMacAddress, _HwxDalvSetMacAddress),
    FILLED(Every, SetStoreBadPacket, _HwxDalvSetStoreBadPacket),
    FILLED(Every, AllocateTransmitResources, _HwxDalvAllocateTransmitResources),
    FILLED(Every, AllocateReceiveResources, _HwxDalvAllocateReceiveResources),
    FILLED(Every, FreeTransmitResources, _HwxDalvFreeTransmitResources),
    FILLED(Every, FreeReceiveResources, _HwxDalvFreeReceiveResources),
    FILLED(Every, ReleaseReceiveResourcesPerQueue, _HwxDalvFreeReceiveResourcesPerQueue),
    FILLED(Every, MoveAndSetupRxResourcesToQueue, _HwxDalvMoveAndSetupRxResourcesToQueue),
    FILLED(Every, GetTxResourceAllocation, _HwxDalvGetTxResourceAllocationAmount),
    FILLED(Every, GetRxResourceAllocation, _HwxDalvGetRxResourceAllocationAmount),
    FILLED(Every, GetTransmitResourceCountOnQueue, _HwxGetTransmitResourceCountOnQueue),
    FILLED(Every, GetReceiveResourceCountOnQueue, _HwxDalvGetReceiveResourceCountOnQueue),
    FILLED(Every, GetTransmitDescriptorCountOnQueue, _HwxDalvGetTransmitDescriptorCountOnQueue),
    FILLED(Every, GetTxQueueCount, _HwxDalvGetTxQueueCount),
    FILLED(Every, GetRxQueueCount, _HwxDalvGetRxQueueCount),
    FILLED(Every, GetCurrentTxQueue, _HwxDalvGetCurrentTxQueue),
    FILLED(Every, GetCurrentRxQueue, _HwxDalvGetCurrentRxQueue),
    FILLED(Every, SetCurrentTxQueue, _HwxDalvSetCurrentTxQueue),
    FILLED(Every, SetCurrentRxQueue, _HwxDalvSetCurrentRxQueue),
    FILLED(Every, DisableRxQueue, _HwxDalvDisableRxQueue),
    FILLED(Every, IsQueueEnabled, _HwxDalvIsQueueEnabled),
    FILLED(Every, GetTxControlStructure, _HwxDalvGetTxControlStructure),
    FILLED(Every, GetRxControlStructure, _HwxDalvGetRxControlStructure),
    FILLED(Every, GetTxControlStructureForQueue, _HwxDalvGetTxControlStructureForQueue),
    FILLED(Every, GetRxControlStructureForQueue, _HwxDalvGetRxControlStructureForQueue),
    FILLED(Every, SetTransmitUnit, _HwxDalvSetTransmitUnit),
    FILLED(Every, SetReceiveUnit, _HwxDalvSetReceiveUnit),
    FILLED(Every, GetAdapterStatistics, _HwxDalvGetAdapterStatistics),
    FILLED(Every, UpdateTxRxStatistics, _HwxDalvUpdateTxRxStatistics),
    FILLED(Every, ClearAdapterStatistics, _HwxDalvClearAdapterStatistics),
    FILLED(Every, GetHwStatFailures, _HwxDalvGetHwStatFailures),
    FILLED(Every, UpdatePacketContextInfo, _HwxDalvUpdatePacketContextInfo),
    FILLED(Every, LoadPackets, _HwxDalvLoadPackets),
    FILLED(Every, TransmitPackets, _HwxDalvTransmitPackets),
    FILLED(Every, TransmitDataOnQueue, _HwxDalvTransmitDataOnQueue),
    FILLED(Every, TransmitDescriptorOnQueue, _HwxDalvTransmitDescriptorOnQueue),
    FILLED(Every, TransmitDataOnQueueAndConfirm, _HwxDalvTransmitDataOnQueueAndConfirm),
    FILLED(Every, TransmitDataAndDescriptorOnQueue, _HwxDalvTransmitDataAndDescriptorOnQueue),
    FILLED(Every, TransmitDataAndDescOnQueueAndConfirm, _HwxDalvTransmitDataAndDescOnQueueAndConfirm),
    FILLED(Every, ReceiveDataOnQueue, _HwxDalvReceiveDataOnQueue),
    FILLED(Every, ReceiveDataAndDescriptorOnQueue, _HwxDalvReceiveDataAndDescriptorOnQueue),
    FILLED(Every, CalculateMaxPacketSize, _HwxDalvCalculateMaxPacketSize),
    FILLED(Every, SetRxDescriptorType, _HwxDalvSetRxDescriptorType),
    FILLED(Every, GetRxDescriptorType, _HwxDalvGetRxDescriptorType),
    FILLED(Every, GetSupportedResourceMethods, _HwxDalvGetSupportedResourceMethods),
    FILLED(Every, SetResourceCalculationMethod, _HwxDalvSetResourceCalculationMethod),
    FILLED(Every, SetOffloadMode, _HwxDalvSetOffloadMode),
    FILLED(Every, InitializeOffloadCapabilities, _HwxDalvInitOffloadCapabilities),
    FILLED(Every, IsVlanIdEnabled, _HwxDalvIsVlanIdEnabled),
    FILLED(Every, SetupVlanFiltering, _HwxDalvSetupVlanFiltering),
    FILLED(Every, IsRscCapable, _HwxDalvIsRscCapable),
    FILLED(Every, GetFilterCount, _HwxDalvGetFilterCount),
    FILLED(Every, EnableEth2FilterRx, _HwxDalvEnableEth2FilterRx),
    FILLED(Every, GetRssHwSpecs, _HwxDalvGetRssHwSpecs),
    FILLED(Every, ConfigureRssForTest, _HwxDalvSetupRss),
    FILLED(Every, TimesyncGetSystemTime, _HwxDalvTimesyncGetSystemTime),
    FILLED(Every, TimesyncGetTxPacketTimestamp, _HwxDalvTimesyncGetTxPacketTimestamp),
    FILLED(Every, TimesyncGetRxPacketTimestamp, _HwxDalvTimesyncGetRxPacketTimestamp),
    FILLED(Every, TimesyncClearTxPacketTimestamp, _HwxDalvTimesyncClearTxPacketTimestamp),
    FILLED(Every, TimesyncClearRxPacketTimestamp, _HwxDalvTimesyncClearRxPacketTimestamp),
    FILLED(Every, TimesyncAdjustForClockRateError, _HwxDalvTimesyncAdjustForClockRateError),
    FILLED(Every, TimesyncSetupSystemTimer, _HwxDalvTimesyncSetupSystemTimer),
    FILLED(Every, TimesyncWriteTimeAdjustment, _HwxDalvTimesyncWriteTimeAdjustment),
    FILLED(Every, GetMsiCapabilities, _HwxGenericGetMsiCapabilities),
    FILLED(Every, GetMsiXCapabilities, _HwxGenericGetMsiXCapabilities),
    FILLED(Every, GetAdapterMsiXInterruptMask, _HwxDalvGetAdapterMsiXInterruptMask),
    FILLED(Every, EnableRxFcoeFiltering, _HwxDalvEnableRxFcoeFiltering),
    FILLED(Every, SetWakeUpFilters, _HwxDalvSetWakeUpFilters),
    FILLED(Every, ClearWakeUpStatus, _HwxDalvClearWakeUpStatus),
    FILLED(Every, GetWakeUpStatus, _HwxDalvGetWakeUpStatus),
    FILLED(Every, SetHwDceArbiterConfiguration, _HwxDalvSetHwDcbArbiterConfiguration),
    FILLED(Every, CheckOverheating, _HwxDalvCheckOverheating),
    PENDING(25GPhy, ResetPhy, "_HwxDalvFhoResetPhy", 120),
    PENDING(25GPhy, UploadPhyFirmwareModule, "_HwxDalvFhoUploadFirmwareModule", 120),
    FILLED(25GPhy, ReadThermalData, _HwxDalvFhoReadThermalData),
    FILLED(25GPhy, SetLineLoopback, _HwxDalvFhoSetLineLoopback),
    FILLED(25GPhy, GetFecMode, _HwxDalvFhoGetFecMode),
    FILLED(25GPhy, SetFecMode, _HwxDalvFhoSetFecMode),
    PENDING(25GPhy, DetectPhyEeprom, "_HwxDalvFhoDetectPhyEeprom", 120),
    PENDING(25GPhy, ReadPhyEeprom8, "_HwxDalvFhoReadPhyEeprom8", 120),
    PENDING(25GPhy, WritePhyEeprom8, "_HwxDalvFhoWritePhyEeprom8", 120),
    PENDING(25GPhy, ReadPhyEepromImage, "_HwxDalvFhoReadPhyEepromImage", 120),
    PENDING(25GPhy, WritePhyEepromImage, "_HwxDalvFhoWritePhyEepromImage", 120),
    PENDING(25GPhy, AcquirePhyFlashOwnership, "_HwxDalvFhoPrepareEepromAccess", 120),
    PENDING(25GPhy, ReleasePhyFlashOwnership, "_HwxDalvFhoReleaseEepromAccess", 120),
    PENDING(25GPhy, ErasePhyEeprom, "_HwxDalvFhoErasePhyEeprom", 120),
};

// Has no condition, unlike Row: the same private functions are expected for every case, whatever
// its flags, device or driver mode.
struct PrivateRow {
  size_t Slot;
  const char* Name;
  const void* Function;  // null: pending
  const char* Pending;
  int Issue;
};
// The private table's members begin with an underscore, so SLOT() cannot name them and the offset
// is taken from the other table type.
#define PRIVATE_SLOT(Name) (offsetof(PrivateTable, _HwxFunc##Name) / sizeof(void*))
#define PRIVATE(Name, function, issue) \
  PrivateRow { PRIVATE_SLOT(Name), #Name, nullptr, function, issue }
// Checks the signature through the slot's declared type, just as FILLED does for the main table.
#define PRIVATE_FILLED(Name, function)                                                       \
  PrivateRow {                                                                               \
    PRIVATE_SLOT(Name), #Name, Address<decltype(PrivateTable::_HwxFunc##Name)>(function), \
        nullptr, 0                                                                           \
  }

// Every private slot a path fills, for every adapter.
const PrivateRow kPrivateRows[] = {
    PRIVATE_FILLED(EnableQueue, _HwxDalvEnableQueue),
    PRIVATE_FILLED(DisableQueue, _HwxDalvDisableQueue),
    PRIVATE_FILLED(VfInitializeAdapter, _HwxDalvVfInitializeAdapter),
    PRIVATE_FILLED(VfReleaseAdapter, _HwxDalvVfReleaseAdapter),
    PRIVATE_FILLED(VfInitializeAdminQ, _HwxDalvVfInitializeAdminQ),
    PRIVATE_FILLED(VfShutdownAdminQ, _HwxDalvVfShutdownAdminQ),
    PRIVATE_FILLED(VfSendMessageToPf, _HwxDalvVfSendMessageToPf),
    PRIVATE_FILLED(VfReceiveMessageFromVf, _HwxDalvVfReceiveMessageFromVf),
    PRIVATE_FILLED(VfSendMessageToVf, _HwxDalvVfSendMessageToVf),
    PRIVATE_FILLED(VfReceiveMessageFromPf, _HwxDalvVfReceiveMessageFromPf),
    PRIVATE_FILLED(VfGetCurrentRxQueue, _HwxDalvVfGetCurrentRxQueue),
    PRIVATE_FILLED(VfGetCurrentTxQueue, _HwxDalvVfGetCurrentTxQueue),
    PRIVATE_FILLED(VfClearSendAdminQ, _HwxDalvVfClearSendAdminQ),
    PRIVATE_FILLED(VfReset, _HwxDalvVfReset),
    PRIVATE_FILLED(VfEnableQueue, _HwxDalvVfEnableQueue),
    PRIVATE_FILLED(VfDisableQueue, _HwxDalvVfDisableQueue),
    PRIVATE_FILLED(VfAllocateTransmitResources, _HwxDalvVfAllocateTransmitResources),
    PRIVATE_FILLED(VfAllocateTransmitResourcesPerQueue, _HwxDalvVfAllocateTransmitResourcesPerQueue),
    PRIVATE_FILLED(VfAllocateReceiveResources, _HwxDalvVfAllocateReceiveResources),
    PRIVATE_FILLED(VfAllocateReceiveResourcesPerQueue, _HwxDalvVfAllocateReceiveResourcesPerQueue),
    PRIVATE_FILLED(VfFreeTransmitResources, _HwxDalvVfFreeTransmitResources),
    PRIVATE_FILLED(VfFreeTransmitResourcesPerQueue, _HwxDalvVfFreeTransmitResourcesPerQueue),
    PRIVATE_FILLED(VfFreeReceiveResources, _HwxDalvVfFreeReceiveResources),
    PRIVATE_FILLED(VfFreeReceiveResourcesPerQueue, _HwxDalvVfFreeReceiveResourcesPerQueue),
    PRIVATE_FILLED(GetOriginalReltagIdOffset, _HwxDalvGetOriginalReltagIdOffset),
    PRIVATE_FILLED(PreserveFeatureConfig, _HwxDalvPreserveFeatureConfig),
};
// The two private slots no path fills.
const size_t kPrivateNever[] = {offsetof(PrivateTable, _HwxFuncVfSendAdminQCmd) / sizeof(void*),
                                offsetof(PrivateTable, _HwxFuncVfReceiveAdminQCmd) / sizeof(void*)};

// A slot that must be null in every case. The name is also needed by SlotNames(), which has to
// know every slot of the main table.
struct Never {
  size_t Slot;
  const char* Name;
};
#define NEVER(Name) \
  Never { SLOT(Name), #Name }
// For a main-table member whose name starts with an underscore, which SLOT() would not find.
// ConfigureEcc is the one entry that needs it.
#define NEVER_UNDERSCORED(Name) \
  Never { offsetof(Table, _HwxFunc##Name) / sizeof(void*), #Name }

// If a path starts to fill one of these slots, the case test fails until the entry is replaced by
// a row in kRows. Leaving it in both lists fails the list test, which wants the two disjoint, and
// the two expected counts there have to move along with it.
const Never kNever[] = {
    NEVER(SetIoMode),
    NEVER(ReadMacRegister16),
    NEVER(ReadMacRegister8),
    NEVER(WriteMacRegister16),
    NEVER(WriteMacRegister8),
    NEVER(GetRegisterSetIoAddress),
    NEVER(ReadMphyRegister32),
    NEVER(WriteMphyRegister32),
    NEVER(ExtractPhyPage),
    NEVER(ReadAnalogReg8),
    NEVER(WriteAnalogReg8),
    NEVER(SetMphyGbeMode),
    NEVER(SetMphyTolvarMode),
    NEVER(SetMphyLoopbackInTolvarMode),
    NEVER(AllocateTxBlastResources),
    NEVER(SetInterrupts),
    NEVER(GetTxMode),
    NEVER(SetTxMode),
    NEVER(SetTxDescriptorType),
    NEVER(GetTxDescriptorType),
    NEVER(GetFlowControlPauseTime),
    NEVER(SetFlowControlPauseTime),
    NEVER(CalculateEepromSizeWord),
    NEVER(UpdateEepromSizeWord),
    NEVER(VerifyEepromSizeWord),
    NEVER(IsEepromSizeWordReadOnly),
    NEVER(WriteEepromBuffer16),
    NEVER(EvaluateManageabilityCrcs),
    NEVER(GetAsfEepromSupport),
    NEVER(ManuallyDetectEeprom),
    NEVER(EraseEepromImage),
    NEVER(ReadPartNumber),
    NEVER(GetFlashAddress),
    NEVER(GetFlashChipIdString),
    NEVER(UpdateChecksumInImage),
    NEVER(UpdateFlashModuleChecksum),
    NEVER(GetFlashWritePercentage),
    NEVER(SelectFlashChip),
    NEVER(GetEepromFlashSize),
    NEVER(GetFlashVerifyStartOffset),
    NEVER(HasInterruptOccurred),
    NEVER(InitializeInterrupts),
    NEVER(UninitializeInterrupts),
    NEVER(IsDeviceDriverLoaded),
    NEVER(UnloadDeviceDriver),
    NEVER(ReloadDeviceDriver),
    NEVER(GetCurrentTxHwBuffer),
    NEVER(GetCurrentRxHwBuffer),
    NEVER(GiveCurrentRxResourceBackToHw),
    NEVER(EnableTxRoundRobinQueue),
    NEVER(LoadBlastPacket),
    NEVER(BlastTransmitPackets),
    NEVER(SetRarEntry),
    NEVER(GetRarEntry),
    NEVER(LoadMicroCode),
    NEVER(ReadMicroCodeInstruction),
    NEVER(GetMicroCodeDiagnosticResults),
    NEVER(SetPhyDevice),
    NEVER(GetConfigurationByteMap),
    NEVER(SetConfigurationByteMap),
    NEVER(GetFifoSize),
    NEVER(ReadFifo32),
    NEVER(WriteFifo32),
    NEVER(ReadSelectedFifo32),
    NEVER(GetFifoRange),
    NEVER(GetPepNumber),
    NEVER(ReadPepNumber),
    NEVER(ConfigureVxlanUdpPort),
    NEVER(GetUltData),
    NEVER(SetHwMacAddressPacketClassification),
    NEVER(GetNumberOfRarEntries),
    NEVER(IsWiresafeCapable),
    NEVER(GetIpSecMaxSaCount),
    NEVER(GetUsedSaCount),
    NEVER(EnableVirtualDevices),
    NEVER(ScanForEnabledVirtualDevices),
    NEVER(SendVirtualMail),
    NEVER(RcvVirtualMail),
    NEVER(GetVfDeviceCount),
    NEVER(GetDescriptorCacheSize),
    NEVER(GetDescriptorCacheRange),
    NEVER(ReadDescriptorCache32),
    NEVER(GetNoOfQpartPoolsSupported),
    NEVER(CheckValidTimeStamp),
    NEVER(StartInterruptThrottleTimer),
    NEVER(GetNumOfSupportedVfs),
    NEVER(CheckMacAdrForQueue),
    NEVER(SetLegacyRxFcoeFiltering),
    NEVER(WriteIndexedMacRegister32),
    NEVER(ReadIndexedMacRegister32),
    NEVER(GetOtpVersion),
    NEVER(TimesyncGetRxSequenceId),
    NEVER(TimesyncUpdateTargetTimeClock),
    NEVER(GetCtsSiaHeaderInfo),
    NEVER(EnableDoubleVlanTag),
    NEVER(UpdateSiaHeaderInfo),
    NEVER(SetEeeParameter),
    NEVER(GetEeeParameter),
    NEVER(GetEeeStatus),
    NEVER(SetEeeParametersDefaults),
    NEVER(SetEeeSupport),
    NEVER(ConfigureK1),
    NEVER_UNDERSCORED(ConfigureEcc),
    NEVER(ConfigureJumboFrames),
    NEVER(ReloadPhyImage),
    NEVER(GetOverheatingMitigation),
    NEVER(LoadFirmware),
    NEVER(CheckIfPhyResetIsBlocked),
    NEVER(InitializeOtp),
    NEVER(IsOtpAvailable),
    NEVER(GetOtpSize),
    NEVER(ReadOtp),
    NEVER(WriteOtp),
    NEVER(WriteOtpToShadowRam),
    NEVER(ReadOtp32),
    NEVER(WriteOtp32),
    NEVER(GetOtpLockBit),
    NEVER(SetOtpLockBit),
    NEVER(GetOtpProtectionStatus),
    NEVER(GetAvailableOtpSize),
    NEVER(SetBypassMode),
    NEVER(SetBypassWatchdogTimer),
    NEVER(EnableBypassWatchdogTimer),
    NEVER(GetBypassMode),
    NEVER(GetBypassWatchdogSettings),
    NEVER(ClearBypassLog),
    NEVER(DownloadPhyFirmwareModule),
};

#undef FILLED
#undef PENDING
#undef PRIVATE
#undef PRIVATE_FILLED
#undef PRIVATE_SLOT
#undef NEVER
#undef NEVER_UNDERSCORED

// ---------------------------------------------------------------------------
// The cases.

constexpr HWX_MAC_TYPE kFirst = HWX_MAC_TYPE_DALV_T401;
// Holds() compares with this type alone, so any other MAC type is treated as the first chip.
constexpr HWX_MAC_TYPE kSecond = HWX_MAC_TYPE_DALV_T404;
// Both the NVM flag 0x20000000 and the flash flag 0x40000000. As the value is not zero, it also
// brings the admin queue rows when the case is not driverless.
constexpr UINT32 kToolFlags = 0x60000000;

// One situation for the filler, used twice: Prepare() and SetModes() turn it into adapter state,
// and Holds() works out from the same fields which rows apply. A new input of the filler has to be
// added on both sides, or the expectation no longer follows the state.
struct Case {
  const char* Name;
  HWX_MAC_TYPE Type;
  UINT16 Device;
  UINT32 InitFlags;
  // Not stored in the record by Prepare(); each test passes it to the filler as the call's second
  // argument.
  UINT32 AccessFlags;
  bool Driverless;
  INT32 Channel;  // the OS driver's channel; negative: closed
  // Blank and Debug are independent. Either one opens direct flash access, but only Blank turns
  // the protected NVM and flash rows off.
  bool Blank;
  bool Debug;
  // The device groups, as the test knows them.
  bool CopperPhy = false;
  // The group flags are set by hand in kCases and not worked out from Device, so the filler's own
  // recognition of a board is compared with an independent statement. They default to false, and a
  // case names them by position: the tenth value is the copper PHY, the eleventh the PHY EEPROM,
  // the twelfth the 25G PHY.
  bool PhyEeprom = false;
  bool Phy25G = false;
};

// The first case, with no flags and a normal driver mode, meets no condition but Every; the others
// add flags, modes or boards to that. Combined cases show the layering. With a blank NVM on the OS
// driver's route, UpdateEepromChecksum goes from the blank-flash function to the OS driver's,
// while WriteMacAddressToEepromByIndex keeps the blank-flash one because that route has no row for
// it.
const Case kCases[] = {
    {"InitFlagsZero", kFirst, 0x740A, 0, 0, false, -1, false, false},
    {"UpdateTool", kFirst, 0x740A, kToolFlags, 0, false, -1, false, false},
    {"AllFlags", kFirst, 0x740A, 0xF0000000, 0, false, -1, false, false},
    {"DriverlessChannelOpen", kFirst, 0x740A, kToolFlags, 0, true, 5, false, false},
    {"DriverlessChannelClosed", kFirst, 0x740A, kToolFlags, 0, true, -1, false, false},
    {"DriverlessFlagsZero", kFirst, 0x740A, 0, 0, true, 5, false, false},
    {"FirstChipBlank", kFirst, 0x740A, kToolFlags, 0, false, -1, true, false},
    {"SecondChipBlank", kSecond, 0x7440, kToolFlags, 0, false, -1, true, false},
    {"FirstChipDebug", kFirst, 0x740A, kToolFlags, 0, false, -1, false, true},
    {"SecondChipDebug", kSecond, 0x7440, kToolFlags, 0, false, -1, false, true},
    {"BlankOnTheOsDriverRoute", kFirst, 0x740A, kToolFlags, 0, true, 5, true, false},
    {"ConfigSpace", kFirst, 0x740A, kToolFlags | 0x2, 0x2, false, -1, false, false},
    {"CopperPhyFirstChip", kFirst, 0x7406, kToolFlags, 0, false, -1, false, false, true},
    {"CopperPhySecondChip", kSecond, 0x7447, kToolFlags, 0, false, -1, false, false, true},
    {"PhyEeprom", kSecond, 0x7445, kToolFlags, 0, false, -1, false, false, false, true},
    {"Phy25G", kFirst, 0x7408, kToolFlags, 0, false, -1, false, false, false, false, true},
};

// Decides from the case alone whether a condition is met and never looks at the adapter record, so
// the expectation does not depend on what the filler did.
bool Holds(When when, const Case& c) {
  // The admin queue and the OS driver's route exclude each other through Driverless, but both can
  // be false: a driverless case with a closed channel has neither, and so has a normal case with
  // zero init flags.
  const bool adminQueue = c.InitFlags != 0 && !c.Driverless;
  // Channel 0 counts as open, since only negative values mean closed. The init flags are not asked
  // here, so a driverless case with zero flags and channel 5 still gets the rows of the plain OS
  // driver route, though none of the NVM or flash ones.
  const bool osRoute = c.Driverless && c.Channel >= 0;
  // The two bits are tested separately, so a case may have either group alone. Both 0x60000000 and
  // 0xF0000000 switch on both groups.
  const bool nvm = (c.InitFlags & 0x20000000) != 0;
  const bool flash = (c.InitFlags & 0x40000000) != 0;
  const bool second = c.Type == kSecond;
  const bool direct = c.Blank || c.Debug;
  switch (when) {
    case When::kEvery:
      return true;
    case When::kConfigSpace:
      // Looks at the access flags and not at the init flags, although the configuration-space
      // cases carry the 0x2 bit in both.
      return (c.AccessFlags & 0x2) != 0;
    case When::kAdminQueue:
      return adminQueue;
    case When::kOsDriverRoute:
      return osRoute;
    case When::kCopperPhy:
      return c.CopperPhy;
    case When::kPhyEeprom:
      return c.PhyEeprom;
    case When::k25GPhy:
      return c.Phy25G;
    case When::kSecondChip:
      return second;
    case When::kNvm:
      return nvm;
    case When::kNvmBlank:
      return nvm && c.Blank;
    case When::kNvmProtected:
      return nvm && !c.Blank;
    case When::kNvmOsDriverRoute:
      return nvm && osRoute;
    case When::kFlash:
      return flash;
    case When::kFlashDirectSecondChip:
      // On the second chip direct access brings its own size, erase and image functions but no
      // single-value writes, so WriteFlash32, WriteFlash16 and WriteFlash8 are expected empty
      // there.
      return flash && direct && second;
    case When::kFlashDirectFirstChip:
      return flash && direct && !second;
    case When::kFlashProtected:
      // In the first chip's debug case this holds together with direct access.
      // WriteSharedFlashImageEx first gets _HwxDalvWriteFlashImageEx from the direct row, and the
      // protected row further down replaces it with _HwxDalvWriteSharedFlashImageEx.
      return flash && !c.Blank;
    case When::kFlashOsDriverRoute:
      return flash && osRoute;
  }
  // Reached only for a value outside the enumeration. The switch has no default, so a compiler
  // that warns about unhandled enumerators can point out a new condition that has no case yet.
  return false;
}

// What the rows give each slot for a case, starting from the slots as
// they were.
std::vector<const void*> Expected(const Case& c, std::vector<const void*> slots) {
  // The slots arrive by value and change only where a filled row holds, so anything untouched
  // keeps its starting content. With the driverless open-channel case, ReadEeprom16 first becomes
  // _HwxDalvReadShadowRam16 through the NVM row and then _HwxDalvBaseDriverReadEeprom16 through
  // the route's row.
  for (const Row& row : kRows)
    if (row.Function != nullptr && Holds(row.Condition, c)) slots[row.Slot] = row.Function;
  return slots;
}

// Maps each slot index to a name for failure messages. Several rows of one slot write the same
// name, since index and name come from the same macro argument. Every slot must be present,
// because ExpectSlots() looks names up with at(), which throws for a missing key; the list test is
// what shows that none is missing.
std::map<size_t, std::string> SlotNames() {
  std::map<size_t, std::string> names;
  for (const Row& row : kRows) names[row.Slot] = row.Name;
  for (const Never& never : kNever) names[never.Slot] = never.Name;
  return names;
}

// A zeroed adapter record with its family record, set up as a case says,
// with the platform's driver mode swapped in for the test.
class DalvFillerTest : public ::testing::Test {
 protected:
  // The driver mode is global to the process and SetModes() overwrites it. Saving it here and
  // restoring it in TearDown() keeps one test's mode from reaching the next, even when an
  // assertion ends the test early.
  void SetUp() override { savedDriverMode_ = Global_OsVariables.JxDriverMode; }
  void TearDown() override { Global_OsVariables.JxDriverMode = savedDriverMode_; }

  // Replaces all three records with new ones, so no slot of an earlier case can survive. The
  // reference returned by a previous call is dead afterwards, because the fixture owns the old
  // adapter and frees it here.
  HWX_ADAPTER_STRUCTURE& Prepare(const Case& c) {
    // make_unique with empty parentheses value-initialises the record, which leaves its slots
    // null. The comparison with an all-empty starting table depends on that.
    adapter_ = std::make_unique<HWX_ADAPTER_STRUCTURE>();
    private_ = std::make_unique<HWX_ADAPTER_PRIVATE_STRUCTURE>();
    dalv_ = std::make_unique<HWX_DALV_INTERFACE>();
    adapter_->HwxMacType = c.Type;
    adapter_->VendorInfo.Vendor = HWX_MAKER_VENDOR_ID;
    adapter_->VendorInfo.Device = c.Device;
    adapter_->InitFlags = c.InitFlags;
    adapter_->BaseDriverFileDescriptor = c.Channel;
    // These are plain pointers into records the fixture owns. Both must be set before the filler
    // runs, since the tests read the private table through this one and the modes are kept in the
    // record behind the other.
    adapter_->Private = private_.get();
    adapter_->AdapterInterface = dalv_.get();
    SetModes(c);
    return *adapter_;
  }
  // Kept apart from Prepare() so that a test can change the modes between two fills of the same
  // record. A new Prepare() would throw away the slots of the first fill. It needs dalv_ to exist,
  // so Prepare() has to come first.
  void SetModes(const Case& c) {
    dalv_->Shared.nvm.blank_nvm_mode = c.Blank;
    dalv_->IsDebugModeOn = c.Debug;
    // Driver mode 0 stands for driverless and 1 for a normal driver. The value is set for every
    // case, so the mode of the case before does not carry over.
    Global_OsVariables.JxDriverMode = c.Driverless ? 0 : 1;
  }
  // Returns a copy of the main table's pointers, which a later fill of the same record does not
  // change. The two-call test relies on this to hold on to the state after the first call.
  static std::vector<const void*> Slots(const HWX_ADAPTER_STRUCTURE& adapter) {
    std::vector<const void*> slots(kSlots);
    for (size_t slot = 0; slot < kSlots; ++slot) slots[slot] = SlotAt(adapter.NdiFunctions, slot);
    return slots;
  }
  // Compares slot by slot with non-fatal checks, so one run reports every wrong slot of a case.
  // The name map is built on first use and then shared by later calls; a name is looked up only
  // when its slot differs.
  void ExpectSlots(const std::vector<const void*>& actual, const std::vector<const void*>& want) {
    static const std::map<size_t, std::string> names = SlotNames();
    for (size_t slot = 0; slot < kSlots; ++slot)
      EXPECT_EQ(actual[slot], want[slot]) << "slot " << slot << " " << names.at(slot);
  }

  // The fixture owns the three records for the length of a test, or until the next Prepare(). The
  // adapter points to the other two without owning them.
  std::unique_ptr<HWX_ADAPTER_STRUCTURE> adapter_;
  std::unique_ptr<HWX_ADAPTER_PRIVATE_STRUCTURE> private_;
  std::unique_ptr<HWX_DALV_INTERFACE> dalv_;

 private:
  UINT8 savedDriverMode_ = 0;
};

// The list itself: 226 slots some path fills and 127 that none fills make
// the whole table; 26 private slots are filled and 2 never are.
TEST(DalvFillerList, CoversEveryMainAndPrivateSlotOnce) {
  std::set<size_t> filled;
  for (const Row& row : kRows) {
    // A set is used because kRows may name a slot several times: GetFlashSize has three rows and
    // still counts as one filled slot.
    filled.insert(row.Slot);
    // Comparing the two null tests for inequality demands that exactly one pointer is set. A row
    // with both or with neither fails under its name.
    EXPECT_NE(row.Function == nullptr, row.Pending == nullptr) << row.Name;
  }
  std::set<size_t> never;
  // Unlike kRows, this list may name a slot only once: insert() reports false for a repeated
  // index, which fails the check.
  for (const Never& n : kNever) EXPECT_TRUE(never.insert(n.Slot).second) << n.Name;
  EXPECT_EQ(filled.size(), 226u);
  EXPECT_EQ(never.size(), 127u);
  // The two lists must not overlap. Once that holds, the sum below proves full coverage: 226 and
  // 127 different indexes inside a table of 353 slots leave none out.
  for (const size_t slot : never) EXPECT_FALSE(filled.contains(slot)) << slot;
  EXPECT_EQ(filled.size() + never.size(), kSlots);

  std::set<size_t> privateFilled;
  // A private slot has a single row, as no condition could choose between two, so a repeated slot
  // is a failure here and not an override.
  for (const PrivateRow& row : kPrivateRows)
    EXPECT_TRUE(privateFilled.insert(row.Slot).second) << row.Name;
  EXPECT_EQ(privateFilled.size(), 26u);
  for (const size_t slot : kPrivateNever) EXPECT_FALSE(privateFilled.contains(slot));
  // The filled and the never-filled private slots must add up to the whole table, 26 and 2 making
  // 28. A member added to the private table fails here until it is listed.
  EXPECT_EQ(privateFilled.size() + std::size(kPrivateNever), kPrivateSlots);
}

// One fill of a fresh record: every slot of both tables as the rows say,
// the rest empty.
TEST_F(DalvFillerTest, EachCaseGetsWhatItsRowsGive) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    // A new record for every case means that whatever is found in a slot was put there by the
    // single fill below.
    HWX_ADAPTER_STRUCTURE& adapter = Prepare(c);
    _HwxDalvInitAdapterFunctions(&adapter, c.AccessFlags);
    // The expectation starts from a vector of null pointers, matching the zeroed record, so slots
    // without an applicable filled row are checked to be empty.
    ExpectSlots(Slots(adapter), Expected(c, std::vector<const void*>(kSlots)));
    // Checks the never-filled slots directly, without going through Expected(). Should such a slot
    // wrongly get a row as well, this still demands that it is empty.
    for (const Never& never : kNever)
      EXPECT_EQ(SlotAt(adapter.NdiFunctions, never.Slot), nullptr) << never.Name;
    // Starts with null pointers and takes over each private row without a condition. The two slots
    // of kPrivateNever stay null, so the loop below checks them as empty too.
    std::vector<const void*> privateWant(kPrivateSlots);
    for (const PrivateRow& row : kPrivateRows) privateWant[row.Slot] = row.Function;
    for (size_t slot = 0; slot < kPrivateSlots; ++slot)
      EXPECT_EQ(SlotAt(adapter.Private->NdiFunctions, slot), privateWant[slot]) << slot;
  }
}

TEST_F(DalvFillerTest, ExternalPhysTellTheirNvmKind) {
  for (const Case& c : kCases) {
    // Only the copper PHY and the PHY EEPROM boards announce an NVM of their own. Every other case
    // expects none, the 25G board included, although kRows has pending EEPROM functions for it.
    const HWX_PHY_NVM_TYPE want = c.CopperPhy   ? HWX_PHY_NVM_FLASH
                                  : c.PhyEeprom ? HWX_PHY_NVM_EEPROM
                                                : HWX_PHY_NO_NVM;
    HWX_ADAPTER_STRUCTURE& adapter = Prepare(c);
    _HwxDalvInitAdapterFunctions(&adapter, c.AccessFlags);
    // A separate check from the slots: the kind is a field that the same fill leaves in the
    // adapter's PHY information, so the slot comparison would not notice a wrong one.
    EXPECT_EQ(adapter.PhyInfo.NvmType, want) << c.Name;
  }
}

// The initialisation fills twice; a slot the second call no longer writes
// keeps what the first call put there: the configuration-space support test
// after the register path changed, and the firmware's module functions of a
// first call made before the NVM was known to be blank.
TEST_F(DalvFillerTest, ASecondCallKeepsWhatOnlyTheFirstWrote) {
  // Two fills of one record. Kept is a slot that the rows of the first case fill and those of the
  // second do not, so after both calls only the first can have put its content there.
  struct TwoCalls {
    const char* Name;
    Case First;
    Case Second;
    size_t Kept;
  };
  // The three cases share MAC type, device, driver mode and channel and differ only in flags and
  // the blank mode. That is needed because the change to the second case carries over nothing
  // else.
  const Case configSpace = {"", kFirst, 0x740A, kToolFlags | 0x2, 0x2, false, -1, false, false};
  const Case memory = {"", kFirst, 0x740A, kToolFlags, 0, false, -1, false, false};
  const Case blank = {"", kFirst, 0x740A, kToolFlags, 0, false, -1, true, false};
  // In the first pair only a configuration-space row fills IsPciCsrSupported, while the register
  // functions return to the memory versions through their Every rows. In the second pair
  // GetModuleFromComboImage has only a protected-flash row, which a blank NVM switches off.
  const TwoCalls cases[] = {
      {"configuration space, then memory", configSpace, memory, SLOT(IsPciCsrSupported)},
      {"NVM not known blank, then blank", memory, blank, SLOT(GetModuleFromComboImage)},
  };
  for (const TwoCalls& c : cases) {
    SCOPED_TRACE(c.Name);
    // Called once per pair, on purpose of the test: the second fill has to meet the slots the
    // first one left.
    HWX_ADAPTER_STRUCTURE& adapter = Prepare(c.First);
    _HwxDalvInitAdapterFunctions(&adapter, c.First.AccessFlags);
    const std::vector<const void*> first = Slots(adapter);
    // Stops here if the first call left the slot empty. Otherwise the last check of the loop would
    // compare null with null and pass without showing anything.
    ASSERT_NE(first[c.Kept], nullptr);
    // Moves the same record to the second case by hand. Init flags, blank, debug and driver modes
    // change; type, device and channel stay those of the first case, so a new pair must agree in
    // them.
    adapter.InitFlags = c.Second.InitFlags;
    SetModes(c.Second);
    _HwxDalvInitAdapterFunctions(&adapter, c.Second.AccessFlags);
    // Expected() starts from the first call's slots this time. Slots the second case's rows fill
    // must hold the new functions, and all the others must be exactly as the first call left them.
    ExpectSlots(Slots(adapter), Expected(c.Second, first));
    // Names the kept slot explicitly. If a row of the second case came to fill it with another
    // function, the comparison above would follow that row and pass, while this check would fail.
    EXPECT_EQ(SlotAt(adapter.NdiFunctions, c.Kept), first[c.Kept]);
  }
}

}  // namespace
