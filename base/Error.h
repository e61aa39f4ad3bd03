#pragma once

#include <stdexcept>
#include <string>

namespace morvelin {

// An error fit for the user's error box: the message names what failed and why.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// A path in double quotes as every message shows one: through displayPath (base/Text.h), so
// that a name can neither start a line of its own nor garble the rest.
std::string quotedPath(const std::string& path);

// The one wording of a file that cannot be used: `Cannot VERB "PATH": REASON.`, as in
// `Cannot read "x.tif": No such file or directory.` `reason` has no full stop of its own.
Error cannot(const std::string& verb, const std::string& path, const std::string& reason);

// The same with the kind of file named ahead of the path:
// `Cannot read the colour ramp "r.txt": line 2: ...`
Error cannot(const std::string& verb, const std::string& kind, const std::string& path,
             const std::string& reason);

} // namespace morvelin
