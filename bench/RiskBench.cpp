// The risk figures of solution files, for the benchmarks: reads the instances
// and solution lines as peer_risk.py does, then times the risk engine alone
// over all lines (what each OR plans handed on, then ComputeLineRisk).
//
//   varnolt_riskbench --instances DIR [--samples N] [--seed S] [--repeat R] [--params] SOLUTION_FILE...
//
// The surgeries' terms are worked out once per instance line and each OR is
// handed as the indices of its surgeries' terms and their sums, added up as
// they are handed on, as the check does; with --params each OR is
// handed as its surgeries' parameters instead, and the terms are worked out
// per line.
//
// Standard output: one row per solution line as peer_risk.py prints it (file,
// line, instance, P(overtime) of OR 1 to OR R, P(any OR over)): the sampled
// figures with --samples, the analytic ones without. Standard error: one line
//   risk: SECONDS s (ComputeLineRisk SECONDS s) LINES lines ORS ORs SURGERIES surgeries DRAWS draws
// SECONDS being the processor time of the fastest of R timed passes (R = 1 by default), handing on
// included, and in parentheses less the fastest pass that only hands them on: ComputeLineRisk's part.
#include "risk/Risk.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kCapacity = 480;

// Processor time of this process: what the workloads compare, on a machine others share.
double ProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Surgery numbers below this are looked up in a table, as the check's own index does.
constexpr long kTableNumbers = 1 << 20;

// The terms of each surgery line are worked out once, when the instance is
// read, and kept in one array, grouped by surgery number.
struct TInstance {
  struct TGroup {
    uint32_t First = 0, Count = 0;
  };
  int NumORs = 0;
  std::vector<TSurgeryTerms> Terms;
  std::vector<TSurgerySums> Sums;   // Terms[i]'s sums alone, as the check keeps them
  std::vector<TGroup> Table;        // number -> its lines in Terms
  std::map<long, TGroup> Elsewhere; // numbers outside the table
  TGroup Find(long number) const {
    if (number >= 0 && number < long(Table.size()))
      return Table[size_t(number)];
    const auto found = Elsewhere.find(number);
    return found == Elsewhere.end() ? TGroup{} : found->second;
  }
};

// A solution line as the check knows it once the schedule is built: the
// instance lines each OR plans, OR after OR.
struct TSolutionLine {
  QString File;
  int64_t Line = 0;
  std::string Instance;
  const TInstance *Data = nullptr;
  std::vector<uint32_t> Planned; // indices into Data->Terms
  std::vector<size_t> Ends;      // OR r's are Planned[Ends[r-1] .. Ends[r])
};

std::vector<std::string> Split(const std::string &text, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(text);
  while (std::getline(in, field, separator))
    fields.push_back(field);
  if (!text.empty() && text.back() == separator)
    fields.emplace_back();
  return fields;
}

std::vector<std::string> Lines(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool ReadReal(std::string text, double &value) {
  std::replace(text.begin(), text.end(), ',', '.');
  char *end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0';
}

bool ReadInteger(const std::string &text, long &value) {
  char *end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0';
}

TInstance ReadInstanceFile(const std::string &path) {
  TInstance instance;
  const std::vector<std::string> lines = Lines(path);
  long numORs = 0;
  if (lines.size() >= 4 && ReadInteger(Split(lines[3], '\t').front(), numORs))
    instance.NumORs = int(numORs);
  std::vector<std::pair<long, TSurgeryParams>> surgeries;
  for (size_t i = 10; i < lines.size(); ++i) {
    const std::vector<std::string> f = Split(lines[i], '\t');
    long number = 0;
    TSurgeryParams p{};
    if (f.size() >= 4 && ReadInteger(f[0], number) && ReadReal(f[1], p.P1) && ReadReal(f[2], p.P2) &&
        ReadReal(f[3], p.P3))
      surgeries.emplace_back(number, p);
  }
  std::stable_sort(surgeries.begin(), surgeries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  for (const auto &[number, p] : surgeries) {
    TInstance::TGroup *group = nullptr;
    if (number >= 0 && number < kTableNumbers) {
      if (size_t(number) >= instance.Table.size())
        instance.Table.resize(size_t(number) + 1);
      group = &instance.Table[size_t(number)];
    } else {
      group = &instance.Elsewhere[number];
    }
    if (group->Count == 0)
      group->First = uint32_t(instance.Terms.size());
    ++group->Count;
    instance.Terms.push_back(SurgeryTerms(p));
    instance.Sums.push_back(instance.Terms.back());
  }
  return instance;
}

std::string Directory(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string BareName(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void Usage() {
  std::fputs("usage: varnolt_riskbench --instances DIR [--samples N] [--seed S] [--repeat R] [--params] "
             "SOLUTION_FILE...\n",
             stderr);
  std::exit(2);
}

} // namespace

int main(int argc, char **argv) {
  std::string instances = ".";
  TRiskSettings settings;
  int repeat = 1;
  bool byParams = false;
  std::vector<std::string> solutions;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--instances" && hasValue)
      instances = argv[++i];
    else if (arg == "--samples" && hasValue)
      settings.Samples = std::atoll(argv[++i]);
    else if (arg == "--seed" && hasValue)
      settings.Seed = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--repeat" && hasValue)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--params")
      byParams = true;
    else if (arg.rfind("--", 0) == 0)
      Usage();
    else
      solutions.push_back(arg);
  }
  if (solutions.empty())
    Usage();

  std::map<std::string, TInstance> cache;
  std::vector<TSolutionLine> lines;
  for (const std::string &path : solutions) {
    const std::vector<std::string> text = Lines(path);
    for (size_t k = 0; k < text.size(); ++k) {
      const std::vector<std::string> fields = Split(text[k], '\t');
      TSolutionLine line;
      line.File = QString::fromStdString(BareName(path));
      line.Line = int64_t(k + 1);
      line.Instance = fields.empty() ? std::string() : fields[0];
      const std::string candidates[] = {instances + "/" + line.Instance + ".txt",
                                        Directory(path) + "/" + line.Instance + ".txt"};
      for (const std::string &candidate : candidates) {
        if (!std::ifstream(candidate))
          continue;
        auto found = cache.find(candidate);
        if (found == cache.end())
          found = cache.emplace(candidate, ReadInstanceFile(candidate)).first;
        line.Data = &found->second;
        break;
      }
      if (!line.Data) {
        std::fprintf(stderr, "%s:%zu: no instance %s\n", path.c_str(), k + 1, line.Instance.c_str());
        continue;
      }
      for (int r = 0; r < line.Data->NumORs; ++r) {
        if (size_t(r + 1) < fields.size())
          for (const std::string &n : Split(fields[size_t(r + 1)], ' ')) {
            long number = 0;
            if (!ReadInteger(n, number))
              continue;
            const TInstance::TGroup group = line.Data->Find(number);
            for (uint32_t i = group.First; i < group.First + group.Count; ++i)
              line.Planned.push_back(i);
          }
        line.Ends.push_back(line.Planned.size());
      }
      lines.push_back(std::move(line));
    }
  }

  // What the timed passes produce: per line P(overtime) of each OR, then P(any).
  std::vector<std::vector<double>> figures(lines.size());
  int64_t ors = 0, surgeries = 0, draws = 0;
  std::vector<uint32_t> indices;
  std::vector<TSurgeryParams> params;
  std::vector<std::span<const uint32_t>> views;
  std::vector<std::span<const TSurgeryParams>> paramViews;
  std::vector<TORSums> sums;
  TLineRisk risk;
  // One pass over all lines: the ORs' surgeries handed on, then (when compute) their figures.
  const auto pass = [&](bool compute) {
    const double start = ProcessorSeconds();
    for (size_t l = 0; l < lines.size(); ++l) {
      const TSolutionLine &line = lines[l];
      // What the check adds for the risk figures: each planned surgery handed
      // on (its index, added to its OR's sums, or with --params its
      // parameters) as the evaluation meets it.
      indices.clear();
      params.clear();
      views.clear();
      paramViews.clear();
      sums.clear();
      size_t begin = 0;
      if (!byParams)
        indices.resize(line.Planned.size());
      for (size_t end : line.Ends) {
        TORSums OR;
        for (size_t i = begin; i < end; ++i) {
          const uint32_t term = line.Planned[i];
          if (byParams) {
            params.push_back(line.Data->Terms[term].Params);
          } else {
            indices[i] = term;
            OR.Add(line.Data->Sums[term]);
          }
        }
        sums.push_back(OR);
        begin = end;
      }
      begin = 0;
      for (size_t end : line.Ends) {
        if (byParams)
          paramViews.emplace_back(params.data() + begin, end - begin);
        else
          views.emplace_back(indices.data() + begin, end - begin);
        begin = end;
      }
      if (!compute)
        continue;
      const uint64_t key = LineStreamKey(settings.Seed, line.File, line.Line);
      if (byParams)
        ComputeLineRisk(paramViews, kCapacity, settings, key, risk);
      else
        ComputeLineRisk(line.Data->Terms, views, sums, kCapacity, settings, key, risk);
      std::vector<double> &row = figures[l];
      row.clear();
      for (const TORRisk &o : risk.ORs)
        row.push_back(risk.HasMc ? o.Mc.POvertime : o.POvertime);
      row.push_back(risk.HasMc ? risk.McPAnyOvertime : risk.PAnyOvertime);
    }
    return ProcessorSeconds() - start;
  };
  double best = 1e300, gather = 1e300;
  for (int r = 0; r < repeat; ++r) {
    best = std::min(best, pass(true));
    gather = std::min(gather, pass(false));
  }
  for (const TSolutionLine &line : lines) {
    ors += int64_t(line.Ends.size());
    surgeries += int64_t(line.Planned.size());
    for (uint32_t i : line.Planned)
      draws += line.Data->Terms[i].Random() ? settings.Samples : 0;
  }

  for (size_t l = 0; l < lines.size(); ++l) {
    std::printf("%s\t%lld\t%s", lines[l].File.toStdString().c_str(), static_cast<long long>(lines[l].Line),
                lines[l].Instance.c_str());
    for (double p : figures[l])
      std::printf("\t%.6f", p);
    std::printf("\n");
  }
  std::fprintf(stderr, "risk: %.6f s (ComputeLineRisk %.6f s) %zu lines %lld ORs %lld surgeries %lld draws\n", best,
               std::max(0.0, best - gather), lines.size(), static_cast<long long>(ors),
               static_cast<long long>(surgeries), static_cast<long long>(draws));
  return 0;
}
