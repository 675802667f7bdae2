// A pseudo-terminal pair for the runs of ptzhost: ptzhost opens the slave by
// name as its line, the test talks on the master and may close it, as an
// adapter pulled out. The slave is held open and raw for the whole test, so
// bytes written before ptzhost sets it up are not taken for line editing.
#ifndef JVC_PTZHOST_TESTS_PSEUDO_TERMINAL_H
#define JVC_PTZHOST_TESTS_PSEUDO_TERMINAL_H

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jvc_test {

using Bytes = std::vector<std::uint8_t>;

// What arrives on fd within timeoutMs, at most count bytes.
Bytes readFrom(int fd, std::size_t count, int timeoutMs);

class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal() { closeBoth(); }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool ok() const { return !name_.empty(); }
    const std::string &name() const { return name_; }
    int slave() const { return slave_; }

    // Whether the terminal is in exclusive mode (TIOCEXCL): then every
    // open but the superuser's is refused with EBUSY.
    bool exclusiveMode() const;

    // Whether another program holds the device (its flock): this pair was
    // reached by name by someone else.
    bool heldElsewhere() const;

    // Makes sure nobody else has this pair before the test hands it to
    // ptzhost: the number of a pseudo-terminal that has gone is given to
    // the next one opened, and a program elsewhere that still opens the
    // old name (a stale link, a retry) reaches this one instead. A pair
    // held so is kept open, so that its number is not given out again,
    // and another one is opened in its place. false when none is free.
    bool ensureUnshared();

    void setSlaveAttributes(const termios &t) const;
    termios slaveAttributes() const;

    // Writes every byte on the master, a test failure when it cannot.
    void write(const Bytes &bytes) const;
    Bytes read(std::size_t count, int timeoutMs) const { return readFrom(master_, count, timeoutMs); }

    // Closes the test's side, as a line whose other end goes away.
    void closeMaster();
    void closeBoth();

private:
    bool open();

    std::vector<int> retired_;  // held elsewhere: kept open until the end
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
};

}  // namespace jvc_test

#endif
