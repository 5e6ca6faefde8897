// What fails a power-on.
#pragma once

#include <stdexcept>

namespace pc {

/// The machine could not be powered on (a trace or WAV file that can't be opened...).
class SetupError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace pc
