// Machine-file readers the controller models share for their NVM settings:
// MAC addresses, files of bytes or words, and runs of values.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "../machinefileentry.h"
#include "hwxsim/frames.h"
#include "hwxsim/microwireeeprom.h"
#include "hwxsim/parallelflash.h"

namespace hwxsim::machinefile {

// "02:1f:3a:00:00:10"
MacAddress ReadMac(const Entry& entry);

// The bytes of a file named relative to the machine file.
std::vector<uint8_t> ReadBinaryFile(const Entry& entry);

// [{"offset": 0, "<values>": [...]}, ...]: values between the runs are
// the gap value (by default erased: all ones); an offset is at most
// maximumOffset.
template <typename Value>
std::vector<Value> ReadRuns(const Entry& entry, std::string_view values, uint64_t maximumOffset,
                            Value gap = std::numeric_limits<Value>::max()) {
  constexpr Value kErased = std::numeric_limits<Value>::max();
  std::vector<Value> contents;
  for (const Entry& run : entry.Items()) {
    run.ExpectObject({"offset", values});
    size_t offset = run.Field("offset").Number(maximumOffset);
    for (const Entry& value : run.Field(values).Items()) {
      if (offset >= contents.size()) contents.resize(offset + 1, gap);
      contents[offset++] = static_cast<Value>(value.Number(kErased));
    }
  }
  return contents;
}

// An NVM's words: a binary file of little-endian words named relative to the
// machine file, or runs of "words".
std::vector<uint16_t> ReadNvm(const Entry& entry);

// What a fault of the older controllers' Microwire EEPROM and parallel flash
// does to them (the flash may be absent).
using OlderNvmAction = std::function<void(MicrowireEeprom& eeprom, ParallelFlash* flash)>;

// The faults those cards' machine files share: "eeprom_write_protected" (no
// write cycle starts), "eeprom_writes_fail_after" ("count": cycles that
// still program, 0 by default), "flash_program_fault" and
// "flash_erase_fault" ("address": the byte a program or an erase leaves
// alone, 0 by default). Empty when the name is none of them.
OlderNvmAction ReadOlderNvmFault(const Entry& fault, std::string_view name);

}  // namespace hwxsim::machinefile

namespace hwxsim {

// An NVM's words as the bytes a part or a state file holds: each word
// little-endian.
std::vector<uint8_t> LittleEndianBytes(std::span<const uint16_t> words);

}  // namespace hwxsim
