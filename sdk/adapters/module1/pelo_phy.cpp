// The 10/100 family's PHY access and link: MDI operations through the MDI
// control register, the PHY identifier, link state, copper and fiber link
// set-up, loopback modes, reset link and the LED; the media, PHY address
// and speeds the adapter's identity gives.
#include "module1/pelo_phy.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxids.h"
#include "module1/pelo_binding.h"
#include "module1/pelo_record.h"
#include "module1/pelo_regs.h"
#include "module1/pelo_scb.h"
#include "module1/pelo_start.h"
#include "module1/pelo_txrx.h"

namespace {

// With 20 microseconds between them, 100 polls bound an MDI operation to about 2 ms.
constexpr UINT32 kReadyPolls = 100;
constexpr UINT32 kPollMicroseconds = 20;
constexpr UINT32 kMaskTimeout = 0x180;
constexpr UINT32 kMaskLink = HWX_DEBUG_MASK_RESET_DELAY;
constexpr UINT32 kMaskLinkState = 0x2000;
// The set-up traces PHY writes while link traces are on.
constexpr UINT32 kMaskSetupTrace = HWX_DEBUG_MASK_PHY_WRITE;

// At 100 ms a poll, the waits for auto-negotiation and for link give up after about 5.5 seconds.
constexpr UINT32 kStatusPolls = 55;
// About 1.5 seconds at 100 ms a poll, the time a recovered fiber PHY gets to link.
constexpr UINT32 kMissingLinkPolls = 15;
constexpr UINT32 kStatusPollMilliseconds = 100;
constexpr UINT32 kForceSettleMilliseconds = 100;
constexpr UINT32 kLoopbackSettleMilliseconds = 500;
constexpr UINT32 kIsolateMicroseconds = 100;
constexpr UINT32 kOtherPhyAddresses = 32;  // the fiber adapter's PHY is at 0
// Each toggle is two control writes, so a recovery makes 400 before the restart.
constexpr UINT32 kRecoveryToggles = 200;
constexpr UINT16 kRecoveryRestart = PELO_PHY_RESET | PELO_PHY_SPEED_100 | PELO_PHY_AUTONEG_ENABLE;
// The configure block's loopback field for MAC and for PHY loopback.
constexpr UINT8 kMacLoopback = 1;
constexpr UINT8 kPhyLoopback = 3;

// The speed/duplex values of a 10/100 link with their control bits, and as
// the resolved bits 1:0 number them.
struct SpeedDuplexRow {
  // One bit for each speed and duplex, so that settings can combine several for the advertisement.
  HWX_SPEED_DUPLEX Value;
  // The speed and duplex bits to set in the PHY's control register; both are cleared before these
  // go in.
  UINT16 ControlBits;
  BOOLEAN FullDuplex;
  const CHAR* Resolved;   // the link state's trace
  const CHAR* Advertise;  // the advertisement's trace
};
// The row order is part of the meaning: _HwxPeloGetLinkState indexes the table with the resolved
// bits, where 0 is 10 half and 3 is 100 full. The other users search by value or walk all rows, so
// only that index would break if rows moved.
constexpr std::array<SpeedDuplexRow, 4> kSpeedDuplex = {{
    {HWX_SPEED_DUPLEX_10_HALF, 0, FALSE, "_HwxPeloGetLinkState: 10_HALF\n",
     "_HwxPeloSetAutoNegSpeedDuplex Setting 10 half\n"},
    {HWX_SPEED_DUPLEX_10_FULL, PELO_PHY_FULL_DUPLEX, TRUE, "_HwxPeloGetLinkState: 10_FULL\n",
     "_HwxPeloSetAutoNegSpeedDuplex Setting 10 full\n"},
    {HWX_SPEED_DUPLEX_100_HALF, PELO_PHY_SPEED_100, FALSE, "_HwxPeloGetLinkState: 100_HALF\n",
     "_HwxPeloSetAutoNegSpeedDuplex Setting 100 half\n"},
    {HWX_SPEED_DUPLEX_100_FULL, PELO_PHY_SPEED_100 | PELO_PHY_FULL_DUPLEX, TRUE,
     "_HwxPeloGetLinkState: 100_FULL\n", "_HwxPeloSetAutoNegSpeedDuplex Setting 100 full\n"},
}};

// What a flow-control setting does to configure byte 19: each field set
// (1), cleared (0) or kept (-1).
struct FlowControlRow {
  HWX_FLOW_CONTROL Mode;
  INT8 Disable;
  INT8 Restop;
  INT8 Restart;
};
// For instance, transmit pause clears the disable field and leaves the other two as they are,
// while receive pause sets disable and restop and leaves restart.
constexpr std::array<FlowControlRow, 4> kFlowControl = {{
    {HWX_FLOW_CONTROL_NONE, 1, 0, 0},
    {HWX_FLOW_CONTROL_RX_PAUSE, 1, 1, -1},
    {HWX_FLOW_CONTROL_TX_PAUSE, 0, -1, -1},
    {HWX_FLOW_CONTROL_FULL, 0, 1, 1},
}};

BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

}  // namespace

// Runs one MDI operation: packs opcode, PHY address, register and data into one control word,
// writes it, then polls for the ready bit. The parts are joined without masking, so an address or
// register too large for its field would spill into its neighbour. A timeout is only traced, and
// the caller gets the data bits of whatever value holds.
UINT16 _HwxPeloMdioCtrl(HWX_ADAPTER_HANDLE Handle, UINT32 PhyAddress, UINT32 Opcode,
                        UINT32 Register, UINT16 Data) {
  _HwxPeloWrite32(
      Handle, PELO_MDI_CONTROL,
      Opcode | PhyAddress << PELO_MDI_ADDRESS_SHIFT | Register << PELO_MDI_REGISTER_SHIFT | Data);
  UINT32 value = 0;
  if (!_HwxPeloPoll32(Handle, PELO_MDI_CONTROL, PELO_MDI_READY, PELO_MDI_READY,
                      {kReadyPolls, _HwxMicroseconds(kPollMicroseconds), HwxPollOrder::kWaitThenRead},
                      &value))
    HwxMaskedDebugPrint(kMaskTimeout, "_HwxPeloMdioCtrl: PHY operation timed out!!!\n");
  return static_cast<UINT16>(value & PELO_MDI_DATA);
}

// Reads from the PHY at the address the adapter's identity gives, 0 for fiber and 1 otherwise.
// Success means that the arguments were good and the operation was run; a timeout does not show in
// the status.
HWX_STATUS _HwxPeloReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                     UINT16* Value) {
  if (!IsHandleValid(Handle) || Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Value = _HwxPeloMdioCtrl(Handle, _HwxPeloGetPhyAddress(Handle), PELO_MDI_READ, Register, 0);
  return HWX_STATUS_SUCCESS;
}

// As with the read, the status covers the handle only. Another PHY address can be reached only
// through _HwxPeloMdioCtrl.
HWX_STATUS _HwxPeloWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                      UINT16 Data) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_PARAMETER;
  _HwxPeloMdioCtrl(Handle, _HwxPeloGetPhyAddress(Handle), PELO_MDI_WRITE, Register, Data);
  return HWX_STATUS_SUCCESS;
}

namespace {

HWX_PELO_INTERFACE* Pelo(HWX_ADAPTER_HANDLE handle) { return _HwxPeloInterface(handle); }
// These bytes are the adapter's copy of the configure block. Changing them is only half the work:
// _HwxPeloResetLink issues the configure command after the steps that edit them.
UINT8* ConfigureBytes(HWX_ADAPTER_HANDLE handle) { return Pelo(handle)->Configure.Bytes; }

// Goes through the dispatch layer and drops the status. The value starts at 0, so a read that
// stores nothing looks like a register with no bit set.
UINT16 ReadPhy(HWX_ADAPTER_HANDLE handle, UINT32 reg) {
  UINT16 value = 0;
  hwxdev::HwxReadPhyRegister16(handle, reg, &value);
  return value;
}

// The status register holds latched bits: the second read tells the state
// now.
HWX_STATUS ReadStatus(HWX_ADAPTER_HANDLE handle, UINT16* value) {
  // The first read only clears out the latched bits: its value is overwritten and its status
  // dropped.
  hwxdev::HwxReadPhyRegister16(handle, PELO_PHY_STATUS, value);
  return hwxdev::HwxReadPhyRegister16(handle, PELO_PHY_STATUS, value);
}

// Up to polls reads of the status, 100 ms apart, until a bit is set: 0, a
// failing read's status, or 0xC86A2008.
HWX_STATUS PollStatus(HWX_ADAPTER_HANDLE handle, UINT16 bit, UINT32 polls) {
  // Shared by the two lambdas: the reader stores its status here and the test below looks at it.
  HWX_STATUS read = HWX_STATUS_SUCCESS;
  const bool shown = _HwxPollAdapter(
      handle, {polls, _HwxMilliseconds(kStatusPollMilliseconds), HwxPollOrder::kReadThenWait},
      [&] {
        UINT16 status = 0;
        read = ReadStatus(handle, &status);
        // A failing read also ends the polling, so a dead PHY does not use up the whole wait.
        return status;
      },
      [&](UINT16 status) { return read != HWX_STATUS_SUCCESS || (status & bit) != 0; });
  // Tested before the poll's own result, because the poll also counts as finished when a read
  // failed.
  if (read != HWX_STATUS_SUCCESS) return read;
  return shown ? HWX_STATUS_SUCCESS : HWX_STATUS_NO_LINK;
}

// Needs an exact match. A combination such as 10 half with 10 full has no row and gives null. The
// pointer leads into the constant table, so nobody frees it.
const SpeedDuplexRow* SpeedDuplexOf(UINT32 value) {
  const auto row = std::find_if(kSpeedDuplex.begin(), kSpeedDuplex.end(),
                                [&](const SpeedDuplexRow& entry) { return entry.Value == value; });
  return row == kSpeedDuplex.end() ? nullptr : &*row;
}

// Keeps a negative table entry from reaching the cast, where -1 would become a huge field value.
void SetField(UINT8* bytes, PELO_CONFIGURE_FIELD field, INT8 value) {
  if (value >= 0) _HwxPeloSetConfigureField(bytes, field, static_cast<UINT32>(value));
}

// PHY writes are traced while the link's traces are on, for the length of
// the holder.
class SetupTrace {
 public:
  // The index filled in here is handed back to the pop in the destructor, so the push and the pop
  // belong together.
  SetupTrace() { HwxDebugPrintCheckAndPushMask(kMaskLink, kMaskSetupTrace, &index_, TRUE); }
  ~SetupTrace() { HwxDebugPrintCheckAndPopMask(kMaskLink, index_); }
  // Not copyable, since a copy would pop the same mask a second time.
  SetupTrace(const SetupTrace&) = delete;
  SetupTrace& operator=(const SetupTrace&) = delete;

 private:
  UINT32 index_ = 0;
};

}  // namespace

// Copies out the settings the adapter was asked for. What the link came to is told by
// _HwxPeloGetLinkState.
HWX_STATUS _HwxPeloGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Settings == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Settings = Handle->LinkSettings;
  return HWX_STATUS_SUCCESS;
}

// Puts every field but Size into its unknown state, so that an early return of
// _HwxPeloGetLinkState leaves no old values behind. Size stays as the caller set it.
void _HwxPeloInitializeLinkState(HWX_LINK_STATE* State) {
  State->LinkEstablished = FALSE;
  State->LinkSpeedDuplex = HWX_SPEED_DUPLEX_INVALID;
  State->LinkFlowControl = HWX_FLOW_CONTROL_INVALID;
  State->MediaPresent = FALSE;
  State->MediaType = HWX_MEDIA_TYPE_NONE;
  State->LoopbackMode = HWX_LOOPBACK_MODE_INVALID;
}

namespace {

// The loopback mode in force: the one last applied, but a PHY loopback only
// while the PHY's control register shows it (a PHY that did not take the
// request, or does not answer, loops nothing back).
HWX_LOOPBACK_MODE CurrentLoopbackMode(HWX_ADAPTER_HANDLE handle) {
  const HWX_LOOPBACK_MODE mode = Pelo(handle)->LoopbackMode;
  if (mode != HWX_LOOPBACK_MODE_PHY) return mode;
  return (ReadPhy(handle, PELO_PHY_CONTROL) & PELO_PHY_LOOPBACK) != 0 ? mode
                                                                     : HWX_LOOPBACK_MODE_NONE;
}

}  // namespace

HWX_STATUS _HwxPeloGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (State == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _HwxPeloInitializeLinkState(State);
  // A special PHY reports link, speed and duplex in a register of its own; the others use the
  // standard status and the resolved register.
  const BOOLEAN special = _HwxPeloIsSpecialPhy(_HwxPeloGetPhyId(Handle));
  UINT16 status = 0;
  if (special) {
    status = ReadPhy(Handle, PELO_PHY_SPECIAL_STATUS) & PELO_PHY_SPECIAL_LINK;
  } else {
    ReadStatus(Handle, &status);
    status &= PELO_PHY_LINK;
  }
  State->LinkEstablished = status != 0 ? TRUE : FALSE;
  State->MediaPresent = State->LinkEstablished;
  State->MediaType = hwxdev::HwxGetMediaType(Handle);
  State->LoopbackMode = CurrentLoopbackMode(Handle);
  // While looped back the call ends here with HWX_STATUS_NO_LINK. Link, media and loopback mode
  // are already filled in, but speed and flow control stay invalid.
  if (State->LoopbackMode != HWX_LOOPBACK_MODE_NONE &&
      State->LoopbackMode != HWX_LOOPBACK_MODE_INVALID) {
    HwxMaskedDebugPrint(kMaskLinkState, "_HwxPeloGetLinkState: Unknown link status\n");
    return HWX_STATUS_NO_LINK;
  }
  HWX_LINK_SETTINGS& settings = Handle->LinkSettings;
  if (settings.AutoNegEnabled) {
    UINT16 resolved = 0;
    const HWX_STATUS read = hwxdev::HwxReadPhyRegister16(
        Handle, special ? PELO_PHY_SPECIAL_STATUS : PELO_PHY_RESOLVED, &resolved);
    if (read != HWX_STATUS_SUCCESS) return read;
    // Brings the special PHY's speed and duplex bits down to bits 1:0, so that one table serves
    // both kinds of PHY.
    if (special) resolved = static_cast<UINT16>(resolved >> PELO_PHY_SPECIAL_RESOLVED_SHIFT);
    // The mask keeps the index inside the four rows: resolved bits of 2 give 100 half.
    const SpeedDuplexRow& row = kSpeedDuplex[resolved & PELO_PHY_RESOLVED_MASK];
    HwxMaskedDebugPrint(kMaskLinkState, row.Resolved);
    State->LinkSpeedDuplex = row.Value;
    State->LinkFlowControl = HWX_FLOW_CONTROL_INVALID;
  } else {
    // With auto-negotiation off nothing is read from the PHY: the speed reported is the one that
    // was forced.
    State->LinkSpeedDuplex = settings.ForcedSpeedDuplex;
    // This query also changes the adapter: the advertised speeds in its settings become the forced
    // one.
    settings.AutoNegAdvertisedSpeedDuplex = settings.ForcedSpeedDuplex;
  }
  HwxMaskedDebugPrint(kMaskLinkState, " LinkEstablished = %d\n", State->LinkEstablished);
  HwxMaskedDebugPrint(kMaskLinkState, " LinkSpeedDuplex = 0x%x\n", State->LinkSpeedDuplex);
  HwxMaskedDebugPrint(kMaskLinkState, " LinkFlowControl = 0x%x\n", State->LinkFlowControl);
  HwxMaskedDebugPrint(kMaskLinkState, " MediaPresent    = %d\n", State->MediaPresent);
  HwxMaskedDebugPrint(kMaskLinkState, " MediaType       = %d\n", State->MediaType);
  HwxMaskedDebugPrint(kMaskLinkState, " LoopbackMode    = 0x%x\n", State->LoopbackMode);
  return HWX_STATUS_SUCCESS;
}

// The change register is written only when its change bit is set, and then with the very value
// read, other bits included. An invalid handle counts as no change.
BOOLEAN _HwxPeloHasLinkChanged(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return FALSE;
  const UINT32 change = _HwxPeloRead32(Handle, PELO_LINK_CHANGE);
  if ((change & PELO_LINK_CHANGED) == 0) return FALSE;
  _HwxPeloWrite32(Handle, PELO_LINK_CHANGE, change);
  return TRUE;
}

// Clears auto-negotiation and loopback in every case and sets speed and duplex only for a value
// with a row. 100 half, for example, sets the speed bit, clears the duplex bit and puts 0 into the
// full-duplex field. For none or invalid the PHY keeps its speed bits and the answer is success;
// another unknown value gets the same write but answers HWX_STATUS_INVALID_PARAMETER.
HWX_STATUS _HwxPeloForceSpeedDuplex(HWX_ADAPTER_HANDLE Handle, const HWX_LINK_SETTINGS* Settings) {
  if (!IsHandleValid(Handle) || Settings == nullptr) return HWX_STATUS_SUCCESS;
  UINT16 control = ReadPhy(Handle, PELO_PHY_CONTROL) &
                   static_cast<UINT16>(~(PELO_PHY_AUTONEG_ENABLE | PELO_PHY_LOOPBACK));
  const UINT32 forced = Settings->ForcedSpeedDuplex;
  const SpeedDuplexRow* row = SpeedDuplexOf(forced);
  const bool unchanged = forced == HWX_SPEED_DUPLEX_NONE || forced == HWX_SPEED_DUPLEX_INVALID;
  if (row != nullptr) {
    control = static_cast<UINT16>((control & ~(PELO_PHY_SPEED_100 | PELO_PHY_FULL_DUPLEX)) |
                                  row->ControlBits);
    // Keeps the configure block in step with the PHY, so that MAC and PHY agree on the duplex once
    // the configure command is sent.
    _HwxPeloSetConfigureField(ConfigureBytes(Handle), PeloCfg::FullDuplexForce, row->FullDuplex);
  }
  hwxdev::HwxWritePhyRegister16(Handle, PELO_PHY_CONTROL, control);
  _HwxPeloDelayMilliseconds(kForceSettleMilliseconds);
  return row != nullptr || unchanged ? HWX_STATUS_SUCCESS : HWX_STATUS_INVALID_PARAMETER;
}

// Clears the old speed bits, then adds one for each row the settings ask for, and leaves the rest
// of the register, such as pause, untouched. The values lie in the register's own bit order, so a
// shift places them. It does not check the handle itself.
HWX_STATUS _HwxPeloSetAutoNegSpeedDuplex(HWX_ADAPTER_HANDLE Handle,
                                         const HWX_LINK_SETTINGS* Settings) {
  if (Settings == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT16 advertisement =
      ReadPhy(Handle, PELO_PHY_ADVERTISEMENT) & static_cast<UINT16>(~PELO_PHY_ADVERTISE_MASK);
  for (const SpeedDuplexRow& row : kSpeedDuplex) {
    if ((Settings->AutoNegAdvertisedSpeedDuplex & row.Value) == 0) continue;
    HwxMaskedDebugPrint(kMaskLink, row.Advertise);
    advertisement = static_cast<UINT16>(advertisement | row.Value << PELO_PHY_ADVERTISE_SHIFT);
  }
  hwxdev::HwxWritePhyRegister16(Handle, PELO_PHY_ADVERTISEMENT, advertisement);
  // Comes after the advertisement write. The control register is read afresh, so its other bits
  // are kept beside reset and auto-negotiation enable.
  hwxdev::HwxWritePhyRegister16(
      Handle, PELO_PHY_CONTROL,
      ReadPhy(Handle, PELO_PHY_CONTROL) | PELO_PHY_RESET | PELO_PHY_AUTONEG_ENABLE);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloSetAutoNegFlowControl(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_PARAMETER;
  // The mode comes from the adapter's own settings, not from a caller's block. Settings passed to
  // _HwxPeloResetLink count here because it copies them into the adapter first.
  const HWX_FLOW_CONTROL mode = Handle->LinkSettings.AutoNegAdvertisedFlowControl;
  const UINT16 advertisement = ReadPhy(Handle, PELO_PHY_ADVERTISEMENT);
  if (mode == HWX_FLOW_CONTROL_NONE) {
    HwxMaskedDebugPrint(kMaskLink, "Setting flow control to none\n");
    hwxdev::HwxWritePhyRegister16(Handle, PELO_PHY_ADVERTISEMENT,
                          advertisement & static_cast<UINT16>(~PELO_PHY_PAUSE));
  } else {
    // The PHY advertises pause alike for each mode but none. The direction is told apart only in
    // the configure fields below.
    hwxdev::HwxWritePhyRegister16(Handle, PELO_PHY_ADVERTISEMENT, advertisement | PELO_PHY_PAUSE);
  }
  const auto row = std::find_if(kFlowControl.begin(), kFlowControl.end(),
                                [&](const FlowControlRow& entry) { return entry.Mode == mode; });
  if (row != kFlowControl.end()) {
    UINT8* bytes = ConfigureBytes(Handle);
    SetField(bytes, PeloCfg::FcDisable, row->Disable);
    SetField(bytes, PeloCfg::FcRestop, row->Restop);
    SetField(bytes, PeloCfg::FcRestart, row->Restart);
  }
  return mode == HWX_FLOW_CONTROL_NONE ? HWX_STATUS_SUCCESS : HWX_STATUS_INVALID_PARAMETER;
}

// Blocks for up to about 5.5 seconds, so it is called only where the settings ask for the wait or
// an external loopback needs it.
HWX_STATUS _HwxPeloWaitForAutoNegToComplete(HWX_ADAPTER_HANDLE Handle) {
  return PollStatus(Handle, PELO_PHY_AUTONEG_COMPLETE, kStatusPolls);
}

HWX_STATUS _HwxPeloWaitForLink(HWX_ADAPTER_HANDLE Handle) {
  return PollStatus(Handle, PELO_PHY_LINK, kStatusPolls);
}

// Works on the adapter's own settings when none are given. It does not check the handle, which
// _HwxPeloSetupLink has done before it gets here.
HWX_STATUS _HwxPeloSetupCopperLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings) {
  const HWX_LINK_SETTINGS* settings = Settings != nullptr ? Settings : &Handle->LinkSettings;
  if (!settings->AutoNegEnabled) {
    _HwxPeloForceSpeedDuplex(Handle, settings);
    // Comes on top of the 100 ms that _HwxPeloForceSpeedDuplex has already waited, so a forced
    // link takes at least 200 ms.
    _HwxPeloDelayMilliseconds(kForceSettleMilliseconds);
    return HWX_STATUS_SUCCESS;
  }
  const HWX_STATUS advertised = _HwxPeloSetAutoNegSpeedDuplex(Handle, settings);
  // Runs whatever the speed step answered; the two results are looked at together afterwards.
  const HWX_STATUS flowControl = _HwxPeloSetAutoNegFlowControl(Handle);
  if (advertised != HWX_STATUS_SUCCESS || flowControl != HWX_STATUS_SUCCESS)
    return HWX_STATUS_SUCCESS;
  // Read again because the speed step has just written this register.
  const UINT16 control =
      ReadPhy(Handle, PELO_PHY_CONTROL) & static_cast<UINT16>(~PELO_PHY_LOOPBACK);
  hwxdev::HwxWritePhyRegister16(Handle, PELO_PHY_CONTROL,
                        control | PELO_PHY_AUTONEG_ENABLE | PELO_PHY_RESTART_AUTONEG);
  // The result of the wait is dropped. Whether the link came up is found out by
  // _HwxPeloGetLinkState.
  if (settings->WaitForAutoNegToComplete) _HwxPeloWaitForAutoNegToComplete(Handle);
  return HWX_STATUS_SUCCESS;
}

// Leaves the PHY at address 0 as the only active one: the others are isolated first, then PHY 0 is
// taken out of loopback, power-down and isolation and put into fiber mode.
void _HwxPelo100mbitFiberSetup(HWX_ADAPTER_HANDLE Handle) {
  for (UINT32 address = 1; address < kOtherPhyAddresses; ++address) {
    // Uses the MDI operation directly because the register write always goes to the adapter's own
    // PHY address. Addresses 1 to 31 with 100 microseconds each make at least 3.1 ms.
    _HwxPeloMdioCtrl(Handle, address, PELO_MDI_WRITE, PELO_PHY_CONTROL, PELO_PHY_ISOLATE);
    _HwxPeloDelayMicroseconds(kIsolateMicroseconds);
  }
  const UINT16 control =
      ReadPhy(Handle, PELO_PHY_CONTROL) &
      static_cast<UINT16>(~(PELO_PHY_LOOPBACK | PELO_PHY_POWER_DOWN | PELO_PHY_ISOLATE));
  hwxdev::HwxWritePhyRegister16(Handle, PELO_PHY_CONTROL, control);
  _HwxPeloDelayMicroseconds(kIsolateMicroseconds);
  // Only the mode field is replaced; the register's other bits are read and written back.
  const UINT16 fiber =
      ReadPhy(Handle, PELO_PHY_FIBER_SETUP) & static_cast<UINT16>(~PELO_PHY_FIBER_MODE_MASK);
  hwxdev::HwxWritePhyRegister16(Handle, PELO_PHY_FIBER_SETUP, fiber | PELO_PHY_FIBER_MODE);
}

// A link without the partner's acknowledge counts as missing: the PHY's
// speed is toggled, then it is reset into 100 Mb/s auto-negotiation and
// given time to link.
void _HwxPeloCheckForMissingLink(HWX_ADAPTER_HANDLE Handle) {
  UINT16 status = 0;
  ReadStatus(Handle, &status);
  const UINT16 partner = ReadPhy(Handle, PELO_PHY_PARTNER_ABILITY);
  // Both signs are needed: link alone, without the partner's acknowledge, still starts the
  // recovery.
  if ((status & PELO_PHY_LINK) != 0 && (partner & PELO_PHY_PARTNER_ACK) != 0) return;
  for (UINT32 toggle = 0; toggle < kRecoveryToggles; ++toggle) {
    hwxdev::HwxWritePhyRegister16(Handle, PELO_PHY_CONTROL, 0);
    hwxdev::HwxWritePhyRegister16(Handle, PELO_PHY_CONTROL, PELO_PHY_SPEED_100);
  }
  hwxdev::HwxWritePhyRegister16(Handle, PELO_PHY_CONTROL, kRecoveryRestart);
  // Ends as soon as the link shows, and the result is not passed on.
  PollStatus(Handle, PELO_PHY_LINK, kMissingLinkPolls);
}

// Fiber runs at 100 full only, so the requested speed is overridden. The override is written into
// the settings given, which may be the caller's own block. The PHYs are set up before the link is
// tested, and a link that stays down does not change the answer.
HWX_STATUS _HwxPeloSetupFiberLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(kMaskLink, "Setting up link for fiber adapter\n");
  HWX_LINK_SETTINGS* settings = Settings != nullptr ? Settings : &Handle->LinkSettings;
  settings->AutoNegEnabled = FALSE;
  settings->ForcedSpeedDuplex = HWX_SPEED_DUPLEX_100_FULL;
  _HwxPelo100mbitFiberSetup(Handle);
  _HwxPeloCheckForMissingLink(Handle);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloSetupLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Lives until the chosen set-up has returned, so the PHY writes made in there are covered by the
  // trace mask.
  const SetupTrace trace;
  return _HwxPeloGetMediaType(Handle) == HWX_MEDIA_TYPE_FIBER
             ? _HwxPeloSetupFiberLink(Handle, Settings)
             : _HwxPeloSetupCopperLink(Handle, Settings);
}

namespace {

HWX_STATUS ExternalLoopback(HWX_ADAPTER_HANDLE handle, const HWX_LINK_SETTINGS* settings) {
  HwxMaskedDebugPrint(kMaskLink, "_HwxPeloSetLoopbackMode: LOOPBACK_MODE_EXTERNAL_10_100\n");
  const BOOLEAN special = _HwxPeloIsSpecialPhy(_HwxPeloGetPhyId(handle));
  const UINT16 control = ReadPhy(handle, PELO_PHY_CONTROL);
  if (special) {
    _HwxPeloForceSpeedDuplex(handle, settings);
    hwxdev::HwxWritePhyRegister16(handle, PELO_PHY_CONTROL, control);
  } else {
    // Drops loopback and restarts auto-negotiation, so that the port links through the external
    // connection.
    hwxdev::HwxWritePhyRegister16(handle, PELO_PHY_CONTROL,
                          (control & static_cast<UINT16>(~PELO_PHY_LOOPBACK)) | PELO_PHY_RESET |
                              PELO_PHY_AUTONEG_ENABLE | PELO_PHY_RESTART_AUTONEG);
  }
  _HwxPeloDelayMilliseconds(kLoopbackSettleMilliseconds);
  // Without a special PHY this can block for about 11.5 seconds: 500 ms to settle and up to 5.5
  // seconds for each wait. Only the wait for link decides the answer.
  if (!special) _HwxPeloWaitForAutoNegToComplete(handle);
  return _HwxPeloWaitForLink(handle);
}

}  // namespace

// Records the requested mode, then applies it in the PHY, the configure block or both. The
// configure part reaches the device with a later configure command, which _HwxPeloResetLink sends
// after this call.
HWX_STATUS _HwxPeloSetLoopbackMode(HWX_ADAPTER_HANDLE Handle, const HWX_LINK_SETTINGS* Settings) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_SUCCESS;
  if (Settings == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const SetupTrace trace;
  const HWX_LOOPBACK_MODE mode = Settings->LoopbackMode;
  // Stored before anything is applied. _HwxPeloGetLinkState starts from this value and, for a PHY
  // loopback, checks it against the PHY.
  Pelo(Handle)->LoopbackMode = mode;
  UINT8* bytes = ConfigureBytes(Handle);
  switch (mode) {
    case HWX_LOOPBACK_MODE_MAC:
      HwxMaskedDebugPrint(kMaskLink, "_HwxPeloSetLoopbackMode: MAC in config byte map\n");
      // The PHY is not touched here: this loopback exists only in the configure block.
      _HwxPeloSetConfigureField(bytes, PeloCfg::Loopback, kMacLoopback);
      return HWX_STATUS_SUCCESS;
    case HWX_LOOPBACK_MODE_NONE: {
      HwxMaskedDebugPrint(kMaskLink, "_HwxPeloSetLoopbackMode: NONE\n");
      const HWX_STATUS status = hwxdev::HwxWritePhyRegister16(
          Handle, PELO_PHY_CONTROL,
          ReadPhy(Handle, PELO_PHY_CONTROL) & static_cast<UINT16>(~PELO_PHY_LOOPBACK));
      _HwxPeloSetConfigureField(bytes, PeloCfg::Loopback, 0);
      // Takes back the full duplex that a PHY loopback forces. A forced speed sets the field
      // again, so link set-up has to come after this step, as it does in _HwxPeloResetLink.
      _HwxPeloSetConfigureField(bytes, PeloCfg::FullDuplexForce, 0);
      return status;
    }
    case HWX_LOOPBACK_MODE_PHY:
      HwxMaskedDebugPrint(kMaskLink, "_HwxPeloSetLoopbackMode: PHY\n");
      // Writes the loopback bit alone, which clears auto-negotiation, speed and duplex bits.
      // Leaving the mode clears only the loopback bit, so link set-up must follow to restore the
      // rest.
      hwxdev::HwxWritePhyRegister16(Handle, PELO_PHY_CONTROL, PELO_PHY_LOOPBACK);
      _HwxPeloSetConfigureField(bytes, PeloCfg::Loopback, kPhyLoopback);
      _HwxPeloSetConfigureField(bytes, PeloCfg::FullDuplexForce, 1);
      return HWX_STATUS_SUCCESS;
    case HWX_LOOPBACK_MODE_EXTERNAL:
      return ExternalLoopback(Handle, Settings);
    // An invalid or unknown mode is recorded but changes neither the PHY nor the configure block.
    default:
      return HWX_STATUS_SUCCESS;
  }
}

// Brings the link up from settings in a fixed order: adapter started, settings stored, loopback or
// link set-up, configure command, then the link state. Without Settings the adapter's stored ones
// are applied again.
HWX_STATUS _HwxPeloResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                             HWX_LINK_STATE* State) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (!Pelo(Handle)->AdapterStarted) {
    HwxMaskedDebugPrint(kMaskLink,
                        "_HwxPeloResetLink - WARNING: Resetting link before calling "
                        "HwxStartAdapter!!!\nStarting adapter\n");
    _HwxPeloStartAdapter(Handle);
  }
  HWX_LINK_SETTINGS* settings = &Handle->LinkSettings;
  if (Settings != nullptr) {
    // The adapter gets a copy, while the steps below work on the caller's block, so their changes
    // show up there.
    Handle->LinkSettings = *Settings;
    settings = Settings;
    HwxMaskedDebugPrint(kMaskLink, "_HwxPeloResetLink - New specified settings:\n");
    HwxMaskedDebugPrint(kMaskLink, "  AutoNegEnabled               = %d\n",
                        settings->AutoNegEnabled);
    HwxMaskedDebugPrint(kMaskLink, "  AutoNegAdvertisedFlowControl = 0x%x\n",
                        settings->AutoNegAdvertisedFlowControl);
    HwxMaskedDebugPrint(kMaskLink, "  AutoNegAdvertisedSpeedDuplex = 0x%x\n",
                        settings->AutoNegAdvertisedSpeedDuplex);
    HwxMaskedDebugPrint(kMaskLink, "  ForcedSpeedDuplex            = 0x%x\n",
                        settings->ForcedSpeedDuplex);
    HwxMaskedDebugPrint(kMaskLink, "  LoopbackMode                 = 0x%x\n",
                        settings->LoopbackMode);
  }
  switch (settings->LoopbackMode) {
    case HWX_LOOPBACK_MODE_NONE:
      HwxMaskedDebugPrint(kMaskLink, "Removing loopback mode\n");
      _HwxPeloSetLoopbackMode(Handle, settings);
      // The request to leave loopback is used up: a reset with the same settings goes straight to
      // link set-up next time.
      settings->LoopbackMode = HWX_LOOPBACK_MODE_INVALID;
      _HwxPeloSetupLink(Handle, settings);
      break;
    case HWX_LOOPBACK_MODE_INVALID:
      _HwxPeloSetupLink(Handle, settings);
      break;
    // MAC, PHY and external loopback end here without normal link set-up, which would clear the
    // loopback bit again.
    default:
      _HwxPeloSetLoopbackMode(Handle, settings);
      break;
  }
  HwxMaskedDebugPrint(kMaskLink, "Issuing new configure command\n");
  _HwxPeloDebugPrintConfigByteMap(Handle);
  // Must follow the steps above, because they edit the duplex, flow-control and loopback fields
  // that this command carries.
  const HWX_STATUS configured = _HwxPeloSendConfigure(Handle);
  // Stands in when the caller wants no state, since the answer below depends on the link in any
  // case.
  HWX_LINK_STATE local{};
  local.Size = sizeof(HWX_LINK_STATE);
  HWX_LINK_STATE* state = State != nullptr ? State : &local;
  _HwxPeloGetLinkState(Handle, state);
  // A link that is down outranks a failed configure command; that failure is returned only when
  // the link is up.
  const HWX_STATUS status = state->LinkEstablished ? configured : HWX_STATUS_NO_LINK;
  HwxMaskedDebugPrint(kMaskLink, "Returning from _HwxPeloResetLink w/ 0x%08X\n", status);
  return status;
}

// Special PHYs have an LED register of their own, the others use the register that also holds the
// variant bit. Pass TRUE or FALSE: the first branch tests for non-zero and the second for bit 0,
// so a value of 2 would light only one kind.
HWX_STATUS _HwxPeloToggleAdapterLed(HWX_ADAPTER_HANDLE Handle, BOOLEAN On) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (_HwxPeloIsSpecialPhy(_HwxPeloGetPhyId(Handle))) {
    hwxdev::HwxWritePhyRegister16(Handle, PELO_PHY_SPECIAL_LED,
                                  On != 0 ? PELO_PHY_LED_SPECIAL_ON : 0);
  } else {
    // The value for off depends on the MAC type: types below PELO_MAC_TYPE_REVISION_8 take the
    // older one.
    const UINT16 off =
        Handle->HwxMacType < PELO_MAC_TYPE_REVISION_8 ? PELO_PHY_LED_OFF_OLDER : PELO_PHY_LED_OFF;
    hwxdev::HwxWritePhyRegister16(Handle, PELO_PHY_VARIANT_REGISTER,
                                  (On & 1) != 0 ? PELO_PHY_LED_ON : off);
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Media, PHY address and speeds.

namespace {

// Goes by the PCI subsystem identity alone, and both vendor and device must match. Media type, PHY
// address and capabilities all rest on this test, so they cannot disagree.
bool IsFiber(const HWX_ADAPTER_STRUCTURE* adapter) {
  return adapter->VendorInfo.SubVendor == HWX_PELO_FIBER_SUBSYSTEM_VENDOR_ID &&
         adapter->VendorInfo.SubDevice == HWX_PELO_FIBER_SUBSYSTEM_ID;
}

}  // namespace

HWX_MEDIA_TYPE _HwxPeloGetMediaType(HWX_ADAPTER_HANDLE Handle) {
  return IsFiber(Handle) ? HWX_MEDIA_TYPE_FIBER : HWX_MEDIA_TYPE_COPPER;
}

// Every PHY register read and write uses this address. The 0 for fiber is what lets
// _HwxPelo100mbitFiberSetup isolate addresses 1 to 31 without cutting off its own PHY.
UINT32 _HwxPeloGetPhyAddress(HWX_ADAPTER_HANDLE Handle) { return IsFiber(Handle) ? 0 : 1; }

// Tells what the adapter's identity allows, not what the PHY or the link partner offers: 100 full
// alone for fiber, all four values combined for copper. The handle is used without a check, so it
// must be valid.
HWX_STATUS _HwxPeloGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle, HWX_SPEED_DUPLEX* Capabilities) {
  if (Capabilities == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Capabilities =
      IsFiber(Handle)
          ? HWX_SPEED_DUPLEX_100_FULL
          : static_cast<HWX_SPEED_DUPLEX>(HWX_SPEED_DUPLEX_10_HALF | HWX_SPEED_DUPLEX_10_FULL |
                                          HWX_SPEED_DUPLEX_100_HALF | HWX_SPEED_DUPLEX_100_FULL);
  return HWX_STATUS_SUCCESS;
}
