/*
 * Drives the main window through the `test::AnsweredWindow` fixture. Each test queues dialog
 * answers with `choose`, presses buttons by calling their click handlers directly, then checks the
 * log pane, the collected error-box messages, the shown image and the shared state in `globals`.
 * That state covers the working and imported pictures, the cell grid, the DAT header, the file
 * name and the file handle. Failing paths are tried after a good load, so the tests can show that
 * a refused file, picture or number leaves that state as it was. The last test checks `LogPane` on
 * its own.
 */
#include "app/ErrorBox.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/ImageControl.h"
#include "app/LogPane.h"
#include "app/OpenDialog.h"
#include "dat/DatWriter.h"
#include "tests/QtPrinting.h"
#include "tests/TempFile.h"
#include "tests/app/AnsweredWindow.h"
#include "views/Views.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <sys/stat.h>

// Readable failure messages for Qt's strings.
namespace morvelin {
namespace {

using globals::WorkBitmap;
using test::TempFile;

class Window : public test::AnsweredWindow {
protected:
    // Appends a path to the fixture's answers, which later dialog requests take in order; a click
    // with nothing queued is how the tests cancel the dialog.
    void choose(const std::string& path) { answers.push_back(QString::fromStdString(path)); }
};

TEST_F(Window, StartsWithItsControlsInPlace) {
    EXPECT_TRUE(form->windowTitle().startsWith("Morvelin Viwer"));
    struct Row {
        QWidget* control;
        QRect geometry;
        QString text;
    };
    // The text is compared only for push buttons; for the edit, memo and image it only tags the
    // failure message.
    const Row rows[] = {
        {form->Button1, {16, 8, 57, 25}, "Open DAT"}, {form->Button3, {152, 8, 65, 25}, "Open BMP"},
        {form->Button6, {80, 48, 49, 25}, "Grey"},    {form->Button5, {136, 48, 57, 25}, "N->S"},
        {form->Button7, {200, 48, 65, 25}, "W->E"},   {form->Edit1, {24, 48, 49, 21}, "1"},
        {form->Memo1, {8, 88, 273, 507}, ""},         {form->Image1, {296, 8, 512, 512}, ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.control->geometry(), row.geometry) << row.text.toStdString();
        if (auto* b = qobject_cast<QPushButton*>(row.control)) {
            EXPECT_EQ(b->text(), row.text);
        }
    }
    EXPECT_EQ(form->Edit1->text(), "1");
    // The box is effectively unlimited, which lets `AHugeNumberBoxTextIsQuotedShort` put a million
    // characters into it.
    EXPECT_GE(form->Edit1->maxLength(), 1 << 30);
    // A fresh log pane holds a single empty line, not zero lines.
    EXPECT_EQ(log(), QStringList{""});
    EXPECT_TRUE(form->Label1->text().isEmpty());
    EXPECT_EQ(form->Label1->pos(), QPoint(16, 613));
    EXPECT_TRUE(form->Image1->image().isNull());
    EXPECT_TRUE(form->Image1->hasMouseTracking());
    EXPECT_EQ(form->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(form->Memo1->isReadOnly());
}

TEST_F(Window, TabOrderFollowsTheForm) {
    const QList<QWidget*> expected{form->Button1, form->Memo1,   form->Button3, form->Edit1,
                                   form->Button5, form->Button6, form->Button7};
    QList<QWidget*> order;
    QWidget* w = form->Button1;
    // Walks the focus chain from `Button1` and keeps only the listed widgets; the limit of 20
    // collected entries ends the walk if the chain loops without returning to `Button1`.
    do {
        if (expected.contains(w)) {
            order << w;
        }
        w = w->nextInFocusChain();
    } while (w != form->Button1 && order.size() < 20);
    EXPECT_EQ(order, expected);
}

TEST_F(Window, CreatesBothPicturesAllWhite) {
    ASSERT_EQ(WorkBitmap.width(), 1024);
    ASSERT_EQ(WorkBitmap.height(), 1024);
    EXPECT_EQ(globals::ImportBitmap.width(), 256);
    EXPECT_EQ(globals::ImportBitmap.height(), 256);
    for (int y = 0; y < 1024; ++y) {
        for (int x = 0; x < 1024; ++x) {
            // 16777215 is 0xFFFFFF, white; ASSERT stops at the first wrong pixel instead of
            // reporting up to a million.
            ASSERT_EQ(WorkBitmap.pixel(x, y), 16777215) << x << "," << y;
        }
    }
}

TEST_F(Window, OpenDatReplacesTheLogWithTheSixteenLinesOfTheLoad) {
    // The header arguments show up in the log as map name 45_7, head data 3 and 4, and counts 64,
    // 1 and 0.
    TempFile file(DatWriter().header(45, 7, 3, 4, 64, 1, 0).fullOf(10).bytes);
    choose(file.path());
    form->Button1Click();
    const QStringList expected{
        "File Name: " + QString::fromStdString(file.path()),
        "Reading Header ...",
        "Map Name: 45_7",
        "Head1 data: 3",
        "Head2 data: 4",
        "Count of var data: 64",
        "Count of fixed blocks: 1",
        "Count of ground blocks: 0",
        "Header Done.",
        "Reading data ...",
        "Reading and Parsing Done.",
        "Maximum indictor: 64",
        "Maximum subindictor: 0",
        "Count of var data: 64",
        "Count of fixed blocks: 1",
        "Count of ground blocks: 0",
    };
    EXPECT_EQ(log(), expected);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(globals::CellGrid.read(7, 7, 1), 5);
    EXPECT_EQ(globals::DatFileName, QString::fromStdString(file.path()));
    // The file handle is closed again once the load ends.
    EXPECT_FALSE(globals::DatHandle.isOpen());
    // A load does not redraw the view or touch the number box.
    EXPECT_TRUE(form->Image1->image().isNull());
    EXPECT_EQ(form->Edit1->text(), "1");
}

TEST_F(Window, CancellingOpenDatChangesNothing) {
    form->Memo1->appendLine("kept");
    // Nothing was queued, so the dialog is cancelled and the earlier log, including the appended
    // line, survives.
    form->Button1Click();
    EXPECT_EQ(log(), (QStringList{"", "kept"}));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Window, AFileThatCannotBeOpenedIsNamedInTheErrorBox) {
    // A good load first gives a known cell value and header to compare against after the failed
    // open.
    TempFile good(DatWriter().header().ground(55, 56).bytes);
    choose(good.path());
    form->Button1Click();
    const auto header = globals::TDatHeader;
    choose("/nonexistent/tile.dat");
    form->Button1Click();
    // The log is cleared and the file name written before the open fails, so only that line
    // remains.
    EXPECT_EQ(log(), QStringList{"File Name: /nonexistent/tile.dat"});
    EXPECT_EQ(errors, QStringList{"Morvelin | Cannot open \"/nonexistent/tile.dat\": No such file "
                                  "or directory."});
    EXPECT_EQ(globals::CellGrid.read(0, 0, 1), 55);
    EXPECT_EQ(globals::TDatHeader.head1, header.head1);
}

TEST_F(Window, WhatIsNotARegularFileIsRefusedLikeAFileThatCannotBeOpened) {
    TempFile good(DatWriter().header().ground(55, 56).bytes);
    choose(good.path());
    form->Button1Click();
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("tile.dat").toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Tries a FIFO, a directory and a character device; errors are cleared on each pass because
    // messages accumulate across presses.
    for (const std::string& path : {fifo, dir.path().toStdString(), std::string("/dev/zero")}) {
        errors.clear();
        choose(path);
        form->Button1Click();
        EXPECT_EQ(log(), QStringList{QString::fromStdString("File Name: " + path)});
        EXPECT_EQ(errors, QStringList{QString::fromStdString("Morvelin | Cannot open \"" + path +
                                                             "\": it is not a regular file.")});
        EXPECT_EQ(globals::CellGrid.read(0, 0, 1), 55);
    }
}

TEST_F(Window, ControlCharactersInTheFileNameAreShownEscaped) {
    QTemporaryDir dir;
    // The newline in the name must appear as backslash-n, so a file name cannot start a forged log
    // line.
    const QString path = dir.filePath("a\nWarning: forged.dat");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const auto bytes = DatWriter().header().ground(1, 2).bytes;
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    choose(path.toStdString());
    form->Button1Click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    // Sixteen lines, the same as a normal load, confirm that the name added no extra line.
    ASSERT_EQ(log().size(), 16);
    EXPECT_EQ(log().at(0), "File Name: " + dir.path() + "/a\\nWarning: forged.dat");
    EXPECT_EQ(globals::CellGrid.read(0, 0, 10), 2);
}

TEST_F(Window, TheDialogOffersThePathChosenLastByEitherButton) {
    TempFile dat(DatWriter().header().bytes);
    choose(dat.path());
    form->Button1Click();
    form->Button3Click();
    choose("/nonexistent/picture.bmp");
    form->Button3Click();
    form->Button1Click();
    const QString datPath = QString::fromStdString(dat.path());
    // Trace: the first Open DAT starts empty and picks `dat`; both BMP presses then start at
    // `dat`, the first cancelled and the second picking the bmp; the last Open DAT starts at the
    // bmp path although that load failed. A cancelled dialog does not change the remembered path.
    EXPECT_EQ(initials, (QStringList{"", datPath, datPath, "/nonexistent/picture.bmp"}));
}

TEST_F(Window, ViewButtonsReadTheNumberDrawAndStep) {
    struct Row {
        QString text;
        QString after;
    };
    // A leading plus sign and leading zeros are accepted: "+5" draws layer 5 and steps to 6, and
    // "007" steps to 8.
    const Row rows[] = {{"1", "2"}, {"+5", "6"}, {"007", "8"}, {"15", "16"}};
    for (const Row& row : rows) {
        form->Edit1->setText(row.text);
        form->Button6Click();
        EXPECT_EQ(form->Edit1->text(), row.after) << row.text.toStdString();
    }
    EXPECT_EQ(log(), (QStringList{"", "Building picture for layer.", "Building picture for layer.",
                                  "Building picture for layer.", "Building picture for layer."}));
    EXPECT_TRUE(errors.isEmpty());
    form->Edit1->setText("2048");
    form->Button5Click();
    form->Button7Click();
    EXPECT_EQ(form->Edit1->text(), "2049");
    EXPECT_EQ(errors, QStringList{"Morvelin | Line 2049 does not exist: lines are numbered 1 to "
                                  "2048."});
}

TEST_F(Window, NumberBoxWithoutAnIntegerDrawsNothing) {
    // An exponent is refused, and 99999999999 is beyond the int range; each of the three buttons
    // reports once and the text stays.
    for (const QString text : {"abc", "", "1e3", "99999999999"}) {
        errors.clear();
        form->Edit1->setText(text);
        form->Button6Click();
        form->Button5Click();
        form->Button7Click();
        EXPECT_EQ(form->Edit1->text(), text);
        const QString message = "Morvelin | '" + text + "' is not a valid integer value";
        EXPECT_EQ(errors, (QStringList{message, message, message}));
    }
    EXPECT_EQ(log(), QStringList{""});
    EXPECT_TRUE(form->Image1->image().isNull());
}

TEST_F(Window, AHugeNumberBoxTextIsQuotedShort) {
    // A million digits: the error quotes 32 of them and says how many there were, so that the
    // error box has a line to show, not a megabyte.
    form->Edit1->setText(QString(1'000'000, '7'));
    form->Button6Click();
    EXPECT_EQ(errors, QStringList{"Morvelin | '" + QString(32, '7') +
                                  "...' (1000000 characters) is not a valid integer value"});
    EXPECT_EQ(form->Edit1->text().size(), 1'000'000);
}

TEST_F(Window, NumbersOutsideTheRangeAreRefusedBeforeAnythingChanges) {
    struct Row {
        QString text;
        void (TForm1::*click)();
        QString message;
    };
    const Row rows[] = {
        {"0", &TForm1::Button6Click, "Layer 0 does not exist: layers are numbered 1 to 15."},
        {"16", &TForm1::Button6Click, "Layer 16 does not exist: layers are numbered 1 to 15."},
        {"-3", &TForm1::Button5Click, "Line -3 does not exist: lines are numbered 1 to 2048."},
        {"2049", &TForm1::Button7Click, "Line 2049 does not exist: lines are numbered 1 to 2048."},
        {"2147483647", &TForm1::Button6Click,
         "Layer 2147483647 does not exist: layers are numbered 1 to 15."},
    };
    for (const Row& row : rows) {
        errors.clear();
        form->Edit1->setText(row.text);
        (form.get()->*row.click)();
        EXPECT_EQ(errors, QStringList{"Morvelin | " + row.message});
        EXPECT_EQ(form->Edit1->text(), row.text);
    }
    EXPECT_EQ(log(), QStringList{""});
    EXPECT_EQ(WorkBitmap.pixel(0, 0), 16777215);
    EXPECT_TRUE(form->Image1->image().isNull());
}

TEST_F(Window, HandOverKeepsACopyOfTheVisiblePicture) {
    form->Button6Click();
    const QImage shown = form->Image1->image();
    ASSERT_EQ(shown.size(), QSize(512, 512));
    // Before any load every cell holds 0: level 125 everywhere.
    EXPECT_EQ(shown.pixel(0, 0), qRgb(125, 125, 125));
    // Changing the working picture after drawing must not reach the shown image, which proves the
    // view holds its own copy.
    WorkBitmap.setPixel(0, 0, 255);
    EXPECT_EQ(form->Image1->image().pixel(0, 0), qRgb(125, 125, 125));
}

TEST_F(Window, OpenBmpShowsThePictureDoubledAndTouchesNothingElse) {
    QImage source(300, 260, QImage::Format_RGB32);
    for (int y = 0; y < 260; ++y) {
        for (int x = 0; x < 300; ++x) {
            source.setPixel(x, y, qRgb(x % 256, y % 256, 7));
        }
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("p.bmp");
    ASSERT_TRUE(source.save(path, "BMP"));
    WorkBitmap.setPixel(600, 600, 255);
    form->Edit1->setText("9");
    choose(path.toStdString());
    form->Button3Click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    // Only the part that is shown is kept.
    EXPECT_EQ(globals::ImportBitmap.width(), 256);
    EXPECT_EQ(globals::ImportBitmap.height(), 256);
    const QImage shown = form->Image1->image();
    for (int y = 0; y < 512; y += 7) {
        for (int x = 0; x < 512; x += 5) {
            // Shown pixel (x, y) comes from source (x/2, y/2); for example (510, 508) maps to
            // source (255, 254), colour (255, 254, 7). Only the top-left 256 x 256 of the 300 x
            // 260 source appears.
            ASSERT_EQ(shown.pixel(x, y), qRgb((x / 2) % 256, (y / 2) % 256, 7)) << x << "," << y;
        }
    }
    // The working picture stores red in the low byte and blue in the third byte, the reverse of
    // `qRgb`: source (255, 255, 7) becomes 0x07FFFF.
    EXPECT_EQ(WorkBitmap.pixel(511, 511), 255 | (255 << 8) | (7 << 16));
    // The pixel at (600, 600) lies outside the 512 square that the import wrote, so it keeps the
    // 255 set before.
    EXPECT_EQ(WorkBitmap.pixel(600, 600), 255);
    EXPECT_EQ(form->Edit1->text(), "9");
    EXPECT_EQ(log(), QStringList{""});
}

TEST_F(Window, APictureThatCannotBeLoadedChangesNothing) {
    form->Button6Click();
    // The mouse move gives `Label1` a text, so the test can check that the failed loads leave the
    // label alone.
    form->Image1MouseMove(20, 20);
    const Picture before = WorkBitmap;
    const QImage shown = form->Image1->image();
    const QString label = form->Label1->text();
    TempFile notBmp(DatWriter().header().bytes, ".bmp");
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("fifo.bmp").toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A 40 x 40 picture at 24 bits has rows of 120 bytes, 4800 in all, plus a 54-byte header,
    // which gives the 4854 in the message.
    const std::string cut = std::string(MORVELIN_DAMAGED_DIR) + "/cut-rgb24.bmp";
    const std::pair<std::string, std::string> rows[] = {
        {notBmp.path(), "Cannot load the picture \"" + notBmp.path() + "\": "},
        {"/nonexistent/p.bmp", "Cannot open \"/nonexistent/p.bmp\": No such file or directory."},
        {fifo, "Cannot open \"" + fifo + "\": it is not a regular file."},
        {dir.path().toStdString(),
         "Cannot open \"" + dir.path().toStdString() + "\": it is not a regular file."},
        {cut, "Cannot load the picture \"" + cut +
                  "\": the file is cut short: its 40 x 40 pixels need 4854 bytes, and it holds "
                  "2454."},
    };
    for (const auto& [path, message] : rows) {
        errors.clear();
        choose(path);
        form->Button3Click();
        ASSERT_EQ(errors.size(), 1);
        // The check uses `startsWith` because the reason after the colon for the non-BMP file is
        // not fixed here.
        EXPECT_TRUE(errors[0].startsWith(QString::fromStdString("Morvelin | " + message)))
            << errors[0].toStdString();
    }
    EXPECT_TRUE(WorkBitmap == before);
    EXPECT_EQ(form->Image1->image(), shown);
    EXPECT_EQ(form->Label1->text(), label);
    EXPECT_EQ(globals::ImportBitmap.width(), 256);
    // Nothing is queued, so this press cancels the dialog.
    form->Button3Click(); // cancelled
    EXPECT_EQ(form->Image1->image(), shown);
}

TEST_F(Window, ProbeFollowsTheMouseOverTheViewAndBeyondIt) {
    QWidget* view = form->Image1;
    // Sends a synthetic move with the given held buttons, so both plain tracking and dragging are
    // covered.
    const auto move = [view](QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(QEvent::MouseMove, QPointF(at), view->mapToGlobal(QPointF(at)),
                          Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    move({101, 51}, Qt::NoButton);
    // Nothing drawn yet: the working picture is white as created.
    EXPECT_EQ(form->Label1->text(), "X= 50 Y= 25 Color : 255");
    form->Button6Click();
    move({511, 510}, Qt::NoButton);
    EXPECT_EQ(form->Label1->text(), "X= 255 Y= 255 Color : 125");
    move({-3, 700}, Qt::LeftButton);
    EXPECT_EQ(form->Label1->text(), "X= -1 Y= 350 Color : 0");
    move({700, 20}, Qt::LeftButton);
    EXPECT_EQ(form->Label1->text(), "X= 350 Y= 10 Color : 255");
    move({2000, 5}, Qt::LeftButton);
    EXPECT_EQ(form->Label1->text(), "X= 1000 Y= 2 Color : 0");
    // Moves, including those far outside the view, do not shift the label.
    EXPECT_EQ(form->Label1->pos(), QPoint(16, 613));
}

TEST(LogPane, FirstLineAfterAClearIsTheFirstLine) {
    LogPane pane;
    // After `clearLines`, the next appended line becomes the first, and an empty line appended
    // later is kept as a line of its own.
    EXPECT_EQ(pane.lines(), QStringList{""});
    pane.appendLine("a");
    EXPECT_EQ(pane.lines(), (QStringList{"", "a"}));
    pane.clearLines();
    pane.appendLine("b");
    pane.appendLine("");
    pane.appendLine("c");
    EXPECT_EQ(pane.lines(), (QStringList{"b", "", "c"}));
}

} // namespace
} // namespace morvelin
