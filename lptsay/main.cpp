/*
 * Runs lptsay_main under pc::run, whose result becomes the exit status.
 */
#include "lptsay/lptsay.h"
#include "platform/runtime.h"

int main(int argc, char** argv) {
    return pc::run(argc, argv, lptsay_main);
}
