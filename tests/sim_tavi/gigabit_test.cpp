// sim/machines/gigabit.json: the machine of the maker's 1G controllers loads
// with each card's generation, ports and MAC addresses, and sim-lspci lists
// its functions.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/tavi.h"
#include "launchedprograms.h"
#include "taviports.h"

namespace tavi_gigabit {

// Loads the gigabit machine file and compares it with a table holding one GigabitCard per card,
// then runs sim-lspci on the same file and compares its listing. The first test goes through the
// models' registers, the second through a separate program's output, so a change to the machine
// file usually has to be made in both expectations.
struct GigabitCard {
  const char* name;
  const char* generation;
  size_t ports;
  // Each port's receive address 0 (low, high); none when the part has no
  // serial EEPROM.
  std::vector<std::pair<uint32_t, uint32_t>> addresses;
};

TEST(TaviGigabitMachine, LoadsWithEachCardsPortsAndAddresses) {
  const std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachineFile(HWX_GIGABIT_MACHINE);
  const std::vector<GigabitCard> cards = {
      {"lan0", "T101", 2, {{0x013A1F02, 0x80000000}, {0x013A1F02, 0x80000100}}},
      {"lan1",
       "T123",
       4,
       {{0x023A1F02, 0x80000000},
        {0x023A1F02, 0x80000100},
        {0x023A1F02, 0x80000200},
        {0x023A1F02, 0x80000300}}},
      {"lan2", "vnq_wkr", 1, {}},
      {"lan3", "t126", 1, {}},
      {"lan4", "t127", 1, {}},
  };
  for (const GigabitCard& expected : cards) {
    // Names the card in any failure below, as the same checks run for all five.
    SCOPED_TRACE(expected.name);
    hwxsim::Card* card = machine->FindCard(expected.name);
    // Stops the test here, because the next line dereferences the pointer.
    ASSERT_NE(card, nullptr);
    TaviPorts lan(*card);
    EXPECT_EQ(lan.model.generation().name, expected.generation);
    EXPECT_EQ(card->functions().size(), expected.ports);
    // Runs zero times for a card with an empty address list, so such a card has only its
    // generation and port count checked. On lan1, port 3 expects 0x80000300 in the high register:
    // the ports differ only in that register's second byte.
    for (uint8_t port = 0; port < expected.addresses.size(); ++port) {
      EXPECT_EQ(lan.Read(0x5400, port), expected.addresses[port].first) << int{port};
      EXPECT_EQ(lan.Read(0x5404, port), expected.addresses[port].second) << int{port};
    }
  }
  // The two cards with addresses keep them in different kinds of EEPROM, and each accessor must
  // find its own kind.
  EXPECT_NE(machine->FindCard("lan0")->model<hwxsim::TaviModel>().microwireEeprom(), nullptr);
  EXPECT_NE(machine->FindCard("lan1")->model<hwxsim::TaviModel>().spiEeprom(), nullptr);
  EXPECT_EQ(TaviPorts(*machine->FindCard("lan3")).Read(0x12068), 0x8D25BF00u) << "its flash's ID";
}

TEST(TaviGigabitMachine, SimLspciListsIt) {
  // The program is told which machine to load through its environment, not by an argument.
  const launchedprograms::ProgramRun run = launchedprograms::Run(
      HWX_SIM_LSPCI, {std::string("HWX_SIM_MACHINE=") + HWX_GIGABIT_MACHINE});
  EXPECT_EQ(run.status, 0) << run.errors;
  // Compares the whole text, so the order of the lines counts too. The nine lines are the 2 + 4 +
  // 1 + 1 + 1 ports of the table above, and only cards with several ports read multi-function.
  EXPECT_EQ(run.output,
            "0000:02:00.0 1f3a:1908 subsystem 1f3a:0000 class 020000 multi-function\n"
            "0000:02:00.1 1f3a:1908 subsystem 1f3a:0000 class 020000 multi-function\n"
            "0000:03:00.0 1f3a:1b20 subsystem 1f3a:0000 class 020000 multi-function\n"
            "0000:03:00.1 1f3a:1b20 subsystem 1f3a:0000 class 020000 multi-function\n"
            "0000:03:00.2 1f3a:1b20 subsystem 1f3a:0000 class 020000 multi-function\n"
            "0000:03:00.3 1f3a:1b20 subsystem 1f3a:0000 class 020000 multi-function\n"
            "0000:04:00.0 1f3a:1c40 subsystem 1f3a:0000 class 020000 single-function\n"
            "0000:05:00.0 1f3a:1b50 subsystem 1f3a:0000 class 020000 single-function\n"
            "0000:06:00.0 1f3a:1b5c subsystem 1f3a:0000 class 020000 single-function\n");
}

}  // namespace tavi_gigabit
