// The shared Init and Term bodies of the node records, on a node context that only keeps user
// data.
#include <gtest/gtest.h>

#include "frame/node_io.h"

namespace {

using quillo::kTermCommon;
using quillo::kTermLeavesZero;
using quillo::kTermWhenEmpty;

// A node instance's user data, and nothing else of a node context.
class UserDataContext : public XSI::host::HostNodeContext {
 public:
  XSI::CValue userData() override { return data; }
  // Keeps the value as given and frees nothing that it replaces, so a record pointed to by the old
  // value is left to whoever created it.
  void putUserData(const XSI::CValue& v) override { data = v; }
  XSI::host::HostArray* acquireInput(XSI::ULONG, XSI::ULONG, XSI::ULONG, bool) override {
    return nullptr;
  }
  XSI::host::HostArray* acquireOutput(XSI::ULONG, bool) override { return nullptr; }
  void release(XSI::host::HostArray*) override {}
  bool portInfo(XSI::ULONG, XSI::ULONG, XSI::ULONG&, XSI::ULONG&, XSI::ULONG&) override {
    return false;
  }
  XSI::ULONG evaluatedOutputPort() override { return 0; }
  void setElementCount(XSI::ULONG) override {}
  XSI::ULONG elementsToProcess() override { return 0; }
  XSI::host::IndexSetView indexSet() override { return {}; }
  XSI::host::HostGeometry* geometry(XSI::ULONG, XSI::ULONG) override { return nullptr; }
  bool portDirty(XSI::ULONG, XSI::ULONG, XSI::ULONG) override { return false; }
  void clearPortState(XSI::ULONG, XSI::ULONG) override {}

  // The reference points at this object, so it must not be used after the context goes out of
  // scope.
  XSI::CRef ref() { return XSI::CRef(XSI::host::RefNodeContext, this); }
  XSI::CValue data;
};

// A record that counts its destructions.
struct Record {
  // Shared by all tests and never reset, so a test has to compare it with a reading taken
  // beforehand.
  static int destroyed;
  ~Record() { ++destroyed; }
};
int Record::destroyed = 0;

TEST(NodeRecords, InitStoresANewRecord) {
  UserDataContext node;
  XSI::CRef ref = node.ref();
  EXPECT_TRUE(quillo::initUserRecord<Record>(ref).Succeeded());
  ASSERT_EQ(node.data.GetType(), XSI::CValue::Ptr);
  // The context does not own what its user data points to, and no Term runs in this test, so the
  // record is deleted here.
  delete static_cast<Record*>(node.data.AsPtr());
}

// Empty means no value was ever stored, while NullPointer is a stored value of pointer type that
// happens to be null. Term treats the two differently.
enum class Start { Empty, NullPointer, Record };
// Zero is a Long value of 0, which differs from a null pointer by its type; the switch below
// therefore checks the type as well as the value.
enum class Left { Empty, NullPointer, Zero };

struct TermCase {
  const char* label;
  unsigned flags;
  Start start;
  Left left;
  bool destroys;  // the record is destroyed, after the hook saw it
};

// The empty start separates the flags: kTermLeavesZero alone leaves the data empty, and adding
// kTermWhenEmpty turns it into zero. With a record both combinations end in zero.
TEST(NodeRecords, TermDestroysTheRecordAndLeavesWhatItsFlagsSay) {
  const TermCase cases[] = {
      {"common, record", kTermCommon, Start::Record, Left::NullPointer, true},
      {"common, null pointer", kTermCommon, Start::NullPointer, Left::NullPointer, false},
      {"common, empty", kTermCommon, Start::Empty, Left::Empty, false},
      {"leaves zero, record", kTermLeavesZero, Start::Record, Left::Zero, true},
      {"leaves zero, empty", kTermLeavesZero, Start::Empty, Left::Empty, false},
      {"when empty, record", kTermWhenEmpty | kTermLeavesZero, Start::Record, Left::Zero, true},
      {"when empty, empty", kTermWhenEmpty | kTermLeavesZero, Start::Empty, Left::Zero, false},
  };
  for (const TermCase& c : cases) {
    SCOPED_TRACE(c.label);
    UserDataContext node;
    if (c.start == Start::NullPointer) node.data = XSI::CValue(static_cast<void*>(nullptr));
    if (c.start == Start::Record) node.data = XSI::CValue(static_cast<void*>(new Record));
    // Read after the record is made and before Term, so the difference counts just what this call
    // destroys.
    const int destroyedBefore = Record::destroyed;
    int hookSawLive = 0;
    XSI::CRef ref = node.ref();
    // The hook compares the counter with the earlier reading, so it yields 1 only if it runs while
    // the record is still alive. If it is not called the variable stays 0, which is what the cases
    // without a record expect.
    const XSI::CStatus status = quillo::termUserRecord<Record>(
        ref, c.flags, [&](Record&) { hookSawLive = Record::destroyed == destroyedBefore; });

    EXPECT_TRUE(status.Succeeded());
    EXPECT_EQ(Record::destroyed - destroyedBefore, c.destroys ? 1 : 0);
    EXPECT_EQ(hookSawLive, c.destroys ? 1 : 0);
    switch (c.left) {
      case Left::Empty:
        EXPECT_TRUE(node.data.IsEmpty());
        break;
      case Left::NullPointer:
        EXPECT_EQ(node.data.GetType(), XSI::CValue::Ptr);
        EXPECT_EQ(node.data.AsPtr(), nullptr);
        break;
      case Left::Zero:
        EXPECT_EQ(node.data.GetType(), XSI::CValue::Long);
        EXPECT_EQ(node.data.AsLong(), 0);
        break;
    }
  }
}

}  // namespace
