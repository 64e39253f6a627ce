// Interning of shared arrays and the per-thread scratch buffers:
// `intern_node`, `intern_nodes`, `intern_fields`, `intern_clauses`,
// `make_constraints`, and the take/give-back pairs of node and field buffers.
//
// Each thread owns four direct-mapped caches of 1024 weak slots (single
// nodes, node arrays, field arrays, clause arrays), created on first use. A
// slot is chosen by bits 38..47 of a multiplicative hash of the content: the
// length and at most the first four elements, each node by its tag, flag,
// number and child identities. A hit needs a still-alive allocation whose
// content is shallow-equal to the input (same words, children compared by
// identity), which is exact because children are interned bottom-up.
//
// The empty arrays and the open clause list (Anything: Anything) are
// process-wide statics that are never freed.
#include "ir/intern.h"

#include <array>
#include <cstring>
#include <memory>
#include <span>

namespace kestrune::ir {

namespace {

constexpr size_t kSlots = 1024;
constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
// Scratch stacks keep at most this many buffers, each of bounded capacity.
constexpr size_t kMaxScratchBuffers = 64;
constexpr size_t kMaxScratchCapacity = 1 << 14;

inline uint64_t mix(uint64_t h, uint64_t word) {
  return (h ^ word) * kMultiplier;
}
inline size_t slot_of(uint64_t h) {
  return static_cast<size_t>((h >> 38) & (kSlots - 1));
}

uint64_t pointer_word(const void* p) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

uint64_t hash_node(uint64_t h, const Node& n) {
  h = mix(h, static_cast<uint64_t>(n.kind()) | (static_cast<uint64_t>(n.flag()) << 8));
  h = mix(h, n.number());
  h = mix(h, pointer_word(n.first_identity()));
  return mix(h, pointer_word(n.second_identity()));
}

uint64_t hash_text(uint64_t h, const Text& text) {
  if (!text) return mix(h, 0);
  const std::string& s = *text;
  uint64_t head = 0;
  std::memcpy(&head, s.data(), s.size() < 8 ? s.size() : 8);
  h = mix(h, s.size());
  h = mix(h, head);
  if (s.size() > 8) {
    uint64_t tail = 0;
    std::memcpy(&tail, s.data() + s.size() - 8, 8);
    h = mix(h, tail);
  }
  return h;
}

bool shallow_equal(const Node& a, const Node& b) {
  return a.kind() == b.kind() && a.flag() == b.flag() && a.number() == b.number() &&
         a.first_identity() == b.first_identity() && a.second_identity() == b.second_identity();
}

bool texts_equal(const Text& a, const Text& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

bool shallow_equal(const Field& a, const Field& b) {
  return a.required == b.required && shallow_equal(a.node, b.node) && texts_equal(a.name, b.name);
}

bool shallow_equal(const CatchAllClause& a, const CatchAllClause& b) {
  return shallow_equal(a.key, b.key) && shallow_equal(a.value, b.value);
}

uint64_t hash_item(uint64_t h, const Node& n) {
  return hash_node(h, n);
}
uint64_t hash_item(uint64_t h, const Field& f) {
  h = hash_text(h, f.name);
  h = mix(h, f.required);
  return hash_node(h, f.node);
}
uint64_t hash_item(uint64_t h, const CatchAllClause& c) {
  return hash_node(hash_node(h, c.key), c.value);
}

template <class T>
uint64_t hash_items(std::span<const T> items) {
  uint64_t h = mix(0x243F6A8885A308D3ull, items.size());
  size_t n = items.size() < 4 ? items.size() : 4;
  for (size_t i = 0; i < n; ++i) h = hash_item(h, items[i]);
  return h;
}

template <class T>
bool items_shallow_equal(std::span<const T> a, std::span<const T> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!shallow_equal(a[i], b[i])) return false;
  }
  return true;
}

template <class T>
using Cache = std::array<WeakShared<T>, kSlots>;

struct ThreadState {
  std::unique_ptr<Cache<Node>> single_nodes;
  std::unique_ptr<Cache<Node>> node_arrays;
  std::unique_ptr<Cache<Field>> field_arrays;
  std::unique_ptr<Cache<CatchAllClause>> clause_arrays;
  std::vector<std::vector<Node>> node_buffers;
  std::vector<std::vector<Field>> field_buffers;
};

// The state lives behind a plain pointer so that a use during thread teardown
// (after the reaper ran) finds no state and simply bypasses the caches.
thread_local ThreadState* t_state = nullptr;
thread_local bool t_torn_down = false;

struct ThreadReaper {
  ~ThreadReaper() {
    ThreadState* state = t_state;
    t_state = nullptr;
    t_torn_down = true;
    delete state;
  }
};
thread_local ThreadReaper t_reaper;

ThreadState* thread_state() {
  if (t_state != nullptr) return t_state;
  if (t_torn_down) return nullptr;
  (void)&t_reaper;  // registers the teardown of this thread's state
  t_state = new ThreadState();
  return t_state;
}

template <class T>
Cache<T>* cache_of(std::unique_ptr<Cache<T>>& slot) {
  if (!slot) slot = std::make_unique<Cache<T>>();
  return slot.get();
}

// Looks the content up in the cache; on a miss allocates it and takes the slot.
template <class T>
Shared<T> intern_in(std::unique_ptr<Cache<T>>* cache_slot, std::span<T> items) {
  if (cache_slot == nullptr) return Shared<T>::make(items);
  Cache<T>* cache = cache_of(*cache_slot);
  WeakShared<T>& slot = (*cache)[slot_of(hash_items<T>(items))];
  if (!slot.empty()) {
    Shared<T> hit = slot.lock();
    if (hit && items_shallow_equal<T>(hit.items(), items)) return hit;
  }
  Shared<T> made = Shared<T>::make(items);
  slot = WeakShared<T>(made);
  return made;
}

// Process-wide arrays that are never freed: one strong reference is leaked.
template <class T>
const Shared<T>& immortal_empty() {
  static const Shared<T>* empty = new Shared<T>(Shared<T>::make(std::span<T>()));
  return *empty;
}

const ClauseList& open_clause_list() {
  static const ClauseList* open = [] {
    CatchAllClause clause{Node::anything(), Node::anything()};
    return new ClauseList(ClauseList::make_one(std::move(clause)));
  }();
  return *open;
}

bool is_open_clause(const CatchAllClause& clause) {
  return clause.key.is(NodeKind::Anything) && clause.value.is(NodeKind::Anything);
}

}  // namespace

NodeRef intern_node(Node node) {
  ThreadState* state = thread_state();
  return intern_in<Node>(state ? &state->single_nodes : nullptr, std::span<Node>(&node, 1));
}

NodeList intern_nodes(std::vector<Node>& buffer) {
  if (buffer.empty()) return immortal_empty<Node>();
  ThreadState* state = thread_state();
  NodeList result = intern_in<Node>(state ? &state->node_arrays : nullptr, std::span<Node>(buffer));
  buffer.clear();
  return result;
}

FieldList intern_fields(std::vector<Field>& buffer) {
  if (buffer.empty()) return immortal_empty<Field>();
  ThreadState* state = thread_state();
  FieldList result =
      intern_in<Field>(state ? &state->field_arrays : nullptr, std::span<Field>(buffer));
  buffer.clear();
  return result;
}

ClauseList intern_clauses(std::vector<CatchAllClause>& buffer) {
  if (buffer.empty()) return immortal_empty<CatchAllClause>();
  if (buffer.size() == 1 && is_open_clause(buffer[0])) {
    buffer.clear();
    return open_clause_list();
  }
  ThreadState* state = thread_state();
  ClauseList result = intern_in<CatchAllClause>(state ? &state->clause_arrays : nullptr,
                                                std::span<CatchAllClause>(buffer));
  buffer.clear();
  return result;
}

ConstraintList make_constraints(std::vector<Constraint>& buffer) {
  if (buffer.empty()) return immortal_empty<Constraint>();
  ConstraintList result = ConstraintList::make(std::span<Constraint>(buffer));
  buffer.clear();
  return result;
}

namespace {

template <class T>
std::vector<T> take_from(std::vector<std::vector<T>>* stack) {
  if (stack == nullptr || stack->empty()) return {};
  std::vector<T> buffer = std::move(stack->back());
  stack->pop_back();
  return buffer;
}

template <class T>
void give_to(std::vector<std::vector<T>>* stack, std::vector<T> buffer) {
  buffer.clear();
  if (stack == nullptr || stack->size() >= kMaxScratchBuffers ||
      buffer.capacity() > kMaxScratchCapacity || buffer.capacity() == 0) {
    return;  // dropped: the stack stays within its memory budget
  }
  stack->push_back(std::move(buffer));
}

}  // namespace

std::vector<Node> take_node_buffer() {
  ThreadState* state = thread_state();
  return take_from(state ? &state->node_buffers : nullptr);
}

void give_back_node_buffer(std::vector<Node> buffer) {
  ThreadState* state = thread_state();
  give_to(state ? &state->node_buffers : nullptr, std::move(buffer));
}

std::vector<Field> take_field_buffer() {
  ThreadState* state = thread_state();
  return take_from(state ? &state->field_buffers : nullptr);
}

void give_back_field_buffer(std::vector<Field> buffer) {
  ThreadState* state = thread_state();
  give_to(state ? &state->field_buffers : nullptr, std::move(buffer));
}

}  // namespace kestrune::ir
