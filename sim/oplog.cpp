#include "hwxsim/oplog.h"

#include <algorithm>

namespace hwxsim {

void OperationLog::Record(Operation operation) {
  if (!muted(operation.kind)) entries_.push_back(std::move(operation));
}

std::vector<Operation> OperationLog::Select(std::string_view kind, std::string_view device) const {
  return Filter([&](const Operation& operation) {
    return operation.kind == kind && (device.empty() || operation.device == device);
  });
}

std::vector<Operation> OperationLog::Filter(
    const std::function<bool(const Operation&)>& keep) const {
  std::vector<Operation> selected;
  std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(selected), keep);
  return selected;
}

void OperationLog::Mute(std::string kind) {
  if (!muted(kind)) muted_.push_back(std::move(kind));
}

void OperationLog::Unmute(std::string_view kind) { std::erase(muted_, kind); }

bool OperationLog::muted(std::string_view kind) const {
  return std::find(muted_.begin(), muted_.end(), kind) != muted_.end();
}

}  // namespace hwxsim
