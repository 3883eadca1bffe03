// Checks of GLB, glTF, Collada and X3D files before the import: linear scans, no recursion.
#include "host/mesh/model_checks.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>

#include "host/mesh/mesh_io.h"
#include "host/mesh/reader_support.h"

namespace qhost {

namespace {

using meshread::shown;

// Refuses model files that nest too deep, contain themselves, expand into too many nodes or
// declare more data than they hold. checkModelFile picks the scan by extension: checkGlb verifies
// the chunk framing and passes the JSON and the binary chunk's size to checkGltfJson, while
// checkXml scans Collada and X3D. glTF and Collada nodes are both reduced to child lists with
// parallel labels, which checkNodeHierarchy walks. The number returned is the sum of the glTF
// buffer sizes that were checked, and 0 where no buffers are examined.
[[noreturn]] void fail(const std::string& name, const std::string& what) {
  throw MeshError(name + ": " + what);
}

// Reads without a bounds check, so the caller must ensure that at + 4 bytes exist. Building the
// value by shifts makes it independent of the host's byte order.
uint32_t le32(std::string_view b, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Arrays and objects nested deeper than kMaxJsonNesting, outside strings.
void checkJsonNesting(const std::string& name, std::string_view text) {
  int depth = 0;
  int64_t line = 1;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (inString) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and brackets behind it are still ignored.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Exactly kMaxJsonNesting levels pass; the next opening bracket fails.
      if (++depth > kMaxJsonNesting)
        fail(name, "line " + std::to_string(line) + ": arrays and objects nested deeper than " +
                       std::to_string(kMaxJsonNesting) + " levels");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

// The parser's message without its code: "parse error at line 3, column 1: syntax error ...".
std::string parserMessage(const nlohmann::json::exception& e) {
  std::string text = e.what();
  // The library starts its messages with a bracketed code such as
  // "[json.exception.parse_error.101] "; everything through the first "] " is removed.
  if (!text.empty() && text[0] == '[') {
    const size_t end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  if (text.size() > 200) text = text.substr(0, 200) + "...";
  // Parser messages can quote bytes of the file, so control characters become '?' and the message
  // stays on one line.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

// The bytes the buffers of a glTF declare, each checked against what holds it: the file its
// uri names (in the model's folder), the data of a data: uri, or the GLB's binary chunk.
uint64_t checkBuffers(const std::string& name, const nlohmann::json& doc, uint64_t binChunk) {
  const auto buffers = doc.find("buffers");
  if (buffers == doc.end() || !buffers->is_array()) return 0;
  uint64_t total = 0;
  for (size_t b = 0; b < buffers->size(); ++b) {
    const nlohmann::json& buffer = (*buffers)[b];
    if (!buffer.is_object()) continue;
    const auto length = buffer.find("byteLength");
    // A missing, negative or fractional byteLength is passed over and adds nothing to the total.
    if (length == buffer.end() || !length->is_number_unsigned()) continue;
    const uint64_t declared = length->get<uint64_t>();
    const std::string label = "buffers[" + std::to_string(b) + "]";
    // A buffer without a uri is measured against the binary chunk. For a plain .gltf that size is
    // 0, so such a buffer may declare only 0 bytes.
    uint64_t held = binChunk;
    std::string where = "the GLB's binary chunk has";
    const auto uri = buffer.find("uri");
    if (uri != buffer.end() && uri->is_string()) {
      const std::string& u = uri->get_ref<const std::string&>();
      if (u.rfind("data:", 0) == 0) {
        const size_t comma = u.find(',');
        // An upper bound for base64, where four characters carry three bytes: 8 characters give 8
        // / 4 * 3 + 3 = 9, though they decode to at most 6. The extra 3 covers a last group
        // without padding. A uri without a comma holds nothing.
        held = comma == std::string::npos ? 0 : (u.size() - comma - 1) / 4 * 3 + 3;
        where = "its data holds";
      } else {
        std::error_code error;
        const std::filesystem::path file = std::filesystem::path(name).parent_path() / u;
        held = std::filesystem::file_size(file, error);
        if (error) continue;  // the importer says what is wrong with it
        where = "its file has";
      }
    }
    if (declared > held)
      fail(name, "cannot read: " + label + " declares " + std::to_string(declared) + " bytes, " +
                     where + " " + std::to_string(held));
    total += declared;
  }
  return total;
}

uint64_t checkGltfJson(const std::string& name, std::string_view text, uint64_t binChunk = 0) {
  // The nesting scan needs only the raw text, so a document nested too deep is refused before the
  // parser builds anything from it.
  checkJsonNesting(name, text);
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    fail(name, "cannot read: the glTF JSON does not parse: " + parserMessage(e));
  }
  if (!doc.is_object()) fail(name, "cannot read: the glTF JSON is not an object");
  const uint64_t buffers = checkBuffers(name, doc, binChunk);
  const auto nodes = doc.find("nodes");
  if (nodes == doc.end() || !nodes->is_array()) return buffers;
  // Sized for every entry, even one that is not an object, so that positions here stay equal to
  // glTF node indices.
  std::vector<std::vector<uint32_t>> children(nodes->size());
  std::vector<std::string> labels(nodes->size());
  for (size_t n = 0; n < nodes->size(); ++n) {
    labels[n] = "nodes[" + std::to_string(n) + "]";
    const nlohmann::json& node = (*nodes)[n];
    if (!node.is_object()) continue;
    const auto list = node.find("children");
    if (list == node.end() || !list->is_array()) continue;
    for (const nlohmann::json& c : *list) {
      // checkNodeHierarchy indexes its arrays with these numbers unchecked, so the range is
      // enforced here: with 3 nodes, child 3 is refused. It also precedes the narrowing to 32
      // bits.
      if (!c.is_number_unsigned() || c.get<uint64_t>() >= nodes->size())
        fail(name, "cannot read: " + labels[n] + ".children names no node of the " +
                       std::to_string(nodes->size()));
      children[n].push_back(static_cast<uint32_t>(c.get<uint64_t>()));
    }
  }
  checkNodeHierarchy(name, children, labels);
  return buffers;
}

uint64_t checkGlb(const std::string& name, std::string_view b) {
  // The size test must come first, since le32 would otherwise read past the end of a short file.
  if (b.size() < 12 || le32(b, 0) != 0x46546C67u) fail(name, "cannot read: not a GLB file");
  const uint32_t version = le32(b, 4), length = le32(b, 8);
  const std::string size = std::to_string(b.size());
  // From here on the declared length is the limit, so bytes after it are ignored.
  if (length > b.size())
    fail(name, "cannot read: the GLB header declares " + std::to_string(length) +
                   " bytes, the file has " + size + " (truncated?)");
  if (version == 1) {
    // Version 1: a header of 20 bytes with the length of its JSON scene.
    if (b.size() < 20) fail(name, "cannot read: the GLB header is truncated");
    // Held in 64 bits so that 20 + content cannot wrap around for a huge declared length.
    const uint64_t content = le32(b, 12);
    if (20 + content > length)
      fail(name, "cannot read: the GLB scene of " + std::to_string(content) +
                     " bytes does not fit into the " + std::to_string(length) + " declared");
    checkJsonNesting(name, b.substr(20, content));
    return 0;
  }
  if (version != 2)
    fail(name, "cannot read: GLB version " + std::to_string(version) + " (1 and 2 are read)");
  // The chunks: JSON first, then the binary one the buffers may use.
  size_t at = 12;
  std::string_view json;
  uint64_t bin = 0;
  // at never passes length, because each chunk's header and payload are checked before the step,
  // and each step is at least 8 bytes, so the loop ends. With length 40, a first chunk of 20 bytes
  // moves at from 12 to 12 + 8 + 20 = 40.
  for (int chunk = 0; at < length; ++chunk) {
    if (length - at < 8)
      fail(name, "cannot read: GLB chunk " + std::to_string(chunk) + " at byte " +
                     std::to_string(at) + ": its header is truncated");
    const uint64_t bytes = le32(b, at), type = le32(b, at + 4);
    // The subtraction cannot go below zero because the test above left at least 8 bytes.
    if (bytes > length - at - 8)
      fail(name, "cannot read: GLB chunk " + std::to_string(chunk) + " at byte " +
                     std::to_string(at) + " declares " + std::to_string(bytes) + " bytes, " +
                     std::to_string(length - at - 8) + " follow it");
    if (chunk == 0 && type != 0x4E4F534Au)
      fail(name, "cannot read: the first GLB chunk is not JSON");
    if (chunk == 0) json = b.substr(at + 8, bytes);
    if (chunk == 1) bin = bytes;
    at += 8 + bytes;
  }
  // at has not moved, so the declared length ended at or before the 12-byte header.
  if (at == 12) fail(name, "cannot read: the GLB file has no chunks");
  return checkGltfJson(name, json, bin);
}

// The name of a tag starting at `at` (after '<' or '</'), up to a blank, '/' or '>'.
std::string_view tagName(std::string_view x, size_t at) {
  size_t end = at;
  while (end < x.size() && !std::strchr(" \t\r\n/>", x[end])) ++end;
  return x.substr(at, end - at);
}

// The value of attribute `key` within a start tag's text, or "".
std::string_view attribute(std::string_view tag, std::string_view key) {
  for (size_t at = 0; (at = tag.find(key, at)) != std::string_view::npos; at += key.size()) {
    // A hit counts only as a whole name, with a blank before it and '=' after it. For key "id" in
    // <node sid="a" id="b"> the hit inside sid follows an 's' and is skipped, and the result is b.
    if (at == 0 || !std::strchr(" \t\r\n", tag[at - 1])) continue;
    size_t i = at + key.size();
    while (i < tag.size() && std::strchr(" \t\r\n", tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && std::strchr(" \t\r\n", tag[i])) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    const size_t end = tag.find(tag[i], i + 1);
    if (end == std::string_view::npos) return {};
    return tag.substr(i + 1, end - i - 1);
  }
  return {};
}

// XML elements nested deeper than kMaxXmlNesting; with `collada`, the hierarchy of <node>
// elements, nested and instanced (<instance_node url="#id">).
void checkXml(const std::string& name, std::string_view x, bool collada) {
  int depth = 0;
  int64_t line = 1;
  std::vector<std::vector<uint32_t>> children;
  std::vector<std::string> labels;
  std::vector<std::pair<uint32_t, std::string>> instances;  // node, the id it instances
  std::map<std::string, uint32_t, std::less<>> ids;
  std::vector<std::pair<int, uint32_t>> open;  // depth and index of the <node>s open
  // Moves i just past the next `end`, adding the line breaks it crosses to line. Without a match
  // it goes to the end of the text, which also ends the scan.
  auto skipTo = [&](size_t& i, const char* end) {
    const size_t found = x.find(end, i);
    const size_t stop = found == std::string_view::npos ? x.size() : found + std::strlen(end);
    line += std::count(x.begin() + static_cast<long>(i), x.begin() + static_cast<long>(stop), '\n');
    i = stop;
  };
  for (size_t i = 0; i < x.size();) {
    if (x[i] != '<') {
      if (x[i] == '\n') ++line;
      ++i;
      continue;
    }
    const std::string_view rest = x.substr(i);
    // Comments and CDATA are tested before the general "<!" case because they may contain '>',
    // which would end that case too early.
    if (rest.rfind("<!--", 0) == 0) {
      skipTo(i, "-->");
    } else if (rest.rfind("<![CDATA[", 0) == 0) {
      skipTo(i, "]]>");
    } else if (rest.rfind("<?", 0) == 0 || rest.rfind("<!", 0) == 0) {
      skipTo(i, ">");
    } else if (rest.rfind("</", 0) == 0) {
      // The depth drops first, then every <node> deeper than it is closed: a node opened at depth
      // 3 stays open while its own children close and is popped when the depth falls to 2.
      --depth;
      while (!open.empty() && open.back().first > depth) open.pop_back();
      skipTo(i, ">");
    } else {
      // A start tag: up to its '>' outside quoted values.
      size_t end = i + 1;
      char quote = 0;
      // A '>' inside a quoted value does not end the tag. Line breaks are counted along the way,
      // so messages about a tag that spans lines name the line it ends on.
      for (; end < x.size() && (quote || x[end] != '>'); ++end) {
        if (x[end] == '\n') ++line;
        if (quote && x[end] == quote)
          quote = 0;
        else if (!quote && (x[end] == '"' || x[end] == '\''))
          quote = x[end];
      }
      const std::string_view tag = x.substr(i, end - i);
      const bool empty = end > i && x[end - 1] == '/';
      const std::string_view element = tagName(x, i + 1);
      if (collada && element == "node") {
        const uint32_t index = static_cast<uint32_t>(children.size());
        const std::string_view id = attribute(tag, "id");
        labels.push_back("<node> at line " + std::to_string(line) +
                         (id.empty() ? std::string() : " ('" + shown(id) + "')"));
        children.emplace_back();
        // The parent is the innermost <node> still open, whatever other elements lie between the
        // two.
        if (!open.empty()) children[open.back().second].push_back(index);
        // emplace keeps the first node when an id is repeated.
        if (!id.empty()) ids.emplace(std::string(id), index);
        // depth is raised only further down, so + 1 records the level this element is about to
        // have. A self-closing node never opens and cannot become a parent.
        if (!empty) open.push_back({depth + 1, index});
      } else if (collada && element == "instance_node" && !open.empty()) {
        // Only references within the document ("#id") are kept; the '#' is cut off to match the
        // keys in ids.
        const std::string_view url = attribute(tag, "url");
        if (url.size() > 1 && url[0] == '#')
          instances.push_back({open.back().second, std::string(url.substr(1))});
      }
      if (collada && !empty && (element == "p" || element == "vcount" || element == "h")) {
        // Index lists of faces: the library reads a negative index as a huge one, whose faces
        // then collapse with a message that blames the welding. (The <v> of skin weights may
        // hold -1, the bind shape, and is not checked.)
        const size_t close = x.find('<', end);
        const std::string_view list = x.substr(
            end + 1, close == std::string_view::npos ? std::string_view::npos : close - end - 1);
        const size_t minus = list.find('-');
        if (minus != std::string_view::npos)
          fail(name, "line " +
                         std::to_string(line + std::count(list.begin(),
                                                          list.begin() + static_cast<long>(minus),
                                                          '\n')) +
                         ": <" + std::string(element) + "> holds a negative index");
      }
      if (!empty && ++depth > kMaxXmlNesting)
        fail(name, "line " + std::to_string(line) + ": elements nested deeper than " +
                       std::to_string(kMaxXmlNesting) + " levels");
      i = end + 1;
    }
  }
  if (!collada) return;
  // Resolved after the scan because an instance may name a node declared later. Each becomes an
  // ordinary child edge, so a node that instances its own ancestor shows up as a cycle; ids not
  // found are ignored.
  for (const auto& [node, id] : instances) {
    const auto target = ids.find(id);
    if (target != ids.end()) children[node].push_back(target->second);
  }
  checkNodeHierarchy(name, children, labels);
}

}  // namespace

// Depth-first walk with its own stack instead of recursion, so a deep hierarchy cannot exhaust the
// call stack. Each node is entered once, which keeps the work linear in nodes and child entries.
// Every entry in children must be below children.size(), and labels must be as long as children.
void checkNodeHierarchy(const std::string& name, const std::vector<std::vector<uint32_t>>& children,
                        const std::vector<std::string>& labels) {
  const size_t n = children.size();
  // 0: not seen, 1: on the walk's path, 2: done.
  std::vector<uint8_t> state(n, 0);
  std::vector<uint32_t> depth(n, 0);
  std::vector<uint64_t> count(n, 0);
  std::vector<std::pair<uint32_t, size_t>> path;  // node, next child to visit
  // Every node serves as a start unless already done, so nodes that no root reaches are checked
  // too.
  for (uint32_t start = 0; start < n; ++start) {
    if (state[start] != 0) continue;
    path.push_back({start, 0});
    state[start] = 1;
    while (!path.empty()) {
      // These references point into path and become invalid when it grows, so next is advanced
      // before the push and neither is used after it.
      auto& [node, next] = path.back();
      if (next < children[node].size()) {
        const uint32_t child = children[node][next++];
        // State 1 means the child is an ancestor on the current path. With 0 -> 1 -> 0, the walk
        // stands at 1 and finds 0 still open. A child in state 2 is not walked again, because its
        // depth and count are already stored.
        if (state[child] == 1)
          fail(name,
               "cannot read: " + labels[child] + " contains itself (through " + labels[node] + ")");
        if (state[child] == 0) {
          state[child] = 1;
          path.push_back({child, 0});
        }
        continue;
      }
      // All children are done by now, so their results can be combined; a leaf has depth 1 and
      // count 1. A child listed twice counts twice: in a chain where each node lists the next one
      // twice, the counts from the bottom are 1, 3, 7, 15, which is how a small file expands into
      // many nodes.
      uint32_t d = 1;
      uint64_t c = 1;
      for (uint32_t child : children[node]) {
        d = std::max(d, depth[child] + 1);
        // The sum is held at one above the limit, enough to fail the test below while keeping
        // repeated doubling from overflowing.
        c = std::min(c + count[child], kMaxNodeInstances + 1);
      }
      if (d > static_cast<uint32_t>(kMaxNodeDepth))
        fail(name, "cannot read: the nodes nest deeper than " + std::to_string(kMaxNodeDepth) +
                       " levels (below " + labels[node] + ")");
      if (c > kMaxNodeInstances)
        fail(name, "cannot read: the nodes below " + labels[node] + " expand into more than " +
                       std::to_string(kMaxNodeInstances) + " instances");
      depth[node] = d;
      count[node] = c;
      state[node] = 2;
      path.pop_back();
    }
  }
}

// extension is compared as is, so it must come in lower case with its dot. Any other extension
// passes unchecked with 0.
uint64_t checkModelFile(const std::string& name, const std::string& extension,
                        std::string_view bytes) {
  if (extension == ".glb") return checkGlb(name, bytes);
  if (extension == ".gltf") {
    // glTF 2 is JSON; an embedded glTF 1 is a GLB under this extension.
    if (bytes.size() >= 4 && le32(bytes, 0) == 0x46546C67u) return checkGlb(name, bytes);
    return checkGltfJson(name, bytes);
  }
  if (extension == ".dae") {
    checkXml(name, bytes, true);
  } else if (extension == ".x3d") {
    checkXml(name, bytes, false);
  }
  return 0;
}

}  // namespace qhost
