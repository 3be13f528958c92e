// The family's offload-mode switch on port 0 of the simulated card: which
// set-ups run for the offloads switched on and off, in which order, and the
// answer (the first failing step's status).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters_i.h"
#include "datapathtest.h"
#include "hwx/hwxdeviceapi.h"
#include "module3/merx_offload.h"
#include "module3/merx_regs.h"
#include "module3/module3.h"

namespace datapathtest {
namespace modes {
namespace {

// These offsets serve as markers: the position of the first write to one of them in the log tells
// when the step that owns it ran.
constexpr UINT32 kTupleControl0 = 0xE600;
constexpr UINT32 kIpSecTxIndex = 0x8900;
constexpr UINT32 kTxStampControl = 0x8C00;
constexpr UINT32 kCmTagControl = 0x4A90;
constexpr UINT32 kPoolControl = 0x5818;
constexpr UINT32 kPathmarkControl = 0xEE00;
constexpr UINT32 kCtsL2High = 0x5B84;

class ModeTest : public PortTest {
 protected:
  void SetUp() override { Open0(); }
  // Sets the recorded mode without running a set-up. The switch works from the difference between
  // this value and the request, so a test can pretend that offloads are on.
  void SetMode(UINT32 mode) {
    adapter().OffloadInfo.EnabledOffload = static_cast<HWX_OFFLOAD_CAPABILITIES>(mode);
  }
  // Calls the family's routine directly and so passes by the device API, with its own check for an
  // unchanged mode. The log is cleared first, which limits the address list below to this one
  // switch.
  HWX_STATUS Switch(UINT32 request) {
    machine_.log().Clear();
    return _HwxMerxSetOffloadMode(handle_, static_cast<HWX_OFFLOAD_CAPABILITIES>(request));
  }
  // The addresses of port 0's register writes since the switch, in order.
  std::vector<uint64_t> WrittenAddresses() {
    std::vector<uint64_t> addresses;
    // The card has more than one port and a single log, hence the test for function 0.
    for (const hwxsim::Operation& op : machine_.log().Filter([](const hwxsim::Operation& op) {
           return op.kind == hwxsim::OperationKind("mmio-write") && op.function == 0;
         }))
      addresses.push_back(op.address);
    return addresses;
  }
  // Where the first write to the register stands among them; -1 for none.
  static ptrdiff_t FirstWrite(const std::vector<uint64_t>& addresses, uint64_t offset) {
    // The result is an index into the list, not an address. As -1 lies below every index, a
    // missing write also fails a check that asks for a position after an earlier one.
    const auto at = std::find(addresses.begin(), addresses.end(), offset);
    return at == addresses.end() ? -1 : at - addresses.begin();
  }
};

// Three kinds of answer are told apart. No step applies: FEATURE_NOT_SUPPORTED, even for a changed
// bit such as the IPv6 transmit checksum. The steps succeed: SUCCESS. One fails: its status, which
// later steps that succeed, such as RSS or CTS, must not overwrite.
TEST_F(ModeTest, TheAnswerIsTheFirstFailureOrZeroOrNotSupportedWhenNothingApplies) {
  const struct {
    std::string name;
    UINT32 current;
    UINT32 request;
    HWX_STATUS status;
  } cases[] = {
      {"exactly the current mode", HWX_OFFLOAD_TSO | HWX_OFFLOAD_RSS,
       HWX_OFFLOAD_TSO | HWX_OFFLOAD_RSS, HWX_STATUS_FEATURE_NOT_SUPPORTED},
      {"nothing to nothing", 0, 0, HWX_STATUS_FEATURE_NOT_SUPPORTED},
      {"a bit without a step", 0, HWX_OFFLOAD_IPV6_TX_CHECKSUM, HWX_STATUS_FEATURE_NOT_SUPPORTED},
      {"TSO on", 0, HWX_OFFLOAD_TSO, HWX_STATUS_SUCCESS},
      {"receive checksums off", HWX_OFFLOAD_IPV4_RX_CHECKSUM | HWX_OFFLOAD_TCP_RX_CHECKSUM, 0,
       HWX_STATUS_SUCCESS},
      {"MACsec with IPsec", 0, HWX_OFFLOAD_MACSEC | HWX_OFFLOAD_IPSEC,
       HWX_STATUS_INITIALIZATION_FAILED},
      {"MACsec with IPsec and RSS after", 0,
       HWX_OFFLOAD_MACSEC | HWX_OFFLOAD_IPSEC | HWX_OFFLOAD_RSS, HWX_STATUS_INITIALIZATION_FAILED},
      {"MACsec with IPsec and CTS after", 0,
       HWX_OFFLOAD_MACSEC | HWX_OFFLOAD_IPSEC | HWX_OFFLOAD_CTS_L2,
       HWX_STATUS_INITIALIZATION_FAILED},
      {"IPsec while MACsec stays on", HWX_OFFLOAD_MACSEC, HWX_OFFLOAD_MACSEC | HWX_OFFLOAD_IPSEC,
       HWX_STATUS_INITIALIZATION_FAILED},
      {"IPsec alone", 0, HWX_OFFLOAD_IPSEC, HWX_STATUS_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one card, so the recorded mode is set anew for each and does not depend on
    // the row before.
    SetMode(c.current);
    EXPECT_EQ(Switch(c.request), c.status);
  }
}

TEST_F(ModeTest, RssIsStillSetUpAfterTheRefusedIpSec) {
  SetMode(0);
  // Cleared so that bit 0, when found set below, must come from this switch and not from opening
  // the port.
  SetRegister(handle_, kPoolControl, 0);
  EXPECT_EQ(Switch(HWX_OFFLOAD_MACSEC | HWX_OFFLOAD_IPSEC | HWX_OFFLOAD_RSS),
            HWX_STATUS_INITIALIZATION_FAILED);
  // The failed IPsec step does not stop the switch: RSS is set up in full, though the caller gets
  // the failure status.
  EXPECT_EQ(Register(handle_, kPoolControl) & 1, 1u) << "RSS on";
  EXPECT_EQ(Register(handle_, MERX_RXCSUM) & MERX_RXCSUM_PCSD, MERX_RXCSUM_PCSD);
  EXPECT_EQ(Register(handle_, kIpSecTxIndex) & 1, 0u) << "IPsec never enabled";
}

TEST_F(ModeTest, TheDeviceApiRecordsNothingForARefusedRequest) {
  ASSERT_EQ(HwxSetOffloadMode(handle_, HWX_OFFLOAD_TSO), HWX_STATUS_SUCCESS);
  machine_.log().Clear();
  // The family's own routine would answer FEATURE_NOT_SUPPORTED for an unchanged mode; the device
  // API catches the case beforehand and answers SUCCESS.
  EXPECT_EQ(HwxSetOffloadMode(handle_, HWX_OFFLOAD_TSO), HWX_STATUS_SUCCESS)
      << "the same mode: the family is not called";
  EXPECT_TRUE(WrittenAddresses().empty());
  EXPECT_EQ(HwxSetOffloadMode(handle_, HWX_OFFLOAD_MACSEC | HWX_OFFLOAD_IPSEC),
            HWX_STATUS_INITIALIZATION_FAILED);
  // TSO was recorded before and is absent from the refused request, so it is gone too: the result
  // is neither the old mode nor the requested one.
  EXPECT_EQ(HwxGetOffloadMode(handle_), HWX_OFFLOAD_CAPABILITIES_NONE)
      << "IPsec is not recorded as enabled";
}

// Positions in the log prove the order. The tuple registers must be written on both sides of the
// reset, and the controller bits for TSO and checksums before it.
TEST_F(ModeTest, OnStepsSwitchTheControllerAndRunTheTupleSetUpAroundAReset) {
  SetMode(0);
  SetRegister(handle_, MERX_HLREG0, 0);
  ASSERT_EQ(Switch(HWX_OFFLOAD_TSO | HWX_OFFLOAD_TCP_TX_CHECKSUM | HWX_OFFLOAD_5TUPLE),
            HWX_STATUS_SUCCESS);
  const std::vector<uint64_t> writes = WrittenAddresses();
  // The reset: the first write to the device control with a reset bit (a
  // link reset while the link is down).
  ptrdiff_t reset = -1;
  const std::vector<hwxsim::Operation> control = Writes(MERX_CTRL);
  const auto first = std::find_if(control.begin(), control.end(), [](const hwxsim::Operation& op) {
    return (op.value & MERX_CTRL_RST_MASK) != 0;
  });
  ASSERT_NE(first, control.end());
  // Turns the reset's place among the control register writes into its place among all writes. If
  // the second control write carries the reset bit, first minus begin is 1, and the loop stops at
  // the second MERX_CTRL address. The counter moves only on such addresses, because the left side
  // of the condition is tested first.
  for (size_t i = 0, seen = 0; i < writes.size() && reset < 0; ++i)
    if (writes[i] == MERX_CTRL && seen++ == static_cast<size_t>(first - control.begin()))
      reset = static_cast<ptrdiff_t>(i);
  std::vector<ptrdiff_t> tuple;
  for (size_t i = 0; i < writes.size(); ++i)
    if (writes[i] == kTupleControl0) tuple.push_back(static_cast<ptrdiff_t>(i));
  ASSERT_GE(reset, 0) << "the adapter was reset";
  ASSERT_FALSE(tuple.empty());
  // With tuple writes at, say, 3 and 90 and the reset at 40, front and back lie on either side of
  // it; a set-up done only once would fail one of the two checks.
  EXPECT_LT(tuple.front(), reset) << "set up before the reset";
  EXPECT_GT(tuple.back(), reset) << "and again after it";
  EXPECT_LT(FirstWrite(writes, MERX_HLREG0), reset) << "TSO and checksums first";
}

TEST_F(ModeTest, OffStepsRunInTheirOrder) {
  const UINT32 everything = HWX_OFFLOAD_RSC | HWX_OFFLOAD_MACSEC | HWX_OFFLOAD_IPSEC |
                            HWX_OFFLOAD_TIMESYNC | HWX_OFFLOAD_5TUPLE | HWX_OFFLOAD_CMTAG |
                            HWX_OFFLOAD_RSS | HWX_OFFLOAD_PATHMARK | HWX_OFFLOAD_CTS_L2 |
                            HWX_OFFLOAD_TSO | HWX_OFFLOAD_TCP_TX_CHECKSUM | HWX_OFFLOAD_DBC |
                            HWX_OFFLOAD_FCOE_TX_CRC;
  SetMode(everything);
  // With everything recorded as on and nothing requested, each of these offloads counts as
  // switched off, so all the off steps run in one call.
  ASSERT_EQ(Switch(0), HWX_STATUS_SUCCESS);
  const std::vector<uint64_t> writes = WrittenAddresses();
  const uint64_t order[] = {kIpSecTxIndex, kTxStampControl,  kTupleControl0, kCmTagControl,
                            kPoolControl,  kPathmarkControl, kCtsL2High};
  ptrdiff_t previous = -1;
  for (const uint64_t offset : order) {
    SCOPED_TRACE(offset);
    const ptrdiff_t at = FirstWrite(writes, offset);
    // Each step's first write must come later than that of the step before. The start value of -1
    // makes a missing first step fail as well.
    EXPECT_GT(at, previous);
    previous = at;
  }
  EXPECT_EQ(FirstWrite(writes, MERX_HLREG0), -1) << "TSO and checksums have no off step";
}

}  // namespace
}  // namespace modes
}  // namespace datapathtest
