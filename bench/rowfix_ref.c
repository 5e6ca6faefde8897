// The reference for rowfix's speed: the least a converter must do, in 1 MiB blocks, with no
// dialogue and no virtual PC.
//   rowfix_ref IN OUT        converts IN into OUT, written in place
//   rowfix_ref -d IN OUT     durably: into a new OUT~ beside it, synced, renamed over OUT,
//                            the directory synced (what rowfix does)
#define _GNU_SOURCE
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBlock = 1 << 20 };
static unsigned char buf[kBlock + 1];

static int write_all(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) return -1;
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

// Converts the characters of b[0..n) in place, b[0] starting one; returns how many leading
// bytes are whole characters. A first byte (0xA0 and up) takes the next byte as its partner.
// Behind a byte below 0xA0 a character starts, so only an A7 F3..FE needs its place in the
// run of first bytes before it worked out; memchr finds the A7s.
static size_t convert(unsigned char* b, size_t n) {
    size_t run = 0;
    while (run < n && b[n - 1 - run] >= 0xA0) ++run;
    size_t whole = run % 2 ? n - 1 : n;
    size_t start = 0, from = 0;  // a character starts at `start`
    while (from + 1 < whole) {
        unsigned char* p = memchr(b + from, 0xA7, whole - 1 - from);
        if (!p) break;
        size_t i = (size_t)(p - b), j = i;
        unsigned char d = b[i + 1];
        if (d < 0xF3 || d > 0xFE) {
            from = i + 1;
            continue;
        }
        while (j > start && b[j - 1] >= 0xA0) --j;
        if ((i - j) % 2 == 0) {
            b[i] = 0xA6;
            b[i + 1] = (unsigned char)(d - 3);
            start = from = i + 2;
        } else {
            start = from = i + 1;
        }
    }
    return whole;
}

int main(int argc, char** argv) {
    int durable = argc == 4 && strcmp(argv[1], "-d") == 0;
    if (argc != 3 + durable) {
        fprintf(stderr, "usage: rowfix_ref [-d] IN OUT\n");
        return 2;
    }
    const char* in_path = argv[1 + durable];
    const char* out_path = argv[2 + durable];
    char tmp[4096];
    snprintf(tmp, sizeof tmp, "%s~", out_path);

    int in = open(in_path, O_RDONLY);
    int out = durable ? open(tmp, O_WRONLY | O_CREAT | O_EXCL, 0666)
                      : open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0) {
        perror("open");
        return 1;
    }
    size_t held = 0;  // a first byte whose partner is in the next block
    for (;;) {
        ssize_t got = read(in, buf + held, kBlock);
        if (got < 0) {
            perror("read");
            return 1;
        }
        if (got == 0) break;
        size_t n = held + (size_t)got;
        size_t whole = convert(buf, n);
        if (write_all(out, buf, whole) != 0) {
            perror("write");
            return 1;
        }
        held = n - whole;
        if (held) buf[0] = buf[whole];
    }
    if (held && write_all(out, buf, 1) != 0) {
        perror("write");
        return 1;
    }
    if (durable) {
        char dir[4096];
        snprintf(dir, sizeof dir, "%s", out_path);
        int d = -1;
        if (fsync(out) != 0 || rename(tmp, out_path) != 0 ||
            (d = open(dirname(dir), O_RDONLY | O_DIRECTORY)) < 0 || fsync(d) != 0) {
            perror("sync");
            return 1;
        }
        close(d);
    }
    if (close(out) != 0) {
        perror("close");
        return 1;
    }
    close(in);
    return 0;
}
