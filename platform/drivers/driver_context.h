// What a driver is handed of the machine it runs on: the clock its output keeps time by,
// where its samples sound, and the trace its lines go to. A driver built on these alone can
// be run without reaching for the current machine.
#pragma once

namespace pc {

class Clock;
class SampleOut;
class Trace;

struct DriverContext {
    Clock& clock;
    SampleOut& out;
    Trace& trace;
};

}  // namespace pc
