// Output port data written as JSON element by element.
#include "host/scene/port_json.h"

#include <cstring>
#include <vector>

namespace qhost {
namespace {

// Turns the raw bytes of one output port into JSON, sending each value straight to a JsonWriter.
// writePortJson picks the outer shape from the port's context and structure and from whether the
// data is two-dimensional, then hands the bytes to writeElements or writeElement, which decode
// them by type number. Numbers are copied out with memcpy because a byte buffer need not be
// aligned for them.
float floatAt(const uint8_t* p, size_t k) {
  float f;
  std::memcpy(&f, p + 4 * k, sizeof f);
  return f;
}

// One element of `type` whose bytes start at `p`.
void writeElement(JsonWriter& out, uint32_t type, const uint8_t* p) {
  switch (type) {
    case 1:
      return out.boolean(p[0] != 0);
    case 2: {
      int32_t v;
      std::memcpy(&v, p, sizeof v);
      return out.integer(v);
    }
    case 4:
      return out.number(floatAt(p, 0));
    case 256:
      out.beginArray();
      // Row r starts at float 4 * r, so row 2 is floats 8 to 11.
      for (size_t r = 0; r < 4; ++r) {
        out.beginArray();
        for (size_t k = 0; k < 4; ++k) out.number(floatAt(p, 4 * r + k));
        out.endArray();
      }
      return out.endArray();
    default: {
      const uint32_t n = componentCount(type);
      if (n == 0) return out.null();
      out.beginArray();
      for (uint32_t k = 0; k < n; ++k) out.number(floatAt(p, k));
      return out.endArray();
    }
  }
}

void writeEmptyArray(JsonWriter& out) {
  out.beginArray();
  out.endArray();
}

// The `count` elements of `bytes` (each one element 0 when `constant`) of the data `d` as an
// array.
void writeElements(JsonWriter& out, const PortData& d, const std::vector<uint8_t>& bytes,
                   uint32_t count, bool constant) {
  out.beginArray();
  const uint32_t type = d.dataType;
  const size_t size = d.elementSize();
  const bool none = d.isCustom() || componentCount(type) == 0;
  // Elements that cannot be decoded still give one null each, which keeps the list as long as
  // `count`. Constant data stays at offset 0, so a count of 3 writes the same element three times.
  for (uint32_t i = 0; i < count; ++i) {
    if (none)
      out.null();
    else
      writeElement(out, type, bytes.data() + (constant ? 0 : i) * size);
  }
  out.endArray();
}

}  // namespace

void writePortJson(JsonWriter& out, const PortData* d, const PortDef& def) {
  const bool perElement = def.context == 2 || def.context == 32;
  if (!d) {
    if (perElement || def.structure == 2) return writeEmptyArray(out);
    return out.null();
  }
  if (d->twoD) {
    if (!perElement) {
      if (d->subs.empty()) return writeEmptyArray(out);
      return writeElements(out, *d, d->subs[0].bytes, d->subs[0].count, d->subs[0].constant);
    }
    out.beginArray();
    for (const PortData::Sub& s : d->subs) writeElements(out, *d, s.bytes, s.count, s.constant);
    return out.endArray();
  }
  if (perElement) return writeElements(out, *d, d->bytes, d->count, d->constant);
  // The count is tested first because writeElement reads the first element's bytes
  // unconditionally.
  if (d->count == 0 || d->isCustom() || componentCount(d->dataType) == 0) return out.null();
  writeElement(out, d->dataType, d->bytes.data());
}

}  // namespace qhost
