/*
 * Opens a file for reading only after checking that it is a regular file. Each step that fails
 * closes the descriptor and becomes an Error naming the path.
 */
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

[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
    throw cannot("open", path, reason);
}

} // namespace

int openRegularFile(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        refuse(path, std::strerror(errno));
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        // errno is saved first, as the close that follows could change it.
        const int error = errno;
        ::close(fd);
        refuse(path, std::strerror(error));
    }
    // The test is made on the open descriptor, not on the name, so the file tested is the one that
    // was opened.
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        refuse(path, "it is not a regular file");
    }
    // Once the file is known to be regular, blocking mode is restored, so the caller's reads block
    // as ordinary reads do.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        refuse(path, std::strerror(error));
    }
    return fd;
}

} // namespace morvelin
