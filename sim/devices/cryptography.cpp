/*
 * Computes DES and triple DES in CBC mode, MD5, SHA-1 and HMAC-SHA-1 on byte spans held in memory.
 * For the ciphers, BlockCipher turns the key into one or three schedules of 16 subkeys, and DesCbc
 * runs each 8-byte block through them while chaining the blocks. The two digests share Padded,
 * then fold each 64-byte block into a running state, and HmacSha1 is two nested SHA-1 runs. No
 * state is kept between calls apart from the MD5 sine table, built on first use.
 */
#include "hwxsim/cryptography.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace hwxsim::crypto {
namespace {

// ---------------------------------------------------------------------------
// DES. The tables number bits from 1, the most significant bit of the input
// first.

constexpr std::array<uint8_t, 64> kInitialPermutation = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// The inverse of the initial permutation: that one moves bit 58 to place 1, and entry 58 here is
// 1, which moves it back.
constexpr std::array<uint8_t, 64> kFinalPermutation = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
// Widens 32 bits to 48: each group of four also takes the neighbouring bit on either side,
// wrapping round at bits 32 and 1.
constexpr std::array<uint8_t, 48> kExpansion = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr std::array<uint8_t, 32> kPermutation = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23,
                                                  26, 5, 18, 31, 10, 2,  8,  24, 14, 32, 27,
                                                  3,  9, 19, 13, 30, 6,  22, 11, 4,  25};
// Leaves out bits 8, 16 and so on up to 64, the parity bits, so keys that differ only there give
// the same schedule.
constexpr std::array<uint8_t, 56> kKeyChoice1 = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// Picks 48 of the 56 rotated key bits for a round.
constexpr std::array<uint8_t, 48> kKeyChoice2 = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, so after 16 rounds both halves are back where they began.
constexpr std::array<uint8_t, 16> kKeyShifts = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Each box by row (the outer bits of its six) and column (the inner four).
constexpr std::array<std::array<uint8_t, 64>, 8> kBoxes = {{
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
}};

// Builds the output from its top bit down, one bit per table entry, so the result has N bits.
// Entry 1 of a 64-bit input is reached by a shift of 63. The input must sit in the low inputBits
// bits.
template <size_t N>
uint64_t Permute(uint64_t input, unsigned inputBits, const std::array<uint8_t, N>& table) {
  uint64_t output = 0;
  for (const uint8_t from : table) output = output << 1 | (input >> (inputBits - from) & 1);
  return output;
}

using Schedule = std::array<uint64_t, 16>;

// Reads the first 8 bytes of the key, which the caller must supply, and gives the subkeys in
// encryption order. The rotations add up from round to round.
Schedule KeySchedule(std::span<const uint8_t> key) {
  uint64_t whole = 0;
  for (size_t byte = 0; byte < kDesKey; ++byte) whole = whole << 8 | key[byte];
  const uint64_t chosen = Permute(whole, 64, kKeyChoice1);
  constexpr uint32_t kHalf = 0x0FFFFFFF;
  uint32_t c = static_cast<uint32_t>(chosen >> 28) & kHalf;
  uint32_t d = static_cast<uint32_t>(chosen) & kHalf;
  const auto rotate = [](uint32_t half, unsigned by) {
    // Rotates within 28 bits of a 32-bit word, so the mask drops what moves above them: 0x8000000
    // rotated by 1 becomes 1.
    return (half << by | half >> (28 - by)) & kHalf;
  };
  Schedule schedule{};
  for (size_t round = 0; round < schedule.size(); ++round) {
    c = rotate(c, kKeyShifts[round]);
    d = rotate(d, kKeyShifts[round]);
    schedule[round] = Permute(uint64_t{c} << 28 | d, 56, kKeyChoice2);
  }
  return schedule;
}

// The round function: widen the half, mix in the subkey, replace each six bits with four through
// its box, and permute the 32 bits that result.
uint32_t Feistel(uint32_t half, uint64_t subkey) {
  const uint64_t mixed = Permute(half, 32, kExpansion) ^ subkey;
  uint32_t boxed = 0;
  for (unsigned box = 0; box < kBoxes.size(); ++box) {
    // The first box takes the top six of the 48 bits, with a shift of 42, and the eighth the
    // lowest six.
    const auto six = static_cast<unsigned>(mixed >> (42 - 6 * box) & 0x3F);
    // For six = 100101 in binary, the outer bits give row 3 and the inner four column 2, which
    // holds 8 in the first box.
    const unsigned row = (six >> 4 & 2) | (six & 1);
    const unsigned column = six >> 1 & 0xF;
    boxed = boxed << 4 | kBoxes[box][row * 16 + column];
  }
  return static_cast<uint32_t>(Permute(boxed, 32, kPermutation));
}

// One routine serves both directions, since running the rounds with the subkeys in reverse order
// undoes them.
uint64_t DesBlock(uint64_t block, const Schedule& schedule, bool encrypt) {
  const uint64_t permuted = Permute(block, 64, kInitialPermutation);
  auto left = static_cast<uint32_t>(permuted >> 32);
  auto right = static_cast<uint32_t>(permuted);
  for (size_t round = 0; round < schedule.size(); ++round) {
    const uint64_t subkey = schedule[encrypt ? round : schedule.size() - 1 - round];
    const uint32_t next = left ^ Feistel(right, subkey);
    left = right;
    right = next;
  }
  // The halves are joined swapped, right one first; without this the reversed subkeys would not
  // undo the encryption.
  return Permute(uint64_t{right} << 32 | left, 64, kFinalPermutation);
}

// DES, or triple DES as encrypt-decrypt-encrypt (decrypt-encrypt-decrypt
// backwards) under three keys.
class BlockCipher {
 public:
  // An 8-byte key makes one schedule and a 24-byte key three. Other lengths throw, before a
  // schedule is made.
  explicit BlockCipher(std::span<const uint8_t> key) {
    if (key.size() != kDesKey && key.size() != kTripleDesKey)
      throw std::invalid_argument("a DES key is 8 bytes, a triple-DES key 24");
    for (size_t at = 0; at < key.size(); at += kDesKey)
      schedules_.push_back(KeySchedule(key.subspan(at, kDesKey)));
  }
  uint64_t Encrypt(uint64_t block) const {
    // Even-numbered keys encrypt and odd ones decrypt, so a single key is plain DES, and three
    // equal keys give the same result as one.
    for (size_t key = 0; key < schedules_.size(); ++key)
      block = DesBlock(block, schedules_[key], key % 2 == 0);
    return block;
  }
  uint64_t Decrypt(uint64_t block) const {
    // Goes through the keys from last to first with each direction turned round. The test comes
    // before the decrement, so the unsigned index stops after key 0.
    for (size_t key = schedules_.size(); key-- > 0;)
      block = DesBlock(block, schedules_[key], key % 2 != 0);
    return block;
  }

 private:
  std::vector<Schedule> schedules_;
};

// Reads 8 bytes without checking the span, so the caller must have that many left.
uint64_t BigEndian64(std::span<const uint8_t> bytes) {
  uint64_t value = 0;
  for (size_t byte = 0; byte < 8; ++byte) value = value << 8 | bytes[byte];
  return value;
}
void PutBigEndian64(uint64_t value, std::span<uint8_t> bytes) {
  // Fills from the last byte back, taking the low byte of the value each time.
  for (size_t byte = 8; byte-- > 0; value >>= 8) bytes[byte] = static_cast<uint8_t>(value);
}

// ---------------------------------------------------------------------------
// Digests: the message padded to whole 64-byte blocks with a one bit, zeros
// and its length in bits (big-endian for SHA-1, little-endian for MD5).

constexpr size_t kDigestBlock = 64;

// A 3-byte message gets 0x80, 52 zeros and the 8-byte length, 64 bytes in all. A 56-byte one has
// no room left for the length and grows to 128. An empty message still gives one block.
std::vector<uint8_t> Padded(std::span<const uint8_t> message, bool bigEndian) {
  std::vector<uint8_t> padded(message.begin(), message.end());
  padded.push_back(0x80);
  while (padded.size() % kDigestBlock != kDigestBlock - 8) padded.push_back(0);
  // Counts the message alone, without the padding.
  const uint64_t bits = uint64_t{message.size()} * 8;
  for (unsigned byte = 0; byte < 8; ++byte)
    padded.push_back(static_cast<uint8_t>(bits >> (bigEndian ? 56 - 8 * byte : 8 * byte)));
  return padded;
}

// Four shifts for each group of 16 steps, used in turn within the group.
constexpr std::array<unsigned, 16> kMd5Shifts = {7, 12, 17, 22, 5, 9,  14, 20,
                                                 4, 11, 16, 23, 6, 10, 15, 21};

// The sine table: the integer part of 2^32 |sin(i + 1)|.
std::array<uint32_t, 64> Md5Sines() {
  std::array<uint32_t, 64> sines{};
  // The argument is in radians, and as the sine of a whole number above 0 stays below 1 in size,
  // the product fits in 32 bits.
  for (size_t i = 0; i < sines.size(); ++i)
    sines[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(static_cast<double>(i + 1))) *
                                                4294967296.0));
  return sines;
}

}  // namespace

// Returns as many bytes as it is given. A key of the wrong length throws from BlockCipher.
std::vector<uint8_t> DesCbc(std::span<const uint8_t> key, std::span<const uint8_t, kDesBlock> iv,
                            std::span<const uint8_t> data, bool encrypt) {
  const BlockCipher cipher(key);
  // Starts as a copy of the data, so bytes after the last whole block come back unchanged: of 20
  // bytes, 16 are ciphered and 4 copied.
  std::vector<uint8_t> output(data.begin(), data.end());
  uint64_t chain = BigEndian64(iv);
  for (size_t at = 0; at + kDesBlock <= data.size(); at += kDesBlock) {
    const uint64_t in = BigEndian64(data.subspan(at));
    // Encryption mixes the chain in before the cipher, and decryption takes it out afterwards.
    const uint64_t out = encrypt ? cipher.Encrypt(in ^ chain) : cipher.Decrypt(in) ^ chain;
    // The chain is the ciphertext block in both directions: the output when encrypting, the input
    // when decrypting.
    chain = encrypt ? out : in;
    PutBigEndian64(out, std::span(output).subspan(at, kDesBlock));
  }
  return output;
}

std::array<uint8_t, 16> Md5(std::span<const uint8_t> message) {
  // Worked out on the first call and shared by later ones.
  static const std::array<uint32_t, 64> kSines = Md5Sines();
  std::array<uint32_t, 4> state = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  const std::vector<uint8_t> padded = Padded(message, false);
  for (size_t block = 0; block < padded.size(); block += kDigestBlock) {
    // Words are little-endian, so the bytes are shifted in from the fourth back to the first.
    std::array<uint32_t, 16> words{};
    for (size_t word = 0; word < words.size(); ++word)
      for (unsigned byte = 4; byte-- > 0;)
        words[word] = words[word] << 8 | padded[block + 4 * word + byte];
    auto [a, b, c, d] = state;
    for (unsigned step = 0; step < 64; ++step) {
      uint32_t mixed = 0;
      unsigned word = 0;
      // Each group of 16 steps has its own mixing function and its own order of the 16 words; step
      // 21 uses word (5 * 21 + 1) % 16 = 10.
      switch (step / 16) {
        case 0:
          mixed = (b & c) | (~b & d);
          word = step;
          break;
        case 1:
          mixed = (d & b) | (~d & c);
          word = (5 * step + 1) % 16;
          break;
        case 2:
          mixed = b ^ c ^ d;
          word = (3 * step + 5) % 16;
          break;
        default:
          mixed = c ^ (b | ~d);
          word = 7 * step % 16;
          break;
      }
      // Needs the old a, so it comes before the variables move along.
      mixed += a + kSines[step] + words[word];
      a = d;
      d = c;
      c = b;
      // By now c holds the old b, to which the rotated sum is added. Step 21 takes entry 5 of the
      // shifts, which is 9.
      b += std::rotl(mixed, static_cast<int>(kMd5Shifts[step / 16 * 4 + step % 4]));
    }
    // Adding to the state from before the block chains the blocks together, so they must be taken
    // in order.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
  }
  std::array<uint8_t, 16> digest{};
  // Each state word goes out lowest byte first, the reverse of SHA-1.
  for (size_t byte = 0; byte < digest.size(); ++byte)
    digest[byte] = static_cast<uint8_t>(state[byte / 4] >> (8 * (byte % 4)));
  return digest;
}

// Follows the same plan as Md5, with five state words, 80 steps and big-endian words and length.
std::array<uint8_t, 20> Sha1(std::span<const uint8_t> message) {
  std::array<uint32_t, 5> state = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  const std::vector<uint8_t> padded = Padded(message, true);
  for (size_t block = 0; block < padded.size(); block += kDigestBlock) {
    std::array<uint32_t, 80> words{};
    for (size_t word = 0; word < 16; ++word)
      for (unsigned byte = 0; byte < 4; ++byte)
        words[word] = words[word] << 8 | padded[block + 4 * word + byte];
    // Each later word depends on ones up to 16 places back, so the list is filled in ascending
    // order.
    for (size_t word = 16; word < words.size(); ++word)
      words[word] =
          std::rotl(words[word - 3] ^ words[word - 8] ^ words[word - 14] ^ words[word - 16], 1);
    auto [a, b, c, d, e] = state;
    for (unsigned step = 0; step < 80; ++step) {
      uint32_t mixed = 0;
      uint32_t constant = 0;
      // The mixing function and the constant change every 20 steps; the second and fourth groups
      // share the function and differ in the constant.
      switch (step / 20) {
        case 0:
          mixed = (b & c) | (~b & d);
          constant = 0x5A827999;
          break;
        case 1:
          mixed = b ^ c ^ d;
          constant = 0x6ED9EBA1;
          break;
        case 2:
          mixed = (b & c) | (b & d) | (c & d);
          constant = 0x8F1BBCDC;
          break;
        default:
          mixed = b ^ c ^ d;
          constant = 0xCA62C1D6;
          break;
      }
      // Worked out from all five old values before any of them is moved along.
      const uint32_t next = std::rotl(a, 5) + mixed + e + constant + words[step];
      e = d;
      d = c;
      c = std::rotl(b, 30);
      b = a;
      a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
  std::array<uint8_t, 20> digest{};
  // Highest byte first: byte 0 is the top of the first word, with a shift of 24.
  for (size_t byte = 0; byte < digest.size(); ++byte)
    digest[byte] = static_cast<uint8_t>(state[byte / 4] >> (24 - 8 * (byte % 4)));
  return digest;
}

std::array<uint8_t, 20> HmacSha1(std::span<const uint8_t> key, std::span<const uint8_t> message) {
  // Starts as zeros, which pad a key shorter than 64 bytes.
  std::array<uint8_t, kDigestBlock> block{};
  // A key over 64 bytes is replaced by its 20-byte digest; one of exactly 64 is used as it is.
  if (key.size() > block.size()) {
    const std::array<uint8_t, 20> hashed = Sha1(key);
    std::copy(hashed.begin(), hashed.end(), block.begin());
  } else {
    std::copy(key.begin(), key.end(), block.begin());
  }
  // Hashes the key block, with each byte XORed with pad, followed by the text.
  const auto keyed = [&block](uint8_t pad, std::span<const uint8_t> text) {
    std::vector<uint8_t> input;
    for (const uint8_t byte : block) input.push_back(byte ^ pad);
    input.insert(input.end(), text.begin(), text.end());
    return Sha1(input);
  };
  // The inner digest becomes the text of the outer run, so the order of the two pads matters.
  const std::array<uint8_t, 20> inner = keyed(0x36, message);
  return keyed(0x5C, inner);
}

}  // namespace hwxsim::crypto
