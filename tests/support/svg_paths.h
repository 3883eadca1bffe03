// The <path> elements of the SVG documents the host writes, read without a regular expression.
#pragma once

#include <string>
#include <vector>

namespace qtest {

// One <path .../> element: its attributes as written ("" when absent).
struct SvgPathElement {
  std::string cls, stroke, dasharray, opacity, d;
  bool hasDasharray = false;
};

// Every <path .../> element of `svg`, in document order.
std::vector<SvgPathElement> svgPathElements(const std::string& svg);

}  // namespace qtest
