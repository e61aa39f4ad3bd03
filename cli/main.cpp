// morvelin-cli: the window's work without a window. It prints the lines that the log pane shows
// and writes the pixels that the image control shows, from the same core.

#include "DatReader.h"
#include "Error.h"
#include "PictureFiles.h"
#include "SampleTile.h"
#include "Text.h"
#include "Views.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace morvelin;

constexpr int UsageStatus = 2;
constexpr int FailureStatus = 1;

const char* const Usage = R"(usage:
  morvelin-cli info FILE.dat                  the log pane's lines after "Open DAT" on FILE
  morvelin-cli grey FILE.dat N -o OUT.png     load FILE, draw the plan view of layer N
  morvelin-cli ns FILE.dat N -o OUT.png       load FILE, draw the north-south profile of line N
  morvelin-cli we FILE.dat N -o OUT.png       load FILE, draw the west-east profile of line N
  morvelin-cli bmp PICTURE.bmp -o OUT.png     import the picture as "Open BMP" does
  morvelin-cli sample OUT.dat [--seed S]      write a realistic synthetic tile
                                              (OUT.bmp instead: a 256 x 256 sample picture)
  morvelin-cli --help | --version
)";

struct UsageError {
    std::string message;
};

// The arguments after the command: positional ones, and the values of -o and --seed.
struct Arguments {
    std::vector<std::string> positional;
    std::string output;
    std::string seed;
};

Arguments parse(int argc, char** argv, int first) {
    Arguments args;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-o" || arg == "--seed") {
            if (i + 1 >= argc) {
                throw UsageError{arg + " needs a value"};
            }
            (arg == "-o" ? args.output : args.seed) = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-' && (arg[1] < '0' || arg[1] > '9')) {
            throw UsageError{"unknown option " + arg};
        } else {
            args.positional.push_back(arg);
        }
    }
    return args;
}

void expect(const Arguments& args, std::size_t positional, bool output) {
    if (args.positional.size() != positional) {
        throw UsageError{"wrong number of arguments"};
    }
    if (output != !args.output.empty()) {
        throw UsageError{output ? "-o OUT.png is required" : "-o is not used by this command"};
    }
}

// The grid lives in its own block, set aside once for the run as in the window.
CellGrid& grid() {
    static CellGrid cells;
    return cells;
}

std::vector<std::string> load(const std::string& path) {
    TDatHeader header;
    return loadDat(path, grid(), header);
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw Error("Cannot write \"" + path + "\".");
    }
}

int run(int argc, char** argv) {
    if (argc < 2) {
        throw UsageError{"no command"};
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        std::cout << Usage;
        return 0;
    }
    if (command == "--version") {
        std::cout << "morvelin-cli " << MORVELIN_VERSION << "\n";
        return 0;
    }
    const Arguments args = parse(argc, argv, 2);
    Picture work(WorkSize, WorkSize);
    if (command == "info") {
        expect(args, 1, false);
        for (const std::string& line : load(args.positional[0])) {
            std::cout << line << "\n";
        }
        return 0;
    }
    if (command == "grey" || command == "ns" || command == "we") {
        expect(args, 2, true);
        const int n = parseInteger(args.positional[1]);
        if (command == "grey") {
            checkLayerNumber(n);
        } else {
            checkLineNumber(n);
        }
        load(args.positional[0]);
        if (command == "grey") {
            drawPlanView(grid(), n, work);
        } else {
            drawProfile(grid(),
                        command == "ns" ? ProfileDirection::NorthSouth : ProfileDirection::WestEast,
                        n, work);
        }
        savePng(work, ViewSize, ViewSize, args.output);
        return 0;
    }
    if (command == "bmp") {
        expect(args, 1, true);
        importDoubled(loadBmp(args.positional[0]), work);
        savePng(work, ViewSize, ViewSize, args.output);
        return 0;
    }
    if (command == "sample") {
        expect(args, 1, false);
        const int seed = args.seed.empty() ? 1 : parseInteger(args.seed);
        const std::string& out = args.positional[0];
        if (out.size() > 4 && out.compare(out.size() - 4, 4, ".bmp") == 0) {
            writeSamplePicture(static_cast<std::uint32_t>(seed), out);
        } else {
            writeFile(out, makeSampleTile(static_cast<std::uint32_t>(seed)));
        }
        return 0;
    }
    throw UsageError{"unknown command " + command};
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const UsageError& error) {
        std::cerr << "morvelin-cli: " << error.message << "\n" << Usage;
        return UsageStatus;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return FailureStatus;
    }
}
