// morvelin-cli: the window's work without a window. It prints the lines that the log pane shows
// and writes the pixels that the image control shows, from the same core, and more besides.

#include "cli/Commands.h"
#include "grid/CellGrid.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <unistd.h>
#include <vector>

namespace morvelin::cli {

namespace {

// Standard output written with write() from a buffer of its own, keeping the reason of the first
// write that failed. Through stdio the reason was lost: by the time a long output ended, other
// calls had changed errno, and a full disk was reported as an input/output error.
class StandardOutput : public std::streambuf {
public:
    StandardOutput() { setp(buffer_, buffer_ + sizeof buffer_); }
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override {
        if (sync() != 0) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override {
        const char* next = pbase();
        while (next < pptr()) {
            const ssize_t written =
                ::write(STDOUT_FILENO, next, static_cast<std::size_t>(pptr() - next));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                if (error_ == 0) {
                    error_ = written < 0 ? errno : EIO;
                }
                setp(buffer_, buffer_ + sizeof buffer_);
                return -1;
            }
            next += written;
        }
        setp(buffer_, buffer_ + sizeof buffer_);
        return 0;
    }

private:
    char buffer_[std::size_t{64} << 10];
    int error_ = 0;
};

// Never destroyed: std::cout flushes through it once more when the program exits, after the
// destructors of every static object have run.
StandardOutput& standardOutput() {
    static auto* const output = new StandardOutput;
    return *output;
}

const char* const Title = "morvelin-cli: the Morvelin viewer's work from a script.\n\n";

const char* const Summary = R"(usage:
  morvelin-cli info TILE... [--json] [--jobs N]
                                              the log pane's lines after "Open DAT" on each TILE
  morvelin-cli stats TILE... [--layers LIST] [--histogram BINS] [--json] [--jobs N]
                                              counts, min, max, mean and stddev of each layer
  morvelin-cli probe TILE.dat [X Y]... [--json]
                                              the 15 layers of cells; without X Y, the points
                                              come from standard input, one "X Y" a line
  morvelin-cli profile TILE.dat ns|we N [-o OUT.csv]
                                              the 15 layers along line N as CSV
  morvelin-cli grey FILE.dat N -o OUT.png     load FILE, draw the plan view of layer N
  morvelin-cli ns FILE.dat N -o OUT.png       load FILE, draw the north-south profile of line N
  morvelin-cli we FILE.dat N -o OUT.png       load FILE, draw the west-east profile of line N
  morvelin-cli bmp PICTURE.bmp -o OUT.png     import the picture as "Open BMP" does
  morvelin-cli render FILE.dat N -o OUT.png [--ramp terrain|grey|none|FILE] [--hillshade]
               [--azimuth A] [--altitude H] [--z-factor Z] [--scale S] [--size 2048|1024|512]
                                              load FILE, draw layer N in colour at full
                                              resolution as an RGBA PNG
  morvelin-cli sample OUT.dat [--seed S] [--force]
                                              write a realistic synthetic tile
                                              (OUT.bmp instead: a 256 x 256 sample picture);
                                              an existing OUT is replaced only with --force
  morvelin-cli export TILE... -o OUT [--layers LIST] [--format COG|GTiff]
                      [--origin X Y|map] [--cell-size S] [--crs CRS] [--jobs N]
                                              write tiles as GeoTIFF/COG, a band per layer
  morvelin-cli import RASTER -o OUT.dat [--band B] [--layer10-band B]
                      [--offset COL ROW] [--fit]
                                              write a tile from any raster GDAL reads
  morvelin-cli COMMAND --help                 what one command takes
  morvelin-cli --help | --version

Exit status: 0 success, 1 a file that cannot be read or written or a number that is no
integer or out of range, 2 a usage error.

For info and stats, TILE is a DAT file or a folder, which stands for its files ending in .dat,
and --jobs N reads N files at once (default: the number of cores). Each worker of stats holds
one 126 MB grid, so cap N by memory, about 140 MB a worker; info counts without storing cells,
and its workers hold no grid. Cells are x 0 to 2047 (west to east) and y 0 to 2047 (north to
south); LIST is like 1-10 or 1,3,5-7 (layers 1 to 15).)";

// The option names of every command, to tell an option given to the wrong command from one
// that does not exist.
bool anyCommandTakes(const CLI::App& app, const std::string& option) {
    for (const auto* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (command->get_option_no_throw(option) != nullptr) {
            return true;
        }
    }
    return false;
}

bool isCommand(const CLI::App& app, const std::string& name) {
    for (const auto* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (command->get_name() == name) {
            return true;
        }
    }
    return false;
}

const CLI::App* root = nullptr;

std::vector<std::string>& startArguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

int usage(const std::string& message) {
    std::cerr << "morvelin-cli: " << message << "\n" << Summary << "\n";
    return UsageStatus;
}

// How many values an option takes, 1 unless some command's option of that name takes more.
int valuesTaken(const CLI::App& app, const std::string& option) {
    int most = 1;
    for (const auto* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (const CLI::Option* found = command->get_option_no_throw(option)) {
            most = std::max(most, found->get_items_expected_min());
        }
    }
    return most;
}

// CLI11's own words for the few mistakes it catches itself, in the program's words.
std::string usageMessage(const CLI::ParseError& error) {
    const std::string what = error.what();
    if (error.get_name() == "ArgumentMismatch") {
        const std::string option = what.substr(0, what.find(':'));
        // More values than the option takes: it was given more than once.
        if (what.find("At Most") != std::string::npos) {
            return option + " is given more than once";
        }
        const int values = root != nullptr ? valuesTaken(*root, option) : 1;
        return option + (values > 1 ? " needs " + std::to_string(values) + " values"
                                    : std::string(" needs a value"));
    }
    return what;
}

} // namespace

CellGrid& grid() {
    static CellGrid cells;
    return cells;
}

const std::vector<std::string>& commandLine() {
    return startArguments();
}

std::string standardOutputFailure() {
    std::cout.flush();
    if (std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout)) {
        return {};
    }
    const int kept = standardOutput().error();
    const int error = kept != 0 ? kept : errno != 0 ? errno : EIO;
    return std::string("Cannot write the standard output: ") + std::strerror(error) + ".";
}

int& exitStatus() {
    static int status = 0;
    return status;
}

CLI::App* addCommand(CLI::App& app, const std::string& name, const std::string& description) {
    CLI::App* command = app.add_subcommand(name, description);
    command->allow_extras();
    return command;
}

void checkArguments(const CLI::App& command) {
    for (const std::string& extra : command.remaining()) {
        const bool number = extra.size() > 1 && extra[1] >= '0' && extra[1] <= '9';
        if (extra.size() > 1 && extra[0] == '-' && !number) {
            const std::string name = extra.substr(0, extra.find('='));
            if (root != nullptr && anyCommandTakes(*root, name)) {
                throw UsageError{name + " is not used by this command"};
            }
            throw UsageError{"unknown option " + name};
        }
    }
    if (!command.remaining().empty()) {
        throw UsageError{"wrong number of arguments"};
    }
}

int run(int argc, char** argv) {
    startArguments().assign(argv, argv + argc);
    CLI::App app{std::string(Title) + Summary + "\n", "morvelin-cli"};
    root = &app;
    app.set_version_flag("--version", std::string("morvelin-cli ") + MORVELIN_VERSION);
    app.require_subcommand(0, 1);
    addReportCommands(app);
    addViewCommands(app);
    addSampleCommand(app);
    addRenderCommand(app);
    addGeoCommands(app);

    if (argc < 2) {
        return usage("no command");
    }
    const std::string first = argv[1];
    if (first.empty() || first[0] != '-') {
        if (!isCommand(app, first)) {
            return usage("unknown command " + first);
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        return usage(usageMessage(error));
    } catch (const UsageError& error) {
        return usage(error.message);
    }
    if (app.get_subcommands().empty()) {
        return usage("no command");
    }
    return exitStatus();
}

} // namespace morvelin::cli

namespace {

// Qt's own warnings about a picture it read ("QImage::setColor: Index out of bound") are kept
// back: a run that succeeds prints nothing but its output, and one that fails shows them after
// its own message.
std::vector<std::string>& qtMessages() {
    static std::vector<std::string> messages;
    return messages;
}

void holdQtMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    qtMessages().push_back(message.toStdString());
}

// Output that cannot be written is a failure like any other file that cannot be written.
bool standardOutputWritten() {
    const std::string failure = morvelin::cli::standardOutputFailure();
    if (!failure.empty()) {
        std::cerr << failure << "\n";
    }
    return failure.empty();
}

} // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(holdQtMessage);
    std::cout.rdbuf(&morvelin::cli::standardOutput());
    int status = morvelin::cli::FailureStatus;
    try {
        status = morvelin::cli::run(argc, argv);
        errno = 0;
        if (!standardOutputWritten() && status == 0) {
            status = morvelin::cli::FailureStatus;
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
    }
    if (status != 0) {
        for (const std::string& message : qtMessages()) {
            std::cerr << message << "\n";
        }
    }
    return status;
}
