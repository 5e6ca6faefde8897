// The I/O port bus a device sits on. A device built on it (and a Clock) can be tested without
// a machine.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace pc {

/// A device's side of the port bus.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t in(uint16_t port) = 0;
    virtual void out(uint16_t port, uint8_t value) = 0;
};

/// A write-only register of a device on the bus: a write stores the value and sets `written`
/// with no call of the device, which reads it when it needs it, as a latch on its lines holds
/// it until then.
struct Latch {
    uint8_t value = 0;
    bool written = false;
};

/// The I/O ports 0 to 0x3FF. A port nobody attached reads as all ones.
class PortBus {
public:
    static constexpr uint16_t kPorts = 0x400;

    /// Ports attached to one device; detached again when this goes.
    class Attachment {
    public:
        Attachment() = default;
        Attachment(PortBus* bus, uint16_t first, uint16_t last)
            : bus_(bus), first_(first), last_(last) {}
        Attachment(Attachment&& o) noexcept : bus_(o.bus_), first_(o.first_), last_(o.last_) {
            o.bus_ = nullptr;
        }
        Attachment& operator=(Attachment&& o) noexcept {
            if (this != &o) {
                release();
                bus_ = o.bus_;
                first_ = o.first_;
                last_ = o.last_;
                o.bus_ = nullptr;
            }
            return *this;
        }
        ~Attachment() { release(); }
        Attachment(const Attachment&) = delete;
        Attachment& operator=(const Attachment&) = delete;

    private:
        void release() {
            if (bus_)
                for (unsigned p = first_; p <= last_; ++p) bus_->ports_[p] = Port{};
            bus_ = nullptr;
        }
        PortBus* bus_ = nullptr;
        uint16_t first_ = 0;
        uint16_t last_ = 0;
    };

    /// Ports `first` to `last` go to `device` (replacing whoever had them).
    [[nodiscard]] Attachment attach(uint16_t first, uint16_t last, PortDevice& device) {
        if (last >= kPorts) last = kPorts - 1;
        for (unsigned p = first; p <= last; ++p) ports_[p] = Port{&device, nullptr};
        return Attachment(this, first, last);
    }
    /// Writes to `port`, one of a device's, go into `latch` instead of to the device; reads
    /// still go to the device.
    void latch(uint16_t port, Latch& latch) {
        if (port < kPorts && ports_[port].device) ports_[port].latch = &latch;
    }

    void out(uint16_t port, uint8_t value) {
        if (port >= kPorts) return;
        const Port& p = ports_[port];
        if (Latch* l = p.latch) [[likely]] {
            l->value = value;
            l->written = true;
        } else if (p.device) {
            p.device->out(port, value);
        }
    }
    uint8_t in(uint16_t port) {
        return port < kPorts && ports_[port].device ? ports_[port].device->in(port) : 0xFF;
    }

private:
    struct Port {
        PortDevice* device = nullptr;
        Latch* latch = nullptr;
    };
    std::array<Port, kPorts> ports_{};
};

}  // namespace pc
