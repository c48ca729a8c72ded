/*
 * Builds the studio chat screen from a top bar, the conversation, strips that come and go and a
 * composer, then hangs the sheets and the rename alert on it. Chat data lives in the store, while
 * the workspace state holds presentation flags, the id of the closed question, picked photos and
 * the rename text. body() watches the pending question, the last design and the picked photos, and
 * turns their changes into state or store calls. A new question opens its sheet, an answer or a
 * skip is sent as chat text, and closing it leaves a strip that opens it again. The closures keep
 * raw pointers to store and state, so both must outlive the views that hold them.
 */
#include "TalvoChat/studio/studio_root_view.h"

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity_screens/login_view.h"
#include "TalvoChat/studio/design_preview_sheet.h"
#include "TalvoChat/studio/studio_composer_view.h"
#include "TalvoChat/studio/studio_conversation_view.h"
#include "TalvoChat/studio/studio_files_sheet.h"
#include "TalvoChat/studio/studio_question_sheet.h"
#include "TalvoChat/studio/studio_store.h"
#include "TalvoChat/studio/studio_threads_sheet.h"
#include "platform/ui/bidi.h"
#include "platform/system/haptics.h"
#include "platform/ui/menu.h"
#include "platform/ui/presentation.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

// The studio's buttons play their haptic whatever the haptics setting says.
void lightImpact() { platform::impactHaptic(platform::ImpactStyle::light); }

// Reduces a question to its id, so that watchers and the closing logic compare ids and not whole
// records. No question gives no id.
std::optional<std::string> questionID(const std::optional<StudioAssistantQuestion>& question) {
    if (!question) return std::nullopt;
    return question->id();
}

std::optional<std::string> designID(const std::optional<DesignCard>& design) {
    if (!design) return std::nullopt;
    return design->id;
}

// Runs the loads one after another. The thread check comes after loadThreads() has finished, so a
// current thread chosen by then is seen. When threads and messages are already there, a further
// appearance only refreshes the account, and without a token it does not do that either.
Task<void> appear(StudioStore* studio, AccountStore* session) {
    if (studio->threads.peek().empty()) co_await studio->loadThreads();
    if (studio->currentThreadID.peek() && studio->messages.peek().empty()) co_await studio->loadThread();
    if (session->token.peek()) co_await session->refresh();
}

// The question sheet, built while a question is pending. Reading the store here keeps the
// sheet's `busy` in step with the turn.
struct StudioQuestionPresenter {
    // Borrowed from the workspace, whose flags the closures below write.
    StudioWorkspaceView::State* frame;
    View body(Context& c) const {
        StudioStore* studio = &c.env<StudioStore>();
        const auto& pending = studio->pendingQuestion();
        // The question can go away while its sheet is still up, so the content falls back to an
        // empty view before anything is dereferenced.
        if (!pending) return EmptyView();
        StudioWorkspaceView::State* s = frame;
        // Copied, because onClose may run when the store no longer holds this question. The id
        // recorded is then still that of the question this sheet showed.
        const std::string id = pending->id();
        return View(StudioQuestionSheet{
            .question = *pending,
            .strings = Strings{resolved(c.env<AppSettings>().language())},
            .busy = studio->isSending(),
            .onAnswer = [s, studio](std::string answer) {
                // Answering is not closing: the remembered id is cleared and the flag lowered
                // before the text goes out, so the state is settled when the store starts the
                // turn.
                s->dismissedQuestionID = std::nullopt;
                s->showQuestion = false;
                studio->sendText(std::move(answer));
            },
            .onSkip = [s, studio] {
                s->dismissedQuestionID = std::nullopt;
                s->showQuestion = false;
                // A skip travels as an ordinary chat message with a fixed text, by the same route
                // as an answer.
                studio->sendText(StudioWorkspaceView::skipQuestionsText);
            },
            .onClose = [s, id] {
                // Nothing is sent and the question stays pending. Its id recorded here is what
                // makes showsQuestionStrip() true and keeps pendingQuestionChanged() from opening
                // the sheet again for the same question.
                s->dismissedQuestionID = id;
                s->showQuestion = false;
            },
        });
    }
};

// The design preview, only while the store holds a design.
struct StudioDesignPresenter {
    StudioWorkspaceView::State* frame;
    View body(Context& c) const {
        const auto& design = c.env<StudioStore>().lastDesign();
        if (!design) return EmptyView();
        StudioWorkspaceView::State* s = frame;
        return View(DesignPreviewSheet{*design, [s] { s->showDesign = false; }, 1.0});
    }
};

// The project-files sheet, only while the open thread has a project.
struct StudioFilesPresenter {
    View body(Context& c) const {
        const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
        const StudioStore& studio = c.env<StudioStore>();
        const auto projectID = studio.currentProjectID();
        if (!projectID) return EmptyView();
        // A project without a title still gets a heading, the translated words for project files.
        return View(StudioFilesSheet{*projectID, studio.currentProjectTitle().value_or(tr(lang, "Project files", "ملفات المشروع"))});
    }
};

// A presentation flag that reads as off while what the sheet shows is missing, so that
// such a sheet is never put up empty.
Binding<bool> presentedWhile(platform::Field<bool>* flag, std::function<bool()> has) {
    // Reading combines the flag with the test, but writing touches the flag alone. With the flag
    // on and no design the binding reads false; once a design arrives it reads true without the
    // flag being set again. The flag is held by pointer and must outlive the binding.
    return Binding<bool>([flag, has] { return flag->get() && has(); }, [flag](const bool& on) { flag->set(on); });
}

}  // namespace

View StudioRootView::body(Context&) const {
    return View(AccountGate{View(StudioWorkspaceView{})});
}

// ---- decisions

void StudioWorkspaceView::pendingQuestionChanged(State& s, const std::optional<std::string>& id) {
    // With no question left, the closed id is forgotten too, so a later question starts afresh
    // even if it carries the same id.
    if (!id) {
        s.dismissedQuestionID = std::nullopt;
        s.showQuestion = false;
        return;
    }
    // After "q1" was closed, a call with "q1" leaves the sheet down, while "q2" raises it. With
    // nothing closed the optional is empty, differs from any id, and the sheet opens.
    if (s.dismissedQuestionID.peek() != id) s.showQuestion = true;
}

bool StudioWorkspaceView::showsQuestionStrip(const std::optional<StudioAssistantQuestion>& pending,
                                             const std::optional<std::string>& dismissedQuestionID) {
    // The first test guards the call to id(). A pending question that was not closed gives false,
    // because an empty optional never equals an id; that question belongs to the sheet and not to
    // the strip.
    return pending && dismissedQuestionID == pending->id();
}

void StudioWorkspaceView::consumePickedPhotos(StudioStore& studio, State& s) {
    // A copy, since the field itself is emptied at the end.
    const std::vector<std::string> items = s.photoItems.peek();
    // Emptying the field below is itself a change that calls this again; this return ends that
    // second round.
    if (items.empty()) return;
    const std::size_t waiting = studio.attachments.peek().size();
    // The comparison comes before the subtraction because the sizes are unsigned: with more
    // waiting than allowed, the difference would wrap to a huge number. If the limit were 4 and 3
    // were waiting, room would be 1 and a second picked photo would not be looked at.
    const std::size_t room = waiting < StudioStore::maxAttachments ? StudioStore::maxAttachments - waiting : 0;
    for (std::size_t i = 0; i < items.size() && i < room; ++i) {
        if (items[i].empty()) continue;  // an item without data is skipped
        // The picked string is raw image data, copied byte by byte; every photo gets the same file
        // name.
        studio.addAttachment(std::vector<std::uint8_t>(items[i].begin(), items[i].end()), "studio.jpg");
    }
    // Photos beyond the room are dropped here too and do not wait for a free place. Emptying the
    // field also lets the same photos be picked again and still count as a change.
    s.photoItems = std::vector<std::string>();
}

// Gives the rename field its starting text. No open thread, or one without a title, gives the
// translated word for title.
std::string StudioWorkspaceView::renamePrefill(const StudioStore& studio, ResolvedLanguage lang) {
    const auto& thread = studio.currentThread.peek();
    // The field holds what it shows: a title's controls as their marks.
    if (thread && thread->title) return controlsShown(*thread->title);
    return tr(lang, "Title", "العنوان");
}

// ---- the screen

View StudioWorkspaceView::body(Context& c, State& s) const {
    StudioStore* studio = &c.env<StudioStore>();
    AccountStore* session = &c.env<AccountStore>();
    // The order here is the order on screen. The optional parts go between conversation and
    // composer, so when all apply they read following, question, error from top to bottom.
    std::vector<View> column{
        topBar(c, s),
        Divider().opacity(0.4),
        conversationPane(c, s),
    };
    if (studio->isFollowingRun()) column.push_back(followingStrip(c));
    if (showsQuestionStrip(studio->pendingQuestion(), s.dismissedQuestionID())) column.push_back(questionStrip(c, s));
    if (studio->error()) column.push_back(errorBanner(c));
    column.push_back(composer(c, s));

    State* state = &s;
    // The question and the design are watched by id, so new contents under an unchanged id do not
    // raise a sheet again.
    const View screen = VStack(HAlign::center, 0, std::move(column))
                            .background(Fill(Theme::background).ignoresSafeArea())
                            .onChange<std::optional<std::string>>(
                                questionID(studio->pendingQuestion()),
                                [state](const std::optional<std::string>&, const std::optional<std::string>& now) {
                                    pendingQuestionChanged(*state, now);
                                },
                                true)
                            .onChange<std::vector<std::string>>(s.photoItems(), [state, studio] { consumePickedPhotos(*studio, *state); })
                            .onChange<std::optional<std::string>>(
                                designID(studio->lastDesign()),
                                [state](const std::optional<std::string>&, const std::optional<std::string>& now) {
                                    // A design that goes away needs no step: the flag may stay on,
                                    // because presentedWhile() reads it as off without a design.
                                    if (now) state->showDesign = true;
                                })
                            .task([studio, session] { return appear(studio, session); });
    return presentations(c, s, screen);
}

View StudioWorkspaceView::presentations(Context& c, State& s, View screen) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    StudioStore* studio = &c.env<StudioStore>();
    State* state = &s;
    // The thread list can always be shown and binds its flag directly. The other three sheets
    // depend on store data and go through presentedWhile(), with the same condition their
    // presenter checks before building.
    return screen
        .sheet(Binding<bool>::of(s.showThreads),
               [] {
                   return View(StudioThreadsSheet{})
                       .presentationDetents({PresentationDetent::large})
                       .presentationDragIndicator(Visibility::visible);
               })
        .sheet(presentedWhile(&s.showFiles, [studio] { return studio->currentProjectID().has_value(); }),
               [] { return View(StudioFilesPresenter{}).presentationDetents({PresentationDetent::large}); })
        .sheet(presentedWhile(&s.showDesign, [studio] { return studio->lastDesign().has_value(); }),
               [state] { return View(StudioDesignPresenter{state}).presentationDetents({PresentationDetent::large}); })
        .sheet(
            presentedWhile(&s.showQuestion, [studio] { return studio->pendingQuestion().has_value(); }),
            [state] {
                return View(StudioQuestionPresenter{state})
                    .presentationDetents({PresentationDetent::medium, PresentationDetent::large})
                    .presentationDragIndicator(Visibility::visible);
            },
            // However the sheet went away, a question still pending counts as closed.
            [state, studio] {
                // Covers a sheet dragged away, where onClose is not called. If the answer has
                // already removed the question, there is no id and the state is left alone.
                if (const auto id = questionID(studio->pendingQuestion.peek())) state->dismissedQuestionID = id;
            })
        .alert(tr(lang, "Rename chat", "إعادة تسمية المحادثة"), Binding<bool>::of(s.showRename),
               {
                   AlertAction{tr(lang, "Save", "حفظ"), ButtonRole::none,
                               [studio, state] { studio->renameThread(state->renameText.peek()).detach(); }},
                   AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, {}},
               },
               {}, {AlertTextField{tr(lang, "Title", "العنوان"), Binding<std::string>::of(s.renameText)}});
}

// ---- the top bar

View StudioWorkspaceView::topBar(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    StudioStore* studio = &c.env<StudioStore>();
    const AccountStore& session = c.env<AccountStore>();
    platform::Field<bool>* files = &s.showFiles;
    const FocusState<bool> focus = s.focused;
    std::vector<View> bar{threadButton(c, s), Spacer()};
    // The tag needs both a token and missing studio access, so someone who is signed out does not
    // see it.
    if (session.token() && !session.hasStudioAccess())
        bar.push_back(View(TalvoTag{tr(lang, "Limited", "محدود"), "lock", Theme::warning}).accessibilityIdentifier("studio.limited"));
    // The button exists only while the thread has a project, the same condition that lets the
    // files sheet open.
    if (studio->currentProjectID())
        bar.push_back(View(GlassCircle{"folder", 38, Color::primary,
                                       [files] {
                                           lightImpact();
                                           files->set(true);
                                       }})
                          .accessibilityLabel(tr(lang, "Project files", "ملفات المشروع"))
                          .accessibilityIdentifier("studio.files"));
    bar.push_back(View(GlassCircle{"square.and.pencil", 38, Color::primary,
                                   [studio, focus] {
                                       lightImpact();
                                       // The new chat comes first and the focus after it, so
                                       // typing starts in the fresh chat.
                                       studio->newChat();
                                       focus.set(true);
                                   }})
                      .accessibilityLabel(tr(lang, "New chat", "محادثة جديدة"))
                      .accessibilityIdentifier("studio.newChat"));
    bar.push_back(chatMenu(c, s));
    // Above the conversation for touches too: a long conversation scrolled up reaches under
    // the bar, and its rows must not take the bar's taps.
    return HStack(VAlign::center, 8, std::move(bar)).padding(Edges::horizontal, 16).frame({.height = 54}).zIndex(1);
}

View StudioWorkspaceView::threadButton(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const auto& thread = c.env<StudioStore>().currentThread();
    // The fallback covers both cases, no open thread and an open thread that has no title yet.
    const std::string title = thread && thread->title ? *thread->title : tr(lang, "New chat", "محادثة جديدة");
    platform::Field<bool>* threads = &s.showThreads;
    const View label = HStack(VAlign::center, 7, {
                           Image(Symbol{"bubble.left.and.bubble.right.fill"})
                               .font(Font::system(13, Weight::semibold))
                               .foregroundStyle(Theme::accent),
                           VStack(HAlign::leading, 0, {
                               Text(title).font(Font::system(14, Weight::semibold)).lineLimit(1),
                               Text(tr(lang, "Studio", "الاستوديو")).font(Font::system(9.5, Weight::medium)).foregroundStyle(Hierarchy::secondary),
                           }),
                           Image(Symbol{"chevron.down"}).font(Font::system(8, Weight::bold)).foregroundStyle(Hierarchy::tertiary),
                       })
                           .padding(Edges::horizontal, 11)
                           .frame({.height = 40});
    return Button(Theme::surfaceWithHairline(label, Theme::capsule()),
                  [threads] {
                      lightImpact();
                      threads->set(true);
                  })
        .buttonStyle(ButtonStyle::plain())
        .accessibilityIdentifier("studio.threads");
}

View StudioWorkspaceView::chatMenu(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    StudioStore* studio = &c.env<StudioStore>();
    State* state = &s;
    const auto& messages = studio->messages();
    // Regenerating needs a user message to reply to; a chat holding only assistant messages leaves
    // that item disabled.
    const bool anyUserMessage =
        std::any_of(messages.begin(), messages.end(), [](const StudioChatMessage& m) { return m.role == "user"; });
    std::vector<MenuItem> items;
    // The divider is added along with the files item, so without a project the menu does not begin
    // with a line.
    if (studio->currentProjectID()) {
        items.push_back(MenuItem::button(tr(lang, "Project files", "ملفات المشروع"), [state] { state->showFiles = true; }, "folder"));
        items.push_back(MenuItem::divider());
    }
    items.push_back(MenuItem::button(tr(lang, "Rename", "إعادة تسمية"),
                                     [state, studio, lang] {
                                         // The text is worked out at the tap and not when the menu
                                         // is built, and is set before the alert is raised so that
                                         // its field opens already filled.
                                         state->renameText = renamePrefill(*studio, lang);
                                         state->showRename = true;
                                     },
                                     "pencil"));
    items.push_back(MenuItem::button(tr(lang, "Regenerate reply", "إعادة توليد الرد"), [studio] { studio->regenerate(); }, "arrow.clockwise")
                        .disabledIf(studio->isSending() || !anyUserMessage));
    // Lessons are cleared for the current thread, so the item is disabled without one. The task is
    // detached because a menu action cannot wait for it.
    items.push_back(MenuItem::button(tr(lang, "Clear lessons", "مسح الدروس"), [studio] { studio->clearLessons().detach(); }, "trash.slash")
                        .disabledIf(!studio->currentThreadID()));
    // Calls the same newChat() as the top bar's button, but leaves the focus where it is.
    items.push_back(MenuItem::button(tr(lang, "Clear chat", "مسح المحادثة"), [studio] { studio->newChat(); }, "trash",
                                     ButtonRole::destructive));
    const View label = Theme::surfaceWithHairline(Image(Symbol{"ellipsis"}).font(Font::system(15, Weight::semibold)).foregroundStyle(Color::primary).frame(38, 38),
                                                  Circle());
    return Menu(label, std::move(items)).accessibilityIdentifier("studio.menu");
}

// ---- the middle and the strips

View StudioWorkspaceView::conversationPane(Context& c, State& s) const {
    const Binding<bool> design = Binding<bool>::of(s.showDesign);
    // Uses the same test as body(), so the conversation pane and the column agree on whether the
    // strip is showing.
    const bool strip = showsQuestionStrip(c.env<StudioStore>().pendingQuestion(), s.dismissedQuestionID());
    // The reader tells the stack nothing of its flexibility: a fill under it claims the room.
    return Fill(Color::clear).overlay(ScrollViewReader([design, strip](const ScrollProxy& proxy) {
        return View(StudioConversationPane{proxy, design, strip});
    }));
}

View StudioWorkspaceView::followingStrip(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const Shape panel = Theme::rounded(14);
    return HStack(VAlign::center, 9, studioFollowingStrip(lang, c.env<StudioStore>()))
        .padding(Edges::horizontal, 12)
        .padding(Edges::vertical, 9)
        .background(Theme::accent.opacity(0.07), panel)
        .overlay(panel.stroke(Theme::accent.opacity(0.2), 0.8))
        .padding(Edges::horizontal, 16)
        .padding(Edge::bottom, 6)
        .accessibilityIdentifier("studio.following");
}

View StudioWorkspaceView::questionStrip(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // Dereferenced below without a check: call this only when showsQuestionStrip() is true, as
    // body() does.
    const auto& pending = c.env<StudioStore>().pendingQuestion();
    State* state = &s;
    return Button(studioQuestionBubble(lang, *pending).frame({.maxWidth = Infinity}).contentShape(Rectangle()),
                  [state] {
                      lightImpact();
                      // Clearing the id takes the strip away while the sheet comes up. Closing the
                      // sheet again records the id and brings the strip back.
                      state->dismissedQuestionID = std::nullopt;
                      state->showQuestion = true;
                  })
        .buttonStyle(ButtonStyle::plain())
        .background(Theme::accent.opacity(0.06))
        .overlay(Divider().opacity(0.5), Alignment::top)
        .accessibilityIdentifier("studio.questionStrip");
}

View StudioWorkspaceView::errorBanner(Context& c) const {
    StudioStore* studio = &c.env<StudioStore>();
    // Closing the banner empties the store's error, and body() then leaves the banner out. The
    // empty text is only a fallback, since body() adds the banner just when there is an error.
    return View(TalvoErrorBanner{studio->error().value_or(""), [studio] { studio->error = std::nullopt; }})
        .padding(Edges::horizontal, 16)
        .padding(Edge::bottom, 6)
        .accessibilityIdentifier("studio.error");
}

View StudioWorkspaceView::composer(Context&, State& s) const {
    // Read while building, so the border follows the focus: accented and 1.1 wide when focused, a
    // hairline of 0.9 otherwise.
    const bool focused = s.focused();
    const Shape panel = Theme::rounded(26);
    // The composer gets a binding to the picked photos and does not attach them through this view;
    // body() sees the change and hands them to consumePickedPhotos().
    const View composer = View(StudioComposerView{s.focused, Binding<std::vector<std::string>>::of(s.photoItems)})
                              .padding(Edges::horizontal, 12)
                              .padding(Edges::vertical, 10);
    // The gradient runs from clear at the top to the full background at the centre, so messages
    // fade out behind the panel's upper half and the lower half is solid.
    return Theme::surfaceWithHairline(composer, panel,
                                      {.fill = Theme::raisedSurface,
                                       .border = focused ? Theme::accent.opacity(0.45) : Theme::hairline,
                                       .borderWidth = focused ? 1.1 : 0.9})
        .padding(EdgeInsets{4, 14, 8, 14})
        .background(Fill(LinearGradient{Gradient({Theme::background.opacity(0), Theme::background}), UnitPoint::top,
                                        UnitPoint::center})
                        .ignoresSafeArea());
}

}  // namespace talvo
