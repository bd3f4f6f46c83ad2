// Each test runs in its own process (CTest runs the cases one by one), so every
// case starts with no sink and no filter object.
#include <iostream>
#include <regex>
#include <sstream>
#include <string>

#include <boost/log/core.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sources/channel_logger.hpp>
#include <boost/log/sources/logger.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "core/Logging.h"

namespace {

// Fixture that points std::clog at m_captured for the length of a test. The tests read the lines
// of the library's console output through this buffer.
class LoggingTest : public ::testing::Test {
protected:
    // TearDown must restore the saved buffer, or std::clog would keep writing into the fixture's
    // destroyed stream.
    void SetUp() override { m_old = std::clog.rdbuf(m_captured.rdbuf()); }
    void TearDown() override { std::clog.rdbuf(m_old); }

    std::string output() {
        // Flushing the core first pushes any buffered records into the stream before it is read.
        boost::log::core::get()->flush();
        return m_captured.str();
    }

    std::ostringstream m_captured;
    std::streambuf* m_old = nullptr;
};

// Every severity on both channels, the way the library writes its records.
void writeAll() {
    // Values 0 to 4 cover DEBUG through FATAL, as SeverityLevelsInOrder checks. Each record
    // carries its number so a test can tell which levels got through.
    for (int s = 0; s <= 4; ++s) {
        TESKPY_LOG(logging::CORE_CONNECTION, static_cast<logging::severityLevel>(s)) << "conn" << s;
        TESKPY_LOG(logging::CORE_PROPERTIES, static_cast<logging::severityLevel>(s)) << "prop" << s;
    }
}

// A record of another Boost.Log user of the process: no channel, no severity.
void writeForeign() {
    // A plain logger attaches neither a Channel nor a Severity attribute, so any filter keyed on
    // those must still let this record pass.
    boost::log::sources::logger foreign;
    BOOST_LOG(foreign) << "foreign record";
}

// Another Boost.Log user's sink, without a filter, writing bare messages.
class ForeignSink {
public:
    using Sink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;

    ForeignSink() {
        auto backend = boost::make_shared<boost::log::sinks::text_ostream_backend>();
        // The no-op deleter stops the shared_ptr from deleting m_received, which this object owns
        // as a member.
        backend->add_stream(boost::shared_ptr<std::ostream>(&m_received, [](std::ostream*) {}));
        m_sink = boost::make_shared<Sink>(backend);
        // The sink is added to the global core, so it gets every record the core's filter passes.
        // The destructor removes it before m_received is destroyed.
        boost::log::core::get()->add_sink(m_sink);
    }
    ~ForeignSink() { boost::log::core::get()->remove_sink(m_sink); }

    // What it got so far.
    std::string take() {
        m_sink->flush();
        return m_received.str();
    }

private:
    std::ostringstream m_received;
    boost::shared_ptr<Sink> m_sink;
};

// Counts calls to the filter-change callbacks. Each test sets it to 0 just before the action it
// measures.
int g_calls = 0;
void countCall() { ++g_calls; }

} // namespace

// Until logging is set up, Boost.Log's default sink would print every record it
// gets on standard output; ours never reach it, other users' records still do.
TEST(LoggingBeforeInit, DefaultSinkGetsOnlyForeignRecords) {
    // With no setup done, the default sink is still in place, and capturing stdout shows which
    // records reach it.
    testing::internal::CaptureStdout();
    writeAll();
    writeForeign();
    boost::log::core::get()->flush();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("foreign record"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("conn"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("prop"), std::string::npos) << printed;
    // With no filter object yet, every channel reports level 5, one above FATAL, so none of our
    // records pass.
    EXPECT_EQ(logging::getLoggingLevel("CORE_CONNECTION"), 5);
    EXPECT_EQ(logging::channelFilters, nullptr);
}

TEST(LoggingBeforeInit, ForeignSinkGetsOnlyForeignRecords) {
    ForeignSink sink;
    writeAll();
    writeForeign();
    // Only the foreign record arrives, as the bare message, because this sink has no formatter.
    EXPECT_EQ(sink.take(), "foreign record\n");
}

TEST_F(LoggingTest, LoweringALevelBeforeInitSetsLoggingUp) {
    // Setting a filter without a prior initLogging call creates the filter object itself. The
    // records that follow print in the library's line format.
    ASSERT_TRUE(logging::setChannelFilter("CORE_PROPERTIES", logging::CRITICAL).isOk());
    ASSERT_NE(logging::channelFilters, nullptr);
    EXPECT_EQ(logging::getLoggingLevel("CORE_PROPERTIES"), logging::CRITICAL);
    writeAll();
    const std::string text = output();
    EXPECT_NE(text.find("[CORE_PROPERTIES][CRITICAL] prop3"), std::string::npos) << text;
    EXPECT_NE(text.find("[CORE_PROPERTIES][FATAL] prop4"), std::string::npos) << text;
    // prop2 is WARNING, which is below CRITICAL, and CORE_CONNECTION was never lowered, so neither
    // appears.
    EXPECT_EQ(text.find("prop2"), std::string::npos) << text;
    EXPECT_EQ(text.find("conn"), std::string::npos) << text;
}

TEST_F(LoggingTest, NothingPrintsUntilALevelIsLowered) {
    // With nullptr, the library uses a filter object of its own, and every channel starts at 5.
    logging::initLogging(nullptr);
    writeAll();
    EXPECT_EQ(output(), "");
    EXPECT_EQ(logging::getLoggingLevel("CORE_CONNECTION"), 5);
    EXPECT_EQ(logging::getLoggingLevel("CORE_PROPERTIES"), 5);
    EXPECT_EQ(logging::getLoggingLevel("OTHER"), 5);
}

TEST_F(LoggingTest, ChannelFilterLetsThroughFromItsLevelOnInTheLineFormat) {
    logging::initLogging(nullptr);
    ASSERT_TRUE(logging::setChannelFilter("CORE_CONNECTION", logging::WARNING).isOk());
    writeAll();
    const std::string text = output();
    // The pattern matches a whole line: a timestamp down to microseconds, the channel and severity
    // in brackets, then the message. Only matching lines are collected, so a change in format
    // shows up as missing severities.
    const std::regex line(R"(\[\d{2}:\d{2}:\d{4}-\d{2}:\d{2}:\d{2}:\d{6}\]\[CORE_CONNECTION\]\[(\w+)\] conn(\d)\n)");
    std::string expected;
    auto begin = std::sregex_iterator(text.begin(), text.end(), line);
    std::vector<std::string> severities;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        severities.push_back((*it)[1]);
    }
    EXPECT_EQ(severities, (std::vector<std::string>{"WARNING", "CRITICAL", "FATAL"})) << text;
    EXPECT_EQ(text.find("prop"), std::string::npos);
    EXPECT_EQ(text.find("DEBUG"), std::string::npos);
}

TEST_F(LoggingTest, DisabledChannelStillPrintsFatal) {
    logging::initLogging(nullptr);
    // Disabling a channel sets its level to FATAL rather than above it, so fatal records still
    // print.
    ASSERT_TRUE(logging::setChannelEnabled("CORE_PROPERTIES", false).isOk());
    EXPECT_EQ(logging::getLoggingLevel("CORE_PROPERTIES"), logging::FATAL);
    writeAll();
    const std::string text = output();
    EXPECT_NE(text.find("[CORE_PROPERTIES][FATAL] prop4"), std::string::npos) << text;
    EXPECT_EQ(text.find("prop3"), std::string::npos);
    EXPECT_EQ(text.find("conn"), std::string::npos);
}

TEST_F(LoggingTest, ChannelNamesAreCaseSensitiveButCallbacksStillRun) {
    logging::initLogging(nullptr);
    logging::channelFilters->addCallback(&countCall);
    g_calls = 0;
    // The lower-case name matches no channel. The call still reports ok and runs the callback
    // once, while the real channel keeps level 5.
    EXPECT_TRUE(logging::setChannelFilter("core_connection", logging::DEBUG).isOk());
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(logging::getLoggingLevel("CORE_CONNECTION"), 5);
    writeAll();
    EXPECT_EQ(output(), "");
}

TEST_F(LoggingTest, OtherSeverityPrintsUnknown) {
    logging::initLogging(nullptr);
    logging::setChannelFilter("CORE_PROPERTIES", logging::DEBUG);
    // Severity 9 lies outside the enum, and the formatter prints it as UNKNOWN.
    TESKPY_LOG(logging::CORE_PROPERTIES, static_cast<logging::severityLevel>(9)) << "odd";
    EXPECT_NE(output().find("[CORE_PROPERTIES][UNKNOWN] odd"), std::string::npos);
}

TEST_F(LoggingTest, SecondInitPrintsEveryRecordTwice) {
    logging::initLogging(nullptr);
    // Each initLogging call adds its own console sink, so after two calls one record appears
    // twice. The second search starts past the first hit to show this.
    logging::initLogging(nullptr);
    logging::setChannelFilter("CORE_CONNECTION", logging::DEBUG);
    LOG_CONNECTION(INFO) << "twice";
    const std::string text = output();
    const auto first = text.find("twice");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find("twice", first + 1), std::string::npos);
}

TEST_F(LoggingTest, SharedFilterObjectAndRemovableCallback) {
    // A caller-owned filter object is used as is: channelFilters points at it, and changes made
    // through it reach both records and callbacks.
    logging::ChannelFilters shared;
    logging::initLogging(&shared);
    EXPECT_EQ(logging::channelFilters, &shared);
    shared.addCallback(&countCall);
    g_calls = 0;
    shared.set("CORE_PROPERTIES", logging::INFO);
    EXPECT_EQ(g_calls, 1);
    LOG_PROPERTIES(INFO) << "shared";
    EXPECT_NE(output().find("shared"), std::string::npos);

    // A plug-in about to be unloaded takes its refresh back.
    shared.removeCallback(&countCall);
    // After removeCallback, this set must not reach countCall, so the count stays at 1.
    shared.set("CORE_PROPERTIES", logging::DEBUG);
    EXPECT_EQ(g_calls, 1);
    // releaseLogging leaves the caller's filter object with an empty callback list.
    logging::releaseLogging();
    EXPECT_TRUE(shared.callbacks.empty());
}

// Counts occurrences, overlapping ones included, by restarting the search one character past each
// hit.
size_t count(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

// Another library of the process, with channels, a sink and a core filter of its own:
// setting our logging up and changing a level take nothing from it, and our console
// prints none of its records.
TEST_F(LoggingTest, AnotherLibraryKeepsItsRecordsSinkAndCoreFilter) {
    namespace expr = boost::log::expressions;
    const auto otherChannel = expr::attr<std::string>("Channel");
    // The other library's core filter drops its noise channel. Our setup and level changes must
    // leave this filter in place, so "noise record" never reaches the foreign sink.
    boost::log::core::get()->set_filter(!(otherChannel == "DECODER_NOISE"));
    ForeignSink sink;
    boost::log::sources::channel_logger<std::string> decoder(boost::log::keywords::channel = "DECODER");
    boost::log::sources::channel_logger<std::string> noise(boost::log::keywords::channel = "DECODER_NOISE");

    logging::initLogging(nullptr);
    BOOST_LOG(decoder) << "decoder record";
    // The decoder record is written both before and after this level change, and the sink receives
    // both, so changing a level does not touch the core filter.
    ASSERT_TRUE(logging::setChannelFilter("CORE_CONNECTION", logging::WARNING).isOk());
    BOOST_LOG(decoder) << "decoder record";
    BOOST_LOG(noise) << "noise record";
    writeAll();
    const std::string received = sink.take();
    boost::log::core::get()->reset_filter();

    // A sink without a filter gets every record the core lets through: ours only from
    // their channel's level on.
    EXPECT_EQ(received, "decoder record\ndecoder record\nconn2\nconn3\nconn4\n");
    const std::string text = output();
    // Three lines, conn2 to conn4, at WARNING and above. No decoder record reaches our console,
    // whose filter passes only our channels.
    EXPECT_EQ(count(text, "[CORE_CONNECTION]"), 3u) << text;
    EXPECT_EQ(text.find("record"), std::string::npos) << text;
}

TEST(Logging, SeverityLevelsInOrder) {
    EXPECT_EQ(logging::getSeverityLevels(),
              (std::vector<logging::severityLevel>{logging::DEBUG, logging::INFO, logging::WARNING,
                                                   logging::CRITICAL, logging::FATAL}));
    std::ostringstream names;
    names << logging::DEBUG << logging::FATAL << static_cast<logging::severityLevel>(5);
    // Streaming a severity prints its name, and value 5, past FATAL, prints UNKNOWN.
    EXPECT_EQ(names.str(), "DEBUGFATALUNKNOWN");
}
