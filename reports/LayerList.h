#pragma once

#include <string>
#include <vector>

namespace morvelin {

// Layer lists, as --layers takes them: items separated by commas, each a layer (one or two
// digits) or a range FIRST-LAST with FIRST <= LAST, all within 1 to 15, as in "1-10" or
// "1,3,5-7". A fault throws an Error that quotes the list and the item at fault.

// The layers in the order the list names them, a layer named twice as often as it is named (the
// export, whose bands follow this order, refuses that). A layer outside 1 to 15 is refused as a
// layer number is everywhere: "Layer 16 does not exist: layers are numbered 1 to 15."
std::vector<int> parseLayerOrder(const std::string& text);

// The layers the list names, each once and in ascending order however the list names them.
// A layer outside 1 to 15 is refused as an item of the list: "... is not a layer or a range of
// layers".
std::vector<int> parseLayerList(const std::string& text);

// Layers 1 to 15.
std::vector<int> allLayers();

} // namespace morvelin
