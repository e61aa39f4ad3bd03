// morvelin-cli profile: a line of cells as CSV, to standard output or a file.

#include "tests/cli/ReportTiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace morvelin {
namespace {

using namespace test;
using Folder = TempFolder;
namespace fs = std::filesystem;

TEST_F(ReportCli, ProfileWritesTheLineAsCsvToStandardOutputOrAFile) {
    const Reference reference(sample);
    Folder out;
    for (const auto& [direction, line] :
         std::vector<std::pair<std::string, int>>{{"ns", 700}, {"we", 1300}, {"we", 1}}) {
        SCOPED_TRACE(direction + " " + std::to_string(line));
        const CliRun printed = cli({"profile", sample, direction, std::to_string(line)});
        ASSERT_EQ(printed.status, 0) << printed.err;
        // The CSV goes into a folder of its own, so that the folder can be checked for stray files
        // at the end.
        const std::string csvPath = out.path(direction + ".csv");
        const CliRun written =
            cli({"profile", sample, direction, std::to_string(line), "-o", csvPath});
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(written.out, "");
        // The file must hold exactly what standard output showed.
        EXPECT_EQ(readAll(csvPath), printed.out);

        // A header of position, x, y and layer1 to layer15, with CRLF line ends.
        std::string expected = "position,x,y";
        for (int layer = 1; layer <= 15; ++layer) {
            expected += ",layer" + std::to_string(layer);
        }
        expected += "\r\n";
        // Positions and line numbers start at 1, coordinates at 0: "ns" 700 gives x = 699, and
        // position 1 gives y = 0.
        for (int position = 1; position <= 2048; ++position) {
            const int x = direction == "ns" ? line - 1 : position - 1;
            const int y = direction == "ns" ? position - 1 : line - 1;
            expected +=
                std::to_string(position) + "," + std::to_string(x) + "," + std::to_string(y);
            for (int layer = 1; layer <= 15; ++layer) {
                const std::int16_t v = reference.at(x, y, layer);
                // NoData leaves an empty field between commas.
                expected += "," + (v == CellGrid::NoDataValue ? "" : std::to_string(v));
            }
            expected += "\r\n";
        }
        EXPECT_TRUE(printed.out == expected);
    }

    // Every failing row names this file as its output, and none may create it.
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
    // Each refusal gives its status, a standard error starting with the message, and nothing on
    // standard output.
    for (const auto& row : rows) {
        const CliRun run = cli(row.arguments);
        EXPECT_EQ(run.status, row.status) << run.err;
        EXPECT_EQ(run.err.rfind(row.message, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(fs::exists(never));
    // The tile named as its own output keeps its size after the refused write.
    EXPECT_EQ(fs::file_size(sample), makeSampleTile(1).size());
    // Nothing half written is left beside the target.
    for (const auto& entry : fs::directory_iterator(out.path())) {
        // Only ns.csv and we.csv, written by the successful runs, may be there.
        EXPECT_EQ(entry.path().extension(), ".csv") << entry.path();
    }
}

} // namespace
} // namespace morvelin
