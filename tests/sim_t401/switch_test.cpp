// The simulated 40G card's embedded switch: its commands and what they
// keep and log, their refusals, where received frames go (filters,
// promiscuity, VLANs, port VLANs, element queues, broadcast), VEB loopback
// between VSIs and back to the sender, and the port and VSI counters with
// their faults.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "hwxsim/station.h"
#include "hwxsim/t401switch.h"
#include "t401lan.h"

namespace switchtest {

using namespace t401lan;
using hwxsim::Frame;
using hwxsim::T401Firmware;
using hwxsim::T401MacVlan;
using hwxsim::T401Switch;
using t401test::AdminDescriptor;
using t401test::Command;
using t401test::kDefaultFlags;
using t401test::kReadsBuffer;
using t401test::Param;

constexpr uint16_t kMacSeid = 2;
constexpr uint16_t kPfVsi = 512;
constexpr uint16_t kAddVsi = 0x0210;
constexpr uint16_t kUpdateVsi = 0x0211;
constexpr uint16_t kGetVsi = 0x0212;
constexpr uint16_t kAddVeb = 0x0230;
constexpr uint16_t kGetVeb = 0x0232;
constexpr uint16_t kDelete = 0x0243;
constexpr uint16_t kAddMacVlan = 0x0250;
constexpr uint16_t kRemoveMacVlan = 0x0251;
constexpr uint16_t kPromiscuous = 0x0254;

const hwxsim::MacAddress kOther = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x01};  // TestFrame's
const hwxsim::MacAddress kVf = {0x02, 0x1F, 0x3A, 0x77, 0x00, 0x03};

std::vector<uint8_t> Elements(std::initializer_list<T401MacVlan> elements) {
  std::vector<uint8_t> bytes;
  for (const T401MacVlan& element : elements) {
    std::array<uint8_t, 16> one{};
    std::copy(element.mac.begin(), element.mac.end(), one.begin());
    one[6] = static_cast<uint8_t>(element.vlan);
    one[7] = static_cast<uint8_t>(element.vlan >> 8);
    one[8] = static_cast<uint8_t>(element.flags);
    one[9] = static_cast<uint8_t>(element.flags >> 8);
    one[10] = static_cast<uint8_t>(element.queue);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

// VSI properties: the valid sections and the fields tests set.
struct Properties {
  uint16_t valid = 0;
  uint16_t switchId = 0;
  uint8_t security = 0;
  uint16_t pvid = 0;
  uint8_t portVlanFlags = 0;
  uint16_t firstQueue = 0;
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> bytes(128);
    bytes[0] = static_cast<uint8_t>(valid);
    bytes[1] = static_cast<uint8_t>(valid >> 8);
    bytes[2] = static_cast<uint8_t>(switchId);
    bytes[3] = static_cast<uint8_t>(switchId >> 8);
    bytes[6] = security;
    bytes[8] = static_cast<uint8_t>(pvid);
    bytes[9] = static_cast<uint8_t>(pvid >> 8);
    bytes[12] = portVlanFlags;
    bytes[30] = static_cast<uint8_t>(firstQueue);
    return bytes;
  }
};

std::vector<uint8_t> Tagged(std::vector<uint8_t> frame, uint16_t vlan) {
  const uint8_t tag[] = {0x81, 0x00, static_cast<uint8_t>(vlan >> 8), static_cast<uint8_t>(vlan)};
  frame.insert(frame.begin() + 12, std::begin(tag), std::end(tag));
  return frame;
}

std::vector<uint8_t> To(const hwxsim::MacAddress& mac, size_t length = 100) {
  std::vector<uint8_t> frame = TestFrame(length);
  std::copy(mac.begin(), mac.end(), frame.begin());
  return frame;
}

// PF 0 with receive queue 0 and transmit queue 0 running, another receive
// queue for VSIs' element queues, and the switch's commands at hand.
struct SwitchCard : LanCard {
  static constexpr uint32_t kSideQueue = 3;
  static constexpr uint32_t kSideCount = 8;

  SwitchCard() {
    StartRx({});
    StartTx(0, 64, true);
    PutRxContext(kSideQueue, {.ring = SideRing(), .count = kSideCount});
    for (uint32_t index = 0; index < kSideCount; ++index) {
      const uint64_t buffer = SideBuffer(index);
      std::memcpy(Bytes(SideRing() + 16 * uint64_t{index}, 16).data(), &buffer, sizeof buffer);
    }
    Write(kRxTail + 4 * kSideQueue, kSideCount - 1);
    Request(false, kSideQueue, true);
  }
  uint64_t SideRing() const { return at + kRxRing + 0x8000; }
  uint64_t SideBuffer(uint32_t index) const { return at + 0x300000 + 2048 * uint64_t{index}; }
  bool SideDone(uint32_t index) {
    return (Get64(Bytes(SideRing() + 16 * uint64_t{index}, 16), 8) & 1) != 0;
  }

  AdminDescriptor Send(uint16_t opcode, std::initializer_list<Param> params,
                       std::optional<std::vector<uint8_t>> buffer = {}) {
    const std::optional<AdminDescriptor> answer = Pf(0).Send(
        Command(opcode, params, buffer ? kReadsBuffer : kDefaultFlags), std::move(buffer));
    EXPECT_TRUE(answer);
    return answer.value_or(AdminDescriptor{});
  }
  T401Switch& sw() { return model.lan().embeddedSwitch(); }
  const hwxsim::T401Vsi& Vsi(uint16_t seid) { return *sw().vsi(seid); }
  void Inject(std::vector<uint8_t> bytes) {
    model.lan().InjectFrame(0, Frame{.bytes = std::move(bytes)});
    Advance(10 * kMicrosecond);
  }
  // A VEB over the PF's VSI and a VF's VSI under it taking kVf on the side
  // queue; their SEIDs.
  std::pair<uint16_t, uint16_t> VebWithVf() {
    const uint16_t veb = static_cast<uint16_t>(
        Send(kAddVeb, {{0, 2, kMacSeid}, {2, 2, kPfVsi}, {6, 1, 1}}).Param(8, 2));
    const uint16_t vsi = static_cast<uint16_t>(
        Send(kAddVsi, {{0, 2, veb}, {2, 1, 1}, {4, 1, 3}}, Properties{}.Bytes()).Param(0, 2));
    Send(kAddMacVlan, {{0, 2, 1}, {2, 2, vsi | 0x8000u}},
         Elements({{.mac = kVf, .flags = 5, .queue = kSideQueue}}));
    return {veb, vsi};
  }
};

TEST(T401Switch, CommandsKeepTheElementsTheyMakeAndLogThem) {
  SwitchCard nic;
  const auto [veb, vsi] = nic.VebWithVf();
  EXPECT_EQ(veb, T401Firmware::VebSeid(0));
  EXPECT_EQ(nic.Vsi(kPfVsi).uplink, veb) << "the PF's VSI hangs from the VEB";
  const hwxsim::T401Vsi& vf = nic.Vsi(vsi);
  EXPECT_EQ(vf.uplink, veb);
  EXPECT_EQ(vf.connectionType, 1);
  EXPECT_EQ(vf.vf, 3);
  EXPECT_GE(vf.number, 16);
  ASSERT_EQ(vf.elements.size(), 1u);
  EXPECT_EQ(vf.elements[0].queue, SwitchCard::kSideQueue);
  ASSERT_EQ(nic.sw().vsis(0).size(), 2u);
  EXPECT_EQ(nic.sw().vsis(0)[0]->seid, kPfVsi);
  EXPECT_TRUE(nic.sw().vsis(1).size() == 1 && nic.sw().vsis(1)[0]->seid == 513) << "PF 1 apart";

  // Two elements in one command: each logged with its element.
  nic.sw().ClearLog();
  nic.Send(
      kAddMacVlan, {{0, 2, 2}, {2, 2, vsi | 0x8000u}},
      Elements({{.mac = kOther, .vlan = 5, .flags = 1}, {.mac = kOther, .vlan = 6, .flags = 1}}));
  ASSERT_EQ(nic.sw().log().size(), 2u);
  EXPECT_EQ(nic.sw().log()[1].opcode, kAddMacVlan);
  EXPECT_EQ(nic.sw().log()[1].seid, vsi);
  EXPECT_EQ(nic.sw().log()[1].element, (T401MacVlan{.mac = kOther, .vlan = 6, .flags = 1}));

  // Promiscuity by its valid flags only; the sections an update names.
  nic.Send(kPromiscuous, {{0, 2, 0x1}, {2, 2, 0x3}, {4, 2, vsi}});
  EXPECT_TRUE(nic.Vsi(vsi).unicastPromiscuous);
  EXPECT_FALSE(nic.Vsi(vsi).multicastPromiscuous);
  EXPECT_FALSE(nic.Vsi(vsi).broadcast) << "broadcast not named, still off";
  EXPECT_EQ(nic.sw().log().back().value, 0x30001u);
  nic.Send(kUpdateVsi, {{0, 2, vsi}}, Properties{.valid = 0x1, .switchId = 0x4000}.Bytes());
  nic.Send(
      kUpdateVsi, {{0, 2, vsi}},
      Properties{.valid = 0x6, .switchId = 0, .security = 0x6, .pvid = 9, .portVlanFlags = 0x1F}
          .Bytes());
  EXPECT_TRUE(nic.Vsi(vsi).loopbackAllowed()) << "the switch section was not named";
  EXPECT_TRUE(nic.Vsi(vsi).macAntiSpoof());
  EXPECT_TRUE(nic.Vsi(vsi).vlanAntiSpoof());
  EXPECT_EQ(nic.Vsi(vsi).portVlan(), 9);
  const AdminDescriptor got =
      nic.Send(kGetVsi, {{0, 2, vsi}, {4, 2, 128}}, std::vector<uint8_t>(128));
  EXPECT_EQ(got.retval(), 0);
  EXPECT_EQ(got.Param(2, 2), nic.Vsi(vsi).number);

  // A removal, then the VSI and the VEB go; the PF's VSI hangs from the MAC again.
  EXPECT_EQ(nic.Send(kRemoveMacVlan, {{0, 2, 1}, {2, 2, vsi | 0x8000u}},
                     Elements({{.mac = kOther, .vlan = 5, .flags = 1}}))
                .retval(),
            0);
  EXPECT_EQ(nic.Vsi(vsi).elements.size(), 2u);
  EXPECT_EQ(nic.Send(kGetVeb, {{0, 2, veb}}).Param(8, 2), 1u);
  EXPECT_EQ(nic.Send(kDelete, {{0, 2, vsi}}).retval(), 0);
  EXPECT_EQ(nic.sw().vsi(vsi), nullptr);
  EXPECT_EQ(nic.Send(kDelete, {{0, 2, veb}}).retval(), 0);
  EXPECT_EQ(nic.Vsi(kPfVsi).uplink, kMacSeid);
  EXPECT_TRUE(nic.sw().vebs(0).empty());
}

TEST(T401Switch, CommandsOnElementsThatAreNotThereAreRefused) {
  SwitchCard nic;
  struct Case {
    const char* name;
    uint16_t opcode;
    std::initializer_list<Param> params;
    std::optional<std::vector<uint8_t>> buffer;
    uint16_t retval;
  };
  const Case cases[] = {
      {"a VSI under no element of the PF",
       kAddVsi,
       {{0, 2, 0x77}},
       Properties{}.Bytes(),
       T401Firmware::kEinval},
      {"a VEB over another PF's VSI",
       kAddVeb,
       {{0, 2, kMacSeid}, {2, 2, 513}},
       {},
       T401Firmware::kEinval},
      {"the PF's own VSI deleted", kDelete, {{0, 2, kPfVsi}}, {}, T401Firmware::kEperm},
      {"an unknown element deleted", kDelete, {{0, 2, 999}}, {}, T401Firmware::kEnoent},
      {"an unknown VEB's parameters", kGetVeb, {{0, 2, 999}}, {}, T401Firmware::kEnoent},
      {"another PF's VSI read",
       kGetVsi,
       {{0, 2, 513}},
       std::vector<uint8_t>(128),
       T401Firmware::kEnoent},
      {"filters on an unknown VSI",
       kAddMacVlan,
       {{0, 2, 1}, {2, 2, 999 | 0x8000}},
       Elements({{.mac = kVf}}),
       T401Firmware::kEnoent},
      {"promiscuity of an unknown VSI",
       kPromiscuous,
       {{2, 2, 7}, {4, 2, 999}},
       {},
       T401Firmware::kEnoent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nic.Send(c.opcode, c.params, c.buffer).retval(), c.retval);
  }
  EXPECT_EQ(nic.sw().vsis(0).size(), 1u);
  EXPECT_TRUE(nic.sw().vebs(0).empty());

  // A removal of an element not there: its error code and the command's.
  t401test::Rings& rings = nic.Pf(0);
  const uint16_t index =
      rings.Put(Command(kRemoveMacVlan, {{0, 2, 1}, {2, 2, kPfVsi | 0x8000u}}, kReadsBuffer),
                Elements({{.mac = kVf, .flags = 1}}));
  const std::optional<AdminDescriptor> removed = rings.Wait(index);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->retval(), T401Firmware::kEnoent);
  EXPECT_EQ(rings.SendBufferBytes(index, 16)[12], T401Firmware::kEnoent);
}

// Received frames: the PF's VSI starts promiscuous; its filters, VLAN
// elements and promiscuity decide afterwards; element queues.
TEST(T401Switch, ReceivedFramesGoWhereFiltersAndPromiscuitySay) {
  SwitchCard nic;
  uint32_t slot = 0;
  const auto arrives = [&](std::vector<uint8_t> frame) {
    nic.Inject(std::move(frame));
    if (!nic.RxDone(slot)) return false;
    ++slot;
    return true;
  };
  EXPECT_TRUE(arrives(To(kVf))) << "promiscuous at first";

  // VLAN elements: a tagged frame needs one naming its VLAN.
  nic.Send(kAddMacVlan, {{0, 2, 1}, {2, 2, kPfVsi | 0x8000u}},
           Elements({{.mac = kOther, .vlan = 5, .flags = 1}}));
  EXPECT_TRUE(arrives(Tagged(To(kOther), 5)));
  EXPECT_FALSE(arrives(Tagged(To(kOther), 6)));
  EXPECT_FALSE(arrives(Tagged(To(kVf), 6))) << "unmatched, promiscuous, but no such VLAN";
  EXPECT_TRUE(arrives(To(kVf))) << "untagged: promiscuity takes it";

  // Promiscuity off: only filtered addresses; broadcast no more.
  nic.Send(kPromiscuous, {{0, 2, 0}, {2, 2, 7}, {4, 2, kPfVsi}});
  const uint32_t discards = nic.Counter(kRxDiscards);
  EXPECT_FALSE(arrives(To(kVf)));
  EXPECT_FALSE(arrives(To({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})));
  EXPECT_EQ(nic.Counter(kRxDiscards), discards + 2) << "dropped frames are discards";
  nic.Send(kAddMacVlan, {{0, 2, 1}, {2, 2, kPfVsi | 0x8000u}},
           Elements({{.mac = kVf, .flags = 5}}));
  EXPECT_TRUE(arrives(To(kVf)));
  EXPECT_TRUE(arrives(Tagged(To(kVf), 5))) << "VLAN ignored by the element, 5 named";

  // A VF's VSI takes its address on its element's queue; broadcast goes to
  // every VSI taking it.
  nic.Send(kRemoveMacVlan, {{0, 2, 1}, {2, 2, kPfVsi | 0x8000u}},
           Elements({{.mac = kVf, .flags = 5}}));
  const auto [veb, vsi] = nic.VebWithVf();
  nic.Inject(To(kVf));
  EXPECT_TRUE(nic.SideDone(0));
  EXPECT_FALSE(nic.RxDone(slot));
  nic.Send(kPromiscuous, {{0, 2, 4}, {2, 2, 4}, {4, 2, kPfVsi}});
  nic.Send(kPromiscuous, {{0, 2, 4}, {2, 2, 4}, {4, 2, vsi}});
  nic.Send(kUpdateVsi, {{0, 2, vsi}},
           Properties{.valid = 0x20, .firstQueue = SwitchCard::kSideQueue}.Bytes());
  EXPECT_TRUE(arrives(To({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})));
  EXPECT_TRUE(nic.SideDone(1)) << "the VF's first queue too";
}

// A port VLAN tags what its VSI sends and strips what it receives, or with
// flag bits 4:3 set leaves it in the frame; the write-back shows the tag
// either way; other VLANs do not reach it.
TEST(T401Switch, APortVlanTagsAndStripsOrShows) {
  const struct {
    uint8_t flags;
    bool stripped;
  } cases[] = {{0x07, true}, {0x1F, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    SwitchCard nic;
    nic.MacLoopback(true);
    nic.Send(kUpdateVsi, {{0, 2, kPfVsi}},
             Properties{.valid = 0x4, .pvid = 7, .portVlanFlags = c.flags}.Bytes());
    const std::vector<uint8_t> frame = To(kOther);
    nic.LanPort::Send(0, frame);
    nic.Advance(10 * kMicrosecond);
    ASSERT_TRUE(nic.RxDone(0));
    EXPECT_EQ(nic.RxBytes(0), c.stripped ? frame : Tagged(frame, 7));
    EXPECT_NE(nic.RxStatus(0) & 0x4, 0u);
    EXPECT_EQ(Get64(nic.RxDescriptor(0), 0) >> 16 & 0xFFFF, 7u);
    EXPECT_EQ(nic.Logged(hwxsim::OperationKind("frame")), 1u);
    bool tagged = false;
    for (const hwxsim::Operation& op : nic.model.machine().log().entries())
      tagged =
          tagged || (op.kind == hwxsim::OperationKind("frame") && op.width == frame.size() + 4);
    EXPECT_TRUE(tagged) << "it left with the tag";
    nic.Inject(Tagged(To(kOther), 8));
    EXPECT_FALSE(nic.RxDone(1));
  }
}

// A frame to kOther carrying an Ethernet frame to inner: over GRE
// (0x6558), or over UDP to the port with an 8-byte VXLAN header.
std::vector<uint8_t> Tunnelled(const hwxsim::MacAddress& inner, std::optional<uint16_t> udpPort) {
  std::vector<uint8_t> frame(kOther.begin(), kOther.end());
  frame.insert(frame.end(), {0x02, 0, 0, 0, 0, 0x02, 0x08, 0x00});
  const std::vector<uint8_t> carried = To(inner, 64);
  const size_t tunnel = udpPort ? 16 : 4;
  const size_t length = 20 + tunnel + carried.size();
  const uint8_t protocol = udpPort ? 17 : 47;
  frame.insert(frame.end(), {0x45,
                             0,
                             static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(length),
                             0,
                             0,
                             0,
                             0,
                             64,
                             protocol,
                             0,
                             0,
                             10,
                             0,
                             0,
                             1,
                             10,
                             0,
                             0,
                             2});
  if (udpPort) {
    const auto udpLength = static_cast<uint16_t>(length - 20);
    frame.insert(frame.end(), {0x12, 0x34, static_cast<uint8_t>(*udpPort >> 8),
                               static_cast<uint8_t>(*udpPort), static_cast<uint8_t>(udpLength >> 8),
                               static_cast<uint8_t>(udpLength), 0, 0, 0x08, 0, 0, 0, 0, 0, 1, 0});
  } else {
    frame.insert(frame.end(), {0, 0, 0x65, 0x58});
  }
  frame.insert(frame.end(), carried.begin(), carried.end());
  return frame;
}

std::vector<uint8_t> CloudFilter(const hwxsim::MacAddress& inner, uint16_t queue) {
  std::vector<uint8_t> element(64);
  std::copy(inner.begin(), inner.end(), element.begin() + 6);
  element[30] = 0x8A;
  element[40] = static_cast<uint8_t>(queue);
  return element;
}

// A cloud filter takes tunnelled frames whose inner destination it names
// to its queue: GRE ones, and VXLAN ones once their UDP port is a tunnel
// port. Adds can be refused; a removal of a filter not there is.
TEST(T401Switch, CloudFiltersSteerTunnelledFramesByTheirInnerAddress) {
  SwitchCard nic;
  const hwxsim::MacAddress inner = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x99};
  constexpr uint16_t kAddCloud = 0x025C;
  constexpr uint16_t kRemoveCloud = 0x025D;
  const std::vector<uint8_t> filter = CloudFilter(inner, SwitchCard::kSideQueue);
  ASSERT_EQ(nic.Send(kAddCloud, {{0, 1, 1}, {2, 2, kPfVsi}}, filter).retval(), 0);
  const hwxsim::T401CloudFilter kept{
      .innerMac = inner, .flags = 0x8A, .queue = SwitchCard::kSideQueue};
  EXPECT_EQ(nic.Vsi(kPfVsi).cloudFilters, std::vector{kept});

  nic.Inject(Tunnelled(inner, std::nullopt));
  EXPECT_TRUE(nic.SideDone(0)) << "GRE";
  nic.Inject(Tunnelled(kOther, std::nullopt));
  EXPECT_TRUE(nic.RxDone(0)) << "another inner address";
  nic.Inject(Tunnelled(inner, 1023));
  EXPECT_TRUE(nic.RxDone(1)) << "no tunnel port yet";
  ASSERT_EQ(nic.Send(0x0B00, {{0, 2, 1023}}).retval(), 0);
  nic.Inject(Tunnelled(inner, 1023));
  EXPECT_TRUE(nic.SideDone(1)) << "VXLAN";

  EXPECT_EQ(nic.Send(kRemoveCloud, {{0, 1, 1}, {2, 2, kPfVsi}}, filter).retval(), 0);
  EXPECT_TRUE(nic.Vsi(kPfVsi).cloudFilters.empty());
  EXPECT_EQ(nic.Send(kRemoveCloud, {{0, 1, 1}, {2, 2, kPfVsi}}, filter).retval(),
            T401Firmware::kEnoent);
  nic.model.RefuseCloudFilters(true);
  EXPECT_EQ(nic.Send(kAddCloud, {{0, 1, 1}, {2, 2, kPfVsi}}, filter).retval(),
            T401Firmware::kEinval);
  EXPECT_TRUE(nic.Vsi(kPfVsi).cloudFilters.empty());
}

// Under a VEB a frame from one VSI to another's address, or to the address
// it was sent from, stays in the card while the sender allows loopback,
// reaching that VSI or the sender itself; else it leaves by the port.
TEST(T401Switch, VebLoopbackDeliversBetweenVsisWithoutLeavingThePort) {
  for (const bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "loopback allowed" : "loopback not allowed");
    SwitchCard nic;
    hwxsim::Station& station = nic.model.lan().AttachStation(0);
    nic.Advance(20 * kMillisecond);
    nic.VebWithVf();
    nic.Send(
        kUpdateVsi, {{0, 2, kPfVsi}},
        Properties{.valid = 0x1, .switchId = static_cast<uint16_t>(allowed ? 0x4000 : 0)}.Bytes());
    nic.LanPort::Send(0, To(kVf));
    nic.Advance(20 * kMicrosecond);
    EXPECT_EQ(nic.SideDone(0), allowed);
    EXPECT_EQ(station.received().empty(), allowed);
    // The sender's own address: back to the sender itself.
    nic.Send(kAddMacVlan, {{0, 2, 1}, {2, 2, kPfVsi | 0x8000u}},
             Elements({{.mac = kOther, .flags = 5}}));
    const size_t left = station.received().size();
    nic.LanPort::Send(0, To(kOther));
    nic.Advance(20 * kMicrosecond);
    EXPECT_EQ(nic.RxDone(0), allowed);
    EXPECT_EQ(station.received().size() == left, allowed);
    // The address it was sent from, which no element names: back to the
    // sender too (switch loopback).
    const hwxsim::MacAddress sentFrom = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x02};  // TestFrame's
    nic.LanPort::Send(0, To(sentFrom));
    nic.Advance(20 * kMicrosecond);
    EXPECT_EQ(nic.RxDone(1), allowed);
    EXPECT_EQ(station.received().size(), left + (allowed ? 0u : 2u)) << "both left by the port";
  }
}

// Loopback traffic in the port's and the VSI's counters, by kind and size,
// kept across reads; frames no queue takes in the VSI's discards; the
// counters' faults.
TEST(T401Switch, CountersCountWhatPassesAndKeepItAcrossReads) {
  SwitchCard nic;
  nic.MacLoopback(true);
  const hwxsim::MacAddress broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const hwxsim::MacAddress multicast = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
  nic.LanPort::Send(0, To(kOther, 60));
  nic.LanPort::Send(0, To(broadcast, 200));
  nic.LanPort::Send(0, To(multicast, 1500));
  nic.Advance(20 * kMicrosecond);
  const auto pair = [&](uint64_t low) { return uint64_t{nic.Read(low + 4)} << 32 | nic.Read(low); };
  struct Row {
    const char* name;
    uint64_t reg;
    uint64_t value;
  };
  const uint64_t bytes = 64 + 204 + 1504;
  const Row rows[] = {
      {"port received bytes", 0x300000, bytes}, {"port received unicast", 0x3005A0, 1},
      {"port received multicast", 0x3005C0, 1}, {"port received broadcast", 0x3005E0, 1},
      {"port received 64", 0x300480, 1},        {"port received 255", 0x3004C0, 1},
      {"port received 127", 0x3004A0, 0},       {"port received big", 0x300520, 1},
      {"port sent bytes", 0x300680, bytes},     {"port sent unicast", 0x3009C0, 1},
      {"port sent broadcast", 0x300A00, 1},     {"port sent 64", 0x3006A0, 1},
      {"port sent big", 0x300740, 1},           {"VSI received bytes", 0x358000, bytes},
      {"VSI received multicast", 0x36CC00, 1},  {"VSI sent bytes", 0x328000, bytes},
      {"VSI sent broadcast", 0x33D800, 1},
  };
  for (int read = 0; read < 2; ++read)
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(pair(row.reg), row.value);
    }

  // A VSI whose queue is not running: its discard and the port's.
  const auto [veb, vsi] = nic.VebWithVf();
  nic.Request(false, SwitchCard::kSideQueue, false);
  nic.Inject(To(kVf));
  EXPECT_EQ(nic.Read(0x310000 + 8 * nic.Vsi(vsi).number), 1u);
  EXPECT_EQ(nic.Read(kRxDiscards), 1u);

  nic.sw().SetNearWrap(0, kCrcErrors, 1);
  nic.model.lan().InjectFrame(0, Frame{.bytes = To(kOther), .badFcs = true});
  EXPECT_EQ(nic.Read(kCrcErrors), 0u) << "wrapped";
  nic.sw().ResetCounters();
  EXPECT_EQ(pair(0x300000), 0u);
  EXPECT_EQ(nic.Read(kRxDiscards), 0u);
  EXPECT_EQ(nic.Read(0x310000 + 8 * nic.Vsi(vsi).number), 0u);
  EXPECT_THROW(nic.sw().SetNearWrap(0, 0x300004 + 0x100000, 1), std::invalid_argument);
}

TEST(T401Switch, CounterFaultsFromTheMachineFile) {
  LanFileCard nic("{}", R"({"fault": "counter_near_wrap", "register": "0x300600", "below": 2},
                           {"fault": "counters_reset", "at_nanoseconds": 5000000})");
  nic.Advance(kMillisecond);
  EXPECT_EQ(nic.Read(kRxDiscards), 0xFFFFFFFEu);
  nic.Advance(5 * kMillisecond);
  EXPECT_EQ(nic.Read(kRxDiscards), 0u);
  EXPECT_THROW(LanFileCard("{}", R"({"fault": "counter_near_wrap", "register": "0x300604"})"),
               std::exception);
}

}  // namespace switchtest
