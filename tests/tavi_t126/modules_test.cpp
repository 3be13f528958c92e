// The T126's flash as modules on the simulated card: the programming mode
// from its three inputs and the slots of each mode and of the blank-flash
// ID; module support, sizes, offsets and pointers on the device and in
// images; combined images; region protection; module reads; verification;
// the image checksum and the MAC address copied into an image.
#include <cstdint>
#include <iterator>
#include <vector>

#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "hwxflash.h"
#include "module0/tavi_t126_flash.h"
#include "../../sim/devices/tavisemaphores.h"
#include "tavit126test.h"

namespace tavit126modules {
namespace {

using namespace tavit126test;

using t126image::Image;
using t126image::Layout;
using t126image::Pointer;

constexpr uint32_t kMegabyte = 0x100000;
constexpr HWX_FLASH_MODULES kShadowRam = HWX_FLASH_MODULE_SHADOW_RAM;
constexpr HWX_FLASH_MODULES kOptionRom = HWX_FLASH_MODULE_OPTION_ROM;
constexpr HWX_FLASH_MODULES kFirmware = HWX_FLASH_MODULE_OBK_IMAGE;
constexpr HWX_FLASH_MODULES kFreeArea = HWX_FLASH_MODULE_1ST_FREE_AREA;

// Adds nothing to the base fixture; it only gives these tests a suite name of their own.
class TaviT126ModulesTest : public TaviT126Test {};

// ---------------------------------------------------------------------------
// Programming mode and slots.

TEST_F(TaviT126ModulesTest, ProgrammingModeAndTheSlotsOfEachMode) {
  using Table = HWX_NDI_FUNCTION_TABLE;
  // A row gives the three inputs of the mode (a part fitted, protection, firmware) and what the
  // opened adapter's function table must hold. A null pointer means that the slot is empty.
  struct Case {
    const char* name;
    UINT16 device;
    bool flash;
    bool protectedMode;
    bool firmware;
    HWX_FLASH_MODE mode;
    // What chosen slots hold.
    const void* eraseImage;
    const void* writeImage;
    const void* writeRegion;
    const void* verifyFlash;
    const void* sharedImage;
    const void* readFlash8;
    const void* moduleSupported;
    const void* moduleOffset;
    const void* ownership;
    const void* verifyNvm;
  };
  // The slots have different signatures, so the expected functions are held as plain addresses to
  // fit one table and one kind of comparison.
  const void* const erase = reinterpret_cast<const void*>(_HwxT126EraseFlashImage);
  const void* const plain = reinterpret_cast<const void*>(_HwxT126WriteFlashImage);
  const void* const region = reinterpret_cast<const void*>(_HwxFlswWriteFlashRegion);
  const void* const checked =
      reinterpret_cast<const void*>(_HwxT126WriteFlashRegionWithProtectionCheck);
  const void* const verify = reinterpret_cast<const void*>(_HwxVerifyFlash);
  const void* const verifyModules = reinterpret_cast<const void*>(_HwxVerifyFlashT126);
  const void* const shared = reinterpret_cast<const void*>(_HwxT126WriteSharedFlashImageEx);
  const void* const plainEx = reinterpret_cast<const void*>(_HwxT126WriteFlashImageEx);
  const void* const read8 = reinterpret_cast<const void*>(HwxFlswReadFlash8);
  const void* const supported = reinterpret_cast<const void*>(_HwxT126IsFlashModuleSupported);
  const void* const offset = reinterpret_cast<const void*>(_HwxT126GetFlashModuleOffset);
  const void* const owner = reinterpret_cast<const void*>(_HwxT126AcquireFlashOwnership);
  const void* const nvm = reinterpret_cast<const void*>(_HwxVerifyNvmT126);
  // Protection empties the erase and whole-image slots and swaps in the checked region write and
  // the verification by modules. Without a part, only module offset, ownership and the
  // shared-image slot of the blank-flash ID stay filled. That ID keeps the plain erase and write
  // slots even when protected, and has no module support or verification.
  const Case cases[] = {
      {"unprotected", kT126, true, false, true, HWX_UNPROTECTED_FLASH_MODE, erase, plain, region,
       verify, shared, read8, supported, offset, owner, nvm},
      {"blank", kT126, true, false, false, HWX_BLANK_FLASH_MODE, erase, plain, region, verify,
       shared, read8, supported, offset, owner, nvm},
      {"protected", kT126, true, true, true, HWX_PROTECTED_FLASH_MODE, nullptr, nullptr, checked,
       verifyModules, shared, read8, supported, offset, owner, nvm},
      {"no flash", kT126, false, false, true, HWX_NO_FLASH_DETECTED, nullptr, nullptr, nullptr,
       nullptr, nullptr, nullptr, nullptr, offset, owner, nullptr},
      {"blank-flash ID, protected", kT126BlankFlash, true, true, true, HWX_PROTECTED_FLASH_MODE,
       erase, plain, region, nullptr, plainEx, read8, nullptr, offset, owner, nullptr},
      {"blank-flash ID, no flash", kT126BlankFlash, false, false, true, HWX_NO_FLASH_DETECTED,
       nullptr, nullptr, nullptr, nullptr, plainEx, nullptr, nullptr, offset, owner, nullptr},
  };
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    hwxsim::TaviConfig config = T126Card(2 * kMegabyte, Image({}), c.firmware, c.protectedMode);
    // T126Card does not take the device ID, so the row's own is put over it here; otherwise the
    // blank-flash rows would run as plain T126 cards.
    config.device = c.device;
    // Dropping the flash from a complete configuration leaves everything else equal, so the slots
    // can differ only through the absent part.
    if (!c.flash) config.flash.reset();
    AddCard(c.device, 3 + i, config);
  }
  StartDriverless();
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const HWX_ADAPTER_HANDLE handle = OpenPort(3 + i, kToolFlags, 0);
    EXPECT_EQ(HwxGetFlashProgrammingMode(handle), c.mode);
    const Table& table = adapter(handle).NdiFunctions;
    // Turns a typed slot into the same plain address as the expected values; an empty slot becomes
    // a null pointer.
    const auto at = [](auto slot) { return reinterpret_cast<const void*>(slot); };
    EXPECT_EQ(at(table.HwxFuncEraseFlashImage), c.eraseImage);
    EXPECT_EQ(at(table.HwxFuncWriteFlashImage), c.writeImage);
    EXPECT_EQ(at(table.HwxFuncWriteFlashRegion), c.writeRegion);
    EXPECT_EQ(at(table.HwxFuncVerifyFlash), c.verifyFlash);
    EXPECT_EQ(at(table.HwxFuncWriteSharedFlashImageEx), c.sharedImage);
    EXPECT_EQ(at(table.HwxFuncReadFlash8), c.readFlash8);
    EXPECT_EQ(at(table.HwxFuncIsFlashModuleSupported), c.moduleSupported);
    EXPECT_EQ(at(table.HwxFuncGetFlashModuleOffset), c.moduleOffset);
    EXPECT_EQ(at(table.HwxFuncAcquireFlashOwnership), c.ownership);
    EXPECT_EQ(at(table.HwxFuncVerifyNvm), c.verifyNvm);
  }
}

// ---------------------------------------------------------------------------
// Modules on the device and in images.

TEST_F(TaviT126ModulesTest, ModulesOnTheDeviceAndInImages) {
  // freeAreaUnits counts blocks of 4 KB and sets the size of the firmware module as well as that
  // of the free area: 2 gives 0x2000 for both. The combined image further down has the same two
  // offsets without this field, and its firmware is 0x1000 long, so the size is not the gap
  // between the offsets.
  const Layout layout{.firmware = 0x6000, .freeArea = 0x8000, .freeAreaUnits = 2};
  AddCard(kT126, 3, T126Card(kMegabyte, Image(layout)));
  AddCard(kT126, 4, T126Card(2 * kMegabyte, Image(layout)));
  StartDriverless();

  // The same image on 1 MB and on 2 MB, so that a different answer can come only from the size of
  // the flash.
  const HWX_ADAPTER_HANDLE small = OpenPort(3, kToolFlags, 0);
  const HWX_ADAPTER_HANDLE large = OpenPort(4, kToolFlags, 0);

  // The option ROM needs more than 1 MB; its refusal names the module.
  EXPECT_FALSE(HwxIsFlashModuleSupported(small, kOptionRom));
  EXPECT_TRUE(HwxIsFlashModuleSupported(large, kOptionRom));
  EXPECT_FALSE(HwxIsFlashModuleSupported(large, HWX_FLASH_MODULE_PCIE_ANALOG));
  UINT32 value = 0;
  // A module the device does not support gets the plain status 1, not an offset.
  EXPECT_EQ(_HwxT126GetFlashModuleOffset(small, kOptionRom, &value), 1u);

  struct Expect {
    HWX_FLASH_MODULES module;
    UINT32 offset;
    UINT32 size;
  };
  // The shadow RAM has two banks of 4 KB, so the option ROM starts at 0x2000. It has no size of
  // its own and runs up to the firmware: 0x6000 - 0x2000 = 0x4000.
  for (const Expect& e : {Expect{kShadowRam, 0, 4096}, Expect{kOptionRom, 0x2000, 0x4000},
                          Expect{kFirmware, 0x6000, 0x2000}, Expect{kFreeArea, 0x8000, 0x2000}}) {
    SCOPED_TRACE(e.module);
    ASSERT_EQ(HwxGetFlashModuleSize(large, e.module, &value), HWX_STATUS_SUCCESS);
    EXPECT_EQ(value, e.size);
    ASSERT_EQ(_HwxT126GetFlashModuleOffset(large, e.module, &value), HWX_STATUS_SUCCESS);
    EXPECT_EQ(value, e.offset);
  }
  UINT8 pointer = 0;
  ASSERT_EQ(_HwxT126GetFlashModulePointer(large, kFreeArea, &pointer), HWX_STATUS_SUCCESS);
  // The pointer is in units of 512 bytes: 0x8000 / 0x200 = 0x40.
  EXPECT_EQ(pointer, 0x40);
  // The shadow RAM sits at a fixed place and has no pointer word, so the request answers 1.
  EXPECT_EQ(_HwxT126GetFlashModulePointer(large, kShadowRam, &pointer), 1u);

  // In images: pointer words in either form, banks, and what the image
  // must hold.
  std::vector<uint8_t> bytePointers = Image({.firmware = 0x6000,
                                             .freeArea = 0x7000,
                                             .fourKilobytePointers = false,
                                             .bank0Valid = false,
                                             .bank1Valid = true});
  // These pointer words are in the other form, yet must give the same byte offset as the 4 KB
  // form. Only bank 1 is valid here, so the words have to be taken from there.
  ASSERT_EQ(_HwxT126GetFlashModuleOffsetFromBuffer(large, kFirmware, bytePointers.data(),
                                                   static_cast<UINT32>(bytePointers.size()),
                                                   &value),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x6000u);
  ASSERT_EQ(_HwxT126GetFlashModuleOffsetFromBuffer(large, kShadowRam, bytePointers.data(),
                                                   static_cast<UINT32>(bytePointers.size()),
                                                   &value),
            HWX_STATUS_SUCCESS);
  // Bank 1 begins after the 4 KB of bank 0; picking bank 0 regardless of validity would give 0.
  EXPECT_EQ(value, 4096u) << "bank 1";
  ASSERT_EQ(HwxGetFlashModuleSizeFromBuffer(large, kOptionRom, bytePointers.data(),
                                            static_cast<UINT32>(bytePointers.size()), &value),
            HWX_STATUS_SUCCESS);
  // The same sum as on the device, 0x6000 - 0x2000, now from pointers held in the buffer.
  EXPECT_EQ(value, 0x4000u);

  std::vector<uint8_t> image = Image(layout);
  struct Refused {
    const char* name;
    HWX_FLASH_MODULES module;
    UINT32 bytes;
    HWX_STATUS status;
  };
  // The size is word 0x41, at byte 0x82, past a buffer of 100 bytes. The free-area pointer is word
  // 0x40, at byte 0x80, the first byte after a buffer of 0x80. Both must be refused before the
  // word is read, or the read would leave the buffer. An unknown module answers 1 even when the
  // image is long enough.
  for (const Refused& r : {Refused{"size word outside a short image", kFirmware, 100,
                                   HWX_STATUS_FLASH_IMAGE_BAD},
                           Refused{"free-area pointer outside", kOptionRom, 0x80,
                                   HWX_STATUS_FLASH_IMAGE_BAD},
                           Refused{"unknown module", HWX_FLASH_MODULE_PCIE_ANALOG, 8192, 1}}) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(HwxGetFlashModuleSizeFromBuffer(large, r.module, image.data(), r.bytes, &value),
              r.status);
  }
  t126image::PutWord(image, 0, 0x41, 0xFFFF);
  // Word 0x41 now reads 0xFFFF, as erased flash does. Taken as a count of 4 KB blocks it would
  // give a huge size, so it is reported as corruption.
  EXPECT_EQ(HwxGetFlashModuleSizeFromBuffer(large, kFirmware, image.data(),
                                            static_cast<UINT32>(image.size()), &value),
            HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED);
  // A firmware inside the shadow-RAM banks leaves no option ROM a size.
  t126image::PutWord(image, 0, 0x10, Pointer(0x1000));
  // Word 0x10 is the firmware pointer. With the firmware at 0x1000 the ROM's size would be 0x1000
  // - 0x2000, which wraps to a huge value in unsigned arithmetic, so the call has to refuse it.
  EXPECT_EQ(HwxGetFlashModuleSizeFromBuffer(large, kOptionRom, image.data(),
                                            static_cast<UINT32>(image.size()), &value),
            HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED);
}

TEST_F(TaviT126ModulesTest, ModulesOfCombinedImages) {
  AddCard(kT126, 3, T126Card(2 * kMegabyte, Image({})));
  StartDriverless();
  const HWX_ADAPTER_HANDLE handle = OpenPort(3, kToolFlags, 0);
  // Takes the image by reference because the pointer handed back points into the caller's own
  // buffer; on a copy the address comparisons below could not hold.
  const auto split = [&](std::vector<uint8_t>& image, HWX_FLASH_MODULES module, UINT8** at,
                         UINT32* size) {
    return HwxGetModuleFromComboImage(handle, module, image.data(),
                                      static_cast<UINT32>(image.size()), at, size);
  };
  std::vector<uint8_t> image = Image({.firmware = 0x6000, .freeArea = 0x8000});
  UINT8* at = nullptr;
  UINT32 size = 0;
  ASSERT_EQ(split(image, kFirmware, &at, &size), HWX_STATUS_SUCCESS);
  // No copy is made: the module is a place inside the image and is valid only as long as the image
  // is.
  EXPECT_EQ(at, image.data() + 0x6000);
  EXPECT_EQ(size, 0x1000u);
  ASSERT_EQ(split(image, kOptionRom, &at, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(at, image.data() + 0x2000);
  EXPECT_EQ(size, 0x4000u);
  ASSERT_EQ(split(image, kShadowRam, &at, &size), HWX_STATUS_SUCCESS);
  // Bank 0 is valid in this image, so the shadow RAM is found at its very start.
  EXPECT_EQ(at, image.data());

  // Firmware at 8 KB: no room for an option ROM.
  std::vector<uint8_t> noRom = Image({.firmware = 0x2000, .freeArea = 0x3000});
  // The ROM would run from 0x2000 to 0x2000. That is a sound image with an empty region, not a bad
  // one, and the size is set to 0 over the value left by the calls before.
  EXPECT_EQ(split(noRom, kOptionRom, &at, &size), HWX_STATUS_FLASH_REGION_EMPTY);
  EXPECT_EQ(size, 0u);

  std::vector<uint8_t> noBank = Image({.bank0Valid = false, .bank1Valid = false});
  EXPECT_EQ(split(noBank, kShadowRam, &at, &size), HWX_STATUS_FLASH_IMAGE_BAD);
  // One byte short of the two 4 KB banks, the least an image must hold.
  std::vector<uint8_t> small(image.begin(), image.begin() + 8191);
  EXPECT_EQ(split(small, kShadowRam, &at, &size), HWX_STATUS_FLASH_IMAGE_BAD);
  // The firmware runs from 0x6000 to 0x7000, so this cut keeps its start but loses the second
  // half. The start alone is not enough: the whole module has to lie inside the buffer.
  std::vector<uint8_t> cut(image.begin(), image.begin() + 0x6800);
  EXPECT_EQ(split(cut, kFirmware, &at, &size), HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_EQ(size, 0u);
  // Word 0x40 points to the free area; erased to 0xFFFF it means that there is none, so the answer
  // is an empty region and not a bad image.
  t126image::PutWord(image, 0, 0x40, 0xFFFF);
  EXPECT_EQ(split(image, kFreeArea, &at, &size), HWX_STATUS_FLASH_REGION_EMPTY);
}

// ---------------------------------------------------------------------------
// Protection, reads and verification.

TEST_F(TaviT126ModulesTest, ProtectedRegionsAndTheCheckedRegionWrite) {
  // The last two arguments switch on firmware and protection, the mode in which the region write
  // slot holds the version with the check. Two ranges are protected: the shadow RAM's banks below
  // 0x2000 and the firmware from 0x6000 up to 0x7000.
  AddCard(kT126, 3, T126Card(2 * kMegabyte, Image({.firmware = 0x6000, .freeArea = 0x8000}),
                             true, true));
  StartDriverless();
  const HWX_ADAPTER_HANDLE handle = OpenPort(3, kToolFlags, 0);
  struct Region {
    UINT32 start;
    UINT32 size;
    BOOLEAN isProtected;
  };
  // The rows stand on the edges of both ranges, whose ends are exclusive. 0x5000 + 0x1000 stops
  // right at 0x6000 and is free, while one byte more touches the firmware. 0x6FFF is the
  // firmware's last byte and 0x7000 the first free one. A single shared byte protects the whole
  // region asked for.
  for (const Region& r : {Region{8191, 16, TRUE}, Region{8192, 16, FALSE},
                          Region{0x5000, 0x1000, FALSE}, Region{0x5000, 0x1001, TRUE},
                          Region{0x6FFF, 1, TRUE}, Region{0x7000, 0x100, FALSE}}) {
    SCOPED_TRACE(r.start);
    EXPECT_EQ(_HwxT126IsFlashRegionProtected(handle, r.start, r.size), r.isProtected);
  }
  std::vector<UINT8> bytes(16, 0x3C);
  // Only byte 8191 of these 16 is protected, yet the whole write is refused; moved up by one byte
  // the same data goes through.
  EXPECT_EQ(HwxWriteFlashRegion(handle, bytes.data(), 16, 8191, nullptr),
            HWX_STATUS_FLASH_REGION_PROTECTED);
  ASSERT_EQ(HwxWriteFlashRegion(handle, bytes.data(), 16, 8192, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(FlashBytes(8192, 16), bytes);
}

TEST_F(TaviT126ModulesTest, ModuleReadsUpToTheFlashsEnd) {
  // The free area fills the last 4 KB of the flash.
  const uint32_t flash = 2 * kMegabyte;
  // The free area starts at 0x1FF000 and ends exactly at 0x200000, so an end check that is off by
  // one would refuse the read below.
  const std::vector<uint8_t> image =
      Image({.firmware = 0x6000, .freeArea = flash - 0x1000, .bytes = flash});
  AddCard(kT126, 3, T126Card(flash, image));
  StartDriverless();
  const HWX_ADAPTER_HANDLE handle = OpenPort(3, kToolFlags, 0);
  std::vector<UINT8> buffer(0x1000);
  ASSERT_EQ(HwxReadFlashModule(handle, kFreeArea, 0, buffer.data(), 0x1000), HWX_STATUS_SUCCESS)
      << "a region ending at the flash's end";
  EXPECT_EQ(buffer, FlashBytes(flash - 0x1000, 0x1000));

  // Past the module's end the read shrinks; the rest of the buffer is 0xFF.
  std::vector<UINT8> tail(16, 0);
  // The module is 0x1000 bytes long, so at 0xFF8 only 8 of the 16 bytes are left. The call still
  // answers success, and a caller learns of the short read only from the 0xFF filling. The buffer
  // starts as zeros so that the filling can be told from untouched bytes.
  ASSERT_EQ(_HwxT126ReadFlashModule(handle, kFirmware, 0xFF8, tail.data(), 16),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<UINT8>(tail.begin(), tail.begin() + 8),
            std::vector<UINT8>(image.begin() + 0x6FF8, image.begin() + 0x7000));
  EXPECT_EQ(std::vector<UINT8>(tail.begin() + 8, tail.end()), std::vector<UINT8>(8, 0xFF));
  // Three bytes: one by one.
  ASSERT_EQ(_HwxT126ReadFlashModule(handle, kFirmware, 0xFFD, tail.data(), 3), HWX_STATUS_SUCCESS);
  // The third byte is at 0x6000 + 0xFFF, the last one of the module.
  EXPECT_EQ(tail[2], image[0x6FFF]);
  // An offset equal to the module's size leaves nothing to read and is refused, not answered with
  // filling alone.
  EXPECT_EQ(_HwxT126ReadFlashModule(handle, kFirmware, 0x1000, tail.data(), 4), 1u);

  // A free area of 8 KB from 4 KB before the flash's end.
  ASSERT_EQ(HwxWriteEeprom16(handle, 0x41, 2), HWX_STATUS_SUCCESS);
  // Word 0x41 now says two blocks, so the area would end at 0x1FF000 + 0x2000 = 0x201000, beyond
  // the 2 MB part. A read past the module's end is shortened, but a module that itself passes the
  // end of the flash is refused.
  buffer.resize(0x2000);
  EXPECT_EQ(_HwxT126ReadFlashModule(handle, kFreeArea, 0, buffer.data(), 0x2000), 1u);
}

// Write ownership is the NVM's semaphore, asked 10 times 800 ms apart while
// the firmware holds it; reads take none.
TEST_F(TaviT126ModulesTest, WriteOwnershipWaitsForTheFirmwaresClaim) {
  const HWX_ADAPTER_HANDLE handle = Open(kT126, T126Card(2 * kMegabyte, Image({})));
  constexpr uint64_t kSecond = 1000000000;
  using Which = hwxsim::TaviSemaphores::Which;
  hwxsim::TaviSemaphores& semaphores = model().semaphores();
  // Bit 16 is the firmware's claim. 100 seconds outlast all ten attempts, so the write request
  // below must run into its timeout.
  semaphores.Hold(Which::kSwFwSync, 1u << 16, 100 * kSecond, machine_.clock());
  // FALSE asks for reading, which succeeds at once although the firmware holds the claim.
  EXPECT_EQ(_HwxT126AcquireFlashOwnership(handle, FALSE), HWX_STATUS_SUCCESS);
  const uint64_t start = machine_.clock().Now();
  EXPECT_EQ(_HwxT126AcquireFlashOwnership(handle, TRUE), HWX_STATUS_TIMEOUT);
  // Ten attempts have nine pauses between them: 9 x 800 ms = 7.2 s on the simulated clock.
  EXPECT_GE(machine_.clock().Now() - start, 9 * 800 * kSecond / 1000);
  // A duration of 0 ends the firmware's claim, so the next request can succeed.
  semaphores.Hold(Which::kSwFwSync, 1u << 16, 0, machine_.clock());
  ASSERT_EQ(_HwxT126AcquireFlashOwnership(handle, TRUE), HWX_STATUS_SUCCESS);
  // Bit 0 is the driver's own claim: set while it owns the flash, and it has to be clear again
  // after the release, or later requests would find it still taken.
  EXPECT_EQ(Register(handle, hwxsim::TaviSemaphores::kSwFwSync) & 1u, 1u);
  EXPECT_EQ(_HwxT126ReleaseFlashOwnership(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, hwxsim::TaviSemaphores::kSwFwSync) & 1u, 0u);
}

// Keeps the image that was put on the card, so that each test can compare the device with a copy
// changed in a known place.
class TaviT126VerifyTest : public TaviT126Test {
 protected:
  // A card whose flash holds the layout's image, opened.
  HWX_ADAPTER_HANDLE Build(const Layout& layout, bool protectedMode = true) {
    // Sets device_, so a test must call Build before it copies the image. Protection is on by
    // default, which places the verification by modules in the slot that HwxVerifyFlash uses.
    device_ = Image(layout);
    return Open(kT126, T126Card(2 * kMegabyte, device_, true, protectedMode));
  }
  std::vector<uint8_t> device_;
};

TEST_F(TaviT126VerifyTest, AnIdenticalImageVerifiesAndSkipsTheWordsTheDeviceOwns) {
  const Layout layout{.firmware = 0x4000, .freeArea = 0x5000};
  const HWX_ADAPTER_HANDLE handle = Build(layout);
  std::vector<uint8_t> image = device_;
  // Words the verification never compares: the MAC address and the
  // pointers.
  t126image::PutWord(image, 0, 0x01, 0x1234);
  // Word 0x40 is the free-area pointer. Together with the MAC word changed above, the image now
  // differs from the device in two places that verification has to pass over.
  t126image::PutWord(image, 0, 0x40, 0x8100);
  // Static because the progress callback is a plain function pointer: a lambda that captures
  // nothing can reach only static storage.
  static std::vector<UINT32> progress;
  // The static vector outlives the test, so a repeated run in one process would otherwise begin
  // with old entries.
  progress.clear();
  UINT32 fail = 0;
  ASSERT_EQ(HwxVerifyFlash(handle, 0, image.data(), static_cast<UINT32>(image.size()), &fail,
                           [](UINT32 percent) { progress.push_back(percent); }),
            HWX_STATUS_SUCCESS);
  ASSERT_FALSE(progress.empty());
  // A successful verification has to finish its reports at exactly 100.
  EXPECT_EQ(progress.back(), 100u);
  HWX_FLASH_MODULES module = kShadowRam;
  EXPECT_EQ(HwxVerifyNvm(handle, image.data(), static_cast<UINT32>(image.size()), &module, &fail,
                         nullptr),
            HWX_STATUS_SUCCESS);
}

// On a difference, fail receives the flash offset of the byte. A shadow RAM difference has a
// status of its own, while the option ROM and the firmware answer 1.
TEST_F(TaviT126VerifyTest, DifferencesAndShortImages) {
  const Layout layout{.firmware = 0x4000, .freeArea = 0x5000};
  const HWX_ADAPTER_HANDLE handle = Build(layout);
  struct Case {
    const char* name;
    UINT32 byte;  // changed in the image; or the image's size when cut
    bool cut;
    HWX_STATUS status;
    UINT32 fail;
  };
  // The firmware covers 0x4000 up to 0x5000, so 0x4FFF tests its last byte. An image cut at 0x4800
  // ends inside it and is reported with the module's start, 0x4000, not with the place of the cut.
  // At 0x800 not even the first bank is complete, so the offset is 0.
  const Case cases[] = {
      {"shadow RAM", 0x50, false, HWX_STATUS_FLASH_READ_FAILED, 0x50},
      {"option ROM", 0x2100, false, 1, 0x2100},
      {"firmware", 0x4FFF, false, 1, 0x4FFF},
      {"an image without the firmware's end", 0x4800, true, HWX_STATUS_FLASH_IMAGE_BAD, 0x4000},
      {"an image without the bank", 0x800, true, HWX_STATUS_FLASH_IMAGE_BAD, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image = device_;
    if (c.cut)
      image.resize(c.byte);
    else
      image[c.byte] ^= 0x01;
    // A value no row expects, so that even the expected 0 of the last row must have been written
    // by the call.
    UINT32 fail = 0xDEAD;
    EXPECT_EQ(_HwxVerifyFlashT126(handle, 0, image.data(), static_cast<UINT32>(image.size()),
                                  &fail, nullptr),
              c.status);
    EXPECT_EQ(fail, c.fail);
  }
}

// The device's ROM takes 0x12000 - 0x2000 = 0x10000 bytes, the image's 0xA000 - 0x2000 = 0x8000.
// Unequal sizes count as a difference at the ROM's start, 0x2000. The changed pointer word itself
// is not what gets reported.
TEST_F(TaviT126VerifyTest, OptionRomsOfDifferentSizes) {
  const HWX_ADAPTER_HANDLE handle = Build({.firmware = 0x12000, .freeArea = 0x13000});
  std::vector<uint8_t> image = device_;
  t126image::PutWord(image, 0, 0x10, Pointer(0xA000));
  UINT32 fail = 0;
  EXPECT_EQ(_HwxVerifyFlashT126(handle, 0, image.data(), static_cast<UINT32>(image.size()), &fail,
                                nullptr),
            1u);
  EXPECT_EQ(fail, 0x2000u);
}

// ---------------------------------------------------------------------------
// Images.

TEST_F(TaviT126ModulesTest, ImageChecksumAndTheMacAddressCopiedIntoAnImage) {
  // The checksum word, 0x3F at bytes 126 and 127, makes words 0 to 0x3F add up to 0xBABA. Over
  // zeros it must therefore be 0xBABA itself.
  std::vector<UINT8> zeros(256, 0);
  ASSERT_EQ(_HwxTaviUpdateChecksumInImage(zeros.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(zeros[126], 0xBA);
  EXPECT_EQ(zeros[127], 0xBA);
  std::vector<uint8_t> image = Image({});
  // Image already carries a right checksum, so wiping and recomputing it must give back the
  // identical image.
  image[126] = image[127] = 0;
  ASSERT_EQ(_HwxTaviUpdateChecksumInImage(image.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(image, Image({}));

  const HWX_ADAPTER_HANDLE handle = Open(kT126, T126Card(2 * kMegabyte, Image({})));
  // The address takes 6 bytes; the two marker bytes behind it must survive although the length
  // passed is 8.
  std::vector<UINT8> target(8, 0xEE);
  ASSERT_EQ(_HwxT126ProtectMacAddress(handle, target.data(), 8), HWX_STATUS_SUCCESS);
  EXPECT_EQ(target, (std::vector<UINT8>{0x00, 0x1B, 0x21, 0x44, 0x55, 0x66, 0xEE, 0xEE}));
  // Words 0 to 2 hold the address. Written as all ones they look like erased memory, and copying
  // them would replace a usable address in the image.
  for (UINT32 word = 0; word < 3; ++word)
    ASSERT_EQ(HwxWriteEeprom16(handle, word, 0xFFFF), HWX_STATUS_SUCCESS);
  std::vector<UINT8> untouched(8, 0xEE);
  // The call still answers success, so a caller cannot tell from the status that nothing was
  // copied.
  ASSERT_EQ(_HwxT126ProtectMacAddress(handle, untouched.data(), 8), HWX_STATUS_SUCCESS);
  EXPECT_EQ(untouched, std::vector<UINT8>(8, 0xEE)) << "an all-ones address is not copied";
}

}  // namespace
}  // namespace tavit126modules
