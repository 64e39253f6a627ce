// Minimisation and canonical renumbering: `minimize`.
//
// 1. Partition refinement from {accepting, non-accepting}: a block popped
//    from the work list splits every block that has states both with and
//    without a transition into it on some class; the smaller half (or both
//    halves, when the split block was still waiting) joins the work list.
// 2. The quotient automaton on the final blocks.
// 3. Byte classes whose columns are equal are merged (the coarsest classes),
//    renumbered in order of their smallest byte.
// 4. States are renumbered breadth-first from the start state.
#include "regex/minimize.h"

#include <map>
#include <utility>
#include <vector>

namespace kestrune::regex {
namespace {

struct Partition {
  std::vector<uint32_t> elems;     // states, grouped by block
  std::vector<uint32_t> position;  // index of each state in elems
  std::vector<uint32_t> block_of;
  std::vector<uint32_t> begin;     // per block, into elems
  std::vector<uint32_t> end;
  std::vector<uint32_t> marked;    // per block: marked states at its front

  uint32_t size(uint32_t b) const { return end[b] - begin[b]; }

  void mark(uint32_t s, std::vector<uint32_t>* touched) {
    uint32_t b = block_of[s];
    uint32_t p = position[s];
    if (p < begin[b] + marked[b]) return;  // already marked
    if (marked[b] == 0) touched->push_back(b);
    uint32_t q = begin[b] + marked[b];
    uint32_t other = elems[q];
    elems[q] = s;
    position[s] = q;
    elems[p] = other;
    position[other] = p;
    ++marked[b];
  }
};

}  // namespace

ByteDfaRef minimize(const RawDfa& dfa) {
  const uint32_t k = dfa.class_count;
  // Reachable states only.
  std::vector<uint32_t> reach_id(dfa.state_count(), UINT32_MAX);
  std::vector<uint32_t> reachable{0};
  reach_id[0] = 0;
  for (size_t i = 0; i < reachable.size(); ++i) {
    for (uint32_t c = 0; c < k; ++c) {
      uint32_t t = dfa.transitions[static_cast<size_t>(reachable[i]) * k + c];
      if (reach_id[t] == UINT32_MAX) {
        reach_id[t] = static_cast<uint32_t>(reachable.size());
        reachable.push_back(t);
      }
    }
  }
  const uint32_t n = static_cast<uint32_t>(reachable.size());
  std::vector<uint32_t> trans(static_cast<size_t>(n) * k);
  std::vector<uint8_t> accept(n);
  for (uint32_t s = 0; s < n; ++s) {
    accept[s] = dfa.accept[reachable[s]];
    for (uint32_t c = 0; c < k; ++c) {
      trans[static_cast<size_t>(s) * k + c] =
          reach_id[dfa.transitions[static_cast<size_t>(reachable[s]) * k + c]];
    }
  }

  // Inverse transitions by target: (source, class) pairs of each state in
  // inv[inv_begin[t] .. inv_begin[t + 1]).
  std::vector<uint32_t> inv_begin(static_cast<size_t>(n) + 1, 0);
  for (size_t i = 0; i < trans.size(); ++i) ++inv_begin[trans[i] + 1];
  for (size_t i = 1; i < inv_begin.size(); ++i) inv_begin[i] += inv_begin[i - 1];
  std::vector<std::pair<uint32_t, uint32_t>> inv(trans.size());
  {
    std::vector<uint32_t> fill(inv_begin.begin(), inv_begin.end() - 1);
    for (uint32_t s = 0; s < n; ++s) {
      for (uint32_t c = 0; c < k; ++c) inv[fill[trans[static_cast<size_t>(s) * k + c]]++] = {s, c};
    }
  }

  // Initial partition.
  Partition p;
  p.elems.reserve(n);
  for (int pass = 1; pass >= 0; --pass) {
    uint32_t first = static_cast<uint32_t>(p.elems.size());
    for (uint32_t s = 0; s < n; ++s) {
      if ((accept[s] != 0) == (pass == 1)) p.elems.push_back(s);
    }
    if (p.elems.size() > first) {
      p.begin.push_back(first);
      p.end.push_back(static_cast<uint32_t>(p.elems.size()));
      p.marked.push_back(0);
    }
  }
  p.position.resize(n);
  p.block_of.resize(n);
  for (uint32_t b = 0; b < p.begin.size(); ++b) {
    for (uint32_t i = p.begin[b]; i < p.end[b]; ++i) {
      p.position[p.elems[i]] = i;
      p.block_of[p.elems[i]] = b;
    }
  }
  // The work list starts with the smaller initial block (the automaton is
  // complete, so splitting by one block also splits by its complement).
  std::vector<uint32_t> work;
  std::vector<uint8_t> in_work(p.begin.size(), 0);
  if (p.begin.size() == 2) {
    uint32_t smaller = p.size(0) <= p.size(1) ? 0 : 1;
    work.push_back(smaller);
    in_work[smaller] = 1;
  }

  std::vector<std::vector<uint32_t>> sources(k);  // per class: states entering the splitter
  std::vector<uint32_t> classes_hit;
  std::vector<uint32_t> touched;
  while (!work.empty()) {
    uint32_t a = work.back();
    work.pop_back();
    in_work[a] = 0;
    for (uint32_t i = p.begin[a]; i < p.end[a]; ++i) {
      uint32_t t = p.elems[i];
      for (uint32_t e = inv_begin[t]; e < inv_begin[t + 1]; ++e) {
        auto [src, c] = inv[e];
        if (sources[c].empty()) classes_hit.push_back(c);
        sources[c].push_back(src);
      }
    }
    for (uint32_t c : classes_hit) {
      for (uint32_t src : sources[c]) p.mark(src, &touched);
      sources[c].clear();
      for (uint32_t b : touched) {
        uint32_t m = p.marked[b];
        p.marked[b] = 0;
        if (m == p.size(b)) continue;
        // Split b into its marked front [begin, begin + m) and the rest;
        // the smaller part becomes the new block.
        uint32_t nb = static_cast<uint32_t>(p.begin.size());
        uint32_t mid = p.begin[b] + m;
        if (m <= p.size(b) - m) {
          p.begin.push_back(p.begin[b]);
          p.end.push_back(mid);
          p.begin[b] = mid;
        } else {
          p.begin.push_back(mid);
          p.end.push_back(p.end[b]);
          p.end[b] = mid;
        }
        p.marked.push_back(0);
        for (uint32_t i = p.begin[nb]; i < p.end[nb]; ++i) p.block_of[p.elems[i]] = nb;
        in_work.push_back(0);
        if (in_work[b]) {
          work.push_back(nb);
          in_work[nb] = 1;
        } else {
          uint32_t smaller = p.size(nb) <= p.size(b) ? nb : b;
          work.push_back(smaller);
          in_work[smaller] = 1;
        }
      }
      touched.clear();
    }
    classes_hit.clear();
  }

  // Quotient automaton.
  const uint32_t blocks = static_cast<uint32_t>(p.begin.size());
  std::vector<uint32_t> qtrans(static_cast<size_t>(blocks) * k);
  std::vector<uint8_t> qaccept(blocks);
  for (uint32_t b = 0; b < blocks; ++b) {
    uint32_t rep = p.elems[p.begin[b]];
    qaccept[b] = accept[rep];
    for (uint32_t c = 0; c < k; ++c) qtrans[static_cast<size_t>(b) * k + c] = p.block_of[trans[rep * k + c]];
  }

  // Coarsest byte classes: classes with equal columns merge.
  std::vector<uint32_t> new_class(k, UINT32_MAX);
  std::map<std::vector<uint32_t>, uint32_t> columns;
  std::array<uint16_t, 256> byte_classes{};
  std::vector<uint32_t> class_rep;  // an old class of each new class
  for (int byte = 0; byte < 256; ++byte) {
    uint32_t c = dfa.byte_classes[byte];
    if (new_class[c] == UINT32_MAX) {
      std::vector<uint32_t> column(blocks);
      for (uint32_t b = 0; b < blocks; ++b) column[b] = qtrans[static_cast<size_t>(b) * k + c];
      auto [it, inserted] = columns.emplace(std::move(column), static_cast<uint32_t>(class_rep.size()));
      if (inserted) class_rep.push_back(c);
      new_class[c] = it->second;
    }
    byte_classes[byte] = static_cast<uint16_t>(new_class[c]);
  }
  const uint32_t nk = static_cast<uint32_t>(class_rep.size());

  // Breadth-first numbering from the start block.
  std::vector<uint32_t> order_id(blocks, UINT32_MAX);
  std::vector<uint32_t> order{p.block_of[0]};
  order_id[p.block_of[0]] = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    for (uint32_t c = 0; c < nk; ++c) {
      uint32_t t = qtrans[static_cast<size_t>(order[i]) * k + class_rep[c]];
      if (order_id[t] == UINT32_MAX) {
        order_id[t] = static_cast<uint32_t>(order.size());
        order.push_back(t);
      }
    }
  }
  std::vector<uint32_t> out_trans(static_cast<size_t>(blocks) * nk);
  std::vector<uint8_t> out_accept(blocks);
  for (uint32_t i = 0; i < blocks; ++i) {
    out_accept[i] = qaccept[order[i]];
    for (uint32_t c = 0; c < nk; ++c) {
      out_trans[static_cast<size_t>(i) * nk + c] =
          order_id[qtrans[static_cast<size_t>(order[i]) * k + class_rep[c]]];
    }
  }
  return std::make_shared<const ByteDfa>(byte_classes, nk, std::move(out_trans),
                                         std::move(out_accept));
}

}  // namespace kestrune::regex
