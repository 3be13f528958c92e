// The simulated 1G cards' firmware: FWSM and MANC as the "firmware" setting
// makes them, host-interface commands from the command table with and
// without status, the DHCP cookie, a firmware reset and load through HIBBA,
// receive addresses the firmware locks; the "host_interface" and
// "firmware_reset_never" knobs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "hwxsim/frames.h"
#include "hwxsim/machine.h"
#include "hwxsim/tavi.h"
#include "tavifilecard.h"

namespace tavi_firmware_test {

using ::testing::HasSubstr;

// Drives the simulated card through register reads and writes and moves its clock by hand, so a
// state in flight can be checked before the next Advance. FirmwareCard::Send puts the bytes
// Command built into the window and hands them over, and the returned HICR shows whether the
// firmware finished and gave a status. The resets go through HICR bits 6 and 7, and what follows
// is read back from FWSM and the reset status. Where registers do not tell enough, the tests look
// into the machine's operation log or the EEPROM model. The knob tests repeat these sequences with
// one fault set, often held for a fixed simulated time.
constexpr uint64_t kResetStatus = 0x1500;
constexpr uint64_t kFwsm = 0x5B54;
constexpr uint64_t kManc = 0x5820;
constexpr uint64_t kSelfTest = 0x5B6C;
constexpr uint64_t kWindow = 0x8800;
constexpr uint64_t kHicr = 0x8F00;
constexpr uint64_t kClock = 0x8F14;
constexpr uint64_t kHibba = 0x8F40;
constexpr uint32_t kEnabled = 0x1;
constexpr uint32_t kCommand = 0x2;
constexpr uint32_t kStatusValid = 0x4;
constexpr uint32_t kResetComplete = 1u << 18;
constexpr uint64_t kMillisecond = 1000000;

// The card, and a command into the window handed over with HICR bit 1: the
// HICR the firmware leaves a millisecond later.
struct FirmwareCard : tavi_file_card::TaviFileCard {
  using TaviFileCard::TaviFileCard;

  // Packs the bytes into little-endian dwords, sets the command bit through the given port and
  // lets one millisecond pass. A caller that expects a slower answer must advance the clock
  // further and read HICR again.
  uint32_t Send(const std::vector<uint8_t>& bytes, uint8_t port = 0) {
    for (size_t index = 0; index < bytes.size(); index += 4) {
      uint32_t dword = 0;
      // The second bound stops at the end of the vector, so a last group of one to three bytes
      // leaves the upper bytes of its dword zero: with 5 bytes, the second dword holds byte 4 in
      // its low 8 bits.
      for (size_t byte = 0; byte < 4 && index + byte < bytes.size(); ++byte)
        dword |= uint32_t{bytes[index + byte]} << (8 * byte);
      Write(kWindow + index, dword, port);
    }
    // Set only after the whole command is in the window, and by read-modify-write so that the
    // enable bit and, on a t126, bit 9 stay as they were.
    Write(kHicr, Read(kHicr, port) | kCommand, port);
    // Checked before the clock moves. It also requires that a status left by an earlier command is
    // gone as soon as the next one is handed over.
    EXPECT_EQ(Read(kHicr, port) & (kCommand | kStatusValid), kCommand) << "in flight";
    Advance(kMillisecond);
    return Read(kHicr, port);
  }

  std::vector<hwxsim::Operation> Logged(const char* kind) {
    return machine->log().Select(hwxsim::OperationKind::Named(kind), "lan");
  }
};

// A command with the 4-byte header: code, data length, options, checksum.
std::vector<uint8_t> Command(uint8_t code, std::vector<uint8_t> data = {}) {
  std::vector<uint8_t> bytes(4 + data.size());
  bytes[0] = code;
  // The length has one byte, so data must stay within 255 bytes for it to match what was copied.
  bytes[1] = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), bytes.begin() + 4);
  uint8_t sum = 0;
  for (const uint8_t byte : bytes) sum = static_cast<uint8_t>(sum + byte);
  // Byte 3 is still zero while the sum is taken, so its negative makes all bytes add up to 0
  // modulo 256. For code 0x2F without data that is 0xD1, as 0x2F + 0xD1 = 0x100.
  bytes[3] = static_cast<uint8_t>(-sum);
  return bytes;
}

TEST(TaviFirmware, TheSettingMakesFwsmMancAndTheHostInterface) {
  struct Case {
    const char* settings;
    uint32_t fwsm, manc, hicr;
  };
  // FWSM is built from bit 15, the mode shifted left by one (mode 3 gives 6) and the address lock
  // from bit 7 up. Lock 3 on the 0x1C40 thus reads 0x8000 + 0x180 + 0x40 + 4 = 0x81C4. Bit 6 is
  // gone when the PHY reset is blocked.
  const Case cases[] = {
      {R"({"device": "0x1B20"})", 0, 0, 0},
      {R"({"device": "0x1B20", "firmware": true})", 0x8004, 0x20001, kEnabled},
      {R"({"device": "0x1B20", "firmware": {"mode": 3, "manc": "0x28000"}})", 0x8006, 0x28000,
       kEnabled},
      {R"({"device": "0x1C00"})", 0x40, 0, 0},
      {R"({"device": "0x1C00", "firmware": {"phy_reset_blocked": true}})", 0x8004, 0x20001, 0},
      {R"({"device": "0x1C40", "firmware": {"address_lock": 3}})", 0x81C4, 0x20001, 0},
      {R"({"device": "0x1B50", "firmware": true})", 0x8004, 0x20001, 0x201},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.settings);
    FirmwareCard tavi(test.settings);
    // Reading through the last function checks that the firmware registers look the same from a
    // port other than the first, on cards that have more than one.
    const uint8_t last = static_cast<uint8_t>(tavi.card.functions().size() - 1);
    EXPECT_EQ(tavi.Read(kFwsm, last), test.fwsm);
    tavi.Write(kFwsm, 0xFFFFFFFF);
    EXPECT_EQ(tavi.Read(kFwsm), test.fwsm) << "read-only";
    EXPECT_EQ(tavi.Read(kManc, last), test.manc);
    EXPECT_EQ(tavi.Read(kHicr, last), test.hicr);
    // Follows the host interface and not the firmware: the 0x1C00 with firmware has HICR 0 and
    // shows no completed reset.
    EXPECT_EQ(tavi.Read(kResetStatus), test.hicr != 0 ? kResetComplete : 0u);
  }
}

TEST(TaviFirmware, CommandsFromTheTableFinishWithStatus) {
  FirmwareCard tavi(R"({"device": "0x1B20", "firmware": true})");
  std::vector<uint8_t> noOp = Command(0x00);
  // The zeros appended after the header leave the checksum valid, so the firmware has to accept a
  // command padded to 64 dwords.
  noOp.resize(256);
  EXPECT_EQ(tavi.Send(noOp, 2), kEnabled | kStatusValid);

  // Here the checksum is byte 1 and the data length byte 6. The bytes add up to 0x4E, so byte 1
  // becomes 0xB2; read as a 4-byte header, that would be a data length of 178.
  std::vector<uint8_t> dhcp = {0x40, 0, 0, 0, 0, 0, 4, 0, 1, 2, 3, 4};
  uint8_t sum = 0;
  for (const uint8_t byte : dhcp) sum = static_cast<uint8_t>(sum + byte);
  dhcp[1] = static_cast<uint8_t>(-sum);
  EXPECT_EQ(tavi.Send(dhcp), kEnabled | kStatusValid) << "the 8-byte header's length";

  // The right checksum of an all-zero command is 0, so 5 leaves a sum of 5.
  std::vector<uint8_t> badSum = Command(0x00);
  badSum[3] = 5;
  EXPECT_EQ(tavi.Send(badSum), kEnabled) << "finished, no status";
  EXPECT_EQ(tavi.Send(Command(0x77)), kEnabled) << "an unknown command";

  const std::vector<hwxsim::Operation> logged = tavi.Logged("host-command");
  // An assertion, because the lines below index the log. Entries stand in the order sent: padded
  // command, DHCP command, bad checksum, unknown code. The refused ones are logged too, with the
  // code as address.
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[0].function, 2);
  EXPECT_EQ(logged[1].address, 0x40u);
  EXPECT_FALSE(logged[1].failed);
  EXPECT_TRUE(logged[2].failed);
  EXPECT_EQ(logged[3].address, 0x77u);
}

TEST(TaviFirmware, ClockOffStopsTheClockAndTheSelfTestAnswers) {
  FirmwareCard tavi(R"({"device": "0x1A1C", "firmware": {"mode": 3}})");  // a T114
  const uint32_t before = tavi.Read(kClock);
  tavi.Advance(1000 * kMillisecond);
  EXPECT_GT(tavi.Read(kClock), before);
  EXPECT_EQ(Command(0x2F)[3], 0xD1);
  EXPECT_EQ(tavi.Send(Command(0x2F)), kEnabled | kStatusValid);
  // Send has already let a millisecond pass, so the command is finished and this value must hold
  // for the next second.
  const uint32_t stopped = tavi.Read(kClock);
  tavi.Advance(1000 * kMillisecond);
  EXPECT_EQ(tavi.Read(kClock), stopped);

  // The upper half is a marker: the firmware's answer replaces the low 16 bits with 0x0119 and
  // must leave 0xABCD alone. The command itself finishes within Send, well before the result
  // appears.
  tavi.Write(kSelfTest, 0xABCD0000);
  EXPECT_EQ(tavi.Send(Command(0x42)), kEnabled | kStatusValid);
  EXPECT_EQ(tavi.Read(kSelfTest), 0xABCD0000u) << "the result comes later";
  tavi.Advance(100 * kMillisecond);
  EXPECT_EQ(tavi.Read(kSelfTest), 0xABCD0119u);
}

TEST(TaviFirmware, TheDhcpCookieEndsTheWindow) {
  FirmwareCard tavi(
      R"({"device": "0x1A18", "firmware": {"cookie": {"filter": false, "vlan": 5}}})");
  // The 16 bytes lie directly below HICR at 0x8F00.
  const uint32_t cookie[4] = {tavi.Read(0x8EF0), tavi.Read(0x8EF4), tavi.Read(0x8EF8),
                              tavi.Read(0x8EFC)};
  // Read as little-endian bytes 5A 45 4C 4B, which are the letters in order.
  EXPECT_EQ(cookie[0], 0x4B4C455Au) << "ZELK";
  EXPECT_EQ(cookie[1], 0x00050000u) << "status 0, VLAN 5";
  uint8_t sum = 0;
  for (const uint32_t dword : cookie)
    for (unsigned byte = 0; byte < 4; ++byte)
      sum = static_cast<uint8_t>(sum + (dword >> (8 * byte)));
  // The checksum byte inside the cookie brings all 16 bytes to 0 modulo 256, as with the commands.
  EXPECT_EQ(sum, 0);
  tavi.Write(0x0000, 1u << 26);  // a port reset clears the registers
  tavi.Advance(100 * kMillisecond);
  EXPECT_EQ(tavi.Read(0x8EF0), 0x4B4C455Au) << "the firmware keeps its cookie";
}

TEST(TaviFirmware, AResetThenALoadThroughHibba) {
  FirmwareCard tavi(R"({"device": "0x1B50", "firmware": true})");  // a t126
  tavi.Read(kResetStatus);
  // Bit 6 goes first and alone, then bits 6 and 7 together. The second write starts the reset,
  // which shows at once, before the clock moves.
  tavi.Write(kHicr, tavi.Read(kHicr) | 0x40);
  tavi.Write(kHicr, tavi.Read(kHicr) | 0xC0);
  EXPECT_EQ(tavi.Read(kResetStatus), 0u);
  EXPECT_EQ(tavi.Read(kFwsm) & 0x8000, 0u) << "in reset";
  tavi.Advance(kMillisecond);
  EXPECT_EQ(tavi.Read(kResetStatus), kResetComplete);
  EXPECT_EQ(tavi.Read(kFwsm), 0x8008u) << "valid, waiting for an image";

  // 1028 bytes are 257 dwords, one more than a 256-dword page, so the load has to move the base
  // once. The size must be a multiple of 4, or the loop below would drop the tail.
  std::vector<uint8_t> image(1028);
  for (size_t index = 0; index < image.size(); ++index)
    image[index] = static_cast<uint8_t>(index * 7);
  for (size_t dword = 0; dword < image.size() / 4; ++dword) {
    // The base must be set before the first dword of each page: dword 0 writes 0x10000, dword 256
    // writes 0x10400 and then starts again at window offset 0.
    if (dword % 256 == 0)
      tavi.Write(kHibba, static_cast<uint32_t>(0x10000 + 0x400 * (dword / 256)));
    uint32_t value = 0;
    for (unsigned byte = 0; byte < 4; ++byte)
      value |= uint32_t{image[4 * dword + byte]} << (8 * byte);
    tavi.Write(kWindow + 4 * (dword % 256), value);
  }
  // The same bit that hands over a command hands over the image here, since the firmware is
  // waiting for one.
  tavi.Write(kHicr, tavi.Read(kHicr) | kCommand);
  tavi.Advance(kMillisecond);
  EXPECT_EQ(tavi.Read(kHicr) & kCommand, 0u) << "the new firmware started";
  EXPECT_EQ(tavi.Read(kFwsm), 0x8004u);
  const std::vector<hwxsim::Operation> loads = tavi.Logged("firmware-load");
  ASSERT_EQ(loads.size(), 1u);
  // For a load the log keeps the image's length as address and its digest as value, so a wrong
  // byte order or a misplaced page would show.
  EXPECT_EQ(loads[0].address, 1028u);
  EXPECT_EQ(loads[0].value, hwxsim::FrameDigest(image));
  EXPECT_EQ(tavi.Send(Command(0x00)), 0x201 | kStatusValid);
}

// Bit 6 alone stops the firmware without a reset, and bit 7 without bit 6 then resets it. Unlike
// the t126, which waits for an image after its reset, the T121 returns to its running mode 0x8004.
// Reads through port 1 check that both ports see the same state.
TEST(TaviFirmware, AResetOfARunningFirmwareBringsItBack) {
  FirmwareCard tavi(R"({"device": "0x1B00", "firmware": true})");  // a T121
  tavi.Write(kHicr, 0x40);
  tavi.Advance(2 * kMillisecond);
  EXPECT_EQ(tavi.Read(kFwsm), 0u) << "stopped";
  EXPECT_EQ(tavi.Read(kHicr, 1) & kEnabled, 0u);
  EXPECT_EQ(tavi.Read(kResetStatus), kResetComplete) << "but not in reset";
  tavi.Write(kHicr, 0x80);
  EXPECT_EQ(tavi.Read(kResetStatus), 0u);
  tavi.Advance(2 * kMillisecond);
  EXPECT_EQ(tavi.Read(kFwsm, 1), 0x8004u);
  EXPECT_EQ(tavi.Send(Command(0x00), 1), kEnabled | kStatusValid);

  tavi.Write(kHicr, 0x40);
  // The clock does not move between the stop and the power cycle or before the reads, so the
  // firmware must be back at once and the pending stop forgotten.
  tavi.card.SetPowered(false);
  tavi.card.SetPowered(true);
  EXPECT_EQ(tavi.Read(kFwsm), 0x8004u) << "a power cycle starts it afresh";
  EXPECT_EQ(tavi.Read(kHicr, 1), kEnabled);
}

// The T111's NVM with word 0x3F 0x1234, word 0xF8 the given pointer and,
// when asked, the patch the firmware recognises in words 512-579.
std::string PatchSettings(const char* pointer, bool patch) {
  // The pointer is pasted in unquoted and has to be a valid JSON number. 4660 is 0x1234, the value
  // the tests look for in word 0x12.
  std::string settings = R"({"device": "0x1A00", "firmware": true, "nvm": [)";
  settings += R"({"offset": "0x3F", "words": [4660]}, {"offset": "0xF8", "words": [)";
  settings += pointer;
  settings += "]}";
  if (patch) {
    settings += R"(, {"offset": 512, "words": [)";
    for (unsigned i = 0; i < 68; ++i) {
      // Separators go before every word but the first, since JSON allows no trailing comma.
      if (i != 0) settings += ", ";
      settings += std::to_string(0x5A00 + i);
    }
    settings += "]}";
  }
  settings += "]}";
  return settings;
}

// The T111's locked size word: the host asks with SWSM bit 2 and a reset,
// and waits for FWSM bit 0 to clear. The firmware writes word 0x3F's value
// into word 0x12 only when word 0xF8 points at the patch and the patch is in
// place; the knobs keep bit 0 set for good or skip the write.
TEST(TaviFirmware, ThePatchWritesTheSizeWord) {
  struct Case {
    const char* name;
    const char* pointer;
    bool patch;
    bool portHoldsLines;
    const char* fault;
    bool cleared;  // FWSM bit 0 after 20 ms
    uint16_t sizeWord;
  };
  // 0xFFFF means word 0x12 was not written. The row that waits for the lines is the one where bit
  // 0 is still set after 20 ms and yet the word arrives, once the port lets go.
  const Case cases[] = {
      {"runs", "512", true, false, "", true, 0x1234},
      {"waits for the lines", "512", true, true, "", false, 0x1234},
      {"no pointer", "0", true, false, "", true, 0xFFFF},
      {"no patch words", "512", false, false, "", true, 0xFFFF},
      {"bit never clears", "512", true, false,
       R"({"fault": "size_word_patch", "failure": "never_clears"})", false, 0xFFFF},
      {"not run", "512", true, false, R"({"fault": "size_word_patch", "failure": "not_run"})",
       true, 0xFFFF},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FirmwareCard tavi(PatchSettings(test.pointer, test.patch), test.fault);
    if (test.portHoldsLines) {
      // Port 1 requests the EEPROM lines with bit 6, and bit 7 shows the grant. Without the grant
      // the firmware would not have to wait and the row would prove nothing.
      tavi.Write(0x0010, 0x40, 1);
      ASSERT_NE(tavi.Read(0x0010, 1) & 0x80, 0u);
    }
    tavi.Write(0x5B50, tavi.Read(0x5B50) | 0x4);
    tavi.Write(kHicr, 0xC0);
    // Half a millisecond is early enough to catch bit 0 set, even in the rows where the firmware
    // clears it later.
    tavi.Advance(kMillisecond / 2);
    EXPECT_EQ(tavi.Read(kFwsm) & 1, 1u) << "the firmware holds its semaphore";
    tavi.Advance(20 * kMillisecond);
    EXPECT_EQ(tavi.Read(kFwsm) & 1, test.cleared ? 0u : 1u);
    if (test.portHoldsLines) {
      tavi.Write(0x0010, 0, 1);
      tavi.Advance(20 * kMillisecond);
      EXPECT_EQ(tavi.Read(kFwsm), 0x8004u) << "done once the port let go";
    }
    // Two more seconds give a late write time to appear, so 0xFFFF means the word stays unwritten
    // and not merely that it is slow.
    tavi.Advance(2000 * kMillisecond);
    // Looks at the EEPROM model directly, so the result does not depend on who holds the lines or
    // on a read through the registers.
    EXPECT_EQ(tavi.model.spiEeprom()->Word(0x12), test.sizeWord);
  }
  EXPECT_NE(tavi_file_card::Refusal(R"({"device": "0x1B00", "firmware": true})",
                                    R"({"fault": "size_word_patch", "failure": "not_run"})"),
            "accepted")
      << "a T121's firmware has no patch";
  // This card does have the patch, so what is refused here is the unknown failure name.
  EXPECT_NE(tavi_file_card::Refusal(PatchSettings("512", true),
                                    R"({"fault": "size_word_patch", "failure": "late"})"),
            "accepted");
}

TEST(TaviFirmware, TheFirmwareLocksReceiveAddresses) {
  struct Case {
    const char* device;
    unsigned lock;
    uint64_t base;
    unsigned entries;
  };
  const Case cases[] = {{"0x1C40", 3, 0x5400, 12},
                        {"0x1C50", 1, 0x5400, 12},
                        {"0x1C50", 0, 0x5400, 12},
                        {"0x1C38", 2, 0x5430, 5}};
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.device) + " lock " + std::to_string(test.lock));
    FirmwareCard tavi(std::string(R"({"device": ")") + test.device +
                      R"(", "firmware": {"address_lock": )" + std::to_string(test.lock) + "}}");
    // Entry 0 is left out; the lock is checked on the further entries only.
    for (unsigned entry = 1; entry < test.entries; ++entry) {
      // Lock 0 owns none, lock 1 owns every entry tried, and a higher lock owns those above its
      // number. With lock 3 and 12 entries, 1 to 3 take the write and 4 to 11 read back zero.
      const bool owned = test.lock == 1 || (test.lock > 1 && entry > test.lock);
      // An entry is 8 bytes, low dword first: entry 3 from base 0x5400 is at 0x5418 and 0x541C.
      // Both halves of a locked entry must ignore the write.
      tavi.Write(test.base + 8 * entry, 0x00C0FFEE);
      tavi.Write(test.base + 8 * entry + 4, 0x80001234);
      EXPECT_EQ(tavi.Read(test.base + 8 * entry), owned ? 0u : 0x00C0FFEEu) << entry;
      EXPECT_EQ(tavi.Read(test.base + 8 * entry + 4), owned ? 0u : 0x80001234u) << entry;
    }
  }
}

TEST(TaviFirmware, TheChipsetFilterBlockReachesTheFilterRegisters) {
  FirmwareCard tavi(R"({"device": "0x1C20"})");  // a jsh6
  // Reaches a filter register indirectly. Address and data have to be in place before the code is
  // written, because that write runs the command: code 3 stores the data, code 1 fetches into
  // 0x5B68. Bit 2 is added when it is done, so 3 reads back as 7.
  const auto command = [&](uint32_t address, uint32_t code, uint32_t data = 0) {
    tavi.Write(0x5B64, address);
    tavi.Write(0x5B6C, data);
    tavi.Write(0x5B60, code);
    EXPECT_EQ(tavi.Read(0x5B60), code | 0x4) << "done";
    return tavi.Read(0x5B68);
  };
  command(0x5500, 3, 3);
  command(0x5504, 3, 0xC0A80065);
  EXPECT_EQ(command(0x5500, 1), 3u);
  EXPECT_EQ(command(0x5504, 1), 0xC0A80065u);
  EXPECT_EQ(command(0x5508, 1), 0u);
  // 3 was stored at this address through the block, so a plain read of 0 shows that the two paths
  // are separate.
  EXPECT_EQ(tavi.Read(0x5500), 0u) << "not a plain register";
}

TEST(TaviFirmwareKnob, HostInterfaceFailures) {
  const std::string settings = R"({"device": "0x1B20", "firmware": true})";
  FirmwareCard disabled(settings, R"({"fault": "host_interface", "failure": "disabled",
                                      "hold_nanoseconds": 5000000})");
  EXPECT_EQ(disabled.Read(kHicr) & kEnabled, 0u);
  disabled.Advance(5 * kMillisecond);
  EXPECT_EQ(disabled.Send(Command(0x00)), kEnabled | kStatusValid) << "enabled again";

  FirmwareCard neverFinishes(settings,
                             R"({"fault": "host_interface", "failure": "never_finishes",
                                 "hold_nanoseconds": 1000000000})");
  EXPECT_EQ(neverFinishes.Send(Command(0x00)), kEnabled | kCommand);
  // Send used 1 ms, so this reaches 999 ms of the 1000 ms hold. The next step goes to 1001 ms,
  // where the same command finishes without being sent again.
  neverFinishes.Advance(998 * kMillisecond);
  EXPECT_EQ(neverFinishes.Read(kHicr), kEnabled | kCommand);
  neverFinishes.Advance(2 * kMillisecond);
  EXPECT_EQ(neverFinishes.Read(kHicr), kEnabled | kStatusValid) << "taken once let go";

  FirmwareCard noStatus(settings, R"({"fault": "host_interface", "failure": "no_status"})");
  // The command bit clears but no status comes, the same picture as a bad checksum gives.
  EXPECT_EQ(noStatus.Send(Command(0x00)), kEnabled);
}

TEST(TaviFirmwareKnob, AFirmwareResetThatNeverEnds) {
  FirmwareCard tavi(R"({"device": "0x1B5C", "firmware": true})",  // a t127
                    R"({"fault": "firmware_reset_never", "hold_nanoseconds": 3000000000})");
  tavi.Write(kHicr, 0x40);
  tavi.Write(kHicr, 0xC0);
  tavi.Advance(1000 * kMillisecond);
  EXPECT_EQ(tavi.Read(kResetStatus), 0u);
  EXPECT_EQ(tavi.Read(kFwsm), 0u);
  // Together with the first second this is exactly the 3 s hold. The reset then ends as usual for
  // a t127, with the firmware waiting for an image.
  tavi.Advance(2000 * kMillisecond);
  EXPECT_EQ(tavi.Read(kResetStatus), kResetComplete) << "the knob let go";
  EXPECT_EQ(tavi.Read(kFwsm), 0x8008u);
}

// A t127 whose reset firmware never waits for an image, or never starts
// the image handed over; MANC bit 30 held by the flexible-window knob.
TEST(TaviFirmwareKnob, ImageLoadsThatStallAndABusyFlexibleWindow) {
  const std::string t127 = R"({"device": "0x1B5C", "firmware": true})";
  FirmwareCard neverAwaits(t127, R"({"fault": "host_interface",
                                     "failure": "never_awaits_image"})");
  neverAwaits.Write(kHicr, 0x40);
  neverAwaits.Write(kHicr, 0xC0);
  neverAwaits.Advance(10 * kMillisecond);
  EXPECT_EQ(neverAwaits.Read(kResetStatus), kResetComplete);
  // The reset itself completes; only FWSM tells that the firmware did not come up to take an
  // image.
  EXPECT_EQ(neverAwaits.Read(kFwsm), 0u) << "no image awaited";

  FirmwareCard neverStarts(t127, R"({"fault": "host_interface", "failure": "never_finishes",
                                     "hold_nanoseconds": 50000000})");
  neverStarts.Write(kHicr, 0x40);
  neverStarts.Write(kHicr, 0xC0);
  neverStarts.Advance(10 * kMillisecond);
  EXPECT_EQ(neverStarts.Read(kFwsm), 0x8008u);
  neverStarts.Write(kHibba, 0x10000);
  neverStarts.Write(kWindow, 0x12345678);
  neverStarts.Write(kHicr, neverStarts.Read(kHicr) | kCommand);
  // Brings the time to 40 ms, inside the 50 ms hold; the next step reaches 70 ms, past it.
  neverStarts.Advance(30 * kMillisecond);
  EXPECT_NE(neverStarts.Read(kHicr) & kCommand, 0u) << "the image not started";
  neverStarts.Advance(30 * kMillisecond);
  EXPECT_EQ(neverStarts.Read(kHicr) & kCommand, 0u) << "started once let go";
  EXPECT_EQ(neverStarts.Logged("firmware-load").size(), 1u);

  FirmwareCard busy(R"({"device": "0x1B20", "firmware": true})",
                    R"({"fault": "flexible_window_busy", "hold_nanoseconds": 1000000})");
  // 0x20001 with bit 30 added. The write below leaves that bit out, and it must still read as set
  // until the hold ends.
  EXPECT_EQ(busy.Read(kManc), 0x40020001u);
  busy.Write(kManc, 0x20001);
  EXPECT_EQ(busy.Read(kManc), 0x40020001u) << "software cannot clear it";
  busy.Advance(kMillisecond);
  EXPECT_EQ(busy.Read(kManc), 0x20001u);
}

TEST(TaviFirmwareKnob, BadFirmwareSettingsAndKnobsAreRefused) {
  // Faults default to none, so the last three checks can only be refused for their settings.
  const auto refusal = [](const std::string& settings, const std::string& faults = "") {
    return tavi_file_card::Refusal(settings, faults);
  };
  EXPECT_THAT(refusal(R"({"device": "0x1B20"})", R"({"fault": "firmware_reset_never"})"),
              HasSubstr("the card has no firmware"));
  // This card has firmware but its HICR reads 0, so having firmware is not enough for the host
  // interface knob.
  EXPECT_THAT(refusal(R"({"device": "0x1C00", "firmware": true})",
                      R"({"fault": "host_interface", "failure": "disabled"})"),
              HasSubstr("the card has no host interface"));
  EXPECT_THAT(refusal(R"({"device": "0x1B20", "firmware": true})",
                      R"({"fault": "host_interface", "failure": "slow"})"),
              HasSubstr("\"slow\" is not a host interface failure"));
  EXPECT_THAT(refusal(R"({"device": "0x1B20", "firmware": {"address_lock": 2}})"),
              HasSubstr("a T123's firmware locks no receive addresses"));
  EXPECT_THAT(refusal(R"({"device": "0x1B20", "firmware": {"mode": 8}})"),
              HasSubstr("out of range"));
  EXPECT_THAT(refusal(R"({"device": "0x1B20", "firmware": {"version": 1}})"),
              HasSubstr("unknown key \"version\""));
}

}  // namespace tavi_firmware_test
