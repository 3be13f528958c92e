// Block ciphers and message digests for device models that run a security
// engine: DES and triple DES (three keys, encrypt-decrypt-encrypt) in
// cipher-block chaining, MD5, SHA-1 and HMAC with SHA-1, each computed from
// its public standard.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace hwxsim::crypto {

constexpr size_t kDesBlock = 8;
constexpr size_t kDesKey = 8;
constexpr size_t kTripleDesKey = 24;

// The data in cipher-block chaining from the IV, encrypted or decrypted;
// key is 8 bytes (DES) or 24 (triple DES, the three keys in order). A last
// partial block is left as it is.
std::vector<uint8_t> DesCbc(std::span<const uint8_t> key,
                            std::span<const uint8_t, kDesBlock> iv,
                            std::span<const uint8_t> data, bool encrypt);

std::array<uint8_t, 16> Md5(std::span<const uint8_t> message);
std::array<uint8_t, 20> Sha1(std::span<const uint8_t> message);
std::array<uint8_t, 20> HmacSha1(std::span<const uint8_t> key, std::span<const uint8_t> message);

}  // namespace hwxsim::crypto
