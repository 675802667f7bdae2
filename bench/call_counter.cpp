// Runs every operation of the table a fixed number of rounds, for
// valgrind's callgrind to count the instructions of each round's calls:
//
//   valgrind --tool=callgrind call_counter [rounds]
//
// callgrind_ratios.py runs it so and reads the result. On standard output
// it lists what it ran, one line per operation:
//   operation <name> <symbol> <target> <rounds> <calls> <frames> <ceiling> <text bytes>
// Exits non-zero when an operation sends another number of frames than the
// table says, so that a count is never read for the wrong work.
#include <cstdio>
#include <cstdlib>

#include "operations.h"

namespace {

// Parameter texts are long; their rounds are held to about this many bytes
// of text per operation.
constexpr std::size_t kTextBudget = 4u << 20;

std::size_t roundsFor(const jvc_bench::Operation &op, std::size_t rounds) {
    if (op.textBytes == 0) return rounds;
    std::size_t fit = kTextBudget / op.textBytes;
    if (fit < 2) fit = 2;
    return fit < rounds ? fit : rounds;
}

}  // namespace

int main(int argc, char **argv) {
    std::size_t rounds = 20000;
    if (argc > 1) {
        char *end = nullptr;
        const unsigned long asked = std::strtoul(argv[1], &end, 10);
        if (end == argv[1] || *end != '\0' || asked == 0) {
            std::fprintf(stderr, "usage: %s [rounds]\n", argv[0]);
            return 2;
        }
        rounds = asked;
    }

    int failures = 0;
    for (std::size_t i = 0; i < jvc_bench::operationCount(); ++i) {
        const jvc_bench::Operation &op = jvc_bench::operations()[i];
        jvc_bench::Scene scene;
        jvc_bench::prepare(scene, op);
        const std::size_t n = roundsFor(op, rounds);
        for (std::size_t r = 0; r < n; ++r) op.round(scene);
        if (scene.sink.frames != n * static_cast<std::uint64_t>(op.frames)) {
            std::fprintf(stderr, "%s: %llu frames in %zu rounds, the table says %d per round\n", op.name,
                         static_cast<unsigned long long>(scene.sink.frames), n, op.frames);
            ++failures;
        }
        jvc_bench::finish(scene);
        std::printf("operation %s %s %s %zu %d %d %.2f %zu\n", op.name, op.symbol, op.target, n, op.calls,
                    op.frames, op.ceiling, op.textBytes);
    }
    return failures == 0 ? 0 : 1;
}
