// Writes the seed corpora of the fuzz targets, so that nothing binary is kept in the tree:
//   fuzz_seeds DIR   makes DIR/<target>/seed-N for every target.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "clip_bytes.h"

namespace {

using fuzz::le;
using fuzz::yin;

// The RIFF size counts what follows its own field: 4 bytes of "WAVE", 24 of format chunk, 8 of
// data head, so 36 plus the samples. `rate` and `align` are signed so that a seed can carry -1.
// `align` changes only its own field; the rest stays 8-bit mono.
std::string wav(uint32_t wavlen, int32_t rate, int16_t align, const char* data_mark = "data") {
    return "RIFF" + le(36 + wavlen, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
           le(static_cast<uint32_t>(rate), 4) + le(static_cast<uint32_t>(rate), 4) +
           le(static_cast<uint16_t>(align), 2) + le(8, 2) + data_mark + le(wavlen, 4) +
           std::string(wavlen, '\x80');
}

/// A 16-bit PCM WAV of `frames` frames of `channels` channels.
std::string wav16(uint32_t frames, uint16_t channels, uint32_t rate) {
    // Two bytes a sample: 4 frames of 2 channels make 16 bytes, and at 44100 Hz the byte rate
    // below is 176400.
    const uint32_t bytes = frames * channels * 2;
    std::string w = "RIFF" + le(36 + bytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
                    le(channels, 2) + le(rate, 4) + le(rate * channels * 2, 4) +
                    le(channels * 2u, 2) + le(16, 2) + "data" + le(bytes, 4);
    // The product wraps at 32 bits and its upper half is the sample: 0 for i = 0, 0x9E37 for i =
    // 1. The noise is the same on every run, so the corpus is too.
    for (uint32_t i = 0; i < bytes / 2; ++i) w += le((i * 2654435761u) >> 16, 2);
    return w;
}

/// A Sun/NeXT audio file of 8-bit linear samples.
std::string au(uint32_t n, uint32_t rate, uint32_t channels) {
    // This format stores its numbers high byte first, unlike WAV and VOC, so `le` can't serve
    // here.
    auto be = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // 24 is the header's own length, six fields of four bytes, and encoding 2 is 8-bit linear. `n`
    // counts bytes, not frames: 50 with two channels is 25 frames.
    std::string a = ".snd" + be(24) + be(n) + be(2) + be(rate) + be(channels);
    for (uint32_t i = 0; i < n; ++i) a += static_cast<char>(i * 13);
    return a;
}

/// A literal with its NULs: every byte but the terminator.
template <size_t N>
std::string lit(const char (&s)[N]) {
    // Built from a bare pointer, a string would end at the first NUL, and a seed whose first byte
    // is 0 would come out empty. `lit("\0")` has N = 2 and gives one zero byte.
    return std::string(s, N - 1);
}

// The header is 20 + 2 + 2 + 2 = 26 bytes, which is also the offset it gives for the first block.
// The last word checks the version: the complement of 0x010A plus 0x1234, kept to 16 bits, is
// 0x1129.
std::string voc_header() {
    return std::string("Creative Voice File\x1a", 20) + le(26, 2) + le(0x010A, 2) + le(0x1129, 2);
}

// The three-byte length leaves out the four bytes of head: a body of 10 makes a block of 14. The
// end block, type 0, has no length, so the seeds write it as a single NUL.
std::string block(uint8_t type, const std::string& body) {
    return std::string(1, static_cast<char>(type)) + le(static_cast<uint32_t>(body.size()), 3) +
           body;
}

// The time constant and a zero codec byte count as body: `sound(156, 10)` has length 12. The rate
// is 1000000 / (256 - tc), so 156 means 10000 Hz and 166 about 11111 Hz.
std::string sound(uint8_t tc, size_t n) {
    return block(
        1, std::string(1, static_cast<char>(tc)) + std::string(1, '\0') + std::string(n, '\x90'));
}

std::map<std::string, std::vector<std::string>> seeds() {
    std::map<std::string, std::vector<std::string>> s;
    // The start 45 is also spelled 045, which is 37 if taken as octal, and 0x2D.
    s["clipline"] = {"a1 0 3200",          "a1 100 9000",       "a1 300 100", "a1 045 3200",
                     "a1 0x2D 3200",       " \tname\v-1 +0X10", "x 089 7",    "",
                     std::string(120, 'n')};
    const std::string store = "C:\\S";
    // The low bit of the first byte picks the probe; the rest is the play-list. Names are those of
    // the clips in playlist_fuzz.cpp without their leading f: "big" is fbig.YIN, and "dir" is a
    // directory. Keep the two in step. The literal is split after \x1a because the "a" that
    // follows would be read as another hex digit.
    s["playlist"] = {
        lit("\x00.\na 0 0\nB 45 1000\n"),
        lit("\x01\\S\r\na 0 40\nx 0 4\n"),
        lit("\x00") + store + "\nmissing 0 100\n",
        lit("\x01.\nbig 0 0\nshort 1 2\nalign 0 0\nslow 0 9\nneg 0 9\n"),
        lit("\x00.\ndir 0 0\n\n\x1a"
            "a 0 0\n"),
        lit("\x00") + std::string(300, 'D') + "\n" + std::string(150, 'a') + "\n",
        lit("\x01.\na 200 200\na 300 100\na 0x2D 3200\n"),
    };
    // No selector byte here: a seed is the whole file. Cut to 40 bytes, a header is just long
    // enough for `reference_yin`, which reads the missing length as 0. A length of 0xFFFFFFFF
    // makes its `to` wrap round to 43. The 26 x's leave nothing for a first VOC block, so its
    // length is 0.
    s["probe"] = {yin(1000, 20),
                  yin(0xFFFFFFFF, 0),
                  yin(5, 5, 22050, 2),
                  yin(0, 0).substr(0, 40),
                  wav(10, 22050, 1),
                  wav(10, -1, 1),
                  wav(10, 8000, 2),
                  wav(10, 8000, 1, "LIST"),
                  voc_header() + sound(156, 10) + lit("\0"),
                  voc_header() + block(8, le(0xD2, 2) + le(0, 2)) + sound(166, 4) + lit("\0"),
                  "",
                  std::string(26, 'x')};
    // The first byte sets the block size: 0x10 gives 17, 0x02 gives 3, so the run of A7 splits a
    // pair at the first block's end. F2 and FF lie just outside the range that changes. In B0 A7
    // F3 41 nothing changes, since A7 is the partner of B0.
    s["rowfix"] = {lit("\x10\x41\xA7\xF5\x0D\x0A"), "\x01\xA7\xF3\xA7\xFE\xA7\xF2\xA7\xFF\xA6\xF0",
                   "\x03\xB0\xA7\xF3\x41", "\x07\xA7", lit("\x02") + std::string(40, '\xA7')};
    const std::vector<std::string> walks = {
        voc_header() + lit("\0"),
        voc_header() + sound(166, 100) + lit("\0"),
        voc_header() + sound(156, 10) + block(2, std::string(10, 'x')) + lit("\0"),
        voc_header() + block(3, le(99, 2) + "\xA6") + lit("\0"),
        voc_header() + block(4, le(1, 2)) + block(5, lit("hi\0")) + lit("\0"),
        voc_header() + block(6, le(2, 2)) + sound(166, 5) + block(7, "") + lit("\0"),
        voc_header() + block(8, le(0xD2, 2) + le(0, 2)) + sound(166, 4) + lit("\0"),
        voc_header() + block(9, le(11025, 4) + "\x08\x01" + le(0, 2) + le(0, 4) + "abc") +
            lit("\0"),
        voc_header() + sound(166, 100).substr(0, 50),
        voc_header() + block(1, lit("\xA6\x01zz")) + lit("\0"),
    };
    // These seeds carry their whole file after a 0 byte; those added below start with 1 and two
    // more bytes.
    for (const std::string& w : walks) s["vocwalk"].push_back(lit("\0") + w);
    // Virtual files near 4 GiB: a chain of the longest text blocks repeating with the file,
    // and sound blocks repeating the same way.
    uint32_t text = 0xFFFFFF;
    while ((text + 4) % 30 != 0) --text;
    // Header and block head make a 30-byte pattern, so the step from block to block must be a
    // multiple of 30. The loop lowers `text` by 19 to 16777196; with its head that is 16777200, or
    // 559240 patterns, and the next head falls on the same bytes. `substr` keeps only the type
    // byte, so that a length can be claimed without its body.
    s["vocwalk"].push_back(lit("\x01\x00\x80") + voc_header() + block(5, "").substr(0, 1) +
                           le(text, 3));
    s["vocwalk"].push_back(lit("\x01\xff\xff") + voc_header() + block(5, "").substr(0, 1) +
                           le(text, 3));
    s["vocwalk"].push_back(lit("\x01\x00\x00") + voc_header() + sound(166, 30));
    // A period of 32 divides 2^32: a chain of 2^24-byte text blocks wraps round to its own
    // start in 32-bit positions, which kept the walk going forever.
    s["vocwalk"].push_back(lit("\x01\x00\x80") + voc_header() + block(5, "").substr(0, 1) +
                           le(0xFFFFFC, 3) + lit("\0\0"));
    // Two 4-byte numbers, then a clip. The second number is in turn above, equal to and below the
    // first, or far past the clip's end; the last seed has no clip at all.
    s["clipjoin"] = {
        le(45, 4) + le(3200, 4) + yin(5000, 5000),
        le(45, 4) + le(45, 4) + yin(100, 100),
        le(0, 4) + le(100, 4) + yin(10, 10),
        le(45, 4) + le(70000, 4) + yin(100, 100),
        lit("\x80\x00\x00\x00") + le(0x20000, 4) + yin(100, 100),
        le(300, 4) + le(100, 4) + yin(1000, 1000),
        le(1, 4) + le(2, 4),
    };
    // Bytes 8 and 9 follow the signature; the loader target compares byte 9, here 1, with the
    // major version.
    const std::string image = std::string("CVSBDRV\x1a", 8) + lit("\x00\x01") + "clipvoice\r\n";
    // The last three are padded to 65519, 65520 and 65521 bytes: 0xBF gives 65456 + 63. Only the
    // last of them is too long to load. The cut images end right after the signature, or carry
    // major version 2.
    s["loader"] = {lit("\x00") + image,
                   lit("\x00") + image.substr(0, 8),
                   lit("\x00") + image.substr(0, 9) + lit("\x02"),
                   lit("\x00x"),
                   lit("\xbf") + image,
                   lit("\xc0") + image,
                   lit("\xc1") + image};
    s["encode"] = {
        lit("\x00") + wav(100, 22050, 1),
        lit("\x01") + wav16(4, 2, 44100),
        lit("\x02") + wav16(40, 1, 8000),
        lit("\x03") + wav(10, 1, 1),
        lit("\x00") + au(50, 8000, 2),
        lit("\x00") + au(50, 0x7FFFFFFF, 1),
        lit("\x00") + wav(10, 0x7FFFFFFF, 1),
        lit("\x00") + wav(0, 8000, 1),
        lit("\x00") + "RIFF",
    };
    // I16 and D8 are one past the PC's highest interrupt line, 15, and DMA channel, 7.
    s["blaster"] = {"A220 I5 D1",       "A220 I5 D1 H5 P330 T6", "a240 i7 d3",  "A220",
                    "A 220 I5 D1",      "A10000 I5 D1",          "A220 I16 D1", "A220 I5 D8",
                    "  A2a0\tI15\nD7  "};
    // Literals break after \x06, \x07 and \x09 where a digit or the A of "A220" comes next, or the
    // escape would swallow it.
    s["settings"] = {
        lit("\x00none\n\x01virtual\n\x06"
            "576\n\x07"
            "0,5,100\n\x08resident\n\x09"
            "A220 I5 D1\n"),
        lit("\x00wav:\n\x01real\n\x06"
            "609\n\x07"
            "1,,2\n"),
        lit("\x02\n\x0a\n\x0b/run/user/0\n\x03.\n\x04/nonexistent\n"),
        lit("\x09none\n\x08none\n\x07\n\x06-1\n"),
    };
    s["clipsay"] = {
        "\x00the quick  Brown, fox! gr\xC3\xBC\xC3\x9F"
        "e \xE2\x80\x9C"
        "du\xE2\x80\x9D gr\xFC\xDF"
        "e",
        "\x01\x04the quick\nbrown fox jumps\n\nover",
        "\x01\x3F" + std::string(200, 'x') + " dog\n",
        "\x02# comment\r\nHello  hel lo   # two\n\nalone\ntwo-words a\nBYE bye2\n",
        "\x03" + yin(8000, 8000),
        "\x03" + yin(100, 100, 11025, 2),
        "\x03" + yin(100, 100, -1),
        "\x03" + yin(0xFFFFFFFF, 12000),
    };
    // Only the first seed holds a NUL and needs `lit`. It ends inside a three-byte UTF-8
    // character.
    s["zhfront"] = {
        lit("\x00你好，世界 a\xFF\xE4\xBD"),
        "\x01\xC4\xE3\xBA\xC3\xA3\xAC\xFF\xCA",
        "\x02你好，我不是第一个。2026年有123个，3.14，50%\n一下五五五",
        "\x03你好２个、一二三？㐀",
    };
    s["english"] = {
        "Hello, Mr. Smith: it's 10:30pm on 2026-12-31 and $5.50 costs 50% more!",
        "caf\xC3\xA9 NA\xC3\x8FVE \xC3\x86r\xC3\xB8 \xF0\x9F\x98\x80\xEF\xB8\x8F "
        "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
        "\xD0\x9F\xD1\x80\xD0\xB8 \xCE\xB3\xCE\xB5\xCE\xB9\xCE\xAC \xCF\x80 "
        "\xE3\x81\x93\xE3\x82\x93 \xEC\x95\x88",
        "ext4 F10 e.g. U.S.A. --help a/b 1,234,567.89 1st 3rd GitHub filesystem",
    };
    // The first byte modulo 3 picks the check. In the command seed, the byte 3 sets pieces of 1 +
    // 3 = 4 bytes and is itself part of the stream. The last seed makes three samples out of line
    // feeds, 0x7D, 0 and 1.
    s["sdmodule"] = {
        lit("\x00<speak>the <mark name=\"a\"/>fox &amp; &#20013;<!-- x --><s>dog</s></speak>"),
        lit("\x00<mark name='a'/><mark name=\"b&lt;\"/><![CDATA[a<b]]>"),
        lit("\x00hi <s xml:lang=\"zh\">a<mark name=\"m\"/>b</s><p xml:lang='en'>c</p>d"),
        "\x01\x03INIT\nSPEAK\nhello\n..\n.\nSET\nrate=20\n.\nSTOP\n",
        lit("\x02\x0A\x7D\x7D\x0A\x00\x01"),
    };
    // One path has a NUL in its middle; without `lit` it would end at C:\a.
    s["dospath"] = {"C:\\S\\YIN\\fa.YIN",
                    "\\sub\\yin\\FA.yin",
                    "d:..\\..\\..\\etc",
                    "..\\x",
                    "z:/a/./b/../../..",
                    "C:",
                    "x",
                    lit("C:\\a\0..\\.."),
                    "//\\\\"};
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    // `mkdir` makes one level, so the parent of DIR must exist. A directory that is already there
    // is no error.
    const std::string dir = argv[1];
    ::mkdir(dir.c_str(), 0755);
    for (const auto& [target, list] : seeds()) {
        const std::string sub = dir + "/" + target;
        ::mkdir(sub.c_str(), 0755);
        // A seed is named by its place in the list, so one inserted in the middle renumbers those
        // after it.
        for (size_t i = 0; i < list.size(); ++i) {
            std::ofstream f(sub + "/seed-" + std::to_string(i), std::ios::binary);
            f.write(list[i].data(), static_cast<std::streamsize>(list[i].size()));
            // This also catches a failed open, which leaves the stream in a failed state where
            // `write` does nothing.
            if (!f) {
                std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", sub.c_str());
                return 1;
            }
        }
    }
    return 0;
}
