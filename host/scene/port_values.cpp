// Values of unconnected input ports as scenes give them.
#include "host/scene/port_values.h"

#include <cmath>

namespace qhost {
namespace sceneread {

namespace {

// Turns the JSON value a scene gives an unconnected input port into a SceneValue, or fails through
// the path of the offending entry. portValue picks the form from the port's type, structure and
// context. It uses isElement, which looks at shape alone and never throws, to tell one value from
// a list, and then element or elementArray to read the components as doubles. isElement, element
// and elementHint switch on the same type numbers, so a new type has to be added to all three.
std::string typeName(uint32_t type) {
  return dataTypeName(type);
}

bool allNumbers(const Json& j, size_t n) {
  if (!j.is_array() || j.size() != n) return false;
  for (const Json& e : j)
    if (!e.is_number()) return false;
  return true;
}

// Whether `j` has the shape of one element of `type` (not of an array of them).
bool isElement(const Json& j, uint32_t type) {
  // Types 2 and 4 both take any number here; the integer range of type 2 is checked later, in
  // element.
  switch (type) {
    case 1:
      return j.is_boolean();
    case 2:
    case 4:
      return j.is_number();
    case 16:
      return allNumbers(j, 3);
    case 512:
      return allNumbers(j, 3) || allNumbers(j, 4);
    case 16384:
      return allNumbers(j, 4);
    case 256:
      if (allNumbers(j, 16)) return true;
      if (!j.is_array() || j.size() != 4) return false;
      for (const Json& row : j)
        if (!allNumbers(row, 4)) return false;
      return true;
    default:
      return false;
  }
}

// Components of one element of `type`.
std::vector<double> element(const Json& j, uint32_t type, const ScenePath& at) {
  switch (type) {
    case 1:
      if (!j.is_boolean()) at.fail("expected true or false");
      return {j.get<bool>() ? 1.0 : 0.0};
    case 2:
      // The bounds are those of a 32-bit integer, and a double holds each integer in that range
      // exactly.
      return {static_cast<double>(integer(j, at, std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max()))};
    case 4:
      return {number(j, at)};
    case 16: {
      const std::array<double, 3> v = vec3(j, at);
      return {v[0], v[1], v[2]};
    }
    case 512: {
      if (!allNumbers(j, 3) && !allNumbers(j, 4))
        at.fail("expected a colour [r, g, b] or [r, g, b, a]");
      std::vector<double> c;
      for (size_t i = 0; i < j.size(); ++i) c.push_back(number(j[i], at.index(i)));
      // A colour without alpha becomes opaque: [1, 0, 0] is stored as 1, 0, 0, 1, so a colour has
      // four components whichever form was written.
      if (c.size() == 3) c.push_back(1.0);
      return c;
    }
    case 16384: {
      if (!allNumbers(j, 4)) at.fail("expected a rotation quaternion [w, x, y, z]");
      std::vector<double> c;
      for (size_t i = 0; i < 4; ++i) c.push_back(number(j[i], at.index(i)));
      return c;
    }
    case 256: {
      if (!isElement(j, 256))
        at.fail("expected a 4x4 matrix: 16 numbers, or 4 rows of 4, row by row");
      std::vector<double> c;
      // The shape check above leaves two forms, 16 numbers or 4 rows. Both give the same row by
      // row order, with row r, column k at 4 * r + k, and the path passed on names the exact cell
      // in the form the scene used.
      if (j.size() == 16) {
        for (size_t i = 0; i < 16; ++i) c.push_back(number(j[i], at.index(i)));
      } else {
        for (size_t r = 0; r < 4; ++r)
          for (size_t k = 0; k < 4; ++k) c.push_back(number(j[r][k], at.index(r).index(k)));
      }
      return c;
    }
    default:
      at.fail("values of type " + typeName(type) + " cannot be written in a scene");
  }
}

std::string elementHint(uint32_t type) {
  switch (type) {
    case 1:
      return "true or false";
    case 2:
      return "an integer";
    case 4:
      return "a number";
    case 16:
      return "a vector [x, y, z]";
    case 512:
      return "a colour [r, g, b, a]";
    case 16384:
      return "a quaternion [w, x, y, z]";
    case 256:
      return "a 4x4 matrix";
    default:
      return "a value";
  }
}

// An array of elements: its flattened components.
std::vector<double> elementArray(const Json& j, uint32_t type, const ScenePath& at) {
  if (!j.is_array()) at.fail("expected an array of " + typeName(type) + " values");
  std::vector<double> flat;
  for (size_t i = 0; i < j.size(); ++i) {
    // Each entry is read with its own index in the path, so a bad third value is reported at [2].
    // Two vectors give six numbers in a row.
    const std::vector<double> c = element(j[i], type, at.index(i));
    flat.insert(flat.end(), c.begin(), c.end());
  }
  return flat;
}

}  // namespace

std::string portTypeName(const PortDef& p) {
  return p.isCustom() ? p.customTypes[0] : typeName(p.dataType);
}

// Works by elimination: ports that take no value, then the two keywords, then malformed shapes,
// then one value per element, and last a single value or array. The later steps rely on the
// earlier ones having thrown or returned.
SceneValue portValue(const Json& j, const PortDef& p, const ScenePath& at, int64_t elements) {
  SceneValue v;
  const uint32_t type = p.dataType;
  if (p.isCustom()) at.fail("a " + p.customTypes[0] + " input takes a connection, not a value");
  if (type == 1024) at.fail("expected the name of a geometry");
  // The camera position is one vector for the whole node, so array ports and per-element ports do
  // not take it.
  const bool cameraAllowed = type == 16 && p.structure != 2 && p.context != 2;
  // The element index differs from element to element, so it needs a per-element port that holds
  // one integer.
  const bool indexAllowed = type == 2 && p.structure == 1 && p.context == 2;
  // What the port takes, for messages.
  auto expected = [&] {
    std::string e = p.structure == 2   ? "an array of " + typeName(type) + " values"
                    : p.structure == 3 ? elementHint(type) + " or an array of them"
                                       : elementHint(type);
    if (p.context == 2) e += " (or one per element, in an array)";
    if (cameraAllowed) e += ", or \"camera\"";
    if (indexAllowed) e += ", or \"elementIndex\"";
    return "expected " + e;
  };
  if (j.is_string()) {
    const std::string s = j.get<std::string>();
    if (s == "camera" && cameraAllowed) {
      v.kind = SceneValue::kCameraPosition;
      return v;
    }
    if (s == "elementIndex" && indexAllowed) {
      v.kind = SceneValue::kElementIndex;
      return v;
    }
    // Any other string ends here, so the code below never sees one.
    at.fail(expected());
  }
  // A list of numbers that is not one element of a vector-like type is a malformed element.
  const bool scalar = type == 1 || type == 2 || type == 4;
  // Without this, [1, 2] on a vector port that also takes arrays would be read as a list, and the
  // error would point at its first entry instead of saying what the port takes.
  if (!scalar && j.is_array() && !j.empty() && j[0].is_number() && !isElement(j, type))
    at.fail(expected());
  if (p.structure == 1 && p.context != 2 && !isElement(j, type)) at.fail(expected());
  const bool perElementPort = p.context == 2;
  if (perElementPort) {
    // One value for every element, or one more array level: one value per element.
    const bool single = p.structure == 2 ? (j.is_array() && (j.empty() || isElement(j[0], type)))
                                         : isElement(j, type);
    // For an array port the first entry decides. With vectors, [[1, 2, 3]] is one array shared by
    // the elements, while [[[1, 2, 3]]] holds one array per element. An empty list counts as one
    // empty array.
    if (!single) {
      if (!j.is_array())
        at.fail("expected " + elementHint(type) + ", or an array of one value per element");
      if (elements < 0)
        at.fail("one value per element needs a fixed \"elements\" count in the scene");
      // The count has to match exactly, since entry e of the list becomes the value of element e.
      if (static_cast<int64_t>(j.size()) != elements)
        at.fail("expected one value per element: the scene has " + std::to_string(elements) +
                (elements == 1 ? " element" : " elements") + " (\"elements\"), this array holds " +
                std::to_string(j.size()));
      const uint32_t n = static_cast<uint32_t>(j.size());
      v.data = PortData::make(type, p.structure == 2, n);
      for (uint32_t e = 0; e < n; ++e) {
        if (p.structure == 2) {
          // PortData::array builds data with a single sub-array, which is then moved under element
          // e; the arrays of different elements may differ in length.
          const PortData a = PortData::array(type, elementArray(j[e], type, at.index(e)));
          v.data.subs[e] = a.subs[0];
        } else {
          const std::vector<double> c = element(j[e], type, at.index(e));
          // The bytes were sized for n elements by make, so each element is packed at its own
          // offset of e times the element size.
          packElement(type, c.data(), c.size(), v.data.bytes.data() + e * v.data.elementSize());
        }
      }
      return v;
    }
  }
  // A per-element port gets here only with one value meant for all elements, which is stored in
  // the same form as on an ordinary port.
  if (p.structure == 2) {
    v.data = PortData::array(type, elementArray(j, type, at));
  } else if (p.structure == 3 && !isElement(j, type) && j.is_array()) {
    // A single element is preferred when the shape fits one: on a vector port [1, 2, 3] is one
    // vector, and [[1, 2, 3], [4, 5, 6]] is an array of two.
    v.data = PortData::array(type, elementArray(j, type, at));
  } else {
    v.data = PortData::single(type, element(j, type, at));
  }
  return v;
}

const PortDef* inputNamed(const NodeDef& def, const std::string& name) {
  return def.inputByName(name);
}

std::vector<std::string> portNames(const std::vector<PortDef>& ports) {
  std::vector<std::string> names;
  for (const PortDef& p : ports) names.push_back(p.name);
  return names;
}

}  // namespace sceneread
}  // namespace qhost
