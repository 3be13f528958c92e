// IPsec and MACsec offload set-up on port 0 of the simulated card: the SA
// tables read back through the family's own table loads, shared and
// released IP entries, delete all, a full IP table, busy commands, the SA
// counts, the MACsec defaults and set-up, and the keys kept out of the log.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "adapters_i.h"
#include "allocation_i.h"
#include "datapathtest.h"
#include "devicegen_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxsim/t312.h"
#include "module3/merx_regs.h"
#include "module3/merx_security.h"
#include "module3/module3.h"

namespace datapathtest {
namespace security {
namespace {

namespace t312 = hwxsim::t312;

constexpr UINT32 kMaxSas = 1024;
constexpr UINT32 kSetupMask = 0x18;
constexpr UINT32 kHandshakeMask = 0x20;
// Covers the bits of both masks above, 0x18 and 0x20, so an empty result with it means that
// neither set-up nor handshake lines were printed.
constexpr UINT32 kWarningMask = 0x38;
constexpr UINT32 kModeValid = 0x1;
constexpr std::array<UINT32, 4> kAddressA = {0x0A000001, 0, 0, 0};
constexpr std::array<UINT32, 4> kAddressB = {0x20010DB8, 0, 0, 0x42};
// Key material that must never show in the debug log.
constexpr std::array<UINT32, 4> kKey = {0x5EC12E71, 0x5EC12E72, 0x5EC12E73, 0x5EC12E74};
constexpr UINT32 kSalt = 0x5A175A17;

// All SAs share one key and salt, so tests tell them apart by address, SPI and mode. Fields not
// set here are zero, including Delete.
HWX_IPSEC_SA_INFO Sa(const std::array<UINT32, 4>& address, UINT32 spi, UINT32 protocol = 0,
                     BOOLEAN ipv6 = FALSE) {
  HWX_IPSEC_SA_INFO sa{};
  std::copy(kKey.begin(), kKey.end(), sa.Key);
  sa.Salt = kSalt;
  std::copy(address.begin(), address.end(), sa.IpAddress);
  sa.SpiValue = spi;
  sa.ProtocolType = protocol;
  sa.IpType = ipv6;
  return sa;
}
// Takes its SA by value, so the caller's original stays usable as the one to add or compare.
HWX_IPSEC_SA_INFO Deleted(HWX_IPSEC_SA_INFO sa) {
  sa.Delete = 1;
  return sa;
}

// The defaulted comparison lets a test check the SPI and the IP entry it points to in one
// EXPECT_EQ.
struct SpiEntry {
  UINT32 ipIndex;
  UINT32 spi;
  bool operator==(const SpiEntry&) const = default;
};

// A test hands SAs to the adapter, runs a set-up and reads the tables back. SetUp opens the port,
// so handle_ is valid from the first line of each test. The hardware tables keep their contents
// between set-ups within a test, and many tests build on that.
class SecurityTest : public PortTest {
 protected:
  void SetUp() override { Open0(); }
  UINT32 Reg(UINT32 offset) { return Register(handle_, offset); }
  void SetMacType(HWX_MAC_TYPE type) { adapter().HwxMacType = type; }

  // The adapter's SAs: these, then empty ones.
  void SetSas(const std::vector<HWX_IPSEC_SA_INFO>& sas, BOOLEAN deleteAll = FALSE) {
    // The array always has 1024 records, zeroed beyond those given, while the count in info covers
    // only the given ones. More than 1024 SAs would overrun the copy.
    std::vector<HWX_IPSEC_SA_INFO> all(kMaxSas);
    std::copy(sas.begin(), sas.end(), all.begin());
    const HWX_IPSEC_INFO info{all.data(), static_cast<UINT16>(sas.size()), 0, TRUE, TRUE, deleteAll,
                              FALSE};
    ASSERT_EQ(HwxSetIpSecParams(handle_, &info), HWX_STATUS_SUCCESS);
  }
  HWX_STATUS Setup(const std::vector<HWX_IPSEC_SA_INFO>& sas, BOOLEAN deleteAll = FALSE) {
    // The set-up works from the SAs stored in the adapter, so they have to be stored first.
    SetSas(sas, deleteAll);
    return _HwxMerxSetupIpSecOffload(handle_, FALSE, TRUE);
  }
  // The same through the device API: IPsec switched off and on again.
  HWX_STATUS SetupByOffloadMode(const std::vector<HWX_IPSEC_SA_INFO>& sas) {
    SetSas(sas);
    EXPECT_EQ(HwxSetOffloadMode(handle_, 0), HWX_STATUS_SUCCESS);
    return HwxSetOffloadMode(handle_, HWX_OFFLOAD_IPSEC);
  }

  // The tables as the family's loads show them.
  std::array<UINT32, 4> IpEntry(UINT32 index) {
    // A load copies one table entry into the shared window registers. It must come before the
    // reads, and each further load replaces what they show.
    _HwxMerxIpSecLoadRxSaTableEntry(handle_, index, MERX_IPSRXIDX_IP_TABLE);
    std::array<UINT32, 4> address{};
    for (UINT32 w = 0; w < 4; ++w) address[w] = __builtin_bswap32(Reg(MERX_IPSRXIPADDR0 + 4 * w));
    return address;
  }
  SpiEntry Spi(UINT32 index) {
    _HwxMerxIpSecLoadRxSaTableEntry(handle_, index, MERX_IPSRXIDX_SPI_TABLE);
    // The SPI is stored byte-swapped like the addresses, but the index of the IP entry is a plain
    // number.
    return {Reg(MERX_IPSRXIPIDX), __builtin_bswap32(Reg(MERX_IPSRXSPI))};
  }
  // Key words 0..3, salt, mode.
  std::array<UINT32, 6> KeyEntry(UINT32 index) {
    _HwxMerxIpSecLoadRxSaTableEntry(handle_, index, MERX_IPSRXIDX_KEY_TABLE);
    std::array<UINT32, 6> entry{};
    // Six registers in a row are read: w of 0 to 3 gives the key, 4 the salt and 5 the mode. None
    // of them is swapped.
    for (UINT32 w = 0; w < 6; ++w) entry[w] = Reg(MERX_IPSRXKEY0 + 4 * w);
    return entry;
  }
  // Salt, key words 0..3.
  std::array<UINT32, 5> TxEntry(UINT32 index) {
    _HwxMerxIpSecLoadTxSaTableEntry(handle_, index);
    std::array<UINT32, 5> entry{};
    // The transmit window begins with the salt, so the order differs from the receive entry, and
    // there is no mode word.
    for (UINT32 w = 0; w < 5; ++w) entry[w] = Reg(MERX_IPSTXSALT + 4 * w);
    return entry;
  }
  // The expected receive entry in the order KeyEntry returns it. TxKey does the same for TxEntry,
  // with the salt first.
  std::array<UINT32, 6> KeyOf(UINT32 mode) {
    return {kKey[0], kKey[1], kKey[2], kKey[3], kSalt, mode};
  }
  std::array<UINT32, 5> TxKey() { return {kSalt, kKey[0], kKey[1], kKey[2], kKey[3]}; }
  // Store commands to the receive tables only. Loads and writes of the enable bit go to the same
  // register but lack the write bit, and the transmit table has an index register of its own.
  std::vector<hwxsim::Operation> Stores() {
    return machine_.log().Filter([](const hwxsim::Operation& op) {
      return op.kind == hwxsim::OperationKind("mmio-write") && op.address == MERX_IPSRXIDX &&
             (op.value & MERX_IPSIDX_WRITE) != 0;
    });
  }
};

// ---------------------------------------------------------------------------
// IPsec.

TEST_F(SecurityTest, SasFillTheTablesAndShareTheirAddresses) {
  HwxEnableDebugPrint(kSetupMask);
  // Three SAs but only two addresses, so the first two must share IP entry 0 and the third must
  // get entry 1.
  ASSERT_EQ(Setup({Sa(kAddressA, 0x100, 2, TRUE), Sa(kAddressA, 0x200, 1), Sa(kAddressB, 0x300)}),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Messages(kSetupMask),
            "Initializing IpSec configuration settings:\nIpSec initialization complete.\n");
  EXPECT_EQ(Reg(MERX_SECTXCTRL), MERX_SECTXCTRL_IPSEC);
  EXPECT_EQ(Reg(MERX_SECTXMINIFG), MERX_SECTXMINIFG_IPSEC);
  EXPECT_EQ(Reg(MERX_IPSTXIDX) & MERX_IPSIDX_ENABLE, MERX_IPSIDX_ENABLE);
  EXPECT_EQ(Reg(MERX_IPSRXIDX) & MERX_IPSIDX_ENABLE, MERX_IPSIDX_ENABLE);

  EXPECT_EQ(IpEntry(0), kAddressA);
  EXPECT_EQ(IpEntry(1), kAddressB);
  EXPECT_EQ(IpEntry(2), (std::array<UINT32, 4>{}));
  EXPECT_EQ(Spi(0), (SpiEntry{0, 0x100}));
  EXPECT_EQ(Spi(1), (SpiEntry{0, 0x200}));
  EXPECT_EQ(Spi(2), (SpiEntry{1, 0x300}));
  EXPECT_EQ(Spi(3).spi, 0u);
  // Mode: valid, protocol not 0 (0x4), ESP (0x8), IPv6 (0x10).
  EXPECT_EQ(KeyEntry(0), KeyOf(0x1D));
  EXPECT_EQ(KeyEntry(1), KeyOf(0x05));
  EXPECT_EQ(KeyEntry(2), KeyOf(kModeValid));
  // An SA has the same index in the transmit table as in the receive SPI and key tables.
  for (UINT32 index : {0u, 1u, 2u}) EXPECT_EQ(TxEntry(index), TxKey()) << index;
  EXPECT_EQ(TxEntry(3), (std::array<UINT32, 5>{}));
}

TEST_F(SecurityTest, DeletingOneOfTwoSasKeepsTheAddressAndTheSecondClearsIt) {
  const HWX_IPSEC_SA_INFO first = Sa(kAddressA, 0x100);
  const HWX_IPSEC_SA_INFO second = Sa(kAddressA, 0x200);
  ASSERT_EQ(Setup({first, second}), HWX_STATUS_SUCCESS);

  ASSERT_EQ(Setup({Deleted(first)}), HWX_STATUS_SUCCESS);
  // The second SA's SPI entry still points to IP entry 0, so the address has to stay although the
  // SA that first brought it is gone.
  EXPECT_EQ(IpEntry(0), kAddressA);
  EXPECT_EQ(Spi(0).spi, 0u);
  EXPECT_EQ(KeyEntry(0), (std::array<UINT32, 6>{}));
  EXPECT_EQ(TxEntry(0), (std::array<UINT32, 5>{})) << "transmit key and salt zeroed";
  EXPECT_EQ(Spi(1), (SpiEntry{0, 0x200}));
  EXPECT_EQ(adapter().IpSecInfo.SaInfo[0].SpiValue, 0u) << "the deleted SA's record is zeroed";

  // The second SA is now the first record of its set-up, yet entry 1 is the one cleared: a delete
  // finds its entry by content, not by its place in the list.
  ASSERT_EQ(Setup({Deleted(second)}), HWX_STATUS_SUCCESS);
  EXPECT_EQ(IpEntry(0), (std::array<UINT32, 4>{}));
  EXPECT_EQ(Spi(1).spi, 0u);
  EXPECT_EQ(KeyEntry(1), (std::array<UINT32, 6>{}));
}

// A set-up counts only the IP entries it writes itself: deleting an address
// an earlier set-up wrote leaves its count at 0 (it does not wrap round and
// find the table full), so a new address of the same set-up still finds its
// entry.
TEST_F(SecurityTest, DeletingAnEarlierSetUpsAddressLeavesRoomForANewOne) {
  const HWX_IPSEC_SA_INFO earlier = Sa(kAddressA, 0x100);
  ASSERT_EQ(Setup({earlier}), HWX_STATUS_SUCCESS);
  ASSERT_EQ(IpEntry(0), kAddressA);

  // Printing is switched on after the first set-up, so the empty log below speaks for the second
  // one.
  HwxEnableDebugPrint(kWarningMask);
  // The delete stands before the new SA, so the entries it frees are ready when the new address
  // looks for one. That is why B lands in IP entry 0 and SPI entry 0.
  EXPECT_EQ(Setup({Deleted(earlier), Sa(kAddressB, 0x300)}), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Messages(kWarningMask), "");
  EXPECT_EQ(IpEntry(0), kAddressB);
  EXPECT_EQ(Spi(0), (SpiEntry{0, 0x300})) << "the freed SPI entry now serves the new address";
  EXPECT_EQ(KeyEntry(0), KeyOf(kModeValid));
}

TEST_F(SecurityTest, AnAllZeroFirstKeyProgramsNothingAfterTheEnableBitsAndDeleteAll) {
  ASSERT_EQ(Setup({Sa(kAddressA, 0x100), Sa(kAddressB, 0x200)}), HWX_STATUS_SUCCESS);
  // Only the key is cleared below. Address, SPI and salt stay set, so it is the key that makes the
  // set-up stop.
  HWX_IPSEC_SA_INFO empty = Sa(kAddressB, 0x300);
  std::fill(std::begin(empty.Key), std::end(empty.Key), 0);

  // The first set-up made stores of its own, which must not be counted here.
  machine_.log().Clear();
  // The second SA is complete, but it is not programmed either: an empty first record stops the
  // set-up for the whole list.
  ASSERT_EQ(Setup({empty, Sa(kAddressB, 0x400)}), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(Stores().empty()) << "nothing programmed";
  EXPECT_EQ(IpEntry(0), kAddressA) << "the tables keep their entries";

  // The same empty SA with delete all: the tables are cleared although there is nothing to add.
  ASSERT_EQ(Setup({empty}, TRUE), HWX_STATUS_SUCCESS);
  // Entries 0 and 1 were in use, and 127 is the last of the 128 IP entries. The next loop does the
  // same for the 1024 SA entries, up to 1023.
  for (UINT32 index : {0u, 1u, 127u}) EXPECT_EQ(IpEntry(index), (std::array<UINT32, 4>{}));
  for (UINT32 index : {0u, 1u, 1023u}) {
    EXPECT_EQ(Spi(index).spi, 0u) << index;
    EXPECT_EQ(KeyEntry(index)[5] & kModeValid, 0u) << index;
    EXPECT_EQ(TxEntry(index), (std::array<UINT32, 5>{})) << index;
  }
}

// A new address takes a free IP entry, never one an earlier set-up's SA
// still uses: here entry 1 is freed while entry 0 stays A's.
TEST_F(SecurityTest, ANewAddressTakesAFreeEntryAndLeavesTheOthersInUse) {
  const HWX_IPSEC_SA_INFO a = Sa(kAddressA, 0x100);
  const HWX_IPSEC_SA_INFO b = Sa(kAddressB, 0x200);
  constexpr std::array<UINT32, 4> kAddressC = {0xC0A80001, 0, 0, 0};
  ASSERT_EQ(SetupByOffloadMode({a, b}), HWX_STATUS_SUCCESS);
  ASSERT_EQ(IpEntry(1), kAddressB);

  // A is not in this list, but its entries from the first set-up stay. Deleting B frees IP entry 1
  // and SPI entry 1, and C takes both.
  ASSERT_EQ(SetupByOffloadMode({Deleted(b), Sa(kAddressC, 0x300)}), HWX_STATUS_SUCCESS);
  EXPECT_EQ(IpEntry(0), kAddressA) << "still A's";
  EXPECT_EQ(IpEntry(1), kAddressC);
  EXPECT_EQ(Spi(0), (SpiEntry{0, 0x100}));
  EXPECT_EQ(Spi(1), (SpiEntry{1, 0x300}));
}

// With all 128 IP entries in use a new address fails the set-up, even when
// a later SA of a known address is added.
TEST_F(SecurityTest, AFullIpTableFailsTheSetUpAndOverwritesNothing) {
  for (UINT32 entry = 0; entry < 128; ++entry) {
    // Every entry gets a different address: A in entry 0, then 0x0B000001 up to 0x0B00007F in
    // entry 127. Only A can match an SA added below.
    const std::array<UINT32, 4> address = {entry == 0 ? kAddressA[0] : 0x0B000000 + entry, 0, 0,
                                           0};
    for (UINT32 w = 0; w < 4; ++w)
      SetRegister(handle_, MERX_IPSRXIPADDR0 + 4 * w, __builtin_bswap32(address[w]));
    // The store copies the window registers into the entry, so the four address words must be
    // written first. No SPI entry is made, so only the IP table itself can show that it is full.
    _HwxMerxIpSecStoreRxSaTableEntry(handle_, entry, MERX_IPSRXIDX_IP_TABLE);
  }
  HwxEnableDebugPrint(kWarningMask);
  // B comes first and finds no room, then A finds its address in entry 0. The error status remains
  // although A's SA was added.
  EXPECT_EQ(SetupByOffloadMode({Sa(kAddressB, 0x500), Sa(kAddressA, 0x600)}),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(Messages(kWarningMask),
            "Ipaddress table is full. No more IP addresses will be added.\n");
  EXPECT_EQ(IpEntry(0), kAddressA);
  EXPECT_EQ(IpEntry(127)[0], 0x0B00007Fu);
  EXPECT_EQ(Spi(0), (SpiEntry{0, 0x600})) << "the known address's SA is added";
  // The failed SA used up no SPI entry: A's took index 0 and index 1 is still empty.
  EXPECT_EQ(Spi(1).spi, 0u);
}

TEST_F(SecurityTest, ABusyCommandPrintsItsLineAndTheSetUpGoesOn) {
  HwxEnableDebugPrint(kHandshakeMask);
  // With true the transmit commands are held, which gives the first of the three lines below. The
  // set-up reports success all the same.
  model().HoldIpSecCommands(0, true, t312::kForever);
  ASSERT_EQ(Setup({Sa(kAddressA, 0x100)}), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Spi(0), (SpiEntry{0, 0x100})) << "the receive tables were still written";

  model().HoldIpSecCommands(0, false, t312::kForever);
  // With false the receive commands are held, so one load and one store called directly are enough
  // to get the other two lines.
  _HwxMerxIpSecLoadRxSaTableEntry(handle_, 0, MERX_IPSRXIDX_SPI_TABLE);
  _HwxMerxIpSecStoreRxSaTableEntry(handle_, 0, MERX_IPSRXIDX_SPI_TABLE);
  // The lines end without a line end; this one ends the last of them.
  HwxMaskedDebugPrint(kHandshakeMask, "\n");
  const std::string log = DriverLog();
  for (const char* line : {"Write Incomplete in HwxIpSecStoreTxSaTableEntry function0",
                           "Read Incomplete in HwxIpSecLoadRxSaTableEntry function0",
                           "Write Incomplete in HwxIpSecStoreRxSaTableEntry function0"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(SecurityTest, OffClearsBothEnableBitsAndDescriptorOnlyStopsAfterTheControls) {
  ASSERT_EQ(Setup({Sa(kAddressA, 0x100)}), HWX_STATUS_SUCCESS);
  // The last argument switches the offload on or off, and the one before it asks for the library's
  // defaults.
  ASSERT_EQ(_HwxMerxSetupIpSecOffload(handle_, FALSE, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Reg(MERX_IPSTXIDX) & MERX_IPSIDX_ENABLE, 0u);
  EXPECT_EQ(Reg(MERX_IPSRXIDX) & MERX_IPSIDX_ENABLE, 0u);

  adapter().IpSecInfo.DescriptorOnly = TRUE;
  // A non-zero start value, so that the 0 read below proves the control register was written.
  SetRegister(handle_, MERX_SECRXCTRL, 0x2);
  machine_.log().Clear();
  ASSERT_EQ(_HwxMerxSetupIpSecOffload(handle_, FALSE, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Reg(MERX_SECRXCTRL), 0u);
  // Neither index register is written at all, so no table command is given and the enable bits
  // stay off.
  EXPECT_TRUE(Writes(MERX_IPSTXIDX).empty());
  EXPECT_TRUE(Writes(MERX_IPSRXIDX).empty());
}

TEST_F(SecurityTest, DefaultsInstallTheLibrarySaFirst) {
  // No SAs are handed over here. Asking for the defaults is enough to put the library's own SA,
  // with SPI 1, into the first entries.
  ASSERT_EQ(_HwxMerxSetupIpSecOffload(handle_, TRUE, TRUE), HWX_STATUS_SUCCESS);
  const std::array<UINT32, 4> broadcast = {0, 0, 0, 0xFFFFFFFF};
  EXPECT_EQ(IpEntry(0), broadcast);
  EXPECT_EQ(Spi(0), (SpiEntry{0, 1}));
  EXPECT_EQ(KeyEntry(0)[0], Global_HwxIpSecDefaultKey.Key[0]);
}

// The two statuses are for switching on. Switching off must succeed for each type and so has no
// column.
struct GenerationCase {
  HWX_MAC_TYPE type;
  UINT32 maxSas;
  HWX_STATUS ipsecOn;
  HWX_STATUS macsecOn;
};

TEST_F(SecurityTest, GenerationsWithoutTheEnginesRefuseToEnableOnly) {
  // The largest SA count does not tell whether IPsec can be switched on: the VF type reports 1024
  // and still refuses, while it accepts MACsec.
  const GenerationCase cases[] = {
      {HWX_MAC_TYPE_MERX_T311, 0, HWX_STATUS_FEATURE_NOT_SUPPORTED,
       HWX_STATUS_FEATURE_NOT_SUPPORTED},
      {HWX_MAC_TYPE_MERX_T312, 1024, HWX_STATUS_SUCCESS, HWX_STATUS_SUCCESS},
      {HWX_MAC_TYPE_MERX_T315, 1024, HWX_STATUS_SUCCESS, HWX_STATUS_SUCCESS},
      {HWX_MAC_TYPE_MERX_VF, 1024, HWX_STATUS_FEATURE_NOT_SUPPORTED, HWX_STATUS_SUCCESS},
  };
  // With descriptor only, an accepted IPsec set-up stops after the control registers, so the cases
  // leave no table entries behind for each other.
  adapter().IpSecInfo.DescriptorOnly = TRUE;
  adapter().MacSecInfo.DescriptorOnly = TRUE;
  for (const GenerationCase& c : cases) {
    SCOPED_TRACE(c.type);
    SetMacType(c.type);
    EXPECT_EQ(_HwxMerxGetIpSecMaxSaCount(handle_), c.maxSas);
    EXPECT_EQ(_HwxMerxSetupIpSecOffload(handle_, FALSE, TRUE), c.ipsecOn);
    EXPECT_EQ(_HwxMerxSetupIpSecOffload(handle_, FALSE, FALSE), HWX_STATUS_SUCCESS);
    EXPECT_EQ(_HwxMerxSetupMacSecOffload(handle_, FALSE, TRUE), c.macsecOn);
    EXPECT_EQ(_HwxMerxSetupMacSecOffload(handle_, FALSE, FALSE), HWX_STATUS_SUCCESS);
  }
}

TEST_F(SecurityTest, UsedSaCountCountsLeadingSasWithKeyOrSalt) {
  HWX_ADAPTER_STRUCTURE& a = adapter();
  // The array is released with the library's own free before the pointer is set to null, so it
  // neither leaks nor can be used again.
  _HwxFreeMemory(a.IpSecInfo.SaInfo, __FILE__, __LINE__);
  a.IpSecInfo.SaInfo = nullptr;
  EXPECT_EQ(a.NdiFunctions.HwxFuncGetUsedSaCount(handle_), 0u) << "no array";

  HWX_IPSEC_SA_INFO saltOnly{};
  saltOnly.Salt = 1;
  // The salt alone is enough for the second record to count. The fourth has neither key nor salt
  // and ends the count at 3, so the fifth is not counted although it is filled.
  SetSas({Sa(kAddressA, 1), saltOnly, Sa(kAddressB, 2), HWX_IPSEC_SA_INFO{}, Sa(kAddressA, 3)});
  EXPECT_EQ(a.NdiFunctions.HwxFuncGetUsedSaCount(handle_), 3u);
  // No empty record ends this count, so it has to stop at the end of the array.
  std::vector<HWX_IPSEC_SA_INFO> full(kMaxSas, Sa(kAddressA, 1));
  SetSas(full);
  EXPECT_EQ(_HwxMerxGetUsedSaCount(handle_), kMaxSas);
}

// ---------------------------------------------------------------------------
// MACsec.

class MacSecTest : public SecurityTest {
 protected:
  // The permanent address's bytes as the SCI words.
  std::pair<UINT32, UINT32> Sci() {
    UINT8 mac[6] = {};
    EXPECT_EQ(HwxReadAdapterMacAddress(handle_, mac), HWX_STATUS_SUCCESS);
    // The first address byte goes into the lowest bits: 00:11:22:33:44:55 would give 0x33221100
    // and 0x5544. The high word's upper half stays 0, which is where the port identifier goes.
    return {UINT32{mac[0]} | UINT32{mac[1]} << 8 | UINT32{mac[2]} << 16 | UINT32{mac[3]} << 24,
            UINT32{mac[4]} | UINT32{mac[5]} << 8};
  }
};

TEST_F(MacSecTest, DefaultsAndSetUpProgramSaZeroOfBothDirections) {
  HwxEnableDebugPrint(kSetupMask);
  // Bits 5 and 4 are set beforehand so the set-up must clear them, and so is bit 2 of the transmit
  // control below, which has to end at 0.
  SetRegister(handle_, MERX_LSECRXCTRL, 0x30);
  SetRegister(handle_, MERX_SECTXCTRL, 0x4);
  ASSERT_EQ(_HwxMerxSetupMacSecOffload(handle_, TRUE, TRUE), HWX_STATUS_SUCCESS);
  const HWX_MACSEC_INFO& info = adapter().MacSecInfo;
  const auto [low, high] = Sci();
  EXPECT_EQ(info.RxSciLow, low);
  EXPECT_EQ(info.RxSciHigh, high);
  EXPECT_EQ(info.TxPnThreshold, 0xFFFFFFu);
  // In the transmit control, the threshold 0xFFFFFF loses its low byte to the flags: 0xFFFF00 +
  // 0x20 + 2 = 0xFFFF22, the value the log shows as well.
  const struct {
    UINT32 offset;
    UINT32 value;
  } expected[] = {
      {MERX_SECTXCTRL, 0},
      {MERX_SECRXCTRL, 0},
      {MERX_LSECTXCTRL, 0xFFFF00 | 0x20 | 2},  // threshold bits 31..8, SCI, mode
      {MERX_LSECTXSCL, low},
      {MERX_LSECTXSCH, high},
      {MERX_LSECTXSA, 0x8},
      {MERX_LSECTXPN0, 0x01000000},   // packet number 1 byte-swapped
      {MERX_LSECRXCTRL, 0x80 | 0x8},  // replay protection, mode 2; bits 5..4 cleared
      {MERX_LSECRXSCL, low},
      {MERX_LSECRXSCH, high},
      {MERX_LSECRXSA0, 0x4},
      {MERX_LSECRXSA1, 1},
      {MERX_LSECRXPN0, 0x01000000},
  };
  for (const auto& e : expected) EXPECT_EQ(Reg(e.offset), e.value) << std::hex << e.offset;
  for (UINT32 w = 0; w < 4; ++w) {
    // Both directions get the same default key, written word for word without a swap, unlike the
    // packet numbers.
    EXPECT_EQ(Reg(MERX_LSECTXKEY0 + 4 * w), Global_HwxMacSecDefaultKey.Key[w]);
    EXPECT_EQ(Reg(MERX_LSECRXKEY0 + 4 * w), Global_HwxMacSecDefaultKey.Key[w]);
  }
  char sci[64];
  // These two lines depend on the card's address, so they are built from the words Sci read and
  // not written out as text.
  std::snprintf(sci, sizeof sci, "LSECRXSCL = %08X\nLSECRXSCH = %08X\n", low, high);
  EXPECT_EQ(Messages(kSetupMask), std::string("Initializing Wiresafe configuration settings:\n"
                                              "LSecTxCtrl Regvalue 00ffff22\n"
                                              "LSECTXSA = 00000008\n"
                                              "LSECTXPN0 = 01000000\n"
                                              "LSecRxCtrl Regvalue 88\n") +
                                      sci +
                                      "LSECRXSA(0) = 00000004\n"
                                      "LSECRXPN(0) = 01000000\n"
                                      "Wiresafe initialization complete.\n");
}

TEST_F(MacSecTest, SetUpsLeaveTheThresholdAsTheCallerSetIt) {
  HWX_MACSEC_INFO& info = adapter().MacSecInfo;
  // The defaults are applied once, and the fields below then change them. The set-ups in the loop
  // pass FALSE for defaults, which would otherwise replace these values.
  ASSERT_EQ(_HwxMerxSetupMacSecDefaults(handle_), HWX_STATUS_SUCCESS);
  info.TxPnThreshold = 0x12345678;
  info.EnableTxMacSec = 1;
  info.IncludeSci = FALSE;
  info.TxSaSelect = 2;
  info.PostWiresafeHdr = TRUE;
  info.RxReplayProtectEnable = FALSE;
  info.RxSaSelect = 0;
  // Only the low two bits reach the register, so 7 is read back as 3 below.
  info.RxAnValue[0] = 7;
  info.RxPortIdentifier = 0x9;
  // The second run shows that a set-up masks the threshold only for the register. If it stored
  // 0x12345600 back in the structure, the check of info would fail.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(_HwxMerxSetupMacSecOffload(handle_, FALSE, TRUE), HWX_STATUS_SUCCESS);
    EXPECT_EQ(info.TxPnThreshold, 0x12345678u);
    EXPECT_EQ(Reg(MERX_LSECTXCTRL), 0x12345600u | 1);
  }
  EXPECT_EQ(Reg(MERX_LSECTXSA), 0x18u);
  // Replay protection is off, so 0x80 is missing. 0x40 comes from PostWiresafeHdr and 0x8 is still
  // mode 2.
  EXPECT_EQ(Reg(MERX_LSECRXCTRL), 0x40u | 0x8);
  EXPECT_EQ(Reg(MERX_LSECRXSA0), 3u);
  // The port identifier fills bits 16 and up, above the last two address bytes, so 9 adds 0x90000.
  EXPECT_EQ(Reg(MERX_LSECRXSCH), 0x90000u | info.RxSciHigh);

  // Switching off clears both directions' modes and keeps the rest.
  ASSERT_EQ(_HwxMerxSetupMacSecOffload(handle_, TRUE, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Reg(MERX_LSECTXCTRL), 0x12345600u);
  EXPECT_EQ(Reg(MERX_LSECRXCTRL), 0x40u);
  EXPECT_EQ(Reg(MERX_LSECTXSA), 0x18u);
}

// ---------------------------------------------------------------------------
// The log.

TEST_F(MacSecTest, NoKeyOrSaltReachesTheDebugLog) {
  // Register tracing is switched on with the driver's own messages, because the key and salt go
  // through registers and a traced write would print them.
  HwxEnableDebugPrint(kWarningMask | HWX_DEBUG_MASK_REGISTER_WRITE | HWX_DEBUG_MASK_REGISTER_READ |
                      HWX_DEBUG_MASK_CONFIG_IOCTL | 0x100004);
  // The delete in the same list takes the log through the clearing of an SA as well as through
  // adding one.
  ASSERT_EQ(Setup({Sa(kAddressA, 0x100, 2), Deleted(Sa(kAddressA, 0x100))}), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxMerxSetupMacSecOffload(handle_, TRUE, TRUE), HWX_STATUS_SUCCESS);
  const std::string log = DriverLog();
  // These two checks show that the set-up and the register writes were logged. Without them an
  // empty log would pass the search below.
  EXPECT_NE(log.find("IpSec initialization complete."), std::string::npos);
  EXPECT_NE(log.find("Write MAC Register offset 0x00008e14"), std::string::npos)
      << "register writes were traced";
  std::vector<UINT32> secrets(kKey.begin(), kKey.end());
  secrets.push_back(kSalt);
  secrets.insert(secrets.end(), std::begin(Global_HwxMacSecDefaultKey.Key),
                 std::end(Global_HwxMacSecDefaultKey.Key));
  for (UINT32 secret : secrets) {
    // Values may be printed in either case of hex, always padded to eight digits here, so both
    // spellings are searched for.
    for (const char* format : {"%08x", "%08X"}) {
      char text[16];
      std::snprintf(text, sizeof text, format, secret);
      EXPECT_EQ(log.find(text), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace security
}  // namespace datapathtest
