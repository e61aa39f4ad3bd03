/*
 * Checks parseInteger and displayPath from the outside. parseInteger accepts only an optional sign
 * followed by decimal digits whose value fits in 32 bits. Any other text raises an Error whose
 * message quotes the text, cut to 32 characters and followed by its length once it is longer.
 * displayPath keeps printable text and well-formed UTF-8 as they are, and writes control
 * characters and ill-formed bytes as escapes.
 */
#include "base/Error.h"
#include "base/Text.h"

#include <gtest/gtest.h>

namespace morvelin {
namespace {

// Leading zeros do not count against the range, so 23 digits can still give 1. The minimum is
// written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
TEST(Text, ParseIntegerAcceptsSignsAndLeadingZeros) {
    const std::pair<const char*, std::int32_t> rows[] = {
        {"1", 1},
        {"+5", 5},
        {"007", 7},
        {"-12", -12},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-0", 0},
        {"00000000000000000000001", 1},
    };
    for (const auto& [text, value] : rows) {
        EXPECT_EQ(parseInteger(text), value) << text;
    }
}

TEST(Text, ParseIntegerRejectsWhatIsNoInteger) {
    // The values one past either end of the 32-bit range are refused like any other non-integer,
    // as are a leading space and a hex prefix, and all of them give the same message form.
    for (const char* text : {"", "abc", "+", "-", "1.5", "12a", " 1", "2147483648", "-2147483649",
                             "99999999999999999999", "0x10"}) {
        try {
            parseInteger(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

// Even ten million digits give a message under 120 bytes: the first 32 characters, "...", and the
// full length counted in characters.
TEST(Text, ALongRejectedTextIsQuotedShortWithItsLength) {
    const std::pair<std::string, std::string> rows[] = {
        {std::string(32, '9') + "x", "'" + std::string(32, '9') + "...' (33 characters)"},
        {std::string(10'000'000, '1'), "'" + std::string(32, '1') + "...' (10000000 characters)"},
        // Characters, not bytes: the cut never splits one.
        {"-" + std::string(40, '\xc3') + std::string(40, '\xa9'), ""},
    };
    for (const auto& [text, quoted] : rows) {
        try {
            parseInteger(text);
            ADD_FAILURE() << "accepted";
        } catch (const Error& error) {
            const std::string message = error.what();
            EXPECT_LT(message.size(), 120u);
            // A row with an empty expectation checks only the size bound. The third row is forty
            // lead bytes followed by forty continuation bytes, not forty well-formed pairs.
            if (!quoted.empty()) {
                EXPECT_EQ(message, quoted + " is not a valid integer value");
            }
        }
    }
    // Forty "é" after the sign make 41 characters in 81 bytes. The cut keeps the sign plus 31
    // two-byte characters, 1 + 31 * 2 = 63 bytes, which is 32 characters with no pair split.
    std::string accented = "-";
    for (int i = 0; i < 40; ++i) {
        accented += "\xc3\xa9";
    }
    try {
        parseInteger(accented);
        ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "'" + accented.substr(0, 1 + 31 * 2) +
                                                 "...' (41 characters) is not a valid "
                                                 "integer value");
    }
}

TEST(Text, DisplayPathEscapesControlCharactersAndBytesThatAreNoText) {
    // Newline, tab and carriage return become C escapes; NUL, ESC and DEL become \xNN. A C1
    // control (c2 9b), a truncated sequence, an encoded surrogate and an overlong form are escaped
    // byte by byte.
    const std::pair<std::string, std::string> rows[] = {
        {"/tmp/plain tile.dat", "/tmp/plain tile.dat"},
        {"a\nWarning: b", "a\\nWarning: b"},
        {"tab\there\rcr", "tab\\there\\rcr"},
        {std::string("nul\0end", 7) + "\x1b[2J\x7f", "nul\\x00end\\x1b[2J\\x7f"},
        {"raw\xff.bmp", "raw\\xff.bmp"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x97\xba", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x97\xba"},
        {"c1 \xc2\x9b cut \xe2\x82", "c1 \\xc2\\x9b cut \\xe2\\x82"},
        {"surrogate \xed\xa0\x80 overlong \xc0\xaf",
         "surrogate \\xed\\xa0\\x80 overlong \\xc0\\xaf"},
    };
    for (const auto& [path, shown] : rows) {
        EXPECT_EQ(displayPath(path), shown);
    }
}

} // namespace
} // namespace morvelin
