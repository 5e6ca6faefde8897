/*
 * Hands the command line and clipjoin_main to pc::run, whose result becomes the exit status.
 */
#include "clipjoin/clipjoin.h"
#include "platform/runtime.h"

int main(int argc, char** argv) {
    return pc::run(argc, argv, clipjoin_main);
}
