// The simulated 40G card's embedded switch (hwxsim/t401switch.h).
#include "hwxsim/t401switch.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "hwxsim/counters.h"
#include "hwxsim/firmwareparts.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"
#include "hwxsim/t401lan.h"
#include "t401offload.h"

namespace hwxsim {

using namespace t401;

namespace {

constexpr uint16_t kFirstAddedSeid = 544;
// The PFs' own VSIs use their function number as VSI number, so added VSIs count from above that
// range.
constexpr uint16_t kFirstAddedNumber = 16;
constexpr uint16_t kFirstExtraVeb = 320;
// Both limits are for the whole card: they are compared with the size of the shared lists, and the
// PFs' own VSIs count towards the first.
constexpr uint16_t kMostVsis = 384;
constexpr uint16_t kMostVebs = 16;
// In the MAC/VLAN and cloud filter commands the SEID word holds the SEID in its low 15 bits.
// MacVlan also insists on the top bit, so 0x8220 names SEID 544 while 0x0220 names none.
constexpr uint32_t kSeidValid = 0x8000;
constexpr uint32_t kSeidMask = 0x7FFF;
constexpr size_t kMacVlanBytes = 16;
constexpr size_t kRemoveErrorByte = 12;
constexpr uint16_t kVlanIdMask = 0x0FFF;
constexpr uint32_t kAllBits = 0xFFFFFFFF;
constexpr uint8_t kMostPorts = 4;
constexpr uint64_t kPortStride = 8;
constexpr uint64_t kVsiStride = 8;
constexpr size_t kCloudFilterBytes = 64;
constexpr size_t kCloudInnerMacAt = 6;
constexpr size_t kCloudFlagsAt = 30;
constexpr size_t kCloudQueueAt = 40;

// The properties' fields, by the valid-section bit that carries them.
struct Section {
  // One bit may appear in several rows when its fields are not adjacent, as 0x004 does.
  uint16_t bit;
  size_t offset;
  size_t bytes;
};
// ApplySections indexes the properties with these offsets unchecked. The furthest byte is 96 + 20
// - 1 = 115, so kVsiPropertiesBytes has to be at least 116.
constexpr Section kSections[] = {
    {0x001, 2, 2},    // switch_id
    {0x002, 6, 1},    // sec_flags
    {0x004, 8, 2},    // pvid
    {0x004, 12, 1},   // port_vlan_flags
    {0x008, 24, 3},   // the outer tag and its flags
    {0x010, 16, 8},   // ingress and egress tables
    {0x020, 28, 34},  // mapping_flags, queue_mapping
    {0x040, 62, 17},  // tc_mapping, queueing_opt_flags
    {0x080, 82, 6},   // up_enable_bits, outer_up_table
    {0x100, 96, 20},  // qs_handle, stat_counter_idx, sched_id
};

// Reads a little-endian field of up to four bytes: 34 12 gives 0x1234. Bytes past the end of the
// span count as zero, so short buffers need no check by the caller.
uint32_t Get(std::span<const uint8_t> bytes, size_t offset, unsigned width) {
  uint32_t value = 0;
  for (unsigned byte = 0; byte < width && offset + byte < bytes.size(); ++byte)
    value |= static_cast<uint32_t>(bytes[offset + byte]) << (8 * byte);
  return value;
}

// The sections the buffer's valid_sections names replace those of the
// properties; the valid_sections word is kept as sent.
void ApplySections(std::array<uint8_t, kVsiPropertiesBytes>& properties,
                   std::span<const uint8_t> sent) {
  const uint32_t valid = Get(sent, 0, 2);
  properties[0] = static_cast<uint8_t>(valid);
  properties[1] = static_cast<uint8_t>(valid >> 8);
  for (const Section& section : kSections) {
    if ((valid & section.bit) == 0) continue;
    for (size_t byte = 0; byte < section.bytes; ++byte) {
      const size_t at = section.offset + byte;
      // A named section that the buffer is too short to hold is zeroed, not left at its former
      // value.
      properties[at] = at < sent.size() ? sent[at] : 0;
    }
  }
}

// A frame shorter than six bytes yields the all-zero address.
MacAddress Destination(std::span<const uint8_t> frame) {
  MacAddress mac{};
  if (frame.size() >= kMacAddressBytes) std::copy_n(frame.begin(), kMacAddressBytes, mac.begin());
  return mac;
}

// The address a frame was sent from.
MacAddress Source(std::span<const uint8_t> frame) {
  MacAddress mac{};
  // The source follows the destination, so both addresses must be present; otherwise the result is
  // all zeros.
  if (frame.size() >= 2 * kMacAddressBytes)
    std::copy_n(frame.begin() + kMacAddressBytes, kMacAddressBytes, mac.begin());
  return mac;
}

// The numeric values matter: the counting methods multiply them by a stride to pick the unicast,
// multicast or broadcast register, so reordering them would credit the wrong counter.
enum class Kind : uint8_t { kUnicast, kMulticast, kBroadcast };
Kind KindOf(std::span<const uint8_t> frame) {
  // Broadcast is tested first because its address also has the Ethernet group bit set and would
  // otherwise pass for multicast.
  if (IsBroadcast(frame)) return Kind::kBroadcast;
  return IsMulticast(frame) ? Kind::kMulticast : Kind::kUnicast;
}

// The VLAN a frame travels in (nothing: untagged).
std::optional<uint16_t> VlanOf(const VlanTags& tags) {
  // Only the low 12 bits identify the VLAN; priority bits are dropped, so a tag of 0xE064 means
  // VLAN 100.
  if (!tags.first) return std::nullopt;
  return static_cast<uint16_t>(*tags.first & kVlanIdMask);
}

// Whether the VSI takes a frame of that VLAN at all, and the tag its port
// VLAN strips.
bool Accepts(const T401Vsi& vsi, const VlanTags& tags, std::optional<uint16_t>& strip) {
  // Callers pass the same variable for one VSI after another, so a tag left by the previous VSI
  // has to be cleared on every path, including refusals.
  strip.reset();
  const std::optional<uint16_t> vlan = VlanOf(tags);
  // With a port VLAN the elements' VLANs are not consulted: untagged frames and frames of that
  // VLAN pass, others do not. The tag is reported as stripped unless the flags ask for it to be
  // shown.
  if (const std::optional<uint16_t> port = vsi.portVlan()) {
    if (!vlan) return true;
    if (*vlan != *port) return false;
    if ((vsi.portVlanFlags() & kPortVlanTagMode) != kPortVlanShowTag) strip = tags.first;
    return true;
  }
  if (!vlan) return true;
  // Without a port VLAN, the elements act as a VLAN list whatever their addresses. With elements
  // for VLANs 5 and 7, a frame in 7 passes and one in 6 is refused; if no element names a VLAN,
  // frames of any VLAN pass.
  bool withVlan = false;
  for (const T401MacVlan& element : vsi.elements) {
    if (element.ignoresVlan()) continue;
    if ((element.vlan & kVlanIdMask) == *vlan) return true;
    withVlan = true;
  }
  return !withVlan;
}

// The element of the VSI that matches the address in the VLAN (null: none).
const T401MacVlan* Matching(const T401Vsi& vsi, const MacAddress& mac, uint16_t vlan) {
  // The earliest added match wins. Callers pass VLAN 0 for an untagged frame, so an element that
  // heeds its VLAN matches such a frame only if its VLAN ID is 0.
  for (const T401MacVlan& element : vsi.elements)
    if (element.mac == mac && (element.ignoresVlan() || (element.vlan & kVlanIdMask) == vlan))
      return &element;
  return nullptr;
}

// The 64-bit pair at low (its high half at low + 4), or a 32-bit register.
void AddPair(RegisterFile& registers, uint64_t low, uint64_t amount) {
  AddWrapping(registers, CounterRegisters{.low = low, .high = low + 4}, kAllBits, amount);
}

// The size bin of a frame's bytes with its FCS: 64, 127, 255, 511, 1023,
// then the last.
uint64_t SizeBin(uint64_t bytes) {
  // The limits are inclusive: 64 bytes fall in bin 0, 65 in bin 1, 1023 in bin 4 and 1024 in bin
  // 5.
  constexpr uint64_t kLimits[] = {64, 127, 255, 511, 1023};
  uint64_t bin = 0;
  while (bin < std::size(kLimits) && bytes > kLimits[bin]) ++bin;
  return bin;
}

}  // namespace

// These accessors decode the raw property bytes on each call, so an UpdateVsi takes effect on the
// next frame. Their offsets have to agree with kSections.
uint16_t T401Vsi::switchId() const { return static_cast<uint16_t>(Get(properties, 2, 2)); }
uint8_t T401Vsi::securityFlags() const { return properties[6]; }
uint16_t T401Vsi::pvid() const { return static_cast<uint16_t>(Get(properties, 8, 2)); }
uint8_t T401Vsi::portVlanFlags() const { return properties[12]; }
uint16_t T401Vsi::firstQueue() const { return static_cast<uint16_t>(Get(properties, 30, 2)); }

std::optional<uint16_t> T401Vsi::portVlan() const {
  // A port VLAN needs both the insert flag and a nonzero ID. A pvid of 0x6064 with the flag set
  // gives 100; without the flag, or with ID 0, the VSI has none.
  const uint16_t id = pvid() & kVlanIdMask;
  if ((portVlanFlags() & kPortVlanInsert) == 0 || id == 0) return std::nullopt;
  return id;
}

// Restart reads the model's configuration, so the model must have it ready before it builds the
// switch.
T401Switch::T401Switch(T401Model& model) : model_(model) { Restart(); }

// Returns to one VSI per PF and no VEBs, with numbering from the start. The log, the refusal
// settings and countersDefined_ are kept; the last matters because registers already defined stay
// so when VSI numbers are used again.
void T401Switch::Restart() {
  vsis_.clear();
  vebs_.clear();
  nextSeid_ = kFirstAddedSeid;
  nextNumber_ = kFirstAddedNumber;
  nextVeb_ = kFirstExtraVeb;
  for (uint8_t function = 0; function < model_.config().functions; ++function) AddPfVsi(function);
}

// Gives a PF its own VSI, linked straight to its MAC. Restart calls this before any AddVsi, so a
// PF's own VSI comes first among its entries in vsis_, an order that Sender relies on.
void T401Switch::AddPfVsi(uint8_t function) {
  Element& added = vsis_.emplace_back();
  added.function = function;
  added.vsi.seid = T401Firmware::VsiSeid(function);
  added.vsi.number = function;
  added.vsi.uplink = T401Firmware::MacSeid(function);
  // With all three on, frames that match no element still reach the PF through the last stage of
  // Steer.
  added.vsi.unicastPromiscuous = true;
  added.vsi.multicastPromiscuous = true;
  added.vsi.broadcast = true;
}

// Lists the function's VSIs in the order they were added, its own first. The pointers lead into
// the switch's list, so do not keep them across a deletion or Restart.
std::vector<const T401Vsi*> T401Switch::vsis(uint8_t function) const {
  std::vector<const T401Vsi*> found;
  for (const Element& each : vsis_)
    if (each.function == function) found.push_back(&each.vsi);
  return found;
}

// Searches all functions, unlike FindVsi, which finds a VSI only for the function that owns it.
const T401Vsi* T401Switch::vsi(uint16_t seid) const {
  for (const Element& each : vsis_)
    if (each.vsi.seid == seid) return &each.vsi;
  return nullptr;
}

// Returns copies, which later changes to the switch do not affect.
std::vector<T401Veb> T401Switch::vebs(uint8_t function) const {
  std::vector<T401Veb> found;
  for (const Bridge& each : vebs_)
    if (each.function == function) found.push_back(each.veb);
  return found;
}

std::optional<uint16_t> T401Switch::PfVeb(uint8_t function) const {
  // The PF's VEB is recognised by its downlink, not its SEID: it must have been added with the
  // PF's own VSI below it.
  for (const Bridge& each : vebs_)
    if (each.function == function && each.veb.downlink == T401Firmware::VsiSeid(function))
      return each.veb.seid;
  return std::nullopt;
}

T401Vsi* T401Switch::FindVsi(uint8_t function, uint16_t seid) {
  for (Element& each : vsis_)
    if (each.function == function && each.vsi.seid == seid) return &each.vsi;
  return nullptr;
}

const T401Vsi* T401Switch::FindVsi(uint8_t function, uint16_t seid) const {
  // The other overload only searches, so casting const away here changes nothing in the switch.
  return const_cast<T401Switch*>(this)->FindVsi(function, seid);
}

// The pointer leads into vebs_ and ends its use with the next addition or removal. DeleteElement
// also derives the entry's index from it, which needs contiguous storage.
T401Switch::Bridge* T401Switch::FindVeb(uint8_t function, uint16_t seid) {
  for (Bridge& each : vebs_)
    if (each.function == function && each.veb.seid == seid) return &each;
  return nullptr;
}

uint8_t T401Switch::OwnerOf(uint16_t vsi) const {
  for (const Element& each : vsis_)
    if (each.vsi.seid == vsi) return each.function;
  // An unknown SEID also gives 0, which is a real function, so the VSI counting methods first look
  // the SEID up with vsi().
  return 0;
}

// Records refused commands as well as successful ones, in the order they were handled. Refused
// additions pass SEID 0 since nothing was created.
void T401Switch::Log(const AdminCommand& command, uint16_t seid, uint16_t retval,
                     std::optional<T401MacVlan> element, uint32_t value) {
  log_.push_back({.function = command.function,
                  .opcode = command.descriptor.opcode(),
                  .seid = seid,
                  .retval = retval,
                  .element = element,
                  .value = value});
}

AdminAnswer T401Switch::Answer(const AdminCommand& command) {
  switch (command.descriptor.opcode()) {
    case 0x0210:
      return AddVsi(command);
    case 0x0211:
      return UpdateVsi(command);
    case 0x0212:
      return GetVsi(command);
    case 0x0230:
      return AddVeb(command);
    case 0x0232:
      return GetVeb(command);
    case 0x0243:
      return DeleteElement(command);
    case 0x0250:
    case 0x0251:
      return MacVlan(command);
    case 0x025C:
    case 0x025D:
      return CloudFilters(command);
    // Opcodes without a case above are treated as the promiscuous command, so a new command needs
    // its own case.
    default:
      return Promiscuous(command);
  }
}

// P+0 the uplink (the PF's MAC or one of its VEBs); the answer's SEID, VSI
// number, the PF's VSIs and the card's free ones.
AdminAnswer T401Switch::AddVsi(const AdminCommand& command) {
  const AdminDescriptor& sent = command.descriptor;
  const uint8_t pf = command.function;
  const auto uplink = static_cast<uint16_t>(sent.Param(0, 2));
  // The uplink is looked up for the sending PF only, so another PF's VEB is refused as invalid.
  // This is decided before the check for room and before anything is changed.
  const bool known = uplink == T401Firmware::MacSeid(pf) || FindVeb(pf, uplink) != nullptr;
  uint16_t retval = 0;
  if (!known)
    retval = T401Firmware::kEinval;
  else if (vsis_.size() >= kMostVsis)
    retval = T401Firmware::kEnomem;
  if (retval != 0) {
    Log(command, 0, retval);
    return RefusedAnswer(command, retval);
  }
  Element& added = vsis_.emplace_back();
  added.function = pf;
  T401Vsi& vsi = added.vsi;
  // SEIDs and VSI numbers only count up; deleting a VSI does not free them for reuse before
  // Restart.
  vsi.seid = nextSeid_++;
  vsi.number = nextNumber_++;
  vsi.uplink = uplink;
  vsi.connectionType = static_cast<uint8_t>(sent.Param(2, 1));
  vsi.vf = static_cast<uint8_t>(sent.Param(4, 1));
  vsi.flags = static_cast<uint16_t>(sent.Param(6, 2));
  ApplySections(vsi.properties, command.buffer);
  // The registers must exist before the first frame is counted for this VSI.
  DefineVsiCounters(pf, vsi.number);
  Log(command, vsi.seid, 0);
  AdminAnswer answer = AdminAnswer::To(command);
  // Both counts include the new VSI. On a freshly restarted card with two functions, the first
  // addition answers SEID 544, number 16, 2 VSIs for the PF and 384 - 3 = 381 free.
  answer.SetParam(0, 2, vsi.seid);
  answer.SetParam(2, 2, vsi.number);
  answer.SetParam(4, 2, static_cast<uint32_t>(vsis(pf).size()));
  answer.SetParam(6, 2, static_cast<uint32_t>(kMostVsis - vsis_.size()));
  return answer;
}

AdminAnswer T401Switch::UpdateVsi(const AdminCommand& command) {
  const auto seid = static_cast<uint16_t>(command.descriptor.Param(0, 2));
  T401Vsi* vsi = FindVsi(command.function, seid);
  // A VSI of another function is reported as missing, just like one that does not exist.
  if (vsi == nullptr) {
    Log(command, seid, T401Firmware::kEnoent);
    return RefusedAnswer(command, T401Firmware::kEnoent);
  }
  ApplySections(vsi->properties, command.buffer);
  // The logged value is the valid_sections word, which tells which sections this update replaced.
  Log(command, seid, 0, std::nullopt, Get(command.buffer, 0, 2));
  AdminAnswer answer = AdminAnswer::To(command);
  answer.SetParam(4, 2, static_cast<uint32_t>(vsis(command.function).size()));
  answer.SetParam(6, 2, static_cast<uint32_t>(kMostVsis - vsis_.size()));
  return answer;
}

// The properties as the sections set them, up to datalen bytes.
AdminAnswer T401Switch::GetVsi(const AdminCommand& command) {
  const auto seid = static_cast<uint16_t>(command.descriptor.Param(0, 2));
  const T401Vsi* vsi = FindVsi(command.function, seid);
  if (vsi == nullptr) {
    Log(command, seid, T401Firmware::kEnoent);
    return RefusedAnswer(command, T401Firmware::kEnoent);
  }
  Log(command, seid, 0);
  AdminAnswer answer = AdminAnswer::To(command);
  answer.SetParam(2, 2, vsi->number);
  answer.SetParam(4, 2, static_cast<uint32_t>(vsis(command.function).size()));
  answer.SetParam(6, 2, static_cast<uint32_t>(kMostVsis - vsis_.size()));
  // The answer is as long as the caller's datalen. A shorter length cuts the properties off; a
  // longer one leaves zeros after them.
  answer.buffer.assign(command.descriptor.datalen(), 0);
  std::copy_n(vsi->properties.begin(), std::min(answer.buffer.size(), vsi->properties.size()),
              answer.buffer.begin());
  return answer;
}

// The PF's first VEB takes 288 + PF, later ones SEIDs from 320; a VSI of
// the PF named as downlink hangs from the VEB from now on.
AdminAnswer T401Switch::AddVeb(const AdminCommand& command) {
  const AdminDescriptor& sent = command.descriptor;
  const uint8_t pf = command.function;
  const auto downlink = static_cast<uint16_t>(sent.Param(2, 2));
  // Downlink 0 means that no VSI is to hang below the VEB; any other value must name a VSI of this
  // PF.
  T401Vsi* below = downlink == 0 ? nullptr : FindVsi(pf, downlink);
  uint16_t retval = 0;
  if (downlink != 0 && below == nullptr)
    retval = T401Firmware::kEinval;
  else if (vebs_.size() >= kMostVebs)
    retval = T401Firmware::kEnomem;
  if (retval != 0) {
    Log(command, 0, retval);
    return RefusedAnswer(command, retval);
  }
  const uint16_t first = T401Firmware::VebSeid(pf);
  // The test looks at the VEBs present now, so a PF whose first VEB was deleted gets that SEID
  // again.
  const bool firstTaken = std::any_of(
      vebs_.begin(), vebs_.end(), [first](const Bridge& each) { return each.veb.seid == first; });
  Bridge& added = vebs_.emplace_back();
  added.function = pf;
  // nextVeb_ advances only when the PF's own SEID is taken, and is shared by all PFs. PF 1 adding
  // three VEBs in a row on a fresh card gets 289, 320 and 321.
  added.veb = {.seid = firstTaken ? nextVeb_++ : first,
               .uplink = static_cast<uint16_t>(sent.Param(0, 2)),
               .downlink = downlink,
               .flags = static_cast<uint16_t>(sent.Param(4, 2)),
               .trafficClasses = static_cast<uint8_t>(sent.Param(6, 1))};
  // LoopBack treats VSIs with the same uplink as neighbours, so this assignment is what puts the
  // VSI on the VEB.
  if (below != nullptr) below->uplink = added.veb.seid;
  Log(command, added.veb.seid, 0);
  AdminAnswer answer = AdminAnswer::To(command);
  answer.SetParam(8, 2, added.veb.seid);
  return answer;
}

// P+4 bit 0 floating (both links 0), P+8 the PF's VEBs, P+10 the card's
// free ones.
AdminAnswer T401Switch::GetVeb(const AdminCommand& command) {
  const auto seid = static_cast<uint16_t>(command.descriptor.Param(0, 2));
  const Bridge* bridge = FindVeb(command.function, seid);
  if (bridge == nullptr) {
    Log(command, seid, T401Firmware::kEnoent);
    return RefusedAnswer(command, T401Firmware::kEnoent);
  }
  Log(command, seid, 0);
  AdminAnswer answer = AdminAnswer::To(command);
  answer.SetParam(2, 2, 0);
  // A VEB counts as floating only if it was added with neither an uplink nor a downlink.
  answer.SetParam(4, 2, bridge->veb.uplink == 0 && bridge->veb.downlink == 0 ? 1 : 0);
  answer.SetParam(6, 2, 0);
  answer.SetParam(8, 2, static_cast<uint32_t>(vebs(command.function).size()));
  answer.SetParam(10, 2, static_cast<uint32_t>(kMostVebs - vebs_.size()));
  return answer;
}

// A VSI goes with its elements; a VEB's VSIs hang from its uplink again.
AdminAnswer T401Switch::DeleteElement(const AdminCommand& command) {
  const uint8_t pf = command.function;
  const auto seid = static_cast<uint16_t>(command.descriptor.Param(0, 2));
  uint16_t retval = 0;
  if (Bridge* bridge = FindVeb(pf, seid)) {
    // The VSIs must be moved before the erase, because the new uplink is read through bridge,
    // which the erase makes invalid. Left alone, they would point at a SEID that no longer exists.
    for (Element& each : vsis_)
      if (each.function == pf && each.vsi.uplink == seid) each.vsi.uplink = bridge->veb.uplink;
    vebs_.erase(vebs_.begin() + (bridge - vebs_.data()));
  } else if (seid == T401Firmware::VsiSeid(pf)) {
    // A PF's own VSI cannot be deleted: Sender falls back on it without a null check.
    retval = T401Firmware::kEperm;
  } else if (FindVsi(pf, seid) != nullptr) {
    // The elements and cloud filters are stored inside the VSI, so they need no separate cleanup.
    std::erase_if(
        vsis_, [&](const Element& each) { return each.function == pf && each.vsi.seid == seid; });
  } else {
    retval = T401Firmware::kEnoent;
  }
  Log(command, seid, retval);
  return retval == 0 ? AdminAnswer::To(command) : RefusedAnswer(command, retval);
}

// Elements added (16 bytes: address, VLAN at 6, flags at 8, queue at 10)
// or removed (flags a byte at 8, the answer's error code at 12), each
// logged.
AdminAnswer T401Switch::MacVlan(const AdminCommand& command) {
  const AdminDescriptor& sent = command.descriptor;
  const bool add = sent.opcode() == 0x0250;
  const auto seid = static_cast<uint16_t>(sent.Param(2, 2) & kSeidMask);
  const uint32_t count = sent.Param(0, 2);
  // An SEID word without its valid bit is handled as an unknown VSI, even if the number exists.
  T401Vsi* vsi = (sent.Param(2, 2) & kSeidValid) == 0 ? nullptr : FindVsi(command.function, seid);
  // The whole length is checked before the first element is applied, so a short buffer changes
  // nothing. Three elements need 48 bytes; a longer buffer is accepted and its rest is not parsed.
  if (vsi == nullptr || command.buffer.size() < size_t{count} * kMacVlanBytes) {
    const uint16_t retval = vsi == nullptr ? T401Firmware::kEnoent : T401Firmware::kEinval;
    Log(command, seid, retval);
    return RefusedAnswer(command, retval);
  }
  AdminAnswer answer = AdminAnswer::To(command);
  // A removal sends the elements back, so that each one's error byte can be filled in where the
  // caller put it.
  if (!add) answer.buffer = command.buffer;
  for (uint32_t index = 0; index < count; ++index) {
    const std::span<const uint8_t> bytes =
        std::span(command.buffer).subspan(size_t{index} * kMacVlanBytes, kMacVlanBytes);
    T401MacVlan element;
    std::copy_n(bytes.begin(), kMacAddressBytes, element.mac.begin());
    element.vlan = static_cast<uint16_t>(Get(bytes, 6, 2));
    // When removing, the flags are a single byte; byte 9 must not be mixed into them. There is no
    // queue to read either.
    element.flags = static_cast<uint16_t>(Get(bytes, 8, add ? 2 : 1));
    element.queue = add ? static_cast<uint16_t>(Get(bytes, 10, 2)) : 0;
    // Address, VLAN ID and whether the VLAN is ignored identify an element. The queue is left out,
    // so adding the same element with another queue redirects it and does not create a second one.
    const auto same = [&](const T401MacVlan& kept) {
      return kept.mac == element.mac && (kept.vlan & kVlanIdMask) == (element.vlan & kVlanIdMask) &&
             kept.ignoresVlan() == element.ignoresVlan();
    };
    uint16_t retval = 0;
    if (add) {
      // Replacing keeps elements unique but moves the new one to the end of the list, which
      // Matching searches from the front.
      std::erase_if(vsi->elements, same);
      vsi->elements.push_back(element);
    } else if (std::erase_if(vsi->elements, same) == 0) {
      retval = T401Firmware::kEnoent;
      answer.buffer[size_t{index} * kMacVlanBytes + kRemoveErrorByte] =
          static_cast<uint8_t>(retval);
      answer.retval = retval;
    }
    Log(command, seid, retval, element);
  }
  return answer;
}

// P+0 the flags, P+2 the valid flags (1 unicast, 2 multicast, 4 broadcast),
// P+4 the VSI.
AdminAnswer T401Switch::Promiscuous(const AdminCommand& command) {
  const AdminDescriptor& sent = command.descriptor;
  const uint32_t flags = sent.Param(0, 2);
  const uint32_t valid = sent.Param(2, 2);
  const auto seid = static_cast<uint16_t>(sent.Param(4, 2));
  T401Vsi* vsi = FindVsi(command.function, seid);
  // One refused bit among the valid flags rejects the whole command, before any of the three
  // settings changes. An unknown VSI is reported first.
  const uint16_t retval = vsi == nullptr                       ? T401Firmware::kEnoent
                          : (valid & refusedPromiscuity_) != 0 ? T401Firmware::kEinval
                                                               : 0;
  if (retval != 0) {
    // The log packs both words: valid 3 with flags 1 is kept as 0x00030001.
    Log(command, seid, retval, std::nullopt, valid << 16 | flags);
    return RefusedAnswer(command, retval);
  }
  // Only bits named as valid change a setting. Valid 3 with flags 1 turns unicast on and multicast
  // off, and leaves broadcast as it was.
  const auto apply = [&](uint16_t bit, bool& on) {
    if ((valid & bit) != 0) on = (flags & bit) != 0;
  };
  apply(kPromiscuousUnicast, vsi->unicastPromiscuous);
  apply(kPromiscuousMulticast, vsi->multicastPromiscuous);
  apply(kPromiscuousBroadcast, vsi->broadcast);
  Log(command, seid, 0, std::nullopt, valid << 16 | flags);
  return AdminAnswer::To(command);
}

// Filters added (each replacing one of the same inner address and queue)
// or removed; one log entry a command.
AdminAnswer T401Switch::CloudFilters(const AdminCommand& command) {
  const AdminDescriptor& sent = command.descriptor;
  const bool add = sent.opcode() == 0x025C;
  // The top bit is masked off but, unlike in MacVlan, not required.
  const auto seid = static_cast<uint16_t>(sent.Param(2, 2) & kSeidMask);
  const uint32_t count = sent.Param(0, 1);
  T401Vsi* vsi = FindVsi(command.function, seid);
  uint16_t retval = 0;
  if (vsi == nullptr)
    retval = T401Firmware::kEnoent;
  else if (command.buffer.size() < size_t{count} * kCloudFilterBytes ||
           (add && cloudFiltersRefused_))
    retval = T401Firmware::kEinval;
  // The first filter that cannot be removed ends the loop. Filters removed before it stay removed,
  // although the command as a whole is answered as refused.
  for (uint32_t index = 0; retval == 0 && index < count; ++index) {
    const std::span<const uint8_t> bytes =
        std::span(command.buffer).subspan(size_t{index} * kCloudFilterBytes, kCloudFilterBytes);
    T401CloudFilter filter;
    std::copy_n(bytes.begin() + kCloudInnerMacAt, kMacAddressBytes, filter.innerMac.begin());
    filter.flags = static_cast<uint16_t>(Get(bytes, kCloudFlagsAt, 2));
    filter.queue = static_cast<uint16_t>(Get(bytes, kCloudQueueAt, 2));
    // The flags are not compared, so adding a filter again with new flags replaces it, while the
    // same address with another queue makes a second filter.
    const auto same = [&](const T401CloudFilter& kept) {
      return kept.innerMac == filter.innerMac && kept.queue == filter.queue;
    };
    const size_t removed = std::erase_if(vsi->cloudFilters, same);
    if (add)
      vsi->cloudFilters.push_back(filter);
    else if (removed == 0)
      retval = T401Firmware::kEnoent;
  }
  Log(command, seid, retval);
  return retval == 0 ? AdminAnswer::To(command) : RefusedAnswer(command, retval);
}

// ---------------------------------------------------------------------------
// Data path.

std::optional<T401Delivery> T401Switch::SteerTunnelled(uint8_t function,
                                                       std::span<const uint8_t> frame,
                                                       const VlanTags& tags) const {
  // Only UDP ports that the firmware currently lists as tunnels are tried, so a frame to a port no
  // longer listed is steered as an ordinary one.
  std::vector<uint16_t> ports;
  for (const auto& [index, port] : model_.firmware().tunnels()) ports.push_back(port);
  const std::optional<size_t> inner = T401TunnelInnerFrame(frame, ports);
  if (!inner) return std::nullopt;
  // The filter is chosen by the inner destination, whereas the VLAN check below uses the tags of
  // the outer frame.
  const MacAddress destination = Destination(frame.subspan(*inner));
  std::optional<uint16_t> strip;
  for (const Element& each : vsis_) {
    if (each.function != function || !Accepts(each.vsi, tags, strip)) continue;
    // The first match in VSI order, then filter order, decides; a filter's flags play no part. If
    // nothing matches, Steer goes on with the outer addresses.
    for (const T401CloudFilter& filter : each.vsi.cloudFilters)
      if (filter.innerMac == destination)
        return T401Delivery{.vsi = each.vsi.seid, .queue = filter.queue, .strippedTag = strip};
  }
  return std::nullopt;
}

// Tries three stages in turn: a tunnel filter, an element matching the address, then the VSIs that
// take this kind of frame without a match. The first two give one delivery; the last may give
// several or none.
std::vector<T401Delivery> T401Switch::Steer(uint8_t function,
                                            std::span<const uint8_t> frame) const {
  std::vector<T401Delivery> deliveries;
  const VlanTags tags = FrameVlanTags(frame);
  const uint16_t vlan = VlanOf(tags).value_or(0);
  const Kind kind = KindOf(frame);
  const MacAddress destination = Destination(frame);
  std::optional<uint16_t> strip;
  if (const std::optional<T401Delivery> tunnelled = SteerTunnelled(function, frame, tags)) {
    deliveries.push_back(*tunnelled);
    return deliveries;
  }
  // Broadcasts skip the elements, so the VSI's broadcast setting alone decides who gets them.
  if (kind != Kind::kBroadcast) {
    for (const Element& each : vsis_) {
      if (each.function != function || !Accepts(each.vsi, tags, strip)) continue;
      if (const T401MacVlan* element = Matching(each.vsi, destination, vlan)) {
        // Queue 0 in an element stands for no choice, and the frame goes to the VSI's first queue.
        const uint32_t queue = element->queue != 0 ? element->queue : each.vsi.firstQueue();
        deliveries.push_back({.vsi = each.vsi.seid, .queue = queue, .strippedTag = strip});
        // An exact match ends the search, for multicast too, so promiscuous VSIs get no copy of
        // the frame.
        return deliveries;
      }
    }
  }
  for (const Element& each : vsis_) {
    if (each.function != function) continue;
    const T401Vsi& vsi = each.vsi;
    // Each VSI that takes the kind and accepts the VLAN gets its own copy, with its own stripped
    // tag.
    const bool takes = kind == Kind::kBroadcast   ? vsi.broadcast
                       : kind == Kind::kMulticast ? vsi.multicastPromiscuous
                                                  : vsi.unicastPromiscuous;
    if (takes && Accepts(vsi, tags, strip))
      deliveries.push_back({.vsi = vsi.seid, .queue = vsi.firstQueue(), .strippedTag = strip});
  }
  return deliveries;
}

// Finds the VSI a transmit queue belongs to. An added VSI is recognised by an element that names
// the queue; if none does, the PF's own VSI is the sender.
const T401Vsi& T401Switch::Sender(uint8_t function, uint32_t queue) const {
  const T401Vsi* own = nullptr;
  for (const Element& each : vsis_) {
    if (each.function != function) continue;
    // The first entry of the function is its own VSI; its elements are not searched, since it is
    // the fallback anyway.
    if (own == nullptr) {
      own = &each.vsi;
      continue;
    }
    for (const T401MacVlan& element : each.vsi.elements)
      if (element.queue == queue) return each.vsi;
  }
  // The function must have a VSI, which Restart provides for each configured function.
  return *own;
}

std::optional<T401Delivery> T401Switch::LoopBack(const T401Vsi& sender,
                                                 std::span<const uint8_t> frame) const {
  const uint8_t function = OwnerOf(sender.seid);
  // Without a VEB as uplink the sender has no neighbours to reach inside the card, for instance
  // when it hangs directly from the MAC.
  const auto bridge = std::find_if(vebs_.begin(), vebs_.end(), [&](const Bridge& each) {
    return each.function == function && each.veb.seid == sender.uplink;
  });
  // Only unicast can be turned round here. An empty result means that the switch found no local
  // receiver for the frame.
  if (bridge == vebs_.end() || !sender.loopbackAllowed() || KindOf(frame) != Kind::kUnicast)
    return std::nullopt;
  const VlanTags tags = FrameVlanTags(frame);
  const uint16_t vlan = VlanOf(tags).value_or(0);
  const MacAddress destination = Destination(frame);
  std::optional<uint16_t> strip;
  // A frame to the address it was sent from, which none of its VSI's
  // elements names (they decide otherwise), comes back to that VSI.
  const bool named =
      std::any_of(sender.elements.begin(), sender.elements.end(),
                  [&](const T401MacVlan& element) { return element.mac == destination; });
  if (destination == Source(frame) && !named && Accepts(sender, tags, strip))
    return T401Delivery{.vsi = sender.seid, .queue = sender.firstQueue(), .strippedTag = strip};
  // The sender itself is among the candidates, so an element of its own that names the destination
  // brings the frame back to it. Promiscuous settings are not consulted: a neighbour gets the
  // frame only through a matching element.
  for (const Element& each : vsis_) {
    const T401Vsi& vsi = each.vsi;
    if (each.function != function || vsi.uplink != sender.uplink || !Accepts(vsi, tags, strip))
      continue;
    if (const T401MacVlan* element = Matching(vsi, destination, vlan))
      return T401Delivery{.vsi = vsi.seid,
                          .queue = element->queue != 0 ? element->queue : vsi.firstQueue(),
                          .strippedTag = strip};
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Counters.

namespace {

// The port's counters, P = port x 8 from each: 64-bit pairs, then 32-bit.
constexpr uint64_t kPortPairs[] = {
    kPortRxBytes,        kPortRxUnicast,      kPortRxUnicast + 32, kPortRxUnicast + 64,
    kPortRxSize64,       kPortRxSize64 + 32,  kPortRxSize64 + 64,  kPortRxSize64 + 96,
    kPortRxSize64 + 128, kPortRxSizeBig,      kPortTxBytes,        kPortTxUnicast,
    kPortTxUnicast + 32, kPortTxUnicast + 64, kPortTxSize64,       kPortTxSize64 + 32,
    kPortTxSize64 + 64,  kPortTxSize64 + 96,  kPortTxSize64 + 128, kPortTxSizeBig,
};
// Each entry is the low half of a pair whose high half lies 4 bytes on. Defining and resetting
// both walk this list, so a counter added here is covered by both.
constexpr uint64_t kVsiPairs[] = {
    kVsiRxBytes, kVsiRxUnicast, kVsiRxUnicast + kVsiKindStride, kVsiRxUnicast + 2 * kVsiKindStride,
    kVsiTxBytes, kVsiTxUnicast, kVsiTxUnicast + kVsiKindStride, kVsiTxUnicast + 2 * kVsiKindStride,
};

}  // namespace

// Each function's register file gets the counters of all four ports. The entries lie 8 bytes apart
// per port, so port 1 has its low half at pair + 8 and its high half at pair + 12.
void T401Switch::DefineCounters(uint8_t function, RegisterFile& registers) {
  for (uint64_t port = 0; port < kMostPorts; ++port)
    for (const uint64_t pair : kPortPairs)
      for (const uint64_t half : {0u, 4u})
        registers.Define({.offset = pair + kPortStride * port + half, .writable = 0});
  // The PF's own VSI has the function as its number, as AddPfVsi sets it.
  const auto number = static_cast<uint16_t>(function);
  DefineVsiCounters(function, number);
}

void T401Switch::DefineVsiCounters(uint8_t function, uint16_t number) {
  // Each function and number pair is defined once. A number handed out again after Restart returns
  // here, and the values in its registers are left alone.
  if (!countersDefined_.insert({function, number}).second) return;
  RegisterFile& registers = model_.registers(function);
  const uint64_t v = kVsiStride * number;
  for (const uint64_t pair : kVsiPairs)
    for (const uint64_t half : {0u, 4u})
      registers.Define({.offset = pair + v + half, .writable = 0});
  registers.Define({.offset = kVsiRxDiscards + v, .writable = 0});
}

// Adds to three counters: bytes, frames of this kind and frames of this size. The port number
// selects both the PF's register file and the place within it.
void T401Switch::CountPortReceived(uint8_t port, const Frame& frame) {
  RegisterFile& registers = model_.registers(port);
  const uint64_t p = kPortStride * port;
  const uint64_t bytes = WireBytes(frame);
  AddPair(registers, kPortRxBytes + p, bytes);
  AddPair(registers,
          kPortRxUnicast + p + kPortKindStride * static_cast<uint64_t>(KindOf(frame.bytes)), 1);
  // The size bins lie as far apart as the kinds do. A frame of 100 bytes on the wire falls in bin
  // 1, so the counter one stride past the 64-byte one goes up.
  AddPair(registers, kPortRxSize64 + p + kPortKindStride * SizeBin(bytes), 1);
}

// Mirrors CountPortReceived on the transmit registers, with the same kinds and size bins.
void T401Switch::CountPortSent(uint8_t port, const Frame& frame) {
  RegisterFile& registers = model_.registers(port);
  const uint64_t p = kPortStride * port;
  const uint64_t bytes = WireBytes(frame);
  AddPair(registers, kPortTxBytes + p, bytes);
  AddPair(registers,
          kPortTxUnicast + p + kPortKindStride * static_cast<uint64_t>(KindOf(frame.bytes)), 1);
  AddPair(registers, kPortTxSize64 + p + kPortKindStride * SizeBin(bytes), 1);
}

void T401Switch::CountVsiReceived(uint16_t seid, const Frame& frame) {
  const T401Vsi* counted = vsi(seid);
  // A VSI deleted in the meantime is not counted, which also keeps OwnerOf from answering 0 for
  // it.
  if (counted == nullptr) return;
  RegisterFile& registers = model_.registers(OwnerOf(seid));
  // The registers are placed by VSI number, not SEID: number 16 lies 8 x 16 = 128 bytes past the
  // base.
  const uint64_t v = kVsiStride * counted->number;
  AddPair(registers, kVsiRxBytes + v, WireBytes(frame));
  AddPair(registers,
          kVsiRxUnicast + v + kVsiKindStride * static_cast<uint64_t>(KindOf(frame.bytes)), 1);
}

void T401Switch::CountVsiSent(uint16_t seid, const Frame& frame) {
  const T401Vsi* counted = vsi(seid);
  if (counted == nullptr) return;
  RegisterFile& registers = model_.registers(OwnerOf(seid));
  // The same offset as for reception, so one VSI number selects both sets of counters.
  const uint64_t v = kVsiStride * counted->number;
  AddPair(registers, kVsiTxBytes + v, WireBytes(frame));
  AddPair(registers,
          kVsiTxUnicast + v + kVsiKindStride * static_cast<uint64_t>(KindOf(frame.bytes)), 1);
}

void T401Switch::CountVsiDiscard(uint16_t seid) {
  const T401Vsi* counted = vsi(seid);
  if (counted == nullptr) return;
  // Discards have a single 32-bit register without a high half, so AddPair does not fit here.
  AddWrapping(model_.registers(OwnerOf(seid)), kVsiRxDiscards + kVsiStride * counted->number, 1);
}

// The port's counters in every PF's file, the VSIs' where they were
// defined, and the MAC's own 32-bit counters.
void T401Switch::ResetCounters() {
  for (uint8_t function = 0; function < model_.config().functions; ++function) {
    RegisterFile& registers = model_.registers(function);
    for (uint64_t port = 0; port < kMostPorts; ++port) {
      const uint64_t p = kPortStride * port;
      for (const uint64_t pair : kPortPairs) {
        registers.Poke(pair + p, 0);
        registers.Poke(pair + p + 4, 0);
      }
      // These have no high half, so only the register itself is cleared.
      for (const uint64_t counter : {kRxDiscards, kCrcErrors, kRxOversize})
        registers.Poke(counter + p, 0);
    }
  }
  // The set also holds numbers whose VSI has been deleted, so their counters are cleared as well.
  for (const auto& [function, number] : countersDefined_) {
    RegisterFile& registers = model_.registers(function);
    const uint64_t v = kVsiStride * number;
    for (const uint64_t pair : kVsiPairs) {
      registers.Poke(pair + v, 0);
      registers.Poke(pair + v + 4, 0);
    }
    registers.Poke(kVsiRxDiscards + v, 0);
  }
}

// Recognises the counters of the ports and the MAC, either half of a pair included. Per-VSI
// counters give false, so SetNearWrap rejects them.
bool T401Switch::IsCounter(uint64_t reg) {
  for (uint64_t port = 0; port < kMostPorts; ++port) {
    const uint64_t p = kPortStride * port;
    for (const uint64_t pair : kPortPairs)
      if (reg == pair + p || reg == pair + p + 4) return true;
    for (const uint64_t counter : {kRxDiscards, kCrcErrors, kRxOversize})
      if (reg == counter + p) return true;
  }
  return false;
}

// Lets a test of wrapping start close to the limit; a register that is not such a counter throws
// and changes nothing.
void T401Switch::SetNearWrap(uint8_t function, uint64_t reg, uint32_t below) {
  if (!IsCounter(reg)) throw std::invalid_argument("not a counter register");
  // Stores 2^32 - below: 1 gives 0xFFFFFFFF, so the register wraps on the next count, and 0 gives
  // 0. For a pair, only the half named by reg is set.
  model_.registers(function).Poke(reg, static_cast<uint32_t>(0 - uint64_t{below}));
}

}  // namespace hwxsim
