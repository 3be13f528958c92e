// The update tool's opening and release of every port of the 1G machine
// (sim/machines/gigabit.json) writes no NVM word, flash byte, shadow-RAM
// word or OTP bit.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../../sim/devices/taviflash.h"
#include "hwx/hwxcodes.h"
#include "hwxsim/machinefile.h"
#include "taviadaptertest.h"

namespace tavi_gigabit {

using taviadaptertest::kToolFlags;
using taviadaptertest::TaviAdapterTest;

// Sums the OTP events over the machine's cards. flash().otp() may be null, and such a card adds
// nothing to the sum.
size_t OtpEvents(hwxsim::Machine& machine) {
  size_t events = 0;
  for (const auto& card : machine.cards())
    if (const hwxsim::Otp* otp = card->model<hwxsim::TaviModel>().flash().otp())
      events += otp->events().size();
  return events;
}

TEST_F(TaviAdapterTest, TheToolsOpeningAndReleaseOfEveryPortWriteNoNvm) {
  const std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachineFile(HWX_GIGABIT_MACHINE);
  // Declared after the machine it refers to, so it is destroyed first and never outlives it.
  const hwxsim::ScopedMachine installed(*machine);
  Start();
  size_t ports = 0;
  for (const auto& card : machine->cards())
    for (const auto& function : card->functions()) {
      SCOPED_TRACE(card->name() + "." + std::to_string(function->number()));
      HWX_ADAPTER_HANDLE handle = nullptr;
      EXPECT_EQ(HwxInitializeAdapter(taviadaptertest::Location(card->location().bus,
                                                               function->number()),
                                     nullptr, &handle, kToolFlags),
                HWX_STATUS_SUCCESS);
      // These are EXPECT checks, so a port that fails is reported under its trace and the
      // remaining ports are still opened.
      EXPECT_NE(HwxGetMacType(handle), HWX_MAC_TYPE_TAVI_UNKNOWN);
      EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
      ++ports;
    }
  // Guards the checks below: with no ports visited, the log would be empty and they would pass
  // without testing anything.
  EXPECT_EQ(ports, 9u);
  EXPECT_EQ(platformtest::MappingsInUse(), 0u);
  // The log is searched once, after the last release, so it covers opening and release alike.
  for (const auto kind : {hwxsim::OperationKind("eeprom-write"),
                          hwxsim::OperationKind("flash-program"),
                          hwxsim::OperationKind("flash-erase"),
                          hwxsim::OperationKind("shadow-write")})
    EXPECT_TRUE(machine->log().Select(kind).empty()) << kind;
  EXPECT_EQ(OtpEvents(*machine), 0u);
  HwxExitOs();
}

}  // namespace tavi_gigabit
