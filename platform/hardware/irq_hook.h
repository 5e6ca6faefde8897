// A device stepped by an interrupt line: told after each interrupt of that line was handled,
// as a device that samples its inputs at the interrupt does (the DAC at the timer's).
#pragma once

namespace pc {

class IrqHook {
public:
    virtual ~IrqHook() = default;
    /// The handler of the line's interrupt returned.
    virtual void handled() = 0;
};

}  // namespace pc
