// The host's JSON and OBJ outputs written from port data (strand arrays, a ribbon mesh) into a
// stream that drops the text, against formatting the same numbers plainly, with the heap they
// take on top of the data.
#include <charconv>
#include <cmath>
#include <ostream>
#include <streambuf>
#include <vector>

#include "bench/bench_support.h"
#include "host/output/json_writer.h"
#include "host/runtime/mesh_output.h"
#include "host/scene/port_json.h"

namespace qbench {

namespace {

// A stream buffer that counts what it is given and keeps nothing.
class Discard : public std::streambuf {
 public:
  size_t bytes = 0;

 protected:
  int_type overflow(int_type c) override {
    ++bytes;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes += static_cast<size_t>(n);
    return n;
  }
};

template <typename T>
std::vector<uint8_t> bytesOf(const std::vector<T>& values) {
  const uint8_t* first = reinterpret_cast<const uint8_t*>(values.data());
  return std::vector<uint8_t>(first, first + values.size() * sizeof(T));
}

// `elements` strands of `points` points each, a per-element vector array as QuilloStrands
// gives its positions.
qhost::PortData strands(uint32_t elements, uint32_t points) {
  qhost::PortData d = qhost::PortData::make(16, true, elements);
  for (uint32_t e = 0; e < elements; ++e) {
    std::vector<float> xyz(3 * static_cast<size_t>(points));
    for (size_t i = 0; i < xyz.size(); ++i) xyz[i] = std::sin(0.001f * (i + e)) * 3.7f;
    d.subs[e].count = points;
    d.subs[e].bytes = bytesOf(xyz);
  }
  return d;
}

// The least work for the same numbers: each float's shortest text into one buffer.
void formatFloats(const std::vector<const qhost::PortData::Sub*>& subs, std::vector<char>& text) {
  char* p = text.data();
  for (const qhost::PortData::Sub* s : subs) {
    const float* f = reinterpret_cast<const float*>(s->bytes.data());
    for (size_t i = 0; i < 3 * static_cast<size_t>(s->count); ++i) {
      if (p + 32 > text.data() + text.size()) p = text.data();
      p = std::to_chars(p, p + 32, f[i]).ptr;
      *p++ = ',';
    }
  }
}

void strandsJson(benchmark::State& state) {
  const uint32_t elements = 1000, points = 1000;
  const qhost::PortData data = strands(elements, points);
  qhost::PortDef def;
  def.structure = 2;
  def.context = 2;
  Discard sink;
  std::ostream out(&sink);
  auto write = [&] {
    qhost::JsonWriter json(out);
    qhost::writePortJson(json, &data, def);
    json.finish();
  };
  const uint64_t before = heapBytes();
  resetPeak();
  write();
  state.counters["peak_bytes_per_point"] =
      static_cast<double>(heapPeak() - before) / (static_cast<double>(elements) * points);
  std::vector<const qhost::PortData::Sub*> subs;
  for (const qhost::PortData::Sub& s : data.subs) subs.push_back(&s);
  std::vector<char> text(1 << 16);
  runAgainstFloor(state, int64_t{elements} * points, write, [&] { formatFloats(subs, text); });
}

// A ribbon of `rings` rings of two vertices: rings - 1 quads.
void ribbonObj(benchmark::State& state) {
  const uint32_t rings = 500000;
  qhost::PortData vertices = qhost::PortData::make(16, true, 1);
  qhost::PortData polygons = qhost::PortData::make(2, true, 1);
  std::vector<float> xyz;
  std::vector<int32_t> quads;
  for (uint32_t r = 0; r < rings; ++r) {
    const float t = 0.0001f * r;
    xyz.insert(xyz.end(), {std::cos(t), std::sin(t), -0.05f, std::cos(t), std::sin(t), 0.05f});
    if (r + 1 < rings) {
      const int32_t a = static_cast<int32_t>(2 * r);
      quads.insert(quads.end(), {a, a + 1, a + 3, a + 2, -2});
    }
  }
  vertices.subs[0].count = 2 * rings;
  vertices.subs[0].bytes = bytesOf(xyz);
  polygons.subs[0].count = static_cast<uint32_t>(quads.size());
  polygons.subs[0].bytes = bytesOf(quads);
  Discard sink;
  std::ostream out(&sink);
  auto write = [&] { qhost::writeObjFromOutput(vertices, polygons, "ribbon", out); };
  const uint64_t before = heapBytes();
  resetPeak();
  write();
  state.counters["peak_bytes_per_point"] = static_cast<double>(heapPeak() - before) / (2.0 * rings);
  std::vector<const qhost::PortData::Sub*> subs = {&vertices.subs[0]};
  std::vector<char> text(1 << 16);
  runAgainstFloor(state, int64_t{2} * rings, write, [&] { formatFloats(subs, text); });
}

}  // namespace

void registerOutputs() {
  benchmark::RegisterBenchmark("json_strands/1000x1000", strandsJson)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("obj_ribbon/1M vertices", ribbonObj)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace qbench
