// The terrain view: its pixels against what `morvelin-cli render` writes, cells as squares when
// zoomed in, the cell under the pointer after zooms and pans, the reductions when zoomed out,
// and the view following the window's loads. Renders run off the user-interface thread; the
// tests wait for them with the event loop, as the window does.

#include "app/CellInspector.h"
#include "app/ErrorBox.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/OpenDialog.h"
#include "app/TerrainCanvas.h"
#include "app/TerrainView.h"
#include "app/ToolWindows.h"
#include "app/ViewMenu.h"
#include "app/ViewerExtras.h"
#include "dat/DatReader.h"
#include "dat/DatWriter.h"
#include "dat/SampleTile.h"
#include "tests/TempFile.h"
#include "views/Reductions.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace morvelin {
namespace {

using test::TempFolder;

constexpr int Size = CellGrid::Size;
constexpr std::int16_t NoData = CellGrid::NoDataValue;

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A ramp with an opaque NoData colour and a clear stop: NoData cannot be told by alpha, and
// partly clear pixels show what lies under them.
constexpr const char* RampText = "nv 255 0 255\n"
                                 "0% 0 0 128 0\n"
                                 "50% 0 200 0 128\n"
                                 "100% 255 255 255\n";

// The sample tile (seed 1) as a file, and loaded into a grid of the tests' own, made once.
struct Sample {
    TempFolder folder;
    std::string dat = folder.path() + "/sample.dat";
    std::string ramp = folder.path() + "/ramp.txt";
    std::unique_ptr<CellGrid> grid = std::make_unique<CellGrid>();

    Sample() {
        writeBytes(dat, makeSampleTile(1));
        std::ofstream(ramp) << RampText;
        TDatHeader header;
        loadDat(dat, *grid, header);
    }
};

Sample& sample() {
    static Sample s;
    return s;
}

// What `morvelin-cli render` writes for these arguments after FILE and N.
QImage cliRender(const std::string& tile, int layer, const QStringList& options) {
    TempFolder folder;
    const QString out = QString::fromStdString(folder.path() + "/render.png");
    QProcess cli;
    cli.start(MORVELIN_CLI, QStringList{"render", QString::fromStdString(tile),
                                        QString::number(layer), "-o", out} +
                                options);
    EXPECT_TRUE(cli.waitForFinished(120000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    QImage image(out);
    EXPECT_FALSE(image.isNull());
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Runs the event loop until the view shows the picture of what is chosen, for two minutes at
// most (renders under the sanitizers are slow).
bool waitForPicture(TerrainView& view) {
    if (!view.isDrawing()) {
        return true;
    }
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&view, &TerrainView::pictureShown, &loop, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(120000);
    loop.exec();
    return !view.isDrawing();
}

QImage frame(TerrainCanvas& canvas) {
    return canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The frame that a picture of the whole tile at one pixel a cell, placed at `origin`, gives on
// a canvas of `size`: the picture over the colour under clear pixels, the surroundings around.
QImage expectedFrame(const QImage& picture, QSize size, QPoint origin) {
    QImage out(size, QImage::Format_RGB32);
    out.fill(TerrainSurround);
    QPainter painter(&out);
    painter.fillRect(QRect(origin, picture.size()), QColor::fromRgb(TerrainUnderClear));
    painter.drawImage(origin, picture);
    return out;
}

// The pixels that differ outside the scale bar, with the first of them.
std::string differences(const QImage& actual, const QImage& expected, const QRect& skip) {
    int count = 0;
    std::string first;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            if (!skip.contains(x, y) && actual.pixel(x, y) != expected.pixel(x, y)) {
                if (count++ == 0) {
                    first = " first at (" + std::to_string(x) + ", " + std::to_string(y) +
                            "): " + QString::number(actual.pixel(x, y), 16).toStdString() +
                            " instead of " +
                            QString::number(expected.pixel(x, y), 16).toStdString();
                }
            }
        }
    }
    return count == 0 ? std::string() : std::to_string(count) + " pixels differ," + first;
}

void sendWheel(QWidget* widget, QPoint at, int angle) {
    QWheelEvent event(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, angle),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void moveTo(QWidget* widget, QPoint at) {
    sendMouse(widget, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}

void drag(QWidget* widget, QPoint from, QPoint to) {
    sendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

void press(QWidget* widget, int key, const QString& text = QString()) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &event);
}

// A terrain view of the sample tile with a canvas of a fixed size, shown offscreen.
class TerrainViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        errors.clear();
        setErrorSink([this](const QString&, const QString& message) { errors << message; });
        view = std::make_unique<TerrainView>(*sample().grid, nullptr);
        view->canvas()->setFixedSize(CanvasWidth, CanvasHeight);
        view->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        view.reset();
        setErrorSink(nullptr);
        OpenDialog::setChooser(nullptr);
    }

    void showSample() {
        view->showTile(QString::fromStdString(sample().dat));
        ASSERT_TRUE(waitForPicture(*view));
    }
    // Picks the ramp file through the ramp chooser, the dialog answering `path`.
    void chooseRampFile(const std::string& path) {
        OpenDialog::setChooser([path](QWidget*, const QString&) -> std::optional<QString> {
            return QString::fromStdString(path);
        });
        QComboBox* ramps = view->rampBox();
        const int choose = ramps->findData(TerrainView::ChooseRampFile);
        ramps->setCurrentIndex(choose);
        emit ramps->activated(choose);
    }
    TerrainCanvas* canvas() const { return view->canvas(); }
    QString statusAt(QPoint at) {
        moveTo(canvas(), at);
        return view->status();
    }

    static constexpr int CanvasWidth = 512;
    static constexpr int CanvasHeight = 384;
    std::unique_ptr<TerrainView> view;
    QStringList errors;
};

TEST_F(TerrainViewTest, SaysSoWhileNoTileIsLoadedAndDrawsNothing) {
    EXPECT_EQ(view->windowTitle(), "Terrain view");
    EXPECT_EQ(canvas()->message(), "No tile is loaded.");
    EXPECT_EQ(canvas()->picture(), nullptr);
    EXPECT_FALSE(view->isDrawing());
    EXPECT_EQ(statusAt({100, 100}), "");
    view->layerBox()->setValue(3);
    EXPECT_FALSE(view->isDrawing());
    EXPECT_EQ(canvas()->message(), "No tile is loaded.");
}

// One pixel a cell: the view's pixels are render's PNG for the same layer and options, placed
// where the tile lies, with NoData and clear pixels over the view's own background.
TEST_F(TerrainViewTest, AtOnePixelACellThePixelsAreRendersPng) {
    showSample();
    struct Case {
        const char* name;
        int layer;
        int ramp; // an item of the ramp chooser, or the ramp file
        bool hillshade;
        double cellSize;
        QStringList cliOptions;
    };
    const std::vector<Case> cases{
        {"layer 1, terrain, hillshade", 1, TerrainView::TerrainRamp, true, 1, {"--hillshade"}},
        {"layer 1, terrain, hillshade of cells 50 wide",
         1,
         TerrainView::TerrainRamp,
         true,
         50,
         {"--hillshade", "--scale", "50"}},
        {"layer 2 (NoData around the towns), grey, no hillshade",
         2,
         TerrainView::GreyRamp,
         false,
         1,
         {"--ramp", "grey"}},
        {"layer 2, a ramp file with clear colours and an nv colour, hillshade",
         2,
         TerrainView::FileRamp,
         true,
         1,
         {"--ramp", QString::fromStdString(sample().ramp), "--hillshade"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->layerBox()->setValue(c.layer);
        view->hillshadeBox()->setChecked(c.hillshade);
        view->cellSizeBox()->setValue(c.cellSize);
        if (c.ramp == TerrainView::FileRamp) {
            chooseRampFile(sample().ramp);
        } else {
            const int item = view->rampBox()->findData(c.ramp);
            view->rampBox()->setCurrentIndex(item);
            emit view->rampBox()->activated(item);
        }
        ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
        ASSERT_TRUE(waitForPicture(*view));
        const QImage png = cliRender(sample().dat, c.layer, c.cliOptions);
        // The north-west corner, a town in the middle, the south-east corner.
        for (const QPoint origin :
             {QPoint(0, 0), QPoint(-1100, -700), QPoint(CanvasWidth - Size, CanvasHeight - Size)}) {
            canvas()->setPlacement({double(origin.x()), double(origin.y()), 1});
            EXPECT_EQ(differences(frame(*canvas()), expectedFrame(png, canvas()->size(), origin),
                                  canvas()->scaleBarRect()),
                      "")
                << "origin " << origin.x() << ", " << origin.y();
        }
    }
}

// Zoomed out, the view draws the picture's reductions: at a half and a quarter of a pixel a cell
// they are render's pictures of size 1024 and 512.
TEST_F(TerrainViewTest, ZoomedOutTheViewShowsRendersReducedPictures) {
    showSample();
    chooseRampFile(sample().ramp);
    view->layerBox()->setValue(2);
    ASSERT_TRUE(waitForPicture(*view));
    for (const int size : {1024, 512}) {
        SCOPED_TRACE(size);
        const QImage png = cliRender(sample().dat, 2,
                                     {"--ramp", QString::fromStdString(sample().ramp),
                                      "--hillshade", "--size", QString::number(size)});
        // At a quarter the tile is as wide as the canvas.
        const QPoint origin(size == 1024 ? -100 : 0, -60);
        canvas()->setPlacement({double(origin.x()), double(origin.y()), double(size) / Size});
        EXPECT_EQ(differences(frame(*canvas()), expectedFrame(png, canvas()->size(), origin),
                              canvas()->scaleBarRect()),
                  "");
    }
}

// Zoomed in, each cell is a square of whole pixels in its own colour, with no smoothing: at 16
// pixels a cell a 16 x 16 square.
TEST_F(TerrainViewTest, ZoomedInEachCellIsASharpSquareOfItsColour) {
    showSample();
    const QImage png = cliRender(sample().dat, 1, {"--hillshade"});
    // A cell whose colour differs from its neighbours to the west and the north, so that the
    // edges of its square show.
    QPoint chosen(1234, 567);
    while (png.pixel(chosen) == png.pixel(chosen - QPoint(1, 0)) ||
           png.pixel(chosen) == png.pixel(chosen - QPoint(0, 1))) {
        chosen += QPoint(1, 0);
    }
    const QRgb colour = png.pixel(chosen);
    for (const int scale : {16, 3, 2}) {
        SCOPED_TRACE(scale);
        // The chosen cell at pixel (40, 30), cells to the north-west of it in the corner.
        const QPoint origin = QPoint(40, 30) - chosen * scale;
        canvas()->setPlacement({double(origin.x()), double(origin.y()), double(scale)});
        const QImage shown = frame(*canvas());
        const QRect skip = canvas()->scaleBarRect();
        int wrong = 0;
        for (int y = 0; y < CanvasHeight; ++y) {
            for (int x = 0; x < CanvasWidth; ++x) {
                const QPoint cell((x - origin.x()) / scale, (y - origin.y()) / scale);
                if (!skip.contains(x, y) && shown.pixel(x, y) != png.pixel(cell)) {
                    ++wrong;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        QImage square(scale, scale, QImage::Format_RGB32);
        square.fill(colour);
        EXPECT_EQ(shown.copy(40, 30, scale, scale), square);
        EXPECT_NE(shown.pixel(39, 30), colour);
        EXPECT_NE(shown.pixel(40, 29), colour);
    }
}

// The status line names the cell under the pointer and its value after zooms and pans made with
// the wheel, the keys and the mouse. The canvas is 512 x 384; the pointer's pixel counts by its
// centre.
TEST_F(TerrainViewTest, StatusLineNamesTheCellUnderThePointerAfterZoomAndPan) {
    showSample();
    struct Row {
        const char* name;
        // Where the tile starts: fitted when the scale is 0, else cell (0, 0) at (x, y).
        CanvasPlacement start;
        std::function<void(TerrainCanvas*)> act;
        QPoint pointer;
        QPoint cell; // (-1, -1): off the tile
    };
    const auto nothing = [](TerrainCanvas*) {};
    const CanvasPlacement one{-1000, -1000, 1};
    const std::vector<Row> rows{
        // Fitted: 384 / 2048 = 0.1875 pixels a cell, the tile from x = 64 to 448.
        {"fit, north-west", {0, 0, 0}, nothing, {64, 0}, {2, 2}},
        {"fit, south-east", {0, 0, 0}, nothing, {447, 383}, {2045, 2045}},
        {"fit, left of the tile", {0, 0, 0}, nothing, {63, 100}, {-1, -1}},
        {"fit, right of the tile", {0, 0, 0}, nothing, {448, 100}, {-1, -1}},
        {"one pixel a cell", one, nothing, {0, 0}, {1000, 1000}},
        {"one pixel a cell, far corner", one, nothing, {511, 383}, {1511, 1383}},
        {"dragged 50 left and 20 up",
         one,
         [](TerrainCanvas* c) {
             drag(c, {200, 200}, {150, 180});
         },
         {0, 0},
         {1050, 1020}},
        {"right arrow: an eighth of the width east",
         one,
         [](TerrainCanvas* c) { press(c, Qt::Key_Right); },
         {10, 10},
         {1074, 1010}},
        {"up arrow: an eighth of the height north",
         one,
         [](TerrainCanvas* c) { press(c, Qt::Key_Up); },
         {0, 0},
         {1000, 952}},
        // Cell (1100, 1050) stays under (100, 50); 100 pixels west at 2 a cell are 50 cells.
        {"one notch in at (100, 50): two pixels a cell",
         one,
         [](TerrainCanvas* c) {
             sendWheel(c, {100, 50}, 120);
         },
         {0, 0},
         {1050, 1025}},
        {"the same, at the pointer",
         one,
         [](TerrainCanvas* c) {
             sendWheel(c, {100, 50}, 120);
         },
         {100, 50},
         {1100, 1050}},
        // Cell (1256, 1192) stays under (256, 192); at 4 pixels a cell 256 pixels are 64 cells.
        {"three notches in at the centre: four pixels a cell",
         one,
         [](TerrainCanvas* c) {
             sendWheel(c, {256, 192}, 3 * 120);
         },
         {0, 0},
         {1192, 1144}},
        {"+ then - about the centre",
         one,
         [](TerrainCanvas* c) {
             press(c, Qt::Key_Plus, "+");
             press(c, Qt::Key_Minus, "-");
         },
         {0, 0},
         {1000, 1000}},
        // The tile cannot be dragged off the canvas: the north-west corner stays in it.
        {"dragged past the corner",
         {0, 0, 1},
         [](TerrainCanvas* c) {
             drag(c, {100, 100}, {300, 250});
         },
         {0, 0},
         {0, 0}},
        {"Home fits the tile again",
         one,
         [](TerrainCanvas* c) { press(c, Qt::Key_Home); },
         {64, 0},
         {2, 2}},
    };
    const int layer = view->layer();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.start.scale == 0) {
            canvas()->fit();
        } else {
            canvas()->setPlacement(row.start);
        }
        row.act(canvas());
        const QString expected =
            row.cell.x() < 0 ? QString()
                             : QStringLiteral("x %1, y %2, layer %3: %4")
                                   .arg(row.cell.x())
                                   .arg(row.cell.y())
                                   .arg(layer)
                                   .arg(sample().grid->read(row.cell.x(), row.cell.y(), layer));
        EXPECT_EQ(statusAt(row.pointer), expected);
    }
}

TEST_F(TerrainViewTest, StatusLineSaysNoDataAndFollowsTheLayerChosen) {
    showSample();
    // The sample's towns hold storeys in layer 2; elsewhere it has no data. A town cell at
    // (100, 100) of the canvas, and a cell without data in sight.
    QPoint town(-1, -1);
    for (int x = 600; x < 1400 && town.x() < 0; ++x) {
        for (int y = 600; y < 1400 && town.x() < 0; ++y) {
            if (sample().grid->read(x, y, 2) != NoData) {
                town = QPoint(x, y);
            }
        }
    }
    ASSERT_GE(town.x(), 0);
    const QPoint origin = QPoint(100, 100) - town;
    canvas()->setPlacement({double(origin.x()), double(origin.y()), 1});
    QPoint open(-1, -1);
    for (int y = 0; y < CanvasHeight && open.x() < 0; ++y) {
        for (int x = 0; x < CanvasWidth && open.x() < 0; ++x) {
            if (sample().grid->read(x - origin.x(), y - origin.y(), 2) == NoData) {
                open = QPoint(x, y);
            }
        }
    }
    ASSERT_GE(open.x(), 0);
    town = QPoint(100, 100);
    const QPoint cell = town - origin;
    moveTo(canvas(), town);
    EXPECT_EQ(view->status(), QStringLiteral("x %1, y %2, layer 1: %3")
                                  .arg(cell.x())
                                  .arg(cell.y())
                                  .arg(sample().grid->read(cell.x(), cell.y(), 1)));
    // The pointer stays; the line follows the layer at once, before the picture comes.
    view->layerBox()->setValue(2);
    EXPECT_EQ(view->status(), QStringLiteral("x %1, y %2, layer 2: %3")
                                  .arg(cell.x())
                                  .arg(cell.y())
                                  .arg(sample().grid->read(cell.x(), cell.y(), 2)));
    EXPECT_EQ(statusAt(open), QStringLiteral("x %1, y %2, layer 2: no data")
                                  .arg(open.x() - origin.x())
                                  .arg(open.y() - origin.y()));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(canvas(), &leave);
    EXPECT_EQ(view->status(), "");
    ASSERT_TRUE(waitForPicture(*view));
}

// A wheel notch zooms about the pointer: the cell under it stays under it, drawn in its colour
// there, from one pixel a cell up to 16 and back, wherever the pointer is. Below one pixel a
// cell the point of the tile under it stays, while the tile covers the canvas.
TEST_F(TerrainViewTest, WheelZoomKeepsTheCellUnderThePointer) {
    showSample();
    const QImage png = cliRender(sample().dat, 1, {"--hillshade"});
    for (const QPoint pointer :
         {QPoint(0, 0), QPoint(511, 383), QPoint(256, 192), QPoint(37, 301), QPoint(500, 3)}) {
        SCOPED_TRACE(std::to_string(pointer.x()) + ", " + std::to_string(pointer.y()));
        canvas()->setPlacement({-1000, -1000, 1});
        const QString cell = statusAt(pointer);
        // 1, 2, 3, 4, 6, 8, 12, 16 pixels a cell and back.
        for (const int notch :
             {120, 120, 120, 120, 120, 120, 120, -120, -120, -120, -120, -120, -120, -120}) {
            sendWheel(canvas(), pointer, notch);
            const CanvasPlacement& p = canvas()->placement();
            ASSERT_EQ(statusAt(pointer), cell) << "at " << p.scale << " pixels a cell";
            if (!canvas()->scaleBarRect().contains(pointer)) {
                const QPoint c = p.cellAt(QPointF(pointer) + QPointF(0.5, 0.5));
                EXPECT_EQ(frame(*canvas()).pixel(pointer), png.pixel(c))
                    << "at " << p.scale << " pixels a cell";
            }
        }
        EXPECT_EQ(canvas()->placement().scale, 1);
    }
    EXPECT_EQ(canvas()->placement().scale, 1);
    // From below one pixel a cell, where the pointer may lie anywhere in its cell, to one pixel
    // a cell, where the tile lies on whole pixels.
    for (int x = 3; x < CanvasWidth; x += 13) {
        const QPoint at(x, (x * 7) % CanvasHeight);
        canvas()->setPlacement({-123.37, -321.91, std::sqrt(0.5)});
        const QString before = statusAt(at);
        sendWheel(canvas(), at, 120);
        ASSERT_EQ(canvas()->placement().scale, 1);
        EXPECT_EQ(statusAt(at), before) << "at " << x;
    }
    canvas()->setPlacement({-100, -150, std::sqrt(0.125)});
    const QPoint pointer(300, 200);
    const QString cell = statusAt(pointer);
    for (int notch = 0; notch < 3; ++notch) {
        sendWheel(canvas(), pointer, 120);
        EXPECT_EQ(statusAt(pointer), cell);
    }
    EXPECT_EQ(canvas()->placement().scale, 1);
    // A touchpad's small turns add up to a notch.
    sendWheel(canvas(), pointer, 60);
    EXPECT_EQ(canvas()->placement().scale, 1);
    sendWheel(canvas(), pointer, 60);
    EXPECT_EQ(canvas()->placement().scale, 2);
}

TEST_F(TerrainViewTest, ZoomAndPanDrawFromThePictureWithoutRenderingAgain) {
    showSample();
    const TerrainPicture* picture = canvas()->picture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->bytes(),
              std::size_t{4} * (2048 * 2048 + 1024 * 1024 + 512 * 512 + 256 * 256));
    sendWheel(canvas(), {100, 100}, 5 * 120);
    drag(canvas(), {100, 100}, {20, 30});
    press(canvas(), Qt::Key_Left);
    press(canvas(), Qt::Key_Minus, "-");
    view->fitButton()->click();
    EXPECT_TRUE(canvas()->isFitted());
    EXPECT_FALSE(view->isDrawing());
    EXPECT_EQ(canvas()->picture(), picture);
    // Another layer is another picture; the same choices again are the picture kept.
    view->layerBox()->setValue(3);
    EXPECT_TRUE(view->isDrawing());
    EXPECT_EQ(canvas()->message(), "Drawing layer 3...");
    ASSERT_TRUE(waitForPicture(*view));
    const TerrainPicture* third = canvas()->picture();
    EXPECT_NE(third, nullptr);
    view->hillshadeBox()->setChecked(true);
    view->cellSizeBox()->setValue(1);
    EXPECT_FALSE(view->isDrawing());
    EXPECT_EQ(canvas()->picture(), third);
}

TEST_F(TerrainViewTest, ChoicesMadeWhileARenderRunsEndWithTheLastChoiceShown) {
    showSample();
    for (int layer = 2; layer <= 9; ++layer) {
        view->layerBox()->setValue(layer);
        QApplication::processEvents();
    }
    view->hillshadeBox()->setChecked(false);
    ASSERT_TRUE(waitForPicture(*view));
    const QImage png = cliRender(sample().dat, 9, {});
    canvas()->setPlacement({-700, -900, 1});
    EXPECT_EQ(differences(frame(*canvas()), expectedFrame(png, canvas()->size(), {-700, -900}),
                          canvas()->scaleBarRect()),
              "");
}

TEST_F(TerrainViewTest, ARampFileThatCannotBeReadIsReportedAndTheRampStays) {
    showSample();
    const TerrainPicture* picture = canvas()->picture();
    TempFolder folder;
    const std::string bad = folder.path() + "/bad.txt";
    std::ofstream(bad) << "0 red\n100 0 0\n";
    chooseRampFile(bad);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].toStdString(), "Cannot read the colour ramp \"" + bad +
                                           "\": line 2: a value needs red, green and blue with "
                                           "an optional alpha, or a colour name.");
    EXPECT_EQ(view->rampBox()->currentText(), "Terrain");
    EXPECT_FALSE(view->isDrawing());
    EXPECT_EQ(canvas()->picture(), picture);

    // Cancelling the dialog changes nothing either.
    OpenDialog::setChooser([](QWidget*, const QString&) { return std::optional<QString>(); });
    QComboBox* ramps = view->rampBox();
    emit ramps->activated(ramps->findData(TerrainView::ChooseRampFile));
    EXPECT_EQ(ramps->currentText(), "Terrain");
    EXPECT_EQ(errors.size(), 1);

    // A file read is a choice of its own, kept beside the others.
    chooseRampFile(sample().ramp);
    EXPECT_EQ(ramps->currentText(), "ramp.txt");
    EXPECT_EQ(ramps->count(), 4);
    ASSERT_TRUE(waitForPicture(*view));
    const int terrain = ramps->findData(TerrainView::TerrainRamp);
    ramps->setCurrentIndex(terrain);
    emit ramps->activated(terrain);
    EXPECT_TRUE(view->isDrawing());
    ASSERT_TRUE(waitForPicture(*view));
}

// --- The view in the window ---

class TerrainViewInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        OpenDialog::setChooser([this](QWidget*, const QString&) -> std::optional<QString> {
            return QString::fromStdString(next);
        });
        setErrorSink([this](const QString&, const QString& message) { errors << message; });
        form = std::make_unique<TForm1>();
        extras = new ViewerExtras(*form, globals::CellGrid, globals::WorkBitmap);
    }
    void TearDown() override {
        form.reset();
        OpenDialog::setChooser(nullptr);
        setErrorSink(nullptr);
    }
    void load(const std::string& path) {
        next = path;
        form->Button1Click();
        ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    }
    // The terrain view at one pixel a cell with the tile's corner at (x, y) shows `png`.
    void expectShows(const QImage& png, QPoint origin) {
        TerrainView* view = extras->tools().terrainView();
        ASSERT_TRUE(waitForPicture(*view));
        TerrainCanvas* canvas = view->canvas();
        canvas->setPlacement({double(origin.x()), double(origin.y()), 1});
        EXPECT_EQ(differences(frame(*canvas), expectedFrame(png, canvas->size(), origin),
                              canvas->scaleBarRect()),
                  "");
    }

    std::unique_ptr<TForm1> form;
    ViewerExtras* extras = nullptr;
    std::string next;
    QStringList errors;
};

TEST_F(TerrainViewInWindow, FifthContextMenuItemOpensTheViewWithItsShortcut) {
    QStringList items;
    for (QAction* action : extras->menu().contextMenu()->actions()) {
        items << action->text();
    }
    EXPECT_EQ(items, QStringList({"Inspect cells", "Plot profile", "Save view as PNG...",
                                  "Export tile as GeoTIFF...", "Open terrain view"}));
    QAction* open = extras->menu().terrainAction();
    EXPECT_TRUE(open->isEnabled());
    EXPECT_EQ(open->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    EXPECT_TRUE(form->actions().contains(open));

    open->trigger();
    TerrainView* view = extras->tools().terrainView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(view->isWindow());
    EXPECT_EQ(view->windowTitle(), "Terrain view");
    EXPECT_TRUE(view->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(view->parentWidget(), form.get());
    EXPECT_EQ(view->canvas()->message(), "No tile is loaded.");
    // Opened again, it is the same window.
    open->trigger();
    EXPECT_EQ(extras->tools().terrainView(), view);
}

// Each load redraws the view, also a load made while a render of the tile before still runs:
// the load waits for it, as it reads the grid the load overwrites.
TEST_F(TerrainViewInWindow, EachLoadRedrawsTheView) {
    TempFolder folder;
    const std::string small = folder.path() + "/small.dat";
    writeBytes(small, DatWriter().header().fullOf(4000).bytes);
    load(sample().dat);
    extras->tools().openTerrainView();
    TerrainView* view = extras->tools().terrainView();
    view->resize(700, 500);
    EXPECT_TRUE(view->isDrawing());
    load(small);
    const QImage smallPng = cliRender(small, 1, {"--hillshade"});
    expectShows(smallPng, {0, 0});
    load(sample().dat);
    EXPECT_TRUE(view->isDrawing());
    expectShows(cliRender(sample().dat, 1, {"--hillshade"}), {-1200, -600});
    // A view closed meanwhile draws the tile loaded when it is opened again.
    view->close();
    load(small);
    EXPECT_EQ(view->canvas()->picture(), nullptr);
    extras->tools().openTerrainView();
    expectShows(smallPng, {0, 0});
}

TEST_F(TerrainViewInWindow, CellInspectorFollowsThePointerOverTheView) {
    load(sample().dat);
    extras->tools().inspectCells();
    extras->tools().openTerrainView();
    TerrainView* view = extras->tools().terrainView();
    ASSERT_TRUE(waitForPicture(*view));
    view->canvas()->setPlacement({-300, -900, 4});
    moveTo(view->canvas(), {41, 18});
    CellInspector* inspector = extras->tools().inspector();
    const int x = (41 + 300) / 4;
    const int y = (18 + 900) / 4;
    EXPECT_EQ(inspector->status(), "Terrain view of layer 1");
    EXPECT_EQ(inspector->value("x"), QString::number(x));
    EXPECT_EQ(inspector->value("y"), QString::number(y));
    for (int layer = 1; layer <= 15; ++layer) {
        const std::int16_t v = globals::CellGrid.read(x, y, layer);
        EXPECT_EQ(inspector->value(QStringLiteral("Layer %1").arg(layer)),
                  v == NoData ? QStringLiteral("no data") : QString::number(v));
    }
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->canvas(), &leave);
    EXPECT_EQ(inspector->status(), "Nothing is drawn in the view yet.");
}

// A random session: loads (also while a render runs), layers, ramps, the hillshade, the wheel,
// drags, keys and resizes in any order. The status line always names a cell or nothing, the
// tile never leaves the canvas, and at the end the view shows the picture of the last choice.
TEST_F(TerrainViewInWindow, RandomSessionKeepsTheViewConsistent) {
    TempFolder folder;
    const std::string small = folder.path() + "/small.dat";
    writeBytes(small, DatWriter().header().fullOf(4000).ground(-20, 7).bytes);
    std::mt19937 random(20261215u);
    const auto pick = [&random](int n) {
        return static_cast<int>(random() % static_cast<unsigned>(n));
    };
    load(sample().dat);
    extras->tools().openTerrainView();
    TerrainView* view = extras->tools().terrainView();
    TerrainCanvas* canvas = view->canvas();
    const QRegularExpression status("^(|x \\d+, y \\d+, layer \\d+: (-?\\d+|no data))$");
    for (int i = 0; i < 400; ++i) {
        const QPoint at(pick(canvas->width() + 40) - 20, pick(canvas->height() + 40) - 20);
        switch (pick(10)) {
        case 0:
            load(pick(2) == 0 ? small : sample().dat);
            break;
        case 1:
            view->layerBox()->setValue(1 + pick(15));
            break;
        case 2: {
            const int item = pick(2);
            view->rampBox()->setCurrentIndex(item);
            emit view->rampBox()->activated(item);
            break;
        }
        case 3:
            view->hillshadeBox()->setChecked(pick(2) == 0);
            break;
        case 4:
            sendWheel(canvas, at, (pick(7) - 3) * 60);
            break;
        case 5:
            drag(canvas, at, QPoint(pick(canvas->width()), pick(canvas->height())));
            break;
        case 6: {
            const int keys[] = {Qt::Key_Plus, Qt::Key_Minus, Qt::Key_Left, Qt::Key_Right,
                                Qt::Key_Up,   Qt::Key_Down,  Qt::Key_Home};
            press(canvas, keys[pick(7)]);
            break;
        }
        case 7:
            view->resize(300 + pick(900), 200 + pick(700));
            break;
        default:
            moveTo(canvas, at);
            break;
        }
        if (pick(4) == 0) {
            QApplication::processEvents();
        }
        ASSERT_TRUE(status.match(view->status()).hasMatch()) << view->status().toStdString();
        const CanvasPlacement& p = canvas->placement();
        const double side = Size * p.scale;
        ASSERT_GE(p.scale, canvas->fitScale() - 1e-9);
        ASSERT_LE(p.scale, TerrainCanvas::MostZoom);
        ASSERT_GE(p.originX, std::min(0.0, canvas->width() - side) - 1e-9);
        ASSERT_LE(p.originX, std::max(0.0, canvas->width() - side) + 1e-9);
        ASSERT_GE(p.originY, std::min(0.0, canvas->height() - side) - 1e-9);
        ASSERT_LE(p.originY, std::max(0.0, canvas->height() - side) + 1e-9);
    }
    ASSERT_TRUE(waitForPicture(*view));
    EXPECT_NE(canvas->picture(), nullptr);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
}

// --- The reductions and the zoom steps ---

// The reductions are renderLayer's own: byte for byte its pictures of size 1024 and 512, and
// the eighth the average of the 8 x 8 cells with data, whether NoData shows in the alpha
// channel or only in the grid.
TEST(Reductions, AreTheRenderersReducedPicturesAndTheirHalves) {
    const CellGrid& grid = *sample().grid;
    struct Case {
        const char* name;
        RenderOptions options;
    };
    std::vector<Case> cases(3);
    cases[0] = {"layer 2, terrain, hillshade: NoData clear", {}};
    cases[0].options.layer = 2;
    cases[0].options.hillshade = Hillshade{};
    cases[1] = {"layer 2, opaque nv and a clear stop: NoData from the grid", {}};
    cases[1].options.layer = 2;
    cases[1].options.ramp = Ramp::parse(RampText, "ramp");
    cases[2] = {"layer 1, hillshade alone", {}};
    cases[2].options.ramp.reset();
    cases[2].options.hillshade = Hillshade{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RgbaPicture full = renderLayer(grid, c.options);
        std::vector<RgbaPicture> reduced = reduceRendered(grid, c.options, full, 3);
        ASSERT_EQ(reduced.size(), 3u);
        for (const int size : {1024, 512}) {
            RenderOptions smaller = c.options;
            smaller.size = size;
            const RgbaPicture expected = renderLayer(grid, smaller);
            const RgbaPicture& actual = reduced[size == 1024 ? 0 : 1];
            ASSERT_EQ(actual.width(), size);
            EXPECT_EQ(std::memcmp(actual.bytes(), expected.bytes(),
                                  std::size_t(size) * std::size_t(size) * 4),
                      0);
        }
        const Rgba noData = c.options.ramp ? c.options.ramp->noDataColour() : Transparent;
        int wrong = 0;
        for (int oy = 0; oy < 256; ++oy) {
            for (int ox = 0; ox < 256; ++ox) {
                unsigned sum[4] = {0, 0, 0, 0};
                unsigned count = 0;
                for (int y = 8 * oy; y < 8 * oy + 8; ++y) {
                    for (int x = 8 * ox; x < 8 * ox + 8; ++x) {
                        if (grid.read(x, y, c.options.layer) != NoData) {
                            const Rgba p = full.pixel(x, y);
                            sum[0] += p.r;
                            sum[1] += p.g;
                            sum[2] += p.b;
                            sum[3] += p.a;
                            ++count;
                        }
                    }
                }
                const auto mean = [&](int k) {
                    return static_cast<std::uint8_t>((sum[k] + count / 2) / count);
                };
                const Rgba expected =
                    count == 0 ? noData : Rgba{mean(0), mean(1), mean(2), mean(3)};
                wrong += reduced[2].pixel(ox, oy) != expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ZoomSteps, WholePixelsACellFromOneUpAndRootTwoBelow) {
    struct Row {
        double scale;
        int steps;
        double least;
        double expected;
    };
    const double r = std::sqrt(0.5);
    const Row rows[] = {
        {1, 1, 0.1, 2},
        {2, 1, 0.1, 3},
        {3, 1, 0.1, 4},
        {4, 1, 0.1, 6},
        {6, 1, 0.1, 8},
        {8, 1, 0.1, 12},
        {12, 1, 0.1, 16},
        {16, 1, 0.1, 16},
        {1, 20, 0.1, 16},
        {5, 1, 0.1, 6},
        {5, -1, 0.1, 4},
        {16, -7, 0.1, 1},
        {1, -1, 0.1, r},
        {r, -1, 0.1, 0.5},
        {0.5, 1, 0.1, r},
        {r, 1, 0.1, 1},
        {0.6, 1, 0.1, r},
        {0.6, -1, 0.1, 0.5},
        {0.1875, 1, 0.1875, 0.25},
        {0.3, -1, 0.28, 0.28},
        {0.28, -1, 0.28, 0.28},
        {1, -10, 0.1875, 0.1875},
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(zoomedScale(row.scale, row.steps, row.least), row.expected, 1e-12)
            << row.scale << " " << row.steps << " steps";
    }
}

} // namespace
} // namespace morvelin
