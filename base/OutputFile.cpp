#include "base/OutputFile.h"

#include "base/Error.h"
#include "base/Text.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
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

// The temporaries being written, where a signal handler can find them: fixed storage, as the
// handler may not allocate, and a state per slot that the handler only reads.
enum SlotState : int { Free, Taken, Live };

// Every member set at compile time, so that the slots take no start-up work: set at run time,
// they made every program write a megabyte of fresh memory before main.
struct TemporarySlot {
    std::atomic<int> state{Free};
    char path[PATH_MAX]{};
};

constexpr int SlotCount = 256;
TemporarySlot slots[SlotCount];

// What GDAL's COG writer puts beside the file it writes while it builds the overviews; it
// removes them itself unless the program is ended first.
constexpr const char* SideFiles[] = {".ovr.tmp", ".msk.ovr.tmp"};
constexpr std::size_t LongestSideFile = 16;

// Takes a slot for `path`; -1 when the name is too long or (with hundreds of outputs at once)
// every slot is taken, so that a signal leaves that one temporary behind.
int holdTemporary(const std::string& path) {
    if (path.size() + LongestSideFile >= PATH_MAX) {
        return -1;
    }
    for (int i = 0; i < SlotCount; ++i) {
        int expected = Free;
        if (slots[i].state.compare_exchange_strong(expected, Taken)) {
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            slots[i].state.store(Live);
            return i;
        }
    }
    return -1;
}

void releaseTemporary(int slot) {
    if (slot >= 0) {
        slots[slot].state.store(Free);
    }
}

// Async-signal-safe: unlink and plain copies of bytes only.
void removeTemporaries() {
    char name[PATH_MAX];
    for (TemporarySlot& slot : slots) {
        if (slot.state.load() != Live) {
            continue;
        }
        unlink(slot.path);
        const std::size_t length = std::strlen(slot.path);
        for (const char* side : SideFiles) {
            std::memcpy(name, slot.path, length);
            std::memcpy(name + length, side, std::strlen(side) + 1);
            unlink(name);
        }
    }
}

extern "C" void removeTemporariesAndEnd(int signal) {
    removeTemporaries();
    // The handler was reset to the default on entry, and the signal is held until it returns:
    // it then ends the program as it would have, with the status a shell expects (130 for
    // SIGINT).
    raise(signal);
}

} // namespace

void guardOutputs() {
    std::signal(SIGXFSZ, SIG_IGN);
    for (const int ending : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        // A signal ignored from the start (nohup, a background job) stays ignored.
        if (sigaction(ending, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        sigaction(ending, &action, nullptr);
    }
}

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
    slot_ = holdTemporary(temporary_);
    fchmod(fd_, newFileMode());
}

PendingOutput::~PendingOutput() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!committed_ && !temporary_.empty()) {
        std::remove(temporary_.c_str());
    }
    releaseTemporary(slot_);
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
    releaseTemporary(slot_);
    slot_ = -1;
}

void writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         Existing existing) {
    writeFileAtomically(path, bytes.data(), bytes.size(), existing);
}

void writeFileAtomically(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                         Existing existing) {
    PendingOutput out(path);
    out.write(bytes, size);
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
