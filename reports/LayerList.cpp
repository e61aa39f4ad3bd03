#include "reports/LayerList.h"

#include "base/Error.h"
#include "grid/CellGrid.h"

#include <bitset>

namespace morvelin {

namespace {

// A layer number in plain digits, or 0 when the text is anything else or out of range.
int layerNumber(const std::string& text) {
    if (text.empty() || text.size() > 2) {
        return 0;
    }
    int number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        number = number * 10 + (c - '0');
    }
    return number <= CellGrid::Layers ? number : 0;
}

} // namespace

std::vector<int> parseLayerList(const std::string& text) {
    const auto reject = [&text](const std::string& item, const std::string& reason) {
        return Error("Layer list \"" + text + "\": \"" + item + "\" " + reason +
                     "; give layers 1 to 15 as in 1-10 or 1,3,5-7.");
    };
    std::bitset<CellGrid::Layers + 1> chosen;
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
        if (first == 0 || last == 0) {
            throw reject(item, "is not a layer or a range of layers");
        }
        if (first > last) {
            throw reject(item, "runs backwards");
        }
        for (int layer = first; layer <= last; ++layer) {
            chosen.set(static_cast<std::size_t>(layer));
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    std::vector<int> layers;
    for (int layer = 1; layer <= CellGrid::Layers; ++layer) {
        if (chosen.test(static_cast<std::size_t>(layer))) {
            layers.push_back(layer);
        }
    }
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
