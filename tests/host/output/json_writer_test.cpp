// Streamed JSON text: every float, integer, literal, key and nesting written as nlohmann's dump()
// of a float-number document writes it.
#include "host/output/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace qtest {
namespace {

// The document form the JSON outputs used to be built in, as the reference.
using FloatJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                       std::int64_t, std::uint64_t, float>;

// Runs the given calls on a fresh writer and returns the text. The writer has a buffer of its own,
// so finish must come before the stream is read.
std::string written(const std::function<void(qhost::JsonWriter&)>& write) {
  std::ostringstream text;
  qhost::JsonWriter out(text);
  write(out);
  out.finish();
  return text.str();
}

// The document here is a single number at the root, without any array or object around it.
std::string numberText(float value) {
  return written([&](qhost::JsonWriter& out) { out.number(value); });
}

TEST(JsonWriter, FloatsReadAsInTheDocumentDump) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values = {0.0f,           -0.0f,         1.0f,
                                     -1.0f,          2.0f,          100.0f,
                                     123456.0f,      1234567.0f,    16777216.0f,
                                     1e7f,           1e15f,         1e16f,
                                     0.1f,           -0.1f,         0.5f,
                                     1.0f / 3,       0.001f,        0.0001f,
                                     0.00001f,       3.4028235e38f, -3.4028235e38f,
                                     1.1754944e-38f, 1e-45f,        -1e-45f,
                                     5e-40f,         1e20f,         123.456f,
                                     0.30000001f,    8193.0f,       std::nanf(""),
                                     -std::nanf(""), inf,           -inf};
  // The reference stores float, not double, because dump prints the shortest digits that restore
  // the stored type: as a double, 0.1f would read 0.10000000149011612.
  for (float v : values) EXPECT_EQ(numberText(v), FloatJson(v).dump()) << v;
  // These two fixed texts hold independently of the reference: JSON has no infinity, so null takes
  // its place, and negative zero keeps its sign.
  EXPECT_EQ(numberText(inf), "null");
  EXPECT_EQ(numberText(-0.0f), "-0.0");
}

TEST(JsonWriter, FloatsOfRandomBitsReadAsInTheDocumentDump) {
  // The fixed seed yields the same sequence on every run, so a failure can be repeated.
  std::mt19937 random(21);
  for (int i = 0; i < 200000; ++i) {
    const uint32_t bits = random();
    float v;
    // Copying the bits instead of converting the integer reaches subnormals, infinities and NaNs
    // as well as ordinary values.
    std::memcpy(&v, &bits, sizeof v);
    // The bits go into the message because a printed value would not tell one NaN from another.
    // ASSERT stops at the first mismatch instead of reporting thousands.
    ASSERT_EQ(numberText(v), FloatJson(v).dump()) << "bits " << bits;
  }
}

TEST(JsonWriter, IntegersLiteralsKeysAndNestingReadAsInTheDocumentDump) {
  // Each case pairs writer calls with the document they must match. Commas and colons are never
  // passed in, so the writer has to place them itself.
  const std::vector<std::pair<std::function<void(qhost::JsonWriter&)>, FloatJson>> cases = {
      {[](qhost::JsonWriter& o) { o.integer(0); }, 0},
      {[](qhost::JsonWriter& o) { o.integer(INT64_MIN); }, INT64_MIN},
      {[](qhost::JsonWriter& o) { o.integer(INT32_MAX); }, INT32_MAX},
      {[](qhost::JsonWriter& o) { o.null(); }, nullptr},
      {[](qhost::JsonWriter& o) {
         o.beginArray();
         o.boolean(true);
         o.boolean(false);
         o.null();
         o.endArray();
       },
       {true, false, nullptr}},
      {[](qhost::JsonWriter& o) {
         o.beginArray();
         o.endArray();
       },
       FloatJson::array()},
      {[](qhost::JsonWriter& o) {
         o.beginObject();
         o.endObject();
       },
       FloatJson::object()},
      {[](qhost::JsonWriter& o) {
         // Expected is [[],[1.5,[]],-3]. After an inner array closes, the writer must still know
         // that the outer one already has an element, or the comma before -3 would be lost.
         o.beginArray();
         o.beginArray();
         o.endArray();
         o.beginArray();
         o.number(1.5f);
         o.beginArray();
         o.endArray();
         o.endArray();
         o.integer(-3);
         o.endArray();
       },
       {FloatJson::array(), {1.5f, FloatJson::array()}, -3}},
      {[](qhost::JsonWriter& o) {
         o.beginObject();
         // The reference keeps its keys in insertion order, so they must be written in the order
         // listed below; a sorting map would put the empty key first.
         o.key("Position");
         o.beginArray();
         o.endArray();
         // The quotes, backslash and newline must be escaped, while the two bytes of é pass
         // through unchanged, as dump does by default.
         o.key("a \"quoted\"\\ name\n\xc3\xa9");
         o.beginObject();
         o.key("x");
         o.null();
         o.endObject();
         o.key("");
         o.number(2.0f);
         o.endObject();
       },
       FloatJson{{"Position", FloatJson::array()},
                 {"a \"quoted\"\\ name\n\xc3\xa9", {{"x", nullptr}}},
                 {"", 2.0f}}},
  };
  for (size_t k = 0; k < cases.size(); ++k)
    EXPECT_EQ(written(cases[k].first), cases[k].second.dump()) << "case " << k;
}

// Text beyond the writer's own buffer arrives whole and in order.
TEST(JsonWriter, LongArraysArriveWhole) {
  FloatJson reference = FloatJson::array();
  const std::string text = written([&](qhost::JsonWriter& o) {
    o.beginArray();
    for (int i = 0; i < 100000; ++i) {
      o.number(static_cast<float>(i) / 7);
      // The reference is filled inside the same loop, so both sides get the identical float. It is
      // dumped only after written has returned and the array is complete.
      reference.push_back(static_cast<float>(i) / 7);
    }
    o.endArray();
  });
  EXPECT_EQ(text, reference.dump());
}

TEST(JsonWriter, KeysThatAreNotUtf8AreRefusedAsByTheDump) {
  // The byte 0xff occurs in no UTF-8 text, and dump by default throws type_error for it. The
  // writer has to raise that same type.
  EXPECT_THROW(written([](qhost::JsonWriter& o) {
                 o.beginObject();
                 o.key("\xff");
               }),
               nlohmann::json::type_error);
}

}  // namespace
}  // namespace qtest
