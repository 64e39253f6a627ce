// Ast to Program compilation: `compile_program`.
//
// Thompson construction without recursion: the Ast arena lists every subtree
// before its root, so one pass in index order compiles each node from the
// fragments of its children. A fragment is a start instruction plus the list
// of its dangling exits ("holes"). The instructions of one subtree are
// contiguous, which lets a counted repetition copy its child's instructions
// instead of compiling the child again. Code-point sets become the minimal
// acyclic automaton of their UTF-8 encodings (a trie of byte ranges whose
// equal suffixes are shared).
#include "regex/program.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "regex/utf8.h"

namespace kestrune::regex {
namespace {

struct Fragment {
  uint32_t start = 0;
  std::vector<uint32_t> holes;  // instruction * 2 + (0: out, 1: out1)
};

class Compiler {
 public:
  Compiler(const Ast& ast, Program* program) : ast_(ast), program_(program) {}

  bool run(std::string* error);

 private:
  std::vector<Inst>& insts() { return program_->insts; }
  uint32_t emit(Inst inst) {
    insts().push_back(inst);
    return static_cast<uint32_t>(insts().size() - 1);
  }
  bool room_for(uint64_t count, uint64_t edges = 0) const {
    return program_->insts.size() + count <= kMaxProgramInsts &&
           program_->edges.size() + edges <= kMaxProgramEdges;
  }
  void patch(const std::vector<uint32_t>& holes, uint32_t target) {
    for (uint32_t h : holes) {
      Inst& inst = insts()[h >> 1];
      ((h & 1) ? inst.out1 : inst.out) = target;
    }
  }
  Fragment single(Inst inst) {
    uint32_t id = emit(inst);
    return Fragment{id, {id * 2}};
  }
  Fragment clone(uint32_t begin, uint32_t end, const Fragment& original);
  bool compile_set(const CodeSet& set, Fragment* out);
  bool compile_repeat(const AstNode& node, uint32_t child_begin, uint32_t child_end,
                      Fragment child, Fragment* out);

  const Ast& ast_;
  Program* program_;
};

Fragment Compiler::clone(uint32_t begin, uint32_t end, const Fragment& original) {
  uint32_t offset = static_cast<uint32_t>(insts().size()) - begin;
  for (uint32_t i = begin; i < end; ++i) {
    Inst inst = insts()[i];
    if (inst.out != kNoTarget) inst.out += offset;
    if (inst.op == InstOp::kSwitch) {
      uint32_t first = static_cast<uint32_t>(program_->edges.size());
      for (uint32_t e = 0; e < inst.edge_count; ++e) {
        SwitchEdge edge = program_->edges[inst.out1 + e];
        edge.target += offset;
        program_->edges.push_back(edge);
      }
      inst.out1 = first;
    } else if (inst.out1 != kNoTarget) {
      inst.out1 += offset;
    }
    insts().push_back(inst);
  }
  Fragment copy{original.start + offset, {}};
  copy.holes.reserve(original.holes.size());
  for (uint32_t h : original.holes) copy.holes.push_back(h + 2 * offset);
  return copy;
}

bool Compiler::compile_set(const CodeSet& set, Fragment* out) {
  std::vector<Utf8Sequence> seqs;
  for (const CodeSet::Range& r : set.ranges()) utf8_sequences(r.lo, r.hi, &seqs);
  if (seqs.empty()) {
    Inst fail;
    fail.op = InstOp::kFail;
    *out = Fragment{emit(fail), {}};
    return true;
  }
  // A trie over the byte ranges; sequences arrive in ascending order, so a
  // shared prefix is always the last edge of its node.
  struct Edge {
    uint8_t lo, hi;
    int32_t child;  // -1: the end of a sequence
  };
  std::vector<std::vector<Edge>> nodes(1);
  for (const Utf8Sequence& seq : seqs) {
    size_t node = 0;
    for (int i = 0; i < seq.length; ++i) {
      bool last = i + 1 == seq.length;
      std::vector<Edge>& edges = nodes[node];
      if (!last && !edges.empty() && edges.back().child >= 0 && edges.back().lo == seq.lo[i] &&
          edges.back().hi == seq.hi[i]) {
        node = static_cast<size_t>(edges.back().child);
        continue;
      }
      if (last) {
        edges.push_back({seq.lo[i], seq.hi[i], -1});
      } else {
        int32_t child = static_cast<int32_t>(nodes.size());
        nodes[node].push_back({seq.lo[i], seq.hi[i], child});
        nodes.emplace_back();
        node = static_cast<size_t>(child);
      }
    }
  }
  size_t edge_count = 0;
  for (const auto& edges : nodes) edge_count += edges.size();
  if (!room_for(nodes.size() + 1, edge_count)) return false;

  Inst exit_inst;
  exit_inst.op = InstOp::kNop;
  uint32_t exit = emit(exit_inst);
  // Children are created after their parents: emit in reverse order. A node
  // with one edge is a kRange, one with several a kSwitch; identical nodes
  // (common UTF-8 suffixes) are emitted once.
  std::map<std::vector<std::tuple<uint8_t, uint8_t, uint32_t>>, uint32_t> node_memo;
  std::vector<uint32_t> node_start(nodes.size(), 0);
  for (size_t n = nodes.size(); n-- > 0;) {
    std::vector<std::tuple<uint8_t, uint8_t, uint32_t>> edges;
    for (const Edge& e : nodes[n]) {
      uint32_t target = e.child < 0 ? exit : node_start[static_cast<size_t>(e.child)];
      // Adjacent ranges into equal nodes merge, so each node's edge list
      // is canonical and equal suffix languages share one node: the trie
      // becomes the minimal automaton of the set.
      if (!edges.empty() && std::get<2>(edges.back()) == target &&
          std::get<1>(edges.back()) + 1 == e.lo) {
        std::get<1>(edges.back()) = e.hi;
        continue;
      }
      edges.emplace_back(e.lo, e.hi, target);
    }
    auto memo = node_memo.find(edges);
    if (memo != node_memo.end()) {
      node_start[n] = memo->second;
      continue;
    }
    Inst inst;
    if (edges.size() == 1) {
      inst.op = InstOp::kRange;
      inst.lo = std::get<0>(edges[0]);
      inst.hi = std::get<1>(edges[0]);
      inst.out = std::get<2>(edges[0]);
    } else {
      inst.op = InstOp::kSwitch;
      inst.edge_count = static_cast<uint16_t>(edges.size());
      inst.out1 = static_cast<uint32_t>(program_->edges.size());
      for (const auto& [lo, hi, target] : edges) program_->edges.push_back({lo, hi, target});
    }
    node_start[n] = emit(inst);
    node_memo.emplace(std::move(edges), node_start[n]);
  }
  *out = Fragment{node_start[0], {exit * 2}};
  return true;
}

bool Compiler::compile_repeat(const AstNode& node, uint32_t child_begin, uint32_t child_end,
                              Fragment child, Fragment* out) {
  uint64_t min = node.min;
  bool unbounded = node.max == kUnbounded;
  uint64_t max = unbounded ? std::max<uint64_t>(min, 1) : node.max;
  if (max == 0) {
    Inst nop;
    nop.op = InstOp::kNop;
    *out = single(nop);
    return true;
  }
  uint64_t size = child_end - child_begin;
  uint64_t edges = 0;
  for (uint32_t i = child_begin; i < child_end; ++i) {
    if (insts()[i].op == InstOp::kSwitch) edges += insts()[i].edge_count;
  }
  if (!room_for((max - 1) * size + max + 1, (max - 1) * edges)) return false;
  std::vector<Fragment> copies;
  copies.reserve(max);
  copies.push_back(std::move(child));
  for (uint64_t i = 1; i < max; ++i) copies.push_back(clone(child_begin, child_end, copies[0]));

  Inst split;
  split.op = InstOp::kSplit;
  if (unbounded) {
    // The mandatory copies, then a loop back over the last one (x* when
    // min is 0: the loop may be skipped).
    for (uint64_t i = 0; i + 1 < max; ++i) patch(copies[i].holes, copies[i + 1].start);
    Fragment& last = copies.back();
    split.out = last.start;
    uint32_t loop = emit(split);
    patch(last.holes, loop);
    *out = Fragment{min == 0 ? loop : copies[0].start, {loop * 2 + 1}};
    return true;
  }
  // x{min,max}: min mandatory copies, then nested optional ones.
  std::vector<uint32_t> exits;
  std::vector<uint32_t> pending;  // holes leading to the next copy
  uint32_t start = kNoTarget;
  for (uint64_t i = 0; i < max; ++i) {
    uint32_t entry = copies[i].start;
    if (i >= min) {
      split.out = copies[i].start;
      entry = emit(split);
      exits.push_back(entry * 2 + 1);
    }
    if (i == 0) {
      start = entry;
    } else {
      patch(pending, entry);
    }
    pending = std::move(copies[i].holes);
  }
  exits.insert(exits.end(), pending.begin(), pending.end());
  *out = Fragment{start, std::move(exits)};
  return true;
}

bool Compiler::run(std::string* error) {
  const size_t n = ast_.nodes.size();
  std::vector<Fragment> frags(n);
  std::vector<uint32_t> first_inst(n);  // instruction count when node i began
  auto too_large = [&] {
    *error = "pattern is too large: its compiled program would exceed " +
             std::to_string(kMaxProgramBytes) + " bytes";
    return false;
  };
  for (size_t i = 0; i < n; ++i) {
    const AstNode& node = ast_.nodes[i];
    first_inst[i] = static_cast<uint32_t>(insts().size());
    if (!room_for(2)) return too_large();
    switch (node.kind) {
      case AstKind::kEmpty: {
        Inst nop;
        nop.op = InstOp::kNop;
        frags[i] = single(nop);
        break;
      }
      case AstKind::kSet:
        if (!compile_set(ast_.sets[node.first], &frags[i])) return too_large();
        break;
      case AstKind::kAssert: {
        Inst a;
        a.op = InstOp::kAssert;
        a.assertion = node.assertion;
        if (node.assertion == AssertKind::kLineStart ||
            node.assertion == AssertKind::kEndOrFinalNewline ||
            node.assertion == AssertKind::kLineEnd) {
          program_->uses_newline = true;
        }
        frags[i] = single(a);
        break;
      }
      case AstKind::kConcat: {
        Fragment result;
        for (uint32_t k = 0; k < node.count; ++k) {
          Fragment& f = frags[ast_.children[node.first + k]];
          if (k == 0) {
            result.start = f.start;
          } else {
            patch(result.holes, f.start);
          }
          result.holes = std::move(f.holes);
        }
        frags[i] = std::move(result);
        break;
      }
      case AstKind::kAlt: {
        Fragment result;
        uint32_t next = frags[ast_.children[node.first + node.count - 1]].start;
        for (uint32_t k = node.count - 1; k-- > 0;) {
          Inst split;
          split.op = InstOp::kSplit;
          split.out = frags[ast_.children[node.first + k]].start;
          split.out1 = next;
          next = emit(split);
        }
        result.start = next;
        for (uint32_t k = 0; k < node.count; ++k) {
          Fragment& f = frags[ast_.children[node.first + k]];
          result.holes.insert(result.holes.end(), f.holes.begin(), f.holes.end());
          f.holes.clear();
        }
        frags[i] = std::move(result);
        break;
      }
      case AstKind::kRepeat: {
        uint32_t child = node.first;
        // The quantifier follows its operand directly, so the operand's
        // instructions end where this node's begin.
        uint32_t begin = first_inst[ast_.nodes[child].subtree_begin];
        uint32_t end = first_inst[i];
        if (!compile_repeat(node, begin, end, std::move(frags[child]), &frags[i])) {
          return too_large();
        }
        break;
      }
    }
  }
  Inst match;
  match.op = InstOp::kMatch;
  uint32_t m = emit(match);
  patch(frags[ast_.root].holes, m);
  program_->start = frags[ast_.root].start;
  return true;
}

}  // namespace

bool compile_program(const Ast& ast, Program* out, std::string* error) {
  *out = Program{};
  Compiler compiler(ast, out);
  return compiler.run(error);
}

}  // namespace kestrune::regex
