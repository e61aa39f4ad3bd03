#pragma once

#include <cstddef>
#include <functional>

namespace morvelin {

// Runs work(i) for every i from 0 to count - 1 on the processor's cores: the calling thread and
// up to one more thread a core take the next piece as they finish one. Where a thread cannot be
// started, the threads that did start do the rest. Once a piece throws, no further piece is
// started, and the first exception is thrown again here when all threads have stopped.
void forEachPiece(std::size_t count, const std::function<void(std::size_t)>& work);

} // namespace morvelin
