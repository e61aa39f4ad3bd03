#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// The fuzzer's bytes as a file with a path, so that they go through the very code that opens
// and reads the files a user picks.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("morvelin-fuzz", 0)) {}
    ~MemoryFile() { close(fd_); }

    std::string hold(const std::uint8_t* data, std::size_t size) {
        if (ftruncate(fd_, 0) != 0 || pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)) {
            __builtin_trap();
        }
        return "/proc/self/fd/" + std::to_string(fd_);
    }

private:
    int fd_;
};
