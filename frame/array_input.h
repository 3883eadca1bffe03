// Array inputs of the nodes: host 2D arrays and their sub-arrays as typed views.
#pragma once

#include <cstdint>

#include "frame/sdk.h"

namespace quillo {

// A colour port element: r, g, b, a.
struct QLColor4 {
  float rgba[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(QLColor4) == 16, "a colour port element is four floats");

// One sub-array of an input as plain element storage. A sub-array the host marks constant
// answers every index with its element 0; `has(i)` tells whether index i can be read at all.
// With data {a, b}: has(1) and at(1) == b, has(2) false; constant {a}: has(7) and at(7) == a;
// constant but without elements: has(0) false.
template <class T>
struct QLSubArrayView {
  const T* data = nullptr;
  uint32_t count = 0;
  bool constant = false;

  bool has(uint32_t i) const { return data && (constant ? count > 0 : i < count); }
  // Precondition: has(i).
  const T& at(uint32_t i) const { return data[constant ? 0 : i]; }
  // Element i, or `fallback` where the sub-array holds nothing for i.
  T get(uint32_t i, const T& fallback = T()) const { return has(i) ? at(i) : fallback; }
};

// A two-dimensional input array, acquired with the port's data type for the lifetime of this
// object and released on destruction. An input that cannot be acquired (another structure or
// type) reads as holding no sub-array.
class QLArrayInput2D {
 public:
  QLArrayInput2D(XSI::ICENodeContext& ctx, XSI::ULONG port, XSI::ULONG dataType) : ctx_(ctx) {
    ctx.AcquireInputDataArray2D(array_, port, dataType, 0);
  }
  ~QLArrayInput2D() { ctx_.ReleaseDataArray(array_); }
  QLArrayInput2D(const QLArrayInput2D&) = delete;
  QLArrayInput2D& operator=(const QLArrayInput2D&) = delete;

  bool valid() const { return array_.IsValid(); }
  // Number of sub-arrays (the batch's elements for a per-element input); 0 when not acquired.
  XSI::ULONG count() const { return array_.GetCount(); }
  // Sub-array `index` read as elements of type T (the port's element type); an empty view when
  // the array does not hold it.
  template <class T>
  QLSubArrayView<T> sub(XSI::ULONG index) const {
    QLSubArrayView<T> view;
    XSI::ICESubArray s;
    if (!array_.IsValid() || !ctx_.GetSubArray(array_, index, s).Succeeded()) return view;
    view.data = static_cast<const T*>(s.Data());
    view.count = s.GetCount();
    view.constant = s.IsConstant();
    return view;
  }
  // Runs `use(data, size)` on the bytes of every element of sub-array `index` of a
  // custom-type array, in order; nothing when the array does not hold that sub-array.
  template <class Use>
  void forEachCustom(XSI::ULONG index, Use use) const {
    XSI::ICESubArray s;
    if (!array_.IsValid() || !ctx_.GetSubArray(array_, index, s).Succeeded()) return;
    for (XSI::ULONG j = 0; j < s.GetCount(); ++j) {
      const void* data = nullptr;
      XSI::ULONG size = 0;
      ctx_.GetCustomTypeData2D(s, j, data, size);
      use(data, size);
    }
  }

 private:
  XSI::ICENodeContext& ctx_;
  XSI::ICEDataArray2D array_;
};

}  // namespace quillo
