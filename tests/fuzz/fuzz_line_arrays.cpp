// Fuzz target: per-point arrays of random lengths and constant flags through QuilloLineSet,
// QuilloLineGet and back, in the host graph with the built plug-in.
//
// Each of LineSet's eight inputs is left at its default (no data) or given one array of 0 to 40
// elements of arbitrary bits, marked constant or not. The set LineSet outputs must hold one
// point per Position element, each field from its array (element 0 of a constant array, zero
// where an array holds nothing for the point), split into lines where (LineID, SublineID)
// changes; LineGet must give those fields back, and a second LineSet/LineGet pair fed with
// LineGet's arrays must give the same arrays again. Inputs may hold two rounds, the second
// replacing the first in the same graph.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "host/runtime/graph.h"
#include "host/runtime/host_app.h"
#include "host/runtime/plugin_loader.h"
#include "host/runtime/values.h"
#include "lines/line_set.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

struct Field {
  uint32_t port;      // LineSet input; LineGet output 200 + port (none for Color)
  uint32_t dataType;  // host data type code
  uint32_t size;      // bytes of one element
};
constexpr Field kFields[8] = {{0, 16, 12}, {1, 16, 12}, {2, 16, 12}, {3, 4, 4},
                              {4, 4, 4},   {5, 2, 4},   {6, 2, 4},   {7, 512, 16}};
constexpr int kLineIdField = 5, kSublineIdField = 6;

// One input as given to LineSet: no data, or one sub-array.
struct FieldInput {
  bool connected = false;
  bool constant = false;
  uint32_t count = 0;
  std::vector<uint8_t> bytes;

  // The bytes point i reads: element i, element 0 when constant, else zeros.
  std::vector<uint8_t> element(uint32_t i, uint32_t size) const {
    const uint32_t j = constant ? 0 : i;
    if (!connected || j >= count) return std::vector<uint8_t>(size, 0);
    return std::vector<uint8_t>(bytes.begin() + size_t(j) * size,
                                bytes.begin() + size_t(j + 1) * size);
  }
};

FieldInput decodeField(FuzzedDataProvider& in, int field) {
  FieldInput f;
  // Position is given more often than not, so that most inputs have points.
  f.connected = field == 0 ? in.ConsumeIntegralInRange<int>(0, 7) != 0 : in.ConsumeBool();
  if (!f.connected) return f;
  f.constant = in.ConsumeIntegralInRange<int>(0, 3) == 0;
  f.count = in.ConsumeIntegralInRange<uint32_t>(0, 40);
  const uint32_t size = kFields[field].size;
  f.bytes.resize(size_t(f.count) * size);
  for (uint32_t i = 0; i < f.count; ++i) {
    uint8_t* at = f.bytes.data() + size_t(i) * size;
    if (field == kLineIdField || field == kSublineIdField) {
      // Few distinct IDs, so that runs of equal IDs form lines.
      const int32_t id = in.ConsumeIntegralInRange<int32_t>(-2, 2);
      std::memcpy(at, &id, 4);
    } else {
      for (uint32_t k = 0; k < size; k += 4) {
        const uint32_t bits = in.ConsumeIntegral<uint32_t>();
        std::memcpy(at + k, &bits, 4);
      }
    }
  }
  return f;
}

qhost::PortData portData(const FieldInput& f, uint32_t dataType) {
  qhost::PortData d = qhost::PortData::array(dataType, {});
  d.subs[0].count = f.count;
  d.subs[0].constant = f.constant;
  d.subs[0].bytes = f.bytes;
  return d;
}

int32_t readInt(const std::vector<uint8_t>& b) {
  int32_t v;
  std::memcpy(&v, b.data(), 4);
  return v;
}

// Sub-array 0 of an array output, as its count and bytes.
void readOutput(const qhost::Graph& graph, int node, uint32_t port, uint32_t& count,
                const std::vector<uint8_t>*& bytes) {
  const qhost::PortData* d = graph.output(node, port);
  QUILLO_FUZZ_CHECK(d && d->twoD && d->subs.size() == 1, "LineGet wrote no array");
  count = d->subs[0].count;
  bytes = &d->subs[0].bytes;
  QUILLO_FUZZ_CHECK(bytes->size() >= size_t(count) * d->elementSize(),
                    "array shorter than its count");
}

const quillo::QLLineSet* lineSetOutput(const qhost::Graph& graph, int node) {
  const qhost::PortData* d = graph.output(node, 200);
  QUILLO_FUZZ_CHECK(d && !d->twoD && d->count == 1 && d->blobSet[0], "LineSet wrote no set");
  const quillo::QLLineSet* set =
      quillo::QLLineSet::fromRecord(d->blobs[0].data(), d->blobs[0].size());
  QUILLO_FUZZ_CHECK(set, "LineSet's output is not a line set record");
  return set;
}

std::vector<std::pair<int, uint32_t>> lineGetPulls(int node) {
  std::vector<std::pair<int, uint32_t>> pulls;
  for (uint32_t port = 200; port <= 206; ++port) pulls.push_back({node, port});
  return pulls;
}

struct Host {
  qhost::HostApp app;
  qhost::Plugin plugin{app, QUILLO_PLUGIN_PATH};
};

void round(FuzzedDataProvider& in, qhost::Graph& graph, int set1, int get1, int get2) {
  FieldInput fields[8];
  for (int f = 0; f < 8; ++f) {
    fields[f] = decodeField(in, f);
    if (fields[f].connected)
      graph.setValue(set1, kFields[f].port, portData(fields[f], kFields[f].dataType));
    else
      graph.resetValue(set1, kFields[f].port);
  }
  std::vector<std::pair<int, uint32_t>> pulls = lineGetPulls(get1);
  const std::vector<std::pair<int, uint32_t>> second = lineGetPulls(get2);
  pulls.insert(pulls.end(), second.begin(), second.end());
  graph.evaluate(pulls);
  QUILLO_FUZZ_CHECK(graph.errors().empty(), "a callback failed");

  const FieldInput& position = fields[0];
  const uint32_t n = position.connected ? position.count : 0;

  // The set: one point per Position element, lines split where the IDs change.
  const quillo::QLLineSet& set = *lineSetOutput(graph, set1);
  QUILLO_FUZZ_CHECK(set.pointCount == static_cast<int32_t>(n),
                    "pointCount is not Position's length");
  size_t expectedLines = 1;
  for (uint32_t i = 1; i < n; ++i) {
    const bool sameLine = readInt(fields[kLineIdField].element(i, 4)) ==
                              readInt(fields[kLineIdField].element(i - 1, 4)) &&
                          readInt(fields[kSublineIdField].element(i, 4)) ==
                              readInt(fields[kSublineIdField].element(i - 1, 4));
    expectedLines += sameLine ? 0 : 1;
  }
  QUILLO_FUZZ_CHECK(set.lines.size() == expectedLines, "lines not split at ID changes");
  uint32_t i = 0;
  for (const quillo::QLLine* line : set.lines) {
    QUILLO_FUZZ_CHECK(!line->closed && line->firstEdge == -1 && line->lastEdge == -1,
                      "a rebuilt line is not a new line");
    for (const quillo::QLLinePoint* p : line->points) {
      QUILLO_FUZZ_CHECK(i < n, "more points than Position elements");
      QUILLO_FUZZ_CHECK(std::memcmp(p->color, fields[7].element(i, 16).data(), 16) == 0,
                        "colour is not the Color array's");
      ++i;
    }
  }
  QUILLO_FUZZ_CHECK(i == n, "fewer points than Position elements");

  // LineGet gives each field back; the second pair gives the same arrays again.
  for (int f = 0; f < 7; ++f) {
    const uint32_t size = kFields[f].size;
    uint32_t count1 = 0, count2 = 0;
    const std::vector<uint8_t>* bytes1 = nullptr;
    const std::vector<uint8_t>* bytes2 = nullptr;
    readOutput(graph, get1, 200 + kFields[f].port, count1, bytes1);
    readOutput(graph, get2, 200 + kFields[f].port, count2, bytes2);
    QUILLO_FUZZ_CHECK(count1 == n && count2 == n, "LineGet array length is not the point count");
    for (uint32_t j = 0; j < n; ++j) {
      QUILLO_FUZZ_CHECK(std::memcmp(bytes1->data() + size_t(j) * size,
                                    fields[f].element(j, size).data(), size) == 0,
                        "LineGet element is not the LineSet input's");
    }
    QUILLO_FUZZ_CHECK(n == 0 || std::memcmp(bytes1->data(), bytes2->data(), size_t(n) * size) == 0,
                      "LineGet's arrays did not rebuild the same set");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Host* host = new Host;  // loaded once, for the life of the process
  host->app.clearLog();
  FuzzedDataProvider in(data, size);
  qhost::Graph graph(host->app, host->plugin);
  const int set1 = graph.addNode("QuilloLineSet");
  const int get1 = graph.addNode("QuilloLineGet");
  const int set2 = graph.addNode("QuilloLineSet");
  const int get2 = graph.addNode("QuilloLineGet");
  graph.connect(set1, 200, get1, 0);
  for (uint32_t port = 0; port <= 6; ++port) graph.connect(get1, 200 + port, set2, port);
  graph.connect(set2, 200, get2, 0);
  const int rounds = in.ConsumeBool() ? 2 : 1;
  for (int r = 0; r < rounds; ++r) round(in, graph, set1, get1, get2);
  return 0;
}
