// The machine-file faults of an admin-queue engine, for every model whose
// admin queues share an AdminQueueFaults (reached as adminQueueFaults()).
#pragma once

#include <functional>

#include "../machinefileentry.h"
#include "hwxsim/adminqueue.h"

namespace hwxsim::adminqueuefaults {

inline uint16_t ReadOpcode(const machinefile::Entry& fault) {
  return static_cast<uint16_t>(fault.Field("opcode").Number(0xFFFF));
}

inline uint64_t ReadCount(const machinefile::Entry& fault) {
  return fault.NumberOr("count", AdminQueueFaults::kForever, AdminQueueFaults::kForever);
}

// "aq_never_complete": opcode, count.
template <typename Model>
std::function<void(Model&)> ReadNeverComplete(const machinefile::Entry& fault,
                                              const CardDescription&) {
  fault.ExpectFault({"opcode", "count"});
  return [opcode = ReadOpcode(fault), count = ReadCount(fault)](Model& model) {
    model.adminQueueFaults().NeverComplete(opcode, count);
  };
}

// "aq_error": opcode, retval, count.
template <typename Model>
std::function<void(Model&)> ReadError(const machinefile::Entry& fault, const CardDescription&) {
  fault.ExpectFault({"opcode", "retval", "count"});
  return [opcode = ReadOpcode(fault),
          retval = static_cast<uint16_t>(fault.Field("retval").Number(0xFFFF)),
          count = ReadCount(fault)](Model& model) {
    model.adminQueueFaults().Fail(opcode, retval, count);
  };
}

}  // namespace hwxsim::adminqueuefaults
