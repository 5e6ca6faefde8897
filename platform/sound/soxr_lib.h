// The functions of libsoxr the line-out's resampler calls. The host opens the library at run
// time (host/audio_libs.h) and hands the table to the line-out.
#pragma once

#include <soxr.h>

namespace pc {

struct SoxrLib {
    decltype(&::soxr_io_spec) soxr_io_spec;
    decltype(&::soxr_quality_spec) soxr_quality_spec;
    decltype(&::soxr_runtime_spec) soxr_runtime_spec;
    decltype(&::soxr_create) soxr_create;
    decltype(&::soxr_process) soxr_process;
    decltype(&::soxr_clear) soxr_clear;
    decltype(&::soxr_delete) soxr_delete;
};

}  // namespace pc
