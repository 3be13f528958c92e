// The simulated 100G card's flash part: the controller's erases take their
// time, programs only clear bits, the part's faults reach both the
// controller and the firmware (a failed bank rewrite shows in the last
// update's confirmation), the two are told apart in the log, and the state
// folder keeps the flash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "fenuimage.h"
#include "fpga100gtest.h"
#include "temporaryfolder.h"

namespace fpga100g_flash {

using adminrings::Command;
using adminrings::kMillisecond;
using adminrings::kReadsBuffer;
using adminrings::Rings;
using fpga100gtest::Access;
using fpga100gtest::Fpga100gCard;
using fpga100gtest::Fpga100gFileCard;
using fpga100gtest::PatchFlash;
using namespace hwxsim::fpga100g;

constexpr uint32_t kStartWrite = 0x80000003;
constexpr uint16_t kEio = 5;

// The controller's program of one dword, or erase of a sector; the status
// it ends with once the part is no longer busy.
uint32_t Program(Access& nic, uint32_t address, uint32_t dword) {
  nic.Write(kSpiCommand, kSpiProgram);
  nic.Write(kSpiAddress, address);
  nic.Write(kSpiCount, 4);
  nic.Write(kSpiDataIn, dword);
  nic.Write(kSpiControl, kStartWrite);
  return nic.Read(kSpiStatus);
}
uint32_t Erase(Access& nic, uint32_t address) {
  nic.Write(kSpiCommand, kSpiErase);
  nic.Write(kSpiAddress, address);
  nic.Write(kSpiControl, kStartWrite);
  while ((nic.Read(kSpiControl) & kSpiBusy) != 0) nic.Advance(kMillisecond);
  return nic.Read(kSpiStatus);
}

TEST(Fpga100gFlash, TheControllerErasesSectorsInTimeAndProgramsOnlyClearBits) {
  Fpga100gCard nic;
  const hwxsim::SpiFlash& flash = nic.model.flash();
  EXPECT_EQ(Program(nic, 0x2000, 0x12345678), 0u);
  EXPECT_EQ(flash.Byte(0x2000), 0x78);
  // Bits programmed to 0 stay 0 until an erase: the program fails.
  EXPECT_EQ(Program(nic, 0x2000, 0xFFFFFF87), kSpiError);
  EXPECT_EQ(flash.Byte(0x2000), 0x00);
  nic.Write(kSpiCommand, kSpiErase);
  nic.Write(kSpiAddress, 0x2FFC);
  nic.Write(kSpiControl, kStartWrite);
  EXPECT_EQ(nic.Read(kSpiControl), kSpiBusy);
  EXPECT_EQ(flash.Byte(0x2000), 0x00) << "not before the erase ends";
  nic.Advance(20 * kMillisecond);
  EXPECT_EQ(nic.Read(kSpiControl), 0u);
  EXPECT_EQ(flash.Byte(0x2000), 0xFF);
  EXPECT_EQ(nic.model.spiWrites(), 3u);
}

// Each fault of the part, from the machine file: what the controller and
// the firmware's module erase see of it.
TEST(Fpga100gFlash, ThePartsFaultsReachTheControllerAndTheFirmware) {
  // The option ROM at 0x20000 (4 KB), programmed with zeros.
  const std::string settings = R"({"flash": {"size": 1048576}})";
  const auto prepare = [](Fpga100gFileCard& nic) {
    nic.model.shadowRam()[0x44] = 0x8000 | 0x20;
    nic.model.shadowRam()[0x45] = 1;
    PatchFlash(nic.model.flash(), 0x20000, std::vector<uint8_t>(4096, 0));
  };
  const struct {
    const char* fault;
    uint32_t program;  // a program of 0 onto erased bytes
    uint32_t erase;
    bool busy;
  } cases[] = {
      {"flash_program_fault", kSpiError, 0, false},
      {"flash_erase_fault", 0, kSpiError, false},
      {"flash_erase_error", 0, kSpiError, false},
      {"flash_busy_stuck", 0, 0, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.fault);
    Fpga100gFileCard nic(settings, std::string(R"({"fault": ")") + test.fault + R"("})");
    prepare(nic);
    if (test.busy) {
      EXPECT_EQ(nic.Read(kSpiControl), kSpiBusy);
    } else {
      EXPECT_EQ(Program(nic, 0x1000, 0), test.program);
      EXPECT_EQ(nic.model.flash().Byte(0x1000), test.program == 0 ? 0x00 : 0xFF);
      EXPECT_EQ(Erase(nic, 0x20000), test.erase);
      EXPECT_EQ(nic.model.flash().Byte(0x20000), test.erase == 0 ? 0xFF : 0x00);
      if (test.erase == 0) PatchFlash(nic.model.flash(), 0x20000, std::vector<uint8_t>(4096, 0));
    }
    // The firmware's erase of the module fails alike, and says so.
    Rings& rings = nic.Rings();
    ASSERT_TRUE(rings.Send(Command(0x0702, {{1, 1, 0x44}})));
    const std::optional<Rings::Event> event = rings.WaitEvent(0x0702);
    ASSERT_TRUE(event);
    const bool erased = test.erase == 0 && !test.busy;
    EXPECT_EQ(event->descriptor.retval(), erased ? 0 : kEio);
    EXPECT_EQ(nic.model.flash().Byte(0x20000), erased ? 0xFF : 0x00);
  }
}

// The last update of the shadow RAM is confirmed once the valid bank is
// rewritten, with EIO when the part failed it.
TEST(Fpga100gFlash, TheBankRewriteDecidesTheLastUpdatesConfirmation) {
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing);
    fenuimage::Image image(0x20000);
    image.Words(0, std::vector<uint16_t>(512, 0)).Bank(0, true);
    Fpga100gCard nic({.srSize = 512, .flashSize = 0x20000, .flashImage = image.bytes()});
    nic.model.flash().FailPrograms(failing);
    hwxsim::AdminDescriptor last =
        Command(0x0703, {{0, 1, 1}, {2, 2, 2}, {4, 4, 0x20}}, kReadsBuffer);
    Rings& rings = nic.Rings();
    ASSERT_TRUE(rings.Send(last, std::vector<uint8_t>{0x34, 0x12}));
    const std::optional<Rings::Event> event = rings.WaitEvent(0x0703);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->descriptor.retval(), failing ? kEio : 0);
    EXPECT_EQ(nic.model.flash().Byte(0x21), failing ? 0xFF : 0x12);
  }
}

// The host's programs and erases are the controller's in the log, the
// module update's the firmware's own.
TEST(Fpga100gFlash, TheLogTellsTheControllersWorkFromTheFirmwares) {
  Fpga100gCard nic;
  nic.model.shadowRam()[0x44] = 0x8000 | 0x20;
  nic.model.shadowRam()[0x45] = 1;
  EXPECT_EQ(Program(nic, 0x100, 0), 0u);
  EXPECT_EQ(Erase(nic, 0x100), 0u);
  Rings& rings = nic.Rings();
  ASSERT_TRUE(rings.Send(Command(0x0702, {{1, 1, 0x44}})));
  ASSERT_TRUE(rings.WaitEvent(0x0702));
  const std::optional<hwxsim::AdminDescriptor> update = rings.Send(
      Command(0x0703, {{1, 1, 0x44}, {2, 2, 2}, {4, 4, 0x10}}, kReadsBuffer),
      std::vector<uint8_t>{0x12, 0x34});
  ASSERT_TRUE(update);
  EXPECT_EQ(update->retval(), 0);
  EXPECT_EQ(nic.model.flash().Byte(0x20011), 0x34);
  // Once programmed, the bytes take no other value without an erase.
  EXPECT_EQ(rings.Send(Command(0x0703, {{1, 1, 0x44}, {2, 2, 2}, {4, 4, 0x10}}, kReadsBuffer),
                       std::vector<uint8_t>{0xFF, 0xFF})
                ->retval(),
            kEio);
  const hwxsim::OperationLog& log = nic.machine.log();
  EXPECT_EQ(log.Select("flash-program").size(), 1u);
  EXPECT_EQ(log.Select("flash-erase").size(), 1u);
  const std::vector<hwxsim::Operation> firmware = log.Select("firmware-flash");
  ASSERT_EQ(firmware.size(), 3u);
  EXPECT_EQ(firmware[0].address, 0x20000u) << "the module's sector erased";
  EXPECT_EQ(firmware[1].address, 0x20010u);
  EXPECT_TRUE(firmware[2].failed);
}

TEST(Fpga100gFlash, TheStateFolderKeepsTheFlash) {
  TemporaryFolder folder;
  {
    Fpga100gCard nic({.srSize = 512, .flashSize = 0x10000});
    nic.model.KeepState(folder.path());
    EXPECT_EQ(Program(nic, 0x40, 0xA5A5A5A5), 0u);
    EXPECT_EQ(Erase(nic, 0x40), 0u);
    EXPECT_EQ(Program(nic, 0x44, 0x5A5A5A5A), 0u);
    EXPECT_EQ(Program(nic, 0, 0xFFFFFF40), 0u) << "the first bank made valid";
  }
  Fpga100gCard again({.srSize = 512, .flashSize = 0x10000});
  again.model.LoadState(folder.path());
  EXPECT_EQ(again.model.flash().Byte(0x40), 0xFF);
  EXPECT_EQ(again.model.flash().Byte(0x44), 0x5A);
  EXPECT_EQ(again.model.shadowRam()[0], 0) << "the kept shadow RAM";
  // Without a kept shadow RAM, it starts as the kept flash's valid bank.
  std::filesystem::remove(folder.path() / "nic.shadowram.bin");
  Fpga100gCard loaded({.srSize = 512, .flashSize = 0x10000});
  loaded.model.LoadState(folder.path());
  EXPECT_EQ(loaded.model.shadowRam()[0], 0xFF40);
  EXPECT_EQ(loaded.model.shadowRam()[0x22], 0x5A5A);
  // A kept flash of another size is refused.
  Fpga100gCard larger({.srSize = 512, .flashSize = 0x20000});
  EXPECT_THROW(larger.model.LoadState(folder.path()), std::runtime_error);
}

}  // namespace fpga100g_flash
