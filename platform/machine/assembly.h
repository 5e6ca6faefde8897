// The PC as it is put together: what is fitted on the board beyond its own chips (the 8259,
// the 8253, the keyboard buffer). The machine holds what is fitted without knowing what it
// is: a device reaches it only through the bus and the interrupt lines it registered on.
#pragma once

#include <memory>

namespace pc {

class IrqLines;
class Lpt;
class Pit;
class PortBus;
class SampleOut;

/// The devices fitted on a board, kept for as long as it is on.
class Fitted {
public:
    virtual ~Fitted() = default;
    /// LPT1, whose registers the machine keeps between runs.
    virtual Lpt& lpt() = 0;
};

/// The PC the programs run on: LPT1 on `bus` with a DAC on its data lines, which runs at the
/// rate of `pit`, is stepped after every interrupt of the timer's line on `lines` and sounds
/// on `out`.
std::unique_ptr<Fitted> assemble_pc(PortBus& bus, Pit& pit, IrqLines& lines, SampleOut& out);

}  // namespace pc
