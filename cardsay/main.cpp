/*
 * Hands cardsay_main to pc::run, whose result becomes the exit status.
 */
#include "cardsay.h"
#include "platform/runtime.h"

int main(int argc, char** argv) {
    return pc::run(argc, argv, cardsay_main);
}
