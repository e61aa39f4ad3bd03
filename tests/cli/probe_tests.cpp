// morvelin-cli probe: the stored values of each point, from the arguments or standard input.

#include "reports/Reports.h"
#include "tests/cli/ReportTiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace morvelin {
namespace {

using namespace test;
using Folder = TempFolder;

TEST_F(ReportCli, ProbeGivesTheStoredValuesOfEachPoint) {
    const std::string twelve = folder->file("twelve.dat", writesLayerTwelve().bytes);
    // Both tiles go through the same checks, each against its own reference decoding.
    for (const std::string& path : {sample, twelve}) {
        SCOPED_TRACE(path);
        const Reference reference(path);
        // The corners (0, 0), (2047, 0) and (2047, 2047) bound the valid range 0 to 2047 on each
        // axis.
        std::vector<std::pair<int, int>> points{{0, 0},    {0, 3},       {2047, 2047},
                                                {7, 2040}, {1000, 1300}, {2047, 0}};
        std::string input;
        std::vector<std::string> arguments{"probe", path};
        // The same points go both on standard input, one "x y" line each, and as argument pairs,
        // in the same order.
        for (const auto& [x, y] : points) {
            input += std::to_string(x) + " " + std::to_string(y) + "\n";
            arguments.push_back(std::to_string(x));
            arguments.push_back(std::to_string(y));
        }
        const CliRun fromArguments = cli(arguments);
        const CliRun fromInput = cli({"probe", path}, input);
        // --json goes after the points. The runs with and without it must give one line per point,
        // in order.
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
            // Every point shows all 15 layers: NoData becomes "nodata" in text and null in JSON.
            for (int layer = 1; layer <= 15; ++layer) {
                const std::int16_t v = reference.at(x, y, layer);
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
    // A fixed line for one point of the layer-twelve tile checks the text form against literal
    // values as well as against the reference.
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
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
}

// No more than 240 MB of address space: the program and its grid, and less than the 300 MB of
// input below.
void limitAddressSpace() {
    // 240 << 20 bytes is 240 MiB, as both the soft and the hard limit.
    const rlimit limit{rlim_t{240} << 20, rlim_t{240} << 20};
    setrlimit(RLIMIT_AS, &limit);
}

// Points on standard input are read as they come, keeping the points and not the text: 300 MB
// of input (lines padded with blanks) are read within 240 MB, where the text read whole was not.
TEST_F(ReportCli, ProbeReadsStandardInputAsItComes) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than the limit";
#endif
    // Each line is 1 + 997 + 1 + 1 = 1000 bytes, so 300000 lines make 300 MB.
    const std::string line = "7" + std::string(997, ' ') + "9\n";
    std::string input;
    // The input is built in the test's own process, which has no limit.
    input.reserve(line.size() * 300000);
    for (int i = 0; i < 300000; ++i) {
        input += line;
    }
    // The limit is applied in the child only, through the callback given to cli.
    const CliRun run = cli({"probe", sample}, input, limitAddressSpace);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 300000u);
    // Every line names (7, 9), so each output line must equal a single probe of that point.
    EXPECT_EQ(lines.front(), linesOf(cli({"probe", sample, "7", "9"}).out).at(0));
    EXPECT_EQ(lines.back(), lines.front());
}

} // namespace
} // namespace morvelin
