// Writes to standard output without ever waiting on it, for serve's event
// loop: a reader that does not read makes a write come back with nothing
// written, never hold the loop.
//
// Where standard output is a pipe or a terminal, the descriptor is shared
// with other processes (the shell, the pager, whatever else writes to the
// terminal), and O_NONBLOCK set on it would be theirs too. On Linux the
// writer opens the same pipe or terminal again through /proc/self/fd/N: a
// description of its own, non-blocking, that nobody else sees. A socket is
// written with MSG_DONTWAIT. Where the second open is refused (no /proc, a
// terminal held exclusive), O_NONBLOCK is set on the shared descriptor and
// its flags are put back when the writer ends (not after SIGKILL). A
// regular file or a device such as /dev/null is written as it is: it does
// not keep a writer waiting. On Windows, standard output is written as it
// is, waiting when its reader does not read.
#ifndef JVC_PTZHOST_SERVE_OUTPUT_OUTPUT_WRITER_H
#define JVC_PTZHOST_SERVE_OUTPUT_OUTPUT_WRITER_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace jvc::ptzhost::serve {

class OutputWriter {
public:
    struct Result {
        std::size_t written = 0;
        bool full = false;    // nothing more goes now: whenWritable() says when
        std::string failure;  // not empty: nothing will ever go (the reader has gone: EPIPE)
    };

    OutputWriter(boost::asio::io_context &io, int fd);
    ~OutputWriter();
    OutputWriter(const OutputWriter &) = delete;
    OutputWriter &operator=(const OutputWriter &) = delete;

    // Why nothing can be written at all (standard output closed), "" when
    // something can.
    const std::string &unusable() const;

    // Writes what goes at once of size bytes, never waiting.
    Result write(const char *bytes, std::size_t size);

    // ready runs on the loop when the output takes bytes again (at once
    // where the writer cannot tell). One at a time.
    void whenWritable(std::function<void()> ready);

    // For the end of the run only: waits at most timeoutMs for the output
    // to take bytes; whether it does.
    bool awaitWritable(int timeoutMs);

    // Puts the descriptor back as it was found; nothing is written after.
    void close();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace jvc::ptzhost::serve

#endif
