// A screen at rest, as a window shows it at 393 x 852 points, scale 3: the processor time of
// 30 seconds on the window's clock (in percent of one core) and the frames a second that
// changed what the screen shows. A welcome screen with the brand orb drifting (target under
// 1 % of a core), the same with Reduce Motion (the orb stands still: under 0.5 %), and a
// screen with nothing that moves.
#include <QGuiApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "TalvoChat/foundation/brand.h"
#include "TalvoChat/foundation/theme.h"
#include "bench/support/window_frames.h"
#include "platform/ui/graph.h"
#include "platform/ui/view.h"

namespace {

using namespace talvo;
using namespace talvo::ui;

constexpr double scale = 3;
constexpr double seconds = 30;

// The welcome screen's parts around its orb: glows, a title, a paragraph and a button.
View welcome(bool orb) {
    std::vector<View> column{Spacer(28)};
    if (orb) column.push_back(View(TalvoOrb{96, true}).padding(Edge::bottom, 22));
    column.push_back(Text("Welcome to Talvo").font(Font::system(31, Weight::bold, Design::rounded)));
    column.push_back(Text("Sign in, then chat with Talvo or reach your computer's files from your phone.")
                         .font(Font::system(14.5))
                         .foregroundStyle(Color::secondary)
                         .multilineTextAlignment(TextAlignment::center)
                         .padding(Edges::horizontal, 12));
    column.push_back(Text("Continue").padding(14).background(Capsule().fill(Theme::accent)));
    column.push_back(Spacer());
    const View glow = Fill(RadialGradient{Gradient({Theme::accent.opacity(0.13), Color::clear}), UnitPoint::top, 10, 420});
    return ZStack(Alignment::center, {Fill(Theme::background), glow,
                                      ScrollView(Axes::vertical, VStack(HAlign::center, 0, std::move(column)).padding(22))});
}

void measure(const std::string& name, View screen, bool reduceMotion) {
    Environment env;
    env.reduceMotion = reduceMotion;
    Graph graph(std::move(screen), env, {393, 852});
    talvo::bench::WindowFrames window(graph, scale);
    window.rest(1);  // the orb's swing has started
    const auto rest = window.rest(seconds);
    std::printf("bench idle_%s_core: %.2f %%\n", name.c_str(), rest.coreShare);
    std::printf("bench idle_%s_frames: %.1f per s\n", name.c_str(), rest.framesPerSecond);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    registerBrandAssets();
    measure("welcome_orb", welcome(true), false);
    measure("welcome_orb_reduce_motion", welcome(true), true);
    measure("still_screen", welcome(false), false);
    return 0;
}
