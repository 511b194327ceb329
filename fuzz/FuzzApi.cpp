// The library API from arbitrary bytes: an Instance built from arrays (OR
// count, numbers, raw doubles, NaN and infinities among them) and schedules
// evaluated on it. Nothing may crash; a refused instance is
// std::invalid_argument, a failure varnolt::Error. What is judged must hold
// together: every readable surgery line counted once as scheduled or
// cancelled, one OR object per OR, the log lines there, every risk figure
// finite, an outcome evaluated into reused storage the same as a fresh one,
// and a line judged by its instance's lines the same as a run of it.
#include "api/ApiInternal.h"
#include "varnolt/varnolt.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class TBytes {
public:
  TBytes(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  template <class T> T Raw() {
    T value{};
    uint8_t bytes[sizeof(T)] = {};
    for (uint8_t &b : bytes)
      b = Byte();
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  // Mostly small numbers, now and then any 32-bit one.
  int32_t Number() {
    const uint8_t b = Byte();
    return b < 240 ? int32_t(b % 40) - 2 : Raw<int32_t>();
  }
  // Mostly ordinary parameters, now and then any double.
  double Real() {
    const uint8_t b = Byte();
    return b < 200 ? (b - 100) / 16.0 : Raw<double>();
  }
  bool Empty() const { return p_ >= end_; }

private:
  const uint8_t *p_, *end_;
};

// The finding names the property that broke.
#define Require(condition)                                                                                             \
  do {                                                                                                                 \
    if (!(condition)) {                                                                                                \
      std::fprintf(stderr, "FuzzApi.cpp:%d: %s does not hold\n", __LINE__, #condition);                                \
      std::abort();                                                                                                    \
    }                                                                                                                  \
  } while (false)

bool Same(const varnolt::Outcome &a, const varnolt::Outcome &b) {
  if (a.kind != b.kind || a.ors.size() != b.ors.size() || a.Log() != b.Log() ||
      a.cancelled_surgeries != b.cancelled_surgeries || a.unknown_surgeries != b.unknown_surgeries ||
      a.over_capacity != b.over_capacity || a.surgeries.size() != b.surgeries.size() || a.scheduled != b.scheduled ||
      a.cancelled != b.cancelled || a.reason != b.reason)
    return false;
  for (size_t r = 0; r < a.ors.size(); ++r)
    if (a.ors[r].surgeries != b.ors[r].surgeries ||
        std::memcmp(&a.ors[r].planned_time, &b.ors[r].planned_time, sizeof(double)) != 0)
      return false;
  return std::memcmp(&a.overtime, &b.overtime, sizeof(double)) == 0 &&
         std::memcmp(&a.idle_time, &b.idle_time, sizeof(double)) == 0 &&
         std::memcmp(&a.planned_time, &b.planned_time, sizeof(double)) == 0 &&
         std::memcmp(&a.cancelled_time, &b.cancelled_time, sizeof(double)) == 0;
}

// The line as a run of it judges it: its outcome, or its failure's message.
std::string AsRun(const varnolt::Instance &instance, const varnolt::Schedule &schedule, varnolt::Variant variant,
                  varnolt::Outcome &out) {
  try {
    varnolt::EvaluateLists(instance, varnolt::TScheduleLists(schedule), variant, out, {"fuzz.sol"}, nullptr, false,
                           true, false);
    return "";
  } catch (const varnolt::Error &failure) {
    return failure.what();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TBytes in(data, size);
  const uint8_t head = in.Byte();
  const int32_t ors = head < 230 ? int32_t(head % 12) - 1 : in.Raw<int32_t>();
  std::vector<varnolt::Surgery> surgeries(in.Byte() % 48);
  for (varnolt::Surgery &s : surgeries)
    s = {in.Number(), in.Real(), in.Real(), in.Real()};
  bool refused = false;
  for (const varnolt::Surgery &s : surgeries)
    refused |= !std::isfinite(s.p1) || !std::isfinite(s.p2) || !std::isfinite(s.p3);
  try {
    const varnolt::Instance instance(ors, surgeries);
    Require(!refused);
    Require(instance.Surgeries().size() <= surgeries.size());
    varnolt::Outcome reused;
    while (!in.Empty()) {
      varnolt::Schedule schedule(in.Byte() % 14);
      for (std::vector<int32_t> &list : schedule) {
        list.resize(in.Byte() % 10);
        for (int32_t &number : list)
          number = in.Number();
      }
      const varnolt::Variant variant = in.Byte() & 1 ? varnolt::Variant::A : varnolt::Variant::B;
      varnolt::Outcome run;
      const std::string runFailure = AsRun(instance, schedule, variant, run);
      try {
        const varnolt::Outcome o = varnolt::Evaluate(instance, schedule, variant, {"fuzz.sol"});
        Require(runFailure.empty() && Same(o, run));
        Require(o.ors.size() == size_t(instance.Ors()));
        Require(!o.Log().empty());
        varnolt::Evaluate(instance, schedule, variant, reused, {"fuzz.sol"});
        Require(Same(o, reused));
        if (o.kind == varnolt::Kind::Duplicate) {
          Require(!o.surgeries.empty());
          continue;
        }
        Require(size_t(o.scheduled) + size_t(o.cancelled) == instance.Surgeries().size());
        const varnolt::LineRisk risk = varnolt::Risk(instance, schedule, {in.Byte() % 8, 1, 0.05, "fuzz.sol", 1});
        Require(risk.ors.size() == o.ors.size());
        Require(std::isfinite(risk.p_any_overtime) && std::isfinite(risk.expected_overtime));
        for (const varnolt::ORRisk &r : risk.ors)
          Require(std::isfinite(r.mean) && std::isfinite(r.sd) && std::isfinite(r.p_overtime) &&
                  std::isfinite(r.expected_overtime) && std::isfinite(r.expected_idle_time) && std::isfinite(r.p10) &&
                  std::isfinite(r.p90) && std::isfinite(r.mc.expected_overtime));
      } catch (const varnolt::Error &failure) {
        // The line's run-ending failure: fewer lists than ORs, a negative OR count, an overflow.
        Require(runFailure == failure.what());
      }
    }
  } catch (const std::invalid_argument &) {
    Require(refused);
  }
  return 0;
}
