// Python objects from JSON events: `PythonSink`.

#include "load/json_build.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "check/text_table.h"

namespace kestrune::py {

// Releases the values a failed parse left on the stack, then each cached key. Each set bit is one
// occupied slot, e.g. word 1 holding 0b101 marks slots 64 and 66, and `bits &= bits - 1` clears
// the lowest bit.
PythonSink::~PythonSink() {
  for (PyObject* object : stack_) Py_XDECREF(object);
  if (!cached_any_) return;
  for (size_t word = 0; word < occupied_.size(); ++word) {
    for (uint64_t bits = occupied_[word]; bits != 0; bits &= bits - 1) {
      Py_DECREF(keys_[word * 64 + static_cast<size_t>(std::countr_zero(bits))].key);
    }
  }
}

void PythonSink::Stack::grow() {
  // Doubling from the 64 inline slots gives 128; the swap frees any older heap buffer when
  // `larger` goes.
  std::vector<PyObject*> larger(2 * capacity_);
  std::copy(data_, data_ + size_, larger.begin());
  heap_.swap(larger);
  data_ = heap_.data();
  capacity_ = heap_.size();
}

bool PythonSink::push(PyObject* object) {
  // A creator that failed, with its exception set, pushes nothing and fails the parse.
  if (object == nullptr) return false;
  stack_.push_back(object);
  return true;
}

bool PythonSink::null() { return push(Py_NewRef(Py_None)); }
bool PythonSink::boolean(bool value) { return push(Py_NewRef(value ? Py_True : Py_False)); }
bool PythonSink::integer(int64_t value) { return push(PyLong_FromLongLong(value)); }

bool PythonSink::big_integer(std::string_view digits) {
  // The copy supplies the NUL terminator PyLong_FromString needs.
  std::string text(digits);
  return push(PyLong_FromString(text.c_str(), nullptr, 10));
}

bool PythonSink::floating(double value) { return push(PyFloat_FromDouble(value)); }

bool PythonSink::string(std::string_view utf8, json::StringWidth width) {
  // The length bit skips the table lookup for sizes no literal has: a 5-byte string is looked up
  // only if bit 5 is set.
  if (utf8.size() < 64 && (known_strs_.lengths >> utf8.size() & 1) != 0) {
    if (PyObject* const* found = known_strs_.strs->find(utf8)) return push(Py_NewRef(*found));
  }
  return push(make_str(utf8, width));
}

bool PythonSink::begin_array() { return true; }
bool PythonSink::begin_object() { return true; }

bool PythonSink::key(std::string_view utf8, json::StringWidth width) {
  // A field name is the schema's own str, found as fast as in the cache.
  if (known_ != nullptr) {
    if (PyObject* const* found = known_->find(utf8)) return push(Py_NewRef(*found));
  }
  uint64_t head;
  uint64_t tail;
  text_words(utf8, &head, &tail);
  // A key can only be in `first` or its partner `first ^ 1`, so two checks decide a hit.
  const size_t first = text_slot(head, tail, utf8.size(), kKeySlots);
  const auto matches = [&](size_t index) {
    if (!occupied(index)) return false;
    const CachedKey& slot = keys_[index];
    return text_matches(utf8, head, tail, slot.text, slot.size, slot.head, slot.tail);
  };
  if (matches(first)) return push(Py_NewRef(keys_[first].key));
  if (matches(first ^ 1)) return push(Py_NewRef(keys_[first ^ 1].key));
  // Not interned: a key the schema does not name is looked up by no one, and
  // interned strings are immortal on some versions, so a stream of documents
  // with ever new keys would keep every one of them.
  PyObject* text = make_str(utf8, width);
  if (text == nullptr) return false;
  // The cached key's UTF-8: its own data when ASCII, else the str's UTF-8.
  const char* data = nullptr;
  if (PyUnicode_IS_ASCII(text)) {
    data = static_cast<const char*>(PyUnicode_DATA(text));
  } else {
    data = PyUnicode_AsUTF8AndSize(text, nullptr);
    if (data == nullptr) {  // a lone surrogate: not cached
      PyErr_Clear();
      return push(text);
    }
  }
  // A free slot of the pair is preferred; once `first` is occupied a new key always goes to its
  // partner, replacing whatever key sits there.
  const size_t chosen = !occupied(first) ? first : first ^ 1;
  CachedKey& slot = keys_[chosen];
  if (!occupied(chosen)) {
    occupied_[chosen / 64] |= uint64_t{1} << (chosen % 64);
    cached_any_ = true;
  } else {
    Py_DECREF(slot.key);
  }
  // The slot holds its own reference, which also keeps `data`, a pointer into the str, valid.
  slot = CachedKey{head, tail, Py_NewRef(text), data, utf8.size()};
  return push(text);
}

bool PythonSink::end_array(size_t count) {
  // On failure the items stay on the stack for the destructor to release.
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
  if (list == nullptr) return false;
  const size_t first = stack_.size() - count;
  for (size_t i = 0; i < count; ++i) {
    // PyList_SET_ITEM takes over each reference, so truncating without a decref is correct.
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), stack_[first + i]);
  }
  stack_.truncate(first);
  return push(list);
}

bool PythonSink::end_object(size_t count) {
  PyObject* dict = _PyDict_NewPresized(static_cast<Py_ssize_t>(count));
  if (dict == nullptr) return false;
  const size_t first = stack_.size() - 2 * count;
  bool ok = true;
  for (size_t i = 0; i < count && ok; ++i) {
    // PyDict_SetItem does not take the references, so every key and value is released after the
    // loop, on failure too.
    ok = PyDict_SetItem(dict, stack_[first + 2 * i], stack_[first + 2 * i + 1]) == 0;
  }
  for (size_t i = first; i < stack_.size(); ++i) Py_DECREF(stack_[i]);
  stack_.truncate(first);
  if (!ok) {
    Py_DECREF(dict);
    return false;
  }
  return push(dict);
}

PyObject* PythonSink::take_result() {
  // Anything but one finished value gives null without setting an exception; on success the
  // truncate hands ownership to the caller, so the destructor does not release it.
  if (stack_.size() != 1) return nullptr;
  PyObject* result = stack_[0];
  stack_.truncate(0);
  return result;
}

}  // namespace kestrune::py
