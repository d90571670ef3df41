/*
 * Parses JSON text into a Value tree through nlohmann's SAX interface, giving values and errors a
 * line and column. parse() feeds the text through TrackingIterator, which notes each character
 * read in a shared Tracker; DomBuilder receives the parser's events and asks that Tracker for
 * positions. Containers still open sit on a stack of pointers into the tree. At the end, finish()
 * hands over either the error or the root.
 */
#include "dv/core/json/reader.h"

#include <optional>
#include <iterator>
#include <nlohmann/json.hpp>

#include "dv/core/unicode.h"

namespace dv::json {
namespace {

// Remembers the last character the parser read so that every value and every
// fault can be given a line and column.
struct Tracker {
  const char* begin = nullptr;
  const char* last = nullptr;  // last character handed to the parser
  // Line and column of `last`, advanced lazily.
  const char* scanned = nullptr;
  std::uint32_t line = 1;
  std::uint32_t column = 0;

  void place(std::uint32_t& out_line, std::uint32_t& out_column) {
    const char* upto = last ? last + 1 : begin;
    for (; scanned < upto; ++scanned) {
      if (*scanned == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    out_line = line;
    out_column = column;
  }
};

class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* p, Tracker* t) : p_(p), t_(t) {}
  const char& operator*() const {
    // Reading records the position, not advancing, so at the end of the input it stays on the last
    // character.
    t_->last = p_;
    return *p_;
  }
  TrackingIterator& operator++() {
    ++p_;
    return *this;
  }
  TrackingIterator operator++(int) {
    auto copy = *this;
    ++p_;
    return copy;
  }
  bool operator==(const TrackingIterator& o) const { return p_ == o.p_; }
  bool operator!=(const TrackingIterator& o) const { return p_ != o.p_; }

 private:
  const char* p_;
  Tracker* t_;
};

// Builds our Value tree without recursion; refuses nesting beyond kMaxDepth.
class DomBuilder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  explicit DomBuilder(Tracker* t) : t_(t) {}

  bool null() { return add(Value()); }
  bool boolean(bool b) { return add(Value(b)); }
  bool number_integer(number_integer_t i) { return add(Value(static_cast<std::int64_t>(i))); }
  bool number_unsigned(number_unsigned_t u) { return add(Value(static_cast<std::uint64_t>(u))); }
  bool number_float(number_float_t d, const string_t&) { return add(Value(d)); }
  bool string(string_t& s) { return add(Value(std::move(s))); }
  bool binary(binary_t&) {
    set_error("binary values are not JSON");
    return false;
  }

  bool start_object(std::size_t) { return open(Value(Object{})); }
  bool key(string_t& k) {
    // The null is a placeholder that slot() returns for the value that follows. A repeated key
    // simply adds another member.
    stack_.back()->as_object().emplace_back(std::move(k), Value());
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value(Array{})); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& ex) {
    if (error_) return false;  // our own refusal came first
    std::string_view what = ex.what();
    // With the root already complete, the fault can only lie in text that follows it.
    if (done_) {
      set_error("trailing characters");
    } else if (what.find("unexpected end of input") != std::string_view::npos) {
      set_error("EOF while parsing a value");
    } else {
      set_error(describe(what));
    }
    return false;
  }

  Result<Value, JsonError> finish() && {
    if (error_) return std::unexpected(std::move(*error_));
    return std::move(root_);
  }

 private:
  static std::string describe(std::string_view what) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
    auto colon = what.find(": ");
    // The message quotes the bytes last read, which may be the ill-formed
    // UTF-8 that failed; the message itself must stay text.
    return valid_utf8(colon == std::string_view::npos ? what : what.substr(colon + 2));
  }

  void set_error(std::string message) {
    JsonError e;
    e.message = std::move(message);
    std::uint32_t line = 0, column = 0;
    t_->place(line, column);
    e.line = line;
    e.column = column;
    error_ = std::move(e);
  }

  // Returns the place for the next value: the root, a new last item of the open array, or the
  // value of the key just added.
  Value* slot() {
    if (stack_.empty()) {
      done_ = true;
      return &root_;
    }
    Value* top = stack_.back();
    if (top->is_array()) {
      top->as_array().emplace_back();
      return &top->as_array().back();
    }
    return &top->as_object().back().second;
  }

  void mark(Value& v) { t_->place(v.line, v.column); }

  bool add(Value v) {
    Value* s = slot();
    *s = std::move(v);
    // Marked once the scalar has been read, so the position is its end, not its start. A number is
    // recognised only at the character after it: in `[12,3]` the 12 gets column 4.
    mark(*s);
    return true;
  }

  bool open(Value container) {
    // Checked before slot() touches the tree. Up to kMaxDepth containers can be open at once, and
    // one more is refused.
    if (stack_.size() >= static_cast<std::size_t>(kMaxDepth)) {
      set_error("recursion limit exceeded");
      return false;
    }
    Value* s = slot();
    // slot() sets done_ for the root, but a container there is complete only when it closes.
    done_ = false;
    *s = std::move(container);
    stack_.push_back(s);
    return true;
  }

  bool close() {
    // A container takes the position of its closing bracket.
    mark(*stack_.back());
    stack_.pop_back();
    if (stack_.empty()) done_ = true;
    return true;
  }

  Tracker* t_;
  Value root_;
  // Open containers, outermost first. The pointers stay valid because only the innermost container
  // grows, so no open container is moved by its parent.
  std::vector<Value*> stack_;
  bool done_ = false;
  std::optional<JsonError> error_;
};

}  // namespace

Result<Value, JsonError> parse(std::string_view text) {
  Tracker tracker;
  tracker.begin = text.data();
  tracker.scanned = text.data();
  DomBuilder builder(&tracker);
  TrackingIterator first(text.data(), &tracker), last(text.data() + text.size(), &tracker);
  // The final true makes the parser reject text after the root. The returned flag is not needed,
  // since a failure is kept in the builder for finish().
  nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true);
  return std::move(builder).finish();
}

}  // namespace dv::json
