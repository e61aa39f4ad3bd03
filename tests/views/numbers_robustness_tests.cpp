// Numbers from outside that the core must refuse rather than turn into infinities: decimal
// text, the stops of a colour ramp, the hillshade's light; and a ramp file that is a FIFO or a
// device. Where the old behaviour was to wait or to eat memory, the call runs in a child
// process with an alarm and a memory limit.

#include "base/Error.h"
#include "base/Text.h"
#include "tests/TempFile.h"
#include "views/Ramp.h"
#include "views/Render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvelin {
namespace {

using Folder = test::TempFolder;

TEST(DecimalNumber, OneSignAndFiniteOnly) {
    const std::pair<const char*, std::optional<double>> rows[] = {
        {"5", 5.0},
        {"+5", 5.0},
        {"-5", -5.0},
        {"-0.25", -0.25},
        {"1e308", 1e308},
        {"5e-324", 5e-324},
        {"+.5", 0.5},
        {"+-5", std::nullopt},
        {"++5", std::nullopt},
        {"-+5", std::nullopt},
        {"--5", std::nullopt},
        {"+", std::nullopt},
        {"1e309", std::nullopt},
        {"inf", std::nullopt},
        {"+inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, value] : rows) {
        EXPECT_EQ(decimalNumber(text), value) << text;
    }
    EXPECT_EQ(shortestDecimal(1e308), "1e+308");
    EXPECT_EQ(shortestDecimal(0.1), "0.1");
    EXPECT_EQ(shortestDecimal(-2048), "-2048");
}

TEST(ParseNumber, QuotesAtMost32CharactersOfWhatItRefuses) {
    try {
        parseNumber(std::string(100000, '7') + "x");
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "'77777777777777777777777777777777...' (100001 characters) is not "
                               "a valid number");
    }
}

// A text the fuzzer found: digits, a control byte, more digits, and bytes that belong to no
// UTF-8 character. Counted as no characters, the stray bytes were quoted whole; they are escaped
// now, and the cut comes where the escaped text would pass 32 characters, the control byte
// counting as the four of \x10.
TEST(ParseInteger, QuotesAtMost32CharactersOfStrayBytesToo) {
    std::ifstream in(std::string(MORVELIN_DAMAGED_DIR) + "/integer-of-stray-utf8-bytes.numbers",
                     std::ios::binary);
    const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(input.size(), 166u);
    // The first byte picks the parser in the fuzzer: 0x30 % 4 == 0, integers.
    const std::string text = input.substr(1);
    try {
        parseInteger(text);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "'" + displayPath(text.substr(0, 29)) +
                                             "...' (165 characters) is not a valid integer value");
    }
}

// ---- Colour ramps ---------------------------------------------------------------------------

TEST(RampStops, FarBeyondAnyHeightAreRefusedNamingTheLine) {
    const std::pair<const char*, const char*> rows[] = {
        {"-1e308% 0 0 0\n1e308% 255 255 255", "line 1: \"-1e308%\" is farther from 0 than a "
                                              "stop may lie (1e15)."},
        {"0 1 2 3\n1e16 4 5 6", "line 2: \"1e16\" is farther from 0 than a stop may lie (1e15)."},
        {"0 1 2 3\n+-5 4 5 6", "line 2: \"+-5\" is neither a number, a percentage nor nv."},
        {"0 1 2 3\n\x1b[2J 4 5 6", "line 2: \"\\x1b[2J\" is neither a number"},
    };
    for (const auto& [text, reason] : rows) {
        try {
            Ramp::parse(text, "r\n.txt");
            ADD_FAILURE() << text;
        } catch (const Error& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind(
                          std::string("Cannot read the colour ramp \"r\\n.txt\": ") + reason, 0),
                      0u)
                << message;
        }
    }
}

// At the farthest stops a ramp takes, the colours between are still colours: a 1e308% stop
// made them no number, and the picture came out transparent.
TEST(RampStops, AtTheFarthestStillBlendToOpaqueColours) {
    for (const char* text : {"-1e15 0 0 0\n1e15 255 255 255", "-1e15% 0 0 0\n1e15% 255 255 255",
                             "-1e15% 0 0 0\n1e15 255 255 255"}) {
        const std::vector<Rgba> colours = Ramp::parse(text, "r").colours(-32768, 32767);
        ASSERT_EQ(colours.size(), 65536u);
        for (const Rgba c : colours) {
            ASSERT_EQ(c.a, 255) << text;
        }
    }
    // Value 0 lies halfway between -1e15 and 1e15.
    EXPECT_EQ(Ramp::parse("-1e15 0 0 0\n1e15 255 255 255", "r").colours(0, 0).at(0).r, 128);
}

// Runs `work` in a child process with an alarm and a limit on its address space; gives the
// message of the Error it threw, or what else became of it.
std::string inChild(const std::function<void()>& work) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return "no pipe";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        alarm(30);
        const rlimit limit{rlim_t{512} << 20, rlim_t{512} << 20};
#if !defined(__SANITIZE_ADDRESS__)
        setrlimit(RLIMIT_AS, &limit);
#endif
        std::string result = "no error";
        try {
            work();
        } catch (const Error& e) {
            result = e.what();
        } catch (const std::exception& e) {
            result = std::string("another exception: ") + e.what();
        }
        (void)!write(pipeFds[1], result.data(), result.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        result.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status));
    }
    return result;
}

TEST(RampFile, AFifoOrADeviceIsRefusedAtOnce) {
    const Folder folder;
    const std::string fifo = folder / "ramp.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), folder.path()}) {
        EXPECT_EQ(inChild([&] { Ramp::load(path); }),
                  "Cannot read \"" + path + "\": it is not a regular file.");
    }
    const std::string big = folder.file("big.txt", std::vector<std::uint8_t>((16 << 20) + 1, ' '));
    EXPECT_EQ(inChild([&] { Ramp::load(big); }),
              "Cannot read \"" + big +
                  "\": it is larger than 16777216 bytes, more than such a "
                  "file holds.");
    const std::string named = folder.file("a\nb.txt", {'0', ' ', '1', ' ', '2', ' ', '3', '\n'});
    EXPECT_EQ(Ramp::load(named).stops().size(), 1u);
}

// ---- The hillshade's light ------------------------------------------------------------------

TEST(HillshadeLight, NumbersThatGiveNoFiniteShadeAreRefusedByName) {
    struct Row {
        Hillshade light;
        std::string message;
    };
    const auto light = [](double azimuth, double altitude, double zFactor, double scale) {
        return Hillshade{azimuth, altitude, zFactor, scale};
    };
    const Row rows[] = {
        {light(1e308, 45, 1, 1), "The hillshade's azimuth 1e+308 is no angle that can be worked "
                                 "with: give degrees, such as 45."},
        {light(315, -1e308, 1, 1), "The hillshade's altitude -1e+308 is no angle that can be "
                                   "worked with: give degrees, such as 45."},
        {light(315, 45, 1e308, 1),
         "The hillshade's z-factor 1e+308 over its scale 1 steepens the relief more than it can "
         "be shaded: z-factor / scale may be at most 1e12."},
        {light(315, 45, 1, 5e-324),
         "The hillshade's z-factor 1 over its scale 5e-324 steepens the relief more than it can "
         "be shaded: z-factor / scale may be at most 1e12."},
        {light(315, 45, -2e12, 1),
         "The hillshade's z-factor -2e+12 over its scale 1 steepens the relief more than it can "
         "be shaded: z-factor / scale may be at most 1e12."},
        {light(315, 45, 1, 0), "The hillshade's scale must not be 0."},
        {light(315, 45, std::nan(""), 1), "The hillshade's z-factor must be a finite number."},
    };
    for (const Row& row : rows) {
        try {
            checkHillshade(row.light);
            ADD_FAILURE() << row.message;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), row.message);
        }
    }
    for (const Hillshade& fine :
         {light(315, 45, 1, 1), light(1e300, 45, 1, 1), light(-725, 100, 1e12, 1),
          light(315, 45, 1e-300, 1e-300), light(315, 45, 0, 1)}) {
        EXPECT_NO_THROW(checkHillshade(fine));
    }
}

// At the steepest light allowed, the shade of a real slope is dark and of a flat cell as the
// sun's altitude says; the sanitizers see no number out of range on the way.
TEST(HillshadeLight, TheSteepestAllowedStillShades) {
    CellGrid grid;
    for (int x = 0; x < CellGrid::Size; ++x) {
        for (int y = 0; y < CellGrid::Size; ++y) {
            // Flat in the west; in the east a slope down to the east, away from the light.
            grid.store(x, y, 1, static_cast<std::int16_t>(x < 1024 ? 0 : (1024 - x) * 16));
        }
    }
    RenderOptions options;
    options.ramp.reset();
    options.hillshade = Hillshade{315, 45, 1e12, 1};
    const RgbaPicture picture = renderLayer(grid, options);
    EXPECT_EQ(picture.pixel(100, 100), (Rgba{181, 181, 181, 255}));
    EXPECT_EQ(picture.pixel(1500, 100).r, 1);
}

} // namespace
} // namespace morvelin
