/*
 * Pairs a printer port with the DAC its writes reach; the DAC is declared first so the port can
 * take its address, and is hooked to the timer only once both exist.
 */
#include "platform/machine/assembly.h"

#include "platform/hardware/dac.h"
#include "platform/hardware/lpt.h"

namespace pc {
namespace {

class LptWithDac final : public Fitted {
public:
    LptWithDac(PortBus& bus, Pit& pit, IrqLines& lines, SampleOut& out)
        : dac_(out), lpt_(bus, &dac_) {
        dac_.attach(pit, lines);
    }

    Lpt& lpt() override { return lpt_; }

private:
    Dac dac_;
    Lpt lpt_;  // gone before the DAC its data lines drive
};

}  // namespace

std::unique_ptr<Fitted> assemble_pc(PortBus& bus, Pit& pit, IrqLines& lines, SampleOut& out) {
    return std::make_unique<LptWithDac>(bus, pit, lines, out);
}

}  // namespace pc
