// What the tool's runs must show: its fixed console texts, the device table,
// and what a card's NVM must hold after an update.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hwxsim/t312.h"

namespace tooltest {

extern const std::string kBanner;
extern const std::string kPrompt;

// The device table with one row per matching function, by status letter.
std::string Table(const std::vector<const char*>& letters);

// The summary after the update (or after a no): the counts and, when a
// device was written, the restart notice.
std::string Summary(int matching, int updated);
// The console lines of writing devices 1 to count, each written in full.
std::string Written(int count);

// A card's own words that the update keeps, as [first, first + count) of the
// card's layout (the same as the image's).
struct Range {
  uint32_t first;
  uint32_t count;
};
extern const std::vector<Range> kKeptOfCardA;
extern const std::vector<Range> kKeptOfCardB;

// The checksum word the card's family computes over nvm: the simulated
// card's own computation.
using hwxsim::T312NvmChecksum;
// The image the tool writes into a card: the built-in image with the card's
// own ranges from before (and the image's checksum word, which the update
// recomputes after the write).
std::vector<uint16_t> SentImage(const std::vector<uint16_t>& before, std::span<const Range> kept);
// What a card must hold after a whole update: the image it was sent, with
// the checksum for the result.
std::vector<uint16_t> UpdatedCard(const std::vector<uint16_t>& before, std::span<const Range> kept);

// Success when the two NVMs are the same word by word; else the words that
// differ (the first few of them).
::testing::AssertionResult SameWords(const std::vector<uint16_t>& actual,
                                     const std::vector<uint16_t>& expected);

// An update cut short: the words before some page of 32 words hold the image
// that was sent, the words from it on what the card held before. Success
// gives that page's first word in *reached.
::testing::AssertionResult WrittenUpToAPage(const std::vector<uint16_t>& actual,
                                            const std::vector<uint16_t>& before,
                                            const std::vector<uint16_t>& sent, uint32_t* reached);

// How often part occurs in text.
size_t Count(const std::string& text, const std::string& part);

}  // namespace tooltest
