// Register files: access rules, narrow accesses and side effects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "hwxsim/registerfile.h"

namespace {

hwxsim::RegisterSpec Spec(uint64_t offset, uint32_t reset, uint32_t writable,
                          uint32_t readToClear = 0, uint32_t writeOneToClear = 0) {
  hwxsim::RegisterSpec spec;
  spec.offset = offset;
  spec.reset = reset;
  spec.writable = writable;
  spec.readToClear = readToClear;
  spec.writeOneToClear = writeOneToClear;
  return spec;
}

TEST(RegisterFileTest, WritesFollowTheRegistersRules) {
  hwxsim::RegisterFile file;
  file.Define(Spec(0x00, 0xAABBCCDD, 0x0000FFFF));
  file.Define(Spec(0x04, 0x000000F0, 0, 0, 0x000000F0));
  file.Define(Spec(0x08, 0x00000000, 0xFFFFFFFF));
  const struct {
    uint64_t offset;
    unsigned width;
    uint32_t written;
    uint64_t register_;
    uint32_t after;
  } cases[] = {
      {0x00, 4, 0x11223344, 0x00, 0xAABB3344},  // only the writable bits change
      {0x04, 4, 0x00000030, 0x04, 0x000000C0},  // write 1 to clear
      {0x08, 1, 0x000000EE, 0x08, 0x000000EE},  // byte 0
      {0x0B, 1, 0x00000077, 0x08, 0x770000EE},  // byte 3 only
      {0x0A, 2, 0x00005566, 0x08, 0x556600EE},  // upper half
      {0x20, 4, 0xFFFFFFFF, 0x20, 0x00000000},  // nothing there
  };
  for (const auto& entry : cases) {
    file.Write(entry.offset, entry.width, entry.written);
    EXPECT_EQ(file.Peek(entry.register_), entry.after) << entry.offset;
  }
  EXPECT_EQ(file.Read(0x0A, 2), 0x5566u);
  EXPECT_EQ(file.Read(0x07, 2), 0xEE00u) << "an access across registers takes each byte";
  file.Reset();
  EXPECT_EQ(file.Peek(0x00), 0xAABBCCDDu);
}

TEST(RegisterFileTest, ReadToClearAndUndefinedOffsets) {
  hwxsim::RegisterFile file;
  file.Define(Spec(0x10, 0x0000000F, 0, 0x00000003));
  EXPECT_EQ(file.Read(0x10, 4), 0x0Fu);
  EXPECT_EQ(file.Read(0x10, 4), 0x0Cu);
  EXPECT_EQ(file.Read(0x40, 4), 0u);
  file.Write(0x40, 4, 1);
  EXPECT_EQ(file.Read(0x40, 4), 0u);

  file.KeepUndefined(true);
  file.Write(0x40, 4, 0x1234);
  EXPECT_EQ(file.Read(0x40, 4), 0x1234u);
  EXPECT_THROW(file.Define(Spec(0x41, 0, 0)), std::invalid_argument);
}

// The file finds registers by a table up to the first MiB, in pages made
// where registers are, and beyond it by a map: a register at the end of a
// page (its neighbour in a page not yet made, or across the line to the map)
// behaves as any other.
TEST(RegisterFileTest, RegistersFarUpTheFileBehaveAsNearOnes) {
  for (const uint64_t offset :
       {uint64_t{0x3FC}, uint64_t{0xFFFFC}, uint64_t{0x100000}, uint64_t{0x7FFFFFF0}}) {
    hwxsim::RegisterFile file;
    file.Define(Spec(offset, 0x11223344, 0x0000FFFF));
    EXPECT_EQ(file.Read(offset + 2, 2), 0x1122u) << offset;
    file.Write(offset, 4, 0xAAAABBBB);
    EXPECT_EQ(file.Peek(offset), 0x1122BBBBu) << offset;
    EXPECT_EQ(file.Read(offset + 4, 4), 0u) << offset << ": nothing defined next to it";
    file.Write(offset + 4, 4, 7);
    EXPECT_EQ(file.Peek(offset + 4), 0u) << offset;
    file.KeepUndefined(true);
    file.Write(offset + 4, 4, 7);
    EXPECT_EQ(file.Read(offset + 4, 4), 7u) << offset << ": kept as storage";
    EXPECT_EQ(file.Read(offset + 3, 2), 0x0711u) << offset << ": a read across both";
    file.Reset();
    EXPECT_EQ(file.Peek(offset), 0x11223344u) << offset;
  }
}

// A hook may make registers (kept offsets it touches) while its own
// register is being read or written.
TEST(RegisterFileTest, HooksThatMakeRegistersLeaveTheirOwnInPlace) {
  hwxsim::RegisterFile file;
  file.KeepUndefined(true);
  file.Define(Spec(0x0, 0x5A, 0xFFFFFFFF, 0xF));
  file.OnRead(0x0, [&](uint64_t) {
    for (uint64_t offset = 0x1000; offset < 0x3000; offset += 4) file.Poke(offset, 1);
  });
  EXPECT_EQ(file.Read(0x0, 4), 0x5Au);
  EXPECT_EQ(file.Peek(0x0), 0x50u) << "the read cleared its bits after the hook";
  EXPECT_EQ(file.Peek(0x2FFC), 1u);
}

TEST(RegisterFileTest, SideEffectsSeeTheAccess) {
  hwxsim::RegisterFile file;
  file.Define(Spec(0x0, 0, 0xFFFFFFFF));
  file.Define(Spec(0x4, 0, 0));
  std::vector<uint32_t> written;
  file.OnWrite(0x0, [&](uint64_t, uint32_t previous, uint32_t value) {
    written.push_back(previous);
    written.push_back(value);
    file.Poke(0x4, value + 1);  // a status the write completes
  });
  int reads = 0;
  file.OnRead(0x4, [&](uint64_t) { ++reads; });

  file.Write(0x1, 1, 0x12);
  EXPECT_THAT(written, ::testing::ElementsAre(0u, 0x1200u));
  EXPECT_EQ(file.Read(0x4, 4), 0x1201u);
  EXPECT_EQ(reads, 1);
  EXPECT_THROW(file.OnRead(0x8, [](uint64_t) {}), std::invalid_argument);
}

// A part that owns bits of a register another part keeps puts its hook
// before the register's own.
TEST(RegisterFileTest, PrependedHooksRunBeforeTheRegistersOwn) {
  hwxsim::RegisterFile file;
  file.Define(Spec(0x0, 0, 0xFFFFFFFF));
  std::vector<int> order;
  file.OnWrite(0x0, [&](uint64_t, uint32_t, uint32_t) { order.push_back(2); });
  file.PrependOnWrite(0x0, [&](uint64_t, uint32_t previous, uint32_t value) {
    order.push_back(1);
    EXPECT_EQ(previous, 0u);
    EXPECT_EQ(value, 7u);
  });
  file.OnRead(0x0, [&](uint64_t offset) { file.Poke(offset, file.Peek(offset) * 2); });
  file.PrependOnRead(0x0, [&](uint64_t offset) { file.Poke(offset, file.Peek(offset) + 1); });

  file.Write(0x0, 4, 7);
  EXPECT_THAT(order, ::testing::ElementsAre(1, 2));
  EXPECT_EQ(file.Read(0x0, 4), 16u);
  EXPECT_THROW(file.PrependOnWrite(0x8, [](uint64_t, uint32_t, uint32_t) {}),
               std::invalid_argument);
}

}  // namespace

// Benchmarks count the library's register traffic with these: one count per
// access, whatever its width, and none for the device's own Peek and Poke.
TEST(RegisterFileTest, CountsEachAccessOnce) {
  hwxsim::RegisterFile file;
  file.Define(Spec(0x0, 0, 0xFFFFFFFF));
  file.Define(Spec(0x4, 0, 0xFFFFFFFF));
  file.Read(0x0, 4);
  file.Read(0x2, 1);
  file.Read(0x3, 2);               // across two registers
  file.Read(0x40, 4);              // nothing there
  file.Write(0x2, 4, 0x12345678);  // across two registers
  file.Write(0x4, 4, 1);
  file.Peek(0x0);
  file.Poke(0x4, 2);
  file.Reset();
  EXPECT_EQ(file.accesses().reads, 4u);
  EXPECT_EQ(file.accesses().writes, 2u);
}
