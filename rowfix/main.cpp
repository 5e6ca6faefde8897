/*
 * Hands the converter to the platform's runtime, whose result becomes the exit status.
 */
#include "platform/runtime.h"
#include "rowfix/rowfix.h"

int main(int argc, char** argv) {
    return pc::run(argc, argv, rowfix_main);
}
