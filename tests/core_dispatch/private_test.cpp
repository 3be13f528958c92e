// The private table's wrappers on a test family that fills the table: each
// finds the table through its adapter, its VF record's physical function or
// its PF handle, refuses what it must, and passes its arguments on
// unchanged; VF creation leaves nothing allocated behind when it fails.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "device_priv_i.h"
#include "dispatchtest.h"
#include "hwxdiax_i.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator count (its interface header does not come with
// this compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace dispatchtest {
namespace {

using PrivateTable = HWX_NDI_PRIVATE_FUNCTION_TABLE;

// The heap's bytes in use, where they can be counted exactly: the sanitizer
// owns the heap and counts every block. A plain build has no such count (the
// C library's in-use figure grew by a chunk a case where nothing was
// allocated), so there the creation's answers are checked, not its memory.
std::optional<size_t> AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return std::nullopt;
#endif
}

// What the last recording private slot received: every argument, its own
// first one (an adapter or VF handle, or the output of the release-tag
// offset) included.
struct PrivateCall {
  bool called = false;
  std::vector<UINT64> arguments;
};
PrivateCall privateCall;

template <typename Slot>
struct PrivateRecorder;
template <typename... Args>
struct PrivateRecorder<HWX_STATUS (*)(Args...)> {
  static HWX_STATUS Call(Args... args) {
    privateCall = {true, {Word(args)...}};
    return static_cast<HWX_STATUS>(kFamilyAnswer);
  }
};

template <auto Slot>
void FillPrivate(PrivateTable& table) {
  table.*Slot = PrivateRecorder<std::remove_reference_t<decltype(table.*Slot)>>::Call;
}

// The arguments of every wrapper.
constexpr UINT32 kPrivateQueue = 3;
constexpr UINT32 kVfNumber = 5;
UINT8 descriptorBytes[32];
UINT8 bufferBytes[64];
UINT16 featureImage[8];
UINT16 length16;
UINT32 customData;

// What a wrapper's first argument is, and whether it carries a message.
enum class Kind { kAdapter, kVf, kPfMessage, kVfMessage };

// One wrapper: Invoke calls it on the physical function pf (the adapter and
// PF mailbox wrappers) or on vf (the VF wrappers), with the mailbox's message
// buffer.
struct PrivateCase {
  const char* Name;
  void (*Fill)(PrivateTable&);
  HWX_STATUS (*Invoke)(HWX_ADAPTER_HANDLE pf, HWX_VF_ADAPTER_HANDLE vf, UINT8* message);
  // The arguments the slot receives; kFirst stands for the handle or VF the
  // wrapper was given.
  std::vector<UINT64> Arguments;
  Kind Of;
};
constexpr UINT64 kFirst = 0xF1F1F1F1;

const std::vector<PrivateCase> kCases = {
    {"_HwxEnableQueue",
     FillPrivate<&PrivateTable::_HwxFuncEnableQueue>,
     [](HWX_ADAPTER_HANDLE pf, HWX_VF_ADAPTER_HANDLE, UINT8*) {
       return _HwxEnableQueue(pf, kPrivateQueue, HWX_TX_QUEUE);
     },
     {kFirst, kPrivateQueue, HWX_TX_QUEUE},
     Kind::kAdapter},
    {"_HwxDisableQueue",
     FillPrivate<&PrivateTable::_HwxFuncDisableQueue>,
     [](HWX_ADAPTER_HANDLE pf, HWX_VF_ADAPTER_HANDLE, UINT8*) {
       return _HwxDisableQueue(pf, kPrivateQueue, HWX_RX_QUEUE);
     },
     {kFirst, kPrivateQueue, HWX_RX_QUEUE},
     Kind::kAdapter},
    {"_HwxVfReleaseAdapter",
     FillPrivate<&PrivateTable::_HwxFuncVfReleaseAdapter>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8*) { return _HwxVfReleaseAdapter(vf); },
     {kFirst},
     Kind::kVf},
    {"_HwxVfInitializeAdminQ",
     FillPrivate<&PrivateTable::_HwxFuncVfInitializeAdminQ>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8*) {
       return _HwxVfInitializeAdminQ(vf, 32);
     },
     {kFirst, 32},
     Kind::kVf},
    {"_HwxVfShutdownAdminQ",
     FillPrivate<&PrivateTable::_HwxFuncVfShutdownAdminQ>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8*) { return _HwxVfShutdownAdminQ(vf); },
     {kFirst},
     Kind::kVf},
    {"_HwxVfSendAdminQCmd",
     FillPrivate<&PrivateTable::_HwxFuncVfSendAdminQCmd>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8*) {
       return _HwxVfSendAdminQCmd(vf, descriptorBytes, sizeof descriptorBytes, bufferBytes,
                                  sizeof bufferBytes, TRUE);
     },
     {kFirst, W(descriptorBytes), sizeof descriptorBytes, W(bufferBytes), sizeof bufferBytes, TRUE},
     Kind::kVf},
    {"_HwxVfClearSendAdminQ",
     FillPrivate<&PrivateTable::_HwxFuncVfClearSendAdminQ>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8*) { return _HwxVfClearSendAdminQ(vf); },
     {kFirst},
     Kind::kVf},
    {"_HwxVfReceiveAdminQCmd",
     FillPrivate<&PrivateTable::_HwxFuncVfReceiveAdminQCmd>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8*) {
       return _HwxVfReceiveAdminQCmd(vf, descriptorBytes, sizeof descriptorBytes, bufferBytes,
                                     sizeof bufferBytes, &out32);
     },
     {kFirst, W(descriptorBytes), sizeof descriptorBytes, W(bufferBytes), sizeof bufferBytes,
      W(&out32)},
     Kind::kVf},
    {"_HwxVfGetCurrentTxQueue",
     FillPrivate<&PrivateTable::_HwxFuncVfGetCurrentTxQueue>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8*) {
       return _HwxVfGetCurrentTxQueue(vf, &out32);
     },
     {kFirst, W(&out32)},
     Kind::kVf},
    {"_HwxVfGetCurrentRxQueue",
     FillPrivate<&PrivateTable::_HwxFuncVfGetCurrentRxQueue>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8*) {
       return _HwxVfGetCurrentRxQueue(vf, &out32);
     },
     {kFirst, W(&out32)},
     Kind::kVf},
    {"_HwxVfReset",
     FillPrivate<&PrivateTable::_HwxFuncVfReset>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8*) { return _HwxVfReset(vf); },
     {kFirst},
     Kind::kVf},
    {"_HwxVfEnableQueue",
     FillPrivate<&PrivateTable::_HwxFuncVfEnableQueue>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8*) {
       return _HwxVfEnableQueue(vf, kPrivateQueue, HWX_RX_QUEUE);
     },
     {kFirst, kPrivateQueue, HWX_RX_QUEUE},
     Kind::kVf},
    {"_HwxVfDisableQueue",
     FillPrivate<&PrivateTable::_HwxFuncVfDisableQueue>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8*) {
       return _HwxVfDisableQueue(vf, kPrivateQueue, HWX_TX_QUEUE);
     },
     {kFirst, kPrivateQueue, HWX_TX_QUEUE},
     Kind::kVf},
    {"_HwxVfAllocateTransmitResources",
     FillPrivate<&PrivateTable::_HwxFuncVfAllocateTransmitResources>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8*) {
       return _HwxVfAllocateTransmitResources(vf, 4, &customData);
     },
     {kFirst, 4, W(&customData)},
     Kind::kVf},
    {"_HwxVfAllocateTransmitResourcesPerQueue",
     FillPrivate<&PrivateTable::_HwxFuncVfAllocateTransmitResourcesPerQueue>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8*) {
       return _HwxVfAllocateTransmitResourcesPerQueue(vf, 512, nullptr, kPrivateQueue);
     },
     {kFirst, 512, 0, kPrivateQueue},
     Kind::kVf},
    {"_HwxVfAllocateReceiveResources",
     FillPrivate<&PrivateTable::_HwxFuncVfAllocateReceiveResources>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8*) {
       return _HwxVfAllocateReceiveResources(vf, 2, &customData);
     },
     {kFirst, 2, W(&customData)},
     Kind::kVf},
    {"_HwxVfAllocateReceiveResourcesPerQueue",
     FillPrivate<&PrivateTable::_HwxFuncVfAllocateReceiveResourcesPerQueue>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8*) {
       return _HwxVfAllocateReceiveResourcesPerQueue(vf, 256, &customData, kPrivateQueue);
     },
     {kFirst, 256, W(&customData), kPrivateQueue},
     Kind::kVf},
    {"_HwxVfFreeTransmitResources",
     FillPrivate<&PrivateTable::_HwxFuncVfFreeTransmitResources>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8*) {
       return _HwxVfFreeTransmitResources(vf);
     },
     {kFirst},
     Kind::kVf},
    {"_HwxVfFreeTransmitResourcesPerQueue",
     FillPrivate<&PrivateTable::_HwxFuncVfFreeTransmitResourcesPerQueue>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8*) {
       return _HwxVfFreeTransmitResourcesPerQueue(vf, kPrivateQueue);
     },
     {kFirst, kPrivateQueue},
     Kind::kVf},
    {"_HwxVfFreeReceiveResources",
     FillPrivate<&PrivateTable::_HwxFuncVfFreeReceiveResources>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8*) {
       return _HwxVfFreeReceiveResources(vf);
     },
     {kFirst},
     Kind::kVf},
    {"_HwxVfFreeReceiveResourcesPerQueue",
     FillPrivate<&PrivateTable::_HwxFuncVfFreeReceiveResourcesPerQueue>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8*) {
       return _HwxVfFreeReceiveResourcesPerQueue(vf, kPrivateQueue);
     },
     {kFirst, kPrivateQueue},
     Kind::kVf},
    {"_HwxVfSendMessageToPf",
     FillPrivate<&PrivateTable::_HwxFuncVfSendMessageToPf>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8* message) {
       return _HwxVfSendMessageToPf(vf, message, 0x1234);
     },
     {kFirst, W(bufferBytes), 0x1234},
     Kind::kVfMessage},
    {"_HwxVfReceiveMessageFromPf",
     FillPrivate<&PrivateTable::_HwxFuncVfReceiveMessageFromPf>,
     [](HWX_ADAPTER_HANDLE, HWX_VF_ADAPTER_HANDLE vf, UINT8* message) {
       return _HwxVfReceiveMessageFromPf(vf, message, &length16);
     },
     {kFirst, W(bufferBytes), W(&length16)},
     Kind::kVfMessage},
    {"_HwxVfSendMessageToVf",
     FillPrivate<&PrivateTable::_HwxFuncVfSendMessageToVf>,
     [](HWX_ADAPTER_HANDLE pf, HWX_VF_ADAPTER_HANDLE, UINT8* message) {
       return _HwxVfSendMessageToVf(pf, kVfNumber, message, 0xABCD);
     },
     {kFirst, kVfNumber, W(bufferBytes), 0xABCD},
     Kind::kPfMessage},
    {"_HwxVfReceiveMessageFromVf",
     FillPrivate<&PrivateTable::_HwxFuncVfReceiveMessageFromVf>,
     [](HWX_ADAPTER_HANDLE pf, HWX_VF_ADAPTER_HANDLE, UINT8* message) {
       return _HwxVfReceiveMessageFromVf(pf, message, &length16);
     },
     {kFirst, W(bufferBytes), W(&length16)},
     Kind::kPfMessage},
    // The offset is the family's: the slot gets no handle.
    {"_HwxGetOriginalReltagIdOffset",
     FillPrivate<&PrivateTable::_HwxFuncGetOriginalReltagIdOffset>,
     [](HWX_ADAPTER_HANDLE pf, HWX_VF_ADAPTER_HANDLE, UINT8*) {
       return _HwxGetOriginalReltagIdOffset(pf, &out32);
     },
     {W(&out32)},
     Kind::kAdapter},
    {"_HwxPreserveFeatureConfig",
     FillPrivate<&PrivateTable::_HwxFuncPreserveFeatureConfig>,
     [](HWX_ADAPTER_HANDLE pf, HWX_VF_ADAPTER_HANDLE, UINT8*) {
       return _HwxPreserveFeatureConfig(pf, featureImage, 8);
     },
     {kFirst, W(featureImage), 8},
     Kind::kAdapter},
};

// The arguments a row's slot must receive when the wrapper got first.
std::vector<UINT64> Expected(const PrivateCase& c, UINT64 first) {
  std::vector<UINT64> arguments = c.Arguments;
  for (UINT64& argument : arguments)
    if (argument == kFirst) argument = first;
  return arguments;
}

// A physical function of the test family, its private table filled by the
// test, and a VF record on it.
class PrivateTableTest : public DispatchTest {
 protected:
  PrivateTableTest() {
    privateCall = PrivateCall();
    vf_.PfHandle = handle_;
  }

  PrivateTable& table() { return handle_->Private->NdiFunctions; }
  void FillAll() {
    for (const PrivateCase& c : kCases) c.Fill(table());
  }
  // The first argument a row's wrapper was given.
  UINT64 First(const PrivateCase& c) {
    return c.Of == Kind::kVf || c.Of == Kind::kVfMessage ? W(&vf_) : W(handle_);
  }

  HWX_VF_ADAPTER_STRUCTURE vf_{};
};

TEST_F(PrivateTableTest, EmptySlotsAreNotImplemented) {
  for (const PrivateCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Invoke(handle_, &vf_, bufferBytes), HWX_STATUS_NOT_IMPLEMENTED);
  }
}

TEST_F(PrivateTableTest, FilledSlotsReceiveTheArgumentsUnchanged) {
  FillAll();
  for (const PrivateCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    privateCall = PrivateCall();
    EXPECT_EQ(c.Invoke(handle_, &vf_, bufferBytes), kFamilyAnswer);
    ASSERT_TRUE(privateCall.called);
    EXPECT_EQ(privateCall.arguments, Expected(c, First(c)));
  }
}

// Every wrapper refuses a missing or dead first argument without touching a
// table: an adapter that is not listed (a released one, another record), a
// NULL VF, a VF whose physical function is no live adapter.
TEST_F(PrivateTableTest, DeadOrMissingHandlesAreRefusedWithoutReachingATable) {
  auto stray = std::make_unique<HWX_ADAPTER_STRUCTURE>();
  auto strayPrivate = std::make_unique<HWX_ADAPTER_PRIVATE_STRUCTURE>();
  stray->Private = strayPrivate.get();
  for (const PrivateCase& c : kCases) c.Fill(strayPrivate->NdiFunctions);
  FillAll();
  HWX_VF_ADAPTER_STRUCTURE orphan{nullptr, stray.get(), {}};
  HWX_VF_ADAPTER_STRUCTURE parentless{};
  for (const PrivateCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    privateCall = PrivateCall();
    EXPECT_EQ(c.Invoke(stray.get(), &orphan, bufferBytes), HWX_STATUS_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(c.Invoke(nullptr, nullptr, bufferBytes), HWX_STATUS_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(c.Invoke(nullptr, &parentless, bufferBytes), HWX_STATUS_INVALID_ADAPTER_HANDLE);
    EXPECT_FALSE(privateCall.called);
  }
}

TEST_F(PrivateTableTest, AVfOfAReleasedPhysicalFunctionReachesNoTable) {
  HWX_ADAPTER_HANDLE pf = Initialize(adaptertest::Owned());
  for (const PrivateCase& c : kCases) c.Fill(pf->Private->NdiFunctions);
  HWX_VF_ADAPTER_STRUCTURE vf{nullptr, pf, {}};
  ASSERT_EQ(HwxReleaseAdapter(pf), HWX_STATUS_SUCCESS);
  for (const PrivateCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    privateCall = PrivateCall();
    EXPECT_EQ(c.Invoke(pf, &vf, bufferBytes), HWX_STATUS_INVALID_ADAPTER_HANDLE);
    EXPECT_FALSE(privateCall.called);
  }
}

TEST_F(PrivateTableTest, TheMailboxNeedsItsMessageBuffer) {
  FillAll();
  for (const PrivateCase& c : kCases) {
    if (c.Of != Kind::kPfMessage && c.Of != Kind::kVfMessage) continue;
    SCOPED_TRACE(c.Name);
    privateCall = PrivateCall();
    EXPECT_EQ(c.Invoke(handle_, &vf_, nullptr), HWX_STATUS_INVALID_ADAPTER_HANDLE);
    EXPECT_FALSE(privateCall.called);
  }
}

// An adapter whose private part could not be allocated has no slots.
TEST_F(PrivateTableTest, AnAdapterWithoutPrivatePartHasNoSlots) {
  HWX_ADAPTER_PRIVATE_STRUCTURE* part = handle_->Private;
  FillAll();
  handle_->Private = nullptr;
  for (const PrivateCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Invoke(handle_, &vf_, bufferBytes), HWX_STATUS_NOT_IMPLEMENTED);
  }
  handle_->Private = part;
}

// ---------------------------------------------------------------------------
// VF creation.

// What the family's creation slot does.
enum class Creation { kKeeps, kReplaces, kFails };
Creation creation;
HWX_VF_ADAPTER_STRUCTURE familyRecord;
HWX_VF_ADAPTER_STRUCTURE seen;  // the record the family was handed

HWX_STATUS CreateVf(HWX_ADAPTER_HANDLE, UINT32, HWX_VF_ADAPTER_HANDLE* vf, UINT32) {
  seen = **vf;
  switch (creation) {
    case Creation::kKeeps:
      (*vf)->VfAdapterInterface = &familyRecord;
      return HWX_STATUS_SUCCESS;
    case Creation::kReplaces:
      *vf = &familyRecord;
      return HWX_STATUS_SUCCESS;
    case Creation::kFails:
      break;
  }
  return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
}

// A handle value that the creation must overwrite.
HWX_VF_ADAPTER_HANDLE Unset() { return reinterpret_cast<HWX_VF_ADAPTER_HANDLE>(&privateCall); }

TEST_F(PrivateTableTest, VfCreationHandsTheFamilyARecordOnThePhysicalFunction) {
  table()._HwxFuncVfInitializeAdapter = CreateVf;
  creation = Creation::kKeeps;
  HWX_VF_ADAPTER_HANDLE vf = nullptr;
  ASSERT_EQ(_HwxVfInitializeAdapter(handle_, 2, &vf, 0xFF000000), HWX_STATUS_SUCCESS);
  ASSERT_NE(vf, nullptr);
  EXPECT_EQ(seen.PfHandle, handle_);
  EXPECT_EQ(seen.VfAdapterInterface, nullptr);
  EXPECT_EQ(vf->PfHandle, handle_);
  EXPECT_EQ(vf->VfAdapterInterface, &familyRecord);

  // The VF wrappers reach the physical function's table through it; its
  // release is the family's, which frees the record.
  FillPrivate<&PrivateTable::_HwxFuncVfReset>(table());
  EXPECT_EQ(_HwxVfReset(vf), kFamilyAnswer);
  EXPECT_EQ(privateCall.arguments, (std::vector<UINT64>{W(vf)}));
  _HwxFreeMemory(vf, __FILE__, __LINE__);
}

TEST_F(PrivateTableTest, VfCreationLeavesNoAllocationBehind) {
  table()._HwxFuncVfInitializeAdapter = CreateVf;
  struct CreationCase {
    const char* name;
    HWX_ADAPTER_HANDLE pf;
    bool filled;
    Creation family;
    HWX_STATUS answer;
    HWX_VF_ADAPTER_HANDLE handle;
  };
  auto stray = std::make_unique<HWX_ADAPTER_STRUCTURE>();
  const CreationCase cases[] = {
      {"PF not an adapter", stray.get(), true, Creation::kKeeps, HWX_STATUS_INVALID_ADAPTER_HANDLE,
       nullptr},
      {"no PF", nullptr, true, Creation::kKeeps, HWX_STATUS_INVALID_ADAPTER_HANDLE, nullptr},
      {"empty slot", handle_, false, Creation::kKeeps, HWX_STATUS_NOT_IMPLEMENTED, nullptr},
      {"family fails", handle_, true, Creation::kFails, HWX_STATUS_RESOURCE_ALLOCATION_FAILED,
       nullptr},
      {"family's own record", handle_, true, Creation::kReplaces, HWX_STATUS_SUCCESS,
       &familyRecord},
  };
  for (const CreationCase& c : cases) {
    SCOPED_TRACE(c.name);
    table()._HwxFuncVfInitializeAdapter = c.filled ? CreateVf : nullptr;
    creation = c.family;
    HWX_VF_ADAPTER_HANDLE vf = Unset();
    const std::optional<size_t> before = AllocatedBytes();
    EXPECT_EQ(_HwxVfInitializeAdapter(c.pf, 1, &vf, 0), c.answer);
    EXPECT_EQ(AllocatedBytes(), before);
    EXPECT_EQ(vf, c.handle);
  }
  EXPECT_EQ(_HwxVfInitializeAdapter(handle_, 1, nullptr, 0), HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

// No family fills the VF admin-queue slots.
TEST_F(PrivateTableTest, VfAdminQueueIsNotImplementedEvenWithTheOtherSlotsFilled) {
  FillAll();
  table()._HwxFuncVfSendAdminQCmd = nullptr;
  table()._HwxFuncVfReceiveAdminQCmd = nullptr;
  EXPECT_EQ(_HwxVfSendAdminQCmd(&vf_, descriptorBytes, 32, bufferBytes, 64, FALSE),
            HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwxVfReceiveAdminQCmd(&vf_, descriptorBytes, 32, bufferBytes, 64, &out32),
            HWX_STATUS_NOT_IMPLEMENTED);
}

}  // namespace
}  // namespace dispatchtest
