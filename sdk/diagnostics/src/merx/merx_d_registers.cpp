// The 10G family's register test (slot 22): two complementary patterns
// written into a fixed set of MAC registers of the generation and read back,
// run as a register script built in code.
#include <array>
#include <span>
#include <utility>

#include "diaxdiag.h"
#include "merx/merx_d.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_i.h"
#include "module3/merx_regs.h"
#include "module3/module3.h"

namespace {

using Row = DIAX_MERX_REGISTER_ROW;

constexpr UINT32 kPatternA = 0xAAAAAAAA;
constexpr UINT32 kPatternB = 0x55555555;

// Both patterns written and expected whole.
constexpr Row Full(UINT32 reg) {
  return {reg, kPatternA, kPatternA, kPatternB, kPatternB, DIAX_SCRIPT_NO_MASK};
}
// Both patterns written whole; the register answers other values.
constexpr Row Answers(UINT32 reg, UINT32 expectA, UINT32 expectB) {
  return {reg, kPatternA, expectA, kPatternB, expectB, DIAX_SCRIPT_NO_MASK};
}
// Values of the register's own shape, written and expected as they are.
constexpr Row Keeps(UINT32 reg, UINT32 valueA, UINT32 valueB, UINT32 mask = DIAX_SCRIPT_NO_MASK) {
  return {reg, valueA, valueA, valueB, valueB, mask};
}

template <size_t N>
struct Rows {
  std::array<Row, N> rows{};
  size_t count = 0;
  constexpr void Add(const Row& row) { rows[count++] = row; }
};

// The queues and packet buffers the generations test.
constexpr UINT32 kFirstGenerationTxQueues = 32;
constexpr UINT32 kFirstGenerationRxQueues = 64;
constexpr UINT32 kLaterQueues = 128;

// Low descriptor-base bits that read 0.
constexpr UINT32 kBaseLowA = 0xAAAAAA80;
constexpr UINT32 kBaseLowB = 0x55555500;
// The later generations' receive bases, written without those bits.
constexpr UINT32 kRxBaseLowB = 0x55555580;
// The packet-buffer sizes, and the bits of the transmit ones that count.
constexpr UINT32 kPacketBufferA = 0x000AAC00;
constexpr UINT32 kPacketBufferB = 0x00055C00;
constexpr UINT32 kTxPacketBufferMask = 0xFFFFFF80;

constexpr auto kFirstGeneration = [] {
  Rows<DIAX_MERX_FIRST_GENERATION_REGISTERS> table;
  table.Add(Answers(MERX_LEDCTL, 0x8A8A8AAA, 0x45454545));
  table.Add(Full(MERX_EIAC));
  for (UINT32 i = 0; i < MERX_FCTTV_COUNT; ++i) table.Add(Full(MERX_FCTTV(i)));
  table.Add(Answers(MERX_RFCTL_T311, 0x00020AAA, 0x00014555));
  table.Add(Full(MERX_TESTED_FLOW_T311));
  for (UINT32 n = 0; n < kFirstGenerationTxQueues; ++n) {
    table.Add(Full(MERX_TDBAH(n)));
    table.Add(Answers(MERX_TDBAL(n), kBaseLowA, kBaseLowB));
  }
  for (UINT32 n = 0; n < kFirstGenerationRxQueues; ++n) {
    table.Add(Full(MERX_RDBAH(n)));
    table.Add(Answers(MERX_RDBAL(n), kBaseLowA, kBaseLowB));
  }
  for (UINT32 tc = 0; tc < MERX_PACKET_BUFFERS; ++tc) {
    table.Add(Answers(MERX_TXPBSIZE(tc), 0x000AA800, 0x00055400));
    table.Add(Answers(MERX_RXPBSIZE(tc), 0x000AA800, 0x00055400));
  }
  table.Add(Full(MERX_TESTED_MAC));
  table.Add(Answers(MERX_TESTED_PCIE, 0xA800000A, 0x50000005));
  return table;
}();

constexpr void AddPacketBuffers(auto& table) {
  for (UINT32 tc = 0; tc < MERX_PACKET_BUFFERS; ++tc) {
    table.Add(Keeps(MERX_TXPBSIZE(tc), kPacketBufferA, kPacketBufferB, kTxPacketBufferMask));
    table.Add(Keeps(MERX_RXPBSIZE(tc), kPacketBufferA, kPacketBufferB));
  }
}
constexpr Row kT312Control = Answers(MERX_TESTED_PCIE, 0xA80000AA, 0x50000055);

constexpr auto kT312 = [] {
  Rows<DIAX_MERX_T312_REGISTERS> table;
  table.Add(Full(MERX_EIAC));
  for (UINT32 i = 0; i < MERX_FCTTV_COUNT; ++i) table.Add(Full(MERX_FCTTV(i)));
  for (UINT32 n = 0; n < kFirstGenerationTxQueues; ++n) {
    table.Add(Full(MERX_TDBAH(n)));
    table.Add(Answers(MERX_TDBAL(n), kBaseLowA, kBaseLowB));
  }
  for (UINT32 n = 0; n < kFirstGenerationRxQueues; ++n) {
    table.Add(Full(MERX_RDBAH(n)));
    table.Add(Keeps(MERX_RDBAL(n), kBaseLowA, kRxBaseLowB));
  }
  AddPacketBuffers(table);
  table.Add(Full(MERX_TESTED_MAC));
  table.Add(kT312Control);
  return table;
}();

// The copper generation's rows; the generations after it leave out the last.
constexpr auto kT314 = [] {
  Rows<DIAX_MERX_T314_REGISTERS> table;
  table.Add(Full(MERX_EIAC));
  table.Add(Full(MERX_MACC));
  table.Add(Full(MERX_TESTED_T314));
  for (UINT32 i = 0; i < MERX_FCTTV_COUNT; ++i) table.Add(Full(MERX_FCTTV(i)));
  for (UINT32 n = 0; n < kLaterQueues; ++n) {
    table.Add(Full(MERX_TDBAH(n)));
    table.Add(Answers(MERX_TDBAL(n), kBaseLowA, kBaseLowB));
    table.Add(Full(MERX_RDBAH(n)));
    table.Add(Keeps(MERX_RDBAL(n), kBaseLowA, kRxBaseLowB));
  }
  AddPacketBuffers(table);
  table.Add(kT312Control);
  return table;
}();

static_assert(kFirstGeneration.count == kFirstGeneration.rows.size());
static_assert(kT312.count == kT312.rows.size());
static_assert(kT314.count == kT314.rows.size());
static_assert(kT314.rows.back().Register == kT312Control.Register);

// Four script elements a row: write and compare each pattern.
void AppendRow(DIAX_ADAPTER_NODE* node, const Row& row) {
  const auto append = [&](UINT32 operation, UINT32 value) {
    _DiaxAddRegisterScriptNode(node, operation, DIAX_SCRIPT_MEMORY_CSR, row.Register, value,
                               row.Mask, 0);
  };
  append(DIAX_SCRIPT_WRITE, row.WriteA);
  append(DIAX_SCRIPT_COMPARE, row.ExpectA);
  append(DIAX_SCRIPT_WRITE, row.WriteB);
  append(DIAX_SCRIPT_COMPARE, row.ExpectB);
}

// The common frame: a MAC reset before and after, the rows run as the node's
// script.
HWX_STATUS RunRegisterTest(DIAX_ADAPTER_NODE* node, std::span<const Row> rows,
                           UINT32* failedRegister) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  merx_hw* hw = _HwxMerxHw(node->AdapterHandle);
  merx_reset_hw(hw);
  // A script the user loaded onto the node runs first: the rows go behind
  // it, and the whole list is freed afterwards.
  for (const Row& row : rows) AppendRow(node, row);
  UINT32 failed = 0;
  const HWX_STATUS status = _DiaxTestRegistersFromScriptStructure(node, &failed, nullptr, nullptr);
  if (failedRegister != nullptr) *failedRegister = failed;
  _DiaxFreeRegisterScriptStructure(node);
  merx_reset_hw(hw);
  return status;
}

}  // namespace

std::span<const DIAX_MERX_REGISTER_ROW> _DiaxMerxRegisterRows(HWX_MAC_TYPE macType) {
  if (macType <= HWX_MAC_TYPE_MERX_T311) return kFirstGeneration.rows;
  if (macType == HWX_MAC_TYPE_MERX_T312) return kT312.rows;
  if (macType == HWX_MAC_TYPE_MERX_T314) return kT314.rows;
  return std::span(kT314.rows).first(kT314.rows.size() - 1);
}

HWX_STATUS _DiaxMerxTestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                         DIAX_STOP_FLAG*) {
  return RunRegisterTest(node, kFirstGeneration.rows, failedRegister);
}

HWX_STATUS _DiaxMerxT312TestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                             DIAX_STOP_FLAG*) {
  return RunRegisterTest(node, kT312.rows, failedRegister);
}

HWX_STATUS _DiaxMerxT314TestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                             DIAX_STOP_FLAG*) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return RunRegisterTest(node, _DiaxMerxRegisterRows(HwxGetMacType(node->AdapterHandle)),
                         failedRegister);
}
