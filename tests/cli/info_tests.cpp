// morvelin-cli info: the log pane's lines, as text or JSON, for one tile or many, in argument
// order whatever the number of workers (stats shares the batch).

#include "app/Form1.h"
#include "app/LogPane.h"
#include "dat/DatWriter.h"
#include "reports/Reports.h"
#include "tests/cli/ReportTiles.h"
#include "tests/cli/Twin.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sys/resource.h>

namespace morvelin {
namespace {

using namespace test;
using Folder = TempFolder;
namespace fs = std::filesystem;

// No more than 1000 MB of address space, less than eight grids take.
void limitAddressSpace() {
    const rlimit limit{rlim_t{1000} << 20, rlim_t{1000} << 20};
    setrlimit(RLIMIT_AS, &limit);
}

// Threads that the system will not make: each would take a stack of 2 GiB (the limit on the
// stack, which a thread's stack follows), in an address space of 1500 MiB.
void noRoomForThreads() {
    const rlimit space{rlim_t{1500} << 20, rlim_t{1500} << 20};
    setrlimit(RLIMIT_AS, &space);
    rlimit stack{};
    getrlimit(RLIMIT_STACK, &stack);
    stack.rlim_cur = rlim_t{2048} << 20;
    setrlimit(RLIMIT_STACK, &stack);
}

TEST_F(Twin, InfoPrintsTheLogPaneLines) {
    DatWriter tile;
    tile.header(3, 4).ground(1, 2).fullOf(9).word(5).word(20);
    TempFile cut(tile.bytes);
    for (const QString& path : {sample, QString::fromStdString(cut.path())}) {
        openInWindow(path);
        const CliRun run = cli({"info", path.toStdString()});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(QString::fromStdString(run.out), form->Memo1->lines().join('\n') + '\n');
    }
    EXPECT_TRUE(QString::fromStdString(cli({"info", cut.path()}).out).contains("Warning: "));
}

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
        ASSERT_EQ(json.out.find('\n'), json.out.size() - 1);
        const Json info = Json::parse(json.out);
        const Json& h = info.at("header");
        const Json& c = info.at("counts");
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
    fs::create_directory(tiles.path("deeper.dat"));
    tiles.file("deeper.dat/e.dat", plain);
    const std::string missing = tiles.path("missing.dat");
    const std::vector<std::string> arguments{tiles.path(), missing, sample};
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
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, runs[0].out);
            EXPECT_EQ(run.err, runs[0].err);
        }
        const bool json = command.size() > 1 && command[1] == "--json";
        if (json) {
            const std::vector<std::string> lines = linesOf(runs[0].out);
            ASSERT_EQ(lines.size(), order.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const Json object = Json::parse(lines[i]);
                EXPECT_EQ(object.at("file"), order[i]);
                EXPECT_EQ(object.contains("error"), order[i] == missing) << lines[i];
            }
            EXPECT_EQ(runs[0].err, "");
        } else {
            EXPECT_EQ(runs[0].err, "Cannot open \"" + missing + "\": No such file or directory.\n");
        }
        if (command[0] == "stats" && json) {
            const auto layers = [&runs](std::size_t i) {
                return Json::parse(linesOf(runs[0].out)[i]).at("layers");
            };
            // B.DAT after a.dat, d.dat after c.Dat: the same as z.dat.
            EXPECT_EQ(layers(0), layers(4));
            EXPECT_EQ(layers(3), layers(4));
            EXPECT_EQ(layers(1), layers(2));
            EXPECT_EQ(layers(4)[11].at("max"), 0);
            EXPECT_EQ(layers(1)[11].at("max"), 43);
        }
    }

    // Text: each file's report, one empty line between files, the failure left out.
    const CliRun text = cli({"info", tiles.path("a.dat"), missing, tiles.path("B.DAT")});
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
    const CliRun run = cli({"info", tiles.path(), "--json", "--jobs", "8"}, "", limitAddressSpace);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(linesOf(run.out).size(), 8u);
}

// When no worker thread can be made, the batch is done by the program's own thread: the same
// output as one job gives, where the thread's failure used to end the program (SIGABRT, no output
// at all).
TEST_F(ReportCli, ABatchGoesOnWhenTheSystemMakesNoWorkerThread) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than the limit";
#endif
    Folder tiles;
    for (int i = 0; i < 3; ++i) {
        fs::copy_file(sample, tiles.path("copy" + std::to_string(i) + ".dat"));
    }
    for (const char* command : {"info", "stats"}) {
        const CliRun alone = cli({command, tiles.path(), "--jobs", "1"});
        ASSERT_EQ(alone.status, 0) << alone.err;
        const CliRun run = cli({command, tiles.path(), "--jobs", "4"}, "", noRoomForThreads);
        EXPECT_EQ(run.status, 0) << command << ": " << run.err;
        EXPECT_EQ(run.out, alone.out) << command;
    }
}

// Plain base64, to read "file_bytes" back.
std::string fromBase64(const std::string& text) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned value = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') {
            break;
        }
        value = (value << 6) | static_cast<unsigned>(digits.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return bytes;
}

// A name that is not UTF-8 keeps its bytes in JSON: two names that differ only in stray bytes
// print apart, and a script gets each name back from "file_bytes". A UTF-8 name has none.
TEST_F(ReportCli, NamesThatAreNotUtf8CanBeReadBackFromJson) {
    Folder tiles;
    const std::vector<std::string> names{tiles.path("bad\xff.dat"), tiles.path("bad\xfe.dat"),
                                         tiles.path("caf\xc3\xa9.dat")};
    for (const std::string& name : names) {
        fs::copy_file(sample, name);
    }
    const std::string missing = tiles.path("gone\x80\x81.dat");
    for (const char* command : {"info", "stats"}) {
        const CliRun run = cli({command, "--json", names[0], names[1], names[2], missing});
        const std::vector<std::string> lines = linesOf(run.out);
        ASSERT_EQ(lines.size(), 4u) << command << run.err;
        std::vector<std::string> read;
        for (const std::string& line : lines) {
            const nlohmann::json json = nlohmann::json::parse(line);
            read.push_back(json.contains("file_bytes")
                               ? fromBase64(json.at("file_bytes").get<std::string>())
                               : json.at("file").get<std::string>());
        }
        EXPECT_EQ(read, (std::vector<std::string>{names[0], names[1], names[2], missing}))
            << command;
        EXPECT_EQ(lines[2].find("file_bytes"), std::string::npos) << command;
        EXPECT_NE(lines[0], lines[1]) << command;
    }
}

} // namespace
} // namespace morvelin
