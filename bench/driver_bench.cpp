// Times every operation of the table against the floor, in one run, and
// prints the ratios after Google Benchmark's own report.
//
//   driver_bench [--benchmark_repetitions=10 --benchmark_enable_random_interleaving=true]
//                [--benchmark_filter=...] ...
//
// Times on a shared machine drift; the ratios are measured in the same run
// so that the drift affects floor and driver alike, and with repetitions the
// medians are used. The verdicts are informational: nothing here fails on a
// timing. The instruction counts of callgrind_ratios.py are the steadier
// measure of the same ratios.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "operations.h"

namespace {

using jvc_bench::Family;
using jvc_bench::Operation;

constexpr double kThroughputGoal = 200e6;  // bytes per second through the parameter text

void runOperation(benchmark::State &state, const Operation *op) {
    jvc_bench::Scene scene;
    jvc_bench::prepare(scene, *op);
    for (auto _ : state) op->round(scene);
    const auto rounds = static_cast<std::uint64_t>(state.iterations());
    if (scene.sink.frames != rounds * static_cast<std::uint64_t>(op->frames)) {
        state.SkipWithError("the operation sent another number of frames than its table says");
    }
    state.SetItemsProcessed(state.iterations() * op->calls);
    if (op->textBytes != 0) {
        state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(op->textBytes));
        state.SetComplexityN(static_cast<std::int64_t>(op->textBytes));
    }
    jvc_bench::finish(scene);
}

// The unrelated-text sizes form one family so that Google Benchmark fits
// the growth of the time with the length of the text.
void runUnrelated(benchmark::State &state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    for (std::size_t i = 0; i < jvc_bench::operationCount(); ++i) {
        const Operation &op = jvc_bench::operations()[i];
        if (op.textBytes == bytes) {
            runOperation(state, &op);
            return;
        }
    }
    state.SkipWithError("no operation for this text length");
}

// Google Benchmark's console report, plus a table of ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal.
    explicit RatioReporter(bool colour) : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred || run.report_big_o || run.report_rms) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const std::string name = run.run_name.str();
            // A median, once there is one, wins over single repetitions.
            if (!median && medians_.count(name) != 0) continue;
            if (median) medians_[name] = true;
            nanoseconds_[name] =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        const auto floor = nanoseconds_.find("floor");
        if (floor == nanoseconds_.end()) {
            std::printf("\n(the floor did not run: no ratios)\n");
            return;
        }
        std::printf("\nCPU time per call or frame, as a multiple of the floor (%.2f ns per frame)\n",
                    floor->second);
        std::printf("(for comparison only: the ceilings are instruction counts, see callgrind_ratios.py)\n");
        std::printf("%-32s %12s %8s\n", "operation", "ns/round", "ratio");
        for (std::size_t i = 0; i < jvc_bench::operationCount(); ++i) {
            const Operation &op = jvc_bench::operations()[i];
            const auto found = nanoseconds_.find(op.name);
            if (found == nanoseconds_.end() || op.family == Family::kFloor || op.family == Family::kInit)
                continue;
            const double ratio = found->second / jvc_bench::floorsPerRound(op) / floor->second;
            std::printf("%-32s %12.2f %8.2f\n", op.name, found->second, ratio);
        }

        std::printf(
            "\nParameter text, text full of unrelated elements (goal: at least %.0f MB/s, constant per "
            "byte)\n",
            kThroughputGoal / 1e6);
        std::printf("%-32s %12s %10s %8s  %s\n", "operation (init and release)", "ns/round", "MB/s", "ns/KiB",
                    "verdict");
        double fewest = 0, most = 0;
        for (std::size_t i = 0; i < jvc_bench::operationCount(); ++i) {
            const Operation &op = jvc_bench::operations()[i];
            const auto found = nanoseconds_.find(op.name);
            if (found == nanoseconds_.end() || op.family != Family::kInit) continue;
            if (op.textBytes == 0) {
                std::printf("%-32s %12.2f\n", op.name, found->second);
                continue;
            }
            const double bytesPerSecond = static_cast<double>(op.textBytes) / (found->second * 1e-9);
            const double perKiB = found->second / static_cast<double>(op.textBytes) * 1024.0;
            fewest = fewest == 0 || perKiB < fewest ? perKiB : fewest;
            most = perKiB > most ? perKiB : most;
            std::printf("%-32s %12.0f %10.0f %8.1f  %s\n", op.name, found->second, bytesPerSecond / 1e6,
                        perKiB, bytesPerSecond >= kThroughputGoal ? "PASS" : "FAIL (informational)");
        }
        if (most > 0) {
            std::printf("time per byte, slowest size over fastest: %.2f (1.00 is perfectly linear)\n",
                        most / fewest);
        }
    }

private:
    std::map<std::string, double> nanoseconds_;  // CPU time per round
    std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char **argv) {
    bool unrelatedRegistered = false;
    for (std::size_t i = 0; i < jvc_bench::operationCount(); ++i) {
        const Operation &op = jvc_bench::operations()[i];
        if (op.textBytes != 0) {
            if (unrelatedRegistered) continue;
            unrelatedRegistered = true;
            auto *family = benchmark::RegisterBenchmark("init/unrelated", runUnrelated);
            for (std::size_t j = 0; j < jvc_bench::operationCount(); ++j) {
                const Operation &sized = jvc_bench::operations()[j];
                if (sized.textBytes != 0) family->Arg(static_cast<std::int64_t>(sized.textBytes));
            }
            family->Complexity(benchmark::oN);
            continue;
        }
        benchmark::RegisterBenchmark(op.name, runOperation, &op);
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(isatty(fileno(stdout)) != 0);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
