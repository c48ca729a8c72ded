#pragma once
// The terminal tab of a workspace: a command typed, picked or handed over by the overview
// runs on the computer; each finished answer is added to the transcript. The transcript
// keeps a bounded amount of output: the tail of a long output, and the newest entries,
// with a line saying how much was cut.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/computer/computer_records.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"
#include "platform/ui/binding.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace talvo {

class ComputerStore;

// Each output stream of one entry keeps at most this much of its end.
inline constexpr std::size_t terminalStreamLimit = 64 * 1024;
// The whole transcript keeps at most this much output; older entries go first.
inline constexpr std::size_t terminalTranscriptLimit = 256 * 1024;

struct TerminalEntry {
    std::uint64_t id = 0;
    std::string command{};
    std::string stdout_{};
    std::string stderr_{};
    std::optional<std::int64_t> exitCode{};
    bool timedOut = false;
    std::optional<std::int64_t> durationMs{};
    std::optional<std::string> error{};
    // Bytes cut from the start of each stream.
    std::size_t stdoutCut = 0, stderrCut = 0;
    bool operator==(const TerminalEntry&) const = default;
    std::size_t outputBytes() const { return stdout_.size() + stderr_.size(); }
};

// The entries shown, with the caps applied as entries arrive.
struct TerminalTranscript {
    std::vector<TerminalEntry> entries;
    std::size_t droppedEntries = 0;  // older entries no longer shown
    std::size_t droppedBytes = 0;    // their output
    std::size_t outputBytes = 0;     // output of the entries shown
    std::uint64_t nextID = 1;
    void append(TerminalEntry entry);
    void clear();
    bool operator==(const TerminalTranscript&) const = default;
};

// The end of a text of at most `limit` bytes, starting at a whole character (at a line
// start when one is near); `cut` is set to the bytes left out.
std::string textTail(const std::string& text, std::size_t limit, std::size_t& cut);

struct TerminalView {
    RemoteWorkspace workspace;
    ui::Binding<std::optional<std::string>> preset;

    struct Console : platform::Observable {
        platform::Field<std::string> command;
        platform::Field<TerminalTranscript> transcript{{}, platform::NotifyPolicy::always};
        platform::Field<bool> isRunning{false};
        platform::Field<int> timeoutSeconds{60};
        ui::FocusState<bool> focused;
    };
    using Shared = std::shared_ptr<Console>;
    struct State {
        Shared console = std::make_shared<Console>();
    };
    ui::View body(ui::Context& c, State& s) const;

    static const std::vector<std::string>& quickCommands();
    static const std::vector<int>& timeoutChoices();
    // Whether the companion refuses commands (a status says so; none yet counts as no).
    static bool isReadOnly(const ComputerStore& computer);
    // Sends the typed command (trimmed) unless one runs, the companion is read-only or
    // nothing is typed.
    static void run(const Shared& console, ComputerStore& computer, const std::string& workspaceID);
    // Takes a non-empty preset over into the command field, clears it and focuses the field.
    static void adoptPreset(const Shared& console, const ui::Binding<std::optional<std::string>>& preset);

private:
    ui::View outputPanel(ui::Context& c, const Shared& console) const;
    ui::View panelHeader(ui::Context& c, const Shared& console) const;
    ui::View transcriptView(ui::Context& c, const Shared& console) const;
    ui::View quickStrip(ui::Context& c, const Shared& console) const;
    ui::View inputArea(ui::Context& c, const Shared& console) const;
};

}  // namespace talvo
