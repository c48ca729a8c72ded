#include "TalvoChat/studio/studio_threads_sheet.h"

#include <unicode/unistr.h>

#include <algorithm>

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/icu_support.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/studio/studio_store.h"
#include "platform/ui/list.h"
#include "platform/ui/navigation.h"
#include "platform/ui/presentation.h"

namespace talvo {

using namespace ui;

namespace {

icu::UnicodeString folded(std::string_view text) {
    icu::UnicodeString u = icu_support::toUnicode(text);
    u.foldCase();
    return u;
}

// A binding that is on while the optional holds a value; turning it off clears it.
template <class T>
Binding<bool> presence(platform::Field<std::optional<T>>* field) {
    return Binding<bool>([field] { return field->get().has_value(); },
                         [field](const bool& on) {
                             if (!on) field->set(std::nullopt);
                         });
}

}  // namespace

struct StudioThreadsSheet::TitleFolds {
    std::vector<std::optional<std::string>> titles;
    std::vector<icu::UnicodeString> folded;
};

struct StudioThreadsSheet::RowContext {
    ResolvedLanguage lang = ResolvedLanguage::english;
    StudioStore* studio = nullptr;
    EnvironmentAction dismiss;
    std::optional<std::string> currentID;
};

std::vector<std::size_t> StudioThreadsSheet::matchingThreads(const std::vector<StudioThreadSummary>& threads,
                                                             const std::string& searchText,
                                                             std::shared_ptr<TitleFolds>* folds) {
    std::vector<std::size_t> kept;
    const std::string query = trimmed(searchText);
    if (query.empty()) {
        kept.resize(threads.size());
        for (std::size_t i = 0; i < threads.size(); ++i) kept[i] = i;
        return kept;
    }
    const icu::UnicodeString wanted = folded(query);
    std::shared_ptr<TitleFolds> own;
    std::shared_ptr<TitleFolds>& cache = folds ? *folds : own;
    const bool same = cache && cache->titles.size() == threads.size() &&
                      std::equal(threads.begin(), threads.end(), cache->titles.begin(),
                                 [](const StudioThreadSummary& t, const std::optional<std::string>& title) { return t.title == title; });
    if (!same) {
        cache = std::make_shared<TitleFolds>();
        cache->titles.reserve(threads.size());
        cache->folded.reserve(threads.size());
        for (const StudioThreadSummary& thread : threads) {
            cache->titles.push_back(thread.title);
            cache->folded.push_back(thread.title ? folded(*thread.title) : icu::UnicodeString());
        }
    }
    for (std::size_t i = 0; i < threads.size(); ++i)
        if (threads[i].title && cache->folded[i].indexOf(wanted) >= 0) kept.push_back(i);
    return kept;
}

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
    if (studio->threadsError()) sections.push_back(errorSection(c));
    sections.push_back(chatsSection(c, s));

    // Rename works on the thread by its id: the open chat, and a turn running in it, stay.
    platform::Field<std::optional<StudioThreadSummary>>* renaming = &s.renameTarget;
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
    return NavigationStack(list).tint(Theme::accent).task([studio] { return studio->loadThreads(); });
}

View StudioThreadsSheet::errorSection(Context& c) const {
    StudioStore* studio = &c.env<StudioStore>();
    return Section({View(TalvoErrorBanner{studio->threadsError().value_or(""), [studio] { studio->loadThreads().detach(); }})
                        .listRowBackground(Fill(Color::clear))
                        .accessibilityIdentifier("threads.error")});
}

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
    for (std::size_t i : *shown) rows.ids.push_back(threads[i].id);
    State* state = &s;
    const std::size_t listed = threads.size();
    rows.make = [row, shown, state, listed](std::size_t i) {
        const std::vector<StudioThreadSummary>& list = row->studio->threads.peek();
        if (list.size() != listed || (*shown)[i] >= list.size()) return EmptyView();
        const StudioThreadSummary& thread = list[(*shown)[i]];
        return threadRow(*row, *state, thread).id(Id(thread.id));
    };
    return Section(tr(row->lang, "Chats", "المحادثات"), std::move(rows));
}

View StudioThreadsSheet::threadRow(const RowContext& r, State& s, const StudioThreadSummary& thread) {
    const ResolvedLanguage lang = r.lang;
    StudioStore* studio = r.studio;
    const bool current = r.currentID == thread.id;
    const EnvironmentAction dismiss = r.dismiss;
    const std::optional<std::string>& when = thread.updatedAt ? thread.updatedAt : thread.createdAt;
    platform::Field<std::optional<StudioThreadSummary>>* renaming = &s.renameTarget;
    platform::Field<std::string>* renameText = &s.renameText;
    platform::Field<std::optional<StudioThreadSummary>>* deleting = &s.deleteTarget;

    const View label = HStack(VAlign::center, 10, {
                           Image(Symbol{current ? "bubble.left.fill" : "bubble.left"})
                               .font(Font::system(12))
                               .foregroundStyle(current ? ShapeStyle(Theme::accent) : ShapeStyle(Hierarchy::secondary)),
                           VStack(HAlign::leading, 2, {
                               Text(thread.title.value_or(tr(lang, "Chat", "محادثة"))).font(Font::system(14, Weight::medium)).lineLimit(1),
                               Text(relativeDateText(when)).font(Font::system(10.5)).foregroundStyle(Hierarchy::tertiary),
                           }),
                           Spacer(),
                       })
                           .contentShape(Rectangle());
    return Button(label,
                  [studio, thread, dismiss] {
                      // Dismissed once the thread is open; the load goes on if the sheet is gone.
                      [](StudioStore* store, StudioThreadSummary summary, EnvironmentAction close) -> platform::Task<void> {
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
                                          renameText->set(thread.title.value_or(""));
                                          renaming->set(thread);
                                      }},
                      })
        .accessibilityIdentifier("threads.row." + thread.id);
}

}  // namespace talvo
