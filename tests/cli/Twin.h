#pragma once

// The window beside the command line: the same file opened in both, to hold the program's output
// against what the window shows.

#include "app/ErrorBox.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/OpenDialog.h"
#include "tests/cli/CliRun.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace morvelin::test {

class Twin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new QTemporaryDir;
        sample = folder->filePath("sample.dat");
        ASSERT_EQ(cli({"sample", sample.toStdString(), "--seed", "7"}).status, 0);
    }
    static void TearDownTestSuite() { delete folder; }

    void SetUp() override {
        OpenDialog::setChooser(
            [this](QWidget*, const QString&) -> std::optional<QString> { return next; });
        setErrorSink([this](const QString&, const QString& message) { errors << message; });
        form = std::make_unique<TForm1>();
    }
    void TearDown() override {
        form.reset();
        OpenDialog::setChooser(nullptr);
        setErrorSink(nullptr);
    }

    void openInWindow(const QString& path) {
        next = path;
        form->Button1Click();
    }

    // The window's visible picture, compared pixel by pixel with the PNG the twin wrote.
    void expectSamePicture(const QString& png) {
        QImage image(png);
        ASSERT_EQ(image.size(), QSize(512, 512));
        // An 8-bit RGB PNG: bit depth 8 and colour type 2 in the IHDR chunk.
        QFile file(png);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(26);
        EXPECT_EQ(head.mid(12, 4), "IHDR");
        EXPECT_EQ(head.at(24), 8);
        EXPECT_EQ(head.at(25), 2);
        for (int y = 0; y < 512; ++y) {
            for (int x = 0; x < 512; ++x) {
                const QRgb p = image.pixel(x, y);
                const std::int32_t colour = qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16);
                ASSERT_EQ(colour, globals::WorkBitmap.pixel(x, y)) << x << "," << y;
            }
        }
    }

    static inline QTemporaryDir* folder = nullptr;
    static inline QString sample;
    std::unique_ptr<TForm1> form;
    std::optional<QString> next;
    QStringList errors;
};

} // namespace morvelin::test
