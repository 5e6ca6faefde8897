// What a sound source on the board sounds into: 8-bit unsigned samples at the source's rate.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace pc {

/// Where a source's 8-bit unsigned samples go.
class SampleOut {
public:
    virtual ~SampleOut() = default;
    virtual void push(uint8_t sample, double rate_hz) = 0;
    /// push, without a call while the output's open block has room at that rate: a source
    /// that sounds on every timer tick costs a store a sample.
    void put(uint8_t sample, double rate_hz) {
        // The rate's bits: a block is only opened at a positive rate, where equal bits and
        // equal values are the same, and an integer compare is a cycle.
        if (next_ != end_ && std::bit_cast<uint64_t>(rate_hz) == block_rate_bits_) [[likely]]
            *next_++ = sample;
        else
            push(sample, rate_hz);
    }

protected:
    // The open block, [next_, end_) at the rate whose bits are block_rate_bits_, that put()
    // fills; empty when every sample must go through push.
    uint8_t* next_ = nullptr;
    uint8_t* end_ = nullptr;
    uint64_t block_rate_bits_ = 0;
};

}  // namespace pc
