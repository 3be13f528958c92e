// A simulated 40G card whose flash holds modules and free areas where the
// firmware stages updates, opened as the update tool opens it; the tools
// queue's commands since a mark, and a module's bytes where its pointer
// word now places it.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "dalvadaptertest.h"
#include "dalvnvmlayout.h"
#include "flashimage.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxids.h"

namespace dalvupdate {

// A module of the test flash: its pointer word, place and size.
struct Placed {
  HWX_FLASH_MODULES module;
  UINT16 word;
  UINT32 offset;
  UINT32 bytes;
};
// A free area: pointer word, place and size in 4 KB units. An area takes
// the place of the module it installs, so it is no larger than the room
// each module it stages has up to the next one.
struct Area {
  UINT16 word;
  UINT32 offset;
  UINT16 units;
};
inline constexpr UINT16 kFirstAreaWord = 0x40;
inline constexpr UINT16 kSecondAreaWord = 0x46;
inline constexpr UINT16 kThirdAreaWord = 0x44;

// A structured NVM of the first chip, 4 MB.
inline constexpr Placed kStructured[] = {
    {HWX_FLASH_MODULE_PCIE_ANALOG, 0x03, 0x20000, 0x2000},
    {HWX_FLASH_MODULE_PHY_ANALOG, 0x04, 0x22000, 0x2000},
    {HWX_FLASH_MODULE_OBK_GLOBAL, 0x09, 0x24000, 0x2000},
    {HWX_FLASH_MODULE_MNG, 0x0E, 0x26000, 0x2000},
    {HWX_FLASH_MODULE_OBK_SETTINGS, 0x0F, 0x28000, 0x2000},
    {HWX_FLASH_MODULE_PHY_ACTIVITY_LIST, 0x3D, 0x2A000, 0x2000},
    {HWX_FLASH_MODULE_OPTION_ROM, 0x05, 0x30000, 0x122000},
    {HWX_FLASH_MODULE_OBK_IMAGE, 0x0B, 0x160000, 0x122000},
};
inline constexpr Area kAreas[] = {
    {kFirstAreaWord, 0x290000, 0x130}, {kSecondAreaWord, 0x3C0000, 2},
    {kThirdAreaWord, 0x3E0000, 0x20}};
// A structured NVM of the second chip, 8 MB (its map puts the PE settings
// at word 0x53).
inline constexpr Placed kSecondChip[] = {
    {HWX_FLASH_MODULE_OBK_GLOBAL, 0x09, 0x20000, 0x2000},
    {HWX_FLASH_MODULE_MNG, 0x0E, 0x22000, 0x2000},
    {HWX_FLASH_MODULE_OBK_SETTINGS, 0x0F, 0x24000, 0x2000},
    {HWX_FLASH_MODULE_PE_SETTINGS, 0x53, 0x26000, 0x2000},
    {HWX_FLASH_MODULE_PHY_ACTIVITY_LIST, 0x3D, 0x28000, 0x2000},
    {HWX_FLASH_MODULE_OPTION_ROM, 0x05, 0x30000, 0x138000},
    {HWX_FLASH_MODULE_PE_IMAGE, 0x0C, 0x170000, 0x138000},
    {HWX_FLASH_MODULE_OBK_IMAGE, 0x0B, 0x2B0000, 0x138000},
};
inline constexpr Area kSecondChipAreas[] = {
    {kFirstAreaWord, 0x400000, 0x140}, {kSecondAreaWord, 0x540000, 2},
    {kThirdAreaWord, 0x560000, 0x20}};
// A flat NVM: the option ROM and the whole NVM, each staged in place.
inline constexpr Placed kFlat[] = {
    {HWX_FLASH_MODULE_OPTION_ROM, 0x44, 0x30000, 0xAF000},
    {HWX_FLASH_MODULE_NVM, 0x42, 0x200000, 0x200000},
};

enum class Kind { kFirstChip, kSecondChip, kFlat };
inline std::span<const Placed> ModulesOf(Kind kind) {
  switch (kind) {
    case Kind::kFirstChip: return kStructured;
    case Kind::kSecondChip: return kSecondChip;
    case Kind::kFlat: return kFlat;
  }
  return {};
}
inline std::span<const Area> AreasOf(Kind kind) {
  switch (kind) {
    case Kind::kFirstChip: return kAreas;
    case Kind::kSecondChip: return kSecondChipAreas;
    case Kind::kFlat: return {};
  }
  return {};
}
inline hwxsim::T401Config ConfigOf(Kind kind) {
  hwxsim::T401Config config;
  if (kind == Kind::kSecondChip) {
    config.device = HWX_T404_DEVICE_ID;
    config.flashBytes = 0x800000;
  }
  return config;
}

// The shadow RAM of the test NVMs: the layout of the whole-image tests
// (flat structure on a flat NVM), the feature configuration's two values,
// a PCIe serial address word and a word of the image's own from the seed.
inline constexpr UINT16 kStructureWord = 0x2B;
inline constexpr UINT16 kFeatureValues[] = {0x602, 0x604};
inline constexpr UINT16 kSerialAddressWord = 0x160;
inline constexpr UINT16 kOwnWord = 0x100;
// Version 4.22 as the firmware image keeps it at byte 0x3C8 (halves
// swapped).
inline constexpr uint8_t kMetadataFirmware[] = {0x04, 0x00, 0x16, 0x00};

// The flash of a card, or an image for it, of that kind: every module
// filled from the seed and its pointer word, the signed ones with their
// validation blocks (the same whatever the seed), the firmware image with
// a version that knows the configuration metadata.
inline std::vector<uint8_t> CardFlash(Kind kind, uint8_t seed = 0) {
  const hwxsim::T401Config config = ConfigOf(kind);
  flashimage::FlashImage image(flashimage::Generation::k40G, config.flashBytes);
  for (const auto& [word, value] : dalvtest::Layout())
    image.Word(0, static_cast<uint16_t>(word), value);
  if (kind == Kind::kFlat) image.Word(0, kStructureWord, 0x4000);
  for (const UINT16 word : {kFeatureValues[0], kFeatureValues[1], kSerialAddressWord, kOwnWord})
    image.Word(0, word, static_cast<uint16_t>(seed << 8 | word));
  for (const Placed& placed : ModulesOf(kind)) {
    image.Module(0, placed.word, placed.offset,
                 flashimage::Content(placed.bytes, static_cast<uint8_t>(placed.word + seed)));
    const bool atStart = placed.module == HWX_FLASH_MODULE_OBK_IMAGE;
    if (kind != Kind::kFlat && (atStart || placed.bytes > 0x2000 ||
                                placed.module == HWX_FLASH_MODULE_PCIE_ANALOG ||
                                placed.module == HWX_FLASH_MODULE_PHY_ANALOG))
      image.WithTrailer(placed.offset, placed.bytes, atStart,
                        flashimage::Trailer{.size = placed.bytes,
                                            .securityRevision = 5,
                                            .moduleId = 0x100u + placed.module,
                                            .keyFill = static_cast<uint8_t>(placed.module),
                                            .deviceId = config.device});
  }
  for (const Area& area : AreasOf(kind)) image.FreeArea(0, area.word, area.offset, area.units);
  for (const Placed& placed : ModulesOf(kind))
    if (placed.module == HWX_FLASH_MODULE_OBK_IMAGE)
      std::copy_n(kMetadataFirmware, 4, image.bytes().begin() + placed.offset + 0x3C8);
  return image.bytes();
}

class DalvUpdateTest : public dalvtest::DalvAdapterTest {
 protected:
  // The card with a fresh flash, its PF 0 opened with the tool's flags.
  // The card is built once; later calls power it off, load the flash and
  // power it on, with its fault knobs off.
  void OpenCard(Kind kind = Kind::kFirstChip) {
    const hwxsim::T401Config config = ConfigOf(kind);
    if (handle_ == nullptr || built_ != kind) {
      if (handle_ != nullptr) FAIL() << "one kind of card a test";
      built_ = kind;
      Build(config);
    } else {
      platformtest::ReleaseAdapters();
      model().card().SetPowered(false);
      firmware().ShortenLease(std::nullopt);
      firmware().LengthenImageRestart(0);
      firmware().RefuseUpdatesAfter(std::nullopt);
      model().DropEvents(false);
    }
    model().flash().Load(CardFlash(kind));
    model().card().SetPowered(true);
    model().LoadShadowRam();
    handle_ = Open(dalvtest::kToolFlags);
    ASSERT_NE(handle_, nullptr);
    Mark();
  }

  void Mark() { mark_ = model().toolsQueue().commands().size(); }
  // The tools queue's commands since the mark, in order.
  std::vector<hwxsim::AdminDescriptor> SinceMark() {
    std::vector<hwxsim::AdminDescriptor> found;
    const auto& commands = model().toolsQueue().commands();
    for (size_t index = mark_; index < commands.size(); ++index)
      found.push_back(commands[index].descriptor);
    return found;
  }
  // Those of the opcode.
  std::vector<hwxsim::AdminDescriptor> Commands(uint16_t opcode) {
    std::vector<hwxsim::AdminDescriptor> found = SinceMark();
    std::erase_if(found, [&](const hwxsim::AdminDescriptor& each) { return each.opcode() != opcode; });
    return found;
  }
  size_t Sent(uint16_t opcode) { return Commands(opcode).size(); }

  // The module's bytes in the card's flash where its pointer word (in the
  // card's shadow RAM, 4 KB units) now places it.
  std::vector<uint8_t> ModuleBytes(const Placed& placed) {
    const UINT32 start = UINT32{model().shadowRam()[placed.word] & 0x7FFFu} * 0x1000;
    const std::span<const uint8_t> flash = model().flash().bytes();
    return {flash.begin() + start, flash.begin() + start + placed.bytes};
  }
  // The module read whole through the library.
  std::vector<uint8_t> ReadModule(HWX_FLASH_MODULES module) {
    UINT32 size = 0;
    EXPECT_EQ(HwxGetFlashModuleSize(handle_, module, &size), HWX_STATUS_SUCCESS);
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(HwxReadFlashModule(handle_, module, 0, bytes.data(), size), HWX_STATUS_SUCCESS);
    return bytes;
  }

  // The flash word reads a later layer brings, installed in the adapter's
  // table: from the card's flash.
  void InstallFlashWordReads() {
    flashOf() = &model();
    handle_->NdiFunctions.HwxFuncReadFlash16 = [](HWX_ADAPTER_HANDLE, UINT32 at, UINT16* value) {
      const std::span<const uint8_t> flash = flashOf()->flash().bytes();
      *value = static_cast<UINT16>(flash[at] | flash[at + 1] << 8);
      return HWX_STATUS_SUCCESS;
    };
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;

 private:
  Kind built_ = Kind::kFirstChip;
  static hwxsim::T401Model*& flashOf() {
    static hwxsim::T401Model* model = nullptr;
    return model;
  }

  size_t mark_ = 0;
};

}  // namespace dalvupdate
