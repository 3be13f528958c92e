// Physical memory through /dev/mem and the register route.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hwxsim/genericmodel.h"
#include "simtest.h"

namespace {

using ::testing::ElementsAre;

// The card's window starts here, a multiple of its 0x20000-byte size as PCI requires; a register's
// physical address is this plus its offset in the BAR.
constexpr uint64_t kBar0 = 0xfb000000;
// Must stay clear of the card's window and of the RAM the tests add, because reads here are
// expected to give all ones and DMA here to end in OutsideRam.
constexpr uint64_t kNowhere = 0x80000000;

// Each test starts with a one-function card whose model has a single register, and with /dev/mem
// open for reading and writing. A test calls Map to turn a physical address into a pointer, then
// passes that pointer to Read and Write; the effects show up in the model's register and in the
// machine's log.
class MemoryTest : public simtest::InstalledMachine, public ::testing::Test {
 protected:
  MemoryTest() {
    auto model = std::make_unique<hwxsim::GenericModel>();
    // The raw pointer has to be taken before AddCard receives the unique_ptr; afterwards it is the
    // test's way to the model's faults and counters.
    model_ = model.get();
    hwxsim::RegisterSpec control;
    control.offset = 0x8;
    control.reset = 0x12345678;
    // Only the low half takes writes, so writing 0xAAAA5555 over the reset value leaves
    // 0x12345555, which shows both the write and the mask.
    control.writable = 0x0000FFFF;
    model_->registers(0, 0).Define(control);
    hwxsim::PciFunctionSpec spec = simtest::NicFunction(0);
    spec.bars[0] = simtest::MemoryBar(true, 0x20000, kBar0);
    card_ = &machine_.AddCard("nic", simtest::Address(3, 0, 0), std::move(model), {spec});
    memFd_ = host_.Open("/dev/mem", O_RDWR | O_SYNC);
  }
  ~MemoryTest() override { host_.Close(memFd_); }

  // The physical address serves as the file offset, as with the real /dev/mem. A failed mapping is
  // reported but its value still returned, since a gtest ASSERT cannot be used in a function that
  // returns a value.
  uint8_t* Map(uint64_t physical, size_t length, int protection = PROT_READ | PROT_WRITE) {
    void* mapped =
        host_.Mmap(nullptr, length, protection, MAP_SHARED, memFd_, static_cast<off_t>(physical));
    EXPECT_NE(mapped, MAP_FAILED) << std::strerror(errno);
    return static_cast<uint8_t*>(mapped);
  }

  // errno of a failed mapping.
  int MapError(uint64_t physical, size_t length, int flags = MAP_SHARED, int fd = -1) {
    void* mapped = host_.Mmap(nullptr, length, PROT_READ | PROT_WRITE, flags, fd < 0 ? memFd_ : fd,
                              static_cast<off_t>(physical));
    // 0 is no error number, so a mapping that unexpectedly succeeds fails the caller's comparison.
    if (mapped != MAP_FAILED) return 0;
    return errno;
  }

  // The pointer only names a location: the route finds the mapping it lies in and makes an access
  // of the given width there, so a device's model and the log see it.
  static uint32_t Read(const uint8_t* address, unsigned width = 4) {
    return Global_HwxRegisterRoute->Read(address, width);
  }
  static void Write(uint8_t* address, uint32_t value, unsigned width = 4) {
    // The route takes the width before the value, the reverse of this helper; both are integers,
    // so swapped arguments would still compile.
    Global_HwxRegisterRoute->Write(address, width, value);
  }

  hwxsim::GenericModel* model_ = nullptr;
  hwxsim::Card* card_ = nullptr;
  int memFd_ = -1;
};

TEST_F(MemoryTest, MappedBarReachesItsModelAndTheLog) {
  uint8_t* registers = Map(kBar0, 0x20000);
  EXPECT_EQ(Read(registers + 0x8), 0x12345678u);
  Write(registers + 0x8, 0xAAAA5555);
  EXPECT_EQ(Read(registers + 0x8), 0x12345555u);
  // Offset 0xA is the register's upper half: in little-endian order bytes 2 and 3 of 0x12345555
  // give 0x1234.
  EXPECT_EQ(Read(registers + 0xA, 2), 0x1234u);
  EXPECT_EQ(Read(registers + 0x100), 0x0u) << "an undefined register reads 0";

  const std::vector<hwxsim::Operation> writes = machine_.log().Select("mmio-write", "nic");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].function, 0);
  EXPECT_EQ(writes[0].bar, 0);
  // The log holds the offset within the BAR, not the physical address 0xfb000008, and below it the
  // value as written, before the writable mask applies.
  EXPECT_EQ(writes[0].address, 0x8u);
  EXPECT_EQ(writes[0].value, 0xAAAA5555u);
  EXPECT_EQ(writes[0].width, 4u);
  EXPECT_EQ(writes[0].time, machine_.clock().Now());
  EXPECT_EQ(machine_.log().Select("mmio-read").size(), 4u);
  EXPECT_EQ(host_.Munmap(registers, 0x20000), 0);
}

TEST_F(MemoryTest, AccessesFollowTheBarAndTheMemorySpaceEnable) {
  uint8_t* old = Map(kBar0, 0x1000);
  hwxsim::PciFunction& function = *card_->function(0);
  // Offset 0x10 is BAR 0. The mapping at the old address stays, but an access is decoded against
  // the BAR's present value, so it now finds no device.
  function.ConfigWrite(0x10, 4, 0xfa000000);
  EXPECT_EQ(Read(old + 0x8), 0xffffffffu) << "nothing decodes the old window";
  uint8_t* moved = Map(0xfa000000, 0x1000);
  EXPECT_EQ(Read(moved + 0x8), 0x12345678u);

  // In the command register bit 1 enables memory space and bit 2 bus mastering; 0x0004 leaves just
  // the latter.
  function.ConfigWrite(0x04, 2, 0x0004);  // memory space off
  machine_.log().Clear();
  EXPECT_EQ(Read(moved + 0x8), 0xffffffffu);
  Write(moved + 0x8, 0);
  EXPECT_TRUE(machine_.log().entries().empty());
  function.ConfigWrite(0x04, 2, 0x0006);
  EXPECT_EQ(Read(moved + 0x8), 0x12345678u);
}

TEST_F(MemoryTest, AddressesNothingDecodesReadAllOnes) {
  uint8_t* nowhere = Map(kNowhere, 0x1000);
  EXPECT_EQ(Read(nowhere, 4), 0xffffffffu);
  EXPECT_EQ(Read(nowhere + 2, 2), 0xffffu);
  EXPECT_EQ(Read(nowhere + 3, 1), 0xffu);
  Write(nowhere, 0);
  EXPECT_TRUE(machine_.log().entries().empty());
}

TEST_F(MemoryTest, VanishedFunctionAndFailingAccessesReadAllOnes) {
  uint8_t* registers = Map(kBar0, 0x1000);
  hwxsim::AccessFault fault;
  fault.offset = 0x8;
  // The write and the first read use up this count. The second read then finds the reset value, so
  // the failed write of 0x1111 changed nothing.
  fault.count = 2;
  model_->SetAccessFault(fault);
  Write(registers + 0x8, 0x1111);
  EXPECT_EQ(Read(registers + 0x8), 0xffffffffu);
  EXPECT_EQ(Read(registers + 0x8), 0x12345678u) << "the fault cleared after two accesses";
  const std::vector<hwxsim::Operation>& log = machine_.log().entries();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[0].failed);
  EXPECT_TRUE(log[1].failed);
  EXPECT_FALSE(log[2].failed);

  // Unlike the counted fault, vanishing lasts until it is switched back, and the register keeps
  // its contents meanwhile.
  model_->SetVanished(0, true);
  EXPECT_EQ(Read(registers + 0x8), 0xffffffffu);
  model_->SetVanished(0, false);
  EXPECT_EQ(Read(registers + 0x8), 0x12345678u);
}

// A fault may name a function: the others' accesses go through. Actions
// armed on the model's count of accesses run right after their access.
TEST_F(MemoryTest, FaultsOfOneFunctionAndActionsAfterAccesses) {
  uint8_t* registers = Map(kBar0, 0x1000);
  hwxsim::AccessFault fault;
  // The card has function 0 only, so this fault catches none of its accesses.
  fault.function = 1;
  model_->SetAccessFault(fault);
  EXPECT_EQ(Read(registers + 0x8), 0x12345678u);
  fault.function = 0;
  fault.count = 1;
  model_->SetAccessFault(fault);
  EXPECT_EQ(Read(registers + 0x8), 0xffffffffu);
  EXPECT_EQ(model_->accesses(), 2u) << "a failed access counts";

  std::vector<uint64_t> ran;
  // Armed before the action for access 3 but due later: the count decides, not the order of
  // arming. The count stops at 3 below, so this one does not run in the test.
  model_->AfterAccesses(4, [&] { ran.push_back(model_->accesses()); });
  // Runs when the third read has already got its value, so that read returns 0x12345678 and the
  // function is gone from the next one on.
  model_->AfterAccesses(3, [&] {
    ran.push_back(model_->accesses());
    model_->SetVanished(0, true);
  });
  model_->AfterAccesses(1, [&] { ran.push_back(0); });  // already due: runs at once
  EXPECT_THAT(ran, ElementsAre(0));
  EXPECT_EQ(Read(registers + 0x8), 0x12345678u);
  EXPECT_THAT(ran, ElementsAre(0, 3));
  EXPECT_EQ(Read(registers + 0x8), 0xffffffffu) << "vanished after the third access";
  EXPECT_EQ(model_->accesses(), 3u) << "a vanished function's accesses do not reach the model";
}

TEST_F(MemoryTest, MutedKindsAreNotRecorded) {
  uint8_t* registers = Map(kBar0, 0x1000);
  machine_.log().Mute("mmio-read");
  Read(registers + 0x8);
  Write(registers + 0x8, 1);
  ASSERT_EQ(machine_.log().entries().size(), 1u);
  EXPECT_EQ(machine_.log().entries()[0].kind, hwxsim::OperationKind("mmio-write"));
}

TEST_F(MemoryTest, ALogSwitchedOffRecordsNothingUntilSwitchedOn) {
  uint8_t* registers = Map(kBar0, 0x1000);
  machine_.log().SetRecording(false);
  Read(registers + 0x8);
  Write(registers + 0x8, 1);
  EXPECT_EQ(Read(registers + 0x8), 0x12340001u) << "the device still works";
  EXPECT_TRUE(machine_.log().entries().empty());
  machine_.log().SetRecording(true);
  Write(registers + 0x8, 2);
  // Operations made while recording was off are not added later; just the write of 2 is there.
  ASSERT_EQ(machine_.log().entries().size(), 1u);
  EXPECT_EQ(machine_.log().entries()[0].value, 2u);
}

TEST(OperationKindTest, NamesConvertBothWays) {
  for (std::string_view name : hwxsim::kOperationKindNames)
    EXPECT_EQ(hwxsim::OperationKind::Named(name).name(), name);
  EXPECT_EQ(hwxsim::OperationKind::Named("eeprom-write"), hwxsim::OperationKind("eeprom-write"));
  EXPECT_THROW(hwxsim::OperationKind::Named("eeprom-writes"), std::invalid_argument);
}

TEST_F(MemoryTest, MappedRamIsRealMemory) {
  std::span<uint8_t> ram = machine_.AddRam(0xE0000, 0x20000);
  // RAM offset 0x1010 is physical 0xE1010, which is offset 0x10 of a mapping that starts at
  // 0xE1000.
  std::memcpy(ram.data() + 0x1010, "RSD PTR ", 8);
  uint8_t* mapped = Map(0xE1000, 0x1000);
  char signature[9] = {};
  std::memcpy(signature, mapped + 0x10, 8);
  EXPECT_STREQ(signature, "RSD PTR ");
  mapped[0x20] = 0x5A;
  EXPECT_EQ(ram[0x1020], 0x5A);
  EXPECT_EQ(Read(mapped + 0x20, 1), 0x5Au) << "register accesses pass through to real memory";
  EXPECT_EQ(host_.Munmap(mapped, 0x1000), 0);
}

// Kernel-memory copies ask the route whether to make register accesses:
// only a device's mapping is served so, never RAM mapped through /dev/mem.
TEST_F(MemoryTest, TheRouteServesDeviceMappingsAndNotRam) {
  uint8_t* registers = Map(kBar0, 0x20000);
  machine_.AddRam(0x100000, 0x10000);
  uint8_t* ram = Map(0x100000, 0x10000);
  const std::array<uint8_t, 16> stack{};
  EXPECT_TRUE(Global_HwxRegisterRoute->Serves(registers, 0x20000));
  // 0x1FFF0 + 16 is exactly 0x20000, so the range ends with the mapping.
  EXPECT_TRUE(Global_HwxRegisterRoute->Serves(registers + 0x1FFF0, 16));
  EXPECT_FALSE(Global_HwxRegisterRoute->Serves(ram, 16));
  EXPECT_FALSE(Global_HwxRegisterRoute->Serves(stack.data(), stack.size()));
  EXPECT_FALSE(Global_HwxRegisterRoute->Serves(registers, hwxsim::PhysicalMemory::kReservedBytes))
      << "a range running past the device mappings' region";
}

TEST_F(MemoryTest, BadMappingsAreRefused) {
  machine_.AddRam(0xE0000, 0x20000);
  EXPECT_EQ(MapError(kBar0, 0), EINVAL);
  EXPECT_EQ(MapError(kBar0 + 0x10, 0x100), EINVAL) << "the offset must be page-aligned";
  EXPECT_EQ(MapError(kBar0, 0x1000, MAP_SHARED | MAP_FIXED), EINVAL);
  // The range is 0xDF000 to 0xE0FFF: its first page lies below the RAM's start at 0xE0000.
  EXPECT_EQ(MapError(0xDF000, 0x2000), EINVAL) << "a range only partly in RAM";
  EXPECT_EQ(MapError(kBar0, hwxsim::PhysicalMemory::kReservedBytes), ENOMEM);

  const int readOnly = host_.Open("/dev/mem", O_RDONLY);
  // MapError asks for PROT_WRITE, which a shared mapping of a read-only descriptor may not have.
  EXPECT_EQ(MapError(kBar0, 0x1000, MAP_SHARED, readOnly), EACCES);
  host_.Close(readOnly);
  const int file = host_.Open("/proc/devices", O_RDONLY);
  // MAP_PRIVATE allows PROT_WRITE on a read-only descriptor, so the refusal is about the file, not
  // the access mode.
  EXPECT_EQ(MapError(0, 0x1000, MAP_PRIVATE, file), ENODEV);
  host_.Close(file);

  uint8_t* mapped = Map(kBar0, 0x1000);
  EXPECT_EQ(host_.Munmap(mapped + 0x1000, 0x1000), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(MemoryTest, DmaReachesRamOnlyWhileTheFunctionMastersTheBus) {
  std::span<uint8_t> ram = machine_.AddRam(0x40000000, 0x2000);
  hwxsim::PhysicalMemory& memory = machine_.memory();
  hwxsim::PciFunction& function = *card_->function(0);
  const std::array<uint8_t, 4> frame = {1, 2, 3, 4};
  // The four bytes run from offset 0xffe to 0x1001 and so cross a page boundary; offset 0xfff
  // holds the second one, 2. Success without a command write first shows that the function starts
  // with bus mastering on.
  EXPECT_EQ(memory.DmaWrite(function, 0x40000ffe, frame), hwxsim::DmaResult::Done);
  EXPECT_EQ(ram[0xfff], 2);
  std::array<uint8_t, 4> read{};
  EXPECT_EQ(memory.DmaRead(function, 0x40000ffe, read), hwxsim::DmaResult::Done);
  EXPECT_EQ(read, frame);
  EXPECT_TRUE(machine_.log().entries().empty()) << "DMA that is allowed is not logged";
  // The command register writes below would otherwise add entries between the DMA ones counted at
  // the end.
  machine_.log().Mute("config-write");

  function.ConfigWrite(0x04, 2, 0x0002);  // bus mastering off
  const std::array<uint8_t, 4> other = {9, 9, 9, 9};
  EXPECT_EQ(memory.DmaWrite(function, 0x40000ffe, other), hwxsim::DmaResult::BusMasterOff);
  EXPECT_EQ(ram[0xfff], 2) << "a refused write changes nothing";
  read.fill(0);
  EXPECT_EQ(memory.DmaRead(function, 0x40000ffe, read), hwxsim::DmaResult::BusMasterOff);
  EXPECT_EQ(read, (std::array<uint8_t, 4>{})) << "a refused read fills nothing";

  function.ConfigWrite(0x04, 2, 0x0006);
  // Two of the four bytes would lie past the RAM's end at 0x40002000.
  EXPECT_EQ(memory.DmaWrite(function, 0x40001ffe, frame), hwxsim::DmaResult::OutsideRam);
  EXPECT_EQ(memory.DmaRead(function, kNowhere, read), hwxsim::DmaResult::OutsideRam);
  // The address is inside RAM and bus mastering was switched on again, yet a card without power is
  // refused with the same result.
  card_->SetPowered(false);
  EXPECT_EQ(memory.DmaRead(function, 0x40000000, read), hwxsim::DmaResult::BusMasterOff);

  const std::vector<hwxsim::Operation>& log = machine_.log().entries();
  ASSERT_EQ(log.size(), 5u);
  const std::array<hwxsim::OperationKind, 5> kinds = {"dma-write", "dma-read", "dma-write",
                                                      "dma-read", "dma-read"};
  const std::array<hwxsim::DmaResult, 5> results = {
      hwxsim::DmaResult::BusMasterOff, hwxsim::DmaResult::BusMasterOff,
      hwxsim::DmaResult::OutsideRam, hwxsim::DmaResult::OutsideRam,
      hwxsim::DmaResult::BusMasterOff};
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].kind, kinds[i]) << i;
    EXPECT_EQ(log[i].value, static_cast<uint64_t>(results[i])) << i;
    EXPECT_EQ(log[i].device, "nic") << i;
    EXPECT_EQ(log[i].function, 0) << i;
    EXPECT_EQ(log[i].width, 4u) << i;
    EXPECT_TRUE(log[i].failed) << i;
  }
  EXPECT_EQ(log[2].address, 0x40001ffeu);
}

TEST_F(MemoryTest, PhysicalAccessesReachBarsAndRam) {
  std::span<uint8_t> ram = machine_.AddRam(0x40000000, 0x1000);
  hwxsim::PhysicalMemory& memory = machine_.memory();
  EXPECT_EQ(memory.PhysicalRead(kBar0 + 0x8, 4), 0x12345678u);
  memory.PhysicalWrite(kBar0 + 0x8, 2, 0xBEEF);
  EXPECT_EQ(memory.PhysicalRead(kBar0 + 0x8, 4), 0x1234BEEFu);
  EXPECT_EQ(machine_.log().Select("mmio-write", "nic").size(), 1u);
  memory.PhysicalWrite(0x40000010, 4, 0xA1B2C3D4);
  EXPECT_EQ(ram[0x10], 0xD4);
  // Little-endian bytes D4 C3 B2 A1 start at 0x10, so the two at 0x12 read as 0xA1B2.
  EXPECT_EQ(memory.PhysicalRead(0x40000012, 2), 0xA1B2u);
  EXPECT_EQ(memory.PhysicalRead(kNowhere, 1), 0xFFu);
}

// Many cards: each address reaches the window that decodes it, the first
// card's where two overlap, the next one's once the first has vanished;
// small windows side by side, a large one over several megabytes and a huge
// one.
TEST_F(MemoryTest, EveryCardOfAFullMachineIsFoundAtItsOwnWindow) {
  struct Placed {
    uint64_t address;
    uint64_t size;
    hwxsim::GenericModel* model;
  };
  std::vector<Placed> cards;
  // Each added card's register at offset 0 holds its bus number, so a read tells which card
  // answered.
  const auto add = [&](uint8_t bus, uint64_t address, uint64_t size) {
    auto model = std::make_unique<hwxsim::GenericModel>();
    hwxsim::RegisterSpec id;
    id.offset = 0x0;
    id.reset = bus;
    model->registers(0, 0).Define(id);
    cards.push_back({address, size, model.get()});
    hwxsim::PciFunctionSpec spec = simtest::NicFunction(0);
    spec.bars[0] = simtest::MemoryBar(true, size, address);
    machine_.AddCard("card" + std::to_string(bus), simtest::Address(bus, 0, 0), std::move(model),
                     {spec});
  };
  for (uint8_t bus = 0x10; bus < 0x50; ++bus)  // 16 KB windows side by side
    add(bus, 0xe0000000 + (bus - 0x10) * uint64_t{0x4000}, 0x4000);
  add(0x50, 0xe0200000, 0x200000);                  // over two megabytes
  add(0x51, 0xe0000000, 0x4000);                    // the same window as bus 0x10's
  add(0x52, uint64_t{1} << 40, uint64_t{1} << 40);  // a terabyte
  add(0x53, uint64_t{1} << 40, 0x4000);             // inside it

  hwxsim::PhysicalMemory& memory = machine_.memory();
  // Leaves out the last three cards, whose windows overlap others; index 64 is bus 0x50, so the
  // expected identity still follows from the index.
  for (size_t index = 0; index + 3 < cards.size(); ++index) {
    const uint32_t want = 0x10 + static_cast<uint32_t>(index);
    EXPECT_EQ(memory.PhysicalRead(cards[index].address, 4), want);
    // An undefined register reads 0 where an undecoded address would read all ones, so 0 proves
    // that the window reaches its last dword.
    EXPECT_EQ(memory.PhysicalRead(cards[index].address + cards[index].size - 4, 4), 0u);
  }
  EXPECT_EQ(memory.PhysicalRead(0xe0100000, 4), 0xFFFFFFFFu) << "between the windows";
  EXPECT_EQ(memory.PhysicalRead(0xe0200000, 4), 0x50u);
  EXPECT_EQ(memory.PhysicalRead(0xe03FFFFC, 4), 0u) << "the large window's last dword";
  EXPECT_EQ(memory.PhysicalRead(0xe0400000, 4), 0xFFFFFFFFu) << "past it";
  EXPECT_EQ(memory.PhysicalRead(0xe0000000, 4), 0x10u);
  cards.front().model->SetVanished(0, true);
  EXPECT_EQ(memory.PhysicalRead(0xe0000000, 4), 0x51u);
  // The 68 cards end with buses 0x51, 0x52 and 0x53, so size - 3 is index 65.
  cards[cards.size() - 3].model->SetVanished(0, true);  // bus 0x51's
  EXPECT_EQ(memory.PhysicalRead(0xe0000000, 4), 0xFFFFFFFFu);
  EXPECT_EQ(memory.PhysicalRead(0xe0004000, 4), 0x11u);

  EXPECT_EQ(memory.PhysicalRead(uint64_t{1} << 40, 4), 0x52u);
  EXPECT_EQ(memory.PhysicalRead((uint64_t{1} << 41) - 4, 4), 0u) << "the terabyte's last dword";
  cards[cards.size() - 2].model->SetVanished(0, true);  // the terabyte's
  EXPECT_EQ(memory.PhysicalRead(uint64_t{1} << 40, 4), 0x53u);
}

using MemoryDeathTest = MemoryTest;

// EXPECT_DEATH runs its statement in a child process, so the mapping is still there for the next
// check.
TEST_F(MemoryDeathTest, AccessOutsideEveryMappingIsRefusedLoudly) {
  uint8_t* registers = Map(kBar0, 0x1000);
  EXPECT_DEATH(Read(registers + 0x1000), "refused register access of 4 bytes at address 0x");
  // Starts inside, but 0xFFE + 4 runs two bytes past the 0x1000 mapped.
  EXPECT_DEATH(Read(registers + 0xFFE, 4), "not inside any mapping");
  ASSERT_EQ(host_.Munmap(registers, 0x1000), 0);
  EXPECT_DEATH(Write(registers, 1), "not inside any mapping");
  uint8_t* readOnly = Map(kBar0, 0x1000, PROT_READ);
  EXPECT_DEATH(Write(readOnly, 1), "without PROT_WRITE");
}

}  // namespace
