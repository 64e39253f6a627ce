// Building Python objects straight from a JSON document.
//
// `PythonSink` receives the parser's events and creates the objects
// `json.loads` would give: values accumulate on one stack, and a closing
// bracket turns the top items into a list or dict (a later duplicate key
// replaces an earlier one). Object keys are created once per document. A
// key that names one of the schema's fields is that field's name object, not
// made at all. Likewise a string value that spells one of the schema's str
// literals is that literal's object, which the literal checks find by
// identity.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "check/text_table.h"
#include "load/json_str.h"
#include "json/parser.h"

namespace kestrune::py {

class PythonSink {
 public:
  // Interned names by their UTF-8, borrowed, which the sink hands out for
  // keys of that text (null or empty: none, and no key is interned).
  using KnownKeys = TextTable<PyObject*>;
  // Strs by their UTF-8, borrowed, which the sink hands out for string
  // values of that text; only texts of fewer than 64 bytes are looked up.
  struct KnownStrs {
    const TextTable<PyObject*>* strs;
    uint64_t lengths;  // bit n: some str has n UTF-8 bytes (0 when none)
  };

  explicit PythonSink(const KnownKeys* known = nullptr, KnownStrs known_strs = {nullptr, 0})
      : known_(known != nullptr && !known->empty() ? known : nullptr), known_strs_(known_strs) {}
  PythonSink(const PythonSink&) = delete;
  PythonSink& operator=(const PythonSink&) = delete;
  ~PythonSink();

  bool null();
  bool boolean(bool value);
  bool integer(int64_t value);
  bool big_integer(std::string_view digits);
  bool floating(double value);
  bool string(std::string_view utf8, json::StringWidth width);
  bool begin_array();
  bool end_array(size_t count);
  bool begin_object();
  bool key(std::string_view utf8, json::StringWidth width);
  bool end_object(size_t count);

  // The finished document (a new reference), after a successful parse.
  PyObject* take_result();

 private:
  bool push(PyObject* object);

  // The values built and not yet placed in their container (owned
  // references). The first kInline sit in the sink itself: a small document
  // allocates no stack.
  class Stack {
   public:
    Stack() = default;
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    size_t size() const { return size_; }
    PyObject* operator[](size_t i) const { return data_[i]; }
    PyObject* const* begin() const { return data_; }
    PyObject* const* end() const { return data_ + size_; }
    void push_back(PyObject* object) {
      if (size_ == capacity_) grow();
      data_[size_++] = object;
    }
    // Drops the items from `size` on, whose references were handed on.
    void truncate(size_t size) { size_ = size; }

   private:
    void grow();
    static constexpr size_t kInline = 64;
    PyObject* inline_[kInline];
    std::vector<PyObject*> heap_;
    PyObject** data_ = inline_;
    size_t size_ = 0;
    size_t capacity_ = kInline;
  };

  // A two-way cache of the document's keys, so that a repeated key costs a
  // few word comparisons instead of a new str. A key of up to 16 bytes is
  // held whole in `head` and `tail` (zero-padded), which decide a match
  // with its size; a longer one keeps its first and last 8 bytes there and
  // is compared in full against `text`, the cached str's own UTF-8.
  struct CachedKey {
    uint64_t head;
    uint64_t tail;
    PyObject* key;  // owned
    const char* text;
    size_t size;
  };
  static constexpr size_t kKeySlots = 512;  // a key may sit in slot i or i ^ 1

  bool occupied(size_t slot) const { return (occupied_[slot / 64] >> (slot % 64) & 1) != 0; }

  const KnownKeys* known_;  // null when empty
  KnownStrs known_strs_;
  Stack stack_;
  // Only the slots marked in `occupied_` are initialised: a small document
  // should not pay for clearing the whole table.
  std::array<CachedKey, kKeySlots> keys_;
  std::array<uint64_t, kKeySlots / 64> occupied_{};
  bool cached_any_ = false;  // whether any slot is occupied
};

}  // namespace kestrune::py
