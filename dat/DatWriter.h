#pragma once

#include "base/Bytes.h"
#include "dat/DatFormat.h"

#include <cstdint>
#include <vector>

namespace morvelin {

// Writes the bytes of a DAT file: the one writer of the format, for sample tiles, imports, tests
// and benchmarks. Whole blocks go through ground(), full() and var(), which also count what the
// header states; byte(), word() and dword() write anything at all, damaged files included.
class DatWriter {
public:
    DatWriter& byte(std::uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
    DatWriter& word(std::uint16_t w) {
        bytes.resize(bytes.size() + 2);
        writeLe16(bytes.data() + bytes.size() - 2, w);
        return *this;
    }
    DatWriter& dword(std::int32_t d) {
        bytes.resize(bytes.size() + 4);
        writeLe32(bytes.data() + bytes.size() - 4, static_cast<std::uint32_t>(d));
        return *this;
    }
    // The 18 header bytes, field after field, with the counts as given; finishHeader() can fill
    // them in later.
    DatWriter& header(std::uint8_t name1 = 45, std::uint8_t name2 = 7, std::uint16_t head1 = 1,
                      std::uint16_t head2 = 2, std::int32_t var = 0, std::int32_t fixed = 0,
                      std::int32_t ground = 0) {
        return byte(name1).byte(name2).word(head1).word(head2).dword(var).dword(fixed).dword(
            ground);
    }
    // A ground block: layer 1 := a and layer 10 := b in every cell, stored as written.
    DatWriter& ground(std::int16_t a, std::int16_t b) {
        ++groundBlocks_;
        word(dat::GroundIndicator).word(static_cast<std::uint16_t>(a));
        return word(static_cast<std::uint16_t>(b));
    }
    // A full block whose value word i is value(i); the reader stores half of it in layer 1.
    template <typename F> DatWriter& full(F value) {
        ++fullBlocks_;
        // The block's size is known, so it is set aside once and filled in place: a tile of
        // full blocks is four million words.
        const std::size_t at = bytes.size();
        bytes.resize(at + 2 * (1 + dat::CellsPerBlock));
        std::uint8_t* out = bytes.data() + at;
        writeLe16(out, dat::FullIndicator);
        for (int i = 0; i < dat::CellsPerBlock; ++i) {
            writeLe16(out + 2 + 2 * i, static_cast<std::uint16_t>(value(i)));
        }
        return *this;
    }
    DatWriter& fullOf(std::int16_t v) {
        return full([v](int) { return v; });
    }
    // A var block: cell i gets the value words values(i), a std::vector<std::uint16_t>, into
    // its layers from 1 on, each halved by the reader.
    template <typename F> DatWriter& var(std::uint16_t indicator, F values) {
        word(indicator);
        for (int i = 0; i < dat::CellsPerBlock; ++i) {
            const std::vector<std::uint16_t> v = values(i);
            word(static_cast<std::uint16_t>(v.size()));
            for (std::uint16_t w : v) {
                word(w);
            }
            varValues_ += static_cast<std::uint32_t>(v.size());
        }
        return *this;
    }

    // Writes into the header, which must already be there, the counts of the blocks written
    // through ground(), full() and var().
    DatWriter& finishHeader() {
        const auto put = [this](std::size_t at, std::uint32_t value) {
            // at() refuses a header that is not there.
            writeLe32(&bytes.at(at + 3) - 3, value);
        };
        put(dat::VarDataCountOffset, varValues_ + fullBlocks_ * dat::CellsPerBlock);
        put(dat::FixedBlockCountOffset, fullBlocks_ + groundBlocks_);
        put(dat::GroundBlockCountOffset, groundBlocks_);
        return *this;
    }

    std::vector<std::uint8_t> bytes;

private:
    std::uint32_t groundBlocks_ = 0;
    std::uint32_t fullBlocks_ = 0;
    std::uint32_t varValues_ = 0;
};

} // namespace morvelin
