// The simulated card's management firmware: where it is, the command
// protocol through each port's registers, its checks, its fault knobs and
// its log.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "t312test.h"

namespace {

using namespace hwxsim::t312;
using hwxsim::T312Firmware;
using t312test::T312Test;

using t312test::kMillisecond;
// Cards with these two ids come with firmware when the configuration leaves it open; 0x7312 comes
// without.
constexpr uint16_t kFirmwareT314Device = 0x7340;
constexpr uint16_t kFirmwareT315Device = 0x7352;

// The driver-version report of version 1.2.3.4 from port 1, checksum 0x13.
const std::vector<uint8_t> kDriverVersion = {0xDD, 0x05, 0x00, 0x13, 0x01, 0x04,
                                             0x03, 0x02, 0x01, 0x00, 0x00, 0x00};
// The flash-information request: 16-bit length 0, fixed checksum.
const std::vector<uint8_t> kFlashInfo = {0x37, 0x00, 0x00, 0xFF};

// Drives the firmware as a host would, through a port's registers. A test must first build a card
// with firmware, since firmware() dereferences a pointer that is null without it.
class T312FirmwareTest : public T312Test {
 protected:
  void BuildWithFirmware(uint16_t device = kFirmwareT315Device) {
    hwxsim::T312Config config;
    config.device = device;
    config.firmware = true;
    Build(config);
  }
  T312Firmware& firmware() { return *model_->firmware(); }

  // Writes the record into the port's buffer and hands it to the firmware;
  // the control register afterwards.
  uint32_t Send(const std::vector<uint8_t>& record, uint8_t number = 0) {
    // The record goes in as little-endian words, byte 0 lowest: DD 05 00 13 becomes 0x130005DD. A
    // length that is no multiple of 4 leaves the last word's upper bytes zero.
    for (size_t byte = 0; byte < record.size(); byte += 4) {
      uint32_t word = 0;
      for (size_t i = 0; i < 4 && byte + i < record.size(); ++i)
        word |= uint32_t{record[byte + i]} << (8 * i);
      port(number).Write(kHostInterfaceBuffer + byte, word);
    }
    // The command bit goes last, once the whole record is in the buffer, because this write hands
    // it over. The clock is not advanced here, so a command that takes time still shows as running
    // in the value returned.
    port(number).Write(kHostInterfaceControl, kHostInterfaceEnabled | kHostInterfaceCommand);
    return port(number).Read(kHostInterfaceControl);
  }
  // The buffer's first bytes.
  std::vector<uint8_t> Buffer(size_t bytes, uint8_t number = 0) {
    std::vector<uint8_t> buffer(bytes);
    // Registers are read as whole words, so byte 6 comes from the word at offset 4, shifted down
    // by 16.
    for (size_t byte = 0; byte < bytes; ++byte)
      buffer[byte] = static_cast<uint8_t>(
          port(number).Read(kHostInterfaceBuffer + (byte & ~size_t{3})) >> (8 * (byte & 3)));
    return buffer;
  }
};

TEST_F(T312FirmwareTest, TheFirmwareIsOnTheLaterGenerationsAndCanBeSetEitherWay) {
  const struct {
    uint16_t device;
    // Empty leaves the choice to the device id; a value overrides it in both directions.
    std::optional<bool> setting;
    bool present;
  } cases[] = {
      {0x7312, std::nullopt, false},
      {kFirmwareT314Device, std::nullopt, true},
      {kFirmwareT315Device, std::nullopt, true},
      {0x7312, true, true},
      {kFirmwareT315Device, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.device);
    hwxsim::Machine machine;
    hwxsim::T312Config config;
    config.device = c.device;
    config.firmware = c.setting;
    hwxsim::T312Model& model =
        hwxsim::AddT312Card(machine, "nic0", {0, 3, 0, 0}, config).model<hwxsim::T312Model>();
    EXPECT_EQ(model.firmware() != nullptr, c.present);
    // Without firmware the control register is storage: the interface reads
    // disabled.
    EXPECT_EQ(model.registers(0).Read(kHostInterfaceControl, 4),
              c.present ? kHostInterfaceEnabled : 0u);
  }
}

TEST_F(T312FirmwareTest, TheDriverVersionIsKeptAndAnsweredWithItsStatus) {
  BuildWithFirmware(kFirmwareT314Device);
  // The command is finished by the time Send reads back: the command bit is gone and the status is
  // valid.
  EXPECT_EQ(Send(kDriverVersion, 1), kHostInterfaceEnabled | kHostInterfaceStatusValid);
  EXPECT_EQ(firmware().driverVersion(),
            (T312Firmware::DriverVersion{.port = 1, .major = 1, .minor = 2, .build = 3, .sub = 4}));
  // The reply's header over the record's: no data, status 1.
  EXPECT_EQ(Buffer(12, 1), (std::vector<uint8_t>{0xDD, 0x00, 0x01, 0x00, 0x01, 0x04, 0x03, 0x02,
                                                 0x01, 0x00, 0x00, 0x00}));
  ASSERT_EQ(firmware().commands().size(), 1u);
  const T312Firmware::Command& logged = firmware().commands()[0];
  EXPECT_EQ(logged.port, 1);
  // The record is padded to 12 bytes, but length 5 plus the 4-byte header makes 9, and the padding
  // is not logged.
  EXPECT_EQ(logged.request,
            std::vector<uint8_t>(kDriverVersion.begin(), kDriverVersion.begin() + 9))
      << "the header and the five bytes its length names";
  EXPECT_EQ(logged.reply, (std::vector<uint8_t>{0xDD, 0x00, 0x01, 0x00}));
  EXPECT_FALSE(logged.hostHeldSemaphore);
  const std::vector<hwxsim::Operation> ops = machine_.log().Select("host-command", "nic0");
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].function, 1);
  EXPECT_EQ(ops[0].address, 0xDDu);
  EXPECT_FALSE(ops[0].failed);
}

// A bad checksum is answered with status 0 and changes nothing; an unknown
// command is not answered.
struct ChecksumCase {
  std::string name;
  std::vector<uint8_t> record;
  // When false, the firmware leaves the buffer alone and the status below is not looked at.
  bool answered;
  uint8_t status;
  bool kept;  // the driver version
};

class T312FirmwareChecksumTest : public T312FirmwareTest,
                                 public testing::WithParamInterface<ChecksumCase> {};

TEST_P(T312FirmwareChecksumTest, ChecksumsAreCheckedAndUnknownCommandsNotAnswered) {
  const ChecksumCase& c = GetParam();
  BuildWithFirmware();
  EXPECT_EQ(Send(c.record), kHostInterfaceEnabled | (c.answered ? kHostInterfaceStatusValid : 0u));
  EXPECT_EQ(firmware().driverVersion().has_value(), c.kept);
  if (c.answered)
    EXPECT_EQ(Buffer(3)[2], c.status);
  else
    EXPECT_EQ(Buffer(4), c.record) << "the buffer stays";
}

// The version record's checksum makes header and data sum to zero modulo 256: the other bytes add
// up to 0xED, and 0xED + 0x13 = 0x100. So 0x14 fails, and so does the fixed 0xFF. The flash
// request is the reverse: it is accepted with 0xFF, while 0xC9, which would bring its sum to zero
// (0x37 + 0xC9 = 0x100), gets status 0.
INSTANTIATE_TEST_SUITE_P(
    Records, T312FirmwareChecksumTest,
    testing::Values(ChecksumCase{"version", kDriverVersion, true, 1, true},
                    ChecksumCase{"versionbadsum",
                                 {0xDD, 0x05, 0x00, 0x14, 0x01, 0x04, 0x03, 0x02, 0x01, 0, 0, 0},
                                 true,
                                 0,
                                 false},
                    ChecksumCase{"versionfixedchecksum",
                                 {0xDD, 0x05, 0x00, 0xFF, 0x01, 0x04, 0x03, 0x02, 0x01, 0, 0, 0},
                                 true,
                                 0,
                                 false},
                    ChecksumCase{"flashinfo", kFlashInfo, true, 1, false},
                    ChecksumCase{"flashinfosum", {0x37, 0x00, 0x00, 0xC9}, true, 0, false},
                    ChecksumCase{"unknown", {0x3F, 0x00, 0x00, 0xFF}, false, 0, false}),
    [](const auto& info) { return info.param.name; });

// A request with a 16-bit length carries it in bytes 1-2, most significant
// first: the log keeps that many data bytes.
TEST_F(T312FirmwareTest, SixteenBitLengthsAreReadBigEndian) {
  BuildWithFirmware();
  // The data is 0x104 = 260 bytes long. Read in the other order the length would be 0x0401 = 1025,
  // and the logged request would not equal the record.
  std::vector<uint8_t> record(4 + 0x104, 0x5A);
  record[0] = 0x37;
  record[1] = 0x01;
  record[2] = 0x04;
  record[3] = 0xFF;
  Send(record);
  ASSERT_EQ(firmware().commands().size(), 1u);
  EXPECT_EQ(firmware().commands()[0].request, record);
}

struct KnobCase {
  std::string name;
  std::function<void(T312Firmware&)> knob;
  uint32_t control;             // right after the command
  std::vector<uint8_t> header;  // of the buffer then
  bool answered;
};

class T312FirmwareKnobTest : public T312FirmwareTest,
                             public testing::WithParamInterface<KnobCase> {};

TEST_P(T312FirmwareKnobTest, EachKnobShowsInTheRegisters) {
  const KnobCase& c = GetParam();
  BuildWithFirmware();
  c.knob(firmware());
  EXPECT_EQ(Send(kDriverVersion), c.control);
  EXPECT_EQ(Buffer(4), c.header);
  const std::vector<hwxsim::Operation> ops = machine_.log().Select("host-command", "nic0");
  // No command reached the log, so the checks below, which read its first entry, would have
  // nothing to read.
  if (c.name == "disabled") {
    EXPECT_TRUE(ops.empty()) << "a disabled interface takes no command";
    return;
  }
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].failed, !c.answered);
  // An unanswered command is logged all the same, as failed and with an empty reply.
  EXPECT_EQ(firmware().commands().at(0).reply.empty(), !c.answered);
}

constexpr uint32_t kEnabled = kHostInterfaceEnabled;
constexpr uint32_t kDone = kHostInterfaceEnabled | kHostInterfaceStatusValid;
// The request's own header, which the buffer still shows when no reply was written over it. It is
// built from kDriverVersion, which must stay defined above it in this file: initialization follows
// that order.
const std::vector<uint8_t> kSent(kDriverVersion.begin(), kDriverVersion.begin() + 4);

// A disabled interface shows the command bit without the enabled bit, although Send writes both:
// nothing takes the command up, so the bit stays. With the status withheld the command bit clears
// but the valid bit stays off. A forced status holds for the command code it names, so forcing
// 0x37 leaves 0xDD at status 1.
INSTANTIATE_TEST_SUITE_P(
    Knobs, T312FirmwareKnobTest,
    testing::Values(KnobCase{"none", [](T312Firmware&) {}, kDone, {0xDD, 0, 1, 0}, true},
                    KnobCase{"disabled", [](T312Firmware& f) { f.Disable(true); },
                             kHostInterfaceCommand, kSent, false},
                    KnobCase{"neverfinishes", [](T312Firmware& f) { f.NeverFinish(); },
                             kEnabled | kHostInterfaceCommand, kSent, false},
                    KnobCase{"nostatus", [](T312Firmware& f) { f.WithholdStatus(); }, kEnabled,
                             kSent, false},
                    KnobCase{"status",
                             [](T312Firmware& f) { f.ForceStatus(0xDD, 7); },
                             kDone,
                             {0xDD, 0, 7, 0},
                             true},
                    KnobCase{"otherstatus",
                             [](T312Firmware& f) { f.ForceStatus(0x37, 7); },
                             kDone,
                             {0xDD, 0, 1, 0},
                             true},
                    KnobCase{"longreply",
                             [](T312Firmware& f) { f.SetReplyLength(0xDD, 9); },
                             kDone,
                             {0xDD, 9, 1, 0},
                             true}),
    [](const auto& info) { return info.param.name; });

TEST_F(T312FirmwareTest, ACommandThatTakesTimeFinishesThen) {
  BuildWithFirmware();
  firmware().TakeTime(5 * kMillisecond);
  ASSERT_EQ(Send(kDriverVersion), kHostInterfaceEnabled | kHostInterfaceCommand);
  // One microsecond short of the end: the command bit must still be set.
  machine_.clock().Advance(5 * kMillisecond - 1000);
  EXPECT_EQ(port(0).Read(kHostInterfaceControl), kHostInterfaceEnabled | kHostInterfaceCommand);
  // The record takes effect when the command ends, not when it is handed over.
  EXPECT_FALSE(firmware().driverVersion().has_value());
  machine_.clock().Advance(1000);
  EXPECT_EQ(port(0).Read(kHostInterfaceControl), kHostInterfaceEnabled | kHostInterfaceStatusValid);
  EXPECT_TRUE(firmware().driverVersion().has_value());
}

TEST_F(T312FirmwareTest, CountedFaultsEndAndTheStatusGoesWithEachCommand) {
  BuildWithFirmware();
  // The count covers the next two commands; the third is answered without the fault being cleared
  // by hand.
  firmware().WithholdStatus(2);
  EXPECT_EQ(Send(kDriverVersion), kHostInterfaceEnabled);
  EXPECT_EQ(Send(kDriverVersion), kHostInterfaceEnabled);
  EXPECT_EQ(Send(kDriverVersion), kHostInterfaceEnabled | kHostInterfaceStatusValid);
  firmware().NeverFinish(1);
  EXPECT_EQ(Send(kDriverVersion), kHostInterfaceEnabled | kHostInterfaceCommand)
      << "the last status is not valid for a command still running";
  // A command left running does not block the next one.
  EXPECT_EQ(Send(kDriverVersion), kHostInterfaceEnabled | kHostInterfaceStatusValid);
}

TEST_F(T312FirmwareTest, ALongerReplyIsFilledPastItsOwnData) {
  BuildWithFirmware();
  // The reply is 4 header bytes and 10 data bytes, so it ends at byte 13. Bytes 12 and 13 lie past
  // the command's own data and read as fill; byte 14 is beyond the reply and still zero.
  firmware().SetReplyLength(0x37, 10);
  Send(kFlashInfo);
  const std::vector<uint8_t> reply = Buffer(16);
  EXPECT_EQ(reply[1], 10);
  EXPECT_EQ(reply[12], kReplyFill);
  EXPECT_EQ(reply[13], kReplyFill);
  EXPECT_EQ(reply[14], 0) << "nothing past the reply";
}

TEST_F(T312FirmwareTest, TheLogTellsWhetherTheHostHeldItsSemaphoreBit) {
  BuildWithFirmware();
  // The bit is held during the first command and given back before the second, so the two log
  // entries must differ in this flag.
  ASSERT_EQ(port(0).AcquireSwFwSync(kHostInterfaceResource), 0);
  Send(kDriverVersion);
  port(0).ReleaseSwFwSync(kHostInterfaceResource);
  Send(kDriverVersion);
  ASSERT_EQ(firmware().commands().size(), 2u);
  EXPECT_TRUE(firmware().commands()[0].hostHeldSemaphore);
  EXPECT_FALSE(firmware().commands()[1].hostHeldSemaphore);

  // A muted log keeps no bytes.
  firmware().ClearCommands();
  machine_.log().Mute("host-command");
  Send(kDriverVersion);
  EXPECT_TRUE(firmware().commands().empty());
}

TEST_F(T312FirmwareTest, TheFirmwareHoldsItsSemaphoreBit) {
  BuildWithFirmware();
  firmware().HoldSemaphore(10 * kMillisecond);
  // The first read also takes REGSMP (bit 31), which the second shows.
  EXPECT_EQ(port(0).Read(kSwFwSync), kHostInterfaceResource << kFirmwareShift);
  machine_.clock().Advance(10 * kMillisecond);
  EXPECT_EQ(port(0).Read(kSwFwSync), kRegsmp);
}

// ---------------------------------------------------------------------------
// The T315's flash commands on the card's part.

// A flash command: code, 16-bit length, fixed checksum, big-endian address,
// then the rest.
std::vector<uint8_t> FlashCommand(uint8_t code, uint16_t length, uint32_t address,
                                  std::vector<uint8_t> rest) {
  // The length counts what follows the 4-byte header, address included, and is given by the
  // caller: the record may carry padding beyond it.
  std::vector<uint8_t> record = {code,
                                 static_cast<uint8_t>(length >> 8),
                                 static_cast<uint8_t>(length),
                                 0xFF,
                                 static_cast<uint8_t>(address >> 24),
                                 static_cast<uint8_t>(address >> 16),
                                 static_cast<uint8_t>(address >> 8),
                                 static_cast<uint8_t>(address)};
  record.insert(record.end(), rest.begin(), rest.end());
  return record;
}
std::vector<uint8_t> FlashWrite(uint32_t address, std::vector<uint8_t> data) {
  // The data count and two zero bytes come before the data, which puts the data at byte 12, on a
  // word boundary. Three data bytes give length 3 + 8 = 11: address 4, count 2, zeros 2, data 3.
  std::vector<uint8_t> rest = {static_cast<uint8_t>(data.size() >> 8),
                               static_cast<uint8_t>(data.size()), 0, 0};
  rest.insert(rest.end(), data.begin(), data.end());
  return FlashCommand(0x32, static_cast<uint16_t>(data.size() + 8), address, rest);
}
std::vector<uint8_t> FlashErase(uint32_t address, uint8_t sectors) {
  // Length 5 is the address and the sector count; the three zeros only fill the last word.
  return FlashCommand(0x35, 5, address, {sectors, 0, 0, 0});
}
std::vector<uint8_t> FlashRead(uint32_t address, uint16_t bytes) {
  return FlashCommand(0x30, 6, address,
                      {static_cast<uint8_t>(bytes >> 8), static_cast<uint8_t>(bytes), 0, 0});
}

class T312FlashCommandTest : public T312FirmwareTest {
 protected:
  // Builds the card before each test, so the tests call no Build. Status 0 leaves the 256 KB part
  // unprotected. The firmware setting stays empty because this device id has firmware by default.
  void SetUp() override {
    hwxsim::T312Config config;
    config.device = kFirmwareT315Device;
    config.flash->bytes = 0x40000;
    config.flash->status = 0;
    config.flashImage = {0x0F, 0xF0, 0x33, 0xCC, 0x55};
    Build(config);
  }
  // Sends the command and lets the firmware finish it; the reply's status.
  uint8_t Run(const std::vector<uint8_t>& record) {
    Send(record);
    return Wait();
  }
  // Lets the firmware finish the command under way; the reply's status.
  uint8_t Wait() {
    // Steps the clock a millisecond at a time until the command bit clears, for at most 1,000
    // steps, so a command that hangs cannot hang the test. Byte 2 is a status only once a reply
    // has replaced the request's header.
    for (int ms = 0; ms < 1000 && (port(0).Read(kHostInterfaceControl) & kHostInterfaceCommand);
         ++ms)
      machine_.clock().Advance(kMillisecond);
    return Buffer(4)[2];
  }
  // Looks into the part directly, past the firmware and its checks.
  uint8_t Byte(uint32_t address) { return model_->flash()->Byte(address); }
};

TEST_F(T312FlashCommandTest, ReadsFillTheDataRegistersAndStayInsideThePart) {
  EXPECT_EQ(Run(FlashRead(1, 4)), kReplySuccess);
  EXPECT_EQ(port(0).Read(0x1580C), 0x55CC33F0u);
  // 0x3FFFC + 8 = 0x40004, four bytes too far.
  EXPECT_EQ(Run(FlashRead(0x40000 - 4, 8)), 0) << "past the part's end";
  EXPECT_EQ(Run(FlashRead(0, 1028)), 0) << "more than 1,024 bytes";
}

TEST_F(T312FlashCommandTest, WritesOnlyClearBitsAndErasesTakeThePartsTime) {
  // Programming ANDs into what is stored: 0F & FF = 0F, F0 & 0F = 00, 33 & 00 = 00.
  EXPECT_EQ(Run(FlashWrite(0, {0xFF, 0x0F, 0x00})), kReplySuccess);
  EXPECT_EQ(Byte(0), 0x0F);
  EXPECT_EQ(Byte(1), 0x00) << "programming clears bits only";
  EXPECT_EQ(Byte(3), 0xCC);
  EXPECT_EQ(Run(FlashWrite(0x40000 - 2, {1, 2, 3})), 0) << "past the part's end";

  const uint64_t start = machine_.clock().Now();
  // Send rather than Run, which would step the clock to the end before the time could be checked.
  Send(FlashErase(0, 2));
  machine_.clock().Advance(59 * kMillisecond);
  EXPECT_NE(port(0).Read(kHostInterfaceControl) & kHostInterfaceCommand, 0u)
      << "two sectors of 30 ms";
  EXPECT_EQ(Wait(), kReplySuccess);
  EXPECT_GE(machine_.clock().Now() - start, 60 * kMillisecond);
  EXPECT_EQ(Byte(0), 0xFF);
  const auto erases = machine_.log().Select("firmware-flash", "nic0");
  // The refused write left no entry. The second erase is at 0x1000, one 4 KB sector after the
  // first.
  ASSERT_EQ(erases.size(), 3u) << "a write and two erases";
  EXPECT_EQ(erases[2].address, 0x1000u);
  EXPECT_EQ(erases[2].value, 0u) << "the host held no flash ownership";
}

TEST_F(T312FlashCommandTest, FlashKnobs) {
  // Only the first byte lands, yet the status is success: the reply does not show the loss.
  firmware().LandWritesPartly(1);
  EXPECT_EQ(Run(FlashWrite(0x2000, {0x11, 0x22})), kReplySuccess);
  EXPECT_EQ(Byte(0x2000), 0x11);
  EXPECT_EQ(Byte(0x2001), 0xFF) << "the write landed partly";
  firmware().LandWritesPartly(std::nullopt);

  model_->flash()->SetBusyStuck(true);
  EXPECT_EQ(Run(FlashErase(0x1000, 1)), 0) << "a busy part refuses";
  model_->flash()->SetBusyStuck(false);

  // The first of three sectors is erased, the second cuts the power. 200 ms is more than the 90 ms
  // that three sectors need.
  model_->LosePowerAfterFlashOperations(1);
  Send(FlashErase(0x1000, 3));
  machine_.clock().Advance(200 * kMillisecond);
  EXPECT_FALSE(model_->card().powered()) << "the second erase cut the power";
}

}  // namespace
