// Power-on hook of the DigPlay resident driver.
#pragma once

namespace pc {

class Machine;

/// Makes the driver resident at vector 0x66 when the machine settings say so.
void install_digplay(Machine& machine);

}  // namespace pc
