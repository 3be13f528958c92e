/*
 * Filters the operation log: Select builds a predicate and hands it to Filter, which copies the
 * matching entries in log order and leaves the log unchanged.
 */
#include "hwxsim/oplog.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>

namespace hwxsim {

void UnknownOperationKind(std::string_view name) {
  throw std::invalid_argument("unknown operation kind \"" + std::string(name) + "\"");
}

std::ostream& operator<<(std::ostream& stream, OperationKind kind) { return stream << kind.name(); }

std::vector<Operation> OperationLog::Select(OperationKind kind, std::string_view device) const {
  return Filter([&](const Operation& operation) {
    // An empty device matches the operations of every device, so only the kind then counts.
    return operation.kind == kind && (device.empty() || operation.device == device);
  });
}

std::vector<Operation> OperationLog::Filter(
    const std::function<bool(const Operation&)>& keep) const {
  std::vector<Operation> selected;
  std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(selected), keep);
  return selected;
}

}  // namespace hwxsim
