// The wake-up filters of the gigabit and 10G MACs: which of the enabled
// filters (the layout of the wake-up filter control register, 0x5808) a
// good received frame matches. Modelled: magic packet (six 0xFF bytes, then
// the port's own address 16 times, anywhere in the frame), exact address
// (the port's own address), multicast and broadcast. The ARP, IP and
// flexible filters need tables the models do not hold, so no frame matches
// them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "hwxsim/frames.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

// The address of receive-address entry 0 (0x5400/0x5404), when it is valid.
std::optional<MacAddress> OwnReceiveAddress(const RegisterFile& registers);

// The enabled filters the frame matches (the magic pattern is searched for
// only while its filter is on).
uint32_t MatchedWakeUpFilters(std::span<const uint8_t> frame,
                              const std::optional<MacAddress>& own, uint32_t enabled);

}  // namespace hwxsim
