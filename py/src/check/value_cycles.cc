// A depth-first search over builtin containers for a cycle:
// `builtin_value_is_acyclic`. Iterative, so a deeply nested value does not
// use the native stack; a container met again while it is still open closes
// a cycle, one met after it was closed is shared, which is fine.

#include "check/value_cycles.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace kestrune::py {

namespace {

// Containers visited before the search gives up (the memo then keys by the
// whole guard, which is always right).
constexpr size_t kMaxContainers = size_t{1} << 22;

bool is_builtin_scalar(PyObject* value) {
  return value == Py_None || PyLong_CheckExact(value) || PyUnicode_CheckExact(value) || PyBool_Check(value) ||
         PyFloat_CheckExact(value) || PyBytes_CheckExact(value);
}

bool is_builtin_container(PyObject* value) {
  return PyList_CheckExact(value) || PyTuple_CheckExact(value) || PyDict_CheckExact(value) ||
         PyAnySet_CheckExact(value);
}

struct Frame {
  PyObject* identity;   // the container entered
  PyObject* container;  // the same, or for a set a tuple of its elements (owned)
  Py_ssize_t position;  // the next item (list, tuple), or the dict's iteration state
  bool dict_value;      // a dict: its value at `pending` comes next
  PyObject* pending;
  bool owned() const { return container != identity; }
};

// Holds the set snapshots of the frames still on the stack.
struct Stack {
  std::vector<Frame> frames;
  ~Stack() {
    for (Frame& frame : frames) {
      if (frame.owned()) Py_DECREF(frame.container);
    }
  }
  // Enters a container; a set is read through a tuple of its elements
  // (iterating a set runs no Python code). False when that fails.
  bool push(PyObject* container) {
    if (!PyAnySet_CheckExact(container)) {
      frames.push_back(Frame{container, container, 0, false, nullptr});
      return true;
    }
    PyObject* elements = PySequence_Tuple(container);
    if (elements == nullptr) {
      PyErr_Clear();
      return false;
    }
    frames.push_back(Frame{container, elements, 0, false, nullptr});
    return true;
  }
  void pop() {
    if (frames.back().owned()) Py_DECREF(frames.back().container);
    frames.pop_back();
  }
};

// A tree of lists, tuples and dicts is settled by following every path,
// without remembering what was visited: a path that ends within
// `kTreeDepth` levels for every branch, within `kTreeContainers` visits,
// leaves no room for a cycle (which would be an endless path). 1 acyclic, 0
// something else than builtins met, -1 when the paths ran out of room (a
// cycle, a deep value, much sharing) or met a set: the search below decides.
constexpr int kTreeDepth = 64;
constexpr size_t kTreeContainers = 4096;

int acyclic_as_tree(PyObject* value, int depth, size_t* visits) {
  if (is_builtin_scalar(value)) return 1;
  if (PyAnySet_CheckExact(value)) return -1;
  if (!is_builtin_container(value)) return 0;
  if (depth >= kTreeDepth || ++*visits > kTreeContainers) return -1;
  int answer = 1;
  auto follow = [&](PyObject* item) {
    if (is_builtin_scalar(item)) return true;
    answer = acyclic_as_tree(item, depth + 1, visits);
    return answer == 1;
  };
  if (PyDict_CheckExact(value)) {
    Py_ssize_t position = 0;
    PyObject *key, *item;
    while (PyDict_Next(value, &position, &key, &item)) {
      if (!follow(key) || !follow(item)) return answer;
    }
    return 1;
  }
  const bool list = PyList_CheckExact(value);
  const Py_ssize_t n = list ? PyList_GET_SIZE(value) : PyTuple_GET_SIZE(value);
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (!follow(list ? PyList_GET_ITEM(value, i) : PyTuple_GET_ITEM(value, i))) return answer;
  }
  return 1;
}

}  // namespace

bool builtin_value_is_acyclic(PyObject* root) {
  if (is_builtin_scalar(root)) return true;
  if (!is_builtin_container(root)) return false;
  size_t visits = 0;
  const int as_tree = acyclic_as_tree(root, 0, &visits);
  if (as_tree >= 0) return as_tree == 1;
  // Visited containers (a set by its own address): still open?
  std::unordered_map<PyObject*, bool> open;
  Stack stack;
  open.emplace(root, true);
  if (!stack.push(root)) return false;
  while (!stack.frames.empty()) {
    Frame& top = stack.frames.back();
    PyObject* container = top.container;
    PyObject* next = nullptr;
    if (top.dict_value) {
      next = top.pending;
      top.dict_value = false;
    } else if (PyList_CheckExact(container)) {
      if (top.position < PyList_GET_SIZE(container)) next = PyList_GET_ITEM(container, top.position++);
    } else if (PyTuple_CheckExact(container)) {
      if (top.position < PyTuple_GET_SIZE(container)) next = PyTuple_GET_ITEM(container, top.position++);
    } else {
      PyObject* key;
      PyObject* value;
      if (PyDict_Next(container, &top.position, &key, &value)) {
        next = key;
        top.dict_value = true;
        top.pending = value;
      }
    }
    if (next == nullptr) {
      open[top.identity] = false;
      stack.pop();
      continue;
    }
    if (is_builtin_scalar(next)) continue;
    if (!is_builtin_container(next)) return false;
    auto [slot, added] = open.emplace(next, true);
    if (!added) {
      if (slot->second) return false;  // reaches a container still open: a cycle
      continue;
    }
    if (open.size() > kMaxContainers) return false;
    if (!stack.push(next)) return false;
  }
  return true;
}

}  // namespace kestrune::py
