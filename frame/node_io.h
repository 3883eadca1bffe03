// Shared node bodies: user-data records, custom-type input and output, and
// reading one-value inputs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/sdk.h"

namespace quillo {

// The record a node keeps as user data: a value holding its pointer.
// Returns null when the user data is empty or holds no pointer.
template <class T>
T* userRecord(const XSI::Context& ctx) {
  return static_cast<T*>(ctx.GetUserData().AsPtr());
}
inline void putUserRecord(XSI::Context& ctx, void* record) {
  ctx.PutUserData(XSI::CValue(record));
}

// The Init body of a node whose record is a default-constructed T: stores a new T as user data.
template <class T>
XSI::CStatus initUserRecord(XSI::CRef& ref) {
  XSI::Context ctx(ref);
  putUserRecord(ctx, new T());
  return XSI::CStatus::OK;
}

// How a Term differs from the common one: kTermWhenEmpty runs it also on empty user data
// (QuilloPoints); kTermLeavesZero stores the integer 0 instead of a null pointer
// (QuilloGetData, QuilloPoints).
enum TermFlags : unsigned { kTermCommon = 0, kTermWhenEmpty = 1, kTermLeavesZero = 2 };

// The Term body of a node whose user data holds a record of type T: unless the user data is
// empty, runs `beforeDelete(record)` and destroys the record (when the pointer is not null),
// then stores a null pointer (or 0, see TermFlags).
template <class T, class BeforeDelete>
XSI::CStatus termUserRecord(XSI::CRef& ref, unsigned flags, BeforeDelete beforeDelete) {
  XSI::Context ctx(ref);
  if (!(flags & kTermWhenEmpty) && ctx.GetUserData().IsEmpty()) return XSI::CStatus::OK;
  if (T* record = userRecord<T>(ctx)) {
    beforeDelete(*record);
    delete record;
  }
  if (flags & kTermLeavesZero)
    ctx.PutUserData(XSI::CValue(0));
  else
    putUserRecord(ctx, nullptr);
  return XSI::CStatus::OK;
}
template <class T>
XSI::CStatus termUserRecord(XSI::CRef& ref, unsigned flags = kTermCommon) {
  return termUserRecord<T>(ref, flags, [](T&) {});
}

// Element 0 of a custom-type input, acquired for the lifetime of this object.
// `data()` is null when no value arrived (nothing connected, or the producer
// wrote nothing).
class CustomInput {
 public:
  CustomInput(XSI::ICENodeContext& ctx, XSI::ULONG port);
  ~CustomInput();
  CustomInput(const CustomInput&) = delete;
  CustomInput& operator=(const CustomInput&) = delete;
  const void* data() const { return data_; }
  XSI::ULONG size() const { return size_; }
  // The element read as a record of type T: null unless its byte size is sizeof(T).
  template <class T>
  const T* as() const {
    return data_ && size_ == sizeof(T) ? static_cast<const T*>(data_) : nullptr;
  }
  // The element read as a record of type T whatever its size (null when no data).
  template <class T>
  const T* asUnchecked() const {
    return static_cast<const T*>(data_);
  }

 private:
  XSI::ICENodeContext& ctx_;
  XSI::ICEDataArray array_;
  const void* data_ = nullptr;
  XSI::ULONG size_ = 0;
};

// Writes `size` bytes into element 0 of the evaluated custom-type output.
void writeCustomOutput(XSI::ICENodeContext& ctx, const void* bytes, size_t size);
template <class T>
void writeRecordOutput(XSI::ICENodeContext& ctx, const T& record) {
  writeCustomOutput(ctx, &record, sizeof(T));
}

// First value of a one-value input; `fallback` when the port delivers no data.
float readFloat(XSI::ICENodeContext& ctx, XSI::ULONG port, float fallback = 0.0f);
bool readBool(XSI::ICENodeContext& ctx, XSI::ULONG port, bool fallback = false);
int32_t readLong(XSI::ICENodeContext& ctx, XSI::ULONG port, int32_t fallback = 0);
// A vector input as three floats; (0, 0, 0) when no data.
void readVector(XSI::ICENodeContext& ctx, XSI::ULONG port, float out[3]);

// Structure of what reaches input `port` (XSI::ICESingle one value, XSI::ICEArray an array);
// 0 when the host says nothing.
XSI::ULONG inputStructure(XSI::ICENodeContext& ctx, XSI::ULONG port);

// Whether the port state of input `port` is dirty (mask 7), without clearing it: how the
// nodes read their QuilloData input.
bool isPortDirty(XSI::ICENodeContext& ctx, XSI::ULONG port);
// The same, clearing the state after reading it.
bool takePortDirty(XSI::ICENodeContext& ctx, XSI::ULONG port);

// Degrees to radians as the ports give them: in double precision, stored as float.
inline float degreesToRadians(float degrees) {
  return static_cast<float>(static_cast<double>(degrees) * 0.017453292519943295);
}

}  // namespace quillo
