/*
 * Keeps whole lines in one string, appending at its end and taking written bytes off its front by
 * moving head_. Drops open a period of lag that ends when the buffer empties, and each change of
 * state leaves a notice until notices() collects it. Once gone_ or finished_ is set, offer()
 * ignores its line.
 */
#include "bounded_output.h"

#include <algorithm>

namespace jvc::ptzhost::serve {

BoundedOutput::BoundedOutput(std::size_t capacity) : capacity_(capacity) {}

void BoundedOutput::offer(std::string_view line) {
    if (gone_ || finished_ || line.empty()) return;
    // Only unwritten bytes count against capacity_. With 10 allowed and 8 waiting, a 4-byte line
    // is dropped, yet a 2-byte line after it is kept even while behind_ is set.
    if (waiting().size() + line.size() <= capacity_) {
        buffer_.append(line.data(), line.size());
        return;
    }
    if (!behind_) {
        behind_ = true;
        notices_.push_back("standard output falls behind: the frames that do not fit in its " +
                           std::to_string(capacity_) + " bytes are dropped until it takes them again");
    }
    droppedSinceBehind_ += line.size();
    dropped_ += line.size();
}

std::string_view BoundedOutput::waiting() const {
    return std::string_view(buffer_).substr(head_);
}

void BoundedOutput::wrote(std::size_t count) {
    if (gone_) return;
    // Clamped so that head_ never passes the end, where substr() in waiting() would throw.
    head_ += std::min(count, buffer_.size() - head_);
    if (head_ == buffer_.size()) {
        buffer_.clear();
        head_ = 0;
        caughtUp();
    } else if (head_ >= buffer_.size() / 2) {
        // Erasing only once half is written keeps the move no larger than what went out: of 100
        // bytes, head_ at 40 stays, at 50 the other 50 move. Views from waiting() are invalid
        // afterwards.
        buffer_.erase(0, head_);
        head_ = 0;
    }
}

// Everything that waited has gone out: the time behind is over.
void BoundedOutput::caughtUp() {
    if (!behind_) return;
    notices_.push_back("standard output takes frames again: " + std::to_string(droppedSinceBehind_) +
                       " bytes of frames were dropped");
    behind_ = false;
    droppedSinceBehind_ = 0;
}

void BoundedOutput::readerGone(const std::string &why) {
    if (gone_ || finished_) return;
    gone_ = true;
    behind_ = false;
    buffer_.clear();
    head_ = 0;
    notices_.push_back("standard output takes nothing more (" + why +
                       "): frames are no longer printed; the line goes on");
}

void BoundedOutput::finish() {
    if (finished_) return;
    finished_ = true;
    if (gone_) return;
    const std::size_t left = waiting().size();
    // behind_ can be set with nothing waiting, after a line longer than capacity_ met an empty
    // buffer.
    if (left == 0 && !behind_) return;
    droppedSinceBehind_ += left;
    dropped_ += left;
    buffer_.clear();
    head_ = 0;
    behind_ = false;
    notices_.push_back("standard output was not read to the end: " + std::to_string(droppedSinceBehind_) +
                       " bytes of frames were not printed");
}

std::vector<std::string> BoundedOutput::notices() {
    std::vector<std::string> taken;
    taken.swap(notices_);
    return taken;
}

}  // namespace jvc::ptzhost::serve
