// Power-on hook of the DigPlay resident driver, and of the program statics (statics.h) that
// it and the Sound Blaster kit keep their data in.
#pragma once

namespace pc {

class Machine;

/// Reserves the program statics' table, then makes the driver resident at vector 0x66 when
/// the machine settings say so.
void install_digplay(Machine& machine);

}  // namespace pc
