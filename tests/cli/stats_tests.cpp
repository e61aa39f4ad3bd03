// morvelin-cli stats: the table of the core, and the errors of its options.

#include "reports/Reports.h"
#include "reports/TileLoader.h"
#include "tests/cli/ReportTiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

namespace morvelin {
namespace {

using namespace test;
using Folder = TempFolder;

TEST_F(ReportCli, StatsTableAndItsErrors) {
    const CliRun run = cli({"stats", sample, "--layers", "1,10-11"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(0, 5), "layer");
    for (const std::string& line : lines) {
        EXPECT_EQ(line.size(), lines[0].size());
    }
    TileLoader loader;
    loader.load(sample);
    EXPECT_EQ(run.out, statsText(layerReports(loader.grid(), {1, 10, 11}, 0)));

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
        EXPECT_EQ(failed.err.rfind(row.message, 0), 0u) << failed.err;
        EXPECT_EQ(failed.out, "");
    }
}

// stats and export read --layers by one grammar and word its faults alike. stats lists each layer
// once in ascending order ("3,1" and "1,3,1" give the table of "1,3"); export writes a band for
// each layer in the list's order and refuses a repeat.
TEST_F(ReportCli, StatsAndExportReadOneLayerListGrammar) {
    Folder out;
    for (const char* list : {"7-5", "1,,2", "a", "1-2-3"}) {
        SCOPED_TRACE(list);
        const CliRun stats = cli({"stats", sample, "--layers", list});
        const CliRun exported = cli({"export", sample, "-o", out.path("x.tif"), "--layers", list});
        EXPECT_EQ(stats.status, 1);
        EXPECT_EQ(stats.err.rfind("Layer list \"" + std::string(list) + "\": ", 0), 0u)
            << stats.err;
        EXPECT_EQ(exported.status, 1);
        EXPECT_EQ(exported.err, stats.err);
    }
    EXPECT_EQ(out.names(), std::vector<std::string>{});
    const std::string ascending = cli({"stats", sample, "--layers", "1,3"}).out;
    EXPECT_EQ(cli({"stats", sample, "--layers", "3,1"}).out, ascending);
    EXPECT_EQ(cli({"stats", sample, "--layers", "1,3,1"}).out, ascending);
    EXPECT_EQ(cli({"export", sample, "-o", out.path("x.tif"), "--layers", "3,1,3"}).err,
              "Layer 3 is chosen twice.\n");
}

// No more than 1000 MB of address space: fewer than the eight grids of eight workers.
void limitAddressSpace() {
    const rlimit limit{rlim_t{1000} << 20, rlim_t{1000} << 20};
    setrlimit(RLIMIT_AS, &limit);
}

// Workers that the memory cannot hold are not started: each would fail at its first tile for
// want of its grid. The batch is done by fewer, and a note says so.
TEST_F(ReportCli, JobsBeyondWhatTheMemoryHoldsAreLoweredWithANote) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than the limit";
#endif
    Folder tiles;
    for (int i = 0; i < 8; ++i) {
        std::filesystem::copy_file(sample, tiles.path("copy" + std::to_string(i) + ".dat"));
    }
    const CliRun alone = cli({"stats", tiles.path(), "--jobs", "1"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const CliRun run = cli({"stats", tiles.path(), "--jobs", "8"}, "", limitAddressSpace);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, alone.out);
    const std::string note = "Note: --jobs 8 lowered to ";
    ASSERT_EQ(run.err.substr(0, note.size()), note) << run.err;
    EXPECT_NE(run.err.find(", the workers that the free memory holds (140 MB each).\n"),
              std::string::npos)
        << run.err;
    EXPECT_LT(std::stoi(run.err.substr(note.size())), 8);
}

// --total adds the files up: its counts, minimum and maximum are those of each file's row added
// up, its mean and standard deviation those of all the values together; the same bytes whatever
// the number of workers and the order of the files.
TEST_F(ReportCli, StatsTotalAddsEveryFileUp) {
    Folder tiles;
    tiles.file("a.dat", makeSampleTile(1));
    tiles.file("b.dat", makeSampleTile(2));
    tiles.file("c.dat", writesLayerTwelve().bytes);
    tiles.file("d.dat", damaged().bytes);
    const CliRun each = cli({"stats", tiles.path(), "--json", "--jobs", "1"});
    ASSERT_EQ(each.status, 0) << each.err;
    struct Sums {
        std::int64_t valid = 0;
        std::int64_t nodata = 0;
        std::optional<int> min;
        std::optional<int> max;
        long double sum = 0;
        long double squares = 0;
    };
    std::vector<Sums> expected(15);
    for (const std::string& line : linesOf(each.out)) {
        const nlohmann::json file = nlohmann::json::parse(line);
        for (const auto& layer : file["layers"]) {
            Sums& e = expected[layer["layer"].get<std::size_t>() - 1];
            const auto valid = layer["valid"].get<std::int64_t>();
            e.valid += valid;
            e.nodata += layer["nodata"].get<std::int64_t>();
            if (valid > 0) {
                const auto mean = layer["mean"].get<long double>();
                const auto stddev = layer["stddev"].get<long double>();
                e.min = std::min(e.min.value_or(32767), layer["min"].get<int>());
                e.max = std::max(e.max.value_or(-32768), layer["max"].get<int>());
                e.sum += mean * valid;
                e.squares += (stddev * stddev + mean * mean) * valid;
            }
        }
    }
    const CliRun total = cli({"stats", tiles.path(), "--total", "--json", "--jobs", "1"});
    ASSERT_EQ(total.status, 0) << total.err;
    EXPECT_EQ(total.err, tiles.path("d.dat") + ": " +
                             "Warning: the file ends inside block 1 "
                             "(counting from 0), which starts at byte offset 24; decoding "
                             "stopped there.\n" +
                             tiles.path("d.dat") +
                             ": Warning: 1 cell had more than 15 values; "
                             "the values past the 15th were dropped.\n");
    ASSERT_EQ(linesOf(total.out).size(), 1u);
    const nlohmann::json sum = nlohmann::json::parse(total.out);
    EXPECT_EQ(sum["files"], 4);
    ASSERT_EQ(sum["layers"].size(), 15u);
    for (const auto& layer : sum["layers"]) {
        const Sums& e = expected[layer["layer"].get<std::size_t>() - 1];
        SCOPED_TRACE(layer.dump());
        EXPECT_EQ(layer["valid"], e.valid);
        EXPECT_EQ(layer["nodata"], e.nodata);
        if (e.valid == 0) {
            EXPECT_TRUE(layer["min"].is_null() && layer["mean"].is_null() &&
                        layer["stddev"].is_null());
            continue;
        }
        EXPECT_EQ(layer["min"], *e.min);
        EXPECT_EQ(layer["max"], *e.max);
        const auto mean = static_cast<double>(e.sum / e.valid);
        const auto stddev =
            static_cast<double>(std::sqrt(e.squares / e.valid - e.sum / e.valid * e.sum / e.valid));
        EXPECT_NEAR(layer["mean"].get<double>(), mean, 1e-9 * (1 + std::fabs(mean)));
        EXPECT_NEAR(layer["stddev"].get<double>(), stddev, 1e-6 * (1 + stddev));
    }
    EXPECT_EQ(cli({"stats", tiles.path("d.dat"), tiles.path("c.dat"), tiles.path("b.dat"),
                   tiles.path("a.dat"), "--total", "--json", "--jobs", "3"})
                  .out,
              total.out);

    // The table, and the exact sums for adding up the totals of several runs.
    const CliRun table = cli({"stats", tiles.path(), "--total", "--layers", "1,12"});
    EXPECT_EQ(linesOf(table.out).size(), 3u);
    EXPECT_EQ(table.out.find("File Name"), std::string::npos);
    const nlohmann::json sums = nlohmann::json::parse(
        cli({"stats", tiles.path("c.dat"), "--total", "--json", "--sums", "--layers", "12"}).out);
    // Cell (0, 3) alone holds layer 12: 12 values from (40 + 3) * 2, halved.
    EXPECT_EQ(sums["layers"][0]["sum"], 43);
    EXPECT_EQ(sums["layers"][0]["sum_of_squares"], 43 * 43);

    // Copies of one tile: every count of the histogram, over the same range, doubled.
    const std::string once =
        cli({"stats", sample, "--total", "--json", "--histogram", "7", "--layers", "2"}).out;
    const std::string twice =
        cli({"stats", sample, sample, "--total", "--json", "--histogram", "7", "--layers", "2"})
            .out;
    const nlohmann::json h1 = nlohmann::json::parse(once)["layers"][0]["histogram"];
    const nlohmann::json h2 = nlohmann::json::parse(twice)["layers"][0]["histogram"];
    EXPECT_EQ(h2["min"], h1["min"]);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(h2["counts"][i].get<std::int64_t>(), 2 * h1["counts"][i].get<std::int64_t>());
    }

    // A file that fails is named on standard error, the rest still added up, the status 1.
    const CliRun failed =
        cli({"stats", tiles.path(), tiles.path("missing.dat"), "--total", "--json"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("Cannot open \"" + tiles.path("missing.dat") +
                              "\": No such file or directory.\n"),
              std::string::npos);
    EXPECT_EQ(failed.out, total.out);
    const CliRun usage = cli({"stats", sample, "--sums", "--json"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err.rfind("morvelin-cli: --sums needs --total and --json\n", 0), 0u);
}

} // namespace
} // namespace morvelin
