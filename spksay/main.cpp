/*
 * Starts spksay_main through pc::run, whose result is the exit code.
 */
#include "platform/runtime.h"
#include "spksay/spksay.h"

int main(int argc, char** argv) {
    return pc::run(argc, argv, spksay_main);
}
