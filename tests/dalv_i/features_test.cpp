// The 40G adapter's switch configuration and capabilities, LEDs, wake-up,
// FCoE filtering, UDP tunnels, fixed answers and the inspection of the LAN
// host-memory cache's backing pages, on the simulated card.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "dalvadaptertest.h"
#include "hwx/hwxcodes.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_aq_switch.h"
#include "module5/dalv_hmc.h"
#include "module5/dalv_osdep.h"

namespace dalv_features {

using dalvtest::DalvAdapterTest;
using dalvtest::kAllFlags;
using dalvtest::kMillisecond;
using dalvtest::kToolFlags;
using hwxsim::T401Firmware;

// Admin queue opcodes. The first two pick which command a scripted firmware answer applies to; the
// last picks the capability requests out of the tools queue's command log.
constexpr UINT16 kSwitchConfig = 0x0200;
constexpr UINT16 kVsiParameters = 0x0212;
constexpr UINT16 kFunctionCapabilities = 0x000A;

// ---------------------------------------------------------------------------
// The switch configuration.

class DalvSwitchTest : public DalvAdapterTest {
 protected:
  // PF 1 of a card, opened with the library's own queue (which reads the
  // switch at initialisation).
  HWX_ADAPTER_HANDLE OpenPf1() {
    // PF 1 exists only on a card with two functions. Its number also feeds the expected SEIDs, so
    // an adapter that mistook itself for PF 0 would fail the comparisons.
    Build({.functions = 2});
    return Open(kAllFlags, 1);
  }
  static constexpr UINT8 kPf = 1;
};

// The card lists MAC, PF, VSI and then the VEB: the VSI keeps its own SEID
// and its uplink (the VEB), the VEB's uplink is the PF's SEID.
TEST_F(DalvSwitchTest, ElementsPfVsiVebSetTheirSeids) {
  HWX_ADAPTER_HANDLE handle = OpenPf1();
  ASSERT_NE(handle, nullptr);
  UINT16 veb = 0;
  // The VEB is made by a bare queue command, behind the adapter's back. The record still says
  // there is no VEB until _HwxDalvGetSwitchConfiguration walks the switch again, which the checks
  // on either side of that call show.
  ASSERT_EQ(dalv_aq_add_veb(&hw(handle), T401Firmware::MacSeid(kPf), T401Firmware::VsiSeid(kPf), 1,
                            FALSE, &veb, FALSE, nullptr),
            DALV_SUCCESS);
  EXPECT_FALSE(dalv(handle).IsVebEnabled);
  ASSERT_EQ(_HwxDalvGetSwitchConfiguration(handle), HWX_STATUS_SUCCESS);
  const HWX_DALV_INTERFACE& d = dalv(handle);
  EXPECT_EQ(d.MacSeid, T401Firmware::MacSeid(kPf));
  EXPECT_EQ(d.PfSeid, T401Firmware::PfSeid(kPf));
  EXPECT_EQ(d.VsiSeid, T401Firmware::VsiSeid(kPf));
  EXPECT_EQ(d.VsiCtx.seid, T401Firmware::VsiSeid(kPf));
  EXPECT_EQ(d.VsiCtx.uplink_seid, veb);
  EXPECT_EQ(d.VsiCtx.vsi_number, kPf) << "the VSI's parameters were read";
  EXPECT_EQ(d.VebCtx.seid, veb);
  EXPECT_EQ(d.VebCtx.uplink_seid, T401Firmware::PfSeid(kPf));
  EXPECT_TRUE(d.IsVebEnabled);
  ASSERT_NE(d.SwitchConfig, nullptr);
  // The copy kept in SwitchConfig is the whole answer: four elements, with the VEB last at index 3
  // under element type 17.
  EXPECT_EQ(d.SwitchConfig->header.num_reported, 4);
  EXPECT_EQ(d.SwitchConfig->element[3].element_type, 17);
  // A reset forgets the VEB.
  EXPECT_EQ(HwxResetAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(dalv(handle).VebCtx.seid, 0);
}

// An empty page frees the old copy; a refused read keeps it and leaves no
// VEB; a header that reports more elements than a page holds is read to
// the page's end and no further.
TEST_F(DalvSwitchTest, EmptyRefusedAndOverflowingPages) {
  HWX_ADAPTER_HANDLE handle = OpenPf1();
  ASSERT_NE(handle, nullptr);
  HWX_DALV_INTERFACE& d = dalv(handle);
  // Opening the adapter already read the switch once, so there is an old copy for the refused read
  // to keep and for the empty page to free.
  ASSERT_NE(d.SwitchConfig, nullptr);

  model().RefuseSwitchConfig(true);
  // Set by hand, as no VEB was added here: only then does the FALSE below prove that the refused
  // read cleared the flag and did not merely find it clear.
  d.IsVebEnabled = TRUE;
  // The pointer is compared, not the contents, so a failed read that freed the copy and made an
  // equal one would be caught.
  const auto* kept = d.SwitchConfig;
  EXPECT_EQ(_HwxDalvGetSwitchConfiguration(handle), HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  EXPECT_EQ(d.SwitchConfig, kept);
  EXPECT_FALSE(d.IsVebEnabled);
  model().RefuseSwitchConfig(false);

  // One scripted answer stands in for the card's page and brings no elements. That still counts as
  // success, so callers must expect a null SwitchConfig after HWX_STATUS_SUCCESS.
  firmware().Script(kSwitchConfig, {.count = 1});
  EXPECT_EQ(_HwxDalvGetSwitchConfiguration(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(d.SwitchConfig, nullptr);

  // Zeroed so that the right SEID afterwards can only have come from walking the overflowing page.
  // The header's count of 40 is stored as reported, so num_reported is no safe bound for a loop
  // over the elements.
  d.VsiSeid = 0;
  model().OverflowSwitchConfig(true);
  EXPECT_EQ(_HwxDalvGetSwitchConfiguration(handle), HWX_STATUS_SUCCESS);
  ASSERT_NE(d.SwitchConfig, nullptr);
  EXPECT_EQ(d.SwitchConfig->header.num_reported, 40);
  EXPECT_EQ(d.VsiSeid, T401Firmware::VsiSeid(kPf));
  model().OverflowSwitchConfig(false);
}

TEST_F(DalvSwitchTest, AFailedVsiReadFailsTheWalkButFinishesIt) {
  HWX_ADAPTER_HANDLE handle = OpenPf1();
  ASSERT_NE(handle, nullptr);
  UINT16 veb = 0;
  ASSERT_EQ(dalv_aq_add_veb(&hw(handle), T401Firmware::MacSeid(kPf), T401Firmware::VsiSeid(kPf), 1,
                            FALSE, &veb, FALSE, nullptr),
            DALV_SUCCESS);
  // Only the next read of VSI parameters is refused; the switch page itself arrives intact. The
  // failure therefore falls in the middle of the walk, at the VSI, with the VEB element still to
  // come.
  firmware().Script(kVsiParameters, {.retval = T401Firmware::kEinval, .count = 1});
  EXPECT_EQ(_HwxDalvGetSwitchConfiguration(handle), HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  // The uplink SEID comes from the switch element and not from the refused parameter read. Since
  // the VEB was added after the adapter was opened, both SEIDs checked here must stem from this
  // walk, despite its failure status.
  EXPECT_EQ(dalv(handle).VsiCtx.uplink_seid, veb);
  EXPECT_EQ(dalv(handle).VebCtx.seid, veb) << "the VEB after the VSI was still taken";
}

// ---------------------------------------------------------------------------
// Capabilities.

// A list longer than 1,536 bytes is asked again with the size firmware
// named; a second refusal fails, and the tools queue is let go either way.
TEST_F(DalvSwitchTest, ALongCapabilityListIsAskedAgainWithItsSize) {
  std::vector<hwxsim::T401Capability> extra;
  // A capability record takes 32 bytes, so 1,536 bytes hold 48 of them. Sixty extra ones, with IDs
  // 0x300 to 0x33B, overflow the first request whatever else the card lists.
  for (uint16_t id = 0x300; extra.size() < 60; ++id) extra.push_back({.id = id, .number = 1});
  Build({.functionCapabilities = extra});
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  // Opening the adapter may use this queue too, so the log is read only from the commands that
  // follow this point.
  const size_t earlier = model().toolsQueue().commands().size();
  EXPECT_EQ(_HwxDalvDiscoverCapabilities(handle, FALSE), HWX_STATUS_SUCCESS);
  std::vector<uint16_t> sizes;
  const auto& commands = model().toolsQueue().commands();
  for (size_t index = earlier; index < commands.size(); ++index)
    if (commands[index].descriptor.opcode() == kFunctionCapabilities)
      sizes.push_back(commands[index].descriptor.datalen());
  // The card adds seven records of its own to the 60: 32 * 67 = 2,144 bytes. The repeat must ask
  // for exactly that, neither a rounded size nor a doubled one.
  const uint16_t needed = static_cast<uint16_t>(32 * (extra.size() + 7));
  EXPECT_EQ(sizes, (std::vector<uint16_t>{1536, needed}));
  EXPECT_EQ(dalv(handle).ToolsAqReferenceCounter, 0);

  // Two refusals cover the first request and a possible repeat, so no later answer can rescue the
  // call. The reference counter must be back at zero here as well, or the tools queue would stay
  // held after an error.
  firmware().Script(kFunctionCapabilities, {.retval = T401Firmware::kEinval, .count = 2});
  EXPECT_EQ(_HwxDalvDiscoverCapabilities(handle, FALSE), HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  EXPECT_EQ(dalv(handle).ToolsAqReferenceCounter, 0);
}

// ---------------------------------------------------------------------------
// LEDs: pins with the LED function (bit 7) and a port.

constexpr uint64_t kPin = 0x88100;
constexpr uint32_t kLedFunction = 0x80;
// The mask spans bits 12 to 16 and so includes the mode digit seen in 0xA000 and 0xD000. Turning
// an LED on or off overwrites its mode, which is why a blink has to write the saved value back.
constexpr uint32_t kLedOn = 0x1F000;

class DalvLedTest : public DalvAdapterTest {
 protected:
  // Lays out one pin for each way the selection can go: two of port 0's in different modes, one of
  // port 1's, and one without the LED function. The log is cleared last so that Writes() starts
  // from the call under test.
  HWX_ADAPTER_HANDLE OpenWithPins() {
    Build();
    HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
    SetPin(3, kLedFunction | 0x0000A000 | 0x800);  // port 0, mode 10, blinking
    SetPin(4, kLedFunction | 0x0000D000);          // port 0, mode 0xD
    SetPin(5, kLedFunction | 0x0000D000 | 1);      // port 1's
    SetPin(6, 0x0000D000);                         // no LED function
    machine_.log().Clear();
    return handle;
  }
  // Goes through the card model's registers and not the adapter. Pins are 4 bytes apart, so pin 3
  // lies at 0x88100 + 12 = 0x8810C.
  void SetPin(uint32_t pin, uint32_t value) {
    model().registers(0).Write(kPin + 4 * pin, 4, value);
  }
  uint32_t Pin(uint32_t pin) { return model().io().pin(static_cast<uint8_t>(pin)); }
  // The values the host wrote to a pin, in order.
  std::vector<uint32_t> Writes(uint32_t pin) {
    // Keeps the log's order and repeated values, so a test can compare a whole blink sequence and
    // not just the pin's final state.
    std::vector<uint32_t> values;
    for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-write")))
      if (op.address == kPin + 4 * pin) values.push_back(static_cast<uint32_t>(op.value));
    return values;
  }
};

TEST_F(DalvLedTest, ToggleTurnsOnlyThisPortsLedsOnAndOff) {
  HWX_ADAPTER_HANDLE handle = OpenWithPins();
  const uint32_t before[] = {Pin(5), Pin(6)};
  EXPECT_EQ(HwxToggleAdapterLed(handle, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Pin(3) & kLedOn, kLedOn);
  EXPECT_EQ(Pin(4) & kLedOn, kLedOn);
  EXPECT_EQ(HwxToggleAdapterLed(handle, FALSE), HWX_STATUS_SUCCESS);
  // Off is not a restore: pin 3 began as 0xA880 and ends as 0x880. The mode digit is gone, while
  // the blink bit 0x800, outside the mask, survives.
  EXPECT_EQ(Pin(3), kLedFunction | 0x800u);
  EXPECT_EQ(Pin(5), before[0]);
  EXPECT_EQ(Pin(6), before[1]);
  // Stricter than comparing values: another port's pin must not be written even with what it
  // already holds.
  EXPECT_TRUE(Writes(5).empty());
}

// The card's own LED pins: PF 1 owns pins 24 and 25.
TEST_F(DalvLedTest, ACardsLedPinsAreItsPorts) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags, 1);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxToggleAdapterLed(handle, TRUE), HWX_STATUS_SUCCESS);
  // These pins keep the card's own setup, as OpenWithPins is not used. Pins 22 and 23 are the
  // counter-check that PF 1 leaves its neighbours dark.
  for (const uint32_t pin : {24u, 25u}) EXPECT_EQ(Pin(pin) & kLedOn, kLedOn) << pin;
  for (const uint32_t pin : {22u, 23u}) EXPECT_NE(Pin(pin) & kLedOn, kLedOn) << pin;
}

// One second at 250 ms: on, off, on, off, then on and the pin as it was;
// no time: only on and back.
TEST_F(DalvLedTest, BlinkTogglesForItsTimeThenRestores) {
  HWX_ADAPTER_HANDLE handle = OpenWithPins();
  // Pin 3 as OpenWithPins left it, 0xA880. On is then 0x1F880 and off is 0x880.
  const uint32_t pin = kLedFunction | 0xA800;
  const uint32_t on = pin | kLedOn;
  const uint32_t off = pin & ~kLedOn;
  struct Case {
    UINT32 seconds;
    std::vector<uint32_t> writes;
    uint64_t milliseconds;
  };
  // One second at 250 ms gives 1000 / 250 = 4 timed steps. The pin's own value is written first,
  // before any change, and again at the end; with zero seconds no step is waited for, so the clock
  // must not move.
  const Case cases[] = {{1, {pin, on, off, on, off, on, pin}, 1000}, {0, {pin, on, pin}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    machine_.log().Clear();
    const uint64_t start = Now();
    EXPECT_EQ(HwxBlinkAdapterLeds(handle, c.seconds, 250), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Writes(3), c.writes);
    EXPECT_EQ(Now() - start, c.milliseconds * kMillisecond);
    EXPECT_EQ(Pin(3), pin);
    EXPECT_TRUE(Writes(5).empty());
  }
}

// The single LED is the first of this port's in mode 0xD; its working copy
// has the blink bits cleared. Without one nothing is written.
TEST_F(DalvLedTest, SingleLedBlinkUsesTheFirstModeDLed) {
  HWX_ADAPTER_HANDLE handle = OpenWithPins();
  // Mode 0xD with both blink bits: the pin holds 0xDC80, on is 0x1F080 and off is 0x80. The first
  // and last writes carry the blink bits, the ones between do not.
  SetPin(4, kLedFunction | 0xDC00);
  machine_.log().Clear();
  const uint32_t pin = kLedFunction | 0xDC00;
  const uint32_t on = (pin & ~0xC00u) | kLedOn;
  const uint32_t off = pin & ~0xC00u & ~kLedOn;
  EXPECT_EQ(_HwxDalvBlinkAdapterLed(handle, 1, 500), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Writes(4), (std::vector<uint32_t>{pin, on, off, on, pin}));
  // Pin 3 belongs to this port too and comes earlier, but its mode is 0xA, so it is passed over.
  EXPECT_TRUE(Writes(3).empty());
  // Takes away the last candidate: pin 5 has mode 0xD but is port 1's, and pin 6 lacks the LED
  // function. Finding no LED is still a success.
  SetPin(4, kLedFunction | 0xA000);
  machine_.log().Clear();
  EXPECT_EQ(_HwxDalvBlinkAdapterLed(handle, 1, 500), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(machine_.log().Select(hwxsim::OperationKind("mmio-write")).empty());
}

TEST_F(DalvLedTest, AnExternalPhyBlinkThatFailsIsATimeout) {
  HWX_ADAPTER_HANDLE handle = OpenWithPins();
  // A stuck bus makes the PHY access fail. The PHY register calls answer that with
  // HWX_STATUS_INVALID_PHY_REGISTER, whereas this blink turns it into a timeout.
  model().HoldMdioBusy(true);
  EXPECT_EQ(_HwxDalvBlinkAdapterExternalPhyLed(handle, 1, 250), HWX_STATUS_TIMEOUT);
  model().HoldMdioBusy(false);
}

// ---------------------------------------------------------------------------
// Wake-on-LAN and filters.

constexpr uint64_t kWakeUpStatus = 0x6B600;

class DalvFilterTest : public DalvAdapterTest {
 protected:
  // The tests here need the library's own queue, because FirmwareWrites() sees only registers
  // written by admin queue command and not those the host writes directly.
  HWX_ADAPTER_HANDLE OpenWithQueue() {
    Build();
    return Open(kAllFlags);
  }
  // The registers the firmware wrote for the host.
  std::vector<std::pair<uint64_t, uint32_t>> FirmwareWrites() {
    std::vector<std::pair<uint64_t, uint32_t>> writes;
    for (const hwxsim::Operation& op :
         machine_.log().Select(hwxsim::OperationKind("aq-register-write")))
      writes.emplace_back(op.address, static_cast<uint32_t>(op.value));
    return writes;
  }
};

TEST_F(DalvFilterTest, WakeUpStatusOrsItsCausesOnlyWhenValid) {
  HWX_ADAPTER_HANDLE handle = OpenWithQueue();
  ASSERT_NE(handle, nullptr);
  struct Case {
    uint32_t reg;
    UINT32 want;
  };
  // Bit 0 is the link change, bit 1 the magic packet and bit 2 says that they are valid. Thus 0x3
  // adds nothing, while 0x5 adds the link change. The broadcast bit is preset in the caller's
  // variable and must survive, since causes are only ORed in.
  const Case cases[] = {{0x3, HWX_WAKEUP_BC_BIT},
                        {0x4 | 0x1, HWX_WAKEUP_BC_BIT | HWX_WAKEUP_LNKC_BIT},
                        {0x4 | 0x2, HWX_WAKEUP_BC_BIT | HWX_WAKEUP_MAG_BIT},
                        {0x7, HWX_WAKEUP_BC_BIT | HWX_WAKEUP_LNKC_BIT | HWX_WAKEUP_MAG_BIT}};
  for (const Case& c : cases) {
    Poke(kWakeUpStatus, c.reg);
    HWX_WAKEUP_STATUS status = HWX_WAKEUP_BC_BIT;
    EXPECT_EQ(HwxGetWakeUpStatus(handle, &status), HWX_STATUS_SUCCESS);
    EXPECT_EQ(static_cast<UINT32>(status), c.want) << c.reg;
  }
  machine_.log().Clear();
  EXPECT_EQ(HwxClearWakeUpStatus(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(kWakeUpStatus), 0u);
  // The register clears where ones are written: the single firmware write carries all ones, yet
  // the register reads zero afterwards.
  EXPECT_EQ(FirmwareWrites(), (std::vector<std::pair<uint64_t, uint32_t>>{{kWakeUpStatus, ~0u}}));
}

TEST_F(DalvFilterTest, WakeUpFiltersSetTheirBitsAndTheSelection) {
  HWX_ADAPTER_HANDLE handle = OpenWithQueue();
  ASSERT_NE(handle, nullptr);
  struct Case {
    UINT32 filters;
    uint32_t selection;
  };
  // The selection is not built up bit by bit: the magic packet alone gives 2, but together with
  // the link change it gives 1, the same as no filter.
  const Case cases[] = {{HWX_WAKEUP_MAG_BIT, 2},
                        {HWX_WAKEUP_FILTERS_ALL, 11},
                        {HWX_WAKEUP_MAG_BIT | HWX_WAKEUP_LNKC_BIT, 1},
                        {HWX_WAKEUP_FILTERS_NONE, 1}};
  Poke(0xB8080, 0x100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filters);
    machine_.log().Clear();
    EXPECT_EQ(HwxSetWakeUpFilters(handle, static_cast<HWX_WAKEUP_FILTERS>(c.filters)),
              HWX_STATUS_SUCCESS);
    // The order of the four writes is part of the check. The first register was preset to 0x100
    // and becomes 0x101, so its other bits are kept; only the last write depends on the filters
    // asked for.
    EXPECT_EQ(FirmwareWrites(),
              (std::vector<std::pair<uint64_t, uint32_t>>{
                  {0xB8080, 0x101}, {0x6B200, 0x20}, {0x6C800, 0x1}, {0x6B400, c.selection}}));
  }
}

TEST_F(DalvFilterTest, FcoeFilteringProgramsItsRegistersAndCannotBeTurnedOff) {
  HWX_ADAPTER_HANDLE handle = OpenWithQueue();
  ASSERT_NE(handle, nullptr);
  // This register is one of an array indexed by the VSI's SEID, so the address is right only once
  // the adapter has read its switch configuration.
  const uint64_t vsi = 0x205800 + 4 * dalv(handle).VsiSeid;
  for (const uint64_t reg :
       {uint64_t{0x1C0AC0}, uint64_t{0x245980}, uint64_t{0x269BA4}, uint64_t{0x245700}, vsi})
    Poke(reg, 0x0000F0F0 | (reg == 0x269BA4 ? 0x4u : 0u));
  // Every register starts from 0xF0F0, with bit 2 added in 0x269BA4, so the checks show both the
  // bits changed and the bits kept. For example, 0x245700 loses bits 5 to 7 (0xF0F0 to 0xF010) and
  // the VSI's register gains bit 11 (0xF8F0).
  EXPECT_EQ(HwxEnableRxFcoeFiltering(handle, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(0x1C0AC0), 0x0004F0F0u);
  EXPECT_EQ(Peek(0x245980), 0x0000F0F0u | 0x30u);
  EXPECT_EQ(Peek(0x269BA4), 0x0000F0F0u);
  EXPECT_EQ(Peek(0x245700), 0x0000F010u);
  EXPECT_EQ(Peek(vsi), 0x0000F8F0u);
  EXPECT_EQ(HwxEnableRxFcoeFiltering(handle, FALSE), HWX_STATUS_NOT_IMPLEMENTED);
  // The answer "not implemented" does not mean untouched: bits 4 and 5 are cleared on the way,
  // 0xF0F0 to 0xF0C0.
  EXPECT_EQ(Peek(0x245980), 0x0000F0C0u);
}

// The tunnel slots exist with init flags outside driverless mode; firmware
// names the filter.
TEST_F(DalvFilterTest, UdpTunnelsThroughTheDeviceApi) {
  HWX_ADAPTER_HANDLE handle = OpenWithQueue();
  ASSERT_NE(handle, nullptr);
  UINT8 first = 0xFF;
  UINT8 second = 0xFF;
  EXPECT_EQ(HwxAddUdpTunnel(handle, 4789, 0, &first), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxAddUdpTunnel(handle, 6081, 1, &second), HWX_STATUS_SUCCESS);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(HwxDelUdpTunnel(handle, first), HWX_STATUS_SUCCESS);
  // Deletion goes by the index that firmware handed out, not by port number: freeing index 0
  // leaves 6081 at index 1.
  EXPECT_EQ((firmware().tunnels()), (std::map<uint8_t, uint16_t>{{1, 6081}}));
  model().RefuseTunnels(true);
  EXPECT_EQ(HwxDelUdpTunnel(handle, second), HWX_STATUS_CONFIGURATION_FAILED);
  UINT8 index = 0x55;
  EXPECT_EQ(HwxAddUdpTunnel(handle, 4789, 0, &index), HWX_STATUS_CONFIGURATION_FAILED);
  // A refused tunnel leaves the caller's index alone, so it must not be read without checking the
  // status.
  EXPECT_EQ(index, 0x55);
  model().RefuseTunnels(false);
  ASSERT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  // Without init flags the device slot stays empty, and the call is answered as not implemented
  // before firmware can matter.
  HWX_ADAPTER_HANDLE bare = Open(0);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(HwxAddUdpTunnel(bare, 4789, 0, &index), HWX_STATUS_NOT_IMPLEMENTED);
}

TEST_F(DalvFilterTest, FixedAnswers) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxGetFilterCount(handle, HWX_HW_FILTER_TYPE_ETHER), 0u);
  EXPECT_EQ(_HwxDalvEnableEth2FilterRx(handle, 0, 0, 0x88F7, TRUE), HWX_STATUS_NOT_IMPLEMENTED);
  UINT32 priorities = 8;
  EXPECT_EQ(_HwxDalvSetHwDcbArbiterConfiguration(handle, TRUE, &priorities),
            HWX_STATUS_NOT_IMPLEMENTED);
  BOOLEAN hot = TRUE;
  EXPECT_EQ(HwxCheckOverheating(handle, &hot), HWX_STATUS_RESOURCE_UNAVAILABLE);
  // The caller's value survives the failure, so a preset TRUE is no report of overheating.
  EXPECT_EQ(hot, TRUE);
}

// ---------------------------------------------------------------------------
// Backing pages of the LAN host-memory cache: a segment table of every kind
// laid over an adapter's record, with real DMA pages behind it.

class DalvBackingPageTest : public DalvAdapterTest {
 protected:
  static constexpr UINT32 kPageBytes = 64;
  static constexpr UINT32 kPage = 5;

  void SetUp() override {
    Build();
    handle_ = Open(kToolFlags);
    ASSERT_NE(handle_, nullptr);
    dalv_hw& h = hw(handle_);
    for (dalv_dma_mem* mem : {&direct_, &paged_}) {
      ASSERT_EQ(dalv_allocate_dma_mem(&h, mem, dalv_mem_bp, kPageBytes, 64), DALV_SUCCESS);
      // Different fill bytes, like the different reference counts below, show which of the two
      // pages an answer was taken from.
      std::memset(mem->va, mem == &direct_ ? 0xD1 : 0xA2, kPageBytes);
    }
    // A full segment's worth of entries, all zeroed and so not valid except kPage. Segment 2
    // points into this vector's storage, so it must not be resized afterwards.
    pages_.resize(DALV_HMC_PD_CNT_IN_SD);
    pages_[kPage].valid = TRUE;
    pages_[kPage].bp.addr = paged_;
    pages_[kPage].bp.ref_cnt = 2;
    segments_.resize(5);
    segments_[1].entry_type = DALV_SD_TYPE_DIRECT;
    segments_[1].valid = TRUE;
    segments_[1].u.bp.addr = direct_;
    segments_[1].u.bp.ref_cnt = 3;
    segments_[2].entry_type = DALV_SD_TYPE_PAGED;
    segments_[2].valid = TRUE;
    segments_[2].u.pd_table.pd_entry = pages_.data();
    // Paged, but its page table pointer stays null. Segment 0 is left zeroed as the invalid kind,
    // and 7 in segment 4 matches no handled type.
    segments_[3].entry_type = DALV_SD_TYPE_PAGED;
    segments_[4].entry_type = static_cast<dalv_sd_entry_type>(7);
  }
  void TearDown() override {
    // googletest calls TearDown even when an assertion in SetUp has failed, so the handle may
    // still be null.
    if (handle_ == nullptr) return;
    // The adapter's record must let go of the segment table first: it points into this fixture's
    // vectors, which the adapter does not own.
    Unlay();
    dalv_free_dma_mem(&hw(handle_), &direct_);
    dalv_free_dma_mem(&hw(handle_), &paged_);
  }
  void Lay() {
    hw(handle_).hmc.sd_table.sd_entry = segments_.data();
    hw(handle_).hmc.sd_table.sd_cnt = static_cast<UINT32>(segments_.size());
  }
  void Unlay() {
    hw(handle_).hmc.sd_table.sd_entry = nullptr;
    hw(handle_).hmc.sd_table.sd_cnt = 0;
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
  dalv_dma_mem direct_{};
  dalv_dma_mem paged_{};
  std::vector<dalv_hmc_pd_entry> pages_;
  std::vector<dalv_hmc_sd_entry> segments_;
};

TEST_F(DalvBackingPageTest, EachSegmentKindAndLimit) {
  std::vector<UINT8> buffer(kPageBytes + 1, 0xEE);
  const auto entry = [&] {
    HWX_DALV_HMC_ENTRY e{};
    e.Buffer = buffer.data();
    // One byte more than the page, the smallest size that is accepted. The odd index values make
    // it visible whether a call filled them in.
    e.BufferSize = static_cast<UINT32>(buffer.size());
    e.SdIndex = e.PdIndex = 0xBAD;
    return e;
  };
  HWX_DALV_HMC_ENTRY e = entry();
  EXPECT_EQ(_HwxDalvGetBackingPage(handle_, 0, 0, &e), HWX_STATUS_HMC_NOT_INITIALIZED);
  // The table is still missing here, so this status also shows that a null entry is noticed before
  // the missing table is.
  EXPECT_EQ(_HwxDalvGetBackingPage(handle_, 0, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
  Lay();
  HWX_DALV_HMC_ENTRY noBuffer{};
  EXPECT_EQ(_HwxDalvGetBackingPage(handle_, 1, 0, &noBuffer), HWX_STATUS_INVALID_PARAMETER);

  struct Case {
    const char* name;
    UINT32 sd;
    UINT32 pd;
    HWX_STATUS status;
    HWX_DALV_HMC_SD_ENTRY_TYPE type;
    bool valid;
    UINT32 references;
    UINT8 fill;  // the buffer's bytes afterwards
  };
  // The fill tells how far a call got: 0xEE means it was refused before the buffer was touched, 0
  // that the buffer was cleared but no page copied. Page index 511 is the last one accepted, and a
  // direct segment answers with its one page whatever the index.
  const Case cases[] = {
      {"segment past the table", 5, 0, HWX_STATUS_HMC_PAGE_NOT_VALID,
       HWX_DALV_HMC_SD_ENTRY_TYPE_INVALID, false, 0, 0xEE},
      {"page past the segment", 2, 512, HWX_STATUS_HMC_PAGE_NOT_VALID,
       HWX_DALV_HMC_SD_ENTRY_TYPE_INVALID, false, 0, 0xEE},
      {"invalid segment", 0, 0, HWX_STATUS_SUCCESS, HWX_DALV_HMC_SD_ENTRY_TYPE_INVALID, false, 0,
       0},
      {"direct segment", 1, 511, HWX_STATUS_SUCCESS, HWX_DALV_HMC_SD_ENTRY_TYPE_DIRECT, true, 3,
       0xD1},
      {"paged segment's page", 2, kPage, HWX_STATUS_SUCCESS, HWX_DALV_HMC_SD_ENTRY_TYPE_PAGED, true,
       2, 0xA2},
      {"paged segment's empty page", 2, kPage + 1, HWX_STATUS_SUCCESS,
       HWX_DALV_HMC_SD_ENTRY_TYPE_INVALID, false, 0, 0},
      {"paged segment without pages", 3, 0, HWX_STATUS_HMC_PAGE_NOT_ALLOCATED,
       HWX_DALV_HMC_SD_ENTRY_TYPE_INVALID, false, 0, 0},
      {"unknown segment type", 4, 0, HWX_STATUS_NOT_IMPLEMENTED, HWX_DALV_HMC_SD_ENTRY_TYPE_INVALID,
       false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    e = entry();
    EXPECT_EQ(_HwxDalvGetBackingPage(handle_, c.sd, c.pd, &e), c.status);
    // The table's size is reported on failures too, so a caller can learn its limit from a segment
    // index that was too high.
    EXPECT_EQ(e.SdTableSize, 5u);
    EXPECT_EQ(e.EntryType, c.type);
    EXPECT_EQ(e.EntryValid, c.valid ? TRUE : FALSE);
    EXPECT_EQ(e.ReferenceCount, c.references);
    EXPECT_EQ(e.EntrySize, c.valid ? kPageBytes : 0u);
    EXPECT_EQ(buffer[0], c.fill);
    EXPECT_EQ(buffer[kPageBytes - 1], c.fill);
    if (c.valid) {
      EXPECT_EQ(e.SdIndex, c.sd);
    }
  }
  // A buffer only as large as the page is too small.
  buffer.resize(kPageBytes);
  e = entry();
  EXPECT_EQ(_HwxDalvGetBackingPage(handle_, 1, 0, &e), HWX_STATUS_NOT_ENOUGH_SPACE);
  // The refusal still describes the page, so a caller can take EntrySize from it and retry with at
  // least one byte more.
  EXPECT_EQ(e.EntrySize, kPageBytes);
  EXPECT_TRUE(e.EntryValid);
}

}  // namespace dalv_features
