// Adapter records and handles: HwxInitializeAdapter into a test family in
// place of module 3, the record's defaults, the table of 128 adapters, the
// failures before and after the table entry is taken, release and the
// handle check of the accessors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "adaptertest.h"
#include "device_i.h"
#include "device_priv_i.h"
#include "devicegen_i.h"
#include "linux/library/linuxdevice_i.h"
#include "refusedcalls.h"

namespace {

using adaptertest::AdapterTest;
using adaptertest::family;
using ::testing::ElementsAre;

// Leaves out HWX_INIT_FLAG_TXRX on purpose: with that bit added, a driverless initialisation
// answers HWX_STATUS_DRIVER_CONNECTION_FAILED before a table entry is taken, as the first failure
// case below expects.
constexpr UINT32 kToolFlags = HWX_INIT_FLAG_FLASH | HWX_INIT_FLAG_EEPROM;
// A handle the tests put in place before a call that must not write it.
HWX_ADAPTER_HANDLE const kUntouched = reinterpret_cast<HWX_ADAPTER_HANDLE>(0x1234);

// Walks the whole table instead of stopping at the first null entry, because releasing an adapter
// leaves a hole with listed handles after it. Each comparison adds 0 or 1.
UINT32 ListedCount() {
  UINT32 count = 0;
  for (HWX_ADAPTER_HANDLE handle : Global_HwxAdapters) count += handle != nullptr;
  return count;
}

class LifecycleTest : public AdapterTest {};

TEST_F(LifecycleTest, ToolRoadInitializesValidatesAndReleasesInDriverlessMode) {
  struct Case {
    const char* name;
    HWX_DEVICE_LOCATION location;
    int socketError;  // what opening the socket to the OS drivers fails with
    HWX_DRIVER_MODE mode;
    const char* driver;
    const char* interface;
  };
  // Ownership and mode vary independently: with EMFILE the adapter still initialises and still
  // reports merx and eth0, so the driver names must not depend on the socket.
  const Case cases[] = {
      {"owned by merx", adaptertest::Owned(), 0, HWX_DRIVER_MODE_BASE_DRIVER, "merx", "eth0"},
      {"owned by no OS driver", adaptertest::Free(), 0, HWX_DRIVER_MODE_BASE_DRIVER, "", ""},
      {"no socket", adaptertest::Owned(), EMFILE, HWX_DRIVER_MODE_NO_DRIVER, "merx", "eth0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting the whole family empties its call lists, so the ElementsAre checks see this round
    // only. It also wipes the validity code, which has to be put back before the call or
    // initialisation stops with HWX_STATUS_NO_VALIDITY_SIGNATURE.
    family = {};
    family.validityCode = Global_DeviceValidityTable[3];
    machine_.FailSockets(c.socketError);
    HWX_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(HwxInitializeAdapter(c.location, nullptr, &handle, kToolFlags), HWX_STATUS_SUCCESS);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(_HwxIsHandleValidFunc(handle, __FILE__, __LINE__));
    EXPECT_EQ(handle->DriverMode, c.mode);
    // Compares two truth values: base driver mode needs a descriptor above the three standard
    // streams, and the mode without a driver must not hold one.
    EXPECT_EQ(handle->BaseDriverFileDescriptor > 2, c.mode == HWX_DRIVER_MODE_BASE_DRIVER);
    // A function without an OS driver still gets a details record, holding empty strings rather
    // than being null. The assertion guards the two reads that follow.
    ASSERT_NE(handle->OsDeviceDetails, nullptr);
    EXPECT_STREQ(handle->OsDeviceDetails->BaseDriverName, c.driver);
    EXPECT_STREQ(handle->OsDeviceDetails->InterfaceName, c.interface);
    EXPECT_EQ(HwxGetMacType(handle), adaptertest::kTestMacType);
    EXPECT_THAT(family.initFlags, ElementsAre(kToolFlags));

    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_THAT(family.released, ElementsAre(handle));
    // From here the handle is just a value to look up, since its record has been given back. A
    // second release has to answer a status instead of acting on the old record.
    EXPECT_FALSE(_HwxIsHandleValidFunc(handle, __FILE__, __LINE__));
    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(ListedCount(), 0u);
  }
}

TEST_F(LifecycleTest, NewRecordCarriesTheDefaults) {
  const HWX_ADAPTER_HANDLE handle = Initialize(adaptertest::Free());
  ASSERT_NE(handle, nullptr);
  const HWX_ADAPTER_STRUCTURE& adapter = *handle;
  EXPECT_EQ(adapter.InitFlags, kToolFlags);
  // The marker is calculated from the handle, so the expected value is recomputed here and cannot
  // be a constant shared by all records.
  EXPECT_EQ(adapter.ValidationMagicNumber, _HwxCountValidationMagicNumber(handle));
  EXPECT_TRUE(_HwxIsAdapterStructureValid(handle, __FILE__, __LINE__));
  EXPECT_EQ(adapter.VendorInfo.Vendor, HWX_MAKER_VENDOR_ID);
  EXPECT_EQ(adapter.VendorInfo.Device, adaptertest::kTestDevice);
  EXPECT_EQ(adapter.VendorInfo.SubVendor, HWX_CARD_SUBSYSTEM_VENDOR_ID);
  EXPECT_EQ(adapter.VendorInfo.SubDevice, HWX_CARD_SUBSYSTEM_ID);
  EXPECT_EQ(adapter.VendorInfo.Revision, adaptertest::kRevision);
  EXPECT_EQ(adapter.DeviceLocation.Pci.Bus, 4u);
  EXPECT_EQ(adapter.LinkSettings.Size, 32u);
  // Autonegotiation starts disabled while the advertised and the forced speed are both invalid, so
  // a new record selects no link speed until something sets one.
  EXPECT_EQ(adapter.LinkSettings.AutoNegEnabled, FALSE);
  EXPECT_EQ(adapter.LinkSettings.AutoNegAdvertisedSpeedDuplex, HWX_SPEED_DUPLEX_INVALID);
  EXPECT_EQ(adapter.LinkSettings.AutoNegAdvertisedFlowControl, HWX_FLOW_CONTROL_NONE);
  EXPECT_EQ(adapter.LinkSettings.ForcedSpeedDuplex, HWX_SPEED_DUPLEX_INVALID);
  EXPECT_EQ(adapter.LinkSettings.LoopbackMode, HWX_LOOPBACK_MODE_INVALID);
  EXPECT_EQ(adapter.LinkSettings.AutoNegAdvertisedMode, HWX_AUTONEG_MODE_DEFAULT);
  EXPECT_EQ(adapter.ResetDelay, 0u);
  EXPECT_EQ(adapter.RegisterSet, nullptr);
  EXPECT_EQ(adapter.TxControl.Buffers, nullptr);
  ASSERT_NE(adapter.Private, nullptr);
  // Comparing the whole table with a zeroed one catches a set slot without naming it, and it
  // covers slots added to the structure later.
  const HWX_NDI_PRIVATE_FUNCTION_TABLE empty{};
  EXPECT_EQ(memcmp(&adapter.Private->NdiFunctions, &empty, sizeof empty), 0);
  // Only the slot the family filled is set.
  HWX_NDI_FUNCTION_TABLE filled{};
  // Copying this slot from the record makes it equal by construction. The comparison then fails as
  // soon as another slot is set.
  filled.HwxFuncReleaseAdapter = adapter.NdiFunctions.HwxFuncReleaseAdapter;
  EXPECT_EQ(memcmp(&adapter.NdiFunctions, &filled, sizeof filled), 0);
}

TEST_F(LifecycleTest, TableHoldsOneHundredTwentyEightAdapters) {
  // Every record is made for the same location. Nothing refuses a second record for one function,
  // so the size of the table is the only limit this loop can reach.
  std::array<HWX_ADAPTER_HANDLE, HWX_MAX_ADAPTERS> handles{};
  for (HWX_ADAPTER_HANDLE& handle : handles) {
    handle = Initialize(adaptertest::Free());
    ASSERT_NE(handle, nullptr);
  }
  // Starting from kUntouched proves that a full table writes null to the output. This differs from
  // the failures in the next test that take no record, which leave the output as it was.
  HWX_ADAPTER_HANDLE extra = kUntouched;
  EXPECT_EQ(HwxInitializeAdapter(adaptertest::Free(), nullptr, &extra, kToolFlags),
            HWX_STATUS_ADAPTER_INIT_FAILED);
  EXPECT_EQ(extra, nullptr);
  EXPECT_EQ(ListedCount(), HWX_MAX_ADAPTERS);

  // Frees an entry in the middle of a full table. Index 57 is then the only hole, so the next
  // record must land there, which shows that the search reuses released entries.
  ASSERT_EQ(HwxReleaseAdapter(handles[57]), HWX_STATUS_SUCCESS);
  const HWX_ADAPTER_HANDLE again = Initialize(adaptertest::Owned());
  EXPECT_EQ(Global_HwxAdapters[57], again);
}

// The failures before the table entry is taken leave *handle alone; after it
// the record stays listed, with its handle written, until it is released.
TEST_F(LifecycleTest, FailuresAnswerTheirStatusAndKeepATakenRecordUntilRelease) {
  struct Case {
    const char* name;
    HWX_DEVICE_LOCATION location;
    UINT32 flags;
    UINT32 validityCode;  // 0: the registry's own
    HWX_STATUS familyStatus;
    HWX_STATUS expected;
    // Kept apart from familyCalled because a record is taken before the integrity code is checked:
    // the wrong code leaves a listed record although the family was never reached.
    bool recordTaken;
    bool familyCalled;
  };
  // Each row departs from a working call in one respect only, be it flags, location, code or
  // family status, so the expected answer can be tied to that one cause.
  const Case cases[] = {
      {"flags with transmit/receive in driverless mode", adaptertest::Free(),
       HWX_INIT_FLAG_TXRX | kToolFlags, 0, HWX_STATUS_SUCCESS, HWX_STATUS_DRIVER_CONNECTION_FAILED,
       false, false},
      {"another vendor's device", adaptertest::Foreign(), kToolFlags, 0, HWX_STATUS_SUCCESS,
       HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE, false, false},
      {"no function at the location", adaptertest::Location(9), kToolFlags, 0, HWX_STATUS_SUCCESS,
       HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE, false, false},
      {"wrong integrity code", adaptertest::Owned(), kToolFlags, 0x0BADC0DE, HWX_STATUS_SUCCESS,
       HWX_STATUS_NO_VALIDITY_SIGNATURE, true, false},
      {"the family fails", adaptertest::Owned(), kToolFlags, 0, HWX_STATUS_HARDWARE_FAILURE,
       HWX_STATUS_HARDWARE_FAILURE, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    family = {};
    family.validityCode = c.validityCode != 0 ? c.validityCode : Global_DeviceValidityTable[3];
    family.initStatus = c.familyStatus;
    HWX_ADAPTER_HANDLE handle = kUntouched;
    EXPECT_EQ(HwxInitializeAdapter(c.location, nullptr, &handle, c.flags), c.expected);
    // The family adds one entry per initialisation call, so the size of the list counts how often
    // it was reached.
    EXPECT_EQ(family.initFlags.size(), c.familyCalled ? 1u : 0u);
    if (!c.recordTaken) {
      EXPECT_EQ(handle, kUntouched);
      EXPECT_EQ(ListedCount(), 0u);
      continue;
    }
    // Must stop the test on failure: kUntouched is a made-up address, and the checks below read
    // through the handle.
    ASSERT_NE(handle, kUntouched);
    // Being listed and being valid are separate states. The failed record occupies its entry, yet
    // the handle check refuses it.
    EXPECT_EQ(ListedCount(), 1u);
    EXPECT_FALSE(_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) << "only its release takes it";
    EXPECT_EQ(handle->OsDeviceDetails, nullptr) << "the OS attach was undone";
    // The release also clears the way for the next row, whose count of listed records would
    // otherwise include this one.
    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(ListedCount(), 0u);
  }
}

// A record kept after its family failed answers every call that would reach
// the family as an invalid handle, but its fields stay readable and its
// release still reaches the family; the next adapter in the same entry is
// not refused.
TEST_F(LifecycleTest, AHandleWhoseInitialisationFailedAnswersOnlyItsRelease) {
  refusedcalls::ExpectEveryCallRefused(nullptr);  // the table holds the invalid-handle answers
  family.initStatus = HWX_STATUS_HARDWARE_FAILURE;
  HWX_ADAPTER_HANDLE failed = nullptr;
  ASSERT_EQ(HwxInitializeAdapter(adaptertest::Owned(), nullptr, &failed, kToolFlags),
            HWX_STATUS_HARDWARE_FAILURE);
  ASSERT_NE(failed, nullptr);
  // The failed handle is held to the same answers as null, so a call that let the half-built
  // record through would stand out by a different answer.
  refusedcalls::ExpectEveryCallRefused(failed);
  HWX_DEVICE_LOCATION location{};
  EXPECT_EQ(HwxGetAdapterLocation(failed, &location), HWX_STATUS_SUCCESS);
  EXPECT_EQ(location.Pci.Bus, 3u);
  // The family sees this release although its own initialisation answered a failure, so a family's
  // release function has to cope with a record that was only partly set up.
  EXPECT_EQ(HwxReleaseAdapter(failed), HWX_STATUS_SUCCESS);
  EXPECT_THAT(family.released, ElementsAre(failed));
  EXPECT_EQ(ListedCount(), 0u);

  family.initStatus = HWX_STATUS_SUCCESS;
  const HWX_ADAPTER_HANDLE next = Initialize(adaptertest::Owned());
  // The refusal belonged to the old record and not to index 0. The MAC type read next is the real
  // one, where a refused handle would answer 0.
  EXPECT_EQ(Global_HwxAdapters[0], next);
  EXPECT_EQ(HwxGetMacType(next), adaptertest::kTestMacType);
  EXPECT_EQ(HwxReleaseAdapter(next), HWX_STATUS_SUCCESS);
}

TEST_F(LifecycleTest, NullHandleOutputAnswersOne) {
  // Location and flags are ones that otherwise succeed, so the null output is the sole cause. No
  // record may stay listed, since the caller would have no handle to release it with.
  EXPECT_EQ(HwxInitializeAdapter(adaptertest::Owned(), nullptr, nullptr, kToolFlags),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(ListedCount(), 0u);
}

TEST_F(LifecycleTest, DeviceInformationMayComeAsEitherRecord) {
  HWX_DEVICE device{};
  // Filled from the device itself so that the identity is right. Only the revision is then
  // changed, as a trace of which record was used.
  ASSERT_EQ(HwxGetDeviceInformation(adaptertest::Free(), &device), HWX_STATUS_SUCCESS);
  device.RevisionId = 9;  // only a record taken over keeps this
  PCI_DEVICE pci{};
  pci.VendorId = 0x1111;  // a raw record is not read for the identity
  struct Case {
    const char* name;
    void* info;
    UINT8 revision;
  };
  const Case cases[] = {
      {"HWX_DEVICE", &device, 9},
      {"PCI_DEVICE", &pci, adaptertest::kRevision},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(HwxInitializeAdapter(adaptertest::Free(), c.info, &handle, kToolFlags),
              HWX_STATUS_SUCCESS);
    HWX_ADAPTER_VENDOR_INFO info{};
    ASSERT_EQ(HwxGetVendorInformation(handle, &info), HWX_STATUS_SUCCESS);
    EXPECT_EQ(info.Vendor, HWX_MAKER_VENDOR_ID);
    // The revision tells the two routes apart: 9 comes from the caller's record, kRevision from
    // the device. This works only while kRevision is not 9 itself.
    EXPECT_EQ(info.Revision, c.revision);
    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  }
}

TEST_F(LifecycleTest, ExclusiveUseIsDroppedForVirtualFunctionsOnly) {
  // Marks an ordinary function by hand as a virtual one. ParentSlotId takes the slot of the first
  // owned function, and SupportedModule is the index at which the test family stands.
  HWX_DEVICE_LOCATION function = adaptertest::OwnedSecond();
  function.Vf.ReservedForSignature = HWX_DEVICE_SIGNATURE;
  function.Vf.ParentSlotId = adaptertest::Owned().Vf.SlotId;
  function.Vf.SupportedModule = 3;
  function.Vf.IsVirtualDevice = 1;
  struct Case {
    const char* name;
    HWX_DEVICE_LOCATION location;
    UINT32 familyFlags;
  };
  const Case cases[] = {
      {"virtual function", function, 0},
      {"physical function", adaptertest::Owned(), HWX_INIT_FLAG_UNLOAD_DRIVER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears just the flag list. Resetting the whole family would also lose the validity code that
    // initialisation needs.
    family.initFlags.clear();
    const HWX_ADAPTER_HANDLE handle = Initialize(c.location, HWX_INIT_FLAG_UNLOAD_DRIVER);
    EXPECT_THAT(family.initFlags, ElementsAre(c.familyFlags));
    // The record keeps the flags as the caller gave them, even for the virtual function, whose
    // family received 0. The flag is dropped only from what is handed on.
    UINT32 flags = 0;
    EXPECT_EQ(HwxGetHwxInitFlags(handle, &flags), HWX_STATUS_SUCCESS);
    EXPECT_EQ(flags, HWX_INIT_FLAG_UNLOAD_DRIVER);
    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  }
}

TEST_F(LifecycleTest, ReleaseAnswersZeroWhateverTheFamilyAnswers) {
  // A family's failure is not passed to the caller. The check of the released list shows that the
  // family was still asked.
  family.releaseStatus = HWX_STATUS_ADAPTER_RESET_FAILED;
  const HWX_ADAPTER_HANDLE handle = Initialize(adaptertest::Owned());
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_THAT(family.released, ElementsAre(handle));
}

// Every accessor refuses a released handle, NULL and a record outside the
// table, even one whose marker matches its own address.
TEST_F(LifecycleTest, AccessorsRefuseHandlesThatAreNotListed) {
  const HWX_ADAPTER_HANDLE released = Initialize(adaptertest::Owned());
  ASSERT_EQ(HwxReleaseAdapter(released), HWX_STATUS_SUCCESS);
  static HWX_ADAPTER_STRUCTURE lookalike{};
  // The marker fits this object's address only, so it is calculated in place; a copy of the record
  // elsewhere would not carry a matching one.
  lookalike.ValidationMagicNumber = _HwxCountValidationMagicNumber(&lookalike);
  lookalike.HwxMacType = adaptertest::kTestMacType;
  // Proves that the structure alone would be accepted. The refusals below therefore come from the
  // search of the table, not from a bad marker.
  ASSERT_TRUE(_HwxIsAdapterStructureValid(&lookalike, __FILE__, __LINE__));

  // The casts give the three elements one type, without which the initializer list could not be
  // deduced.
  for (HWX_ADAPTER_HANDLE handle : {released, static_cast<HWX_ADAPTER_HANDLE>(nullptr),
                                    static_cast<HWX_ADAPTER_HANDLE>(&lookalike)}) {
    SCOPED_TRACE(static_cast<const void*>(handle));
    UINT32 flags = 0;
    HWX_DEVICE_LOCATION location{};
    HWX_ADAPTER_VENDOR_INFO info{};
    EXPECT_FALSE(_HwxIsHandleValidFunc(handle, __FILE__, __LINE__));
    EXPECT_EQ(HwxGetMacType(handle), 0u);
    // Refusals do not share one answer: some calls give HWX_STATUS_INVALID_PARAMETER, others
    // HWX_STATUS_INVALID_ADAPTER_HANDLE, and the getters that return a value give 0, null or
    // FALSE. Callers cannot test for a single code.
    EXPECT_EQ(HwxGetHwxInitFlags(handle, &flags), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(HwxGetAdapterInterface(handle), nullptr);
    EXPECT_EQ(HwxGetAdapterLocation(handle, &location), HWX_STATUS_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(HwxGetVendorInformation(handle, &info), HWX_STATUS_INVALID_ADAPTER_HANDLE);
    EXPECT_FALSE(HwxIsSocDevice(handle));
    EXPECT_EQ(HwxSetResetDelay(handle, 5), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(HwxGetAdapterAppContext(handle), nullptr);
    // Callback and index would be accepted for a listed adapter, so only the handle can cause the
    // refusal.
    EXPECT_EQ(HwxRegisterEventCallback(
                  handle, [](void*) {}, 0, nullptr),
              HWX_STATUS_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(HwxUnregisterEventCallback(handle, 0), HWX_STATUS_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(HwxMarkAdapterNotInUse(handle), HWX_STATUS_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(HwxInitializeInterrupts(handle), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(HwxUninitializeInterrupts(handle), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_FALSE(HwxHasInterruptOccurred(handle));
    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  }
  // Nothing was stored through the refused handles.
  EXPECT_EQ(lookalike.ResetDelay, 0u);
}

TEST_F(LifecycleTest, AccessorsReadAndSetTheirFields) {
  const HWX_ADAPTER_HANDLE handle = Initialize(adaptertest::Owned());
  HWX_DEVICE_LOCATION location{};
  EXPECT_EQ(HwxGetAdapterLocation(handle, &location), HWX_STATUS_SUCCESS);
  EXPECT_EQ(location.Pci.Bus, 3u);
  // With a listed handle the null output is what gets refused. For the location and vendor calls
  // this status differs from the one for a bad handle; for the flags call both are the same.
  EXPECT_EQ(HwxGetAdapterLocation(handle, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetVendorInformation(handle, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetHwxInitFlags(handle, nullptr), HWX_STATUS_INVALID_PARAMETER);

  EXPECT_EQ(HwxSetResetDelay(handle, 250), HWX_STATUS_SUCCESS);
  EXPECT_EQ(handle->ResetDelay, 250u);
  HwxSetSkipFifoPartitionOnReset(handle, TRUE);
  EXPECT_EQ(handle->SkipFifoPartitionReset, TRUE);
  int context = 0;
  HwxSetAdapterAppContext(handle, &context);
  // The pointer comes back exactly as it was given, so the object behind it stays the caller's to
  // keep alive.
  EXPECT_EQ(HwxGetAdapterAppContext(handle), &context);
  // Written straight into the record, so that TRUE can only come from the accessor reading this
  // field.
  handle->IsSocDevice = TRUE;
  EXPECT_TRUE(HwxIsSocDevice(handle));
  EXPECT_EQ(HwxMarkAdapterNotInUse(handle), HWX_STATUS_ADAPTER_ALREADY_IN_USE)
      << "without the kernel support driver no mark can be cleared";
}

TEST_F(LifecycleTest, EventCallbacksTakeIndexesZeroToThree) {
  const HWX_ADAPTER_HANDLE handle = Initialize(adaptertest::Owned());
  // Held in one constant because the stored pointer is compared later, and every lambda expression
  // has a type and function of its own.
  const HWX_EVENT_CALLBACK callback = [](void*) {};
  int context = 0;
  // Index 3 is the last of the four entries and 4 the first one refused, so the pair pins the
  // upper bound from both sides.
  EXPECT_EQ(HwxRegisterEventCallback(handle, callback, 3, &context), HWX_STATUS_SUCCESS);
  EXPECT_EQ(handle->EventCallbacks[3].Callback, callback);
  EXPECT_EQ(handle->EventCallbacks[3].Context, &context);

  EXPECT_EQ(HwxRegisterEventCallback(handle, callback, 4, &context), HWX_STATUS_INVALID_PARAMETER);
  // Index 0 is valid, so the missing callback is the cause. The next check shows that the refused
  // call stored nothing there.
  EXPECT_EQ(HwxRegisterEventCallback(handle, nullptr, 0, &context), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(handle->EventCallbacks[0].Callback, nullptr);
  EXPECT_EQ(HwxUnregisterEventCallback(handle, 4), HWX_STATUS_INVALID_PARAMETER);
  // Unregistering clears the context together with the callback, leaving no pointer to an object
  // the caller may since have destroyed.
  EXPECT_EQ(HwxUnregisterEventCallback(handle, 3), HWX_STATUS_SUCCESS);
  EXPECT_EQ(handle->EventCallbacks[3].Callback, nullptr);
  EXPECT_EQ(handle->EventCallbacks[3].Context, nullptr);
}

TEST_F(LifecycleTest, CommandRegisterIsWrittenOnlyWhenItChanges) {
  struct Case {
    UINT16 before;
    BOOLEAN enableIo;
    UINT16 after;
    bool written;
  };
  // The call adds bits 1 and 2, memory access and bus mastering in the PCI command register, and
  // bit 0 for I/O access when asked. So 0x0002 with I/O becomes 0x0007. Other bits survive: 0x0406
  // becomes 0x0407.
  const Case cases[] = {
      {0x0006, FALSE, 0x0006, false}, {0x0007, TRUE, 0x0007, false}, {0x0000, FALSE, 0x0006, true},
      {0x0002, TRUE, 0x0007, true},   {0x0406, TRUE, 0x0407, true},
  };
  const HWX_DEVICE_LOCATION location = adaptertest::Free();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    machine_.ConfigWrite({0, 4, 0, 0}, 4, 2, c.before);
    // Must come after the write that sets the starting value, so that the log holds only what the
    // call under test does.
    machine_.log().Clear();
    EXPECT_EQ(_HwxSetUpCommandRegister(&location, c.enableIo), HWX_STATUS_SUCCESS);
    EXPECT_EQ(machine_.ConfigRead({0, 4, 0, 0}, 4, 2), c.after);
    EXPECT_EQ(machine_.log().Select("config-write", "free").empty(), !c.written);
  }
  EXPECT_EQ(_HwxSetUpCommandRegister(nullptr, FALSE), HWX_STATUS_INVALID_PARAMETER);
}

// Uses no fixture, because these helpers work on plain records and need no simulated machine.
TEST(DeviceHelpersTest, OverrideKeepsTheFieldsThatAreAllOnes) {
  PCI_DEVICE pci{};
  pci.VendorId = 0x1111;
  pci.DeviceId = 0x2222;
  pci.RevisionId = 0x33;
  pci.SubsystemVendorId = 0x4444;
  pci.SubsystemId = 0x5555;
  // The order is vendor, device, subsystem vendor, subsystem device, revision. All ones depends on
  // the width, 0xFFFF for the 16-bit fields and 0xFF for the revision, so an override can never
  // set a field to that value.
  const HWX_ADAPTER_VENDOR_INFO override = {0xFFFF, 0x7312, 0xFFFF, 0x0D12, 0xFF};
  EXPECT_EQ(HwxModifyPciDeviceStructure(&pci, &override), HWX_STATUS_SUCCESS);
  EXPECT_EQ(pci.VendorId, 0x1111);
  EXPECT_EQ(pci.DeviceId, 0x7312);
  EXPECT_EQ(pci.RevisionId, 0x33);
  EXPECT_EQ(pci.SubsystemVendorId, 0x4444);
  EXPECT_EQ(pci.SubsystemId, 0x0D12);
  EXPECT_EQ(HwxModifyPciDeviceStructure(nullptr, &override), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxModifyPciDeviceStructure(&pci, nullptr), HWX_STATUS_INVALID_PARAMETER);

  // The record still carries vendor 0x1111 here, so the answer rests on the device ID without
  // needing the maker's vendor ID.
  for (UINT16 id : HWX_EMBEDDED_DEVICE_IDS) {
    pci.DeviceId = id;
    EXPECT_TRUE(HwxIsEmbeddedDevice(&pci)) << id;
  }
  pci.DeviceId = HWX_T312_SFP_DEVICE_ID;
  EXPECT_FALSE(HwxIsEmbeddedDevice(&pci));
  EXPECT_FALSE(HwxIsEmbeddedDevice(nullptr));
}

}  // namespace
