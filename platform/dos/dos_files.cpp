// The DOS file, search and environment calls of dos.h, on the current machine's file table.
// Each call first lets a pending SIGINT or SIGTERM unwind the program; a stream's per-byte
// calls do so whenever they refill or flush their buffer. The handle table and the streams
// report failures; this layer traces them.
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "platform/dos/dos_machine.h"
#include "platform/dos/files.h"
#include "platform/machine/trace.h"

namespace dos {
namespace {

using Table = pc::Handles;

// The other helpers and the calls below reach the machine's files through here, so the signal
// check comes before any file work. It may unwind the caller, so nothing that needs releasing
// should be held across it.
pc::FileTable& files() {
    pc::dos_check_signals();
    return pc::dos_file_table();
}

Table& table() {
    return files().handles();
}

pc::Streams& streams() {
    return files().streams();
}

// A null path is traced as empty text, since %s must not be given a null pointer.
const char* shown(const char* path) {
    return path ? path : "";
}

const char* access_name(int access) {
    switch (access) {
        case kRead:
            return "r";
        case kWrite:
            return "w";
        case kReadWrite:
            return "rw";
    }
    return "?";
}

// A failed open still leaves a line, with "-" where the handle would be, as in "open - r X.VOC".
void trace_open(Table& t, int handle, int access, const char* path) {
    if (!t.trace().on()) return;
    if (handle >= 0)
        t.trace().line("open %d %s %s", handle, access_name(access), shown(path));
    else
        t.trace().line("open - %s %s", access_name(access), shown(path));
}

void trace_create(Table& t, int handle, const char* path) {
    if (!t.trace().on()) return;
    if (handle >= 0)
        t.trace().line("create %d %s", handle, shown(path));
    else
        t.trace().line("create - %s", shown(path));
}

void trace_close(Table& t, int handle) {
    if (t.trace().on()) t.trace().line("close %d", handle);
}

/// A stream mode: "r", "w" or "a", then any of "b", "t" and "+".
struct Mode {
    char kind = 0;
    bool binary = false;
    bool update = false;
};

// The kind letter comes first and the rest in any order: "rb+" and "r+b" are the same mode. "b"
// and "t" exclude each other and nothing may repeat, so "rbt", "rbb" and "r++" are refused. After
// a refusal `mode` may be partly filled.
bool parse_mode(const char* text, Mode* mode) {
    if (!text || (text[0] != 'r' && text[0] != 'w' && text[0] != 'a')) return false;
    mode->kind = text[0];
    bool text_given = false;
    for (const char* p = text + 1; *p; ++p) {
        if (*p == 'b' && !mode->binary && !text_given)
            mode->binary = true;
        else if (*p == 't' && !mode->binary && !text_given)
            text_given = true;
        else if (*p == '+' && !mode->update)
            mode->update = true;
        else
            return false;
    }
    return true;
}

}  // namespace

// ---- handles ---------------------------------------------------------------------------

int open(const char* path, int access) {
    Table& t = table();
    int h = t.open(path, access, pc::Disposition::kOpenExisting, nullptr);
    trace_open(t, h, access, path);
    return h;
}

// An existing file is emptied, unlike in creatnew, and the handle is opened for writing only.
int creat(const char* path) {
    Table& t = table();
    int h = t.open(path, kWrite, pc::Disposition::kCreateTruncate, nullptr);
    trace_create(t, h, path);
    return h;
}

int close(int handle) {
    Table& t = table();
    // Asked before the close, because afterwards the table can no longer tell. A handle that was
    // never open leaves no trace line.
    bool was_open = t.is_open(handle);
    int r = t.close(handle);
    if (was_open) trace_close(t, handle);
    return r;
}

int read(int handle, void* buf, unsigned len) {
    return table().read(handle, buf, len);
}

int write(int handle, const void* buf, unsigned len) {
    return table().write(handle, buf, len);
}

long lseek(int handle, long offset, int whence) {
    return table().lseek(handle, offset, whence);
}

long filelength(int handle) {
    return table().filelength(handle);
}

int unlink(const char* path) {
    Table& t = table();
    int r = t.unlink(path);
    // The result is traced too, so failed deletions show up as -1.
    if (t.trace().on()) t.trace().line("delete %d %s", r, shown(path));
    return r;
}

int rename(const char* from, const char* to) {
    Table& t = table();
    int r = t.rename(from, to);
    // Only the new name appears in the trace line.
    if (t.trace().on()) t.trace().line("rename %d %s", r, shown(to));
    return r;
}

int doserrno() {
    return table().doserrno();
}

int findfirst(const char* path, ffblk* blk, int attrib) {
    Table& t = table();
    int r = t.findfirst(path, blk, attrib);
    if (t.trace().on()) t.trace().line("find %d %s", r, shown(path));
    return r;
}

// ---- streams ---------------------------------------------------------------------------

FILE* fopen(const char* path, const char* mode_text) {
    // Fetched once, so that one signal check covers the whole call and the handle and its stream
    // come from the same file table.
    pc::FileTable& ft = files();
    Table& t = ft.handles();
    Mode mode;
    if (!parse_mode(mode_text, &mode)) {
        // A bad mode is refused before any file is opened, created or emptied, and leaves no trace
        // line.
        t.fail(kErrInvalidAccess);
        return nullptr;
    }
    // "+" gives both directions whatever the letter: "r+", "w+" and "a+" are kReadWrite, while
    // plain "r" is kRead and plain "w" or "a" is kWrite.
    int access = mode.update ? kReadWrite : mode.kind == 'r' ? kRead : kWrite;
    int h;
    if (mode.kind == 'r') {
        h = t.open(path, access, pc::Disposition::kOpenExisting, nullptr);
        trace_open(t, h, access, path);
    } else if (mode.kind == 'w') {
        h = t.open(path, access, pc::Disposition::kCreateTruncate, nullptr);
        trace_create(t, h, path);
    } else {
        // Append may open or create, and `created` tells which happened, so that the trace line
        // has the matching form.
        bool created = false;
        h = t.open(path, access, pc::Disposition::kOpenOrCreate, &created);
        if (created)
            trace_create(t, h, path);
        else
            trace_open(t, h, access, path);
    }
    if (h < 0) return nullptr;
    // The flags come from the mode: "rb" passes true, false, false, false, and "a+" passes true
    // for all four.
    FILE* f =
        ft.streams().attach(h, access != kWrite, access != kRead, !mode.binary, mode.kind == 'a');
    if (!f) {
        // With no stream to own the handle, it must be closed here or it would stay open. The
        // error is saved first and set again last, so that the caller sees why attaching failed
        // even if the close changes the code.
        const int err = t.doserrno();
        t.close(h);
        trace_close(t, h);
        t.fail(err);
    }
    return f;
}

int fclose(FILE* f) {
    pc::FileTable& ft = files();
    // Stays -1 unless the stream layer reports a handle it closed. The trace depends on that and
    // not on `r`, so a close that also returns a failure is still traced.
    int closed = -1;
    int r = ft.streams().fclose(f, &closed);
    Table& t = ft.handles();
    if (closed >= 0) trace_close(t, closed);
    return r;
}

int fgetc(FILE* f) {
    // While the buffer holds bytes they are taken directly, with no signal check. A null stream or
    // a used-up buffer goes to the slow call, by way of streams() and its check.
    if (f && f->get != f->get_end) return *f->get++;
    return streams().getc_slow(f);
}

int fputc(int c, FILE* f) {
    // Only the low eight bits of `c` are stored: 0x141 writes 0x41. A full buffer or a null stream
    // takes the slow path.
    if (f && f->put != f->put_end) return *f->put++ = uint8_t(c);
    return streams().putc_slow(c, f);
}

char* fgets(char* buf, int n, FILE* f) {
    return streams().fgets(buf, n, f);
}

size_t fread(void* buf, size_t size, size_t count, FILE* f) {
    return streams().fread(buf, size, count, f);
}

size_t fwrite(const void* buf, size_t size, size_t count, FILE* f) {
    return streams().fwrite(buf, size, count, f);
}

int fseek(FILE* f, long offset, int whence) {
    return streams().fseek(f, offset, whence);
}

long ftell(FILE* f) {
    return streams().ftell(f);
}

int fflush(FILE* f) {
    return streams().fflush(f);
}

int feof(FILE* f) {
    return streams().feof(f);
}

int ferror(FILE* f) {
    return streams().ferror(f);
}

int fileno(FILE* f) {
    return streams().fileno(f);
}

// ---- environment -----------------------------------------------------------------------

const char* getenv(const char* name) {
    pc::dos_check_signals();
    // std::getenv must not be given a null name, so that case is answered as not defined.
    return name ? std::getenv(name) : nullptr;
}

// ---- create new, commit ---------------------------------------------------------------

int creatnew(const char* path) {
    Table& t = table();
    // kCreateNew is what sets this apart from creat: an existing file makes the call fail instead
    // of being emptied.
    int h = t.open(path, kWrite, pc::Disposition::kCreateNew, nullptr);
    trace_create(t, h, path);
    return h;
}

int commit(int handle) {
    return table().commit(handle);
}

}  // namespace dos
