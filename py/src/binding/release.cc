// Host hooks for the schema core, and the pending-release queue.
//
// Entry points: `install_core_hooks`, `drain_pending_releases`.

#include "binding/release.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "ir/pool.h"

namespace kestrune::py {
namespace {

// Releases queued by threads not attached to the interpreter; `have_pending` lets
// `drain_pending_releases` skip the mutex when nothing is queued.
std::mutex pending_mutex;
std::vector<PyObject*> pending;
std::atomic<bool> have_pending{false};

void retain(ir::HostRef object) { Py_INCREF(static_cast<PyObject*>(object)); }

void release(ir::HostRef object) {
  // Dropping a reference may run a destructor, so it happens at once only on a thread holding the
  // interpreter lock; any other thread queues it.
  if (PyGILState_Check()) {
    Py_DECREF(static_cast<PyObject*>(object));
    return;
  }
  std::lock_guard<std::mutex> guard(pending_mutex);
  pending.push_back(static_cast<PyObject*>(object));
  have_pending.store(true, std::memory_order_release);
}

bool equal(ir::HostRef a, ir::HostRef b) {
  auto* x = static_cast<PyObject*>(a);
  auto* y = static_cast<PyObject*>(b);
  if (x == y) return true;
  // Objects of different types are never equal here, so 1 and 1.0 stay distinct entries even
  // though Python compares them equal; a raising comparison counts as unequal.
  if (Py_TYPE(x) != Py_TYPE(y)) return false;
  int result = PyObject_RichCompareBool(x, y, Py_EQ);
  if (result < 0) {
    PyErr_Clear();
    return false;
  }
  return result == 1;
}

bool hash(ir::HostRef object, uint64_t* object_hash, uint64_t* type_hash) {
  auto* o = static_cast<PyObject*>(object);
  Py_hash_t h = PyObject_Hash(o);
  if (h == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  // The type's hash goes out alongside, in keeping with `equal`, which treats objects of different
  // types as distinct; an unhashable object or type reports false with the exception cleared.
  Py_hash_t t = PyObject_Hash(reinterpret_cast<PyObject*>(Py_TYPE(o)));
  if (t == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  *object_hash = static_cast<uint64_t>(h);
  *type_hash = static_cast<uint64_t>(t);
  return true;
}

}  // namespace

void install_core_hooks() {
  ir::HostHooks hooks;
  hooks.retain = retain;
  hooks.release = release;
  hooks.equal = equal;
  hooks.hash = hash;
  ir::install_host_hooks(hooks);
}

void drain_pending_releases() {
  if (!have_pending.load(std::memory_order_acquire)) return;
  std::vector<PyObject*> batch;
  {
    std::lock_guard<std::mutex> guard(pending_mutex);
    // Swapping takes the whole queue at once, and the decrefs run after the mutex is released, so
    // destructors they trigger never run under it.
    batch.swap(pending);
    have_pending.store(false, std::memory_order_release);
  }
  for (PyObject* object : batch) Py_DECREF(object);
}

}  // namespace kestrune::py
