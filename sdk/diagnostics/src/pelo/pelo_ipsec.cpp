// The 10/100 family's IPsec engine known-answer test (see pelo_ipsec.h).
#include "pelo/pelo_ipsec.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "module1/pelo_binding.h"
#include "module1/pelo_i.h"
#include "module1/pelo_phy.h"
#include "module1/pelo_regs.h"
#include "module1/pelo_scb.h"
#include "module1/pelo_txrx.h"

namespace {

// Drives the controller's IPsec engine with recorded test data and checks what it writes back.
// _DiaxPeloTestIpSecurity stops the adapter around the run; _DiaxPeloPerformIpSecurityTest picks
// the data, reads its adapter type and test count, configures a PHY loopback, runs the tests and
// restores the adapter. For each test a parser turns the next record into a command block and a
// security record in DMA memory, and IpsecRun queues the block and examines the result area. The
// DMA areas are shared by the tests, and the data pointer moves on record by record, so order
// matters.
constexpr UINT32 kMaskEntry = HWX_DEBUG_MASK_ENTRY;
constexpr UINT32 kMaskProgress = DIAX_DEBUG_MASK_TEST;
constexpr UINT32 kMaskFailure = DIAX_DEBUG_MASK_TEST_FAILURE;
constexpr UINT32 kMaskFrame = HWX_DEBUG_MASK_DESCRIPTOR;

// The revisions the built-in data are for.
constexpr UINT8 kEngineOnAbove = 11;
// Besides selecting its own built-in data, this is the only revision on which data of adapter type
// 0 is accepted.
constexpr UINT8 kEngineSwitchedRevision = 9;
// Data of this type makes the test enable the engine by a separate call and fill in the buffer
// descriptor fields of the command block.
constexpr UINT16 kAdapterTypeSwitchOn = 0;

// General status: the engine and its ciphers.
constexpr UINT8 kEnginePresent = 0x08;
constexpr UINT8 kCipherField = 0x30;

// The test's configure changes: full duplex forced (byte 19 bit 6), and in
// byte 10 loopback 3, preamble code 2 and no source-address insertion over
// the low three bits.
constexpr UINT32 kFullDuplexByte = 19;
constexpr UINT8 kFullDuplexForce = 0x40;
constexpr UINT32 kLoopbackByte = 10;
constexpr UINT8 kLoopbackKept = 0x07;
constexpr UINT8 kLoopbackBits = 0xE8;
constexpr UINT32 kConfigureSettleMilliseconds = 100;

// The parts of a record and their limits.
constexpr UINT16 kLongestCommandStart = 32;
// The counted bytes are copied into a RecordImage without a further check, so this limit must not
// exceed DIAX_PELO_SECURITY_RECORD_BYTES.
constexpr UINT16 kLongestSecurityRecord = 106;
constexpr size_t kRecordResultAddress = 8;
constexpr size_t kRecordDigestAddress = 12;
// Counted from the start of the result area. The five SHA-1 words take bytes 128 to 147, which
// puts the status byte, 148, directly behind them.
constexpr UINT32 kDigestOffset = 128;
constexpr UINT16 kEncryptBit = 0x0400;

// The result area: the digest's words and the engine's status.
constexpr size_t kEngineStatusByte = 148;
constexpr UINT8 kEngineDone = 9;
constexpr UINT32 kMd5Words = 4;
constexpr UINT32 kSha1Words = 5;
// The decrypted packet is compared without its last two bytes.
constexpr UINT16 kDecryptUncompared = 2;

// The hand-over.
constexpr UINT32 kLongestBlock = 1518;
// With 10 microseconds between looks, the engine gets about 10 milliseconds to complete a block.
constexpr UINT32 kCompletionPolls = 1000;
constexpr UINT32 kCompletionPollMicroseconds = 10;

// Offsets from the start of the whole block, header included; added to its physical address they
// give the controller the place of the buffer and of the descriptor.
constexpr size_t kBufferInBlock = sizeof(PELO_COMMAND_BLOCK_HEADER) + offsetof(PELO_IPSEC_CB, Buffer);
constexpr size_t kTbdsInBlock = sizeof(PELO_COMMAND_BLOCK_HEADER) + offsetof(PELO_IPSEC_CB, Tbds);

HWX_STATUS Failed() { return _DiaxMakeCode(DIAX_IPSEC_TEST_FAILED); }

// The working area of the command block as the host builds it: header and
// IPsec body.
struct IpcbImage {
  PELO_COMMAND_BLOCK_HEADER Header;
  PELO_IPSEC_CB Ipcb;
};
// The image is copied to and from the DMA area as a whole, so padding or a changed field that
// altered its size would shift what the controller reads.
static_assert(sizeof(IpcbImage) == DIAX_PELO_IPCB_BYTES);

using RecordImage = std::array<UINT8, DIAX_PELO_SECURITY_RECORD_BYTES>;
using ResultImage = std::array<UINT8, DIAX_PELO_IPSEC_RESULT_BYTES>;

// Assembles the word byte by byte, so neither host byte order nor alignment matters: 78 56 34 12
// gives 0x12345678. The top byte is made unsigned before its shift, as it could otherwise reach
// the sign bit of an int.
UINT32 Le32(const UINT8* bytes) {
  return static_cast<UINT32>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) |
         static_cast<UINT32>(bytes[3]) << 24;
}
void PutLe32(UINT8* bytes, UINT32 value) {
  for (UINT32 byte = 0; byte < 4; ++byte) bytes[byte] = static_cast<UINT8>(value >> (8 * byte));
}

// The test data, read in order; every read is checked against what is
// left.
class DataReader {
 public:
  DataReader(const UINT8* data, UINT32 remaining) : data_(data), remaining_(remaining) {}

  // Reads two bytes, low byte first: 34 12 gives 0x1234. With fewer than two left it fails and
  // neither the value nor the position changes.
  bool Number(UINT16* value) {
    const UINT8* bytes = Take(2);
    if (bytes == nullptr) return false;
    *value = static_cast<UINT16>(bytes[0] | bytes[1] << 8);
    return true;
  }
  // A length, echoed, within 1..longest, and the bytes it counts.
  const UINT8* Counted(UINT16 longest, UINT16* length) {
    if (!Number(length)) return nullptr;
    HwxMaskedDebugPrint(kMaskProgress, "ReadSize = %d\n", *length);
    // Zero is refused as well as too long a count. The length itself has been consumed by then, so
    // a caller has to give up on the record.
    if (*length < 1 || *length > longest) return nullptr;
    return Take(*length);
  }
  const UINT8* Take(UINT32 bytes) {
    // The request is compared with what is left before the pointer moves, so a refused read leaves
    // the position unchanged. A request for zero bytes succeeds and returns the current position.
    if (bytes > remaining_) return nullptr;
    const UINT8* taken = data_;
    data_ += bytes;
    remaining_ -= bytes;
    return taken;
  }
  const UINT8* data() const { return data_; }
  UINT32 remaining() const { return remaining_; }

 private:
  const UINT8* data_;
  UINT32 remaining_;
};

// The three DMA areas of a run, freed on every path.
struct FreeNonPaged {
  // unique_ptr does not call its deleter for a null pointer, so a failed allocation needs no
  // special case.
  void operator()(void* area) const { _HwxFreeMemoryNonPaged(area, __FILE__, __LINE__); }
};
struct DmaArea {
  std::unique_ptr<void, FreeNonPaged> virtualAddress;
  UINT64 physical = 0;
};
// On failure the returned area holds a null pointer, which the caller must check before using
// either address.
DmaArea AllocateArea(UINT32 bytes) {
  constexpr UINT32 kAlignment = 4096;
  DmaArea area;
  area.virtualAddress.reset(
      _HwxAllocateMemoryNonPaged(bytes, kAlignment, &area.physical, __FILE__, __LINE__));
  if (area.virtualAddress) HwxKMemset(area.virtualAddress.get(), 0, bytes);
  return area;
}

template <typename Image>
Image ReadArea(const DmaArea& area) {
  // Works on a copy in ordinary memory. The image must be plain data and no larger than the area,
  // since its own size sets the number of bytes copied.
  Image image{};
  HwxKtoUMemcpy(&image, area.virtualAddress.get(), sizeof(image));
  return image;
}
template <typename Image>
void WriteArea(const DmaArea& area, const Image& image) {
  HwxUtoKMemcpy(area.virtualAddress.get(), &image, sizeof(image));
}

// This also decides the record's layout: cipher records carry an encrypted offset after the
// packet, and the others do not.
bool IsCipher(UINT16 type) {
  return type == DIAX_PELO_IPSEC_DES || type == DIAX_PELO_IPSEC_TRIPLE_DES;
}

// One test's engine pass(es) once its record is in the working areas.
class IpsecRun {
 public:
  IpsecRun(DIAX_ADAPTER_NODE* node, UINT16 adapterType, const DmaArea& block,
           const DmaArea& record, const DmaArea& result)
      : node_(node), adapterType_(adapterType), block_(block), record_(record), result_(result) {}

  // The block and the record must already be in their areas. The first pass uses the record as the
  // data gave it; a cipher test then makes a second pass to decrypt.
  HWX_STATUS Check(const DIAX_PELO_IPSEC_TEST& test) {
    const HWX_STATUS sent = Send();
    if (sent != HWX_STATUS_SUCCESS) return sent;
    return IsCipher(test.TestType) ? CheckCipher(test) : CheckDigest(test);
  }

 private:
  HWX_STATUS Send() {
    const HWX_STATUS status =
        _DiaxPeloTransmitIpSec(node_, adapterType_, block_.virtualAddress.get());
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(kMaskFailure, "Failed to send IPCB block.\n");
    return status;
  }

  // The ciphertext must differ from the packet after the encrypted offset;
  // decrypted again it must give the packet back.
  HWX_STATUS CheckCipher(const DIAX_PELO_IPSEC_TEST& test) {
    const UINT16 length = test.PacketLength;
    // The offset is limited to the packet's length to keep the range valid. If nothing lies behind
    // it, the empty ranges compare equal and the test fails.
    const UINT16 offset = std::min(test.EncryptedOffset, length);
    ResultImage result = ReadArea<ResultImage>(result_);
    // One differing byte is enough. For a packet of 64 bytes and an offset of 14, bytes 14 to 63
    // are compared.
    if (std::equal(test.Packet + offset, test.Packet + length, result.begin() + offset)) {
      HwxMaskedDebugPrint(kMaskFailure, "Encryption probably didn't work.");
      return Failed();
    }
    IpcbImage block = ReadArea<IpcbImage>(block_);
    // The header travels to the ring block with the rest, and the poll there waits for the
    // complete bit in this field, so the second pass starts with it clear.
    block.Header.Status = 0;
    // The engine's output becomes the next input. The whole buffer is copied, including the bytes
    // before the encrypted offset.
    std::copy_n(result.begin(), sizeof(block.Ipcb.Buffer), block.Ipcb.Buffer);
    WriteArea(block_, block);
    RecordImage record = ReadArea<RecordImage>(record_);
    // The encrypt bit belongs to a 16-bit little-endian word at the start of the record, so 0x0400
    // is bit 0x04 of byte 1. A byte of 0x05 becomes 0x01, and the rest of the record stays the
    // same for decryption.
    record[1] = static_cast<UINT8>(record[1] & ~(kEncryptBit >> 8));
    WriteArea(record_, record);
    HwxMaskedDebugPrint(kMaskProgress, "Calling _DiaxPeloTransmitIpSec to decrypt\n");
    const HWX_STATUS sent = Send();
    if (sent != HWX_STATUS_SUCCESS) return sent;
    result = ReadArea<ResultImage>(result_);
    // A 64-byte packet is compared over 62 bytes. The test keeps a length of 2 or less from
    // wrapping below zero.
    const UINT16 compared = length > kDecryptUncompared ? length - kDecryptUncompared : 0;
    // Starts at byte 0, so the part before the encrypted offset must also have come through
    // unchanged.
    if (!std::equal(test.Packet, test.Packet + compared, result.begin())) {
      HwxMaskedDebugPrint(kMaskFailure, "Decryption probably didn't work.");
      return Failed();
    }
    return HWX_STATUS_SUCCESS;
  }

  // Status 9 and a digest with no zero word.
  HWX_STATUS CheckDigest(const DIAX_PELO_IPSEC_TEST& test) {
    const ResultImage result = ReadArea<ResultImage>(result_);
    // The status is looked at first; the digest words count only once the engine reports that it
    // is done.
    if (result[kEngineStatusByte] != kEngineDone) {
      HwxMaskedDebugPrint(kMaskFailure, "Authentication probably didn't work.");
      return Failed();
    }
    // A type other than MD5 is checked over five words, bytes 128 to 147, instead of four.
    const UINT32 words = test.TestType == DIAX_PELO_IPSEC_MD5 ? kMd5Words : kSha1Words;
    for (UINT32 word = 0; word < words; ++word) {
      if (Le32(result.data() + kDigestOffset + 4 * word) == 0) {
        HwxMaskedDebugPrint(kMaskFailure, "Signature failed.");
        return Failed();
      }
    }
    return HWX_STATUS_SUCCESS;
  }

  DIAX_ADAPTER_NODE* node_;
  UINT16 adapterType_;
  // These are references, so the areas must outlive the run; RunTests declares them before it for
  // that reason.
  const DmaArea& block_;
  const DmaArea& record_;
  const DmaArea& result_;
};

// The built-in data for the controller's revision, or none.
const UINT8* BuiltInData(UINT8 revision, UINT32* length) {
  // Revisions from 12 up use one set and revision 9 the other. Revision 10, for example, has none:
  // the length is left alone and the caller must bring its own data.
  if (revision > kEngineOnAbove) {
    *length = static_cast<UINT32>(PirskIPSecData.size());
    return PirskIPSecData.data();
  }
  if (revision == kEngineSwitchedRevision) {
    *length = static_cast<UINT32>(TildaneIPSecData.size());
    return TildaneIPSecData.data();
  }
  return nullptr;
}

// Every test of the data once the adapter is configured: 0 or the first
// failure.
HWX_STATUS RunTests(DIAX_ADAPTER_NODE* node, const UINT8* data, UINT32 remaining,
                    UINT16 adapterType, UINT16 tests, UINT32 presence) {
  // The areas are allocated once and reused by each test. Their destructors free them on each
  // return below, including the early ones.
  const DmaArea block = AllocateArea(DIAX_PELO_IPCB_BYTES);
  if (!block.virtualAddress) {
    HwxMaskedDebugPrint(kMaskFailure, "IPCB resource allocation failed.\n");
    return Failed();
  }
  const DmaArea record = AllocateArea(DIAX_PELO_SECURITY_RECORD_BYTES);
  const DmaArea result = AllocateArea(DIAX_PELO_IPSEC_RESULT_BYTES);
  if (!record.virtualAddress || !result.virtualAddress) {
    HwxMaskedDebugPrint(kMaskFailure, "Security Record resource allocation failed.\n");
    return Failed();
  }
  IpsecRun run(node, adapterType, block, record, result);
  for (UINT16 index = 0; index < tests; ++index) {
    HwxMaskedDebugPrint(kMaskProgress, "Test # %d\n", index + 1);
    DIAX_PELO_IPSEC_TEST test{};
    // Also moves data and remaining past the record. The records carry no overall length, so after
    // a bad one the next cannot be found and the run ends.
    if (_DiaxPeloGetAndUpdateTestData(&test, &data, &remaining, block.virtualAddress.get(),
                                      record.virtualAddress.get(), block.physical,
                                      record.physical, result.physical,
                                      adapterType) != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kMaskFailure, "Invalid data doesn't allow runnung IPSec test.\n");
      return HWX_STATUS_INVALID_PARAMETER;
    }
    // The skip comes after parsing, because only parsing moves the data on to the next record.
    if (test.TestType == DIAX_PELO_IPSEC_TRIPLE_DES && presence == DIAX_PELO_IPSEC_NO_TRIPLE_DES)
      continue;
    HwxMaskedDebugPrint(kMaskProgress, "_DiaxPeloPerformIpSecurityTest: %s\n", test.Description);
    const HWX_STATUS status = run.Check(test);
    if (status != HWX_STATUS_SUCCESS) return status;
    HwxMaskedDebugPrint(kMaskProgress, "Test PASSED.\n");
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// These bytes replace the first 32 of the adapter's configure map; bytes beyond them keep the
// values read from the adapter.
const std::array<UINT8, 32> Global_TestIpsecConfigData = {
    0x16, 0x44, 0x00, 0x00, 0x00, 0x00, 0xA2, 0x02, 0x01, 0x00, 0x2E, 0x00, 0x60, 0x00, 0xF2, 0xC8,
    0x00, 0x20, 0xF2, 0x80, 0x3F, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

UINT32 _DiaxPeloIsIpSecTestable(DIAX_ADAPTER_NODE* node) {
  const UINT8 status = _HwxPeloRead8(node->AdapterHandle, PELO_GENERAL_STATUS);
  HwxMaskedDebugPrint(kMaskProgress, "_DiaxPeloIsIpSecTestable reading from CSR %08x value: %02x\n",
                      PELO_GENERAL_STATUS, status);
  // Without the engine bit the cipher bits are not considered.
  if ((status & kEnginePresent) == 0) return DIAX_PELO_IPSEC_NO_ENGINE;
  // Both cipher bits must be set: 0x38 gives all ciphers, while 0x18 or 0x28 gives the answer that
  // makes RunTests skip triple DES.
  return (status & kCipherField) == kCipherField ? DIAX_PELO_IPSEC_ALL_CIPHERS
                                                 : DIAX_PELO_IPSEC_NO_TRIPLE_DES;
}

HWX_STATUS _DiaxPeloConfigureIpSecTest(DIAX_ADAPTER_NODE* node) {
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxStartAdapter(handle);
  UINT32 size = 0;
  // The first call passes no buffer and only asks for the map's size. The buffer is then made at
  // least 32 bytes long, so the test's bytes fit even if the map is shorter.
  HwxGetConfigurationByteMap(handle, nullptr, &size);
  const DiaxLibraryPtr<UINT8> configure =
      _DiaxAllocateBuffer(std::max<UINT32>(size, Global_TestIpsecConfigData.size()));
  if (!configure) {
    HwxMaskedDebugPrint(kMaskFailure, "_DiaxPeloConfigureIpSecTest: Failed to allocate memory\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  UINT8* bytes = configure.get();
  HwxGetConfigurationByteMap(handle, bytes, &size);
  std::copy(Global_TestIpsecConfigData.begin(), Global_TestIpsecConfigData.end(), bytes);
  HwxMaskedDebugPrint(kMaskProgress, "_DiaxPeloConfigureIpSecTest: Setting PHY LB Mode\n");
  // Starts from the adapter's own settings so that only the loopback mode changes.
  HWX_LINK_SETTINGS settings{};
  _HwxPeloGetLinkSettings(handle, &settings);
  settings.LoopbackMode = HWX_LOOPBACK_MODE_PHY;
  _HwxPeloSetLoopbackMode(handle, &settings);
  // The two byte changes must follow the copy above, which would otherwise overwrite them.
  bytes[kFullDuplexByte] |= kFullDuplexForce;
  // Keeps the low three bits and sets the others outright: 0x2E gives 0x06, then 0xEE.
  bytes[kLoopbackByte] = static_cast<UINT8>((bytes[kLoopbackByte] & kLoopbackKept) | kLoopbackBits);
  HwxSetConfigurationByteMap(handle, bytes, &size);
  HwxDelayMilliseconds(kConfigureSettleMilliseconds);
  return HWX_STATUS_SUCCESS;
}

// Takes the loopback off, puts the default configuration back and then resets the adapter. It also
// runs when the data are refused before the adapter was configured, and it reports success without
// looking at the reset's result.
HWX_STATUS _DiaxPeloRestoreConfigFromIpSecState(DIAX_ADAPTER_NODE* node) {
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(kMaskProgress,
                      "_DiaxPeloRestoreConfigFromIpSecState: Returning from PHY LB Mode\n");
  HWX_LINK_SETTINGS settings{};
  _HwxPeloGetLinkSettings(handle, &settings);
  settings.LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  _HwxPeloSetLoopbackMode(handle, &settings);
  _HwxPeloSetConfigDefaults(handle);
  HwxResetAdapter(handle);
  return HWX_STATUS_SUCCESS;
}

// Parses one record: description, type, packet, encrypted offset for ciphers, command block start
// and security record. Both images are built locally, so on failure the DMA areas and the caller's
// position are untouched, although test may be partly filled.
HWX_STATUS _DiaxPeloGetAndUpdateTestData(DIAX_PELO_IPSEC_TEST* test, const UINT8** data,
                                         UINT32* remaining, void* commandBlock,
                                         void* securityRecord, UINT64 commandBlockPhysical,
                                         UINT64 securityRecordPhysical, UINT64 resultPhysical,
                                         UINT16 adapterType) {
  DataReader reader(*data, *remaining);
  UINT16 length = 0;
  if (!reader.Number(&length)) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(kMaskProgress, "Description Length = %d\n", length);
  // Taken directly and not through Counted, because an empty description is allowed here.
  const UINT8* description = length <= DIAX_PELO_IPSEC_DESCRIPTION_BYTES ? reader.Take(length) : nullptr;
  if (description == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  std::copy_n(description, length, test->Description);
  // Needs one byte beyond the longest description accepted above.
  test->Description[length] = '\0';
  HwxMaskedDebugPrint(kMaskProgress, "Description = %s\n", test->Description);
  if (!reader.Number(&test->TestType)) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(kMaskProgress, "Test Type = %d\n", test->TestType);

  IpcbImage block{};
  const UINT8* packet = reader.Counted(DIAX_PELO_IPSEC_PACKET_BYTES, &test->PacketLength);
  if (packet == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  std::copy_n(packet, test->PacketLength, test->Packet);
  std::copy_n(packet, test->PacketLength, block.Ipcb.Buffer);
  if (IsCipher(test->TestType)) {
    if (!reader.Number(&test->EncryptedOffset)) return HWX_STATUS_INVALID_PARAMETER;
    HwxMaskedDebugPrint(kMaskProgress, "EncryptedOffset at %d\n", test->EncryptedOffset);
  }

  const UINT8* start = reader.Counted(kLongestCommandStart, &length);
  if (start == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Laid over the header and the beginning of the body. It comes before the address fields are
  // filled in, so that the recorded bytes cannot replace this run's addresses.
  std::copy_n(start, length, reinterpret_cast<UINT8*>(&block));
  // The controller's field has 32 bits, so the area's physical address must fit in them.
  block.Ipcb.SecRecPtr = static_cast<UINT32>(securityRecordPhysical);
  if (adapterType == kAdapterTypeSwitchOn) {
    // The block describes itself: one descriptor, held inside the block, points at the packet
    // buffer in the same block. Both addresses are physical and derive from the block's start.
    block.Ipcb.TbdArrayAddress = static_cast<UINT32>(commandBlockPhysical + kTbdsInBlock);
    block.Ipcb.IpcbThreshold = static_cast<UINT8>(test->PacketLength);
    block.Ipcb.IpcbTbdNumber = 1;
    block.Ipcb.Tbds.BuffAddr = static_cast<UINT32>(commandBlockPhysical + kBufferInBlock);
    block.Ipcb.Tbds.BuffSize = test->PacketLength;
  }

  RecordImage record{};
  const UINT8* security = reader.Counted(kLongestSecurityRecord, &length);
  if (security == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  std::copy_n(security, length, record.begin());
  // Bytes 8 to 15 of the recorded data are replaced with where this run wants its output and
  // digest, so this must follow the copy.
  PutLe32(record.data() + kRecordResultAddress, static_cast<UINT32>(resultPhysical));
  PutLe32(record.data() + kRecordDigestAddress, static_cast<UINT32>(resultPhysical + kDigestOffset));

  // Only a fully parsed record reaches the DMA areas, and the position moves on with it.
  HwxUtoKMemcpy(commandBlock, &block, sizeof(block));
  HwxUtoKMemcpy(securityRecord, record.data(), static_cast<UINT32>(record.size()));
  *data = reader.data();
  *remaining = reader.remaining();
  return HWX_STATUS_SUCCESS;
}

// Passed to _HwxPeloExecuteCb to fill a ring block with the prepared image, header included.
HWX_STATUS _DiaxPeloTransmitIpSecFrame(HWX_ADAPTER_HANDLE, PELO_COMMAND_BLOCK* block,
                                       const void* data, UINT32 length) {
  HwxMaskedDebugPrint(kMaskFrame, "DataLength = %d\n", length);
  // Checked before the copy, which would otherwise write past what a ring block is meant to take.
  if (length > kLongestBlock) return HWX_STATUS_PACKET_TOO_LARGE;
  HwxMaskedDebugPrint(kMaskFrame, "Precopy  Header: %x, Status %x, Link %x\n",
                      block->Header.Command, block->Header.Status, block->Header.Link);
  // The link chains this block to the next one in the ring. The copy overwrites the header, so the
  // ring's own value is saved and put back; the image's link would break the chain.
  const UINT32 link = block->Header.Link;
  std::copy_n(static_cast<const UINT8*>(data), length, reinterpret_cast<UINT8*>(block));
  block->Header.Link = link;
  HwxMaskedDebugPrint(kMaskFrame, "Postcopy Header: %x, Status %x, Link %x\n",
                      block->Header.Command, block->Header.Status, block->Header.Link);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxPeloTransmitIpSec(DIAX_ADAPTER_NODE* node, UINT16, const void* commandBlock) {
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  IpcbImage image{};
  HwxKtoUMemcpy(&image, commandBlock, sizeof(image));
  // Taken before the append, which can move the pointer on; the poll needs the very block that
  // receives this image.
  const PELO_CB* ringBlock = _HwxPeloInterface(handle)->CbToSend;
  const HWX_STATUS appended =
      _HwxPeloExecuteCb(handle, &image, sizeof(image), _DiaxPeloTransmitIpSecFrame);
  if (appended != HWX_STATUS_SUCCESS) return appended;
  // The block is host memory: no read of it answers all ones.
  const bool complete = _HwxPollFor(
      {kCompletionPolls, _HwxMicroseconds(kCompletionPollMicroseconds),
       HwxPollOrder::kReadThenWait},
      [ringBlock] {
        // Copied afresh at each look, since the controller changes the status in memory while the
        // host waits.
        PELO_COMMAND_BLOCK_HEADER header{};
        HwxKtoUMemcpy(&header, ringBlock->KernelVirtual, sizeof(header));
        return (header.Status & PELO_CB_COMPLETE) != 0;
      });
  // Running out of looks gives the general IPsec failure code; a failed append returns its own
  // code above.
  return complete ? HWX_STATUS_SUCCESS : Failed();
}

HWX_STATUS _DiaxPeloPerformIpSecurityTest(DIAX_ADAPTER_NODE* node, const UINT8* data,
                                          UINT32 length) {
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT32 presence = _DiaxPeloIsIpSecTestable(node);
  if (presence == DIAX_PELO_IPSEC_NO_ENGINE) {
    HwxMaskedDebugPrint(kMaskFailure,
                        "_DiaxPeloPerformIpSecurityTest: Security features are not available on "
                        "this adapter.\n");
    // Nothing has been configured yet, so there is nothing to restore.
    return Failed();
  }
  const UINT8 revision = handle->VendorInfo.Revision;
  // The caller's length counts only with the caller's data; the built-in data replace it with
  // their own.
  if (data == nullptr) data = BuiltInData(revision, &length);
  if (data == nullptr) {
    HwxMaskedDebugPrint(kMaskFailure, "_DiaxPeloPerformIpSecurityTest: Invalid IPSec data.\n");
    return HWX_STATUS_NOT_IMPLEMENTED;
  }
  DataReader reader(data, length);
  UINT16 adapterType = 0;
  UINT16 tests = 0;
  if (!reader.Number(&adapterType) || !reader.Number(&tests)) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(kMaskProgress, "AdapterType=%d\n", adapterType);
  HwxMaskedDebugPrint(kMaskProgress, "NumTests=%d\n", tests);
  // Decided before the loopback is configured. Type 0 data on revision 12, for example, are
  // refused here, and so is a header that announces no tests.
  if (tests == 0 || (adapterType == kAdapterTypeSwitchOn && revision != kEngineSwitchedRevision)) {
    HwxMaskedDebugPrint(kMaskFailure, "Adapter Does not support IPSec Testing.\n");
    _DiaxPeloRestoreConfigFromIpSecState(node);
    return HWX_STATUS_NOT_IMPLEMENTED;
  }
  _DiaxPeloConfigureIpSecTest(node);
  // Follows the configuration, and is done only for data of type 0.
  if (adapterType == kAdapterTypeSwitchOn) _HwxPeloEnableTildane(handle);
  const HWX_STATUS result =
      RunTests(node, reader.data(), reader.remaining(), adapterType, tests, presence);
  // Reached whether the tests passed or failed, so the adapter does not stay in PHY loopback with
  // the test configuration.
  _DiaxPeloRestoreConfigFromIpSecState(node);
  return result;
}

HWX_STATUS _DiaxPeloTestIpSecurity(DIAX_ADAPTER_NODE* node, const UINT8* data, UINT32 length) {
  HwxMaskedDebugPrint(kMaskEntry, "Entering the _DiaxPeloTestIpSecurity\n");
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  DiaxClearAdapterStatistics(node);
  // The adapter is stopped before the run, which starts it itself when it configures, and stopped
  // again afterwards whatever the result.
  HwxStopAdapter(node->AdapterHandle);
  const HWX_STATUS result = _DiaxPeloPerformIpSecurityTest(node, data, length);
  HwxStopAdapter(node->AdapterHandle);
  return result;
}
