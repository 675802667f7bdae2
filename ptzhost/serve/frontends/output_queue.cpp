#include "output_queue.h"

namespace jvc::ptzhost::serve {

bool OutputQueue::push(std::string piece) {
    if (bytes_ > maxWaiting_) return false;
    bytes_ += piece.size();
    pieces_.push_back(std::move(piece));
    return true;
}

const std::string &OutputQueue::takeAll() {
    if (writing_ || pieces_.empty()) {
        static const std::string none;
        return none;
    }
    inFlight_.clear();
    std::size_t size = 0;
    for (const std::string &piece : pieces_) size += piece.size();
    inFlight_.reserve(size);
    for (const std::string &piece : pieces_) inFlight_ += piece;
    pieces_.clear();
    writing_ = true;
    return inFlight_;
}

const std::string &OutputQueue::takeOne() {
    if (writing_ || pieces_.empty()) {
        static const std::string none;
        return none;
    }
    inFlight_ = std::move(pieces_.front());
    pieces_.pop_front();
    writing_ = true;
    return inFlight_;
}

void OutputQueue::written() {
    if (!writing_) return;
    bytes_ -= inFlight_.size();
    inFlight_.clear();
    writing_ = false;
}

}  // namespace jvc::ptzhost::serve
