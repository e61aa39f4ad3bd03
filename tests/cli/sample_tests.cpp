// morvelin-cli sample: the same seed gives the same bytes, a tile with every kind of block.

#include "dat/SampleTile.h"
#include "tests/cli/CliRun.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace morvelin {
namespace {

using namespace test;

TEST(TwinSample, SameSeedSameBytesAndEveryKindOfBlockWithoutWarnings) {
    QTemporaryDir dir;
    const QString a = dir.filePath("a.dat");
    const QString b = dir.filePath("b.dat");
    const QString c = dir.filePath("c.dat");
    ASSERT_EQ(cli({"sample", a.toStdString(), "--seed", "3"}).status, 0);
    ASSERT_EQ(cli({"sample", b.toStdString(), "--seed", "3"}).status, 0);
    ASSERT_EQ(cli({"sample", c.toStdString(), "--seed", "4"}).status, 0);
    QFile fa(a), fb(b), fc(c);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly) &&
                fc.open(QIODevice::ReadOnly));
    const QByteArray bytes = fa.readAll();
    EXPECT_EQ(bytes, fb.readAll());
    EXPECT_NE(bytes, fc.readAll());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(makeSampleTile(3).data()),
                         static_cast<qsizetype>(makeSampleTile(3).size())),
              bytes);

    const QStringList lines =
        QString::fromStdString(cli({"info", a.toStdString()}).out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 16);
    // The header states the same counts that the decoder finds.
    EXPECT_EQ(lines.mid(5, 3), lines.mid(13, 3));
    const auto count = [&lines](int i) { return lines[i].section(": ", 1).toLongLong(); };
    EXPECT_EQ(lines[11], "Maximum indictor: 64");
    EXPECT_EQ(lines[12], "Maximum subindictor: 9");
    EXPECT_GT(count(15), 1000);              // ground blocks
    EXPECT_GT(count(14) - count(15), 10000); // full blocks
    EXPECT_GT(65536 - count(14), 100);       // var blocks
}

} // namespace
} // namespace morvelin
