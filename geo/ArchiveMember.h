#pragma once

#include <string>

namespace morvelin {

// When `path` names a file inside a zip archive (/vsizip/{ARCHIVE}/NAME, /vsizip/ARCHIVE/NAME,
// so also an array in a NumPy .npz), reads that file whole once and throws an Error naming
// `path` when it is damaged: its data cut short of the size the archive gives, corrupt
// compressed data, or a CRC-32 that does not match. GDAL reads a member without these checks,
// and would fill what is missing with zeros or hand on what the damage made of it. Any other
// path, and a member that is not there (for GDAL to report), pass.
void checkArchiveMember(const std::string& path);

} // namespace morvelin
