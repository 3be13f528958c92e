// The 10/100 family's IPsec engine known-answer test: records of test data
// (a packet, the start of an IPsec command block, a security record) run
// through the engine with the adapter in PHY loopback, the engine's
// ciphertext decrypted back and its digests checked.
//
// Test data, little-endian u16 numbers: the adapter type (0: the engine is
// switched on first; 1: it is on) and the number of tests, then per test
// the description's length and text (NUL-terminated, at most 82 bytes), the
// test type (DIAX_PELO_IPSEC_*), the packet's length (1 to 128) and bytes,
// for the ciphers the first packet byte encrypted, the command start's
// length (1 to 32) and bytes, and the security record's length (1 to 106)
// and bytes. Every length is checked against the data's own length.
#pragma once

#include <array>

#include "diax/diaxtypes.h"
#include "module1/pelo_type.h"

// Test types.
constexpr UINT16 DIAX_PELO_IPSEC_DES = 0;
constexpr UINT16 DIAX_PELO_IPSEC_TRIPLE_DES = 1;
constexpr UINT16 DIAX_PELO_IPSEC_MD5 = 2;
constexpr UINT16 DIAX_PELO_IPSEC_SHA1 = 3;
constexpr UINT16 DIAX_PELO_IPSEC_HMAC_SHA1 = 4;

// What the engine presence check answers.
constexpr UINT32 DIAX_PELO_IPSEC_NO_ENGINE = 20;
constexpr UINT32 DIAX_PELO_IPSEC_ALL_CIPHERS = 21;
constexpr UINT32 DIAX_PELO_IPSEC_NO_TRIPLE_DES = 22;

constexpr UINT32 DIAX_PELO_IPSEC_DESCRIPTION_BYTES = 82;
constexpr UINT32 DIAX_PELO_IPSEC_PACKET_BYTES = 128;

// One test as parsed.
struct DIAX_PELO_IPSEC_TEST {
  UINT16 TestType;
  UINT16 PacketLength;
  UINT16 EncryptedOffset;
  CHAR Description[DIAX_PELO_IPSEC_DESCRIPTION_BYTES + 1];  // always terminated
  UINT8 Packet[DIAX_PELO_IPSEC_PACKET_BYTES];
};

// The working areas in DMA memory: the command block (header and body), the
// security record and the result area (the packet's bytes, then the digest
// at 128 and the engine's status at 148).
constexpr UINT32 DIAX_PELO_IPCB_BYTES = sizeof(PELO_COMMAND_BLOCK_HEADER) + sizeof(PELO_IPSEC_CB);
static_assert(DIAX_PELO_IPCB_BYTES == 184);
constexpr UINT32 DIAX_PELO_SECURITY_RECORD_BYTES = 108;
constexpr UINT32 DIAX_PELO_IPSEC_RESULT_BYTES = 168;

// The built-in test data: controllers above revision 11 (engine on) and
// revision 9 (engine switched on by the test).
extern const std::array<UINT8, 1021> PirskIPSecData;
extern const std::array<UINT8, 1217> TildaneIPSecData;
// The configure block the test runs with.
extern const std::array<UINT8, 32> Global_TestIpsecConfigData;

// The whole test: the node's statistics cleared and the adapter stopped
// before and after it; data NULL takes the built-in data of the revision.
// 1 for a NULL node.
HWX_STATUS _DiaxPeloTestIpSecurity(DIAX_ADAPTER_NODE* node, const UINT8* data, UINT32 length);
// The test itself: 0, 1 for data that runs past its length or holds a
// length out of range, HWX_STATUS_NOT_IMPLEMENTED when the adapter cannot
// run the data, DIAX_IPSEC_TEST_FAILED at the first check that fails.
HWX_STATUS _DiaxPeloPerformIpSecurityTest(DIAX_ADAPTER_NODE* node, const UINT8* data,
                                          UINT32 length);
// The engine: DIAX_PELO_IPSEC_NO_ENGINE, _ALL_CIPHERS or _NO_TRIPLE_DES.
UINT32 _DiaxPeloIsIpSecTestable(DIAX_ADAPTER_NODE* node);
// The adapter started in PHY loopback with the test's configure block; 0, 1
// without memory for the block.
HWX_STATUS _DiaxPeloConfigureIpSecTest(DIAX_ADAPTER_NODE* node);
// Loopback off, the default configure block and an adapter reset; 0.
HWX_STATUS _DiaxPeloRestoreConfigFromIpSecState(DIAX_ADAPTER_NODE* node);
// Parses the record at *data (of *remaining bytes) into test and the
// working areas and moves both past it: 0, or 1 for a length out of range
// or a record that runs past the data.
HWX_STATUS _DiaxPeloGetAndUpdateTestData(DIAX_PELO_IPSEC_TEST* test, const UINT8** data,
                                         UINT32* remaining, void* commandBlock,
                                         void* securityRecord, UINT64 commandBlockPhysical,
                                         UINT64 securityRecordPhysical, UINT64 resultPhysical,
                                         UINT16 adapterType);
// Appends the prepared command block to the command unit and waits for it
// to complete (1,000 polls 10 us apart): 0, the append's failure, or
// DIAX_IPSEC_TEST_FAILED.
HWX_STATUS _DiaxPeloTransmitIpSec(DIAX_ADAPTER_NODE* node, UINT16 adapterType,
                                  const void* commandBlock);
// Command-block builder: the prebuilt block in data copied over the ring's
// block, keeping its Link; HWX_STATUS_PACKET_TOO_LARGE (nothing copied)
// above 1518 bytes.
HWX_STATUS _DiaxPeloTransmitIpSecFrame(HWX_ADAPTER_HANDLE handle, PELO_COMMAND_BLOCK* block,
                                       const void* data, UINT32 length);
