// One module of a simulated 40G card updated, erased and read through the
// firmware: the free area erased and waited for, 4 KB chunks staged there
// with the resource's lease renewed, the management firmware restarted
// with the queue and the adapter back, the whole NVM's reset recorded, and
// reads in chunks that end on 4 KB boundaries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dalvupdatetest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "module5/dalv_flash_i.h"

namespace dalv_module {

using dalvupdate::DalvUpdateTest;
using dalvupdate::Placed;
using flashimage::Content;
using hwxsim::T401Firmware;

constexpr HWX_STATUS kUpdateFailed = 0xC86A2F00;
constexpr uint16_t kRead = 0x0701;
constexpr uint16_t kErase = 0x0702;
constexpr uint16_t kUpdate = 0x0703;
constexpr uint16_t kRequest = 0x0008;
constexpr uint32_t kWriteAccess = 2;

const Placed& Pcie() { return dalvupdate::kStructured[0]; }

// Updates land in the module (its pointer now names the staged copy) and
// leave the rest of it as it was; a range past the module, module 0 and a
// module the chip lacks are refused before anything is erased.
TEST_F(DalvUpdateTest, UpdatesWholeOrMergedAtAnOffset) {
  const struct Case {
    HWX_FLASH_MODULES module;
    UINT32 offset;
    UINT32 bytes;
    HWX_STATUS status;
  } kCases[] = {
      {HWX_FLASH_MODULE_PCIE_ANALOG, 0, 0x2000, HWX_STATUS_SUCCESS},
      {HWX_FLASH_MODULE_PCIE_ANALOG, 0, 0x1000, HWX_STATUS_SUCCESS},
      {HWX_FLASH_MODULE_PCIE_ANALOG, 0x1000, 0x1000, HWX_STATUS_SUCCESS},
      {HWX_FLASH_MODULE_PCIE_ANALOG, 0x0F80, 0x0100, HWX_STATUS_SUCCESS},
      {HWX_FLASH_MODULE_PCIE_ANALOG, 0x1001, 0x1000, kUpdateFailed | 1},
      {HWX_FLASH_MODULE_PCIE_ANALOG, 0x2000, 1, kUpdateFailed | 1},
      {HWX_FLASH_MODULE_SHADOW_RAM, 0, 0x1000, kUpdateFailed},
      {HWX_FLASH_MODULE_PE_IMAGE, 0, 0x1000, kUpdateFailed | 8},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "module " << c.module << " at 0x" << std::hex << c.offset
                                    << " 0x" << c.bytes);
    OpenCard();
    const std::vector<uint8_t> before = ModuleBytes(Pcie());
    std::vector<uint8_t> data = Content(c.bytes, 0x5A);
    EXPECT_EQ(_HwxDalvUpdateFlashModule(handle_, c.module, c.offset, data.data(), c.bytes),
              c.status);
    if (c.status != HWX_STATUS_SUCCESS) {
      EXPECT_EQ(Sent(kErase), 0u);
      EXPECT_EQ(ModuleBytes(Pcie()), before);
      continue;
    }
    std::vector<uint8_t> expected(Pcie().bytes, 0xFF);
    if (c.offset != 0) expected = before;
    std::copy(data.begin(), data.end(), expected.begin() + c.offset);
    EXPECT_EQ(ModuleBytes(Pcie()), expected);
    EXPECT_EQ(ReadModule(HWX_FLASH_MODULE_PCIE_ANALOG), expected);
  }
}

// Exactly 4 KB is one chunk with the last-command flag; more is staged in
// 4 KB chunks with the flag on the final one only, each at the module's
// own pointer word, after one erase of the whole free area.
TEST_F(DalvUpdateTest, StagesFourKilobyteChunksAfterOneErase) {
  for (const UINT32 bytes : {0x1000u, 0x1800u, 0x2000u}) {
    SCOPED_TRACE(bytes);
    OpenCard();
    std::vector<uint8_t> data = Content(bytes, 1);
    ASSERT_EQ(HwxUpdateFlashModule(handle_, HWX_FLASH_MODULE_PCIE_ANALOG, data.data(), bytes),
              HWX_STATUS_SUCCESS);
    const std::vector<hwxsim::AdminDescriptor> erases = Commands(kErase);
    ASSERT_EQ(erases.size(), 1u);
    EXPECT_EQ(erases[0].Param(1, 1), dalvupdate::kSecondAreaWord);
    EXPECT_EQ(erases[0].Param(2, 2), 0xFFFFu);
    EXPECT_EQ(erases[0].Param(0, 1), 1u);
    std::vector<std::vector<uint32_t>> chunks;
    for (const hwxsim::AdminDescriptor& update : Commands(kUpdate))
      chunks.push_back({update.Param(1, 1), update.Param(4), update.Param(2, 2),
                        update.Param(0, 1)});
    std::vector<std::vector<uint32_t>> expected;
    for (UINT32 offset = 0; offset < bytes; offset += 0x1000)
      expected.push_back({Pcie().word, offset, std::min(0x1000u, bytes - offset),
                          offset + 0x1000 >= bytes ? 1u : 0u});
    EXPECT_EQ(chunks, expected);
  }
}

// A refused erase, an erase whose event never comes, and a refused chunk
// end the update with 0xC86A2F00 | module, and the module is unchanged.
TEST_F(DalvUpdateTest, AFailedEraseOrChunkFailsTheModule) {
  const struct Case {
    const char* name;
    void (*fault)(hwxsim::T401Model&);
  } kCases[] = {
      {"erase refused",
       [](hwxsim::T401Model& model) {
         model.adminQueueFaults().Fail(kErase, T401Firmware::kEinval, 1);
       }},
      {"erase event lost", [](hwxsim::T401Model& model) { model.DropEvents(true); }},
      {"second chunk refused",
       [](hwxsim::T401Model& model) { model.firmware().RefuseUpdatesAfter(1); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OpenCard();
    const std::vector<uint8_t> before = ModuleBytes(Pcie());
    c.fault(model());
    std::vector<uint8_t> data = Content(0x2000, 2);
    EXPECT_EQ(HwxUpdateFlashModule(handle_, HWX_FLASH_MODULE_PCIE_ANALOG, data.data(), 0x2000),
              kUpdateFailed | 1);
    EXPECT_EQ(ModuleBytes(Pcie()), before);
    EXPECT_EQ(firmware().resourceHolder(), std::nullopt);
  }
}

// A module update whose flash work did not take, after a sound one (so that
// the free area holds the old module): the firmware losing a staged chunk's
// program or the free area's erase, or marking the new bank valid unwritten,
// while its events answer success; the slot power lost at the second chunk's
// program or at the commit's; the flash busy for the firmware. The update
// answers a failure; after a power loss the power-up loads the old module.
// On the sound card a second update installs the module, and a power-up
// loads it.
TEST_F(DalvUpdateTest, AnUpdateThatDidNotTakeFailsAndASecondUpdateRepairs) {
  using Operation = T401Firmware::FlashOperation;
  const struct Case {
    const char* name;
    void (*fault)(T401Firmware&);
    bool powerLost;
  } kCases[] = {
      {"a chunk's program lost",
       [](T401Firmware& fw) { fw.LoseFlashOperations(Operation::kProgram, 1); }, false},
      {"the free area's erase lost",
       [](T401Firmware& fw) { fw.LoseFlashOperations(Operation::kErase, 2); }, false},
      {"the bank marked valid unwritten", [](T401Firmware& fw) { fw.CommitWithoutWriting(true); },
       false},
      // The free area's two sector erases, the chunks' programs, then the
      // commit's erase and program.
      {"power lost at the second chunk",
       [](T401Firmware& fw) { fw.LosePowerAfterFlashOperations(3); }, true},
      {"power lost at the commit's program",
       [](T401Firmware& fw) { fw.LosePowerAfterFlashOperations(5); }, true},
      {"flash busy once", [](T401Firmware& fw) { fw.AnswerFlashBusy(1); }, false},
      {"flash busy for good",
       [](T401Firmware& fw) { fw.AnswerFlashBusy(T401Firmware::kForever); }, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OpenCard();
    std::vector<uint8_t> data = Content(0x2000, 0x21);
    ASSERT_EQ(HwxUpdateFlashModule(handle_, HWX_FLASH_MODULE_PCIE_ANALOG, data.data(), 0x2000),
              HWX_STATUS_SUCCESS);
    const std::vector<uint8_t> before = ModuleBytes(Pcie());
    c.fault(firmware());
    data = Content(0x2000, 0x42);
    EXPECT_EQ(HwxUpdateFlashModule(handle_, HWX_FLASH_MODULE_PCIE_ANALOG, data.data(), 0x2000),
              kUpdateFailed | HWX_FLASH_MODULE_PCIE_ANALOG);
    EXPECT_EQ(model().card().powered(), !c.powerLost);
    firmware().LoseFlashOperations(Operation::kProgram, 0);
    firmware().LoseFlashOperations(Operation::kErase, 0);
    firmware().CommitWithoutWriting(false);
    firmware().AnswerFlashBusy(0);
    if (c.powerLost) {
      platformtest::ReleaseAdapters();
      model().card().SetPowered(true);
      EXPECT_EQ(ModuleBytes(Pcie()), before) << "the old module loaded";
      handle_ = Open(dalvtest::kToolFlags);
      ASSERT_NE(handle_, nullptr);
    }
    EXPECT_EQ(HwxUpdateFlashModule(handle_, HWX_FLASH_MODULE_PCIE_ANALOG, data.data(), 0x2000),
              HWX_STATUS_SUCCESS);
    platformtest::ReleaseAdapters();
    model().card().SetPowered(false);
    model().card().SetPowered(true);
    EXPECT_EQ(ModuleBytes(Pcie()), data) << "the new module loaded";
    handle_ = Open(dalvtest::kToolFlags);
    ASSERT_NE(handle_, nullptr);
  }
}

// A lease shorter than 80 seconds is renewed before every chunk, also one
// that has already run out by then (50 ms, while the first chunk was
// waited for).
TEST_F(DalvUpdateTest, RenewsAShortLeaseBeforeEachChunk) {
  for (const uint64_t leaseMs : {2000u, 50u}) {
    SCOPED_TRACE(leaseMs);
    OpenCard();
    firmware().ShortenLease(leaseMs);
    std::vector<uint8_t> data = Content(0x2000, 3);
    ASSERT_EQ(HwxUpdateFlashModule(handle_, HWX_FLASH_MODULE_PCIE_ANALOG, data.data(), 0x2000),
              HWX_STATUS_SUCCESS);
    // After the erase's own write request, one before each chunk.
    std::vector<uint16_t> order;
    for (const hwxsim::AdminDescriptor& sent : SinceMark())
      if ((sent.opcode() == kRequest && sent.Param(2, 2) == kWriteAccess) || sent.opcode() == kUpdate)
        order.push_back(sent.opcode());
    EXPECT_EQ(order, (std::vector<uint16_t>{kRequest, kRequest, kRequest, kUpdate, kRequest,
                                            kUpdate}));
    data.resize(Pcie().bytes, 0xFF);
    EXPECT_EQ(ModuleBytes(Pcie()), data);
  }
}

// The management firmware's image restarts the firmware: the update waits
// for the reset and brings the queue and the adapter back, so the same
// handle reads the new image; a restart that outlasts the wait fails the
// module.
TEST_F(DalvUpdateTest, FirmwareImageRestartsFirmwareAndComesBack) {
  const Placed& obk = dalvupdate::kStructured[7];
  ASSERT_EQ(obk.module, HWX_FLASH_MODULE_OBK_IMAGE);
  for (const bool restartOutlastsWait : {false, true}) {
    SCOPED_TRACE(restartOutlastsWait);
    OpenCard();
    if (restartOutlastsWait) firmware().LengthenImageRestart(10'000 * dalvtest::kMillisecond);
    std::vector<uint8_t> data = Content(obk.bytes, 7);
    const HWX_STATUS status =
        HwxUpdateFlashModule(handle_, HWX_FLASH_MODULE_OBK_IMAGE, data.data(), obk.bytes);
    EXPECT_FALSE(model().resetting() && !restartOutlastsWait);
    if (restartOutlastsWait) {
      EXPECT_EQ(status, kUpdateFailed | HWX_FLASH_MODULE_OBK_IMAGE);
      continue;
    }
    ASSERT_EQ(status, HWX_STATUS_SUCCESS);
    EXPECT_EQ(ModuleBytes(obk), data);
    EXPECT_TRUE(dalv(handle_).IsAqEnabled);
    std::vector<uint8_t> read(0x100);
    ASSERT_EQ(HwxReadFlashModule(handle_, HWX_FLASH_MODULE_OBK_IMAGE, 0x3000, read.data(), 0x100),
              HWX_STATUS_SUCCESS);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), data.begin() + 0x3000));
  }
}

// An adapter opened with its own queue and transmit and receive but not
// started is started for real when the firmware comes back: its LAN cache
// is laid out, not only its mark cleared.
TEST_F(DalvUpdateTest, FirmwareImageStartsAStoppedAdapterWithItsSetUp) {
  const Placed& obk = dalvupdate::kStructured[7];
  OpenCard();
  platformtest::ReleaseAdapters();
  handle_ = Open(dalvtest::kAllFlags);
  ASSERT_NE(handle_, nullptr);
  ASSERT_TRUE(hw(handle_).adapter_stopped);
  ASSERT_EQ(hw(handle_).hmc.hmc_obj, nullptr);
  std::vector<uint8_t> data = Content(obk.bytes, 7);
  ASSERT_EQ(HwxUpdateFlashModule(handle_, HWX_FLASH_MODULE_OBK_IMAGE, data.data(), obk.bytes),
            HWX_STATUS_SUCCESS);
  EXPECT_FALSE(hw(handle_).adapter_stopped);
  EXPECT_NE(hw(handle_).hmc.hmc_obj, nullptr) << "the start laid the LAN cache out";
}

// The whole NVM of a flat card records the reset the firmware names once
// it has taken the new NVM.
TEST_F(DalvUpdateTest, WholeNvmRecordsTheResetItNeeds) {
  OpenCard(dalvupdate::Kind::kFlat);
  dalv(handle_).NvmUpdateRequiredReset = HWX_DALV_RESET_TYPE_NON;
  std::vector<uint8_t> data = Content(0x200000, 9);
  ASSERT_EQ(HwxUpdateFlashModule(handle_, HWX_FLASH_MODULE_NVM, data.data(), 0x200000),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(dalv(handle_).NvmUpdateRequiredReset, HWX_DALV_RESET_TYPE_GLOBR);
  EXPECT_EQ(ModuleBytes(dalvupdate::kFlat[1]), data);
}

// Reads come in chunks that end on 4 KB boundaries, the last one flagged;
// module 0 is read from the valid bank; a range at or past the module's
// end is 1 and sends nothing.
TEST_F(DalvUpdateTest, ReadsInChunksEndingOnFourKilobyteBoundaries) {
  OpenCard();
  const struct Case {
    HWX_FLASH_MODULES module;
    UINT32 offset;
    UINT32 bytes;
    HWX_STATUS status;
    std::vector<std::vector<uint32_t>> chunks;  // pointer, offset, length, last
  } kCases[] = {
      {HWX_FLASH_MODULE_PCIE_ANALOG, 0x0F00, 0x1080, HWX_STATUS_SUCCESS,
       {{0x03, 0x0F00, 0x100, 0}, {0x03, 0x1000, 0xF80, 1}}},
      {HWX_FLASH_MODULE_PCIE_ANALOG, 0x10, 0x20, HWX_STATUS_SUCCESS, {{0x03, 0x10, 0x20, 1}}},
      {HWX_FLASH_MODULE_SHADOW_RAM, 0x20, 0x10, HWX_STATUS_SUCCESS, {{0, 0x10020, 0x10, 1}}},
      {HWX_FLASH_MODULE_PCIE_ANALOG, 0x2000, 1, HWX_STATUS_INVALID_PARAMETER, {}},
      {HWX_FLASH_MODULE_PCIE_ANALOG, 0x1FFF, 2, HWX_STATUS_INVALID_PARAMETER, {}},
  };
  // The flash's words, which a later layer reads for the valid bank.
  InstallFlashWordReads();
  // Bank 1 valid, holding its own words.
  std::vector<uint8_t> flash(model().flash().bytes().begin(), model().flash().bytes().end());
  flash[0] = 0xFF;
  flash[0x10000] = 0x40;
  for (UINT32 at = 0x10002; at < 0x10040; ++at) flash[at] = static_cast<uint8_t>(at);
  model().flash().Load(flash);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.module << " 0x" << std::hex << c.offset);
    Mark();
    std::vector<uint8_t> buffer(c.bytes, 0);
    EXPECT_EQ(_HwxDalvReadFlashModule(handle_, c.module, c.offset, buffer.data(), c.bytes),
              c.status);
    std::vector<std::vector<uint32_t>> chunks;
    for (const hwxsim::AdminDescriptor& read : Commands(kRead))
      chunks.push_back({read.Param(1, 1), read.Param(4), read.Param(2, 2), read.Param(0, 1)});
    EXPECT_EQ(chunks, c.chunks);
    if (c.status != HWX_STATUS_SUCCESS) continue;
    const UINT32 start = c.module == HWX_FLASH_MODULE_SHADOW_RAM ? 0x10000 : Pcie().offset;
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), flash.begin() + start + c.offset));
  }
}

// The firmware's OEM step: done, not implemented in the firmware (ESRCH)
// and so done, or refused.
TEST_F(DalvUpdateTest, OemPostUpdate) {
  OpenCard();
  const struct Case {
    std::optional<uint16_t> retval;
    HWX_STATUS status;
  } kCases[] = {{std::nullopt, HWX_STATUS_SUCCESS},
                {uint16_t{3}, HWX_STATUS_SUCCESS},
                {T401Firmware::kEinval, HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED}};
  for (const Case& c : kCases) {
    if (c.retval) firmware().Script(0x0720, {.retval = *c.retval, .count = 1});
    Mark();
    EXPECT_EQ(HwxRunOemPostUpdate(handle_), c.status);
    EXPECT_EQ(Sent(0x0720), 1u);
  }
}

}  // namespace dalv_module
