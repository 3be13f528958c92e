// PCI functions, configuration space and their sysfs tree.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>

#include "hwxsim/genericmodel.h"
#include "simtest.h"

namespace {

using simtest::kFunction0;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

// Function 1 of the same bus and device as simtest::kFunction0, so both paths lead to one card.
constexpr const char* kFunction1 = "/sys/bus/pci/devices/0000:03:00.1";

// A two-function card whose function 1 was added first.
class PciTest : public simtest::InstalledMachine, public ::testing::Test {
 protected:
  // The specs go in as {function 1, function 0} on purpose: the listing test expects that order,
  // while card_->function(n) looks a function up by its number.
  PciTest() {
    hwxsim::PciFunctionSpec first = simtest::NicFunction(1);
    // 256 bytes leaves no room for extended configuration space. The short reads at offset 254 and
    // the refused extended capability depend on this, while function 0 keeps 4096 bytes.
    first.configSize = 256;
    first.bars[0] = simtest::MemoryBar(true, 0x20000, 0xfb040000);
    hwxsim::PciFunctionSpec second = simtest::NicFunction(0);
    second.bars[0] = simtest::MemoryBar(true, 0x20000, 0xfb000000);
    // BAR 0 is 64 bits wide and so takes slots 0 and 1, which makes slot 2 the next free one. Slot
    // n sits at 0x10 + 4 * n, so these BARs are at 0x18 and 0x20.
    second.bars[2] = simtest::MemoryBar(false, 0x1000, 0xfc000000);
    second.bars[4] = hwxsim::Bar{hwxsim::BarKind::Io, 0x20, 0xe000, false};
    card_ = &machine_.AddCard("nic", simtest::Address(3, 0, 0),
                              std::make_unique<hwxsim::GenericModel>(), {first, second});
    function0_ = card_->function(0);
  }

  std::string Path(const char* function, const char* file) {
    return std::string(function) + "/" + file;
  }

  // Opens the file anew on each call, so no descriptor or file position carries over between
  // checks. The checks are EXPECT because gtest's ASSERT macros need a function returning void.
  uint32_t ConfigRead(const char* function, off_t offset, size_t width = 4) {
    const int fd = host_.Open(Path(function, "config").c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    // Starts at zero so that a 1 or 2 byte read leaves the upper bytes clear. The bytes land at
    // the low end, which assumes a little-endian host.
    uint32_t value = 0;
    EXPECT_EQ(host_.Pread(fd, &value, width, offset), static_cast<ssize_t>(width));
    host_.Close(fd);
    return value;
  }

  void ConfigWrite(const char* function, off_t offset, uint32_t value, size_t width = 4) {
    const int fd = host_.Open(Path(function, "config").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Sends the low bytes of value. A width of 2 or 1 keeps the write from touching neighbouring
    // registers in the same dword.
    EXPECT_EQ(host_.Pwrite(fd, &value, width, offset), static_cast<ssize_t>(width));
    host_.Close(fd);
  }

  // Reads from the machine's file tree directly rather than through a host descriptor.
  std::string Attribute(const char* function, const char* name) {
    return machine_.files().ReadFile(Path(function, name));
  }

  hwxsim::Card* card_ = nullptr;
  hwxsim::PciFunction* function0_ = nullptr;
};

TEST_F(PciTest, FunctionsAreListedAsLinksInTheOrderTheyWereAdded) {
  std::vector<hwx::HostDirEntry> entries;
  ASSERT_EQ(host_.ListDirectory("/sys/bus/pci/devices", &entries), 0);
  // The two dot entries come first, so the functions start at index 2.
  EXPECT_THAT(simtest::Names(entries), ElementsAre(".", "..", "0000:03:00.1", "0000:03:00.0"));
  EXPECT_EQ(entries[2].type, hwx::HostEntryType::Link);
  EXPECT_EQ(entries[3].type, hwx::HostEntryType::Link);

  ASSERT_EQ(host_.ListDirectory(kFunction0, &entries), 0);
  EXPECT_THAT(simtest::Names(entries),
              IsSupersetOf({"config", "vendor", "device", "subsystem_vendor", "subsystem_device",
                            "class", "enable", "driver_override"}));
  // The entries under the bus directory are links; this is the device directory they stand for.
  EXPECT_TRUE(machine_.files().Exists("/sys/devices/pci0000:03/0000:03:00.0/config"));
}

TEST_F(PciTest, ConfigReadThroughTheHostReturnsTheFunctionsBytes) {
  FILE* config = hwx::HwxHostFopen(Path(kFunction0, "config").c_str(), "rb");
  ASSERT_NE(config, nullptr);
  std::array<uint8_t, 64> header{};
  ASSERT_EQ(std::fread(header.data(), 1, header.size(), config), header.size());
  std::fclose(config);
  // Multi-byte fields are little-endian, so vendor 0x1F3A shows as 3A 1F. The command is 0x0006,
  // the class bytes after revision 1 are 00 00 02, and 0x80 at offset 0x0E marks a multi-function
  // device.
  EXPECT_THAT(std::vector<uint8_t>(header.begin(), header.begin() + 16),
              ElementsAre(0x3A, 0x1F, 0x12, 0x73, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x02,
                          0x00, 0x00, 0x80, 0x00));
  // BAR 0 reads as its address 0xfb000000 with type bits 0x4 for 64-bit memory, followed by a zero
  // high half.
  EXPECT_THAT(std::vector<uint8_t>(header.begin() + 0x10, header.begin() + 0x18),
              ElementsAre(0x04, 0x00, 0x00, 0xfb, 0x00, 0x00, 0x00, 0x00));
  // One dword holds two fields: the subsystem vendor 0x1D5A in the low half and the subsystem
  // device 0x0D12 in the high half.
  EXPECT_EQ(ConfigRead(kFunction0, 0x2C), 0x0D121D5Au);

  const int fd = host_.Open(Path(kFunction1, "config").c_str(), O_RDONLY);
  EXPECT_EQ(host_.FileSize(fd), 256);
  uint32_t value = 0;
  // Two bytes remain from 254 to 256, so the read is short rather than an error. Starting exactly
  // at the end gives 0, as at the end of a file.
  EXPECT_EQ(host_.Pread(fd, &value, 4, 254), 2) << "reads stop at the end of the space";
  EXPECT_EQ(host_.Pread(fd, &value, 4, 256), 0);
  host_.Close(fd);
  EXPECT_EQ(host_.FileSize(host_.Open(Path(kFunction0, "config").c_str(), O_RDONLY)), 4096);
}

TEST_F(PciTest, AttributesReadAsLinuxWritesThem) {
  EXPECT_EQ(Attribute(kFunction0, "vendor"), "0x1f3a\n");
  EXPECT_EQ(Attribute(kFunction0, "device"), "0x7312\n");
  EXPECT_EQ(Attribute(kFunction0, "subsystem_vendor"), "0x1d5a\n");
  EXPECT_EQ(Attribute(kFunction0, "subsystem_device"), "0x0d12\n");
  EXPECT_EQ(Attribute(kFunction0, "class"), "0x020000\n");
  EXPECT_EQ(Attribute(kFunction0, "enable"), "1\n");
  // This is the text for an override that has not been set, not an empty line.
  EXPECT_EQ(Attribute(kFunction0, "driver_override"), "(null)\n");
  // The identity attributes are read-only, so the open itself fails, before any write is tried.
  EXPECT_EQ(host_.Open(Path(kFunction0, "vendor").c_str(), O_WRONLY), -1);
  EXPECT_EQ(errno, EACCES);
}

TEST_F(PciTest, EnableWritesTheCommandRegisterThroughConfig) {
  FILE* enable = hwx::HwxHostFopen(Path(kFunction0, "enable").c_str(), "w");
  std::fputs("0\n", enable);
  // Stdio buffers the text, so the write reaches the attribute at fclose at the latest. The
  // register can be checked only after this.
  std::fclose(enable);
  EXPECT_EQ(function0_->config().Read(hwxsim::config::kCommand, 2), 0x0000u);
  EXPECT_EQ(Attribute(kFunction0, "enable"), "0\n");
  // The attribute must go through a real configuration write, so the log holds one 2-byte write at
  // 0x04 and the status half of the dword stays untouched.
  const std::vector<hwxsim::Operation> writes = machine_.log().Select("config-write", "nic");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].function, 0);
  EXPECT_EQ(writes[0].address, 0x04u);
  EXPECT_EQ(writes[0].value, 0x0000u);
  EXPECT_EQ(writes[0].width, 2u);

  enable = hwx::HwxHostFopen(Path(kFunction0, "enable").c_str(), "w");
  // No newline this time: both forms are accepted. Enabling sets memory space (0x2) and bus master
  // (0x4), giving 0x0006.
  std::fputs("1", enable);
  std::fclose(enable);
  EXPECT_EQ(function0_->config().Read(hwxsim::config::kCommand, 2), 0x0006u);
  const int fd = host_.Open(Path(kFunction0, "enable").c_str(), O_WRONLY);
  // Written through the descriptor instead of stdio, so the failure and its errno come straight
  // from this call.
  EXPECT_EQ(host_.Write(fd, "yes", 3), -1);
  EXPECT_EQ(errno, EINVAL);
  host_.Close(fd);
}

TEST_F(PciTest, BarSizingWorksThroughTheMasks) {
  // Writing all ones leaves just the address bits that the size allows. For BAR 0, 0xfffe0004
  // without its four type bits is 0xfffe0000, and its negation is 0x20000, or 128 KiB. For I/O,
  // 0xffffffe1 without its two low bits is 0xffffffe0, giving 0x20.
  const struct {
    off_t offset;
    uint32_t original;
    uint32_t sized;
  } bars[] = {
      {0x10, 0xfb000004, 0xfffe0004},  // 64-bit memory, 128 KiB: low half
      {0x14, 0x00000000, 0xffffffff},  // its high half
      {0x18, 0xfc000000, 0xfffff000},  // 32-bit memory, 4 KiB
      {0x20, 0x0000e001, 0xffffffe1},  // I/O, 32 bytes
      {0x1C, 0x00000000, 0x00000000},  // no BAR
  };
  for (const auto& bar : bars) {
    EXPECT_EQ(ConfigRead(kFunction0, bar.offset), bar.original) << bar.offset;
    ConfigWrite(kFunction0, bar.offset, 0xffffffff);
    EXPECT_EQ(ConfigRead(kFunction0, bar.offset), bar.sized) << bar.offset;
    // Restores the address, as a driver does after sizing, and shows that sizing leaves no lasting
    // change.
    ConfigWrite(kFunction0, bar.offset, bar.original);
    EXPECT_EQ(ConfigRead(kFunction0, bar.offset), bar.original) << bar.offset;
  }
  // The two halves are written separately and joined: 0x1 << 32 | 0xfa000000 is 0x1fa000000. The
  // type bits are not part of the address.
  ConfigWrite(kFunction0, 0x10, 0xfa000000);
  ConfigWrite(kFunction0, 0x14, 0x00000001);
  EXPECT_EQ(function0_->BarAddress(0), 0x1fa000000u);
}

TEST_F(PciTest, ReadOnlyBitsKeepAndErrorBitsClearOnOne) {
  // Sets status bits 15, 14 and 4 directly in the space, since a configuration write could clear
  // the error bits but not raise them.
  function0_->config().Set(hwxsim::config::kStatus, 2, 0xC010);
  // The dword covers the command in its low half and the status in its high half. Writing 0x4000
  // to status 0xC010 clears bit 14 and keeps 0x8010; bit 15 got a 0 and so stays.
  ConfigWrite(kFunction0, 0x04, 0x40000000);  // command 0, clear status bit 14 only
  EXPECT_EQ(ConfigRead(kFunction0, 0x04), 0x80100000u);
  ConfigWrite(kFunction0, 0x00, 0xffffffff);
  EXPECT_EQ(ConfigRead(kFunction0, 0x00), 0x73121F3Au);
  ConfigWrite(kFunction0, 0x3C, 0xffffffff, 1);
  EXPECT_EQ(ConfigRead(kFunction0, 0x3C, 1), 0xffu) << "the interrupt line is writable";
}

TEST_F(PciTest, CapabilitiesAreChained) {
  // The bodies exclude the 2-byte header of id and next pointer. 6 + 2 bytes from 0x40 end at
  // 0x48, where the second capability starts.
  const std::array<uint8_t, 6> power{3, 0, 8, 0, 0, 0};
  const std::array<uint8_t, 10> msix{63, 0, 3, 0, 0, 0, 3, 32, 0, 0};
  EXPECT_EQ(function0_->AddCapability(0x01, power), 0x40);
  EXPECT_EQ(function0_->AddCapability(0x11, msix), 0x48);
  EXPECT_EQ(ConfigRead(kFunction0, 0x34, 1), 0x40u);
  // The low byte is the id and the high byte the next offset: 0x4801 is id 0x01 leading to 0x48.
  // The last one has next 0.
  EXPECT_EQ(ConfigRead(kFunction0, 0x40, 2), 0x4801u);
  EXPECT_EQ(ConfigRead(kFunction0, 0x48, 2), 0x0011u);
  // Status bit 4 tells software that the pointer at 0x34 is valid.
  EXPECT_EQ(ConfigRead(kFunction0, 0x06, 2) & 0x10, 0x10u);

  const std::array<uint8_t, 8> body{};
  // An extended header takes 4 bytes, so 4 + 8 from 0x100 puts the next one at 0x10C. In
  // 0x10C10001 the id is the low 16 bits, then 4 bits of version, then 12 bits of next offset.
  EXPECT_EQ(function0_->AddExtendedCapability(0x0001, 1, body), 0x100);
  EXPECT_EQ(function0_->AddExtendedCapability(0x000E, 1, body), 0x10C);
  EXPECT_EQ(ConfigRead(kFunction0, 0x100), 0x10C10001u);
  EXPECT_EQ(ConfigRead(kFunction0, 0x10C), 0x0001000Eu);
  // A fixed place chains from the last one; below the next free place or
  // off a dword boundary is refused.
  EXPECT_EQ(function0_->AddExtendedCapability(0x0010, 1, body, 0x160), 0x160);
  EXPECT_EQ(ConfigRead(kFunction0, 0x10C), 0x1601000Eu);
  EXPECT_EQ(ConfigRead(kFunction0, 0x164), 0u);
  // The capability at 0x160 ends at 0x16C, so 0x150 is too low. 0x172 is high enough but not a
  // multiple of 4.
  EXPECT_THROW(function0_->AddExtendedCapability(0x0001, 1, body, 0x150), std::invalid_argument);
  EXPECT_THROW(function0_->AddExtendedCapability(0x0001, 1, body, 0x172), std::invalid_argument);
  EXPECT_THROW(card_->function(1)->AddExtendedCapability(1, 1, body), std::logic_error);
  // The next free byte is 0x54, and 202 bytes from there would run past 0x100, the end of the
  // space for ordinary capabilities.
  const std::array<uint8_t, 200> tooLong{};
  EXPECT_THROW(function0_->AddCapability(0x09, tooLong), std::length_error);
}

TEST_F(PciTest, AbsentAndVanishedFunctionsReadAllOnesAndIgnoreWrites) {
  // On a real bus a read nobody answers returns all ones, cut to the width asked for.
  EXPECT_EQ(machine_.ConfigRead(simtest::Address(3, 0, 2), 0x00, 4), 0xffffffffu);
  EXPECT_EQ(machine_.ConfigRead(simtest::Address(7, 0, 0), 0x0E, 1), 0xffu);
  machine_.ConfigWrite(simtest::Address(7, 0, 0), 0x04, 2, 0x0006);
  EXPECT_EQ(machine_.ConfigRead(simtest::Address(3, 0, 0), 0x00, 2), 0x1f3au);

  card_->model().SetVanished(0, true);
  EXPECT_EQ(ConfigRead(kFunction0, 0x00), 0xffffffffu);
  EXPECT_EQ(ConfigRead(kFunction0, 0x3C, 1), 0xffu);
  // The host call still reports the full width, which ConfigWrite checks; just the log marks the
  // write as failed.
  ConfigWrite(kFunction0, 0x3C, 0x5, 1);
  EXPECT_TRUE(machine_.log().Select("config-write").back().failed);
  EXPECT_EQ(ConfigRead(kFunction1, 0x00), 0x73121F3Au) << "the other function is still there";

  card_->model().SetVanished(0, false);
  // The value 0x5 was dropped, not held back until the function returned.
  EXPECT_EQ(ConfigRead(kFunction0, 0x3C, 1), 0x00u);
}

TEST_F(PciTest, RemovingAndAddingFunctionsUpdatesTheTree) {
  machine_.RemoveFunction(simtest::Address(3, 0, 1));
  std::vector<hwx::HostDirEntry> entries;
  ASSERT_EQ(host_.ListDirectory("/sys/bus/pci/devices", &entries), 0);
  EXPECT_THAT(simtest::Names(entries), ElementsAre(".", "..", "0000:03:00.0"));
  // Bit 7 of the header type depends on the card's present functions, so removing one function
  // changes a register of the other.
  EXPECT_EQ(ConfigRead(kFunction0, 0x0E, 1), 0x00u) << "a single function is not multi-function";
  EXPECT_EQ(host_.Open(Path(kFunction1, "config").c_str(), O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);

  machine_.AddFunction(*card_, simtest::NicFunction(1));
  ASSERT_EQ(host_.ListDirectory("/sys/bus/pci/devices", &entries), 0);
  // The order is now 0, 1, because a function added again goes to the end of the listing.
  EXPECT_THAT(simtest::Names(entries), ElementsAre(".", "..", "0000:03:00.0", "0000:03:00.1"));
  EXPECT_EQ(ConfigRead(kFunction0, 0x0E, 1), 0x80u);
  EXPECT_EQ(ConfigRead(kFunction1, 0x0E, 1), 0x80u);
}

TEST_F(PciTest, CardsRefuseTakenNamesAndLocations) {
  EXPECT_THROW(
      machine_.AddCard("nic", simtest::Address(4, 0, 0), std::make_unique<hwxsim::GenericModel>()),
      std::invalid_argument);
  // Function 5 is free, yet the card is refused: a card takes the whole bus and device, not just
  // the functions it has.
  EXPECT_THROW(machine_.AddCard("other", simtest::Address(3, 0, 5),
                                std::make_unique<hwxsim::GenericModel>()),
               std::invalid_argument);
  EXPECT_THROW(machine_.AddFunction(*card_, simtest::NicFunction(0)), std::invalid_argument);
}

}  // namespace
