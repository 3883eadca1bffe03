// Shared node bodies: custom-type input and output, one-value inputs.
#include "frame/node_io.h"

#include <cstring>

namespace quillo {

CustomInput::CustomInput(XSI::ICENodeContext& ctx, XSI::ULONG port) : ctx_(ctx) {
  // When the acquire fails, data_ and size_ keep their null and 0, which as<T>() turns into a null
  // record.
  if (ctx.AcquireInputDataArray(array_, port, XSI::ICECustomType, 0).Succeeded())
    ctx.GetCustomTypeData(array_, 0, data_, size_);
}

// Pointers taken from data() or as<T>() must not be used after this, since the array they came
// from is released here.
CustomInput::~CustomInput() {
  ctx_.ReleaseDataArray(array_);
}

void writeCustomOutput(XSI::ICENodeContext& ctx, const void* bytes, size_t size) {
  XSI::ICEDataArray out;
  if (!ctx.AcquireOutputDataArray(out, XSI::ICECustomType).Succeeded()) return;
  void* dst = nullptr;
  ctx.ResizeCustomTypeData(out, 0, static_cast<XSI::ULONG>(size), dst);
  // dst starts as null, so a resize that hands back no buffer leads to no write.
  if (dst && size) std::memcpy(dst, bytes, size);
  ctx.ReleaseDataArray(out);
}

namespace {
template <class T>
bool readFirst(XSI::ICENodeContext& ctx, XSI::ULONG port, XSI::ULONG type, T& out) {
  XSI::ICEDataArray a;
  if (!ctx.AcquireInputDataArray(a, port, type, 0).Succeeded()) return false;
  bool ok = a.GetCount() > 0 && a.Data();
  // Copies sizeof(T) bytes, so T must have the size of one element of `type`: the callers pair
  // ICEFloat with float, ICEBool with uint8_t and ICEVector3 with float[3].
  if (ok) std::memcpy(&out, a.Data(), sizeof(T));
  ctx.ReleaseDataArray(a);
  return ok;
}
}  // namespace

float readFloat(XSI::ICENodeContext& ctx, XSI::ULONG port, float fallback) {
  float v = fallback;
  return readFirst(ctx, port, XSI::ICEFloat, v) ? v : fallback;
}

bool readBool(XSI::ICENodeContext& ctx, XSI::ULONG port, bool fallback) {
  // Read as a byte and compared with 0, because copying a byte other than 0 or 1 straight into a
  // bool could give it an invalid value.
  uint8_t v = 0;
  return readFirst(ctx, port, XSI::ICEBool, v) ? v != 0 : fallback;
}

int32_t readLong(XSI::ICENodeContext& ctx, XSI::ULONG port, int32_t fallback) {
  int32_t v = fallback;
  return readFirst(ctx, port, XSI::ICELong, v) ? v : fallback;
}

void readVector(XSI::ICENodeContext& ctx, XSI::ULONG port, float out[3]) {
  float v[3] = {0, 0, 0};
  if (!readFirst(ctx, port, XSI::ICEVector3, v)) v[0] = v[1] = v[2] = 0;
  out[0] = v[0], out[1] = v[1], out[2] = v[2];
}

XSI::ULONG inputStructure(XSI::ICENodeContext& ctx, XSI::ULONG port) {
  XSI::ULONG type = 0, structure = 0, context = 0;
  if (!ctx.GetPortInfo(port, type, structure, context).Succeeded()) return 0;
  return structure;
}

bool isPortDirty(XSI::ICENodeContext& ctx, XSI::ULONG port) {
  return XSI::CICEPortState(ctx, port).IsDirty(7);
}

bool takePortDirty(XSI::ICENodeContext& ctx, XSI::ULONG port) {
  XSI::CICEPortState state(ctx, port);
  // Read before ClearState, which would otherwise wipe the answer.
  const bool dirty = state.IsDirty(7);
  state.ClearState();
  return dirty;
}

}  // namespace quillo
