#include "machine.h"

#include <algorithm>
#include <cstring>

#include "digplay_driver.h"
#include "files.h"
#include "keyboard.h"
#include "lineout.h"
#include "lpt.h"
#include "pic.h"
#include "pit.h"
#include "pulse_sink.h"
#include "realclock.h"
#include "terminal.h"
#include "trace.h"

namespace pc {

std::atomic<int> Machine::pending_signal{0};

namespace {

std::atomic<Machine*> g_current{nullptr};

// BIOS data area: the time-of-day tick count and its midnight flag.
constexpr uint32_t kTickWord = 0x0400 + 0x6C;
constexpr uint32_t kMidnightFlag = 0x0400 + 0x70;
constexpr uint32_t kTicksPerDay = 0x1800B0;

// The BIOS timer handler: counts the time of day and ends the interrupt.
void bios_timer() {
    Machine& m = current();
    uint8_t* mem = m.memory().bytes();
    uint32_t ticks;
    std::memcpy(&ticks, mem + kTickWord, 4);
    if (++ticks >= kTicksPerDay) {
        ticks = 0;
        mem[kMidnightFlag] = 1;
    }
    std::memcpy(mem + kTickWord, &ticks, 4);
    m.out(0x20, 0x20);
}

// What an unused vector points to: an IRET.
void iret() {}

std::unique_ptr<Sink> make_sink(const Settings& s) {
    std::string error;
    switch (s.audio) {
        case AudioKind::kWav: {
            auto sink = make_wav_sink(s.wav_path, &error);
            if (!sink) throw SetupError("CLIPVOICE_AUDIO: " + error);
            return sink;
        }
        case AudioKind::kPulse: {
            auto sink = make_pulse_sink(&error);
            if (!sink) throw SetupError("CLIPVOICE_AUDIO: " + error);
            return sink;
        }
        case AudioKind::kAuto:
            if (auto sink = make_pulse_sink(&error)) return sink;
            break;
        case AudioKind::kNone:
            break;
    }
    return make_null_sink();
}

}  // namespace

Machine::Machine(const Settings& settings)
    : settings_(settings), memory_(settings.memory_kib), trace_(std::make_unique<Trace>()) {
    if (!settings_.trace_path.empty() && !trace_->open(settings_.trace_path))
        throw SetupError("CLIPVOICE_TRACE: cannot open \"" + settings_.trace_path + "\"");
    auto sink = make_sink(settings_);
    bool live = !sink->discards() && settings_.audio != AudioKind::kWav;
    lineout_ = std::make_unique<LineOut>(std::move(sink));
    real_clock_ =
        settings_.clock == ClockKind::kReal || (settings_.clock == ClockKind::kAuto && live);
    terminal_ = std::make_unique<Terminal>();
    files_ = std::make_unique<FileTable>(settings_, *trace_);
    keyboard_ = std::make_unique<Keyboard>();
    pic_ = std::make_unique<Pic>(*this);
    pit_ = std::make_unique<Pit>(*this);
    lpt_ = std::make_unique<Lpt>(*this, settings_.state_dir);
    for (auto& v : vectors_) v.store(iret);
    vectors_[8].store(bios_timer);
    while (next_key_ < settings_.keys.size() && settings_.keys[next_key_] == 0) {
        keyboard_->press();
        ++next_key_;
    }
    install_digplay(*this);
    if (real_clock_) clock_ = std::make_unique<RealClock>(*this);
}

Machine::~Machine() {
    if (g_current.load() == this) g_current.store(nullptr);
    trace_->set_recording(false);
    shut_down_sound();
    terminal_->restore();
    lpt_->save();
    files_.reset();
    trace_->close();
}

void Machine::shut_down_sound() {
    clock_.reset();  // no interrupt from here on
    drain_dac();
    lineout_->close();
}

void Machine::attach(uint16_t port, PortDevice* device) {
    if (port < ports_.size()) ports_[port] = device;
}

void Machine::detach(uint16_t port) {
    if (port < ports_.size()) ports_[port] = nullptr;
}

uint64_t Machine::now() const {
    return clock_ ? clock_->now() : now_;
}

void Machine::out(uint16_t port, uint8_t value) {
    RealClock::Hold hold;
    if (port == 0x378) dac_written_ = true;
    if (trace_->on()) trace_->line("out %04x %02x", port, value);
    if (port < ports_.size() && ports_[port]) ports_[port]->out(port, value);
}

uint8_t Machine::in(uint16_t port) {
    RealClock::Hold hold;
    uint8_t value = 0xFF;  // an empty bus reads as all ones
    if (port < ports_.size() && ports_[port]) value = ports_[port]->in(port);
    if (trace_->on()) trace_->line("in %04x %02x", port, value);
    return value;
}

void Machine::setvect(int vector, isr_t handler) {
    RealClock::Hold hold;
    vectors_[vector & 0xFF].store(handler ? handler : iret);
    if (trace_->on()) trace_->line("setvect %02x", vector & 0xFF);
}

void Machine::disable() {
    if_flag_.store(false);
    if (trace_->on()) trace_->line("cli");
}

void Machine::enable() {
    if (trace_->on()) trace_->line("sti");
    RealClock::Hold hold;
    if_flag_.store(true);
    deliver_pending();
}

void Machine::call_handler(isr_t handler) {
    // Handlers run on the main thread only (in the flow or in the timer's signal, which is
    // held back meanwhile), so relaxed accesses are exact here.
    bool was = if_flag_.load(std::memory_order_relaxed);
    if_flag_.store(false, std::memory_order_relaxed);
    handler();
    if_flag_.store(was, std::memory_order_relaxed);
}

void Machine::raise_irq0() {
    ++irq0_count_;
    while (next_key_ < settings_.keys.size() && settings_.keys[next_key_] <= irq0_count_) {
        keyboard_->press();
        ++next_key_;
    }
    pic_->request(0);
    deliver_pending();
}

void Machine::deliver_pending() {
    // A handler that enables interrupts may let the next one in: loop until none is ready.
    while (if_flag_.load(std::memory_order_relaxed)) {
        int irq = pic_->ready();
        if (irq < 0) return;
        pic_->acknowledge(static_cast<unsigned>(irq));
        int vector = 8 + irq;
        if (trace_->on()) trace_->line("int %02x", vector);
        call_handler(vectors_[vector].load(std::memory_order_relaxed));
        if (irq == 0 && pit_->fast()) dac_tick();
    }
}

void Machine::dac_tick() {
    // The DAC holds the data lines' value, one sample of it per fast tick. Ticks after the
    // last write are the time the main flow takes to slow the timer down again: on the real
    // clock that is host latency, which must not reach the recording, so they sound only
    // when a write follows.
    if (!dac_written_) {
        ++dac_held_;
        return;
    }
    dac_written_ = false;
    for (; dac_held_ > 0; --dac_held_) dac_emit(dac_held_value_);
    dac_emit(lpt_->data());
    dac_held_value_ = lpt_->data();
}

void Machine::dac_emit(uint8_t sample) {
    if (!clock_) {
        lineout_->push(sample, pit_->rate_hz());
        return;
    }
    uint32_t head = dac_head_.load(std::memory_order_relaxed);
    // Full only when the main flow stopped idling for seconds: drop, never block.
    if (head - dac_tail_.load() < dac_ring_.size()) {
        dac_ring_[head % dac_ring_.size()] = sample;
        dac_head_.store(head + 1);
    }
}

void Machine::schedule(uint64_t at, std::function<void()> event) {
    events_.push_back(Event{std::max(at, now()), event_seq_++, std::move(event)});
    std::push_heap(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
        return a.at != b.at ? a.at > b.at : a.seq > b.seq;
    });
}

void Machine::fire_next_event() {
    auto later = [](const Event& a, const Event& b) {
        return a.at != b.at ? a.at > b.at : a.seq > b.seq;
    };
    std::pop_heap(events_.begin(), events_.end(), later);
    Event e = std::move(events_.back());
    events_.pop_back();
    if (!clock_) now_ = e.at;
    e.run();
}

void Machine::real_clock_expired() {
    if (clock_) clock_->expired();
}

void Machine::timer_reprogrammed() {
    dac_held_ = 0;
    if (!clock_) return;
    drain_dac();
    dac_rate_hz_ = pit_->rate_hz();
    clock_->set_divisor(pit_->divisor());
}

void Machine::drain_dac() {
    uint32_t tail = dac_tail_.load(), head = dac_head_.load();
    while (tail != head) {
        lineout_->push(dac_ring_[tail % dac_ring_.size()], dac_rate_hz_);
        ++tail;
    }
    dac_tail_.store(tail);
}

void Machine::poll_terminal(bool now) {
    if (!terminal_->attach()) return;
    uint64_t t = this->now();
    if (!now && terminal_read_ && t - terminal_read_at_ < kPitInputHz / 100) return;
    terminal_read_ = true;
    terminal_read_at_ = t;
    for (int n = terminal_->poll(); n > 0; --n) keyboard_->press();
}

void Machine::real_idle() {
    // Device events run here, in the main flow, when their time has come; the timer
    // interrupt comes by itself.
    drain_dac();
    uint64_t t = now();
    if (!events_.empty() && events_.front().at <= t) {
        fire_next_event();
        return;
    }
    uint64_t timeout = events_.empty() ? kPitInputHz / 10 : events_.front().at - t;
    // A keystroke wakes the halt as the keyboard's interrupt would.
    clock_->sleep(timeout, terminal_->fd());
    if (terminal_->fd() >= 0) poll_terminal(true);  // what woke it is in the key buffer now
    drain_dac();
    check_signals();
    if (!events_.empty() && events_.front().at <= now()) fire_next_event();
}

void Machine::cpu_idle() {
    check_signals();
    if (clock_) {
        real_idle();
        return;
    }
    // HLT: the earliest of the next timer interrupt and the next device event.
    uint64_t irq_at = pit_->next_irq();
    if (!events_.empty() && events_.front().at <= irq_at) {
        fire_next_event();
        return;
    }
    now_ = irq_at;
    pit_->tick();
    raise_irq0();
}

void Machine::check_signals() const {
    if (int sig = pending_signal.load()) throw Interrupted{sig};
}

Machine& current() {
    Machine* m = g_current.load();
    if (!m) std::abort();  // a DOS service called with no machine powered on
    return *m;
}

bool has_current() {
    return g_current.load() != nullptr;
}

ScopedMachine::ScopedMachine(Machine& m) : previous_(g_current.exchange(&m)) {}
ScopedMachine::~ScopedMachine() {
    g_current.store(previous_);
}

}  // namespace pc
