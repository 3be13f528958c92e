// The Tripgate block of the 1G chipset parts and the T121 (tavi_d_tripgate.h).
#include "tavi/tavi_d_tripgate.h"

#include <map>

#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_i.h"

namespace {

constexpr UINT32 kFailure = DIAX_DEBUG_MASK_TEST_FAILURE;

constexpr UINT32 kBlockOn = GORV_TRIPGATE_ENABLE_ON;
constexpr UINT32 kTypeValue = 0x80000000;
constexpr UINT32 kPrefixBits = 32;
constexpr UINT32 kIpAddressDestination = 0xC0A80065;  // 192.168.0.101
constexpr UINT32 kIpAddressSource = 0xC0A80064;       // 192.168.0.100
// The rules' controls, acting (mode TRUE) or not.
constexpr UINT32 kDestinationRule[2] = {0x20201, 0x20205};
// Indexed by the acting flag; in both rules the acting form differs only by bit 0x4.
constexpr UINT32 kSourceRule[2] = {0x10201, 0x10205};

// The two patterns are complements, so between them every bit is written both as 0 and as 1.
constexpr UINT32 kPattern55 = 0x55555555;
constexpr UINT32 kPatternAA = 0xAAAAAAAA;

// Relies on the order of the enumeration: a type placed between these two bounds is treated as a
// chipset part.
bool IsChipsetType(HWX_MAC_TYPE type) {
  return type >= HWX_MAC_TYPE_TAVI_JSH4 && type <= HWX_MAC_TYPE_TAVI_VNQ_WKS;
}

// One register of the block: entry e's element k.
struct Write {
  UINT32 Entry;
  UINT32 Element;
  UINT32 Value;
};

// Writes go out in list order, each to the entry's base plus element times stride: entry 2,
// element 1 of the Grusk map with a stride of 4 is 0xA044. Entries are not checked, so a list must
// not name one that the map marks DIAX_TRIPGATE_NO_ENTRY.
void WriteAll(HWX_ADAPTER_STRUCTURE* adapter, const DiaxTripgateMap& map, UINT32 stride,
              std::initializer_list<Write> writes) {
  for (const Write& write : writes)
    _HwxWriteTripgateReg32(adapter, map[write.Entry] + write.Element * stride, write.Value);
}

UINT32 Read(HWX_ADAPTER_HANDLE handle, UINT32 offset) {
  // Starts at 0 so that a read which stores nothing yields a defined value.
  UINT32 value = 0;
  HwxReadMacRegister32(handle, offset, &value);
  return value;
}

// The matrix's rows from Register on; every register's first value is kept
// so that all can be written back.
bool RunMatrix(HWX_ADAPTER_HANDLE handle, std::map<UINT32, UINT32>& found) {
  // Stops at the first mismatch. By then found holds exactly the registers written so far,
  // including the one that failed, so the caller can undo a partial run.
  for (const DIAX_TRIPGATE_REG_TEST_ENTRY& row : Global_GruskTripgateRegTestMatrix)
    for (UINT32 j = 0; j < row.Count; ++j) {
      // Registers lie four bytes apart: 0xA040 with a count of 32 runs to 0xA0BC.
      const UINT32 offset = row.Register + 4 * j;
      // This must come before the write. The second half of the matrix visits the same registers
      // again, and try_emplace then keeps the original value instead of the first pattern's
      // leftover.
      found.try_emplace(offset, Read(handle, offset));
      HwxWriteMacRegister32(handle, offset, row.Value);
      const UINT32 value = Read(handle, offset);
      if (value == row.Expected) continue;
      HwxMaskedDebugPrint(
          kFailure, "Offset 0x%08x not expected value. Expected = 0x%08x, Register = 0x%08x\n",
          offset, row.Expected, value);
      return false;
    }
  return true;
}

}  // namespace

// Entries 11 and 19 have no register on these parts; the filter routines below use neither.
constexpr DiaxTripgateMap Global_JshxTripgateRegisterMap = {
    0x1000, 0x1100, 0x1200, 0x1300, 0x2000, 0x2100, 0x2200, 0x2300, 0x2400, 0x2500,
    0x2600, DIAX_TRIPGATE_NO_ENTRY, 0x3000, 0x3100, 0x3200, 0x3300, 0x3400, 0x3500, 0x3600,
    DIAX_TRIPGATE_NO_ENTRY};

constexpr DiaxTripgateMap Global_GruskTripgateRegisterMap = {
    0xA000, 0xA010, 0xA040, 0xA0C0, 0xA800, 0xA880, 0xA8C0, 0xA940, 0xA9C0, 0xAA40,
    0xAAC0, 0xAB40, 0xAC00, 0xAC80, 0xACC0, 0xAD40, 0xADC0, 0xAE40, 0xAEC0, 0xAF40};

namespace {

// The eighteen registers the matrix writes, each with what it reads after
// either pattern.
struct MatrixRegister {
  // What is read back is often not what was written: 0xA940 gives 0x15 and 0x8000002A. A mask
  // would not describe them all, since 0xA87C reads 0xB where the low bits written were 0xA.
  UINT32 Register;
  UINT32 Count;
  UINT32 After55;
  UINT32 AfterAA;
};
// A block of 31 leaves out its last element where that one reads differently: 0xA800 ends at
// 0xA878, and 0xA87C has its own row.
constexpr std::array<MatrixRegister, DIAX_TRIPGATE_REG_TEST_ROWS / 2> kMatrixRegisters = {{
    {0xA87C, 1, 0x5, 0xB},
    {0xAC7C, 1, 0x5, 0xB},
    {0xA040, 32, 0x1001, 0x2},
    {0xA0C0, 31, 0x55555555, 0xAAAAAAAA},
    {0xA800, 31, 0x01010155, 0x0202022A},
    {0xA8C0, 31, 0x55555555, 0xAAAAAAAA},
    {0xA940, 31, 0x15, 0x8000002A},
    {0xA9C0, 31, 0x55555555, 0xAAAAAAAA},
    {0xAA40, 31, 0x55, 0xAA},
    {0xAAC0, 31, 0x15, 0x2A},
    {0xAB40, 31, 0x555, 0xAAA},
    {0xAC00, 31, 0x01010155, 0x0202022A},
    {0xACC0, 31, 0x55555555, 0xAAAAAAAA},
    {0xAD40, 31, 0x15, 0x8000002A},
    {0xADC0, 31, 0x55555555, 0xAAAAAAAA},
    {0xAE40, 31, 0x55, 0xAA},
    {0xAEC0, 31, 0x15, 0x2A},
    {0xAF40, 31, 0x555, 0xAAA},
}};

}  // namespace

// Rows 0-17 write 0x55555555, rows 18-35 0xAAAAAAAA, to the same registers.
constexpr std::array<DIAX_TRIPGATE_REG_TEST_ENTRY, DIAX_TRIPGATE_REG_TEST_ROWS>
    Global_GruskTripgateRegTestMatrix = [] {
      std::array<DIAX_TRIPGATE_REG_TEST_ENTRY, DIAX_TRIPGATE_REG_TEST_ROWS> rows{};
      constexpr size_t half = kMatrixRegisters.size();
      // Each register yields two rows half a table apart: 0xA040 becomes row 2, expecting 0x1001,
      // and row 20, expecting 0x2. The first pattern therefore goes through all registers before
      // the second begins.
      for (size_t i = 0; i < half; ++i) {
        const MatrixRegister& r = kMatrixRegisters[i];
        rows[i] = {r.Register, kPattern55, r.After55, r.Count};
        rows[half + i] = {r.Register, kPatternAA, r.AfterAA, r.Count};
      }
      return rows;
    }();

// The destination address equals kIpAddressDestination while the source differs from
// kIpAddressSource, so only the destination rule's address fits this frame. The IPv4 length field
// of 0x62 is 98 bytes, or 112 with the Ethernet header.
constexpr std::array<UINT8, DIAX_TRIPGATE_FRAME_BYTES> TripgateFilterTestPktBufferInit = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,                          // broadcast destination
    0x00, 0xAA, 0x00, 0x02, 0x34, 0x12,                          // source address
    0x08, 0x00,                                                  // IPv4
    0x45, 0x00, 0x00, 0x62, 0x00, 0x01, 0x00, 0x00, 0xFF, 0x11,  // IPv4 header
    0x00, 0x00,                                                  // checksum left 0
    0xC0, 0xA8, 0x00, 0x7F,                                      // source 192.168.0.127
    0xC0, 0xA8, 0x00, 0x65,                                      // destination 192.168.0.101
    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xEE, 0xFF, 0x00,
    0x11, 0x22, 0x33};

// Chipset parts are probed by switching the block on and seeing whether the bits hold. The probe
// ends by writing 0, so it leaves the block off even if it was on, and must not run while a filter
// is in use. The T121 path only reads.
BOOLEAN _DiaxIsTripgateDiagnosticEnabled(HWX_ADAPTER_HANDLE handle) {
  const HWX_MAC_TYPE type = HwxGetMacType(handle);
  if (IsChipsetType(type)) {
    const UINT32 enable = Global_JshxTripgateRegisterMap[0];
    UINT32 value = 0;
    _HwxWriteTripgateReg32(handle, enable, kBlockOn);
    _HwxReadTripgateReg32(handle, enable, &value);
    _HwxWriteTripgateReg32(handle, enable, 0);
    return (value & kBlockOn) == kBlockOn ? TRUE : FALSE;
  }
  if (type != HWX_MAC_TYPE_TAVI_T121) return FALSE;
  if (gorv_device_has(handle->VendorInfo.Device, GORV_DEVICE_TRIPGATE_FORCED)) return TRUE;
  return (Read(handle, GORV_TRIPGATE_DIAG) & GORV_TRIPGATE_DIAG_ENABLED) != 0 ? TRUE : FALSE;
}

void _EnableTripgateFilter(HWX_ADAPTER_STRUCTURE* adapter, const DiaxTripgateMap& map,
                           UINT32 stride, BOOLEAN mode) {
  // A BOOLEAN may hold any nonzero value; reducing it to bool keeps the index into the rule pairs
  // at 0 or 1.
  const bool acting = mode != FALSE;
  WriteAll(adapter, map, stride,
           {{0, 0, kBlockOn},
            {2, 0, 1},
            {2, 1, 3},
            {3, 0, kTypeValue},
            {3, 1, kTypeValue},
            {4, 0, kDestinationRule[acting]},
            {12, 0, kSourceRule[acting]},
            {7, 0, kPrefixBits},
            {6, 0, kIpAddressDestination},
            {15, 0, kPrefixBits},
            {14, 0, kIpAddressSource}});
}

// Clears the same eleven registers that _EnableTripgateFilter writes, with the block switched off
// first. It needs the same map and stride to reach them.
void _DisableTripgateFilter(HWX_ADAPTER_STRUCTURE* adapter, const DiaxTripgateMap& map,
                            UINT32 stride) {
  WriteAll(adapter, map, stride,
           {{0, 0, 0},
            {2, 0, 0},
            {2, 1, 0},
            {3, 0, 0},
            {3, 1, 0},
            {4, 0, 0},
            {7, 0, 0},
            {6, 0, 0},
            {12, 0, 0},
            {15, 0, 0},
            {14, 0, 0}});
}

HWX_STATUS _DiaxT121TestTripgateRegisters(DIAX_ADAPTER_NODE* node) {
  // Failure is the starting point, so a block that is not enabled fails the test without any
  // matrix write.
  HWX_STATUS status = DIAX_REGISTER_TEST_FAILED;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Entering Gigabit T121 Tripgate Register Test\n");
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT32 enable = Global_GruskTripgateRegisterMap[0];
  UINT32 diagnostics = Read(handle, GORV_TRIPGATE_DIAG);
  const bool forced = gorv_device_has(handle->VendorInfo.Device, GORV_DEVICE_TRIPGATE_FORCED);
  if (forced) {
    HwxWriteMacRegister32(handle, enable, Read(handle, enable) | kBlockOn);
    // Only the local copy gains the bit; the diagnostic register is not written. It lets forced
    // devices pass the check below on the enable bits alone.
    diagnostics |= GORV_TRIPGATE_DIAG_ENABLED;
  }
  if ((Read(handle, enable) & kBlockOn) == kBlockOn &&
      (diagnostics & GORV_TRIPGATE_DIAG_ENABLED) != 0) {
    // The block stays in use by the manageability side: what the test
    // writes is taken back whatever the outcome.
    std::map<UINT32, UINT32> found;
    if (RunMatrix(handle, found)) status = HWX_STATUS_SUCCESS;
    // Runs after a pass and after a mismatch alike, and before the block is switched off on forced
    // devices, so the values go back while it is still on.
    for (const auto& [offset, value] : found) HwxWriteMacRegister32(handle, offset, value);
  }
  if (forced) HwxWriteMacRegister32(handle, enable, Read(handle, enable) & ~kBlockOn);
  // Success is returned as it is; only the failure status goes through _DiaxMakeCode.
  return status == HWX_STATUS_SUCCESS ? status : _DiaxMakeCode(status);
}
