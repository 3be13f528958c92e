// Module 4's serial flash on the simulated T601: the fixed description, the
// command writer, the reads of 32, 16 and 8 bits, image writes in per-cent
// steps with their erases, and the image read's size check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "cardtest.h"
#include "module4/prav_flash.h"
#include "pravtest.h"

namespace {

using namespace pravtest;

// What the image write reported, in order.
std::vector<UINT32> progress;
// The callback gets the percentage and no context pointer, which is why the list is a global. It
// outlives a test, so OpenWithZeroedSectors empties it.
void Record(UINT32 percentage) { progress.push_back(percentage); }

class Module4Flash : public PravTest {
 protected:
  // A card whose flash holds 0x00 in its first three sectors.
  HWX_ADAPTER_HANDLE OpenWithZeroedSectors() {
    // Zeros make erases visible: an erased byte reads 0xFF, an untouched one 0x00. Three sectors
    // of 64 KiB leave room to check that a neighbour was spared.
    hwxsim::T601Config config;
    config.flashImage.assign(3 * 0x10000, 0x00);
    Build(config);
    progress.clear();
    return Open();
  }
  uint8_t Byte(uint32_t address) { return model_->flash().Byte(address); }
};

TEST_F(Module4Flash, TheDescriptionIsTheFixedPart) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  UINT16 id = 0;
  UINT32 size = 0;
  EXPECT_EQ(HwxGetFlashChipId(handle, &id), HWX_STATUS_SUCCESS);
  EXPECT_EQ(id, 0x2020);
  EXPECT_EQ(HwxGetFlashSize(handle, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 0x100000u);
  CHAR name[32] = {};
  // The length goes in as the buffer size and comes back as the size needed: 15 characters and the
  // terminator make 16.
  UINT32 length = 4;
  EXPECT_EQ(HwxGetFlashChipIdString(handle, name, &length), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(length, 16u);
  // Uses the length reported by the refusal. The second call shows that success leaves a length
  // that is still large enough.
  EXPECT_EQ(HwxGetFlashChipIdString(handle, name, &length), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetFlashChipIdString(handle, name, &length), HWX_STATUS_SUCCESS);
  EXPECT_STREQ(name, "Numonyx M25P080");
}

TEST_F(Module4Flash, AnOpcodeOutsideTheListLeavesTheCommandRegisterAlone) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  machine_.log().Clear();
  // The refusal is a raw value, -24 as an unsigned 32-bit number, and not one of the named
  // statuses. Callers pass it on unchanged.
  EXPECT_EQ(_HwxPravWriteFlashCommand(handle, 0x03, 0x100), 0xFFFFFFE8u);
  // Register 0x28 takes the flash commands. Other registers may be written, but this one must not
  // see a refused opcode.
  for (const hwxsim::Operation& write : machine_.log().Select("mmio-write"))
    EXPECT_NE(write.address, 0x28u);
  EXPECT_EQ(_HwxPravWriteFlashCommand(handle, 0x06, 0), HWX_STATUS_SUCCESS);
}

// Indexes are byte addresses and need no alignment: the dword that contains the index is read,
// then narrowed. Index 6 reads 0x44332211 from address 4, takes the upper half 0x4433 and, for 8
// bits, the byte 0x33.
TEST_F(Module4Flash, NarrowReadsTakeTheHalfAndByteTheIndexPicks) {
  hwxsim::T601Config config;
  config.flashImage = {0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
  Build(config);
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  struct Case {
    UINT32 index;
    UINT32 value32;
    UINT16 value16;
    UINT8 value8;
  };
  for (const Case& c : {Case{4, 0x44332211, 0x2211, 0x11}, Case{5, 0x44332211, 0x2211, 0x22},
                        Case{6, 0x44332211, 0x4433, 0x33}, Case{7, 0x44332211, 0x4433, 0x44}}) {
    UINT32 value32 = 0;
    UINT16 value16 = 0;
    UINT8 value8 = 0;
    EXPECT_EQ(HwxReadFlash32(handle, c.index, &value32), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxReadFlash16(handle, c.index, &value16), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxReadFlash8(handle, c.index, &value8), HWX_STATUS_SUCCESS);
    EXPECT_EQ(value32, c.value32) << c.index;
    EXPECT_EQ(value16, c.value16) << c.index;
    EXPECT_EQ(value8, c.value8) << c.index;
  }
}

TEST_F(Module4Flash, AnImageLargerThanThePartIsRefusedBeforeAnyErase) {
  HWX_ADAPTER_HANDLE handle = OpenWithZeroedSectors();
  ASSERT_NE(handle, nullptr);
  // One byte more than the part's 0x100000.
  std::vector<UINT8> image(0x100001, 0x5A);
  EXPECT_EQ(HwxWriteFlashImage(handle, image.data(), 0x100001, &Record),
            HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_EQ(_HwxPravWriteFlashImage(handle, nullptr, 16, &Record), HWX_STATUS_FLASH_IMAGE_BAD);
  // The old zero proves that the size was checked before the sector was erased; checked later, a
  // refusal would already have cost the contents.
  EXPECT_EQ(Byte(0), 0x00);
  EXPECT_TRUE(progress.empty());
}

// An image of 100 bytes is 25 dwords, too few for 100 steps. The reports then cover the last 25
// values, 75 to 99, one for each dword; 100 itself is never reported.
TEST_F(Module4Flash, ASmallImageGoesOneDwordAStep) {
  HWX_ADAPTER_HANDLE handle = OpenWithZeroedSectors();
  ASSERT_NE(handle, nullptr);
  std::vector<UINT8> image(100);
  // Bytes count up from 1, so a swapped or shifted dword would show at its address.
  for (size_t index = 0; index < image.size(); ++index) image[index] = static_cast<UINT8>(index + 1);
  ASSERT_EQ(_HwxPravWriteFlashImage(handle, image.data(), 100, &Record), HWX_STATUS_SUCCESS);
  std::vector<UINT32> expected;
  for (UINT32 percentage = 75; percentage < 100; ++percentage) expected.push_back(percentage);
  EXPECT_EQ(progress, expected);
  for (uint32_t address = 0; address < 100; ++address)
    ASSERT_EQ(Byte(address), image[address]) << address;
  EXPECT_EQ(Byte(100), 0xFF) << "the rest of the sector is erased";
  EXPECT_EQ(Byte(0x10000), 0x00) << "the next sector is not";
}

// The last byte of an image whose size is not a multiple of 4 is written in
// a dword padded with 0xFF, as are the only bytes of a 3-byte image.
TEST_F(Module4Flash, TheTailOfAnImageIsWrittenPadded) {
  HWX_ADAPTER_HANDLE handle = OpenWithZeroedSectors();
  ASSERT_NE(handle, nullptr);
  // 0x10001 bytes are 16384 dwords and one byte over. That byte is the first of the second sector,
  // so a second erase is needed for it alone.
  std::vector<UINT8> image(0x10001, 0x3C);
  image.back() = 0xA7;
  ASSERT_EQ(HwxWriteFlashImage(handle, image.data(), 0x10001, &Record), HWX_STATUS_SUCCESS);
  // A large image uses the full range of steps, 100 reports that end at 99.
  EXPECT_EQ(progress.size(), 100u);
  EXPECT_EQ(progress.back(), 99u);
  EXPECT_EQ(Byte(0xFFFF), 0x3C);
  EXPECT_EQ(Byte(0x10000), 0xA7);
  EXPECT_EQ(Byte(0x10001), 0xFF) << "two sectors were erased";
  EXPECT_EQ(Byte(0x20000), 0x00) << "and no third";
  // Written over the previous image, with no progress callback. Byte 3 held 0x3C before, so 0xFF
  // shows both the new erase and the padding.
  UINT8 three[] = {1, 2, 3};
  ASSERT_EQ(HwxWriteFlashImage(handle, three, 3, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Byte(2), 3);
  EXPECT_EQ(Byte(3), 0xFF);
}

// A page program the command writer refuses ends the write with its
// status: nothing after it is written or reported.
TEST_F(Module4Flash, AProgramThatFailsEndsTheWrite) {
  HWX_ADAPTER_HANDLE handle = OpenWithZeroedSectors();
  ASSERT_NE(handle, nullptr);
  // The page program's opcode comes from the adapter's flash description. 0x03 is one the command
  // writer refuses, so the first program fails.
  handle->FlashInfo.FlashChipInfo.BulkWrite = 0x03;
  std::vector<UINT8> image(100, 0x11);
  EXPECT_EQ(HwxWriteFlashImage(handle, image.data(), 100, &Record), 0xFFFFFFE8u);
  EXPECT_TRUE(progress.empty());
  // The erase comes before the programs, so a failed write leaves the sector blank and the old
  // contents are lost.
  EXPECT_EQ(Byte(0), 0xFF);
}

TEST_F(Module4Flash, AReadNeedsABufferOfTheWholePart) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  std::vector<UINT8> buffer(16);
  UINT32 size = 16;
  // The size goes in as the buffer's capacity and comes back as the whole part's, so a caller can
  // ask first and allocate afterwards.
  EXPECT_EQ(HwxReadFlashImage(handle, buffer.data(), &size, nullptr), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, 0x100000u);
  UINT32 dwords[2] = {};
  // The count is in dwords, not bytes. The address 0x13 is not a multiple of 4 and is accepted all
  // the same; blank flash reads as all ones.
  EXPECT_EQ(_HwxPravReadFlashData(handle, 0x13, 2, dwords), HWX_STATUS_SUCCESS);
  EXPECT_EQ(dwords[0], 0xFFFFFFFFu);
}

TEST_F(Module4Flash, SectorAndChipErases) {
  HWX_ADAPTER_HANDLE handle = OpenWithZeroedSectors();
  ASSERT_NE(handle, nullptr);
  // The second argument is a length in bytes, not an address. Length 0 covers no sector and ends
  // in a timeout status, so callers must not ask for an empty erase.
  EXPECT_EQ(_HwxPravEraseFlashSectors(handle, 0, 0xD8, 0x10000), HWX_STATUS_TIMEOUT)
      << "nothing to erase";
  // 0x10000 bytes are exactly one sector: its last byte is erased and the first byte of the next
  // one is kept.
  EXPECT_EQ(_HwxPravEraseFlashSectors(handle, 0x10000, 0xD8, 0x10000), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Byte(0xFFFF), 0xFF);
  EXPECT_EQ(Byte(0x10000), 0x00);
  EXPECT_EQ(HwxEraseFlashImage(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Byte(0x20000), 0xFF);
}

// A T601 machine file whose flash programs or erases do not take: the image
// write reads the image back and answers the fault; with the fault let go
// the same write takes.
class Module4FlashFault : public cardtest::MachineFileTest {};

// Three different faults must lead to the same status, so a caller can't tell from it whether the
// erase or the program went wrong.
TEST_F(Module4FlashFault, AProgramOrEraseThatDoesNotTakeFailsTheImageWrite) {
  struct Case {
    const char* fault;
    // A pointer to the member that switches this fault, so the loop can turn off exactly the one
    // the machine file turned on.
    void (hwxsim::SpiFlash::*knob)(bool);
  };
  const Case cases[] = {{"flash_program_fault", &hwxsim::SpiFlash::FailPrograms},
                        {"flash_erase_fault", &hwxsim::SpiFlash::FailErases},
                        {"flash_erase_error", &hwxsim::SpiFlash::SetEraseError}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.fault);
    // The first eight bytes start as zeros. Programming flash can't turn a 0 bit back into 1, so
    // without a working erase the 0x5A can't appear there.
    Load(std::string(R"({"cards": [{"name": "nic6", "model": "t601", "location": "0000:06:00",
        "settings": {"flash": {"image": [{"offset": 0, "bytes": [0, 0, 0, 0, 0, 0, 0, 0]}]}},
        "faults": [{"fault": ")") + test.fault + R"("}]}]})",
         "t601.json");
    // Fetched again in each round, because Load has just built the machine for the current fault.
    hwxsim::SpiFlash& flash = loaded().FindCard("nic6")->model<hwxsim::T601Model>().flash();
    HWX_ADAPTER_HANDLE handle = OpenAt(Port(0));
    ASSERT_NE(handle, nullptr);
    std::vector<UINT8> image(256, 0x5A);
    EXPECT_EQ(HwxWriteFlashImage(handle, image.data(), 256, nullptr),
              HWX_STATUS_FLASH_WRITE_FAILED);
    EXPECT_NE(flash.Byte(0), 0x5A);

    (flash.*test.knob)(false);
    // The repeated write starts from whatever the failed one left, erased or not, and must still
    // succeed; the first and last bytes of the image are checked.
    EXPECT_EQ(HwxWriteFlashImage(handle, image.data(), 256, nullptr), HWX_STATUS_SUCCESS);
    EXPECT_EQ(flash.Byte(0), 0x5A);
    EXPECT_EQ(flash.Byte(255), 0x5A);
  }
}

}  // namespace
