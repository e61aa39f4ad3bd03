// Runs morvelin-cli's info, stats, probe and profile and holds their output against the core's
// loader and the word-by-word reading of the tests.

#include "dat/DatWriter.h"
#include "dat/SampleTile.h"
#include "reports/CellValues.h"
#include "reports/Reports.h"
#include "reports/TileLoader.h"
#include "tests/ReferenceDecoder.h"
#include "tests/TempFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvelin {
namespace {

using Folder = test::TempFolder;

namespace fs = std::filesystem;
using test::TempFile;

// Reads the whole file as bytes into a string; cli uses it for the child's captured standard
// output and error once the child has ended.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The result of one run of the program: status is its exit code, or -1 when it did not exit
// normally (killed by a signal, for instance), and out and err hold everything it wrote to
// standard output and standard error.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the program with the arguments and `input` on standard input, without a shell; with
// `addressSpace` bytes at most of address space when that is not 0.
CliRun cli(const std::vector<std::string>& arguments, const std::string& input = "",
           rlim_t addressSpace = 0) {
    // Each run gets its own temporary folder. The input is written to a file there so that the
    // child's standard input is a real file that ends. The folder is destroyed only when cli
    // returns, so it outlives the reads below.
    const Folder io;
    const std::string in = io.file("in", std::vector<std::uint8_t>(input.begin(), input.end()));
    const std::string out = io.path("out");
    const std::string err = io.path("err");
    const pid_t pid = fork();
    // In the child, descriptors 0, 1 and 2 are replaced by the three files before exec, so the
    // program inherits them as its standard streams.
    if (pid == 0) {
        const int inFd = open(in.c_str(), O_RDONLY);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        // The limit is set in the child only, after fork and before execv, so it binds the program
        // that is run and not the test process; resource limits carry across exec. The soft and
        // hard limits are equal, so the program cannot raise its own limit.
        if (addressSpace != 0) {
            const rlimit limit{addressSpace, addressSpace};
            setrlimit(RLIMIT_AS, &limit);
        }
        // argv[0] is the program path itself, then come the arguments, then the null pointer execv
        // needs to find the end.
        std::vector<char*> argv{const_cast<char*>(MORVELIN_CLI)};
        for (const std::string& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(MORVELIN_CLI, argv.data());
        // Reached only when execv fails. _exit leaves at once without running the test process's
        // exit handlers or flushing its copied stdio buffers, and the run then reports status 127.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // waitpid blocks until the child ends, so both output files are complete before they are read.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readAll(out), readAll(err)};
}

// Splits at each newline with std::getline. A final newline adds no empty line, empty text gives
// no lines, and an empty line inside the text stays as an empty string.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Stores each value doubled: the probe test expects 43 at cell (0, 3) of writesLayerTwelve, whose
// stored words are 2 x 43 = 86.
std::vector<std::uint16_t> values(std::size_t count, int value) {
    return std::vector<std::uint16_t>(count, static_cast<std::uint16_t>(2 * value));
}

// A tile whose cell (0, 3) fills layers 1 to 12.
DatWriter writesLayerTwelve() {
    // The callback is asked for each cell i and returns its values. Cell 3 gets 12 copies of 2 x
    // 43, and every other cell gets a single value of 2 x (40 + i). That 43 is the layer 12
    // maximum the stats test checks.
    return DatWriter().header().var(2, [](int i) { return values(i == 3 ? 12 : 1, 40 + i); });
}

// A tile cut inside a var block that has a cell of 16 values: two warnings.
DatWriter damaged() {
    // Cell 0 carries 16 values of 2 x 4 and every other cell carries one; the header numbers are
    // passed as they stand.
    DatWriter dat =
        DatWriter().header(3, 250, 65535, 7, -1, 12, 4).ground(1, 2).var(65535, [](int i) {
            return values(i == 0 ? 16 : 1, 4);
        });
    // Dropping the last 7 bytes ends the file inside the var block; the info test expects exactly
    // two warnings from it.
    dat.bytes.resize(dat.bytes.size() - 7);
    return dat;
}

class ReportCli : public ::testing::Test {
protected:
    // One folder and one sample tile serve the whole suite. The folder is made with new here and
    // deleted in TearDownTestSuite, so its files exist from the first test to the last.
    static void SetUpTestSuite() {
        folder = new Folder;
        sample = folder->file("sample.dat", makeSampleTile(1));
    }
    static void TearDownTestSuite() { delete folder; }

    static inline Folder* folder = nullptr;
    static inline std::string sample;
};

TEST_F(ReportCli, InfoJsonCarriesTheNumbersOfTheTextLines) {
    const std::string cut = folder->file("cut.dat", damaged().bytes);
    for (const std::string& path : {sample, cut}) {
        SCOPED_TRACE(path);
        const CliRun text = cli({"info", path});
        const CliRun json = cli({"info", path, "--json"});
        ASSERT_EQ(text.status, 0);
        ASSERT_EQ(json.status, 0);
        EXPECT_EQ(json.err, "");
        const std::vector<std::string> lines = linesOf(text.out);
        ASSERT_GE(lines.size(), 16u);
        // The JSON output is a single line: its first newline is its last character.
        ASSERT_EQ(json.out.find('\n'), json.out.size() - 1);
        const Json info = Json::parse(json.out);
        const Json& h = info.at("header");
        const Json& c = info.at("counts");
        // Each expected text line is built from the JSON numbers, so the two forms must agree
        // value by value. The map name is a two-element array, printed joined by an underscore.
        const std::vector<std::string> expected{
            "File Name: " + info.at("file").get<std::string>(),
            "Reading Header ...",
            "Map Name: " + h.at("map_name")[0].dump() + "_" + h.at("map_name")[1].dump(),
            "Head1 data: " + h.at("head1").dump(),
            "Head2 data: " + h.at("head2").dump(),
            "Count of var data: " + h.at("var_data_count").dump(),
            "Count of fixed blocks: " + h.at("fixed_block_count").dump(),
            "Count of ground blocks: " + h.at("ground_block_count").dump(),
            "Header Done.",
            "Reading data ...",
            "Reading and Parsing Done.",
            "Maximum indictor: " + c.at("max_indicator").dump(),
            "Maximum subindictor: " + c.at("max_subindicator").dump(),
            "Count of var data: " + c.at("var_data").dump(),
            "Count of fixed blocks: " + c.at("fixed_blocks").dump(),
            "Count of ground blocks: " + c.at("ground_blocks").dump(),
        };
        // The first 16 lines are the fixed report. Every later line is a warning, equal in order
        // to the JSON warnings array.
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 16), expected);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 16, lines.end()),
                  info.at("warnings").get<std::vector<std::string>>());
        // The keys in the order of the report.
        EXPECT_EQ(json.out.substr(0, 9), "{\"file\":\"");
        EXPECT_LT(json.out.find("\"header\""), json.out.find("\"counts\""));
        EXPECT_LT(json.out.find("\"counts\""), json.out.find("\"warnings\""));
    }
    EXPECT_EQ(Json::parse(cli({"info", cut, "--json"}).out).at("warnings").size(), 2u);
}

TEST_F(ReportCli, SeveralFilesComeInArgumentOrderTheSameWhateverTheJobs) {
    Folder tiles;
    // Layer 12 written by some files and not by those after them: a worker that kept it would
    // show it in the later files' statistics.
    const std::vector<std::uint8_t> twelve = writesLayerTwelve().bytes;
    const std::vector<std::uint8_t> plain = DatWriter().header().ground(5, 6).fullOf(40).bytes;
    tiles.file("a.dat", twelve);
    tiles.file("B.DAT", plain);
    tiles.file("c.Dat", twelve);
    tiles.file("d.dat", plain);
    tiles.file("notes.txt", plain);
    tiles.file("z.dat", plain);
    // deeper.dat is a directory, not a tile: neither it nor the e.dat inside it appears in the
    // order below.
    fs::create_directory(tiles.path("deeper.dat"));
    tiles.file("deeper.dat/e.dat", plain);
    const std::string missing = tiles.path("missing.dat");
    const std::vector<std::string> arguments{tiles.path(), missing, sample};
    // Only the .dat files directly in the folder are read, whatever the case of the ending. They
    // are sorted by byte value, so upper-case B.DAT comes before a.dat and notes.txt is left out.
    // The missing file and the sample then keep their argument positions.
    const std::vector<std::string> order{tiles.path("B.DAT"),
                                         tiles.path("a.dat"),
                                         tiles.path("c.Dat"),
                                         tiles.path("d.dat"),
                                         tiles.path("z.dat"),
                                         missing,
                                         sample};

    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"info", "--json"},
          std::vector<std::string>{"stats", "--json", "--histogram", "5"},
          std::vector<std::string>{"stats", "--layers", "12,1-2"},
          std::vector<std::string>{"info"}}) {
        // Each command is run with 1, 2 and 3 jobs. The file arguments go right after the command
        // word and --jobs N goes last, e.g. stats DIR missing.dat sample.dat --json --histogram 5
        // --jobs 2.
        std::vector<CliRun> runs;
        for (const char* jobs : {"1", "2", "3"}) {
            std::vector<std::string> args = command;
            args.insert(args.begin() + 1, arguments.begin(), arguments.end());
            args.insert(args.end(), {"--jobs", jobs});
            runs.push_back(cli(args));
        }
        const std::string name = command[0] + (command.size() > 1 ? " " + command[1] : "");
        SCOPED_TRACE(name);
        for (const CliRun& run : runs) {
            // One missing file makes the whole run exit with 1, even though every other file is
            // still reported.
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, runs[0].out);
            EXPECT_EQ(run.err, runs[0].err);
        }
        // Only the forms whose second word is --json print JSON; stats --layers and plain info
        // print text.
        const bool json = command.size() > 1 && command[1] == "--json";
        if (json) {
            const std::vector<std::string> lines = linesOf(runs[0].out);
            ASSERT_EQ(lines.size(), order.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const Json object = Json::parse(lines[i]);
                EXPECT_EQ(object.at("file"), order[i]);
                // Only the missing file's object carries an error key; the others must not.
                EXPECT_EQ(object.contains("error"), order[i] == missing) << lines[i];
            }
            EXPECT_EQ(runs[0].err, "");
        } else {
            // In text form the failure goes to standard error alone, with this exact message. In
            // JSON form it stays inside its own line and standard error is empty.
            EXPECT_EQ(runs[0].err, "Cannot open \"" + missing + "\": No such file or directory.\n");
        }
        if (command[0] == "stats" && json) {
            // Parses line i of the one-job run; the other runs equal it by the checks above. The
            // indices follow order: 0 B.DAT, 1 a.dat, 2 c.Dat, 3 d.dat, 4 z.dat.
            const auto layers = [&runs](std::size_t i) {
                return Json::parse(linesOf(runs[0].out)[i]).at("layers");
            };
            // B.DAT after a.dat, d.dat after c.Dat: the same as z.dat.
            EXPECT_EQ(layers(0), layers(4));
            EXPECT_EQ(layers(3), layers(4));
            EXPECT_EQ(layers(1), layers(2));
            // Index 11 is layer 12. The plain tiles have max 0 there, while a.dat's cell 3 gives
            // 40 + 3 = 43.
            EXPECT_EQ(layers(4)[11].at("max"), 0);
            EXPECT_EQ(layers(1)[11].at("max"), 43);
        }
    }

    // Text: each file's report, one empty line between files, the failure left out.
    const CliRun text = cli({"info", tiles.path("a.dat"), missing, tiles.path("B.DAT")});
    // The missing file between the two adds nothing to standard output, not even an empty line.
    const std::string a = cli({"info", tiles.path("a.dat")}).out;
    const std::string b = cli({"info", tiles.path("B.DAT")}).out;
    EXPECT_EQ(text.out, a + "\n" + b);
}

// info needs the counts only, so its workers never set a grid aside: eight of them run within an
// address space that would not hold eight grids (8 x 126 MB).
TEST_F(ReportCli, InfoWorkersHoldNoGridSoALimitOnMemoryDoesNotStopThem) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than the limit";
#endif
    Folder tiles;
    for (int i = 0; i < 8; ++i) {
        fs::copy_file(sample, tiles.path("copy" + std::to_string(i) + ".dat"));
    }
    // 1000 << 20 is 1,048,576,000 bytes of address space, applied to the child only; each of the
    // eight files is a copy of the sample tile.
    const CliRun run = cli({"info", tiles.path(), "--json", "--jobs", "8"}, "", rlim_t{1000} << 20);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // One JSON line per copy, so all eight files were read under the limit.
    EXPECT_EQ(linesOf(run.out).size(), 8u);
}

TEST_F(ReportCli, StatsTableAndItsErrors) {
    // The layer list "1,10-11" expands to 1, 10 and 11, hence one header line and three rows
    // below.
    const CliRun run = cli({"stats", sample, "--layers", "1,10-11"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(0, 5), "layer");
    // Every row, header included, has the same width, so the columns line up.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.size(), lines[0].size());
    }
    TileLoader loader;
    loader.load(sample);
    // The exact text must equal what the core's own loader and report functions give for the same
    // layers.
    EXPECT_EQ(run.out, statsText(layerReports(loader.grid(), {1, 10, 11}, 0)));

    // Status 1 covers values that do not parse or cannot be used. Status 2 covers a wrong command
    // line: the wrong argument count, an option without its value, or an option the command does
    // not take.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } rows[] = {
        {{"stats", sample, "--layers", "0-3"}, 1, "Layer list \"0-3\": \"0-3\" is not a layer"},
        {{"stats", sample, "--histogram", "0"}, 1, "A histogram of 0 bins cannot be made"},
        {{"stats", sample, "--histogram", "many"}, 1, "'many' is not a valid integer value"},
        {{"stats", sample, "--jobs", "0"}, 1, "--jobs 0 reads no file at a time"},
        {{"stats"}, 2, "morvelin-cli: wrong number of arguments"},
        {{"stats", sample, "--layers"}, 2, "morvelin-cli: --layers needs a value"},
        {{"stats", sample, "-o", "x"}, 2, "morvelin-cli: -o is not used by this command"},
    };
    for (const auto& row : rows) {
        const CliRun failed = cli(row.arguments);
        EXPECT_EQ(failed.status, row.status) << failed.err;
        // rfind from position 0 can match only at the start, so this checks that standard error
        // begins with the message.
        EXPECT_EQ(failed.err.rfind(row.message, 0), 0u) << failed.err;
        // No failure may print anything to standard output.
        EXPECT_EQ(failed.out, "");
    }
}

// The tiles the probe and profile tests read, with what the word-by-word reading stores.
struct Reference {
    std::string path;
    // One int16 per value of the grid, zero at first, then filled by the test's own word-by-word
    // decoder. at looks values up with the grid's own index function, so the reference and the
    // program use the same layout.
    std::vector<std::int16_t> cells = std::vector<std::int16_t>(CellGrid::ValueCount, 0);

    explicit Reference(const std::string& file) : path(file) {
        const std::string bytes = readAll(file);
        test::referenceDecode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), cells);
    }
    std::int16_t at(int x, int y, int layer) const { return cells[CellGrid::index(x, y, layer)]; }
};

TEST_F(ReportCli, ProbeGivesTheStoredValuesOfEachPoint) {
    const std::string twelve = folder->file("twelve.dat", writesLayerTwelve().bytes);
    for (const std::string& path : {sample, twelve}) {
        SCOPED_TRACE(path);
        const Reference reference(path);
        // Corners and edges of the tile: 2047 is the last coordinate inside it, since the refusal
        // test finds 2048 outside.
        std::vector<std::pair<int, int>> points{{0, 0},    {0, 3},       {2047, 2047},
                                                {7, 2040}, {1000, 1300}, {2047, 0}};
        std::string input;
        std::vector<std::string> arguments{"probe", path};
        for (const auto& [x, y] : points) {
            input += std::to_string(x) + " " + std::to_string(y) + "\n";
            arguments.push_back(std::to_string(x));
            arguments.push_back(std::to_string(y));
        }
        const CliRun fromArguments = cli(arguments);
        // The same points given as "x y" lines on standard input must print the same output as
        // when passed as arguments.
        const CliRun fromInput = cli({"probe", path}, input);
        // --json is appended after the points to the same list, so all three runs ask for the same
        // points.
        arguments.push_back("--json");
        const CliRun json = cli(arguments);
        ASSERT_EQ(fromArguments.status, 0) << fromArguments.err;
        EXPECT_EQ(fromInput.out, fromArguments.out);
        const std::vector<std::string> lines = linesOf(fromArguments.out);
        const std::vector<std::string> objects = linesOf(json.out);
        ASSERT_EQ(lines.size(), points.size());
        ASSERT_EQ(objects.size(), points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto [x, y] = points[i];
            std::string expected = std::to_string(x) + " " + std::to_string(y);
            Json layers = Json::array();
            for (int layer = 1; layer <= 15; ++layer) {
                const std::int16_t v = reference.at(x, y, layer);
                // The no-data value prints as "nodata" in text and as null in JSON.
                expected += " " + (v == CellGrid::NoDataValue ? "nodata" : std::to_string(v));
                layers.push_back(v == CellGrid::NoDataValue ? Json(nullptr) : Json(v));
            }
            EXPECT_EQ(lines[i], expected);
            const Json object = Json::parse(objects[i]);
            EXPECT_EQ(object.at("x"), x);
            EXPECT_EQ(object.at("y"), y);
            EXPECT_EQ(object.at("layers"), layers);
        }
    }
    // At cell (0, 3) of the twelve-layer tile, layers 1 to 12 read 43, and layers 13 to 15 read 0,
    // not nodata.
    EXPECT_EQ(linesOf(cli({"probe", twelve, "0", "3"}).out)[0],
              "0 3 43 43 43 43 43 43 43 43 43 43 43 43 0 0 0");
}

TEST_F(ReportCli, ProbeRefusesPointsOutsideTheTileNamingThem) {
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::string message;
    } rows[] = {
        {{"probe", sample, "2048", "0"}, "", 1, "The point (2048, 0) lies outside the tile"},
        {{"probe", sample, "-5", "3"}, "", 1, "The point (-5, 3) lies outside the tile"},
        {{"probe", sample, "3", "-1"}, "", 1, "The point (3, -1) lies outside the tile"},
        {{"probe", sample, "x", "3"}, "", 1, "'x' is not a valid integer value"},
        {{"probe", sample},
         "1 1\n5 2048\n",
         1,
         "Line 2 of standard input: The point (5, 2048) lies outside the tile"},
        {{"probe", sample}, "1 1\n1;2\n", 1, "Line 2 of standard input: \"1;2\" is not a point"},
        {{"probe", sample, "3"}, "", 2, "morvelin-cli: wrong number of arguments"},
        {{"probe"}, "", 2, "morvelin-cli: wrong number of arguments"},
        {{"probe", "/nonexistent/t.dat", "1", "1"}, "", 1, "Cannot open \"/nonexistent/t.dat\""},
    };
    for (const auto& row : rows) {
        const CliRun run = cli(row.arguments, row.input);
        EXPECT_EQ(run.status, row.status) << run.err;
        EXPECT_EQ(run.err.rfind(row.message, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // No points at all is no error: nothing to print.
    const CliRun none = cli({"probe", sample}, "\n");
    // A single empty line on standard input counts as no points, not as a malformed point.
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
}

TEST_F(ReportCli, ProfileWritesTheLineAsCsvToStandardOutputOrAFile) {
    const Reference reference(sample);
    Folder out;
    // "ns 700" walks column x = 699 from y = 0 to 2047, while "we 1300" and "we 1" walk rows y =
    // 1299 and y = 0.
    for (const auto& [direction, line] :
         std::vector<std::pair<std::string, int>>{{"ns", 700}, {"we", 1300}, {"we", 1}}) {
        SCOPED_TRACE(direction + " " + std::to_string(line));
        const CliRun printed = cli({"profile", sample, direction, std::to_string(line)});
        ASSERT_EQ(printed.status, 0) << printed.err;
        const std::string csvPath = out.path(direction + ".csv");
        const CliRun written =
            cli({"profile", sample, direction, std::to_string(line), "-o", csvPath});
        ASSERT_EQ(written.status, 0) << written.err;
        // With -o the CSV goes only to the file, and the file must hold exactly the bytes printed
        // without -o.
        EXPECT_EQ(written.out, "");
        EXPECT_EQ(readAll(csvPath), printed.out);

        std::string expected = "position,x,y";
        for (int layer = 1; layer <= 15; ++layer) {
            expected += ",layer" + std::to_string(layer);
        }
        // Every line, the header included, ends in CR LF.
        expected += "\r\n";
        for (int position = 1; position <= 2048; ++position) {
            // Positions count from 1 along the line, while x and y count from 0: for "ns 700",
            // position 1 is x = 699, y = 0.
            const int x = direction == "ns" ? line - 1 : position - 1;
            const int y = direction == "ns" ? position - 1 : line - 1;
            expected +=
                std::to_string(position) + "," + std::to_string(x) + "," + std::to_string(y);
            for (int layer = 1; layer <= 15; ++layer) {
                const std::int16_t v = reference.at(x, y, layer);
                // A no-data cell becomes an empty field.
                expected += "," + (v == CellGrid::NoDataValue ? "" : std::to_string(v));
            }
            expected += "\r\n";
        }
        EXPECT_TRUE(printed.out == expected);
    }

    // After every refused run below, never.csv must not exist: a refused run leaves no output
    // file.
    const std::string never = out.path("never.csv");
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } rows[] = {
        {{"profile", sample, "ns", "0", "-o", never}, 1, "Line 0 does not exist"},
        {{"profile", sample, "we", "-5", "-o", never}, 1, "Line -5 does not exist"},
        {{"profile", sample, "ns", "2049", "-o", never}, 1, "Line 2049 does not exist"},
        {{"profile", sample, "ns", "ten", "-o", never}, 1, "'ten' is not a valid integer value"},
        {{"profile", sample, "up", "5", "-o", never}, 2, "morvelin-cli: the direction is ns or we"},
        {{"profile", sample, "ns", "-o", never}, 2, "morvelin-cli: wrong number of arguments"},
        {{"profile", sample, "ns", "5", "-o", sample},
         1,
         "Cannot write \"" + sample + "\": it is the input"},
        {{"profile", "/nonexistent/t.dat", "ns", "5", "-o", never}, 1, "Cannot open"},
        {{"profile", sample, "ns", "5", "-o", "/nonexistent/dir/p.csv"}, 1, "Cannot write"},
    };
    for (const auto& row : rows) {
        const CliRun run = cli(row.arguments);
        EXPECT_EQ(run.status, row.status) << run.err;
        EXPECT_EQ(run.err.rfind(row.message, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(fs::exists(never));
    // The run asked to write onto its own input was refused, and the sample keeps the size
    // makeSampleTile(1) gave it.
    EXPECT_EQ(fs::file_size(sample), makeSampleTile(1).size());
    // Nothing half written is left beside the target.
    for (const auto& entry : fs::directory_iterator(out.path())) {
        // Only ns.csv and we.csv from the loop above may be here; any other file would be a
        // leftover of a write.
        EXPECT_EQ(entry.path().extension(), ".csv") << entry.path();
    }
}

} // namespace
} // namespace morvelin
