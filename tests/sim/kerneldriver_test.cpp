// The simulated kernel support driver: its life cycle as the system's tools
// see it, requests read from raw records, and its machine-file entry.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <array>
#include <cstring>

#include "hwxsim/genericmodel.h"
#include "hwxsim/kerneldriver.h"
#include "hwxsim/machinefile.h"
#include "machinefiles.h"
#include "simtest.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// insmod takes only this exact path, as the attempt with /tmp/jxmod.ko shows. The directory
// carries the release that the simulated machine reports by default.
constexpr char kModule[] = "/lib/modules/6.1.0-sim/kernel/drivers/net/jxmod.ko";

class KernelDriverTest : public simtest::InstalledMachine, public ::testing::Test {
 protected:
  hwxsim::KernelSupportDriver& driver() { return machine_.kernelDriver(); }
  // The last argument becomes the shell's $0, which is why "echo $0" prints "sh". For a pipeline
  // the result is the status of its last command, so the lsmod and dmesg checks see grep's 0 for a
  // match and 1 for none.
  int Shell(const std::string& command, std::string* output = nullptr) {
    return host_.RunProgram({"/bin/sh", "-c", command, "sh"}, output);
  }
};

TEST_F(KernelDriverTest, ModuleLifeCycleAsTheSystemToolsSeeIt) {
  // Before Install neither tool can load the module, whether it is named by path or by module
  // name.
  EXPECT_EQ(host_.RunProgram({"insmod", kModule}, nullptr), 1) << "not installed";
  EXPECT_EQ(host_.RunProgram({"modprobe", "jxmod"}, nullptr), 1);
  driver().Install();
  EXPECT_TRUE(machine_.files().Exists(kModule));
  // Install only puts the module file in place; lsmod does not list the module until insmod has
  // succeeded.
  EXPECT_EQ(Shell("lsmod | grep jxmod > /dev/null 2>&1"), 1);
  EXPECT_EQ(host_.RunProgram({"insmod", "/tmp/jxmod.ko"}, nullptr), 1) << "another file";
  EXPECT_EQ(host_.RunProgram({"insmod", kModule}, nullptr), 0);
  EXPECT_EQ(host_.RunProgram({"insmod", kModule}, nullptr), 1) << "already loaded";
  EXPECT_EQ(Shell("lsmod | grep jxmod > /dev/null 2>&1"), 0);
  // The match spans two lines, so it checks the major number 250 and also that the entry directly
  // follows that of mem.
  EXPECT_THAT(machine_.files().ReadFile("/proc/devices"), HasSubstr("  1 mem\n250 hwx\n"));
  std::string word;
  EXPECT_EQ(Shell("echo $0", &word), 0);
  EXPECT_EQ(word, "sh\n");
  EXPECT_EQ(Shell("dmesg | grep Varek-IOMMU > /dev/null"), 1);
  // The tag shows up in dmesg at once, with the module already loaded.
  driver().SetIommuTag(true);
  EXPECT_EQ(Shell("dmesg | grep Varek-IOMMU > /dev/null"), 0);
  // 127 is the shell's status for a command it cannot find.
  EXPECT_EQ(Shell("uptime"), 127);

  // A node of major 250 opens the driver.
  ASSERT_EQ(host_.Mknod("/dev/hwx", S_IFCHR | 0600, makedev(250, 0)), 0);
  const int fd = host_.Open("/dev/hwx", O_RDWR);
  ASSERT_GT(fd, 0);
  host_.Close(fd);

  // Not forced, a busy module stays; forced it goes.
  driver().SetModuleBusy(true);
  // O_NONBLOCK alone is an ordinary removal; adding O_TRUNC forces it, as for delete_module on
  // Linux. The busy flag is still set at the second call, so force alone makes the difference.
  EXPECT_EQ(host_.DeleteModule("jxmod", O_NONBLOCK), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_TRUE(driver().loaded());
  EXPECT_EQ(host_.DeleteModule("jxmod", O_NONBLOCK | O_TRUNC), 0);
  EXPECT_FALSE(driver().loaded());
  EXPECT_THAT(machine_.files().ReadFile("/proc/devices"), Not(HasSubstr("hwx")));
  // The node made by Mknod outlives the module. Opening it now finds no driver behind major 250,
  // which gives ENXIO rather than ENOENT.
  EXPECT_EQ(host_.Open("/dev/hwx", O_RDWR), -1);
  EXPECT_EQ(errno, ENXIO);
  EXPECT_EQ(host_.DeleteModule("jxmod", O_NONBLOCK), -1);
  EXPECT_EQ(errno, ENOENT);
}

// Neither Install nor Load is called here: DMA blocks can be had from the driver object without a
// loaded module.
TEST_F(KernelDriverTest, DmaBlocksAreAlignedAndGoBack) {
  const std::optional<uint64_t> first = driver().AllocateDma(24, 0);
  const std::optional<uint64_t> second = driver().AllocateDma(0x3000, 0x10000);
  ASSERT_TRUE(first && second);
  // The first block, asked for with alignment 0, starts at the very beginning of the region.
  EXPECT_EQ(*first, hwxsim::KernelSupportDriver::kRegionBase);
  EXPECT_EQ(*second % 0x10000, 0u);
  // A block is RAM of the machine too, reachable through its memory map by the address that
  // AllocateDma returned.
  EXPECT_FALSE(machine_.memory().RamAt(*second, 0x3000).empty());
  // The count starts at this call: with 2, the next allocation still succeeds and the one after it
  // fails.
  driver().FailDmaAllocation(2);
  EXPECT_TRUE(driver().AllocateDma(1, 0).has_value());
  EXPECT_FALSE(driver().AllocateDma(1, 0).has_value()) << "the second from the knob on";
  // One byte more than the whole region cannot fit, however little is in use.
  EXPECT_FALSE(driver().AllocateDma(hwxsim::KernelSupportDriver::kRegionBytes + 1, 0));
  driver().FreeDma(*first);
  // The freed 24 bytes at the region's start have room for 8, so the same address comes back.
  EXPECT_EQ(driver().AllocateDma(8, 0), first) << "the freed block is taken again";
}

// Requests as raw records: the driver reads the wire format's offsets.
class KernelDriverRequestTest : public KernelDriverTest {
 protected:
  // The order matters. The register is defined before the model is moved into the card, and the
  // driver is installed, loaded and given its node before the open, which would fail with ENXIO
  // without a loaded module.
  KernelDriverRequestTest() {
    auto model = std::make_unique<hwxsim::GenericModel>();
    hwxsim::RegisterSpec storage;
    storage.offset = 0x10;
    storage.writable = 0xFFFFFFFF;
    // The arguments are function 0 and BAR 0. The register at 0x10 keeps all 32 bits written to
    // it, so a test can read its own value back.
    model->registers(0, 0).Define(storage);
    hwxsim::PciFunctionSpec spec = simtest::NicFunction(0);
    spec.bars[0] = simtest::MemoryBar(false, 0x1000, 0xfb000000);
    // BAR 1 stays empty on purpose: the resource test can then tell entries placed by BAR number
    // from entries packed together.
    spec.bars[2] = hwxsim::Bar{hwxsim::BarKind::Io, 0x20, 0xe000, false};
    card_ = &machine_.AddCard("nic", simtest::Address(3, 0, 0), std::move(model), {spec});
    driver().Install();
    driver().Load();
    driver().MakeNode();
    fd_ = host_.Open("/dev/hwx", O_RDWR);
  }
  // Runs before the base classes are destroyed, so the host is still there to close the
  // descriptor.
  ~KernelDriverRequestTest() override { host_.Close(fd_); }

  template <typename T>
  void Put(size_t offset, T value) {
    // Copying bytes avoids unaligned access: the record has 64-bit fields at offsets such as 44,
    // which are not multiples of 8.
    std::memcpy(record_.data() + offset, &value, sizeof value);
  }
  template <typename T>
  T Get(size_t offset) const {
    T value{};
    std::memcpy(&value, record_.data() + offset, sizeof value);
    return value;
  }
  // Fills the 16-byte header, with the function at 0 and the size at 8, then passes the whole
  // record. The size counts only the bytes after the header: a configuration request of 32 ends at
  // 48, just past its data word at 44. Arguments must be put in place before the call, and answers
  // overwrite the same record.
  int Send(uint32_t request, uint64_t function, uint32_t size) {
    Put<uint64_t>(0, function);
    Put<uint32_t>(8, size);
    return host_.Ioctl(fd_, request, record_.data());
  }
  // The 16-byte location: bus, device and function, segment 0.
  void PutLocation(size_t offset, uint8_t bus, uint8_t device, uint8_t function) {
    // The record is reused between requests, so all 16 bytes are cleared first; the segment and
    // the remaining bytes thus read 0.
    std::fill_n(record_.begin() + static_cast<long>(offset), 16, 0);
    record_[offset] = bus;
    // The device takes the low five bits and the function the top three, so device 0, function 1
    // is 0x20. The shift binds tighter than the or.
    record_[offset + 1] = static_cast<uint8_t>(device | function << 5);
  }

  hwxsim::Card* card_ = nullptr;
  int fd_ = -1;
  // One record serves all requests of a test. What a request does not overwrite stays for the next
  // one, and several tests rely on that.
  std::array<uint8_t, 4104> record_{};
};

TEST_F(KernelDriverRequestTest, RegistersAndConfigurationFromRawRecords) {
  // Map the BAR, then write and read a register through the mapped address.
  Put<uint64_t>(32, 0xfb000000);
  Put<uint32_t>(40, 0x1000);
  // Function 25 maps: it takes the physical address at 32 and the length at 40, and answers with a
  // status at 16 and the mapped address at 24.
  ASSERT_EQ(Send(0x801, 25, 40), 0);
  EXPECT_EQ(Get<uint32_t>(16), 0u);
  const uint64_t mapped = Get<uint64_t>(24);
  EXPECT_EQ(mapped, hwxsim::KernelSupportDriver::kIoRemapBase + 0xfb000000);
  // The mapped address plus 0x10 reaches the storage register that the constructor defined.
  Put<uint64_t>(24, mapped + 0x10);
  Put<uint32_t>(32, 0xCAFEF00D);
  ASSERT_EQ(Send(0x801, 21, 24), 0);
  EXPECT_EQ(Get<uint8_t>(16), 1);
  // The address at 24 is still there from the write. Function 14 reads 16 bits, so of 0xCAFEF00D
  // the low half 0xF00D comes back.
  ASSERT_EQ(Send(0x801, 14, 16), 0);
  EXPECT_EQ(Get<uint16_t>(16), 0xF00D);

  // Configuration through the masks: the vendor ID does not take a write.
  PutLocation(24, 3, 0, 0);
  // Offset 40 holds the configuration offset and 44 the data, for the write as for the read.
  Put<uint32_t>(40, 0);
  Put<uint32_t>(44, 0x12345678);
  // Function 5 writes and 4 reads. The write succeeds yet changes nothing, so the read replaces
  // 0x12345678 with the device ID in the upper half and the vendor ID in the lower.
  ASSERT_EQ(Send(0x802, 5, 32), 0);
  ASSERT_EQ(Send(0x802, 4, 32), 0);
  EXPECT_EQ(Get<uint32_t>(44), 0x73121F3Au);
  // No card sits on bus 9. The request still succeeds with status 0, and only the all-ones data
  // tells that the function is absent.
  PutLocation(24, 9, 0, 0);
  ASSERT_EQ(Send(0x802, 4, 32), 0);
  EXPECT_EQ(Get<uint32_t>(16), 0u);
  EXPECT_EQ(Get<uint32_t>(44), 0xFFFFFFFFu) << "an absent function, as a probe finds it";

  // Resources: type 1 for I/O, 2 for memory, by BAR; a kernel PCI device.
  record_.fill(0);
  PutLocation(24, 3, 0, 0);
  ASSERT_EQ(Send(0x804, 3, 104), 0);
  EXPECT_EQ(Get<uint32_t>(16), 0u);
  // Each BAR has a 12-byte entry, a 32-bit type and then a 64-bit address, starting at 40. BAR 2
  // is therefore at 40 + 2 * 12 = 64 with its address at 68, and six entries end at 112, where the
  // device pointer follows.
  EXPECT_EQ(Get<uint32_t>(40), 2u);
  EXPECT_EQ(Get<uint64_t>(44), 0xfb000000u);
  EXPECT_EQ(Get<uint32_t>(40 + 24), 1u);
  EXPECT_EQ(Get<uint64_t>(44 + 24), 0xe000u);
  EXPECT_NE(Get<uint64_t>(112), 0u);
  EXPECT_TRUE(driver().HoldsResources({0, 3, 0, 0}));

  // An unknown function is refused by the ioctl itself.
  EXPECT_EQ(Send(0x801, 60, 4), -1);
  EXPECT_EQ(errno, EINVAL);
  // Requests are counted by request code and function together, so the other 0x801 requests above
  // do not add to this one.
  EXPECT_EQ(driver().CountRequests(0x801, 25), 1u);
}

TEST_F(KernelDriverRequestTest, ARefusedRequestLeavesTheRecordAlone) {
  // The false makes the refusal a single one, so the same request succeeds when it is sent again.
  driver().FailRequest(0x804, 14, false);
  // A marker goes where the status would be written; finding it unchanged shows that the refusal
  // wrote no answer.
  Put<uint32_t>(16, 0xC86A2017);
  EXPECT_EQ(Send(0x804, 14, 8), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(Get<uint32_t>(16), 0xC86A2017u);
  EXPECT_TRUE(driver().requests().back().failed);
  ASSERT_EQ(Send(0x804, 14, 8), 0) << "once";
  EXPECT_EQ(Get<uint32_t>(16), 0u);
  EXPECT_EQ(Get<uint32_t>(20), 1u);
}

TEST_F(KernelDriverRequestTest, AnInterruptSetsEachContextHookedOnItsLine) {
  // 0x3C is the interrupt line register of the configuration header. It must match the number in
  // the context for the interrupt to reach it.
  card_->function(0)->ConfigWrite(0x3C, 1, 9);
  // The context is 24 bytes of DMA memory: the interrupt number is stored at 16, and the delivery
  // sets the byte at 4.
  const uint64_t context = *driver().AllocateDma(24, 0);
  std::span<uint8_t> memory = driver().RegionAt(context, 24);
  const uint32_t irq = 9;
  std::memcpy(memory.data() + 16, &irq, sizeof irq);
  // The request wants the context as a kernel address, so the block's physical address is moved
  // into the direct map.
  Put<uint64_t>(24, hwxsim::KernelSupportDriver::kDirectMapBase + context);
  ASSERT_EQ(Send(0x803, 1, 16), 0);
  EXPECT_EQ(Get<uint32_t>(16), 0u);
  machine_.RaiseInterrupt(*card_->function(0));
  EXPECT_EQ(memory[4], 1);
  EXPECT_EQ(driver().deliveries(), 1u);
  // Function 3 takes the hook away. It finds the context through the address still at offset 24
  // from the hooking.
  ASSERT_EQ(Send(0x803, 3, 16), 0);
  EXPECT_EQ(driver().hooks(), 0u);
  Put<uint64_t>(24, 0x1000);
  // The ioctl itself succeeds here; the refusal is told by the status at 16 alone.
  ASSERT_EQ(Send(0x803, 1, 16), 0);
  EXPECT_EQ(Get<uint32_t>(16), 1u) << "a context outside the driver's blocks";
}

TEST_F(KernelDriverRequestTest, RemappedRamIsCopiedOutAndRefusedRangesAreNotMapped) {
  constexpr uint64_t kTables = 0x7FF00000;
  machine_.AddRam(kTables, 0x1000);
  const char text[] = "firmware table";
  std::memcpy(machine_.memory().RamAt(kTables + 0x10, sizeof text).data(), text, sizeof text);
  Put<uint64_t>(32, kTables);
  // Only 0x20 bytes are mapped. The text is 15 bytes with its terminator and starts at 0x10, so it
  // ends at 0x1F, just inside.
  Put<uint32_t>(40, 0x20);
  ASSERT_EQ(Send(0x801, 25, 40), 0);
  ASSERT_EQ(Get<uint32_t>(16), 0u);
  const uint64_t mapped = Get<uint64_t>(24);
  EXPECT_EQ(driver().mappings(), 1u);

  // Kernel to user (function 49): inside the mapping only.
  char copy[sizeof text] = {};
  // The second case asks for 0x11 bytes from 0x10 and passes the end by one; the third starts
  // exactly at the end, where even one byte is too many.
  const struct {
    uint64_t source;
    uint64_t length;
    bool copied;
  } cases[] = {
      {mapped + 0x10, sizeof text, true},
      {mapped + 0x10, 0x11, false},  // past the mapped 0x20 bytes
      {mapped + 0x20, 1, false},
  };
  for (const auto& c : cases) {
    Put<uint64_t>(16, c.source);
    // Offset 24 is the destination on the way in and the result on the way out. A refusal leaves 0
    // there, so the address has to be put again for every case.
    Put<uint64_t>(24, reinterpret_cast<uintptr_t>(copy));
    Put<uint64_t>(32, c.length);
    ASSERT_EQ(Send(0x801, 49, 40), 0);
    EXPECT_EQ(Get<uint64_t>(24) != 0, c.copied) << c.length;
  }
  // Checked after the loop, so it also shows that the two refused copies left the buffer as it
  // was.
  EXPECT_STREQ(copy, text);
  // Function 26 removes a mapping by its mapped address. That address must be put back, since the
  // copies have used offset 24.
  Put<uint64_t>(24, mapped);
  ASSERT_EQ(Send(0x801, 26, 40), 0);
  EXPECT_EQ(driver().mappings(), 0u);

  // The machine refuses failing ranges and low memory without RAM.
  machine_.memory().FailMappings(kTables + 0x800, 1);
  // The first range, 0x7FF00000 to 0x7FF00FFF, now takes in the failing address at 0x800, which
  // the earlier 0x20-byte mapping did not reach. The second has no RAM behind it. Both give status
  // 0xC86A8004 and a null address while the ioctl returns 0.
  for (const uint64_t physical : {kTables, uint64_t{0xE0000}}) {
    Put<uint64_t>(32, physical);
    Put<uint32_t>(40, 0x1000);
    ASSERT_EQ(Send(0x801, 25, 40), 0);
    EXPECT_EQ(Get<uint32_t>(16), 0xC86A8004u);
    EXPECT_EQ(Get<uint64_t>(24), 0u);
  }
  EXPECT_EQ(driver().mappings(), 0u);
}

// A machine with one card and the kernel support driver's entry.
constexpr char kSupportDriverMachine[] = R"({
    "cards": [{"name": "nic0", "model": "t312", "location": "0000:03:00"}],
    "kernel_driver": {}})";

// Puts the given JSON in place of the empty kernel_driver entry, so each call starts from the same
// one-card machine.
std::unique_ptr<hwxsim::Machine> LoadWithDriver(const std::string& driver) {
  return hwxsim::LoadMachine(
      machinefiles::Changed(kSupportDriverMachine, {{"/kernel_driver", driver}}), "driver.json");
}

TEST(KernelDriverFileTest, TheEntrySetsTheDriverUp) {
  const std::unique_ptr<hwxsim::Machine> machine = LoadWithDriver(R"({
        "state": "loaded", "version": "1.3", "other_references": 2, "iommu": true,
        "fail_requests": [{"request": "0x804", "function": 9, "always": false}],
        "in_use_elsewhere": ["0000:03:00.1"], "run_domain": 2, "fail_unlink": 16})");
  hwxsim::KernelSupportDriver& driver = machine->kernelDriver();
  EXPECT_TRUE(driver.installed());
  EXPECT_TRUE(driver.loaded());
  // Loading through the machine file also makes the device node, which the fixture above has to
  // ask for with MakeNode.
  EXPECT_TRUE(machine->files().Exists("/dev/hwx"));
  EXPECT_EQ(driver.version(), "1.3");
  EXPECT_EQ(driver.references(), 2);
  // The use is kept per function: port 1 was listed and port 0 of the same card was not.
  EXPECT_TRUE(driver.InUse({0, 3, 0, 1}));
  EXPECT_FALSE(driver.InUse({0, 3, 0, 0}));
  // The number in the file is the error that unlinking the node gives, as an errno value.
  EXPECT_EQ(machine->files().unlinkError("/dev/hwx"), 16);

  EXPECT_FALSE(LoadWithDriver(R"({"state": "absent"})")->kernelDriver().installed());
  // An empty entry means installed but not loaded; only an explicit "absent" leaves the driver
  // out.
  const std::unique_ptr<hwxsim::Machine> installed = LoadWithDriver("{}");
  EXPECT_TRUE(installed->kernelDriver().installed());
  EXPECT_FALSE(installed->kernelDriver().loaded());
}

TEST(KernelDriverFileTest, BadEntriesAreRefused) {
  // Each message leads with the path of the offending value. The function in the third case is
  // well formed but refused, because the machine's only card is at 0000:03:00.
  machinefiles::ExpectRefusals(
      kSupportDriverMachine,
      {
          {"/kernel_driver", R"({"state": "running"})",
           "driver.json: kernel_driver.state: \"running\" is not \"absent\", \"installed\" or "
           "\"loaded\""},
          {"/kernel_driver", R"({"speed": 1})",
           "driver.json: kernel_driver: unknown key \"speed\""},
          {"/kernel_driver", R"({"in_use_elsewhere": ["0000:09:00.0"]})",
           "driver.json: kernel_driver.in_use_elsewhere[0]: no card has the function "
           "0000:09:00.0"},
          {"/kernel_driver", R"({"fail_requests": [{"request": "0x800", "function": 1}]})",
           "driver.json: kernel_driver.fail_requests[0]: request 0x800 is not 0x801-0x804"},
      },
      "driver.json");
  // Here the entry itself is fine and the RAM clashes with it, so the test only asks that the
  // message names kernel_driver.
  EXPECT_THAT(
      machinefiles::LoadError(
          machinefiles::Changed(kSupportDriverMachine,
                                {{"/ram", R"([{"address": "0x40800000", "size": "0x1000"}])"}}),
          "driver.json"),
      HasSubstr("kernel_driver"))
      << "RAM inside the driver's region";
}

}  // namespace
