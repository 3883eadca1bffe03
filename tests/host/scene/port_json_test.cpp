// Output port data as JSON: every data type, structure and context written element by element
// reads as the document the outputs used to be built as.
#include "host/scene/port_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace qtest {
namespace {

using qhost::PortData;
using qhost::PortDef;

// The reference: the document the JSON outputs used to be built as, then dumped.
using FloatJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                       std::int64_t, std::uint64_t, float>;

// Turns the components of one element into the JSON value expected for its data type; portJson
// assembles these into the expected document, which the test compares with the text from streamed.
// Values are narrowed to float before they are stored, so 0.1 is dumped as 0.1 and not with the
// extra digits of a widened float. An element without components becomes null.
FloatJson elementJson(uint32_t type, const std::vector<double>& c) {
  if (c.empty()) return nullptr;
  switch (type) {
    case 1:
      return c[0] != 0.0;
    case 2:
      return static_cast<std::int64_t>(c[0]);
    case 4:
      return static_cast<float>(c[0]);
    // Sixteen components become four rows of four, row by row: component 6 lands in row 1, column
    // 2.
    case 256: {
      FloatJson rows = FloatJson::array();
      for (size_t r = 0; r < 4; ++r) {
        FloatJson row = FloatJson::array();
        for (size_t k = 0; k < 4 && 4 * r + k < c.size(); ++k)
          row.push_back(static_cast<float>(c[4 * r + k]));
        rows.push_back(row);
      }
      return rows;
    }
    default: {
      FloatJson a = FloatJson::array();
      for (double v : c) a.push_back(static_cast<float>(v));
      return a;
    }
  }
}

// The context decides whether every element is listed or only the first is written, while the
// shape comes from the data's own twoD flag. The port's structure matters only when there is no
// data: an array port then gives [] and a single value null.
FloatJson portJson(const PortData* d, const PortDef& def) {
  const bool perElement = def.context == 2 || def.context == 32;
  if (!d) return perElement || def.structure == 2 ? FloatJson::array() : FloatJson(nullptr);
  const uint32_t type = d->dataType;
  if (d->twoD) {
    auto sub = [&](uint32_t i) {
      FloatJson a = FloatJson::array();
      for (uint32_t j = 0; j < d->subs[i].count; ++j)
        a.push_back(elementJson(type, d->subComponents(i, j)));
      return a;
    };
    // Outside the per-element contexts only the first sub-array is written, without an enclosing
    // array; no sub-arrays at all gives [].
    if (!perElement) return d->subs.empty() ? FloatJson::array() : sub(0);
    FloatJson all = FloatJson::array();
    for (uint32_t i = 0; i < d->subs.size(); ++i) all.push_back(sub(i));
    return all;
  }
  if (!perElement) return d->count ? elementJson(type, d->components(0)) : FloatJson(nullptr);
  FloatJson all = FloatJson::array();
  for (uint32_t i = 0; i < d->count; ++i) all.push_back(elementJson(type, d->components(i)));
  return all;
}

// finish() has to come before the text is taken, so that the comparison sees the completed output.
std::string streamed(const PortData* d, const PortDef& def) {
  std::ostringstream text;
  qhost::JsonWriter out(text);
  writePortJson(out, d, def);
  out.finish();
  return text.str();
}

PortDef port(uint32_t structure, uint32_t context) {
  PortDef p;
  p.input = false;
  p.structure = structure;
  p.context = context;
  return p;
}

// Components cycling through awkward values: negative zero, tiny and huge floats, NaN,
// infinities, integers.
std::vector<double> components(size_t n) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> pool = {0.1,  -0.0, 1e-45,     3.4e38, -2.5, 7,    std::nan(""), inf,
                                    -inf, 1e-7, 123456789, 0.0,    -1,   1e20, 2.0 / 3};
  std::vector<double> c(n);
  // The step of 7 shares no factor with the 15 pool entries, so any 15 values in a row cover the
  // whole pool, and n shifts the start. For n = 5 the indices are 5, 12, 4, 11, 3, giving 7, -1,
  // -2.5, 0 and 3.4e38.
  for (size_t i = 0; i < n; ++i) c[i] = pool[(i * 7 + n) % pool.size()];
  return c;
}

// One-dimensional data of `n` elements.
PortData oneD(uint32_t type, uint32_t n, bool constant = false) {
  PortData d = PortData::make(type, false, n);
  d.constant = constant;
  // At least 1, so that types without components still get a valid stride; the packing below skips
  // them.
  const uint32_t k = std::max(qhost::componentCount(type), 1u);
  const std::vector<double> c = components(static_cast<size_t>(n) * k);
  if (type != 65536u && qhost::componentCount(type) > 0)
    for (uint32_t i = 0; i < n; ++i)
      qhost::packElement(type, c.data() + i * k, k, d.bytes.data() + i * d.elementSize());
  return d;
}

// Two-dimensional data with sub-arrays of the given sizes.
PortData twoD(uint32_t type, const std::vector<uint32_t>& sizes, bool constant = false) {
  PortData d = PortData::make(type, true, static_cast<uint32_t>(sizes.size()));
  for (size_t i = 0; i < sizes.size(); ++i) {
    PortData one = oneD(type, sizes[i]);
    d.subs[i].bytes = one.bytes;
    d.subs[i].count = sizes[i];
    // An empty sub-array is never marked constant, as it has no element to repeat.
    d.subs[i].constant = constant && sizes[i] > 0;
    if (type == 65536u) d.subs[i].blobs.resize(sizes[i]);
  }
  return d;
}

TEST(PortJson, EveryTypeStructureAndContextReadsAsTheDocumentDump) {
  const std::vector<uint32_t> types = {1, 2, 4, 8, 16, 256, 512, 16384, 65536};
  const std::vector<PortDef> ports = {port(1, 1), port(2, 1), port(1, 2), port(2, 2), port(1, 32)};
  for (const PortDef& def : ports) {
    const std::string where =
        "structure " + std::to_string(def.structure) + ", context " + std::to_string(def.context);
    // Missing data has no type, so it is checked once per port, outside the type loop.
    EXPECT_EQ(streamed(nullptr, def), portJson(nullptr, def).dump()) << "no data, " << where;
    for (uint32_t type : types) {
      // Every shape goes to every port, including two-dimensional data on a port of structure 1.
      // Empty arrays, an empty sub-array between filled ones and constant data are the edge cases.
      const std::vector<PortData> data = {
          oneD(type, 0),       oneD(type, 1),         oneD(type, 5),
          oneD(type, 4, true), twoD(type, {}),        twoD(type, {0}),
          twoD(type, {3}),     twoD(type, {2, 0, 5}), twoD(type, {4, 1}, true),
      };
      for (size_t k = 0; k < data.size(); ++k)
        EXPECT_EQ(streamed(&data[k], def), portJson(&data[k], def).dump())
            << "type " << type << ", data " << k << ", " << where;
    }
  }
}

}  // namespace
}  // namespace qtest
