// Bytes that a parser reads by position: a file open on a DOS handle, or memory. The voice
// file walker and the clip header checks take one, so tests and fuzzers run them on bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace pc {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    /// The length in bytes, or -1 when it can't be had (`error` tells why).
    virtual int64_t length() = 0;
    /// Up to `n` bytes from position `pos` into `out`: the count, short at the end of the
    /// bytes and 0 past it, or -1 when the read failed (`error` tells why).
    virtual int64_t read(uint64_t pos, void* out, size_t n) = 0;
    /// The DOS error code of the last failure; 0 for none.
    virtual int error() const { return 0; }
};

/// Bytes in memory; header-only, so that tools without the virtual PC can use it. Pieces may be
/// placed anywhere in a length of any size, zeros between them: a sparse file of 4 GiB costs only
/// its pieces.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : length_(bytes.size()) { put(0, bytes); }
    explicit MemorySource(uint64_t length) : length_(length) {}

    /// Places `bytes` at `at`, over what was there; what lies past the length is never read.
    void put(uint64_t at, std::string_view bytes) {
        if (!bytes.empty()) pieces_[at] = std::string(bytes);
    }
    int64_t length() override { return static_cast<int64_t>(length_); }
    int64_t read(uint64_t pos, void* out, size_t n) override {
        if (pos >= length_) return 0;
        n = static_cast<size_t>(std::min<uint64_t>(n, length_ - pos));
        auto* dst = static_cast<uint8_t*>(out);
        std::memset(dst, 0, n);
        const uint64_t end = pos + n;
        for (const auto& [at, bytes] : pieces_) {
            if (at >= end) break;
            const uint64_t piece_end = at + bytes.size();
            if (piece_end <= pos) continue;
            const uint64_t from = std::max(at, pos), to = std::min(piece_end, end);
            std::memcpy(dst + (from - pos), bytes.data() + (from - at),
                        static_cast<size_t>(to - from));
        }
        return static_cast<int64_t>(n);
    }

private:
    uint64_t length_;
    std::map<uint64_t, std::string> pieces_;  // later pieces win where they overlap
};

/// The file open on a DOS handle, from the position the handle had when this was made; only
/// the program-facing calls of dos.h are used. The handle stays its owner's.
class DosFileSource final : public ByteSource {
public:
    explicit DosFileSource(int handle);
    int64_t length() override;
    int64_t read(uint64_t pos, void* out, size_t n) override;
    int error() const override { return error_; }

private:
    bool failed();

    int handle_;
    long base_ = -1;  // the handle's position at the start, once known
    int error_ = 0;
};

}  // namespace pc
