// The memory-mapped configuration window and the ACPI tables that name it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "hwxsim/firmware.h"
#include "hwxsim/genericmodel.h"
#include "simtest.h"

namespace {

// The base fits in 32 bits and is a multiple of 256 MB. A function's 4 KB page lies at the base
// plus bus << 20, device << 15 and function << 12, so 03:00.1 is at 0xE0301000.
constexpr uint64_t kWindow = 0xE0000000;

// Copies the bytes instead of casting the pointer, since a table may start at an address not
// aligned for a dword. The result is in the host's byte order.
uint32_t Word(const uint8_t* bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

// The sum wraps at 256. ACPI sets a table's checksum byte so that the sum over the whole table
// comes to 0.
uint8_t Sum(const uint8_t* bytes, size_t length) {
  uint8_t sum = 0;
  for (size_t index = 0; index < length; ++index) sum = static_cast<uint8_t>(sum + bytes[index]);
  return sum;
}

class WindowTest : public simtest::InstalledMachine, public ::testing::Test {
 protected:
  // The machine base is constructed before this body runs, so machine_ and host_ can be used here.
  // Function 0 keeps its default configuration size and function 1 gets 256 bytes, which gives the
  // tests both kinds at 03:00.
  WindowTest() {
    hwxsim::PciFunctionSpec legacy = simtest::NicFunction(1);
    legacy.configSize = 256;
    card_ = &machine_.AddCard("nic", simtest::Address(3, 0, 0),
                              std::make_unique<hwxsim::GenericModel>(),
                              {simtest::NicFunction(0), legacy});
    memFd_ = host_.Open("/dev/mem", O_RDWR);
  }
  ~WindowTest() override { host_.Close(memFd_); }

  // The physical address is passed as the file offset of /dev/mem. Failure comes back as
  // MAP_FAILED, not null, and the caller unmaps what it gets.
  void* Map(uint64_t physical, size_t length) {
    return host_.Mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, memFd_,
                      static_cast<off_t>(physical));
  }

  hwxsim::Card* card_ = nullptr;
  int memFd_ = -1;
};

TEST_F(WindowTest, TheAcpiTablesNameTheWindow) {
  hwxsim::AddConfigurationWindow(machine_, kWindow);
  const std::span<uint8_t> area =
      machine_.memory().RamAt(hwxsim::kBiosArea, hwxsim::kBiosAreaBytes);
  ASSERT_FALSE(area.empty());
  const uint8_t* rootPointer = nullptr;
  // ACPI puts the root pointer on a 16-byte boundary, so a step of 16 cannot miss it.
  for (size_t at = 0; at < area.size() && rootPointer == nullptr; at += 16)
    if (std::memcmp(area.data() + at, "RSD PTR ", 8) == 0) rootPointer = area.data() + at;
  ASSERT_NE(rootPointer, nullptr);
  EXPECT_EQ(Sum(rootPointer, 20), 0);

  // Tables name each other by physical address. Subtracting the area's base turns that into an
  // index, which holds only for tables lying inside the BIOS area.
  const uint8_t* rootTable = area.data() + (Word(rootPointer, 16) - hwxsim::kBiosArea);
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(rootTable), 4), "RSDT");
  const uint32_t length = Word(rootTable, 4);
  // A 36-byte header and two 4-byte entries make 44, with the entries at 36 and 40.
  ASSERT_EQ(length, 44u) << "two entries";
  EXPECT_EQ(Sum(rootTable, length), 0);
  const uint8_t* first = area.data() + (Word(rootTable, 36) - hwxsim::kBiosArea);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first), 4), "FACP");
  const uint8_t* mcfg = area.data() + (Word(rootTable, 40) - hwxsim::kBiosArea);
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(mcfg), 4), "MCFG");
  EXPECT_EQ(Sum(mcfg, Word(mcfg, 4)), 0);
  // The MCFG entry begins at 44, after the 36-byte header and 8 reserved bytes. Its 64-bit base
  // fills 44 to 51, and bytes 54 and 55 are the first and last bus, here 0 to 255.
  EXPECT_EQ(Word(mcfg, 44), kWindow);
  EXPECT_EQ(Word(mcfg, 48), 0u) << "upper half of the base";
  EXPECT_EQ(mcfg[54], 0u);
  EXPECT_EQ(mcfg[55], 0xFFu);
}

TEST_F(WindowTest, AMappingOfTheWindowCopiesTheConfigurationThere) {
  hwxsim::AddConfigurationWindow(machine_, kWindow);
  // 0xFFC is the last dword of a 4 KB configuration space. It is set before the mapping because
  // the mapping takes its copy at that moment.
  card_->function(0)->config().Set(0xFFC, 4, 0xCAFEF00D);
  // Bus 3, device 0, function 0 gives 3 << 20 = 0x300000.
  const auto* function0 = static_cast<const uint8_t*>(Map(kWindow + 0x300000, 0x1000));
  ASSERT_NE(function0, MAP_FAILED);
  EXPECT_EQ(Word(function0, 0), 0x73121F3Au);
  EXPECT_EQ(Word(function0, 0xFFC), 0xCAFEF00Du);
  const auto* legacy = static_cast<const uint8_t*>(Map(kWindow + 0x301000, 0x1000));
  EXPECT_EQ(Word(legacy, 0), 0x73121F3Au);
  EXPECT_EQ(Word(legacy, 0x100), 0u) << "past a 256-byte space";
  // Function 2 was not added to the card. It reads as all ones, unlike the zeros past the end of a
  // function that exists.
  const auto* absent = static_cast<const uint8_t*>(Map(kWindow + 0x302000, 0x1000));
  EXPECT_EQ(Word(absent, 0), 0xFFFFFFFFu);

  card_->model().SetVanished(0, true);
  EXPECT_EQ(Word(function0, 0), 0x73121F3Au) << "a copy taken at the mapping";
  const auto* again = static_cast<const uint8_t*>(Map(kWindow + 0x300000, 0x1000));
  EXPECT_EQ(Word(again, 0), 0xFFFFFFFFu);

  for (const void* mapping : {static_cast<const void*>(function0), static_cast<const void*>(legacy),
                              static_cast<const void*>(absent), static_cast<const void*>(again)})
    EXPECT_EQ(host_.Munmap(const_cast<void*>(mapping), 0x1000), 0);
}

TEST_F(WindowTest, TheWindowIsReadOnlyAndWhole) {
  hwxsim::AddConfigurationWindow(machine_, kWindow);
  auto* function0 = static_cast<volatile uint8_t*>(Map(kWindow + 0x300000, 0x1000));
  // The death test makes the store in a child process, so this process lives on to make the checks
  // below. The volatile pointer keeps the store from being dropped.
  EXPECT_DEATH(function0[0x3C] = 1, "");
  EXPECT_EQ(Map(kWindow - 0x1000, 0x2000), MAP_FAILED) << "partly in the window";
  EXPECT_EQ(errno, EINVAL);
  host_.Munmap(const_cast<uint8_t*>(function0), 0x1000);
}

TEST_F(WindowTest, TheWindowMustBeAlignedAndClearOfRam) {
  // The base is off by 1 MB, one bus's worth, and so is no longer a multiple of 256 MB.
  EXPECT_THROW(machine_.memory().SetConfigurationWindow(kWindow + 0x100000), std::invalid_argument);
  // One page of RAM inside the 256 MB is enough for the otherwise aligned base to be refused.
  machine_.AddRam(kWindow + 0x1000, 0x1000);
  EXPECT_THROW(machine_.memory().SetConfigurationWindow(kWindow), std::invalid_argument);
}

}  // namespace
