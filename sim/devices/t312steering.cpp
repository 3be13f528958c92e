// The T312's receive steering: which queue a frame the filter accepted goes
// to, and the RSS hash.
#include "t312datapath.h"

namespace hwxsim::t312 {

uint32_t ToeplitzHash(std::span<const uint8_t> key, std::span<const uint8_t> input) {
  uint32_t hash = 0;
  // The 32 key bits from the current input bit on, the next key byte behind.
  uint32_t window = static_cast<uint32_t>(key[0]) << 24 | key[1] << 16 | key[2] << 8 | key[3];
  for (size_t byte = 0; byte < input.size(); ++byte) {
    const uint8_t next = key[byte + 4];
    for (int bit = 7; bit >= 0; --bit) {
      if ((input[byte] >> bit & 1) != 0) hash ^= window;
      window = window << 1 | (next >> bit & 1);
    }
  }
  return hash;
}

}  // namespace hwxsim::t312
