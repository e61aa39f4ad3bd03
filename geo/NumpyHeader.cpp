/*
 * Reads a NumPy .npy file's preamble and header dict from bytes and text without GDAL.
 * parseNumpyPreamble checks the magic bytes and the format version and decodes the header length,
 * which tells the caller how much text to read. That text goes to parseNumpyHeader, which runs a
 * Literal over it into a map from keys to values. It then requires exactly the keys descr,
 * fortran_order and shape, each holding the right kind of value. Literal keeps a cursor into text
 * it only references. Every reader advances that cursor or throws through refuse.
 */
#include "geo/NumpyHeader.h"

#include "base/Error.h"
#include "base/Text.h"

#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <variant>

namespace morvelin {

namespace {

// Marked noreturn, so callers such as the entry lambda need no value after calling it.
[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
    throw cannot("read", path, reason);
}

// The values a header holds: a string, True or False, an integer or a tuple of integers.
using Tuple = std::vector<std::int64_t>;
using Value = std::variant<std::string, bool, std::int64_t, Tuple>;

// Reads the dict literal character by character. Python's literals are far richer; this takes
// the part of them that NumPy writes, and refuses the rest rather than guess at it.
class Literal {
public:
    // Only references are kept, so `text` and `path` must outlive the Literal. In parseNumpyHeader
    // it is a temporary used once.
    Literal(const std::string& text, const std::string& path) : text_(text), path_(path) {}

    std::map<std::string, Value> dict() {
        // Only spaces and tabs may come before the '{'; a leading newline is refused.
        skipSpace(" \t");
        expect('{');
        std::map<std::string, Value> entries;
        skipSpace();
        // After a comma the loop checks for '}' first, which admits a trailing comma as in "{'a':
        // 1, }".
        while (!take('}')) {
            std::string key = string();
            skipSpace();
            expect(':');
            skipSpace();
            // Assigning into the map keeps a repeated key's last value.
            entries[std::move(key)] = value();
            skipSpace();
            if (!take(',')) {
                skipSpace();
                expect('}');
                break;
            }
            skipSpace();
        }
        // NumPy pads the header with spaces and ends it with a newline.
        skipSpace();
        // Anything other than white space after the closing brace is refused.
        if (at_ != text_.size()) {
            fail();
        }
        return entries;
    }

private:
    [[noreturn]] void fail() const {
        // The position is reported counting from 1.
        refuse(path_, "its NumPy header is not the Python dict NumPy writes (at character " +
                          decimal(static_cast<std::int64_t>(at_ + 1)) + ")");
    }

    void skipSpace(const char* spaces = " \t\n\r\f\v") {
        // The '\0' test is needed because std::strchr also finds the string's terminator, which
        // would treat a NUL byte as a space.
        while (at_ < text_.size() && text_[at_] != '\0' && std::strchr(spaces, text_[at_])) {
            ++at_;
        }
    }
    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) {
            fail();
        }
    }
    bool takeWord(const char* word) {
        const std::size_t length = std::strlen(word);
        // When `at_` is past the end, compare throws std::out_of_range; callers only reach here
        // with `at_` within the text.
        if (text_.compare(at_, length, word) != 0) {
            return false;
        }
        const std::size_t end = at_ + length;
        // Only a whole word is taken, so "Truex" is not True. value() then falls through to
        // integer(), which refuses it.
        if (end < text_.size() &&
            (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '_')) {
            return false;
        }
        at_ = end;
        return true;
    }

    // A string in single or double quotes, without escapes: NumPy's keys and type strings
    // never need one.
    std::string string() {
        if (at_ >= text_.size() || (text_[at_] != '\'' && text_[at_] != '"')) {
            fail();
        }
        const char quote = text_[at_++];
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] != quote) {
            if (text_[at_] == '\\' || text_[at_] == '\n' || text_[at_] == '\r') {
                fail();
            }
            ++at_;
        }
        if (at_ >= text_.size()) {
            fail();
        }
        // Returns the text between the quotes and moves the cursor past the closing quote.
        return text_.substr(start, at_++ - start);
    }

    // A dimension: decimal digits, with the L that Python 2 wrote after a long integer. Larger
    // numbers are never a raster's.
    std::int64_t integer() {
        const std::size_t start = at_;
        std::int64_t value = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            // Refused on a thirteenth digit. Twelve digits reach at most 999999999999, so `value *
            // 10` never overflows.
            if (at_ - start == 12) {
                refuse(path_, "its NumPy header has a dimension too large for a raster");
            }
            value = value * 10 + (text_[at_++] - '0');
        }
        if (at_ == start) {
            fail();
        }
        take('L');
        return value;
    }

    // A tuple, "()", "(5,)", "(3, 4)" or "(3, 4,)"; or "(5)", which Python reads as the
    // number 5.
    Value parenthesized() {
        expect('(');
        Tuple items;
        skipSpace();
        if (take(')')) {
            return items;
        }
        for (;;) {
            items.push_back(integer());
            skipSpace();
            const bool comma = take(',');
            skipSpace();
            if (take(')')) {
                // "(5)" gives the integer 5, not a tuple, so a shape written that way is later
                // refused as unreadable.
                if (items.size() == 1 && !comma) {
                    return items[0];
                }
                return items;
            }
            if (!comma) {
                fail();
            }
        }
    }

    Value value() {
        if (at_ < text_.size() && (text_[at_] == '\'' || text_[at_] == '"')) {
            return string();
        }
        if (at_ < text_.size() && text_[at_] == '(') {
            return parenthesized();
        }
        if (takeWord("True")) {
            return true;
        }
        if (takeWord("False")) {
            return false;
        }
        // Anything that is not a string, a parenthesis or a boolean must be digits, or integer()
        // fails.
        return integer();
    }

    const std::string& text_;
    const std::string& path_;
    std::size_t at_ = 0;
};

} // namespace

NumpyPreamble parseNumpyPreamble(const unsigned char* bytes, std::size_t size,
                                 const std::string& path) {
    // `size` is how many bytes the caller has read. Ten is the shortest preamble, that of version
    // 1.
    if (size < 10 || std::memcmp(bytes, "\x93NUMPY", 6) != 0) {
        refuse(path, "it is no NumPy .npy array");
    }
    const int major = bytes[6];
    // The minor version must be 0.
    if (major < 1 || major > 3 || bytes[7] != 0) {
        refuse(path, "it is a NumPy .npy array of format version " + decimal(major) + "." +
                         decimal(bytes[7]) + ", and only versions 1.0, 2.0 and 3.0 are read");
    }
    const bool longLength = major >= 2;
    if (longLength && size < 12) {
        refuse(path, "it is no NumPy .npy array");
    }
    NumpyPreamble preamble;
    // The bytes are little-endian: bytes 8 and 9 of 118 and 0 give a 118-byte header. The top byte
    // is shifted as a uint32 because shifting an int-promoted byte by 24 could overflow a signed
    // int.
    preamble.textLength =
        longLength ? static_cast<std::uint32_t>(bytes[8] | (bytes[9] << 8) | (bytes[10] << 16)) |
                         (static_cast<std::uint32_t>(bytes[11]) << 24)
                   : static_cast<std::uint32_t>(bytes[8] | (bytes[9] << 8));
    if (preamble.textLength > LongestNumpyHeader) {
        refuse(path, "its NumPy header is implausibly long");
    }
    preamble.textStart = longLength ? 12 : 10;
    return preamble;
}

NumpyHeader parseNumpyHeader(const std::string& text, const std::string& path) {
    const std::map<std::string, Value> entries = Literal(text, path).dict();
    for (const auto& [key, value] : entries) {
        // A key shown in the message is cut to 32 characters.
        if (key != "descr" && key != "fortran_order" && key != "shape") {
            refuse(path,
                   "its NumPy header has the unknown key '" + displayPath(key.substr(0, 32)) + "'");
        }
    }
    // The returned reference points into `entries`, which lives until the function returns.
    const auto entry = [&](const char* key) -> const Value& {
        const auto found = entries.find(key);
        if (found == entries.end()) {
            refuse(path, std::string("its NumPy header has no '") + key + "'");
        }
        return found->second;
    };
    NumpyHeader header;
    const Value& descr = entry("descr");
    const Value& order = entry("fortran_order");
    const Value& shape = entry("shape");
    if (!std::holds_alternative<std::string>(descr)) {
        refuse(path, "its NumPy header has no readable 'descr'");
    }
    if (!std::holds_alternative<bool>(order)) {
        refuse(path, "its NumPy header has no readable 'fortran_order'");
    }
    // A shape given as an integer, such as 'shape': 5 or (5), fails this check.
    if (!std::holds_alternative<Tuple>(shape)) {
        refuse(path, "its NumPy header has no readable 'shape'");
    }
    header.descr = std::get<std::string>(descr);
    header.fortranOrder = std::get<bool>(order);
    header.shape = std::get<Tuple>(shape);
    return header;
}

} // namespace morvelin
