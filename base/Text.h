#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace morvelin {

// Plain decimal text: a leading "-" for a negative number, no leading zeros, no separators.
std::string decimal(std::int64_t value);

// The shortest decimal text that reads back as the same double, laid out as Python's repr() and
// json.dumps() write a float: plain digits with at least one after the point ("2.0", "0.0001")
// for exponents from -4 to 15, else a mantissa and an exponent of at least two digits ("1e+16",
// "2.5e-05"). Programs in either language then print a number alike.
std::string reprDecimal(double value);

// Reads text as a signed 32-bit integer: an optional sign and decimal digits, leading zeros
// allowed. Anything else, or a number outside the signed 32-bit range, throws an Error that
// quotes the rejected text: its first 32 characters and, when it is longer, its length.
std::int32_t parseInteger(const std::string& text);

// Reads the whole text as a finite decimal number (an optional sign, digits, a point, an
// exponent) in the C locale, whatever the program's locale is; nothing when it is not one
// ("+-5", "inf" and "1e999" are none).
std::optional<double> decimalNumber(const std::string& text);

// The shortest decimal text that reads back as `value` ("0.1", "1e+308", "5e-324").
std::string shortestDecimal(double value);

// The same, throwing an Error that quotes the rejected text.
double parseNumber(const std::string& text);

// Whether `text` ends with `end`.
bool endsWith(const std::string& text, const std::string& end);

// A path as it may be shown in a line of text: the bytes as they are, except control
// characters, which are written as \n, \t, \r or \xNN, and bytes that are not UTF-8 text, also
// written as \xNN. A name can then neither start a line of its own nor garble the rest.
std::string displayPath(const std::string& path);

// Text from outside (an option's value, a line of input) as a message quotes it: between
// `quote`s, escaped as displayPath escapes, and cut after 32 characters with its length given,
// as in 'abc...' (120000 characters). A byte that is not part of a UTF-8 character counts as a
// character of its own.
std::string shownText(const std::string& text, char quote = '\'');

} // namespace morvelin
