/*
 * Shows the account's studio chats in a searchable list and passes changes on to the StudioStore.
 * body() builds the list and two dialogs; chatsSection() gets the places of the matching titles
 * from matchingThreads(), and rows are made from those places later, as the list wants them. A
 * row's swipe only stores its thread in the sheet's State; that field, seen through presence(),
 * opens the dialog, whose button starts the store's work. Store tasks started from a tap are
 * detached, so a failure is read from the store and not from the task.
 */
#include "TalvoChat/studio/studio_threads_sheet.h"

#include <algorithm>
#include <memory>
#include <string>

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/search_match.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/studio/studio_store.h"
#include "platform/ui/bidi.h"
#include "platform/ui/list.h"
#include "platform/ui/navigation.h"
#include "platform/ui/presentation.h"

namespace talvo {

using namespace ui;

namespace {

// A binding that is on while the optional holds a value; turning it off clears it.
template <class T>
Binding<bool> presence(platform::Field<std::optional<T>>* field) {
    // Captures the bare field pointer, so the field has to outlive the dialog that uses the
    // binding.
    return Binding<bool>([field] { return field->get().has_value(); },
                         [field](const bool& on) {
                             // Turning the binding on does nothing, as there is no value to put
                             // in: a dialog opens only when a row stores its thread in the field.
                             if (!on) field->set(std::nullopt);
                         });
}

}  // namespace

// The titles and their search forms, each one text after another with where each ends: a list of
// thousands costs a few allocations, not two for each title.
struct StudioThreadsSheet::TitleFolds {
    // For the titles "Ab", none and "Cde", `titles` is "AbCde", `titleEnds` is {2, 2, 5} and
    // `titled` is {true, false, true}.
    std::string titles, folded;
    std::vector<std::size_t> titleEnds, foldedEnds;
    // Tells a thread without a title from one whose title is empty; both have a range of length
    // zero.
    std::vector<bool> titled;

    std::string_view title(std::size_t i) const { return part(titles, titleEnds, i); }
    std::string_view fold(std::size_t i) const { return part(folded, foldedEnds, i); }
    // Compares by place and exact text, so a renamed, added or reordered title makes the folds
    // stale. Ids are left out because the folds depend on titles alone.
    bool holds(const std::vector<StudioThreadSummary>& threads) const {
        if (titled.size() != threads.size()) return false;
        for (std::size_t i = 0; i < threads.size(); ++i)
            if (titled[i] != threads[i].title.has_value() || (titled[i] && title(i) != *threads[i].title)) return false;
        return true;
    }

private:
    // An entry starts where the one before ended, and the first at 0: with ends {2, 2, 5}, entry 2
    // starts at 2 and is 3 long. The view points into `all` and is valid only while that string is
    // unchanged.
    static std::string_view part(const std::string& all, const std::vector<std::size_t>& ends, std::size_t i) {
        const std::size_t from = i ? ends[i - 1] : 0;
        return std::string_view(all).substr(from, ends[i] - from);
    }
};

// One is made for each run of chatsSection() and shared by the rows made from it, so these rows
// agree on the language and the open chat.
struct StudioThreadsSheet::RowContext {
    ResolvedLanguage lang = ResolvedLanguage::english;
    StudioStore* studio = nullptr;
    EnvironmentAction dismiss;
    std::optional<std::string> currentID;
};

namespace {

// One thread's row, a value: each key of the search makes the list's rows again, and a row
// that shows the same is then not evaluated again.
struct ThreadRow {
    // A copy, so that the row goes on showing and acting on its own thread when the store's list
    // changes.
    StudioThreadSummary thread;
    std::optional<std::string> currentID;
    ResolvedLanguage lang = ResolvedLanguage::english;
    StudioStore* studio = nullptr;
    EnvironmentAction dismiss;
    StudioThreadsSheet::State* state = nullptr;
    View body(Context& c) const;
    // Takes in each field, the pointers too. Anything new that the row shows has to be a field
    // here, or a change to it would leave the old row standing.
    bool operator==(const ThreadRow&) const = default;
};

}  // namespace

// Makes the search form of each title once and then compares the query with those forms, so that
// typing does not fold the whole list again for each key.
std::vector<std::size_t> StudioThreadsSheet::matchingThreads(const std::vector<StudioThreadSummary>& threads,
                                                             const std::string& searchText,
                                                             std::shared_ptr<TitleFolds>* folds) {
    std::vector<std::size_t> kept;
    const SearchQuery query(searchText);
    std::shared_ptr<TitleFolds> own;
    // Refers to the caller's slot, where new folds then stay for the next search, or to the local
    // one, which ends with this call.
    std::shared_ptr<TitleFolds>& cache = folds ? *folds : own;
    // Kept folds are made with the list, before any search: the first key then costs what any
    // other does.
    if ((!query.isEmpty() || folds) && (!cache || !cache->holds(threads))) {
        cache = std::make_shared<TitleFolds>();
        cache->titleEnds.reserve(threads.size());
        cache->foldedEnds.reserve(threads.size());
        cache->titled.reserve(threads.size());
        for (const StudioThreadSummary& thread : threads) {
            // An untitled thread adds no text but still gets its entry in the three vectors below;
            // without it the later places would no longer match the list.
            if (thread.title) {
                cache->titles += *thread.title;
                // The search form need not be as long as the title, hence the separate ends for
                // the two strings.
                appendSearchForm(cache->folded, *thread.title);
            }
            cache->titleEnds.push_back(cache->titles.size());
            cache->foldedEnds.push_back(cache->folded.size());
            cache->titled.push_back(thread.title.has_value());
        }
    }
    // Has to come before the filter below, which drops untitled threads: a blank search keeps them
    // too, as places 0 to n - 1.
    if (query.isEmpty()) {
        kept.resize(threads.size());
        for (std::size_t i = 0; i < threads.size(); ++i) kept[i] = i;
        return kept;
    }
    // The folds exist here, since a query that is not blank has just made or checked them. The
    // title test keeps an untitled thread's empty form away from the comparison.
    for (std::size_t i = 0; i < threads.size(); ++i)
        if (threads[i].title && query.matchesForm(cache->fold(i))) kept.push_back(i);
    return kept;
}

// Keeps no folds between calls, so each call with a search folds all titles anew.
std::vector<StudioThreadSummary> StudioThreadsSheet::filteredThreads(const std::vector<StudioThreadSummary>& threads,
                                                                    const std::string& searchText) {
    std::vector<StudioThreadSummary> kept;
    for (std::size_t i : matchingThreads(threads, searchText)) kept.push_back(threads[i]);
    return kept;
}

View StudioThreadsSheet::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    StudioStore* studio = &c.env<StudioStore>();
    const EnvironmentAction dismiss = c.environment().dismiss;

    std::vector<View> sections;
    // Put first, so the failure stands above the chats, which stay listed from the store's last
    // good state.
    if (studio->threadsError()) sections.push_back(errorSection(c));
    sections.push_back(chatsSection(c, s));

    // Rename works on the thread by its id: the open chat, and a turn running in it, stay.
    platform::Field<std::optional<StudioThreadSummary>>* renaming = &s.renameTarget;
    // The text is captured by pointer and the target by value: the new title is typed after this
    // body has run, so a copy taken here would still hold the old one.
    platform::Field<std::string>* renameText = &s.renameText;
    // The dialogs close (clearing their target) before their buttons run: the targets are
    // taken as they stand now.
    const std::optional<StudioThreadSummary> renameTarget = s.renameTarget();
    const auto save = [studio, renaming, renameText, renameTarget] {
        renaming->set(std::nullopt);
        if (renameTarget) studio->renameThread(renameTarget->id, renameText->peek()).detach();
    };
    platform::Field<std::optional<StudioThreadSummary>>* deleting = &s.deleteTarget;
    const std::optional<StudioThreadSummary> deleteTarget = s.deleteTarget();
    // Takes the whole summary from the copy above, because clearing the field leaves nothing there
    // to delete by.
    const auto confirmDelete = [studio, deleting, deleteTarget] {
        deleting->set(std::nullopt);
        if (deleteTarget) studio->deleteThread(*deleteTarget).detach();
    };

    const View list = List(std::move(sections))
                          .listStyle(ListStyle::insetGrouped)
                          .scrollContentBackground(Visibility::hidden)
                          .background(Fill(Theme::background).ignoresSafeArea())
                          .refreshable([studio] { return studio->loadThreads(); })
                          .searchable(Binding<std::string>::of(s.searchText), tr(lang, "Search", "ابحث"))
                          .navigationTitle(tr(lang, "Studio chats", "محادثات الاستوديو"))
                          .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                          .toolbar({
                              ToolbarItem{ToolbarPlacement::navigationBarLeading,
                                          Button(tr(lang, "Close", "إغلاق"), [dismiss] { dismiss(); })
                                              .accessibilityIdentifier("threads.close")},
                              ToolbarItem{ToolbarPlacement::navigationBarTrailing,
                                          Button(HStack(VAlign::center, 4, {Image(Symbol{"plus"}), Text(tr(lang, "New", "جديدة"))}),
                                                 [studio, dismiss] {
                                                     // Runs to its end before the sheet closes, so the
                                                     // studio behind it already shows the new chat.
                                                     studio->newThread();
                                                     dismiss();
                                                 })
                                              .accessibilityIdentifier("threads.new")},
                          })
                          .alert(tr(lang, "Rename", "إعادة تسمية"), presence(renaming),
                                 {
                                     AlertAction{tr(lang, "Save", "حفظ"), ButtonRole::none, save},
                                     AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel,
                                                 [renaming] { renaming->set(std::nullopt); }},
                                 },
                                 {}, {AlertTextField{tr(lang, "Title", "العنوان"), Binding<std::string>::of(s.renameText)}})
                          .confirmationDialog(tr(lang, "Delete this chat?", "حذف المحادثة؟"), presence(deleting),
                                              DialogVisibility::visible,
                                              {
                                                  AlertAction{tr(lang, "Delete", "حذف"), ButtonRole::destructive, confirmDelete},
                                                  AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel,
                                                              [deleting] { deleting->set(std::nullopt); }},
                                              });
    // The rows come from the list the store already has; this load brings it up to date, and a
    // failure shows up as the error section.
    return NavigationStack(list).tint(Theme::accent).task([studio] { return studio->loadThreads(); });
}

// body() calls it only while an error is set; the fallback to an empty text just keeps the read of
// the optional valid.
View StudioThreadsSheet::errorSection(Context& c) const {
    StudioStore* studio = &c.env<StudioStore>();
    return Section({View(TalvoErrorBanner{studio->threadsError().value_or(""), [studio] { studio->loadThreads().detach(); }})
                        .listRowBackground(Fill(Color::clear))
                        .accessibilityIdentifier("threads.error")});
}

// Works out which threads to show now, but leaves building their rows to `make`.
View StudioThreadsSheet::chatsSection(Context& c, State& s) const {
    auto row = std::make_shared<RowContext>();
    row->lang = resolved(c.env<AppSettings>().language());
    row->studio = &c.env<StudioStore>();
    row->dismiss = c.environment().dismiss;
    row->currentID = row->studio->currentThreadID();
    const std::vector<StudioThreadSummary>& threads = row->studio->threads();
    // Only the places of the shown threads are kept: a row is made from the list when it comes
    // into view, and the body runs again before a changed list is laid out.
    auto shown = std::make_shared<const std::vector<std::size_t>>(matchingThreads(threads, s.searchText(), &s.titleFolds));
    LazyRows rows;
    rows.ids.reserve(shown->size());
    // The ids are needed for the whole shown list at once, while the rows behind them are made
    // singly.
    for (std::size_t i : *shown) rows.ids.push_back(threads[i].id);
    State* state = &s;
    const std::size_t listed = threads.size();
    // The argument counts shown rows, not threads: with `shown` {0, 2}, row 1 is the thread at
    // place 2.
    rows.make = [row, shown, state, listed](std::size_t i) {
        const std::vector<StudioThreadSummary>& list = row->studio->threads.peek();
        // The store's list may have changed since the places were worked out. A different length
        // gives an empty row, and the second test keeps the place inside the list.
        if (list.size() != listed || (*shown)[i] >= list.size()) return EmptyView();
        const StudioThreadSummary& thread = list[(*shown)[i]];
        return View(ThreadRow{thread, row->currentID, row->lang, row->studio, row->dismiss, state}).id(Id(thread.id));
    };
    return Section(tr(row->lang, "Chats", "المحادثات"), std::move(rows));
}

View ThreadRow::body(Context&) const {
    // For a new, unsaved chat currentID is empty, which equals no id, so no row is marked.
    const bool current = currentID == thread.id;
    const std::optional<std::string>& when = thread.updatedAt ? thread.updatedAt : thread.createdAt;
    // The lambdas below outlive this call and perhaps the row, so they capture these locals by
    // value instead of `this`.
    platform::Field<std::optional<StudioThreadSummary>>* renaming = &state->renameTarget;
    platform::Field<std::string>* renameText = &state->renameText;
    platform::Field<std::optional<StudioThreadSummary>>* deleting = &state->deleteTarget;
    StudioStore* studio = this->studio;
    const EnvironmentAction dismiss = this->dismiss;
    const StudioThreadSummary& thread = this->thread;

    const View label = HStack(VAlign::center, 10, {
                           Image(Symbol{current ? "bubble.left.fill" : "bubble.left"})
                               .font(Font::system(12))
                               .foregroundStyle(current ? ShapeStyle(Theme::accent) : ShapeStyle(Hierarchy::secondary)),
                           VStack(HAlign::leading, 2, {
                               Text(outsideText(thread.title.value_or(tr(lang, "Chat", "محادثة")))).font(Font::system(14, Weight::medium)).lineLimit(1),
                               Text(relativeDateText(when)).font(Font::system(10.5)).foregroundStyle(Hierarchy::tertiary),
                           }),
                           Spacer(),
                       })
                           .contentShape(Rectangle());
    return Button(label,
                  [studio, thread, dismiss] {
                      // Dismissed once the thread is open; the load goes on if the sheet is gone.
                      [](StudioStore* store, StudioThreadSummary summary, EnvironmentAction close) -> platform::Task<void> {
                          // Store, summary and close action come in as parameters: the lambda
                          // object is gone once the call returns, and captures would go with it,
                          // while parameters live in the coroutine's frame.
                          co_await store->openThread(std::move(summary));
                          close();
                      }(studio, thread, dismiss)
                                                                          .detach();
                  })
        .buttonStyle(ButtonStyle::plain())
        .swipeActions(Edge::trailing, true,
                      {
                          SwipeAction{tr(lang, "Delete", "حذف"), "trash", ButtonRole::destructive, std::nullopt,
                                      [deleting, thread] { deleting->set(thread); }},
                          SwipeAction{tr(lang, "Rename", "تسمية"), "pencil", ButtonRole::none, std::nullopt,
                                      [renaming, renameText, thread] {
                                          // The text is set before the target, since setting the
                                          // target opens the dialog, which then already holds the
                                          // title. An untitled chat starts with an empty field.
                                          renameText->set(controlsShown(thread.title.value_or("")));
                                          renaming->set(thread);
                                      }},
                      })
        .accessibilityIdentifier("threads.row." + thread.id);
}

}  // namespace talvo
