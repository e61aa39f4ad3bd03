// Feeds arbitrary text to the parsers of numbers and lists that the command line and standard
// input go through; the first byte picks the parser, the rest is the text. Each is held
// against a plain reference written from its contract:
//   0  parseInteger: an optional sign and decimal digits, within 32 bits
//   1  decimalNumber and parseNumber: a finite decimal number, read as strtod reads it
//   2  parseLayerList: items 1 to 15 or FIRST-LAST, comma-separated, as a sorted set
//   3  parsePoints: "X Y" a line, blank lines skipped, every point inside the tile
// A refusal must come as an Error, with a message of bounded length where the parser quotes
// what it refused.

#include "base/Error.h"
#include "base/Text.h"
#include "reports/CellValues.h"
#include "reports/LayerList.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Prints at most the first 200 characters of the text, so a long input still gives a readable
// line, then aborts so that the fuzzer keeps the input as a crash.
[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "fuzz_numbers: %s for \"%s\"\n", what, text.substr(0, 200).c_str());
    std::abort();
}

// An empty range counts as no digits, so a lone sign, or nothing at all, is refused by every
// caller.
bool digits(const std::string& text, std::size_t from, std::size_t to) {
    if (from >= to) {
        return false;
    }
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

// Example: "-007" skips the sign, then the zeros up to the last digit, reads 7 and gives -7;
// "2147483648" is refused, while "-2147483648" is taken.
std::optional<long long> referenceInteger(const std::string& text) {
    const std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (!digits(text, start, text.size())) {
        return std::nullopt;
    }
    std::size_t first = start;
    // Stops before the last character, so "000" keeps one zero and reads as 0.
    while (first + 1 < text.size() && text[first] == '0') {
        ++first;
    }
    // Leading zeros are already stripped, so more than 10 digits cannot fit in 32 bits, and stoll
    // never sees a number that overflows a long long.
    if (text.size() - first > 10) {
        return std::nullopt;
    }
    const long long magnitude = std::stoll(text.substr(first));
    // The digits check above means the text is not empty here, so reading its first character is
    // in range.
    const long long value = text[0] == '-' ? -magnitude : magnitude;
    if (value < -2147483648LL || value > 2147483647LL) {
        return std::nullopt;
    }
    return value;
}

// [+-] (digits [. digits?] | . digits) ([eE] [+-] digits)?, finite, read by strtod in the C
// locale; a number that is not 0 but rounds to 0 or beyond the largest double is refused.
std::optional<double> referenceDecimal(const std::string& text) {
    std::size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    const std::size_t mantissa = i;
    bool nonZero = false;
    std::size_t count = 0;
    // count holds the digits on both sides of the point, so "." alone is refused while "5." and
    // ".5" are taken; nonZero records whether any digit of the mantissa is not 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++count) {
        nonZero = nonZero || text[i] != '0';
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++count) {
            nonZero = nonZero || text[i] != '0';
        }
    }
    if (count == 0 || i == mantissa) {
        return std::nullopt;
    }
    // The exponent needs at least one digit and must run to the end of the text, so "1e" and "1e+"
    // are refused, and so is "1e5x".
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t e = i + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) {
            ++e;
        }
        if (!digits(text, e, text.size())) {
            return std::nullopt;
        }
    } else if (i != text.size()) {
        return std::nullopt;
    }
    // Made once and kept for the whole run; strtod_l then always reads '.' as the decimal point,
    // whatever locale the process has.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    errno = 0;
    const double value = strtod_l(text.c_str(), nullptr, c);
    // "1e400" reads as infinity and "1e-400" reads as 0 from digits that are not all 0, so both
    // are refused; "0e999" has only zero digits and is taken as 0.
    if (!std::isfinite(value) || (value == 0 && nonZero)) {
        return std::nullopt;
    }
    return value;
}

// Splits on commas; each item is one layer or FIRST-LAST, and every layer goes into a set, so
// duplicates and overlaps merge. For example, "3-5,1,4" gives 1, 3, 4, 5.
std::optional<std::vector<int>> referenceLayers(const std::string& text) {
    // 0 is never a layer, so it stands for refusal. Items of more than two characters are refused,
    // so "015" is refused while "05" reads as 5.
    const auto number = [](const std::string& item) -> int {
        if (item.empty() || item.size() > 2 || !digits(item, 0, item.size())) {
            return 0;
        }
        const int n = std::stoi(item);
        return n <= 15 ? n : 0;
    };
    std::set<int> chosen;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? comma : comma - start);
        const std::size_t dash = item.find('-');
        const int first = number(item.substr(0, dash));
        // In "1-2-3" the part after the first dash is "2-3", which is not digits, so the item is
        // refused. An empty item, from empty text or a trailing comma, is refused as well.
        const int last = dash == std::string::npos ? first : number(item.substr(dash + 1));
        if (first == 0 || last == 0 || first > last) {
            return std::nullopt;
        }
        for (int layer = first; layer <= last; ++layer) {
            chosen.insert(layer);
        }
        if (comma == std::string::npos) {
            return std::vector<int>(chosen.begin(), chosen.end());
        }
        start = comma + 1;
    }
}

// Lines split on '\n', with one trailing '\r' dropped; empty text or only blank lines gives an
// empty list, which is accepted.
std::optional<std::vector<std::pair<int, int>>> referencePoints(const std::string& text) {
    std::vector<std::pair<int, int>> points;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> words;
        std::string word;
        // The extra space at the end pushes the last word of the line into the list.
        for (const char c : line + " ") {
            if (c == ' ' || c == '\t') {
                if (!word.empty()) {
                    words.push_back(word);
                }
                word.clear();
            } else {
                word += c;
            }
        }
        if (words.empty()) {
            continue;
        }
        if (words.size() != 2) {
            return std::nullopt;
        }
        long long xy[2];
        for (int k = 0; k < 2; ++k) {
            std::string w = words[static_cast<std::size_t>(k)];
            if (!w.empty() && w[0] == '+') {
                // One sign only: "+-5" is no integer.
                w.erase(0, 1);
                if (!w.empty() && w[0] == '-') {
                    return std::nullopt;
                }
            }
            // After an optional '+', one '-' may follow; "-0" reads as 0 and is taken.
            const std::size_t from = !w.empty() && w[0] == '-' ? 1 : 0;
            if (!digits(w, from, w.size())) {
                return std::nullopt;
            }
            std::size_t first = from;
            while (first + 1 < w.size() && w[first] == '0') {
                ++first;
            }
            // More than five digits after the leading zeros are clamped to 99999, which is out of
            // range in any case, so stoll cannot overflow.
            const long long magnitude = w.size() - first > 5 ? 99999 : std::stoll(w.substr(first));
            xy[k] = from == 1 ? -magnitude : magnitude;
        }
        // Both coordinates must lie in 0 to 2047; a single point outside refuses the whole text.
        if (xy[0] < 0 || xy[0] > 2047 || xy[1] < 0 || xy[1] > 2047) {
            return std::nullopt;
        }
        points.emplace_back(static_cast<int>(xy[0]), static_cast<int>(xy[1]));
    }
    return points;
}

} // namespace

// Empty input is skipped. The first byte modulo 4 picks the parser and is not part of the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        const std::optional<long long> expected = referenceInteger(text);
        try {
            const long long value = morvelin::parseInteger(text);
            // Fails when the parser returns a value for text the reference refuses, or returns a
            // different value.
            if (!expected || *expected != value) {
                fail("parseInteger took what the reference refuses, or read another value", text);
            }
        } catch (const morvelin::Error& e) {
            if (expected) {
                fail("parseInteger refused an integer", text);
            }
            // A refusal must carry a message of at most 200 characters, however long the text is.
            if (std::strlen(e.what()) > 200) {
                fail("parseInteger quoted too much", text);
            }
        }
        break;
    }
    case 1: {
        const std::optional<double> expected = referenceDecimal(text);
        const std::optional<double> value = morvelin::decimalNumber(text);
        // decimalNumber must refuse exactly what the reference refuses and otherwise match strtod
        // bit for bit, since the values are compared with !=.
        if (expected.has_value() != value.has_value() || (value && *value != *expected)) {
            fail("decimalNumber and strtod disagree", text);
        }
        try {
            // parseNumber must give decimalNumber's value, and may throw only where decimalNumber
            // gave none.
            if (morvelin::parseNumber(text) != *value) {
                fail("parseNumber read another value", text);
            }
        } catch (const morvelin::Error& e) {
            if (value) {
                fail("parseNumber refused a number", text);
            }
            if (std::strlen(e.what()) > 200) {
                fail("parseNumber quoted too much", text);
            }
        }
        break;
    }
    case 2: {
        const auto expected = referenceLayers(text);
        try {
            const std::vector<int> layers = morvelin::parseLayerList(text);
            if (!expected || layers != *expected) {
                fail("parseLayerList took what the reference refuses, or other layers", text);
            }
        } catch (const morvelin::Error&) {
            if (expected) {
                fail("parseLayerList refused a list", text);
            }
        }
        break;
    }
    default: {
        const auto expected = referencePoints(text);
        try {
            const std::vector<morvelin::Point> points =
                morvelin::parsePoints(text, "standard input");
            // The sizes are compared first, so the loop below never indexes past the end of the
            // reference list.
            if (!expected || points.size() != expected->size()) {
                fail("parsePoints took what the reference refuses", text);
            }
            for (std::size_t i = 0; i < points.size(); ++i) {
                if (points[i].x != (*expected)[i].first || points[i].y != (*expected)[i].second) {
                    fail("parsePoints read another point", text);
                }
            }
        } catch (const morvelin::Error&) {
            if (expected) {
                fail("parsePoints refused points", text);
            }
        }
        break;
    }
    }
    return 0;
}
