/*
 * Checks where stream output lands by routing it into string buffers that stand for the console.
 * The tests cover uncaptured output, threads capturing side by side while another writes to the
 * console, and nested scopes. In each, the routing ends with an inner block, and the results are
 * compared after the real streams are back.
 */
#include "harness/console/capture.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace harness {
namespace {

// The string buffers come before the sink because it keeps references to them, and members are
// built in declaration order.
struct Routed {
    std::stringbuf out;
    std::stringbuf err;
    ConsoleSink sink{out, err};
};

TEST(Capture, RoutesUncapturedOutputToTheConsoleAndRestoresTheStreams) {
    std::streambuf* const cout_before = std::cout.rdbuf();
    std::streambuf* const cerr_before = std::cerr.rdbuf();
    std::streambuf* const clog_before = std::clog.rdbuf();
    Routed routed;
    {
        const OutputRouting routing(routed.sink);
        std::cout << "to out " << 42 << std::endl;
        std::cerr << "to err\n";
        // std::clog shares the error buffer with std::cerr, so this text follows "to err" in the
        // same string.
        std::clog << "to log\n";
    }
    EXPECT_EQ(routed.out.str(), "to out 42\n");
    EXPECT_EQ(routed.err.str(), "to err\nto log\n");
    EXPECT_EQ(std::cout.rdbuf(), cout_before);
    EXPECT_EQ(std::cerr.rdbuf(), cerr_before);
    EXPECT_EQ(std::clog.rdbuf(), clog_before);
}

TEST(Capture, EachThreadCapturesOnlyItsOwnOutput) {
    Routed routed;
    std::string first;
    std::string second;
    {
        const OutputRouting routing(routed.sink);
        // Writes through all three streams, so that each one's routing is exercised; the scope
        // lives on the new thread because capture is set per thread.
        auto writer = [](std::string& buffer, char tag) {
            const CaptureScope scope(buffer);
            for (int i = 0; i < 200; ++i) {
                std::cout << tag << i << '\n';
                std::cerr << tag;
                std::clog.put(tag);
            }
        };
        std::thread a(writer, std::ref(first), 'a');
        std::thread b(writer, std::ref(second), 'b');
        std::thread console_writer([] {
            for (int i = 0; i < 200; ++i) {
                std::cout << "c\n";
            }
        });
        // The threads are joined while the routing still lives; otherwise they could write after
        // the original buffers were put back.
        a.join();
        b.join();
        console_writer.join();
    }
    std::string expected_first;
    std::string expected_second;
    for (int i = 0; i < 200; ++i) {
        // One round of the writer gives the tag and number on a line, then the tag from std::cerr
        // and again from std::clog: for i = 0, "a0\naa".
        expected_first += "a" + std::to_string(i) + "\naa";
        expected_second += "b" + std::to_string(i) + "\nbb";
    }
    EXPECT_EQ(first, expected_first);
    EXPECT_EQ(second, expected_second);
    std::string expected_console;
    for (int i = 0; i < 200; ++i) {
        expected_console += "c\n";
    }
    // The uncaptured thread's lines arrive alone, which shows that the captures on the other
    // threads did not affect it.
    EXPECT_EQ(routed.out.str(), expected_console);
    EXPECT_EQ(routed.err.str(), "");
}

TEST(Capture, NestedScopesRestoreTheOuterBuffer) {
    Routed routed;
    std::string outer;
    std::string inner;
    {
        const OutputRouting routing(routed.sink);
        {
            const CaptureScope outer_scope(outer);
            std::cout << "1";
            {
                const CaptureScope inner_scope(inner);
                std::cout << "2";
            }
            // The inner scope has ended, so this goes to the outer buffer again, after the "1".
            std::cout << "3";
        }
        std::cout << "4";
    }
    EXPECT_EQ(outer, "13");
    EXPECT_EQ(inner, "2");
    EXPECT_EQ(routed.out.str(), "4");
}

}  // namespace
}  // namespace harness
