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

/// Where a device registers its hook: the board's interrupt lines.
class IrqLines {
public:
    virtual ~IrqLines() = default;
    /// `hook` is stepped after every interrupt of line `irq` from here on, for as long as the
    /// board is on. One device a line.
    virtual void add_irq_hook(unsigned irq, IrqHook& hook) = 0;
};

}  // namespace pc
