/*
 * Turns missing or unknown values into text that can be shown or sent, and builds two stateless
 * pieces of interface, a caption and a drop-down label.
 */
#include "TalvoChat/create/create_support.h"

#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/icu_support.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/service/talvo_app_api.h"

#include <unicode/timezone.h>

#include <memory>

namespace talvo {

using namespace ui;

std::string decimalOrZero(const std::optional<std::int64_t>& n) { return std::to_string(n.value_or(0)); }

std::string deviceTimeZoneID() {
    // createDefault hands over a new object, so the unique_ptr must own it.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    if (zone) zone->getID(id);
    const std::string text = icu_support::toUTF8(id);
    // ICU names a zone it cannot identify Etc/Unknown, and a null zone leaves the id empty; both
    // become UTC, while an id such as Asia/Riyadh passes unchanged.
    return text.empty() || text == "Etc/Unknown" ? std::string("UTC") : text;
}

View createCaption(const std::string& text, double size) {
    return Text(text).font(Font::system(size, Weight::semibold)).foregroundStyle(Hierarchy::secondary);
}

View dropDownLabel(const std::string& text, DropDownLook look) {
    // Colours rather than hierarchy styles: a menu's button would tint those.
    const View label = HStack(VAlign::center, 6, {
                           Text(text).font(Font::system(look.textSize)).foregroundStyle(Color::primary).lineLimit(1),
                           Spacer(),
                           Image(Symbol{"chevron.down"})
                               .font(Font::system(look.chevronSize, Weight::semibold))
                               .foregroundStyle(Color::secondary),
                       })
                           .padding(Edges::horizontal, look.horizontalPadding)
                           .frame({.height = look.height});
    // Without an outline a border is still passed, only in a clear colour.
    return Theme::surfaceWithHairline(label, roundedBox(look.cornerRadius),
                                      {.border = look.outlined ? Theme::hairline : Color::clear});
}

}  // namespace talvo
