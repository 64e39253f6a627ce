// Python objects from JSON events: `PythonSink`.

#include "load/json_build.h"

#include <bit>
#include <cstring>

namespace kestrune::py {

PythonSink::~PythonSink() {
  for (PyObject* object : stack_) Py_XDECREF(object);
  for (size_t word = 0; word < occupied_.size(); ++word) {
    for (uint64_t bits = occupied_[word]; bits != 0; bits &= bits - 1) {
      Py_DECREF(keys_[word * 64 + static_cast<size_t>(std::countr_zero(bits))].key);
    }
  }
}

namespace {

uint64_t load_le64(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

uint64_t load_le32(const char* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  return w;
}

// The two words a key is cached by: a key of up to 16 bytes, zero-padded
// (with its size, they are the whole key); of a longer key, its first and
// last 8 bytes. No byte outside the key is read.
void key_words(std::string_view key, uint64_t* head, uint64_t* tail) {
  const char* p = key.data();
  const size_t n = key.size();
  if (n > 16) {
    *head = load_le64(p);
    *tail = load_le64(p + n - 8);
  } else if (n > 8) {
    *head = load_le64(p);
    *tail = load_le64(p + n - 8) >> (8 * (16 - n));
  } else {
    *tail = 0;
    if (n == 8) {
      *head = load_le64(p);
    } else if (n >= 4) {
      // Two overlapping loads; the shared bytes land on the same places.
      *head = load_le32(p) | load_le32(p + n - 4) << (8 * (n - 4));
    } else if (n > 0) {
      const auto byte = [p](size_t i) { return uint64_t{static_cast<uint8_t>(p[i])} << (8 * i); };
      *head = byte(0) | byte(n / 2) | byte(n - 1);
    } else {
      *head = 0;
    }
  }
}

// A slot for a key (not for adversarial tables: a collision only costs a
// cache miss).
size_t key_slot(uint64_t head, uint64_t tail, size_t size, size_t slots) {
  uint64_t h = (head ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ size) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 32;
  return static_cast<size_t>(h) & (slots - 1);
}

}  // namespace

bool PythonSink::push(PyObject* object) {
  if (object == nullptr) return false;
  stack_.push_back(object);
  return true;
}

bool PythonSink::null() { return push(Py_NewRef(Py_None)); }
bool PythonSink::boolean(bool value) { return push(Py_NewRef(value ? Py_True : Py_False)); }
bool PythonSink::integer(int64_t value) { return push(PyLong_FromLongLong(value)); }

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

bool PythonSink::key(std::string_view utf8, json::StringWidth width) {
  uint64_t head;
  uint64_t tail;
  key_words(utf8, &head, &tail);
  const size_t first = key_slot(head, tail, utf8.size(), kKeySlots);
  const auto matches = [&](size_t index) {
    if (!occupied(index)) return false;
    const CachedKey& slot = keys_[index];
    return slot.head == head && slot.tail == tail && slot.size == utf8.size() &&
           (utf8.size() <= 16 || std::memcmp(slot.text + 8, utf8.data() + 8, utf8.size() - 16) == 0);
  };
  if (matches(first)) return push(Py_NewRef(keys_[first].key));
  if (matches(first ^ 1)) return push(Py_NewRef(keys_[first ^ 1].key));
  PyObject* text = nullptr;
  const char* data = nullptr;  // the cached key's UTF-8
  if (known_ != nullptr) {
    if (auto found = known_->find(utf8); found != known_->end()) {
      text = Py_NewRef(found->second);
      data = found->first.data();
    }
  }
  if (text == nullptr) {
    text = make_str(utf8, width);
    if (text == nullptr) return false;
    if (known_ != nullptr) PyUnicode_InternInPlace(&text);
    if (PyUnicode_IS_ASCII(text)) {
      data = static_cast<const char*>(PyUnicode_DATA(text));
    } else {
      data = PyUnicode_AsUTF8AndSize(text, nullptr);
      if (data == nullptr) {  // a lone surrogate: not cached
        PyErr_Clear();
        return push(text);
      }
    }
  }
  const size_t chosen = !occupied(first) ? first : first ^ 1;
  CachedKey& slot = keys_[chosen];
  if (!occupied(chosen)) {
    occupied_[chosen / 64] |= uint64_t{1} << (chosen % 64);
  } else {
    Py_DECREF(slot.key);
  }
  slot = CachedKey{head, tail, Py_NewRef(text), data, utf8.size()};
  return push(text);
}

bool PythonSink::end_array(size_t count) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
  if (list == nullptr) return false;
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
  if (stack_.size() != 1) return nullptr;
  PyObject* result = stack_.back();
  stack_.clear();
  return result;
}

}  // namespace kestrune::py
