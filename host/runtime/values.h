// Port data as the host keeps it, and the array views a node callback acquires.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xsi/xsi_host.h"

namespace qhost {

// The data of one port for one evaluation. One-dimensional data holds
// `count` elements (fixed-size bytes, or one byte blob per element for a
// custom type); two-dimensional data holds `count` sub-arrays.
// Element sizes follow XSI::ICEElementSize: booleans one byte, integers and
// floats four, vectors three floats, colours and rotations four, matrices 16.
struct PortData {
  uint32_t dataType = 0;
  bool twoD = false;
  bool constant = false;  // one-dimensional: every index answers element 0
  uint32_t count = 0;
  std::vector<uint8_t> bytes;               // 1D fixed-size elements
  std::vector<std::vector<uint8_t>> blobs;  // 1D custom-type elements
  std::vector<char> blobSet;                // 1D custom: element written
  struct Sub {
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    bool constant = false;
    std::vector<std::vector<uint8_t>> blobs;  // custom-type elements
  };
  std::vector<Sub> subs;

  uint32_t elementSize() const;
  bool isCustom() const { return dataType == 65536u; }

  // Empty data of `n` elements or sub-arrays (custom elements unset).
  static PortData make(uint32_t dataType, bool twoD, uint32_t n);
  // One value of a fixed-size type given as its float/int components.
  static PortData single(uint32_t dataType, const std::vector<double>& components);
  // One array (a single sub-array) of `n` values from flattened components.
  static PortData array(uint32_t dataType, const std::vector<double>& components);
  // Read element i of 1D fixed-size data as doubles (components).
  std::vector<double> components(uint32_t i) const;
  // Components of element j of sub-array i.
  std::vector<double> subComponents(uint32_t i, uint32_t j) const;
  bool operator==(const PortData& o) const;
};

// The memory that the arrays of node outputs may take: asked before the host allocates an output
// and before each sub-array or custom element a node resizes.
class ArrayBudget {
 public:
  virtual ~ArrayBudget() = default;
  // Takes `bytes` more, or takes nothing and returns false when they do not fit.
  virtual bool take(uint64_t bytes) = 0;
  virtual void give(uint64_t bytes) = 0;
};

// Bytes of element storage of PortData::make(dataType, twoD, n).
uint64_t storageBytes(uint32_t dataType, bool twoD, uint32_t n);

// Writes the components of one element of `dataType` into `dst`.
void packElement(uint32_t dataType, const double* components, size_t n, uint8_t* dst);
// Number of components of one element (1 bool/int/float, 3 vector, 4 colour/rotation, 16 matrix).
uint32_t componentCount(uint32_t dataType);

// A view of port data handed to a callback: the whole data, or the range of
// one batch [offset, offset + count) for per-element data. A `broadcast`
// view answers every index with element 0 of one-element data.
class ArrayHandle : public XSI::host::HostArray {
 public:
  // Asked before a writable view allocates: (bytes released, bytes asked, index of the
  // sub-array or element, elements asked); false refuses, leaving the storage as it was.
  using Gate = std::function<bool(uint64_t, uint64_t, uint32_t, uint32_t)>;

  ArrayHandle(PortData* data, uint32_t offset, uint32_t count, bool broadcast, bool writable,
              Gate gate = nullptr);
  bool twoDimensional() const override { return data_->twoD; }
  XSI::ULONG dataType() const override { return data_->dataType; }
  XSI::ULONG count() const override { return count_; }
  bool constant() const override { return broadcast_ || data_->constant; }
  void* elements() override;
  void customData(XSI::ULONG i, const void*& data, XSI::ULONG& size) override;
  void* resizeCustomData(XSI::ULONG i, XSI::ULONG size) override;
  bool subArray(XSI::ULONG i, XSI::host::ArrayView& out) override;
  bool resizeSubArray(XSI::ULONG i, XSI::ULONG count, XSI::host::ArrayView& out) override;
  void subCustomData(XSI::ULONG sub, XSI::ULONG i, const void*& data, XSI::ULONG& size) override;

 private:
  uint32_t index(XSI::ULONG i) const;
  PortData* data_;
  uint32_t offset_, count_;
  bool broadcast_, writable_;
  Gate gate_;
};

}  // namespace qhost
