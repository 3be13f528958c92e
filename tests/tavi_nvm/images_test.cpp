// Whole NVM images, checksums, manageability CRCs and the erase on 1G ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "../../sim/devices/tavifirmware.h"
#include "hwx/hwxcodes.h"
#include "hwxdiax_i.h"
#include "module0/tavi_eeprom.h"
#include "tavinvmtest.h"

namespace tavinvmtest {
namespace {

hwxsim::TaviEeprom SpiWords(uint32_t words, unsigned addressBits = 16) {
  return {.kind = hwxsim::TaviEepromKind::kSpi, .words = words, .addressBits = addressBits};
}

bool Touches(const std::vector<std::pair<uint32_t, uint16_t>>& writes, uint32_t first,
             uint32_t last) {
  return std::any_of(writes.begin(), writes.end(), [&](const auto& write) {
    return write.first >= first && write.first <= last;
  });
}

using ImagesTest = TaviNvmTest;

// Without the MAC flag the per-port-section types leave words 0-2 alone;
// below them words 0-2 are written with the device's own words.
TEST_F(ImagesTest, ImageWithoutMacKeepsTheDeviceAddresses) {
  const std::vector<uint16_t> device = NvmImage(0x200).Macs(4).Checksum();
  hwxsim::TaviModel& t123 = AddCard(kT123, 3, {.eeprom = SpiWords(1024), .nvm = device});
  hwxsim::TaviModel& t122 = AddCard(kT122, 4, {.eeprom = SpiWords(1024), .nvm = device});
  Start();
  for (UINT32 bus : {3u, 4u}) {
    SCOPED_TRACE(bus);
    std::vector<UINT16> image = NvmImage(0x200).Checksum();
    image[0x20] = 0x7777;
    machine_.log().Clear();
    EXPECT_EQ(HwxWriteEepromImage(Open(bus), image.data(), 0x200, FALSE, nullptr),
              HWX_STATUS_SUCCESS);
    hwxsim::TaviModel& model = bus == 3 ? t123 : t122;
    for (uint32_t word = 0; word < 3; ++word)
      EXPECT_EQ(model.spiEeprom()->Word(word), device[word]);
    EXPECT_EQ(model.spiEeprom()->Word(0x20), 0x7777);
    EXPECT_EQ(Touches(EepromWrites(bus), 0, 2), bus == 4);
  }
}

TEST_F(ImagesTest, UnchangedImageWritesOnlyTheChecksumAndLongImagesAreClipped) {
  const std::vector<uint16_t> device = NvmImage(0x40).Macs(1).Checksum();
  AddCard(kT111, 3, {.eeprom = SpiWords(1024), .nvm = device});
  // Unlocked: a locked size word would need room for the firmware's patch.
  AddCard(kT111, 4, {.eeprom = SpiWords(256, 8), .nvm = device}).HideEeprom(true);
  Start();

  HWX_ADAPTER_HANDLE handle = Open(3);
  std::vector<UINT16> current(1024, 0xFFFF);
  ASSERT_EQ(HwxReadEepromBuffer16(handle, 0, 1024, current.data()), HWX_STATUS_SUCCESS);
  std::vector<UINT16> image = current;
  machine_.log().Clear();
  EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), 1024, TRUE, current.data()),
            HWX_STATUS_SUCCESS);
  // The detection's trials mark the last word and put it back; the ASF1 CRC
  // (word 0xF7) and the checksum are made right.
  for (const auto& [word, value] : EepromWrites(3))
    EXPECT_TRUE(word == 0x3F || word == 0xF7 || word == 1023) << word;
  EXPECT_TRUE(Touches(EepromWrites(3), 0x3F, 0x3F));

  std::vector<UINT16> longer(300, 0x1111);
  std::copy(device.begin(), device.end(), longer.begin());
  EXPECT_EQ(HwxWriteEepromImage(Open(4), longer.data(), 300, TRUE, nullptr), HWX_STATUS_SUCCESS);
  for (const auto& [word, value] : EepromWrites(4)) EXPECT_LT(word, 256u);
  EXPECT_EQ(HwxValidateEepromChecksum(Open(4)), HWX_STATUS_SUCCESS);
}

TEST_F(ImagesTest, ImageIntoABufferWritesNothingAndKeepsOtherPortsAddresses) {
  const std::vector<uint16_t> device = NvmImage(0x200).Macs(4).Checksum();
  hwxsim::TaviModel& model = Build(kT123, {.eeprom = SpiWords(1024), .nvm = device});
  HWX_ADAPTER_HANDLE handle = Open();
  std::vector<UINT16> image = NvmImage(0x200).Checksum();
  std::vector<UINT16> buffer(0x200, 0x5555);
  const std::vector<uint16_t> before = Words(model);
  EXPECT_EQ(HwxWriteEepromImageToBuffer(handle, image.data(), 0x200, FALSE, buffer.data(), 0x200),
            HWX_STATUS_SUCCESS);
  for (UINT32 word : {0u, 2u, 0x80u, 0xC1u, 0x102u}) EXPECT_EQ(buffer[word], 0x5555) << word;
  EXPECT_EQ(buffer[0x20], image[0x20]);
  EXPECT_EQ(Words(model), before);
  EXPECT_EQ(_HwxTaviWriteEepromImageToBuffer(handle, image.data(), 0x200, FALSE, nullptr, 0x200),
            HWX_STATUS_EEPROM_IMAGE_BAD);
}

// The update tool's road on a server port: the image in 1,024-word buffers
// through the device API, then the checksum update. Exactly the buffers'
// words change, and each port section's checksum word is made right.
TEST_F(ImagesTest, ToolRoadWritesBuffersThenEverySectionChecksum) {
  constexpr UINT32 kChunk = 1024;
  constexpr UINT32 kWritten = 2100;  // two whole buffers and a short one
  NvmImage device(0x200);
  device.Macs(4);
  for (uint16_t section : taviimage::kSections) device.Checksum(section);
  hwxsim::TaviModel& model = Build(kT123, {.eeprom = SpiWords(4096), .nvm = device});
  HWX_ADAPTER_HANDLE handle = Open();
  std::vector<UINT16> image(kWritten);
  for (UINT32 i = 0; i < kWritten; ++i) image[i] = static_cast<UINT16>(0x3000 + i * 7);
  image[0x03] |= 0x8000;  // the sections already carry their own checksums
  const std::vector<uint16_t> before = Words(model);
  for (UINT32 first = 0; first < kWritten; first += kChunk) {
    const UINT32 count = std::min(kChunk, kWritten - first);
    ASSERT_EQ(HwxWriteEepromBuffer16(handle, first, count, image.data() + first),
              HWX_STATUS_SUCCESS);
  }
  ASSERT_EQ(HwxUpdateEepromChecksum(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxValidateEepromChecksum(handle), HWX_STATUS_SUCCESS);

  const std::vector<uint16_t> after = Words(model);
  for (UINT32 word = 0; word < after.size(); ++word) {
    const bool checksum = word == 0x3F || word == 0xBF || word == 0xFF || word == 0x13F;
    if (!checksum) {
      EXPECT_EQ(after[word], word < kWritten ? image[word] : before[word]) << word;
    }
  }
  for (uint16_t section : taviimage::kSections) {
    uint16_t sum = 0;
    for (UINT32 word = section; word < section + 0x40u; ++word)
      sum = static_cast<uint16_t>(sum + after[word]);
    EXPECT_EQ(sum, 0xBABA) << section;
  }

  // A buffer that runs past the end writes nothing.
  machine_.log().Clear();
  EXPECT_EQ(HwxWriteEepromBuffer16(handle, 4090, 8, image.data()),
            HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(HwxWriteEepromBuffer16(handle, 4096, 1, image.data()), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(EepromWrites().empty());

  // A word that does not go in ends the buffer with the failure.
  model.spiEeprom()->HangAfterCycles(2);
  const std::vector<UINT16> words = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555};
  std::vector<UINT16> buffer = words;
  EXPECT_EQ(HwxWriteEepromBuffer16(handle, 3000, 5, buffer.data()),
            HWX_STATUS_EEPROM_WRITE_FAILURE);
  EXPECT_EQ(EepromWrites(),
            (std::vector<std::pair<uint32_t, uint16_t>>{{3000, 0x1111}, {3001, 0x2222}}));
}

TEST_F(ImagesTest, ChecksumValidationAndUpdate) {
  hwxsim::TaviModel& model =
      Build(kT111, {.eeprom = SpiWords(1024), .nvm = NvmImage().Checksum(0, false)});
  HWX_ADAPTER_HANDLE handle = Open();
  EXPECT_EQ(HwxValidateEepromChecksum(handle), HWX_STATUS_EEPROM_READ_FAILED);
  EXPECT_EQ(HwxUpdateEepromChecksum(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxValidateEepromChecksum(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model.spiEeprom()->Word(0x3F), NvmImage().Checksum()[0x3F]);
}

// Each walk on areas whose CRCs are right, and with one covered word changed
// (CRCs stale): on an image and on the device, checked and then updated,
// which must write exactly the CRCs computed here for the changed words.
// Areas a walk skips in its mode stay stale and unchecked.
TEST_F(ImagesTest, ManageabilityWalksCheckAndRewriteTheirAreas) {
  constexpr uint32_t kWords = 0x400;  // ASF2 areas want more than 510 words
  constexpr uint16_t kManaged = 0x0200;
  constexpr uint16_t kP = 0x180;  // the t124's pointer block (word 0x51)
  using Recipe = std::function<void(NvmImage&)>;
  // The t124's areas: S1-S3 behind P + 3, 7 and 11 (S1 holding the mode
  // word), three more behind the words Q names (P + 12), the sideband area
  // behind P + 15, and a port's area behind P + 13 that only the
  // manageability mode checks.
  const auto t124 = [](uint16_t mode) {
    return [mode](NvmImage& image) {
      image.Set(0x51, kP).Set(0x201, mode).Asf2(kP + 3, 0x200, 4).Asf2(kP + 7, 0x210, 4);
      image.Asf2(kP + 11, 0x220, 4).Set(kP + 12, 0x190);
      for (uint16_t i = 0; i < 3; ++i) image.Asf2(0x190 + i, 0x230 + 0x10 * i, 4);
      for (uint16_t word : {5, 6, 8, 14}) image.Set(kP + word, 0);
      image.Asf2(kP + 13, 0x260, 4).Sideband(kP + 15, 0x270, 6);
    };
  };
  // The T111's ASF1 area and its four ASF2 areas, the last two checked only
  // in manageability mode.
  const auto t111 = [](uint16_t mode) {
    return [mode](NvmImage& image) {
      image.Set(0x13, mode).Asf1(0xF7, 128);
      for (uint16_t i = 0; i < 4; ++i) image.Asf2(0xFA + i, 0x200 + 0x10 * i, 8);
    };
  };
  // Outside manageability mode: the ASF1 area behind word 0x56, ASF2 areas
  // behind words 0x50 and 0x57.
  const Recipe t121 = [](NvmImage& image) {
    image.Set(0x54, 0).Set(0x56, 0x80).Asf1(0x137, 0x100).Asf2(0x50, 0x200, 4);
    image.Asf2(0x57, 0x210, 4);
  };
  struct Case {
    std::string name;
    UINT16 device;
    Recipe recipe;
    uint16_t covered;
    HWX_STATUS status;  // of the stale image
  };
  const Case cases[] = {
      {"T108 ASF1 and the ASF2 table", kT108,
       [](NvmImage& image) { image.Asf2Table(0x1A0).Asf1(0xF7, 128); }, 0x150,
       HWX_STATUS_ASF2_CHECKSUM_INVALID},
      {"T111 managed, its fourth ASF2 area", kT111, t111(kManaged), 0x235,
       HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED},
      {"T111 unmanaged skips it", kT111, t111(0), 0x235, HWX_STATUS_SUCCESS},
      {"T111 ASF1", kT111, t111(0), 0x50, HWX_STATUS_ASF1_CRC_INVALID},
      {"T130 unmanaged, ASF1 behind word 0x44", kT130,
       [](NvmImage& image) {
         image.Set(0x13, 0).Set(0x44, 0x80).Asf1(0x137, 0x100).Asf2(0x45, 0x200, 6);
       },
       0x100, HWX_STATUS_ASF1_CRC_INVALID},
      {"T130 managed, six ASF2 areas", kT130,
       [](NvmImage& image) {
         image.Set(0x13, kManaged);
         const uint16_t pointers[] = {0x45, 0x48, 0x44, 0x40, 0x46, 0x47};
         for (uint16_t i = 0; i < 6; ++i) image.Asf2(pointers[i], 0x200 + 0x10 * i, 5);
       },
       0x232, HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED},
      {"T121 unmanaged, ASF2 of word 0x57", kT121, t121, 0x213,
       HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED},
      {"T121 ASF1 behind word 0x56", kT121, t121, 0x90, HWX_STATUS_ASF1_CRC_INVALID},
      {"T123 managed, sideband areas", kT123,
       [](NvmImage& image) {
         image.Set(0x54, kManaged).Sideband(0x57, 0x180, 4);
         for (uint16_t word : {0x11, 0x91, 0xD1, 0x111}) image.Set(word, 0);
       },
       0x183, HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED},
      {"t124 area behind Q + 1", kT124, t124(0), 0x242, HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED},
      {"t124 sideband area", kT124, t124(0), 0x273, HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED},
      {"t124 unmanaged skips the port's area", kT124, t124(0), 0x262, HWX_STATUS_SUCCESS},
      {"t125 managed checks it", kT125, t124(kManaged), 0x262,
       HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED},
      {"t124 without a pointer block", kT124,
       [](NvmImage& image) { image.Set(0x51, 0xFFFF).Asf2(kP + 3, 0x200, 4); }, 0x202,
       HWX_STATUS_SUCCESS},
  };
  struct Images {
    std::vector<uint16_t> valid;  // the CRCs right
    std::vector<uint16_t> fixed;  // the covered word changed, the CRCs right for it
    std::vector<uint16_t> stale;  // the covered word changed, the CRCs not
  };
  std::vector<Images> images;
  UINT32 bus = 3;
  for (const Case& c : cases) {
    NvmImage valid(kWords);
    c.recipe(valid);
    NvmImage fixed(kWords);
    c.recipe(fixed.Set(c.covered, static_cast<uint16_t>(valid[c.covered] ^ 0x0100)));
    std::vector<uint16_t> stale = valid.Checksum();
    stale[c.covered] = fixed[c.covered];
    images.push_back({valid.Checksum(), fixed.Checksum(), stale});
    AddCard(c.device, bus++, {.eeprom = SpiWords(kWords), .nvm = stale});
  }
  AddCard(0x1A1C, bus, {.eeprom = SpiWords(1024)});  // T114: no walk
  Start();
  bus = 3;
  for (size_t i = 0; i < std::size(cases); ++i, ++bus) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = Open(bus);
    std::vector<UINT16> valid = images[i].valid;
    EXPECT_EQ(_HwxTaviEvaluateManageabilityCrcs(handle, valid.data(), kWords, FALSE),
              HWX_STATUS_SUCCESS);
    std::vector<UINT16> stale = images[i].stale;
    EXPECT_EQ(_HwxTaviEvaluateManageabilityCrcs(handle, stale.data(), kWords, FALSE), c.status);
    EXPECT_EQ(_HwxTaviEvaluateManageabilityCrcs(handle, stale.data(), kWords, TRUE),
              HWX_STATUS_SUCCESS);
    const std::vector<uint16_t>& updated =
        c.status == HWX_STATUS_SUCCESS ? images[i].stale : images[i].fixed;
    EXPECT_EQ(std::vector<uint16_t>(stale.begin(), stale.end()), updated);

    EXPECT_EQ(_HwxTaviEvaluateManageabilityCrcs(handle, nullptr, 0, FALSE), c.status);
    EXPECT_EQ(_HwxTaviEvaluateManageabilityCrcs(handle, nullptr, 0, TRUE), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Words(machine_.FindCard("lan" + std::to_string(bus))->model<hwxsim::TaviModel>()),
              updated);
  }
  EXPECT_EQ(_HwxTaviEvaluateManageabilityCrcs(Open(bus), nullptr, 0, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(EepromWrites(bus).empty());
}

TEST_F(ImagesTest, LockedSizeWordNeedsRoomForThePatch) {
  std::vector<uint16_t> image = NvmImage().Checksum();
  Build(kT111, {.eeprom = SpiWords(512), .nvm = image});
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_TRUE(HwxIsEepromSizeWordReadOnly(handle));
  machine_.log().Clear();
  EXPECT_EQ(_HwxT111WriteWord12h(handle, 0x4C01, 512), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_TRUE(EepromWrites().empty());
}

TEST_F(ImagesTest, EraseBlanksEveryWordButTheSizeWord) {
  hwxsim::TaviModel& model =
      Build(kT111, {.eeprom = SpiWords(256, 8), .nvm = NvmImage().Checksum()});
  model.HideEeprom(true);  // the size word is not locked
  EXPECT_EQ(HwxEraseEepromImage(Open()), HWX_STATUS_SUCCESS);
  // Words 0x19, 0x1B and 0x4A take the shared code's fixed bits on their way.
  for (uint32_t word = 0; word < 256; ++word) {
    if (word == 0x19 || word == 0x1B || word == 0x4A) continue;
    EXPECT_EQ(model.spiEeprom()->Word(word), word == 0x12 ? 0xFFEF : 0xFFFF) << word;
  }
}

// The device's MAC and wake-up blocks are carried into a new image; block
// lists that do not match refuse the merge and write nothing.
TEST_F(ImagesTest, KeepConfigurationMergesTheDeviceBlocks) {
  const std::vector<uint16_t> device =
      NvmImage(0x200).Macs(4).Set(0x24, 0x0480).Set(0x37, 0xFFFF).IscsiBlock(0x180, 4).Checksum();
  Build(kT123, {.eeprom = SpiWords(1024), .nvm = device});
  HWX_ADAPTER_HANDLE handle = Open();
  std::vector<UINT16> current(0x200);
  ASSERT_EQ(HwxReadEepromBuffer16(handle, 0, 0x200, current.data()), HWX_STATUS_SUCCESS);
  constexpr UINT32 kMask = gorv_block_mac_address | gorv_block_wol_config;

  std::vector<UINT16> image = NvmImage(0x200).Checksum();
  image[0x24] = 0x0001;
  image[0x37] = 0xFFFF;
  EXPECT_EQ(HwxWriteEepromImageKeepConfig(handle, image.data(), 0x200, FALSE, current.data(), kMask,
                                          nullptr, 0),
            HWX_STATUS_SUCCESS);
  for (UINT32 word : {0u, 2u, 0x80u, 0x102u}) EXPECT_EQ(image[word], device[word]) << word;
  EXPECT_EQ(image[0x24], 0x0481);  // the kept bits from the device, the rest the image's

  // A caller's list: its entries keep the buffers read for them.
  gorv_nvm_protected_block block{};
  block.word_address = 0x24;
  block.block_type = gorv_block_wol_config;
  block.block_size = 1;
  block.word_mask = 0xFFFF;
  image[0x24] = 0x1111;
  EXPECT_EQ(HwxWriteEepromImageKeepConfig(handle, image.data(), 0x200, FALSE, current.data(), kMask,
                                          &block, 1),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(image[0x24], 0x0480);
  ASSERT_NE(block.buffer, nullptr);
  EXPECT_EQ(block.buffer[0], 0x0480);
  _HwxFreeMemory(block.buffer, __FILE__, __LINE__);

  // The new image's iSCSI block is larger than the device's.
  image[0x3D] = 0x180;
  image[0x181] = 16;
  machine_.log().Clear();
  EXPECT_EQ(HwxWriteEepromImageKeepConfig(handle, image.data(), 0x200, TRUE, current.data(),
                                          gorv_block_iscsi_boot_config, nullptr, 0),
            HWX_STATUS_EEPROM_MERGE_FAILED);
  EXPECT_TRUE(EepromWrites().empty());
}

// The T111's locked size word: the patch, word 0xF8 and word 0x3F go in, the
// firmware is started and polled (500 us, then every 20 ms up to 2 s), and
// every displaced word comes back whatever the firmware did.
TEST_F(ImagesTest, LockedSizeWordRunsThePatchAndPutsEveryWordBack) {
  using Failure = hwxsim::TaviFirmware::PatchFailure;
  constexpr uint64_t kMs = 1000000;
  struct Case {
    const char* name;
    Failure failure;
    HWX_STATUS status;
    size_t polls;  // reads of the firmware's status, 20 ms apart after the first
  };
  const Case cases[] = {
      {"runs", Failure::kNone, HWX_STATUS_SUCCESS, 2},
      {"bit never clears", Failure::kNeverClears, HWX_STATUS_EEPROM_SIZE_WRITE_FAILED, 100},
      {"patch not run", Failure::kNotRun, HWX_STATUS_EEPROM_SIZE_WRITE_FAILED, 2},
  };
  std::vector<uint16_t> image = NvmImage(0x300).Checksum();
  std::vector<hwxsim::TaviModel*> models;
  for (UINT32 bus = 3; bus < 3 + std::size(cases); ++bus)
    models.push_back(&AddCard(
        kT111, bus, {.eeprom = SpiWords(1024), .nvm = image, .firmware = {.present = true}}));
  Start();
  for (UINT32 bus = 3; bus < 3 + std::size(cases); ++bus) {
    const Case& c = cases[bus - 3];
    SCOPED_TRACE(c.name);
    hwxsim::TaviModel& model = *models[bus - 3];
    model.firmware().SetPatchFailure(c.failure);
    HWX_ADAPTER_HANDLE handle = Open(bus);
    const std::string device = "lan" + std::to_string(bus);
    // A plain write of the locked word does not take.
    EXPECT_EQ(HwxWriteEeprom16(handle, 0x12, 0x4C11), HWX_STATUS_SUCCESS);
    std::vector<uint16_t> before = Words(model);
    ASSERT_EQ(before[0x12], image[0x12]);
    machine_.log().Clear();

    EXPECT_EQ(_HwxT111WriteWord12h(handle, 0x4C11, 1024), c.status);
    std::vector<uint16_t> after = Words(model);
    if (c.status == HWX_STATUS_SUCCESS) before[0x12] = 0x4C11;
    EXPECT_EQ(after, before);

    const auto writes = EepromWrites(bus);
    EXPECT_TRUE(std::find(writes.begin(), writes.end(), std::make_pair(512u, UINT16{0x5A00})) !=
                writes.end());
    const std::vector<hwxsim::Operation> mmio = machine_.log().Select("mmio-write", device);
    const auto started = std::find_if(mmio.begin(), mmio.end(), [](const hwxsim::Operation& op) {
      return op.address == 0x8F00 && op.value == 0xC0;
    });
    ASSERT_NE(started, mmio.end());
    std::vector<uint64_t> polls;
    for (const hwxsim::Operation& op : machine_.log().Select("mmio-read", device))
      if (op.address == 0x5B54 && op.time > started->time) polls.push_back(op.time - started->time);
    ASSERT_EQ(polls.size(), c.polls);
    EXPECT_GE(polls.front(), kMs / 2);
    EXPECT_LT(polls.front(), kMs);
    EXPECT_GE(polls.back(), kMs / 2 + (c.polls - 1) * 20 * kMs);
    EXPECT_LT(polls.back(), kMs + (c.polls - 1) * 21 * kMs);
  }
}

// A T111 whose automatic read found no valid NVM does not lock word 0x12:
// the word is written directly, no patch goes in.
TEST_F(ImagesTest, SizeWordOfAnNvmReportedInvalidIsWrittenDirectly) {
  std::vector<uint16_t> image = NvmImage(0x300).Checksum();
  hwxsim::TaviModel& model =
      Build(kT111, {.eeprom = SpiWords(1024), .nvm = image, .firmware = {.present = true}});
  model.HideEeprom(true);
  HWX_ADAPTER_HANDLE handle = Open();
  machine_.log().Clear();
  EXPECT_EQ(_HwxT111WriteWord12h(handle, 0x4C11, 1024), HWX_STATUS_SUCCESS);
  // Detection's probe of the last word comes first and is put back.
  const auto writes = EepromWrites();
  for (const auto& [word, value] : writes) EXPECT_TRUE(word == 0x12 || word == 0x3FF) << word;
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back(), std::make_pair(0x12u, UINT16{0x4C11}));
  EXPECT_EQ(model.spiEeprom()->Word(0x3FF), 0xFFFF);
}

}  // namespace
}  // namespace tavinvmtest
