// Runs morvelin-cli itself and holds its output against the window's, for the same files.

#include "app/ErrorBox.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/ImageControl.h"
#include "app/LogPane.h"
#include "app/OpenDialog.h"
#include "dat/DatWriter.h"
#include "dat/SampleTile.h"
#include "pictures/PictureFiles.h"
#include "tests/TempFile.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvelin {
namespace {

using test::TempFile;

// Status is the exit code when the program ended normally and -1 otherwise, for example when a
// signal ended it.
struct CliRun {
    int status;
    QString out;
    QString err;
};

// Waits up to two minutes, then decodes both streams as UTF-8; a path that is not valid UTF-8
// needs `cliRaw` instead.
CliRun cli(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(MORVELIN_CLI), arguments);
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Makes one sample tile per suite through the CLI with seed 7, in a folder that all tests share.
// Each test gets a fresh window whose open dialog hands back `next` and whose errors collect in
// `errors`. The hooks are set before the form is built and cleared only after it is destroyed.
class Twin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new QTemporaryDir;
        sample = folder->filePath("sample.dat");
        // A failed assertion here stops only the suite setup, and the tests that use `sample` then
        // fail on their own.
        ASSERT_EQ(cli({"sample", sample, "--seed", "7"}).status, 0);
    }
    // Deleting the `QTemporaryDir` removes the folder together with every file the tests wrote
    // into it.
    static void TearDownTestSuite() { delete folder; }

    void SetUp() override {
        OpenDialog::setChooser(
            [this](QWidget*, const QString&) -> std::optional<QString> { return next; });
        setErrorSink([this](const QString&, const QString& message) { errors << message; });
        form = std::make_unique<TForm1>();
    }
    void TearDown() override {
        // The form is destroyed while the hooks, whose lambdas point at this fixture, are still in
        // place; they are cleared afterwards.
        form.reset();
        OpenDialog::setChooser(nullptr);
        setErrorSink(nullptr);
    }

    // The dialog returns `path`, so Button1Click opens that file just as if the user had chosen
    // it.
    void openInWindow(const QString& path) {
        next = path;
        form->Button1Click();
    }

    // The window's visible picture, compared pixel by pixel with the PNG the twin wrote.
    void expectSamePicture(const QString& png) {
        // The PNG must be 512 x 512, the size of the window's work bitmap that is compared below.
        QImage image(png);
        ASSERT_EQ(image.size(), QSize(512, 512));
        // An 8-bit RGB PNG: bit depth 8 and colour type 2 in the IHDR chunk.
        QFile file(png);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The first 26 bytes of a PNG: the 8-byte signature, the chunk length, "IHDR" at 12, width
        // and height, then bit depth at 24 and colour type at 25.
        const QByteArray head = file.read(26);
        EXPECT_EQ(head.mid(12, 4), "IHDR");
        EXPECT_EQ(head.at(24), 8);
        EXPECT_EQ(head.at(25), 2);
        for (int y = 0; y < 512; ++y) {
            for (int x = 0; x < 512; ++x) {
                const QRgb p = image.pixel(x, y);
                // Packs the pixel as red | green << 8 | blue << 16, the layout `WorkBitmap.pixel`
                // is compared in: red (255, 0, 0) is 255, blue (0, 0, 255) is 0xFF0000.
                const std::int32_t colour = qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16);
                ASSERT_EQ(colour, globals::WorkBitmap.pixel(x, y)) << x << "," << y;
            }
        }
    }

    // Shared by every test of the suite; made in `SetUpTestSuite` and freed in
    // `TearDownTestSuite`.
    static inline QTemporaryDir* folder = nullptr;
    static inline QString sample;
    std::unique_ptr<TForm1> form;
    std::optional<QString> next;
    QStringList errors;
};

// A tile cut short after a few words, next to the good sample. For both, the CLI prints exactly
// the log pane's lines, joined by newlines with one at the end, and nothing on standard error.
TEST_F(Twin, InfoPrintsTheLogPaneLines) {
    DatWriter damaged;
    damaged.header(3, 4).ground(1, 2).fullOf(9).word(5).word(20);
    TempFile cut(damaged.bytes);
    for (const QString& path : {sample, QString::fromStdString(cut.path())}) {
        openInWindow(path);
        const CliRun run = cli({"info", path});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, form->Memo1->lines().join('\n') + '\n');
    }
    // The damaged tile's warning belongs to the info text on standard output, not to standard
    // error.
    EXPECT_TRUE(cli({"info", QString::fromStdString(cut.path())}).out.contains("Warning: "));
}

TEST_F(Twin, EveryViewWritesTheWindowsPixels) {
    openInWindow(sample);
    struct Row {
        const char* command;
        const char* number;
        void (TForm1::*click)();
    };
    const Row rows[] = {{"grey", "1", &TForm1::Button6Click},
                        {"grey", "10", &TForm1::Button6Click},
                        {"ns", "700", &TForm1::Button5Click},
                        {"we", "1300", &TForm1::Button7Click}};
    for (const Row& row : rows) {
        const QString png = folder->filePath(QString("%1-%2.png").arg(row.command, row.number));
        // A view written to a PNG prints nothing on standard output.
        const CliRun run = cli({row.command, sample, row.number, "-o", png});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, "");
        form->Edit1->setText(row.number);
        (form.get()->*row.click)();
        expectSamePicture(png);
    }
}

TEST_F(Twin, BmpWritesTheImportedPicture) {
    const QString bmp = folder->filePath("sample.bmp");
    ASSERT_EQ(cli({"sample", bmp}).status, 0);
    const QString png = folder->filePath("bmp.png");
    ASSERT_EQ(cli({"bmp", bmp, "-o", png}).status, 0);
    next = bmp;
    form->Button3Click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    expectSamePicture(png);
}

// Status 1 for a file or value that cannot be used, 2 for a fault in the command line. The message
// is only the start of standard error, and standard output stays empty in every case.
TEST(TwinErrors, StatusAndMessageOfEachFailure) {
    TempFile tile(DatWriter().header().ground(1, 1).bytes);
    const QString dat = QString::fromStdString(tile.path());
    struct Row {
        QStringList arguments;
        int status;
        QString message; // the start of standard error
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
        EXPECT_EQ(run.status, row.status) << row.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.startsWith(row.message))
            << row.arguments.join(' ').toStdString() << ": " << run.err.toStdString();
        EXPECT_EQ(run.out, "");
    }
    // No row that names /tmp/never.png got far enough to write it.
    EXPECT_FALSE(QFile::exists("/tmp/never.png"));
    // Help goes to standard output with status 0, unlike the usage error of an empty command.
    const CliRun help = cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains("morvelin-cli sample OUT.dat [--seed S]"));
    EXPECT_EQ(cli({"--version"}).out, "morvelin-cli 1.0.0\n");
}

// Runs morvelin-cli with arguments passed as bytes, as a shell passes them: any name the file
// system allows. `prepare` runs in the child before the program starts (async-signal-safe
// calls only): a limit on the size of files, standard output on another file.
struct RawRun {
    // Raw bytes of both streams, so names that are not UTF-8 survive the comparison.
    int status;
    std::string out;
    std::string err;
};

// `argv` points into `words`, which stays alive and unchanged until `execv`. Output goes to files
// rather than pipes, so the child can write any amount before `waitpid` returns without blocking
// on a full pipe.
RawRun cliRaw(const std::vector<std::string>& arguments, void (*prepare)() = nullptr) {
    std::vector<std::string> words{MORVELIN_CLI};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // Empty files opened below for writing; the child's writes start at byte 0.
    TempFile out(std::vector<std::uint8_t>{}, ".out");
    TempFile err(std::vector<std::uint8_t>{}, ".err");
    const pid_t pid = fork();
    // In the child, standard output and standard error go to the files before `prepare` runs, so
    // `prepare` may redirect them again.
    if (pid == 0) {
        dup2(open(out.path().c_str(), O_WRONLY), 1);
        dup2(open(err.path().c_str(), O_WRONLY), 2);
        if (prepare) {
            prepare();
        }
        execv(argv[0], argv.data());
        // Reached only when `execv` fails; `_exit` keeps the child from returning into the test
        // runner, and the run reports 127.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto text = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // -1 when a signal ended the program, as the default action of SIGXFSZ would.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(out.path()), text(err.path())};
}

// Files larger than 512 bytes cannot be written, as on a disk that is nearly full. The program
// gets the error from write() instead of the signal that would end it.
void limitFileSize() {
    // Signals set to be ignored stay ignored across `execv`, and the size limit is inherited, so
    // both reach the CLI.
    signal(SIGXFSZ, SIG_IGN);
    // 512 bytes, less than the tile and pictures the rows below write.
    const rlimit limit{512, 512};
    setrlimit(RLIMIT_FSIZE, &limit);
}

void outputToFullDevice() {
    // Every write to /dev/full fails with ENOSPC, which gives the "No space left on device"
    // message.
    dup2(open("/dev/full", O_WRONLY), 1);
}

// Sorted, so the listing does not depend on the order the directory returns.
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

// Each row must fail with status 1 and the exact message, and must leave the folder as it was
// before, with no partial output.
TEST(TwinRobustness, AFailedWriteSaysWhyAndLeavesNothingBehind) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    TempFile tile(DatWriter().header().ground(1, 1).bytes);
    ASSERT_EQ(cliRaw({"sample", folder + "/picture.bmp"}).status, 0);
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
        const RawRun run = cliRaw(row.arguments, row.prepare);
        EXPECT_EQ(run.status, 1) << row.arguments[0];
        EXPECT_EQ(run.err, row.message) << row.arguments[0];
        EXPECT_EQ(filesIn(dir), before) << row.arguments[0];
    }
    // Confirms the premise of the /dev/full row: it exists and is a device, not a regular file.
    EXPECT_TRUE(std::filesystem::exists("/dev/full") &&
                !std::filesystem::is_regular_file("/dev/full"));
}

// Opening a FIFO for reading blocks until a writer appears, and /dev/zero never ends. A run that
// returns, with status 1 and an empty standard output, shows these were refused before reading; a
// folder is refused the same way.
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
        const RawRun run = cliRaw(arguments);
        EXPECT_EQ(run.status, 1) << arguments[1];
        EXPECT_EQ(run.err, "Cannot open \"" + arguments[1] + "\": it is not a regular file.\n");
        EXPECT_EQ(run.out, "");
    }
    // Only the FIFO is left: no row wrote its PNG.
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"fifo"});
}

// Byte 0xff is not valid UTF-8, so these runs go through `cliRaw`. A name holding a newline is
// printed with it escaped as a backslash and n, so the name cannot start a line of its own.
TEST(TwinRobustness, NamesAreBytesAndShownEscaped) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string picture = folder + "/raw\xff.bmp";
    ASSERT_EQ(cliRaw({"sample", picture}).status, 0);
    const RawRun run = cliRaw({"bmp", picture, "-o", folder + "/o\xff.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"o\xff.png", "raw\xff.bmp"}));

    const std::string forged = folder + "/a\nWarning: the tile is fine.dat";
    ASSERT_EQ(cliRaw({"sample", forged}).status, 0);
    const RawRun info = cliRaw({"info", forged});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out.substr(0, info.out.find('\n')),
              "File Name: " + folder + "/a\\nWarning: the tile is fine.dat");
    // 16 newlines, the same line count `info` prints for any tile, which shows the name added
    // none.
    EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '\n'), 16);
    EXPECT_EQ(info.out.find("\nWarning: "), std::string::npos);
}

// A hard link and a path through "./" reach the same file under other names, and each is refused
// as the input itself. "sample" refuses an existing file without --force and refuses a folder even
// with it.
TEST(TwinRobustness, InputsAreNeverOverwritten) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string tile = folder + "/x.dat";
    const std::string picture = folder + "/p.bmp";
    const std::string link = folder + "/link.dat";
    ASSERT_EQ(cliRaw({"sample", tile, "--seed", "2"}).status, 0);
    ASSERT_EQ(cliRaw({"sample", picture}).status, 0);
    // A second name for the same file, for the rows that must see through names.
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
    };
    for (const Row& row : rows) {
        const RawRun run = cliRaw(row.arguments);
        EXPECT_EQ(run.status, 1) << row.arguments[0];
        EXPECT_EQ(run.err, row.message);
        EXPECT_EQ(contentsOf(tile), tileBytes) << row.arguments[0];
        EXPECT_EQ(contentsOf(picture), pictureBytes) << row.arguments[0];
    }
    // None of the refused runs left a file behind.
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"link.dat", "p.bmp", "x.dat"}));
    // After the forced rewrite the tile's name holds new bytes while the link keeps the old ones,
    // so the name was given a new file rather than written in place.
    const RawRun forced = cliRaw({"sample", tile, "--seed", "3", "--force"});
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
    // Four palette entries, each blue, green, red and a zero byte, at grey levels 0, 80, 160 and
    // 240.
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t level = static_cast<std::uint8_t>(i * 80);
        bmp.insert(bmp.end(), {level, level, level, 0});
    }
    bmp.insert(bmp.end(), {0xF0, 0, 0, 0, 0x0F, 0, 0, 0});
    ASSERT_EQ(bmp.size(), 78u);
    TempFile picture(bmp, ".bmp");
    QTemporaryDir dir;
    const RawRun run = cliRaw({"bmp", picture.path(), "-o", dir.filePath("o.png").toStdString()});
    EXPECT_EQ(run.status, 0);
    // Qt's warnings about the palette do not reach standard error when the run succeeds.
    EXPECT_EQ(run.err, "");
    const QImage written(dir.filePath("o.png"));
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(written.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(written.pixel(0, 2), qRgb(80, 80, 80));
}

// The same seed gives the same bytes and a different seed gives different ones. The CLI's output
// equals `makeSampleTile(3)`, so the two cannot drift apart.
TEST(TwinSample, SameSeedSameBytesAndEveryKindOfBlockWithoutWarnings) {
    QTemporaryDir dir;
    const QString a = dir.filePath("a.dat");
    const QString b = dir.filePath("b.dat");
    const QString c = dir.filePath("c.dat");
    ASSERT_EQ(cli({"sample", a, "--seed", "3"}).status, 0);
    ASSERT_EQ(cli({"sample", b, "--seed", "3"}).status, 0);
    ASSERT_EQ(cli({"sample", c, "--seed", "4"}).status, 0);
    QFile fa(a), fb(b), fc(c);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly) &&
                fc.open(QIODevice::ReadOnly));
    const QByteArray bytes = fa.readAll();
    EXPECT_EQ(bytes, fb.readAll());
    EXPECT_NE(bytes, fc.readAll());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(makeSampleTile(3).data()),
                         static_cast<qsizetype>(makeSampleTile(3).size())),
              bytes);

    // `info` prints 16 non-empty lines for this tile.
    const QStringList lines = cli({"info", a}).out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 16);
    // The header states the same counts that the decoder finds.
    EXPECT_EQ(lines.mid(5, 3), lines.mid(13, 3));
    // The number after ": " on line i.
    const auto count = [&lines](int i) { return lines[i].section(": ", 1).toLongLong(); };
    EXPECT_EQ(lines[11], "Maximum indictor: 64");
    EXPECT_EQ(lines[12], "Maximum subindictor: 9");
    EXPECT_GT(count(15), 1000);              // ground blocks
    EXPECT_GT(count(14) - count(15), 10000); // full blocks
    EXPECT_GT(65536 - count(14), 100);       // var blocks
}

} // namespace
} // namespace morvelin
