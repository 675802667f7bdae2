#include "output_writer.h"

#include <boost/asio.hpp>

#include "platform.h"

namespace jvc::ptzhost::serve {

namespace asio = boost::asio;

// Windows has no non-blocking write on a console or an anonymous pipe that
// the loop could wait on: standard output is written as it is.
struct OutputWriter::State {
    explicit State(asio::io_context &context) : io(context) {}
    asio::io_context &io;
    int fd = -1;
    std::string unusable;
};

OutputWriter::OutputWriter(asio::io_context &io, int fd) : state_(std::make_unique<State>(io)) {
    state_->fd = fd;
}

OutputWriter::~OutputWriter() { close(); }

const std::string &OutputWriter::unusable() const { return state_->unusable; }

OutputWriter::Result OutputWriter::write(const char *bytes, std::size_t size) {
    Result result;
    if (state_->fd < 0) {
        result.failure = "closed";
        return result;
    }
    std::string error;
    bool brokenPipe = false;
    if (platform::writeOutput(state_->fd, bytes, size, error, brokenPipe))
        result.written = size;
    else
        result.failure = brokenPipe ? std::string("its reader has gone") : error;
    return result;
}

void OutputWriter::whenWritable(std::function<void()> ready) { asio::post(state_->io, std::move(ready)); }

bool OutputWriter::awaitWritable(int) { return state_->fd >= 0; }

void OutputWriter::close() { state_->fd = -1; }

}  // namespace jvc::ptzhost::serve
