#pragma once

#include <cstddef>
#include <string>

namespace morvelin {

// Opens an existing regular file for reading and gives its descriptor, which the caller closes.
// The open never waits: a FIFO or a device would block it or never end, so anything but a
// regular file (a directory too) is refused. Throws an Error naming the file and the reason,
// e.g. `Cannot open "PATH": it is not a regular file.`
int openRegularFile(const std::string& path);

// The whole text of a small regular file, refused as openRegularFile refuses, and refused as
// well when it holds more than `limit` bytes. Errors read `Cannot read "PATH": REASON.`
std::string readSmallFile(const std::string& path, std::size_t limit);

// Throws `Cannot read "PATH": it is not a regular file.` when `path` names something that is
// there and is not a regular file (a FIFO, a device, a folder), without opening it. A name
// that is not there passes, for the caller to take as something other than a file.
void refuseNonRegularFile(const std::string& path);

} // namespace morvelin
