// lexc: compiles a store's lexicon at build time from the installed Unihan and Rime data.
//
//   lexc cmn|yue READINGS VARIANTS LEXICON_OUT SYLLABLES_OUT [OPTION FILE]... [DICT...]
//
// READINGS and VARIANTS are Unihan_Readings.txt and Unihan_Variants.txt (.bz2 or plain);
// DICT are toned Rime .dict.yaml word lists, in order of precedence. Options:
//   --counted FILE   toneless Rime list of Simplified words with counts (pinyin_simp)
//   --mainland FILE  toneless Rime list of mainland readings with percentages (luna_pinyin)
//   --ts-characters FILE, --ts-phrases FILE, --st-characters FILE  OpenCC's text dictionaries
// Writes the lexicon file and the store's syllables, one a line.
#include <bzlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "lexicon.h"

namespace {

bool read_file(const std::string& path, std::string& text) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".bz2") == 0) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return false;
        int err = BZ_OK;
        BZFILE* bz = BZ2_bzReadOpen(&err, f, 0, 0, nullptr, 0);
        char buf[1 << 16];
        while (err == BZ_OK) {
            int n = BZ2_bzRead(&err, bz, buf, sizeof buf);
            if (err == BZ_OK || err == BZ_STREAM_END) text.append(buf, static_cast<size_t>(n));
        }
        bool ok = err == BZ_STREAM_END;
        BZ2_bzReadClose(&err, bz);
        std::fclose(f);
        return ok;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = std::move(s).str();
    return !in.bad();
}

// Written beside `path` and renamed over it: a voice that has the old file open never sees
// it change under it, and a failed write leaves the old one.
bool write_file(const std::string& path, const std::string& text) {
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0644) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: lexc cmn|yue READINGS VARIANTS LEXICON_OUT SYLLABLES_OUT [DICT...]\n";
        return 2;
    }
    std::string code = argv[1];
    if (code != "cmn" && code != "yue") {
        std::cerr << "lexc: unknown language " << code << "\n";
        return 2;
    }
    auto lang = code == "cmn" ? stores::Language::kMandarin : stores::Language::kCantonese;
    std::string readings, variants;
    for (auto [path, text] : {std::pair{argv[2], &readings}, std::pair{argv[3], &variants}}) {
        if (!read_file(path, *text)) {
            std::cerr << "lexc: can't read " << path << "\n";
            return 1;
        }
    }
    stores::Sources sources;
    sources.unihan = stores::parse_unihan_readings(readings, lang);
    sources.simplified = stores::parse_simplified_variants(variants);
    for (int i = 6; i < argc; ++i) {
        std::string option = argv[i];
        bool named = option.rfind("--", 0) == 0;
        if (named && ++i >= argc) {
            std::cerr << "lexc: " << option << " needs a file\n";
            return 2;
        }
        std::string text;
        if (!read_file(argv[i], text)) {
            std::cerr << "lexc: can't read " << argv[i] << "\n";
            return 1;
        }
        if (!named)
            sources.toned.push_back(stores::parse_rime_dict(text));
        else if (option == "--counted")
            sources.counted = stores::parse_rime_dict(text);
        else if (option == "--mainland")
            sources.mainland = stores::parse_rime_dict(text);
        else if (option == "--ts-characters")
            sources.ts_characters = stores::parse_opencc(text);
        else if (option == "--ts-phrases")
            sources.ts_phrases = stores::parse_opencc(text);
        else if (option == "--st-characters")
            sources.st_characters = stores::parse_opencc(text);
        else {
            std::cerr << "lexc: unknown option " << option << "\n";
            return 2;
        }
    }
    stores::Costs costs;
    auto lexicon = stores::compile(lang, sources, &costs);
    std::string syllables;
    for (const std::string& s : stores::store_syllables(lang, lexicon)) syllables += s + "\n";
    if (!write_file(argv[4], stores::lexicon_file(lang, lexicon, costs)) ||
        !write_file(argv[5], syllables)) {
        std::cerr << "lexc: can't write the lexicon or the syllables\n";
        return 1;
    }
    return 0;
}
