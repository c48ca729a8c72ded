// Harness verbs for navigation stacks and lists.
#include "platform/ui/detail/navlist.h"
#include "platform/ui/testing/harness.h"

namespace talvo::ui {

std::vector<std::string> Harness::navigationTitles() {
    update();
    if (!graph().rootElement()) return {};
    return detail::navigationTitlesOf(*graph().rootElement());
}

bool Harness::tapBack() {
    const Found back = findIdentifier("navigation-back");
    if (!back) return false;
    tap(back);
    return true;
}

void Harness::swipeRow(const Found& row, double dx) {
    const Point c = row.center();
    drag(c, {c.x + dx, c.y}, 10);
    advance(0.3);  // the row settles open or closed
}

void Harness::pullToRefresh(const Found& scroll) {
    const Point from{scroll.frame.midX(), scroll.frame.y + 30};
    drag(from, {from.x, from.y + 260}, 10);
}

}  // namespace talvo::ui
