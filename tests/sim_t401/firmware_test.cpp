// The 40G firmware's commands beside the NVM: registers, the alternate RAM
// and each port's PHY and link.
#include <gtest/gtest.h>

#include <tuple>

#include "t401rings.h"

namespace t401_firmware {

using hwxsim::AdminDescriptor;
using hwxsim::T401Firmware;
using t401test::Command;
using t401test::kMillisecond;
using t401test::kReadsBuffer;
using t401test::kWritesBuffer;
using t401test::Rings;
using t401test::T401Card;

// Each parameter of a command is given as offset, width in bytes and value, and Param() reads the
// reply at the same offsets. The commands go through PF 1, so the test can tell a register kept
// per PF from one shared by the card.
TEST(T401Firmware, RegisterCommandsReachThePfsRegisters) {
  T401Card nic;
  Rings& pf1 = nic.Pf(1);
  ASSERT_EQ(pf1.Send(Command(0x0207, {{4, 4, 0x246280}, {12, 4, 2}}))->retval(), 0);
  // PF 1 reads back the 2 it wrote while PF 0 still reads 0, so the command must act on the
  // sender's own copy of the register.
  EXPECT_EQ(nic.Read(0x246280, 1), 2u);
  EXPECT_EQ(nic.Read(0x246280, 0), 0u);
  EXPECT_EQ(pf1.Send(Command(0x0206, {{4, 4, 0x246280}}))->Param(12), 2u);
  const std::optional<AdminDescriptor> port = pf1.Send(Command(0xFF03, {{4, 4, 0x1C0480}}));
  EXPECT_EQ(port->Param(8), 0u);
  EXPECT_EQ(port->Param(12), 1u);
  ASSERT_EQ(pf1.Send(Command(0xFF04, {{4, 4, 0x1000}, {12, 4, 0xF0F0}}))->retval(), 0);
  // The modify command clears the bits given at offset 8, then sets those at offset 12: 0xF0F0
  // without 0x00F0 is 0xF000, and with 0x0003 it is 0xF003. The reply's Param(4) carries the new
  // value.
  const std::optional<AdminDescriptor> modified =
      pf1.Send(Command(0xFF07, {{0, 4, 0x1000}, {8, 4, 0x00F0}, {12, 4, 0x0003}}));
  EXPECT_EQ(modified->Param(4), 0xF003u);
  EXPECT_EQ(nic.Read(0x1000, 1), 0xF003u);
  EXPECT_EQ(pf1.Send(Command(0xFF03, {{4, 4, 0x400000}}))->retval(), T401Firmware::kEinval)
      << "beyond the registers";
  // The count is used up one command at a time, so two reads are told to try again and the third,
  // otherwise identical, succeeds.
  nic.model.firmware().AnswerRxControlEagain(2);
  EXPECT_EQ(pf1.Send(Command(0x0206, {{4, 4, 0x246280}}))->retval(), T401Firmware::kEagain);
  EXPECT_EQ(pf1.Send(Command(0x0206, {{4, 4, 0x246280}}))->retval(), T401Firmware::kEagain);
  EXPECT_EQ(pf1.Send(Command(0x0206, {{4, 4, 0x246280}}))->retval(), 0);
}

TEST(T401Firmware, TheAlternateRamTakesPairsAndRunsAndAsksForAResetAfterWrites) {
  T401Card nic;
  Rings& pf0 = nic.Pf(0);
  EXPECT_EQ(pf0.Send(Command(0x0904))->Param(0), 0u) << "nothing written";
  // A pair write takes addresses at offsets 0 and 8 and values at 4 and 12. The second address of
  // all ones is accepted, although 2048 is refused below, so it leaves the second half of the pair
  // unused.
  ASSERT_EQ(pf0.Send(Command(0x0900, {{0, 4, 13}, {4, 4, 0x80000001}, {8, 4, 0xFFFFFFFF}}))->retval(), 0);
  EXPECT_EQ(nic.model.firmware().alternateRam()[13], 0x80000001u);
  const std::vector<uint8_t> run = {1, 0, 0, 0, 2, 0, 0, 0};
  // The run starts at dword 2046 and fills the last two places of the RAM: the eight bytes are
  // little-endian dwords, so 2046 gets 1 and 2047 gets 2.
  ASSERT_EQ(pf0.Send(Command(0x0901, {{0, 4, 2046}, {4, 4, 2}}, kReadsBuffer), run)->retval(), 0);
  const std::optional<AdminDescriptor> pair = pf0.Send(Command(0x0902, {{0, 4, 2047}, {8, 4, 13}}));
  EXPECT_EQ(pair->Param(4), 2u);
  EXPECT_EQ(pair->Param(12), 0x80000001u);
  // Put and Wait stand in for Send here because the data comes back in the command's buffer, which
  // has to be fetched by its descriptor index.
  const uint16_t index = pf0.Put(Command(0x0903, {{0, 4, 2046}, {4, 4, 2}}, kWritesBuffer),
                                 std::vector<uint8_t>(8));
  ASSERT_TRUE(pf0.Wait(index));
  EXPECT_EQ(pf0.SendBufferBytes(index, 8), run);
  // Asking also clears the answer: the first query after the writes gives 2 and the next one 0.
  EXPECT_EQ(pf0.Send(Command(0x0904))->Param(0), 2u) << "a reset is needed";
  EXPECT_EQ(pf0.Send(Command(0x0904))->Param(0), 0u);
  // Both runs end past the last dword, 2047: two dwords from 2047 would reach 2048, and 2048
  // itself is already outside.
  for (const auto& [address, count] : {std::pair{2047u, 2u}, std::pair{2048u, 1u}})
    EXPECT_EQ(pf0.Send(Command(0x0903, {{0, 4, address}, {4, 4, count}}, kWritesBuffer),
                       std::vector<uint8_t>(8))
                  ->retval(),
              T401Firmware::kEinval);
  EXPECT_EQ(pf0.Send(Command(0x0900, {{0, 4, 2048}}))->retval(), T401Firmware::kEinval);
  ASSERT_EQ(pf0.Send(Command(0x0906))->retval(), 0);
  EXPECT_EQ(nic.model.firmware().alternateRam()[13], 0u);
}

TEST(T401Firmware, ALinkComesUpAfterItsTimeAndTellsThePfWhoAsked) {
  T401Card nic({.links = {{.phyType = 24, .speed = 0x10, .upNanoseconds = 3 * kMillisecond,
                           .pause = 1, .module = {0x11, 0x22, 0x33}}}});
  Rings& pf0 = nic.Pf(0);
  nic.Advance(3 * kMillisecond);
  // The value 3 switches link events on for this PF and 2, further down, switches them off; a
  // plain 0x0607 without parameters leaves the choice as it was.
  const std::optional<AdminDescriptor> status = pf0.Send(Command(0x0607, {{0, 2, 0x0003}}));
  EXPECT_EQ(status->Param(0, 1), 1u) << "events on";
  EXPECT_EQ(status->Param(2, 1), 24u);
  EXPECT_EQ(status->Param(4, 1), 0x41u) << "up 3 ms after power-up, media present";
  EXPECT_EQ(status->Param(5, 1), 0x20u) << "transmit pause only";
  EXPECT_EQ(status->Param(8, 2), 9728u);
  ASSERT_EQ(pf0.Send(Command(0x0605, {{0, 1, 0x02}}))->retval(), 0);
  // A wait of 0 lets no time pass, so the down event must already be there when the restart
  // command completes. The up event may take the link's 3 ms.
  const std::optional<Rings::Event> down = pf0.WaitEvent(0x0607, 0);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->descriptor.Param(4, 1) & 1, 0u);
  EXPECT_EQ(down->descriptor.Param(3, 1), 0u);
  const std::optional<Rings::Event> up = pf0.WaitEvent(0x0607);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->descriptor.Param(4, 1) & 1, 1u);
  EXPECT_EQ(up->descriptor.Param(3, 1), 0x10u);
  // The PHY abilities and a configuration that drops pause and restarts.
  const uint16_t index = pf0.Put(Command(0x0600, {}, kWritesBuffer), std::vector<uint8_t>(536));
  // The PHY types fill the reply's bytes 0 to 3, low byte first, so type 24 appears as bit 0 of
  // byte 3. The module's three bytes start at byte 20.
  ASSERT_TRUE(pf0.Wait(index));
  const std::vector<uint8_t> abilities = pf0.SendBufferBytes(index, 23);
  EXPECT_EQ(abilities[3], 0x01) << "bit 24 of the PHY types";
  EXPECT_EQ(abilities[4], 0x7E) << "40 Gb/s and the family's slower speeds";
  EXPECT_EQ(abilities[5], 0x01);
  EXPECT_EQ(std::vector<uint8_t>(abilities.begin() + 20, abilities.end()),
            (std::vector<uint8_t>{0x11, 0x22, 0x33}));
  // Offset 5 carries 0x20, the restart bit, with no pause bits beside it. The restart is what
  // makes the new pause setting visible in the next link status.
  ASSERT_EQ(pf0.Send(Command(0x0601, {{0, 4, 1u << 24}, {4, 1, 0x7E}, {5, 1, 0x20}}))->retval(),
            0);
  ASSERT_TRUE(pf0.WaitEvent(0x0607, 0));
  ASSERT_TRUE(pf0.WaitEvent(0x0607)) << "up again";
  EXPECT_EQ(pf0.Send(Command(0x0607, {{0, 2, 0x0002}}))->Param(5, 1), 0u) << "no pause agreed";
  ASSERT_EQ(pf0.Send(Command(0x0618, {{0, 2, 0x4}}))->retval(), 0);
  EXPECT_EQ(pf0.Send(Command(0x0607))->Param(7, 1), 4u) << "the loopback shows";
  ASSERT_EQ(pf0.Send(Command(0x0605, {{0, 1, 0x02}}))->retval(), 0);
  // Five milliseconds is longer than the link's 3 ms, so both the down and the up event would have
  // been queued by now if events were still on.
  nic.Advance(5 * kMillisecond);
  EXPECT_FALSE(pf0.NextEvent()) << "events were switched off";
}

TEST(T401Firmware, TheConfigurationChoosesTheSpeedAndTheRegisterShowsIt) {
  T401Card nic({.device = 0x7440,
                .links = {{.phyType = 7, .speed = 0x08, .phyTypes = 1u << 7 | 1u << 20,
                           .phyTypeExt = 0x04, .upNanoseconds = kMillisecond}}});
  Rings& pf0 = nic.Pf(0);
  nic.Advance(kMillisecond);
  // Bit 30 says the link is up and the field from bit 27 holds a speed code: 4 for 10 Gb/s, 1 for
  // 1 Gb/s and 5 while there is no speed.
  EXPECT_EQ(nic.Read(0x1E2420), 1u << 30 | 4u << 27) << "the second chip's 10 Gb/s code";
  // Only 1 Gb/s configured: the link restarts and comes up at it.
  ASSERT_EQ(pf0.Send(Command(0x0601, {{0, 4, 1u << 7}, {4, 1, 0x04}, {5, 1, 0x33}}))->retval(), 0);
  EXPECT_EQ(nic.Read(0x1E2420), 5u << 27) << "restarted: down, no speed";
  nic.Advance(kMillisecond);
  EXPECT_EQ(nic.Read(0x1E2420), 1u << 30 | 1u << 27);
  EXPECT_EQ(pf0.Send(Command(0x0607))->Param(3, 1), 0x04u);
  // Without the initial report the abilities are the configuration's.
  for (const auto& [flags, types, speeds, ext] :
       {std::tuple{0u, 1u << 7, 0x04, 0x00}, std::tuple{2u, 1u << 7 | 1u << 20, 0x0E, 0x04}}) {
    // Flag 2 asks for the initial abilities, so both PHY types and the extension byte return,
    // while flag 0 shows the narrowed set. Byte 5 follows the configuration in both cases: 0x33
    // without the restart bit 0x20 is 0x13.
    const uint16_t index =
        pf0.Put(Command(0x0600, {{0, 1, flags}}, kWritesBuffer), std::vector<uint8_t>(536));
    ASSERT_TRUE(pf0.Wait(index));
    const std::vector<uint8_t> abilities = pf0.SendBufferBytes(index, 14);
    EXPECT_EQ(abilities[0] | abilities[1] << 8 | abilities[2] << 16, static_cast<int>(types));
    EXPECT_EQ(abilities[4], speeds);
    EXPECT_EQ(abilities[5], 0x13) << "the restart bit is not kept";
    EXPECT_EQ(abilities[13], ext);
  }
  // A port the host manages (PHY debug) keeps its configuration.
  ASSERT_EQ(pf0.Send(Command(0x0622, {{0, 1, 0x10}}))->retval(), 0);
  // The command still answers success, so the return code does not show that it had no effect. The
  // link staying at 0x04 after the time a restart needs does.
  ASSERT_EQ(pf0.Send(Command(0x0601, {{0, 4, 1u << 7}, {4, 1, 0x08}, {5, 1, 0x20}}))->retval(), 0);
  nic.Advance(kMillisecond);
  EXPECT_EQ(pf0.Send(Command(0x0607))->Param(3, 1), 0x04u);
}

TEST(T401Firmware, ALinkThatNeverComesUpOrADisabledPortStaysDown) {
  T401Card nic({.links = {{.upNanoseconds = hwxsim::T401Link::kNever}}, .disabledPorts = {1}});
  // PF 0 uses the port whose link has no up time and PF 1 the disabled port 1. Both read as down,
  // and bit 0x40, media present, tells them apart.
  for (uint8_t pf = 0; pf < 2; ++pf) {
    Rings& rings = nic.Pf(pf);
    nic.Advance(10 * kMillisecond);
    const uint32_t info = rings.Send(Command(0x0607))->Param(4, 1);
    EXPECT_EQ(info & 1, 0u);
    EXPECT_EQ(info & 0x40, pf == 1 ? 0u : 0x40u) << "a disabled port has no media";
  }
}

}  // namespace t401_firmware
