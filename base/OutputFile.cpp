#include "base/OutputFile.h"

#include "base/Error.h"
#include "base/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvelin {

namespace {

// The permissions a plain new file gets here; mkstemp's own 0600 would hide the output from
// other users who could read any other file the program writes.
mode_t newFileMode() {
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

} // namespace

PendingOutput::PendingOutput(const std::string& target) : target_(target) {
    struct stat existing {};
    if (stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISDIR(existing.st_mode)) {
        throw cannot("write", target, "it is not a regular file");
    }
    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    temporary_ = folder + "." + name + ".partial-XXXXXX";
    fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        temporary_.clear();
        fail(error);
    }
    fchmod(fd_, newFileMode());
}

PendingOutput::~PendingOutput() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!committed_ && !temporary_.empty()) {
        std::remove(temporary_.c_str());
    }
}

void PendingOutput::fail(int error) const {
    throw cannot("write", target_, std::strerror(error));
}

void PendingOutput::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = ::write(fd_, bytes, size);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno);
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
}

namespace {

// Renames without replacing a file at `to`. Where the file system cannot do that in one step, a
// hard link does the same: it too fails when `to` exists.
int renameKeeping(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    if (link(from, to) != 0) {
        return -1;
    }
    unlink(from);
    return 0;
}

} // namespace

void PendingOutput::commit(Existing existing) {
    if (fsync(fd_) != 0) {
        fail(errno);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        fail(errno);
    }
    const int renamed = existing == Existing::Keep
                            ? renameKeeping(temporary_.c_str(), target_.c_str())
                            : std::rename(temporary_.c_str(), target_.c_str());
    if (renamed != 0) {
        fail(errno);
    }
    committed_ = true;
}

void writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         Existing existing) {
    PendingOutput out(path);
    out.write(bytes.data(), bytes.size());
    out.commit(existing);
}

void refuseSameFile(const std::string& input, const std::string& output) {
    struct stat in {};
    struct stat out {};
    if (stat(input.c_str(), &in) == 0 && stat(output.c_str(), &out) == 0 &&
        in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
        throw cannot("write", output, "it is the input file " + quotedPath(input) + " itself");
    }
}

} // namespace morvelin
