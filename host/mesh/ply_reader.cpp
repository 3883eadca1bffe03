// PLY files, ascii and binary: the vertex positions and face lists, other elements skipped.
#include <cmath>
#include <cstring>
#include <utility>

#include "host/mesh/mesh_assemble.h"
#include "host/mesh/reader_support.h"

namespace qhost {
namespace meshread {

namespace {

// Reads a PLY in fixed stages: the header becomes a list of elements with typed properties, the
// vertex and face elements are picked out of it, the declared counts are held against the bytes
// present, and only then is the body read as text or binary. Both body readers walk elements and
// properties in header order, because that order alone defines the layout, and step over values
// that are neither a position nor a face index. They fill the same coordinate array and polygon
// soup through shared face helpers, and assemble turns those into the mesh. The stages depend on
// each other's results, so their order in read() must stay.
bool plyType(std::string_view name, PlyType& type) {
  static const std::pair<const char*, PlyType> kTypes[] = {
      {"char", PlyType::Int8},      {"int8", PlyType::Int8},       {"uchar", PlyType::UInt8},
      {"uint8", PlyType::UInt8},    {"short", PlyType::Int16},     {"int16", PlyType::Int16},
      {"ushort", PlyType::UInt16},  {"uint16", PlyType::UInt16},   {"int", PlyType::Int32},
      {"int32", PlyType::Int32},    {"uint", PlyType::UInt32},     {"uint32", PlyType::UInt32},
      {"float", PlyType::Float32},  {"float32", PlyType::Float32}, {"double", PlyType::Float64},
      {"float64", PlyType::Float64}};
  for (const auto& entry : kTypes) {
    if (name == entry.first) {
      type = entry.second;
      return true;
    }
  }
  return false;
}

// One property statement of the header. Its place in the element's list is also its place in each
// record of the body, so skipped properties have to be kept too.
struct PlyProperty {
  std::string name;
  bool list = false;
  PlyType countType = PlyType::UInt8;  // lists only
  PlyType type = PlyType::Float32;     // the value type (of the items, for a list)
};

// One element statement with the properties that followed it; the header line is kept so that
// later stages can still point their messages at it.
struct PlyElement {
  std::string name;
  uint64_t count = 0;
  int64_t line = 0;  // header line of the element statement
  std::vector<PlyProperty> properties;
};

// None means that no format line has been seen yet; readHeader refuses to finish in that state, so
// the body readers never meet it.
enum class PlyFormat { None, Ascii, LittleEndian, BigEndian };

// The role of a property while reading the body: vertex x/y/z, the face
// list, or anything else (skipped).
struct PlyRoles {
  // SIZE_MAX stands for "not found". It can equal no real position in the lists, so the
  // comparisons in the body readers need no separate test for a missing element.
  size_t vertexElement = SIZE_MAX;
  size_t faceElement = SIZE_MAX;
  size_t axisProperty[3] = {SIZE_MAX, SIZE_MAX, SIZE_MAX};
  size_t faceProperty = SIZE_MAX;
};

// Holds the state of a single read. The results only ever grow, so an object serves one call of
// read().
class PlyReader {
 public:
  PlyReader(std::string_view data, const Where& where) : data_(data), where_(where), lines_(data) {}

  Mesh read() {
    readHeader();
    findRoles();
    checkSizes();
    if (format_ == PlyFormat::Ascii) {
      readAscii();
    } else {
      readBinary();
    }
    std::vector<PolygonSoup> parts(1);
    parts.front() = std::move(part_);
    // The sources recorded by finishFace are line numbers for text and record numbers for binary,
    // and the last argument has to change along with them.
    return assemble(where_, xyz_, parts, format_ == PlyFormat::Ascii ? nullptr : "face");
  }

 private:
  // Consumes lines up to and including end_header, which leaves lines_.offset() at the first byte
  // of the body. checkSizes and readBinary both start from that offset.
  void readHeader() {
    std::string_view line;
    std::vector<std::string_view> words;
    if (lines_.next(line)) split(line, words, false);
    // Empty data leaves the word list empty and is refused here as well.
    if (words.size() != 1 || words[0] != "ply") {
      where_.failAt(1, "not a PLY file (the first line is not 'ply')");
    }
    while (nextWords(lines_, words, false)) {
      const int64_t n = lines_.number();
      const std::string_view key = words[0];
      if (key == "end_header") {
        if (format_ == PlyFormat::None) where_.failAt(n, "the PLY header has no format line");
        return;
      }
      if (key == "comment" || key == "obj_info") continue;
      if (key == "format") {
        if (words.size() != 3) where_.failAt(n, "bad format line");
        if (words[1] == "ascii") {
          format_ = PlyFormat::Ascii;
        } else if (words[1] == "binary_little_endian") {
          format_ = PlyFormat::LittleEndian;
        } else if (words[1] == "binary_big_endian") {
          format_ = PlyFormat::BigEndian;
        } else {
          where_.failAt(n, "unknown PLY format '" + shown(words[1]) + "'");
        }
      } else if (key == "element") {
        int64_t count = 0;
        if (words.size() != 3 || !parseInteger(words[2], count) || count < 0) {
          where_.failAt(n, "bad element line (expected: element <name> <count>)");
        }
        elements_.push_back({std::string(words[1]), static_cast<uint64_t>(count), n, {}});
      } else if (key == "property") {
        // A property belongs to the latest element statement, so there has to be one.
        if (elements_.empty()) where_.failAt(n, "property before any element");
        PlyProperty property;
        bool valid = false;
        if (words.size() == 3) {
          valid = plyType(words[1], property.type);
          property.name = std::string(words[2]);
        } else if (words.size() == 5 && words[1] == "list") {
          property.list = true;
          // The length of a list must have an integer type; "property list float int
          // vertex_indices" is refused, while uchar in place of float passes.
          valid = plyType(words[2], property.countType) && plyType(words[3], property.type) &&
                  property.countType != PlyType::Float32 && property.countType != PlyType::Float64;
          property.name = std::string(words[4]);
        }
        if (!valid) {
          where_.failAt(n,
                        "bad property line (expected: property <type> <name> or property list "
                        "<integer type> <type> <name>)");
        }
        elements_.back().properties.push_back(std::move(property));
      } else {
        // An unknown keyword only draws a warning, as it adds nothing to the layout of the
        // records.
        where_.warnAt(n, "unknown header line '" + shown(key) + "' left out");
      }
    }
    where_.failAt(lines_.number(), "the file ends in the PLY header (no end_header)");
  }

  // Picks the first element named "vertex" and the first named "face"; later ones of the same name
  // are stepped over like any other element. A file with neither is accepted here and gives a
  // vertex count of 0, but faces without vertices are refused.
  void findRoles() {
    for (size_t e = 0; e < elements_.size(); ++e) {
      const PlyElement& element = elements_[e];
      if (element.name == "vertex" && roles_.vertexElement == SIZE_MAX) {
        roles_.vertexElement = e;
        static const char* const kAxes[3] = {"x", "y", "z"};
        for (int axis = 0; axis < 3; ++axis) {
          for (size_t p = 0; p < element.properties.size(); ++p) {
            // A list cannot serve as a coordinate, even if it is named x, y or z.
            if (!element.properties[p].list && element.properties[p].name == kAxes[axis]) {
              roles_.axisProperty[axis] = p;
            }
          }
          if (roles_.axisProperty[axis] == SIZE_MAX) {
            where_.failAt(element.line,
                          std::string("the vertex element has no property ") + kAxes[axis]);
          }
        }
        // Bounds the count so that each vertex index fits the int32_t that addIndex stores.
        if (element.count > static_cast<uint64_t>(INT32_MAX)) {
          where_.failAt(element.line, "too many vertices");
        }
      } else if (element.name == "face" && roles_.faceElement == SIZE_MAX) {
        roles_.faceElement = e;
        for (size_t p = 0; p < element.properties.size(); ++p) {
          const PlyProperty& property = element.properties[p];
          if (property.list &&
              (property.name == "vertex_indices" || property.name == "vertex_index")) {
            roles_.faceProperty = p;
          }
        }
        if (roles_.faceProperty == SIZE_MAX) {
          where_.failAt(element.line, "the face element has no vertex_indices list");
        }
        if (element.count > static_cast<uint64_t>(INT32_MAX)) {
          where_.failAt(element.line, "too many faces");
        }
      }
    }
    if (roles_.faceElement != SIZE_MAX && roles_.vertexElement == SIZE_MAX) {
      where_.failAt(elements_[roles_.faceElement].line, "faces but no vertex element");
    }
    // Taken from the header rather than from the vertices read, so face indices can be checked
    // even when the face element comes before the vertex element.
    vertexCount_ = roles_.vertexElement == SIZE_MAX ? 0 : elements_[roles_.vertexElement].count;
  }

  // Every element needs some bytes (binary: its scalars and list counts;
  // text: a word and a separator per property), so the counts of the header
  // must fit the rest of the file before anything is allocated for them.
  void checkSizes() {
    const bool text = format_ == PlyFormat::Ascii;
    const uint64_t body = data_.size() - lines_.offset();
    uint64_t needed = 0;
    for (const PlyElement& element : elements_) {
      uint64_t least = 0;
      for (const PlyProperty& property : element.properties) {
        // A list may be empty, so only its length is certain to be there. A binary vertex of three
        // floats needs at least 12 bytes, a face with a uchar-counted list at least 1.
        least += text ? 2 : plySize(property.list ? property.countType : property.type);
      }
      // An element without properties takes no room in the body and would divide by zero below;
      // the body readers pass over it too.
      if (least == 0 || element.count == 0) continue;
      // Text: the last word of the file may lack its newline.
      const uint64_t available = body + (text ? 1 : 0) - std::min(needed, body);
      // Dividing avoids the overflow that count times size could cause with a huge count. With 100
      // bytes of binary body and 5 vertices of 12 bytes, 40 bytes are left: 40 faces of at least 1
      // byte pass, 41 fail.
      if (element.count > available / least) {
        const std::string what = "the header declares " + std::to_string(element.count) + " '" +
                                 element.name + "' element" + (element.count == 1 ? "" : "s") +
                                 " of at least " + std::to_string(least) +
                                 " bytes each, the file has " + std::to_string(body) +
                                 " bytes after the header";
        where_.failAt(element.line,
                      text ? "the file is too short: " + what : "truncated binary data: " + what);
      }
      // Cannot overflow, since the test above has just bounded this product by the bytes
      // available.
      needed += element.count * least;
    }
    // The reading and its build, from the header's counts (triangles at the least), against the
    // budget before anything is reserved.
    const uint64_t faceCount =
        roles_.faceElement == SIZE_MAX ? 0 : elements_[roles_.faceElement].count;
    checkReading(where_.name(), where_.memoryLimit(), where_.held(), vertexCount_, 3 * faceCount,
                 faceCount, false);
    xyz_.reserve(3 * vertexCount_);
    if (roles_.faceElement != SIZE_MAX) {
      const size_t faces = static_cast<size_t>(elements_[roles_.faceElement].count);
      part_.counts.reserve(faces);
      part_.sources.reserve(faces);
      // Three corners per face is the minimum, so larger polygons make the array grow.
      part_.indices.reserve(3 * faces);
    }
  }

  // A list length or face index read as a double: an integer in [0, limit).
  static bool isIndex(double value, double limit) {
    // NaN fails the first comparison, so a value that passes can be cast to an integer without
    // further tests.
    return value >= 0 && value < limit && value == std::floor(value);
  }

  // Expects each record on a line of its own. The cursor w moves through the words as the
  // properties are walked, and has to end exactly at the last word, so a line that is too short or
  // too long is refused instead of shifting values into the wrong property.
  void readAscii() {
    std::vector<std::string_view> words;
    for (size_t e = 0; e < elements_.size(); ++e) {
      const PlyElement& element = elements_[e];
      if (element.properties.empty()) continue;
      for (uint64_t r = 0; r < element.count; ++r) {
        if (!nextWords(lines_, words, false)) {
          where_.failAt(lines_.number(), "the file ends after " + std::to_string(r) + " of " +
                                             std::to_string(element.count) + " '" + element.name +
                                             "' element" + (element.count == 1 ? "" : "s"));
        }
        const int64_t n = lines_.number();
        size_t w = 0;
        double position[3] = {0, 0, 0};
        for (size_t p = 0; p < element.properties.size(); ++p) {
          const PlyProperty& property = element.properties[p];
          if (w >= words.size())
            where_.failAt(n, "the line has fewer values than the header declares");
          if (!property.list) {
            int axis = -1;
            if (e == roles_.vertexElement) {
              // Stays at -1 for a property that is no coordinate; its word must still be a number
              // but is then dropped.
              for (int a = 0; a < 3; ++a) axis = roles_.axisProperty[a] == p ? a : axis;
            }
            if (axis >= 0) {
              position[axis] = coordinate(where_, n, words[w]);
            } else {
              requireNumber(where_, n, words[w]);
            }
            ++w;
            continue;
          }
          double count = 0;
          // The limit is exclusive and counts the length word itself: in "3 0 1 2" four words
          // remain, so a length up to 3 passes. This keeps words[w] within the line in both loops
          // below.
          if (parseNumber(words[w], count) != Number::Ok ||
              !isIndex(count, static_cast<double>(words.size() - w))) {
            where_.failAt(n, "bad list length '" + shown(words[w]) + "' (the line has " +
                                 std::to_string(words.size() - w - 1) + " more values)");
          }
          ++w;
          const size_t items = static_cast<size_t>(count);
          if (e == roles_.faceElement && p == roles_.faceProperty) {
            checkFaceSize(items, [&](const std::string& what) { where_.failAt(n, what); });
            for (size_t k = 0; k < items; ++k, ++w) {
              double index = 0;
              if (parseNumber(words[w], index) != Number::Ok) {
                where_.failAt(n, "bad face index '" + shown(words[w]) + "'");
              }
              addIndex(index, [&](const std::string& what) { where_.failAt(n, what); });
            }
            finishFace(items, n);
          } else {
            for (size_t k = 0; k < items; ++k, ++w) requireNumber(where_, n, words[w]);
          }
        }
        if (w != words.size())
          where_.failAt(n, "the line has more values than the header declares");
        // Appended in file order, which is what makes the row of a vertex its index. All three
        // entries were set, because findRoles insists on x, y and z.
        if (e == roles_.vertexElement) xyz_.insert(xyz_.end(), position, position + 3);
      }
    }
    if (nextWords(lines_, words, false)) {
      where_.failAt(lines_.number(), "data after the last element of the header");
    }
  }

  // Moves one byte offset through the records without any separators, so a single wrong size would
  // misread everything after it. Each read is preceded by a test that the bytes are there, and
  // offset therefore never passes the end of the data.
  void readBinary() {
    const bool big = format_ == PlyFormat::BigEndian;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data_.data());
    size_t offset = lines_.offset();
    for (size_t e = 0; e < elements_.size(); ++e) {
      const PlyElement& element = elements_[e];
      if (element.properties.empty()) continue;
      const char* record = e == roles_.vertexElement ? "vertex"
                           : e == roles_.faceElement ? "face"
                                                     : "element";
      for (uint64_t r = 0; r < element.count; ++r) {
        auto fail = [&](const std::string& what) {
          where_.failRecord(record, static_cast<int64_t>(r), what);
        };
        auto truncated = [&] {
          fail("truncated binary data (element '" + element.name + "' at byte " +
               std::to_string(offset) + " of " + std::to_string(data_.size()) + ")");
        };
        double position[3] = {0, 0, 0};
        for (size_t p = 0; p < element.properties.size(); ++p) {
          const PlyProperty& property = element.properties[p];
          if (!property.list) {
            const size_t size = plySize(property.type);
            // Subtracting from the size cannot wrap as long as offset stays within the data,
            // whereas adding to offset could.
            if (data_.size() - offset < size) truncated();
            if (e == roles_.vertexElement) {
              for (int axis = 0; axis < 3; ++axis) {
                if (roles_.axisProperty[axis] == p) {
                  position[axis] = decodeBinary(bytes + offset, property.type, big);
                }
              }
            }
            offset += size;
            continue;
          }
          const size_t countSize = plySize(property.countType);
          if (data_.size() - offset < countSize) truncated();
          const double count = decodeBinary(bytes + offset, property.countType, big);
          offset += countSize;
          const size_t itemSize = plySize(property.type);
          // The highest length that fits, plus 1 because isIndex excludes its limit: 40 bytes left
          // with 4-byte items give 11, so a length of 10 passes.
          const double room = static_cast<double>((data_.size() - offset) / itemSize) + 1;
          // The length has an integer type, so it can fail only by being negative or by exceeding
          // the room left; the two get different messages.
          if (!isIndex(count, room)) {
            if (count < 0) fail("negative list length " + numberText(count));
            truncated();
          }
          const size_t items = static_cast<size_t>(count);
          if (e == roles_.faceElement && p == roles_.faceProperty) {
            checkFaceSize(items, fail);
            for (size_t k = 0; k < items; ++k, offset += itemSize) {
              addIndex(decodeBinary(bytes + offset, property.type, big), fail);
            }
            finishFace(items, static_cast<int64_t>(r));
          } else {
            // The items are known to fit, so the list is skipped in one step without decoding it.
            offset += items * itemSize;
          }
        }
        if (e == roles_.vertexElement) {
          // The floating-point types can encode NaN and infinity, so the position is tested before
          // it joins the vertices. Other properties are skipped without such a test.
          for (double value : position) {
            if (!std::isfinite(value)) fail("NaN or infinite coordinate " + numberText(value));
          }
          xyz_.insert(xyz_.end(), position, position + 3);
        }
      }
    }
  }

  // The caller supplies fail, so that text reports a line and binary a record. It must throw: this
  // method and addIndex carry on after calling it as if the value were good.
  template <typename Fail>
  void checkFaceSize(size_t items, const Fail& fail) {
    if (items < 3) fail("face has " + plural(items, "point", "points") + " (needs at least 3)");
    // Keeps the total number of corners over all faces within int32_t, and with it the count that
    // finishFace stores.
    if (part_.indices.size() + items > static_cast<size_t>(INT32_MAX))
      fail("too many face corners");
  }

  template <typename Fail>
  void addIndex(double index, const Fail& fail) {
    if (!isIndex(index, static_cast<double>(vertexCount_))) {
      fail("face index " + numberText(index) + " out of range (" +
           plural(vertexCount_, "vertex", "vertices") + ")");
    }
    part_.indices.push_back(static_cast<int32_t>(index));
  }

  // Called once per face after its indices were added, so that counts and sources stay in step and
  // the counts add up to the number of indices.
  void finishFace(size_t items, int64_t source) {
    part_.counts.push_back(static_cast<int32_t>(items));
    part_.sources.push_back(sourceNumber(source));
  }

  // A view of the caller's data, like the reference to where below; both must outlive the reader.
  std::string_view data_;
  const Where& where_;
  LineReader lines_;
  PlyFormat format_ = PlyFormat::None;
  std::vector<PlyElement> elements_;
  PlyRoles roles_;
  uint64_t vertexCount_ = 0;
  std::vector<double> xyz_;
  PolygonSoup part_;
};

}  // namespace

Mesh readPly(std::string_view data, const Where& where) {
  return PlyReader(data, where).read();
}

}  // namespace meshread
}  // namespace qhost
