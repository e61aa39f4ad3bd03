// The window beyond its fixed controls: files by argument and by drop, the image control's
// context menu, the cell inspector, the profile plot, saving the view. Every dialog and error box
// is answered or recorded, so no test faces a modal window.

#include "app/BackgroundTask.h"
#include "app/CellInspector.h"
#include "app/ErrorBox.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/ImageControl.h"
#include "app/LogPane.h"
#include "app/OpenDialog.h"
#include "app/ProfilePlot.h"
#include "app/SaveDialog.h"
#include "app/StartupFiles.h"
#include "app/ToolWindows.h"
#include "app/ViewMenu.h"
#include "app/ViewerExtras.h"
#include "base/Error.h"
#include "dat/DatWriter.h"
#include "dat/SampleTile.h"
#include "tests/QtPrinting.h"
#include "tests/TempFile.h"
#include "tests/app/AnsweredWindow.h"
#include "views/Shade.h"
#include "views/Views.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

namespace morvelin {
namespace {

using globals::CellGrid;
using test::TempFile;

constexpr std::int16_t NoData = morvelin::CellGrid::NoDataValue;

// Reads the whole file. If it cannot be opened, readAll on the closed device gives an empty array,
// so two missing files compare equal.
QByteArray contents(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Inherits form, answers, errors, initials and log() from AnsweredWindow, and adds the save-dialog
// queue and the extras under test.
class Viewer : public test::AnsweredWindow {
protected:
    void SetUp() override {
        AnsweredWindow::SetUp();
        // Every save dialog records "title | suggested name" and takes the next queued answer. An
        // empty queue means the user cancelled, which some tests rely on to leave a dialog
        // unanswered.
        SaveDialog::setChooser([this](QWidget*, const QString& title, const QString& suggested,
                                      const QString&) -> std::optional<QString> {
            saveTitles.push_back(title + " | " + suggested);
            if (saveAnswers.empty()) {
                return std::nullopt;
            }
            const QString answer = saveAnswers.front();
            saveAnswers.pop_front();
            return answer;
        });
        // Built after the base SetUp, because it needs the window that SetUp creates.
        extras = new ViewerExtras(*form, globals::CellGrid, globals::WorkBitmap);
    }
    void TearDown() override {
        AnsweredWindow::TearDown();
        // The chooser captures this fixture, so it must not outlive the test.
        SaveDialog::setChooser(nullptr);
    }

    // A tile of one full block, loaded through "Open DAT".
    void loadSmallTile() {
        // The temporary file lives to the end of the function, so it still exists while
        // Button1Click reads it.
        TempFile file(DatWriter().header().fullOf(10).bytes);
        answers.push_back(QString::fromStdString(file.path()));
        form->Button1Click();
        // A fatal assertion in a helper only leaves the helper. The test carries on, but is marked
        // failed.
        ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    }
    // Button6Click draws a plan view, Button5Click a N->S profile and Button7Click a W->E profile,
    // each of the layer or line number typed into Edit1.
    void draw(void (TForm1::*button)(), int number) {
        form->Edit1->setText(QString::number(number));
        (form.get()->*button)();
        ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    }
    void moveTo(int x, int y) {
        QWidget* view = form->Image1;
        const QPointF at(x, y);
        // Position is local to Image1 and no button is held, as for a pointer simply passing over
        // the view. sendEvent delivers it at once.
        QMouseEvent event(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    // Runs the event loop, as the window does, until the export has ended and let go of its
    // task.
    void waitForExport() {
        // Each round gives the event loop up to 10 ms and sleeps 5 ms. The 6000 rounds cap the
        // wait at more than 30 s, so a stuck export fails the test instead of hanging it.
        for (int i = 0; i < 6000 && extras->menu().exportTask() != nullptr; ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(extras->menu().exportTask(), nullptr);
    }

    ViewerExtras* extras = nullptr;
    std::deque<QString> saveAnswers;
    // Every save dialog shown, answered or not, as "title | suggested name".
    QStringList saveTitles;
};

// --- Files by argument and by drop ---

TEST_F(Viewer, AnArgumentOpensATileAsOpenDatDoes) {
    // The reference log comes from a second window that loads the same file through its Open DAT
    // dialog.
    TempFile file(DatWriter().header(45, 7, 3, 4, 64, 1, 0).fullOf(10).bytes);
    TForm1 chosen;
    answers.push_back(QString::fromStdString(file.path()));
    chosen.Button1Click();
    const QStringList expected = chosen.Memo1->lines();
    // A loaded tile fills the log with 16 lines.
    ASSERT_EQ(expected.size(), 16);

    openFiles(*form, {QString::fromStdString(file.path())});
    EXPECT_EQ(log(), expected);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(globals::DatFileName, QString::fromStdString(file.path()));
    // The dialog offers the file next time, as after a choice in it.
    form->Button3Click();
    // Button3Click is Open BMP. Its dialog starts at the file openFiles opened.
    EXPECT_EQ(initials.last(), QString::fromStdString(file.path()));
    EXPECT_TRUE(extras->menu().inspectAction()->isEnabled() || extras->menu().contextMenu());
    EXPECT_TRUE(extras->menu().inspectAction()->isEnabled());
}

TEST_F(Viewer, AnArgumentOpensAPictureAsOpenBmpDoesAndAnyOtherFileIsRefused) {
    QTemporaryDir dir;
    QImage source(256, 256, QImage::Format_RGB32);
    source.fill(qRgb(1, 2, 3));
    const QString picture = dir.filePath("P.BMP");
    ASSERT_TRUE(source.save(picture, "BMP"));
    const QString text = dir.filePath("notes.txt");
    // An empty file with a name that is neither .dat nor .bmp.
    QFile(text).open(QIODevice::WriteOnly);

    // A name relative to the current folder is opened, and named, as its whole path.
    const QString folder = QDir::currentPath();
    // The current folder is restored right after the call, so later tests do not run inside the
    // temporary folder.
    QDir::setCurrent(dir.path());
    openFiles(*form, {picture, "notes.txt", dir.filePath("missing.dat")});
    QDir::setCurrent(folder);
    // Pixel (511, 511), the view's last, shows the picture's fill colour.
    EXPECT_EQ(form->Image1->image().pixel(511, 511), qRgb(1, 2, 3));
    // The missing tile still writes its "File Name:" line before failing. The picture and the
    // refused text file add nothing to the log.
    EXPECT_EQ(log(), QStringList{"File Name: " + dir.filePath("missing.dat")});
    EXPECT_EQ(errors,
              (QStringList{"Morvelin | Cannot open \"" + text +
                               "\": only DAT tiles (.dat) and BMP pictures (.bmp) can be opened.",
                           "Morvelin | Cannot open \"" + dir.filePath("missing.dat") +
                               "\": No such file or directory."}));
    // The test's own dialog is back in place.
    form->Button1Click();
    // Only this click recorded an initial, so openFiles used no answer and left no entry of its
    // own.
    EXPECT_EQ(initials.size(), 1);
}

TEST_F(Viewer, ANameThatIsNotTextOpensByItsBytesAndIsShownEscaped) {
    const test::TempFolder folder;
    const std::vector<std::uint8_t> tile =
        DatWriter().header(45, 7, 3, 4, 64, 1, 0).fullOf(10).bytes;
    // The plain name yields the reference log, which is identical except for its first line.
    openFiles(*form, std::vector<std::string>{folder.file("plain.dat", tile)});
    QStringList expected = log();
    ASSERT_EQ(expected.size(), 16);
    // Each byte that is not text appears as a backslash, x and two hex digits.
    expected[0] = QString::fromStdString("File Name: " + folder.path() + "/bad\\xff\\xfe.dat");

    const std::string bad = folder.file("bad\xff\xfe.dat", tile);
    openFiles(*form, std::vector<std::string>{bad});
    EXPECT_EQ(log(), expected);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    // The dialog offers the file next time, as after a choice in it.
    form->Button3Click();
    // The dialog gets the name decoded the way Qt decodes file names, not the escaped form shown
    // in the log.
    EXPECT_EQ(initials.last(), QFile::decodeName(QByteArray::fromStdString(bad)));

    // A picture, and a missing file, whose message names it escaped as well.
    QImage source(256, 256, QImage::Format_RGB32);
    source.fill(qRgb(4, 5, 6));
    ASSERT_TRUE(source.save(QString::fromStdString(folder / "picture.bmp"), "BMP"));
    // A QString path cannot carry byte 0x80, so the picture is saved under a plain name and
    // renamed at the byte level.
    std::filesystem::rename(folder / "picture.bmp", folder / "picture\x80.bmp");
    openFiles(*form, std::vector<std::string>{folder / "picture\x80.bmp", folder / "gone\xff.dat"});
    EXPECT_EQ(form->Image1->image().pixel(511, 511), qRgb(4, 5, 6));
    // Only the missing file is reported. The picture opens although its name is not text.
    EXPECT_EQ(errors,
              QStringList{QString::fromStdString("Morvelin | Cannot open \"" + folder.path() +
                                                 "/gone\\xff.dat\": No such file or directory.")});
}

TEST_F(Viewer, DroppingATileOnTheWindowOpensIt) {
    TempFile file(DatWriter().header().fullOf(10).bytes);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.path()))});
    const QPoint at(400, 300);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The enter event must be accepted, or the drop that follows would not be offered to the
    // window.
    QApplication::sendEvent(form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Lets any work the drop posted to the event loop run before the log is read.
    QApplication::processEvents();
    EXPECT_EQ(log().value(0), "File Name: " + QString::fromStdString(file.path()));
    // Exactly 16 lines: a load replaces the log instead of adding to it.
    EXPECT_EQ(log().size(), 16);

    // Over the log pane too, which would otherwise take the file's name as text.
    form->Memo1->appendLine("before");
    QDragEnterEvent enterLog(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form->Memo1->viewport(), &enterLog);
    EXPECT_TRUE(enterLog.isAccepted());
    QDropEvent onLog(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form->Memo1->viewport(), &onLog);
    EXPECT_TRUE(onLog.isAccepted());
    QApplication::processEvents();
    EXPECT_EQ(log().value(0), "File Name: " + QString::fromStdString(file.path()));
    EXPECT_EQ(log().size(), 16);

    QMimeData web;
    web.setUrls({QUrl("https://example.org/tile.dat")});
    QDragEnterEvent refused(at, Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    // Starts refused, so the check sees only what the window's handler decides about a URL that is
    // not a local file.
    refused.setAccepted(false);
    QApplication::sendEvent(form.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

// --- The context menu ---

TEST_F(Viewer, ContextMenuItemsAreEnabledOnlyWhenTheyHaveSomethingToWorkOn) {
    QStringList texts;
    for (QAction* action : extras->menu().contextMenu()->actions()) {
        texts << action->text();
    }
    // The menu's order is fixed, and these five items are all it holds.
    EXPECT_EQ(texts, (QStringList{"Inspect cells", "Plot profile", "Save view as PNG...",
                                  "Export tile as GeoTIFF...", "Open terrain view"}));
    // The view asks for a custom context menu, the one ViewerExtras supplies.
    EXPECT_EQ(form->Image1->contextMenuPolicy(), Qt::CustomContextMenu);

    // Each step is taken in turn, and the three flags say which actions must then be enabled.
    struct Step {
        const char* what;
        std::function<void()> action;
        bool inspect, plot, save;
    };
    // Saving needs any drawn view, plotting needs a profile drawn since the last load, and
    // inspecting needs a loaded tile. A failed load changes none of them.
    const Step steps[] = {
        {"at start", [] {}, false, false, false},
        {"grey before a load", [this] { draw(&TForm1::Button6Click, 1); }, false, false, true},
        {"a profile before a load", [this] { draw(&TForm1::Button5Click, 1); }, false, true, true},
        {"a load", [this] { loadSmallTile(); }, true, false, true},
        {"a W->E profile", [this] { draw(&TForm1::Button7Click, 3); }, true, true, true},
        {"a plan view after it", [this] { draw(&TForm1::Button6Click, 2); }, true, true, true},
        {"a failed load",
         [this] {
             answers.push_back(QString("/nonexistent/t.dat"));
             form->Button1Click();
             // The failed load's error box is expected. Clearing it keeps the error checks in draw
             // and loadSmallTile from failing on it.
             errors.clear();
         },
         true, true, true},
        {"another load", [this] { loadSmallTile(); }, true, false, true},
    };
    for (const Step& step : steps) {
        step.action();
        // The menu is fetched after each step, so the checks see the actions as the menu would
        // show them after that step.
        extras->menu().contextMenu();
        EXPECT_EQ(extras->menu().inspectAction()->isEnabled(), step.inspect) << step.what;
        EXPECT_EQ(extras->menu().plotAction()->isEnabled(), step.plot) << step.what;
        EXPECT_EQ(extras->menu().saveViewAction()->isEnabled(), step.save) << step.what;
    }
}

// --- The cell inspector ---

TEST_F(Viewer, InspectorShowsTheCellUnderAPlanViewPixel) {
    loadSmallTile();
    // Pixel (100, 50) of a plan view shows cell (4*100+3, 4*50+3) = (403, 203), the last of its 4
    // by 4 block. The cells are written after the load and before the draw.
    CellGrid.store(4 * 100 + 3, 4 * 50 + 3, 1, 1234);
    CellGrid.store(4 * 100 + 3, 4 * 50 + 3, 2, NoData);
    CellGrid.store(4 * 100 + 3, 4 * 50 + 3, 15, -7);
    draw(&TForm1::Button6Click, 1);
    extras->tools().inspectCells();
    CellInspector* inspector = extras->tools().inspector();
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(inspector->windowTitle(), "Cell inspector");
    EXPECT_TRUE(inspector->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(inspector->parentWidget(), form.get());

    moveTo(100, 50);
    EXPECT_EQ(inspector->value("x"), "403");
    EXPECT_EQ(inspector->value("y"), "203");
    EXPECT_EQ(inspector->value("Layer 1"), "1234");
    EXPECT_EQ(inspector->value("Layer 2"), "no data");
    EXPECT_EQ(inspector->value("Layer 15"), "-7");
    // Two coordinate rows and one row for each of the 15 layers.
    EXPECT_EQ(inspector->table()->rowCount(), 17);
    for (int layer = 3; layer <= 14; ++layer) {
        // This load leaves layers 3 to 10 without data. Layers 11 to 14 hold whatever the grid
        // already had, so they are compared with the grid itself.
        EXPECT_EQ(inspector->value(QString("Layer %1").arg(layer)),
                  layer <= 10 ? "no data" : QString::number(CellGrid.read(403, 203, layer)));
    }
    EXPECT_EQ(inspector->status(), "Plan view of layer 1, pixel (100, 50)");

    // The tile's one full block covers cells 0 to 7 each way and holds half of 10 in layer 1.
    moveTo(1, 1);
    EXPECT_EQ(inspector->value("x"), "7");
    EXPECT_EQ(inspector->value("y"), "7");
    EXPECT_EQ(inspector->value("Layer 1"), "5");
    moveTo(0, 511);
    // Pixel (0, 511) maps to cell (4*0+3, 4*511+3) = (3, 2047), the grid's last row.
    EXPECT_EQ(inspector->value("x"), "3");
    EXPECT_EQ(inspector->value("y"), "2047");
    EXPECT_EQ(inspector->value("Layer 1"), "no data");

    moveTo(512, 10);
    // Pixel columns and rows run from 0 to 511, so x = 512 is already outside the view.
    EXPECT_EQ(inspector->status(), "The pointer is outside the view.");
    EXPECT_EQ(inspector->value("x"), "");
    moveTo(5, 5);
    // After a valid move, leaving the view clears the readout again.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(form->Image1, &leave);
    EXPECT_EQ(inspector->status(), "The pointer is outside the view.");
}

TEST_F(Viewer, InspectorFollowsAProfileColumnAndSaysWhenThereAreNoCells) {
    loadSmallTile();
    // Every cell starts empty again, so only the two values stored below have data.
    CellGrid.reset();
    // Line 700 north to south is x = 699. In column 30 (positions 120 to 123) layer 9 lands
    // only at position 121; in column 31 nothing lands at all.
    CellGrid.store(699, 120, 9, 42);
    CellGrid.store(699, 120, 12, 99);
    draw(&TForm1::Button5Click, 700);
    extras->tools().inspectCells();
    CellInspector* inspector = extras->tools().inspector();
    moveTo(30, 300);
    EXPECT_EQ(inspector->status(), "N->S profile of line 700, position 121 of the line");
    EXPECT_EQ(inspector->value("x"), "699");
    EXPECT_EQ(inspector->value("y"), "120");
    EXPECT_EQ(inspector->value("Layer 9"), "42");
    EXPECT_EQ(inspector->value("Layer 1"), "no data");
    EXPECT_EQ(inspector->value("Layer 12"), "99");
    // Column 31 spans positions 124 to 127 and none has data. The last position, 127, is reported,
    // which is y = 126.
    moveTo(31, 0);
    EXPECT_EQ(inspector->value("y"), "126");

    draw(&TForm1::Button7Click, 700);
    moveTo(30, 300);
    EXPECT_EQ(inspector->value("x"), "122");
    EXPECT_EQ(inspector->value("y"), "699");

    // A new load leaves the drawn view without its cells.
    loadSmallTile();
    moveTo(30, 300);
    EXPECT_EQ(inspector->status(),
              "The view shows a tile that is no longer loaded: draw it again to inspect it.");
    EXPECT_EQ(inspector->value("x"), "");

    QTemporaryDir dir;
    QImage picture(256, 256, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(dir.filePath("p.bmp"), "BMP"));
    // Open BMP replaces the view with a picture, which has no cells behind it.
    answers.push_back(dir.filePath("p.bmp"));
    form->Button3Click();
    moveTo(30, 300);
    EXPECT_EQ(inspector->status(), "The view shows an imported picture, not cells of the tile.");
    EXPECT_EQ(inspector->value("Layer 1"), "");
}

// --- The profile plot ---

TEST_F(Viewer, PlotShowsTheLastProfileLineWithGapsAtNoData) {
    loadSmallTile();
    CellGrid.reset();
    for (int j = 1; j <= 2048; ++j) {
        CellGrid.store(j - 1, 9, 1, static_cast<std::int16_t>(j));
        CellGrid.store(j - 1, 9, 10, static_cast<std::int16_t>(-j));
    }
    // Gaps in layer 1: a lone cell at position 100, and positions 200 to 299 with no data.
    CellGrid.store(98, 9, 1, NoData);
    CellGrid.store(100, 9, 1, NoData);
    for (int j = 200; j <= 299; ++j) {
        CellGrid.store(j - 1, 9, 1, NoData);
    }
    CellGrid.store(3, 9, 5, 77);
    draw(&TForm1::Button7Click, 10);
    // A plan view drawn after the profile does not change what the plot shows: it keeps the last
    // profile line.
    draw(&TForm1::Button6Click, 3);
    extras->tools().plotProfile();
    ProfilePlot* plot = extras->tools().plot();
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->windowTitle(), "Profile plot");
    EXPECT_EQ(plot->line().direction, LineDirection::WestEast);
    EXPECT_EQ(plot->line().line, 10);

    const auto runs = plot->line().runs(1);
    ASSERT_EQ(runs.size(), 4u);
    // The four runs of layer 1, as first and last position. Each one stops just before a position
    // without data.
    const std::pair<int, int> spans[] = {{1, 98}, {100, 100}, {102, 199}, {300, 2048}};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].front().x(), spans[i].first);
        EXPECT_EQ(runs[i].back().x(), spans[i].second);
        for (const QPoint& point : runs[i]) {
            // A point's x is its 1-based position and its y is the value of the cell at index x -
            // 1.
            ASSERT_EQ(point.y(), CellGrid.read(point.x() - 1, 9, 1));
        }
    }
    ASSERT_EQ(plot->line().runs(10).size(), 1u);
    EXPECT_EQ(plot->line().runs(10)[0].size(), 2048u);
    // Layer 5 has one value, at index 3, so one run of one point at position 4.
    EXPECT_EQ(plot->line().runs(5), (std::vector<std::vector<QPoint>>{{QPoint(4, 77)}}));
    EXPECT_TRUE(plot->line().runs(7).empty());

    plot->showPosition(100);
    // Position 100 is cell (99, 9). The readout lists layers 1 to 10 with their values and marks
    // empty cells "no data".
    EXPECT_EQ(plot->readout(), "Position 100, cell (99, 9): layer 1 = 100, 2 = no data, "
                               "3 = no data, 4 = no data, 5 = no data, 6 = no data, 7 = no data, "
                               "8 = no data, 9 = no data, 10 = -100");

    // The plot follows the next profile drawn and closes when another tile is loaded.
    plot->show();
    draw(&TForm1::Button5Click, 4);
    EXPECT_EQ(plot->line().direction, LineDirection::NorthSouth);
    EXPECT_EQ(plot->line().line, 4);
    loadSmallTile();
    EXPECT_FALSE(plot->isVisible());
}

TEST_F(Viewer, PlotLayerColoursAreTheProfileViewsWithLayerTenApart) {
    for (const auto direction : {LineDirection::NorthSouth, LineDirection::WestEast}) {
        for (int layer = 1; layer <= 9; ++layer) {
            const std::int32_t c = profileColour(direction, layer);
            // profileColour packs red in the low byte, green in the next and blue from bit 16, and
            // the plot unpacks it so.
            EXPECT_EQ(plotColour(direction, layer), QColor(c & 255, (c >> 8) & 255, c >> 16));
        }
        for (int layer = 1; layer <= 9; ++layer) {
            // Layer 10's colour differs from that of every other layer in the same direction.
            EXPECT_NE(plotColour(direction, 10), plotColour(direction, layer));
        }
    }
}

TEST_F(Viewer, PlotSavesItsPictureAsPng) {
    // A profile drawn before any load is enough to open the plot and save it.
    draw(&TForm1::Button5Click, 1);
    extras->tools().plotProfile();
    QTemporaryDir dir;
    saveAnswers.push_back(dir.filePath("plot.png"));
    extras->tools().plot()->savePngButton()->click();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    const QImage saved(dir.filePath("plot.png"));
    EXPECT_EQ(saved.size(), extras->tools().plot()->canvas()->size());
    // Only the PNG is written, with no leftover files beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"plot.png"});
    extras->tools().plot()->savePngButton()->click(); // cancelled
    // The second dialog was still shown and recorded, but it wrote nothing.
    EXPECT_EQ(saveTitles.size(), 2);
}

// --- Save view as PNG ---

TEST_F(Viewer, SavedViewIsByteForByteWhatTheCommandLineWrites) {
    QTemporaryDir dir;
    const QString tile = dir.filePath("sample.dat");
    {
        const auto bytes = makeSampleTile(1);
        std::ofstream(tile.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // The sample tile is loaded by path, without going through the open dialog.
    openFile(*form, tile);
    ASSERT_TRUE(errors.isEmpty());
    struct Row {
        const char* command;
        void (TForm1::*button)();
        int number;
    };
    // Each row names the command-line command, the button that draws the same view in the window,
    // and its number.
    const Row rows[] = {{"grey", &TForm1::Button6Click, 1},
                        {"ns", &TForm1::Button5Click, 700},
                        {"we", &TForm1::Button7Click, 1300}};
    for (const Row& row : rows) {
        draw(row.button, row.number);
        const QString ours = dir.filePath(QString("window-%1.png").arg(row.command));
        saveAnswers.push_back(ours);
        extras->menu().saveViewAsPng();
        ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
        const QString theirs = dir.filePath(QString("cli-%1.png").arg(row.command));
        QProcess cli;
        // MORVELIN_CLI is the path of the command-line program. It gets the command, the tile, the
        // number and the output file.
        cli.start(MORVELIN_CLI, {row.command, tile, QString::number(row.number), "-o", theirs});
        ASSERT_TRUE(cli.waitForFinished(60000));
        ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        EXPECT_EQ(contents(ours), contents(theirs)) << row.command;
        // contents() returns empty for a file it cannot read, so this rules out two missing files
        // comparing equal.
        EXPECT_FALSE(contents(ours).isEmpty());
    }
    // The first save suggests "<command>-<number>.png" in the tile's folder.
    EXPECT_EQ(saveTitles.value(0), "Save view as PNG | " + dir.filePath("grey-1.png"));

    // An imported picture likewise, against the command line's bmp.
    QImage source(200, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 200; ++x) {
            // Each pixel is different across the width and the rows, so any shift or scaling of
            // the picture would change the bytes.
            source.setPixel(x, y, qRgb(x, y % 256, 99));
        }
    }
    const QString picture = dir.filePath("p.bmp");
    ASSERT_TRUE(source.save(picture, "BMP"));
    openFile(*form, picture);
    saveAnswers.push_back(dir.filePath("window-bmp.png"));
    extras->menu().saveViewAsPng();
    QProcess cli;
    cli.start(MORVELIN_CLI, {"bmp", picture, "-o", dir.filePath("cli-bmp.png")});
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_EQ(contents(dir.filePath("window-bmp.png")), contents(dir.filePath("cli-bmp.png")));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
}

// A save dialog offers the folder and name of the tile the grid holds: an open that failed after
// it names another file, but loaded nothing.
TEST_F(Viewer, SaveDialogsOfferThePlaceOfTheTileLoadedLast) {
    QTemporaryDir dir;
    const QString tile = dir.filePath("a.dat");
    {
        const auto bytes = DatWriter().header().fullOf(10).bytes;
        std::ofstream(tile.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    openFile(*form, tile);
    draw(&TForm1::Button6Click, 1);
    answers.push_back(QString("/nonexistent/b.dat"));
    form->Button1Click();
    // The failed open reports one error and leaves a.dat as the loaded tile.
    ASSERT_EQ(errors.size(), 1);
    // The save queue is empty, so both dialogs are cancelled after they have recorded their
    // suggestions.
    extras->menu().saveViewAsPng();
    extras->menu().exportTile();
    EXPECT_EQ(saveTitles, (QStringList{"Save view as PNG | " + dir.filePath("grey-1.png"),
                                       "Export tile as GeoTIFF | " + dir.filePath("a.tif")}));
}

// --- Work off the user-interface thread ---

// Runs the event loop until the task has ended, as the window does while it waits.
void waitFor(const BackgroundTask& task) {
    // Gives the event loop at least 30 s of rounds before deciding the task is stuck.
    for (int i = 0; i < 6000 && task.isRunning(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(task.isRunning());
}

TEST(BackgroundTask, CancelStopsTheWorkWhileTheEventLoopRuns) {
    QWidget window;
    // Atomic, because the work thread increments it while the test thread reads it.
    std::atomic<int> steps{0};
    BackgroundTask task(&window, "Work", "Working",
                        [&steps](const BackgroundTask::Progress& progress) {
                            // Work that would go on for minutes unless cancelled.
                            for (int i = 0; i < 60000 && progress(i / 60000.0); ++i) {
                                ++steps;
                                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                            }
                        });
    // Holds the cancelled flag and error text of the finished signal, and stays empty until the
    // signal arrives.
    std::optional<std::pair<bool, QString>> ended;
    QObject::connect(&task, &BackgroundTask::finished,
                     [&ended](bool cancelled, const QString& error) {
                         ended = std::make_pair(cancelled, error);
                     });
    task.start();
    EXPECT_TRUE(task.isRunning());
    EXPECT_TRUE(task.dialog()->isVisible());
    // Window-modal blocks only the parent window, so the event loop keeps running.
    EXPECT_EQ(task.dialog()->windowModality(), Qt::WindowModal);
    // The user-interface thread goes on handling events while the work runs.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(steps.load(), 0);
    // The progress dialog's only push button is its cancel button.
    task.dialog()->findChild<QPushButton*>()->click();
    waitFor(task);
    ASSERT_TRUE(ended.has_value());
    EXPECT_TRUE(ended->first);
    EXPECT_TRUE(ended->second.isEmpty());
    // Far fewer than 60000 steps ran, so cancelling stopped the loop early.
    EXPECT_LT(steps.load(), 60000);
    EXPECT_FALSE(task.dialog()->isVisible());
}

TEST(BackgroundTask, AnErrorOfTheWorkIsHandedBack) {
    QWidget window;
    BackgroundTask task(&window, "Work", "Working", [](const BackgroundTask::Progress& progress) {
        progress(0.5);
        // An Error thrown inside the work comes back in the finished signal as its message, with
        // cancelled false.
        throw Error("Cannot write \"/x.tif\": No space left on device.");
    });
    QString message;
    // Starts true, so the check below proves that the signal cleared it.
    bool wasCancelled = true;
    QObject::connect(&task, &BackgroundTask::finished, [&](bool cancelled, const QString& error) {
        wasCancelled = cancelled;
        message = error;
    });
    task.start();
    waitFor(task);
    EXPECT_FALSE(wasCancelled);
    EXPECT_EQ(message, "Cannot write \"/x.tif\": No space left on device.");
}

// --- Export tile as GeoTIFF ---

// Layers 11 to 15 back to zero, as in a program that has loaded no tile that wrote them: the
// command line starts so, and tests before this one wrote them.
void clearUpperLayers() {
    // cell() points at a cell's 15 layers in a row, so indices 10 to 14 are layers 11 to 15.
    for (int x = 0; x < morvelin::CellGrid::Size; ++x) {
        for (int y = 0; y < morvelin::CellGrid::Size; ++y) {
            std::int16_t* cell = CellGrid.cell(x, y);
            std::fill(cell + 10, cell + 15, std::int16_t{0});
        }
    }
}

TEST_F(Viewer, ExportWritesWhatTheCommandLineWritesOffTheWindowsThread) {
    QTemporaryDir dir;
    const QString tile = dir.filePath("sample.dat");
    {
        const auto bytes = makeSampleTile(3);
        std::ofstream(tile.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // Upper layers are cleared so the grid matches a freshly started command line, whose export
    // includes them.
    clearUpperLayers();
    // Passes only if the menu exists and Export is disabled, since no tile is loaded yet.
    EXPECT_FALSE(extras->menu().contextMenu() == nullptr ||
                 extras->menu().exportAction()->isEnabled());
    openFile(*form, tile);
    extras->menu().contextMenu();
    EXPECT_TRUE(extras->menu().exportAction()->isEnabled());

    saveAnswers.push_back(dir.filePath("window.tif"));
    extras->menu().exportTile();
    ASSERT_NE(extras->menu().exportTask(), nullptr);
    EXPECT_TRUE(extras->menu().exportTask()->isRunning());
    extras->menu().contextMenu();
    // Export stays disabled while a task runs, so a second export cannot start over it.
    EXPECT_FALSE(extras->menu().exportAction()->isEnabled());
    waitForExport();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    EXPECT_EQ(saveTitles.value(0), "Export tile as GeoTIFF | " + dir.filePath("sample.tif"));

    QProcess cli;
    cli.start(MORVELIN_CLI, {"export", tile, "-o", dir.filePath("cli.tif")});
    // Export takes longer than the PNG commands, hence the longer timeout.
    ASSERT_TRUE(cli.waitForFinished(120000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    const QByteArray ours = contents(dir.filePath("window.tif"));
    EXPECT_GT(ours.size(), 100000);
    // Compared with EXPECT_TRUE so that a failure does not print both large files.
    EXPECT_TRUE(ours == contents(dir.filePath("cli.tif")));
    // Each export also writes a .qml file next to the .tif, with the same base name.
    EXPECT_TRUE(contents(dir.filePath("window.qml")) == contents(dir.filePath("cli.qml")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              (QStringList{"cli.qml", "cli.tif", "sample.dat", "window.qml", "window.tif"}));
}

TEST_F(Viewer, ACancelledExportLeavesNoFile) {
    loadSmallTile();
    QTemporaryDir dir;
    saveAnswers.push_back(dir.filePath("tile.tif"));
    extras->menu().exportTile();
    BackgroundTask* task = extras->menu().exportTask();
    ASSERT_NE(task, nullptr);
    task->dialog()->findChild<QPushButton*>()->click();
    waitForExport();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    // No entries at all, hidden ones included, so a cancelled export removes any partial or
    // temporary output.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{});

    // A cancelled save dialog starts nothing.
    extras->menu().exportTile();
    // The save queue is empty, so the dialog is cancelled and no task is created.
    EXPECT_EQ(extras->menu().exportTask(), nullptr);

    // Closing the window stops an export that is still running, and leaves nothing either.
    saveAnswers.push_back(dir.filePath("closed.tif"));
    extras->menu().exportTile();
    ASSERT_NE(extras->menu().exportTask(), nullptr);
    // Destroying the window with the task still running must stop it and remove its output before
    // this returns, as the next check comes at once.
    form.reset();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{});
}

TEST_F(Viewer, PlotSavesItsCsvAsTheCommandLinesProfile) {
    QTemporaryDir dir;
    const QString tile = dir.filePath("sample.dat");
    {
        const auto bytes = makeSampleTile(5);
        std::ofstream(tile.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // Upper layers are reset as for the export, so the CSV matches the command line's.
    clearUpperLayers();
    openFile(*form, tile);
    struct Row {
        void (TForm1::*button)();
        const char* direction;
        int line;
    };
    for (const Row& row :
         {Row{&TForm1::Button5Click, "ns", 700}, Row{&TForm1::Button7Click, "we", 1300}}) {
        draw(row.button, row.line);
        extras->tools().plotProfile();
        const QString ours = dir.filePath(QString("window-%1.csv").arg(row.direction));
        saveAnswers.push_back(ours);
        extras->tools().plot()->saveCsvButton()->click();
        ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
        const QString theirs = dir.filePath(QString("cli-%1.csv").arg(row.direction));
        QProcess cli;
        cli.start(MORVELIN_CLI,
                  {"profile", tile, row.direction, QString::number(row.line), "-o", theirs});
        ASSERT_TRUE(cli.waitForFinished(60000));
        ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        EXPECT_EQ(contents(ours), contents(theirs)) << row.direction;
        // More than 2048 line breaks: one row per position of the line, plus at least one more
        // line.
        EXPECT_GT(contents(ours).count('\n'), 2048);
    }
    // The CSV dialog suggests "profile-<direction>-<line>.csv" in the tile's folder.
    EXPECT_EQ(saveTitles.value(0), "Save CSV | " + dir.filePath("profile-ns-700.csv"));
}

} // namespace
} // namespace morvelin
