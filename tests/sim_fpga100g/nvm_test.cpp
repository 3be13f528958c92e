// The simulated 100G firmware's NVM side: the shadow RAM's size and state
// registers, the NVM resource, reads and confirmed updates of the shadow
// RAM, and the faults that hold the resource or lose the confirmation.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "fenuimage.h"
#include "fpga100gtest.h"
#include "temporaryfolder.h"

namespace fpga100g_nvm {

using adminrings::Command;
using adminrings::kMillisecond;
using adminrings::kReadsBuffer;
using adminrings::kWritesBuffer;
using adminrings::Rings;
using fpga100gtest::Fpga100gCard;
using fpga100gtest::Fpga100gFileCard;
using fpga100gtest::PatchFlash;
using hwxsim::AdminDescriptor;
using namespace hwxsim::fpga100g;

constexpr uint16_t kEperm = 1;
constexpr uint16_t kEbusy = 12;
constexpr uint16_t kEinval = 14;

// An NVM command on the shadow RAM: bytes from a byte offset.
AdminDescriptor Nvm(uint16_t opcode, uint32_t offset, uint16_t length, uint8_t pointer = 0) {
  return Command(opcode, {{1, 1, pointer}, {2, 2, length}, {4, 4, offset}},
                 opcode == 0x0703 ? kReadsBuffer : kWritesBuffer);
}

// Lays the words out low byte first, as the shadow RAM commands carry them: 0xBEEF becomes EF BE.
// The buffer is thus twice as many bytes as there are words.
std::vector<uint8_t> Bytes(std::initializer_list<uint16_t> words) {
  std::vector<uint8_t> bytes;
  for (const uint16_t word : words) {
    bytes.push_back(static_cast<uint8_t>(word));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
  }
  return bytes;
}

TEST(Fpga100gNvm, TheRegistersTellSizeImageAndTime) {
  // The size field starts at bit 5 and holds the power of two over 512 words: 4096 is 512 x 8, so
  // code 3 and 3 << 5. Bit 6 of the status register is set for a card with an image and clear for
  // a blank one.
  const struct {
    uint32_t words;
    bool blank;
    uint32_t size;
    uint32_t status;
  } cases[] = {
      {512, false, 0u << 5, 1u << 6}, {4096, false, 3u << 5, 1u << 6}, {32768, true, 6u << 5, 0}};
  for (const auto& test : cases) {
    Fpga100gCard nic({.srSize = test.words, .blank = test.blank});
    EXPECT_EQ(nic.Read(kShadowRamSize), test.size);
    EXPECT_EQ(nic.Read(kNvmStatus), test.status);
    EXPECT_EQ(nic.model.shadowRam().size(), test.words);
  }
  Fpga100gCard nic;
  // The timer is compared with an earlier reading, so the test doesn't depend on where it starts.
  // The clock advances in nanoseconds: 2,500,000 of them make 2500 ticks.
  const uint32_t before = nic.Read(kTimer);
  nic.Advance(2500 * 1000);
  EXPECT_EQ(nic.Read(kTimer) - before, 2500u) << "microseconds";
}

TEST(Fpga100gNvm, ReadsAndConfirmedUpdatesOfTheShadowRam) {
  Fpga100gCard nic({.srSize = 1024, .readOnlyWords = {0x30}, .blank = true});
  Rings& rings = nic.Rings();
  // The model's shadow RAM is indexed by word, the commands by byte. Word 0x21 is byte 0x42, so a
  // read of 4 bytes at 0x40 returns word 0x20 (zero) and then 0xBEEF.
  nic.model.shadowRam()[0x21] = 0xBEEF;

  // Put and Wait are used apart here, because the ring index is needed afterwards to fetch the
  // bytes the card wrote into the buffer.
  const uint16_t index = rings.Put(Nvm(0x0701, 0x40, 4), std::vector<uint8_t>(4));
  const std::optional<AdminDescriptor> read = rings.Wait(index);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->retval(), 0) << "a blank card's firmware still answers";
  EXPECT_EQ(rings.SendBufferBytes(index, 4), Bytes({0, 0xBEEF}));

  const std::optional<AdminDescriptor> update = rings.Send(Nvm(0x0703, 0x42, 4), Bytes({1, 2}));
  ASSERT_TRUE(update);
  EXPECT_EQ(update->retval(), 0);
  EXPECT_EQ(nic.model.shadowRam()[0x21], 1);
  EXPECT_EQ(nic.model.shadowRam()[0x22], 2);
  // The answer to an update doesn't finish it: a separate event with the same opcode confirms it
  // and repeats the module, length and byte offset of the command. Taking it here also keeps it
  // from being mistaken for a later one.
  const std::optional<Rings::Event> event = rings.WaitEvent(0x0703);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->descriptor.Param(1, 1), 0u);
  EXPECT_EQ(event->descriptor.Param(2, 2), 4u);
  EXPECT_EQ(event->descriptor.Param(4), 0x42u);

  // The first case starts at byte 0x5E, so its 4 bytes cover words 0x2F and 0x30, and the
  // read-only second word refuses the whole command. The second ends at byte 2050 of a 2048-byte
  // shadow RAM. The third names module 5 instead of 0.
  const struct {
    const char* name;
    AdminDescriptor command;
    uint16_t retval;
  } refused[] = {
      {"a read-only word", Nvm(0x0703, 0x5E, 4), kEperm},
      {"past the end", Nvm(0x0703, 2046, 4), kEinval},
      {"another module", Nvm(0x0703, 0, 2, 5), kEinval},
  };
  for (const auto& test : refused) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(rings.Send(test.command, Bytes({7, 7}))->retval(), test.retval);
  }
  EXPECT_EQ(nic.model.shadowRam()[0x30], 0) << "left alone";
  // The confirmation of the good update was taken above, so an event arriving within these 10 ms
  // could only come from a refused command.
  EXPECT_FALSE(rings.WaitEvent(0x0703, 10 * kMillisecond)) << "refusals are not confirmed";
}

TEST(Fpga100gNvm, TheLastUpdateReachesTheValidBankAndAPowerOnLoadsIt) {
  Fpga100gCard nic({.srSize = 1024});
  hwxsim::SpiFlash& flash = nic.model.flash();
  // The flash holds two banks, at 0 and 0x10000. Bits 7:6 of a bank's first word must read 01 for
  // it to count as valid: 0x40 marks the second bank, while 0x80 leaves the first one out.
  PatchFlash(flash, 0, std::vector<uint8_t>{0x80});
  PatchFlash(flash, 0x10000, std::vector<uint8_t>{0x40});
  Rings& rings = nic.Rings();
  ASSERT_TRUE(rings.Send(Nvm(0x0703, 0x42, 2), Bytes({0x1111})));
  ASSERT_TRUE(rings.WaitEvent(0x0703));
  // Without the last-command flag an update changes the shadow RAM but not the flash, so the bank
  // still reads erased.
  EXPECT_EQ(flash.Byte(0x10042), 0xFF) << "not the last command";
  AdminDescriptor last = Nvm(0x0703, 0x44, 2);
  // Bit 0 of parameter byte 0 marks the last command of an update, which makes the firmware write
  // the shadow RAM to the bank.
  last.SetParam(0, 1, 1);
  ASSERT_TRUE(rings.Send(last, Bytes({0x2222})));
  // The command is answered before the bank is written. The bank's new contents may be relied on
  // once the event has come, which is why the checks below follow WaitEvent.
  EXPECT_EQ(flash.Byte(0x10044), 0xFF) << "the bank is being rewritten";
  const std::optional<Rings::Event> stored = rings.WaitEvent(0x0703);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->descriptor.retval(), 0);
  // The earlier update at 0x42 arrives together with the last one at 0x44, as the bank is written
  // from the shadow RAM and not from the last command's buffer.
  EXPECT_EQ(flash.Byte(0x10042), 0x11);
  EXPECT_EQ(flash.Byte(0x10044), 0x22);
  EXPECT_EQ(flash.Byte(0x10000), 0x00) << "the bank holds the shadow RAM's control word";
  EXPECT_EQ(flash.Byte(0x42), 0xFF) << "the other bank is left alone";
  // With the bank valid again, a power-on loads the shadow RAM from it.
  PatchFlash(flash, 0x10000, std::vector<uint8_t>{0x40});
  // This byte is changed in the flash behind the firmware's back: offset 0x46 is word 0x23.
  // Finding 0x33 there after the power-on proves that the shadow RAM was loaded again and not just
  // kept.
  PatchFlash(flash, 0x10046, std::vector<uint8_t>{0x33});
  nic.model.PowerChanged(true);
  EXPECT_EQ(nic.model.shadowRam()[0x23], 0x33);
  EXPECT_EQ(nic.model.shadowRam()[0x21], 0x1111);
  // A flash image: the shadow RAM starts as its valid bank holds it.
  fenuimage::Image image(0x20000);
  // Bank 1 is the valid one. Its first word reads 0xFF7F, an erased word with bit 7 cleared, which
  // leaves bits 7:6 as 01. Words the image doesn't set stay 0xFFFF.
  image.Bank(0, false).Bank(1, true).Word(1, 1, 0x1234);
  Fpga100gCard imaged({.srSize = 512, .flashSize = 0x20000, .flashImage = image.bytes()});
  EXPECT_EQ(imaged.model.shadowRam()[0], 0xFF7F);
  EXPECT_EQ(imaged.model.shadowRam()[1], 0x1234);
  EXPECT_EQ(imaged.model.shadowRam()[2], 0xFFFF);
  // The image is 0x20000 bytes, twice the flash size given here, and the check of the settings
  // refuses it before a card is built.
  EXPECT_THROW(hwxsim::CheckFpga100gConfig({.flashSize = 0x10000, .flashImage = image.bytes()}),
               std::invalid_argument);
}

TEST(Fpga100gNvm, TheResourceIsLeasedAndTheFirmwareMayHoldIt) {
  Fpga100gCard nic({.pfs = {0, 1}});
  // Asks for resource 1 (parameter bytes 0-1) with the access kind in bytes 2-3. The answer is
  // dereferenced unchecked, so the firmware must reply even when it refuses.
  const auto request = [&](uint8_t function, uint16_t access) {
    return *nic.Rings(function).Send(Command(0x0008, {{0, 2, 1}, {2, 2, access}}));
  };
  // A granted lease tells its length in milliseconds: 3000 for access 1, and 180000 for access 2
  // further down.
  EXPECT_EQ(request(0, 1).Param(4), 3000u);
  const AdminDescriptor busy = request(1, 2);
  EXPECT_EQ(busy.retval(), kEbusy);
  EXPECT_EQ(busy.Param(4), 3000u) << "the time the holder has left";
  // Function 0 must release the resource first; the same request from function 1 then succeeds
  // without the clock having moved.
  ASSERT_TRUE(nic.Rings(0).Send(Command(0x0009, {{0, 2, 1}})));
  EXPECT_EQ(request(1, 2).Param(4), 180000u);
  EXPECT_EQ(nic.model.firmware().resourceHolder(), 1);

  // With this fault the firmware itself holds the resource. 2,000,000,000 ns show as 2000 ms left,
  // and the request passes once exactly that time has gone by.
  Fpga100gFileCard held("{}", R"({"fault": "nvm_resource_busy", "hold_nanoseconds": 2000000000})");
  Rings& rings = held.Rings();
  const AdminDescriptor refused = *rings.Send(Command(0x0008, {{0, 2, 1}, {2, 2, 1}}));
  EXPECT_EQ(refused.retval(), kEbusy);
  EXPECT_EQ(refused.Param(4), 2000u);
  held.Advance(2000 * kMillisecond);
  EXPECT_EQ(rings.Send(Command(0x0008, {{0, 2, 1}, {2, 2, 1}}))->retval(), 0);
}

TEST(Fpga100gNvm, ConfirmationFaults) {
  // The command itself succeeds and the shadow RAM's confirmation is what gets lost, so a driver
  // needs a time limit on the event as well as on the answer.
  Fpga100gFileCard never("{}", R"({"fault": "update_event_never"})");
  EXPECT_EQ(never.Rings().Send(Nvm(0x0703, 0, 2), Bytes({5}))->retval(), 0);
  EXPECT_FALSE(never.Rings().WaitEvent(0x0703, 100 * kMillisecond));

  // A count of 2 puts two confirmations with wrong offsets before the right one: 0x10 + 2, 0x10 +
  // 4, then 0x10. A driver has to compare the offset and keep waiting, as the opcode alone matches
  // each time.
  Fpga100gFileCard mismatched("{}", R"({"fault": "update_event_mismatch", "count": 2})");
  Rings& rings = mismatched.Rings();
  ASSERT_TRUE(rings.Send(Nvm(0x0703, 0x10, 2), Bytes({5})));
  std::vector<uint32_t> offsets;
  for (int event = 0; event < 3; ++event)
    offsets.push_back(rings.WaitEvent(0x0703)->descriptor.Param(4));
  EXPECT_EQ(offsets, (std::vector<uint32_t>{0x12, 0x14, 0x10}));
  // The fault is used up by the first update, so the second one's first event already carries its
  // own offset.
  ASSERT_TRUE(rings.Send(Nvm(0x0703, 0x20, 2), Bytes({5})));
  EXPECT_EQ(rings.WaitEvent(0x0703)->descriptor.Param(4), 0x20u) << "only once";
}

TEST(Fpga100gNvm, TheStateFolderKeepsTheShadowRam) {
  TemporaryFolder folder;
  {
    Fpga100gCard nic({.srSize = 512});
    // Keeping starts before the write, so the folder has to follow later changes too.
    // WriteShadowRam counts in words: 0x5678 is the second word from 0x10 and lands at 0x11.
    nic.model.KeepState(folder.path());
    nic.model.WriteShadowRam(0x10, std::vector<uint16_t>{0x1234, 0x5678});
  }
  Fpga100gCard again({.srSize = 512});
  again.model.LoadState(folder.path());
  EXPECT_EQ(again.model.shadowRam()[0x11], 0x5678);
  EXPECT_EQ(again.model.shadowRam()[0x3F], 0xBABA) << "saved whole at the start";
}

}  // namespace fpga100g_nvm
