// The 40G family's dispatch-table filler: the family's operations as rows of
// (slot, function, condition), applied in order, so that a later row whose
// condition holds replaces what an earlier one wrote. It runs twice during
// the initialisation: as soon as the register path is known, then with the
// shared code set up. It never empties a slot, so a slot written in the
// first call keeps that value when the second call's conditions no longer
// write it.
#include "device_ops_i.h"
#include "device_priv_i.h"
#include "devicegen_i.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxmactypes.h"
#include "hwxflash.h"
#include "hwxphyflash.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_devices.h"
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
#include "slotdefaults_i.h"
#include "txpool_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;
using PrivateTable = HWX_NDI_PRIVATE_FUNCTION_TABLE;

// The facts the rows ask for.
enum Fact : UINT32 {
  // Each fact has its own bit, so a set of facts is their OR in one UINT32, and a new fact must
  // take an unused bit, the next being 1u << 13. The enum is unscoped with a fixed UINT32 base,
  // which lets FillFacts gather the bits and Having take their combinations without casts.
  kConfigSpaceFact = 1u << 0,    // registers through configuration space (access flag 0x2)
  // Any init flag is enough, since FillFacts only compares the whole InitFlags word with zero.
  // This fact and kOsDriverRouteFact exclude each other, because one needs driverless mode off and
  // the other needs it on. Both can be absent, for example with InitFlags 0 outside driverless
  // mode, and then neither route's rows are meant to apply.
  kAdminQueueFact = 1u << 1,     // init flags set, not driverless
  // Says only how requests travel, not what may be accessed. The shadow RAM and flash rows of this
  // route also ask for kNvmFact or kFlashFact, so without those init flags the route brings in
  // only the OEM post-update slot and the four NVM configuration slots.
  kOsDriverRouteFact = 1u << 2,  // driverless, with the OS driver's channel open
  // Decided by the device ID alone, like the two PHY facts after it. Besides choosing rows it
  // leads, through kPhyNvms, to the NVM type stored in PhyInfo.
  kCopperPhyFact = 1u << 3,      // a board with the external copper PHY and its flash
  kPhyEepromFact = 1u << 4,      // the board whose PHY keeps its firmware in an I2C EEPROM
  // Asked for only by k25GPhyRows; no row of kRows uses it. It has no entry in kPhyNvms either, so
  // this fact leaves PhyInfo.NvmType as it was.
  k25GPhyFact = 1u << 5,         // a board with the 25G external PHY
  // Exactly one of this fact and kOtherChipFact is set in a fill, since FillFacts picks between
  // them with a single comparison of the MAC type.
  kSecondChipFact = 1u << 6,
  // Needs a bit of its own because Having can only name facts to ask for, not facts that must be
  // absent. "Not the second chip" therefore has to be something that can be present.
  kOtherChipFact = 1u << 7,     // the first chip or a VF
  // Without it none of the shadow RAM rows is meant to apply, on either route, because their
  // conditions all include this bit.
  kNvmFact = 1u << 8,           // init flag 0x20000000
  // Gates the flash rows of each kind: plain reads, direct writes, modules through firmware and
  // the OS driver's route. The slot for the flash programming mode is outside this gate and is
  // filled for every adapter.
  kFlashFact = 1u << 9,         // init flag 0x40000000
  kBlankFact = 1u << 10,        // the NVM is blank
  // The exact complement of kBlankFact. Both exist as bits so that a row can ask for either state,
  // and FillFacts sets one of the two in every fill.
  kProtectedFact = 1u << 11,    // the NVM is not blank
  // Not the opposite of kProtectedFact. With an NVM that is not blank and debug mode on, both are
  // set, so the direct rows and the firmware module rows are both in play, and their order decides
  // any slot they share.
  kDirectFlashFact = 1u << 12,  // the library reaches the flash itself: blank NVM or debug mode
};

// Builds a condition that leaves the MAC type open from the lowest to the highest, so these
// conditions differ by their facts alone. Facts named together are meant to hold together:
// kNvmFact | kBlankFact is 0x100 | 0x400 = 0x500, and it differs in effect from kNvmFact |
// kProtectedFact, 0x900, only if both bits are required.
constexpr HwxFillCondition Having(UINT32 facts) {
  return {kHwxLowestMacType, kHwxHighestMacType, facts};
}
// Its two register rows write slots that earlier rows fill for every adapter. They have to stay
// behind those rows, or the family's ordinary register functions would overwrite the
// configuration-space ones.
constexpr HwxFillCondition kConfigSpace = Having(kConfigSpaceFact);
// The rows for UDP tunnels, the alternate RAM and the admin queue itself have no counterpart under
// kOsDriverRoute, so on that route this filler does not write those slots.
constexpr HwxFillCondition kAdminQueue = Having(kAdminQueueFact);
// The OEM post-update slot gets the same function here as under kAdminQueue. It takes two rows
// because a single condition cannot say "either route". The four NVM configuration slots get
// different functions on the two routes, so there the pairs of rows really differ.
constexpr HwxFillCondition kOsDriverRoute = Having(kOsDriverRouteFact);
// Some of these rows fill slots that no other row writes, such as HwxFuncWritePhyFlash8. Others
// replace a general function: HwxFuncBlinkAdapterLed is first given _HwxDalvBlinkAdapterLeds for
// every adapter and then _HwxDalvBlinkAdapterExternalPhyLed here. The flash ownership pair is
// replaced in the same way, so those rows must stay behind the general ones.
constexpr HwxFillCondition kCopperPhy = Having(kCopperPhyFact);
// Replaces four slots that were filled for every adapter: the PHY address, the PHY firmware
// version and the 16-bit register read and write. The Ex register functions and
// HwxFuncSetPhyAddress have no row under this condition, so they stay with the family's own
// functions on such a board.
constexpr HwxFillCondition kPhyEeprom = Having(kPhyEepromFact);
constexpr HwxFillCondition k25GPhy = Having(k25GPhyFact);
// The side-band rows ask for the chip alone. Unlike the flash rows for the same chip, they apply
// whatever the init flags and the state of the NVM are.
constexpr HwxFillCondition kSecondChip = Having(kSecondChipFact);
// The base layer of the shadow RAM slots, on which the OS driver's rows are laid later.
// HwxFuncWriteMacAddressToEepromByIndex and HwxFuncUpdateEepromChecksum are left out of it,
// because their function depends on whether the NVM is blank.
constexpr HwxFillCondition kNvm = Having(kNvmFact);
constexpr HwxFillCondition kNvmBlank = Having(kNvmFact | kBlankFact);
// Fills the same two slots as kNvmBlank, with different functions. Blank and protected never occur
// in one set of facts, so with kNvmFact present only one of the two pairs is meant to apply, and
// the order of the pairs between themselves does not matter.
constexpr HwxFillCondition kNvmProtected = Having(kNvmFact | kProtectedFact);
// Comes after the kNvm rows so that the OS driver's functions win. With kNvmFact and this route,
// HwxFuncReadEeprom16 first gets _HwxDalvReadShadowRam16 and then _HwxDalvBaseDriverReadEeprom16.
// HwxFuncWriteMacAddressToEepromByIndex has no row here and keeps the function chosen by kNvmBlank
// or kNvmProtected.
constexpr HwxFillCondition kNvmOsDriverRoute = Having(kNvmFact | kOsDriverRouteFact);
// Covers what is wanted in every programming mode, such as size, chip ID, ownership and reads.
// Erasing the flash and writing images are left to the narrower conditions below, since the way to
// do them depends on the mode, the chip and the route.
constexpr HwxFillCondition kFlash = Having(kFlashFact);
// The bits are 0x200 | 0x1000 | 0x80 = 0x1280. The chip has to be part of the condition because
// the second chip fills the image slots with other functions. Without the chip bit, slots such as
// HwxFuncWriteFlash32, which have no row for the second chip, would get the first chip's function
// there too.
constexpr HwxFillCondition kFlashDirectFirstChip =
    Having(kFlashFact | kDirectFlashFact | kOtherChipFact);
// The bits are 0x200 | 0x1000 | 0x40 = 0x1240. Only four slots are written under it: the flash
// size, the image erase and the two image writes. The region and single-word writes have no row
// for this chip, and the size row must follow the kFlash row that it replaces.
constexpr HwxFillCondition kFlashDirectSecondChip =
    Having(kFlashFact | kDirectFlashFact | kSecondChipFact);
// Its row for HwxFuncWriteSharedFlashImageEx stands after the first chip's direct row for the same
// slot. With an NVM that is not blank and debug mode on, both apply: the slot gets
// _HwxDalvWriteFlashImageEx first and ends with _HwxDalvWriteSharedFlashImageEx. Moving this block
// up would turn that result round.
constexpr HwxFillCondition kFlashProtected = Having(kFlashFact | kProtectedFact);
// The last flash layer, so it overrides the functions for size, reads, ownership and modules
// written before it. It has no rows for erasing the flash or for HwxFuncWriteFlashImage, so where
// the direct conditions also hold, those slots keep the direct functions even on this route.
constexpr HwxFillCondition kFlashOsDriverRoute = Having(kFlashFact | kOsDriverRouteFact);

// The order is part of the meaning: for one slot the general row stands first and the special ones
// after it, so a new row belongs behind each row it should override. Take a blank second chip with
// the flash init flag and the OS driver's channel open. HwxFuncGetFlashSize gets
// _HwxDalvGetFlashSize, then _HwxGrzGetFlashSize, and ends with _HwxDalvBaseDriverGetFlashSize.
constexpr HwxFillRow kRows[] = {
    // The flash words and their comparison only with the flash below.
    {HwxEmpty<&Table::HwxFuncVerifyFlash>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncReadFlash32>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncReadFlash16>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncReadFlash8>, kHwxEveryAdapter},

    // LEDs, registers, MSI-X, firmware and the LAN port.
    {HwxFill<&Table::HwxFuncToggleAdapterLed, _HwxDalvToggleAdapterLed>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncBlinkAdapterLeds, _HwxDalvBlinkAdapterLeds>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncBlinkAdapterLed, _HwxDalvBlinkAdapterLeds>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetAdapterFamily, _HwxDalvGetAdapterFamily>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRegisterSetAddress, _HwxDalvGetRegisterSetAddress>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadMacRegister32, _HwxDalvReadMacRegister32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteMacRegister32, _HwxDalvWriteMacRegister32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetFirmwareStatus, _HwxDalvGetFirmwareStatus>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetFirmwareVersion, _HwxDalvGetFirmwareVersion>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetMsixMemorySize, _HwxDalvGetMsixMemorySize>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetLanPort, _HwxDalvGetLanPort>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncValidateImageForUpdate, _HwxDalvValidateImageForUpdate>,
     kHwxEveryAdapter},

    // Registers through the configuration-space window.
    {HwxFill<&Table::HwxFuncReadMacRegister32, _HwxGenericReadMacRegister32Pci>, kConfigSpace},
    {HwxFill<&Table::HwxFuncWriteMacRegister32, _HwxGenericWriteMacRegister32Pci>, kConfigSpace},
    {HwxFill<&Table::HwxFuncIsPciCsrSupported, _HwxDalvIsPciCsrSupported>, kConfigSpace},

    // The library's admin queue and UDP tunnels.
    {HwxFill<&Table::HwxFuncHwxInitializeAdminQ, _HwxDalvInitializeAdminQ>, kAdminQueue},
    {HwxFill<&Table::HwxFuncHwxShutdownAdminQ, _HwxDalvShutdownAdminQ>, kAdminQueue},
    {HwxFill<&Table::HwxFuncHwxSendAdminQCmd, _HwxDalvSendAdminQCmd>, kAdminQueue},
    {HwxFill<&Table::HwxFuncHwxClearSendAdminQ, _HwxDalvClearSendAdminQ>, kAdminQueue},
    {HwxFill<&Table::HwxFuncHwxReceiveAdminQCmd, _HwxDalvReceiveAdminQCmd>, kAdminQueue},
    {HwxFill<&Table::HwxFuncAddUdpTunnel, _HwxDalvAddUdpTunnel>, kAdminQueue},
    {HwxFill<&Table::HwxFuncDelUdpTunnel, _HwxDalvDelUdpTunnel>, kAdminQueue},
    {HwxFill<&Table::HwxFuncRunOemPostUpdate, _HwxDalvRunOemPostUpdate>, kAdminQueue},
    {HwxFill<&Table::HwxFuncRunOemPostUpdate, _HwxDalvRunOemPostUpdate>, kOsDriverRoute},

    // NVM configuration records through the tools queue, or through the OS
    // driver.
    {HwxFill<&Table::HwxFuncWriteNvmFeatureConfig, _HwxDalvWriteNvmFeatureConfig>, kAdminQueue},
    {HwxFill<&Table::HwxFuncReadNvmFeatureConfig, _HwxDalvReadNvmFeatureConfig>, kAdminQueue},
    {HwxFill<&Table::HwxFuncWriteNvmImmediateFields, _HwxDalvWriteNvmImmediateFields>,
     kAdminQueue},
    {HwxFill<&Table::HwxFuncReadNvmImmediateFields, _HwxDalvReadNvmImmediateFields>, kAdminQueue},
    {HwxFill<&Table::HwxFuncWriteNvmFeatureConfig, _HwxDalvBaseDriverWriteNvmFeatureConfig>,
     kOsDriverRoute},
    {HwxFill<&Table::HwxFuncReadNvmFeatureConfig, _HwxDalvBaseDriverReadNvmFeatureConfig>,
     kOsDriverRoute},
    {HwxFill<&Table::HwxFuncWriteNvmImmediateFields, _HwxDalvBaseDriverWriteNvmImmediateFields>,
     kOsDriverRoute},
    {HwxFill<&Table::HwxFuncReadNvmImmediateFields, _HwxDalvBaseDriverReadNvmImmediateFields>,
     kOsDriverRoute},

    // PHY registers and the PHY address.
    {HwxFill<&Table::HwxFuncReadPhyRegister16, _HwxDalvReadPhyRegister16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWritePhyRegister16, _HwxDalvWritePhyRegister16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadPhyRegister16Ex, _HwxDalvReadPhyRegister16Ex>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWritePhyRegister16Ex, _HwxDalvWritePhyRegister16Ex>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetPhyId, _HwxDalvGetPhyId>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetPhyAddress, _HwxDalvGetPhyAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetPhyAddress, _HwxDalvSetPhyAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetPhyFirmwareVersion, _HwxAquantiaGetExternalPhyFirmwareVersion>,
     kHwxEveryAdapter},

    // PHY flash ownership, and the combined access on the bit-banged I2C.
    {HwxFill<&Table::HwxFuncAcquirePhyFlashOwnership, _HwxDalvAcquirePhyFlashOwnership>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReleasePhyFlashOwnership, _HwxDalvReleasePhyFlashOwnership>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadI2CCombined, _HwxDalvReadI2CCombined>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteI2CCombined, _HwxDalvWriteI2CCombined>, kHwxEveryAdapter},

    // The external copper PHY: its flash words and its LED.
    {HwxFill<&Table::HwxFuncWritePhyFlash16, _HwxWritePhyFlash16>, kCopperPhy},
    {HwxFill<&Table::HwxFuncWritePhyFlash32, _HwxWritePhyFlash32>, kCopperPhy},
    {HwxFill<&Table::HwxFuncReadPhyFlash16, _HwxReadPhyFlash16>, kCopperPhy},
    {HwxFill<&Table::HwxFuncReadPhyFlash32, _HwxReadPhyFlash32>, kCopperPhy},
    {HwxFill<&Table::HwxFuncBlinkAdapterLeds, _HwxDalvBlinkAdapterExternalPhyLed>, kCopperPhy},
    {HwxFill<&Table::HwxFuncBlinkAdapterLed, _HwxDalvBlinkAdapterExternalPhyLed>, kCopperPhy},

    // The external copper PHY's flash at the device that carries it, its
    // ownership with the PHY's own hand-over, and its reset.
    {HwxFill<&Table::HwxFuncWritePhyFlash8, _HwxDalvWritePhyFlash8>, kCopperPhy},
    {HwxFill<&Table::HwxFuncWritePhyFlashImage, _HwxDalvWritePhyFlashImage>, kCopperPhy},
    {HwxFill<&Table::HwxFuncReadPhyFlash8, _HwxDalvReadPhyFlash8>, kCopperPhy},
    {HwxFill<&Table::HwxFuncReadPhyFlashImage, _HwxDalvReadPhyFlashImage>, kCopperPhy},
    {HwxFill<&Table::HwxFuncErasePhyFlash, _HwxDalvErasePhyFlash>, kCopperPhy},
    {HwxFill<&Table::HwxFuncDetectPhyFlash, _HwxDalvDetectPhyFlash>, kCopperPhy},
    {HwxFill<&Table::HwxFuncAcquirePhyFlashOwnership, _HwxDalvAqantiaAcquirePhyFlashOwnership>,
     kCopperPhy},
    {HwxFill<&Table::HwxFuncReleasePhyFlashOwnership, _HwxDalvAqantiaReleasePhyFlashOwnership>,
     kCopperPhy},
    {HwxFill<&Table::HwxFuncResetPhy, _HwxAquantiaDalvResetPhy>, kCopperPhy},

    // The PHY on I2C with its EEPROM.
    {HwxFill<&Table::HwxFuncWritePhyEeprom8, _HwxCortinaWritePhyEeprom8>, kPhyEeprom},
    {HwxFill<&Table::HwxFuncWritePhyEepromImage, _HwxCortinaWritePhyEepromImage>, kPhyEeprom},
    {HwxFill<&Table::HwxFuncReadPhyEeprom8, _HwxCortinaReadPhyEeprom8>, kPhyEeprom},
    {HwxFill<&Table::HwxFuncReadPhyEepromImage, _HwxCortinaReadPhyEepromImage>, kPhyEeprom},
    {HwxFill<&Table::HwxFuncErasePhyEeprom, _HwxCortinaErasePhyEeprom>, kPhyEeprom},
    {HwxFill<&Table::HwxFuncDetectPhyEeprom, _HwxCortinaDetectI2CPhyEeprom>, kPhyEeprom},
    {HwxFill<&Table::HwxFuncGetPhyAddress, _HwxCortinaGetI2CPhyAddress>, kPhyEeprom},
    {HwxFill<&Table::HwxFuncGetPhyFirmwareVersion, _HwxCortinaGetPhyFirmwareVersion>, kPhyEeprom},
    {HwxFill<&Table::HwxFuncReadPhyRegister16, _HwxCortinaReadI2CPhyRegister16>, kPhyEeprom},
    {HwxFill<&Table::HwxFuncWritePhyRegister16, _HwxCortinaWriteI2CPhyRegister16>, kPhyEeprom},

    // The management ports' I2C devices, the PHY-ID EEPROM and the side band.
    {HwxFill<&Table::HwxFuncReadI2CByte, _HwxDalvReadI2CByte>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadI2CEeprom8, _HwxDalvReadI2CEeprom8>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteI2CByte, _HwxDalvWriteI2CByte>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteI2CEeprom8, _HwxDalvWriteI2CEeprom8>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadI2CByteByMdioPort, _HwxDalvReadI2CByteByMdioPort>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetSfpType, _HwxDalvGetSfpType>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncIsPhyIdNvmSupported, _HwxDalvIsPhyIdNvmSupported>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWritePhyIdNvm8, _HwxDalvWritePhyIdNvm8>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadPhyIdNvm8, _HwxDalvReadPhyIdNvm8>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWritePhyIdNvmImage, _HwxDalvWritePhyIdNvmImage>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadPhyIdNvmImage, _HwxDalvReadPhyIdNvmImage>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadSideBandOcfxRegister32, _HwxDalvReadSBOcfxRegister32>,
     kSecondChip},
    {HwxFill<&Table::HwxFuncWriteSideBandOcfxRegister32, _HwxDalvWriteSBOcfxRegister32>,
     kSecondChip},

    // The shadow RAM.
    {HwxFill<&Table::HwxFuncGetEepromSize, _HwxDalvGetShadowRamSize>, kNvm},
    {HwxFill<&Table::HwxFuncGetEepromVersion, _HwxDalvGetEepromVersion>, kNvm},
    {HwxFill<&Table::HwxFuncIsEepromWordPointer, _HwxDalvIsShadowRamWordAPointer>, kNvm},
    {HwxFill<&Table::HwxFuncReadMacAddressFromEeprom, _HwxDalvReadMacAddressFromEeprom>, kNvm},
    {HwxFill<&Table::HwxFuncWriteMacAddressToEeprom, _HwxDalvWriteMacAddressToEeprom>, kNvm},
    {HwxFill<&Table::HwxFuncWriteEepromImage, _HwxDalvWriteShadowRamImage>, kNvm},
    {HwxFill<&Table::HwxFuncWriteEepromImageToBuffer, _HwxDalvWriteShadowRamImageToBuffer>, kNvm},
    {HwxFill<&Table::HwxFuncWriteEepromImageKeepConfig, _HwxDalvWriteShadowRamImageKeepConfig>,
     kNvm},
    {HwxFill<&Table::HwxFuncWriteSharedEepromImage, _HwxDalvWriteSharedShadowRamImage>, kNvm},
    {HwxFill<&Table::HwxFuncReadReltagId, _HwxDalvReadReltagId>, kNvm},
    {HwxFill<&Table::HwxFuncWriteReltagId, _HwxDalvWriteReltagId>, kNvm},
    {HwxFill<&Table::HwxFuncReadPartNumberString, _HwxDalvReadPartNumberString>, kNvm},
    {HwxFill<&Table::HwxFuncWriteEeprom16, _HwxDalvWriteShadowRam16>, kNvm},
    {HwxFill<&Table::HwxFuncReadEeprom16, _HwxDalvReadShadowRam16>, kNvm},
    {HwxFill<&Table::HwxFuncReadEepromBuffer16, _HwxDalvReadShadowRamBuffer16>, kNvm},
    {HwxFill<&Table::HwxFuncValidateEepromChecksum, _HwxDalvVerifyShadowRamSwChecksum>, kNvm},
    {HwxFill<&Table::HwxFuncCalculateEepromChecksum, _HwxDalvCalculateShadowRamSwChecksum>, kNvm},
    {HwxFill<&Table::HwxFuncReadMacAddressFromEepromByIndex, _HwxDalvReadMacAddressByIndex>,
     kNvm},
    {HwxFill<&Table::HwxFuncWriteMacAddressToEepromByIndex, _HwxDalvWriteMacAddressByIndex>,
     kNvmProtected},
    {HwxFill<&Table::HwxFuncUpdateEepromChecksum, _HwxDalvUpdateShadowRamSwChecksum>,
     kNvmProtected},
    {HwxFill<&Table::HwxFuncWriteMacAddressToEepromByIndex,
             _HwxDalvBlankFlashWriteMacAddressByIndex>,
     kNvmBlank},
    {HwxFill<&Table::HwxFuncUpdateEepromChecksum, _HwxDalvBlankFlashUpdateChecksum>, kNvmBlank},

    // The shadow RAM on the OS driver's route.
    {HwxFill<&Table::HwxFuncReadMacAddressFromEepromByIndex, _HwxDalvReadMacAddressByIndex>,
     kNvmOsDriverRoute},
    {HwxFill<&Table::HwxFuncCalculateEepromChecksum, _HwxDalvCalculateShadowRamSwChecksum>,
     kNvmOsDriverRoute},
    {HwxFill<&Table::HwxFuncVerifyNvm, _HwxDalvVerifyNvm>, kNvmOsDriverRoute},
    {HwxFill<&Table::HwxFuncVerifyNvmModule, _HwxGenericVerifyNvmModule>, kNvmOsDriverRoute},
    {HwxFill<&Table::HwxFuncWriteEeprom16, _HwxDalvBaseDriverWriteEeprom16>, kNvmOsDriverRoute},
    {HwxFill<&Table::HwxFuncReadEeprom16, _HwxDalvBaseDriverReadEeprom16>, kNvmOsDriverRoute},
    {HwxFill<&Table::HwxFuncReadEepromBuffer16, _HwxDalvBaseDriverReadEepromBuffer16>,
     kNvmOsDriverRoute},
    {HwxFill<&Table::HwxFuncUpdateEepromChecksum, _HwxDalvBaseDriverUpdateEepromChecksum>,
     kNvmOsDriverRoute},
    {HwxFill<&Table::HwxFuncWriteSharedEepromImage, _HwxDalvBaseDriverWriteSharedEepromImage>,
     kNvmOsDriverRoute},
    {HwxFill<&Table::HwxFuncValidateEepromChecksum, _HwxDalvBaseDriverVerifyShadowRamSwChecksum>,
     kNvmOsDriverRoute},

    // The flash programming mode.
    {HwxFill<&Table::HwxFuncGetFlashProgrammingMode, _HwxDalvGetFlashProgrammingMode>,
     kHwxEveryAdapter},

    // The flash.
    {HwxFill<&Table::HwxFuncGetFlashSize, _HwxDalvGetFlashSize>, kFlash},
    {HwxFill<&Table::HwxFuncGetFlashChipId, _HwxDalvGetFlashChipId>, kFlash},
    {HwxFill<&Table::HwxFuncGetFlashInfoStructure, _HwxDalvGetFlashInfoStructure>, kFlash},
    {HwxFill<&Table::HwxFuncFlashWriteEnable, _HwxFlswFlashWriteEnable>, kFlash},
    {HwxFill<&Table::HwxFuncFlashWriteDisable, _HwxFlswFlashWriteDisable>, kFlash},
    {HwxFill<&Table::HwxFuncAcquireFlashOwnership, _HwxDalvAcquireFlashOwnership>, kFlash},
    {HwxFill<&Table::HwxFuncReleaseFlashOwnership, _HwxDalvReleaseFlashOwnership>, kFlash},
    {HwxFill<&Table::HwxFuncVerifyFlash, _HwxVerifyFlash>, kFlash},
    {HwxFill<&Table::HwxFuncIsAnvmSupported, _HwxDalvIsAnvmSupported>, kFlash},
    {HwxFill<&Table::HwxFuncReadFlash32, _HwxDalvReadFlash32>, kFlash},
    {HwxFill<&Table::HwxFuncReadFlash16, _HwxDalvReadFlash16>, kFlash},
    {HwxFill<&Table::HwxFuncReadFlash8, _HwxDalvReadFlash8>, kFlash},
    {HwxFill<&Table::HwxFuncReadFlashImage, _HwxDalvReadFlashImage>, kFlash},

    // The first chip's flash written directly (blank NVM or debug mode).
    {HwxFill<&Table::HwxFuncEraseFlashRegion, _HwxSerialEraseFlashRegion>, kFlashDirectFirstChip},
    {HwxFill<&Table::HwxFuncWriteFlashRegion, HwxGenericWriteFlashRegion>, kFlashDirectFirstChip},
    {HwxFill<&Table::HwxFuncWriteFlashRegionEx, HwxGenericWriteFlashRegionEx>,
     kFlashDirectFirstChip},
    {HwxFill<&Table::HwxFuncEraseFlashImage, _HwxDalvEraseFlashImage>, kFlashDirectFirstChip},
    {HwxFill<&Table::HwxFuncWriteFlashImage, _HwxDalvWriteFlashImage>, kFlashDirectFirstChip},
    {HwxFill<&Table::HwxFuncWriteFlashImageEx, _HwxDalvWriteFlashImageEx>, kFlashDirectFirstChip},
    {HwxFill<&Table::HwxFuncWriteSharedFlashImageEx, _HwxDalvWriteFlashImageEx>,
     kFlashDirectFirstChip},
    {HwxFill<&Table::HwxFuncWriteFlash32, _HwxDalvWriteFlash32>, kFlashDirectFirstChip},
    {HwxFill<&Table::HwxFuncWriteFlash16, _HwxDalvWriteFlash16>, kFlashDirectFirstChip},
    {HwxFill<&Table::HwxFuncWriteFlash8, _HwxDalvWriteFlash8>, kFlashDirectFirstChip},

    // The second chip's flash behind its SPI controller (blank NVM or debug
    // mode).
    {HwxFill<&Table::HwxFuncGetFlashSize, _HwxGrzGetFlashSize>, kFlashDirectSecondChip},
    {HwxFill<&Table::HwxFuncEraseFlashImage, _HwxGrzEraseFlashImage>, kFlashDirectSecondChip},
    {HwxFill<&Table::HwxFuncWriteFlashImage, _HwxGrzWriteFlashImage>, kFlashDirectSecondChip},
    {HwxFill<&Table::HwxFuncWriteFlashImageEx, _HwxGrzWriteFlashImageEx>, kFlashDirectSecondChip},

    // Flash modules through firmware (the NVM not blank).
    {HwxFill<&Table::HwxFuncIsFlashModuleSupported, _HwxDalvIsFlashModuleSupported>,
     kFlashProtected},
    {HwxFill<&Table::HwxFuncIsFlashModuleSigned, _HwxDalvIsFlashModuleSigned>, kFlashProtected},
    {HwxFill<&Table::HwxFuncGetFlashModuleSize, _HwxDalvGetFlashModuleSize>, kFlashProtected},
    {HwxFill<&Table::HwxFuncGetFlashModuleSizeFromBuffer, _HwxDalvGetFlashModuleSizeFromBuffer>,
     kFlashProtected},
    {HwxFill<&Table::HwxFuncGetModuleFromComboImage, _HwxDalvGetModuleFromComboImage>,
     kFlashProtected},
    {HwxFill<&Table::HwxFuncGetFlashModulePointerOffset, _HwxDalvGetFlashModulePointerOffset>,
     kFlashProtected},
    {HwxFill<&Table::HwxFuncGetFlashModuleOffset, _HwxDalvGetFlashModuleOffset>, kFlashProtected},
    {HwxFill<&Table::HwxFuncReadFlashModule, _HwxDalvReadFlashModule>, kFlashProtected},
    {HwxFill<&Table::HwxFuncUpdateFlashModule, _HwxDalvUpdateFlashModule>, kFlashProtected},
    {HwxFill<&Table::HwxFuncWriteSharedFlashImageEx, _HwxDalvWriteSharedFlashImageEx>,
     kFlashProtected},
    {HwxFill<&Table::HwxFuncVerifyNvm, _HwxDalvVerifyNvm>, kFlashProtected},
    {HwxFill<&Table::HwxFuncVerifyNvmModule, _HwxGenericVerifyNvmModule>, kFlashProtected},

    // The flash on the OS driver's route.
    {HwxFill<&Table::HwxFuncReadFlash32, _HwxDalvBaseDriverReadFlash32>, kFlashOsDriverRoute},
    {HwxFill<&Table::HwxFuncReadFlash16, _HwxDalvBaseDriverReadFlash16>, kFlashOsDriverRoute},
    {HwxFill<&Table::HwxFuncReadFlash8, _HwxDalvBaseDriverReadFlash8>, kFlashOsDriverRoute},
    {HwxFill<&Table::HwxFuncReadFlashImage, _HwxDalvBaseDriverReadFlashImage>,
     kFlashOsDriverRoute},
    {HwxFill<&Table::HwxFuncGetFlashSize, _HwxDalvBaseDriverGetFlashSize>, kFlashOsDriverRoute},
    {HwxFill<&Table::HwxFuncReadFlashModule, _HwxDalvBaseDriverReadFlashModule>,
     kFlashOsDriverRoute},
    {HwxFill<&Table::HwxFuncUpdateFlashModule, _HwxDalvBaseDriverUpdateFlashModule>,
     kFlashOsDriverRoute},
    {HwxFill<&Table::HwxFuncVerifyNvm, _HwxDalvVerifyNvm>, kFlashOsDriverRoute},
    {HwxFill<&Table::HwxFuncVerifyNvmModule, _HwxGenericVerifyNvmModule>, kFlashOsDriverRoute},
    {HwxFill<&Table::HwxFuncWriteSharedFlashImageEx, _HwxDalvWriteSharedFlashImageEx>,
     kFlashOsDriverRoute},
    {HwxFill<&Table::HwxFuncAcquireFlashOwnership, _HwxDalvBaseDriverAcquireFlashOwnership>,
     kFlashOsDriverRoute},
    {HwxFill<&Table::HwxFuncReleaseFlashOwnership, _HwxDalvBaseDriverReleaseFlashOwnership>,
     kFlashOsDriverRoute},

    // The alternate RAM.
    {HwxFill<&Table::HwxFuncReadAltRam32, _HwxDalvReadAltRam32>, kAdminQueue},
    {HwxFill<&Table::HwxFuncReadAltRam, _HwxDalvReadAltRam>, kAdminQueue},
    {HwxFill<&Table::HwxFuncWriteAltRam32, _HwxDalvWriteAltRam32>, kAdminQueue},
    {HwxFill<&Table::HwxFuncWriteAltRam, _HwxDalvWriteAltRam>, kAdminQueue},
    {HwxFill<&Table::HwxFuncGetAltRamSize, _HwxDalvGetAltRamSize>, kAdminQueue},

    // Queues, offloads, MSI, FCoE, wake-up, filters and the fixed answers.
    {HwxFill<&Table::HwxFuncAllocateTransmitResources, _HwxDalvAllocateTransmitResources>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncAllocateReceiveResources, _HwxDalvAllocateReceiveResources>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncFreeTransmitResources, _HwxDalvFreeTransmitResources>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncFreeReceiveResources, _HwxDalvFreeReceiveResources>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReleaseReceiveResourcesPerQueue, _HwxDalvFreeReceiveResourcesPerQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncMoveAndSetupRxResourcesToQueue, _HwxDalvMoveAndSetupRxResourcesToQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTxResourceAllocation, _HwxDalvGetTxResourceAllocationAmount>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRxResourceAllocation, _HwxDalvGetRxResourceAllocationAmount>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTxQueueCount, _HwxDalvGetTxQueueCount>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRxQueueCount, _HwxDalvGetRxQueueCount>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetCurrentTxQueue, _HwxDalvGetCurrentTxQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetCurrentRxQueue, _HwxDalvGetCurrentRxQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetCurrentTxQueue, _HwxDalvSetCurrentTxQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetCurrentRxQueue, _HwxDalvSetCurrentRxQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncDisableRxQueue, _HwxDalvDisableRxQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncIsQueueEnabled, _HwxDalvIsQueueEnabled>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTxControlStructure, _HwxDalvGetTxControlStructure>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRxControlStructure, _HwxDalvGetRxControlStructure>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTxControlStructureForQueue, _HwxDalvGetTxControlStructureForQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRxControlStructureForQueue, _HwxDalvGetRxControlStructureForQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetTransmitUnit, _HwxDalvSetTransmitUnit>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetReceiveUnit, _HwxDalvSetReceiveUnit>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncCalculateMaxPacketSize, _HwxDalvCalculateMaxPacketSize>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetRxDescriptorType, _HwxDalvSetRxDescriptorType>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRxDescriptorType, _HwxDalvGetRxDescriptorType>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncInitializeOffloadCapabilities, _HwxDalvInitOffloadCapabilities>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetSupportedResourceMethods, _HwxDalvGetSupportedResourceMethods>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetResourceCalculationMethod, _HwxDalvSetResourceCalculationMethod>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTransmitDescriptorCountOnQueue,
             _HwxDalvGetTransmitDescriptorCountOnQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetReceiveResourceCountOnQueue, _HwxDalvGetReceiveResourceCountOnQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitDataOnQueue, _HwxDalvTransmitDataOnQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitDescriptorOnQueue, _HwxDalvTransmitDescriptorOnQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitDataAndDescriptorOnQueue,
             _HwxDalvTransmitDataAndDescriptorOnQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitDataOnQueueAndConfirm, _HwxDalvTransmitDataOnQueueAndConfirm>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitDataAndDescOnQueueAndConfirm,
             _HwxDalvTransmitDataAndDescOnQueueAndConfirm>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReceiveDataOnQueue, _HwxDalvReceiveDataOnQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReceiveDataAndDescriptorOnQueue,
             _HwxDalvReceiveDataAndDescriptorOnQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncLoadPackets, _HwxDalvLoadPackets>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitPackets, _HwxDalvTransmitPackets>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetOffloadMode, _HwxDalvSetOffloadMode>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncIsRscCapable, _HwxDalvIsRscCapable>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRssHwSpecs, _HwxDalvGetRssHwSpecs>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncConfigureRssForTest, _HwxDalvSetupRss>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetQueueFromRDTable, _HwxDalvGetQueueFromRDTable>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncUpdatePacketContextInfo, _HwxDalvUpdatePacketContextInfo>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTimesyncGetSystemTime, _HwxDalvTimesyncGetSystemTime>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTimesyncGetTxPacketTimestamp, _HwxDalvTimesyncGetTxPacketTimestamp>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTimesyncGetRxPacketTimestamp, _HwxDalvTimesyncGetRxPacketTimestamp>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTimesyncClearTxPacketTimestamp,
             _HwxDalvTimesyncClearTxPacketTimestamp>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTimesyncClearRxPacketTimestamp,
             _HwxDalvTimesyncClearRxPacketTimestamp>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTimesyncAdjustForClockRateError,
             _HwxDalvTimesyncAdjustForClockRateError>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTimesyncSetupSystemTimer, _HwxDalvTimesyncSetupSystemTimer>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTimesyncWriteTimeAdjustment, _HwxDalvTimesyncWriteTimeAdjustment>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetFilterCount, _HwxDalvGetFilterCount>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncEnableEth2FilterRx, _HwxDalvEnableEth2FilterRx>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetMsiCapabilities, _HwxGenericGetMsiCapabilities>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetMsiXCapabilities, _HwxGenericGetMsiXCapabilities>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetAdapterMsiXInterruptMask, _HwxDalvGetAdapterMsiXInterruptMask>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncEnableRxFcoeFiltering, _HwxDalvEnableRxFcoeFiltering>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetWakeUpFilters, _HwxDalvSetWakeUpFilters>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncClearWakeUpStatus, _HwxDalvClearWakeUpStatus>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetWakeUpStatus, _HwxDalvGetWakeUpStatus>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetHwDceArbiterConfiguration, _HwxDalvSetHwDcbArbiterConfiguration>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncCheckOverheating, _HwxDalvCheckOverheating>, kHwxEveryAdapter},

    // Link modes, link state and the link reset.
    {HwxFill<&Table::HwxFuncGetLinkState, _HwxDalvGetLinkState>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetMediaType, _HwxDalvGetMediaType>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetLinkMode, _HwxDalvGetLinkMode>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetLinkCapabilities, _HwxDalvGetLinkCapabilities>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncResetLink, _HwxDalvResetLink>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetLinkMode, _HwxDalvSetLinkMode>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetSupportedLinkModes, _HwxDalvGetSupportedLinkMode>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetLinkSettings, _HwxDalvGetLinkSettings>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncHasLinkChanged, _HwxDalvHasLinkChanged>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetSupportedPhysicalLayerType, _HwxDalvGetSupportedPhyLayerType>,
     kHwxEveryAdapter},

    // Line loopback.
    {HwxFill<&Table::HwxFuncSetLineLoopback, _HwxDalvSetLineLoopback>, kHwxEveryAdapter},

    // Statistics, VLANs, receive filters and the adapter's address.
    {HwxFill<&Table::HwxFuncGetAdapterStatistics, _HwxDalvGetAdapterStatistics>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncUpdateTxRxStatistics, _HwxDalvUpdateTxRxStatistics>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncClearAdapterStatistics, _HwxDalvClearAdapterStatistics>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetHwStatFailures, _HwxDalvGetHwStatFailures>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncIsVlanIdEnabled, _HwxDalvIsVlanIdEnabled>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetupVlanFiltering, _HwxDalvSetupVlanFiltering>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetPromiscuousMode, _HwxDalvSetPromiscuousMode>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadAdapterMacAddress, _HwxDalvReadAdapterMacAddress>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetMacAddress, _HwxDalvSetMacAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetStoreBadPacket, _HwxDalvSetStoreBadPacket>, kHwxEveryAdapter},
};

// The private table's rows, written for every adapter.
constexpr HwxPrivateSlotWriter kPrivateRows[] = {
    HwxFill<&PrivateTable::_HwxFuncEnableQueue, _HwxDalvEnableQueue>,
    HwxFill<&PrivateTable::_HwxFuncDisableQueue, _HwxDalvDisableQueue>,
    HwxFill<&PrivateTable::_HwxFuncVfInitializeAdapter, _HwxDalvVfInitializeAdapter>,
    HwxFill<&PrivateTable::_HwxFuncVfReleaseAdapter, _HwxDalvVfReleaseAdapter>,
    HwxFill<&PrivateTable::_HwxFuncVfInitializeAdminQ, _HwxDalvVfInitializeAdminQ>,
    HwxFill<&PrivateTable::_HwxFuncVfShutdownAdminQ, _HwxDalvVfShutdownAdminQ>,
    HwxFill<&PrivateTable::_HwxFuncVfClearSendAdminQ, _HwxDalvVfClearSendAdminQ>,
    HwxFill<&PrivateTable::_HwxFuncVfSendMessageToPf, _HwxDalvVfSendMessageToPf>,
    HwxFill<&PrivateTable::_HwxFuncVfReceiveMessageFromVf, _HwxDalvVfReceiveMessageFromVf>,
    HwxFill<&PrivateTable::_HwxFuncVfSendMessageToVf, _HwxDalvVfSendMessageToVf>,
    HwxFill<&PrivateTable::_HwxFuncVfReceiveMessageFromPf, _HwxDalvVfReceiveMessageFromPf>,
    HwxFill<&PrivateTable::_HwxFuncVfGetCurrentTxQueue, _HwxDalvVfGetCurrentTxQueue>,
    HwxFill<&PrivateTable::_HwxFuncVfGetCurrentRxQueue, _HwxDalvVfGetCurrentRxQueue>,
    HwxFill<&PrivateTable::_HwxFuncVfReset, _HwxDalvVfReset>,
    HwxFill<&PrivateTable::_HwxFuncVfEnableQueue, _HwxDalvVfEnableQueue>,
    HwxFill<&PrivateTable::_HwxFuncVfDisableQueue, _HwxDalvVfDisableQueue>,
    HwxFill<&PrivateTable::_HwxFuncVfAllocateTransmitResources, _HwxDalvVfAllocateTransmitResources>,
    HwxFill<&PrivateTable::_HwxFuncVfAllocateTransmitResourcesPerQueue, _HwxDalvVfAllocateTransmitResourcesPerQueue>,
    HwxFill<&PrivateTable::_HwxFuncVfAllocateReceiveResources, _HwxDalvVfAllocateReceiveResources>,
    HwxFill<&PrivateTable::_HwxFuncVfAllocateReceiveResourcesPerQueue, _HwxDalvVfAllocateReceiveResourcesPerQueue>,
    HwxFill<&PrivateTable::_HwxFuncVfFreeTransmitResources, _HwxDalvVfFreeTransmitResources>,
    HwxFill<&PrivateTable::_HwxFuncVfFreeTransmitResourcesPerQueue, _HwxDalvVfFreeTransmitResourcesPerQueue>,
    HwxFill<&PrivateTable::_HwxFuncVfFreeReceiveResources, _HwxDalvVfFreeReceiveResources>,
    HwxFill<&PrivateTable::_HwxFuncVfFreeReceiveResourcesPerQueue, _HwxDalvVfFreeReceiveResourcesPerQueue>,
    HwxFill<&PrivateTable::_HwxFuncGetOriginalReltagIdOffset, _HwxDalvGetOriginalReltagIdOffset>,
    HwxFill<&PrivateTable::_HwxFuncPreserveFeatureConfig, _HwxDalvPreserveFeatureConfig>,
};

// The 25G external PHY's rows, applied after the private table's.
constexpr HwxFillRow k25GPhyRows[] = {
    // Its reset and firmware upload.
    {HwxFill<&Table::HwxFuncResetPhy, _HwxDalvFhoResetPhy>, k25GPhy},
    {HwxFill<&Table::HwxFuncUploadPhyFirmwareModule, _HwxDalvFhoUploadFirmwareModule>, k25GPhy},
    // Its line services: the temperature sensor, the line loopback in the
    // PHY and FEC.
    {HwxFill<&Table::HwxFuncReadThermalData, _HwxDalvFhoReadThermalData>, k25GPhy},
    {HwxFill<&Table::HwxFuncSetLineLoopback, _HwxDalvFhoSetLineLoopback>, k25GPhy},
    {HwxFill<&Table::HwxFuncGetFecMode, _HwxDalvFhoGetFecMode>, k25GPhy},
    {HwxFill<&Table::HwxFuncSetFecMode, _HwxDalvFhoSetFecMode>, k25GPhy},
    // Its EEPROM, whose access set-up stands in for PHY flash ownership.
    {HwxFill<&Table::HwxFuncDetectPhyEeprom, _HwxDalvFhoDetectPhyEeprom>, k25GPhy},
    {HwxFill<&Table::HwxFuncReadPhyEeprom8, _HwxDalvFhoReadPhyEeprom8>, k25GPhy},
    {HwxFill<&Table::HwxFuncWritePhyEeprom8, _HwxDalvFhoWritePhyEeprom8>, k25GPhy},
    {HwxFill<&Table::HwxFuncReadPhyEepromImage, _HwxDalvFhoReadPhyEepromImage>, k25GPhy},
    {HwxFill<&Table::HwxFuncWritePhyEepromImage, _HwxDalvFhoWritePhyEepromImage>, k25GPhy},
    {HwxFill<&Table::HwxFuncAcquirePhyFlashOwnership, _HwxDalvFhoPrepareEepromAccess>, k25GPhy},
    {HwxFill<&Table::HwxFuncReleasePhyFlashOwnership, _HwxDalvFhoReleaseEepromAccess>, k25GPhy},
    {HwxFill<&Table::HwxFuncErasePhyEeprom, _HwxDalvFhoErasePhyEeprom>, k25GPhy},
};

// The device groups with external PHYs, as facts.
struct DeviceGroup {
  // Sees nothing but the 16-bit device ID from VendorInfo, so two boards with the same device ID
  // cannot be put into different groups here.
  bool (*Holds)(UINT16 device);
  // The bit that FillFacts adds when Holds answers true. Rows never see the device ID itself, only
  // this fact.
  UINT32 Fact;
};
// The order has no effect, since each group is asked and the answers are ORed together. A new
// group needs a fact bit, an entry here and rows that ask for the fact, plus an entry in kPhyNvms
// if the filler is to set its NVM type.
constexpr DeviceGroup kDeviceGroups[] = {
    {&dalv_is_copper_phy_device, kCopperPhyFact},
    {&dalv_is_phy_eeprom_device, kPhyEepromFact},
    {&dalv_is_25g_phy_device, k25GPhyFact},
};

// The kind of NVM a group's PHY keeps its firmware in.
struct PhyNvm {
  // A single bit of the fact set, tested with a plain AND. If several bits were put here, any one
  // of them would be enough, unlike the facts combined in a row's condition.
  UINT32 Fact;
  HWX_PHY_NVM_TYPE Type;
};
// Here the order does count: _HwxDalvFillAdapterFunctions goes through all entries without
// stopping, so if both facts were set, the later entry's type would remain.
constexpr PhyNvm kPhyNvms[] = {{kCopperPhyFact, HWX_PHY_NVM_FLASH},
                               {kPhyEepromFact, HWX_PHY_NVM_EEPROM}};

// Works out the facts once per fill, so that all rows are judged against the same answers.
// InitFlags, HwxMacType and VendorInfo.Device must hold their values before the call. For the
// first chip with a blank NVM, init flags 0x60000000, access flags 0, not driverless and in no PHY
// group, the result is 0x2 | 0x80 | 0x100 | 0x200 | 0x400 | 0x1000 = 0x1782. With the NVM
// protected and debug mode off it is 0xB82.
UINT32 FillFacts(HWX_ADAPTER_STRUCTURE* adapter, UINT32 accessFlags) {
  // Kept in a variable because the two route facts need opposite values of the same answer. Taking
  // it once makes sure that they cannot both be set.
  const bool driverless = hwxdev::HwxIsDriverlessMode();
  // Calls the family's function directly rather than through HwxFuncGetFlashProgrammingMode,
  // because that slot is one of those this fill is about to write. Every mode other than
  // HWX_PROTECTED_FLASH_MODE counts as blank, so any further mode value would also select the
  // blank rows and direct flash access.
  const bool blank = _HwxDalvGetFlashProgrammingMode(adapter) != HWX_PROTECTED_FLASH_MODE;
  // Starts the set with one of the two complementary bits, so it is never zero and a row asking
  // for either state always has a definite answer.
  UINT32 facts = blank ? kBlankFact : kProtectedFact;
  // Only this bit of the access flags is looked at; the others have no influence on the facts.
  if (accessFlags & 0x2) facts |= kConfigSpaceFact;
  // The comparison is with the whole word, so asking for the flash alone, 0x40000000, already
  // brings in the admin queue rows. With InitFlags 0 the slots of that queue are not written by
  // this call.
  if (adapter->InitFlags != 0 && !driverless) facts |= kAdminQueueFact;
  // Zero is a valid file descriptor, so the test is for not negative. An open descriptor alone is
  // not enough: outside driverless mode it is ignored. In driverless mode with a negative
  // descriptor neither route fact is set, and the shadow RAM and flash slots stay with the
  // functions of the rows that name no route.
  if (driverless && adapter->BaseDriverFileDescriptor >= 0) facts |= kOsDriverRouteFact;
  // There is no break after a match, so a device that belonged to two groups would get both facts,
  // and the order of the rows would then settle the slots they share.
  for (const DeviceGroup& group : kDeviceGroups)
    if (group.Holds(adapter->VendorInfo.Device)) facts |= group.Fact;
  // The comparison binds tighter than the conditional operator, and the assignment is done last,
  // so exactly one of the two chip bits is added. Any MAC type other than this one, VFs included,
  // counts as the other chip.
  facts |= adapter->HwxMacType == HWX_MAC_TYPE_DALV_T404 ? kSecondChipFact : kOtherChipFact;
  // This fact and the flash fact are independent of each other and of the route. With only the
  // EEPROM flag set, the shadow RAM rows apply while the flash rows do not, and the same flags
  // decide in driverless mode.
  if (adapter->InitFlags & HWX_INIT_FLAG_EEPROM) facts |= kNvmFact;
  if (adapter->InitFlags & HWX_INIT_FLAG_FLASH) facts |= kFlashFact;
  // The debug mode matters only for an NVM that is not blank, and because || stops early it is
  // read only then. In that case kProtectedFact stays set beside this one, so debug mode adds the
  // direct rows without taking the firmware module rows away.
  if (blank || _HwxDalvInterface(adapter)->IsDebugModeOn) facts |= kDirectFlashFact;
  return facts;
}

}  // namespace

// Gathers the facts, stores the PHY's NVM type and then lays three sets of rows in a fixed order:
// the main table, the private table and the 25G PHY's rows. Adapter must not be null, and nothing
// is reported back, so a slot for which no condition held gives the caller no sign of it here.
void _HwxDalvFillAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 AccessFlags) {
  // One set of facts serves the whole call. The main rows and the 25G rows are therefore judged
  // alike, even if the state behind a fact should change in between.
  const UINT32 facts = FillFacts(Adapter, AccessFlags);
  // Only a board whose fact is listed gets a type. For all others, boards with the 25G PHY
  // included, PhyInfo.NvmType keeps whatever value it had before the call.
  for (const PhyNvm& nvm : kPhyNvms)
    if (facts & nvm.Fact) Adapter->PhyInfo.NvmType = nvm.Type;
  // Must come before the 25G rows below, since it writes the general functions that they replace.
  // The MAC type is passed beside the facts because each condition also carries a range of MAC
  // types; those built by Having leave that range fully open.
  _HwxApplyFillRowsOverDefaults(Adapter->NdiFunctions, kRows, Adapter->HwxMacType, facts);
  // The private part may not exist, and then its rows are skipped while the public table is still
  // filled. These rows carry no condition, so each writer is simply called with the private table,
  // and neither the facts nor the MAC type plays a part.
  if (Adapter->Private != nullptr)
    for (const HwxPrivateSlotWriter write : kPrivateRows) write(Adapter->Private->NdiFunctions);
  // Has to follow the main table, because both write some of the same slots. On a board with the
  // 25G PHY, HwxFuncAcquirePhyFlashOwnership holds _HwxDalvAcquirePhyFlashOwnership after kRows
  // and _HwxDalvFhoPrepareEepromAccess after this call, and HwxFuncSetLineLoopback changes in the
  // same way. In the opposite order the general functions would come back.
  _HwxApplyFillRows(Adapter->NdiFunctions, k25GPhyRows, Adapter->HwxMacType, facts);
}
