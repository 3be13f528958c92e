// The data path's fault knobs as a T312 card's "faults" in machine files
// name them.
#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "../machinefileentry.h"
#include "t312datapath.h"
#include "t312nvmfaults.h"

namespace hwxsim::t312 {
namespace {

using machinefile::Entry;
using machinefile::Quoted;
using Action = std::function<void(T312Model& model)>;

// Parses and checks the whole entry now and returns an action with its own copies, so the action
// needs nothing of the entry when it runs.
Action ReadInjectFrame(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"port", "bytes", "bad_fcs"});
  std::vector<uint8_t> bytes;
  const Entry list = fault.Field("bytes");
  for (const Entry& byte : list.Items()) bytes.push_back(static_cast<uint8_t>(byte.Number(0xFF)));
  if (bytes.empty()) list.Fail("a frame has bytes");
  // bad_fcs may be left out; the frame then counts as having a good FCS.
  const std::optional<Entry> bad = fault.Find("bad_fcs");
  return [port = ReadPort(fault), bytes, bad = bad && bad->Flag()](T312Model& model) {
    model.InjectFrame(port, bytes, bad);
  };
}

Action ReadLinkDown(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"port", "hold_nanoseconds"});
  return HeldKnob(fault, [port = ReadPort(fault)](T312Model& model, bool down) {
    model.HoldLinkDown(port, down);
  });
}

Action ReadRefuseLoopback(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"port", "loopback"});
  constexpr std::array<std::pair<std::string_view, Loopback>, 4> kLoopbacks = {{
      {"mac", Loopback::kMac},
      {"phy", Loopback::kPhy},
      {"transceiver", Loopback::kTransceiver},
      {"line", Loopback::kLine},
  }};
  const Entry name = fault.Field("loopback");
  const std::string text = name.Text();
  const auto row = std::find_if(kLoopbacks.begin(), kLoopbacks.end(),
                                [&](const auto& entry) { return entry.first == text; });
  if (row == kLoopbacks.end())
    name.Fail(Quoted(text) + " is not a loopback (\"mac\", \"phy\", \"transceiver\", \"line\")");
  // The name is resolved to its enumerator before the action exists, so a misspelt loopback fails
  // while the entry is read. The action only turns the refusal on; it has no counterpart that
  // lifts it.
  return [port = ReadPort(fault), loopback = row->second](T312Model& model) {
    model.RefuseLoopback(port, loopback, true);
  };
}

Action ReadStallDma(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"port", "nanoseconds"});
  const uint64_t nanoseconds = fault.NumberOr("nanoseconds", kForever, kForever);
  // A missing field has become kForever by now, so a zero was written in the file and Field finds
  // the entry to blame.
  if (nanoseconds == 0) fault.Field("nanoseconds").Fail("must be at least 1");
  return [port = ReadPort(fault), nanoseconds](T312Model& model) {
    model.StallDma(port, nanoseconds);
  };
}

using TrafficFault = machinefile::FaultReader<Action>;
constexpr std::array kTrafficFaults = {
    TrafficFault{"inject_frame", &ReadInjectFrame},
    TrafficFault{"link_down", &ReadLinkDown},
    TrafficFault{"refuse_loopback", &ReadRefuseLoopback},
    TrafficFault{"stall_dma", &ReadStallDma},
};

}  // namespace

// The faults of a port's receive side come with the shared port part.
FaultAction ReadTrafficFault(const Entry& fault, std::string_view name,
                             const CardDescription& card) {
  // Shared port faults are tried first, so a name known to both readers would go to the port's.
  // ReadPort runs only once the name has matched.
  if (PortFaultAction action = ReadPortFault(fault, name, card))
    return [port = ReadPort(fault), action](Card& target) {
      action(target.model<T312Model>().endpoint(port));
    };
  const TrafficFault* row = machinefile::FindFaultReader(kTrafficFaults, name);
  // An empty action tells the caller that neither reader knows the name.
  if (row == nullptr) return {};
  // row->read runs here, in the capture, so errors in the entry surface at once; only the
  // resulting action waits for its card.
  return [action = row->read(fault, card)](Card& target) { action(target.model<T312Model>()); };
}

}  // namespace hwxsim::t312
