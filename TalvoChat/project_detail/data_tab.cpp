/*
 * Draws a project's database tab: usage counts, collections with their access policy, documents,
 * an SQL console and the API addresses. Data comes from ProjectsStore; taps go back to it as
 * detached tasks, and their outcome is read from the store's fields on a later draw. What the user
 * is still editing (SQL text, write mode, policy picks, the dialog flag) lives in a Model that the
 * tab, its closures and the policy sheet share. The body first picks a loading, error or loaded
 * state, and the section methods rely on that choice because several dereference the summary
 * unchecked. Query results go to a lazy grid at the end.
 */
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/project_detail/project_links.h"
#include "TalvoChat/project_detail/project_tabs.h"
#include "TalvoChat/projects/projects_store.h"
#include "platform/async/task.h"
#include "platform/ui/bidi.h"
#include "platform/ui/controls_input.h"
#include "platform/ui/list.h"
#include "platform/ui/menu.h"
#include "platform/ui/navigation.h"
#include "platform/ui/presentation.h"
#include "platform/ui/text_input.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

std::string decimal(std::int64_t n) { return std::to_string(n); }

// The grid scrolls inside the console from this height on: a card as tall as ten thousand
// rows would cost its shadow and every frame far more than the rows are worth on screen.
constexpr double gridMaxHeight = 360;
constexpr double gridLineHeight = 22;  // a one-line cell with its padding

// Height of the grid's box before its content has to scroll. A header counts as one line when the
// answer has column names: 5 rows with a header give 6 * 22 = 132, while 16 rows with one give 17
// * 22 = 374 and are cut to 360. The rows are dereferenced unchecked, so the caller must know they
// are present. Cells that wrap to two lines are not counted; the box then simply scrolls sooner.
double gridHeight(const SqlEnvelope& result) {
    const double lines = double(result.rows->size()) + (result.columns ? 1 : 0);
    return std::min(gridMaxHeight, lines * gridLineHeight);
}

View note(const std::string& text) { return Text(text).font(Font::system(11.5)).foregroundStyle(Hierarchy::secondary); }

// Stacks the items on one card. The unlimited maximum width lets a card with short content still
// take the full row, so the sections line up whatever they hold.
View card(double spacing, std::vector<View> items) {
    return View(TalvoCard{16, VStack(HAlign::leading, spacing, std::move(items))
                                  .frame({.maxWidth = Infinity, .alignment = Alignment::leading})});
}

// Who may read and write one collection through the project's data API.
struct CollectionPolicySheet {
    // Shared with the tab, so the pickers, both buttons and a save still under way keep the model
    // alive.
    std::shared_ptr<ProjectDataTab::Model> model;
    // A copy taken when the sheet is made, so a reload that replaces the store's summary cannot
    // pull it away from under an open form.
    DataCollection collection;
    View body(Context& c) const;
};

// Started by the tab's scroll view. It finishes at once when the held summary still fits the open
// project, so coming back to the tab costs no second load.
Task<void> loadIfNeeded(ProjectsStore* store) {
    if (ProjectDataTab::needsLoad(*store)) co_await store->loadData();
}

// The sheet closes once the store has answered, whatever the answer.
Task<void> savePolicy(ProjectsStore* store, std::shared_ptr<ProjectDataTab::Model> model, DataCollection collection) {
    // The model and the collection are by-value parameters, so the coroutine's frame owns them
    // across the wait even if the sheet has gone. The store is a bare pointer and has to outlive
    // the call. Both picks are read before the wait, so later edits do not change what is sent.
    co_await store->setCollectionPolicy(std::move(collection), model->readPolicy.peek(), model->writePolicy.peek());
    model->policyCollection = std::nullopt;
}

// Options appear in the order given. Each word is passed both as the value and as its text, so the
// policy words look the same in both languages.
std::vector<PickerOption<std::string>> policyOptions(std::initializer_list<const char*> order) {
    std::vector<PickerOption<std::string>> options;
    for (const char* value : order) options.push_back({value, value, ""});
    return options;
}

View CollectionPolicySheet::body(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // These locals hide the members on purpose of lifetime: the button closures capture them
    // instead of the view itself, which may no longer exist when a button is pressed.
    const std::shared_ptr<ProjectDataTab::Model> model = this->model;
    const DataCollection collection = this->collection;
    ProjectsStore* store = &c.env<ProjectsStore>();
    // The pickers write straight into the model and nothing reaches the store before Save, so
    // Cancel has only to clear the target. The two lists are ordered differently so that each
    // starts with the default that openPolicy uses: public for reading, owner for writing.
    const View form =
        Form({Section({Picker<std::string>(tr(lang, "Read", "القراءة"), Binding<std::string>::of(model->readPolicy),
                                           policyOptions({"public", "owner", "users"})),
                       Picker<std::string>(tr(lang, "Write", "الكتابة"), Binding<std::string>::of(model->writePolicy),
                                           policyOptions({"owner", "users", "public"}))},
                      EmptyView(),
                      Text(tr(lang, "The policy applies to the project's data API.",
                              "تطبّق السياسة عبر API قاعدة بيانات المشروع."))
                          .font(Font::system(11))
                          .foregroundStyle(Hierarchy::secondary))})
            .navigationTitle(outsideText(collection.collection))
            .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
            .toolbar({
                ToolbarItem{ToolbarPlacement::cancellationAction,
                            Button(tr(lang, "Cancel", "إلغاء"), [model] { model->policyCollection = std::nullopt; })
                                .accessibilityIdentifier("policy.cancel")},
                ToolbarItem{ToolbarPlacement::confirmationAction,
                            Button(tr(lang, "Save", "حفظ"),
                                   [store, model, collection] { savePolicy(store, model, collection).detach(); })
                                .accessibilityIdentifier("policy.save")},
            });
    return NavigationStack(form).tint(Theme::accent);
}

}  // namespace

// A held summary wins over the loading flag, so a reload leaves the old sections on screen instead
// of swapping them for the loading card. Without a summary, anything but a running load counts as
// an error; the error text itself plays no part in the choice.
ProjectDataTab::Content ProjectDataTab::content(const ProjectsStore& store) {
    if (store.dataSummary()) return Content::loaded;
    return store.dataLoading() ? Content::loading : Content::error;
}

// Decides whether the held summary can be shown for the project now open. No summary means load. A
// summary fetched for project "a" while "b" is open means load again. A summary with no project
// open means keep what is there, since there is nothing to compare it with.
bool ProjectDataTab::needsLoad(const ProjectsStore& store) {
    if (!store.dataSummary.peek()) return true;
    const auto& held = store.detail.peek();
    // The detail and the project inside it can each be missing, and both cases become an empty
    // optional here.
    const std::optional<std::string> opened = held && held->project ? std::optional(held->project->id) : std::nullopt;
    return opened && store.dataProjectID.peek() != opened;
}

// Serves both the chip's menu and the Edit button. The picks are filled before the target is set,
// because the target is what presents the sheet and the form should find its values ready. A
// collection without a policy starts at public and owner, and saving the untouched form sends
// exactly those.
void ProjectDataTab::openPolicy(Model& model, const DataCollection& collection) {
    model.readPolicy = collection.read.value_or("public");
    model.writePolicy = collection.write.value_or("owner");
    model.policyCollection = PolicyTarget{collection};
}

// Write mode turns a press of Run into a question: only the flag is raised here, and the dialog in
// body runs the statement with true once the user confirms. Read mode skips the question and
// passes false.
void ProjectDataTab::runStatement(ProjectsStore& store, Model& model) {
    if (model.writeMode.peek()) {
        model.showWriteConfirm = true;
        return;
    }
    // The text is taken from the model at this moment, so the editor can change afterwards without
    // touching the run already started.
    store.runSQL(model.sql.peek(), false).detach();
}

// Gives, for example, "orders (12)". A missing count is shown as 0.
std::string ProjectDataTab::chipTitle(const DataCollection& collection) {
    return collection.collection + " (" + decimal(collection.count.value_or(0)) + ")";
}

// Builds the line above the grid, such as "3 rows · 14ms". A missing duration is shown as 0.
std::string ProjectDataTab::resultLine(const SqlEnvelope& result, ResolvedLanguage lang) {
    // The reported count goes before the number of rows held, as the two may differ: a rowCount of
    // 250 with 100 rows at hand shows 250. Without a rowCount the held rows are counted, and with
    // neither the result is 0.
    const std::int64_t rows = result.rowCount ? *result.rowCount : result.rows ? std::int64_t(result.rows->size()) : 0;
    return decimal(rows) + " " + tr(lang, "rows", "صف") + " · " + decimal(result.tookMs.value_or(0)) + "ms";
}

View ProjectDataTab::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    // Actions below can fire long after this draw, so they hold the model through a shared
    // pointer. The store is captured as a bare pointer and must outlive the tab.
    const std::shared_ptr<Model> model = s.model;
    std::vector<View> column;
    switch (content(*store)) {
        // The loading title exists in Arabic only and shows in both languages.
        case Content::loading: column.push_back(View(TalvoLoadingCard{"جارٍ التحميل…"})); break;
        // Retry calls the store directly; the check in loadIfNeeded would add nothing, as this
        // state is reached only without a summary.
        case Content::error:
            column.push_back(View(TalvoEmptyState{"cylinder.split.1x2", tr(lang, "Project database", "قاعدة البيانات"),
                                                  tr(lang, "Couldn't load the database state.",
                                                     "تعذّر تحميل حالة قاعدة البيانات."),
                                                  tr(lang, "Retry", "إعادة المحاولة"),
                                                  [store] { store->loadData().detach(); }}));
            break;
        // The one case in which the summary is known to be set. statsRow, collectionsSection and
        // apiAccessSection dereference it without asking, so calling them from another case would
        // read an empty value.
        case Content::loaded:
            column.push_back(statsRow(c));
            column.push_back(card(8, {collectionsSection(c, s)}));
            column.push_back(card(8, {documentsSection(c, s)}));
            column.push_back(card(8, {sqlSection(c, s)}));
            column.push_back(card(7, {apiAccessSection(c, s)}));
            break;
    }
    // Placed after the switch so that an error can also stand beneath sections that are still
    // loaded, not just beneath the error card.
    if (const auto& error = store->dataError()) column.push_back(View(TalvoErrorBanner{*error, {}}));
    const View scroll = ScrollView(Axes::vertical, VStack(HAlign::leading, 12, std::move(column))
                                                       .padding(Edges::horizontal, 16)
                                                       .padding(Edge::bottom, 30))
                            .scrollIndicators(Visibility::hidden);
    // The load, the dialog and the sheet hang on the scroll view rather than on a section, so they
    // stay attached whichever state the switch picked. The dialog's action reads the SQL text when
    // it is pressed, not when the dialog opened, and it is the only place here that passes true to
    // runSQL.
    return scroll.task([store] { return loadIfNeeded(store); })
        .confirmationDialog(tr(lang, "Run a write statement?", "تنفيذ استعلام كتابة؟"),
                            Binding<bool>::of(model->showWriteConfirm), DialogVisibility::visible,
                            {
                                AlertAction{tr(lang, "Run write", "تنفيذ الكتابة"), ButtonRole::destructive,
                                            [store, model] { store->runSQL(model->sql.peek(), true).detach(); }},
                                AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, {}},
                            },
                            tr(lang, "This statement can modify project data. There is no automatic undo.",
                               "هذا الاستعلام قد يعدّل بيانات المشروع. لا يمكن التراجع تلقائيًا."))
        .sheet(Binding<std::optional<PolicyTarget>>::of(model->policyCollection),
               [model](const PolicyTarget& target) {
                   return View(CollectionPolicySheet{model, target.collection})
                       .presentationDetents({PresentationDetent::medium});
               });
}

View ProjectDataTab::statsRow(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const DataSummaryEnvelope& summary = *c.env<ProjectsStore>().dataSummary();
    // Both the usage block and each number in it may be absent, and either gap shows as 0. The
    // collections tile below does not use the usage block at all but counts the list itself.
    const std::int64_t documents = summary.usage && summary.usage->documents ? *summary.usage->documents : 0;
    const std::int64_t bytes = summary.usage && summary.usage->bytes ? *summary.usage->bytes : 0;
    const std::int64_t collections = summary.collections ? std::int64_t(summary.collections->size()) : 0;
    return HStack(VAlign::center, 8, {
        View(TalvoStatTile{decimal(documents), tr(lang, "documents", "مستند"), "doc.text", Theme::accent}),
        View(TalvoStatTile{projectSizeText(bytes), tr(lang, "size", "حجم"), "internaldrive", Theme::sky}),
        View(TalvoStatTile{decimal(collections), tr(lang, "collections", "تجميعة"), "square.stack.3d.up", Theme::violet}),
    });
}

// Shows the collections as a row of chips, followed by the policy of the selected one. A missing
// list and an empty one get the same hint and no chips.
View ProjectDataTab::collectionsSection(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const ProjectsStore& store = c.env<ProjectsStore>();
    const auto& collections = store.dataSummary()->collections;
    std::vector<View> items{View(TalvoSectionHeader{.title = tr(lang, "Collections", "التجميعات")})};
    if (!collections || collections->empty()) {
        items.push_back(Text(tr(lang, "No collections yet. They appear when your app writes its first document.",
                                "لا تجميعات بعد. ستظهر عندما يكتب تطبيقك أول مستند."))
                            .font(Font::system(11.5))
                            .foregroundStyle(Hierarchy::secondary));
        return VStack(HAlign::leading, 8, std::move(items));
    }
    std::vector<View> chips;
    // The name serves as the chip's identity, so names have to be unique within a project for
    // chips to keep theirs across draws.
    for (const DataCollection& collection : *collections) chips.push_back(collectionChip(c, s, collection).id(Id(collection.collection)));
    items.push_back(ScrollView(Axes::horizontal, HStack(VAlign::center, 7, std::move(chips))).scrollIndicators(Visibility::hidden));
    const auto& selected = store.selectedCollection();
    // Looks the selection up by name in the current list. If nothing is selected, or the selected
    // name is no longer listed, no policy line appears. The first match ends the search.
    for (const DataCollection& collection : *collections)
        if (selected && collection.collection == *selected) {
            items.push_back(policyLine(c, s, collection));
            break;
        }
    return VStack(HAlign::leading, 8, std::move(items));
}

View ProjectDataTab::collectionChip(Context& c, State& s, const DataCollection& collection) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    const std::shared_ptr<Model> model = s.model;
    // An empty selection compares unequal to every name, so no chip is ticked until one has been
    // chosen.
    const bool selected = store->selectedCollection() == collection.collection;
    // The closures take copies of the name and the collection, because the reference points into
    // the store's summary, which a reload may replace before the chip is tapped.
    const std::string name = collection.collection;
    return View(TalvoChip{chipTitle(collection), selected ? "checkmark" : "square.stack", selected, Theme::accent,
                          [store, name] { store->selectCollection(name).detach(); }})
        .contextMenu({
            MenuItem::button(tr(lang, "Policy", "السياسة"), [model, collection] { openPolicy(*model, collection); },
                             "lock.shield"),
            MenuItem::button(tr(lang, "Delete collection", "حذف التجميعة"),
                             [store, collection] { store->deleteCollection(collection).detach(); }, "trash",
                             ButtonRole::destructive),
        })
        .accessibilityIdentifier("data.collection." + name);
}

// A missing policy shows as a dash here, although the sheet behind Edit opens with public and
// owner filled in. The line thus tells an unset policy apart from one that was really chosen.
View ProjectDataTab::policyLine(Context& c, State& s, const DataCollection& collection) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const std::shared_ptr<Model> model = s.model;
    return HStack(VAlign::center, 8, {
               Text(tr(lang, "Read", "قراءة") + ": " + collection.read.value_or("—")),
               Text("·"),
               Text(tr(lang, "Write", "كتابة") + ": " + collection.write.value_or("—")),
               Spacer(),
               Button(Text(tr(lang, "Edit", "تعديل")).font(Font::system(11, Weight::semibold)).foregroundStyle(Theme::accent),
                      [model, collection] { openPolicy(*model, collection); })
                   .buttonStyle(ButtonStyle::plain())
                   .accessibilityIdentifier("data.policy.edit"),
           })
        .font(Font::system(10.5))
        .foregroundStyle(Hierarchy::secondary);
}

View ProjectDataTab::documentsSection(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const auto& documents = c.env<ProjectsStore>().documents();
    std::vector<View> items{View(TalvoSectionHeader{.title = tr(lang, "Documents", "المستندات")})};
    if (documents.empty()) items.push_back(note(tr(lang, "No documents in this collection.", "لا مستندات في هذه التجميعة.")));
    for (const DataDocument& document : documents) {
        // The document's id is the row's identity and also the key under which documentRow keeps
        // its open or closed state, so both follow the document when the list changes order.
        items.push_back(documentRow(c, s, document).id(Id(document.id)));
        items.push_back(Divider().opacity(0.3));
    }
    return VStack(HAlign::leading, 8, std::move(items));
}

// Closed, the row shows just the id; the JSON, the visibility, the date and the delete button sit
// inside the group. Missing data is drawn as a default JSONValue and a missing visibility as
// "public".
View ProjectDataTab::documentRow(Context& c, State& s, const DataDocument& document) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    const View content = VStack(HAlign::leading, 6, {
        View(TalvoJSONView{document.data.value_or(JSONValue()), 180}).padding(Edge::top, 5),
        HStack(VAlign::center, 8, {
            Text(document.visibility.value_or("public")),
            Text(relativeDateText(document.createdAt)),
            Spacer(),
            Button(HStack(VAlign::center, 4, {Image(Symbol{"trash"}), Text(tr(lang, "Delete", "حذف"))}).font(Font::system(10.5)),
                   [store, document] { store->deleteDocument(document).detach(); }, ButtonRole::destructive)
                .accessibilityIdentifier("data.document.delete." + document.id),
        })
            .font(Font::system(9.5))
            .foregroundStyle(Hierarchy::tertiary),
    });
    // Each document has its own flag in the state, so opening one row leaves the others alone. The
    // binding refers to that entry, which means the state has to outlive the view.
    return DisclosureGroup(Text(document.id).font(Font::system(10.5, Weight::regular, Design::monospaced)).lineLimit(1),
                           Binding<bool>::to(s.expanded[document.id]), content)
        .tint(Color::secondary)
        .accessibilityIdentifier("data.document." + document.id);
}

View ProjectDataTab::sqlSection(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const ProjectsStore& store = c.env<ProjectsStore>();
    const std::shared_ptr<Model> model = s.model;
    // The editor is forced left to right even when the app runs in Arabic, since SQL reads that
    // way; the grid further down gets the same treatment for its column order.
    std::vector<View> items{
        View(TalvoSectionHeader{.title = tr(lang, "SQL console", "SQL"), .subtitle = tr(lang, "Read-only by default.", "قراءة فقط افتراضيًا.")}),
        TextEditor(Binding<std::string>::of(model->sql))
            .font(Font::system(11.5, Weight::regular, Design::monospaced))
            .scrollContentBackground(Visibility::hidden)
            .frame({.minHeight = 100})
            .padding(7)
            .background(RoundedRectangle(12, RoundedCornerStyle::continuous).fill(Theme::insetSurface))
            .environment(LayoutDirection::leftToRight)
            .accessibilityIdentifier("data.sql"),
        sqlControls(c, s),
    };
    // The error and the result are tested separately, so if the store holds both, both are drawn.
    if (const auto& error = store.sqlError()) items.push_back(View(TalvoErrorBanner{*error, {}}));
    if (const auto& result = store.sqlResult()) {
        items.push_back(Text(resultLine(*result, lang)).font(Font::system(10)).foregroundStyle(Hierarchy::secondary));
        // An answer without rows gets the summary line and no grid. This test is also what allows
        // gridHeight and SqlResultTable to dereference the rows unchecked.
        if (result->rows && !result->rows->empty())
            items.push_back(ScrollView(Axes::both, View(SqlResultTable{result}))
                                .scrollIndicators(Visibility::hidden)
                                .frame({.height = gridHeight(*result)})
                                .environment(LayoutDirection::leftToRight)
                                .accessibilityIdentifier("data.sql.result"));
    }
    return VStack(HAlign::leading, 8, std::move(items));
}

// The switch changes nothing but the model's flag, which runStatement reads on the next press of
// Run.
View ProjectDataTab::sqlControls(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ProjectsStore* store = &c.env<ProjectsStore>();
    const std::shared_ptr<Model> model = s.model;
    return HStack(VAlign::center, {
        Toggle(Text(tr(lang, "Write mode", "وضع الكتابة")).font(Font::system(11.5)), Binding<bool>::of(model->writeMode))
            .tint(Theme::danger)
            .fixedSize()
            .accessibilityIdentifier("data.sql.write"),
        Spacer(),
        // One run at a time: a second would race the first for the result.
        View(TalvoPrimaryButton{.title = tr(lang, "Run", "تشغيل"), .icon = "play.fill", .enabled = !store->sqlRunning(),
                                .action = [store, model] { runStatement(*store, *model); }})
            .fixedSize()
            .accessibilityIdentifier("data.sql.run"),
    });
}

View ProjectDataTab::apiAccessSection(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const DataSummaryEnvelope& summary = *c.env<ProjectsStore>().dataSummary();
    std::vector<View> items{View(TalvoSectionHeader{.title = tr(lang, "API access", "الوصول")})};
    // The fixed label width makes the values start at the same edge in all three rows. Values can
    // be selected for copying, and a missing one becomes a dash.
    const auto accessRow = [](const std::string& label, const std::optional<std::string>& value) {
        return HStack(VAlign::top, 6, {
            Text(label)
                .font(Font::system(10.5, Weight::semibold))
                .foregroundStyle(Hierarchy::secondary)
                .frame({.width = 56, .alignment = Alignment::leading}),
            Text(value.value_or("—")).font(Font::system(9.5, Weight::regular, Design::monospaced)).lineLimit(2).textSelection(TextSelection::enabled),
            Spacer(0),
        });
    };
    // Without a config the rows are left out altogether; with one, each address gets its row even
    // when it is empty.
    if (const auto& config = summary.config) {
        items.push_back(accessRow(tr(lang, "Data", "البيانات"), config->url));
        items.push_back(accessRow(tr(lang, "Auth", "المصادقة"), config->auth));
        items.push_back(accessRow(tr(lang, "Events", "الأحداث"), config->events));
    }
    // The status is drawn as raw JSON, so new fields in it show up with no change here.
    if (const auto& database = summary.database)
        items.push_back(DisclosureGroup(Text(tr(lang, "Database status", "حالة قاعدة البيانات"))
                                            .font(Font::system(11.5, Weight::semibold)),
                                        Binding<bool>::to(s.databaseExpanded),
                                        View(TalvoJSONView{*database, 200}).padding(Edge::top, 5))
                            .tint(Color::secondary));
    return VStack(HAlign::leading, 7, std::move(items));
}

// ---- the result grid

namespace {
// Every cell is as wide as this and at most two lines high.
constexpr double cellWidth = 110;

// One row of the answer: its cells are made only when the lazy stack shows the row.
struct SqlResultRow {
    // Shares ownership of the answer, so rows still on screen stay valid after the next run has
    // replaced the store's result.
    std::shared_ptr<const SqlEnvelope> result;
    // Must be below the number of rows; SqlResultTable creates the rows from a loop over exactly
    // that range.
    std::size_t index = 0;
    // Compares the pointer and not the contents, so the cost does not grow with the row's width. A
    // new answer counts as different even if its values are the same.
    bool operator==(const SqlResultRow& o) const { return result == o.result && index == o.index; }
    View body(Context&) const {
        const auto& row = (*result->rows)[index];
        // The row's own length decides how many cells there are, not the header's, so a short row
        // just ends early. Cells are matched to columns by position.
        std::vector<View> cells;
        cells.reserve(row.size());
        for (const JSONValue& value : row)
            cells.push_back(Text(value.previewText())
                                .font(Font::system(10, Weight::regular, Design::monospaced))
                                .lineLimit(2)
                                .frame({.width = cellWidth, .alignment = Alignment::leading})
                                .padding(5));
        View line = HStack(VAlign::center, 0, std::move(cells));
        // Tints every second data row: index 0 stays plain, index 1 is tinted. The header is not
        // part of the count.
        if (index % 2 == 1) line = line.background(Theme::surface.opacity(0.4));
        return line;
    }
};
}  // namespace

// Puts the header, if there are column names, and one small view per row into a single stack, so
// the header scrolls along with the rows. The rows must be present. Each line carries only the
// shared pointer and its index, which keeps a long answer cheap until its rows are shown.
View SqlResultTable::body(Context&) const {
    std::vector<View> lines;
    if (result->columns) {
        std::vector<View> header;
        // Width and padding have to equal those of the row cells: 110 plus 5 on either side makes
        // 120 per column, which keeps each name above its values.
        for (const std::string& name : *result->columns)
            header.push_back(Text(name)
                                 .font(Font::system(10, Weight::semibold))
                                 .frame({.width = cellWidth, .alignment = Alignment::leading})
                                 .padding(5));
        lines.push_back(HStack(VAlign::center, 0, std::move(header)).background(Theme::surface));
    }
    const auto& rows = *result->rows;
    lines.reserve(lines.size() + rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) lines.push_back(View(SqlResultRow{result, i}));
    // Lazy rows: an answer of ten thousand rows builds only the rows in view.
    return LazyVStack(HAlign::leading, 0, std::move(lines));
}

}  // namespace talvo
