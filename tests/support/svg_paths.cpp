// The <path> elements of an SVG document.
#include "support/svg_paths.h"

namespace qtest {

namespace {

// The value of attribute `name` in the element text `e` (name="value"), and whether it is there.
bool attribute(const std::string& e, const std::string& name, std::string& value) {
  const std::string key = " " + name + "=\"";
  const size_t at = e.find(key);
  if (at == std::string::npos) return false;
  const size_t start = at + key.size();
  value = e.substr(start, e.find('"', start) - start);
  return true;
}

}  // namespace

std::vector<SvgPathElement> svgPathElements(const std::string& svg) {
  std::vector<SvgPathElement> out;
  for (size_t at = svg.find("<path "); at != std::string::npos; at = svg.find("<path ", at + 1)) {
    const size_t end = svg.find("/>", at);
    if (end == std::string::npos) break;
    const std::string e = svg.substr(at, end - at);
    SvgPathElement p;
    attribute(e, "class", p.cls);
    attribute(e, "stroke", p.stroke);
    p.hasDasharray = attribute(e, "stroke-dasharray", p.dasharray);
    attribute(e, "stroke-opacity", p.opacity);
    attribute(e, "d", p.d);
    out.push_back(p);
  }
  return out;
}

}  // namespace qtest
