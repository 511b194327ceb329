// A local search over schedules with the Varnolt library: start with every
// surgery in some OR, move one surgery at a time to another OR and keep the
// move when the checker's figures improve, then look at the risk of the best.
//
//   g++ -std=c++20 local_search.cpp $(pkg-config --cflags --libs varnolt) -o local_search
//   ./local_search crowded.txt
//
// It prints the best schedule as a solution line, the row varnolt-check
// writes for it and its overtime risk.
#include <varnolt/varnolt.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

// Less overtime first, then less idle time.
double Cost(const varnolt::Outcome &o) { return 1000 * o.overtime + o.idle_time; }

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: local_search INSTANCE.txt\n");
    return 2;
  }
  try {
    const varnolt::Instance instance = varnolt::Instance::Read(argv[1]);
    const auto surgeries = instance.Surgeries();
    const size_t ors = size_t(instance.Ors() > 0 ? instance.Ors() : 1);
    varnolt::Schedule best(ors);
    for (size_t k = 0; k < surgeries.size(); ++k)
      best[k % ors].push_back(surgeries[k].number);

    varnolt::Outcome out;
    varnolt::Evaluate(instance, best, varnolt::Variant::B, out);
    double bestCost = Cost(out);
    std::mt19937 random(1);
    for (int step = 0; step < 20000 && ors > 1; ++step) {
      varnolt::Schedule candidate = best;
      auto &from = candidate[random() % ors];
      if (from.empty())
        continue;
      const size_t at = random() % from.size();
      const int32_t moved = from[at];
      from.erase(from.begin() + long(at));
      candidate[random() % ors].push_back(moved);
      varnolt::Evaluate(instance, candidate, varnolt::Variant::B, out); // reuses out's storage
      if (out.kind == varnolt::Kind::Result && Cost(out) < bestCost) {
        best = std::move(candidate);
        bestCost = Cost(out);
      }
    }

    const varnolt::Outcome final = varnolt::Evaluate(instance, best, varnolt::Variant::B, {"best.sol"});
    std::string line = instance.Name();
    for (const auto &planned : best) {
      line += '\t';
      for (size_t k = 0; k < planned.size(); ++k)
        line += (k ? " " : "") + std::to_string(planned[k]);
    }
    std::printf("solution line: %s\n", line.c_str());
    for (const std::string &row : final.Log())
      std::printf("row: %s\n", row.c_str());
    const varnolt::LineRisk risk = varnolt::Risk(instance, best, {10000, 1, 0.05, "best.sol", 1});
    std::printf("P(any overtime) %.4f (sampled %.4f +- %.4f), expected overtime %.3f\n", risk.p_any_overtime,
                risk.mc_p_any_overtime, risk.mc_p_any_overtime_se, risk.expected_overtime);
    for (const varnolt::ORRisk &r : risk.ors)
      std::printf("  OR: mean %.1f, P10-P90 %.1f-%.1f, P(overtime) %.4f%s\n", r.mean, r.p10, r.p90, r.p_overtime,
                  r.at_risk ? " at risk" : "");
  } catch (const varnolt::Error &e) {
    std::fprintf(stderr, "local_search: %s\n", e.what());
    return 1;
  }
  return 0;
}
