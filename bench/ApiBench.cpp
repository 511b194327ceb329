// The library's Evaluate per candidate, as a solver calls it: one instance,
// random candidate schedules (about 10% cancelled, as peer_eval.py makes
// them), on one core. Prints nanoseconds per candidate for the outcome
// reused from call to call and for a fresh one each time.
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
  varnolt::Outcome out;
  const double reused = perCandidate([&](const varnolt::Schedule &plan) {
    varnolt::Evaluate(instance, plan, varnolt::Variant::B, out);
    return out.idle_time;
  });
  const double fresh = perCandidate(
      [&](const varnolt::Schedule &plan) { return varnolt::Evaluate(instance, plan, varnolt::Variant::B).idle_time; });
  const double risk =
      perCandidate([&](const varnolt::Schedule &plan) { return varnolt::Risk(instance, plan).p_any_overtime; });
  std::printf("%d ORs x %d surgeries: Evaluate %.0f ns/candidate (outcome reused), %.0f ns (fresh outcome); "
              "Risk %.0f ns%s\n",
              ors, surgeries, reused, fresh, risk, sink == 0.123 ? " " : "");
  return 0;
}
