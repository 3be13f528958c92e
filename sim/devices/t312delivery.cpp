// A received frame's way to the host: the receive rings spread it over the
// buffers of the queue, each descriptor written back in the queue's format
// (legacy or advanced, by its buffer control); without room for the whole
// frame it is not taken. While the engines stall, frames wait in the
// receive packet buffer.
#include <cstring>
#include <span>

#include "t312datapath.h"

namespace hwxsim::t312 {
namespace {

constexpr uint32_t kBufferUnit = 1024;
constexpr uint32_t kPacketBufferField = 0x000FFC00;  // bytes, in whole KiB

// Receive write-back: only the last descriptor of a frame tells its end,
// its errors and its tag.
struct RxStatus {
  uint32_t status = kRxDone;
  uint32_t errors = 0;
  uint32_t tag = 0;
};

RxStatus StatusOf(const RxBuffer& buffer, const ReceiveInfo& info) {
  RxStatus written;
  if (!buffer.last) return written;
  written.status |= kRxEndOfPacket;
  if (info.crcError) written.errors |= kRxCrcError;
  if (info.layer4ChecksumError) written.errors |= kRxLayer4ChecksumError;
  if (info.ipChecksumError) written.errors |= kRxIpChecksumError;
  if (info.ipv4Checked) written.status |= kRxIpv4Checked;
  if (info.layer4Checked) written.status |= kRxLayer4Checked;
  if (info.strippedTag) {
    written.status |= kRxVlanPresent;
    written.tag = *info.strippedTag;
  }
  return written;
}

uint64_t BufferOf(const RingDescriptor& handed) { return handed.Qword(0); }

// Legacy: the buffer address stays; the length in dword 2, status, errors
// and VLAN tag in dword 3.
void WriteLegacy(RingDescriptor& descriptor, const RxBuffer& buffer, const RxWritten& frame) {
  const RxStatus written = StatusOf(buffer, frame.info);
  descriptor.SetDword(2, buffer.length);
  descriptor.SetDword(3, written.status | written.errors << 8 | written.tag << kTagShift);
}

// Advanced: the RSS hash and packet type in dwords 0-1, the status and
// errors in dword 2, the length and VLAN tag in dword 3.
void WriteAdvanced(RingDescriptor& descriptor, const RxBuffer& buffer, const RxWritten& frame) {
  const ReceiveInfo& info = frame.info;
  RxStatus written = StatusOf(buffer, info);
  descriptor = {};
  if (info.rss && frame.rssInDescriptor) {
    descriptor.SetDword(0, info.rss->type & kRssTypeField);
    descriptor.SetDword(1, info.rss->hash);
  }
  // An EtherType filter's match replaces the packet type's protocol bits.
  if (buffer.last && info.etherTypeFilter)
    descriptor.SetDword(0, descriptor.Dword(0) | kRxEtherTypeMatched |
                               (*info.etherTypeFilter & kEtherTypeFilterField)
                                   << kEtherTypeFilterShift);
  else
    descriptor.SetDword(0, descriptor.Dword(0) | info.packetType);
  if (buffer.last && info.security) {
    written.status |= kRxSecurityProcessed;
    descriptor.SetDword(0, descriptor.Dword(0) | *info.security);
  }
  if (buffer.last && info.coalesced != 0)
    descriptor.SetDword(0, descriptor.Dword(0) | info.coalesced << kRxRscCountShift);
  descriptor.SetDword(2, written.status | written.errors << 24);
  descriptor.SetDword(3, buffer.length | written.tag << kTagShift);
}

constexpr RxFormat<RxWritten> kLegacyRxFormat{.buffer = BufferOf, .written = WriteLegacy};
constexpr RxFormat<RxWritten> kAdvancedRxFormat{.buffer = BufferOf, .written = WriteAdvanced};

}  // namespace

// A VLAN tag comes off on the way to the host when the queue strips it.
bool DataPath::Deliver(unsigned queue, const Frame& frame, const ReceiveInfo& info) {
  if (queue >= kQueues) return false;
  const uint32_t control = registers_.Peek(RxBufferControl(queue));
  const size_t bufferBytes = (control & kBufferSizeField) * kBufferUnit;
  const RxFormat<RxWritten>& format =
      (control & kDescriptorFormatField) != 0 ? kAdvancedRxFormat : kLegacyRxFormat;
  const RxWritten written{
      .info = info,
      .rssInDescriptor = (registers_.Peek(kRxChecksumControl) & kRssHashInDescriptor) != 0};
  if (!info.strippedTag) return rxRings_.Receive(queue, frame.bytes, bufferBytes, format, written);
  // The frame without its tag, in a spare buffer (memcpy: under the
  // sanitizer a vector's copy and erase move bytes one at a time).
  const std::span<const uint8_t> tagged = frame.bytes;
  const std::span<const uint8_t> rest = tagged.subspan(kEtherTypeOffset + kVlanTagBytes);
  std::vector<uint8_t> bytes = spare_.Take();
  bytes.resize(kEtherTypeOffset + rest.size());
  std::memcpy(bytes.data(), tagged.data(), kEtherTypeOffset);
  std::memcpy(bytes.data() + kEtherTypeOffset, rest.data(), rest.size());
  const bool delivered = rxRings_.Receive(queue, bytes, bufferBytes, format, written);
  spare_.Give(std::move(bytes));
  return delivered;
}

// While the engines stall, frames wait in the receive packet buffer, as
// many as its size holds; the others are missed.
void DataPath::ToHost(unsigned queue, const Frame& frame, const ReceiveInfo& info) {
  if (Stalled()) {
    const uint64_t bytes = WireBytes(frame);
    if (heldBytes_ + bytes > (registers_.Peek(kRxPacketBufferSize) & kPacketBufferField))
      return counters.Missed();
    heldBytes_ += bytes;
    Hold([this, queue, frame, info, bytes] {
      heldBytes_ -= bytes;
      ToHost(queue, frame, info);
    });
    return;
  }
  if (!Deliver(queue, frame, info)) return counters.Missed();
  if (!info.bad) {
    counters.Received(queue, frame);
    CountPool(queue, frame, false);
  }
  if (queue < kQueueCauses) interrupts.Raise(uint32_t{1} << queue);
}

}  // namespace hwxsim::t312
