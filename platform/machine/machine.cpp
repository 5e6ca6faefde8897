/*
 * Moves machine time forward and delivers what falls due. An idle call takes the earlier of the
 * timer's next tick and the front of the event heap, sets now_ to it, then ticks the timer or runs
 * the event. Interrupts pass through the controller to the vector table, and wait there while the
 * interrupt flag is clear. With a pace, each step first waits for the host, and a key can end that
 * wait with no time passed.
 */
#include "platform/machine/machine.h"

#include <algorithm>
#include <cstring>

#include "platform/hardware/lpt.h"
#include "platform/machine/assembly.h"
#include "platform/sound/lineout.h"

namespace pc {

namespace detail {
Board* current_board = nullptr;
}

namespace {

// 0x0470, the byte just after the four-byte tick count at 0x046C.
constexpr uint32_t kMidnightFlag = 0x0400 + 0x70;
constexpr uint32_t kTicksPerDay = 0x1800B0;
// A terminal looked at less than this long ago is not looked at again for a wait loop.
constexpr int64_t kTerminalLookNs = 10000000;

// The BIOS timer handler: counts the time of day and ends the interrupt.
void bios_timer() {
    Machine& m = current();
    uint8_t* mem = m.memory().bytes();
    uint32_t ticks;
    std::memcpy(&ticks, mem + kBiosTickWord, 4);
    // The stored count runs from 0 to 0x1800AF; the tick that would make it 0x1800B0 stores 0 and
    // sets the flag.
    if (++ticks >= kTicksPerDay) {
        ticks = 0;
        mem[kMidnightFlag] = 1;
    }
    std::memcpy(mem + kBiosTickWord, &ticks, 4);
    // Without this the controller keeps IRQ 0 in service and holds back the next timer interrupt.
    m.out(Pic::kCommandPort, Pic::kEndOfInterrupt);
}

// What an unused vector points to: an IRET.
void iret() {}

// Reversed on purpose: the standard heap functions keep the greatest element in front, so "later"
// puts the earliest there. Of two events at 500, the one with the lower seq comes out first.
bool later(const auto& a, const auto& b) {
    return a.at != b.at ? a.at > b.at : a.seq > b.seq;
}

}  // namespace

Host::Host() = default;
Host::~Host() = default;
Host::Host(Host&&) noexcept = default;
Host& Host::operator=(Host&&) noexcept = default;

Machine::Machine(const Settings& settings, Host host)
    : settings_(settings), memory_(settings.memory_kib), host_clock_(host.clock) {
    if (!settings_.trace_path.empty() && !trace_.open(settings_.trace_path))
        throw SetupError("CLIPVOICE_TRACE: cannot open \"" + settings_.trace_path + "\"");
    lineout_ = std::make_unique<LineOut>(std::move(host.sink), host.resampler);
    pace_ = std::move(host.pace);
    terminal_ = std::move(host.terminal);
    if (terminal_ && !host_clock_) std::abort();  // a terminal is looked at by the host's time
    terminal_look_ = terminal_ != nullptr;
    if (pace_ && lineout_->live()) lineout_->set_clock(this);
    fitted_ = assemble_pc(bus_, pit_, *this, *lineout_);
    // No vector is ever null, so interrupt() calls through the table unchecked.
    vectors_.fill(iret);
    vectors_[kIrqBaseVector] = bios_timer;
    size_t keys = 0;
    // Keys set for count 0 are pressed before any tick. With keys 0, 0, 5, two are pressed here
    // and next_key_at_ becomes 5.
    for (; keys < settings_.keys.size() && settings_.keys[keys] == 0; ++keys) keyboard_.press();
    next_key_ = keys;
    if (next_key_ < settings_.keys.size()) next_key_at_ = settings_.keys[next_key_];
    set_quiet_until();
    pace_look_ = [this] { return signalled() || look_at_terminal(true); };
}

Machine::~Machine() {
    if (detail::current_board == this) detail::current_board = nullptr;
    trace_.set_recording(false);
    shut_down_sound();
    if (terminal_) terminal_->restore();
    trace_.close();
}

SampleOut& Machine::sample_out() {
    return *lineout_;
}

Lpt& Machine::lpt() {
    return fitted_->lpt();
}

void Machine::shut_down_sound() {
    if (signalled()) {
        lineout_->abandon();
        return;
    }
    if (key_seen_) lineout_->drop();
    lineout_->close();
}

// Traced ahead of the write, so lines the device causes come after it.
void Board::traced_out(uint16_t port, uint8_t value) {
    trace_.line("out %04x %02x", port, value);
    decode_out(port, value);
}

uint8_t Board::traced_in(uint16_t port) {
    const uint8_t value = bus_.in(port);
    trace_.line("in %04x %02x", port, value);
    return value;
}

void Board::timer_tick(uint64_t at) {
    static_cast<Machine*>(this)->tick_timer(at);
}

void Board::idle_until_due(uint64_t irq_at) {
    static_cast<Machine*>(this)->idle_until(irq_at);
}

void Board::add_irq_hook(unsigned irq, IrqHook& hook) {
    IrqHook*& slot = hooks_.at(irq);
    if (slot) std::abort();  // one device a line: the board has no more
    slot = &hook;
}

// Only the low eight bits select the vector: 0x108 sets vector 8. A null handler becomes the empty
// one.
void Machine::setvect(int vector, isr_t handler) {
    vectors_[vector & 0xFF] = handler ? handler : iret;
    if (trace_.on()) trace_.line("setvect %02x", vector & 0xFF);
}

void Machine::disable() {
    if_flag_ = false;
    if (trace_.on()) trace_.line("cli");
}

void Machine::enable() {
    if (trace_.on()) trace_.line("sti");
    // The flag must be set first, as deliver_pending does nothing while it is clear.
    if_flag_ = true;
    deliver_pending();
}

void Machine::call_handler(isr_t handler) {
    bool was = if_flag_;
    if_flag_ = false;
    handler();
    // Put back, not set: a handler chained from another handler returns with interrupts still
    // disabled.
    if_flag_ = was;
}

void Machine::press_keys() {
    // Keys are taken in list order, so one listed after a larger count waits for it.
    while (next_key_ < settings_.keys.size() && settings_.keys[next_key_] <= irq0_count_) {
        keyboard_.press();
        ++next_key_;
    }
    next_key_at_ = next_key_ < settings_.keys.size() ? settings_.keys[next_key_] : UINT64_MAX;
}

void Machine::deliver_pending() {
    // A handler that enables interrupts may let the next one in: loop until none is ready.
    while (if_flag_) {
        const int irq = pic_.ready();
        if (irq < 0) return;
        pic_.acknowledge(static_cast<unsigned>(irq));
        interrupt(static_cast<unsigned>(irq));
    }
}

void Machine::schedule(uint64_t at, std::function<void()> event) {
    // A time already past is raised to now_, so the clock never runs backwards: with now_ at 1000,
    // an event for 400 runs at 1000.
    events_.push_back(Event{std::max(at, now_), event_seq_++, std::move(event)});
    std::push_heap(events_.begin(), events_.end(), later<Event, Event>);
    set_quiet_until();
}

void Machine::set_quiet_until() {
    // With an event at 5000, cpu_idle ticks directly for an interrupt at 4999 but goes through
    // idle_until for one at 5000.
    quiet_until_ = pace_ ? 0 : events_.empty() ? UINT64_MAX : events_.front().at;
}

void Machine::fire_next_event() {
    std::pop_heap(events_.begin(), events_.end(), later<Event, Event>);
    // Taken off the heap before it runs, since the event may schedule others and so reallocate
    // events_.
    Event e = std::move(events_.back());
    events_.pop_back();
    set_quiet_until();
    now_ = e.at;
    e.run();
}

bool Machine::look_at_terminal_due(bool now) {
    // Set again only after attach succeeds; otherwise wait loops stop coming here until the
    // process is continued.
    terminal_look_ = false;
    if (!terminal_) return false;
    if (take_continued()) terminal_->resumed();
    if (!terminal_->attach()) return false;
    terminal_look_ = true;
    const int64_t t = host_clock_->now_ns();
    if (!now && terminal_looked_ && t - terminal_looked_ns_ < kTerminalLookNs) return false;
    terminal_looked_ = true;
    terminal_looked_ns_ = t;
    const int before = keyboard_.waiting();
    HostTerminal* term = terminal_.get();
    keyboard_.set_typed(term->waiting(), [term] { return term->take(); });
    return keyboard_.waiting() > before;
}

void Machine::tick_timer(uint64_t at) {
    now_ = at;
    pit_.tick();
    ++irq0_count_;
    // Before the interrupt, so that its handler already finds the keys.
    if (irq0_count_ >= next_key_at_) press_keys();
    // deliver_pending's first round, for the interrupt it nearly always is
    if (pic_.raise_irq0(if_flag_)) interrupt(0);
    if (pic_.requested()) deliver_pending();
}

// On a tie the event goes first, and the tick at the same time is left for the next idle call.
void Machine::idle_until(uint64_t irq_at) {
    // HLT: the earliest of the next timer interrupt and the next device event.
    const bool event = !events_.empty() && events_.front().at <= irq_at;
    if (pace_) {
        const uint64_t t = event ? events_.front().at : irq_at;
        if (key_seen_ && lineout_->sound_end() < t) {
            // The sound stopped after a key: what is still queued would sound late.
            lineout_->drop();
            key_seen_ = false;
        }
        const bool due =
            pace_->until(t, *lineout_, pace_look_, terminal_ && terminal_->may_attach());
        // Ahead of any change to now_, so a signal unwinds with this step not taken.
        check_signals();
        if (!due) return;  // a keystroke woke the halt
    }
    if (event) {
        fire_next_event();
        return;
    }
    tick_timer(irq_at);
}

// Scopes nest, and must end in the reverse order of their start.
ScopedMachine::ScopedMachine(Machine& m) : previous_(detail::current_board) {
    detail::current_board = &m;
}
ScopedMachine::~ScopedMachine() {
    detail::current_board = previous_;
}

}  // namespace pc
