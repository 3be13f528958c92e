// The OS driver's NVM channel to the 40G card: reads by module field, the
// shadow RAM's transactions committed by the checksum request, modules
// staged, installed or refused, erases of a free area, commands run on the
// firmware and read back, the status byte and the channel's fault knobs.
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "hwxsim/osnetwork.h"
#include "t401rings.h"

namespace t401_driver {

using hwxsim::T401DriverNvm;
using namespace hwxsim::t401;
using t401test::Image;
using t401test::kMillisecond;

// These values go into bits 8-11 of the request's magic, above the module field in the low byte. A
// single write is first and last at once: 0x100 | 0x200 is 0x300.
constexpr uint32_t kFirst = 0x100;
constexpr uint32_t kContinue = 0x000;
constexpr uint32_t kLast = 0x200;
constexpr uint32_t kSingle = 0x300;
// This and the next two are whole codes and not flags to combine: 0xA00 contains the bit of kLast,
// and 0xF00 the bits of all the others.
constexpr uint32_t kErase = 0x400;
constexpr uint32_t kChecksum = 0xA00;
constexpr uint32_t kCommand = 0xF00;
// Selects the status byte when sent with kCommand. With kSingle the same number 0x0F names a
// module, so the flags decide what the field means.
constexpr uint8_t kStatusField = 15;


// The OS driver's requests on the card's PF 0 ("eth0").
class Channel {
 public:
  // Keeps a reference, so the machine has to outlive the channel.
  explicit Channel(hwxsim::Machine& machine) : machine_(machine) {}

  // The request's errno (0 for success); a read's bytes come back in data.
  int Send(bool write, uint32_t flags, uint8_t field, uint32_t offset, std::vector<uint8_t>& data) {
    // The ethtool request is one block, the header followed directly by its data, so both are
    // built in a single buffer.
    std::vector<uint8_t> record(sizeof(ethtool_eeprom) + data.size());
    ethtool_eeprom header{};
    header.cmd = write ? ETHTOOL_SEEPROM : ETHTOOL_GEEPROM;
    // The device ID fills the upper half and the flags and field the lower one: a last write to
    // module 0x09 ends in 0x0209.
    header.magic = uint32_t{HWX_T401_DEVICE_ID} << 16 | flags | field;
    header.offset = offset;
    header.len = static_cast<uint32_t>(data.size());
    std::memcpy(record.data(), &header, sizeof header);
    std::memcpy(record.data() + sizeof header, data.data(), data.size());
    ifreq request{};
    std::strcpy(request.ifr_name, "eth0");
    // The request points into record, which therefore has to stay alive and unmoved until the call
    // returns.
    request.ifr_data = reinterpret_cast<char*>(record.data());
    // A failed request returns before the copy below, so data keeps what the caller put there.
    if (machine_.networkDrivers().Request(SIOCETHTOOL, &request) != 0) return errno;
    std::memcpy(data.data(), record.data() + sizeof header, data.size());
    return 0;
  }
  // Takes the data by value, because Send copies the record back over it after a successful
  // request.
  int Write(uint32_t flags, uint8_t field, uint32_t offset, std::vector<uint8_t> data) {
    return Send(true, flags, field, offset, data);
  }
  // Reads are sent as single requests. After a failure the bytes returned are just the zeros they
  // started as, so a test that expects an error has to pass the error pointer.
  std::vector<uint8_t> Read(uint8_t field, uint32_t offset, uint32_t length, int* error = nullptr) {
    std::vector<uint8_t> data(length);
    const int result = Send(false, kSingle, field, offset, data);
    if (error != nullptr) *error = result;
    return data;
  }
  // The status byte, or -errno.
  int Status() {
    std::vector<uint8_t> byte(1);
    // A status byte is 0 to 255 and an errno is positive, so the negated errno cannot be mistaken
    // for a status.
    const int error = Send(false, kCommand, kStatusField, 0, byte);
    return error != 0 ? -error : byte[0];
  }

 private:
  hwxsim::Machine& machine_;
};

// A card with the OS driver bound to its PF 0. The base class sets up the machine and card first,
// so the constructor body can bind the driver to a function that exists.
struct DriverCard : t401test::T401Card {
  explicit DriverCard(const hwxsim::T401Config& config = {}) : T401Card(config) {
    machine.networkDrivers().Load("dalv", "1.0");
    machine.networkDrivers().Bind({.bus = 4}, "dalv", "eth0");
  }
  // Counts in 16-bit words, whereas the channel's offsets count bytes: word 0x30 is written at
  // offset 0x60.
  uint16_t Word(uint32_t word) const { return model.shadowRam()[word]; }
  uint8_t FlashByte(uint32_t at) { return model.flash().bytes()[at]; }
  Channel channel{machine};
};

TEST(T401Driver, ReadsTakeTheFlashFromByteZeroOrTheModuleTheFieldNames) {
  // OBK settings (word 0x0F) at 256 KB.
  DriverCard nic({.nvm = Image({{0x0F, 0x8040}})});
  nic.model.flash().ProgramNow(kBankBytes + 4, std::vector<uint8_t>{0xB1, 0xB2});
  nic.model.flash().ProgramNow(0x40000 + 6, std::vector<uint8_t>{0xC1, 0xC2});
  // Field 0 addresses the whole flash from its first byte, so it reaches bank 1 as well; a
  // module's field makes the offset relative to that module.
  EXPECT_EQ(nic.channel.Read(0, kBankBytes + 4, 2), (std::vector<uint8_t>{0xB1, 0xB2}))
      << "bank 1 through field 0";
  EXPECT_EQ(nic.channel.Read(0x0F, 6, 2), (std::vector<uint8_t>{0xC1, 0xC2}));
  int error = 0;
  // The first byte is the last one of the 4 MB flash and the second lies beyond it, so the whole
  // read is refused.
  nic.channel.Read(0, 0x400000 - 1, 2, &error);
  EXPECT_EQ(error, EINVAL) << "past the flash";
  nic.channel.Read(0x0E, 0, 2, &error);
  EXPECT_EQ(error, EINVAL) << "a module without a pointer";
  // Refused reads leave no trace in the status byte.
  EXPECT_EQ(nic.channel.Status(), T401DriverNvm::kStatusIdle);
}

TEST(T401Driver, AShadowRamTransactionReachesTheRamWithTheChecksumRequestOnly) {
  // Word 0x31 is made read-only; it is the word at byte offset 0x62, which the transaction tries
  // to write below.
  DriverCard nic({.readOnlyWords = {0x31}});
  const uint16_t checksum = nic.Word(0x3F);
  ASSERT_EQ(nic.channel.Write(kFirst, 0, 0x60, {0x34, 0x12}), 0);
  // Offset 0x7E is word 0x3F. The value staged here does not survive, because the checksum request
  // computes that word itself.
  ASSERT_EQ(nic.channel.Write(kContinue, 0, 0x7E, {0xAA, 0xAA}), 0);  // the checksum word
  EXPECT_EQ(nic.Word(0x30), 0xFFFF) << "staged";
  // The refused write does not end the transaction: the word staged before it is still committed
  // below.
  EXPECT_EQ(nic.channel.Write(kContinue, 0, 0x62, {1, 1}), EPERM) << "a read-only word";
  ASSERT_EQ(nic.channel.Write(kChecksum, 0, 0, {0xBA}), 0);
  EXPECT_EQ(nic.Word(0x30), 0x1234);
  EXPECT_EQ(nic.Word(0x31), 0xFFFF);
  // The words and the checksum add up to a constant, so the checksum falls by as much as the word
  // rises. Modulo 0x10000 the word goes up by 0x1235; the cast brings the difference back to 16
  // bits.
  EXPECT_EQ(nic.Word(0x3F), static_cast<uint16_t>(checksum - (0x1234 - 0xFFFF)))
      << "the checksum computed again";
  EXPECT_EQ(nic.channel.Status(), T401DriverNvm::kStatusWriting) << "the commit runs";
  // The RAM changes at once, but the flash takes time: the status reads writing until the commit
  // is over.
  nic.Advance(2000 * kMillisecond);
  EXPECT_EQ(nic.channel.Status(), T401DriverNvm::kStatusIdle);
  EXPECT_EQ(nic.FlashByte(kBankBytes + 0x60), 0x34) << "committed to bank 1";
  // The new bank's control word carries the same 0x40 mark as word 0 of the image.
  EXPECT_EQ(nic.FlashByte(kBankBytes) & 0xC0, 0x40);

  // Ended by a last write (the stop request) instead: nothing changes.
  ASSERT_EQ(nic.channel.Write(kFirst, 0, 0x60, {0x55, 0x55}), 0);
  ASSERT_EQ(nic.channel.Write(kLast, 0, 0, {0}), 0);
  EXPECT_EQ(nic.Word(0x30), 0x1234);
  // The stop request names offset 0 with a zero byte, but that byte is not data and must not land
  // in the control word.
  EXPECT_EQ(nic.Word(0), 0x0040);
  ASSERT_EQ(nic.channel.Write(kChecksum, 0, 0, {0xBA}), 0);
  EXPECT_EQ(nic.Word(0x30), 0x1234) << "the dropped transaction stays dropped";

  // A single write reaches the RAM and is committed at once.
  nic.Advance(2000 * kMillisecond);
  // A single write needs no checksum request to start the commit, unlike the staged transaction
  // above.
  ASSERT_EQ(nic.channel.Write(kSingle, 0, 0x64, {0x78, 0x56}), 0);
  EXPECT_EQ(nic.Word(0x32), 0x5678);
  EXPECT_EQ(nic.channel.Status(), T401DriverNvm::kStatusWriting);
  EXPECT_EQ(nic.channel.Write(kSingle, 0, 0xFFFF, {1, 2}), EINVAL) << "past the shadow RAM";
}

// Three cards start from the same image: one gets a complete module, one half of it, and one a
// complete module that fails authentication.
TEST(T401Driver, AModuleIsInstalledOnlyWhenItsTransactionWroteAllOfIt) {
  // Module 0x09 (8 KB) at 256 KB; the second free area (0x46), 64 KB at
  // 512 KB, stages it.
  const hwxsim::T401Config config{.nvm = Image({{0x09, 0x8040}, {0x46, 0x8080}, {0x47, 0x0010}})};
  // Two 4 KB halves make up the 8 KB module; their different fill bytes show later that both
  // arrived in order.
  const std::vector<uint8_t> first(0x1000, 0x11);
  const std::vector<uint8_t> second(0x1000, 0x22);
  {
    DriverCard nic(config);
    // An erase passes one data byte per sector. Word 0x47 gives the area 0x10 units of 4 KB, so 16
    // sectors fit and 17 do not.
    EXPECT_EQ(nic.channel.Write(kErase, 0x46, 0, std::vector<uint8_t>(17)), EINVAL)
        << "more sectors than the free area has";
    // Programs a zero byte first, since an area that is already 0xFF could not show that the erase
    // took place.
    nic.model.flash().ProgramNow(0x80000, std::vector<uint8_t>{0x00});
    // Two sectors of 4 KB are just what the module needs.
    ASSERT_EQ(nic.channel.Write(kErase, 0x46, 0, std::vector<uint8_t>(2)), 0);
    EXPECT_EQ(nic.channel.Status(), T401DriverNvm::kStatusWriting);
    nic.Advance(2000 * kMillisecond);
    EXPECT_EQ(nic.FlashByte(0x80000), 0xFF) << "erased";
    ASSERT_EQ(nic.channel.Write(kFirst, 0x09, 0, first), 0);
    EXPECT_EQ(nic.Word(0x09), 0x8040) << "staged, not installed";
    ASSERT_EQ(nic.channel.Write(kLast, 0x09, 0x1000, second), 0);
    // Installing swaps the pointers: module 0x09 now starts at 512 KB, and its old place at 256 KB
    // becomes the free area.
    EXPECT_EQ(nic.Word(0x09), 0x8080);
    EXPECT_EQ(nic.Word(0x46), 0x8040) << "the pointer words exchanged";
    nic.Advance(2000 * kMillisecond);
    EXPECT_EQ(nic.channel.Status(), T401DriverNvm::kStatusIdle);
    // The two bytes straddle the halves, the last of the first and the first of the second, and
    // are found through the new pointer.
    EXPECT_EQ(nic.channel.Read(0x09, 0x0FFF, 2), (std::vector<uint8_t>{0x11, 0x22}));
  }
  {
    DriverCard nic(config);
    ASSERT_EQ(nic.channel.Write(kFirst, 0x09, 0, first), 0);
    // The request itself succeeds although the module is incomplete; the refusal shows in the
    // unchanged pointer and the status byte, not in an errno.
    ASSERT_EQ(nic.channel.Write(kLast, 0x09, 0, {0}), 0) << "the stop request";
    EXPECT_EQ(nic.Word(0x09), 0x8040) << "a part of the module is refused";
    nic.Advance(2000 * kMillisecond);
    EXPECT_EQ(nic.channel.Status(), T401DriverNvm::kStatusRefused);
    // Reading the status does not clear it.
    EXPECT_EQ(nic.channel.Status(), T401DriverNvm::kStatusRefused) << "until the next write";
    ASSERT_EQ(nic.channel.Write(kFirst, 0x09, 0, first), 0);
    nic.Advance(2000 * kMillisecond);
    EXPECT_EQ(nic.channel.Status(), T401DriverNvm::kStatusIdle);
  }
  {
    DriverCard nic(config);
    // The module is written in full this time, so authentication is the one reason left for a
    // refusal.
    nic.model.driverNvm().FailAuthentication(true);
    ASSERT_EQ(nic.channel.Write(kFirst, 0x09, 0, first), 0);
    ASSERT_EQ(nic.channel.Write(kLast, 0x09, 0x1000, second), 0);
    EXPECT_EQ(nic.Word(0x09), 0x8040);
    nic.Advance(2000 * kMillisecond);
    EXPECT_EQ(nic.channel.Status(), T401DriverNvm::kStatusRefused) << "authentication failed";
  }
}

TEST(T401Driver, CommandsRunOnTheFirmwareAndTheirWriteBackIsReadBack) {
  DriverCard nic;
  // The fault is set on the admin queue's knobs and not the driver's, to show that commands sent
  // through the driver pass the same ones.
  nic.model.adminQueueFaults().Fail(0x0110, 5, 1);
  // Runs one command: the write carries a 32-byte descriptor with its data behind it, and a read
  // with the same flags and field then returns the written-back descriptor and buffer in the same
  // layout.
  const auto run = [&](uint16_t opcode, std::vector<uint8_t> data) {
    hwxsim::AdminDescriptor descriptor;
    // The opcode sits in descriptor bytes 2-3 and the data length in bytes 4-5.
    descriptor.SetField(2, 2, opcode);
    descriptor.SetField(4, 2, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> command(descriptor.bytes.begin(), descriptor.bytes.end());
    command.insert(command.end(), data.begin(), data.end());
    EXPECT_EQ(nic.channel.Write(kCommand, 0, 0, command), 0);
    std::vector<uint8_t> back(32 + data.size());
    EXPECT_EQ(nic.channel.Send(false, kCommand, 0, 0, back), 0);
    std::memcpy(descriptor.bytes.data(), back.data(), 32);
    return std::make_pair(descriptor, std::vector<uint8_t>(back.begin() + 32, back.end()));
  };
  const auto [version, none] = run(0x0001, {});
  EXPECT_EQ(version.flags() & 0x3, 0x3) << "done and complete";
  EXPECT_EQ(version.Param(8, 2), 4u);
  EXPECT_EQ(version.Param(10, 2), 40u);
  const auto [kept, buffer] = run(0x0110, {7, 8});
  EXPECT_EQ(kept.retval(), 5) << "the queues' fault knobs hold";
  EXPECT_EQ(buffer.size(), 2u);
}

// The knobs through a machine file, with the driver bound there.
TEST(T401Driver, FaultKnobsShowTheirEffect) {
  // Builds a machine file with one card, the given fault and settings, and the driver bound as
  // eth0, the interface name the channel uses.
  const auto load = [](const std::string& fault, const std::string& settings = "{}") {
    std::string text = R"({"cards": [{"name": "nic", "model": "t401", "location": "0000:04:00", )";
    text.append(R"("settings": )").append(settings).append(R"(, "faults": [)").append(fault);
    text.append(R"(]}], "os_drivers": [{"name": "dalv", "version": "1.0",
        "functions": [{"location": "0000:04:00.0", "interface": "eth0"}]}]})");
    return hwxsim::LoadMachine(text, "driver.json");
  };
  {
    const auto machine = load(R"({"fault": "driver_busy", "requests": 2})");
    Channel channel(*machine);
    // The fault covers two requests, so the third status read gets through and reports idle.
    EXPECT_EQ(channel.Status(), -EBUSY);
    EXPECT_EQ(channel.Status(), -EBUSY);
    EXPECT_EQ(channel.Status(), 0);
  }
  {
    const auto machine = load(R"({"fault": "driver_status", "bytes": [1, 6]})");
    Channel channel(*machine);
    // The scripted bytes are handed out one per status read; when they run out the real status, 0,
    // is back.
    EXPECT_EQ(channel.Status(), 1);
    EXPECT_EQ(channel.Status(), 6);
    EXPECT_EQ(channel.Status(), 0);
  }
  {
    const auto machine =
        load(R"({"fault": "driver_request_error", "request": "read", "errno": 5, "count": 1})");
    Channel channel(*machine);
    int error = 0;
    // The fault covers one read request. The status request in between is of another kind and does
    // not use up the count.
    channel.Read(0, 0, 2, &error);
    EXPECT_EQ(error, EIO);
    EXPECT_EQ(channel.Status(), 0) << "another kind";
    channel.Read(0, 0, 2, &error);
    EXPECT_EQ(error, 0) << "counted";
  }
  {
    // The settings place module 0x09 at 256 KB and the free area at 512 KB. The list at offset
    // 0x46 also fills word 0x47, so the area's size is 16 units.
    const auto machine = load(R"({"fault": "driver_auth_fail"})",
                              R"({"nvm": [{"offset": 0, "words": ["0x40"]},
                                          {"offset": 9, "words": ["0x8040"]},
                                          {"offset": "0x46", "words": ["0x8080", 16]}]})");
    Channel channel(*machine);
    EXPECT_EQ(channel.Write(kFirst, 0x09, 0, std::vector<uint8_t>(0x1000)), 0);
    // Both halves are accepted and the module is complete, so the refusal below comes from the
    // authentication fault.
    EXPECT_EQ(channel.Write(kLast, 0x09, 0x1000, std::vector<uint8_t>(0x1000)), 0);
    EXPECT_EQ(channel.Status(), T401DriverNvm::kStatusRefused);
  }
  // An unknown request kind is refused while the file is loaded, before any request is made.
  EXPECT_THROW(load(R"({"fault": "driver_request_error", "request": "poke", "errno": 5})"),
               hwxsim::MachineFileError);
}

}  // namespace t401_driver
