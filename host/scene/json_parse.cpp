// Scene and geometry JSON text: an event-driven build with bounded nesting and unique keys.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/scene/json_readers.h"

namespace qhost {
namespace sceneread {

namespace {

// Characters of the text that remember the last one the JSON reader took, so that events can
// be placed on a line: a key event follows its closing quote, a container's start its bracket.
class TrackedChars {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackedChars(const char* p, const char** last) : p_(p), last_(last) {}
  reference operator*() const {
    *last_ = p_;
    return *p_;
  }
  TrackedChars& operator++() {
    ++p_;
    return *this;
  }
  TrackedChars operator++(int) {
    TrackedChars before = *this;
    ++p_;
    return before;
  }
  bool operator==(const TrackedChars& o) const { return p_ == o.p_; }
  bool operator!=(const TrackedChars& o) const { return p_ != o.p_; }

 private:
  const char* p_;
  const char** last_;
};

// Builds the value bottom-up: a container's members are collected with their keys and moved
// into it once it is complete, with its storage reserved, so no member is ever copied.
class Builder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  Builder(const std::string& text, const std::string& file, const char** last)
      : text_(text), file_(file), last_(last) {}

  Json take() { return std::move(root_); }

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool v) { return add(Json(v)); }
  bool number_integer(number_integer_t v) { return add(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return add(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return add(Json(v)); }
  bool string(string_t& v) { return add(Json(std::move(v))); }
  bool binary(binary_t& v) { return add(Json::binary(std::move(v))); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }

  bool key(string_t& k) {
    Level& level = stack_.back();
    const size_t at = offset();
    auto [it, fresh] = level.keys.emplace(k, at);
    if (!fresh)
      fail(at, stack_.size() - 1,
           "key " + inQuotes(k) + " given twice (lines " + std::to_string(lineOf(it->second)) +
               " and " + std::to_string(lineOf(at)) + ")");
    level.key = std::move(k);
    return true;
  }

  bool end_object() {
    Level level = std::move(stack_.back());
    stack_.pop_back();
    Json object(Json::value_t::object);
    auto& members = object.get_ref<Json::object_t&>();
    members.reserve(level.members.size());
    for (auto& [k, v] : level.members) members.emplace_back(std::move(k), std::move(v));
    return add(std::move(object));
  }

  bool end_array() {
    Level level = std::move(stack_.back());
    stack_.pop_back();
    Json array(Json::value_t::array);
    array.get_ref<Json::array_t&>() = std::move(level.items);
    return add(std::move(array));
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    std::string what = e.what();
    const size_t close = what.find("] ");
    if (what.rfind("[json.exception.", 0) == 0 && close != std::string::npos)
      what = what.substr(close + 2);
    // The parser quotes the text it read last: a number of 100,000 digits is cut.
    constexpr size_t kShown = 200;
    if (what.size() > kShown) what = what.substr(0, kShown) + "...";
    // Within the values read so far: where the number that overflows or the bad token stands.
    if (!stack_.empty() && what.rfind("syntax error", 0) != 0 &&
        what.find("parse error") == std::string::npos)
      fail(offset(), stack_.size(), what);
    throw SceneError(file_ + ": " + what);
  }

 private:
  struct Level {
    bool object = false;
    std::vector<Json> items;                            // an array's elements
    std::vector<std::pair<std::string, Json>> members;  // an object's members, in order
    std::unordered_map<std::string, size_t> keys;       // key -> offset of its first mention
    std::string key;                                    // the key of the value to come
  };

  bool open(bool object) {
    if (stack_.size() >= kMaxJsonDepth)
      fail(offset(), stack_.size(),
           std::string(object ? "an object" : "an array") + " nested deeper than " +
               std::to_string(kMaxJsonDepth) + " levels");
    stack_.emplace_back();
    stack_.back().object = object;
    return true;
  }

  bool add(Json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
    } else if (stack_.back().object) {
      stack_.back().members.emplace_back(std::move(stack_.back().key), std::move(v));
    } else {
      stack_.back().items.push_back(std::move(v));
    }
    return true;
  }

  size_t offset() const { return *last_ ? static_cast<size_t>(*last_ - text_.data()) : 0; }

  size_t lineOf(size_t at) const {
    size_t line = 1;
    for (size_t i = 0; i < at && i < text_.size(); ++i) line += text_[i] == '\n';
    return line;
  }

  // The JSON path through the first `levels` open containers, the first few only when it is
  // long.
  std::string path(size_t levels) const {
    ScenePath at(file_);
    const size_t shown = std::min<size_t>(levels, 6);
    for (size_t i = 0; i < shown; ++i) {
      const Level& l = stack_[i];
      at = l.object ? at.key(l.key) : at.index(l.items.size());
    }
    return at.path() + (levels > shown ? "..." : "");
  }

  // Fails at offset `at` of the text, in the value reached through `levels` open containers.
  [[noreturn]] void fail(size_t at, size_t levels, const std::string& what) const {
    const std::string where = path(levels);
    throw SceneError(file_ + ":" + std::to_string(lineOf(at)) + ": " +
                     (where.empty() ? "" : where + ": ") + what);
  }

  const std::string& text_;
  const std::string& file_;
  const char** last_;
  std::vector<Level> stack_;
  Json root_;
};

}  // namespace

Json parseJsonText(const std::string& text, const std::string& file) {
  const char* last = nullptr;
  Builder builder(text, file, &last);
  const char* begin = text.data();
  Json::sax_parse(TrackedChars(begin, &last), TrackedChars(begin + text.size(), &last), &builder,
                  nlohmann::detail::input_format_t::json, true, true);
  return builder.take();
}

}  // namespace sceneread
}  // namespace qhost
