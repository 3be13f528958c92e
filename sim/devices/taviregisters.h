// The plain registers of a "tavi" port that are not 32 bits of storage
// reading 0 after a reset (taviregisters.cpp): the bits each generation's
// registers keep (the others read 0 whatever is written), and the values the
// registers take at a reset (the server generations' CTRL, EECD, EERD,
// flow-control and VLAN EtherType registers, and RXCSUM from the later map
// on); the statistics registers, which TaviModel::Count counts in; and the
// T103's old register offsets (TaviModel::Offset).
#pragma once

#include <cstdint>

#include "hwxsim/counters.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/tavi.h"

namespace hwxsim {

// What the register (at its offset in the later generations' map) reads after
// a reset of the generation's port where that is not 0; the areas that
// define CTRL, EECD and EERD take their reset values from here.
uint32_t TaviResetValue(const TaviGeneration& generation, uint64_t offset);

// Defines the plain registers' kept bits and reset values on the port's
// file: after the other areas have defined theirs, whose hooks stay.
void DefineTaviPlainRegisters(const TaviModel& model, RegisterFile& registers);

// Defines the statistics on the port's file: 32-bit counters from 0x4000 to
// 0x4138 that a read clears, six of them the low halves of 64-bit pairs.
void DefineTaviStatistics(ClearOnReadCounters& counters, RegisterFile& registers);

}  // namespace hwxsim
