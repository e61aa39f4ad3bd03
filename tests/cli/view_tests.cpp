// morvelin-cli grey, ns, we and bmp: the window's pixels for the same file and number.

#include "app/Form1.h"
#include "app/LogPane.h"
#include "tests/cli/Twin.h"

#include <QLineEdit>
#include <gtest/gtest.h>

namespace morvelin {
namespace {

using namespace test;

// Each row writes a PNG through the CLI, then types the same number into Edit1 and calls the row's
// button handler through a member pointer, so the window draws the same view for
// `expectSamePicture` to compare.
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
        // One file per row, named from the command and the number, as in "ns-700.png".
        const QString png = folder->filePath(QString("%1-%2.png").arg(row.command, row.number));
        const CliRun run =
            cli({row.command, sample.toStdString(), row.number, "-o", png.toStdString()});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        form->Edit1->setText(row.number);
        (form.get()->*row.click)();
        expectSamePicture(png);
    }
}

TEST_F(Twin, BmpWritesTheImportedPicture) {
    const QString bmp = folder->filePath("sample.bmp");
    // "sample" given a .bmp name writes the picture that the bmp command then reads.
    ASSERT_EQ(cli({"sample", bmp.toStdString()}).status, 0);
    const QString png = folder->filePath("bmp.png");
    ASSERT_EQ(cli({"bmp", bmp.toStdString(), "-o", png.toStdString()}).status, 0);
    next = bmp;
    form->Button3Click();
    // The window reported no error while importing the picture.
    ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    expectSamePicture(png);
}

} // namespace
} // namespace morvelin
