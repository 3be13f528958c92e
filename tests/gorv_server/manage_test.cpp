// The manageability host interface on a server card's firmware: whole
// commands and their answers, the window writes with their checksum, the
// DHCP information command, the cookie's filtering decision, the
// pass-through rules, the single-port parts' firmware load and the flexible
// window's busy wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "../../sim/devices/tavifirmware.h"
#include "hwxsim/frames.h"
#include "hwxsim/oplog.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_manage.h"
#include "module0/gorv_regs.h"
#include "servertest.h"

namespace gorv_server_manage_test {

using namespace gorvservertest;
using hwxsim::TaviFirmware;
using ::testing::HasSubstr;

constexpr uint64_t kWindow = GORV_HOST_IF;
// One past the last byte of the window.
constexpr uint64_t kWindowEnd = GORV_HOST_IF + GORV_HOST_IF_BYTES;
// The cookie takes up the last 16 bytes of the window.
constexpr uint64_t kCookie = kWindowEnd - 16;
// The simulated clock counts in nanoseconds.
constexpr uint64_t kMicrosecond = 1000;

// The T127 gets a configuration without the SPI NVM contents; the other devices get 64 zero words.
// The firmware mode defaults to 2, and the cookie test asks for 3.
hwxsim::TaviConfig FirmwareCard(UINT16 device, uint8_t mode = 2) {
  hwxsim::TaviConfig config = device == kT127 ? hwxsim::TaviConfig{.device = kT127}
                                              : SpiCard(device, 1024, std::vector<uint16_t>(64, 0));
  config.firmware = {.present = true, .mode = mode};
  return config;
}

// A command of the firmware's 4-byte header kind: code, data length,
// options, checksum; the data a counting pattern.
std::vector<UINT8> ShortCommand(UINT8 code, size_t bytes) {
  // Needs at least the 4 header bytes, since the data pattern starts behind them and the length
  // byte is the total less 4. 256 bytes give a data length of 252, which still fits the byte.
  std::vector<UINT8> command(bytes);
  std::iota(command.begin() + 4, command.end(), UINT8{0x10});
  command[0] = code;
  command[1] = static_cast<UINT8>(bytes - 4);
  // Taken while byte 3 is still zero, so that adding the result makes the whole command sum to 0
  // modulo 256. Any later change to a byte would break it.
  command[3] = gorv_calculate_checksum(command.data(), static_cast<UINT32>(bytes));
  return command;
}

// Adds short cuts to the firmware model and to the host interface's window. Window takes a byte
// offset, not a dword index.
class GorvManageTest : public GorvServerTest {
 protected:
  TaviFirmware& firmware() { return model().firmware(); }
  // The writes to the host interface's window since the log was cleared.
  size_t WindowWrites() {
    // CardWrite is counted too, as the log does not tell the driver's writes from the test's.
    size_t count = 0;
    for (const Write& write : Writes())
      if (write.offset >= kWindow && write.offset < kWindowEnd) ++count;
    return count;
  }
  UINT32 Window(uint64_t offset) { return Reg(kWindow + offset); }
};

// The buffer is both the command and the place for the answer, and all 256 bytes are read back.
// The test changes one dword in the window meanwhile and expects to find it in the buffer.
TEST_F(GorvManageTest, AWholeCommandIsAnsweredOverTheWholeBuffer) {
  Start(FirmwareCard(kT123));
  std::vector<UINT8> command = ShortCommand(0x00, 256);
  // The firmware's answer changes the window's last dword once it has
  // taken the command (100 us after the hand-over).
  machine_.clock().ScheduleAfter(150 * kMicrosecond,
                                 [this] { CardWrite(kWindow + 252, 0xA1B2C3D4); });
  EXPECT_EQ(gorv_host_interface_command(&hw_, command.data(), 256), GORV_OK);
  std::vector<UINT8> expected = ShortCommand(0x00, 256);
  const UINT32 answer = 0xA1B2C3D4;
  // Only the last four bytes differ from what was sent; the rest of the window still holds the
  // command and is read back unchanged.
  std::memcpy(expected.data() + 252, &answer, 4);
  EXPECT_EQ(command, expected);
  EXPECT_EQ(WindowWrites(), 65u) << "64 dwords, then the firmware's answer";
  // C is clear because the firmware finished the command, and SV is set because its status is
  // valid.
  EXPECT_EQ(Reg(GORV_HICR) & (GORV_HICR_C | GORV_HICR_SV), GORV_HICR_SV);
}

// The rows follow the command's checks: the length, the parts needed, the enable bit, and then the
// outcome after the hand-over.
TEST_F(GorvManageTest, CommandsThatCannotBeSentOrFailAnswerAsTheHostInterfaceSays) {
  struct Case {
    const char* name;
    UINT32 length;
    TaviFirmware::Failure failure;
    // A missing ARC subsystem or missing firmware is answered with GORV_OK: nothing is sent and a
    // message says why. Callers cannot tell this from a command that was carried out by the status
    // alone.
    bool arc;
    bool firmware;
    GORV_STATUS status;
    // True for the failures that come after the command was copied in, false for those found
    // before it.
    bool window_written;
    const char* message;
  };
  constexpr auto kNone = TaviFirmware::Failure::kNone;
  // The three bad lengths fail for different reasons: 1796 is whole dwords but too long, 6 is not
  // whole dwords, and 0 is empty.
  const Case cases[] = {
      {"1,796 bytes", 1796, kNone, true, true, GORV_ERR_HOST_IF, false, "Buffer length failure."},
      {"6 bytes", 6, kNone, true, true, GORV_ERR_HOST_IF, false, "Buffer length failure."},
      {"no length", 0, kNone, true, true, GORV_ERR_HOST_IF, false, "Buffer length failure."},
      {"interface disabled", 8, TaviFirmware::Failure::kDisabled, true, true, GORV_ERR_HOST_IF,
       false, "GORV_HOST_EN bit disabled."},
      {"no status", 8, TaviFirmware::Failure::kNoStatus, true, true, GORV_ERR_HOST_IF, true,
       "Command has failed with no status valid."},
      {"never finishes", 8, TaviFirmware::Failure::kNeverFinishes, true, true, GORV_ERR_HOST_IF,
       true, "Command has failed with no status valid."},
      {"no ARC subsystem", 8, kNone, false, true, GORV_OK, false,
       "Hardware doesn't support host interface command."},
      {"no firmware", 8, kNone, true, false, GORV_OK, false, "Firmware is not present."},
  };
  Start(FirmwareCard(kT123));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    firmware().SetFailure(c.failure);
    hw_.mac.arc_subsystem_valid = c.arc;
    hw_.mac.asf_firmware_present = c.firmware;
    ClearLog();
    MarkMessages();
    std::vector<UINT8> command = ShortCommand(0x00, 8);
    // The buffer must really have the 1,796 bytes that the longest row claims, though the command
    // itself is 8 bytes long.
    command.resize(1796);
    EXPECT_EQ(gorv_host_interface_command(&hw_, command.data(), c.length), c.status);
    EXPECT_EQ(WindowWrites() != 0, c.window_written);
    EXPECT_THAT(Detail(), HasSubstr(c.message));
    // A command left in flight is taken away before the next case.
    firmware().SetFailure(kNone);
    Wait(kMillisecond);
  }
}

TEST_F(GorvManageTest, WindowWritesFitBehindTheHeaderAndKeepTheBytesAroundThem) {
  struct Case {
    const char* name;
    UINT16 offset;
    UINT16 length;
    GORV_STATUS status;
  };
  // 8 + 1776 = 1784 is the furthest end a write may reach, and one byte more is refused before
  // anything is written.
  const Case limits[] = {
      {"1,776 bytes at 8", 8, 1776, GORV_OK},
      {"1,777 bytes at 8", 8, 1777, GORV_ERR_PARAM},
      {"nothing", 8, 0, GORV_ERR_PARAM},
  };
  Start(FirmwareCard(kT123));
  std::vector<UINT8> bytes(1777, 1);
  for (const Case& c : limits) {
    SCOPED_TRACE(c.name);
    ClearLog();
    UINT8 sum = 0;
    EXPECT_EQ(gorv_mng_host_if_write(&hw_, bytes.data(), c.length, c.offset, &sum), c.status);
    // Every byte is 1, so the sum is the length modulo 256: 1776 gives 240. A refused write must
    // leave the sum at 0.
    EXPECT_EQ(sum, c.status == GORV_OK ? static_cast<UINT8>(c.length) : 0);
    // 1776 bytes are 444 dwords, each written once.
    EXPECT_EQ(WindowWrites(), c.status == GORV_OK ? 444u : 0u);
  }

  // An unaligned start keeps the dword's leading bytes; a short tail is
  // padded with zeros; a buffer that ends inside the first dword takes
  // only its own bytes.
  struct Unaligned {
    const char* name;
    UINT16 offset;
    std::vector<UINT8> data;
    std::vector<UINT32> window;  // dwords 2 and 3 after the write
  };
  // Bytes go in from the low end of a dword. Six bytes at 9 keep 0x44 and put A1 to A3 above it,
  // then A4 to A6 fill the next dword with a zero on top. Two bytes at 8 start aligned, so their
  // dword is padded and loses 0x1122.
  const Unaligned unaligned[] = {
      {"six bytes at 9", 9, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}, {0xA3A2A144, 0x00A6A5A4}},
      {"one byte at 9", 9, {0xA1}, {0x1122A144, 0x55667788}},
      {"two bytes at 8", 8, {0xA1, 0xA2}, {0x0000A2A1, 0x55667788}},
  };
  for (const Unaligned& c : unaligned) {
    SCOPED_TRACE(c.name);
    CardWrite(kWindow + 8, 0x11223344);
    CardWrite(kWindow + 12, 0x55667788);
    // Starts at 1 and not 0 to show that the write adds to the caller's sum instead of replacing
    // it. One byte 0xA1 gives 0xA2.
    UINT8 sum = 1;
    EXPECT_EQ(gorv_mng_host_if_write(&hw_, c.data.data(), static_cast<UINT16>(c.data.size()),
                                     c.offset, &sum),
              GORV_OK);
    EXPECT_EQ(sum, static_cast<UINT8>(std::accumulate(c.data.begin(), c.data.end(), 1)));
    EXPECT_EQ(Window(8), c.window[0]);
    EXPECT_EQ(Window(12), c.window[1]);
  }
}

TEST_F(GorvManageTest, TheDhcpInformationCommandCarriesAChecksumTheFirmwareAccepts) {
  Start(FirmwareCard(kT123));
  const UINT8 data[] = {0x01, 0x02, 0x03, 0x04};
  // The data goes to the window behind the 8-byte header, and its sum is carried into the header's
  // checksum.
  EXPECT_EQ(gorv_mng_write_dhcp_info(&hw_, data, 4), GORV_OK);
  // 0x40 + checksum + 4 + (1 + 2 + 3 + 4) is 0 modulo 256.
  EXPECT_EQ(Window(0), 0x40u | 0xB2u << 8);
  // The data length is in the upper half of the header's second dword.
  EXPECT_EQ(Window(4), 4u << 16);
  EXPECT_EQ(Window(8), 0x04030201u);
  EXPECT_EQ(Reg(GORV_HICR) & GORV_HICR_C, GORV_HICR_C) << "handed over, not waited for";
  Wait(kMillisecond);
  const auto taken = machine_.log().Select(hwxsim::OperationKind("host-command"));
  ASSERT_EQ(taken.size(), 1u);
  // The log entry has the command code as its address and the checksum's verdict as its value.
  EXPECT_EQ(taken[0].address, 0x40u);
  EXPECT_EQ(taken[0].value, 1u) << "the firmware found the sum right";

  // The header alone, its checksum byte holding the data's sum.
  gorv_host_mng_command_header header{0x40, 10, 0, 0, 4};
  EXPECT_EQ(gorv_mng_write_cmd_header(&hw_, &header), GORV_OK);
  EXPECT_EQ(header.checksum, 0xB2);

  // A previous command still pending for 10 ms stops the next one.
  firmware().SetFailure(TaviFirmware::Failure::kNeverFinishes);
  // Setting C by hand makes it look as if a command were in progress, and the failure chosen above
  // keeps the firmware from clearing it.
  CardWrite(GORV_HICR, GORV_HICR_C);
  MarkMessages();
  EXPECT_EQ(gorv_mng_write_dhcp_info(&hw_, data, 4), GORV_ERR_HOST_IF);
  EXPECT_THAT(Detail(), HasSubstr("Previous command timeout failed ."));
}

// The cookie's 16 bytes with its signature, status and checksum.
std::vector<UINT32> Cookie(UINT32 signature, UINT8 status, int checksum_error) {
  // The second dword has the status in its low byte and VLAN 5 in its upper half, which the test
  // reads back as vlan_id.
  std::vector<UINT32> dwords = {signature, status | 5u << 16, 0, 0};
  UINT8 bytes[16];
  std::memcpy(bytes, dwords.data(), 16);
  // The checksum is byte 15, the top of the last dword, and is worked out while that byte is zero.
  // A checksum_error of 1 makes the sum one too high and so the cookie invalid.
  dwords[3] |= UINT32{static_cast<UINT8>(gorv_calculate_checksum(bytes, 16) + checksum_error)}
               << 24;
  return dwords;
}

TEST_F(GorvManageTest, OnlyAWholeCookieTurnsTransmitFilteringOff) {
  constexpr UINT32 kZelk = 0x4B4C455A;
  struct Case {
    const char* name;
    std::vector<UINT32> cookie;
    bool filtering;
  };
  // Filtering goes off only if signature and checksum both hold and status bit 0 is clear; status
  // 2 shows that bit 1 has no say. The empty window sums to zero, so it is the signature that
  // fails there.
  const Case cases[] = {
      {"status 0", Cookie(kZelk, 0, 0), false},
      {"status 1", Cookie(kZelk, 1, 0), true},
      {"status 2", Cookie(kZelk, 2, 0), false},
      {"wrong checksum", Cookie(kZelk, 0, 1), true},
      {"wrong signature", Cookie(kZelk + 1, 0, 0), true},
      {"empty window", {0, 0, 0, 0}, true},
  };
  // Mode 3 instead of the default 2, because the generic mode check installed next has to pass
  // before the cookie is read.
  Start(FirmwareCard(kT123, 3));
  hw_.mac.ops.check_mng_mode = gorv_check_mng_mode_generic;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < 4; ++i) CardWrite(kCookie + 4 * i, c.cookie[i]);
    EXPECT_EQ(gorv_enable_tx_pkt_filtering(&hw_), c.filtering);
    EXPECT_EQ(hw_.mac.tx_pkt_filtering, c.filtering);
    // The cookie is copied to hw_ even when it is rejected: the wrong-signature row finds its bad
    // signature here.
    EXPECT_EQ(hw_.mng_cookie.signature, c.cookie[0]);
    EXPECT_EQ(hw_.mng_cookie.vlan_id, c.cookie[1] >> 16);
  }
  // Without the host-interface mode nothing is read: filtering is off.
  hw_.mac.ops.check_mng_mode = gorv_null_mng_mode;
  // Emptied first, since the last row's cookie would otherwise hide whether a new one was read.
  hw_.mng_cookie = {};
  EXPECT_FALSE(gorv_enable_tx_pkt_filtering(&hw_));
  EXPECT_FALSE(hw_.mac.tx_pkt_filtering);
  EXPECT_EQ(hw_.mng_cookie.signature, 0u);
}

// Manageability receive and present firmware are needed on every path. After that the decision
// rests on FWSM if has_fwsm is set, on NVM word 0x0F for T114 and T115, and on MANC for the
// others.
TEST_F(GorvManageTest, PassThroughFollowsFwsmTheNvmWordOrManc) {
  struct Case {
    const char* name;
    bool firmware;
    bool has_fwsm;
    gorv_mac_type type;
    UINT32 manc;
    UINT32 factps;
    // Bits 14:13 decide: 0x4000 is 10b and allows pass-through, 0x6000 is 11b and does not.
    UINT16 word_0f;
    bool pass_through;
  };
  constexpr UINT32 kReceive = GORV_MANC_RCV_TCO_EN;
  constexpr UINT32 kGated = GORV_FACTPS_MNGCG;
  // Clock gating overrules a mode that would pass, both with FWSM and with the NVM word. On the
  // MANC path the two low bits must be exactly 01b.
  const Case cases[] = {
      {"FWSM mode 2", true, true, gorv_T123, kReceive, 0, 0, true},
      {"FWSM, clock gated", true, true, gorv_T123, kReceive, kGated, 0, false},
      {"no manageability receive", true, true, gorv_T123, 0x1, 0, 0, false},
      {"no firmware", false, true, gorv_T123, kReceive, 0, 0, false},
      {"T114, word 0x0F 10b", true, false, gorv_T114, kReceive, 0, 0x4000, true},
      {"T114, word 0x0F 11b", true, false, gorv_T114, kReceive, 0, 0x6000, false},
      {"T115, word 0x0F 10b, gated", true, false, gorv_T115, kReceive, kGated, 0x4000, false},
      {"MANC 01b", true, false, gorv_T111, kReceive | 0x1, 0, 0, true},
      {"MANC 11b", true, false, gorv_T111, kReceive | 0x3, 0, 0, false},
      {"MANC 00b", true, false, gorv_T111, kReceive, kGated, 0, false},
  };
  Start(FirmwareCard(kT123));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hw_.mac.asf_firmware_present = c.firmware;
    hw_.mac.has_fwsm = c.has_fwsm;
    hw_.mac.type = c.type;
    CardWrite(GORV_MANC, c.manc);
    CardWrite(GORV_FACTPS, c.factps);
    UINT16 word = c.word_0f;
    // The word is written as a T123, which the card is, and the row's type has to be back before
    // the decision is asked for.
    hw_.mac.type = gorv_T123;
    ASSERT_EQ(gorv_write_nvm(&hw_, 0x0F, 1, &word), GORV_OK);
    hw_.mac.type = c.type;
    EXPECT_EQ(gorv_enable_mng_pass_thru(&hw_), c.pass_through);
  }
}

TEST_F(GorvManageTest, AFirmwareImageGoesIntoDeviceRamAKilobyteAtATime) {
  Start(FirmwareCard(kT127));
  // One kilobyte and one dword, the smallest size that needs a second block.
  std::vector<UINT8> image(1028);
  // The pattern repeats every 256 bytes, so byte 1024 is 3 again and the first dword of block 1
  // equals that of block 0.
  std::iota(image.begin(), image.end(), UINT8{3});
  EXPECT_EQ(gorv_load_firmware(&hw_, image.data(), 1028), GORV_OK);
  // HIBBA names block 0 before dword 0 and block 1 before dword 256, which
  // goes to window dword 0.
  std::vector<Write> loads;
  // Keeps the block address and window writes in their common order, and drops the control
  // register writes around them.
  for (const Write& write : Writes())
    if (write.offset == GORV_HIBBA || (write.offset >= kWindow && write.offset < kWindowEnd))
      loads.push_back(write);
  // 257 dwords of image and two block addresses.
  ASSERT_EQ(loads.size(), 259u);
  EXPECT_EQ(loads[0], (Write{GORV_HIBBA, 0x10000}));
  EXPECT_EQ(loads[1], (Write{kWindow, 0x06050403}));
  EXPECT_EQ(loads[257], (Write{GORV_HIBBA, 0x10400}));
  EXPECT_EQ(loads[258], (Write{kWindow, 0x06050403}));
  const auto loaded = machine_.log().Select(hwxsim::OperationKind("firmware-load"));
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].address, 1028u);
  // The digest covers the whole image, including the dwords not looked at one by one above.
  EXPECT_EQ(loaded[0].value, hwxsim::FrameDigest(image));
}

// The rows run from arguments refused at once to a firmware that takes the image but does not
// start. Each stage has its own status or message.
TEST_F(GorvManageTest, AFirmwareLoadThatIsRefusedOrNeverGetsGoingSaysWhy) {
  struct Case {
    const char* name;
    UINT32 length;
    TaviFirmware::Failure failure;
    bool reset_never_ends;
    GORV_STATUS status;
    const char* message;
  };
  constexpr auto kNone = TaviFirmware::Failure::kNone;
  // 65540 is a whole number of dwords, 4 bytes above 64 KB, so it is refused for its size alone.
  // The rows with length 4 use the smallest image that passes the length check.
  const Case cases[] = {
      {"no length", 0, kNone, false, GORV_ERR_BAD_ARGUMENT, "Buffer length failure."},
      {"not whole dwords", 6, kNone, false, GORV_ERR_BAD_ARGUMENT, "Buffer length failure."},
      {"above 64 KB", 65540, kNone, false, GORV_ERR_BAD_ARGUMENT, "Buffer length failure."},
      {"reset never done", 4, kNone, true, GORV_ERR_HOST_IF, "FW reset failed."},
      {"never ready", 4, TaviFirmware::Failure::kNeverAwaitsImage, false, GORV_ERR_HOST_IF,
       "FW reset failed."},
      {"never started", 4, TaviFirmware::Failure::kNeverFinishes, false, GORV_ERR_HOST_IF,
       "New FW did not start within timeout period."},
      {"interface disabled", 4, TaviFirmware::Failure::kDisabled, false, GORV_ERR_CONFIG,
       "GORV_HOST_EN bit disabled."},
  };
  Start(FirmwareCard(kT127));
  // As long as the longest row claims, although that row should be refused before the image is
  // read.
  std::vector<UINT8> image(65540);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    firmware().SetFailure(c.failure);
    firmware().NeverEndResets(c.reset_never_ends);
    MarkMessages();
    EXPECT_EQ(gorv_load_firmware(&hw_, image.data(), c.length), c.status);
    EXPECT_THAT(Detail(), HasSubstr(c.message));
    // Both faults are taken away and time is given before the next row, so that a load left
    // unfinished does not run into it.
    firmware().SetFailure(kNone);
    firmware().NeverEndResets(false);
    Wait(10 * kMillisecond);
  }

  // The multi-port parts load no firmware.
  hw_.mac.type = gorv_t125;
  MarkMessages();
  EXPECT_EQ(gorv_load_firmware(&hw_, image.data(), 4), GORV_ERR_CONFIG);
  EXPECT_THAT(Detail(), HasSubstr("Hardware doesn't support loading FW by the driver"));
}

TEST_F(GorvManageTest, TheFlexibleWindowWaitsWhileItIsBusy) {
  Start(FirmwareCard(kT123));
  const UINT8 bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55};
  // Offset 0x13 is the last byte of its dword, so 0x11 goes to the top of the dword at 0x10 and
  // the other four fill the next one. Reading back from the same offset has to undo this.
  EXPECT_EQ(gorv_flex_write(&hw_, 0x13, bytes, 5), GORV_OK);
  EXPECT_EQ(Reg(GORV_HOST_IF + 0x10), 0x11000000u);
  EXPECT_EQ(Reg(GORV_HOST_IF + 0x14), 0x55443322u);
  UINT8 read[5] = {};
  EXPECT_EQ(gorv_flex_read(&hw_, 0x13, read, 5), GORV_OK);
  EXPECT_EQ(std::vector<UINT8>(read, read + 5), std::vector<UINT8>(bytes, bytes + 5));

  // Busy for 12 ms, then for good: the write waits out the first and gives
  // up on the second after 10 tests 5 ms apart.
  const UINT32 manc = Reg(GORV_MANC);
  firmware().SetFlexBusy(true);
  // The driver's own waiting moves the simulated clock on, which lets this run in the middle of
  // the write below.
  machine_.clock().ScheduleAfter(12 * kMillisecond, [&] { firmware().SetFlexBusy(false); });
  uint64_t start = Now();
  EXPECT_EQ(gorv_flex_write(&hw_, 0, bytes, 1), GORV_OK);
  EXPECT_GE(Now() - start, 12 * kMillisecond);
  firmware().SetFlexBusy(true);
  start = Now();
  EXPECT_EQ(gorv_flex_read(&hw_, 0, read, 1), GORV_ERR_HOST_IF);
  // Ten tests have nine gaps of 5 ms between them, hence 45 ms at least; the upper bound leaves
  // room for a wait after the last one.
  EXPECT_GE(Now() - start, 45 * kMillisecond);
  EXPECT_LE(Now() - start, 55 * kMillisecond);
  firmware().SetFlexBusy(false);

  struct Case {
    const char* name;
    UINT32 offset;
    UINT32 length;
    UINT32 manc;
    bool firmware;
    bool arc;
    // Write and read have their own columns because they disagree: without firmware they fail with
    // different codes, and without the ARC subsystem the write succeeds while the read fails.
    GORV_STATUS write;
    GORV_STATUS read;
  };
  // 2040 + 9 is 2049, one byte past a window of 2,048.
  const Case refusals[] = {
      {"past the window", 2040, 9, manc, true, true, GORV_ERR_PARAM, GORV_ERR_PARAM},
      {"nothing", 0, 0, manc, true, true, GORV_ERR_PARAM, GORV_ERR_PARAM},
      {"access not allowed", 0, 1, manc & ~GORV_MANC_SMBUS_EN, true, true, GORV_ERR_HOST_IF,
       GORV_ERR_HOST_IF},
      {"no firmware", 0, 1, manc, false, true, GORV_ERR_MAC, GORV_ERR_HOST_IF},
      {"no ARC subsystem", 0, 1, manc, true, false, GORV_OK, GORV_ERR_HOST_IF},
  };
  std::vector<UINT8> buffer(16);
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.name);
    CardWrite(GORV_MANC, c.manc);
    hw_.mac.asf_firmware_present = c.firmware;
    hw_.mac.arc_subsystem_valid = c.arc;
    EXPECT_EQ(gorv_flex_write(&hw_, c.offset, buffer.data(), c.length), c.write);
    EXPECT_EQ(gorv_flex_read(&hw_, c.offset, buffer.data(), c.length), c.read);
  }
}

}  // namespace gorv_server_manage_test
