// Gallery scenes of the modal stack, in English left-to-right and Arabic right-to-left, light and
// dark, to build/snapshots/ui/<name>-<en|ar>-<light|dark>.png.
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/testing/harness.h"
#include "platform/ui/presentation.h"
#include "tests/support/test_support.h"

using namespace talvo::ui;

namespace {

std::string tr(const Context& c, const std::string& en, const std::string& ar) { return c.language() == "ar" ? ar : en; }

// In these pairs the first colour is for the light scheme and the second for the dark one.
const Color surface = Color::dynamic(Color::hex("#F2F2F5"), Color::hex("#19191D"));
const Color background = Color::dynamic(Color::hex("#FFFFFF"), Color::hex("#050507"));
const Color accent = Color::hex("#5B8CFF");

// A chat list the presentations stand over.
View screen(Context& c, View toolbarItem = EmptyView(), View bubbleExtra = EmptyView()) {
    std::vector<View> rows;
    // The English and Arabic titles are matched by position. Both arrays and the loop bound of 5
    // must change together, or a row pairs the wrong titles or reads past the end.
    const char* en[] = {"Trip plan for Petra", "Weekly report", "Bug in login", "Recipe ideas", "Birthday gift"};
    const char* ar[] = {"خطة رحلة إلى البتراء", "تقرير أسبوعي", "خطأ في تسجيل الدخول", "أفكار وصفات", "هدية عيد ميلاد"};
    for (int i = 0; i < 5; ++i)
        rows.push_back(HStack(VAlign::center, 12, {
            Image(Symbol{"bubble.left"}).font(Font::system(14, Weight::semibold)).foregroundStyle(Color::white)
                .frame(32, 32).background(Circle().fill(accent)),
            Text(tr(c, en[i], ar[i])).font(Font::system(15, Weight::medium)).lineLimit(1),
            Spacer(),
        }).padding(12).background(surface, RoundedRectangle(14, RoundedCornerStyle::continuous)));
    // The two optional views are the places where a scene puts its anchor: toolbarItem at the
    // trailing end of the header, bubbleExtra between header and rows. The closing spacer keeps
    // the content at the top.
    return VStack(HAlign::leading, 12, {
        HStack(VAlign::center, 8, {Text(tr(c, "Chats", "المحادثات")).font(Font::system(28, Weight::bold)), Spacer(), toolbarItem}),
        bubbleExtra,
        VStack(HAlign::leading, 8, std::move(rows)),
        Spacer(),
    }).padding(Edges::horizontal, 16).background(Fill(background).ignoresSafeArea());
}

// The spacer at the end and the unlimited frame with topLeading alignment keep the content at the
// top of the sheet, whatever height the sheet has.
View sheetContent(Context& c) {
    return VStack(HAlign::leading, 14, {
        Text(tr(c, "Choose a model", "اختر نموذجاً")).font(Font::system(20, Weight::bold)),
        Text(tr(c, "Talvo Swift answers quickly; Talvo Deep thinks longer.",
                "تالفو السريع يجيب بسرعة، وتالفو العميق يفكر أطول.")).font(Font::system(15)).foregroundStyle(Color::secondary),
        HStack(VAlign::center, 10, {Image(Symbol{"bolt.fill"}).foregroundStyle(accent), Text(tr(c, "Talvo Swift", "تالفو السريع")), Spacer(),
                                    Image(Symbol{"checkmark"}).foregroundStyle(accent)})
            .padding(14).background(surface, RoundedRectangle(12, RoundedCornerStyle::continuous)),
        Spacer(),
    }).padding(EdgeInsets{28, 20, 12, 20}).frame({.maxWidth = Infinity, .maxHeight = Infinity, .alignment = Alignment::topLeading});
}

// Draws the same sheet at either size; the detent given by the scene table decides which heights
// the sheet is offered.
struct SheetScene {
    PresentationDetent detent;
    // Starts true, so the sheet is up without any gesture. It lives in State because the binding
    // needs a bool it can write when the sheet is dismissed.
    struct State { bool shown = true; };
    View body(Context& c, State& s) const {
        // A copy for the lambda to capture by value, so the sheet's builder does not hold a
        // pointer to this scene object.
        const auto d = detent;
        return screen(c).sheet(Binding<bool>::to(s.shown), [d] {
            // The builder gets no Context, yet the texts need one to choose their language.
            // Wrapping them in a view with its own body supplies it when the sheet is built.
            struct Content {
                View body(Context& c) const { return sheetContent(c); }
            };
            // The medium scene offers medium and large, the large scene only large, which leaves
            // it no lower height to rest at.
            return View(Content{})
                .presentationDetents(d == PresentationDetent::medium
                                         ? std::vector<PresentationDetent>{PresentationDetent::medium, PresentationDetent::large}
                                         : std::vector<PresentationDetent>{PresentationDetent::large})
                .presentationDragIndicator(Visibility::visible);
        });
    }
};

// Like the sheet, the cover begins presented and wraps its content in a local view to obtain a
// Context.
struct CoverScene {
    struct State { bool shown = true; };
    View body(Context& c, State& s) const {
        return screen(c).fullScreenCover(Binding<bool>::to(s.shown), [] {
            struct Content {
                View body(Context& c) const {
                    // One spacer above the badge and one below the texts share the free height,
                    // which centres that group and pushes the Continue bar to the bottom.
                    return VStack(HAlign::center, 16, {
                        Spacer(),
                        Circle().fill(accent).frame(84, 84).overlay(Image(Symbol{"sparkles"}).font(Font::system(34)).foregroundStyle(Color::white)),
                        Text(tr(c, "Welcome to Talvo", "مرحباً بك في تالفو")).font(Font::system(28, Weight::bold)),
                        Text(tr(c, "Sign in to keep your chats on every device.", "سجّل الدخول لتبقى محادثاتك على كل أجهزتك."))
                            .font(Font::system(15)).foregroundStyle(Color::secondary).multilineTextAlignment(TextAlignment::center),
                        Spacer(),
                        Text(tr(c, "Continue", "متابعة")).font(Font::system(17, Weight::semibold)).foregroundStyle(Color::white)
                            .frame({.height = 50, .maxWidth = Infinity}).background(accent, Capsule()),
                    }).padding(24);
                }
            };
            return View(Content{});
        });
    }
};

struct AlertScene {
    // The name fills the alert's text field from the start, so the picture shows a field with text
    // in it. It is the same in both languages.
    struct State { bool shown = true; std::string name = "Trip plan"; };
    View body(Context& c, State& s) const {
        // The handlers are null because the scene is only drawn; no test presses Cancel or Save.
        return screen(c).alert(tr(c, "Rename chat", "إعادة تسمية المحادثة"), Binding<bool>::to(s.shown),
                               {AlertAction{tr(c, "Cancel", "إلغاء"), ButtonRole::cancel, nullptr},
                                AlertAction{tr(c, "Save", "حفظ"), ButtonRole::none, nullptr}},
                               tr(c, "Enter a new name for this chat.", "أدخل اسماً جديداً لهذه المحادثة."),
                               {AlertTextField{tr(c, "Name", "الاسم"), Binding<std::string>::to(s.name)}});
    }
};

struct DialogScene {
    struct State { bool shown = true; };
    View body(Context& c, State& s) const {
        // Passes one destructive and one plain action, but none with the cancel role, in contrast
        // to AlertScene.
        return screen(c).confirmationDialog(
            tr(c, "Delete this chat?", "حذف هذه المحادثة؟"), Binding<bool>::to(s.shown), DialogVisibility::visible,
            {AlertAction{tr(c, "Delete Chat", "حذف المحادثة"), ButtonRole::destructive, nullptr},
             AlertAction{tr(c, "Archive", "أرشفة"), ButtonRole::none, nullptr}},
            tr(c, "It is removed from all your devices.", "ستُزال من كل أجهزتك."));
    }
};

// Puts a titled section with a checkmark, a toggle, a disabled entry, a divider and a destructive
// button into one menu, so one picture shows how each looks. The mirror test searches for "Date"
// and its Arabic form, so rewording that entry means changing the test too.
std::vector<MenuItem> chatMenu(Context& c) {
    return {
        MenuItem::section(tr(c, "Sort by", "ترتيب حسب"), {
            MenuItem::button(tr(c, "Date", "التاريخ"), [] {}).checkmark(),
            MenuItem::button(tr(c, "Name", "الاسم"), [] {}),
        }),
        MenuItem::button(tr(c, "Select", "تحديد"), [] {}, "checkmark.circle"),
        MenuItem::toggle(tr(c, "Show archived", "إظهار المؤرشفة"), false, [](bool) {}, "eye"),
        MenuItem::button(tr(c, "Export", "تصدير"), [] {}, "square.and.arrow.up").disabledIf(),
        MenuItem::divider(),
        MenuItem::button(tr(c, "Delete all", "حذف الكل"), [] {}, "trash", ButtonRole::destructive),
    };
}

// Has no shown flag: the menu opens only when tapped. The scene table finds it by the identifier
// "menu", which therefore has to match there.
struct MenuScene {
    View body(Context& c) const {
        return screen(c, Menu(Image(Symbol{"ellipsis.circle"}).font(Font::system(22)).foregroundStyle(accent), chatMenu(c))
                             .accessibilityIdentifier("menu"));
    }
};

struct ContextScene {
    View body(Context& c) const {
        // Padding and background come before contextMenu, so the menu belongs to the whole bubble
        // and not just to its text. The identifier "bubble" is what the scene table uses to find
        // the point for the long press.
        auto bubble = Text(tr(c, "Here is a plan for two days in Petra.", "إليك خطة ليومين في البتراء."))
                          .font(Font::system(15)).foregroundStyle(Color::white).padding(14)
                          .background(accent, RoundedRectangle(18, RoundedCornerStyle::continuous))
                          .contextMenu({MenuItem::button(tr(c, "Copy", "نسخ"), [] {}, "doc.on.doc"),
                                        MenuItem::button(tr(c, "Share", "مشاركة"), [] {}, "square.and.arrow.up"),
                                        MenuItem::divider(),
                                        MenuItem::button(tr(c, "Delete", "حذف"), [] {}, "trash", ButtonRole::destructive)})
                          .accessibilityIdentifier("bubble");
        // The empty view fills the toolbar place, so that the bubble lands in the third parameter,
        // above the rows.
        return screen(c, EmptyView(), bubble);
    }
};

struct PopoverScene {
    struct State { bool shown = true; };
    View body(Context& c, State& s) const {
        // The 44 by 44 frame is applied before the popover, so the popover is attached to that box
        // rather than to the smaller glyph.
        auto anchor = Image(Symbol{"info.circle"}).font(Font::system(22)).foregroundStyle(accent).frame(44, 44)
                          .popover(Binding<bool>::to(s.shown), [] {
                              struct Content {
                                  View body(Context& c) const {
                                      // The fixed size keeps the popover as wide as its text, so
                                      // its width differs between the languages.
                                      return VStack(HAlign::leading, 6, {
                                          Text(tr(c, "Usage", "الاستخدام")).font(Font::system(15, Weight::semibold)),
                                          Text(tr(c, "42 of 50 messages today", "٤٢ من ٥٠ رسالة اليوم")).font(Font::system(13))
                                              .foregroundStyle(Color::secondary),
                                      }).padding(16).fixedSize();
                                  }
                              };
                              // Asks for a popover in compact widths too, so that the phone-sized
                              // scene does not adapt it to another style.
                              return View(Content{}).presentationCompactAdaptation(PresentationAdaptation::popover);
                          }, Edge::top);
        // As the toolbar item the anchor stands at the trailing end of the header. The mirror test
        // relies on this: right half in English, left half in Arabic.
        return screen(c, anchor);
    }
};

struct Scene {
    std::string name;
    std::function<View()> make;
    // The gesture that opens the presentation, or null for scenes whose State already starts with
    // shown set to true.
    std::function<void(Harness&)> open;
};

// Only the two menus need a gesture, a tap for one and a long press for the other. A new scene
// without an opener must present itself, or the count in the test below fails.
std::vector<Scene> scenes() {
    return {
        {"sheet-medium", [] { return View(SheetScene{PresentationDetent::medium}); }, nullptr},
        {"sheet-large", [] { return View(SheetScene{PresentationDetent::large}); }, nullptr},
        {"cover", [] { return View(CoverScene{}); }, nullptr},
        {"alert", [] { return View(AlertScene{}); }, nullptr},
        {"dialog", [] { return View(DialogScene{}); }, nullptr},
        {"menu", [] { return View(MenuScene{}); }, [](Harness& h) { h.tap(h.findIdentifier("menu")); }},
        {"context-menu", [] { return View(ContextScene{}); }, [](Harness& h) { h.longPress(h.findIdentifier("bubble").center()); }},
        {"popover", [] { return View(PopoverScene{}); }, nullptr},
    };
}

HarnessOptions optionsFor(bool arabic, bool dark) { return HarnessOptions::variant(arabic, dark); }

}  // namespace

// Eight scenes in two languages and two schemes give 32 pictures.
TEST(GalleryPresentation, RendersEveryPresentationInBothLanguagesAndSchemes) {
    const auto dir = talvo::test::snapshotDir("ui");
    for (const auto& s : scenes())
        for (bool ar : {false, true})
            for (bool dark : {false, true}) {
                Harness h(s.make(), optionsFor(ar, dark));
                if (s.open) s.open(h);
                // Gives the opening animation time to end; without it the picture could catch the
                // presentation half way.
                h.advance(0.6);
                // Exactly one is expected: zero means that the presentation did not open, two that
                // it was presented twice. This also keeps a picture of the bare chat list from
                // passing.
                EXPECT_EQ(h.presentations().size(), 1u) << s.name;
                // The prefix keeps these files apart from those of the other galleries, which
                // write to the same directory: "alert" in Arabic and dark becomes
                // presentation-alert-ar-dark.png.
                const std::string file = "presentation-" + s.name + "-" + (ar ? "ar" : "en") + "-" + (dark ? "dark" : "light") + ".png";
                EXPECT_TRUE(h.snapshot((dir / file).string())) << file;
            }
}

TEST(GalleryPresentation, ArabicMirrorsThePopoverAndTheMenu) {
    for (const char* name : {"menu", "popover"}) {
        const Scene* scene = nullptr;
        // Static, so the vector outlives the loop body and is built once. The pointer scene refers
        // to one of its elements and would dangle if the list were a temporary.
        static const auto all = scenes();
        for (const auto& s : all)
            if (s.name == name) scene = &s;
        // Stops the test if a scene has been renamed in the table, before the null pointer is
        // used.
        ASSERT_TRUE(scene);
        // Two harnesses of the same scene, both light, so that language and direction are the only
        // differences between the frames compared below.
        Harness en(scene->make(), optionsFor(false, false)), ar(scene->make(), optionsFor(true, false));
        for (Harness* h : {&en, &ar}) {
            if (scene->open) scene->open(*h);
            h->advance(0.6);
        }
        // The first text of the presentation starts where its mirror image does.
        const std::string first = std::string(name) == "menu" ? "Date" : "Usage";
        const std::string firstAr = std::string(name) == "menu" ? "التاريخ" : "الاستخدام";
        const Rect e = en.findPresentedText(first).frame, a = ar.findPresentedText(firstAr).frame;
        // A width above zero proves that the text was found and laid out. Without this check an
        // empty frame would go on into the position checks and give misleading results.
        ASSERT_GT(e.width, 0) << name;
        ASSERT_GT(a.width, 0) << name;
        // A third of the 393 wide screen is 131, a loose bound that holds for both menu and
        // popover.
        EXPECT_GT(e.midX(), 393 / 3.0) << name;  // near its anchor at the trailing end
        if (std::string(name) == "menu") {
            // Text widths differ between the languages, so the leading edges are compared: left in
            // English, right in Arabic. An English x of 210 calls for an Arabic right edge of 183,
            // give or take 2.
            EXPECT_NEAR(a.maxX(), 393 - e.x, 2) << name;
        } else {
            // The popover is as wide as its (translated) content, centred under the mirrored anchor.
            EXPECT_GT(e.midX(), 393 / 2.0);
            // Only the side is checked, with the middle at 196.5, because the differing widths
            // rule out an exact mirror position.
            EXPECT_LT(a.midX(), 393 / 2.0);
        }
    }
}
