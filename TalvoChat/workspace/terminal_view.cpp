/*
 * Runs commands on the connected computer and shows their output in a capped transcript. Quick
 * chips and presets only fill the command field; the run button and Enter both go through run,
 * which clears the field, raises isRunning and detaches a coroutine. That coroutine waits for the
 * result, appends one entry and lowers isRunning last, so a console runs one command at a time.
 * Each append trims the entry's streams, then drops the oldest entries beyond the total cap. The
 * screen and the coroutine share the console object, so a result still lands after the view has
 * been rebuilt.
 */
#include "TalvoChat/workspace/terminal_view.h"

#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/workspace/time_texts.h"
#include "TalvoChat/workspace/workspace_parts.h"
#include "platform/async/settle.h"
#include "platform/ui/bidi.h"
#include "platform/ui/menu.h"
#include "platform/ui/progress.h"

namespace talvo {

using namespace ui;
using platform::Haptic;
using platform::Task;
using Console = TerminalView::Console;
using Shared = TerminalView::Shared;

// ---- the transcript and its caps ----

std::string textTail(const std::string& text, std::size_t limit, std::size_t& cut) {
    // Keeps the end of the text, where a command's outcome usually stands, and reports in cut how
    // many bytes went from the front. cut is reset first, so a caller can reuse one variable for
    // several texts and add it up each time.
    cut = 0;
    if (text.size() <= limit) return text;
    // The limit counts bytes, so this position can fall inside a UTF-8 character; the steps below
    // only move it forward, and the result never exceeds the limit.
    std::size_t start = text.size() - limit;
    // A whole character: skip continuation bytes.
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    // A whole line, when one starts soon after.
    constexpr std::size_t lineSearch = 512;
    // Example with a limit of 5 and the seven bytes of "ab\ncdef": start is 2, the newline is
    // found right there, start becomes 3, and "cdef" is returned with a cut of 3. The search
    // distance is bounded so that one very long line is cut in its middle and not thrown away
    // whole.
    const std::size_t newline = text.find('\n', start);
    if (newline != std::string::npos && newline - start < lineSearch) start = newline + 1;
    cut = start;
    return text.substr(start);
}

// Trims each stream first, then makes room in the whole transcript. The id comes from a counter
// that only grows, so it overrides whatever the caller put there and is not reused after entries
// are dropped.
void TerminalTranscript::append(TerminalEntry entry) {
    entry.id = nextID++;
    std::size_t cut = 0;
    entry.stdout_ = textTail(entry.stdout_, terminalStreamLimit, cut);
    // Added, not assigned, so a cut already recorded in the entry before it came here still
    // counts.
    entry.stdoutCut += cut;
    entry.stderr_ = textTail(entry.stderr_, terminalStreamLimit, cut);
    entry.stderrCut += cut;
    // Measured after the trimming, so the running total matches what is kept, and before the move
    // below empties the entry.
    outputBytes += entry.outputBytes();
    entries.push_back(std::move(entry));
    // The newest entry always stays, whatever its size.
    std::size_t drop = 0;
    // Drops from the oldest end until the total fits. With a limit of 100 and entries of 60, 30
    // and 50 bytes the total is 140; dropping the first leaves 80 and the loop ends. A single
    // entry above the limit fails the second test and stays.
    while (outputBytes > terminalTranscriptLimit && drop + 1 < entries.size()) {
        // Counts the bytes trimmed earlier as well, because the entry's own note about them
        // disappears with it. Only the kept bytes come off outputBytes, which never included the
        // trimmed ones.
        const std::size_t bytes = entries[drop].outputBytes() + entries[drop].stdoutCut + entries[drop].stderrCut;
        outputBytes -= entries[drop].outputBytes();
        droppedBytes += bytes;
        ++droppedEntries;
        ++drop;
    }
    // One erase for the whole run of dropped entries, so the remaining ones shift once.
    if (drop) entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(drop));
}

// nextID is left alone on purpose of identity: rows are keyed by entry id, and an entry added
// after a clear must not take over the key of an earlier one.
void TerminalTranscript::clear() {
    entries.clear();
    droppedEntries = 0;
    droppedBytes = 0;
    outputBytes = 0;
}

namespace {

const Color promptBlue = colorFromHex("#7CD4FF");
const Color errorRed = colorFromHex("#FF8A8A");
const Color stderrPink = colorFromHex("#FFB4A8");
const Color exitGreen = colorFromHex("#6EE7B7");
const Color timeoutAmber = colorFromHex("#FFB86B");

// Long output is shown in pieces of a few lines, each its own row of the lazy transcript, so
// only the pieces on screen are laid out.
constexpr std::size_t linesPerPiece = 40;

// Splits text into runs of up to 40 lines: 90 lines give pieces of 40, 40 and 10. Empty text gives
// no pieces. Line length is not limited, so a single long line stays one piece.
std::vector<std::string> pieces(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        // end moves past one newline per turn, or to the end of the text when no newline is left.
        // It advances at least once because start is inside the text, which keeps the outer loop
        // from standing still.
        for (std::size_t lines = 0; lines < linesPerPiece && end < text.size(); ++lines) {
            const std::size_t nl = text.find('\n', end);
            end = nl == std::string::npos ? text.size() : nl + 1;
        }
        std::size_t stop = end;
        // Each piece becomes its own row, and the row break already stands for this newline; kept,
        // it would show as a blank line. A piece that is not the last always ends in one, the last
        // piece only perhaps. Just one is removed, so "a\n\n" keeps its blank line as "a\n".
        if (stop < text.size() || (stop > start && text[stop - 1] == '\n')) --stop;  // the piece's last newline
        out.push_back(text.substr(start, stop - start));
        // Goes on from end, not from stop, so the newline left out above is skipped and does not
        // open the next piece.
        start = end;
    }
    return out;
}

// One row of the transcript: a value of its own so unchanged rows are not built again.
struct TranscriptRow {
    enum class Kind { note, prompt, stdout_, stderr_, error, noOutput, status };
    Kind kind = Kind::note;
    std::string text{};
    double topPadding = 0;
    // The status line.
    bool timedOut = false;
    // Empty when the command gave no exit code; the status line then leaves that part out instead
    // of showing a made-up number.
    std::optional<std::int64_t> exitCode{};
    std::optional<std::int64_t> durationMs{};
    bool arabic = false;
    bool operator==(const TranscriptRow&) const = default;

    View body(Context&) const {
        const ResolvedLanguage lang = arabic ? ResolvedLanguage::arabic : ResolvedLanguage::english;
        View v;
        switch (kind) {
            case Kind::note:
                v = Text(text).font(mono(10)).foregroundStyle(Color::white.opacity(0.45)).fixedSize(false, true);
                break;
            case Kind::prompt:
                v = HStack(VAlign::top, 6,
                           {Text("❯").font(mono(11, Weight::bold)).foregroundStyle(promptBlue),
                            Text(directionControlsShown(text)).font(mono(11.5)).foregroundStyle(Color::white.opacity(0.9)).fixedSize(false, true)});
                break;
            case Kind::stdout_:
                // Output shows its direction controls as marks: they reorder none of what it prints.
                v = Text(directionControlsShown(text)).font(mono(10.5)).foregroundStyle(Color::white.opacity(0.72)).fixedSize(false, true);
                break;
            case Kind::stderr_:
                v = Text(directionControlsShown(text)).font(mono(10.5)).foregroundStyle(stderrPink).fixedSize(false, true);
                break;
            case Kind::error:
                v = Text(text).font(mono(10.5)).foregroundStyle(errorRed).fixedSize(false, true);
                break;
            case Kind::noOutput:
                v = Text("(no output)").font(mono(10.5)).foregroundStyle(Color::white.opacity(0.3));
                break;
            case Kind::status: {
                std::vector<View> parts;
                // A timeout takes precedence over an exit code, so the two are not shown together.
                // A normal end reads like "exit 0 · 1520ms", green for 0 and red for other codes.
                if (timedOut)
                    parts.push_back(Text(tr(lang, "Timed out", "انتهت المهلة")).foregroundStyle(timeoutAmber));
                else if (exitCode)
                    parts.push_back(Text("exit " + std::to_string(*exitCode)).foregroundStyle(*exitCode == 0 ? exitGreen : errorRed));
                if (durationMs) {
                    parts.push_back(Text("·").foregroundStyle(Color::white.opacity(0.2)));
                    parts.push_back(Text(std::to_string(*durationMs) + "ms").foregroundStyle(Color::white.opacity(0.32)));
                }
                v = HStack(VAlign::center, 8, std::move(parts)).font(mono(9.5));
                break;
            }
        }
        // The command and what it printed can be selected and copied.
        if (kind == Kind::prompt || kind == Kind::stdout_ || kind == Kind::stderr_)
            v = v.textSelection(TextSelection::enabled);
        // Rows are laid out left to right in Arabic too, since commands and their output keep
        // their columns only that way. The full width puts short rows at the leading edge.
        return leftToRight(v.frame({.maxWidth = Infinity, .alignment = Alignment::leading}).padding(Edge::top, topPadding));
    }
};

// The rows of one entry, the first with the gap between entries above it.
void entryRows(const TerminalEntry& e, bool first, bool arabic, std::vector<View>& out) {
    using Kind = TranscriptRow::Kind;
    constexpr double entryGap = 14, rowGap = 7;
    // Row ids join the entry id and the row's place in it, such as "entry.7.0" and "entry.7.1". An
    // entry does not change after it was appended, so a row keeps its id from build to build, even
    // when older entries are dropped.
    const std::string key = "entry." + std::to_string(e.id) + ".";
    int n = 0;
    // A piece that continues the one above it sits right under it.
    auto add = [&](TranscriptRow row, bool continues = false) {
        // Traced for entry 7 below another entry, with 50 lines of output and an exit code: the
        // prompt gets 14, the first piece 7, the second piece 0 so the output reads as one block,
        // and the status 7. The prompt of the topmost entry gets 0.
        row.topPadding = n == 0 ? (first ? 0 : entryGap) : continues ? 0 : rowGap;
        row.arabic = arabic;
        out.push_back(View(std::move(row)).id(Id(key + std::to_string(n++))));
    };
    add({.kind = Kind::prompt, .text = e.command});
    // An error means that no result came back, so there is no output and no status to show beneath
    // it.
    if (e.error) {
        add({.kind = Kind::error, .text = *e.error});
        return;
    }
    const ResolvedLanguage lang = arabic ? ResolvedLanguage::arabic : ResolvedLanguage::english;
    auto stream = [&](const std::string& text, std::size_t cut, Kind kind) {
        if (text.empty()) return;
        // The note stands above the stream it belongs to, because the missing part was at its
        // start. stdout and stderr are trimmed separately and can each have one.
        if (cut)
            add({.kind = Kind::note,
                 .text = tr(lang, "… ", "… ") + sizeText(static_cast<std::int64_t>(cut), lang) +
                         tr(lang, " cut from the start of this output", " حُذفت من بداية هذه المخرجات")});
        bool continues = false;
        for (auto& piece : pieces(text)) {
            add({.kind = kind, .text = std::move(piece)}, continues);
            continues = true;
        }
    };
    stream(e.stdout_, e.stdoutCut, Kind::stdout_);
    stream(e.stderr_, e.stderrCut, Kind::stderr_);
    // Said only when both streams are empty; a command that wrote just to stderr does not count as
    // silent.
    if (e.stdout_.empty() && e.stderr_.empty()) add({.kind = Kind::noOutput});
    add({.kind = Kind::status, .timedOut = e.timedOut, .exitCode = e.exitCode, .durationMs = e.durationMs});
}

// The strings and the console are taken by value because the caller detaches this task and returns
// while it waits; references would dangle. The store comes as a plain pointer and has to outlive
// the running command.
Task<void> runOnComputer(Shared console, ComputerStore* computer, std::string workspaceID, std::string command,
                         std::int64_t timeoutMs) {
    TerminalEntry entry{.command = command};
    // settle turns a failed call into a value, so a failure still reaches the lines below, becomes
    // an entry and ends the running state. command is copied here and in the entry, which shows it
    // as the prompt.
    auto result = co_await platform::settle(computer->runCommand(std::move(workspaceID), command, timeoutMs));
    if (result) {
        entry.stdout_ = std::move(result->stdout_);
        entry.stderr_ = std::move(result->stderr_);
        entry.exitCode = result->exitCode;
        entry.timedOut = result->timedOut;
        entry.durationMs = result->durationMs;
    } else {
        entry.error = computer->errorMessage(result.failure);
    }
    // Both flags are read before the entry is moved into the transcript. An absent exit code does
    // not equal 0, so it is no success; a nonzero code is neither success nor failure here and
    // plays no haptic.
    const bool failed = entry.error.has_value();
    const bool succeeded = !failed && entry.exitCode == 0;
    console->transcript.mutate([&](TerminalTranscript& t) { t.append(std::move(entry)); });
    if (succeeded) workspaceHaptic(computer->settings, Haptic::notificationSuccess);
    if (failed) workspaceHaptic(computer->settings, Haptic::notificationWarning);
    // Lowered last, when the entry is already in place, so a new command cannot start before the
    // old one's output has been recorded.
    console->isRunning = false;
}

}  // namespace

// ---- behaviour ----

const std::vector<std::string>& TerminalView::quickCommands() {
    static const std::vector<std::string> commands{"pwd",          "ls -la", "git status", "git diff --stat",
                                                   "git log --oneline -8", "npm test"};
    return commands;
}

const std::vector<int>& TerminalView::timeoutChoices() {
    static const std::vector<int> choices{30, 60, 180};
    return choices;
}

// False while no status is known, so commands are held back only once a status says read-only.
bool TerminalView::isReadOnly(const ComputerStore& computer) {
    const auto& status = computer.status();
    return status && status->readOnly;
}

// Checks for itself whether a command may run, because Enter in the text field gets here even when
// the run button is disabled or replaced by the spinner.
void TerminalView::run(const Shared& console, ComputerStore& computer, const std::string& workspaceID) {
    if (console->isRunning.peek() || isReadOnly(computer)) return;
    // The command is copied out before the field is cleared below. One made only of blanks trims
    // to nothing and leaves the field as it was.
    const std::string command = trimmed(console->command.peek());
    if (command.empty()) return;
    console->command = std::string();
    // Raised before the coroutine starts, so a second tap or Enter meets the check above and does
    // not start the command twice.
    console->isRunning = true;
    workspaceHaptic(computer.settings, Haptic::impactLight);
    // The choice is in seconds and the call takes milliseconds: 60 becomes 60000.
    runOnComputer(console, &computer, workspaceID, command, std::int64_t(console->timeoutSeconds.peek()) * 1000).detach();
}

// Puts a command from outside into the field and leaves running it to the user. It replaces
// anything already typed.
void TerminalView::adoptPreset(const Shared& console, const Binding<std::optional<std::string>>& preset) {
    const std::optional<std::string> value = preset.get();
    if (!value || value->empty()) return;
    console->command = *value;
    // Emptying the binding marks the preset as used, so coming back to the screen does not insert
    // it again. The change calls this method once more, which then returns at the first check.
    preset.set(std::nullopt);
    console->focused.set(true);
}

// ---- the screen ----

View TerminalView::body(Context& c, State& s) const {
    // The handlers below run after body has returned, so they carry their own copies of the
    // console and the binding.
    const Shared console = s.console;
    const auto presetBinding = preset;
    const std::optional<std::string> presetValue = preset.get();
    // Two triggers for one action: appearing covers a preset set before the screen was shown, the
    // change handler one that arrives while it is open.
    return VStack(HAlign::center, 0, {outputPanel(c, console), quickStrip(c, console), inputArea(c, console)})
        .background(Fill(Theme::background).ignoresSafeArea())
        .onAppear([console, presetBinding] { adoptPreset(console, presetBinding); })
        .onChange<std::optional<std::string>>(presetValue, [console, presetBinding] { adoptPreset(console, presetBinding); });
}

View TerminalView::outputPanel(Context& c, const Shared& console) const {
    // The header has a fixed height and the transcript takes what is left, so the panel pushes the
    // chips and the input to the bottom.
    return VStack(HAlign::center, 0,
                  {panelHeader(c, console), Divider().overlay(Fill(Color::white.opacity(0.08))),
                   transcriptView(c, console).frame({.maxWidth = Infinity, .maxHeight = Infinity})})
        .background(colorFromHex("#0A0B10"))
        .clipShape(Theme::rounded(16))
        .overlay(Theme::rounded(16).stroke(Color::white.opacity(0.08), 0.8))
        .padding(Edges::horizontal, 14)
        .padding(Edge::top, 8)
        .frame({.maxHeight = Infinity});
}

View TerminalView::panelHeader(Context& c, const Shared& console) const {
    const ResolvedLanguage lang = workspaceLanguage(c);
    ComputerStore& computer = c.env<ComputerStore>();
    AppSettings* settings = &c.env<AppSettings>();
    // The menu and the clear button keep plain pointers, so the console and the settings must live
    // as long as these buttons can be tapped.
    Console* con = console.get();
    const int timeout = console->timeoutSeconds();
    std::vector<MenuItem> items;
    for (int choice : timeoutChoices())
        items.push_back(MenuItem::button(std::to_string(choice) + " " + tr(lang, "sec", "ثانية"),
                                         [con, choice] { con->timeoutSeconds = choice; })
                            .checkmark(choice == timeout));
    std::vector<View> parts{
        Circle().fill(computer.isConnected() ? Color::green : Color::orange).frame(6, 6),
        Text(tr(lang, "Terminal · ", "طرفية ") + outsideText(workspace.name))
            .font(mono(10.5, Weight::medium))
            .foregroundStyle(Color::white.opacity(0.65))
            .lineLimit(1),
        Spacer(),
        Menu(HStack(VAlign::center, 4, {Image(Symbol{"timer"}), Text(std::to_string(timeout) + "s")})
                 .font(mono(9.5))
                 .foregroundStyle(Color::white.opacity(0.55))
                 .padding(Edges::horizontal, 7)
                 .frame({.height = 22})
                 .background(Capsule().fill(Color::white.opacity(0.06))),
             std::move(items))
            .accessibilityIdentifier("terminal.timeout")};
    // Shown only when there is something to clear.
    if (!console->transcript().entries.empty() || console->transcript().droppedEntries)
        parts.push_back(Button(Image(Symbol{"trash"})
                                   .font(Font::system(11.5))
                                   .foregroundStyle(Color::white.opacity(0.55))
                                   .frame(28, 28),
                               [con, settings] {
                                   // Clearing does not stop a running command; its entry is
                                   // appended to the emptied transcript when it finishes.
                                   con->transcript.mutate([](TerminalTranscript& t) { t.clear(); });
                                   workspaceHaptic(*settings, Haptic::impactLight);
                               })
                            .buttonStyle(ButtonStyle::plain())
                            .accessibilityLabel(tr(lang, "Clear terminal", "مسح الطرفية")));
    return HStack(VAlign::center, 7, std::move(parts))
        .padding(Edges::horizontal, 13)
        .frame({.height = 38})
        .background(Color::white.opacity(0.04));
}

View TerminalView::transcriptView(Context& c, const Shared& console) const {
    const ResolvedLanguage lang = workspaceLanguage(c);
    const bool arabic = lang == ResolvedLanguage::arabic;
    const TerminalTranscript& transcript = console->transcript();
    const bool running = console->isRunning();
    std::vector<View> rows;
    // The introduction follows the entries alone, so it returns after a clear and stays above the
    // progress row during the first command.
    if (transcript.entries.empty()) {
        rows.push_back(VStack(HAlign::leading, 7,
                              {Text("talvo companion").font(mono(11.5, Weight::semibold)).foregroundStyle(promptBlue),
                               Text(tr(lang, "Commands run inside the project folder on your computer.",
                                       "الأوامر تعمل داخل مجلد المشروع على الكمبيوتر."))
                                   .font(mono(10.5))
                                   .foregroundStyle(Color::white.opacity(0.45))
                                   .fixedSize(false, true),
                               leftToRight(Text(outsideText(workspace.path))
                                               .font(mono(10))
                                               .foregroundStyle(Color::white.opacity(0.3))
                                               .lineLimit(2))})
                           .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
                           .id(Id("terminal.intro")));
    }
    if (transcript.droppedEntries)
        rows.push_back(View(TranscriptRow{.kind = TranscriptRow::Kind::note,
                                          .text = tr(lang, "… ", "… ") + sizeText(static_cast<std::int64_t>(transcript.droppedBytes), lang) +
                                                  tr(lang, " of earlier output cut", " من المخرجات السابقة حُذفت"),
                                          .arabic = arabic})
                           .id(Id("terminal.dropped")));
    // rows.empty() tells whether this entry is the topmost row. With the note about dropped output
    // above it, even the first entry gets the gap.
    for (std::size_t i = 0; i < transcript.entries.size(); ++i)
        entryRows(transcript.entries[i], rows.empty(), arabic, rows);
    if (running)
        rows.push_back(HStack(VAlign::center, 7,
                              {ProgressView().controlSize(ControlSize::small).tint(Color::white.opacity(0.7)),
                               Text(tr(lang, "Running…", "ينفّذ…")).font(mono(10.5)).foregroundStyle(Color::white.opacity(0.5))})
                           .padding(Edge::top, rows.empty() ? 2 : 16)
                           .id(Id("terminal.running")));
    // A thin row with a fixed id gives scrolling a target that exists whatever the last entry is.
    rows.push_back(Fill(Color::clear).frame({.height = 1}).id(Id("terminal.bottom")));
    const std::size_t count = transcript.entries.size();
    // The count alone misses an append that also drops an old entry: with five entries before and
    // after it stays 5, while the last id goes from 8 to 9 and still triggers the scroll.
    const std::uint64_t lastID = transcript.entries.empty() ? 0 : transcript.entries.back().id;
    // mutable lets the builder move the rows on into the stack instead of copying them.
    return ScrollViewReader([rows = std::move(rows), count, lastID, running](const ScrollProxy& proxy) mutable {
        auto toBottom = [proxy] {
            withAnimation(Animation::easeOut(0.2), [proxy] { proxy.scrollTo(Id("terminal.bottom"), UnitPoint::bottom); });
        };
        return ScrollView(Axes::vertical, LazyVStack(HAlign::leading, 0, std::move(rows))
                                              .padding(13)
                                              .frame({.maxWidth = Infinity, .alignment = Alignment::leading}))
            .scrollIndicators(Visibility::hidden)
            .onChange<std::pair<std::size_t, std::uint64_t>>({count, lastID}, toBottom)
            .onChange<bool>(running, [toBottom](const bool&, const bool& now) {
                // Scrolls only when a command starts, to bring the progress row into view; the end
                // brings a new entry, which the handler above catches.
                if (now) toBottom();
            });
    });
}

View TerminalView::quickStrip(Context& c, const Shared& console) const {
    ComputerStore& computer = c.env<ComputerStore>();
    AppSettings* settings = &c.env<AppSettings>();
    Console* con = console.get();
    std::vector<View> chips;
    // Read-only mode leaves the strip without chips, since their commands could not be run.
    if (!isReadOnly(computer))
        for (const std::string& command : quickCommands())
            chips.push_back(Button(Text(command)
                                       .font(mono(10.5))
                                       .foregroundStyle(Hierarchy::secondary)
                                       .padding(Edges::horizontal, 10)
                                       .frame({.height = 28})
                                       .background(Capsule().fill(Theme::surface)),
                                   [con, settings, command] {
                                       // A chip fills the field and focuses it, so the command can
                                       // still be edited before it is sent.
                                       con->command = command;
                                       con->focused.set(true);
                                       workspaceHaptic(*settings, Haptic::impactLight);
                                   })
                                .buttonStyle(ButtonStyle::plain())
                                .accessibilityIdentifier("terminal.quick." + command));
    return leftToRight(ScrollView(Axes::horizontal, HStack(VAlign::center, 7, std::move(chips)).padding(Edges::horizontal, 14))
                           .scrollIndicators(Visibility::hidden)
                           .padding(Edges::vertical, 8));
}

View TerminalView::inputArea(Context& c, const Shared& console) const {
    const ResolvedLanguage lang = workspaceLanguage(c);
    ComputerStore& computer = c.env<ComputerStore>();
    ComputerStore* store = &computer;
    const Shared shared = console;
    const std::string id = workspace.id;
    const bool readOnly = isReadOnly(computer);
    // Trims as run does, so the button is enabled just when run would find a command in the field.
    const bool ready = !trimmed(console->command()).empty();
    // One action for both the button and Enter. It copies the workspace id and does not touch this
    // view, which may have been rebuilt by then.
    auto runIt = [shared, store, id] { run(shared, *store, id); };
    // The spinner takes the button's place while a command runs; the field stays usable, so the
    // next command can be typed meanwhile.
    View trailing = console->isRunning()
                        ? ProgressView().controlSize(ControlSize::small)
                        : Button(Image(Symbol{"arrow.up"})
                                     .font(Font::system(12, Weight::bold))
                                     .foregroundStyle(Color::white)
                                     .frame(30, 30)
                                     .background(Circle().fill(ready ? Theme::accent : Color::grayColor.opacity(0.55))),
                                 runIt)
                              .buttonStyle(ButtonStyle::plain())
                              .disabled(!ready || readOnly)
                              .accessibilityIdentifier("terminal.run");
    // Capitalisation and correction are off because either would alter a command while it is
    // typed.
    View field = leftToRight(TextField(tr(lang, "Type a command…", "اكتب أمرًا…"), Binding<std::string>::of(console->command))
                                 .font(mono(12))
                                 .textInputAutocapitalization(TextInputAutocapitalization::never)
                                 .autocorrectionDisabled()
                                 .submitLabel(SubmitLabel::send)
                                 .focused(console->focused)
                                 .onSubmit(runIt)
                                 .accessibilityIdentifier("terminal.command"));
    View row = leftToRight(Theme::surfaceWithHairline(HStack(VAlign::center, 9,
                                  {Text("$").font(mono(14, Weight::bold)).foregroundStyle(colorFromHex("#7CD4FF")), field,
                                   trailing})
                               .padding(Edges::horizontal, 11)
                               .frame({.height = 46}), Theme::rounded(15), {.fill = Theme::raisedSurface}));
    // The notice repeats the timeout currently chosen in the header's menu, the one the next run
    // will use.
    const std::string seconds = std::to_string(console->timeoutSeconds());
    View notice = readOnly ? Text(tr(lang, "The companion is read-only; command execution is disabled.",
                                     "المساعد يعمل في وضع القراءة فقط؛ تنفيذ الأوامر متوقف."))
                                 .foregroundStyle(Hierarchy::secondary)
                           : Text(tr(lang, "Press Enter to run — " + seconds + "s timeout. Commands execute on your computer.",
                                     "اضغط Enter للتشغيل — المهلة " + seconds + " ثانية. تُنفّذ الأوامر على كمبيوترك."))
                                 .foregroundStyle(Hierarchy::tertiary);
    return VStack(HAlign::leading, 6, {row, notice.font(Font::system(9.5)).fixedSize(false, true)})
        .padding(Edges::horizontal, 14)
        .padding(Edge::top, 2)
        .padding(Edge::bottom, 10);
}

}  // namespace talvo
