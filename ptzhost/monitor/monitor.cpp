/*
 * Cuts bytes into frames and skipped runs with a FrameStream and writes the pieces as lines of
 * text or JSON, either live from a line or from hex words. The live loop puts in its own SIGINT
 * handler, looks at the flag it sets between short reads, and on ending early flushes what is
 * still held before it throws. The flag is shared at file level and cleared only when a new watch
 * starts, so monitorInterrupted still answers after the loop has ended. Decoding makes the same
 * cuts in one pass, then checks the frames against the catalogue.
 */
#include "monitor.h"

#include <chrono>
#include <csignal>

#include "errors.h"
#include "far_side_words.h"
#include "frame_decoder.h"
#include "json_lines.h"
#include "line_name.h"
#include "serial_line.h"
#include "user_text.h"

namespace jvc::ptzhost {

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int) { interrupted = 1; }

// How long one wait for bytes lasts: the longest Ctrl-C can go unnoticed.
constexpr int kReadTimeoutMs = 100;

// Whether a far side can hang up on the monitor: the TCP kinds.
bool farSideCloses(const Line &line) {
    try {
        const LineKind kind = parseLineName(line.device()).kind;
        return kind == LineKind::kTcp || kind == LineKind::kRfc2217;
    } catch (const std::exception &) {
        // A name that does not parse counts as a line that cannot hang up, so none of its text is
        // held back.
        return false;
    }
}

bool hexDigit(char c) { return readInteger(std::string_view(&c, 1), 0, 15, false, 16).status == IntegerText::kOk; }

}  // namespace

std::string pieceLine(const StreamPiece &piece) {
    if (piece.isFrame) return frameLine(piece.bytes.data(), piece.bytes.size());
    return hexBytes(piece.bytes.data(), piece.bytes.size()) + "  skipped, not a frame";
}

bool monitorInterrupted() { return interrupted != 0; }

void monitorLine(Line &line, std::uint64_t count, std::ostream &out) {
    MonitorOptions options;
    options.count = count;
    monitorLine(line, options, out);
}

void monitorLine(Line &line, const MonitorOptions &options, std::ostream &out) {
    interrupted = 0;
    const auto previous = std::signal(SIGINT, onInterrupt);
    FrameStream stream;
    std::vector<StreamPiece> pieces;
    std::uint64_t frames = 0;
    std::uint8_t buffer[256];
    bool done = false;
    std::string lostWhy;
    // On a network line, text that comes first is held back: when the
    // converter hangs up after it, it is told as what the converter said,
    // not as skipped bus bytes; the first other byte lets it through.
    bool holding = farSideCloses(line);
    std::vector<std::uint8_t> held;
    const auto release = [&]() {
        holding = false;
        if (!held.empty()) stream.push(held.data(), held.size(), pieces);
        held.clear();
    };
    const auto print = [&]() {
        const bool timed = options.timestamp || options.json;
        const std::string time = timed ? localTimestamp(std::chrono::system_clock::now()) : std::string();
        for (const StreamPiece &piece : pieces) {
            if (options.json)
                out << pieceJson(piece, time) << '\n';
            else
                out << (timed ? time + " " : std::string()) << pieceLine(piece) << '\n';
            // frames is at least 1 after the increment, so a count of 0 matches nothing and sets
            // no limit. The break drops the rest of the batch: with a count of 2, a third frame
            // from the same read is not printed.
            if (piece.isFrame && ++frames == options.count) {
                done = true;
                break;
            }
        }
        out << std::flush;
        if (!out) throw HostError("cannot write the monitor's output");
    };
    try {
        while (!done && interrupted == 0) {
            std::ptrdiff_t n = 0;
            try {
                n = line.readSome(buffer, sizeof buffer, kReadTimeoutMs);
            } catch (const LineLost &lost) {
                // A lost line takes the same way out as an end of input, but keeps its own reason.
                lostWhy = lost.what();
                n = Line::kEndOfInput;
            }
            pieces.clear();
            if (n == Line::kEndOfInput) {
                if (lostWhy.empty()) lostWhy = line.device() + " has no more to give (closed or hung up)";
                const std::string said = converterSaid(held);
                if (holding && !said.empty()) {
                    // The converter's words are added only if the reason lacks them; clearing held
                    // keeps them from being printed again as skipped bytes.
                    if (lostWhy.find(said) == std::string::npos) lostWhy += "; " + said;
                    held.clear();
                }
                break;
            }
            if (holding) {
                held.insert(held.end(), buffer, buffer + n);
                // Waiting goes on only while the text is pure and short of kHeardKept; otherwise
                // everything held enters the stream in its order of arrival.
                if (held.size() < kHeardKept && onlyText(held)) continue;
                release();
            } else {
                stream.push(buffer, static_cast<std::size_t>(n), pieces);
            }
            print();
        }
        if (!done) {
            // Ended by Ctrl-C or a lost line: what was held is told.
            pieces.clear();
            release();
            stream.finish(pieces);
            print();
        }
    } catch (...) {
        std::signal(SIGINT, previous);
        throw;
    }
    std::signal(SIGINT, previous);
    // Thrown only after the old handler is back. A reached count or a lost line takes precedence
    // over Ctrl-C.
    if (!done && lostWhy.empty() && interrupted != 0) throw Interrupted(SIGINT);
    if (!lostWhy.empty()) {
        throw HostError(
            "monitor: line lost: " + lostWhy + ", after " + std::to_string(frames) +
            (frames == 1 ? " frame" : " frames") +
            (options.count > 0 ? " of the " + std::to_string(options.count) + " asked" : std::string()));
    }
}

std::vector<std::uint8_t> parseHexWords(const std::vector<std::string> &words) {
    std::vector<std::uint8_t> bytes;
    for (const std::string &word : words) {
        // Spaces inside a word are dropped before pairing, so "B1 01" gives 0xB1 and 0x01. Pairs
        // do not cross words: "B" followed by "1" is refused as odd.
        std::string digits;
        for (char c : word) {
            if (c == ' ') continue;
            if (!hexDigit(c)) throw UsageError("decode: '" + word + "' is not hex");
            digits += c;
        }
        if (digits.size() % 2 != 0)
            throw UsageError("decode: '" + word + "' has an odd number of hex digits");
        for (std::size_t i = 0; i < digits.size(); i += 2)
            bytes.push_back(static_cast<std::uint8_t>(
                readInteger(std::string_view(digits).substr(i, 2), 0, 0xFF, false, 16).value));
    }
    if (bytes.empty()) throw UsageError("decode: no bytes given");
    return bytes;
}

bool decodeBytes(const std::vector<std::uint8_t> &bytes, std::ostream &out, bool json) {
    FrameStream stream;
    std::vector<StreamPiece> pieces;
    stream.push(bytes.data(), bytes.size(), pieces);
    stream.finish(pieces);
    bool allKnown = true;
    for (const StreamPiece &piece : pieces) {
        out << (json ? pieceJson(piece, std::string()) : pieceLine(piece)) << '\n';
        // One skipped piece makes the result false, yet the later pieces are still printed. With
        // no bytes nothing is printed and the result is true.
        allKnown =
            allKnown && piece.isFrame && decodeFrame(piece.bytes.data(), piece.bytes.size()).inCatalogue;
    }
    out << std::flush;
    return allKnown;
}

}  // namespace jvc::ptzhost
