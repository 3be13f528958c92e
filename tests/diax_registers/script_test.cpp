// Register scripts: the text format and its parser, the runner on the
// simulated card, and the front end's file entries with their refusals.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "registertest.h"

namespace {

using registertest::RegisterNodeTest;

// Stored for a line that names no mask, so that its write or compare covers all 32 bits.
constexpr UINT32 kNoMask = 0xFFFFFFFF;

// One element: operation, memory, offset, value, mask, line.
using Element = std::tuple<UINT32, UINT32, UINT32, UINT32, UINT32, UINT32>;

// Walks the node's list through Next, so comparing the result checks the number and order of the
// elements too. A null script gives an empty vector.
std::vector<Element> Elements(const DIAX_ADAPTER_NODE& node) {
  std::vector<Element> elements;
  for (const DIAX_REGISTER_SCRIPT_NODE* e = node.RegisterScript; e != nullptr; e = e->Next)
    elements.emplace_back(e->Operation, e->MemoryType, e->Offset, e->Value, e->Mask, e->Line);
  return elements;
}

class ScriptTest : public RegisterNodeTest {
 protected:
  std::string File(const std::string& name, const std::string& text) {
    const std::filesystem::path path = directory_.path() / name;
    // Binary mode keeps "\r\n" as written. The unnamed stream is destroyed at the end of this
    // statement, which flushes and closes the file before the parser opens it.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // Parses the text as a file: the status, and the line stored (0 when
  // none).
  HWX_STATUS Parse(const std::string& text, UINT32* line) {
    *line = 0;
    return DiaxParseScriptFile(node_, File("script.txt", text).c_str(), line);
  }
  HWX_STATUS Run(const std::string& text) {
    // Cleared before each run, so that values left by an earlier failure in the same test can't
    // satisfy a later check.
    failedOffset_ = failedValue_ = failedLine_ = 0;
    return DiaxTestRegistersFromScriptFile(node_, File("run.txt", text).c_str(), &failedOffset_,
                                           &failedValue_, &failedLine_);
  }

  platformtest::ScopedWorkingDirectory directory_;
  UINT32 failedOffset_ = 0;
  UINT32 failedValue_ = 0;
  UINT32 failedLine_ = 0;
};

struct ParseCase {
  std::string name;
  std::string text;
  HWX_STATUS status;
  UINT32 line;  // of a syntax error
  std::vector<Element> elements;
};

TEST_F(ScriptTest, TheParserAcceptsTheThreeShapesAndStopsAtTheFirstBadLine) {
  Open();
  const std::string longComment = "#" + std::string(300, 'x') + "\n";
  // Operations are read 1, compare 2, write 3 and delay 4; memories run from csr 1 to msix 7.
  // Offsets and values are hexadecimal even without a prefix ("20" is stored as 0x20), but a delay
  // is decimal ("100" is stored as 100) and becomes 0 when it is no number. A delay carries memory
  // 1 and offset 0. A line that starts with a space is skipped like a comment, so the indented
  // write gives no element, while one that starts with a tab is parsed.
  const std::vector<ParseCase> cases{
      {"empty", "", 0, 0, {}},
      {"comments and blank lines", "# a comment\n\n\r\n   write csr 0 1\n", 0, 0, {}},
      {"delay", "delay 100\n", 0, 0, {{4, 1, 0, 100, kNoMask, 1}}},
      {"delay, not a number", "delay soon\n", 0, 0, {{4, 1, 0, 0, kNoMask, 1}}},
      {"four fields", "write csr 0x10 20\n", 0, 0, {{3, 1, 0x10, 0x20, kNoMask, 1}}},
      {"six fields",
       "# phy\ncompare phy 0x10004 0x1200 mask 0x1F00\n",
       0,
       0,
       {{2, 2, 0x10004, 0x1200, 0x1F00, 2}}},
      {"after a tab", "\tread eeprom 3 0\n", 0, 0, {{1, 4, 3, 0, kNoMask, 1}}},
      {"every memory word",
       "read csr 0 0\nread phy 0 0\nread fifo 0 0\nread eeprom 0 0\nread flash 0 0\n"
       "read pci 0 0\nread msix 0 0\n",
       0,
       0,
       {{1, 1, 0, 0, kNoMask, 1},
        {1, 2, 0, 0, kNoMask, 2},
        {1, 3, 0, 0, kNoMask, 3},
        {1, 4, 0, 0, kNoMask, 4},
        {1, 5, 0, 0, kNoMask, 5},
        {1, 6, 0, 0, kNoMask, 6},
        {1, 7, 0, 0, kNoMask, 7}}},
      {"one-field delay", "write csr 0 1\ndelay\n", DIAX_SCRIPT_SYNTAX_ERROR, 2, {}},
      {"two fields, not delay", "wait 100\n", DIAX_SCRIPT_SYNTAX_ERROR, 1, {}},
      {"three fields", "write csr 0x10\n", DIAX_SCRIPT_SYNTAX_ERROR, 1, {}},
      {"five fields", "write csr 0x10 0x20 mask\n", DIAX_SCRIPT_SYNTAX_ERROR, 1, {}},
      {"a tab alone", "# first\n\t \n", DIAX_SCRIPT_SYNTAX_ERROR, 2, {}},
      {"unknown memory", "write sram 0 0\n", DIAX_SCRIPT_SYNTAX_ERROR, 1, {}},
      {"capital command", "Write csr 0 0\n", DIAX_SCRIPT_SYNTAX_ERROR, 1, {}},
      {"long line read on", longComment + "write csr 0 1\n", DIAX_SCRIPT_SYNTAX_ERROR, 2, {}},
  };
  // All cases share one node, so each parse must also replace the script that the case before it
  // loaded.
  for (const ParseCase& test : cases) {
    SCOPED_TRACE(test.name);
    UINT32 line = 0;
    EXPECT_EQ(Parse(test.text, &line), test.status);
    EXPECT_EQ(line, test.line);
    // A failed parse leaves no half-read script behind.
    EXPECT_EQ(Elements(*node_), test.elements);
  }
}

TEST_F(ScriptTest, SyntaxErrorsAndFailuresAreTracedWithTheirLines) {
  Open();
  HwxEnableDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE);
  UINT32 line = 0;
  // The lone delay after a tab gets the same status but prints nothing, so these six texts give
  // five messages below.
  for (const CHAR* text :
       {"wait 100\n", "\t \n", "\tdelay\n", "write csr 1\n", "Write csr 0 0\n", "write sram 0 0\n"})
    EXPECT_EQ(Parse(text, &line), DIAX_SCRIPT_SYNTAX_ERROR) << text;
  EXPECT_EQ(Run("# the register reads 0\ncompare csr 0x3200 1\n"), DIAX_REGISTER_TEST_FAILED);
  EXPECT_EQ(Run("write msix 4 0\n"), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(DiaxParseScriptFile(node_, "/nowhere/script.txt", &line), DIAX_SCRIPT_SYNTAX_ERROR);
  EXPECT_EQ(Messages(DIAX_DEBUG_MASK_TEST_FAILURE),
            "Unknown command 'wait' at line 1\n"
            "General syntax error at line 1: '\t '\n"
            "General syntax error at line 1: 'write csr 1'\n"
            "Unknown command 'Write' at line 1\n"
            "Unknown memory type 'sram' at line 1\n"
            "Line 2: Compare failed! Read 0x0. Expected 0x1\n"
            "Line 1: MSIX register 0x4 could not be reached: 0xc86a0003\n"
            "Cannot open script file '/nowhere/script.txt'\n");
}

TEST_F(ScriptTest, ThePhyWriteMergesTheMaskedBitsIntoThe16BitRegister) {
  Open(Copper());
  hwxsim::MdioPhy& phy = *model().phy(0);
  // Offset 0x10004 splits into 1 (high half) and 4 (low half). The mask 0x1F00 clears bits 8 to
  // 12, which are already 0 in 0xE0F1, and merging in 0x1200 gives 0xF2F1; the low byte 0xF1 must
  // survive.
  phy.Set(1, 4, 0xE0F1);
  EXPECT_EQ(Run("write phy 0x10004 0x1200 mask 0x1F00\n"), HWX_STATUS_SUCCESS);
  EXPECT_EQ(phy.Get(1, 4), 0xF2F1);
}

TEST_F(ScriptTest, ComparesTakeTheWholeWidenedWordOrTheMaskedBits) {
  hwxsim::T312Config config;
  config.nvm.assign(0x40, 0);
  config.nvm[3] = 0x1234;
  Open(config);
  Poke(0x4298, 0x80000001);
  // The EEPROM compare has no mask, so the 16-bit word must equal the value in all 32 bits once
  // widened. Under the mask 0x80000000 only bit 31 counts, so 0x80000001 matches both 0x80000000
  // and 0xFFFFFFFF.
  EXPECT_EQ(Run("compare eeprom 3 0x1234\n"
                "compare csr 0x4298 0x80000000 mask 0x80000000\n"
                "compare csr 0x4298 0xFFFFFFFF mask 0x80000000\n"),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Run("compare eeprom 3 0x1235\n"), DIAX_REGISTER_TEST_FAILED);
  EXPECT_EQ(failedValue_, 0x1234u);
  EXPECT_EQ(Run("compare csr 0x4298 0 mask 0x80000000\n"), DIAX_REGISTER_TEST_FAILED);
  // The value reported is the whole word read, not the masked 0x80000000 that was compared.
  EXPECT_EQ(failedValue_, 0x80000001u);
}

TEST_F(ScriptTest, AFailedCompareEndsTheRunAtItsLine) {
  Open();
  const UINT64 before = machine_.clock().Now();
  EXPECT_EQ(Run("# lines 8 to 10 must not run\n"
                "write csr 0x3200 0x11\n"
                "delay 100\n"
                "write csr 0x3204 0xFF mask 0x0F\n"
                "read csr 0x3200 0\n"
                "compare csr 0x3204 0x0F\n"
                "compare csr 0x3200 0x12\n"
                "write csr 0x3208 1\n"
                "write csr 0x320C 1\n"
                "delay 5\n"),
            DIAX_REGISTER_TEST_FAILED);
  EXPECT_EQ(failedLine_, 7u);
  EXPECT_EQ(failedOffset_, 0x3200u);
  EXPECT_EQ(failedValue_, 0x11u);
  EXPECT_EQ(Peek(0x3204), 0x0Fu);
  EXPECT_TRUE(Accesses("mmio-write", 0x3208).empty());
  EXPECT_TRUE(Accesses("mmio-write", 0x320C).empty());
  EXPECT_GE(machine_.clock().Now() - before, 100000u);
}

TEST_F(ScriptTest, AnAccessTheLibraryRefusesEndsTheRunWithItsStatus) {
  Open();
  UINT32 words = 0;
  ASSERT_EQ(HwxGetEepromSize(node_->AdapterHandle, &words), HWX_STATUS_SUCCESS);
  CHAR pastEnd[64];
  // Words are numbered from 0, so the word count itself is the first offset past the end.
  std::snprintf(pastEnd, sizeof(pastEnd), "write eeprom 0x%x 0x55\n", words);
  const HWX_STATUS refused =
      Run("write csr 0x3200 1\n" + std::string(pastEnd) + "write csr 0x3204 1\n");
  EXPECT_NE(refused, HWX_STATUS_SUCCESS);
  EXPECT_NE(refused, DIAX_REGISTER_TEST_FAILED);
  EXPECT_EQ(failedLine_, 2u);
  EXPECT_EQ(failedOffset_, words);
  EXPECT_TRUE(Accesses("mmio-write", 0x3204).empty());

  // No access is defined for the MSI-X table.
  EXPECT_EQ(Run("read csr 0x3200 0\nwrite msix 4 0xFEE00000\n"), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(failedLine_, 2u);
  EXPECT_EQ(failedOffset_, 4u);
  // Nor for a memory type built in code.
  _DiaxFreeRegisterScriptStructure(node_);
  // The parser stores only memory types 1 to 7, so type 9 has to be added by hand. The failed line
  // comes back as the 3 given here although the element is the only one in the list: the runner
  // reports the stored line, not a position.
  _DiaxAddRegisterScriptNode(node_, DIAX_SCRIPT_COMPARE, 9, 0x10, 0, kNoMask, 3);
  EXPECT_EQ(DiaxTestRegistersFromScriptStructure(node_, nullptr, nullptr, &failedLine_),
            HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(failedLine_, 3u);
}

TEST_F(ScriptTest, AnUnknownOperationBuiltInCodeIsPassedOver) {
  Open();
  // Operation 9 is none of the parser's four. The runner must skip it without touching 0x3200, go
  // on to the write after it and still answer success, unlike an unknown memory type, which ends
  // the run.
  _DiaxAddRegisterScriptNode(node_, 9, DIAX_SCRIPT_MEMORY_CSR, 0x3200, 1, kNoMask, 1);
  _DiaxAddRegisterScriptNode(node_, DIAX_SCRIPT_WRITE, DIAX_SCRIPT_MEMORY_CSR, 0x3204, 1, kNoMask,
                             2);
  EXPECT_EQ(DiaxTestRegistersFromScriptStructure(node_, nullptr, nullptr, nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_TRUE(Accesses("mmio-write", 0x3200).empty());
  EXPECT_EQ(Accesses("mmio-write", 0x3204), std::vector<UINT32>{1});
}

TEST_F(ScriptTest, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
  Open();
  UINT32 line = 0;
  // Loaded first, so that the loop can show that a refused file leaves the earlier script in
  // place. A syntax error, by contrast, empties it.
  ASSERT_EQ(DiaxParseScriptFile(node_, File("good.txt", "write csr 0x3200 1\n").c_str(), &line),
            HWX_STATUS_SUCCESS);
  const std::vector<Element> loaded = Elements(*node_);
  ASSERT_EQ(loaded.size(), 1u);

  const std::filesystem::path folder = directory_.path();
  // The target parses, so only the link itself can be the reason for the refusal.
  std::filesystem::create_symlink(folder / "good.txt", folder / "link.txt");
  // The fifo has no writer, and a plain blocking open for reading would wait for one forever; the
  // parser has to refuse it without waiting.
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "folder");
  // Its text is nothing but '#', which would pass as comments, so the size of 2 MiB is what gets
  // it refused.
  const std::string big = File("big.txt", std::string(2 * 1024 * 1024, '#'));
  const std::string exact = File("exact.txt", std::string(1024 * 1024, '\n'));
  for (const std::filesystem::path& path : {folder / "link.txt", folder / "fifo", folder / "folder",
                                            std::filesystem::path(big), folder / "absent.txt"}) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(DiaxParseScriptFile(node_, path.c_str(), &line), DIAX_SCRIPT_SYNTAX_ERROR);
    EXPECT_EQ(Elements(*node_), loaded);
  }
  // Exactly 1 MiB is still read. Its blank lines parse to no elements, and that success replaces
  // the loaded script with an empty one.
  EXPECT_EQ(DiaxParseScriptFile(node_, exact.c_str(), &line), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(Elements(*node_).empty());

  EXPECT_EQ(DiaxParseScriptFile(nullptr, exact.c_str(), &line), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxParseScriptFile(node_, nullptr, &line), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxTestRegistersFromScriptFile(node_, nullptr, nullptr, nullptr, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxTestRegistersFromScriptStructure(nullptr, nullptr, nullptr, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(ScriptTest, AScriptThatDoesNotParseIsNotRun) {
  Open();
  EXPECT_EQ(Run("write csr 0x3200 1\nbogus line here\n"), DIAX_SCRIPT_SYNTAX_ERROR);
  EXPECT_EQ(failedLine_, 2u);
  EXPECT_TRUE(Accesses("mmio-write", 0x3200).empty());
  EXPECT_EQ(node_->RegisterScript, nullptr);
}

// The parse failure's line is told only when the file was parsed: a file
// that could not be opened leaves the caller's line as it was.
TEST_F(ScriptTest, TheFailedLineIsToldOnlyForAFileThatWasParsed) {
  struct Case {
    const char* name;
    std::string path;
    UINT32 line;      // the caller's line afterwards
    bool lineTold;    // "Parsing register script file failed line" printed
  };
  Open();
  HwxEnableDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE);
  const Case cases[] = {
      {"missing file", (directory_.path() / "absent.txt").string(), 77, false},
      {"bad second line", File("bad.txt", "delay 1\nbogus line here\n"), 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = DriverLog().size();
    // Neither 0 nor a line of these files, so a line that was left alone can be told from one that
    // was stored.
    UINT32 line = 77;
    EXPECT_EQ(DiaxTestRegistersFromScriptFile(node_, c.path.c_str(), nullptr, nullptr, &line),
              DIAX_SCRIPT_SYNTAX_ERROR);
    EXPECT_EQ(line, c.line);
    // The driver log keeps growing, so only the text added since this case began is searched.
    const std::string printed = DriverLog().substr(before);
    EXPECT_EQ(printed.find("Parsing register script file failed line") != std::string::npos,
              c.lineTold)
        << printed;
  }
}

TEST(ScriptBits, SetAndCompareWithMask) {
  // The mask picks bits 8 to 15, where 0xAB replaces 0x00: 0xFFFF00FF becomes 0xFFFFABFF. A width
  // of 16 then cuts the result to 0xABFF, and a width of 4 cuts 0xFF to 0xF.
  EXPECT_EQ(_DiaxSetBitsWithMask(0xFFFF00FF, 0x1234ABCD, 0x0000FF00, 32), 0xFFFFABFFu);
  EXPECT_EQ(_DiaxSetBitsWithMask(0xFFFF00FF, 0x1234ABCD, 0x0000FF00, 16), 0xABFFu);
  EXPECT_EQ(_DiaxSetBitsWithMask(0, 0xFF, 0xFF, 4), 0xFu);
  // The two values differ in bit 0, which lies outside the mask, so they are equal; in the next
  // check bit 31 itself differs.
  EXPECT_TRUE(_DiaxCompareBitsWithMask(0x80000001, 0x80000000, 0x80000000, 32));
  EXPECT_FALSE(_DiaxCompareBitsWithMask(0x00000001, 0x80000000, 0x80000000, 32));
  // Bits at and above the width do not count.
  EXPECT_TRUE(_DiaxCompareBitsWithMask(0x10000, 0, 0xFFFFFFFF, 16));
}

}  // namespace
