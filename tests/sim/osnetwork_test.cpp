// The OS network drivers of a simulated machine: their sysfs entries, the
// bind and unbind files, the socket requests, and the machine-file settings.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "hwxsim/genericmodel.h"
#include "hwxsim/machinefile.h"
#include "machinefiles.h"
#include "simtest.h"

namespace {

using simtest::Address;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const hwxsim::PciAddress kPort0 = Address(3, 0, 0);
const hwxsim::PciAddress kPort1 = Address(3, 0, 1);

// The machine starts with one card of two functions and the driver merx loaded but bound to
// neither, so a test binds what it needs.
class OsNetworkTest : public simtest::InstalledMachine, public ::testing::Test {
 protected:
  OsNetworkTest() {
    machine_.AddCard("nic", {0, 3, 0, 0}, std::make_unique<hwxsim::GenericModel>(),
                     {simtest::NicFunction(0), simtest::NicFunction(1)});
    drivers().Load("merx", "5.1.0-k");
  }
  // Request opens the socket at its first call, so a test that sent no request still has -1 here
  // and closes nothing.
  ~OsNetworkTest() override {
    if (socket_ >= 0) host_.Close(socket_);
  }

  hwxsim::OsNetworkDrivers& drivers() { return machine_.networkDrivers(); }

  // Writes text to a sysfs file: 0, or the errno of the write.
  int WriteFile(const std::string& path, const std::string& text) {
    const int fd = host_.Open(path.c_str(), O_WRONLY);
    if (fd < 0) return errno;
    const ssize_t written = host_.Write(fd, text.data(), text.size());
    // The errno is kept before Close, which may set it anew.
    const int error = written < 0 ? errno : 0;
    host_.Close(fd);
    return error;
  }

  // One request on a datagram socket: 0, or its errno.
  int Request(unsigned long request, const char* interface, void* data, short* flags = nullptr) {
    // One socket serves the test's requests and is opened by the first of them.
    if (socket_ < 0) socket_ = host_.Socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    // A name too long for the field is cut and still ends in a null.
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", interface);
    // The flags and the data pointer share their place in the request.
    if (flags != nullptr) ifr.ifr_flags = *flags;
    // A caller passes flags or data, not both: they lie in one union, so the pointer would
    // overwrite the flags set above.
    if (data != nullptr) ifr.ifr_data = static_cast<char*>(data);
    const int result = host_.Ioctl(socket_, request, &ifr);
    // The flags are copied back whatever the result, which is how SIOCGIFFLAGS hands its answer to
    // the caller.
    if (flags != nullptr) *flags = ifr.ifr_flags;
    return result == 0 ? 0 : errno;
  }

  // An ethtool EEPROM record with room for 16 bytes of data.
  struct EepromCommand {
    uint32_t cmd, magic, offset, len;
    uint8_t data[16];
  };
  // The request is passed to the driver as an ethtool_eeprom, whose data follows its header
  // directly. Padding before data here would shift the bytes.
  static_assert(offsetof(EepromCommand, data) == sizeof(ethtool_eeprom));
  // Fills in the header and leaves request->data alone, so a caller sets the data before a write
  // and finds it there after a read. The length must stay within the 16 bytes of room.
  int Eeprom(uint32_t command, uint32_t magic, uint32_t offset, uint32_t length,
             EepromCommand* request) {
    request->cmd = command;
    request->magic = magic;
    request->offset = offset;
    request->len = length;
    return Request(SIOCETHTOOL, "eth0", request);
  }

  int socket_ = -1;
};

TEST_F(OsNetworkTest, LoadedDriverShowsInSysfs) {
  hwxsim::FileTree& files = machine_.files();
  EXPECT_EQ(files.ReadFile("/sys/module/merx/version"), "5.1.0-k\n");
  EXPECT_TRUE(files.Exists("/sys/bus/pci/drivers/merx/bind"));
  EXPECT_TRUE(files.Exists("/sys/bus/pci/drivers/merx/unbind"));
  EXPECT_EQ(host_.Open("/sys/bus/pci/drivers/merx/bind", O_RDONLY), -1) << "write-only";
  // Loading alone binds nothing; the function's entry appears with the Bind below.
  EXPECT_FALSE(files.Exists("/sys/module/merx/drivers/pci:merx/0000:03:00.0"));

  drivers().Bind(kPort0, "merx", "eth0");
  EXPECT_TRUE(files.Exists("/sys/module/merx/drivers/pci:merx/0000:03:00.0"));
  EXPECT_TRUE(files.Exists("/sys/bus/pci/drivers/merx/0000:03:00.0/net/eth0"));
  EXPECT_TRUE(files.Exists("/sys/bus/pci/devices/0000:03:00.0/driver"));
  // Both paths must lead to the same node, not to two directories with the same content.
  EXPECT_EQ(files.Find("/sys/class/net/eth0"),
            files.Find("/sys/bus/pci/devices/0000:03:00.0/net/eth0"));
  // Three refusals: a driver loaded twice, a binding to a driver that was not loaded, and an
  // interface name that port 0 already has.
  EXPECT_THROW(drivers().Load("merx", "6"), std::invalid_argument);
  EXPECT_THROW(drivers().Bind(kPort1, "dalv"), std::invalid_argument);
  EXPECT_THROW(drivers().Bind(kPort1, "merx", "eth0"), std::invalid_argument);
}

TEST_F(OsNetworkTest, BindAndUnbindFilesTakeTheFunctionsName) {
  // This binding gives port 0 the name eth0, which the writes to the bind file below cannot state.
  drivers().Bind(kPort0, "merx", "eth0");
  drivers().Unbind(kPort0);
  EXPECT_FALSE(machine_.files().Exists("/sys/class/net/eth0"));
  EXPECT_EQ(drivers().BoundDriver(kPort0), "");

  struct Case {
    const char* file;
    const char* text;
    int error;
    const char* boundAfter;
  };
  // The cases run in order and build on one another. The first binds port 0, so the second gets
  // EBUSY, which also shows that a trailing newline is accepted. Port 1 is not bound and cannot be
  // unbound. The fourth frees port 0, and the last two name no function of the machine, so it
  // stays free.
  const Case cases[] = {
      {"bind", "0000:03:00.0", 0, "merx"},        {"bind", "0000:03:00.0\n", EBUSY, "merx"},
      {"unbind", "0000:03:00.1", ENODEV, "merx"}, {"unbind", "0000:03:00.0\n", 0, ""},
      {"bind", "0000:09:00.0", ENODEV, ""},       {"bind", "0000:03:00.0 trailing", ENODEV, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.text);
    EXPECT_EQ(WriteFile(std::string("/sys/bus/pci/drivers/merx/") + c.file, c.text), c.error);
    EXPECT_EQ(drivers().BoundDriver(kPort0), c.boundAfter);
  }
  // The function keeps its interface name for the next binding.
  EXPECT_EQ(WriteFile("/sys/bus/pci/drivers/merx/bind", "0000:03:00.0"), 0);
  EXPECT_TRUE(machine_.files().Exists("/sys/class/net/eth0"));

  // The error set here comes back as the errno of the write to the bind file, and port 1 stays
  // unbound.
  drivers().FailBinds("merx", ENXIO);
  EXPECT_EQ(WriteFile("/sys/bus/pci/drivers/merx/bind", "0000:03:00.1"), ENXIO);
  EXPECT_EQ(drivers().BoundDriver(kPort1), "");
}

TEST_F(OsNetworkTest, InterfaceFlagsAndDriverInformation) {
  drivers().Bind(kPort1, "merx", "eth1");
  short flags = 0;
  EXPECT_EQ(Request(SIOCGIFFLAGS, "eth1", nullptr, &flags), 0);
  EXPECT_EQ(flags & IFF_UP, 0) << "interfaces come up down";
  flags |= IFF_UP;
  EXPECT_EQ(Request(SIOCSIFFLAGS, "eth1", nullptr, &flags), 0);
  EXPECT_TRUE(drivers().IsUp("eth1"));
  drivers().FailFlagChanges(EPERM);
  // Flags of 0 ask for the interface to go down. The request fails, so eth1 must still be up
  // afterwards.
  flags = 0;
  EXPECT_EQ(Request(SIOCSIFFLAGS, "eth1", nullptr, &flags), EPERM);
  EXPECT_TRUE(drivers().IsUp("eth1"));

  ethtool_drvinfo info{};
  info.cmd = ETHTOOL_GDRVINFO;
  EXPECT_EQ(Request(SIOCETHTOOL, "eth1", &info), 0);
  EXPECT_STREQ(info.driver, "merx");
  EXPECT_STREQ(info.version, "5.1.0-k");
  EXPECT_STREQ(info.bus_info, "0000:03:00.1");

  // Port 0 is not bound in this test, so there is no eth0.
  EXPECT_EQ(Request(SIOCGIFFLAGS, "eth0", nullptr, &flags), ENODEV);
  // An ethtool request starts with its command word, so a lone word is enough for a command the
  // driver does not support. That gives EOPNOTSUPP, while an ioctl that is not handled at all
  // gives ENOTTY.
  uint32_t unknown = ETHTOOL_GSET;
  EXPECT_EQ(Request(SIOCETHTOOL, "eth1", &unknown), EOPNOTSUPP);
  EXPECT_EQ(Request(SIOCGIFADDR, "eth1", nullptr), ENOTTY);
}

TEST_F(OsNetworkTest, EepromRequestsNeedTheDevicesMagicAndStayInTheImage) {
  drivers().Bind(kPort0, "merx", "eth0");
  // Nvm returns a reference, so the checks on image below see what the requests change.
  std::vector<uint8_t>& image = drivers().Nvm(kPort0, 2);
  image.assign(32, 0x11);
  // The upper half of the magic is the device ID, so the magic sent below is 0x73120302.
  const uint32_t device = 0x7312u << 16;
  EepromCommand request{};
  std::memset(request.data, 0xAB, 4);
  EXPECT_EQ(Eeprom(ETHTOOL_SEEPROM, device | 0x302, 8, 4, &request), 0);
  EXPECT_EQ(image[8], 0xAB);
  // Reads bytes 6 to 9: two that still hold 0x11 and the first two of the four written at 8.
  EXPECT_EQ(Eeprom(ETHTOOL_GEEPROM, device | 0x302, 6, 4, &request), 0);
  EXPECT_THAT(std::vector<uint8_t>(request.data, request.data + 4),
              ElementsAre(0x11, 0x11, 0xAB, 0xAB));
  // With 0x402 in the lower half the same command erases. Bytes 0 to 15 become 0xFF although the
  // last byte of request.data is 0, and byte 16 is left alone.
  EXPECT_EQ(Eeprom(ETHTOOL_SEEPROM, device | 0x402, 0, 16, &request), 0);
  EXPECT_EQ(image[15], 0xFF);
  EXPECT_EQ(image[16], 0x11);

  // The magic of another device is refused, even for a read.
  EXPECT_EQ(Eeprom(ETHTOOL_GEEPROM, 0x1234u << 16 | 0x302, 0, 4, &request), EINVAL);
  // Offset 30 plus 4 bytes is 34, past the 32 of the image.
  EXPECT_EQ(Eeprom(ETHTOOL_GEEPROM, device | 0x302, 30, 4, &request), EINVAL);
  drivers().FailEthtool(ETHTOOL_SEEPROM, EBUSY);
  EXPECT_EQ(Eeprom(ETHTOOL_SEEPROM, device | 0x302, 0, 4, &request), EBUSY);
  // Byte 0 still holds the 0xFF of the erase, not the data of the refused write.
  EXPECT_EQ(image[0], 0xFF) << "a failed write changes nothing";

  const std::vector<hwxsim::EepromRequest>& log = drivers().eepromRequests();
  // Refused requests are logged too: a write, a read, an erase, a wrong magic, a range past the
  // end and the forced failure. The assertion stops the test before the indexing below could run
  // past the log.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].interface, "eth0");
  EXPECT_EQ(log[0].magic, device | 0x302);
  // The log keeps its own copy of the data, since the read has changed request.data in the
  // meantime.
  EXPECT_THAT(log[0].data, ElementsAre(0xAB, 0xAB, 0xAB, 0xAB));
  EXPECT_THAT(log[1].data, IsEmpty());
  EXPECT_EQ(log[3].error, EINVAL);
  EXPECT_EQ(log[5].error, EBUSY);
}

TEST(OsNetworkMachineTest, MachineWithoutDriversAnswersNothing) {
  hwxsim::Machine machine;
  int argument = 0;
  // The request goes straight to the drivers without a socket, so the result is -1 with errno set,
  // as an ioctl would give.
  EXPECT_EQ(machine.networkDrivers().Request(SIOCETHTOOL, &argument), -1);
  EXPECT_EQ(errno, ENOTTY);
}

// ---------------------------------------------------------------------------
// Machine files.

constexpr char kDriverMachine[] = R"({
  "cards": [
    {"name": "nic0", "model": "generic", "location": "0000:03:00", "functions": [
      {"function": 0, "vendor": "0x1F3A", "device": "0x7312", "class": "0x020000"},
      {"function": 1, "vendor": "0x1F3A", "device": "0x7312", "class": "0x020000"}]}
  ],
  "os_drivers": [
    {"name": "merx", "version": "5.1.0-k", "functions": [
      {"location": "0000:03:00.0", "interface": "eth0"},
      {"location": "0000:03:00.1"}]}
  ]})";

TEST(OsNetworkMachineFileTest, DriversBindTheirFunctions) {
  // The second argument is the name that opens the error messages for this file.
  const std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachine(kDriverMachine, "demo.json");
  hwxsim::OsNetworkDrivers& drivers = machine->networkDrivers();
  EXPECT_TRUE(drivers.Loaded("merx"));
  EXPECT_EQ(drivers.BoundDriver(kPort0), "merx");
  EXPECT_EQ(drivers.BoundDriver(kPort1), "merx");
  EXPECT_TRUE(machine->files().Exists("/sys/class/net/eth0"));
  // Port 1 has no "interface" setting, so it is bound but gets no net directory.
  EXPECT_FALSE(machine->files().Exists("/sys/bus/pci/devices/0000:03:00.1/net"));
}

TEST(OsNetworkMachineFileTest, BadDriverSettingsAreRefused) {
  using machinefiles::kRemove;
  // Each case gives a place in the machine file, the JSON put there or kRemove, and the whole
  // message expected. The last one adds a second driver that repeats the functions and the
  // interface as well as the name; the message speaks of the name, so that is checked before the
  // others.
  machinefiles::ExpectRefusals(
      kDriverMachine,
      {
          {"/os_drivers/0/name", "\"a/b\"",
           "demo.json: os_drivers[0].name: \"a/b\" is not a name the kernel takes (at most 55 "
           "characters, no \"/\" or spaces)"},
          {"/os_drivers/0/version", kRemove, "demo.json: os_drivers[0]: missing \"version\""},
          {"/os_drivers/0/functions/1/location", "\"0000:03:00.2\"",
           "demo.json: os_drivers[0].functions[1].location: no card has the function "
           "0000:03:00.2"},
          {"/os_drivers/0/functions/1/location", "\"0000:03:00\"",
           "demo.json: os_drivers[0].functions[1].location: \"0000:03:00\" is not a function "
           "\"ssss:bb:dd.f\" (hexadecimal)"},
          {"/os_drivers/0/functions/1/location", "\"0000:03:00.0\"",
           "demo.json: os_drivers[0].functions[1]: the function 0000:03:00.0 is bound twice"},
          {"/os_drivers/0/functions/1/interface", "\"eth0\"",
           "demo.json: os_drivers[0].functions[1].interface: interface \"eth0\" is given twice"},
          {"/os_drivers/1", R"({"name": "merx", "version": "5.1.0-k", "functions": [
               {"location": "0000:03:00.0", "interface": "eth0"}, {"location": "0000:03:00.1"}]})",
           "demo.json: os_drivers[1]: driver \"merx\" is given twice"},
      });
}

}  // namespace
