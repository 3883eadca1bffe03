// Port data and array views.
#include "host/runtime/values.h"

#include <cstring>

#include "xsi/xsi_icenode.h"

namespace qhost {

// Stores the data of one node port as raw bytes and gives callbacks views of it. Fixed-size
// elements share one byte block, custom types keep one blob per element with a written flag, and
// two-dimensional data is a list of sub-arrays; make picks the layout and the accessors branch on
// the same two tests. Doubles enter through packElement and come back through unpack, so both must
// agree on each type's layout. An ArrayHandle points at a PortData it does not own, which must
// outlive it, and its resizing calls ask the gate before they touch storage.
uint32_t PortData::elementSize() const {
  return XSI::ICEElementSize(dataType);
}

// Zero marks a type without numeric components, custom types included. Callers lean on it:
// packElement then writes nothing, and array makes an empty sub-array instead of dividing by zero.
uint32_t componentCount(uint32_t dataType) {
  switch (dataType) {
    case 16:
      return 3;
    case 512:
    case 16384:
      return 4;
    case 256:
      return 16;
    case 1:
    case 2:
    case 4:
      return 1;
    default:
      return 0;
  }
}

// Missing components become zero and surplus ones are ignored, so dst needs room for a whole
// element whatever n is. Type 16 given {1, 2} is stored as 1, 2, 0.
void packElement(uint32_t dataType, const double* c, size_t n, uint8_t* dst) {
  uint32_t k = componentCount(dataType);
  if (dataType == 1) {
    dst[0] = n > 0 && c[0] != 0.0 ? 1 : 0;
  } else if (dataType == 2) {
    int32_t v = n > 0 ? static_cast<int32_t>(c[0]) : 0;
    std::memcpy(dst, &v, 4);
  } else {
    for (uint32_t i = 0; i < k; ++i) {
      float f = i < n ? static_cast<float>(c[i]) : 0.0f;
      std::memcpy(dst + 4 * i, &f, 4);
    }
  }
}

namespace {
std::vector<double> unpack(uint32_t dataType, const uint8_t* src) {
  std::vector<double> out;
  if (dataType == 1) {
    out.push_back(src[0] ? 1.0 : 0.0);
  } else if (dataType == 2) {
    int32_t v;
    std::memcpy(&v, src, 4);
    out.push_back(v);
  } else {
    for (uint32_t i = 0; i < componentCount(dataType); ++i) {
      float f;
      std::memcpy(&f, src + 4 * i, 4);
      out.push_back(f);
    }
  }
  return out;
}
}  // namespace

// Each custom element costs its vector header plus one byte of blobSet, matching what make
// allocates; blob contents are put to the gate later, when an element is resized. Widening n first
// keeps the product from wrapping at 32 bits.
uint64_t storageBytes(uint32_t dataType, bool twoD, uint32_t n) {
  if (twoD) return uint64_t{n} * sizeof(PortData::Sub);
  if (dataType == 65536u) return uint64_t{n} * (sizeof(std::vector<uint8_t>) + 1);
  return uint64_t{n} * XSI::ICEElementSize(dataType);
}

PortData PortData::make(uint32_t dataType, bool twoD, uint32_t n) {
  PortData d;
  d.dataType = dataType, d.twoD = twoD, d.count = n;
  if (twoD) {
    d.subs.resize(n);
  } else if (d.isCustom()) {
    d.blobs.resize(n);
    d.blobSet.assign(n, 0);
  } else {
    d.bytes.assign(static_cast<size_t>(n) * d.elementSize(), 0);
  }
  return d;
}

PortData PortData::single(uint32_t dataType, const std::vector<double>& c) {
  PortData d = make(dataType, false, 1);
  packElement(dataType, c.data(), c.size(), d.bytes.data());
  return d;
}

PortData PortData::array(uint32_t dataType, const std::vector<double>& c) {
  PortData d = make(dataType, true, 1);
  uint32_t k = componentCount(dataType);
  // The division drops an incomplete last element: 7 components of type 16 give k = 3 and n = 2,
  // and the seventh is ignored.
  uint32_t n = k ? static_cast<uint32_t>(c.size() / k) : 0;
  Sub& s = d.subs[0];
  s.count = n;
  s.bytes.assign(static_cast<size_t>(n) * d.elementSize(), 0);
  for (uint32_t i = 0; i < n; ++i)
    packElement(dataType, c.data() + static_cast<size_t>(i) * k, k,
                s.bytes.data() + i * d.elementSize());
  return d;
}

std::vector<double> PortData::components(uint32_t i) const {
  if (twoD || isCustom() || count == 0) return {};
  // Constant data reads element 0 for every i, so the range check below applies to j and not to i.
  uint32_t j = constant ? 0 : i;
  if (j >= count) return {};
  return unpack(dataType, bytes.data() + static_cast<size_t>(j) * elementSize());
}

std::vector<double> PortData::subComponents(uint32_t i, uint32_t j) const {
  if (!twoD || i >= subs.size()) return {};
  const Sub& s = subs[i];
  uint32_t k = s.constant ? 0 : j;
  if (k >= s.count || isCustom()) return {};
  return unpack(dataType, s.bytes.data() + static_cast<size_t>(k) * elementSize());
}

bool PortData::operator==(const PortData& o) const {
  if (dataType != o.dataType || twoD != o.twoD || constant != o.constant || count != o.count ||
      bytes != o.bytes || blobs != o.blobs || subs.size() != o.subs.size())
    return false;
  for (size_t i = 0; i < subs.size(); ++i)
    if (subs[i].bytes != o.subs[i].bytes || subs[i].count != o.subs[i].count ||
        subs[i].constant != o.subs[i].constant || subs[i].blobs != o.subs[i].blobs)
      return false;
  return true;
}

ArrayHandle::ArrayHandle(PortData* data, uint32_t offset, uint32_t count, bool broadcast,
                         bool writable, Gate gate)
    : data_(data),
      offset_(offset),
      count_(count),
      broadcast_(broadcast),
      writable_(writable),
      gate_(std::move(gate)) {}

// Turns a view index into a storage index: in a batch at offset 100, element 5 is stored element
// 105. No range is checked here, so callers that take an index compare it with count_ first.
uint32_t ArrayHandle::index(XSI::ULONG i) const {
  if (broadcast_ || data_->constant) return 0;
  return offset_ + i;
}

void* ArrayHandle::elements() {
  if (data_->twoD || data_->isCustom() || data_->count == 0) return nullptr;
  // With offset 100 and 12-byte elements this is byte 1200. The pointer goes stale once bytes is
  // reallocated.
  return data_->bytes.data() + static_cast<size_t>(index(0)) * data_->elementSize();
}

void ArrayHandle::customData(XSI::ULONG i, const void*& data, XSI::ULONG& size) {
  data = nullptr, size = 0;
  if (data_->twoD || !data_->isCustom() || i >= count_) return;
  uint32_t k = index(i);
  if (k >= data_->blobs.size() || !data_->blobSet[k]) return;
  data = data_->blobs[k].data();
  size = static_cast<XSI::ULONG>(data_->blobs[k].size());
}

void* ArrayHandle::resizeCustomData(XSI::ULONG i, XSI::ULONG size) {
  if (!writable_ || data_->twoD || !data_->isCustom() || i >= count_) return nullptr;
  uint32_t k = index(i);
  // Asked before the old blob is replaced, so a refusal leaves its contents and any pointer to
  // them intact.
  if (gate_ && !gate_(data_->blobs[k].size(), size, k, size)) return nullptr;
  data_->blobs[k].assign(size, 0);
  data_->blobSet[k] = 1;
  return data_->blobs[k].data();
}

bool ArrayHandle::subArray(XSI::ULONG i, XSI::host::ArrayView& out) {
  if (!data_->twoD || i >= count_) return false;
  uint32_t k = index(i);
  if (k >= data_->subs.size()) return false;
  PortData::Sub& s = data_->subs[k];
  out.data = s.bytes.empty() ? nullptr : s.bytes.data();
  out.count = s.count;
  out.constant = s.constant;
  return true;
}

bool ArrayHandle::resizeSubArray(XSI::ULONG i, XSI::ULONG n, XSI::host::ArrayView& out) {
  if (!writable_ || !data_->twoD || i >= count_) return false;
  PortData::Sub& s = data_->subs[offset_ + i];
  // For custom types both figures count the vector headers, not what the blobs hold. Growing
  // 12-byte elements from 2 to 5 passes held = 24 and asked = 60.
  const uint64_t held = s.bytes.size() + s.blobs.size() * sizeof(std::vector<uint8_t>);
  const uint64_t asked = data_->isCustom() ? uint64_t{n} * sizeof(std::vector<uint8_t>)
                                           : uint64_t{n} * data_->elementSize();
  if (gate_ && !gate_(held, asked, offset_ + i, n)) return false;
  s.count = n;
  // The sub-array now has n separate elements; left constant, subComponents would keep answering
  // element 0.
  s.constant = false;
  if (data_->isCustom()) {
    s.blobs.resize(n);
  } else {
    s.bytes.assign(static_cast<size_t>(n) * data_->elementSize(), 0);
  }
  out.data = s.bytes.empty() ? nullptr : s.bytes.data();
  out.count = n;
  out.constant = false;
  return true;
}

void ArrayHandle::subCustomData(XSI::ULONG sub, XSI::ULONG i, const void*& data, XSI::ULONG& size) {
  data = nullptr, size = 0;
  if (!data_->twoD || !data_->isCustom() || sub >= count_) return;
  uint32_t k = index(sub);
  if (k >= data_->subs.size()) return;
  const PortData::Sub& s = data_->subs[k];
  if (i >= s.blobs.size() || s.blobs[i].empty()) return;
  data = s.blobs[i].data();
  size = static_cast<XSI::ULONG>(s.blobs[i].size());
}

}  // namespace qhost
