// The later generations' registers of the simulated card: the T314's and
// T315's flash engine and busy bit, the T315's window layout, protected
// flash and host interface.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "hwxsim/spiflash.h"
#include "t312test.h"

namespace {

using namespace hwxsim::t312;
using hwxsim::T312Generation;
using t312test::T312Test;

using t312test::kMillisecond;
constexpr uint16_t kT314Device = 0x7343;
constexpr uint16_t kT315Device = 0x7352;
constexpr uint32_t kFlopValue = 0xC720;  // whole-part erase 0xC7, 4 KB sector erase 0x20

TEST(T312GenerationTest, TheDeviceIdNamesTheGenerationAndItsRegisterWindow) {
  const struct {
    uint16_t device;
    T312Generation generation;
    uint64_t registerWindow;
  } cases[] = {
      {0x7312, T312Generation::kT312, kRegisterWindow},
      {0x733F, T312Generation::kT312, kRegisterWindow},
      {0x7340, T312Generation::kT314, kRegisterWindow},
      {0x7344, T312Generation::kT314, kRegisterWindow},
      {0x7350, T312Generation::kT315, kT315RegisterWindow},
      {0x7353, T312Generation::kT315, kT315RegisterWindow},
      // The system-on-chip variants run as T315s.
      {0x7360, T312Generation::kT315, kT315RegisterWindow},
      {0x737D, T312Generation::kT315, kT315RegisterWindow},
      {0x7367, T312Generation::kT312, kRegisterWindow},
  };
  // 0x7367 lies between 0x7360 and 0x737D yet must come out as a T312, so a plain range check over
  // the system-on-chip ids would fail here.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    EXPECT_EQ(hwxsim::T312GenerationOf(c.device), c.generation);
    hwxsim::T312Config config;
    config.device = c.device;
    EXPECT_EQ(hwxsim::T312RegisterWindow(config), c.registerWindow);
  }
}

class T312LaterTest : public T312Test {
 protected:
  // A card of the device's generation whose part holds a pattern; the part
  // is write-protected as it comes up unless unprotected.
  void BuildPart(uint16_t device, bool unprotected = true) {
    // The configuration starts with a part fitted, which is why its fields can be set at once; the
    // cases without flash have to reset it.
    hwxsim::T312Config config;
    config.device = device;
    config.flash->status = unprotected ? 0 : 0x1C;
    config.flashImage.resize(config.flash->bytes);
    // The pattern repeats every 256 bytes and takes each byte value once in that span, starting
    // 0x03, 0x0A, 0x11. An erase therefore changes nearly all of the bytes it covers.
    for (size_t index = 0; index < config.flashImage.size(); ++index)
      config.flashImage[index] = static_cast<uint8_t>(index * 7 + 3);
    Build(config);
    // The engine takes its erase opcodes from this register, so it is loaded before any command. A
    // test that wants other opcodes writes it again after BuildPart.
    port(0).Write(kFlop, kFlopValue);
  }
  hwxsim::SpiFlash& part() { return *model_->flash(); }
  bool Busy() { return (port(0).Read(kFla) & kFlaBusy) != 0; }
  std::vector<hwxsim::Operation> Erases() { return machine_.log().Select("flash-erase", "nic0"); }
  // Whether [first, first + bytes) is erased and the bytes either side kept.
  ::testing::AssertionResult ErasedExactly(uint32_t first, uint32_t bytes) {
    const uint32_t size = part().config().bytes;
    for (uint32_t address = 0; address < size; ++address) {
      // Testing the lower bound first keeps the unsigned subtraction from wrapping for addresses
      // below the range.
      const bool inside = address >= first && address - first < bytes;
      const uint8_t expected = inside ? 0xFF : static_cast<uint8_t>(address * 7 + 3);
      if (part().Byte(address) != expected)
        return ::testing::AssertionFailure() << "byte " << std::hex << address;
    }
    return ::testing::AssertionSuccess();
  }
};

// FLA's device and sector erase run FLOP's opcodes on the part; the busy bit
// shows the part's busy time; the command bits do not stay set.
struct EngineCase {
  std::string name;
  uint32_t command;
  // The range that the erase must cover, and no byte beyond it.
  uint32_t first;
  uint32_t bytes;
  uint8_t opcode;
  // How long the part must stay busy after the command.
  uint64_t nanoseconds;
};

class T312EngineTest : public T312LaterTest, public ::testing::WithParamInterface<EngineCase> {};

TEST_P(T312EngineTest, FlaErasesWithFlopsOpcodesWhileBusyShows) {
  const EngineCase& c = GetParam();
  BuildPart(kT314Device);
  // The command is added to the register's present contents, so its other bits are written back
  // unchanged.
  port(0).Write(kFla, port(0).Read(kFla) | c.command);
  EXPECT_TRUE(Busy());
  // The command bits already read as 0 while the erase is still running, so completion can only be
  // seen from the busy bit.
  EXPECT_EQ(port(0).Read(kFla) & (kFlaSectorField | kFlaSectorErase | kFlaDeviceErase), 0u);
  const uint64_t start = machine_.clock().Now();
  // The simulated clock is moved by hand to 1 us before the end, where the part must still be
  // busy, and then to the end itself.
  machine_.clock().AdvanceTo(start + c.nanoseconds - 1000);
  EXPECT_TRUE(Busy());
  machine_.clock().AdvanceTo(start + c.nanoseconds);
  EXPECT_FALSE(Busy());
  EXPECT_TRUE(ErasedExactly(c.first, c.bytes));
  const std::vector<hwxsim::Operation> erases = Erases();
  ASSERT_EQ(erases.size(), 1u);
  EXPECT_EQ(erases[0].address, c.first);
  EXPECT_EQ(erases[0].width, c.bytes);
  // The high byte of FLOP serves the device erase and the low byte the sector erase, so 0xC720
  // gives 0xC7 or 0x20.
  EXPECT_EQ(erases[0].value, c.opcode);
  EXPECT_FALSE(erases[0].failed);
}

// A sector number counts 4 KB steps: 5 starts at 0x5000, and 255 at 0xFF000, the last sector of
// the 1 MB that the device case erases.
INSTANTIATE_TEST_SUITE_P(
    Commands, T312EngineTest,
    ::testing::Values(EngineCase{"sector5", 5u << kFlaSectorShift | kFlaSectorErase, 0x5000, 0x1000,
                                 0x20, 30 * kMillisecond},
                      EngineCase{"sector255", 255u << kFlaSectorShift | kFlaSectorErase, 0xFF000,
                                 0x1000, 0x20, 30 * kMillisecond},
                      EngineCase{"device", kFlaDeviceErase, 0, 0x100000, 0xC7,
                                 2000 * kMillisecond}),
    [](const auto& info) { return info.param.name; });

// The engine meets the part's protection, busy state and erase opcodes as a
// command would.
TEST_F(T312LaterTest, TheEngineIsRefusedOnAProtectedPart) {
  BuildPart(kT314Device, false);
  port(0).Write(kFla, port(0).Read(kFla) | 2u << kFlaSectorShift | kFlaSectorErase);
  EXPECT_FALSE(Busy());
  // A refused erase is still logged, once and marked as failed, but starts no busy time.
  ASSERT_EQ(Erases().size(), 1u);
  EXPECT_TRUE(Erases()[0].failed);
  EXPECT_TRUE(ErasedExactly(0, 0));
}

TEST_F(T312LaterTest, AnOpcodeThePartLacksIsRefused) {
  BuildPart(kT314Device);
  port(0).Write(kFlop, 0xC752);  // the part has no erase command 0x52
  port(0).Write(kFla, port(0).Read(kFla) | 2u << kFlaSectorShift | kFlaSectorErase);
  EXPECT_FALSE(Busy());
  ASSERT_EQ(Erases().size(), 1u);
  // The log shows the opcode that was tried, the low byte of 0xC752.
  EXPECT_EQ(Erases()[0].value, 0x52u);
  EXPECT_TRUE(Erases()[0].failed);
  EXPECT_TRUE(ErasedExactly(0, 0));
}

TEST_F(T312LaterTest, AStuckBusyBitStaysAndRefusesTheEngine) {
  BuildPart(kT314Device);
  part().SetBusyStuck(true);
  port(0).Write(kFla, port(0).Read(kFla) | kFlaDeviceErase);
  // Five seconds is longer than the 2000 ms of a device erase, so a bit still set here cannot be
  // the erase running its normal time.
  machine_.clock().AdvanceTo(machine_.clock().Now() + 5000 * kMillisecond);
  EXPECT_TRUE(Busy());
  ASSERT_EQ(Erases().size(), 1u);
  EXPECT_TRUE(Erases()[0].failed);
  EXPECT_TRUE(ErasedExactly(0, 0));
}

TEST_F(T312LaterTest, AT312HasNoEngine) {
  BuildPart(HWX_T312_SFP_DEVICE_ID);
  port(0).Write(kFla,
                port(0).Read(kFla) | 2u << kFlaSectorShift | kFlaSectorErase | kFlaDeviceErase);
  EXPECT_FALSE(Busy());
  // Unlike a refused erase, which leaves a failed entry, the command here never reaches the part,
  // so the log stays empty.
  EXPECT_TRUE(Erases().empty());
  EXPECT_EQ(port(0).Read(kFla) & (kFlaSectorField | kFlaSectorErase | kFlaDeviceErase), 0u);
}

// T315: 256 KB of registers, the flash window after them as 0x11048 gives
// it, EEC bit 8 for a fitted part and FLA bit 6 for a protected one.
struct LayoutCase {
  std::string name;
  bool flash;
  bool protectedPart;
  uint32_t window;
  uint32_t barControl;
  // BAR 0 holds the registers and the flash window, rounded up to a power of two: 0x40000 +
  // 0x10000 gives 0x80000, and 0x40000 + 0x100000 gives 0x200000. Without flash the registers
  // alone set the size.
  uint64_t bar0;
};

class T315LayoutTest : public T312LaterTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(T315LayoutTest, TheT315ShowsItsWindowFittedPartAndProtection) {
  const LayoutCase& c = GetParam();
  hwxsim::T312Config config;
  config.device = kT315Device;
  config.flashProtected = c.protectedPart;
  if (c.flash) {
    config.flashWindow = c.window;
    config.flashImage = {0x5A, 0xA5};
  } else {
    config.flash.reset();
  }
  Build(config);
  EXPECT_EQ(function(0).barSize(0), c.bar0);
  EXPECT_EQ(port(0).Read(kT315BarControl), c.barControl);
  // The register that gives the layout on the earlier generations reads 0 here; the T315 has its
  // own at another offset.
  EXPECT_EQ(port(0).Read(kBarControl), 0u);
  EXPECT_EQ((port(0).Read(kEec) & kEecPresent) != 0, c.flash);
  EXPECT_EQ((port(1).Read(kFla) & kFlaProtected) != 0, c.protectedPart);
  // Without a part there is no window to map, so the remaining checks do not apply.
  if (!c.flash) return;
  const uint8_t* window = MapFlashWindow(0);
  ASSERT_NE(window, nullptr);
  // The image bytes 0x5A, 0xA5 come back low byte first, as 0xA55A.
  EXPECT_EQ(Global_HwxRegisterRoute->Read(window, 2), 0xA55Au);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, T315LayoutTest,
    ::testing::Values(
        LayoutCase{"whole", true, false, 0,
                   4u << kT315BarControlWindowShift | kT315BarControlWholeWindow, 0x200000},
        LayoutCase{"protected", true, true, 0x10000, kT315BarControlWholeWindow, 0x80000},
        LayoutCase{"noflash", false, false, 0, 0, kT315RegisterWindow}),
    [](const auto& info) { return info.param.name; });

// The host interface answers flash information from the part's identity;
// other commands, commands while they fail and a card without flash get no
// valid status.
struct HostCase {
  std::string name;
  uint8_t command;
  bool fail;
  bool flash;
  // Whether a valid status is expected, which is the case only for the flash information command
  // with a part fitted and the firmware answering.
  bool answered;
};

class T315HostTest : public T312LaterTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(T315HostTest, TheHostInterfaceAnswersFlashInformation) {
  const HostCase& c = GetParam();
  hwxsim::T312Config config;
  config.device = kT315Device;
  config.flash->bytes = 0x200000;
  config.flash->identification = {{0x9F, 0, {0xEF, 0x40, 0x15}}};
  // The reset comes after the fields are set, since they can only be reached while a part is
  // configured.
  if (!c.flash) config.flash.reset();
  Build(config);
  if (c.fail) model_->firmware()->WithholdStatus();
  // The command sits in the lowest byte of the first dword, the one the log is later checked
  // against.
  const std::array<uint32_t, 3> record = {uint32_t{c.command} | 0xFF000000u, 0, 0};
  for (size_t word = 0; word < record.size(); ++word)
    port(0).Write(kHostInterfaceBuffer + 4 * word, record[word]);
  EXPECT_EQ(port(0).Read(kHostInterfaceControl), kHostInterfaceEnabled);
  port(0).Write(kHostInterfaceControl, kHostInterfaceEnabled | kHostInterfaceCommand);
  // The command bit reads back clear whether or not the command was answered, so only the status
  // bit tells the two outcomes apart.
  EXPECT_EQ(port(0).Read(kHostInterfaceControl),
            kHostInterfaceEnabled | (c.answered ? kHostInterfaceStatusValid : 0));
  const std::vector<hwxsim::Operation> commands = machine_.log().Select("host-command", "nic0");
  // Commands that get no answer are logged too, marked as failed.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].address, c.command);
  EXPECT_EQ(commands[0].failed, !c.answered);
  if (!c.answered) {
    // An answer overwrites the request in the same buffer, so finding the first dword unchanged
    // shows that none was written.
    EXPECT_EQ(port(0).Read(kHostInterfaceBuffer), record[0]) << "the buffer stays";
    return;
  }
  EXPECT_EQ(port(0).Read(kHostInterfaceBuffer), 0x010837u);        // 0x37, 8 bytes, success
  // The size is sent high byte first while the register reads low byte first: 0x200000 is 00 20 00
  // 00 in the buffer and 0x00002000 as a dword.
  EXPECT_EQ(port(0).Read(kHostInterfaceBuffer + 4), 0x00002000u);  // 00 20 00 00: 2 MB
  EXPECT_EQ(port(0).Read(kHostInterfaceBuffer + 8), 0x1540EF80u);  // 80 EF 40 15
}

// Each case after the first changes one condition of the answered one: the command, the firmware's
// reply or the fitted part.
INSTANTIATE_TEST_SUITE_P(
    Commands, T315HostTest,
    ::testing::Values(HostCase{"info", kFlashInfoCommand, false, true, true},
                      HostCase{"other", 0x3F, false, true, false},
                      HostCase{"failing", kFlashInfoCommand, true, true, false},
                      HostCase{"noflash", kFlashInfoCommand, false, false, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
