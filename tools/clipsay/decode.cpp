/*
 * Turns encoded text into UTF-8 a piece at a time, with its own checker for text that is UTF-8
 * already and iconv for the rest. Decoder::open picks the class, and both feed methods take the
 * same path: carried bytes go in front of the new ones, what is good is copied, an unfinished
 * character is kept for the next call, and a byte that doesn't fit is reported and passed over.
 * offset_ counts bytes as they are fed, carried ones included, so a message names a place in the
 * whole input.
 */
#include "decode.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace clipsay {
namespace {

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The length of the well-formed UTF-8 character at the start of `s`: 0 when it is not one,
// and -1 when `s` ends inside one that is well-formed so far.
int utf8_length(std::string_view s) {
    // `s` must not be empty, as its first byte is read at once.
    auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    uint8_t c = b(0);
    if (c < 0x80) return 1;
    int n;
    uint8_t lo = 0x80, hi = 0xBF;  // the bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // The narrowed bounds refuse what the bit pattern alone would let in: E0 and F0 with a low
        // second byte are overlong forms, ED above 9F gives surrogates, and F4 above 8F goes past
        // U+10FFFF.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (int i = 1; i < n; ++i) {
        if (static_cast<size_t>(i) >= s.size()) return -1;
        uint8_t t = b(static_cast<size_t>(i));
        if (i == 1 ? (t < lo || t > hi) : (t & 0xC0) != 0x80) return 0;
    }
    return n;
}

class Utf8Decoder : public Decoder {
public:
    Utf8Decoder() : Decoder("UTF-8") {}
    std::string feed(std::string_view bytes, bool last, tools::Errors* errors,
                     std::vector<size_t>* where) override {
        std::string text = std::move(carry_);
        carry_.clear();
        // The carried bytes were counted when they came, so this text begins before offset_: with
        // offset_ at 10 and 2 bytes carried, index 0 is byte 8.
        uint64_t base = offset_ - text.size();
        text.append(bytes);
        offset_ += bytes.size();
        std::string out;
        out.reserve(text.size());
        size_t at = 0, clean = 0;  // [clean, at) is well-formed and not yet copied
        while (at < text.size()) {
            // Runs of ASCII, the most of any text, in one step.
            if (static_cast<uint8_t>(text[at]) < 0x80) {
                ++at;
                continue;
            }
            int n = utf8_length(std::string_view(text).substr(at));
            if (n > 0) {
                at += static_cast<size_t>(n);
                continue;
            }
            out.append(text, clean, at - clean);
            // With `last` set nothing more can come, so a cut character falls through and its
            // bytes are reported one by one.
            if (n < 0 && !last) {
                carry_ = text.substr(at);
                return out;
            }
            errors->push_back(bad_byte(base + at, static_cast<uint8_t>(text[at])));
            if (where) where->push_back(out.size());
            clean = ++at;
        }
        out.append(text, clean, at - clean);
        return out;
    }

private:
    std::string carry_;
};

class IconvDecoder : public Decoder {
public:
    IconvDecoder(std::string name, iconv_t cd) : Decoder(std::move(name)), cd_(cd) {}
    ~IconvDecoder() override { iconv_close(cd_); }
    std::string feed(std::string_view bytes, bool last, tools::Errors* errors,
                     std::vector<size_t>* where) override {
        std::string text = std::move(carry_);
        carry_.clear();
        uint64_t base = offset_ - text.size();
        text.append(bytes);
        offset_ += bytes.size();
        std::string out;
        char buf[16384];
        char* in = text.data();
        size_t left = text.size();
        while (left > 0) {
            char* to = buf;
            size_t room = sizeof buf;
            size_t r = iconv(cd_, &in, &left, &to, &room);
            out.append(buf, static_cast<size_t>(to - buf));
            if (r != static_cast<size_t>(-1)) continue;
            // The buffer was full. iconv has moved `in` and `left` on, so the next round continues
            // with an empty one.
            if (errno == E2BIG) continue;
            if (errno == EINVAL && !last) {
                carry_.assign(in, left);
                break;
            }
            // Not this encoding (or cut off at the end): the byte is skipped, the rest read on.
            size_t at = static_cast<size_t>(in - text.data());
            errors->push_back(bad_byte(base + at, static_cast<uint8_t>(*in)));
            if (where) where->push_back(out.size());
            ++in;
            --left;
            // Puts the converter back in its initial state, so a shift begun before the bad byte
            // doesn't change how the rest is read.
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t cd_;
    std::string carry_;
};

}  // namespace

std::string Decoder::bad_byte(uint64_t offset, unsigned char b) const {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", b);
    return "offset " + std::to_string(offset) + ": byte " + hex + " is not " + name_ + ": skipped";
}

std::unique_ptr<Decoder> Decoder::open(const std::string& encoding, tools::Errors* errors) {
    std::string name = upper(encoding);
    if (name == "UTF-8" || name == "UTF8") return std::make_unique<Utf8Decoder>();
    // iconv gets the name as it was given; the upper-case one serves the comparison above and the
    // messages.
    iconv_t cd = iconv_open("UTF-8", encoding.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        errors->push_back("unknown encoding \"" + encoding + "\"");
        return nullptr;
    }
    return std::make_unique<IconvDecoder>(name, cd);
}

}  // namespace clipsay
