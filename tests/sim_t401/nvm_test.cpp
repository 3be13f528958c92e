// The 40G firmware's NVM: the resource and its leases, reads of the shadow
// RAM and the flash, shadow-RAM updates committed to the other bank,
// modules staged in their free area and installed, erases, and a blank NVM.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "t401rings.h"
#include "temporaryfolder.h"

namespace t401_nvm {

using hwxsim::AdminDescriptor;
using hwxsim::T401Firmware;
using namespace hwxsim::t401;
using t401test::Command;
using t401test::Image;
using t401test::kMillisecond;
using t401test::kReadsBuffer;
using t401test::kWritesBuffer;
using t401test::Rings;
using t401test::T401Card;

// Access types for Acquire. The lease test shows 1 being granted for 3000 ms and 2 for 180000 ms,
// and updates and erases are accepted only under the second.
constexpr uint16_t kRead = 1;
constexpr uint16_t kWrite = 2;


// One builder for the read (0x0701), erase (0x0702) and update (0x0703) commands. Each triple
// gives a parameter's byte offset, width and value, the layout Param(offset, width) reads back
// from replies and events. Pointer 0 addresses the NVM as a whole; another pointer names the
// shadow-RAM word that locates a module, and the offset then counts from that module's start.
AdminDescriptor Nvm(uint16_t opcode, uint8_t pointer, uint32_t offset, uint16_t length,
                    bool last, uint16_t flags) {
  return Command(opcode, {{0, 1, last ? 1u : 0u}, {1, 1, pointer}, {2, 2, length}, {4, 4, offset}},
                 flags);
}

// Asks for resource 1. The reply's Param(4) holds the lease in ms when granted, or the holder's
// remaining time when busy. The result is empty if no reply comes, and the callers dereference it
// directly.
std::optional<AdminDescriptor> Acquire(Rings& rings, uint16_t access) {
  return rings.Send(Command(0x0008, {{0, 2, 1}, {2, 2, access}}));
}

// A read's return code and bytes.
std::pair<uint16_t, std::vector<uint8_t>> ReadNvm(Rings& rings, uint8_t pointer, uint32_t offset,
                                                  uint16_t length) {
  // Put and Wait are used instead of Send because the index is needed afterwards to find the
  // buffer the firmware filled. The zeroed vector only gives that buffer its size.
  const uint16_t index =
      rings.Put(Nvm(0x0701, pointer, offset, length, true, kWritesBuffer), std::vector<uint8_t>(length));
  const std::optional<AdminDescriptor> done = rings.Wait(index);
  // No reply becomes 0xFFFF, a value none of the tests expect, so a silent firmware fails the
  // comparison instead of ending the test.
  if (!done) return {0xFFFF, {}};
  return {done->retval(), rings.SendBufferBytes(index, length)};
}

// Writes the bytes at an offset of a module, or of the shadow RAM for pointer 0. The last flag
// ends a series of updates and triggers the commit or the installation. A return of 0 is only the
// command's own reply; its completion event has to be collected separately with WaitEvent.
uint16_t Update(Rings& rings, uint8_t pointer, uint32_t offset, std::vector<uint8_t> bytes,
                bool last) {
  // Taken before the vector is moved into Send, which may leave it empty.
  const uint16_t length = static_cast<uint16_t>(bytes.size());
  const std::optional<AdminDescriptor> done =
      rings.Send(Nvm(0x0703, pointer, offset, length, last, kReadsBuffer), std::move(bytes),
                 5000 * kMillisecond);
  return done ? done->retval() : 0xFFFF;
}

TEST(T401Nvm, ReadsGoToTheRamBelowItsEndAndToTheFlashBeyond) {
  T401Card nic;
  Rings& pf0 = nic.Pf(0);
  // The RAM is indexed by 16-bit words and the NVM commands by bytes: word 0x2D is byte 0x5A, and
  // its low byte is read first, so 0x5AA5 arrives as A5 5A.
  nic.model.shadowRam()[0x2D] = 0x5AA5;  // in the RAM, not in the flash
  const std::vector<uint8_t> bank1 = {0xDE, 0xAD, 0xBE, 0xEF};
  nic.model.flash().ProgramNow(kBankBytes, bank1);
  EXPECT_EQ(ReadNvm(pf0, 0, 0x5A, 2), (std::pair<uint16_t, std::vector<uint8_t>>{0, {0xA5, 0x5A}}));
  EXPECT_EQ(ReadNvm(pf0, 0, kBankBytes, 4).second, bank1) << "past the RAM's end: the flash";
  // 0x3FF0 + 0x20 ends at 0x4010, past the 4 KB boundary at 0x4000.
  EXPECT_EQ(ReadNvm(pf0, 0, 0x3FF0, 0x20).first, T401Firmware::kEinval) << "across a sector";
  EXPECT_EQ(ReadNvm(pf0, 0, 0, 4098).first, T401Firmware::kEinval) << "over 4 KB";
  EXPECT_EQ(ReadNvm(pf0, 0, 0x400000 - 2, 4).first, T401Firmware::kEinval) << "past the flash";
  EXPECT_EQ(ReadNvm(pf0, 0x0F, 0, 2).first, T401Firmware::kEinval) << "no module there";
  // The largest accepted read: 4096 bytes that start on a sector boundary and stop just short of
  // the next one.
  EXPECT_EQ(ReadNvm(pf0, 0, 0x1000, 4096).first, 0) << "a whole sector";
}

TEST(T401Nvm, TheResourceHasOneHolderAndItsLeaseLapses) {
  T401Card nic;
  Rings& pf0 = nic.Pf(0);
  Rings& pf1 = nic.Pf(1);
  const std::optional<AdminDescriptor> read = Acquire(pf0, kRead);
  EXPECT_EQ(read->retval(), 0);
  EXPECT_EQ(read->Param(4), 3000u);
  // One of the lease's three seconds passes, so PF 1 is told that about 2000 ms remain; the
  // tolerance of 1 ms leaves room for the time the commands take.
  nic.Advance(1000 * kMillisecond);
  const std::optional<AdminDescriptor> busy = Acquire(pf1, kWrite);
  EXPECT_EQ(busy->retval(), T401Firmware::kEbusy);
  EXPECT_NEAR(busy->Param(4), 2000.0, 1.0) << "the time left in ms";
  // An update needs the write lease: PF 0's read lease is not one.
  EXPECT_EQ(Update(pf0, 0, 0x30, {1, 2}, false), T401Firmware::kEacces);
  // Together with the first second this reaches the 3000 ms of PF 0's lease, which ends without a
  // release command.
  nic.Advance(2000 * kMillisecond);
  EXPECT_FALSE(nic.model.firmware().resourceHolder()) << "lapsed";
  const std::optional<AdminDescriptor> write = Acquire(pf1, kWrite);
  EXPECT_EQ(write->retval(), 0);
  EXPECT_EQ(write->Param(4), 180000u);
  EXPECT_EQ(nic.model.firmware().resourceHolder(), 1);
  EXPECT_EQ(Update(pf0, 0, 0x30, {1, 2}, false), T401Firmware::kEacces) << "PF 1 holds it";
  // 0x0009 releases resource 1. PF 1's lease had nearly 180 seconds to run, so only the release
  // can explain PF 0 getting the resource straight afterwards.
  ASSERT_TRUE(pf1.Send(Command(0x0009, {{0, 2, 1}})));
  EXPECT_FALSE(nic.model.firmware().resourceHolder());
  EXPECT_EQ(Acquire(pf0, kWrite)->retval(), 0);
}

TEST(T401Nvm, AnUpdateWithTheLastFlagCommitsTheRamToTheOtherBank) {
  T401Card nic({.readOnlyWords = {0x20}});
  Rings& pf0 = nic.Pf(0);
  ASSERT_EQ(Acquire(pf0, kWrite)->retval(), 0);
  // Byte 0x3E is word 0x1F, so four bytes cover words 0x1F and 0x20. Only the second is protected,
  // and the first staying 0xFFFF shows that the whole range is checked before anything is stored.
  EXPECT_EQ(Update(pf0, 0, 0x3E, {0x11, 0x22, 0x33, 0x44}, false), T401Firmware::kEperm)
      << "word 0x20 is read-only: nothing of the command is written";
  EXPECT_EQ(nic.model.shadowRam()[0x1F], 0xFFFF);
  EXPECT_EQ(Update(pf0, 0, 0x5A, {0x34, 0x12}, false), 0);
  // The end of an update is reported by an event with the update's own opcode, which repeats the
  // pointer, the length and the offset of the command.
  const std::optional<Rings::Event> event = pf0.WaitEvent(0x0703);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->descriptor.Param(1, 1), 0u);
  EXPECT_EQ(event->descriptor.Param(2, 2), 2u);
  EXPECT_EQ(event->descriptor.Param(4), 0x5Au);
  EXPECT_EQ(nic.model.shadowRam()[0x2D], 0x1234);
  EXPECT_EQ(nic.model.flash().Byte(0x5A), 0x01) << "not in the flash before the last command";
  // The last command carries only word 0x3F, yet the commit takes the whole shadow RAM along,
  // including the word changed at 0x5A by the earlier command.
  EXPECT_EQ(Update(pf0, 0, 0x7E, {0x00, 0x00}, true), 0);
  ASSERT_TRUE(pf0.WaitEvent(0x0703));
  EXPECT_EQ(nic.model.loadedBank(), 0) << "until a reset";
  // The event has been awaited first, so the commit is over when the reset makes the card choose
  // its bank again.
  nic.Write(kResetTrigger, kCoreReset);
  EXPECT_EQ(nic.model.loadedBank(), 1);
  EXPECT_EQ(nic.model.shadowRam()[0x2D], 0x1234);
  // Bits 7:6 of a bank's first byte mark it valid when they read 01. The commit leaves 00 in the
  // old bank and 01 in the new one, so exactly one of them can be loaded.
  EXPECT_EQ(nic.model.flash().Byte(0) & 0xC0, 0x00) << "bank 0 no longer valid";
  EXPECT_EQ(nic.model.flash().Byte(kBankBytes) & 0xC0, 0x40);
}

TEST(T401Nvm, AModuleIsStagedInItsFreeAreaAndInstalledByItsLastCommand) {
  // OBK settings (word 0x0F) at 256 KB; the second free area (0x46) at
  // 512 KB, 16 sectors.
  T401Card nic({.nvm = Image({{0x0F, 0x8040}, {0x46, 0x8080}, {0x47, 0x0010}})});
  Rings& pf0 = nic.Pf(0);
  ASSERT_EQ(Acquire(pf0, kWrite)->retval(), 0);
  const std::vector<uint8_t> old = {1, 2, 3, 4};
  // A pointer word with bit 15 set counts 4 KB sectors: 0x8080 is 0x80 * 0x1000 = 0x80000. The
  // leftovers sit in the area's second sector, so erasing only the first would not remove them.
  nic.model.flash().ProgramNow(0x80000 + 0x1000, old);  // the free area holds leftovers
  // The free area is erased whole (length 0xFFFF), with its own event.
  ASSERT_EQ(pf0.Send(Nvm(0x0702, 0x46, 0, 0xFFFF, true, t401test::kDefaultFlags), {},
                     5000 * kMillisecond)->retval(), 0);
  const std::optional<Rings::Event> erased = pf0.WaitEvent(0x0702);
  ASSERT_TRUE(erased);
  EXPECT_EQ(erased->descriptor.Param(1, 1), 0x46u);
  EXPECT_EQ(nic.model.flash().Byte(0x81000), 0xFF);
  const std::vector<uint8_t> first(4096, 0xA1);
  const std::vector<uint8_t> second(4096, 0xB2);
  // The command names module 0x0F, but the data goes to the free area at 0x80000; the module's
  // present contents at 0x40000 stay in use until the last command.
  EXPECT_EQ(Update(pf0, 0x0F, 0, first, false), 0);
  std::optional<Rings::Event> staged = pf0.WaitEvent(0x0703);
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->descriptor.Param(1, 1), 0x46u) << "the event names the free area";
  EXPECT_EQ(nic.model.flash().Byte(0x80000), 0xA1);
  EXPECT_EQ(nic.model.shadowRam()[0x0F], 0x8040) << "not installed yet";
  EXPECT_EQ(Update(pf0, 0x0F, 0x1000, second, true), 0);
  staged = pf0.WaitEvent(0x0703);
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->descriptor.Param(4), 0x1000u);
  EXPECT_EQ(nic.model.shadowRam()[0x0F], 0x8080) << "the two pointer words exchanged";
  EXPECT_EQ(nic.model.shadowRam()[0x46], 0x8040);
  // The read follows the pointer word in the shadow RAM, now 0x8080, so offset 0x1000 is flash
  // byte 0x81000, where the second block was staged.
  const auto [status, bytes] = ReadNvm(pf0, 0x0F, 0x1000, 4);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(bytes, std::vector<uint8_t>(4, 0xB2)) << "the module reads from where it was staged";
  nic.Write(kResetTrigger, kGlobalReset);
  EXPECT_EQ(nic.model.shadowRam()[0x0F], 0x8080) << "the exchange was committed";
  // Staging out of the module's or the free area's bounds, or across a
  // sector, is refused.
  nic.Advance(kGlobalResetNanoseconds);
  // The queues are started again and the write lease taken anew after the global reset; without
  // the lease the refusals below would be kEacces and not the kEinval under test.
  pf0.Start();
  ASSERT_EQ(Acquire(pf0, kWrite)->retval(), 0);
  EXPECT_EQ(Update(pf0, 0x0F, 0x2000, {1}, false), T401Firmware::kEinval);
  // Two bytes from 0xFFF touch 0xFFF and 0x1000, one in each sector.
  EXPECT_EQ(Update(pf0, 0x0F, 0xFFF, {1, 2}, false), T401Firmware::kEinval);
  EXPECT_EQ(Update(pf0, 0x46, 0, {1}, false), T401Firmware::kEinval) << "a free area is no module";
  // Sent directly because Update always sets kReadsBuffer; this descriptor says instead that the
  // firmware is to write the buffer.
  EXPECT_EQ(pf0.Send(Nvm(0x0703, 0x0F, 0, 2, false, t401test::kWritesBuffer), std::vector<uint8_t>(2))
                ->retval(),
            T401Firmware::kEinval)
      << "an update that brings no data";
}

TEST(T401Nvm, InstallingTheFirmwareImageRestartsTheFirmware) {
  T401Card nic({.nvm = Image({{0x0B, 0x8040}, {0x40, 0x8080}, {0x41, 0x0010}})});
  Rings& pf0 = nic.Pf(0);
  ASSERT_EQ(Acquire(pf0, kWrite)->retval(), 0);
  // A single command can be both the first and the last: it stages the two bytes and installs the
  // image at once.
  EXPECT_EQ(Update(pf0, 0x0B, 0, {0x55, 0x66}, true), 0);
  const std::optional<Rings::Event> event = pf0.WaitEvent(0x0703);
  ASSERT_TRUE(event) << "the host takes the event before the restart";
  EXPECT_EQ(event->descriptor.Param(1, 1), 0x40u);
  EXPECT_EQ(nic.Read(kResetStatus) & kResetBusy, 3u) << "a management-firmware reset";
  EXPECT_NE(nic.Read(kPfAdminQueue.sendLength), 0u) << "the queues run on for a while";
  // The reset status is still 3 after 260 ms, but the send queue's length register has been
  // cleared by then, so the host can notice the restart from its queues.
  nic.Advance(260 * kMillisecond);
  EXPECT_EQ(nic.Read(kResetStatus) & kResetBusy, 3u);
  EXPECT_EQ(nic.Read(kPfAdminQueue.sendLength), 0u);
  EXPECT_EQ(nic.model.shadowRam()[0x0B], 0x8080);
}

TEST(T401Nvm, AWholeNvmUpdateOfAFlatNvmNamesTheResetItNeeds) {
  // Pointer 0x8100 places module 0x42 at 0x100 * 0x1000 = 0x100000. Byte 0 of its update events
  // names the reset needed, and stays 0 until the command with the last flag.
  T401Card nic({.nvm = Image({{0x2B, 0x4000}, {0x42, 0x8100}})});
  Rings& pf0 = nic.Pf(0);
  ASSERT_EQ(Acquire(pf0, kWrite)->retval(), 0);
  EXPECT_EQ(Update(pf0, 0x42, 0, {0x12}, false), 0);
  EXPECT_EQ(pf0.WaitEvent(0x0703)->descriptor.Param(0, 1), 0u);
  EXPECT_EQ(nic.model.flash().Byte(0x100000), 0x12) << "a flat NVM's module is written in place";
  EXPECT_EQ(Update(pf0, 0x42, 0x1000, {0x34}, true), 0);
  EXPECT_EQ(pf0.WaitEvent(0x0703)->descriptor.Param(0, 1), T401Firmware::kWholeNvmReset);
  const std::optional<Rings::Event> taken = pf0.WaitEvent(0x0703);
  ASSERT_TRUE(taken) << "a second event once the new NVM is taken";
  EXPECT_EQ(taken->descriptor.Param(0, 1), T401Firmware::kWholeNvmReset);
  EXPECT_EQ(taken->descriptor.Param(1, 1), 0x42u);
}

TEST(T401Nvm, ErasesNeedTheWriteLeaseAndStayInsideTheirArea) {
  T401Card nic({.nvm = Image({{0x46, 0x8080}, {0x47, 0x0002}})});
  Rings& pf0 = nic.Pf(0);
  // Length 0xFFFF asks for the whole area; other lengths are byte counts from the offset.
  const auto erase = [&](uint8_t pointer, uint32_t offset, uint16_t length) {
    return pf0.Send(Nvm(0x0702, pointer, offset, length, true, t401test::kDefaultFlags), {},
                    5000 * kMillisecond)
        ->retval();
  };
  EXPECT_EQ(erase(0x46, 0, 0xFFFF), T401Firmware::kEacces);
  ASSERT_EQ(Acquire(pf0, kWrite)->retval(), 0);
  const std::vector<uint8_t> bytes = {0, 0};
  nic.model.flash().ProgramNow(0x80FFF, bytes);  // the last byte of sector 0 and the first of 1
  EXPECT_EQ(erase(0x46, 0, 0x1000), 0);
  ASSERT_TRUE(pf0.WaitEvent(0x0702)) << "the erase's end";
  EXPECT_EQ(nic.model.flash().Byte(0x80FFF), 0xFF);
  EXPECT_EQ(nic.model.flash().Byte(0x81000), 0x00) << "only the sector asked for";
  // The area has two sectors, 0x2000 bytes; 0x1000 + 0x1001 ends one byte beyond them.
  EXPECT_EQ(erase(0x46, 0x1000, 0x1001), T401Firmware::kEinval) << "past the area";
  EXPECT_EQ(erase(0, 0, 2), T401Firmware::kEinval) << "the shadow RAM is not erased";
  EXPECT_EQ(erase(0x40, 0, 0xFFFF), T401Firmware::kEinval) << "an absent area";
}

TEST(T401Nvm, WithoutAValidBankTheCardIsBlankAndTheFirmwareSilent) {
  std::vector<uint16_t> image = Image({});
  image[0] = 0x0080;  // bits 7:6 10: not valid
  // The invalid image lies in bank 1 and bank 0 is left erased, so neither bank has the 01 mark
  // and nothing is loaded.
  T401Card nic({.nvm = image, .bank = 1});
  EXPECT_FALSE(nic.model.loadedBank());
  EXPECT_EQ(nic.Read(kFlashAccess) & kBankLoaded, 0u);
  EXPECT_EQ(nic.Read(kNvmGeneration) & kAutoload, 0u);
  Rings& pf0 = nic.Pf(0);
  EXPECT_FALSE(pf0.Send(Command(0x0001), {}, 100 * kMillisecond));
  // The shadow RAM's registers still work, as blank-flash writes need.
  nic.Write(kShadowData, 0x0040);
  nic.Write(kShadowControl, kShadowStart | kShadowWrite);
  EXPECT_EQ(nic.model.shadowRam()[0], 0x0040);
}

TEST(T401Nvm, TheBankSettingPlacesTheImage) {
  T401Card nic({.nvm = Image({{0x18, 0x1111}}), .bank = 1});
  EXPECT_EQ(nic.model.loadedBank(), 1);
  EXPECT_EQ(nic.model.shadowRam()[0x18], 0x1111);
  EXPECT_EQ(nic.model.flash().Byte(0), 0xFF);
}

TEST(T401Nvm, TheStateFolderKeepsTheFlashForTheNextMachine) {
  TemporaryFolder folder;
  {
    T401Card nic;
    nic.machine.KeepState(folder.path());
    EXPECT_EQ(std::filesystem::file_size(folder.path() / "nic.flash.bin"), 0x400000u);
    Rings& pf0 = nic.Pf(0);
    ASSERT_EQ(Acquire(pf0, kWrite)->retval(), 0);
    // The commit goes to bank 1, since this card runs from bank 0; the next machine must therefore
    // come up on bank 1.
    EXPECT_EQ(Update(pf0, 0, 0x5A, {0x78, 0x56}, true), 0);
    ASSERT_TRUE(pf0.WaitEvent(0x0703)) << "committed and written through, never saved";
  }
  T401Card next;
  next.machine.LoadState(folder.path());
  EXPECT_EQ(next.model.loadedBank(), 1) << "the state load loads the valid bank";
  EXPECT_EQ(next.model.shadowRam()[0x2D], 0x5678);
  // The saved flash is 4 MB and this card's is 2 MB, so the load throws.
  T401Card small({.flashBytes = 0x200000});
  EXPECT_THROW(small.machine.LoadState(folder.path()), std::runtime_error);
}

// The sum is taken modulo 0x10000 over every word of the image.
TEST(T401Nvm, TheDefaultImageSumsToBaba) {
  const std::vector<uint16_t> image = hwxsim::T401DefaultNvm();
  uint16_t sum = 0;
  for (const uint16_t word : image) sum = static_cast<uint16_t>(sum + word);
  EXPECT_EQ(sum, 0xBABA);
  EXPECT_EQ(image[0] & 0xC0, 0x40);
  EXPECT_EQ(image[0x40], 0xFFFF) << "no free area";
}

}  // namespace t401_nvm
