/*
 * Measures time and memory for the benchmarks and prints each result as a Markdown table row with
 * its verdict. A missed target only shows in its row, whereas `Verify` throws and so ends the
 * measurement.
 */
#include "support/report.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "quorvel/host/text.hpp"

#include "support/files.hpp"

namespace quorvel::bench {
namespace {

// Keeps about three digits: 123.4 becomes "123", 12.34 becomes "12.3" and 1.234 becomes "1.23".
std::string Figure(double number, std::string_view unit = {}) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(number >= 100 ? 0 : number >= 10 ? 1 : 2) << number;
  if (!unit.empty()) out << ' ' << unit;
  return out.str();
}

void PrintRow(std::initializer_list<std::string_view> cells, bool met) {
  for (const std::string_view cell : cells) std::cout << "| " << cell << ' ';
  std::cout << (met ? "| met |\n" : "| **short** |\n") << std::flush;
}

// The kernel gives these figures in kB, so a line "VmRSS: 12288 kB" yields 12 MiB.
double MemoryFigure(std::string_view process, std::string_view label) {
  const std::string status = test::ReadFile(text::Concat("/proc/", process, "/status"));
  return text::Val(text::LTrim(text::Cut(status, label).after, " \t")) / 1024;
}

}  // namespace

double Timed(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<double> Medians(const std::vector<std::function<double()>>& contenders, int rounds) {
  std::vector<std::vector<double>> samples(contenders.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < contenders.size(); ++i) samples[i].push_back(contenders[i]());
  }
  std::vector<double> medians;
  for (auto& series : samples) {
    std::ranges::sort(series);
    // With five rounds this is the third smallest sample, and with an even number the upper of the
    // middle two. Without any round, `at` throws.
    medians.push_back(series.at(series.size() / 2));
  }
  return medians;
}

// The verdict uses the exact ratio, not the printed one: 1.196 against a target of 1.2 shows as
// 1.20 but falls short. `peer` is the divisor and must not be 0.
void ReportRate(std::string_view work, std::string_view unit, double ours, std::string_view peerName,
                double peer, double target) {
  PrintRow({work, Figure(ours, unit), text::Concat(peerName, ": ", Figure(peer, unit)), Figure(ours / peer),
            "at least " + Figure(target)},
           ours / peer >= target);
}

// The cells for peer and ratio stay empty, to keep the table's columns.
void ReportLimit(std::string_view work, std::string_view unit, double ours, double limit) {
  PrintRow({work, Figure(ours, unit), "", "", "at most " + Figure(limit, unit)}, ours <= limit);
}

double PeakMemory(std::string_view process) { return MemoryFigure(process, "VmHWM:"); }

double ResidentMemory(std::string_view process) { return MemoryFigure(process, "VmRSS:"); }

void ResetPeakMemory() {
  // Free heap pages go back to the system first, because writing 5 to clear_refs sets the peak to
  // what is resident at that moment.
  malloc_trim(0);
  test::WriteFile("/proc/self/clear_refs", "5");
}

void Verify(bool right, std::string_view what) {
  if (!right) throw std::runtime_error(text::Concat("wrong result: ", what));
}

}  // namespace quorvel::bench
