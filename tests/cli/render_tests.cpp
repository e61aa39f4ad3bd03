// morvelin-cli render: the PNG holds the core renderer's pixels, alpha and all, and a failure
// leaves no file behind.

#include "dat/DatReader.h"
#include "dat/DatWriter.h"
#include "tests/TempFile.h"
#include "tests/cli/CliRun.h"
#include "views/Render.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace morvelin {
namespace {

using test::TempFile;

// Holds only the exit status and the standard-error text of one CLI run; standard output is not
// kept because the render command is checked through the PNG it writes.
struct RenderRun {
    int status;
    QString err;
};

// Puts the "render" subcommand word first and converts each Qt argument to std::string for
// test::cli, then turns stderr back into a QString so the tests compare with Qt strings.
RenderRun render(const QStringList& arguments) {
    std::vector<std::string> words{"render"};
    for (const QString& argument : arguments) {
        words.push_back(argument.toStdString());
    }
    const test::CliRun run = test::cli(words);
    return {run.status, QString::fromStdString(run.err)};
}

// Three blocks down the west edge, a slope and a step, and NoData everywhere else.
std::vector<std::uint8_t> slopeTile() {
    // In the first block, i%8 adds 6 and i/8 adds 20 to the value, so i=9 gives 2*(10+3)=26 and
    // i=63 gives 182. The second block is -400 throughout, and the third is 600 for i below 32 and
    // 2000 from then on.
    return DatWriter()
        .header()
        .full([](int i) { return static_cast<std::int16_t>(2 * (10 * (i / 8) + 3 * (i % 8))); })
        .fullOf(-400)
        .full([](int i) { return static_cast<std::int16_t>(i < 32 ? 600 : 2000); })
        .finishHeader()
        .bytes;
}

// The tile and its loaded grid are built once per suite and shared by every test, so the CLI and
// renderLayer read identical data.
class RenderCommand : public ::testing::Test {
protected:
    // The tile must be written before loadDat reads its path; the header that loadDat fills is not
    // used.
    static void SetUpTestSuite() {
        tile_ = std::make_unique<TempFile>(slopeTile());
        grid_ = std::make_unique<CellGrid>();
        TDatHeader header;
        loadDat(tile_->path(), *grid_, header);
    }
    // Releases the grid and then the tile, the reverse of their creation.
    static void TearDownTestSuite() {
        grid_.reset();
        tile_.reset();
    }

    static QString tile() { return QString::fromStdString(tile_->path()); }

    // The PNG must be an 8-bit RGBA file (colour type 6) with exactly the renderer's pixels.
    static void expectPicture(const QString& png, const RenderOptions& options) {
        // PNG bytes 12 to 15 hold the first chunk's type, IHDR. Byte 24 is the bit depth and byte
        // 25 the colour type.
        QFile file(png);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(26);
        EXPECT_EQ(head.mid(12, 4), "IHDR");
        EXPECT_EQ(head.at(24), 8);
        EXPECT_EQ(head.at(25), 6);
        // Converting to RGBA8888 puts each pixel's bytes in R, G, B, A order, the same 4 bytes per
        // pixel that expected.row gives.
        const QImage image = QImage(png).convertToFormat(QImage::Format_RGBA8888);
        // The CLI's arguments are checked by rendering the grid directly with the options they
        // should map to.
        const RgbaPicture expected = renderLayer(*grid_, options);
        // Sizes are asserted first so that the memcmp below never reads past a shorter row.
        ASSERT_EQ(image.width(), expected.width());
        ASSERT_EQ(image.height(), expected.height());
        for (int y = 0; y < expected.height(); ++y) {
            // Only width*4 bytes are compared, so any padding at a scanline's end is ignored; at
            // 2048 wide that is 8192 bytes.
            ASSERT_EQ(std::memcmp(image.constScanLine(y), expected.row(y),
                                  static_cast<std::size_t>(expected.width()) * 4),
                      0)
                << "row " << y;
        }
    }

    static std::unique_ptr<TempFile> tile_;
    static std::unique_ptr<CellGrid> grid_;
};

std::unique_ptr<TempFile> RenderCommand::tile_;
std::unique_ptr<CellGrid> RenderCommand::grid_;

TEST_F(RenderCommand, WritesTheRenderersPixelsForEachChoice) {
    QTemporaryDir dir;
    const QString ramp = dir.filePath("ramp.txt");
    QFile rampFile(ramp);
    ASSERT_TRUE(rampFile.open(QIODevice::WriteOnly));
    // The file mixes an absolute value, a percentage, an entry with alpha and the nv NoData
    // colour. Ramp::load reads the same file, so fromFile matches the CLI whatever it makes of
    // these lines.
    rampFile.write("-200 0 0 255\n0% 10 20 30\n1000 250 200 100 200\nnv 255 0 255 64\n");
    rampFile.close();

    RenderOptions terrain;
    RenderOptions shadedGrey;
    shadedGrey.ramp = Ramp::grey();
    shadedGrey.hillshade = Hillshade{200, 30, 2, 0.5};
    shadedGrey.size = 1024;
    RenderOptions shadeAlone;
    // An empty ramp stands for --ramp none. A default Hillshade stands for a bare --hillshade with
    // no angle options.
    shadeAlone.ramp.reset();
    shadeAlone.hillshade = Hillshade{};
    shadeAlone.size = 512;
    RenderOptions fromFile;
    fromFile.ramp = Ramp::load(ramp.toStdString());
    fromFile.hillshade = Hillshade{};

    const std::pair<QStringList, RenderOptions> cases[] = {
        {{}, terrain},
        {{"--ramp", "grey", "--hillshade", "--azimuth", "200", "--altitude", "30", "--z-factor",
          "2", "--scale", "0.5", "--size", "1024"},
         shadedGrey},
        {{"--ramp", "none", "--hillshade", "--size", "512"}, shadeAlone},
        {{"--ramp", ramp, "--hillshade"}, fromFile},
    };
    for (const auto& [arguments, options] : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        // Every case overwrites the same out.png, so after the loop it holds the last case's
        // picture, the file ramp.
        const QString png = dir.filePath("out.png");
        // The tile, the layer "1" and -o always come first, and each case's options follow.
        const RenderRun run = render(QStringList{tile(), "1", "-o", png} + QStringList(arguments));
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.err, "");
        expectPicture(png, options);
    }
    // The last picture paints NoData in the file's nv colour.
    const QImage plain(dir.filePath("out.png"));
    // The colour's alpha of 64 has to reach the file, not only its red, green and blue.
    EXPECT_EQ(plain.pixelColor(100, 100), QColor(255, 0, 255, 64));
}

TEST_F(RenderCommand, StatusAndMessageOfEachFailureAndNoFileLeft) {
    QTemporaryDir dir;
    const QString out = dir.filePath("out.png");
    const QString badRamp = dir.filePath("bad.txt");
    QFile file(badRamp);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("0 0 0 0\n10 1 2\n");
    file.close();
    struct Row {
        QStringList arguments;
        int status;
        QString message;
    };
    // Usage errors exit with 2 and carry the "morvelin-cli:" prefix; errors found while running
    // exit with 1. A write failure's row gives only the quoted path because the system's reason
    // follows it.
    const Row rows[] = {
        {{tile(), "1"}, 2, "morvelin-cli: -o OUT.png is required\n"},
        {{tile(), "1", "-o", out, "--ramp", "none"},
         2,
         "morvelin-cli: --ramp none draws the hillshade alone: it needs --hillshade\n"},
        {{tile(), "1", "-o", out, "--azimuth", "90"},
         2,
         "morvelin-cli: --azimuth, --altitude, --z-factor and --scale need --hillshade\n"},
        {{tile(), "1", "-o", out, "--seed", "1"},
         2,
         "morvelin-cli: --seed is not used by this command\n"},
        {{tile(), "16", "-o", out}, 1, "Layer 16 does not exist: layers are numbered 1 to 15.\n"},
        {{tile(), "1", "-o", out, "--size", "256"},
         1,
         "Size 256 does not exist: pictures are 2048, 1024 or 512 pixels wide.\n"},
        {{tile(), "1", "-o", out, "--hillshade", "--altitude", "4O"},
         1,
         "'4O' is not a valid number\n"},
        {{tile(), "1", "-o", out, "--hillshade", "--scale", "0"},
         1,
         "The hillshade's scale must not be 0.\n"},
        {{tile(), "1", "-o", out, "--ramp", badRamp},
         1,
         "Cannot read the colour ramp \"" + badRamp +
             "\": line 2: a value needs red, green and blue with an optional alpha, or a colour "
             "name.\n"},
        {{tile(), "1", "-o", out, "--ramp", dir.filePath("missing.txt")},
         1,
         "Cannot read \"" + dir.filePath("missing.txt") + "\": No such file or directory.\n"},
        {{dir.filePath("missing.dat"), "1", "-o", out},
         1,
         "Cannot open \"" + dir.filePath("missing.dat") + "\": No such file or directory.\n"},
        {{tile(), "1", "-o", dir.filePath("no/such/folder.png")},
         1,
         "Cannot write \"" + dir.filePath("no/such/folder.png") + "\""},
        {{tile(), "1", "-o", tile()},
         1,
         "Cannot write \"" + tile() + "\": it is the input file \"" + tile() + "\" itself.\n"},
    };
    for (const Row& row : rows) {
        const RenderRun run = render(row.arguments);
        EXPECT_EQ(run.status, row.status) << row.arguments.join(' ').toStdString();
        // Messages are matched as prefixes, so any trailing detail does not fail the row.
        EXPECT_TRUE(run.err.startsWith(row.message))
            << row.arguments.join(' ').toStdString() << ": " << run.err.toStdString();
        // No row may leave the output, not even a partial file.
        EXPECT_FALSE(QFile::exists(out)) << row.arguments.join(' ').toStdString();
    }
    // Only the files the test wrote are in the folder: no temporary was left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"bad.txt"});
    // The row that names the tile as its own output must leave the input file in place.
    EXPECT_TRUE(QFile::exists(tile()));
}

} // namespace
} // namespace morvelin
