// The English word store's choice of words on lists made here: the characters it names are
// keyed to the clips of their names' words, the words an emoji's name lacks said, a symbol's
// spelled.
#include "stores/english_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string letters() {
    std::string extra;
    for (char c = 'a'; c <= 'z'; ++c) extra += std::string("_") + c + "\t" + c + "\n";
    return extra + "one\none\n";
}

TEST(EnglishWordsNamed, EachIsTheClipsOfItsWordsTheEmojisWordsSaidTheSymbolsSpelled) {
    stores::EnglishStore store = stores::english_store({"face\nup\nthumbs\nof\nplace\n"}, letters(),
                                                       {{"\U0001F600", "grinning face", true},
                                                        {"\U0001F44D", "thumbs up", true},
                                                        {"\u2318", "place of interest", false},
                                                        {"\U0001F1FA", "_u", false},
                                                        {"\u2460", "circled digit 1", false},
                                                        {"\u263A", "white smiling-face", false}});
    struct Case {
        const char* key;
        const char* clips;
    } cases[] = {
        {"\U0001F600", "grinn~1 face"},  // a word the lists lack, said
        {"\U0001F44D", "thumbs up"},
        {"\u2318", "place of _i _n _t _e _r _e _s _t"},  // spelled: no new clip for a symbol
        {"\U0001F1FA", "_u"},                            // a flag's letter
        {"\u2460", "_c _i _r _c _l _e _d _d _i _g _i _t one"},
        {"\u263A", "_w _h _i _t _e _s _m _i _l _i _n _g face"},  // a hyphen parts words too
    };
    for (const Case& c : cases) {
        auto it = store.lexicon.find(c.key);
        ASSERT_NE(it, store.lexicon.end()) << c.key;
        EXPECT_EQ(it->second, c.clips) << c.key;
    }
    EXPECT_EQ(store.clips.at("grinn~1"), "grinning");
    EXPECT_FALSE(store.lexicon.count("interest"));
    EXPECT_FALSE(store.lexicon.count("smiling"));
}

TEST(EnglishWordsNamed, AWordOfTheListsKeepsItsClipAndTextAndNoNameReplacesAKey) {
    stores::EnglishStore plain = stores::english_store({"face\nup\n"}, letters());
    stores::EnglishStore named =
        stores::english_store({"face\nup\n"}, letters(), {{"up", "face", true}});
    EXPECT_EQ(named.lexicon.at("up"), "up");
    EXPECT_EQ(named.clips, plain.clips);
}

}  // namespace
