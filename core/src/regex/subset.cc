// Subset construction primitives: byte classes of a program and the
// closure / step of thread sets (see subset.h for the thread model).
#include "regex/subset.h"

#include <algorithm>

namespace kestrune::regex {
namespace {

// Look-ahead constraints on the rest of the input.
constexpr uint32_t kFree = 0;             // anything
// Modes 0 to 3 fit the low two bits of a thread id (instruction * 4 + mode), so threads are stored
// as uint32 values; kDead is 4, so it can never be stored in a thread and only signals that the
// thread is dropped.
constexpr uint32_t kNewlineThenEnd = 1;   // exactly "\n"
constexpr uint32_t kAtEnd = 2;            // nothing
constexpr uint32_t kEndOrNewline = 3;     // nothing, or "\n" followed by anything
constexpr uint32_t kDead = 4;

// The conjunction of two constraints (kDead when unsatisfiable).
uint32_t meet(uint32_t a, uint32_t b) {
  // Worked case: meet(kNewlineThenEnd, kEndOrNewline) finds neither side free and the two unequal,
  // so it returns kNewlineThenEnd, because "\n" then the end also satisfies "\n followed by
  // anything"; meet(kNewlineThenEnd, kAtEnd) falls through to kDead.
  if (a == kFree) return b;
  if (b == kFree || a == b) return a;
  if (a == kEndOrNewline) return b;
  if (b == kEndOrNewline) return a;
  return kDead;  // exactly "\n" and nothing
}

}  // namespace

// kAtEnd goes to kDead on any byte because no byte may follow; "\n" turns kNewlineThenEnd into
// kAtEnd and kEndOrNewline into kFree, and any other byte kills both.
uint32_t SubsetStepper::advance(uint32_t mode, uint8_t byte) {
  switch (mode) {
    case kFree: return kFree;
    case kNewlineThenEnd: return byte == '\n' ? kAtEnd : kDead;
    case kEndOrNewline: return byte == '\n' ? kFree : kDead;
    default: return kDead;
  }
}

// A boundary at b means a new class starts at b; the array has 257 entries so hi + 1 stays in
// bounds when hi is 255.
ByteClassMap compute_byte_classes(const Program& program) {
  std::array<bool, 257> boundary{};
  for (const Inst& inst : program.insts) {
    if (inst.op != InstOp::kRange) continue;
    boundary[inst.lo] = true;
    boundary[static_cast<size_t>(inst.hi) + 1] = true;
  }
  for (const SwitchEdge& edge : program.edges) {
    boundary[edge.lo] = true;
    boundary[static_cast<size_t>(edge.hi) + 1] = true;
  }
  if (program.uses_newline) {
    boundary['\n'] = true;
    boundary['\n' + 1] = true;
  }
  ByteClassMap map;
  uint16_t cls = 0;
  for (int b = 0; b < 256; ++b) {
    // Byte 0 always opens class 0, whether or not boundary[0] is set.
    if (b > 0 && boundary[b]) ++cls;
    map.of_byte[b] = cls;
    // The first byte seen in a new class is pushed, so each representative is its class's lowest
    // byte; a lone kRange 'a'..'z' gives classes 0x00..0x60, 0x61..0x7A and 0x7B..0xFF, with count
    // 3 and representatives 0x00, 0x61 and 0x7B.
    if (map.representative.size() <= cls) map.representative.push_back(static_cast<uint8_t>(b));
  }
  map.count = static_cast<uint32_t>(cls) + 1;
  return map;
}

// Four modes per instruction, one bit each, rounded up to whole 64-bit words.
SubsetStepper::SubsetStepper(const Program& program)
    : program_(program), visited_((program.insts.size() * 4 + 63) / 64, 0) {}

// A thread enters stack_ at most once per closure; touched_ records its bit so that closure can
// clear only the words it used.
void SubsetStepper::push(uint32_t thread) {
  uint64_t& word = visited_[thread >> 6];
  uint64_t bit = uint64_t{1} << (thread & 63);
  if (word & bit) return;
  word |= bit;
  touched_.push_back(thread);
  stack_.push_back(thread);
}

// Depth-first over stack_: branch and assertion instructions are followed, and consuming and match
// instructions are collected into out; context is the byte just read, used for look-behind.
void SubsetStepper::closure(Context context, std::vector<uint32_t>* out) {
  out->clear();
  while (!stack_.empty()) {
    uint32_t thread = stack_.back();
    stack_.pop_back();
    const Inst& inst = program_.insts[thread >> 2];
    uint32_t mode = thread & 3;
    auto follow = [&](uint32_t target, uint32_t m) {
      if (m != kDead && target != kNoTarget) push(target * 4 + m);
    };
    switch (inst.op) {
      case InstOp::kFail:
        break;
      case InstOp::kNop:
        follow(inst.out, mode);
        break;
      case InstOp::kSplit:
        follow(inst.out1, mode);
        follow(inst.out, mode);
        break;
      case InstOp::kAssert:
        switch (inst.assertion) {
          case AssertKind::kAtStart:
            if (context == Context::kStart) follow(inst.out, mode);
            break;
          case AssertKind::kLineStart:
            if (context != Context::kOther) follow(inst.out, mode);
            break;
          case AssertKind::kEndText:
            follow(inst.out, meet(mode, kAtEnd));
            break;
          // A mode holds one constraint, so the alternative "\n then end, or end" becomes two
          // threads on the same target.
          case AssertKind::kEndOrFinalNewline:
            follow(inst.out, meet(mode, kNewlineThenEnd));
            follow(inst.out, meet(mode, kAtEnd));
            break;
          case AssertKind::kLineEnd:
            follow(inst.out, meet(mode, kEndOrNewline));
            break;
        }
        break;
      case InstOp::kRange: {
        // A range survives a "\n"-first constraint only when it contains "\n"; under kAtEnd it is
        // dropped because no byte may follow.
        bool keep = mode == kFree ||
                    ((mode == kNewlineThenEnd || mode == kEndOrNewline) && inst.lo <= '\n' &&
                     '\n' <= inst.hi);
        if (keep) out->push_back(thread);
        break;
      }
      case InstOp::kSwitch:
        // Switches are the inner nodes of UTF-8 tries: they never start
        // with "\n" unless a look-ahead needs one, which the step checks.
        if (mode != kAtEnd) out->push_back(thread);
        break;
      case InstOp::kMatch:
        // The input cannot end while a "\n" is still owed; the other modes allow ending here.
        if (mode != kNewlineThenEnd) out->push_back(thread);
        break;
    }
  }
  // Clearing whole words is enough because every set bit belongs to a touched thread, so the cost
  // follows the threads visited, not the program size.
  for (uint32_t t : touched_) visited_[t >> 6] = 0;
  touched_.clear();
  // Sorting makes equal thread sets equal vectors, which SubsetHash and the state tables rely on.
  std::sort(out->begin(), out->end());
}

void SubsetStepper::start(std::vector<uint32_t>* out) {
  push(program_.start * 4 + kFree);
  closure(Context::kStart, out);
}

void SubsetStepper::step(const std::vector<uint32_t>& from, uint8_t byte,
                         std::vector<uint32_t>* out) {
  for (uint32_t thread : from) {
    const Inst& inst = program_.insts[thread >> 2];
    uint32_t target = kNoTarget;
    if (inst.op == InstOp::kRange) {
      if (byte >= inst.lo && byte <= inst.hi) target = inst.out;
    } else if (inst.op == InstOp::kSwitch) {
      // A switch's edge_count edges lie contiguously in program_.edges, starting at index out1.
      const SwitchEdge* edges = program_.edges.data() + inst.out1;
      // Sorted edges: binary search for the last edge starting at or below.
      uint32_t lo = 0, hi = inst.edge_count;
      while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (edges[mid].lo <= byte) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      if (lo > 0 && byte <= edges[lo - 1].hi) target = edges[lo - 1].target;
    }
    if (target == kNoTarget) continue;
    // The successor carries the thread's constraint advanced past the consumed byte, so a switch
    // kept under a "\n"-first mode dies here unless the byte is "\n".
    uint32_t mode = advance(thread & 3, byte);
    if (mode != kDead) push(target * 4 + mode);
  }
  closure(byte == '\n' ? Context::kAfterNewline : Context::kOther, out);
}

// Kernel threads are pushed as given, without advance, so the caller must pass threads whose modes
// already account for `byte`.
void SubsetStepper::follow(const std::vector<uint32_t>& kernel, uint8_t byte,
                           std::vector<uint32_t>* out) {
  for (uint32_t thread : kernel) push(thread);
  closure(byte == '\n' ? Context::kAfterNewline : Context::kOther, out);
}

// closure has already removed kMatch threads still owing "\n", so any kMatch thread left means the
// input may end.
bool SubsetStepper::accepting(const std::vector<uint32_t>& state) const {
  for (uint32_t thread : state) {
    if (program_.insts[thread >> 2].op == InstOp::kMatch) return true;
  }
  return false;
}

}  // namespace kestrune::regex
