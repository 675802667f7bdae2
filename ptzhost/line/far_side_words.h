// What a converter said before it closed the line: a ser2net port that is
// in use answers a second client "Port already in use" and hangs up. The
// printable part of its first bytes goes into the message of the lost line.
#ifndef JVC_PTZHOST_FAR_SIDE_WORDS_H
#define JVC_PTZHOST_FAR_SIDE_WORDS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jvc::ptzhost {

// The most of what comes in that is kept for the message.
constexpr std::size_t kHeardKept = 200;

// Keeps the first kHeardKept bytes of what came in.
void keepHeard(std::vector<std::uint8_t> &heard, const std::uint8_t *bytes, std::size_t length);

// "the converter said: TEXT": the runs of at least two printable ASCII
// characters of the first kHeardKept bytes, each other run of bytes one
// space, trimmed. Empty when nothing printable came (bus bytes, nothing).
std::string converterSaid(const std::uint8_t *bytes, std::size_t length);
std::string converterSaid(const std::vector<std::uint8_t> &heard);

// Whether every byte is text a terminal shows (printable ASCII, CR, LF,
// tab) and there is some: a converter's words rather than bus traffic.
bool onlyText(const std::vector<std::uint8_t> &heard);

// why, followed by "; the converter said: TEXT" when it said something.
std::string withConverterWords(const std::string &why, const std::vector<std::uint8_t> &heard);

}  // namespace jvc::ptzhost

#endif
