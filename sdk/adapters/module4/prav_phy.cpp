// The module-4 family's PHYs: which kind each port has (the EEPROM's SW
// section), their registers through the MDIO register, the scripts that
// start and reset their firmware, and the heartbeat that shows it runs. The
// scripts' registers and values are the PHY vendor's; they are kept here as
// data, in the order the firmware needs them.
#include "module4/prav_phy.h"

#include <array>
#include <span>

#include "hwx/hwxdebug.h"
#include "module4/prav_binding.h"
#include "module4/prav_eeprom.h"

namespace {

// Identifies a port's PHY from the EEPROM, carries its register traffic over the MDIO register and
// runs the write scripts that start its firmware. Identification stores the kind, address and
// flags in prav_hw; the kind selects a row of kKinds, and that row selects what initialisation and
// reset run. Clause-45 access sends an address frame and then a data frame, waiting for completion
// after each, while clause-22 access sends one frame and waits a fixed time. The frame calls and
// scripts use the stored address without identifying the PHY, so _HwxPravIdentifyPhy must have run
// before them.
constexpr HWX_MEDIA_TYPE kNoMedia = HWX_MEDIA_TYPE_NONE;
constexpr HWX_MEDIA_TYPE kFibre = HWX_MEDIA_TYPE_FIBER;
constexpr HWX_MEDIA_TYPE kSerdes = HWX_MEDIA_TYPE_INTERNAL_SERDES;
constexpr HWX_SPEED_DUPLEX k10G = HWX_SPEED_DUPLEX_10GB_FULL;
constexpr HWX_SPEED_DUPLEX kNoSpeed = HWX_SPEED_DUPLEX_NONE;
constexpr PravPhyStart kNoStart = PravPhyStart::kNone;
constexpr PravPhyStart kMacBits = PravPhyStart::kMacBits;
constexpr PravPhyStart k1gStart = PravPhyStart::kOneGigabit;
constexpr PravPhyReset kNoReset = PravPhyReset::kNone;
constexpr PravPhyReset k1gReset = PravPhyReset::kOneGigabit;
constexpr PravPhyReset kFirmwareReset = PravPhyReset::kTenGigabitFirmware;
constexpr PravPhyReset kKrReset = PravPhyReset::kKr;

// By kind, 0 to 10: clause 22, loopback, media, link capability, what
// initialisation starts, what a PHY reset runs.
constexpr std::array<PravPhyKind, 11> kKinds = {{
    {FALSE, FALSE, kNoMedia, kNoSpeed, kNoStart, kNoReset},       // none
    {FALSE, FALSE, kSerdes, k10G, kNoStart, kNoReset},            // CX4
    {TRUE, FALSE, kNoMedia, kNoSpeed, k1gStart, k1gReset},        // 1G
    {FALSE, FALSE, kNoMedia, kNoSpeed, kNoStart, kFirmwareReset},  // tepra
    {FALSE, TRUE, kFibre, k10G, kMacBits, kFirmwareReset},        // vonak
    {TRUE, FALSE, kNoMedia, k10G, kMacBits, kNoReset},            // lynd 1G
    {FALSE, FALSE, kNoMedia, k10G, kMacBits, kNoReset},           // lynd 10G
    {FALSE, FALSE, kNoMedia, k10G, kMacBits, kNoReset},           // sparn
    {FALSE, TRUE, kFibre, k10G, kMacBits, kFirmwareReset},        // SFP
    {FALSE, TRUE, kNoMedia, k10G, kMacBits, kKrReset},            // KR
    {FALSE, TRUE, kNoMedia, kNoSpeed, kNoStart, kNoReset},        // unknown
}};

// The SW section's words that name the PHYs: kinds, then addresses; ports 0
// and 1 read the first word of each, ports 2 and 3 the second.
constexpr UINT32 kSwPhyKinds = 12;
// With PortWord and PortByte, port 0 finds its address in the high byte of word 56 of the section
// and port 3 in the low byte of word 57.
constexpr UINT32 kSwPhyAddresses = 56;

// With 1 microsecond between reads, a silent PHY costs about a millisecond of waiting per frame,
// plus the time of the reads.
constexpr UINT32 kMdioCompletionReads = 1000;
constexpr UINT32 kClause22Milliseconds = 3;
// The poll adds no wait of its own; the pace comes from the clause-22 read, which takes 3 ms, so
// 100 reads give the reset about 300 ms.
constexpr UINT32 k1gResetReads = 100;
constexpr UINT32 kHeartbeatGapMilliseconds = 10;
constexpr UINT32 kFirmwareStartMilliseconds = 690;
constexpr UINT32 kFirmwareStartChecks = 10;
// At 10 ms each these waits give the firmware about 6 seconds to report itself started.
constexpr UINT32 kFirmwareStateWaits = 600;
// Each check itself takes 10 ms between its two reads, so 11 checks with 100 ms gaps last a little
// over a second.
constexpr UINT32 kKrChecks = 11;
constexpr UINT32 kKrCheckMilliseconds = 100;

// A write of a script: the MDIO device, the register and the value, or a
// value that depends on the kind (A, B, C) or on the KR PHY's
// loopback (kAutoneg).
enum class Value : UINT8 { kFixed, kA, kB, kC, kAutoneg };
// Fixed is used only with Value::kFixed, the default, so most rows leave Kind out. In rows that
// name another kind, the 0 in Fixed is never written.
struct ScriptWrite {
  UINT32 Device;
  UINT16 Register;
  UINT16 Fixed;
  Value Kind = Value::kFixed;
};
constexpr UINT32 D1 = PRAV_MDIO_PMA;
constexpr UINT32 D3 = PRAV_MDIO_PCS;

// The rows run from first to last and their order matters: 1.0xC300 gets 0 near the beginning and
// 2 as the very last write, after the other settings are in place.
constexpr ScriptWrite k10gStart[] = {
    {D1, 0x0000, 0x8000}, {D1, 0xC300, 0},      {D1, 0xC316, 10},    {D1, 0xC318, 82},
    {D1, 0xC302, 0, Value::kA}, {D1, 0xC319, 0, Value::kB}, {D3, 0x27, 0, Value::kC},
    {D1, 0xC31A, 0x98},   {D3, 0x26, 0xE00},    {D1, 0xD006, 7},     {D1, 0xD007, 10},
    {D1, 0xD008, 9},      {D3, 0x28, 0xA528},   {D1, 0xC300, 2},
};
// The last three rows write 1.0xD006 to 1.0xD008 again after 1.0xC300 has received 2, changing 7,
// 10 and 9 to 11, 3 and 4. The rows must therefore not be merged or sorted by register.
constexpr ScriptWrite kKrStart[] = {
    {D1, 0x0000, 0x8000}, {D1, 0xC300, 0},   {D1, 0xC302, 12},      {D1, 0xC316, 10},
    {D1, 0xC318, 82},     {D1, 0xC31A, 128}, {D3, 0x26, 0, Value::kAutoneg}, {D1, 0xC319, 16},
    {D3, 0x27, 19},       {D1, 0xD006, 7},   {D1, 0xD007, 10},      {D1, 0xD008, 9},
    {D3, 0x28, 0xA528},   {D3, 0x22, 0x406D}, {D3, 0x23, 32},       {D1, 0xC300, 2},
    {D1, 0xD006, 11},     {D1, 0xD007, 3},   {D1, 0xD008, 4},
};
// After the firmware reports itself started: on port 0's devices.
constexpr ScriptWrite kFirmwareSettings[] = {
    {D1, 0xD003, 0}, {D1, 0xF00D, 0xFE}, {D1, 0xF00E, 0x32}, {D1, 0xF00F, 2}, {D1, 0xC314, 0x63},
};
// The values A, B, C of the 10G start: the fibre kinds', and the others'.
struct StartVariant {
  UINT16 A, B, C;
};
// In k10gStart, A goes to 1.0xC302, B to 1.0xC319 and C to 3.0x27, so the fibre kinds write 12, 8
// and 1 there.
constexpr StartVariant kFibreVariant = {12, 8, 1};
constexpr StartVariant kOtherVariant = {4, 56, 19};
// The two values for 3.0x26 differ only in their lowest two bits; autoneg_advertised, which a KR
// loopback change sets, chooses between them.
constexpr UINT16 kKrAutoneg = 0xE03;
constexpr UINT16 kKrNoAutoneg = 0xE00;

// The value is worked out at the moment of the write, so a change of autoneg_advertised takes
// effect the next time the KR script runs, without a second table.
UINT16 ValueOf(const ScriptWrite& write, const StartVariant& variant, const prav_hw& hw) {
  switch (write.Kind) {
    case Value::kA: return variant.A;
    case Value::kB: return variant.B;
    case Value::kC: return variant.C;
    case Value::kAutoneg: return hw.phy.autoneg_advertised == 1 ? kKrAutoneg : kKrNoAutoneg;
    case Value::kFixed: break;
  }
  return write.Fixed;
}

// Runs a script on the port's devices (portRelative) or on port 0's.
void RunScript(HWX_ADAPTER_HANDLE handle, std::span<const ScriptWrite> script, bool portRelative,
               const StartVariant& variant = kOtherVariant) {
  const prav_hw& hw = *_HwxPravHw(handle);
  for (const ScriptWrite& write : script) {
    // For port 1 and device 3 the relative page is PRAV_PAGES_PER_PORT + 3; with portRelative
    // false the same row reaches page 3, whichever port the handle is for.
    const UINT32 page = portRelative ? _HwxPravPortPage(handle, write.Device) : write.Device;
    // The status of a write is not looked at. After the start scripts, the heartbeat checks show
    // whether the firmware came up.
    _HwxPravWritePhyRegisterClause45(handle, page, write.Register, ValueOf(write, variant, hw));
  }
}

UINT32 MdioFrame(const prav_hw& hw, UINT32 base, UINT32 field, UINT32 data) {
  // The shifts bind tighter than the ORs. Nothing is masked, so data must fit below
  // PRAV_MDIO_FIELD_SHIFT and field below the PHY address, or one part would change the next.
  // Field holds the page for clause 45 and the register number for clause 22.
  return base | hw.phy.addr << PRAV_MDIO_PHY_SHIFT | field << PRAV_MDIO_FIELD_SHIFT | data;
}

// The high byte of an SW word for ports 0 and 2, the low byte otherwise.
UINT8 PortByte(UINT16 word, UINT8 port) {
  // For the word 0x0804, ports 0 and 2 get 8 and ports 1 and 3 get 4; the cast drops the high
  // byte.
  return static_cast<UINT8>(port == 0 || port == 2 ? word >> 8 : word);
}
UINT32 PortWord(UINT32 sw, UINT32 first, UINT8 port) {
  // With the section at 0x100 and first 12, ports 0 and 1 read word 0x10C and ports 2 and 3 word
  // 0x10D. A port number of 4 or more gets the section's first word.
  if (port < 2) return sw + first;
  return port < 4 ? sw + first + 1 : sw;
}

// A clause-22 write of the plain register followed by its read-back.
void WriteAndReadBack(HWX_ADAPTER_HANDLE handle, UINT16 reg, UINT16 value) {
  _HwxPravWritePhyRegister16(handle, reg, value);
  UINT16 back = 0;
  _HwxPravReadPhyRegister16(handle, reg, &back);
}

UINT16 ReadPlain(HWX_ADAPTER_HANDLE handle, UINT16 reg) {
  // Callers get 0 when the read fails, because the read then leaves the variable alone.
  UINT16 value = 0;
  _HwxPravReadPhyRegister16(handle, reg, &value);
  return value;
}

// Up to count heartbeat checks, gap apart: 0 once one finds the firmware
// running, else HWX_STATUS_ADAPTER_INIT_FAILED.
HWX_STATUS AwaitHeartbeat(HWX_ADAPTER_HANDLE handle, UINT32 count, UINT32 gapMilliseconds) {
  // A check takes 10 ms by itself, so the gap comes on top: 10 checks with a 1 ms gap last about
  // 110 ms if no heartbeat is found.
  const bool beating = _HwxPollFor({count, _HwxMilliseconds(gapMilliseconds),
                                    HwxPollOrder::kReadThenWait},
                                   [&] { return _HwxPravCheckPhyFwHeartbeat(handle) == TRUE; });
  return beating ? HWX_STATUS_SUCCESS : HWX_STATUS_ADAPTER_INIT_FAILED;
}

// Waits for the firmware to report itself started (at least 48 in 3.0xD7FD
// of port 0's PHY), kicking it once when it reads 0.
HWX_STATUS AwaitFirmwareState(HWX_ADAPTER_HANDLE handle) {
  UINT16 state = 0;
  // D3 is passed without the port's offset, so every port waits on the same PHY state.
  _HwxPravReadPhyRegisterClause45(handle, D3, PRAV_PHY_FW_STATE, &state);
  if (state == 0) {
    // The two writes differ only in bit 7, which goes up and then down while bit 6 stays set, so
    // both are needed and in this order.
    _HwxPravWritePhyRegisterClause45(handle, D3, PRAV_PHY_FW_KICK, 0xC0);
    _HwxPravWritePhyRegisterClause45(handle, D3, PRAV_PHY_FW_KICK, 0x40);
  }
  // A read that fails answers all ones, so that a card that has left the
  // bus ends the wait at once; for a card that is there it counts as a
  // state not yet reached.
  constexpr UINT32 kReadFailed = 0xFFFFFFFF;
  const bool started = _HwxPollAdapter(
      handle,
      {kFirmwareStateWaits + 1, _HwxMilliseconds(kHeartbeatGapMilliseconds),
       HwxPollOrder::kWaitBetween},
      [&] {
        // A real state has 16 bits and is at most 0xFFFF, so it can never equal the failure
        // marker. The marker must still be ruled out in the test below, since as a number it is
        // greater than the started value.
        UINT16 value = 0;
        return _HwxPravReadPhyRegisterClause45(handle, D3, PRAV_PHY_FW_STATE, &value) ==
                       HWX_STATUS_SUCCESS
                   ? UINT32{value}
                   : kReadFailed;
      },
      [](UINT32 value) { return value != kReadFailed && value >= PRAV_PHY_FW_STARTED; });
  return started ? HWX_STATUS_SUCCESS : HWX_STATUS_ADAPTER_INIT_FAILED;
}

HWX_STATUS ResetFirmwarePhy(HWX_ADAPTER_HANDLE handle) {
  // Firmware that already shows a heartbeat is not started again; only the state wait and the
  // settings run for it. Any failure returns before the settings are written, because they need
  // started firmware.
  if (!_HwxPravCheckPhyFwHeartbeat(handle)) {
    const HWX_STATUS status = _HwxPravInit10gbPhyFw(handle);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  const HWX_STATUS status = AwaitFirmwareState(handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  RunScript(handle, kFirmwareSettings, false);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS StartKrPhy(HWX_ADAPTER_HANDLE handle) {
  // Runs without first looking for a heartbeat, unlike ResetFirmwarePhy, so that firmware that is
  // already running also gets the value for 3.0x26 that the current loopback request calls for.
  RunScript(handle, kKrStart, true);
  prav_msec_delay(kHeartbeatGapMilliseconds);
  return AwaitHeartbeat(handle, kKrChecks, kKrCheckMilliseconds);
}

}  // namespace

const PravPhyKind& _HwxPravPhyKind(prav_eep_phy_type Type) {
  // A type past the end of the table gets the unknown row, so the index stays in range. The
  // reference points into a constant table and stays valid.
  return kKinds[Type < kKinds.size() ? Type : prav_phy_unknown];
}

UINT32 _HwxPravPortPage(HWX_ADAPTER_HANDLE Handle, UINT32 Device) {
  // Each port's devices lie PRAV_PAGES_PER_PORT pages after those of the port before it; port 0's
  // pages equal the plain device numbers.
  return _HwxPravHw(Handle)->lan_id * PRAV_PAGES_PER_PORT + Device;
}

// ---------------------------------------------------------------------------
// Identification.

HWX_STATUS _HwxPravIdentifyPhy(HWX_ADAPTER_HANDLE Handle) {
  prav_hw* hw = _HwxPravHw(Handle);
  // Later calls end here, so the register slots can identify the PHY on each access. While the
  // kind is still none, every call reads the EEPROM again.
  if (hw->phy.type != prav_phy_none) return HWX_STATUS_SUCCESS;
  // Must come first, as sw_section_start is taken from the EEPROM information.
  _HwxPravInitializeEepromInfo(Handle);
  const UINT32 sw = hw->eeprom.sw_section_start;
  const UINT8 port = hw->lan_id;
  UINT16 word = 0;
  // If this read fails, the kind stays none and the two flags are not touched, but the address is
  // still read below; the status returned is that of the address read.
  if (_HwxPravReadEeprom16(Handle, PortWord(sw, kSwPhyKinds, port), &word) ==
      HWX_STATUS_SUCCESS) {
    const UINT8 kind = PortByte(word, port);
    // A byte above the last known kind becomes unknown before it is stored, so 0x0F from the
    // EEPROM does not end up in phy.type.
    const prav_eep_phy_type type =
        kind > prav_phy_unknown ? prav_phy_unknown : static_cast<prav_eep_phy_type>(kind);
    hw->phy.type = type;
    hw->phy.loopback_supported = _HwxPravPhyKind(type).LoopbackSupported;
    hw->phy.clause22 = _HwxPravPhyKind(type).Clause22;
  }
  const HWX_STATUS status = _HwxPravReadEeprom16(Handle, PortWord(sw, kSwPhyAddresses, port), &word);
  if (status == HWX_STATUS_SUCCESS) hw->phy.addr = PortByte(word, port);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                      "_HwxPravIdentifyPhy: Phy identified as PHY TYPE %d.\n", hw->phy.type);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "_HwxPravIdentifyPhy: Phy address set to %d.\n",
                      hw->phy.addr);
  return status;
}

HWX_STATUS _HwxPravGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId) {
  // The handle is tested first, because everything after this line uses the adapter behind it.
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__) || PhyId == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  _HwxPravIdentifyPhy(Handle);
  prav_hw* hw = _HwxPravHw(Handle);
  // The ID is read once and kept; as long as it is 0 it is read again. Kinds outside this range
  // answer with the stored ID and success, without touching the PHY.
  if (hw->phy.id == 0 && hw->phy.type >= prav_phy_type_vonak &&
      hw->phy.type <= prav_phy_type_quelp_key_kr) {
    UINT16 high = 0;
    UINT16 low = 0;
    _HwxPravReadPhyRegister16Ex(Handle, D1, PRAV_PHY_ID_HIGH, &high);
    _HwxPravReadPhyRegister16Ex(Handle, D1, PRAV_PHY_ID_LOW, &low);
    // The low four bits of the second word are the revision and are masked out of the ID: words
    // 0x1234 and 0x5678 give ID 0x12345670 and revision 8.
    hw->phy.id = UINT32{high} << 16 | (low & 0xFFF0u);
    hw->phy.revision = low & 0xFu;
  }
  *PhyId = hw->phy.id;
  return HWX_STATUS_SUCCESS;
}

UINT32 _HwxPravGetPhyAddress(HWX_ADAPTER_HANDLE Handle) { return _HwxPravHw(Handle)->phy.addr; }

// ---------------------------------------------------------------------------
// Frames.

HWX_STATUS _HwxPravCheckPhyInterruptStatus(HWX_ADAPTER_HANDLE Handle) {
  UINT32 last = 0;
  prav_poll_indexed(Handle, PRAV_IDX_MDIO_STATUS, PRAV_MDIO_DONE, PRAV_MDIO_DONE,
                    {kMdioCompletionReads, _HwxMicroseconds(1), HwxPollOrder::kReadThenWait}, &last);
  // Written back as soon as it is seen and before another frame is sent, so that the next wait
  // does not end on this frame's completion.
  if ((last & PRAV_MDIO_DONE) != 0) prav_write_indexed(Handle, PRAV_IDX_MDIO_STATUS, PRAV_MDIO_DONE);
  if (last != 0) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_ACCESS, "PHY Not Responding, interrupt Status = 0x%X.\n",
                      last);
  return HWX_STATUS_TIMEOUT;
}

HWX_STATUS _HwxPravWritePhyRegisterClause45(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                            UINT32 Register, UINT16 Value) {
  const prav_hw& hw = *_HwxPravHw(Handle);
  // The first frame only names the register, which travels in the data part; the value follows in
  // a second frame to the same page.
  prav_write_indexed(Handle, PRAV_IDX_MDIO, MdioFrame(hw, PRAV_MDIO_ADDRESS_FRAME, Page, Register));
  // Both frames go through the one MDIO register, so the address frame must be finished before the
  // data frame overwrites it. If it fails, no data frame is sent.
  HWX_STATUS status = _HwxPravCheckPhyInterruptStatus(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  prav_write_indexed(Handle, PRAV_IDX_MDIO, MdioFrame(hw, PRAV_MDIO_C45_WRITE, Page, Value));
  return _HwxPravCheckPhyInterruptStatus(Handle);
}

HWX_STATUS _HwxPravReadPhyRegisterClause45(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                           UINT32 Register, UINT16* Value) {
  // Value is written only after both frames have completed. Callers that ignore the status rely on
  // this by setting their variable to 0 beforehand.
  const prav_hw& hw = *_HwxPravHw(Handle);
  prav_write_indexed(Handle, PRAV_IDX_MDIO, MdioFrame(hw, PRAV_MDIO_ADDRESS_FRAME, Page, Register));
  HWX_STATUS status = _HwxPravCheckPhyInterruptStatus(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The data part is 0 because the PHY supplies it; once the frame completes, the value is read
  // back from the same MDIO register.
  prav_write_indexed(Handle, PRAV_IDX_MDIO, MdioFrame(hw, PRAV_MDIO_C45_READ, Page, 0));
  status = _HwxPravCheckPhyInterruptStatus(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  *Value = static_cast<UINT16>(prav_read_indexed(Handle, PRAV_IDX_MDIO) & PRAV_MDIO_DATA_MASK);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_READ, "_HwxPravReadPhyRegisterClause45 returned value %d.\n",
                      *Value);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravWritePhyRegisterClause22(HWX_ADAPTER_HANDLE Handle, UINT32 Register,
                                            UINT16 Value) {
  // Clause 22 has no address frame, as the register number fits in the frame's field. There is no
  // completion check either, only the fixed wait, so success means that the frame was sent.
  prav_write_indexed(Handle, PRAV_IDX_MDIO,
                     MdioFrame(*_HwxPravHw(Handle), PRAV_MDIO_C22_WRITE, Register, Value));
  prav_msec_delay(kClause22Milliseconds);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravReadPhyRegisterClause22(HWX_ADAPTER_HANDLE Handle, UINT32 Register,
                                           UINT16* Value) {
  prav_write_indexed(Handle, PRAV_IDX_MDIO,
                     MdioFrame(*_HwxPravHw(Handle), PRAV_MDIO_C22_READ, Register, 0));
  // The MDIO register holds the PHY's answer only after the frame has finished, so this wait must
  // stay before the read.
  prav_msec_delay(kClause22Milliseconds);
  *Value = static_cast<UINT16>(prav_read_indexed(Handle, PRAV_IDX_MDIO) & PRAV_MDIO_DATA_MASK);
  return HWX_STATUS_SUCCESS;
}

// The slots: the PHY is identified first; a clause-22 PHY ignores the page.
HWX_STATUS _HwxPravReadPhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                       HWX_REGISTER Register, UINT16* Value) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The kind decides between the two frame forms and the address goes into the frame, so a failed
  // identification ends the read with Value unchanged.
  const HWX_STATUS status = _HwxPravIdentifyPhy(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxPravHw(Handle)->phy.clause22
             ? _HwxPravReadPhyRegisterClause22(Handle, Register, Value)
             : _HwxPravReadPhyRegisterClause45(Handle, Page, Register, Value);
}

HWX_STATUS _HwxPravWritePhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                        HWX_REGISTER Register, UINT16 Value) {
  _HwxPravIdentifyPhy(Handle);
  return _HwxPravHw(Handle)->phy.clause22
             ? _HwxPravWritePhyRegisterClause22(Handle, Register, Value)
             : _HwxPravWritePhyRegisterClause45(Handle, Page, Register, Value);
}

HWX_STATUS _HwxPravReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                     UINT16* Value) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Needed before clause22 is looked at, since identification sets that flag. A clause-45 PHY is
  // read on device D1 without the port's offset.
  _HwxPravIdentifyPhy(Handle);
  return _HwxPravHw(Handle)->phy.clause22
             ? _HwxPravReadPhyRegisterClause22(Handle, Register, Value)
             : _HwxPravReadPhyRegisterClause45(Handle, D1, Register, Value);
}

HWX_STATUS _HwxPravWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                      UINT16 Value) {
  return _HwxPravWritePhyRegister16Ex(Handle, D1, Register, Value);
}

// ---------------------------------------------------------------------------
// Firmware, start and reset.

BOOLEAN _HwxPravCheckPhyFwHeartbeat(HWX_ADAPTER_HANDLE Handle) {
  const UINT32 page = _HwxPravPortPage(Handle, D3);
  UINT16 first = 0;
  UINT16 second = 0;
  // The firmware keeps this register changing while it runs: 0x41 and then 0x43 means running,
  // 0x41 twice means stopped. If both reads fail, both values stay 0 and the answer is FALSE.
  _HwxPravReadPhyRegisterClause45(Handle, page, PRAV_PHY_HEARTBEAT, &first);
  prav_msec_delay(kHeartbeatGapMilliseconds);
  _HwxPravReadPhyRegisterClause45(Handle, page, PRAV_PHY_HEARTBEAT, &second);
  if (first == second) return FALSE;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY, "HeartBeat found\n");
  return TRUE;
}

HWX_STATUS _HwxPravInit10gbPhyFw(HWX_ADAPTER_HANDLE Handle) {
  const prav_eep_phy_type type = _HwxPravHw(Handle)->phy.type;
  // Of the kinds whose reset uses this start, only these two take the fibre values; tepra gets the
  // other set, 4, 56 and 19.
  const bool fibre = type == prav_phy_type_vonak || type == prav_phy_type_sfp_d;
  RunScript(Handle, k10gStart, true, fibre ? kFibreVariant : kOtherVariant);
  // The firmware gets 690 ms to load before the first check; the short run of checks after it is
  // only a margin.
  prav_msec_delay(kFirmwareStartMilliseconds);
  return AwaitHeartbeat(Handle, kFirmwareStartChecks, 1);
}

HWX_STATUS _HwxPravReset1gbPhy(HWX_ADAPTER_HANDLE Handle) {
  _HwxPravWritePhyRegister16(Handle, PRAV_1G_CONTROL, PRAV_1G_RESET);
  // The PHY clears the reset bit itself when it has finished, so the bit reading 0 ends the wait;
  // if it is still set after 100 reads, the answer is a timeout.
  const bool done = _HwxPollFor({k1gResetReads, _HwxMicroseconds(0), HwxPollOrder::kReadThenWait},
                                [&] { return (ReadPlain(Handle, PRAV_1G_CONTROL) & PRAV_1G_RESET) == 0; });
  return done ? HWX_STATUS_SUCCESS : HWX_STATUS_TIMEOUT;
}

HWX_STATUS _HwxPravSet1gbPhyLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  // Turning loopback on is refused before any register is touched.
  if (Enable) return HWX_STATUS_NOT_IMPLEMENTED;
  const UINT16 control = ReadPlain(Handle, PRAV_1G_CONTROL);
  // Clears the loopback bit and sets bits 12, 8 and 6, keeping the rest: a control value of 0
  // becomes 0x1140.
  _HwxPravWritePhyRegister16(Handle, PRAV_1G_CONTROL,
                             static_cast<UINT16>((control & ~PRAV_1G_LOOPBACK) | 0x1140));
  for (const UINT16 reg : {PRAV_1G_CONTROL, PRAV_1G_SPECIAL, PRAV_1G_REGISTER_30})
    ReadPlain(Handle, reg);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravInit1gbPhyFw(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Entering Function _HwxPrav1gbPhyFw.\n");
  // The MAC side of the port is switched to 1 Gb/s before the PHY is reset and configured.
  prav_update_indexed(Handle, prav_port_reg(Handle, PRAV_IDX_PORT_CONFIG), PRAV_PORT_CONFIG_FIELD,
                      PRAV_PORT_CONFIG_1G);
  ReadPlain(Handle, PRAV_1G_STATUS);
  WriteAndReadBack(Handle, PRAV_1G_SPECIAL, 0xB000);
  // The settings below come after the reset, as a reset can put PHY registers back to their
  // defaults. A timeout returns before any of them is written.
  const HWX_STATUS status = _HwxPravReset1gbPhy(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  _HwxPravSet1gbPhyLoopback(Handle, FALSE);
  WriteAndReadBack(Handle, PRAV_1G_INTERRUPT_MASK, 0xFFEE);
  // Keeps bits 0 to 4 and 10 to 13, clears 5 to 9 and sets 14 and 15: 0x01E1 becomes 0xC001.
  WriteAndReadBack(Handle, PRAV_1G_ADVERTISE,
                   static_cast<UINT16>((ReadPlain(Handle, PRAV_1G_ADVERTISE) & 0x3C1F) | 0xC000));
  // Clears bit 8 only, so 0x0300 becomes 0x0200.
  WriteAndReadBack(Handle, PRAV_1G_1000T_CONTROL,
                   static_cast<UINT16>(ReadPlain(Handle, PRAV_1G_1000T_CONTROL) & 0xFEFF));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravResetPhy(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY, "Entering Function _HwxPravResetPhy.\n");
  // Does not identify the PHY itself: with the kind still none, the table gives kNoReset and the
  // call succeeds without doing anything. _HwxPravInitializePhy or another identifying call must
  // come first.
  switch (_HwxPravPhyKind(_HwxPravHw(Handle)->phy.type).Reset) {
    case k1gReset: return _HwxPravInit1gbPhyFw(Handle);
    case kFirmwareReset: return ResetFirmwarePhy(Handle);
    case kKrReset: return StartKrPhy(Handle);
    case kNoReset: break;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravInitializePhy(HWX_ADAPTER_HANDLE Handle) {
  _HwxPravIdentifyPhy(Handle);
  // Only the 1G kind has its PHY set up here, and its status is passed on. The 10 Gb/s kinds get
  // at most a port configuration change in the MAC; their firmware is started from
  // _HwxPravResetPhy.
  switch (_HwxPravPhyKind(_HwxPravHw(Handle)->phy.type).Start) {
    case kMacBits:
      prav_update_indexed(Handle, prav_port_reg(Handle, PRAV_IDX_PORT_CONFIG),
                          PRAV_PORT_CONFIG_FIELD, PRAV_PORT_CONFIG_MAC_BITS);
      break;
    case k1gStart: return _HwxPravInit1gbPhyFw(Handle);
    case kNoStart: break;
  }
  return HWX_STATUS_SUCCESS;
}
