// serve's log: the stamp and serve's tag on every line, whoever wrote it,
// and whole lines only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>

#include "serve_log.h"

namespace {

using jvc::ptzhost::serve::logsToJournal;
using jvc::ptzhost::serve::ServeLog;
using jvc::ptzhost::serve::ServeLogBuffer;
using jvc::ptzhost::serve::withServeTag;

// A null value unsets the variable. On Windows _putenv_s removes a variable that is given an empty
// string, so there null and "" have the same effect.
void setVariable(const char *name, const char *value) {
#ifdef _WIN32
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

struct TagCase {
    // The text a part of serve writes, without its line end.
    const char *written;
    // The same text as withServeTag must return it, before a stamp is put in front.
    const char *logged;
};

TEST(ServeLog, EveryLineCarriesServesTagOnce) {
    // The tag counts as present only as "serve: " at the start or right after "ptzhost: ". So
    // "served" and "ptzhost:serve" still get one, and "ptzhost: warning: ..." gets it behind the
    // program's name, not in front.
    const TagCase cases[] = {
        {"serve: control on 127.0.0.1:4500", "serve: control on 127.0.0.1:4500"},
        {"line lost: /dev/ttyUSB0 is gone", "serve: line lost: /dev/ttyUSB0 is gone"},
        {"line back", "serve: line back"},
        {"ptzhost: serve: line lost: x", "ptzhost: serve: line lost: x"},
        {"ptzhost: warning: /dev/ttyS0 runs 8N1", "ptzhost: serve: warning: /dev/ttyS0 runs 8N1"},
        {"", "serve: "},
        {"served", "serve: served"},
        {"ptzhost:serve", "serve: ptzhost:serve"},
    };
    for (const TagCase &c : cases) EXPECT_EQ(withServeTag(c.written), c.logged) << c.written;
}

TEST(ServeLog, EachLineIsStampedWhenItEnds) {
    std::ostringstream target;
    int stamps = 0;
    // The stamp counts its own calls, so the number in the output shows that one stamp was taken
    // for each line: T1, T2, T3.
    ServeLog log(target, [&stamps] { return "T" + std::to_string(++stamps); });
    log.stream() << "serve: control on " << "127.0.0.1:4500" << std::endl;
    EXPECT_EQ(target.str(), "T1 serve: control on 127.0.0.1:4500\n");
    // A flush in the middle of a line sends nothing yet.
    log.stream() << "line lost: " << std::flush;
    EXPECT_EQ(target.str(), "T1 serve: control on 127.0.0.1:4500\n");
    // This write ends the line begun above and holds a second one whole, so it must come out as
    // two lines with a stamp and a tag each.
    log.stream() << "tcp://127.0.0.1:4001: closed the connection\nline back\n";
    EXPECT_EQ(target.str(),
              "T1 serve: control on 127.0.0.1:4500\n"
              "T2 serve: line lost: tcp://127.0.0.1:4001: closed the connection\n"
              "T3 serve: line back\n");
}

TEST(ServeLog, WithoutAStampOnlyTheTagIsAdded) {
    std::ostringstream target;
    // A default-made Stamp means no stamp, and then no blank may stand before the tag either.
    ServeLog log(target, ServeLogBuffer::Stamp());
    log.stream() << "line back\nserve: line back: stopping lobby\n";
    EXPECT_EQ(target.str(), "serve: line back\nserve: line back: stopping lobby\n");
}

TEST(ServeLog, APartLineLeftAtTheEndGoesOutWhole) {
    std::ostringstream target;
    {
        // The log lives in an inner block because its destructor is what sends the unfinished
        // line, with the missing line end added. The target is read after that.
        ServeLog log(target, [] { return std::string("T"); });
        log.stream() << "serve: SIGTERM: stopping lobby";
    }
    EXPECT_EQ(target.str(), "T serve: SIGTERM: stopping lobby\n");
}

// The journal keeps its own time: with JOURNAL_STREAM set the default log
// has no stamp, else the local time to the millisecond.
TEST(ServeLog, TheJournalGetsNoStamp) {
    const char *before = std::getenv("JOURNAL_STREAM");
    // The value is copied because the setenv calls below may invalidate the pointer from getenv.
    // Afterwards the pointer is only compared with null.
    const std::string saved = before != nullptr ? before : "";
    struct Case {
        const char *journal;  // null: unset
        bool stamped;
    };
    // A variable that is set but empty counts as no journal, the same as an unset one.
    for (const Case &c : {Case{nullptr, true}, Case{"", true}, Case{"8:123456", false}}) {
        setVariable("JOURNAL_STREAM", c.journal);
        EXPECT_EQ(logsToJournal(), !c.stamped);
        std::ostringstream target;
        {
            // With no stamp given, the log picks its default from JOURNAL_STREAM, so the variable
            // must be set before this line.
            ServeLog log(target);
            log.stream() << "serve: stops on the wire; every camera released" << std::endl;
        }
        // regex_match must cover the whole output, so a second line or a doubled tag fails too.
        const std::regex stamped("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} serve: stops on the wire; "
                                 "every camera released\n");
        if (c.stamped)
            EXPECT_TRUE(std::regex_match(target.str(), stamped)) << target.str();
        else
            EXPECT_EQ(target.str(), "serve: stops on the wire; every camera released\n");
    }
    // Puts back what the process started with, unset if it was unset, so later tests in this
    // process see their usual environment.
    setVariable("JOURNAL_STREAM", before != nullptr ? saved.c_str() : nullptr);
}

}  // namespace
