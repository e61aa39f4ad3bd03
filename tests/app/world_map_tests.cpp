// The World map: a folder dropped on the window or named at start-up opens it, the overview is
// drawn tile by tile, and a double-click on a tile loads it as "Open DAT" does.

#include "app/ErrorBox.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/LogPane.h"
#include "app/OpenDialog.h"
#include "app/StartupFiles.h"
#include "app/ToolWindows.h"
#include "app/ViewerExtras.h"
#include "app/WorldMap.h"
#include "tests/TempFile.h"
#include "tests/WorldTiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <gtest/gtest.h>

#include <filesystem>

namespace morvelin {
namespace {

using test::TempFolder;
using test::worldTile;

class WorldMapWindow : public ::testing::Test {
protected:
    void SetUp() override {
        setErrorSink([this](const QString&, const QString& message) { errors << message; });
        std::filesystem::create_directory(folder / "world");
        // 2_5, 4_5 and 3_6: a rectangle of 3 x 2 map names with three places empty.
        for (const auto& [column, row] : {std::pair{2, 5}, {4, 5}, {3, 6}}) {
            folder.file("world/" + std::to_string(column) + "_" + std::to_string(row) + ".dat",
                        worldTile(column, row, static_cast<std::uint32_t>(column + 10 * row)));
        }
        folder.file("world/cut.dat", {1, 2, 3});
        form = std::make_unique<TForm1>();
        extras = new ViewerExtras(*form, globals::CellGrid, globals::WorkBitmap);
        form->show();
    }
    void TearDown() override { setErrorSink(nullptr); }

    WorldMap* map() const { return extras->tools().worldMap(); }

    // Waits, bounded, for the map to draw every tile.
    static void waitForDrawing(const WorldMap& map) {
        QElapsedTimer timer;
        timer.start();
        while (!map.finished() && timer.elapsed() < 300000) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        ASSERT_TRUE(map.finished()) << map.tilesDone() << " tiles drawn";
    }

    static void send(QWidget* widget, QEvent::Type type, QPointF at) {
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }

    TempFolder folder;
    QStringList errors;
    std::unique_ptr<TForm1> form;
    ViewerExtras* extras = nullptr;
};

TEST_F(WorldMapWindow, DroppingAFolderDrawsItsWorldAndADoubleClickLoadsATile) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder / "world"))});
    QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPoint(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    QApplication::processEvents();
    WorldMap* world = map();
    ASSERT_NE(world, nullptr);
    EXPECT_TRUE(world->isVisible());
    EXPECT_TRUE(world->windowTitle().startsWith("World map"));
    EXPECT_EQ(world->plan().tiles.size(), 3u);
    waitForDrawing(*world);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    // The main window's log is untouched: the map reads the tiles on its own.
    EXPECT_EQ(form->Memo1->lines(), QStringList{""});

    // Three tiles across at 512 pixels (4 cells a pixel fit them in 2048 pixels): drawn where a
    // tile lies, transparent where none does.
    const QImage& picture = world->picture();
    ASSERT_EQ(picture.size(), QSize(3 * 512, 2 * 512));
    EXPECT_EQ(qAlpha(picture.pixel(250, 250)), 255);
    EXPECT_EQ(qAlpha(picture.pixel(1250, 100)), 255);
    EXPECT_EQ(qAlpha(picture.pixel(750, 750)), 255);
    EXPECT_EQ(qAlpha(picture.pixel(750, 250)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(250, 750)), 0);

    // The pointer over tile 3_6, pixel (512 + 300.1, 512 + 40.1), is over cell (1200, 160).
    WorldCanvas* canvas = world->canvas();
    canvas->resize(600, 400);
    const QPointF over = canvas->shownAt(QPointF(812.1, 552.1));
    send(canvas, QEvent::MouseMove, over);
    QStringList shown;
    for (const QLabel* label : world->findChildren<QLabel*>()) {
        shown << label->text();
    }
    EXPECT_TRUE(shown.contains("Tile 3_6, cell 1200 160")) << shown.join("|").toStdString();

    TForm1 chosen;
    OpenDialog::Chooser previous =
        OpenDialog::setChooser([this](QWidget*, const QString&) -> std::optional<QString> {
            return QString::fromStdString(folder / "world/3_6.dat");
        });
    chosen.Button1Click();
    OpenDialog::setChooser(std::move(previous));
    ASSERT_GE(chosen.Memo1->lines().size(), 16);
    send(canvas, QEvent::MouseButtonDblClick, over);
    EXPECT_EQ(form->Memo1->lines(), chosen.Memo1->lines());
    EXPECT_EQ(globals::DatFileName, QString::fromStdString(folder / "world/3_6.dat"));

    // Where no tile lies, a double-click opens nothing.
    form->Memo1->clearLines();
    const QStringList cleared = form->Memo1->lines();
    send(canvas, QEvent::MouseButtonDblClick, canvas->shownAt(QPointF(750, 250)));
    EXPECT_EQ(form->Memo1->lines(), cleared);
}

TEST_F(WorldMapWindow, AFolderNamedAtStartUpOpensTheMapAndOneWithoutTilesTheErrorBox) {
    openFiles(*form, {QString::fromStdString(folder / "world")});
    ASSERT_NE(map(), nullptr);
    waitForDrawing(*map());
    const TempFolder empty;
    openFiles(*form, {QString::fromStdString(empty.path())});
    EXPECT_EQ(errors, QStringList{"The folder \"" + QString::fromStdString(empty.path()) +
                                  "\" holds no file ending in .dat."});
    // The map keeps the world it shows.
    EXPECT_EQ(map()->plan().tiles.size(), 3u);
    // Another folder replaces it, also while the tiles of the first are still being read.
    std::filesystem::create_directory(folder / "other");
    folder.file("other/0_0.dat", worldTile(0, 0, 1));
    openFiles(*form, {QString::fromStdString(folder / "world")});
    openFiles(*form, {QString::fromStdString(folder / "other")});
    waitForDrawing(*map());
    EXPECT_EQ(map()->plan().tiles.size(), 1u);
    EXPECT_EQ(map()->tilesDone(), 1);
    EXPECT_EQ(map()->picture().size(), QSize(2048, 2048));
}

TEST_F(WorldMapWindow, AFolderWhoseNameIsNotTextOpensByItsBytes) {
    const std::string world = folder / "w\xff\xfe";
    std::filesystem::create_directory(world);
    folder.file("w\xff\xfe/1_2.dat", worldTile(1, 2, 7));
    openFiles(*form, std::vector<std::string>{world});
    ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    ASSERT_NE(map(), nullptr);
    waitForDrawing(*map());
    EXPECT_EQ(map()->windowTitle(),
              QString::fromStdString("World map - " + folder.path() + "/w\\xff\\xfe"));
    // The tile was read, not counted as unreadable.
    for (const QLabel* label : map()->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains("could not be read")) << label->text().toStdString();
    }
    EXPECT_EQ(map()->plan().tiles.at(0).path, world + "/1_2.dat");
}

} // namespace
} // namespace morvelin
