// The 10/100 family's adapter start, stop and resets.
#include "module1/pelo_start.h"

#include <array>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "module1/pelo_binding.h"
#include "module1/pelo_phy_id.h"
#include "module1/pelo_record.h"
#include "module1/pelo_regs.h"
#include "module1/pelo_scb.h"
#include "module1/pelo_stats.h"
#include "module1/pelo_txrx.h"

namespace {

// Brings the adapter up, takes it down and resets it, using the rings, SCB commands and statistics
// of the neighbouring files. The flags in the adapter's record steer the path: AdapterStarted
// makes a second start return at once, and ResetDone spares a start the hardware reset when one
// has been done. A start rebuilds the rings before the command unit runs, then queues the address
// and configure blocks. A full reset is a stop, a hardware reset, a fresh statistics area and a
// start, in that order.
constexpr UINT32 kMaskPhy = HWX_DEBUG_MASK_PHY;
constexpr UINT32 kMaskStart = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_PHY;
constexpr UINT32 kPortWaitMicroseconds = 20;
constexpr UINT32 kPulseMilliseconds = 100;
constexpr UINT16 kPhyResetAndAutoNegotiation = PELO_PHY_RESET | PELO_PHY_AUTONEG_ENABLE;
constexpr UINT8 kMdiXLowestRevision = 15;

BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

}  // namespace

void _HwxT202InitMdiX(HWX_ADAPTER_HANDLE Handle) {
  if (Handle->VendorInfo.Revision < kMdiXLowestRevision) return;
  UINT16 word = 0;
  UINT16 value = 0;
  hwxdev::HwxReadEeprom16(Handle, PELO_EEPROM_WORD_3, &word);
  hwxdev::HwxReadPhyRegister16(Handle, PELO_PHY_MDIX, &value);
  // Copies one bit from the EEPROM word into the PHY register and keeps the register's other bits:
  // with bit 7 set in the word, 0x0001 becomes 0x0081; with it clear, 0x0081 becomes 0x0001.
  value = static_cast<UINT16>((word & PELO_PHY_MDIX_BIT) ? value | PELO_PHY_MDIX_BIT
                                                         : value & ~PELO_PHY_MDIX_BIT);
  hwxdev::HwxWritePhyRegister16(Handle, PELO_PHY_MDIX, value);
}

void _HwxPeloHardwareReset(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return;
  HwxMaskedDebugPrint(kMaskPhy, "Resetting the hardware\n");
  // The special PHYs get a pulse on a general control bit first: 100 ms set, then 100 ms to settle
  // before the PHY is written to.
  if (_HwxPeloIsSpecialPhy(_HwxPeloGetPhyId(Handle))) {
    _HwxPeloSetBits8(Handle, PELO_GENERAL_CONTROL, PELO_PHY_RESET_PULSE);
    _HwxPeloDelayMilliseconds(kPulseMilliseconds);
    _HwxPeloClearBits8(Handle, PELO_GENERAL_CONTROL, PELO_PHY_RESET_PULSE);
    _HwxPeloDelayMilliseconds(kPulseMilliseconds);
  }
  HwxMaskedDebugPrint(kMaskPhy, "Resetting the PHY\n");
  hwxdev::HwxWritePhyRegister16(Handle, PELO_PHY_CONTROL, kPhyResetAndAutoNegotiation);
  HwxMaskedDebugPrint(kMaskPhy, "Put CU and RU into selective reset\n");
  // The selective reset comes first so that both units are idle when the software reset follows.
  // Each PORT write is given 20 us before the next access.
  _HwxPeloWrite32(Handle, PELO_PORT, PELO_PORT_SELECTIVE_RESET);
  _HwxPeloDelayMicroseconds(kPortWaitMicroseconds);
  HwxMaskedDebugPrint(kMaskPhy, "Write the software reset port command to CSR register\n");
  _HwxPeloWrite32(Handle, PELO_PORT, PELO_PORT_SOFTWARE_RESET);
  _HwxPeloDelayMicroseconds(kPortWaitMicroseconds);
  HwxMaskedDebugPrint(kMaskPhy, "Issue CUC load base and RUC load base commands\n");
  // The software reset drops the units' bases, so both are loaded again before a ring address is
  // used.
  _HwxPeloCsrIssueCommand(Handle, PELO_CU_LOAD_BASE, 0);
  _HwxPeloCsrIssueCommand(Handle, PELO_RU_LOAD_BASE, 0);
  HwxMaskedDebugPrint(kMaskPhy, "Setup MDI/MDI-X mode\n");
  _HwxT202InitMdiX(Handle);
  HwxMaskedDebugPrint(kMaskPhy, "Mask off interrupts - they were enabled after reset\n");
  // Masked after the software reset, since that reset leaves interrupts enabled and would undo an
  // earlier mask.
  _HwxPeloSetInterrupts(Handle, FALSE);
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  pelo->LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  pelo->ResetDone = TRUE;
}

HWX_STATUS _HwxPeloStartAdapter(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kMaskStart, "Entering HwxPeloStartAdapter\n");
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  if (pelo->AdapterStarted) return HWX_STATUS_SUCCESS;
  _HwxPeloSetConfigDefaults(Handle);
  // A stop leaves ResetDone set, so a stop followed by a start skips the reset;
  // _HwxPeloResetAdapter calls the reset itself for that reason.
  if (!pelo->ResetDone) _HwxPeloHardwareReset(Handle);
  HwxMaskedDebugPrint(kMaskPhy, "Setup transmit and receive structures\n");
  // The rings must be rebuilt before the unit starts, as it follows the links written here. The
  // receive unit is not started by this function; that takes _HwxPeloSetReceiveUnit.
  _HwxPeloSetupTransmitStructures(Handle);
  _HwxPeloSetupReceiveStructures(Handle);

  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // After a stop the unit is idle again because the last block queued was an end of list, so this
  // branch also serves a restart.
  if (_HwxPeloGetCommandUnitStatus(Handle) == 0) {
    HwxMaskedDebugPrint(kMaskPhy, "Command unit is idle, issue first CB\n");
    status = _HwxPeloIssueFirstCb(Handle);
    if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(kMaskPhy, "_HwxPeloIssueFirstCb failed.\n");
  }
  if (status == HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kMaskPhy, "Reading MAC address\n");
    std::array<UINT8, 6> address{};
    status = hwxdev::HwxReadAdapterMacAddress(Handle, address.data());
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(kMaskPhy, "HwxPeloStartAdapter: HwxReadAdapterMacAddress failed.\n");
    status = _HwxPeloExecuteCb(Handle, address.data(), address.size(), _HwxPeloSetupMacAddress);
    if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(kMaskPhy, "_HwxPeloSetupMacAddress failed.\n");
    status = _HwxPeloSendConfigure(Handle);
  }
  pelo->AdapterStarted = TRUE;
  HwxMaskedDebugPrint(kMaskPhy, "Clearing adapter stats\n");
  _HwxPeloClearAdapterStatistics(Handle);
  return status;
}

HWX_STATUS _HwxPeloStopAdapter(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kMaskStart, "Entering HwxPeloStopAdapter\n");
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HwxMaskedDebugPrint(kMaskPhy, "Updating stats one last time\n");
  // Taken while the adapter still runs, so that the controller's last counts reach the 64-bit
  // counters.
  _HwxPeloUpdateTxRxStatistics(Handle, TRUE, TRUE);
  HwxMaskedDebugPrint(kMaskPhy, "Disabling transmitter, receiver, and interrupts\n");
  _HwxPeloSetReceiveUnit(Handle, FALSE);
  // The flags are cleared after this call: turning the unit off queues a block, which
  // _HwxPeloExecuteCb refuses once CommandUnitStarted is 0.
  _HwxPeloSetTransmitUnit(Handle, FALSE);
  _HwxPeloSetInterrupts(Handle, FALSE);
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  pelo->ReceiveUnitStarted = FALSE;
  pelo->CommandUnitStarted = FALSE;
  pelo->AdapterStarted = FALSE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloResetAdapter(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering _HwxPeloResetAdapter\n");
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  _HwxPeloStopAdapter(Handle);
  _HwxPeloHardwareReset(Handle);
  // The area is freed although it could be kept: _HwxPeloAllocateStatisticsArea sends the
  // controller the dump address just for a new area, and the reset has made the controller forget
  // the old one.
  _HwxPeloFreeStatisticsArea(Handle);
  _HwxPeloAllocateStatisticsArea(Handle);
  _HwxPeloStartAdapter(Handle);
  // Interrupts are left masked, so the caller has to enable them again after a reset.
  _HwxPeloSetInterrupts(Handle, FALSE);
  return HWX_STATUS_SUCCESS;
}
