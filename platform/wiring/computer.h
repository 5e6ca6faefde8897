// A whole PC: the machine with its DOS files, its resident driver and the registers it keeps
// between runs, on the host's files, sound, terminal and clock. The one place that includes
// every room; the rooms below it include only what lies beneath them.
#pragma once

#include <memory>
#include <optional>

#include "platform/hardware/lpt.h"
#include "platform/machine/machine.h"

namespace pc {

class FileTable;
class HostFiles;

class Computer final : public Machine {
public:
    /// Powers on with `host`; DOS files on `files` (null: the host's own). SetupError on
    /// failure.
    Computer(const Settings& settings, Host host, HostFiles* files = nullptr);
    ~Computer() override;  ///< power off: files closed, state saved, sound flushed

    FileTable& files() { return *files_; }

private:
    std::string lpt_state_file() const;
    /// Saves LPT1's registers for the next run, as a real port keeps them until power-off.
    void save_lpt();

    std::unique_ptr<FileTable> files_;
    std::optional<Lpt::Registers> lpt_on_file_;  // what the state file holds, when read
};

/// The host a run's settings ask for: sink and its resampler, standard input's terminal,
/// pace, host clock. SetupError when the sink can't be had.
Host make_host(const Settings& settings);

}  // namespace pc
