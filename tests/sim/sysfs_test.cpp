// The kernel's view of PCI functions in sysfs beyond their configuration:
// enable attributes, OS driver links and physical slots.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hwxsim/genericmodel.h"
#include "simtest.h"

namespace {

using simtest::kFunction0;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// A card with functions 0 and 1 at 0000:03:00. The tests change things through machine_, and look
// at the result through host_, as a program on the host would, or in machine_'s files.
class SysfsTest : public simtest::InstalledMachine, public ::testing::Test {
 protected:
  SysfsTest() {
    card_ = &machine_.AddCard("nic", simtest::Address(3, 0, 0),
                              std::make_unique<hwxsim::GenericModel>(),
                              {simtest::NicFunction(0), simtest::NicFunction(1)});
  }

  // The names include "." and "..", so tests look for single entries with Contains. A failed
  // listing is reported but does not stop the test.
  std::vector<std::string> FunctionEntries(const char* function) {
    std::vector<hwx::HostDirEntry> entries;
    EXPECT_EQ(host_.ListDirectory(function, &entries), 0);
    return simtest::Names(entries);
  }

  // Always writes two bytes, so the text must be one character and a newline. ASSERT_GE returns
  // from this helper only; the calling test runs on after a failed open.
  void WriteAttribute(const std::string& path, const char* text) {
    const int fd = host_.Open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(host_.Write(fd, text, 2), 2);
    host_.Close(fd);
  }

  // Reads the stored register directly, without going through the host's files.
  uint32_t Command() { return card_->function(0)->config().Read(hwxsim::config::kCommand, 2); }

  hwxsim::Card* card_ = nullptr;
};

TEST_F(SysfsTest, EnableAttributeTakesEitherNameOrNone) {
  EXPECT_THAT(FunctionEntries(kFunction0), Contains("enable"));

  // The new name replaces the old one; the two never stand side by side.
  machine_.SetEnableAttribute(simtest::Address(3, 0, 0), "enabled");
  EXPECT_THAT(FunctionEntries(kFunction0), Contains("enabled"));
  EXPECT_THAT(FunctionEntries(kFunction0), Not(Contains("enable")));
  WriteAttribute(std::string(kFunction0) + "/enabled", "0\n");
  // Writing 0 clears the command register, and writing 1 sets 0x0006: memory decoding (0x0002) and
  // bus mastering (0x0004).
  EXPECT_EQ(Command(), 0x0000u);
  EXPECT_EQ(machine_.files().ReadFile(std::string(kFunction0) + "/enabled"), "0\n");
  WriteAttribute(std::string(kFunction0) + "/enabled", "1\n");
  EXPECT_EQ(Command(), 0x0006u);

  machine_.SetEnableAttribute(simtest::Address(3, 0, 0), "");
  EXPECT_THAT(FunctionEntries(kFunction0), Not(Contains("enabled")));
  EXPECT_THAT(FunctionEntries(kFunction0), Not(Contains("enable")));
  EXPECT_THAT(FunctionEntries("/sys/bus/pci/devices/0000:03:00.1"), Contains("enable"))
      << "the other function keeps its own";
  // The card has functions 0 and 1 only, so an address without a function is refused.
  EXPECT_THROW(machine_.SetEnableAttribute(simtest::Address(3, 0, 2), "enable"),
               std::invalid_argument);
}

TEST_F(SysfsTest, BoundDriverShowsAsLinksBothWays) {
  EXPECT_THAT(FunctionEntries(kFunction0), Not(Contains("driver")));
  machine_.BindDriver(simtest::Address(3, 0, 0), "netdrv");

  // Lists the directory here rather than with FunctionEntries, which keeps only names: the entry's
  // type is needed to tell a link from a directory.
  std::vector<hwx::HostDirEntry> entries;
  ASSERT_EQ(host_.ListDirectory(kFunction0, &entries), 0);
  const auto driver = std::find_if(entries.begin(), entries.end(),
                                   [](const hwx::HostDirEntry& e) { return e.name == "driver"; });
  ASSERT_NE(driver, entries.end());
  EXPECT_EQ(driver->type, hwx::HostEntryType::Link);
  // The vector still holds the first listing, so the exact match below also needs ListDirectory to
  // replace its contents.
  ASSERT_EQ(host_.ListDirectory((std::string(kFunction0) + "/driver").c_str(), &entries), 0);
  EXPECT_THAT(simtest::Names(entries), ElementsAre(".", "..", "0000:03:00.0"));
  EXPECT_EQ(host_.Access("/sys/bus/pci/drivers/netdrv/0000:03:00.0/config", R_OK), 0)
      << "the driver's link leads back to the function";
  // Binding does not set an override; the kernel prints "(null)" for an unset one.
  EXPECT_EQ(machine_.files().ReadFile(std::string(kFunction0) + "/driver_override"), "(null)\n");
  // A bound function must be unbound before it can be bound again, even to another driver.
  EXPECT_THROW(machine_.BindDriver(simtest::Address(3, 0, 0), "other"), std::invalid_argument);

  machine_.UnbindDriver(simtest::Address(3, 0, 0));
  EXPECT_THAT(FunctionEntries(kFunction0), Not(Contains("driver")));
  // Unbinding has to remove both links, the one in the function's directory and the one in the
  // driver's.
  EXPECT_FALSE(machine_.files().Exists("/sys/bus/pci/drivers/netdrv/0000:03:00.0"));
  EXPECT_THROW(machine_.UnbindDriver(simtest::Address(3, 0, 0)), std::invalid_argument);
  EXPECT_THROW(machine_.BindDriver(simtest::Address(4, 0, 0), "netdrv"), std::invalid_argument);
}

TEST_F(SysfsTest, RemovingABoundFunctionRemovesTheDriversLink) {
  machine_.BindDriver(simtest::Address(3, 0, 1), "netdrv");
  // Removed without unbinding first, so the removal itself must take the link away, or it would
  // lead to a directory that is gone. The driver's own directory stays.
  machine_.RemoveFunction(simtest::Address(3, 0, 1));
  EXPECT_FALSE(machine_.files().Exists("/sys/bus/pci/drivers/netdrv/0000:03:00.1"));
  EXPECT_TRUE(machine_.files().Exists("/sys/bus/pci/drivers/netdrv"));
}

TEST_F(SysfsTest, SlotsNameTheirDevice) {
  std::vector<hwx::HostDirEntry> entries;
  // The slots directory exists even before a slot is added.
  ASSERT_EQ(host_.ListDirectory("/sys/bus/pci/slots", &entries), 0);
  EXPECT_THAT(simtest::Names(entries), ElementsAre(".", ".."));

  machine_.AddSlot("3", simtest::Address(3, 0, 0));
  // No card sits at this address, so a slot doesn't need one. Its digits check the format: domain
  // 0x12 is padded to four hex digits, and the function number is left out.
  machine_.AddSlot("0x1f", hwxsim::PciAddress{0x12, 0xab, 0x1c, 0});
  ASSERT_EQ(host_.ListDirectory("/sys/bus/pci/slots", &entries), 0);
  // Entries come in the order they were added; sorted by name, "0x1f" would come before "3".
  EXPECT_THAT(simtest::Names(entries), ElementsAre(".", "..", "3", "0x1f"));
  EXPECT_EQ(machine_.files().ReadFile("/sys/bus/pci/slots/3/address"), "0000:03:00\n");
  EXPECT_EQ(machine_.files().ReadFile("/sys/bus/pci/slots/0x1f/address"), "0012:ab:1c\n");
}

}  // namespace
