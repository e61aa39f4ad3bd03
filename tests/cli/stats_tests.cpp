// morvelin-cli stats: the table of the core, and the errors of its options.

#include "reports/Reports.h"
#include "reports/TileLoader.h"
#include "tests/cli/ReportTiles.h"

#include <gtest/gtest.h>

#include <filesystem>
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

} // namespace
} // namespace morvelin
