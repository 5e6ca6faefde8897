// The whole play-list run on the virtual PC: the input is "qdxtemp.tmp", read beside a small
// clip store, each clip probed (the YIN probe, or spksay's, by the first byte) and played by
// a chunk player that reads and decodes as the players do. Afterwards every file is closed,
// every block given back, the play-list deleted, and the store still all there.
#include <cstring>
#include <string>
#include <vector>

#include "clip_bytes.h"
#include "common/planner.h"
#include "common/playlist.h"
#include "common/yin.h"
#include "fuzz_support.h"
#include "spksay/spksay.h"

namespace {

using fuzz::yin;

struct Store {
    std::vector<std::string> files;
    size_t open_at_start = 0;
    Store() {
        fuzz::quiet_stdout();
        fuzz::machine();
        const std::string& dir = fuzz::scratch();
        ::mkdir((dir + "/YIN").c_str(), 0700);
        ::mkdir((dir + "/S").c_str(), 0700);
        ::mkdir((dir + "/S/YIN").c_str(), 0700);
        ::mkdir((dir + "/YIN/fdir.YIN").c_str(), 0700);
        const std::pair<const char*, std::string> made[] = {
            {"/YIN/fa.YIN", yin(300, 300)},
            {"/YIN/fB.yin", yin(6000, 6000, 22050)},
            {"/YIN/fbig.YIN", yin(0xFFFFFFFF, 100)},
            {"/YIN/fshort.YIN", yin(10, 0).substr(0, 30)},
            {"/YIN/falign.YIN", yin(100, 100, 8000, 2)},
            {"/YIN/fslow.YIN", yin(100, 100, 0)},
            {"/YIN/fneg.YIN", yin(100, 100, -1)},
            {"/S/YIN/fa.YIN", yin(50, 50)},
            {"/S/YIN/fx.wav", "RIFF\0\0\0\0WAVEfmt " + yin(40, 40).substr(16)},
            {"/NOYIN.YIN", yin(956, 956)},
        };
        for (const auto& [name, bytes] : made) {
            files.push_back(dir + name);
            fuzz::put_file(files.back(), bytes);
        }
        open_at_start = fuzz::machine().files().open_count();
    }
};

// Reads and decodes a chunk as lptsay's and spksay's chunk players do, without the sound.
int chunk(const char* fname, uint32_t pfrom, uint32_t plen, uint16_t) {
    fuzz::check(plen <= kChunkBytes, "a chunk above 50000 bytes");
    int fd = dos::open(fname, dos::kRead);
    if (fd < 0) return CLIP_UNREADABLE;
    auto* rev = static_cast<uint8_t*>(dos::malloc(plen + 1));
    auto* out = rev ? static_cast<uint8_t*>(dos::malloc(plen + 1)) : nullptr;
    if (!out) {
        dos::free(rev);
        dos::close(fd);
        return CLIP_NOMEMORY;
    }
    readstored(fd, pfrom, rev, plen, kHeaderBytes);
    yindecode(rev, out, plen);
    dos::free(rev);
    dos::close(fd);
    dos::free(out);
    return CLIP_OK;
}

bool spk = false;
unsigned plays = 0;

int play_one(const char* FILENAME, uint32_t From, uint32_t To) {
    static const clip_player yin_player = {GetFmt, chunk};
    static const clip_player spk_player = {spksay::GetFmt, chunk};
    ++plays;
    return play(spk ? spk_player : yin_player, FILENAME, From, To);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Store store;
    pc::Computer& m = fuzz::machine();
    if (size == 0) return 0;
    spk = data[0] & 1;
    plays = 0;
    fuzz::put_file(fuzz::scratch() + "/qdxtemp.tmp", data + 1, size - 1);

    int result = RunPlayList(play_one, nullptr, nullptr);

    fuzz::check(result == 0 || result == 1, "the run's result");
    fuzz::check(m.files().open_count() == store.open_at_start, "the run left a file open");
    fuzz::check(m.memory().blocks_in_use() == 0, "the run kept a memory block");
    fuzz::check(!fuzz::exists(fuzz::scratch() + "/qdxtemp.tmp"), "the play-list is still there");
    for (const std::string& f : store.files) fuzz::check(fuzz::exists(f), "a clip was lost");
    // Every clip line takes at least one byte of the file (a long one is cut every 99), and
    // the fallback comes once.
    fuzz::check(plays <= size + 1, "more plays than the play-list can hold");
    return 0;
}
