#include "base/InputFile.h"

#include "base/Error.h"
#include "base/Text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvelin {

namespace {

[[noreturn]] void refuse(const char* verb, const std::string& path, const std::string& reason) {
    throw cannot(verb, path, reason);
}

// openRegularFile, with the verb its errors start with.
int openRegular(const std::string& path, const char* verb) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        refuse(verb, path, std::strerror(errno));
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        refuse(verb, path, std::strerror(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        refuse(verb, path, "it is not a regular file");
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        refuse(verb, path, std::strerror(error));
    }
    return fd;
}

} // namespace

int openRegularFile(const std::string& path) {
    return openRegular(path, "open");
}

std::string readSmallFile(const std::string& path, std::size_t limit) {
    const int fd = openRegular(path, "read");
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            refuse("read", path, std::strerror(error));
        }
        if (got == 0) {
            break;
        }
        if (text.size() + static_cast<std::size_t>(got) > limit) {
            ::close(fd);
            refuse("read", path,
                   "it is larger than " + decimal(static_cast<std::int64_t>(limit)) +
                       " bytes, more than such a file holds");
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

void refuseNonRegularFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        refuse("read", path, "it is not a regular file");
    }
}

} // namespace morvelin
