#include "reports/LayerList.h"

#include "base/Error.h"
#include "grid/CellGrid.h"
#include "grid/Coordinates.h"

#include <algorithm>

namespace morvelin {

namespace {

// A layer number in one or two plain digits, or -1 when the text is anything else.
int layerNumber(const std::string& text) {
    if (text.empty() || text.size() > 2) {
        return -1;
    }
    int number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        number = number * 10 + (c - '0');
    }
    return number;
}

// How a number that is no layer, such as 0 or 16, is refused: as an item of the list, or as a
// layer number is refused everywhere else.
enum class OutOfRange { ListItem, LayerNumber };

// The one reading of a layer list: the layers in the order the list names them, repeats
// included.
std::vector<int> readLayerList(const std::string& text, OutOfRange outOfRange) {
    const auto reject = [&text](const std::string& item, const std::string& reason) {
        return Error("Layer list \"" + text + "\": \"" + item + "\" " + reason +
                     "; give layers 1 to 15 as in 1-10 or 1,3,5-7.");
    };
    const auto isLayer = [](int number) { return number >= 1 && number <= CellGrid::Layers; };
    std::vector<int> layers;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t dash = item.find('-');
        const std::string firstText = item.substr(0, dash);
        const std::string lastText = dash == std::string::npos ? firstText : item.substr(dash + 1);
        const int first = layerNumber(firstText);
        const int last = layerNumber(lastText);
        if (item.empty()) {
            throw reject(item, "is empty");
        }
        const bool numbers = first >= 0 && last >= 0;
        if (!numbers ||
            (outOfRange == OutOfRange::ListItem && !(isLayer(first) && isLayer(last)))) {
            throw reject(item, "is not a layer or a range of layers");
        }
        checkLayerNumber(first);
        checkLayerNumber(last);
        if (first > last) {
            throw reject(item, "runs backwards");
        }
        for (int layer = first; layer <= last; ++layer) {
            layers.push_back(layer);
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return layers;
}

} // namespace

std::vector<int> parseLayerOrder(const std::string& text) {
    return readLayerList(text, OutOfRange::LayerNumber);
}

std::vector<int> parseLayerList(const std::string& text) {
    std::vector<int> layers = readLayerList(text, OutOfRange::ListItem);
    std::sort(layers.begin(), layers.end());
    layers.erase(std::unique(layers.begin(), layers.end()), layers.end());
    return layers;
}

std::vector<int> allLayers() {
    std::vector<int> layers;
    for (int layer = 1; layer <= CellGrid::Layers; ++layer) {
        layers.push_back(layer);
    }
    return layers;
}

} // namespace morvelin
