// A "t401" card from a machine file: every setting and every fault shows its
// effect, and settings no card can have are refused naming the entry.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "t401rings.h"

namespace t401_knobs {

using hwxsim::AdminDescriptor;
using hwxsim::T401Firmware;
using namespace hwxsim::t401;
using t401test::Command;
using t401test::kMillisecond;
using t401test::kReadsBuffer;
using t401test::kWritesBuffer;
using t401test::Refusal;
using t401test::Rings;
using t401test::T401FileCard;

// Requests resource 1, the NVM, with access type 2; CommitWord hands it back with 0x0009. In the
// reply Param(4) is a time in milliseconds: the length of the lease when granted, or how long to
// wait when busy. The result is empty if the command is not completed.
std::optional<AdminDescriptor> Acquire(Rings& rings) {
  return rings.Send(Command(0x0008, {{0, 2, 1}, {2, 2, 2}}));
}

// The last 32-byte record of the device's (0x000B) or the PF's (0x000A)
// capability list.
std::vector<uint8_t> LastCapability(Rings& rings, uint16_t opcode) {
  // The buffer is larger than the list needs, and the completion's datalen says how many bytes
  // were filled in. Taking the last 32 of those finds the newest record without knowing how many
  // stand before it; the list must hold at least one record, or the range would start before the
  // buffer.
  const uint16_t index = rings.Put(Command(opcode, {}, kWritesBuffer), std::vector<uint8_t>(4096));
  const std::optional<AdminDescriptor> listed = rings.Wait(index);
  const std::vector<uint8_t> bytes = rings.SendBufferBytes(index, listed->datalen());
  return {bytes.end() - 32, bytes.end()};
}

// Each row pairs a card's settings with a check of what they change. A failed ASSERT leaves just
// that row's check, so the rows after it still run.
TEST(T401Knobs, EverySettingShowsItsEffect) {
  const struct {
    const char* settings;
    std::function<void(T401FileCard&)> check;
  } cases[] = {
      {R"({"device": "0x7440", "subsystem_vendor": "0x1D5A", "subsystem_device": "0x0D40",
           "revision": 2})",
       [](T401FileCard& nic) {
         const hwxsim::ConfigSpace& config = nic.card.function(0)->config();
         // Configuration space is little-endian, so the 32-bit read at 0 has the vendor ID in its
         // low half and the device ID in its high half. The subsystem pair at 0x2C is laid out the
         // same way.
         EXPECT_EQ(config.Read(0, 4), 0x74401F3Au);
         EXPECT_EQ(config.Read(0x2C, 4), 0x0D401D5Au);
         EXPECT_EQ(config.Read(0x8, 1), 2u);
       }},
      {R"({"functions": 3, "ari": true, "disabled_ports": [0, 3]})",
       [](T401FileCard& nic) {
         EXPECT_EQ(nic.card.functions().size(), 3u);
         EXPECT_EQ(nic.Read(kPfCount, 2), 3u);
         EXPECT_EQ(nic.Read(kAri, 2), kAriEnabled);
         // The disable registers lie 4 bytes apart, one for each port: offset 12 is port 3, and
         // offset 4 is port 1, which was not listed and so reads 0. Three functions and four ports
         // are separate matters here.
         EXPECT_EQ(nic.Read(kPortDisable, 1), 1u);
         EXPECT_EQ(nic.Read(kPortDisable + 12, 1), 1u);
         EXPECT_EQ(nic.Read(kPortDisable + 4, 1), 0u);
       }},
      {R"({"led_pins": [{"pin": 24, "port": 1, "mode": 6}]})",
       [](T401FileCard& nic) {
         // A pin's register joins the port number in the low bits, the LED function and the mode:
         // here port 1 and mode 6. Pin 22 was not listed and belongs to no port.
         EXPECT_EQ(nic.Read(kGpioControl + 4 * 24, 1), 1u | kGpioLedFunction | 6u << kGpioModeShift);
         EXPECT_EQ(nic.Read(kGpioControl + 4 * 22), kGpioNoPort);
         // The pins are the card's: a write through one PF shows in the other.
         nic.Write(kGpioControl + 4 * 24, 0x800, 0);
         EXPECT_EQ(nic.Read(kGpioControl + 4 * 24, 1), 0x800u);
       }},
      {R"({"functions": 4})",
       [](T401FileCard& nic) {
         // With no led_pins setting the card has pins of its own: 28 and 29 both serve port 3, in
         // modes 10 and 1. Pin 21 lies outside the range that can hold LEDs.
         EXPECT_EQ(nic.Read(kGpioControl + 4 * 28), 3u | kGpioLedFunction | 10u << kGpioModeShift);
         EXPECT_EQ(nic.Read(kGpioControl + 4 * 29), 3u | kGpioLedFunction | 1u << kGpioModeShift);
         EXPECT_EQ(nic.Read(kGpioControl + 4 * 21), kGpioNoPort);
       }},
      {R"({"macs": ["02:1f:3a:00:00:44"]})",
       [](T401FileCard& nic) {
         Rings& pf0 = nic.Pf(0);
         const uint16_t index = pf0.Put(Command(0x0107, {}, kWritesBuffer), std::vector<uint8_t>(6));
         ASSERT_TRUE(pf0.Wait(index));
         EXPECT_EQ(pf0.SendBufferBytes(index, 6),
                   (std::vector<uint8_t>{0x02, 0x1F, 0x3A, 0x00, 0x00, 0x44}));
         // The list names an address for PF 0 alone. PF 1 falls back to the card's default, so a
         // short list is allowed, while one longer than the number of PFs is refused.
         Rings& pf1 = nic.Pf(1);
         const uint16_t other = pf1.Put(Command(0x0107, {}, kWritesBuffer), std::vector<uint8_t>(6));
         ASSERT_TRUE(pf1.Wait(other));
         EXPECT_EQ(pf1.SendBufferBytes(other, 6),
                   (std::vector<uint8_t>{0x02, 0x1F, 0x3A, 0x40, 0x04, 0x01}));
       }},
      {R"({"flash": {"bytes": "0x800000"}})",
       [](T401FileCard& nic) {
         EXPECT_EQ(nic.model.flash().bytes().size(), 0x800000u);
         // The size code sits in bits 6 to 8, and 8 MB is code 7. The row for the unexposed flash
         // sees the same field as 0x1C0, which is 7 shifted left by 6.
         EXPECT_EQ(nic.Read(kFlashBarControl) >> 6 & 7, 7u);
       }},
      {R"({"nvm": [{"offset": 0, "words": ["0x0040"]}, {"offset": "0x18", "words": ["0x0123"]}],
           "bank": 1})",
       [](T401FileCard& nic) {
         // Offsets in the nvm setting count 16-bit words, not bytes, so offset 0x18 is the shadow
         // RAM's element 0x18. Word 0x3F is in neither run and reads as erased flash; nothing
         // fills it in.
         EXPECT_EQ(nic.model.loadedBank(), 1);
         EXPECT_EQ(nic.model.shadowRam()[0x18], 0x0123);
         EXPECT_EQ(nic.model.shadowRam()[0x3F], 0xFFFF) << "the image as given";
       }},
      {R"({"read_only_words": ["0x30"]})",
       [](T401FileCard& nic) {
         Rings& pf0 = nic.Pf(0);
         ASSERT_EQ(Acquire(pf0)->retval(), 0);
         // The update command addresses bytes while read_only_words counts words: word 0x30 starts
         // at byte 0x60, and the two bytes sent cover exactly that word.
         EXPECT_EQ(pf0.Send(Command(0x0703, {{1, 1, 0}, {2, 2, 2}, {4, 4, 0x60}}, 0x1400),
                            std::vector<uint8_t>{1, 2})
                       ->retval(),
                   T401Firmware::kEperm);
       }},
      {R"({"firmware": {"version": "5.1", "build": 77, "api_version": "1.9"}})",
       [](T401FileCard& nic) {
         const std::optional<AdminDescriptor> version = nic.Pf(0).Send(Command(0x0001));
         // The build number is at offset 4, the version 5.1 is split into 5 at offset 8 and 1 at
         // offset 10, and the 9 of API version 1.9 is at offset 14.
         EXPECT_EQ(version->Param(4), 77u);
         EXPECT_EQ(version->Param(8, 2), 5u);
         EXPECT_EQ(version->Param(10, 2), 1u);
         EXPECT_EQ(version->Param(14, 2), 9u);
       }},
      {R"({"capabilities": {"device": [{"id": 81, "number": 1, "logical_id": 2, "phys_id": 3,
                                         "major_rev": 2}]}})",
       [](T401FileCard& nic) {
         // A configured record is added at the end of the list, where LastCapability finds it. Its
         // first half holds the ID in two bytes and the major revision in byte 2, then the number,
         // logical ID and physical ID as little-endian dwords from bytes 4, 8 and 12.
         const std::vector<uint8_t> last = LastCapability(nic.Pf(0), 0x000B);
         EXPECT_EQ(std::vector<uint8_t>(last.begin(), last.begin() + 16),
                   (std::vector<uint8_t>{81, 0, 2, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
       }},
      {R"({"capabilities": {"sec_rev_disabled": true}})",
       [](T401FileCard& nic) {
         const std::vector<uint8_t> last = LastCapability(nic.Pf(1), 0x000A);
         EXPECT_EQ(std::vector<uint8_t>(last.begin(), last.begin() + 8),
                   (std::vector<uint8_t>{128, 0, 1, 0, 1, 0, 0, 0}))
             << "the PF's NVM update capability, bit 0 set";
       }},
      {R"({"flash_exposed": false, "flash": {"bytes": "0x800000"}})",
       [](T401FileCard& nic) {
         EXPECT_EQ(nic.Read(kFlashBarControl), 0x20u | 0x1C0u) << "not exposed; 8 MB";
         EXPECT_EQ(nic.Read(kFlashId), 0xBB20u) << "the part's ID, low bytes swapped";
       }},
      {R"({"links": [{"phy_type": 20, "speed": 8, "up_nanoseconds": "never", "pause": 0,
                      "module": [1, 2, 3]}]})",
       [](T401FileCard& nic) {
         nic.Advance(10 * kMillisecond);
         const std::optional<AdminDescriptor> status = nic.Pf(0).Send(Command(0x0607));
         EXPECT_EQ(status->Param(2, 1), 20u);
         EXPECT_EQ(status->Param(4, 1), 0x40u) << "down";
       }},
  };
  // Every row gets a card of its own, built from its settings alone, so registers written or time
  // advanced in one check cannot reach the next. The trace prints the settings with a failure,
  // which would otherwise give only the line inside the lambda.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.settings);
    T401FileCard nic(test.settings);
    test.check(nic);
  }
}

// One word (both bytes value) at shadow-RAM byte 0x60 updated and
// committed; the flash work done. The update's return code; with event,
// its event's (0xFFFF: none came).
uint16_t CommitWord(T401FileCard& nic, uint8_t value, uint16_t* event = nullptr) {
  Rings& pf0 = nic.Pf(0);
  EXPECT_EQ(Acquire(pf0)->retval(), 0);
  // The 1 at offset 0 marks the last part of an update, which starts the commit to flash; updates
  // without it change the shadow RAM alone. Sending the same byte twice makes the word independent
  // of byte order: 0xAB gives 0xABAB.
  const uint16_t retval =
      pf0.Send(Command(0x0703, {{0, 1, 1}, {2, 2, 2}, {4, 4, 0x60}}, kReadsBuffer),
               std::vector<uint8_t>{value, value})
          ->retval();
  // The command is answered before the flash work is finished, so time has to pass before a caller
  // may look at the flash bytes or expect the event.
  nic.Advance(3000 * kMillisecond);
  if (event != nullptr) {
    // The event is taken from the queue only when the caller asks for it. A caller that commits
    // twice and checks both events must ask both times, or the second call would find the first
    // one's event.
    const std::optional<Rings::Event> done = pf0.WaitEvent(0x0703, kMillisecond);
    *event = done ? done->descriptor.retval() : 0xFFFF;
  }
  // The answer to the release is left unread because a card that lost power during the commit
  // gives none.
  pf0.Send(Command(0x0009, {{0, 2, 1}}));
  return retval;
}

// Here the settings stay at their defaults and each row arms one fault on a fresh card. The
// counts, delays and hold times in a row's text are what its check is measured against.
TEST(T401Knobs, EveryFaultShowsItsEffect) {
  const struct {
    const char* faults;
    std::function<void(T401FileCard&)> check;
  } cases[] = {
      {R"({"fault": "aq_never_complete", "opcode": 1, "count": 1})",
       [](T401FileCard& nic) {
         Rings& pf0 = nic.Pf(0);
         // The count of 1 is spent on this command. The rings are then started again before the
         // retry, which is answered.
         EXPECT_FALSE(pf0.Send(Command(0x0001), {}, 10 * kMillisecond));
         pf0.Start();
         EXPECT_TRUE(pf0.Send(Command(0x0001)));
       }},
      {R"({"fault": "aq_error", "opcode": "0x0110", "retval": 5})",
       [](T401FileCard& nic) {
         EXPECT_EQ(nic.Pf(0).Send(Command(0x0110))->retval(), 5);
         EXPECT_EQ(nic.Pf(0).Send(Command(0x0110))->retval(), 5);
       }},
      {R"({"fault": "aq_delay", "opcode": 1, "nanoseconds": 20000000})",
       [](T401FileCard& nic) {
         Rings& pf0 = nic.Pf(0);
         EXPECT_FALSE(pf0.Send(Command(0x0001), {}, 19 * kMillisecond));
         // The wait picks up the same command, which sits at index 0 as the first on a fresh ring.
         // The 19 ms already waited plus 2 more pass the 20 ms delay.
         EXPECT_TRUE(pf0.Wait(0, 2 * kMillisecond));
       }},
      {R"({"fault": "aq_echo_withheld"})",
       [](T401FileCard& nic) {
         Rings& pf0 = nic.Pf(0);
         AdminDescriptor echoed = Command(0x0803);
         echoed.SetField(12, 4, 7);
         // The command itself succeeds; the echo is a separate event with the same opcode.
         // Withholding it therefore shows only to code that waits for the event and does not stop
         // at the return code.
         EXPECT_EQ(pf0.Send(echoed)->retval(), 0);
         EXPECT_FALSE(pf0.WaitEvent(0x0803, 100 * kMillisecond));
       }},
      {R"({"fault": "aq_echo_wrong_cookie"})",
       [](T401FileCard& nic) {
         Rings& pf0 = nic.Pf(0);
         AdminDescriptor echoed = Command(0x0803);
         echoed.SetField(12, 4, 7);
         EXPECT_EQ(pf0.Send(echoed)->retval(), 0);
         const auto event = pf0.WaitEvent(0x0803, 100 * kMillisecond);
         ASSERT_TRUE(event);
         // The echo arrives with return code 0 and the right opcode, but with 8 where 7 was sent,
         // so comparing the value at offset 12 is the one way to notice.
         EXPECT_EQ(event->descriptor.Field(12, 4), 8u);
         EXPECT_EQ(event->descriptor.retval(), 0);
       }},
      {R"({"fault": "nvm_resource_busy", "hold_nanoseconds": 2000000000})",
       [](T401FileCard& nic) {
         Rings& pf0 = nic.Pf(0);
         const std::optional<AdminDescriptor> busy = Acquire(pf0);
         EXPECT_EQ(busy->retval(), T401Firmware::kEbusy);
         // The remaining hold of 2000000000 ns is reported as 2000 ms, and a caller that waits
         // that long is granted the resource.
         EXPECT_EQ(busy->Param(4), 2000u);
         nic.Advance(2000 * kMillisecond);
         EXPECT_EQ(Acquire(pf0)->retval(), 0);
       }},
      {R"({"fault": "rx_ctl_eagain", "count": 1})",
       [](T401FileCard& nic) {
         EXPECT_EQ(nic.Pf(0).Send(Command(0x0206, {{4, 4, 0x1000}}))->retval(),
                   T401Firmware::kEagain);
         EXPECT_EQ(nic.Pf(0).Send(Command(0x0206, {{4, 4, 0x1000}}))->retval(), 0);
       }},
      {R"({"fault": "reset_busy", "hold_nanoseconds": 1000000})",
       [](T401FileCard& nic) {
         EXPECT_EQ(nic.Read(kResetStatus), kResetBusy);
         nic.Advance(kMillisecond);
         EXPECT_EQ(nic.Read(kResetStatus), 0u);
       }},
      {R"({"fault": "pf_reset_stuck"})",
       [](T401FileCard& nic) {
         nic.Write(kPfReset, kPfResetBit);
         nic.Advance(10 * kMillisecond);
         EXPECT_EQ(nic.Read(kPfReset), kPfResetBit);
       }},
      {R"({"fault": "firmware_not_ready"})",
       [](T401FileCard& nic) { EXPECT_EQ(nic.Read(kNvmLoadStatus), 0u); }},
      {R"({"fault": "autoload_failed"})",
       [](T401FileCard& nic) {
         // The two registers disagree on purpose: the autoload bit is missing although the flash
         // register reports a loaded bank. Code that looks at one of them alone sees half of this
         // state.
         EXPECT_EQ(nic.Read(kNvmGeneration) & kAutoload, 0u);
         EXPECT_EQ(nic.Read(kFlashAccess) & kBankLoaded, kBankLoaded)
             << "the bank is loaded all the same";
       }},
      {R"({"fault": "sr_control_never_done"})",
       [](T401FileCard& nic) {
         // The word number goes into the command register together with the start bit. Without the
         // done bit the data register means nothing, and here it stays 0.
         nic.Write(kShadowControl, kShadowStart | 0x18u << kShadowWordShift);
         EXPECT_EQ(nic.Read(kShadowControl) & kShadowDone, 0u);
         EXPECT_EQ(nic.Read(kShadowData), 0u);
       }},
      {R"({"fault": "firmware_dead", "at_nanoseconds": 1000})",
       [](T401FileCard& nic) {
         Rings& pf0 = nic.Pf(0);
         nic.Advance(1000);
         EXPECT_FALSE(pf0.Send(Command(0x0001), {}, 10 * kMillisecond));
       }},
      {R"({"fault": "switch_config_refused"})",
       [](T401FileCard& nic) {
         EXPECT_EQ(nic.Pf(0).Send(Command(0x0200))->retval(), T401Firmware::kEinval);
       }},
      {R"({"fault": "switch_config_overflow"})",
       [](T401FileCard& nic) {
         Rings& pf0 = nic.Pf(0);
         AdminDescriptor command = Command(0x0200, {}, kWritesBuffer);
         // The reply has a 16-byte header followed by 16-byte elements, so 512 bytes have room for
         // 31. The header reports 40 and three are filled in, which means a reader must bound its
         // loop by the buffer and not by the reported count.
         command.SetField(4, 2, 512);
         const uint16_t index = pf0.Put(command, std::vector<uint8_t>(512));
         ASSERT_TRUE(pf0.Wait(index));
         const std::vector<uint8_t> page = pf0.SendBufferBytes(index, 512);
         EXPECT_EQ(page[0], 40) << "reported";
         EXPECT_EQ(page[16], 1) << "the MAC first";
         EXPECT_EQ(page[16 + 2 * 16], 19) << "the VSI third";
         EXPECT_EQ(page[16 + 3 * 16], 0) << "nothing after it";
       }},
      {R"({"fault": "tunnel_refused"})",
       [](T401FileCard& nic) {
         EXPECT_EQ(nic.Pf(0).Send(Command(0x0B00, {{0, 2, 4789}}))->retval(),
                   T401Firmware::kEinval);
         EXPECT_EQ(nic.Pf(0).Send(Command(0x0B01))->retval(), T401Firmware::kEinval);
       }},
      {R"({"fault": "cloud_filter_refused"})",
       [](T401FileCard& nic) {
         EXPECT_EQ(
             nic.Pf(0)
                 .Send(Command(0x025C, {{0, 1, 1}, {2, 2, T401Firmware::VsiSeid(0)}}, kReadsBuffer),
                       std::vector<uint8_t>(64))
                 ->retval(),
             T401Firmware::kEinval);
         // The return code alone could hide a filter that was added before the refusal, so the
         // check also looks into the embedded switch and expects the VSI's list to be empty.
         EXPECT_TRUE(
             nic.model.lan().embeddedSwitch().vsi(T401Firmware::VsiSeid(0))->cloudFilters.empty());
       }},
      {R"({"fault": "mdio_busy"})",
       [](T401FileCard& nic) {
         // Offset 4 selects the second of the command registers. The start bit reads as still set
         // through PF 1, since the register belongs to the card, and the data register stays 0.
         nic.Write(kMdioCommand + 4, kMdioStart | 0x18000000);
         nic.Advance(kMillisecond);
         EXPECT_EQ(nic.Read(kMdioCommand + 4, 1) & kMdioStart, kMdioStart);
         EXPECT_EQ(nic.Read(kMdioData + 4), 0u);
       }},
      {R"({"fault": "nvm_events_other"})",
       [](T401FileCard& nic) {
         Rings& pf0 = nic.Pf(0);
         ASSERT_EQ(Acquire(pf0)->retval(), 0);
         ASSERT_EQ(pf0.Send(Command(0x0703, {{1, 1, 0}, {2, 2, 2}, {4, 4, 0x60}}, kReadsBuffer),
                            std::vector<uint8_t>{1, 2})
                       ->retval(),
                   0);
         nic.Advance(10 * kMillisecond);
         std::vector<std::pair<uint16_t, uint32_t>> events;
         // The loop empties the queue to compare the events in order. The first has another
         // opcode, and the second has the right opcode but offset 0x62 where 0x60 was written, so
         // a waiting caller has to match both opcode and offset.
         while (const auto event = pf0.NextEvent())
           events.emplace_back(event->descriptor.opcode(), event->descriptor.Param(4));
         const std::vector<std::pair<uint16_t, uint32_t>> want = {
             {0x0702, 0x60}, {0x0703, 0x62}, {0x0703, 0x60}};
         EXPECT_EQ(events, want) << "another command's, another offset's, then its own";
       }},
      {R"({"fault": "nvm_update_refused", "after": 1})",
       [](T401FileCard& nic) {
         Rings& pf0 = nic.Pf(0);
         ASSERT_EQ(Acquire(pf0)->retval(), 0);
         // These updates leave out the last-part mark, so they end in the shadow RAM and no flash
         // time has to pass. The first is let through by "after": 1, and the word keeps its 0x0101
         // when the second is refused.
         const auto update = [&](uint8_t value) {
           return pf0
               .Send(Command(0x0703, {{2, 2, 2}, {4, 4, 0x60}}, kReadsBuffer),
                     std::vector<uint8_t>{value, value})
               ->retval();
         };
         EXPECT_EQ(update(1), 0);
         EXPECT_EQ(update(2), T401Firmware::kEinval);
         EXPECT_EQ(nic.model.shadowRam()[0x30], 0x0101) << "the refused one changed nothing";
       }},
      {R"({"fault": "flash_operation_lost", "operation": "program", "count": 1})",
       [](T401FileCard& nic) {
         EXPECT_EQ(CommitWord(nic, 0xAB), 0) << "answered success";
         EXPECT_EQ(nic.model.shadowRam()[0x30], 0xABAB);
         // A commit writes the whole image to the other bank, here the second one, from
         // kBankBytes. The shadow RAM already holds the new word, so reading it back does not
         // reveal the loss.
         EXPECT_EQ(nic.model.flash().Byte(kBankBytes + 0x60), 0xFF) << "the program lost";
         EXPECT_EQ(nic.model.flash().Byte(kBankBytes), 0xFF) << "the bank never marked";
         EXPECT_EQ(CommitWord(nic, 0xCD), 0);
         // The next commit goes to the first bank, at plain offset 0x60: the banks change places
         // even though the program of the second one was lost.
         EXPECT_EQ(nic.model.flash().Byte(0x60), 0xCD) << "the next program takes";
       }},
      {R"({"fault": "commit_unwritten"})",
       [](T401FileCard& nic) {
         EXPECT_EQ(CommitWord(nic, 0xAB), 0) << "answered success";
         // The top two bits of a bank's first byte are its validity mark, and 0x40 means valid.
         // The mark alone is thus no proof of the contents, since the word at 0x60 is still
         // erased.
         EXPECT_EQ(nic.model.flash().Byte(kBankBytes) & 0xC0, 0x40) << "marked valid";
         EXPECT_EQ(nic.model.flash().Byte(kBankBytes + 0x60), 0xFF) << "but not written";
       }},
      {R"({"fault": "flash_power_loss", "operations": 1})",
       [](T401FileCard& nic) {
         const uint16_t before = nic.model.shadowRam()[0x30];
         // One flash operation is allowed, which is the erase of the other bank; power goes when
         // the program follows. CommitWord's return code is of no interest here.
         CommitWord(nic, 0xAB);
         EXPECT_FALSE(nic.card.powered()) << "the bank's program met the power loss";
         EXPECT_EQ(nic.model.flash().Byte(kBankBytes), 0xFF) << "the bank erased, not written";
         nic.Advance(3000 * kMillisecond);
         EXPECT_EQ(nic.model.flash().Byte(kBankBytes), 0xFF) << "nothing done after the loss";
         // Power-up loads the shadow RAM again from the bank still marked valid. That is why the
         // word returns to its earlier value even though the update had already changed it in RAM.
         nic.card.SetPowered(true);
         EXPECT_EQ(nic.model.shadowRam()[0x30], before) << "the old bank loaded";
       }},
      {R"({"fault": "firmware_flash_busy", "operations": 1})",
       [](T401FileCard& nic) {
         uint16_t event = 0;
         // Success in the command's return code means just that the work was taken on. The failure
         // arrives later in the event, so a caller has to read both.
         EXPECT_EQ(CommitWord(nic, 0xAB, &event), 0) << "the command itself answered";
         EXPECT_EQ(event, T401Firmware::kEbusy);
         EXPECT_EQ(nic.model.flash().Byte(kBankBytes + 0x60), 0xFF) << "its work not done";
         EXPECT_EQ(nic.model.flash().Byte(kBankBytes), 0xFF);
         EXPECT_EQ(CommitWord(nic, 0xCD, &event), 0);
         EXPECT_EQ(event, 0);
         EXPECT_EQ(nic.model.flash().Byte(0x60), 0xCD) << "the next commit takes";
       }},
      {R"({"fault": "lease_ms", "milliseconds": 40})",
       [](T401FileCard& nic) {
         Rings& pf0 = nic.Pf(0);
         const std::optional<AdminDescriptor> granted = Acquire(pf0);
         ASSERT_EQ(granted->retval(), 0);
         EXPECT_EQ(granted->Param(4), 40u);
         nic.Advance(41 * kMillisecond);
         // The lease was 40 ms and 41 have passed, so the firmware has no holder any more although
         // nobody released the resource.
         EXPECT_EQ(nic.model.firmware().resourceHolder(), std::nullopt) << "lapsed";
       }},
      {R"({"fault": "obk_restart_busy", "hold_nanoseconds": 2000000000})",
       [](T401FileCard& nic) {
         // The firmware image at 0x40000, its free area at 0x80000.
         std::vector<uint16_t>& ram = nic.model.shadowRam();
         // A pointer word with its top bit set counts in 4 KB units: 0x8040 is 0x40 times 0x1000,
         // or 0x40000, and 0x8080 gives 0x80000. The words must be in place before the update,
         // which names its module by pointer word 0x0B.
         ram[0x0B] = 0x8040;
         ram[0x40] = 0x8080;
         ram[0x41] = 0x0010;
         Rings& pf0 = nic.Pf(0);
         ASSERT_EQ(Acquire(pf0)->retval(), 0);
         ASSERT_EQ(pf0.Send(Command(0x0703, {{0, 1, 1}, {1, 1, 0x0B}, {2, 2, 2}}, kReadsBuffer),
                            std::vector<uint8_t>{1, 2})
                       ->retval(),
                   0);
         ASSERT_TRUE(pf0.WaitEvent(0x0703));
         // The hold is 2000 ms. At 1500 ms the card is still busy, and the further 1000 ms bring
         // the time to 2500, past the end of the hold.
         nic.Advance(1500 * kMillisecond);
         EXPECT_EQ(nic.Read(kResetStatus), kResetBusy) << "the usual restart is long over";
         nic.Advance(1000 * kMillisecond);
         EXPECT_EQ(nic.Read(kResetStatus), 0u);
       }},
      {R"({"fault": "flash_window_refused"})",
       [](T401FileCard& nic) {
         const uint64_t window = nic.card.function(1)->BarAddress(0) + kFlashWindow;
         // A nonzero Refusal means that the range cannot be mapped. The page just below the window
         // is still accepted, so the fault covers the flash window and not the whole BAR.
         EXPECT_NE(nic.machine->memory().Refusal(window, 0x1000), 0);
         EXPECT_EQ(nic.machine->memory().Refusal(window - 0x1000, 0x1000), 0) << "the doorbells";
       }},
      {R"({"fault": "serial_grant_refused"})",
       [](T401FileCard& nic) {
         nic.Write(kFlashAccess, 0x12);
         // Of the two bits looked at, 0x10 is the request, which stays as written, and 0x20 is the
         // grant. A caller that polls for the grant needs a time limit of its own.
         EXPECT_EQ(nic.Read(kFlashAccess) & 0x30, 0x10u) << "asked, never granted";
       }},
      {R"({"fault": "byte_write_stuck"})",
       [](T401FileCard& nic) {
         EXPECT_EQ(nic.Read(kByteWriteControl), kByteWriteReady) << "ready until a byte starts";
         nic.Write(kByteWriteData, 0x12);
         nic.Write(kByteWriteControl, kByteWriteCommand | 0x100);
         nic.Advance(kMillisecond);
         EXPECT_EQ(nic.Read(kByteWriteControl), 0u);
       }},
      {R"({"fault": "flash_busy_stuck"})",
       [](T401FileCard& nic) {
         EXPECT_NE(nic.Read(kFlashAccess) & kFlashBusy, 0u);
         EXPECT_EQ(nic.Read(kByteWriteControl), 0u);
       }},
      {R"({"fault": "drop_events"})",
       [](T401FileCard& nic) {
         Rings& pf0 = nic.Pf(0);
         // Value 3 switches link events on and 0x0605 restarts the link, which without the fault
         // queues a down event at once. Ten milliseconds without any event shows that they are
         // dropped, not late.
         ASSERT_TRUE(pf0.Send(Command(0x0607, {{0, 2, 3}})));
         ASSERT_TRUE(pf0.Send(Command(0x0605, {{0, 1, 2}})));
         nic.Advance(10 * kMillisecond);
         EXPECT_FALSE(pf0.NextEvent());
       }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.faults);
    T401FileCard nic("{}", test.faults);
    test.check(nic);
  }
}

// Each message starts with the path of the entry at fault, down to the list index where there is
// one. Rows about PF or port numbers lean on the defaults: three addresses or three links are too
// many because a card has 2 PFs and 2 ports unless told otherwise.
TEST(T401Knobs, SettingsAndFaultsNoCardCanHaveAreRefusedNamingTheEntry) {
  const struct {
    const char* settings;
    const char* faults;
    const char* message;
  } cases[] = {
      {R"({"device": "0x7312"})", "",
       "t401.json: cards[0].settings: device 0x7312 is not a 40G controller's device ID"},
      {R"({"functions": 0})", "", "t401.json: cards[0].settings: a 40G card has 1-4 PFs, not 0"},
      {R"({"flash": {"bytes": 65536}})", "",
       "t401.json: cards[0].settings: a 40G card's flash holds 2, 4 or 8 MB, not 0x10000 bytes"},
      {R"({"flash": {"size": 65536}})", "", "t401.json: cards[0].settings.flash: unknown key \"size\""},
      {R"({"bank": 2})", "", "t401.json: cards[0].settings: the NVM has banks 0 and 1, not 2"},
      {R"({"macs": ["02:00:00:00:00:01", "02:00:00:00:00:02", "02:00:00:00:00:03"]})", "",
       "t401.json: cards[0].settings: 3 MAC addresses for 2 PFs"},
      {R"({"read_only_words": ["0x8000"]})", "",
       "t401.json: cards[0].settings: word 0x8000 is beyond the shadow RAM"},
      {R"({"firmware": {"version": "4"}})", "",
       "t401.json: cards[0].settings.firmware.version: \"4\" is not a version such as \"4.40\""},
      {R"({"links": [{"module": [1]}]})", "",
       "t401.json: cards[0].settings.links[0].module: expected 3 bytes"},
      {R"({"links": [{}, {}, {}]})", "", "t401.json: cards[0].settings: 3 links for 2 ports"},
      {R"({"disabled_ports": [4]})", "", "t401.json: cards[0].settings: port 4 is not 0-3"},
      {R"({"led_pins": [{"pin": 21}]})", "",
       "t401.json: cards[0].settings: LED pin 21 is not a free pin of 22-29"},
      {R"({"capabilities": {"device": [{"number": 1}]}})", "",
       "t401.json: cards[0].settings.capabilities.device[0]: missing \"id\""},
      {R"({"colour": 1})", "", "t401.json: cards[0].settings: unknown key \"colour\""},
      {"{}", R"({"fault": "aq_error", "opcode": 1})", "t401.json: cards[0].faults[0]: missing \"retval\""},
      {"{}", R"({"fault": "flash_operation_lost", "operation": "read"})",
       "t401.json: cards[0].faults[0].operation: expected \"erase\" or \"program\""},
      {"{}", R"({"fault": "pf_reset_stuck", "port": 1})",
       "t401.json: cards[0].faults[0]: unknown key \"port\""},
  };
  // The comparison is with the full text, so any change to a message's wording or path has to be
  // made in this table too.
  for (const auto& test : cases) EXPECT_EQ(Refusal(test.settings, test.faults), test.message);
}

TEST(T401Knobs, TheFortyGigabitMachineLoads) {
  // The path comes from the build as a macro. Loading the real machine file checks that its
  // settings still pass the same refusals as the rows above, and the sizes and IDs read afterwards
  // show that they reached the cards.
  const std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachineFile(HWX_FORTYG_MACHINE);
  const hwxsim::Card& second = *machine->FindCard("xl1");
  EXPECT_EQ(second.functions().size(), 4u);
  EXPECT_EQ(second.function(0)->config().Read(2, 2), 0x7440u);
  EXPECT_EQ(second.model<hwxsim::T401Model>().flash().bytes().size(), 0x800000u);
  EXPECT_EQ(machine->FindCard("xl0")->functions().size(), 2u);
}

}  // namespace t401_knobs
