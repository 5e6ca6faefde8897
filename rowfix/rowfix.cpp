// rowfix: converts a ".QDX" text from the FMTA to the FMTB code layout.
#include "rowfix/rowfix.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/runtime.h"

namespace {

constexpr char kExt[] = ".QDX";
// The host opens no longer path, so a name that does not fit could never be opened anyway.
constexpr size_t kPathSize = 4096;
constexpr size_t kNameSize = kPathSize - (sizeof kExt - 1);
// Room for "~" and the number of the temporary file.
constexpr size_t kTmpSize = kPathSize + 1 + 20;

// Big blocks through the streams' handles: the streams' own buffers would copy every byte
// once more, and the conversion is meant to keep up with a plain copy.
constexpr size_t kBlock = 256 * 1024;
// One byte in front for a first byte carried over from the previous block.
uint8_t buf[1 + kBlock];

constexpr uint8_t kFirstMin = 0xA0;

/// Reads one word as scanf("%s") does, without its overrun: the rest of a word too long for
/// `word` is read and dropped. false when the word was cut.
bool readword(char* word, size_t size) {
    std::fflush(stdout);
    int c;
    do c = std::getchar();
    while (c != EOF && std::isspace(c));
    size_t n = 0;
    bool whole = true;
    for (; c != EOF && !std::isspace(c); c = std::getchar()) {
        if (n + 1 < size)
            word[n++] = static_cast<char>(c);
        else
            whole = false;
    }
    word[n] = '\0';
    return whole;
}

/// One character after white space, as scanf(" %c") does; 0 at the end of the input.
char readchar() {
    std::fflush(stdout);
    int c;
    do c = std::getchar();
    while (c != EOF && std::isspace(c));
    return c == EOF ? '\0' : static_cast<char>(c);
}

constexpr int kAnyAttrib = dos::kAttrHidden | dos::kAttrSystem | dos::kAttrDirectory;

/// Nothing at all under `path`, not even a device.
bool isfree(const char* path) {
    dos::ffblk blk;
    if (dos::findfirst(path, &blk, kAnyAttrib) == 0) return false;
    int h = dos::open(path, dos::kRead);
    if (h >= 0) {
        dos::close(h);
        return false;
    }
    return dos::doserrno() == dos::kErrFileNotFound || dos::doserrno() == dos::kErrPathNotFound;
}

/// Whether the output is a plain file, or none, that a finished temporary file may replace.
/// Anything else (a device, a directory) is opened as it is: a device takes the text as it
/// comes, and a directory fails to open as it should.
bool replaceable(const char* path) {
    dos::ffblk blk;
    if (dos::findfirst(path, &blk, kAnyAttrib) == 0) return !(blk.ff_attrib & dos::kAttrDirectory);
    return isfree(path);
}

constexpr int kFileExists = 80;  // the DOS error of a create-new onto a taken name

/// Opens where the converted text goes: a new temporary file beside `OutPath`, named in
/// `TmpPath`, or `OutPath` itself (then `TmpPath` is empty). A handle, or -1.
int openout(const char* OutPath, char* TmpPath) {
    TmpPath[0] = '\0';
    if (!replaceable(OutPath)) return dos::creat(OutPath);
    dos::ffblk blk;
    if (dos::findfirst(OutPath, &blk, kAnyAttrib) == 0) {
        // Replacing it must need what emptying it would: leave a file we may not write alone.
        int h = dos::open(OutPath, dos::kWrite);
        if (h < 0) return -1;
        dos::close(h);
    }
    // A number in use, by another run or left by a crash, is passed by; the name only counts
    // as ours once the create made it.
    char name[kTmpSize];
    for (unsigned long i = 0;; ++i) {
        std::snprintf(name, sizeof name, "%s~%lu", OutPath, i);
        int h = dos::creatnew(name);
        if (h >= 0) {
            std::memcpy(TmpPath, name, sizeof name);
            return h;
        }
        if (dos::doserrno() != kFileExists || i == ULONG_MAX) return -1;
    }
}

enum Converted { kConverted, kReadFailed, kWriteFailed };

/// Converts the `Flen` bytes of `in` into `out`, paired as if read one by one from the start;
/// a first byte at the end of a block waits in front of the next one. Says which side failed
/// when one did.
Converted convert(dos::FILE* in, int out, long Flen) {
    if (Flen < 0 || dos::fseek(in, 0L, dos::kSeekSet) != 0) return kReadFailed;  // no length
    const int fd = dos::fileno(in);
    long count = 0;
    size_t held = 0;
    while (count < Flen) {
        size_t want = kBlock;
        if (static_cast<size_t>(Flen - count) < want) want = static_cast<size_t>(Flen - count);
        int got = dos::read(fd, buf + held, static_cast<unsigned>(want));
        if (got < 0) return kReadFailed;  // what was not read is not converted
        if (got == 0) break;              // the file got shorter meanwhile
        count += got;
        size_t n = held + static_cast<size_t>(got);
        size_t done = convblock(buf, n);
        // A write of nothing would cut the file short in DOS.
        if (done && dos::write(out, buf, static_cast<unsigned>(done)) != static_cast<int>(done))
            return kWriteFailed;
        held = n - done;
        if (held) buf[0] = buf[done];
    }
    // A first byte with no partner at the end of the file stands alone.
    return !held || dos::write(out, buf, 1) == 1 ? kConverted : kWriteFailed;
}

}  // namespace

// The length in a 32-bit count would wrap past 2 GiB and convert nothing; a long holds it.
long filesize(dos::FILE* stream) {
    long pos = dos::ftell(stream);
    dos::fseek(stream, 0L, dos::kSeekEnd);
    long len = dos::ftell(stream);
    dos::fseek(stream, pos, dos::kSeekSet);
    return len;
}

// A byte below 0xA0 is a character of its own or a second byte; either way a character starts
// behind it. So a run of bytes of 0xA0 and above that follows one pairs off from its start,
// and only a rare A7 F3..FE needs its place in such a run worked out.
size_t convblock(uint8_t* buf, size_t n) {
    size_t run = n;
    while (run > 0 && buf[run - 1] >= kFirstMin) --run;
    const size_t whole = (n - run) % 2 ? n - 1 : n;

    size_t start = 0;  // a character starts here
    size_t from = 0;
    while (from + 1 < whole) {
        auto* hit = static_cast<uint8_t*>(std::memchr(buf + from, 0xA7, whole - 1 - from));
        if (!hit) break;
        size_t i = static_cast<size_t>(hit - buf);
        uint8_t d = buf[i + 1];
        if (d < 0xF3 || d > 0xFE) {
            from = i + 1;
            continue;
        }
        size_t j = i;
        while (j > start && buf[j - 1] >= kFirstMin) --j;
        if ((i - j) % 2 == 0) {
            buf[i] = 0xA6;
            buf[i + 1] = static_cast<uint8_t>(d - 3);
            start = from = i + 2;
        } else {
            start = from = i + 1;
        }
    }
    return whole;
}

int rowfix_main(int, char**) {
    char InFname[kNameSize];
    char OutFname[kNameSize];
    char InPath[kPathSize];
    char OutPath[kPathSize];
    char TmpPath[kTmpSize];

    std::printf("FMTA FILENAME to be converted:[without .QDX]");
    bool in_whole = readword(InFname, sizeof InFname);
    std::printf("FMTB filename                :[without .QDX]");
    bool out_whole = readword(OutFname, sizeof OutFname);
    std::snprintf(InPath, sizeof InPath, "%s%s", InFname, kExt);
    std::snprintf(OutPath, sizeof OutPath, "%s%s", OutFname, kExt);

    dos::FILE* in = in_whole ? dos::fopen(InPath, "rb") : nullptr;
    if (!in) {
        std::printf("cannot open %s\n", InPath);
        return pc::kExitFailure;
    }

    dos::ffblk blk;
    if (out_whole && dos::findfirst(OutPath, &blk, 0) == 0) {
        std::printf("The file: %s is already existing! OverWrite?\n", OutPath);
        char yn = readchar();
        if (yn != 'y' && yn != 'Y') {
            dos::fclose(in);
            return pc::kExitOk;
        }
    }

    // The temporary file goes on every way out but the rename, an interruption included.
    TmpPath[0] = '\0';
    int out = -1;
    bool written = false;
    bool read_failed = false;
    try {
        out = out_whole ? openout(OutPath, TmpPath) : -1;
        if (out < 0) {
            std::printf("cannot open %s\n", OutPath);
            dos::fclose(in);
            return pc::kExitFailure;
        }

        long Flen = filesize(in);
        std::printf("%ld", Flen);
        std::fflush(stdout);

        Converted how = convert(in, out, Flen);
        read_failed = how == kReadFailed;
        written = how == kConverted;
        dos::fclose(in);
        // On the disk before it takes the name: a crash leaves the old text or the new one.
        if (written && TmpPath[0] != '\0' && dos::commit(out) != 0) written = false;
        int closed = dos::close(out);
        out = -1;
        if (closed != 0) written = false;
        if (TmpPath[0] != '\0') {
            if (written && dos::rename(TmpPath, OutPath) == 0)
                TmpPath[0] = '\0';
            else
                written = false;
        }
    } catch (...) {
        // A signal unwinds the program once: these calls still work.
        if (out >= 0) dos::close(out);
        if (TmpPath[0] != '\0') dos::unlink(TmpPath);
        throw;
    }
    if (TmpPath[0] != '\0') dos::unlink(TmpPath);
    if (read_failed) {
        std::printf("cannot read %s\n", InPath);
        return pc::kExitFailure;
    }
    if (!written) {
        std::printf("cannot write %s\n", OutPath);
        return pc::kExitFailure;
    }
    return pc::kExitOk;
}
