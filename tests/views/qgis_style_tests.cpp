/*
 * Checks the QGIS style writer against the renderer. qgisStyle turns a Ramp and its options into
 * QML text, itemsOf reads the colour ramp items back out with a regex, and shadeAsQgis colours
 * each value from those items the way the comment above it describes. The first test compares that
 * with Ramp::colours over a whole value range, within one level a channel. The remaining tests
 * cover the renderer element, the refusals, the marker that tells an untouched style from an
 * edited one, the style path derived from a data path, and what writeQgisStyle does with a file,
 * link or folder already at the path, with and without force.
 */
#include "base/Error.h"
#include "tests/TempFile.h"
#include "views/QgisStyle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace morvelin {
namespace {

// One colour ramp item as read back from a style: its value, and its colour with the alpha taken
// from the item's own alpha attribute.
struct Item {
    double value;
    Rgba colour;
};

// Callers pass only text the regex has matched as six lowercase hex digits, so each pair parses
// whole; for "3e8a4e", at 2 gives 0x8a, which is 138.
int hexByte(const std::string& text, std::size_t at) {
    return static_cast<int>(std::strtol(text.substr(at, 2).c_str(), nullptr, 16));
}

// The colour ramp items of a style, in the file's order.
std::vector<Item> itemsOf(const std::string& style) {
    // The attributes must appear in exactly this order and form, or the item goes unmatched and
    // the item count check fails. Group 1 is the value, group 2 the hex colour, group 3 the alpha.
    const std::regex item(
        R"re(<item value="([^"]*)" label="[^"]*" color="#([0-9a-f]{6})" alpha="(\d+)"/>)re");
    std::vector<Item> items;
    for (auto it = std::sregex_iterator(style.begin(), style.end(), item);
         it != std::sregex_iterator(); ++it) {
        const std::string hex = (*it)[2];
        // An empty value attribute still matches [^"]*, but std::stod throws on it, and that fails
        // the test.
        items.push_back({std::stod((*it)[1]),
                         {static_cast<std::uint8_t>(hexByte(hex, 0)),
                          static_cast<std::uint8_t>(hexByte(hex, 2)),
                          static_cast<std::uint8_t>(hexByte(hex, 4)),
                          static_cast<std::uint8_t>(std::stoi((*it)[3]))}});
    }
    return items;
}

// QGIS 3.22's interpolated colour ramp shader, unclipped: the first item at or above the value,
// blended from the item before it with the difference truncated toward zero, the first and last
// colour held beyond the ends.
Rgba shadeAsQgis(const std::vector<Item>& items, int value) {
    // Scans in the file's order without sorting, so i ends on the first item by position whose
    // value is not below the one asked for.
    std::size_t i = 0;
    while (i < items.size() && items[i].value < value) {
        ++i;
    }
    // The value lies above every item, so the last colour is held.
    if (i == items.size()) {
        return items.back().colour;
    }
    // Below the first item the first colour is held. An item exactly at the value gives its own
    // colour, so with a value listed twice the first of the pair wins, the step the terrain coast
    // test relies on.
    if (i == 0 || items[i].value <= value) {
        return items[i].colour;
    }
    const Rgba a = items[i - 1].colour;
    const Rgba b = items[i].colour;
    // The fraction of the way from the item before to this one. Between items 0 and 100, value 25
    // gives scale 0.25.
    const float scale = static_cast<float>(value - items[i - 1].value) /
                        static_cast<float>(items[i].value - items[i - 1].value);
    // The int cast truncates toward zero. From 0 to 255 at 0.25 this gives 0 + 63, not 64. From
    // 200 to 100 at 0.25 it gives 200 - 25 = 175.
    const auto blend = [scale](int from, int to) {
        return static_cast<std::uint8_t>(from +
                                         static_cast<int>(static_cast<float>(to - from) * scale));
    };
    return {blend(a.r, b.r), blend(a.g, b.g), blend(a.b, b.b), blend(a.a, b.a)};
}

// Each channel is promoted to int before subtracting, so a difference such as 0 - 255 gives 255
// and does not wrap.
int worstChannel(const Rgba& a, const Rgba& b) {
    return std::max(
        {std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

// A ramp paired with the value range its style is made for; name only labels failures.
struct StyleCase {
    const char* name;
    Ramp ramp;
    ValueRange range;
};

// Every value of a layer's range, drawn by QGIS's rule from the style's items, is the colour that
// render gives it within one level a channel.
TEST(QgisStyle, ItsItemsColourEveryValueAsRenderDoes) {
    // Covers a built-in ramp over almost the whole int16 range, the grey ramp over a given range,
    // a range of a single value, and parsed files with percentages, a repeated value, alpha and
    // lines out of order.
    const StyleCase cases[] = {
        {"terrain", Ramp::terrain(), {-32767, 32767}},
        {"grey", Ramp::grey(), {-4000, 7006}},
        {"grey of one value", Ramp::grey(), {12, 12}},
        {"file with percentages, a value twice and alpha",
         Ramp::parse("100% white\n0 0 0 255 128\n0 255 0 0\n-50 red\n50% 0 0 255\n", "ramp.txt"),
         {-100, 300}},
        {"file out of order",
         Ramp::parse("900 10 20 30\n-900 200 100 0\n0 5 5 5", "r"),
         {-32767, 32767}},
    };
    for (const StyleCase& c : cases) {
        QgisStyleOptions options;
        options.range = c.range;
        const std::vector<Item> items = itemsOf(qgisStyle(c.ramp, options));
        ASSERT_EQ(items.size(), c.ramp.stops().size()) << c.name;
        const int low = c.range.low;
        const int high = c.range.high;
        // colours(low, high) gives one colour for each value from low to high inclusive, so value
        // v sits at index v - low.
        const std::vector<Rgba> expected = c.ramp.colours(low, high);
        int worst = 0;
        // Keeps the first value where the largest difference occurred, to name it on failure.
        int worstValue = low;
        for (int v = low; v <= high; ++v) {
            const int d =
                worstChannel(shadeAsQgis(items, v), expected[static_cast<std::size_t>(v - low)]);
            if (d > worst) {
                worst = d;
                worstValue = v;
            }
        }
        EXPECT_LE(worst, 1) << c.name << " at " << worstValue;
    }
}

TEST(QgisStyle, TerrainStepsHardAtTheCoast) {
    // Empty options suffice here because terrain needs no value range; items 5 and 6 sit side by
    // side at -1 and 0, so no value falls between them to be blended.
    const std::vector<Item> items = itemsOf(qgisStyle(Ramp::terrain(), {}));
    ASSERT_EQ(items.size(), 15u);
    EXPECT_EQ(items[5].value, -1);
    EXPECT_EQ(items[6].value, 0);
    EXPECT_EQ(shadeAsQgis(items, -1), (Rgba{165, 210, 240, 255}));
    EXPECT_EQ(shadeAsQgis(items, 0), (Rgba{62, 138, 78, 255}));
}

TEST(QgisStyle, RendererDrawsTheChosenBandAndNoDataInTheRampsColour) {
    // Band 4 of 15 lies inside the raster, so the style is accepted and names band 4.
    QgisStyleOptions options;
    options.band = 4;
    options.bandCount = 15;
    const std::string terrain = qgisStyle(Ramp::terrain(), options);
    EXPECT_NE(terrain.find(R"(<rasterrenderer type="singlebandpseudocolor" band="4" )"),
              std::string::npos);
    // The terrain ramp has no nv line, so the no-data colour attribute is left empty.
    EXPECT_NE(terrain.find(R"(nodataColor="">)"), std::string::npos);
    EXPECT_NE(terrain.find(R"(classificationMin="-11000" classificationMax="8800")"),
              std::string::npos);

    // An nv line with four components is written as "r,g,b,a" in that order.
    const std::string withNoData = qgisStyle(Ramp::parse("0 black\nnv 1 2 3 4", "r"), {});
    EXPECT_NE(withNoData.find(R"(nodataColor="1,2,3,4">)"), std::string::npos);
}

TEST(QgisStyle, RefusesWhatItCannotDraw) {
    // Each row is {band, bandCount, range}: band 0 lies below the first band, and band 2 lies
    // beyond a raster of one band.
    const std::pair<QgisStyleOptions, std::string> rows[] = {
        {{0, 15, {}}, "A style cannot draw band 0 of a raster of 15 bands."},
        {{2, 1, {}}, "A style cannot draw band 2 of a raster of 1 bands."},
    };
    for (const auto& [options, message] : rows) {
        try {
            qgisStyle(Ramp::terrain(), options);
            ADD_FAILURE() << message;
        } catch (const Error& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
    // The grey ramp needs a value range, and the default options give none, so qgisStyle throws.
    EXPECT_THROW(qgisStyle(Ramp::grey(), {}), Error);
    EXPECT_TRUE(needsValueRange(Ramp::grey()));
    EXPECT_FALSE(needsValueRange(Ramp::terrain()));
}

// A style is ours while every byte is as written; QGIS drops the marker comment when it saves a
// style, and a hand edit leaves it with a checksum that no longer fits.
TEST(QgisStyle, MarkerTellsAnUntouchedStyleFromAnEditedOne) {
    const std::string style = qgisStyle(Ramp::terrain(), {});
    EXPECT_TRUE(isUntouchedMorvelinStyle(style));
    // The style begins with the doctype at byte 0, the same byte the doctype check below changes.
    EXPECT_EQ(style.rfind("<!DOCTYPE qgis ", 0), 0u);

    std::string edited = style;
    // Changes one hex digit of the land colour 62,138,78 that the coast test reads.
    edited.replace(edited.find("#3e8a4e"), 7, "#3e8a4f");
    EXPECT_FALSE(isUntouchedMorvelinStyle(edited));

    std::string doctype = style;
    // Lowercases the D of <!DOCTYPE: a change outside the items is noticed too.
    doctype[1] = 'd';
    EXPECT_FALSE(isUntouchedMorvelinStyle(doctype));

    // The marker is taken to be the whole second line, from just after the first newline through
    // the second newline.
    const std::size_t markerStart = style.find('\n') + 1;
    const std::size_t markerEnd = style.find('\n', markerStart) + 1;
    std::string withoutMarker = style;
    withoutMarker.erase(markerStart, markerEnd - markerStart);
    EXPECT_FALSE(isUntouchedMorvelinStyle(withoutMarker));

    // Bytes added at the end, an empty text, and a style cut just after its marker line are all
    // refused.
    EXPECT_FALSE(isUntouchedMorvelinStyle(style + "\n"));
    EXPECT_FALSE(isUntouchedMorvelinStyle(""));
    EXPECT_FALSE(isUntouchedMorvelinStyle(style.substr(0, markerEnd)));
}

TEST(QgisStyle, PathIsTheDataFilesNameUpToItsLastDot) {
    // A dot in a folder name does not count. A name without a dot gets .qml appended. A name that
    // starts with its only dot loses everything after it, so "/t/.hidden" gives "/t/.qml".
    const std::pair<const char*, const char*> rows[] = {
        {"s.tif", "s.qml"},
        {"out/a.b.tif", "out/a.b.qml"},
        {"tiles/x.dat", "tiles/x.qml"},
        {"dir.d/plain", "dir.d/plain.qml"},
        {"/t/.hidden", "/t/.qml"},
        {"w.vrt", "w.qml"},
    };
    for (const auto& [data, style] : rows) {
        EXPECT_EQ(stylePathFor(data), style) << data;
    }
    // A data path that already ends in .qml would name itself as its style, and it is refused.
    EXPECT_THROW(stylePathFor("dir/x.qml"), Error);
}

// Reads the whole file as bytes; a missing file gives an empty string.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Converts text to the byte vector that TempFolder::file takes.
std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// What a style write does with each kind of file already there, without and with force.
TEST(QgisStyleFile, ReplacesOnlyAnUntouchedMorvelinStyleUnlessForced) {
    // Band 1 of 1, with the grey ramp over values 0 to 9, whose top colour #ffffff the edited case
    // below changes.
    const std::string ours = qgisStyle(Ramp::grey(), {1, 1, ValueRange{0, 9}});
    std::string edited = ours;
    edited.replace(edited.find("#ffffff"), 7, "#ff0000");
    std::string savedByQgis = ours;
    // Erases from just after the first newline to just before "<qgis ", removing the marker the
    // way the comment above says QGIS does when it saves.
    savedByQgis.erase(savedByQgis.find('\n') + 1,
                      savedByQgis.find("<qgis ") - savedByQgis.find('\n') - 1);
    struct Case {
        const char* name;
        std::optional<std::string> existing;
        StyleWrite unforced;
    };
    // Without force only an absent file or an untouched style of ours is replaced; with force
    // every case is written. The large file is ours followed by 2 MiB of spaces.
    const Case cases[] = {
        {"no file", std::nullopt, StyleWrite::Written},
        {"an untouched style of ours", ours, StyleWrite::Written},
        {"a style of ours edited by hand", edited, StyleWrite::Kept},
        {"a style QGIS saved", savedByQgis, StyleWrite::Kept},
        {"an empty file", std::string(), StyleWrite::Kept},
        {"a large file", ours + std::string(std::size_t{2} << 20, ' '), StyleWrite::Kept},
    };
    const std::string style = qgisStyle(Ramp::terrain(), {});
    for (const Case& c : cases) {
        for (const bool force : {false, true}) {
            // A fresh folder for each case and each force value, so each write meets only its own
            // file.
            const test::TempFolder folder;
            const std::string path = folder / "s.qml";
            if (c.existing) {
                folder.file("s.qml", bytes(*c.existing));
            }
            const StyleWrite expected = force ? StyleWrite::Written : c.unforced;
            EXPECT_EQ(writeQgisStyle(path, style, force), expected) << c.name << force;
            // The file holds exactly the new style when Written and is byte for byte unchanged
            // when Kept.
            EXPECT_EQ(contents(path), expected == StyleWrite::Written ? style : *c.existing)
                << c.name << force;
            // Afterwards only s.qml is left in the folder, so a write leaves no other file behind,
            // whatever its result.
            EXPECT_EQ(folder.names(), std::vector<std::string>{"s.qml"}) << c.name << force;
        }
    }
}

// A link to a missing file counts as a file already there: without force it is kept and stays a
// link. With force, link.qml ends up holding the style, yet gone.qml never appears among the
// folder's names.
TEST(QgisStyleFile, KeepsALinkToNothingAndRefusesAFolder) {
    const test::TempFolder folder;
    const std::string link = folder / "link.qml";
    std::filesystem::create_symlink(folder / "gone.qml", link);
    const std::string style = qgisStyle(Ramp::terrain(), {});
    EXPECT_EQ(writeQgisStyle(link, style, false), StyleWrite::Kept);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(writeQgisStyle(link, style, true), StyleWrite::Written);
    EXPECT_EQ(contents(link), style);

    // A folder at the style's path is an error even with force, and it is left in place.
    std::filesystem::create_directory(folder / "dir.qml");
    try {
        writeQgisStyle(folder / "dir.qml", style, true);
        ADD_FAILURE() << "a folder was taken for a style";
    } catch (const Error& error) {
        EXPECT_EQ(error.what(),
                  "Cannot write \"" + folder / "dir.qml" + "\": it is not a regular file.");
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"dir.qml", "link.qml"}));
}

} // namespace
} // namespace morvelin
