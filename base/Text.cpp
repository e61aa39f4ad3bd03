/*
 * Converts between numbers and text, and escapes outside bytes for messages. reprDecimal lays the
 * shortest scientific digits from to_chars out again in Python's float form. The throwing parsers
 * accept only whole, strict text and quote what they reject through shownText. The escapers use
 * utf8Length to tell whole UTF-8 characters from stray bytes.
 */
#include "base/Text.h"

#include "base/Error.h"

#include <charconv>
#include <cmath>

#include <limits>

namespace morvelin {

std::string decimal(std::int64_t value) {
    return std::to_string(value);
}

std::string reprDecimal(double value) {
    // The shortest digits that round-trip, as to_chars gives them in scientific form:
    // "-d.ddde+XX", then laid out again.
    char text[64];
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    const std::string scientific(text, written.ptr);
    const std::size_t e = scientific.find('e');
    std::string mantissa = scientific.substr(0, e);
    const int exponent = std::stoi(scientific.substr(e + 1));
    std::string sign;
    if (!mantissa.empty() && mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }
    // Exponents outside -4 to 15 keep the scientific form, with the exponent padded to two digits:
    // "2.5e-05" gives digits "25" and exponent -5, and is rebuilt as "2.5e-05".
    if (exponent < -4 || exponent >= 16) {
        const std::string power = decimal(exponent < 0 ? -exponent : exponent);
        return sign + digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : "") +
               (exponent < 0 ? "e-" : "e+") + (power.size() < 2 ? "0" : "") + power;
    }
    // A negative exponent puts zeros between the point and the digits: "1e-04" gives "0.", then
    // three zeros, then "1", that is "0.0001".
    if (exponent < 0) {
        return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    // whole is the count of digits before the point: 3 for "1.235e+02", giving "123.5"; "2e+00"
    // fills its one place exactly and ends in ".0".
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
        return sign + digits + std::string(whole - digits.size(), '0') + ".0";
    }
    return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

namespace {

constexpr std::size_t QuotedCharacters = 32;

bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `p`, or 0 when there is none. The control
// characters U+0080 to U+009F count as not well-formed, so that they are escaped as well.
std::size_t utf8Length(const unsigned char* p, std::size_t left) {
    const unsigned char c = p[0];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Two-byte leads start at 0xC2, since 0xC0 and 0xC1 could only make overlong forms; after
    // 0xC2, a second byte from 0xA0 up leaves U+0080 to U+009F out.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        if (c == 0xC2) {
            low = 0xA0;
        }
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        // The narrowed second-byte ranges refuse overlong forms after 0xE0 and 0xF0, UTF-16
        // surrogates after 0xED, and code points past U+10FFFF after 0xF4.
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // left is tested before any byte past the first is read, so a sequence cut off by the end of
    // the text counts as not well-formed.
    if (left < length || p[1] < low || p[1] > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!continuation(p[i])) {
            return 0;
        }
    }
    return length;
}

} // namespace

std::int32_t parseInteger(const std::string& text) {
    const auto reject = [&text]() {
        return Error(shownText(text) + " is not a valid integer value");
    };
    std::size_t i = 0;
    bool negative = false;
    // One sign only: in "+-5" the "-" reaches the digit loop and is refused there.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) {
        throw reject();
    }
    // Accumulated as a magnitude in 64 bits; stops early so long runs of digits cannot overflow.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            throw reject();
        }
        magnitude = magnitude * 10 + (c - '0');
        // limit is 2147483648, the magnitude of the lowest 32-bit value; testing after each digit
        // keeps the 64-bit sum small however many digits follow, leading zeros included.
        if (magnitude > limit) {
            throw reject();
        }
    }
    // Only a negative number may reach limit: "-2147483648" is read, "2147483648" is refused.
    if (!negative && magnitude == limit) {
        throw reject();
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string displayPath(const std::string& path) {
    static const char* const hex = "0123456789abcdef";
    std::string shown;
    shown.reserve(path.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(path.data());
    for (std::size_t i = 0; i < path.size();) {
        const unsigned char c = bytes[i];
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
            ++i;
        } else if (c == '\n') {
            shown += "\\n";
            ++i;
        } else if (c == '\t') {
            shown += "\\t";
            ++i;
        } else if (c == '\r') {
            shown += "\\r";
            ++i;
        } else if (const std::size_t length =
                       c >= 0x80 ? utf8Length(bytes + i, path.size() - i) : 0) {
            shown.append(path, i, length);
            i += length;
        } else {
            shown += "\\x";
            shown += hex[c >> 4];
            shown += hex[c & 0xF];
            ++i;
        }
    }
    return shown;
}

// A number box may hold millions of characters, and an error box quoting them all would take
// minutes to lay out; no run of stray bytes is quoted whole either.
std::string shownText(const std::string& text, char quote) {
    std::size_t characters = 0;
    std::size_t cut = text.size();
    std::size_t width = 0; // of the escaped text up to `cut`
    bool cutFound = false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = bytes[i];
        std::size_t length = 1;
        std::size_t shown = 1;
        // A stray byte counts as one character four wide, shown as \xNN; a whole UTF-8 sequence
        // counts as one character one wide.
        if (c >= 0x80) {
            length = utf8Length(bytes + i, text.size() - i);
            shown = length == 0 ? 4 : 1;
            length = length == 0 ? 1 : length;
        } else if (c == '\n' || c == '\t' || c == '\r') {
            shown = 2;
        } else if (c < 0x20 || c == 0x7F) {
            shown = 4;
        }
        // Cut where the escaped text would pass 32 characters, so that escapes (\x1b) count
        // as what they take on the screen.
        if (!cutFound && width + shown > QuotedCharacters) {
            cut = i;
            cutFound = true;
        }
        width += cutFound ? 0 : shown;
        ++characters;
        i += length;
    }
    const std::string q(1, quote);
    // The test counts characters, not width: twenty control bytes are quoted whole though they
    // escape to eighty; forty plain letters keep the first 32 and end in "..." (40 characters).
    if (characters <= QuotedCharacters) {
        return q + displayPath(text) + q;
    }
    return q + displayPath(text.substr(0, cut)) + "..." + q + " (" +
           decimal(static_cast<std::int64_t>(characters)) + " characters)";
}

std::optional<double> decimalNumber(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes a "-" but no "+"; one sign only.
    if (first != last && *first == '+') {
        ++first;
        // A second sign after "+" is refused here, since from_chars would otherwise read the "-"
        // of "+-5".
        if (first != last && (*first == '-' || *first == '+')) {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // end != last refuses trailing text ("5x"); isfinite refuses "inf" and "nan"; "1e999" fails
    // inside from_chars as out of range.
    if (text.empty() || error != std::errc() || end != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string shortestDecimal(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("?");
}

double parseNumber(const std::string& text) {
    const std::optional<double> value = decimalNumber(text);
    if (!value) {
        throw Error(shownText(text) + " is not a valid number");
    }
    return *value;
}

} // namespace morvelin
