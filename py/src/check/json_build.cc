// Python objects from JSON events: `PythonSink`, `make_str`.

#include "check/json_build.h"

#include <cstring>

namespace kestrune::py {

// An ASCII string is created with maximum character 127, so it holds one byte per character and
// the UTF-8 bytes are copied straight into it without decoding.
PyObject* make_str(std::string_view utf8, json::StringWidth width) {
  const auto size = static_cast<Py_ssize_t>(utf8.size());
  if (width == json::StringWidth::Ascii) {
    PyObject* text = PyUnicode_New(size, 127);
    if (text == nullptr) return nullptr;
    std::memcpy(PyUnicode_DATA(text), utf8.data(), utf8.size());
    return text;
  }
  // A lone surrogate is written as UTF-8 would write it (see StringWidth).
  return PyUnicode_DecodeUTF8(utf8.data(), size,
                              width == json::StringWidth::Surrogates ? "surrogatepass" : nullptr);
}

// Releases values left on the stack when a parse stops early, and each cached key once, by
// visiting only the slots listed in used_ rather than all kKeySlots.
PythonSink::~PythonSink() {
  for (PyObject* object : stack_) Py_XDECREF(object);
  for (uint16_t slot : used_) Py_XDECREF(keys_[slot].key);
}

namespace {

// A fast hash for short keys (not for adversarial tables: a collision only
// costs a cache miss).
uint64_t key_hash(std::string_view text) {
  // Seeding with the length separates keys whose final bytes differ only by trailing zero bytes,
  // such as "a" and "a\0", which give the same tail word.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  // The 0 to 7 bytes past the last whole word fill the low end of tail; a length that is a
  // multiple of 8 copies nothing.
  uint64_t tail = 0;
  std::memcpy(&tail, text.data() + i, text.size() - i);
  h = (h ^ tail) * 0x94D049BB133111EBull;
  return h ^ (h >> 29);
}

}  // namespace

// A null object comes from a failed constructor and leaves its exception set; otherwise the stack
// takes ownership of the new reference.
bool PythonSink::push(PyObject* object) {
  if (object == nullptr) return false;
  stack_.push_back(object);
  return true;
}

bool PythonSink::null() { return push(Py_NewRef(Py_None)); }
bool PythonSink::boolean(bool value) { return push(Py_NewRef(value ? Py_True : Py_False)); }
bool PythonSink::integer(int64_t value) { return push(PyLong_FromLongLong(value)); }

// PyLong_FromString needs NUL-terminated text, so the digits are copied first.
bool PythonSink::big_integer(std::string_view digits) {
  std::string text(digits);
  return push(PyLong_FromString(text.c_str(), nullptr, 10));
}

bool PythonSink::floating(double value) { return push(PyFloat_FromDouble(value)); }

bool PythonSink::string(std::string_view utf8, json::StringWidth width) {
  return push(make_str(utf8, width));
}

bool PythonSink::begin_array() { return true; }
bool PythonSink::begin_object() { return true; }

bool PythonSink::holds(const CachedKey& slot, uint64_t hash, std::string_view utf8) {
  if (slot.key == nullptr || slot.hash != hash) return false;
  // The cached key's UTF-8 is its own data when it is ASCII.
  if (PyUnicode_IS_ASCII(slot.key)) {
    return static_cast<size_t>(PyUnicode_GET_LENGTH(slot.key)) == utf8.size() &&
           std::memcmp(PyUnicode_DATA(slot.key), utf8.data(), utf8.size()) == 0;
  }
  // A non-ASCII key is compared through its UTF-8 form; when that cannot be made, the error is
  // cleared and the lookup counts as a miss, so the key is simply created again.
  Py_ssize_t size = 0;
  const char* cached = PyUnicode_AsUTF8AndSize(slot.key, &size);
  if (cached == nullptr) {
    PyErr_Clear();
    return false;
  }
  return static_cast<size_t>(size) == utf8.size() &&
         std::memcmp(cached, utf8.data(), utf8.size()) == 0;
}

bool PythonSink::key(std::string_view utf8, json::StringWidth width) {
  const uint64_t hash = key_hash(utf8);
  // The two candidate slots differ only in the lowest bit: a hash whose low bits are 517 tries
  // slots 517 and 516.
  const size_t first = hash & (kKeySlots - 1);
  const size_t second = first ^ 1;
  if (holds(keys_[first], hash, utf8)) return push(Py_NewRef(keys_[first].key));
  if (holds(keys_[second], hash, utf8)) return push(Py_NewRef(keys_[second].key));
  PyObject* text = make_str(utf8, width);
  if (text == nullptr) return false;
  PyUnicode_InternInPlace(&text);
  // A new key fills the first slot when it is empty, otherwise it replaces whatever the second
  // slot holds, releasing that key's reference.
  const size_t chosen = keys_[first].key == nullptr ? first : second;
  CachedKey& slot = keys_[chosen];
  if (slot.key == nullptr) {
    used_.push_back(static_cast<uint16_t>(chosen));
  } else {
    Py_DECREF(slot.key);
  }
  // The slot keeps one reference and the stack receives the other.
  slot.key = Py_NewRef(text);
  slot.hash = hash;
  return push(text);
}

bool PythonSink::end_array(size_t count) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
  if (list == nullptr) return false;
  // The array's elements are the top count items, in document order; PyList_SET_ITEM takes over
  // each reference, so the stack is shrunk without releasing them.
  const size_t first = stack_.size() - count;
  for (size_t i = 0; i < count; ++i) {
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), stack_[first + i]);
  }
  stack_.resize(first);
  return push(list);
}

bool PythonSink::end_object(size_t count) {
  PyObject* dict = _PyDict_NewPresized(static_cast<Py_ssize_t>(count));
  if (dict == nullptr) return false;
  // Keys and values alternate with the key first, so two members occupy the top four items;
  // because PyDict_SetItem does not take references, every item is released afterwards, on failure
  // as well.
  const size_t first = stack_.size() - 2 * count;
  bool ok = true;
  for (size_t i = 0; i < count && ok; ++i) {
    ok = PyDict_SetItem(dict, stack_[first + 2 * i], stack_[first + 2 * i + 1]) == 0;
  }
  for (size_t i = first; i < stack_.size(); ++i) Py_DECREF(stack_[i]);
  stack_.resize(first);
  if (!ok) {
    Py_DECREF(dict);
    return false;
  }
  return push(dict);
}

PyObject* PythonSink::take_result() {
  // Only a complete document leaves exactly one value; the caller receives its reference.
  if (stack_.size() != 1) return nullptr;
  PyObject* result = stack_.back();
  stack_.clear();
  return result;
}

}  // namespace kestrune::py
