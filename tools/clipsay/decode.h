// Text in any encoding into UTF-8, a piece at a time: a character cut between two pieces is
// carried over, and a byte that can't be decoded is named by its offset and skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/errors.h"

namespace clipsay {

class Decoder {
public:
    /// A decoder from `encoding` (UTF-8, GB2312, GBK, GB18030, Big5: any name iconv knows),
    /// or null with an error added when there is no such encoding.
    static std::unique_ptr<Decoder> open(const std::string& encoding, tools::Errors* errors);
    virtual ~Decoder() = default;

    /// The UTF-8 of the next `bytes` of the text. A character begun at their end waits for
    /// the next call, unless `last`; every byte that can't be decoded is left out and
    /// described in `errors` ("offset N: byte 0xNN is not GBK: skipped"), and, with `where`,
    /// where in the text returned it was left out.
    virtual std::string feed(std::string_view bytes, bool last, tools::Errors* errors,
                             std::vector<size_t>* where = nullptr) = 0;
    /// Counts `n` bytes of the text that the caller took out itself (the line ends).
    void skip(uint64_t n) { offset_ += n; }

protected:
    explicit Decoder(std::string name) : name_(std::move(name)) {}
    std::string bad_byte(uint64_t offset, unsigned char b) const;
    std::string name_;
    uint64_t offset_ = 0;  // of the first byte not yet fed
};

}  // namespace clipsay
