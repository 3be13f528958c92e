// Register scripts: the list of reads, compares, writes and delays on a node,
// its text form and parser, and the runner.
//
// A script line is "command memory offset value [word mask]" (hexadecimal
// numbers, an optional "0x") or "delay microseconds" (decimal). Lines that
// begin with '#', a space or a line end are skipped; a line that begins with
// a tab is parsed.
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"

namespace {

// ---------------------------------------------------------------------------
// The memories: one row each, with the accesses a script element uses.

using MemoryRead = HWX_STATUS (*)(DIAX_ADAPTER_NODE& node, UINT32 offset, UINT32* value);
using MemoryWrite = HWX_STATUS (*)(DIAX_ADAPTER_NODE& node, UINT32 offset, UINT32 value);

// Ties a script's memory word to its accesses. The parser finds a row by Keyword and stores its
// Type in the element; the runner finds the row again by Type. Width limits the masked compares
// and writes.
struct ScriptMemory {
  UINT32 Type;
  const CHAR* Keyword;  // the script's word, NULL for none
  const CHAR* Name;     // in messages
  UINT32 Width;         // bits
  MemoryRead Read;      // NULL: no access defined
  MemoryWrite Write;
};

// A PHY offset in a script carries the page in its high half: 0x00021234 is page 2, register
// 0x1234.
constexpr UINT32 PhyPage(UINT32 offset) { return offset >> 16; }
constexpr UINT32 PhyRegister(UINT32 offset) { return offset & 0xFFFF; }

// The accesses of the memories reached by adapter handle and offset; reads of
// a narrower memory are widened to 32 bits, writes take the low bits.
template <typename Word, auto Access>
HWX_STATUS ReadAdapter(DIAX_ADAPTER_NODE& node, UINT32 offset, UINT32* value) {
  // The access needs a variable of its own width to write to; the assignment below then clears the
  // upper bits of the 32-bit result. That result counts only when the status is success.
  Word word = 0;
  const HWX_STATUS status = Access(node.AdapterHandle, offset, &word);
  *value = word;
  return status;
}
template <typename Word, auto Access>
HWX_STATUS WriteAdapter(DIAX_ADAPTER_NODE& node, UINT32 offset, UINT32 value) {
  // The cast drops the high bits without an error: 0x1234 written to an 8-bit memory goes out as
  // 0x34.
  return Access(node.AdapterHandle, offset, static_cast<Word>(value));
}

// A row here needs a Keyword, since MemoryNamed compares each one without a null check. An access
// may be null, which the runner answers with HWX_STATUS_NOT_IMPLEMENTED.
constexpr std::array kMemories{
    ScriptMemory{DIAX_SCRIPT_MEMORY_CSR, "csr", "CSR", 32,
                 ReadAdapter<UINT32, HwxReadMacRegister32>,
                 WriteAdapter<UINT32, HwxWriteMacRegister32>},
    ScriptMemory{DIAX_SCRIPT_MEMORY_PHY, "phy", "PHY", 16,
                 [](DIAX_ADAPTER_NODE& node, UINT32 offset, UINT32* value) {
                   // Same widening as in ReadAdapter, written out because the PHY access takes
                   // page and register separately.
                   UINT16 word = 0;
                   const HWX_STATUS status = HwxReadPhyRegister16Ex(
                       node.AdapterHandle, PhyPage(offset), PhyRegister(offset), &word);
                   *value = word;
                   return status;
                 },
                 [](DIAX_ADAPTER_NODE& node, UINT32 offset, UINT32 value) {
                   return HwxWritePhyRegister16Ex(node.AdapterHandle, PhyPage(offset),
                                                  PhyRegister(offset), static_cast<UINT16>(value));
                 }},
    ScriptMemory{DIAX_SCRIPT_MEMORY_FIFO, "fifo", "FIFO", 32, ReadAdapter<UINT32, HwxReadFifo32>,
                 WriteAdapter<UINT32, HwxWriteFifo32>},
    ScriptMemory{DIAX_SCRIPT_MEMORY_EEPROM, "eeprom", "EEPROM", 16,
                 ReadAdapter<UINT16, HwxReadEeprom16>, WriteAdapter<UINT16, HwxWriteEeprom16>},
    ScriptMemory{DIAX_SCRIPT_MEMORY_FLASH, "flash", "FLASH", 8, ReadAdapter<UINT8, HwxReadFlash8>,
                 WriteAdapter<UINT8, HwxWriteFlash8>},
    // Configuration space of the node's device, by dword index.
    ScriptMemory{DIAX_SCRIPT_MEMORY_PCI, "pci", "PCI", 32,
                 [](DIAX_ADAPTER_NODE& node, UINT32 offset, UINT32* value) {
                   // Reached by the device's location instead of the adapter handle, which is why
                   // the adapter templates do not fit.
                   return HwxReadPciConfig32(node.DeviceLocation, offset, value);
                 },
                 [](DIAX_ADAPTER_NODE& node, UINT32 offset, UINT32 value) {
                   return HwxWritePciConfig32(node.DeviceLocation, offset, value);
                 }},
    // Accepted in scripts, but nothing is defined for it to reach: the MSI-X
    // table steers the device's interrupt writes into host memory.
    ScriptMemory{DIAX_SCRIPT_MEMORY_MSIX, "msix", "MSIX", 32, nullptr, nullptr},
};
// Types only code can build.
constexpr ScriptMemory kUnknownMemory{0, nullptr, "Unknown", 32, nullptr, nullptr};

// Never fails: a type without a row gets kUnknownMemory, whose null accesses make an element that
// touches it end the run as not implemented.
const ScriptMemory& MemoryOf(UINT32 type) {
  for (const ScriptMemory& memory : kMemories)
    if (memory.Type == type) return memory;
  return kUnknownMemory;
}

// The match is exact and case-sensitive, so "CSR" is not found. Null tells ParseLine to reject the
// line.
const ScriptMemory* MemoryNamed(const CHAR* word) {
  for (const ScriptMemory& memory : kMemories)
    if (std::strcmp(memory.Keyword, word) == 0) return &memory;
  return nullptr;
}

// ---------------------------------------------------------------------------
// The parser.

struct ScriptCommand {
  const CHAR* Word;
  UINT32 Operation;
};
// The delay command is missing here because its line has another shape; ParseLine recognises it by
// its two fields before this table is searched.
constexpr std::array kCommands{
    ScriptCommand{"read", DIAX_SCRIPT_READ},
    ScriptCommand{"compare", DIAX_SCRIPT_COMPARE},
    ScriptCommand{"write", DIAX_SCRIPT_WRITE},
};
constexpr const CHAR* kDelayWord = "delay";

// At most this many characters a read; a longer line goes on as the next.
constexpr int kLineBuffer = 256;
// The words of a line are cut after eight characters (the format's widths).
constexpr size_t kWordBuffer = 9;
// Each %8s stores up to eight characters and a terminator, so the widths must stay one below
// kWordBuffer. A longer word is split, and its rest goes to the next field: "delay 123456789"
// yields "delay", "12345678" and the number 9, three fields, which ParseLine rejects.
constexpr const CHAR* kLineFormat = "%8s %8s %x %x %8s %x";

bool IsSkipped(CHAR first) {
  return first == '#' || first == ' ' || first == '\r' || first == '\n';
}

HWX_STATUS SyntaxError() { return _DiaxMakeCode(DIAX_SCRIPT_SYNTAX_ERROR); }

// The line quoted without its line end, so that the trace stays one line.
HWX_STATUS GeneralSyntaxError(const CHAR* text, UINT32 line) {
  // Gives the length up to the first line end, or the whole text when there is none, as in a last
  // line without one. The %.* precision needs it as an int.
  const int length = static_cast<int>(std::strcspn(text, "\r\n"));
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "General syntax error at line %d: '%.*s'\n",
                      line, length, text);
  return SyntaxError();
}

// The microseconds of a delay line: the word's leading decimal digits, 0
// for a non-number (and for one beyond 32 bits).
UINT32 DecimalOf(const CHAR* word) {
  UINT32 value = 0;
  // On failure from_chars leaves value unchanged, so the 0 set above is the answer. Parsing ends
  // at the first non-digit: "50us" gives 50.
  std::from_chars(word, word + std::strlen(word), value);
  return value;
}

// The number of fields sscanf filled decides the line's shape: two for a delay, four for a command
// without a mask, six for one with it. Other counts are syntax errors. An accepted line adds one
// element to the node's list, a skipped line none.
HWX_STATUS ParseLine(DIAX_ADAPTER_NODE* node, const CHAR* text, UINT32 line) {
  if (IsSkipped(text[0])) return HWX_STATUS_SUCCESS;
  CHAR command[kWordBuffer] = {};
  CHAR memoryWord[kWordBuffer] = {};
  CHAR ignored[kWordBuffer] = {};
  unsigned offset = 0;
  unsigned value = 0;
  unsigned mask = 0;
  // The fifth field is the word before the mask. It must be there for the mask to be read, but its
  // text is not checked. The count is negative when the line ends before the first field.
  const int fields =
      std::sscanf(text, kLineFormat, command, memoryWord, &offset, &value, ignored, &mask);
  if (fields < 2) {
    // A tab and nothing but white space.
    if (fields <= 0 && text[0] == '\t') return GeneralSyntaxError(text, line);
    return SyntaxError();
  }
  if (fields == 2) {
    if (std::strcmp(command, kDelayWord) != 0) {
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "Unknown command '%s' at line %d\n",
                          command, line);
      return SyntaxError();
    }
    // The microseconds travel in the element's Value, where RunDelay picks them up. The memory
    // type, offset and mask are fillers that it does not look at.
    return _DiaxAddRegisterScriptNode(node, DIAX_SCRIPT_DELAY, DIAX_SCRIPT_MEMORY_CSR, 0,
                                      DecimalOf(memoryWord), DIAX_SCRIPT_NO_MASK, line);
  }
  // Three fields lack the value, which even a read must give although RunRead ignores it; five
  // have the word but no valid mask after it.
  if (fields == 3 || fields == 5) return GeneralSyntaxError(text, line);
  const ScriptCommand* operation = nullptr;
  for (const ScriptCommand& row : kCommands)
    if (std::strcmp(row.Word, command) == 0) operation = &row;
  if (operation == nullptr) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "Unknown command '%s' at line %d\n", command,
                        line);
    return SyntaxError();
  }
  const ScriptMemory* memory = MemoryNamed(memoryWord);
  if (memory == nullptr) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "Unknown memory type '%s' at line %d\n",
                        memoryWord, line);
    return SyntaxError();
  }
  // A mask given in the script that equals DIAX_SCRIPT_NO_MASK cannot be told from a missing one,
  // so the runner treats both alike.
  return _DiaxAddRegisterScriptNode(node, operation->Operation, memory->Type, offset, value,
                                    fields == 6 ? mask : DIAX_SCRIPT_NO_MASK, line);
}

// ---------------------------------------------------------------------------
// The runner.

// Where a run ended, for the caller's pointers that are given.
struct RunEnd {
  UINT32* Offset;
  UINT32* Value;
  UINT32* Line;

  // Writes just the pointers that were given. A null value means that nothing was read to report,
  // and the caller's value then stays as it was.
  void Report(const DIAX_REGISTER_SCRIPT_NODE& element, const UINT32* value) const {
    if (Offset != nullptr) *Offset = element.Offset;
    if (Value != nullptr && value != nullptr) *Value = *value;
    if (Line != nullptr) *Line = element.Line;
  }
};

constexpr UINT32 LowBits(UINT32 bitCount) {
  // Shifting a 32-bit number by 32 is undefined, so full width is handled apart. For 8 bits the
  // shift gives 0x100, less 1 is 0xFF.
  return bitCount >= 32 ? 0xFFFFFFFF : (UINT32{1} << bitCount) - 1;
}

// An access's status; a failure is traced and ends the run at the element.
// A memory without the access answers HWX_STATUS_NOT_IMPLEMENTED.
HWX_STATUS Checked(const DIAX_REGISTER_SCRIPT_NODE& element, const ScriptMemory& memory,
                   const RunEnd& end, bool defined, HWX_STATUS status) {
  // The access has already been made or left out by the caller; status is a placeholder when the
  // memory has none, and is replaced here.
  if (!defined) status = HWX_STATUS_NOT_IMPLEMENTED;
  if (status == HWX_STATUS_SUCCESS) return status;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                      "Line %d: %s register 0x%x could not be reached: 0x%08x\n", element.Line,
                      memory.Name, element.Offset, status);
  // Gives the caller offset and line without a value, as the access failed before there was one to
  // compare.
  end.Report(element, nullptr);
  return status;
}

HWX_STATUS ReadElement(DIAX_ADAPTER_NODE& node, const DIAX_REGISTER_SCRIPT_NODE& element,
                       const ScriptMemory& memory, const RunEnd& end, UINT32* value) {
  const bool defined = memory.Read != nullptr;
  // The null test has to sit inside the argument, because arguments are evaluated before Checked
  // can look at the flag.
  return Checked(element, memory, end, defined,
                 defined ? memory.Read(node, element.Offset, value) : HWX_STATUS_SUCCESS);
}

HWX_STATUS WriteElement(DIAX_ADAPTER_NODE& node, const DIAX_REGISTER_SCRIPT_NODE& element,
                        const ScriptMemory& memory, const RunEnd& end, UINT32 value) {
  const bool defined = memory.Write != nullptr;
  return Checked(element, memory, end, defined,
                 defined ? memory.Write(node, element.Offset, value) : HWX_STATUS_SUCCESS);
}

HWX_STATUS RunRead(DIAX_ADAPTER_NODE& node, const DIAX_REGISTER_SCRIPT_NODE& element,
                   const RunEnd& end) {
  const ScriptMemory& memory = MemoryOf(element.MemoryType);
  UINT32 value = 0;
  const HWX_STATUS status = ReadElement(node, element, memory, end, &value);
  // A read element has no expected value: what it read goes to the trace, and only a failed access
  // ends the run.
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Line %d: Read 0x%x from %s register 0x%x",
                        element.Line, value, memory.Name, element.Offset);
  return status;
}

HWX_STATUS RunCompare(DIAX_ADAPTER_NODE& node, const DIAX_REGISTER_SCRIPT_NODE& element,
                      const RunEnd& end) {
  const ScriptMemory& memory = MemoryOf(element.MemoryType);
  UINT32 value = 0;
  const HWX_STATUS status = ReadElement(node, element, memory, end, &value);
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxMaskedDebugPrint(
      DIAX_DEBUG_MASK_TEST, "Line %d: Comparing value 0x%x against 0x%x from %s register 0x%x...\n",
      element.Line, value, element.Value & element.Mask, memory.Name, element.Offset);
  // Without a mask all 32 bits must agree, so an expected 0x10005 never matches a 16-bit memory.
  // With a mask, just the masked bits within the memory's width count, and the same value under
  // mask 0xFF matches any register whose low byte is 0x05.
  const bool held =
      element.Mask == DIAX_SCRIPT_NO_MASK
          ? value == element.Value
          : _DiaxCompareBitsWithMask(value, element.Value, element.Mask, memory.Width);
  if (held) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "PASS\n");
    return HWX_STATUS_SUCCESS;
  }
  // Here the value read is reported too, which sets a failed compare apart from a failed access in
  // the caller's pointers.
  end.Report(element, &value);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                      "Line %d: Compare failed! Read 0x%x. Expected 0x%x\n", element.Line, value,
                      element.Value);
  return _DiaxMakeCode(DIAX_REGISTER_TEST_FAILED);
}

// A masked write keeps the register's other bits as read just before.
HWX_STATUS RunWrite(DIAX_ADAPTER_NODE& node, const DIAX_REGISTER_SCRIPT_NODE& element,
                    const RunEnd& end) {
  const ScriptMemory& memory = MemoryOf(element.MemoryType);
  UINT32 value = element.Value;
  // Without a mask the register is written directly and not read first, which matters where a read
  // has effects of its own.
  if (element.Mask != DIAX_SCRIPT_NO_MASK) {
    UINT32 current = 0;
    const HWX_STATUS status = ReadElement(node, element, memory, end, &current);
    if (status != HWX_STATUS_SUCCESS) return status;
    // With current 0xABCD, Value 0x0012, mask 0x00FF and width 16, this gives 0xAB12.
    value = _DiaxSetBitsWithMask(current, element.Value, element.Mask, memory.Width);
  }
  const HWX_STATUS status = WriteElement(node, element, memory, end, value);
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Line %d: Wrote %s offset 0x%x = 0x%x\n",
                        element.Line, memory.Name, element.Offset, value);
  return status;
}

// Takes the node and the run end just to fit ElementRunner, so that the table can hold it; a delay
// cannot fail.
HWX_STATUS RunDelay(DIAX_ADAPTER_NODE&, const DIAX_REGISTER_SCRIPT_NODE& element, const RunEnd&) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Line %d: Delay %d microseconds\n", element.Line,
                      element.Value);
  HwxDelayMicroseconds(element.Value);
  return HWX_STATUS_SUCCESS;
}

using ElementRunner = HWX_STATUS (*)(DIAX_ADAPTER_NODE& node,
                                     const DIAX_REGISTER_SCRIPT_NODE& element, const RunEnd& end);
struct Operation {
  UINT32 Code;
  ElementRunner Run;
};
// Maps an element's Operation to its runner. A new operation needs a row here, and one in
// kCommands if scripts are to use it.
constexpr std::array kOperations{
    Operation{DIAX_SCRIPT_READ, RunRead},
    Operation{DIAX_SCRIPT_COMPARE, RunCompare},
    Operation{DIAX_SCRIPT_WRITE, RunWrite},
    Operation{DIAX_SCRIPT_DELAY, RunDelay},
};

HWX_STATUS RunElement(DIAX_ADAPTER_NODE& node, const DIAX_REGISTER_SCRIPT_NODE& element,
                      const RunEnd& end) {
  for (const Operation& operation : kOperations)
    if (operation.Code == element.Operation) return operation.Run(node, element, end);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Line %d: Unknown operation %d\n", element.Line,
                      element.Operation);
  // An unknown operation is traced and passed over, so the elements after it still run.
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// Takes each element off the list before freeing it, since Next cannot be read afterwards. The
// head ends up null, so the function can be called again and the node can take a new script.
HWX_STATUS _DiaxFreeRegisterScriptStructure(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_SUCCESS;
  while (node->RegisterScript != nullptr) {
    DIAX_REGISTER_SCRIPT_NODE* element = node->RegisterScript;
    node->RegisterScript = element->Next;
    _HwxFreeMemory(element, __FILE__, __LINE__);
  }
  return HWX_STATUS_SUCCESS;
}

// Appends at the end, as the list order is the order of execution. The node owns the element until
// _DiaxFreeRegisterScriptStructure releases it. If allocation fails, the list is unchanged.
HWX_STATUS _DiaxAddRegisterScriptNode(DIAX_ADAPTER_NODE* node, UINT32 operation, UINT32 memoryType,
                                      UINT32 offset, UINT32 value, UINT32 mask, UINT32 line) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  auto* element = static_cast<DIAX_REGISTER_SCRIPT_NODE*>(
      _HwxAllocateMemory(sizeof(DIAX_REGISTER_SCRIPT_NODE), __FILE__, __LINE__));
  if (element == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  *element = {operation, memoryType, offset, value, mask, line, nullptr};
  // Pointing at the link instead of the element lets an empty list and a filled one share the same
  // code: for an empty list the link is the node's own head.
  DIAX_REGISTER_SCRIPT_NODE** tail = &node->RegisterScript;
  while (*tail != nullptr) tail = &(*tail)->Next;
  *tail = element;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Adding Line %3d) %d, %d, 0x%x, 0x%x, Mask 0x%x\n",
                      line, operation, memoryType, offset, value, mask);
  return HWX_STATUS_SUCCESS;
}

// Adds to whatever script the node already has; to replace one, free it first. The file is read
// from its current position and stays open for the caller to close.
HWX_STATUS _DiaxParseOpenScriptFile(DIAX_ADAPTER_NODE* node, FILE* file, UINT32* line) {
  if (node == nullptr || file == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  CHAR text[kLineBuffer];
  UINT32 number = 0;
  while (std::fgets(text, sizeof(text), file) != nullptr) {
    // Counts reads, not line ends: a line of 300 characters fills two buffers and moves the
    // numbers of all later lines up by one.
    ++number;
    const HWX_STATUS status = ParseLine(node, text, number);
    if (status == HWX_STATUS_SUCCESS) continue;
    if (line != nullptr) *line = number;
    // Drops the whole list, including elements that were there before this call, so a rejected
    // file does not leave part of a script to run.
    _DiaxFreeRegisterScriptStructure(node);
    return status;
  }
  return HWX_STATUS_SUCCESS;
}

// Runs the elements in order and ends at the first that fails, returning its status. The three
// pointers may be null and are written only on failure, so their contents mean nothing after a
// success. An empty script succeeds.
HWX_STATUS _DiaxTestRegistersFromScriptStructure(DIAX_ADAPTER_NODE* node, UINT32* failedOffset,
                                                 UINT32* failedValue, UINT32* failedLine) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const RunEnd end{failedOffset, failedValue, failedLine};
  for (const DIAX_REGISTER_SCRIPT_NODE* element = node->RegisterScript; element != nullptr;
       element = element->Next) {
    const HWX_STATUS status = RunElement(*node, *element, end);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

UINT32 _DiaxSetBitsWithMask(UINT32 oldValue, UINT32 newValue, UINT32 mask, UINT32 bitCount) {
  // Bits in the mask come from newValue, the others from oldValue, and bits beyond bitCount are
  // cleared.
  return ((newValue & mask) | (oldValue & ~mask)) & LowBits(bitCount);
}

BOOLEAN _DiaxCompareBitsWithMask(UINT32 a, UINT32 b, UINT32 mask, UINT32 bitCount) {
  // The XOR leaves a 1 where the values differ; the mask and the width then remove the bits that
  // do not count. A mask of 0 therefore makes any two values equal.
  const UINT32 differing = (a ^ b) & mask & LowBits(bitCount);
  if (differing == 0) return TRUE;
  // Names the lowest differing bit alone: 0x10 against 0x18 differ by 0x08, which is bit 3. The
  // value is not 0 here, so the bit exists.
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "Bit %d mismatch error",
                      std::countr_zero(differing));
  return FALSE;
}
