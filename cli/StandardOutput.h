#pragma once

// Standard output through a buffer of the program's own, which keeps the reason of the first
// write that failed. Through stdio the reason was lost: by the time a long output ended, other
// calls had changed errno, and a full disk was reported as an input/output error.

#include <string>

namespace morvelin::cli {

// Makes std::cout write through that buffer; called once, first thing.
void useOwnStandardOutput();

// Flushes standard output; when a write to it failed, gives the message that says so with the
// reason the first failed write gave, else an empty text.
std::string standardOutputFailure();

} // namespace morvelin::cli
