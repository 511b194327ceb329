// The library's Evaluate per candidate, as a solver calls it: one instance,
// random candidate schedules (about 10% cancelled, as peer_eval.py makes
// them), on one core. Prints nanoseconds per candidate:
// - a local search's step: one surgery moved to the end of a random OR (or
//   cancelled, one time in ten), then the schedule evaluated into the
//   outcome of the step before; the time counts the move, and the moves
//   alone are timed beside it;
// - each of CANDIDATES distinct schedules evaluated once a round, into one
//   reused outcome and into a fresh one (they are read from memory beyond
//   the caches: about 1 KB each);
// - Risk of each.
//   varnolt_apibench ORS SURGERIES [CANDIDATES]
#include "varnolt/varnolt.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char **argv) {
  const int ors = argc > 1 ? std::atoi(argv[1]) : 10;
  const int surgeries = argc > 2 ? std::atoi(argv[2]) : 60;
  const int count = argc > 3 ? std::atoi(argv[3]) : 20000;
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<varnolt::Surgery> lines;
  for (int k = 1; k <= surgeries; ++k)
    lines.push_back({k, 3.5 + 1.7 * unit(random), 0.1 + 0.5 * unit(random), 10 + 30 * unit(random)});
  const varnolt::Instance instance(ors, lines);
  const varnolt::Schedule empty(static_cast<size_t>(ors));
  std::vector<varnolt::Schedule> candidates(static_cast<size_t>(count), empty);
  for (varnolt::Schedule &plan : candidates)
    for (int k = 1; k <= surgeries; ++k)
      if (unit(random) >= 0.1)
        plan[random() % size_t(ors)].push_back(k);

  double sink = 0;
  const auto perCandidate = [&](auto &&evaluate) {
    double best = 1e300;
    for (int rep = 0; rep < 7; ++rep) {
      const auto start = std::chrono::steady_clock::now();
      for (const varnolt::Schedule &plan : candidates)
        sink += evaluate(plan);
      const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
      best = std::min(best, took.count() / count);
    }
    return best;
  };
  // The walk's moves, drawn beforehand: surgery number, then its new OR (-1: cancelled).
  std::vector<std::pair<int32_t, int32_t>> moves(static_cast<size_t>(count));
  for (auto &[number, to] : moves) {
    number = int32_t(random() % size_t(surgeries)) + 1;
    to = unit(random) < 0.1 ? -1 : int32_t(random() % size_t(ors));
  }
  varnolt::Outcome out;
  // The walk from the first candidate, each step evaluated or not: the
  // moves alone are timed too, so that their share can be told apart.
  const auto walkTime = [&](bool evaluate) {
    double best = 1e300;
    for (int rep = 0; rep < 7; ++rep) {
      varnolt::Schedule walk = candidates.front();
      const auto start = std::chrono::steady_clock::now();
      for (const auto &[number, to] : moves) {
        for (std::vector<int32_t> &list : walk)
          if (const auto at = std::find(list.begin(), list.end(), number); at != list.end()) {
            list.erase(at);
            break;
          }
        if (to >= 0)
          walk[size_t(to)].push_back(number);
        if (evaluate) {
          varnolt::Evaluate(instance, walk, varnolt::Variant::B, out);
          sink += out.idle_time;
        } else {
          sink += double(walk.front().size());
        }
      }
      const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
      best = std::min(best, took.count() / count);
    }
    return best;
  };
  const double search = walkTime(true), movesAlone = walkTime(false);
  const double reused = perCandidate([&](const varnolt::Schedule &plan) {
    varnolt::Evaluate(instance, plan, varnolt::Variant::B, out);
    return out.idle_time;
  });
  const double fresh = perCandidate(
      [&](const varnolt::Schedule &plan) { return varnolt::Evaluate(instance, plan, varnolt::Variant::B).idle_time; });
  const double risk =
      perCandidate([&](const varnolt::Schedule &plan) { return varnolt::Risk(instance, plan).p_any_overtime; });
  std::printf("%d ORs x %d surgeries: Evaluate %.0f ns/candidate in a local search (its moves alone %.0f ns), "
              "%.0f ns over distinct candidates (outcome reused), %.0f ns (fresh outcome); Risk %.0f ns%s\n",
              ors, surgeries, search, movesAlone, reused, fresh, risk, sink == 0.123 ? " " : "");
  return 0;
}
