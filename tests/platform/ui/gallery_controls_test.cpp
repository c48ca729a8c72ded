// Gallery scenes of the controls and the stand-in sheets, in English left-to-right and Arabic
// right-to-left, light and dark, to build/snapshots/ui/<name>-<en|ar>-<light|dark>.png.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <functional>

#include "platform/ui/controls_input.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/link.h"
#include "platform/ui/progress.h"
#include "platform/ui/system_sheets.h"
#include "tests/support/test_support.h"

using namespace talvo::ui;
namespace fs = std::filesystem;

namespace {

// The test builds eight scenes afresh for each mix of language and scheme, 32 pictures in all, and
// expects every snapshot call to succeed. Scene bodies choose their strings here from the Context
// they are given, with English for any language but "ar", so one struct serves both languages. The
// card, caption and page helpers give the control scenes a common look, while the sheet scenes
// take their content directly. The photo and file sheets read a temporary folder, which has to be
// filled before the loop runs.
std::string tr(const Context& c, const std::string& en, const std::string& ar) { return c.language() == "ar" ? ar : en; }

// The light value comes first, the dark one second. Together with the cell colour this keeps cards
// visible in both: white on pale grey, and dark grey on black.
const Color groupBackground = Color::dynamic(Color::rgb255(242, 242, 247), Color::rgb255(0, 0, 0));
const Color cell = Color::dynamic(Color::white, Color::rgb255(28, 28, 30));

// The unbounded width lets the text sit at the leading edge, which is the right-hand side in
// Arabic. Its 16 points of padding match the card's, so captions line up with the rows.
// Uppercasing changes only the English, as Arabic has no letter case.
View caption(const std::string& s) {
    return Text(s).font(Font::system(12, Weight::semibold)).foregroundStyle(Color::secondary).textCase(TextCase::uppercase)
        .padding(Edges::horizontal, 16).frame({.maxWidth = Infinity, .alignment = Alignment::leading});
}

View card(std::vector<View> rows) {
    std::vector<View> kids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Dividers go between rows and not around them: three rows give five children, one row
        // gives no divider, and an empty list stays empty.
        if (i > 0) kids.push_back(Divider());
        kids.push_back(std::move(rows[i]));
    }
    // Padding comes before the background, so the rounded fill covers the padded area too;
    // swapped, it would hug the rows.
    return VStack(HAlign::leading, 8, std::move(kids)).padding(Edges::vertical, 10).padding(Edges::horizontal, 16)
        .background(cell, RoundedRectangle(12, RoundedCornerStyle::continuous));
}

View page(std::vector<View> kids) {
    // Only the fill ignores the safe area: the colour reaches the screen's edges while the
    // scrolling content keeps clear of them.
    return ScrollView(VStack(HAlign::leading, 10, std::move(kids)).padding(16))
        .background(Fill(groupBackground).ignoresSafeArea());
}

// Constant bindings hold each switch in its given state, so the pictures do not depend on earlier
// input.
struct TogglesScene {
    View body(Context& c) const {
        return page({
            caption(tr(c, "Switches", "المفاتيح")),
            card({
                Toggle(tr(c, "Wi-Fi", "الواي فاي"), Binding<bool>::constant(true)),
                Toggle(tr(c, "Bluetooth", "البلوتوث"), Binding<bool>::constant(false)),
                Toggle(tr(c, "Airplane Mode (disabled)", "وضع الطيران (معطّل)"), Binding<bool>::constant(true)).disabled(),
                Toggle(HStack(VAlign::center, 8, {Image(Symbol{"moon.fill"}).foregroundStyle(Color::hex("#7C5CFF")),
                                                  Text(tr(c, "Tinted", "ملوّن"))}),
                       Binding<bool>::constant(true)).tint(Color::hex("#7C5CFF")),
            }),
        });
    }
};

enum class Speed { fast, balanced, deep };

struct PickersScene {
    View body(Context& c) const {
        // Called once per picker, so each gets its own list in the current language. With the same
        // options and selection throughout, the three cards differ by style alone.
        auto options = [&] {
            return std::vector<PickerOption<Speed>>{{Speed::fast, tr(c, "Fast", "سريع"), "bolt.fill"},
                                                    {Speed::balanced, tr(c, "Balanced", "متوازن"), ""},
                                                    {Speed::deep, tr(c, "Deep", "عميق"), "brain"}};
        };
        auto sel = Binding<Speed>::constant(Speed::balanced);
        return page({
            caption(tr(c, "Segmented", "مقسّم")),
            card({Picker<Speed>(tr(c, "Speed", "السرعة"), sel, options()).pickerStyle(PickerStyle::segmented)}),
            caption(tr(c, "Menu", "قائمة")),
            card({Picker<Speed>(tr(c, "Speed", "السرعة"), sel, options()).pickerStyle(PickerStyle::menu)}),
            caption(tr(c, "Inline", "ضمن السطور")),
            card({Picker<Speed>(tr(c, "Speed", "السرعة"), sel, options()).pickerStyle(PickerStyle::inline_)}),
        });
    }
};

struct ProgressScene {
    View body(Context& c) const {
        // The unbounded width makes the four columns share the row evenly. The size names are not
        // passed through tr, so they stay English in the Arabic pictures.
        auto labelled = [](ControlSize s, const char* name) {
            return VStack(HAlign::center, 8, {ProgressView().controlSize(s),
                                               Text(name).font(Font::caption()).foregroundStyle(Color::secondary)})
                .frame({.maxWidth = Infinity});
        };
        // The bars with a number show that fraction, 0.35 and 0.7; the last has a label but no
        // value.
        return page({
            caption(tr(c, "Spinners", "مؤشرات الانتظار")),
            card({HStack(VAlign::bottom, 8, {labelled(ControlSize::mini, "mini"), labelled(ControlSize::small, "small"),
                                             labelled(ControlSize::regular, "regular"), labelled(ControlSize::large, "large")}),
                  HStack(VAlign::center, 12, {ProgressView().tint(Color::hex("#5B8CFF")), Text(tr(c, "Tinted", "ملوّن"))})}),
            caption(tr(c, "Progress", "التقدّم")),
            card({ProgressView(0.35), ProgressView(tr(c, "Uploading photo…", "جارٍ رفع الصورة…"), 0.7),
                  ProgressView(tr(c, "Loading", "جارٍ التحميل"))}),
        });
    }
};

struct MiscScene {
    // The steppers show two cases in the range 1 to 10: 3, with room both ways, and 10, at the
    // upper bound. The 3 in the label is plain text, so it has to be changed together with its
    // binding.
    View body(Context& c) const {
        return page({
            caption(tr(c, "Links", "الروابط")),
            card({Link(tr(c, "Terms of Use", "شروط الاستخدام"), "https://talvo.example/terms"),
                  ShareLink(tr(c, "Share", "مشاركة"), ShareItem{.text = "hello"})}),
            caption(tr(c, "Disclosure", "الإفصاح")),
            card({DisclosureGroup(tr(c, "Advanced", "متقدّم"), Binding<bool>::constant(true),
                                  Text(tr(c, "Temperature, top-p and the system prompt.", "درجة الحرارة وأعلى احتمال وموجّه النظام."))
                                      .font(Font::footnote()).foregroundStyle(Color::secondary).padding(Edge::bottom, 6)),
                  DisclosureGroup(tr(c, "Closed group", "مجموعة مغلقة"), Binding<bool>::constant(false), Text("hidden"))}),
            caption(tr(c, "Stepper", "العدّاد")),
            card({Stepper(tr(c, "Messages: 3", "الرسائل: ٣"), Binding<int>::constant(3), 1, 10),
                  Stepper(tr(c, "At the maximum", "في الحد الأقصى"), Binding<int>::constant(10), 1, 10)}),
        });
    }
};

// Returns PNG bytes of a diagonal gradient with a white disc, so that the test needs no picture
// files of its own.
std::string picture(int w, int h, QColor a, QColor b) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    // A new QImage holds undefined pixels; this fill covers all of them.
    p.fillRect(img.rect(), g);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    // Both radii come from the width, which keeps the disc round in any shape of picture: at 300
    // by 200 its centre is (210, 60) and its radius 36.
    p.drawEllipse(QPointF(w * 0.7, h * 0.3), w * 0.12, w * 0.12);
    // The painter has to finish before the image is saved.
    p.end();
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out.toStdString();
}

struct Scene {
    std::string name;
    // A factory and not a finished view, since each of the four variants builds its own.
    std::function<View()> make;
    bool waits = false;  // content loaded in the background
};

HarnessOptions optionsFor(bool arabic, bool dark) { return HarnessOptions::variant(arabic, dark); }

}  // namespace

TEST(GalleryControls, RendersEverySceneInBothLanguagesAndSchemes) {
    // Has to outlive the loop below, because the photo and file scenes hold only paths into it.
    talvo::test::TempDir dir;
    const fs::path pictures = dir.path() / "Pictures";
    const fs::path home = dir.path() / "home";
    fs::create_directories(pictures);
    fs::create_directories(home / "Documents");
    fs::create_directories(home / "Downloads");
    // The four sizes cover landscape, portrait, square and a wider landscape, so the photo sheet
    // has to fit differing shapes.
    talvo::test::writeFile(pictures / "beach.png", picture(300, 200, QColor("#38BDF8"), QColor("#F5A45C")));
    talvo::test::writeFile(pictures / "forest.png", picture(200, 300, QColor("#2FBF8F"), QColor("#14532D")));
    talvo::test::writeFile(pictures / "night.png", picture(240, 240, QColor("#1E1B4B"), QColor("#7C5CFF")));
    talvo::test::writeFile(pictures / "sunset.png", picture(320, 180, QColor("#E5484D"), QColor("#F5A45C")));
    // Filler of 2,300 and 180,000 bytes. The second is a PDF in name only, so nothing here may
    // depend on parsing it.
    talvo::test::writeFile(home / "notes.txt", std::string(2300, 'n'));
    talvo::test::writeFile(home / "Report.pdf", std::string(180000, 'p'));

    const std::string shot = picture(120, 80, QColor("#5B8CFF"), QColor("#7C5CFF"));
    const std::vector<Scene> scenes = {
        {"controls-toggles", [] { return View(TogglesScene{}); }},
        {"controls-pickers", [] { return View(PickersScene{}); }},
        {"controls-progress", [] { return View(ProgressScene{}); }},
        {"controls-misc", [] { return View(MiscScene{}); }},
        {"sheet-share-text", [] { return View(ShareSheetContent{ShareItem{.text = "Trip plan for Petra: day one, the Siq and the Treasury."}, {}}); }},
        {"sheet-share-image", [shot] { return View(ShareSheetContent{ShareItem{.bytes = shot, .contentType = "image/png"}, {}}); }},
        {"sheet-photos", [pictures] { return View(PhotoPickerContent{3, nullptr, pictures}); }, true},
        {"sheet-files", [home] { return View(FileImporterContent{nullptr, home}); }},
    };
    const auto out = talvo::test::snapshotDir("ui");
    for (const auto& s : scenes)
        for (bool ar : {false, true})
            for (bool dark : {false, true}) {
                // A new harness for each variant, so photos picked in one are not still picked in
                // the next.
                Harness h(s.make(), optionsFor(ar, dark));
                if (s.waits) {
                    // Background loading reports back through Qt events, so they are handled until
                    // the label shows. Each round spends at most about 5 ms on them, some 20
                    // seconds over 4000 rounds. If the picture never appears the loop just ends
                    // and the snapshot is still taken.
                    for (int i = 0; i < 4000 && !h.findLabel("beach.png"); ++i) {
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                        h.update();
                    }
                    // Picks two photos so that the sheet shows a selection, night before beach.
                    // Each is looked up right before its tap, and one that is not found is passed
                    // over.
                    if (Found f = h.findLabel("night.png")) h.tap(f);
                    if (Found f = h.findLabel("beach.png")) h.tap(f);
                }
                // Lets 0.3 seconds of harness time pass, so that motion begun by the taps can move
                // on before the picture.
                h.advance(0.3);
                const std::string file = s.name + "-" + (ar ? "ar" : "en") + "-" + (dark ? "dark" : "light") + ".png";
                // An expectation and not an assertion, so one failed picture does not stop the
                // rest; the message names it, as in sheet-photos-ar-dark.png.
                EXPECT_TRUE(h.snapshot((out / file).string())) << file;
            }
}
