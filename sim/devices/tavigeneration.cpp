/*
 * Turns a PCI device ID into the facts the model goes by for that controller, such as its bus, its
 * kind of NVM and its most ports. FindTaviGeneration looks the ID up among the runs in kDeviceIds,
 * and the run's enumerator is then the index of a row in kGenerations. Callers get a pointer to
 * that constant row, not a copy, and TaviHasNvmSections relies on this because it compares row
 * addresses. TaviPortsOf checks a configuration's port count against the row.
 */
#include "tavigeneration.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace hwxsim {
namespace {

constexpr uint16_t kNoMsix = 0;
constexpr uint32_t k64K = 64 * 1024;
constexpr uint32_t kChipsetFlashRegisters = 4 * 1024;

// The generations, oldest first.
enum Generation : uint8_t {
  // An enumerator's value is its row's index in kGenerations, so the two lists must keep the same
  // order and length: kT103 is 0, kT123 is 27 and kT127 is 31. A generation added to one list
  // alone shifts the later lookups onto the wrong row.
  kT103, kT104, kT105, kT101, kT106, kT106Rev3, kT107, kT107Rev3, kT102, kT102Rev2, kT108,
  kT108Rev2, kT111, kT112, kT113, kT114, kT115, kT130, kJsh4, kJsh5, kJsh6, kVnq, kVnq7,
  kVnqWkr, kVnqWks, kT121, kT122, kT123, kT124, kT125, kT126, kT127,
};

using enum TaviBus;
using enum TaviNvm;
using enum TaviEecd;

// The names are matched as text elsewhere, for instance "T122" for the IPsec table and "t124" for
// the thermal sensor, so their exact case matters. Row order matters too, as TaviHasNvmSections
// takes a later row for a newer generation.
constexpr std::array kGenerations = {
    TaviGeneration{"T103", kPci, kMicrowire, kFixed, 1, k64K, kNoMsix, false},
    TaviGeneration{"T104", kPciX, kMicrowire, kFixed, 1, k64K, kNoMsix, false},
    TaviGeneration{"T105", kPciX, kMicrowire, kFixed, 1, k64K, kNoMsix, false},
    TaviGeneration{"T101", kPciX, kMicrowire, kMicrowireSize, 2, k64K, kNoMsix, false},
    TaviGeneration{"T106", kPciX, kMicrowire, kMicrowireSize, 2, k64K, kNoMsix, false},
    TaviGeneration{"T106 rev 3", kPciX, kMicrowire, kMicrowireSize, 2, k64K, kNoMsix, false},
    TaviGeneration{"T107", kPciX, kMicrowire, kMicrowireSize, 1, k64K, kNoMsix, false},
    TaviGeneration{"T107 rev 3", kPciX, kMicrowire, kMicrowireSize, 1, k64K, kNoMsix, false},
    TaviGeneration{"T102", kPci, kMicrowireOrSpi, kKindBit, 1, k64K, kNoMsix, true},
    TaviGeneration{"T102 rev 2", kPci, kMicrowireOrSpi, kKindBit, 1, k64K, kNoMsix, true},
    TaviGeneration{"T108", kPci, kMicrowireOrSpi, kKindBit, 1, k64K, kNoMsix, true},
    TaviGeneration{"T108 rev 2", kPci, kMicrowireOrSpi, kKindBit, 1, k64K, kNoMsix, true},
    TaviGeneration{"T111", kPciExpress, kSpi, kSizeField, 2, k64K, kNoMsix, true},
    TaviGeneration{"T112", kPciExpress, kSpi, kSizeField, 2, k64K, kNoMsix, true},
    TaviGeneration{"T113", kPciExpress, kSpi, kSizeField, 1, k64K, kNoMsix, true},
    TaviGeneration{"T114", kPciExpress, kSpi, kSizeField, 1, k64K, 5, true},
    TaviGeneration{"T115", kPciExpress, kSpi, kSizeField, 1, k64K, 5, true},
    TaviGeneration{"T130", kPciExpress, kSpi, kSizeField, 2, k64K, kNoMsix, true},
    TaviGeneration{"jsh4", kPciExpress, kNoEeprom, kFixed, 1, kChipsetFlashRegisters, kNoMsix, false},
    TaviGeneration{"jsh5", kPciExpress, kNoEeprom, kFixed, 1, kChipsetFlashRegisters, kNoMsix, false},
    TaviGeneration{"jsh6", kPciExpress, kNoEeprom, kFixed, 1, kChipsetFlashRegisters, kNoMsix, false},
    TaviGeneration{"vnq", kPciExpress, kNoEeprom, kFixed, 1, kChipsetFlashRegisters, kNoMsix, false},
    TaviGeneration{"vnq7", kPciExpress, kNoEeprom, kFixed, 1, kChipsetFlashRegisters, kNoMsix, false},
    TaviGeneration{"vnq_wkr", kPciExpress, kNoEeprom, kFixed, 1, kChipsetFlashRegisters, kNoMsix,
                   false},
    TaviGeneration{"vnq_wks", kPciExpress, kNoEeprom, kFixed, 1, 0, kNoMsix, false},
    TaviGeneration{"T121", kPciExpress, kSpi, kSizeField, 2, k64K, 10, true},
    TaviGeneration{"T122", kPciExpress, kSpi, kSizeField, 2, k64K, 25, true},
    TaviGeneration{"T123", kPciExpress, kSpi, kSizeField, 4, k64K, 10, true},
    TaviGeneration{"t124", kPciExpress, kSpi, kSizeField, 4, k64K, 10, true},
    TaviGeneration{"t125", kPciExpress, kSpi, kSizeField, 2, k64K, 10, true},
    TaviGeneration{"t126", kPciExpress, kNoEeprom, kFixed, 1, k64K, 5, true},
    TaviGeneration{"t127", kPciExpress, kNoEeprom, kFixed, 1, 0, 5, true},
};

// Device IDs by generation: a run of IDs each.
struct IdRun {
  // Both ends belong to the run, so a single ID has first equal to last.
  uint16_t first;
  uint16_t last;
  Generation generation;
};
// The runs do not overlap, so their order does not change what a lookup finds. That must hold for
// new entries, since the search stops at the first run that fits.
constexpr std::array kDeviceIds = {
    IdRun{0x1901, 0x1901, kT103},     IdRun{0x1902, 0x1903, kT104},
    IdRun{0x1904, 0x1907, kT105},     IdRun{0x1908, 0x190C, kT101},
    IdRun{0x1910, 0x1911, kT106},     IdRun{0x1912, 0x1914, kT106Rev3},
    IdRun{0x1918, 0x191A, kT107},     IdRun{0x1920, 0x1926, kT107Rev3},
    IdRun{0x1930, 0x1932, kT102},     IdRun{0x1933, 0x1936, kT102Rev2},
    IdRun{0x1938, 0x1939, kT108},     IdRun{0x193A, 0x193A, kT108Rev2},
    IdRun{0x1A00, 0x1A0B, kT111},     IdRun{0x1A10, 0x1A13, kT112},
    IdRun{0x1A18, 0x1A1A, kT113},     IdRun{0x1A1C, 0x1A1E, kT114},
    IdRun{0x1A1F, 0x1A1F, kT115},     IdRun{0x1A30, 0x1A33, kT130},
    IdRun{0x1C00, 0x1C07, kJsh4},     IdRun{0x1C10, 0x1C1B, kJsh5},
    IdRun{0x1C20, 0x1C25, kJsh6},     IdRun{0x1C30, 0x1C35, kVnq},
    IdRun{0x1C38, 0x1C39, kVnq7},     IdRun{0x1C40, 0x1C47, kVnqWkr},
    IdRun{0x1C50, 0x1C58, kVnqWks},   IdRun{0x1B00, 0x1B06, kT121},
    IdRun{0x1B10, 0x1B18, kT122},     IdRun{0x1B20, 0x1B2C, kT123},
    IdRun{0x1B30, 0x1B37, kT124},     IdRun{0x1B40, 0x1B43, kT125},
    IdRun{0x1B50, 0x1B59, kT126},     IdRun{0x1B5C, 0x1B5E, kT127},
    // IDs outside the runs that the library types as a run's first.
    IdRun{0x1C1F, 0x1C1F, kJsh5},     IdRun{0x1B07, 0x1B07, kT121},
};

}  // namespace

// Gives nullptr for an ID in no run, such as 0x1A0C, which falls between T111's last ID 0x1A0B and
// T112's first 0x1A10. For 0x1B22 the run 0x1B20 to 0x1B2C fits, and its kT123 picks row 27.
const TaviGeneration* FindTaviGeneration(uint16_t device) {
  const auto run = std::find_if(kDeviceIds.begin(), kDeviceIds.end(), [&](const IdRun& ids) {
    return device >= ids.first && device <= ids.last;
  });
  return run == kDeviceIds.end() ? nullptr : &kGenerations[run->generation];
}

// The reference must be to a row of kGenerations, as FindTaviGeneration returns it; the address of
// a copy says nothing about age. The NVM test is needed as well, because t126 and t127 come after
// T123 in the table but have no EEPROM.
bool TaviHasNvmSections(const TaviGeneration& generation) {
  return &generation >= &kGenerations[kT123] && generation.nvm == kSpi;
}

// A configured count of 0 means not asked for and gives the generation's most, so T123 gets 4
// ports.
uint8_t TaviPortsOf(const TaviConfig& config, const TaviGeneration& generation) {
  if (config.ports == 0) return generation.maxPorts;
  // Asking for exactly the most is allowed: T122 takes 2 ports, and 3 throws.
  if (config.ports > generation.maxPorts)
    throw std::invalid_argument("a " + std::string(generation.name) + " has at most " +
                                std::to_string(generation.maxPorts) + " ports, not " +
                                std::to_string(config.ports));
  return config.ports;
}

}  // namespace hwxsim
