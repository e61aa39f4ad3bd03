#include "geo/ArchiveMember.h"

#include "base/Error.h"
#include "base/Text.h"

#include <cpl_vsi.h>
#include <unzip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace morvelin {

namespace {

// minizip reads the archive through GDAL's files, so that an archive inside another (or in
// memory) is read as GDAL reads it.
voidpf openFile(voidpf, const void* name, int) {
    return VSIFOpenL(static_cast<const char*>(name), "rb");
}
uLong readFile(voidpf, voidpf file, void* buffer, uLong size) {
    return static_cast<uLong>(VSIFReadL(buffer, 1, size, static_cast<VSILFILE*>(file)));
}
uLong writeFile(voidpf, voidpf, const void*, uLong) {
    return 0;
}
ZPOS64_T tellFile(voidpf, voidpf file) {
    return VSIFTellL(static_cast<VSILFILE*>(file));
}
long seekFile(voidpf, voidpf file, ZPOS64_T offset, int origin) {
    const int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                       : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                          : SEEK_SET;
    return VSIFSeekL(static_cast<VSILFILE*>(file), offset, whence) == 0 ? 0 : -1;
}
int closeFile(voidpf, voidpf file) {
    return VSIFCloseL(static_cast<VSILFILE*>(file));
}
int fileError(voidpf, voidpf) {
    return 0;
}

struct ArchiveCloser {
    void operator()(void* archive) const { unzClose(archive); }
};

// The archive and the name inside it that a /vsizip/ path gives, as GDAL splits it: in braces,
// or the first part of the path that is a regular file. Nothing when the path has neither.
std::optional<std::pair<std::string, std::string>> split(const std::string& path) {
    const std::string prefix = "/vsizip/";
    if (path.rfind(prefix, 0) != 0) {
        return std::nullopt;
    }
    const std::string rest = path.substr(prefix.size());
    if (!rest.empty() && rest[0] == '{') {
        int depth = 0;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            depth += rest[i] == '{' ? 1 : rest[i] == '}' ? -1 : 0;
            if (depth == 0) {
                std::string member = rest.substr(i + 1);
                if (!member.empty() && member[0] != '/') {
                    return std::nullopt;
                }
                return std::make_pair(rest.substr(1, i - 1),
                                      member.empty() ? member : member.substr(1));
            }
        }
        return std::nullopt;
    }
    for (std::size_t slash = rest.find('/', 1);; slash = rest.find('/', slash + 1)) {
        const std::string archive = rest.substr(0, slash);
        VSIStatBufL stat;
        if (VSIStatL(archive.c_str(), &stat) == 0 && VSI_ISREG(stat.st_mode)) {
            return std::make_pair(archive, slash == std::string::npos ? std::string()
                                                                      : rest.substr(slash + 1));
        }
        if (slash == std::string::npos) {
            return std::nullopt;
        }
    }
}

} // namespace

void checkArchiveMember(const std::string& path) {
    const auto parts = split(path);
    if (!parts) {
        return;
    }
    const auto& [archivePath, member] = *parts;
    const auto damaged = [&](const std::string& reason) {
        return cannot("read", path, "it is damaged in its archive: " + reason);
    };
    zlib_filefunc64_def files{openFile, readFile,  writeFile, tellFile,
                              seekFile, closeFile, fileError, nullptr};
    const std::unique_ptr<void, ArchiveCloser> archive(unzOpen2_64(archivePath.c_str(), &files));
    if (!archive) {
        // Not a zip archive that minizip reads; GDAL says what it makes of it.
        return;
    }
    unz_global_info64 global{};
    if (member.empty()) {
        // GDAL opens the one file of an archive that holds one.
        if (unzGetGlobalInfo64(archive.get(), &global) != UNZ_OK || global.number_entry != 1 ||
            unzGoToFirstFile(archive.get()) != UNZ_OK) {
            return;
        }
    } else if (unzLocateFile(archive.get(), member.c_str(), 1) != UNZ_OK) {
        return;
    }
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) !=
            UNZ_OK ||
        unzOpenCurrentFile(archive.get()) != UNZ_OK) {
        throw damaged("its entry cannot be read");
    }
    std::vector<char> buffer(1 << 20);
    std::uint64_t total = 0;
    for (;;) {
        const int got =
            unzReadCurrentFile(archive.get(), buffer.data(), static_cast<unsigned>(buffer.size()));
        if (got < 0) {
            unzCloseCurrentFile(archive.get());
            throw damaged("its compressed data are corrupt");
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::uint64_t>(got);
    }
    const int closed = unzCloseCurrentFile(archive.get());
    if (total != info.uncompressed_size) {
        throw damaged("it ends after " + decimal(static_cast<std::int64_t>(total)) + " of its " +
                      decimal(static_cast<std::int64_t>(info.uncompressed_size)) + " bytes");
    }
    if (closed == UNZ_CRCERROR) {
        throw damaged("its CRC-32 does not match its data");
    }
    if (closed != UNZ_OK) {
        throw damaged("its entry cannot be read");
    }
}

} // namespace morvelin
