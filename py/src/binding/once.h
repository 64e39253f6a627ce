// Process-wide cells initialised at most once.
//
// The first thread to ask runs the initialiser; any other thread asking at
// the same time waits, and releases the interpreter lock while it waits so the
// initialiser (which may run Python code) can make progress. A failed
// initialisation leaves the cell empty with the exception pending, and the
// next caller tries again.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <mutex>

namespace kestrune::py {

template <class T>
class OnceCell {
 public:
  // Returns the value, running `init(T&) -> bool` when the cell is empty.
  // A false return means a Python exception is pending; null is returned.
  template <class Init>
  T* get_or_init(Init&& init) {
    if (ready_.load(std::memory_order_acquire)) return &value_;
    if (!mutex_.try_lock()) {
      Py_BEGIN_ALLOW_THREADS mutex_.lock();
      Py_END_ALLOW_THREADS
    }
    std::lock_guard<std::mutex> guard(mutex_, std::adopt_lock);
    if (ready_.load(std::memory_order_acquire)) return &value_;
    if (!init(value_)) return nullptr;
    ready_.store(true, std::memory_order_release);
    return &value_;
  }

  // The value when initialised, else null.
  T* peek() { return ready_.load(std::memory_order_acquire) ? &value_ : nullptr; }
  const T* peek() const { return ready_.load(std::memory_order_acquire) ? &value_ : nullptr; }

 private:
  std::atomic<bool> ready_{false};
  std::mutex mutex_;
  T value_{};
};

}  // namespace kestrune::py
