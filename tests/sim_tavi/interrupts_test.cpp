// The simulated 1G controllers' interrupts: causes through ICS under IMS,
// as MSI, as MSI-X through IVAR (T114) and through the extended causes
// (T121's vector bitmaps, T122's cause per vector), auto-clear, and the
// knobs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hwxsim/messageinterrupts.h"
#include "hwxsim/pci.h"
#include "tavifilecard.h"

namespace {
namespace interrupts_test {

using MI = hwxsim::MessageInterrupts;

// Raises interrupt causes by register writes and checks which messages land in memory.
// InterruptCard points MSI, or each MSI-X vector, at its own dword of a RAM page, so a test sees a
// delivery by reading that dword. The usual order is to set up the messages, route and unmask the
// causes, raise them through ICS or EICS, then look at the page. A dword keeps its last message,
// so it has to be cleared before the same vector can be checked again.
constexpr uint64_t kIcr = 0x00C0;
constexpr uint64_t kIcs = 0x00C8;
constexpr uint64_t kIms = 0x00D0;
constexpr uint64_t kImc = 0x00D8;
constexpr uint64_t kIvar = 0x00E4;
constexpr uint64_t kEics = 0x1520;
constexpr uint64_t kEims = 0x1524;
constexpr uint64_t kEimc = 0x1528;
constexpr uint64_t kEiac = 0x152C;
constexpr uint64_t kEicr = 0x1580;
// One 32-bit register per vector, so vector 2's bitmap is at 0x1608.
constexpr uint64_t Bitmap(unsigned vector) { return 0x1600 + 4 * vector; }
constexpr uint32_t kOtherCauses = 1u << 31;
// A cause raised through ICS, not EICS; on the T121 it turns up in EICR as kOtherCauses.
constexpr uint32_t kOtherCausesTrigger = 1u << 26;

// The model's capabilities and MSI-X BAR.
constexpr size_t kMsiCapability = 0x50;
constexpr size_t kMsixCapability = 0x70;
constexpr int kMsixBar = 3;

constexpr uint64_t kRam = 0x10000000;
// Marks a dword no message has reached. It differs from all data the tests program: 0x4321 and
// 0x100 to 0x11F.
constexpr uint32_t kNoMessage = 0xFFFFFFFF;

std::string Settings(const char* device) {
  return std::string(R"({"device": ")") + device + R"("})";
}

// A card with a RAM page whose dword v receives vector v's message (data
// 0x100 + v; MSI's data 0x4321 in dword 0).
struct InterruptCard : tavi_file_card::TaviFileCard {
  explicit InterruptCard(const char* device, const std::string& faults = "")
      : TaviFileCard(Settings(device), faults) {
    machine->AddRam(kRam, 0x1000);
    // Fills the 32 dwords a vector may write, 128 bytes of the page. SetUpMsix must not be given
    // more vectors than this, or the extra dwords would start without the marker.
    for (unsigned vector = 0; vector < 32; ++vector) ClearMessage(vector);
  }
  hwxsim::PciFunction& function() { return *card.function(0); }
  uint32_t Message(unsigned vector) { return machine->memory().PhysicalRead(kRam + 4 * vector, 4); }
  void ClearMessage(unsigned vector) {
    machine->memory().PhysicalWrite(kRam + 4 * vector, 4, kNoMessage);
  }
  // Goes through the address the function's BAR holds, as a driver's write would, so the model
  // sees each table write.
  void WriteTable(uint64_t offset, uint32_t value) {
    machine->memory().PhysicalWrite(function().BarAddress(kMsixBar) + offset, 4, value);
  }
  void SetUpMsi() {
    // The low half of the address is enough because kRam lies below 4 GB.
    function().ConfigWrite(kMsiCapability + MI::kMsiAddressLow, 4, static_cast<uint32_t>(kRam));
    function().ConfigWrite(kMsiCapability + MI::kMsiData, 2, 0x4321);
    // Enabled last, once the address and data are in place.
    function().ConfigWrite(kMsiCapability + MI::kMsiControl, 2, MI::kMsiEnable);
  }
  void SetUpMsix(unsigned vectors) {
    for (unsigned vector = 0; vector < vectors; ++vector) {
      const uint64_t entry = MI::kMsixEntryBytes * vector;
      WriteTable(entry + MI::kMsixAddressLow, static_cast<uint32_t>(kRam + 4 * vector));
      WriteTable(entry + MI::kMsixAddressHigh, 0);
      WriteTable(entry + MI::kMsixData, 0x100 + vector);
      // Clears the vector's mask bit; by the PCI standard, entries start out masked and would hold
      // their messages back.
      WriteTable(entry + MI::kMsixVectorControl, 0);
    }
    // Turns MSI-X on only after the whole table is filled. Writing the enable bit alone also
    // leaves the function-wide mask off.
    function().ConfigWrite(kMsixCapability + MI::kMsixControl, 2, MI::kMsixEnable);
  }
};

// The causes latch in ICR whatever IMS holds; only unmasked ones send, and
// unmasking a latched cause sends it.
TEST(TaviInterrupts, ACauseGoesAsAnMsiOnlyWhileUnmasked) {
  InterruptCard tavi("0x1A00");  // T111: MSI only
  tavi.SetUpMsi();
  // IMS is still empty, so the cause is latched in ICR but nothing is sent.
  tavi.Write(kIcs, 1u << 2);
  EXPECT_EQ(tavi.Message(0), kNoMessage);
  EXPECT_EQ(tavi.Read(kIcr), 1u << 2);
  EXPECT_EQ(tavi.Read(kIcr), 0u) << "reading clears";
  tavi.Write(kIms, 1u << 2);
  EXPECT_EQ(tavi.Read(kIms), 1u << 2);
  tavi.Write(kIcs, 1u << 2);
  EXPECT_EQ(tavi.Message(0), 0x4321u);
  // The next message carries the same data, so without this the last check would pass on the old
  // one.
  tavi.ClearMessage(0);
  tavi.Write(kImc, 1u << 2);
  EXPECT_EQ(tavi.Read(kIms), 0u);
  // Cause 4 is raised before it is unmasked, so the message can only come from the IMS write that
  // follows.
  tavi.Write(kIcs, 1u << 4);
  tavi.Write(kIms, 1u << 4);
  EXPECT_EQ(tavi.Message(0), 0x4321u) << "the latched cause goes when it is unmasked";
}

// T114: IVAR's fields send causes 20-24 to their vectors; a masked vector's
// message waits for its unmasking.
TEST(TaviInterrupts, IvarRoutesTheT114sCausesToVectors) {
  InterruptCard tavi("0x1A1C");
  tavi.SetUpMsix(5);
  // Each cause has a four-bit field, 0x8 for valid plus the vector number. The value is 0xB | 0x90
  // = 0x9B, which leaves cause 22's field zero.
  tavi.Write(kIvar, 0x8 | 3 | (0x8 | 1) << 4);  // cause 20 on vector 3, 21 on vector 1
  tavi.Write(kIms, 0x7u << 20);
  tavi.Write(kIcs, 1u << 20);
  EXPECT_EQ(tavi.Message(3), 0x103u);
  tavi.Write(kIcs, 1u << 22);  // no valid field
  // Vector 3 is left out as it still holds cause 20's message.
  for (const unsigned vector : {0u, 1u, 2u, 4u}) EXPECT_EQ(tavi.Message(vector), kNoMessage) << vector;
  // One entry's length into the table is vector 1, the one cause 21 goes to.
  tavi.WriteTable(MI::kMsixEntryBytes + MI::kMsixVectorControl, MI::kMsixVectorMasked);
  tavi.Write(kIcs, 1u << 21);
  EXPECT_EQ(tavi.Message(1), kNoMessage);
  // Cause 21 isn't raised again: the message kept back by the mask goes out on this write.
  tavi.WriteTable(MI::kMsixEntryBytes + MI::kMsixVectorControl, 0);
  EXPECT_EQ(tavi.Message(1), 0x101u);
}

// T121: each vector carries the extended causes of its bitmap; ICR's causes
// are the other-causes bit 31; a message clears EIAC's causes.
TEST(TaviInterrupts, TheT121sVectorsCarryTheirBitmapsCauses) {
  InterruptCard tavi("0x1B00");
  tavi.SetUpMsix(10);
  tavi.Write(Bitmap(2), 1u << 5);
  tavi.Write(Bitmap(0), kOtherCauses);
  // Bit 31 has to be unmasked here as well as the single cause in IMS below; a cause from ICS
  // passes both masks.
  tavi.Write(kEims, (1u << 5) | kOtherCauses);
  tavi.Write(kEics, 1u << 5);
  EXPECT_EQ(tavi.Message(2), 0x102u);
  EXPECT_EQ(tavi.Read(kEicr), 1u << 5);
  EXPECT_EQ(tavi.Read(kEicr), 0u) << "reading clears";

  tavi.Write(kIms, kOtherCausesTrigger);
  tavi.Write(kIcs, kOtherCausesTrigger);
  EXPECT_EQ(tavi.Message(0), 0x100u);
  EXPECT_EQ(tavi.Read(kEicr), kOtherCauses);

  tavi.ClearMessage(2);
  // Same cause and vector as before, but now sending the message clears the cause, so EICR reads 0
  // where it read bit 5 earlier.
  tavi.Write(kEiac, 1u << 5);
  tavi.Write(kEics, 1u << 5);
  EXPECT_EQ(tavi.Message(2), 0x102u);
  EXPECT_EQ(tavi.Read(kEicr), 0u) << "auto-cleared by the message";

  tavi.ClearMessage(2);
  tavi.Write(kEimc, 1u << 5);
  // Writing EIMC takes away just the bits written, so the other-causes bit stays unmasked.
  EXPECT_EQ(tavi.Read(kEims), kOtherCauses);
  EXPECT_EQ(tavi.Read(kEimc), 1u << 5) << "kept as written";
  tavi.Write(kEics, 1u << 5);
  EXPECT_EQ(tavi.Message(2), kNoMessage);
}

TEST(TaviInterrupts, TheT122SendsExtendedCauseNOnVectorN) {
  InterruptCard tavi("0x1B10");
  // Vectors 0 to 24, enough for the highest cause raised below. No routing register is written, as
  // the cause's number is the vector's.
  tavi.SetUpMsix(25);
  tavi.Write(kEims, 1u << 7 | 1u << 24);
  tavi.Write(kEics, 1u << 7 | 1u << 24);
  EXPECT_EQ(tavi.Message(7), 0x107u);
  // The data is 0x100 + 24 = 0x118.
  EXPECT_EQ(tavi.Message(24), 0x118u);
  EXPECT_EQ(tavi.Message(8), kNoMessage);
}

// Each knob, on the card it shows on.
TEST(TaviInterrupts, EachKnobShowsItsEffect) {
  {
    // The knob is a mask of causes: 4 is bit 2. Raising 0x6, causes 1 and 2, therefore leaves 0x2.
    InterruptCard tavi("0x1A00", R"({"fault": "interrupts", "unlatched_causes": 4})");
    tavi.SetUpMsi();
    tavi.Write(kIms, 0x6);
    tavi.Write(kIcs, 0x6);
    EXPECT_EQ(tavi.Read(kIcr), 0x2u) << "cause 2 never latches";
  }
  {
    InterruptCard tavi("0x1A00", R"({"fault": "interrupts", "drop_msi": true})");
    tavi.SetUpMsi();
    tavi.Write(kIms, 0x4);
    tavi.Write(kIcs, 0x4);
    EXPECT_EQ(tavi.Message(0), kNoMessage);
  }
  {
    // The knob's bits are flipped in the message data: 0x4321 with bit 0 flipped is 0x4320.
    InterruptCard tavi("0x1A00", R"({"fault": "interrupts", "data_flip": 1})");
    tavi.SetUpMsi();
    tavi.Write(kIms, 0x4);
    tavi.Write(kIcs, 0x4);
    EXPECT_EQ(tavi.Message(0), 0x4320u);
  }
  {
    // A mask of vectors, not a vector number: 2 stands for vector 1, and vector 0 still delivers.
    InterruptCard tavi("0x1B10", R"({"fault": "interrupts", "dropped_vectors": 2})");
    tavi.SetUpMsix(25);
    tavi.Write(kEims, 0x3);
    tavi.Write(kEics, 0x3);
    EXPECT_EQ(tavi.Message(0), 0x100u);
    EXPECT_EQ(tavi.Message(1), kNoMessage);
  }
  {
    InterruptCard tavi("0x1B10", R"({"fault": "interrupts", "no_auto_clear": true})");
    tavi.SetUpMsix(25);
    // Cause 0 is marked for auto-clear, so its bit would be gone from EICR after the message if
    // the knob were off.
    tavi.Write(kEiac, 0x1);
    tavi.Write(kEims, 0x1);
    tavi.Write(kEics, 0x1);
    EXPECT_EQ(tavi.Message(0), 0x100u);
    EXPECT_EQ(tavi.Read(kEicr), 0x1u) << "the message cleared nothing";
  }
  {
    InterruptCard tavi("0x1B10",
                       R"({"fault": "frozen_message_control", "capability": "msix"})");
    // The table is filled as usual, but the enable write at the end doesn't stick.
    tavi.SetUpMsix(25);
    tavi.Write(kEims, 0x1);
    tavi.Write(kEics, 0x1);
    EXPECT_EQ(tavi.Message(0), kNoMessage) << "MSI-X never came on";
  }
  {
    InterruptCard tavi("0x1B10", R"({"fault": "msix_vectors", "vectors": 3})");
    // The table size field holds the number of vectors less one, so 3 vectors read as 2.
    EXPECT_EQ(tavi.function().config().Read(kMsixCapability + MI::kMsixControl, 2) &
                  MI::kMsixTableSizeField,
              2u);
  }
}

}  // namespace interrupts_test
}  // namespace
