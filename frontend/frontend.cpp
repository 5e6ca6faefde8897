/*
 * Falls back, for front ends without letter names, to reporting the letter and adding no token.
 */
#include "frontend.h"

#include "utf8.h"

namespace clipsay {

void FrontEnd::read_letter(char32_t c, std::vector<Token>*,
                           std::vector<std::string>* problems) const {
    std::string s;
    utf8_append(s, c);
    problems->push_back("no name for the letter \"" + s + "\"");
}

}  // namespace clipsay
