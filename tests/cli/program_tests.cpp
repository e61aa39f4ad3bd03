// What every command of morvelin-cli does alike: the status and message of each kind of failure,
// writes that fail leaving nothing behind, inputs that are not regular files, names as bytes,
// inputs never overwritten, Qt's warnings held back.

#include "dat/DatWriter.h"
#include "tests/TempFile.h"
#include "tests/cli/CliRun.h"
#include "tests/cli/ShellCli.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvelin {
namespace {

using namespace test;

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

TEST(TwinErrors, StatusAndMessageOfEachFailure) {
    TempFile tile(DatWriter().header().ground(1, 1).bytes);
    const std::string dat = tile.path();
    struct Row {
        std::vector<std::string> arguments;
        int status;
        std::string message; // the start of standard error
    };
    const Row rows[] = {
        {{"info", "/nonexistent/a.dat"},
         1,
         "Cannot open \"/nonexistent/a.dat\": No such file or directory.\n"},
        {{"grey", dat, "x1", "-o", "/tmp/never.png"}, 1, "'x1' is not a valid integer value\n"},
        {{"grey", dat, "16", "-o", "/tmp/never.png"},
         1,
         "Layer 16 does not exist: layers are numbered 1 to 15.\n"},
        {{"ns", dat, "0", "-o", "/tmp/never.png"},
         1,
         "Line 0 does not exist: lines are numbered 1 to 2048.\n"},
        {{"we", dat, "-5", "-o", "/tmp/never.png"},
         1,
         "Line -5 does not exist: lines are numbered 1 to 2048.\n"},
        {{"grey", dat, "1", "-o", "/nonexistent/out.png"},
         1,
         "Cannot write \"/nonexistent/out.png\""},
        {{"bmp", dat, "-o", "/tmp/never.png"}, 1, "Cannot load the picture \"" + dat + "\""},
        {{"sample", "/nonexistent/s.dat"},
         1,
         "Cannot write \"/nonexistent/s.dat\": No such file or directory.\n"},
        {{}, 2, "morvelin-cli: no command\nusage:"},
        {{"draw", dat}, 2, "morvelin-cli: unknown command draw\n"},
        {{"grey", dat, "1"}, 2, "morvelin-cli: -o OUT.png is required\n"},
        {{"info"}, 2, "morvelin-cli: wrong number of arguments\n"},
        {{"info", dat, "-o", "x.png"}, 2, "morvelin-cli: -o is not used by this command\n"},
        {{"grey", dat, "1", "-o"}, 2, "morvelin-cli: -o needs a value\n"},
        {{"export", dat, "-o", "x.tif", "--origin", "5"},
         2,
         "morvelin-cli: --origin needs 2 values\n"},
        {{"import", dat, "-o", "x.dat", "--offset", "5"},
         2,
         "morvelin-cli: --offset needs 2 values\n"},
        {{"grey", dat, "1", "-o", "a.png", "-o", "b.png"},
         2,
         "morvelin-cli: -o is given more than once\n"},
        {{"profile", dat, "ns", "5", "-o", ""}, 2, "morvelin-cli: -o needs a value\n"},
        {{"sample", "x.dat", "--colour"}, 2, "morvelin-cli: unknown option --colour\n"},
    };
    for (const Row& row : rows) {
        const CliRun run = cli(row.arguments);
        EXPECT_EQ(run.status, row.status) << joined(row.arguments);
        EXPECT_EQ(run.err.rfind(row.message, 0), 0u) << joined(row.arguments) << ": " << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/never.png"));
    const CliRun help = cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("morvelin-cli sample OUT.dat [--seed S]"), std::string::npos);
    EXPECT_EQ(cli({"--version"}).out, "morvelin-cli 1.0.0\n");
}

// The usage summary is made from the commands: each command's synopsis comes once, with what it
// does beside or below it, and CLI11 adds no second list of the same commands.
TEST(TwinErrors, HelpNamesEachCommandOnce) {
    const CliRun help = cli({"--help"});
    ASSERT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* line :
         {"  morvelin-cli info TILE... [--json] [--jobs N]\n", "  morvelin-cli stats TILE...",
          "  morvelin-cli probe TILE.dat [X Y]... [--json]\n",
          "  morvelin-cli profile TILE.dat ns|we N [-o OUT.csv]\n",
          "  morvelin-cli grey FILE.dat N -o OUT.png     load FILE, draw the plan view of layer "
          "N\n",
          "  morvelin-cli ns FILE.dat N -o OUT.png", "  morvelin-cli we FILE.dat N -o OUT.png",
          "  morvelin-cli bmp PICTURE.bmp -o OUT.png", "  morvelin-cli render FILE.dat N",
          "  morvelin-cli sample OUT.dat [--seed S] [--force]\n", "  morvelin-cli export TILE...",
          "  morvelin-cli import RASTER"}) {
        const std::size_t at = help.out.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        EXPECT_EQ(help.out.find(line, at + 1), std::string::npos) << line;
    }
    EXPECT_EQ(help.out.find("Subcommands:"), std::string::npos);
    // A usage error shows the same summary.
    const CliRun wrong = cli({"info"});
    const std::string summary = help.out.substr(help.out.find("usage:"));
    EXPECT_EQ(wrong.err, "morvelin-cli: wrong number of arguments\n" +
                             summary.substr(0, summary.find("\n\nUsage: ")) + "\n");
}

// Runs morvelin-cli with arguments passed as bytes, as a shell passes them: any name the file
// system allows. `prepare` runs in the child before the program starts (async-signal-safe

// Files larger than 512 bytes cannot be written, as under a shell's `ulimit -f`: SIGXFSZ at its
// default, which ends the program unless it ignores the signal itself and gets the error from
// write().
void limitFileSize() {
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{512, 512};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// Files of more than 1 MiB cannot be written: the picture's and the GeoTIFF's writes fail
// midway, after a part of the file is on the disk.
void limitFileSizeToOneMiB() {
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
}

void outputToFullDevice() {
    dup2(open("/dev/full", O_WRONLY), 1);
}

std::vector<std::string> filesIn(const QTemporaryDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path().toStdString())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TwinRobustness, AFailedWriteSaysWhyAndLeavesNothingBehind) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    TempFile tile(DatWriter().header().ground(1, 1).bytes);
    ASSERT_EQ(cli({"sample", folder + "/picture.bmp"}).status, 0);
    const std::string sample = folder + "/sample.dat";
    const std::string other = folder + "/other.dat";
    ASSERT_EQ(cli({"sample", sample}).status, 0);
    ASSERT_EQ(cli({"sample", other, "--seed", "2"}).status, 0);
    // Two tiles for a batch, and a raster to import, outside the folder watched.
    const TempFolder inputs;
    std::filesystem::copy_file(tile.path(), inputs / "a.dat");
    std::filesystem::copy_file(tile.path(), inputs / "b.dat");
    const std::string raster = inputs / "raster.tif";
    ASSERT_EQ(cli({"export", tile.path(), "-o", raster, "--no-style"}).status, 0);
    const std::vector<std::string> before = filesIn(dir);
    struct Row {
        std::vector<std::string> arguments;
        void (*prepare)();
        std::string message;
    };
    const Row rows[] = {
        {{"sample", folder + "/tile.dat"},
         limitFileSize,
         "Cannot write \"" + folder + "/tile.dat\": File too large.\n"},
        {{"grey", tile.path(), "1", "-o", folder + "/grey.png"},
         limitFileSize,
         "Cannot write \"" + folder + "/grey.png\": File too large.\n"},
        {{"bmp", folder + "/picture.bmp", "-o", folder + "/bmp.png"},
         limitFileSize,
         "Cannot write \"" + folder + "/bmp.png\": File too large.\n"},
        {{"render", sample, "1", "-o", folder + "/render.png"},
         limitFileSizeToOneMiB,
         "Cannot write \"" + folder + "/render.png\": File too large.\n"},
        {{"export", sample, "-o", folder + "/cog.tif"},
         limitFileSizeToOneMiB,
         "Cannot write \"" + folder + "/cog.tif\": File too large.\n"},
        {{"export", sample, "-o", folder + "/plain.tif", "--format", "GTiff"},
         limitFileSizeToOneMiB,
         "Cannot write \"" + folder + "/plain.tif\": File too large.\n"},
        // Each tile's reason once; the folder made for them goes again.
        {{"export", sample, other, "-o", folder + "/tiles", "--jobs", "2"},
         limitFileSizeToOneMiB,
         "Cannot write \"" + folder + "/tiles/sample.tif\": File too large.\nCannot write \"" +
             folder + "/tiles/other.tif\": File too large.\n"},
        {{"render", tile.path(), "1", "-o", folder + "/render.png"},
         limitFileSize,
         "Cannot write \"" + folder + "/render.png\": File too large.\n"},
        {{"export", tile.path(), "-o", folder + "/tile.tif"},
         limitFileSize,
         "Cannot write \"" + folder + "/tile.tif\": File too large.\n"},
        // The folder made for the tiles goes too when no tile got into it.
        {{"export", inputs / "a.dat", inputs / "b.dat", "-o", folder + "/tiles"},
         limitFileSize,
         "Cannot write \"" + folder + "/tiles/a.tif\": File too large.\n" + "Cannot write \"" +
             folder + "/tiles/b.tif\": File too large.\n"},
        {{"import", raster, "-o", folder + "/imported.dat"},
         limitFileSize,
         "Cannot write \"" + folder + "/imported.dat\": File too large.\n"},
        {{"bmp", folder + "/picture.bmp", "-o", "/dev/full"},
         nullptr,
         "Cannot write \"/dev/full\": it is not a regular file.\n"},
        {{"info", tile.path()},
         outputToFullDevice,
         "Cannot write the standard output: No space left on device.\n"},
        // Output far longer than any buffer, written while other calls change errno.
        {{"profile", tile.path(), "ns", "5"},
         outputToFullDevice,
         "Cannot write the standard output: No space left on device.\n"},
        {{"info", tile.path(), tile.path(), tile.path(), tile.path(), tile.path(), tile.path(),
          "--jobs", "2"},
         outputToFullDevice,
         "Cannot write the standard output: No space left on device.\n"},
        {{"--help"},
         outputToFullDevice,
         "Cannot write the standard output: No space left on device.\n"},
    };
    for (const Row& row : rows) {
        const CliRun run = cli(row.arguments, "", row.prepare);
        EXPECT_EQ(run.status, 1) << row.arguments[0];
        EXPECT_EQ(run.err, row.message) << row.arguments[0];
        EXPECT_EQ(filesIn(dir), before) << row.arguments[0];
    }
    EXPECT_TRUE(std::filesystem::exists("/dev/full") &&
                !std::filesystem::is_regular_file("/dev/full"));
}

// A file system of 1 MiB, mounted for the commands in `script` alone (a mount namespace of
// their own: nothing stays mounted, whatever happens); its folder is $DISK there. Gives the
// script's output, or nothing when no such file system can be made here.
std::optional<Ran> onSmallDisk(const std::string& disk, const std::string& script) {
    const std::string inside = "mount -t tmpfs -o size=1m morvelin-test " + quote(disk) +
                               " || exit 99; DISK=" + quote(disk) + "; " + script;
    // As root a mount namespace does; otherwise a user namespace gives the rights for one.
    const std::string unshare = geteuid() == 0 ? "unshare -m" : "unshare -Urm";
    const Ran ran = run(unshare + " sh -c " + quote(inside));
    if (ran.status == 99 || ran.err.find("unshare:") != std::string::npos) {
        return std::nullopt;
    }
    return ran;
}

TEST(TwinRobustness, AFullDiskGivesTheSystemsReasonOnceAndLeavesNothing) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string a = folder + "/a.dat";
    const std::string b = folder + "/b.dat";
    ASSERT_EQ(cli({"sample", a}).status, 0);
    ASSERT_EQ(cli({"sample", b, "--seed", "2"}).status, 0);
    const std::string disk = folder + "/disk";
    std::filesystem::create_directory(disk);
    const std::string full = "No space left on device.\n";
    struct Row {
        const char* name;
        std::string arguments;
        std::string err;
    };
    const Row rows[] = {
        {"render", "render " + quote(a) + " 1 -o \"$DISK/a.png\"",
         "Cannot write \"" + disk + "/a.png\": " + full},
        {"COG", "export " + quote(a) + " -o \"$DISK/a.tif\"",
         "Cannot write \"" + disk + "/a.tif\": " + full},
        {"GTiff", "export " + quote(a) + " -o \"$DISK/a.tif\" --format GTiff",
         "Cannot write \"" + disk + "/a.tif\": " + full},
        {"two tiles into a folder",
         "export " + quote(a) + " " + quote(b) + " -o \"$DISK/tiles\" --jobs 2",
         "Cannot write \"" + disk + "/tiles/a.tif\": " + full + "Cannot write \"" + disk +
             "/tiles/b.tif\": " + full},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The command's standard error, its status, then what is left on the disk.
        const std::optional<Ran> ran = onSmallDisk(disk, quote(MORVELIN_CLI) + " " + row.arguments +
                                                             "; echo status $?; ls -A \"$DISK\"");
        if (!ran) {
            GTEST_SKIP() << "no small file system can be mounted here (neither root nor user "
                            "namespaces)";
        }
        EXPECT_EQ(ran->out, "status 1\n");
        EXPECT_EQ(ran->err, row.err);
    }
}

// SIGINT, SIGTERM or SIGHUP while export writes: the temporary and GDAL's files beside it go,
// and the program ends as the signal ends it, so that a shell sees 130, 143 or 129.
TEST(TwinRobustness, ASignalDuringAnExportLeavesNothingBehind) {
    TempFile tile(DatWriter().header().ground(1, 1).bytes);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const TempFolder folder;
        const std::string target = folder / "tile.tif";
        const pid_t pid = fork();
        if (pid == 0) {
            for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
                std::signal(s, SIG_DFL);
            }
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execl(MORVELIN_CLI, MORVELIN_CLI, "export", tile.path().c_str(), "-o", target.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // The signal comes once the export is writing.
        bool writing = false;
        int status = 0;
        while (!writing && waitpid(pid, &status, WNOHANG) == 0) {
            for (const std::string& name : folder.names()) {
                writing = writing || name.find(".partial-") != std::string::npos;
            }
            usleep(2000);
        }
        ASSERT_TRUE(writing) << "the export ended before it wrote";
        kill(pid, signal);
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(signal);
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(folder.names(), std::vector<std::string>{}) << strsignal(signal);
    }
}

// A batch stops at the first output that cannot be written: the tiles after it are not read,
// so the missing file at the end is never reported.
TEST(TwinRobustness, ABatchStopsAtTheFirstFailedWrite) {
    TempFile tile(DatWriter().header().ground(1, 1).bytes);
    for (const char* command : {"info", "stats"}) {
        for (const char* jobs : {"1", "2"}) {
            const CliRun run =
                cli({command, tile.path(), tile.path(), tile.path(), "missing.dat", "--jobs", jobs},
                    "", outputToFullDevice);
            EXPECT_EQ(run.status, 1) << command << " --jobs " << jobs;
            EXPECT_EQ(run.err, "Cannot write the standard output: No space left on device.\n")
                << command << " --jobs " << jobs;
        }
    }
}

TEST(TwinRobustness, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("fifo").toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.path().toStdString();
    const std::vector<std::string> rows[] = {
        {"info", fifo},
        {"ns", folder, "5", "-o", folder + "/n.png"},
        {"info", "/dev/zero"},
        {"bmp", fifo, "-o", folder + "/out.png"},
        {"grey", fifo, "1", "-o", folder + "/g.png"},
    };
    for (const auto& arguments : rows) {
        const CliRun run = cli(arguments);
        EXPECT_EQ(run.status, 1) << arguments[1];
        EXPECT_EQ(run.err, "Cannot open \"" + arguments[1] + "\": it is not a regular file.\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"fifo"});
}

TEST(TwinRobustness, NamesAreBytesAndShownEscaped) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string picture = folder + "/raw\xff.bmp";
    ASSERT_EQ(cli({"sample", picture}).status, 0);
    const CliRun run = cli({"bmp", picture, "-o", folder + "/o\xff.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"o\xff.png", "raw\xff.bmp"}));

    const std::string forged = folder + "/a\nWarning: the tile is fine.dat";
    ASSERT_EQ(cli({"sample", forged}).status, 0);
    const CliRun info = cli({"info", forged});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out.substr(0, info.out.find('\n')),
              "File Name: " + folder + "/a\\nWarning: the tile is fine.dat");
    EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '\n'), 16);
    EXPECT_EQ(info.out.find("\nWarning: "), std::string::npos);
}

// Every message that names a file shows the name escaped, as the report's "File Name:" line does,
// whichever part of the program builds it.
TEST(TwinRobustness, EveryMessageShowsItsPathEscaped) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string odd = folder + "/a\nb";
    ASSERT_TRUE(std::filesystem::create_directory(odd));
    ASSERT_EQ(cli({"sample", folder + "/t.dat"}).status, 0);
    const std::string shown = folder + "/a\\nb";
    const std::pair<std::vector<std::string>, std::string> rows[] = {
        {{"info", odd}, "The folder \"" + shown + "\" holds no file ending in .dat.\n"},
        {{"render", folder + "/t.dat", "1", "-o", folder + "/r.png", "--ramp", odd + "/r.txt"},
         "Cannot read \"" + shown + "/r.txt\": No such file or directory.\n"},
        {{"import", odd + "/x.tif", "-o", folder + "/i.dat"},
         "Cannot read \"" + shown + "/x.tif\": No such file or directory.\n"},
    };
    for (const auto& [arguments, message] : rows) {
        const CliRun run = cli(arguments);
        EXPECT_EQ(run.status, 1) << arguments[0];
        EXPECT_EQ(run.err, message) << arguments[0];
    }
}

// Text from outside (values of options, lines of input, names inside GDAL's messages) reaches
// the terminal escaped, and cut short when it is long: no control character but the line's
// end, and a line of a few hundred bytes at most, whatever was given.
TEST(TwinRobustness, OutsideTextReachesTheTerminalEscapedAndCut) {
    const TempFolder folder;
    ASSERT_EQ(cli({"sample", folder / "t.dat"}).status, 0);
    const std::string tile = folder / "t.dat";
    const std::string clear = "\x1b[2J\n\r\x07";
    const std::string huge = clear + std::string(120000, 'A');
    // A VRT is a raster GDAL reads whose message quotes the name inside it.
    const std::string vrt = folder / "v.vrt";
    std::ofstream(vrt) << "<VRTDataset rasterXSize=\"2\" rasterYSize=\"2\"><VRTRasterBand "
                          "dataType=\"Int16\" band=\"1\"><SimpleSource><SourceFilename>"
                       << folder.path() << "/gone"
                       << "\x1b[2J"
                       << ".tif</SourceFilename></SimpleSource></VRTRasterBand></VRTDataset>";
    struct Row {
        std::vector<std::string> arguments;
        std::string input;
    };
    const Row rows[] = {
        {{"export", tile, "-o", folder / "x.tif", "--crs", huge}, ""},
        {{"export", tile, "-o", folder / "x.tif", "--format", huge}, ""},
        {{"stats", tile, "--layers", huge}, ""},
        {{"profile", tile, huge, "5"}, ""},
        {{"info", tile, "--jobs", huge}, ""},
        {{"info", tile, "--" + huge}, ""},
        {{"probe", tile}, "1 2\n" + huge + std::string(1, '\0') + "B\n"},
        {{"import", folder / ("x" + clear + ".tif"), "-o", folder / "i.dat"}, ""},
        {{"import", vrt, "-o", folder / "i.dat"}, ""},
    };
    for (const Row& row : rows) {
        const CliRun run = cli(row.arguments, row.input);
        const std::string what = row.arguments[0] + " " + row.arguments[1].substr(0, 40);
        EXPECT_NE(run.status, 0) << what;
        ASSERT_FALSE(run.err.empty()) << what;
        // The message is the first line; a usage summary may follow.
        EXPECT_LT(run.err.find('\n'), 500u) << what << ": " << run.err.substr(0, 600);
        EXPECT_EQ(run.err.back(), '\n') << what;
        const std::string body = run.err.substr(0, run.err.size() - 1);
        const bool control = std::any_of(body.begin(), body.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 && c != '\n';
        });
        EXPECT_FALSE(control) << what << ": " << body;
    }
}

TEST(TwinRobustness, InputsAreNeverOverwritten) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string tile = folder + "/x.dat";
    const std::string picture = folder + "/p.bmp";
    const std::string link = folder + "/link.dat";
    ASSERT_EQ(cli({"sample", tile, "--seed", "2"}).status, 0);
    ASSERT_EQ(cli({"sample", picture}).status, 0);
    ASSERT_EQ(::link(tile.c_str(), link.c_str()), 0);
    const std::string tileBytes = contentsOf(tile);
    const std::string pictureBytes = contentsOf(picture);
    struct Row {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Row rows[] = {
        {{"grey", tile, "1", "-o", tile},
         "Cannot write \"" + tile + "\": it is the input file \"" + tile + "\" itself.\n"},
        {{"ns", tile, "5", "-o", link},
         "Cannot write \"" + link + "\": it is the input file \"" + tile + "\" itself.\n"},
        {{"we", link, "5", "-o", folder + "/./x.dat"},
         "Cannot write \"" + folder + "/./x.dat\": it is the input file \"" + link +
             "\" itself.\n"},
        {{"bmp", picture, "-o", picture},
         "Cannot write \"" + picture + "\": it is the input file \"" + picture + "\" itself.\n"},
        {{"sample", tile},
         "Cannot write \"" + tile + "\": the file exists; give --force to replace it.\n"},
        {{"sample", picture, "--seed", "5"},
         "Cannot write \"" + picture + "\": the file exists; give --force to replace it.\n"},
        {{"sample", folder, "--force"}, "Cannot write \"" + folder + "\": it is a folder.\n"},
        // A tile made by import may be the only copy of the user's data, as a sample may not.
        {{"import", picture, "-o", tile},
         "Cannot write \"" + tile + "\": the file exists; give --force to replace it.\n"},
        {{"import", picture, "-o", link, "--fit"},
         "Cannot write \"" + link + "\": the file exists; give --force to replace it.\n"},
        {{"import", picture, "-o", folder, "--force"},
         "Cannot write \"" + folder + "\": it is a folder.\n"},
    };
    for (const Row& row : rows) {
        const CliRun run = cli(row.arguments);
        EXPECT_EQ(run.status, 1) << row.arguments[0];
        EXPECT_EQ(run.err, row.message);
        EXPECT_EQ(contentsOf(tile), tileBytes) << row.arguments[0];
        EXPECT_EQ(contentsOf(picture), pictureBytes) << row.arguments[0];
    }
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"link.dat", "p.bmp", "x.dat"}));
    // --force replaces the file by a new one: the other name of the old file keeps its bytes.
    const CliRun imported = cli({"import", picture, "-o", tile, "--force"});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(contentsOf(tile), tileBytes);
    EXPECT_EQ(contentsOf(link), tileBytes);
    const CliRun forced = cli({"sample", tile, "--seed", "3", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(contentsOf(tile), tileBytes);
    EXPECT_EQ(contentsOf(link), tileBytes);
}

TEST(TwinRobustness, QtWarningsStayOutOfASuccessfulRun) {
    // A 1-bit BMP whose header announces 4 colours: Qt sets colours 2 and 3 of a two-colour
    // picture, warns about each, and still reads it.
    std::vector<std::uint8_t> bmp = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 70, 0, 0, 0, 40, 0, 0, 0,
                                     8,   0,   0,  0, 2, 0, 0, 0, 1, 0, 1,  0, 0, 0, 0,  0, 8, 0,
                                     0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 4,  0, 0, 0, 0,  0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t level = static_cast<std::uint8_t>(i * 80);
        bmp.insert(bmp.end(), {level, level, level, 0});
    }
    bmp.insert(bmp.end(), {0xF0, 0, 0, 0, 0x0F, 0, 0, 0});
    ASSERT_EQ(bmp.size(), 78u);
    TempFile picture(bmp, ".bmp");
    QTemporaryDir dir;
    const CliRun run = cli({"bmp", picture.path(), "-o", dir.filePath("o.png").toStdString()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const QImage written(dir.filePath("o.png"));
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(written.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(written.pixel(0, 2), qRgb(80, 80, 80));
}

} // namespace
} // namespace morvelin
