// A long random session with the window: the five buttons with files from a pool of good and
// damaged tiles and pictures, random text in the number box, and mouse moves inside and far
// outside the view, with and without a button held. Nothing may crash, and every error box must
// carry one of the messages the window defines. Run under the sanitizers in CI.

#include "app/ErrorBox.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/ImageControl.h"
#include "app/LogPane.h"
#include "app/OpenDialog.h"
#include "dat/DatWriter.h"
#include "dat/SampleTile.h"
#include "tests/TempFile.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace morvelin {
namespace {

// An empty vector gives an empty file.
void write(const QString& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

TEST(RandomSession, ThousandsOfActionsWithoutACrashOrAnUnknownMessage) {
    // The count of actions and the seed can be set from the environment, so a failing run can be
    // replayed exactly.
    const int actions = qEnvironmentVariableIsSet("MORVELIN_SESSION_ACTIONS")
                            ? qEnvironmentVariableIntValue("MORVELIN_SESSION_ACTIONS")
                            : 3000;
    const unsigned seed =
        qEnvironmentVariableIsSet("MORVELIN_SESSION_SEED")
            ? static_cast<unsigned>(qEnvironmentVariableIntValue("MORVELIN_SESSION_SEED"))
            : 20261215u;
    std::mt19937 random(seed);
    const auto pick = [&random](int n) {
        // A number from 0 to n - 1.
        return static_cast<int>(random() % static_cast<unsigned>(n));
    };

    QTemporaryDir dir;
    // Good tiles, a path that does not exist, the folder itself, a true BMP, a tiny indexed BMP, a
    // PNG under a .bmp name and an empty file; the damaged tiles are appended below.
    QStringList pool{dir.filePath("sample.dat"),    dir.filePath("small.dat"),
                     dir.filePath("missing.dat"),   dir.path(),
                     dir.filePath("picture.bmp"),   dir.filePath("tiny.bmp"),
                     dir.filePath("png-named.bmp"), dir.filePath("empty.bmp")};
    write(pool[0], makeSampleTile(seed));
    write(pool[1], DatWriter()
                       .header()
                       .ground(3, 4)
                       .fullOf(900)
                       .var(12,
                            [](int i) {
                                // Cell i holds i % 19 values, so cells 16 to 18 have more than 15.
                                return std::vector<std::uint16_t>(static_cast<std::size_t>(i % 19),
                                                                  77);
                            })
                       .bytes);
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(qRgb(10, 150, 220));
    ASSERT_TRUE(picture.save(pool[4], "BMP"));
    ASSERT_TRUE(
        picture.copy(0, 0, 7, 5).convertToFormat(QImage::Format_Indexed8).save(pool[5], "BMP"));
    ASSERT_TRUE(picture.save(pool[6], "PNG"));
    write(pool[7], {});
    const std::string damaged = MORVELIN_DAMAGED_DIR;
    for (const char* name :
         {"cut-full.dat", "half-word.dat", "short-header.dat", "subindicator-65535.dat"}) {
        pool << QString::fromStdString(damaged + "/" + name);
    }

    // What the open dialog answers when it is next opened; nothing stands for a cancel.
    std::optional<QString> next;
    OpenDialog::setChooser([&next](QWidget*, const QString&) { return next; });
    QStringList errors;
    setErrorSink([&errors](const QString& caption, const QString& message) {
        EXPECT_EQ(caption, "Morvelin");
        errors << message;
    });
    TForm1 form;
    form.show();

    // Every error message must match one of these whole, whatever the number or path in it.
    const QRegularExpression known("^('.*' is not a valid integer value"
                                   "|Layer -?\\d+ does not exist: layers are numbered 1 to 15\\."
                                   "|Line -?\\d+ does not exist: lines are numbered 1 to 2048\\."
                                   "|Cannot open \".*\": .+\\."
                                   "|Cannot load the picture \".*\": .+\\.)$");
    const QRegularExpression readout("^X= -?\\d+ Y= -?\\d+ Color : -?\\d+$");
    // Edge cases of integer parsing: range limits, overflow, signs, leading zeros and blanks,
    // exponents and trailing letters.
    const QStringList texts{"1",    "2",           "15",          "16",         "0",   "-1",  "700",
                            "2048", "2049",        "+5",          "007",        "",    "abc", "1e3",
                            " 3",   "99999999999", "-2147483648", "2147483647", "12a", "-"};
    int counts[6] = {};
    for (int i = 0; i < actions; ++i) {
        // About 8 in 100 actions open a DAT, 6 open a BMP, 20 draw a view and the rest move the
        // mouse.
        const int action = pick(100);
        if (action < 8) {
            next = pick(10) == 0
                       ? std::nullopt
                       : std::optional<QString>(pool[pick(static_cast<int>(pool.size()))]);
            form.Button1Click();
            ++counts[0];
            if (next) {
                // Every path in the pool, missing or not even a file, must still put "File Name: "
                // first in the log.
                EXPECT_TRUE(form.Memo1->lines().at(0).startsWith("File Name: "));
            }
        } else if (action < 14) {
            next = pick(10) == 0
                       ? std::nullopt
                       : std::optional<QString>(pool[pick(static_cast<int>(pool.size()))]);
            form.Button3Click();
            ++counts[1];
        } else if (action < 34) {
            // One time in three a plain number from -1000 to 2998; otherwise one of the edge
            // texts.
            form.Edit1->setText(pick(3) == 0 ? QString::number(pick(4000) - 1000)
                                             : texts[pick(static_cast<int>(texts.size()))]);
            const int button = pick(3);
            (button == 0   ? form.Button5Click()
             : button == 1 ? form.Button6Click()
                           : form.Button7Click());
            ++counts[2];
        } else {
            const bool far = pick(4) == 0;
            // One move in four lands from -3000 to 2999 on each axis, far outside the view; the
            // rest from 0 to 511.
            const QPoint at(far ? pick(6000) - 3000 : pick(512),
                            far ? pick(6000) - 3000 : pick(512));
            const Qt::MouseButtons held = pick(3) == 0 ? Qt::LeftButton : Qt::NoButton;
            QMouseEvent event(QEvent::MouseMove, QPointF(at), form.Image1->mapToGlobal(QPointF(at)),
                              Qt::NoButton, held, Qt::NoModifier);
            QApplication::sendEvent(form.Image1, &event);
            // The readout must keep its shape after every move, with or without a button held.
            ASSERT_TRUE(readout.match(form.Label1->text()).hasMatch())
                << form.Label1->text().toStdString();
            ++counts[3];
        }
        if (pick(50) == 0) {
            // Now and then queued events are let run, as a live window would.
            QApplication::processEvents();
        }
        // No action may change the size of the work bitmap.
        ASSERT_EQ(globals::WorkBitmap.width(), 1024);
        ASSERT_EQ(globals::WorkBitmap.height(), 1024);
    }
    for (const QString& message : errors) {
        EXPECT_TRUE(known.match(message).hasMatch()) << message.toStdString();
    }
    // The seed is printed so the run can be repeated.
    std::printf("seed %u: %d actions (%d Open DAT, %d Open BMP, %d views, %d mouse moves), %lld "
                "error boxes\n",
                seed, actions, counts[0], counts[1], counts[2], counts[3],
                static_cast<long long>(errors.size()));
    // The chooser and the error sink capture this test's locals, so they are removed before those
    // end.
    OpenDialog::setChooser(nullptr);
    setErrorSink(nullptr);
}

} // namespace
} // namespace morvelin
