/*
 * Builds the messages of Errors about files: both forms of cannot() quote the path through
 * quotedPath, so every name is escaped by displayPath and laid out alike.
 */
#include "base/Error.h"

#include "base/Text.h"

namespace morvelin {

std::string quotedPath(const std::string& path) {
    return "\"" + displayPath(path) + "\"";
}

Error cannot(const std::string& verb, const std::string& path, const std::string& reason) {
    return Error("Cannot " + verb + " " + quotedPath(path) + ": " + reason + ".");
}

Error cannot(const std::string& verb, const std::string& kind, const std::string& path,
             const std::string& reason) {
    return Error("Cannot " + verb + " " + kind + " " + quotedPath(path) + ": " + reason + ".");
}

} // namespace morvelin
