/*
 * Builds the expected side of the tool's tests: console text to compare with a run's output, and
 * NVM contents to compare with a card's words. The image is built in two steps: a card's kept
 * ranges go over the built-in image, then the checksum is recomputed, so tests can also check a
 * card whose update stopped between the two. The comparisons return assertion results, which lets
 * the calling test wrap them in EXPECT_TRUE and report the words at fault.
 */
#include "expected.h"

#include <cstdio>

// Declared outside the namespace so that it names the global array; SentImage copies all 16384
// words.
extern const std::uint16_t built_in_image[16384];

namespace tooltest {
namespace {

const std::string kBranding = "Varek(R) T312 10 Gigabit SFP+ Mezzanine Card";

// The status letter is right-aligned in three columns, so "U" becomes "  U" under the ST heading.
std::string Row(int number, const char* letter) {
  char text[128];
  std::snprintf(text, sizeof(text), "%2d. 1F3A 7312 1D5A 0D12  1 %3s %s\n", number, letter,
                kBranding.c_str());
  return text;
}

}  // namespace

const std::string kBanner =
    "\n"
    "8RW27NK55H6_TARN_4.25 version 1.0.0\n"
    "A tool to perform an NVM update on ON T312EN-Drosk mezz card\n"
    "Copyright (C) 2026 Varek Corporation. All rights reserved.\n\n";

const std::string kPrompt = "Do you want to update to Drosk/Varek 0210/4.25 (y/n)? ";

std::string Table(const std::vector<const char*>& letters) {
  std::string table =
      "\n"
      " #  Ven  Dev  SVen SDev Rev ST Device\n"
      "-------------------------------------\n";
  for (size_t index = 0; index < letters.size(); ++index)
    table += Row(static_cast<int>(index + 1), letters[index]);
  return table +
         "-------------------------------------\n"
         "\n"
         "U = needs updating\n"
         "S = shared NVM; no update needed\n"
         "* = update already performed\n"
         "- = no update possible\n"
         "\n";
}

// matching counts functions while updated counts cards written: two cards with two functions each
// give 4 and 2.
std::string Summary(int matching, int updated) {
  std::string summary = std::to_string(matching) + " matching devices found.\n" +
                        std::to_string(updated) + " devices updated to Drosk/Varek FW 0210/4.25.\n";
  if (updated != 0) summary += "\nYou must restart the computer now.\n";
  return summary;
}

// The sixteen dots stand for one per chunk of 1024 words, 16384 / 1024 = 16, so this text fits
// only devices written to the end.
std::string Written(int count) {
  std::string lines = "WARNING: DO NOT POWER OFF SYSTEM OR INTERRUPT THIS UPDATE.\n";
  for (int device = 1; device <= count; ++device)
    lines += "Updating NVM, device " + std::to_string(device) + " of " + std::to_string(count) +
             "... ................\nDone.\n";
  return lines;
}

// No range includes word 0x3F, so the checksum word in SentImage stays the image's own.
const std::vector<Range> kKeptOfCardA = {
    {0x61, 3}, {0x71, 3}, {0x90, 6},
    {0x30, 6}, {0x38, 4}, {0x100, 32},  // iSCSI: 64 bytes on card A
    {0x98, 6}, {0x80, 9}, {0x51, 3},
};
const std::vector<Range> kKeptOfCardB = {
    {0x61, 3}, {0x71, 3}, {0x90, 6},
    {0x30, 6}, {0x38, 4}, {0x100, 16},  // iSCSI: 32 bytes on card B
    {0x98, 6}, {0x80, 9}, {0x51, 3},
};

// before must reach past the last kept range, word 0x11F for card A.
std::vector<uint16_t> SentImage(const std::vector<uint16_t>& before, std::span<const Range> kept) {
  std::vector<uint16_t> image(built_in_image, built_in_image + 16384);
  for (const Range& range : kept)
    for (uint32_t index = range.first; index < range.first + range.count; ++index)
      image[index] = before[index];
  return image;
}

std::vector<uint16_t> UpdatedCard(const std::vector<uint16_t>& before,
                                  std::span<const Range> kept) {
  std::vector<uint16_t> expected = SentImage(before, kept);
  // Computed only once the kept ranges are in place, since their words enter the sum.
  expected[0x3F] = T312NvmChecksum(expected);
  return expected;
}

::testing::AssertionResult SameWords(const std::vector<uint16_t>& actual,
                                     const std::vector<uint16_t>& expected) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure()
           << actual.size() << " words where " << expected.size() << " were expected";
  constexpr size_t kShown = 8;
  size_t differing = 0;
  std::string shown;
  char text[64];
  for (size_t index = 0; index < actual.size(); ++index) {
    if (actual[index] == expected[index]) continue;
    // Counts every difference but prints the first eight, so the total in the message stays exact.
    if (++differing > kShown) continue;
    std::snprintf(text, sizeof(text), "\n  word 0x%04zX: 0x%04X, expected 0x%04X", index,
                  actual[index], expected[index]);
    shown += text;
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " words differ:" << shown;
}

::testing::AssertionResult WrittenUpToAPage(const std::vector<uint16_t>& actual,
                                            const std::vector<uint16_t>& before,
                                            const std::vector<uint16_t>& sent, uint32_t* reached) {
  constexpr uint32_t kPageWords = 32;
  if (actual.size() != before.size() || sent.size() != before.size())
    return ::testing::AssertionFailure() << "the NVMs differ in size";
  uint32_t page = 0;
  while (page < actual.size() && actual[page] == sent[page]) ++page;
  // Rounds the first mismatch down to its page: 1060 becomes 1056. Words 1056 to 1059 may match
  // only because the old contents equal the image there; the last loop then holds them to before,
  // so a half-written page fails.
  page -= page % kPageWords;
  for (uint32_t index = 0; index < page; ++index)
    if (actual[index] != sent[index])
      return ::testing::AssertionFailure() << "word " << index << " is not the image's";
  for (uint32_t index = page; index < actual.size(); ++index)
    if (actual[index] != before[index])
      return ::testing::AssertionFailure()
             << "the image reached word " << page << ", but word " << index
             << " is neither the image's nor the card's old one";
  *reached = page;
  return ::testing::AssertionSuccess();
}

// Advances by one character, so overlapping matches count: "aa" occurs twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace tooltest
