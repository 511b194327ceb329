// The C++ API's answers for cases read from standard input, one JSON line
// each, for the test that holds them against varnolt-check's JSON lines.
//
//   case FILE INSTANCE_NAME VARIANT SAMPLES SEED RISK_LEVEL METHOD
//   read PATH                      or   arrays ORS N (NUMBER P1 P2 P3)xN   (reals in C's hex notation)
//   schedule R (COUNT NUMBER...)xR
//
// Each case prints {"outcome": {...}, "log": [...], "unreadable": [...], "risk": {...}}, or
// {"error": MESSAGE} for varnolt::Error, {"invalid": MESSAGE} for std::invalid_argument.
#include "varnolt/varnolt.h"

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// std::to_chars with no format gives the shortest text that reads back to the same double, so the
// JSON keeps each real exactly; 64 characters hold any such text.
std::string Real(double value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string Str(const std::string &text) {
  std::string out = "\"";
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A JSON array of integers with a comma before every element but the first; an empty vector gives
// [].
std::string Ints(const std::vector<int32_t> &values) {
  std::string out = "[";
  for (size_t k = 0; k < values.size(); ++k)
    out += (k ? "," : "") + std::to_string(values[k]);
  return out + "]";
}

// The same for strings, each quoted by Str().
std::string Strings(const std::vector<std::string> &values) {
  std::string out = "[";
  for (size_t k = 0; k < values.size(); ++k)
    out += (k ? "," : "") + Str(values[k]);
  return out + "]";
}

// A duplicate outcome is written as its kind and, for each surgery planned more than once, the ORs
// it appears in, returning before the figures the other kinds carry.
std::string OutcomeJson(const varnolt::Outcome &o) {
  std::ostringstream s;
  s << "{\"kind\":" << Str(std::string(varnolt::KindName(o.kind)));
  if (o.kind == varnolt::Kind::Duplicate) {
    s << ",\"surgeries\":[";
    for (size_t k = 0; k < o.surgeries.size(); ++k)
      s << (k ? "," : "") << "{\"surgery\":" << o.surgeries[k].surgery << ",\"ors\":" << Ints(o.surgeries[k].ors)
        << "}";
    s << "]}";
    return s.str();
  }
  s << ",\"variant\":\"" << o.variant << "\",\"overtime\":" << Real(o.overtime)
    << ",\"idle_time\":" << Real(o.idle_time) << ",\"scheduled\":" << o.scheduled << ",\"cancelled\":" << o.cancelled
    << ",\"planned_time\":" << Real(o.planned_time) << ",\"cancelled_time\":" << Real(o.cancelled_time) << ",\"ors\":[";
  for (size_t r = 0; r < o.ors.size(); ++r) {
    const varnolt::OROutcome &OR = o.ors[r];
    s << (r ? "," : "") << "{\"or\":" << OR.or_ << ",\"surgeries\":" << Ints(OR.surgeries)
      << ",\"planned_time\":" << Real(OR.planned_time) << ",\"overtime\":" << Real(OR.overtime)
      << ",\"idle_time\":" << Real(OR.idle_time) << "}";
  }
  s << "],\"cancelled_surgeries\":" << Ints(o.cancelled_surgeries)
    << ",\"unknown_surgeries\":" << Ints(o.unknown_surgeries);
  // reason is written only for invalid outcomes, and over_capacity only when that reason is
  // "overtime".
  if (o.kind == varnolt::Kind::Invalid) {
    s << ",\"reason\":" << Str(o.reason);
    if (o.reason == "overtime")
      s << ",\"over_capacity\":" << Ints(o.over_capacity);
  }
  s << "}";
  return s.str();
}

std::string RiskJson(const varnolt::LineRisk &risk) {
  std::ostringstream s;
  s << "{\"p_any_overtime\":" << Real(risk.p_any_overtime) << ",\"expected_overtime\":" << Real(risk.expected_overtime)
    << ",\"at_risk\":" << (risk.at_risk ? "true" : "false")
    << ",\"method\":" << (risk.method == varnolt::RiskMethod::Accurate ? "\"accurate\"" : "\"fw\"");
  // The sampled block appears only when has_mc is set, so output without samples has no "mc" key.
  if (risk.has_mc)
    s << ",\"mc\":{\"p_any_overtime\":" << Real(risk.mc_p_any_overtime)
      << ",\"p_any_overtime_se\":" << Real(risk.mc_p_any_overtime_se) << "}";
  s << ",\"ors\":[";
  for (size_t r = 0; r < risk.ors.size(); ++r) {
    const varnolt::ORRisk &x = risk.ors[r];
    s << (r ? "," : "") << "{\"mean\":" << Real(x.mean) << ",\"sd\":" << Real(x.sd)
      << ",\"p_overtime\":" << Real(x.p_overtime) << ",\"expected_overtime\":" << Real(x.expected_overtime)
      << ",\"expected_idle_time\":" << Real(x.expected_idle_time) << ",\"p10\":" << Real(x.p10)
      << ",\"p90\":" << Real(x.p90) << ",\"at_risk\":" << (x.at_risk ? "true" : "false");
    // Each OR's error and sampled blocks are optional in the same way, by has_error and has_mc.
    if (x.has_error)
      s << ",\"error\":{\"p_overtime\":" << Real(x.error.p_overtime)
        << ",\"expected_overtime\":" << Real(x.error.expected_overtime)
        << ",\"expected_idle_time\":" << Real(x.error.expected_idle_time) << ",\"p10\":" << Real(x.error.p10)
        << ",\"p90\":" << Real(x.error.p90) << "}";
    if (x.has_mc)
      s << ",\"mc\":{\"p_overtime\":" << Real(x.mc.p_overtime) << ",\"p_overtime_se\":" << Real(x.mc.p_overtime_se)
        << ",\"expected_overtime\":" << Real(x.mc.expected_overtime)
        << ",\"expected_overtime_se\":" << Real(x.mc.expected_overtime_se) << "}";
    s << "}";
  }
  s << "]}";
  return s.str();
}

// std::strtod reads C's hex float notation, which carries each real exactly, as well as decimal;
// text it cannot read gives 0 with no error reported.
double Hex(const std::string &text) { return std::strtod(text.c_str(), nullptr); }

} // namespace

int main() {
  std::string word;
  // Reading ends at the end of input; any first word other than "case" stops the program with exit
  // status 2.
  while (std::cin >> word) {
    if (word != "case") {
      std::cerr << "expected a case, not " << word << "\n";
      return 2;
    }
    std::string file, name, variant, instanceForm;
    int64_t samples = 0;
    uint64_t seed = 1;
    std::string level;
    std::string method;
    // The fields follow the header's case line; the word after METHOD, "read" or anything else,
    // chooses whether a path or arrays follow.
    std::cin >> file >> name >> variant >> samples >> seed >> level >> method >> instanceForm;
    std::vector<varnolt::Surgery> surgeries;
    std::string path;
    int32_t ors = 0;
    if (instanceForm == "read") {
      std::cin >> path;
    } else {
      size_t n = 0;
      std::cin >> ors >> n;
      surgeries.resize(n);
      for (varnolt::Surgery &s : surgeries) {
        std::string p1, p2, p3;
        std::cin >> s.number >> p1 >> p2 >> p3;
        // The aggregate assignment keeps the number just read and sets the three parameters from
        // their hex text.
        s = {s.number, Hex(p1), Hex(p2), Hex(p3)};
      }
    }
    // Consumes the "schedule" word without checking it.
    std::cin >> word;
    size_t R = 0;
    std::cin >> R;
    // R lists, each read as a count and then that many surgery numbers.
    varnolt::Schedule schedule(R);
    for (std::vector<int32_t> &list : schedule) {
      size_t count = 0;
      std::cin >> count;
      list.resize(count);
      for (int32_t &number : list)
        std::cin >> number;
    }
    try {
      // The instance is built inside try, so a file that cannot be read or a refused parameter is
      // printed as a JSON line like any evaluation failure.
      const varnolt::Instance instance =
          instanceForm == "read" ? varnolt::Instance::Read(path) : varnolt::Instance(ors, surgeries, name);
      const varnolt::Outcome o =
          varnolt::Evaluate(instance, schedule, variant == "A" ? varnolt::Variant::A : varnolt::Variant::B,
                            varnolt::EvaluateOptions{file});
      std::string unreadable = "[";
      for (size_t k = 0; k < o.unreadable.size(); ++k)
        unreadable += (k ? "," : "") + std::string("{\"instance_line\":") +
                      std::to_string(o.unreadable[k].instance_line) + ",\"text\":" + Str(o.unreadable[k].text) +
                      ",\"log\":" + Str(o.unreadable[k].log) + "}";
      unreadable += "]";
      std::cout << "{\"outcome\":" << OutcomeJson(o) << ",\"log\":" << Strings(o.Log())
                << ",\"unreadable\":" << unreadable;
      // Risk() refuses a duplicate line with std::invalid_argument, so no "risk" key is written
      // for one.
      if (o.kind != varnolt::Kind::Duplicate) {
        // The field after the file name is fixed at 1; ApiTest changes that same field to get
        // other sampled figures. Any method other than "accurate" is Fenton-Wilkinson.
        const varnolt::LineRisk risk =
            varnolt::Risk(instance, schedule,
                          varnolt::RiskOptions{samples, seed, Hex(level), file, 1,
                                               method == "accurate" ? varnolt::RiskMethod::Accurate
                                                                    : varnolt::RiskMethod::FentonWilkinson});
        std::cout << ",\"risk\":" << RiskJson(risk);
      }
      std::cout << "}\n";
    } catch (const varnolt::Error &e) {
      // Library failures print as {"error": ...} and argument refusals as {"invalid": ...}; any
      // other exception leaves main and ends the program.
      std::cout << "{\"error\":" << Str(e.what()) << "}\n";
    } catch (const std::invalid_argument &e) {
      std::cout << "{\"invalid\":" << Str(e.what()) << "}\n";
    }
  }
  return 0;
}
