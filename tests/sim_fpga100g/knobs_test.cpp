// An "fpga-100g" card from a machine file: its settings and faults show their
// effects, and settings no card can have are refused naming the entry.
#include <gtest/gtest.h>

#include <functional>

#include "fpga100gtest.h"

namespace fpga100g_knobs {

using adminrings::Command;
using adminrings::kMillisecond;
using adminrings::Rings;
using fpga100gtest::Fpga100gFileCard;
using fpga100gtest::Refusal;
using hwxsim::AdminDescriptor;
using namespace hwxsim::fpga100g;

// Loads cards from machine-file text and checks that settings and faults change what the registers
// and the admin queue show, or that the load is refused with an exact message. The fault and
// refusal tests are tables: a row gives the text and either a check to run on a freshly loaded
// card or the expected message. Timed faults depend on the simulated clock, so those checks start
// the rings first and then advance to the fault's moment.
TEST(Fpga100gKnobs, SettingsShowTheirEffect) {
  Fpga100gFileCard nic(R"({"functions": [{"pf": 2}, {"pf": 5}],
                           "firmware": {"version": "3.14", "api": "1.2"}})");
  ASSERT_EQ(nic.card.functions().size(), 2u);
  EXPECT_EQ(nic.Read(kPfNumber, 1), 5u);
  const std::optional<AdminDescriptor> version = nic.Rings(1).Send(Command(0x0001));
  ASSERT_TRUE(version);
  // The dword is little-endian with the major number in byte 9 and the minor in byte 10: 3.14
  // gives 0x03 and 0x0E, hence 0x000E0300.
  EXPECT_EQ(version->Param(8), 0x000E0300u);
  EXPECT_EQ(version->Param(12), 0x00020100u);
  // The flash: its size bounds the controller, the modes show in their
  // registers.
  Fpga100gFileCard flash(R"({"flash": {"size": 65536}, "debug_mode": true, "flash_window": true})");
  EXPECT_EQ(flash.Read(kDebugMode) & 1, 1u);
  EXPECT_EQ(flash.Read(kFlashWindowControl) & kFlashWindowOn, kFlashWindowOn);
  // The flash holds 0x10000 bytes, so the first address lies inside it and the second is the first
  // one past its end.
  for (const uint32_t address : {0xF000u, 0x10000u}) {
    flash.Write(kSpiCommand, kSpiRead);
    flash.Write(kSpiAddress, address);
    flash.Write(kSpiCount, 4);
    // Written last, because this write starts the operation with the command, address and count
    // already set.
    flash.Write(kSpiControl, 0x80000103);
    EXPECT_EQ(flash.Read(kSpiStatus), address < 0x10000 ? 0u : kSpiError) << address;
  }
}

TEST(Fpga100gKnobs, EveryFaultShowsItsEffect) {
  const struct {
    const char* faults;
    // A std::function lets lambdas of different types share one array.
    std::function<void(Fpga100gFileCard&)> check;
  } cases[] = {
      {R"({"fault": "firmware_dead", "at_nanoseconds": 1000})",
       [](Fpga100gFileCard& nic) {
         // The rings start while the firmware still answers, so the missing answer below comes
         // from its death at 1,000 ns and not from a queue that never started.
         Rings& rings = nic.Rings();
         nic.Advance(1000);
         EXPECT_FALSE(rings.Send(Command(0x0001), {}, 10 * kMillisecond));
       }},
      {R"({"fault": "aq_never_complete", "opcode": 1, "count": 1})",
       [](Fpga100gFileCard& nic) {
         Rings& rings = nic.Rings();
         EXPECT_FALSE(rings.Send(Command(0x0001), {}, 10 * kMillisecond));
         // The fault's count of 1 was used up by the first command, so after a restart of the
         // rings the same opcode is answered.
         rings.Start();
         EXPECT_TRUE(rings.Send(Command(0x0001)));
       }},
      {R"({"fault": "aq_error", "opcode": 3, "retval": "0x0105"})",
       [](Fpga100gFileCard& nic) {
         const std::optional<AdminDescriptor> answer = nic.Rings().Send(Command(0x0003));
         EXPECT_EQ(answer->retval(), 0x0105);
         EXPECT_EQ(answer->flags() & AdminDescriptor::kError, AdminDescriptor::kError);
       }},
      {R"({"fault": "reset_busy", "hold_nanoseconds": 1000000})",
       [](Fpga100gFileCard& nic) {
         // Busy from loading on, with no reset requested; the hold of 1,000,000 ns is exactly the
         // millisecond advanced next.
         EXPECT_EQ(nic.Read(kResetStatus), kGlobalResetBusy);
         nic.Advance(kMillisecond);
         EXPECT_EQ(nic.Read(kResetStatus), 0u);
       }},
      {R"({"fault": "firmware_not_ready"})",
       [](Fpga100gFileCard& nic) { EXPECT_EQ(nic.Read(kNvmLoadStatus), 0u); }},
      {R"({"fault": "pf_reset_stuck"})",
       [](Fpga100gFileCard& nic) {
         // Without the fault this bit clears itself once the PF reset time has passed.
         nic.Write(kPfReset, kPfResetBit);
         nic.Advance(10 * kMillisecond);
         EXPECT_EQ(nic.Read(kPfReset), kPfResetBit);
       }},
      {R"({"fault": "base_readback_mismatch"})",
       [](Fpga100gFileCard& nic) {
         nic.Write(kAdminQueue.sendBaseLow, 0x20000000);
         EXPECT_NE(nic.Read(kAdminQueue.sendBaseLow), 0x20000000u);
         // The receive base must still read back as written, which shows that the fault touches
         // the send side alone.
         nic.Write(kAdminQueue.receiveBaseLow, 0x20001000);
         EXPECT_EQ(nic.Read(kAdminQueue.receiveBaseLow), 0x20001000u);
       }},
      {R"({"fault": "send_head_overrun"})",
       [](Fpga100gFileCard& nic) {
         nic.Rings();
         // Entries of an 8-entry ring are numbered 0 to 7, so a head of 8 is one past the last
         // valid index.
         EXPECT_EQ(nic.Read(kAdminQueue.sendHead), 8u) << "the ring's entry count";
       }},
      {R"({"fault": "event_error", "opcode": "0x0701", "retval": 5, "at_nanoseconds": 1000})",
       [](Fpga100gFileCard& nic) {
         // The rings must be running before the event's time, so that it has a receive buffer to
         // land in; no command is sent to provoke it.
         Rings& rings = nic.Rings();
         nic.Advance(1000);
         const std::optional<Rings::Event> event = rings.NextEvent();
         ASSERT_TRUE(event);
         EXPECT_EQ(event->descriptor.opcode(), 0x0701);
         EXPECT_EQ(event->descriptor.retval(), 5);
         EXPECT_EQ(event->descriptor.flags() & AdminDescriptor::kError, AdminDescriptor::kError);
       }},
      {R"({"fault": "spi_busy_stuck"})",
       [](Fpga100gFileCard& nic) { EXPECT_EQ(nic.Read(kSpiControl), kSpiBusy); }},
      {R"({"fault": "spi_error", "bit": 30, "count": 1})",
       [](Fpga100gFileCard& nic) {
         nic.Write(kSpiCommand, kSpiRead);
         nic.Write(kSpiCount, 4);
         nic.Write(kSpiControl, 0x80000103);
         EXPECT_EQ(nic.Read(kSpiStatus), kSpiSizeMismatch);
         // Command and count keep their values, so rewriting the control register repeats the
         // read. The single error is spent, and the status returns to 0.
         nic.Write(kSpiControl, 0x80000103);
         EXPECT_EQ(nic.Read(kSpiStatus), 0u);
       }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.faults);
    // Default settings and a new card for every row, so one fault cannot affect the next check.
    Fpga100gFileCard nic("{}", test.faults);
    test.check(nic);
  }
}

TEST(Fpga100gKnobs, SettingsAndFaultsNoCardCanHaveAreRefusedNamingTheEntry) {
  // Messages are compared whole, including the path to the entry. A rule about the card as a whole
  // names its settings, while a malformed value names its own key. The part 300 in "1.300" is
  // refused because it exceeds 255, and 65537 because it is one more than a power of two.
  const struct {
    const char* settings;
    const char* faults;
    const char* message;
  } cases[] = {
      {R"({"functions": []})", "", "fpga100g.json: cards[0].settings: a 100G card has 1-8 functions, not 0"},
      {R"({"functions": [{"pf": 8}]})", "", "fpga100g.json: cards[0].settings: PF 8 is not 0-7"},
      {R"({"functions": [{"pf": 1}, {"pf": 1}]})", "",
       "fpga100g.json: cards[0].settings: PF 1 given twice"},
      {R"({"functions": [{"vf": 1}]})", "",
       "fpga100g.json: cards[0].settings.functions[0]: unknown key \"vf\""},
      {R"({"firmware": {"api": "1.300"}})", "",
       "fpga100g.json: cards[0].settings.firmware.api: \"1.300\" has a part above 255"},
      {R"({"firmware": {"version": "4"}})", "",
       "fpga100g.json: cards[0].settings.firmware.version: \"4\" is not a version such as \"4.40\""},
      {R"({"device": "0x7C08"})", "", "fpga100g.json: cards[0].settings: unknown key \"device\""},
      {R"({"flash": {"size": 65537}})", "",
       "fpga100g.json: cards[0].settings: a 100G card's flash holds a power of two from 4 KB to 16 MB, "
       "not 65537 bytes"},
      {"{}", R"({"fault": "aq_error", "opcode": 1})",
       "fpga100g.json: cards[0].faults[0]: missing \"retval\""},
      {"{}", R"({"fault": "spi_error", "bit": 29})",
       "fpga100g.json: cards[0].faults[0]: bit is 31 or 30"},
  };
  // Refusal returns "accepted" when the card loads, so a setting wrongly let through fails with
  // that word in the output. Exceptions other than a machine-file error are not caught there and
  // fail the test themselves.
  for (const auto& test : cases) EXPECT_EQ(Refusal(test.settings, test.faults), test.message);
}

}  // namespace fpga100g_knobs
