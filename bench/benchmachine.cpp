#include "benchmachine.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "linux/library/linuxlibraryos_i.h"

// The update tool's generated image (tool/image).
extern const UINT16 built_in_image[bench::kImageWords];

namespace bench {
namespace {

constexpr UINT32 kChunkWords = 1024;
// The words that say whether an NVM takes the update, and the firm's and the
// maker's version words of the report.
constexpr UINT32 kClassificationWords[] = {0x195, 0x196, 0x15, 0x29};

// The device's own ranges that the update keeps: a range at an offset inside
// the section a pointer word names, or at a fixed place.
struct KeptRange {
  int pointer;  // -1: offset is a word address
  UINT32 offset;
  UINT32 words;
};
constexpr KeptRange kKeptRanges[] = {
    {0x09, 1, 3},  {0x0A, 1, 3}, {0x28, 0, 6}, {-1, 0x30, 6},
    {-1, 0x38, 4}, {0x37, 0, 6}, {0x27, 0, 9}, {0x06, 0x11, 3},
};

// A 10GBASE-SR SFP+ module, as a card in service has in each cage (an empty
// cage makes every initialisation probe it with retries).
hwxsim::SfpModuleConfig ShortReachModule() {
  constexpr size_t kIdentifier = 0, kTenGigabitCompliance = 3;
  hwxsim::SfpModuleConfig module;
  module.identification[kIdentifier] = 0x03;            // SFP/SFP+
  module.identification[kTenGigabitCompliance] = 0x10;  // 10GBASE-SR
  return module;
}

bool IsSection(UINT16 pointer) { return pointer != 0 && pointer != 0xFFFF; }

// Copies one kept range from the device into image; a missing section is
// skipped, as the device has nothing to keep there.
bool KeepRange(HWX_ADAPTER_HANDLE handle, const KeptRange& range, std::span<UINT16> image) {
  UINT32 first = range.offset;
  if (range.pointer >= 0) {
    UINT16 pointer = 0;
    if (HwxReadEeprom16(handle, static_cast<UINT32>(range.pointer), &pointer) != HWX_STATUS_SUCCESS)
      return false;
    if (!IsSection(pointer)) return true;
    first += pointer;
  }
  for (UINT32 word = first; word < first + range.words && word < image.size(); ++word)
    if (HwxReadEeprom16(handle, word, &image[word]) != HWX_STATUS_SUCCESS) return false;
  return true;
}

// Writes each chunk (the library reads every page back), then updates and
// validates the checksum, as the tool does.
bool WriteImage(HWX_ADAPTER_HANDLE handle, std::span<UINT16> image) {
  for (UINT32 first = 0; first < image.size(); first += kChunkWords) {
    const std::span<UINT16> chunk = image.subspan(first, kChunkWords);
    if (HwxWriteEepromBuffer16(handle, first, kChunkWords, chunk.data()) != HWX_STATUS_SUCCESS)
      return false;
  }
  return HwxUpdateEepromChecksum(handle) == HWX_STATUS_SUCCESS &&
         HwxValidateEepromChecksum(handle) == HWX_STATUS_SUCCESS;
}

}  // namespace

std::span<const UINT16> BuiltInImage() { return built_in_image; }

CardMachine::CardMachine(unsigned devices, Mode mode) {
  machine_.log().Mute("mmio-read");
  machine_.log().Mute("mmio-write");
  hwxsim::T312Config config;
  config.nvm.assign(built_in_image, built_in_image + kImageWords);
  config.modules = {ShortReachModule(), ShortReachModule()};
  for (unsigned card = 0; 2 * card < devices; ++card) {
    const hwxsim::PciAddress location{.bus = static_cast<uint8_t>(card + 1)};
    hwxsim::Card& added =
        hwxsim::AddT312Card(machine_, "nic" + std::to_string(card), location, config);
    models_.push_back(&added.model<hwxsim::T312Model>());
    if (2 * card + 1 == devices)
      machine_.RemoveFunction({.bus = location.bus, .device = 0, .function = 1});
  }
  const bool driverless = mode == Mode::Driverless;
  if (!driverless) machine_.kernelDriver().Install();
  const HWX_STATUS status = HwxInitializeOsEx(
      {.DriverlessMode = driverless, .FallbackToDriverless = 0, .AcceptAnyDriverVersion = 0});
  if (status != HWX_STATUS_SUCCESS)
    throw std::runtime_error("the library does not start: " + std::to_string(status));
}

CardMachine::~CardMachine() {
  HwxExitOs();
  _HwxOsSpecInitializeGlobalPointers();
}

DIAX_ADAPTER_LIST GenerateList() {
  DIAX_ADAPTER_LIST list = nullptr;
  if (DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list) != HWX_STATUS_SUCCESS)
    return nullptr;
  return list;
}

bool Classify(DIAX_ADAPTER_NODE* node) {
  if (DiaxInitializeAdapter(kToolInitFlags, node) != HWX_STATUS_SUCCESS) {
    DiaxReleaseAdapter(node);
    return false;
  }
  HWX_ADAPTER_HANDLE handle = DiaxGetAdapterHandle(node);
  CHAR branding[64];
  UINT32 length = sizeof(branding);
  HwxGetDeviceBrandingString(DiaxGetDeviceLocationStruct(node), branding, &length);
  UINT8 mac[6] = {};
  HwxReadAdapterMacAddress(handle, mac);
  HWX_ADAPTER_VENDOR_INFO vendor = {};
  HwxGetVendorInformation(handle, &vendor);
  UINT32 size = 0;
  HwxGetEepromSize(handle, &size);
  for (const UINT32 word : kClassificationWords) {
    UINT16 value = 0;
    HwxReadEeprom16(handle, word, &value);
  }
  DiaxReleaseAdapter(node);
  return true;
}

bool Update(DIAX_ADAPTER_NODE* node) {
  if (DiaxInitializeAdapter(kToolInitFlags, node) != HWX_STATUS_SUCCESS) {
    DiaxReleaseAdapter(node);
    return false;
  }
  HWX_ADAPTER_HANDLE handle = DiaxGetAdapterHandle(node);
  std::vector<UINT16> image(built_in_image, built_in_image + kImageWords);
  bool written = true;
  for (const KeptRange& range : kKeptRanges) written = written && KeepRange(handle, range, image);
  written = written && WriteImage(handle, image);
  DiaxReleaseAdapter(node);
  return written;
}

}  // namespace bench
