/*
 * Prints a byte stream piece by piece, either live from a line or from hex words given at once.
 * Both ways run through a FrameStream and pieceLine(), so their output looks alike, and finish()
 * brings out leftover bytes when the input ends. monitorLine() takes over SIGINT while it runs;
 * the handler just sets a flag, which the loop tests between reads. Handler and flag belong to the
 * whole process, so two monitors must not run at once.
 */
#include "monitor.h"

#include <csignal>

#include "errors.h"
#include "frame_decoder.h"
#include "serial_line.h"

namespace jvc::ptzhost {

namespace {

// The type the language lets a signal handler write and the interrupted code read.
volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int) { interrupted = 1; }

// How long one wait for bytes lasts: the longest Ctrl-C can go unnoticed.
constexpr int kReadTimeoutMs = 100;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string pieceLine(const StreamPiece &piece) {
    if (piece.isFrame) return frameLine(piece.bytes.data(), piece.bytes.size());
    return hexBytes(piece.bytes.data(), piece.bytes.size()) + "  skipped, not a frame";
}

void monitorLine(SerialLine &line, std::uint64_t count, std::ostream &out) {
    // Cleared before the handler is installed: an interrupt from an earlier run does not end this
    // one, and a new one is not wiped out.
    interrupted = 0;
    const auto previous = std::signal(SIGINT, onInterrupt);
    FrameStream stream;
    std::vector<StreamPiece> pieces;
    std::uint64_t frames = 0;
    std::uint8_t buffer[256];
    bool done = false;
    try {
        while (!done && interrupted == 0) {
            const std::ptrdiff_t n = line.readSome(buffer, sizeof buffer, kReadTimeoutMs);
            pieces.clear();
            if (n == SerialLine::kEndOfInput) {
                stream.finish(pieces);
                done = true;
            } else {
                stream.push(buffer, static_cast<std::size_t>(n), pieces);
            }
            for (const StreamPiece &piece : pieces) {
                out << pieceLine(piece) << '\n';
                // Skipped pieces do not count. The counter is raised before the comparison, so the
                // first frame compares as 1 and a count of 0 does not stop the loop. Pieces behind
                // the last wanted frame are not printed.
                if (piece.isFrame && ++frames == count) {
                    done = true;
                    break;
                }
            }
            out << std::flush;
        }
    } catch (...) {
        // The previous handler is put back on both ways out, so Ctrl-C acts as before once the
        // caller has control again.
        std::signal(SIGINT, previous);
        throw;
    }
    std::signal(SIGINT, previous);
}

std::vector<std::uint8_t> parseHexWords(const std::vector<std::string> &words) {
    std::vector<std::uint8_t> bytes;
    for (const std::string &word : words) {
        std::string digits;
        for (char c : word) {
            if (c == ' ') continue;
            if (hexDigit(c) < 0) throw UsageError("decode: '" + word + "' is not hex");
            digits += c;
        }
        if (digits.size() % 2 != 0)
            throw UsageError("decode: '" + word + "' has an odd number of hex digits");
        // The digit count is even here, so i + 1 stays in range. "b1" gives 11 * 16 + 1 = 177,
        // which is 0xB1. Digits pair up within one word, not across two.
        for (std::size_t i = 0; i < digits.size(); i += 2)
            bytes.push_back(static_cast<std::uint8_t>(hexDigit(digits[i]) * 16 + hexDigit(digits[i + 1])));
    }
    if (bytes.empty()) throw UsageError("decode: no bytes given");
    return bytes;
}

bool decodeBytes(const std::vector<std::uint8_t> &bytes, std::ostream &out) {
    FrameStream stream;
    std::vector<StreamPiece> pieces;
    stream.push(bytes.data(), bytes.size(), pieces);
    // Without this a frame cut short at the end would stay in the buffer and go unreported.
    stream.finish(pieces);
    bool allKnown = true;
    for (const StreamPiece &piece : pieces) {
        out << pieceLine(piece) << '\n';
        // A piece can have a frame's layout and still be unknown, so isFrame alone is not enough.
        allKnown = allKnown && piece.isFrame &&
                   decodeFrame(piece.bytes.data(), piece.bytes.size()).inCatalogue;
    }
    out << std::flush;
    return allKnown;
}

}  // namespace jvc::ptzhost
