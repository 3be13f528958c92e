// The packet tests' tools: a bare node with a packet description store, a
// parameter block, the byte views the tests compare, and an adapter of the
// test family whose tag slots and offload settings a test chooses.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "adaptertest.h"
#include "diax/diax.h"
#include "diaxpacket.h"
#include "diaxpacket_write.h"

namespace packettest {

constexpr UINT8 kNodeMac[6] = {0x00, 0x1D, 0x5A, 0x12, 0x34, 0x56};
using Bytes = std::vector<UINT8>;

// A node without an adapter, carrying kNodeMac and a fresh store.
class PacketNode {
 public:
  PacketNode();
  ~PacketNode();
  PacketNode(const PacketNode&) = delete;
  PacketNode& operator=(const PacketNode&) = delete;

  DIAX_ADAPTER_NODE* get() { return node_.get(); }
  DIAX_PACKET_INFO& store() { return *node_->PacketInfo; }
  DIAX_PROTOCOL_HEADER& record(UINT32 index) { return store().ProtocolHeaders[index]; }
  // The kinds of the used records, innermost first.
  std::vector<UINT32> Kinds();
  // A context for writing the node's headers.
  DIAX_HEADER_WRITE_CONTEXT Context(UINT8 ipVersion = 0) { return {get(), ipVersion, 0}; }
  // Adds the kinds, innermost first; the test fails when one is refused.
  void Add(std::initializer_list<UINT32> kinds);

 private:
  std::unique_ptr<DIAX_ADAPTER_NODE> node_;
};

// A zeroed parameter block for the packet type, frame size and pattern.
DIAX_TXRX_PARAMETERS Parameters(UINT8 packetType, UINT32 packetSize = 100, UINT16 pattern = 0);

inline Bytes View(const UINT8* at, size_t length) { return Bytes(at, at + length); }
inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// Sets the RPC lengths of an NFS record: of a WRITE request's call the
// credential and verifier lengths, of a READ response's reply the body
// length (lengthWord).
void SetRpcLengths(DIAX_PROTOCOL_HEADER& record, UINT32 lengthWord, UINT32 verifier = 0);

// What the test family's tag slots answer, by offload bit, and what they
// were told.
struct TagLayout {
  UINT32 Low = 0, High = 0, SkipOffset = 0, GreOffset = 0, NibbleOffset = 0;
};
struct TagFamily {
  std::map<UINT32, TagLayout> layouts;
  std::vector<std::pair<UINT32, UINT32>> updates;  // SIA low and high values
  std::vector<BOOLEAN> doubleVlan;
};
extern TagFamily tagFamily;

// A node whose adapter is the test family's, with the tag slots filled.
class TagTest : public adaptertest::AdapterTest {
 protected:
  TagTest();
  ~TagTest() override;

  HWX_ADAPTER_STRUCTURE& adapter() { return *handle_; }

  HWX_ADAPTER_HANDLE handle_;
  PacketNode node_;
};

}  // namespace packettest
