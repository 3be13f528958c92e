// The Pathmark unit of each port: initialisation, commands on the filter
// table, the clear pulse, the free count, statistics and the knobs.
#include <gtest/gtest.h>

#include "hwxsim/t312pathmark.h"
#include "t312test.h"

namespace t312test {
namespace {

namespace t312 = hwxsim::t312;
using Unit = hwxsim::T312Pathmark;

constexpr uint64_t kInitMicroseconds = Unit::kInitNanoseconds / 1000;
constexpr uint64_t kCommandMicroseconds = Unit::kCommandNanoseconds / 1000;

class PathmarkTest : public T312Test {
 protected:
  void SetUp() override { Build(); }
  Unit& unit(uint8_t number = 0) { return model_->pathmark(number); }
  // Writes the hash and a command and lets the command finish.
  uint32_t Command(uint32_t hash, uint32_t command) {
    port(0).Write(t312::kPathmarkHash, hash);
    port(0).Write(t312::kPathmarkCommand, command);
    port(0).Wait(kCommandMicroseconds);
    return port(0).Read(t312::kPathmarkCommand);
  }
};

TEST_F(PathmarkTest, InitialisationEndsAfterItsTime) {
  port(0).Write(t312::kPathmarkControl, 0x4A060003);
  EXPECT_EQ(port(0).Read(t312::kPathmarkControl), 0x4A060003u);
  port(0).Wait(kInitMicroseconds);
  EXPECT_EQ(port(0).Read(t312::kPathmarkControl), 0x4A06000Bu);
  // A new control word starts it again; the other port's unit is its own.
  port(0).Write(t312::kPathmarkControl, 0x4A060003);
  EXPECT_EQ(port(0).Read(t312::kPathmarkControl) & t312::kPathmarkInitDone, 0u);
  EXPECT_EQ(port(1).Read(t312::kPathmarkControl), 0u);

  unit().NeverInitialise(true);
  port(0).Write(t312::kPathmarkControl, 0x4A060003);
  port(0).Wait(10 * kInitMicroseconds);
  EXPECT_EQ(port(0).Read(t312::kPathmarkControl) & t312::kPathmarkInitDone, 0u);
}

TEST_F(PathmarkTest, CommandsKeepFiltersWithTheirFields) {
  port(0).Write(t312::kPathmarkSourceIp, 0x0100000A);
  port(0).Write(t312::kPathmarkDestinationIp, 0x0100A8C0);
  port(0).Write(t312::kPathmarkPorts, 80u << 16 | 1234);
  port(0).Write(t312::kPathmarkVlanFlex, 0xBEEF0123);
  const uint32_t hash = 0x00420EDC;
  const uint32_t add = 0x8809 | 2u << 5 | 0x200 | 127u << 16 | 3u << 24;
  port(0).Write(t312::kPathmarkHash, hash);
  port(0).Write(t312::kPathmarkCommand, add);
  // Busy for the command's time.
  EXPECT_EQ(port(0).Read(t312::kPathmarkCommand) & t312::kPathmarkCommandMask, 1u);
  port(0).Wait(kCommandMicroseconds);
  EXPECT_EQ(port(0).Read(t312::kPathmarkCommand) & t312::kPathmarkCommandMask, 0u);

  ASSERT_EQ(unit().filters().size(), 1u);
  const hwxsim::PathmarkFilter& filter = unit().filters().at(hash);
  EXPECT_EQ(filter.flowType, 2);
  EXPECT_EQ(filter.queue, 127);
  EXPECT_EQ(filter.pool, 3);
  EXPECT_TRUE(filter.drop);
  EXPECT_FALSE(filter.tunnel);
  EXPECT_EQ(filter.sourceIp, 0x0100000Au);
  EXPECT_EQ(filter.destinationIp, 0x0100A8C0u);
  EXPECT_EQ(filter.ports, 80u << 16 | 1234);
  EXPECT_EQ(filter.vlanFlex, 0xBEEF0123u);
  EXPECT_EQ(port(0).Read(t312::kPathmarkFree), t312::kPathmarkCapacity - 1);

  // A query answers bit 2 while the filter is there.
  EXPECT_EQ(Command(hash, t312::kPathmarkQuery), t312::kPathmarkFilterValid);
  EXPECT_EQ(Command(hash + 1, t312::kPathmarkQuery) & t312::kPathmarkFilterValid, 0u);
  Command(hash, t312::kPathmarkRemove);
  EXPECT_TRUE(unit().filters().empty());
  EXPECT_EQ(Command(hash, t312::kPathmarkQuery) & t312::kPathmarkFilterValid, 0u);
  EXPECT_EQ(port(0).Read(t312::kPathmarkFree), t312::kPathmarkCapacity);
  // One add and one remove counted; the statistics clear when read.
  EXPECT_EQ(port(0).Read(t312::kPathmarkUpdates), 0x00010001u);
  EXPECT_EQ(port(0).Read(t312::kPathmarkUpdates), 0u);

  // The log: each command with the hash register.
  const std::vector<hwxsim::Operation> logged = machine_.log().Select("pathmark-command", "nic0");
  ASSERT_EQ(logged.size(), 5u);
  EXPECT_EQ(logged[0].function, 0);
  EXPECT_EQ(logged[0].address, hash);
  EXPECT_EQ(logged[0].value, add);
  EXPECT_EQ(unit().commands().size(), 5u);
  EXPECT_EQ(unit().commands()[0].fields.vlanFlex, 0xBEEF0123u);
}

TEST_F(PathmarkTest, TheClearPulseAndADeviceResetEmptyTheTable) {
  Command(0x1, t312::kPathmarkAdd);
  Command(0x2, t312::kPathmarkAdd);
  ASSERT_EQ(unit().filters().size(), 2u);
  port(0).Write(t312::kPathmarkCommand, t312::kPathmarkClearTable);
  port(0).Write(t312::kPathmarkCommand, 0);
  EXPECT_TRUE(unit().filters().empty());
  EXPECT_EQ(unit().commands().size(), 2u);  // the pulse is no command

  Command(0x3, t312::kPathmarkAdd);
  port(0).Write(t312::kDeviceControl, t312::kDeviceControlReset);
  port(0).Wait(100);
  EXPECT_TRUE(unit().filters().empty());
  EXPECT_EQ(port(0).Read(t312::kPathmarkFree), t312::kPathmarkCapacity);
}

TEST_F(PathmarkTest, StuckCommandsStayBusy) {
  unit().StickCommands(true);
  EXPECT_EQ(Command(0x1, t312::kPathmarkAdd) & t312::kPathmarkCommandMask, 1u);
  port(0).Wait(1000);
  EXPECT_EQ(port(0).Read(t312::kPathmarkCommand) & t312::kPathmarkCommandMask, 1u);
}

}  // namespace
}  // namespace t312test
