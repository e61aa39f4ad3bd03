#pragma once

// One command of morvelin-cli. The program (Program.cpp) declares each command's options on a
// CLI11 subcommand of its own (addOptions), parses the command line, lets the command that was
// named check what it was given (setup) and runs it (run). Each command lives in a file pair of
// its own, NameCommand.{h,cpp}; options that several commands take are written once, in
// Options.h.

#include <CLI/CLI.hpp>

#include <stdexcept>
#include <string>

namespace morvelin::cli {

constexpr int SuccessStatus = 0;
constexpr int FailureStatus = 1;
constexpr int UsageStatus = 2;

// A mistake on the command line: the run ends with status 2, the message and the usage
// summary. Any other failure is an Error: status 1 and its message.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

class Command {
public:
    virtual ~Command() = default;

    // The command's word: morvelin-cli NAME ...
    virtual const char* name() const = 0;
    // What follows "morvelin-cli NAME" in the usage summary. A long one goes on over more lines,
    // each with the indent it is shown at.
    virtual const char* synopsis() const = 0;
    // What the command does, for the right-hand column of the usage summary: lines of at most
    // 48 characters.
    virtual const char* summary() const = 0;
    // The same in one sentence, the first line of "morvelin-cli NAME --help".
    virtual const char* description() const = 0;

    // Declares the arguments and options on the command's subcommand.
    virtual void addOptions(CLI::App& command) = 0;
    // Checks what the command line gave, once it is parsed: throws a UsageError for a missing
    // argument or option. The values themselves are checked by run(), in the order the work
    // needs them.
    virtual void setup() {}
    // Does the work and gives the exit status: 0, or 1 when some files failed and the others
    // were done. A failure that ends the work throws an Error.
    virtual int run() = 0;
};

} // namespace morvelin::cli
