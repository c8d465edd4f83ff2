#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

// Each benchmark prints rows of one Markdown table: work, Quorvel, peer, ratio, target, verdict.
namespace quorvel::bench {

inline constexpr std::size_t mebibyte = std::size_t{1} << 20;
inline constexpr std::size_t gibibyte = std::size_t{1} << 30;

/// How long `work` takes, in seconds.
double Timed(const std::function<void()>& work);

/// Runs the contenders in turn, `rounds` times over, so that a disturbance hits them alike. Each returns what
/// it measured; the result has the median of each.
std::vector<double> Medians(const std::vector<std::function<double()>>& contenders, int rounds = 5);

/// A row for a rate, which should reach `target` times the peer's.
void ReportRate(std::string_view work, std::string_view unit, double ours, std::string_view peerName,
                double peer, double target);

/// A row for a figure that should not exceed `limit`.
void ReportLimit(std::string_view work, std::string_view unit, double ours, double limit);

/// The most memory that a process, named by its number, has had resident, in MiB: for this one, since
/// `ResetPeakMemory`.
double PeakMemory(std::string_view process = "self");
void ResetPeakMemory();

/// What a process, named by its number, has resident now, in MiB.
double ResidentMemory(std::string_view process = "self");

/// Throws unless the work came out right: a wrong result has no speed.
void Verify(bool right, std::string_view what);

}  // namespace quorvel::bench
