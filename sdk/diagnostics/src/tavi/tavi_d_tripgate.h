// The Tripgate block of the 1G chipset parts and the T121: a manageability
// packet filter whose address rules stop or pass traffic. Its register maps,
// the register test's matrix and the traffic test's frame, switching the
// block's rules on and off, and the T121's register test.
#pragma once

#include <array>

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// The block's 20 registers by entry; entries 2-4 and 6-19 are arrays whose
// element k lies at the entry's offset + k x stride.
constexpr UINT32 DIAX_TRIPGATE_ENTRIES = 20;
using DiaxTripgateMap = std::array<UINT32, DIAX_TRIPGATE_ENTRIES>;
// An entry that the generation lacks.
constexpr UINT32 DIAX_TRIPGATE_NO_ENTRY = 0xFFFFF;

// The chipset parts' block (library MAC types 50-57, behind the indirect
// registers, stride 8) and the T121's (type 60, plain registers, stride 4).
extern const DiaxTripgateMap Global_JshxTripgateRegisterMap;
extern const DiaxTripgateMap Global_GruskTripgateRegisterMap;
constexpr UINT32 DIAX_TRIPGATE_JSHX_STRIDE = 8;
constexpr UINT32 DIAX_TRIPGATE_GRUSK_STRIDE = 4;

// The T121's register test: count registers from Register upwards in steps
// of 4 are written Value and must read Expected.
struct DIAX_TRIPGATE_REG_TEST_ENTRY {
  UINT32 Register;
  UINT32 Value;
  UINT32 Expected;
  UINT32 Count;
};
constexpr UINT32 DIAX_TRIPGATE_REG_TEST_ROWS = 36;
extern const std::array<DIAX_TRIPGATE_REG_TEST_ENTRY, DIAX_TRIPGATE_REG_TEST_ROWS>
    Global_GruskTripgateRegTestMatrix;

// The traffic test's IPv4 frame (broadcast, from 192.168.0.127 to
// 192.168.0.101) and the buffer it starts, zero after it.
constexpr UINT32 DIAX_TRIPGATE_FRAME_BYTES = 52;
constexpr UINT32 DIAX_TRIPGATE_BUFFER_BYTES = 100;
extern const std::array<UINT8, DIAX_TRIPGATE_FRAME_BYTES> TripgateFilterTestPktBufferInit;

// Whether the adapter's Tripgate block may be used for diagnostics: on the
// chipset parts when its enable takes; on the T121 on the board that always
// has it, else as 0x5B84 bit 3 says; never on the other types.
BOOLEAN _DiaxIsTripgateDiagnosticEnabled(HWX_ADAPTER_HANDLE handle);
// Switches the block on with a destination rule for 192.168.0.101 and a
// source rule for 192.168.0.100, both acting (mode TRUE) or not (FALSE).
void _EnableTripgateFilter(HWX_ADAPTER_STRUCTURE* adapter, const DiaxTripgateMap& map,
                           UINT32 stride, BOOLEAN mode);
// Clears what _EnableTripgateFilter wrote, the block's switch first.
void _DisableTripgateFilter(HWX_ADAPTER_STRUCTURE* adapter, const DiaxTripgateMap& map,
                            UINT32 stride);
// The T121's Tripgate registers against the matrix (not in the table; the
// library's callers run it): 0, or DIAX_REGISTER_TEST_FAILED at the first
// register that does not read as expected. Every register is written back
// as it was found.
HWX_STATUS _DiaxT121TestTripgateRegisters(DIAX_ADAPTER_NODE* node);
