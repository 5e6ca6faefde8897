// clipjoin: the play-list's clips as the sound-data blocks of one voice file.
#include "clipjoin/clipjoin.h"

#include <bit>
#include <cstdio>

#include "common/playlist.h"
#include "common/yin.h"
#include "platform/runtime.h"

// The header and the block heads are written as they lie in memory.
static_assert(std::endian::native == std::endian::little);

dos::FILE* VOCFpt = nullptr;

static constexpr char kVocId[] = "Creative Voice File\x1A";
static_assert(sizeof(kVocId) - 1 == sizeof(vochdr_tag::id));

static constexpr uint16_t kVocVersion = 0x010A;
static constexpr uint8_t kBlockSound = 1;
static constexpr uint8_t kTimeConstant = 166;  // 1000000 / (256 - 166) = 11111 Hz
static constexpr uint8_t kPackNone = 0;
static constexpr uint32_t kMaxBlockLen = 0xFFFFFF;  // three length bytes

int CreatVOCHD(const char* VOCname) {
    VOCFpt = dos::fopen(VOCname, "wb");
    if (VOCFpt == nullptr) {
        std::printf("Can't creat VOC\n");
        return 1;
    }
    VOCHDR hdr;
    for (unsigned i = 0; i < sizeof(hdr.id); ++i) hdr.id[i] = kVocId[i];
    hdr.voice_offset = sizeof(VOCHDR);
    hdr.version = kVocVersion;
    hdr.check_code = static_cast<uint16_t>(~hdr.version + 0x1234);
    // A failed write shows in the stream's error flag, which CloseVOC reports.
    dos::fwrite(&hdr, sizeof(hdr), 1, VOCFpt);
    return 0;
}

// Where the range from..to of a clip file of flen bytes lies: the 0-based position of its
// first byte (negative when it begins before the file) and its length.
static void VOCWindow(uint32_t flen, uint32_t from, uint32_t to, int64_t* start, uint32_t* count) {
    if (flen <= 0xFFFF && from <= 0xFFFF && to <= 0xFFFF) {
        // The original's 16-bit arithmetic, exact for the files and bounds it was made for.
        uint16_t L = static_cast<uint16_t>(flen);
        *start = static_cast<uint16_t>(L - static_cast<uint16_t>(to));
        *count = static_cast<uint16_t>(static_cast<uint16_t>(to) - static_cast<uint16_t>(from));
    } else {
        // In 16 bits these would wrap the window into another part of the file; whole, the
        // samples that the file doesn't hold come out as silence.
        *count = to - from;
        *start = static_cast<int64_t>(flen) - from - *count;
    }
}

int AppendVOC(const char* fullname, uint32_t from, uint32_t to) {
    int fd = dos::open(fullname, dos::kRead);
    if (fd == -1) return CLIP_UNREADABLE;
    long flen = dos::filelength(fd);
    dos::close(fd);
    if (flen < 0) return CLIP_UNREADABLE;

    int64_t start = 0;
    uint32_t count = 0;
    VOCWindow(static_cast<uint32_t>(flen), from, to, &start, &count);
    if (count > kMaxBlockLen - 2) return CLIP_NOMEMORY;

    uint8_t* rdbuf = nullptr;
    uint8_t* outbuf = nullptr;
    if (count > 0) {
        rdbuf = static_cast<uint8_t*>(dos::malloc(count));
        if (rdbuf == nullptr) return CLIP_NOMEMORY;
        outbuf = static_cast<uint8_t*>(dos::malloc(count));
        if (outbuf == nullptr) {
            dos::free(rdbuf);
            return CLIP_NOMEMORY;
        }
        // What lies outside the file is stored silence (0x00 decodes to 0x80).
        for (uint32_t i = 0; i < count; ++i) rdbuf[i] = 0x00;
    }

    // The data through a handle straight into the buffer: a stream would copy it once more.
    int fp = dos::open(fullname, dos::kRead);
    if (fp == -1) {
        dos::free(outbuf);
        dos::free(rdbuf);
        return CLIP_UNREADABLE;
    }
    // Past the end is silence; a failed read is a clip that can't be read. A short count is
    // the end of the file or a failure: the next read tells which.
    bool unread = false;
    int64_t before = start < 0 ? -start : 0;  // bytes of the window before the file
    if (before < count && dos::lseek(fp, static_cast<long>(start + before), dos::kSeekSet) >= 0) {
        unsigned want = count - static_cast<uint32_t>(before);
        int got = dos::read(fp, rdbuf + before, want);
        if (got >= 0 && static_cast<unsigned>(got) < want) {
            uint8_t probe;
            if (dos::read(fp, &probe, 1) < 0) got = -1;
        }
        unread = got < 0;
    }
    dos::close(fp);
    if (unread) {
        dos::free(outbuf);
        dos::free(rdbuf);
        return CLIP_UNREADABLE;
    }

    uint32_t blklen = count + 2;
    uint8_t lpBuf[6] = {kBlockSound,
                        static_cast<uint8_t>(blklen),
                        static_cast<uint8_t>(blklen >> 8),
                        static_cast<uint8_t>(blklen >> 16),
                        kTimeConstant,
                        kPackNone};
    dos::fwrite(lpBuf, sizeof(lpBuf), 1, VOCFpt);
    if (count > 0) {
        yindecode(rdbuf, outbuf, count);
        dos::fwrite(outbuf, 1, count, VOCFpt);
        dos::free(outbuf);
        dos::free(rdbuf);
    }
    return CLIP_OK;
}

int CloseVOC() {
    uint8_t Term = 0;
    dos::fwrite(&Term, 1, 1, VOCFpt);
    // A full disk must not pass for a finished voice file, but the only messages of a run
    // are those of a voice file that can't be created: the exit status tells it.
    bool failed = dos::ferror(VOCFpt) != 0;
    if (dos::fclose(VOCFpt) != 0) failed = true;
    VOCFpt = nullptr;
    return failed ? 1 : 0;
}

int clipjoin_main(int /*argc*/, char** /*argv*/) {
    if (CreatVOCHD(kVoiceFile) != 0) {
        std::printf("Err in CreatVOCHD\n");
        return pc::kExitFailure;
    }
    int status = pc::kExitOk;
    char path[256];
    dos::FILE* fp = OpenPlayList(path);
    clipline_tag clip = {};
    while (NextClipLine(fp, path, &clip)) {
        if (AppendVOC(clip.fullname, clip.from, clip.to) == CLIP_OK) continue;
        status = pc::kExitFailure;
        // Below 90 bytes the fallback range is inverted: nothing is appended for it.
        uint32_t len = 0;
        if (FallbackLength(&len) && len >= 2 * kFirstDataByte)
            AppendVOC(kFallbackClip, kFirstDataByte, len - kFirstDataByte);
        break;
    }
    if (CloseVOC() != 0) status = pc::kExitFailure;
    // A play-list that could not be read to its end was not done: it stays for another run.
    bool unread = fp != nullptr && dos::ferror(fp) != 0;
    if (fp != nullptr) dos::fclose(fp);
    if (unread) return pc::kExitFailure;
    dos::unlink(kPlayListFile);
    return status;
}
