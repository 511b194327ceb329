// The risk engine's hot paths one at a time: the exponentials, the normal
// sampler, one OR's analytic figures and a line's Monte Carlo samples.
#include "risk/RandomStream.h"
#include "risk/Risk.h"
#include "risk/VectorExp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kCapacity = 480;

// Surgeries as the W1 instances draw them.
std::vector<TSurgeryParams> Surgeries(int count, std::mt19937 &rng) {
  std::uniform_real_distribution<double> mu(2.8, 3.2), sigma(0.1, 0.5), shift(0, 5);
  std::vector<TSurgeryParams> out;
  for (int i = 0; i < count; ++i)
    out.push_back({mu(rng), sigma(rng), shift(rng)});
  return out;
}

std::vector<double> Arguments(size_t count) {
  std::vector<double> x(count);
  for (size_t i = 0; i < count; ++i)
    x[i] = 2.8 + 0.8 * double(i) / double(count);
  return x;
}

void BM_StdExp(benchmark::State &state) {
  const std::vector<double> x = Arguments(1024);
  std::vector<double> y(x.size());
  for (auto _ : state) {
    for (size_t i = 0; i < x.size(); ++i)
      y[i] = std::exp(x[i]);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(x.size()));
}
BENCHMARK(BM_StdExp);

void BM_ExpInPlace(benchmark::State &state) {
  const std::vector<double> x = Arguments(1024);
  std::vector<double> y(x.size());
  for (auto _ : state) {
    y = x;
    ExpInPlace(y);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(x.size()));
}
BENCHMARK(BM_ExpInPlace);

void BM_NormalSampler(benchmark::State &state) {
  TXoshiro256StarStar random(1);
  const TNormalSampler normal;
  for (auto _ : state)
    benchmark::DoNotOptimize(normal.Next(random));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalSampler);

// One W1-sized OR; the counter is per surgery.
void BM_AnalyticORRisk(benchmark::State &state) {
  std::mt19937 rng(3);
  const std::vector<TSurgeryParams> surgeries = Surgeries(18, rng);
  for (auto _ : state)
    benchmark::DoNotOptimize(AnalyticORRisk(surgeries, kCapacity));
  state.SetItemsProcessed(state.iterations() * int64_t(surgeries.size()));
}
BENCHMARK(BM_AnalyticORRisk);

// The same from terms worked out before: sums and the per-OR functions alone.
// range(0) surgeries; the counter is per OR.
void BM_AnalyticORRiskFromTerms(benchmark::State &state) {
  std::mt19937 rng(3);
  std::vector<TSurgeryTerms> terms;
  for (const TSurgeryParams &p : Surgeries(int(state.range(0)), rng))
    terms.push_back(SurgeryTerms(p));
  for (auto _ : state)
    benchmark::DoNotOptimize(AnalyticORRisk(terms, kCapacity));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnalyticORRiskFromTerms)->Arg(1)->Arg(18);

// One 20-surgery OR by each method (range(0): 0 fw, 1 accurate), over ORs
// whose P(overtime) runs from the far tail to the body; the median of five
// repetitions, per OR.
void BM_ORRiskByMethod(benchmark::State &state) {
  std::mt19937 rng(5);
  std::vector<std::vector<TSurgeryTerms>> ors;
  for (int k = 0; k < 8; ++k) {
    std::vector<TSurgeryTerms> terms;
    for (TSurgeryParams p : Surgeries(20, rng)) {
      p.P3 += 0.6 * k; // the load's mean from about 460 to 545
      terms.push_back(SurgeryTerms(p));
    }
    ors.push_back(std::move(terms));
  }
  const ERiskMethod method = state.range(0) ? ERiskMethod::Accurate : ERiskMethod::FentonWilkinson;
  for (auto _ : state)
    for (const auto &o : ors)
      benchmark::DoNotOptimize(AnalyticORRisk(o, kCapacity, method));
  state.SetItemsProcessed(state.iterations() * int64_t(ors.size()));
}
BENCHMARK(BM_ORRiskByMethod)
    ->ArgName("accurate")
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// A W1 line (10 ORs of 18 surgeries): analytic with range(0) == 0, else that
// many samples; the counter is per line without samples, per draw with.
void BM_ComputeLineRisk(benchmark::State &state) {
  std::mt19937 rng(5);
  std::vector<std::vector<TSurgeryParams>> ors;
  std::vector<std::span<const TSurgeryParams>> views;
  for (int r = 0; r < 10; ++r)
    ors.push_back(Surgeries(18, rng));
  for (const auto &o : ors)
    views.emplace_back(o);
  const int64_t samples = state.range(0);
  TLineRisk risk;
  uint64_t key = 0;
  for (auto _ : state) {
    ComputeLineRisk(views, kCapacity, TRiskSettings{0.05, samples, 1}, ++key, risk);
    benchmark::DoNotOptimize(risk.PAnyOvertime);
  }
  state.SetItemsProcessed(state.iterations() * (samples == 0 ? 1 : samples * 180));
}
BENCHMARK(BM_ComputeLineRisk)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
