// The boundary where the interpreter calls into the extension.
//
// C++ reports a failed allocation by throwing, and an exception that reaches
// a C frame of the interpreter ends the process. Every function the
// interpreter calls (methods, type slots, module functions, module
// population) is therefore passed to it as `at_boundary<F>`, which runs `F`
// and turns `std::bad_alloc`, and `std::length_error` (a size past what a
// container can hold), into MemoryError; any other C++ exception is a broken
// invariant and becomes an internal failure. The interpreter and every
// validator stay usable; what the unwound call had built is released.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "binding/internal.h"

namespace kestrune::py {

// Sets the exception for a C++ exception caught at the boundary (call from
// a catch handler).
inline void raise_caught_exception() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    raise_internal_failure(error.what());
  }
}

template <auto F>
struct Boundary;

template <class R, class... A, R (*F)(A...)>
struct Boundary<F> {
  static R call(A... args) noexcept {
    try {
      return F(args...);
    } catch (const std::exception&) {
      raise_caught_exception();
    }
    // The failure value of each signature the interpreter calls: null for an
    // object, -1 for a status, a truth value or a hash.
    if constexpr (std::is_pointer_v<R>) {
      return nullptr;
    } else {
      static_assert(std::is_integral_v<R>);
      return static_cast<R>(-1);
    }
  }
};

// `F` (a function the interpreter calls), with C++ exceptions turned into
// Python ones.
template <auto F>
constexpr auto at_boundary = &Boundary<F>::call;

}  // namespace kestrune::py
