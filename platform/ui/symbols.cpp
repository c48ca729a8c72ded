// Named system symbols drawn with the icon font. Names with a direction (forward, backward)
// mirror in right-to-left layouts.
#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ui/detail/nodes.h"
#include "platform/ui/view.h"

namespace talvo::ui {
namespace {

struct Entry {
    std::string_view name;
    char32_t codepoint;
};

// Sorted by name.
constexpr Entry kSymbols[] = {
    {"arrow.backward", 0xe5c4},  // arrow_back
    {"arrow.clockwise", 0xe5d5},  // refresh
    {"arrow.counterclockwise", 0xe042},  // replay
    {"arrow.down", 0xe5db},  // arrow_downward
    {"arrow.down.circle", 0xf181},  // arrow_circle_down
    {"arrow.down.circle.fill", 0xf181},  // arrow_circle_down
    {"arrow.down.doc", 0xe2c4},  // file_download
    {"arrow.forward", 0xe5c8},  // arrow_forward
    {"arrow.left", 0xe5c4},  // arrow_back
    {"arrow.right", 0xe5c8},  // arrow_forward
    {"arrow.triangle.2.circlepath", 0xe627},  // sync
    {"arrow.triangle.2.circlepath.camera", 0xefeb},  // cameraswitch
    {"arrow.triangle.branch", 0xe0b6},  // call_split
    {"arrow.up", 0xe5d8},  // arrow_upward
    {"arrow.up.arrow.down", 0xe8d5},  // swap_vert
    {"arrow.up.circle", 0xf182},  // arrow_circle_up
    {"arrow.up.circle.fill", 0xf182},  // arrow_circle_up
    {"arrow.up.forward", 0xf1e1},  // north_east
    {"arrow.up.right", 0xf1e1},  // north_east
    {"arrow.up.right.square", 0xe89e},  // open_in_new
    {"arrow.uturn.backward", 0xe166},  // undo
    {"aspectratio", 0xe85b},  // aspect_ratio
    {"battery.25", 0xebe0},  // battery_2_bar
    {"battery.75", 0xebd4},  // battery_5_bar
    {"bolt", 0xea0b},  // bolt
    {"bolt.fill", 0xea0b},  // bolt
    {"book.closed", 0xe865},  // book
    {"brain", 0xea4a},  // psychology
    {"brain.fill", 0xea4a},  // psychology
    {"bubble.left", 0xe0cb},  // chat_bubble_outline
    {"bubble.left.and.bubble.right", 0xe0bf},  // forum
    {"bubble.left.and.bubble.right.fill", 0xe0bf},  // forum
    {"bubble.left.and.text.bubble.right", 0xe8af},  // question_answer
    {"bubble.left.fill", 0xe0ca},  // chat_bubble
    {"calendar", 0xe935},  // calendar_today
    {"camera", 0xe412},  // photo_camera
    {"camera.fill", 0xe412},  // photo_camera
    {"camera.viewfinder", 0xe3b4},  // center_focus_strong
    {"character.arabic", 0xe8e2},  // translate
    {"chart.bar", 0xe26b},  // bar_chart
    {"checkmark", 0xe5ca},  // check
    {"checkmark.circle", 0xe92d},  // check_circle_outline
    {"checkmark.circle.fill", 0xe86c},  // check_circle
    {"checkmark.seal", 0xef76},  // verified
    {"checkmark.seal.fill", 0xef76},  // verified
    {"checkmark.shield", 0xe8e8},  // verified_user
    {"checkmark.shield.fill", 0xe8e8},  // verified_user
    {"checkmark.square.fill", 0xe834},  // check_box
    {"chevron.backward", 0xe5cb},  // chevron_left
    {"chevron.down", 0xe5cf},  // expand_more
    {"chevron.forward", 0xe5cc},  // chevron_right
    {"chevron.left", 0xe5cb},  // chevron_left
    {"chevron.left.forwardslash.chevron.right", 0xe86f},  // code
    {"chevron.right", 0xe5cc},  // chevron_right
    {"chevron.up", 0xe5ce},  // expand_less
    {"chevron.up.chevron.down", 0xe5d7},  // unfold_more
    {"circle", 0xe836},  // radio_button_unchecked
    {"circle.dotted", 0xe1af},  // data_usage
    {"circle.fill", 0xef4a},  // circle
    {"circle.lefthalf.filled", 0xeb37},  // contrast
    {"clock", 0xe8b5},  // schedule
    {"clock.arrow.circlepath", 0xe889},  // history
    {"clock.arrow.counterclockwise", 0xe889},  // history
    {"cloud.fill", 0xe2bd},  // cloud
    {"cpu", 0xe30d},  // developer_board
    {"creditcard", 0xe870},  // credit_card
    {"curlybraces", 0xe86f},  // code
    {"cylinder.split.1x2", 0xe1db},  // storage
    {"desktopcomputer", 0xe30c},  // desktop_windows
    {"doc", 0xe873},  // description
    {"doc.badge.gearshape", 0xe8b9},  // settings_applications
    {"doc.badge.plus", 0xe89c},  // note_add
    {"doc.on.clipboard", 0xe14f},  // content_paste
    {"doc.on.doc", 0xe14d},  // content_copy
    {"doc.text", 0xef42},  // article
    {"doc.text.magnifyingglass", 0xe880},  // find_in_page
    {"doc.zipper", 0xeb2c},  // folder_zip
    {"dot.radiowaves.left.and.right", 0xe51e},  // sensors
    {"ellipsis", 0xe5d3},  // more_horiz
    {"ellipsis.circle", 0xe5d3},  // more_horiz
    {"envelope", 0xe0e1},  // mail_outline
    {"envelope.badge.shield.half.filled", 0xf18c},  // mark_email_read
    {"envelope.fill", 0xe158},  // mail
    {"exclamationmark.circle.fill", 0xe000},  // error
    {"exclamationmark.triangle", 0xf083},  // warning_amber
    {"exclamationmark.triangle.fill", 0xe002},  // warning
    {"eye", 0xe8f4},  // visibility
    {"eye.circle", 0xe8f4},  // visibility
    {"eye.slash", 0xe8f5},  // visibility_off
    {"flag", 0xe153},  // flag
    {"flame", 0xe80e},  // whatshot
    {"flask", 0xea4b},  // science
    {"folder", 0xe2c8},  // folder_open
    {"folder.badge.plus", 0xe2cc},  // create_new_folder
    {"folder.fill", 0xe2c7},  // folder
    {"gauge", 0xe9e4},  // speed
    {"gauge.with.dots.needle.50percent", 0xe9e4},  // speed
    {"gearshape", 0xe8b8},  // settings
    {"gearshape.fill", 0xe8b8},  // settings
    {"globe", 0xe894},  // language
    {"hammer", 0xea3c},  // construction
    {"hand.tap", 0xe913},  // touch_app
    {"heart", 0xe87e},  // favorite_border
    {"heart.fill", 0xe87d},  // favorite
    {"info.circle", 0xe88f},  // info_outline
    {"internaldrive", 0xe1db},  // storage
    {"iphone", 0xe32c},  // smartphone
    {"key.fill", 0xe0da},  // vpn_key
    {"laptopcomputer", 0xe31e},  // laptop
    {"lightbulb", 0xe0f0},  // lightbulb
    {"line.3.horizontal", 0xe5d2},  // menu
    {"link", 0xe157},  // link
    {"link.badge.minus", 0xe16f},  // link_off
    {"link.badge.plus", 0xe178},  // add_link
    {"list.bullet", 0xe241},  // format_list_bulleted
    {"list.bullet.clipboard", 0xe85d},  // assignment
    {"list.bullet.rectangle", 0xe0ee},  // list_alt
    {"lock", 0xe899},  // lock_outline
    {"lock.fill", 0xe897},  // lock
    {"lock.open", 0xe898},  // lock_open
    {"lock.shield", 0xe32a},  // security
    {"lock.shield.fill", 0xe32a},  // security
    {"magnifyingglass", 0xe8b6},  // search
    {"megaphone", 0xef49},  // campaign
    {"memorychip", 0xe322},  // memory
    {"mic", 0xe029},  // mic
    {"mic.fill", 0xe029},  // mic
    {"mic.slash", 0xe02b},  // mic_off
    {"minus", 0xe15b},  // remove
    {"minus.magnifyingglass", 0xe900},  // zoom_out
    {"moon", 0xe51c},  // dark_mode
    {"moon.fill", 0xe51c},  // dark_mode
    {"network", 0xeb2f},  // lan
    {"number", 0xe9ef},  // tag
    {"paintbrush", 0xe3ae},  // brush
    {"paintbrush.pointed", 0xe3ae},  // brush
    {"paperclip", 0xe226},  // attach_file
    {"paperplane", 0xe163},  // send
    {"paperplane.fill", 0xe163},  // send
    {"pause", 0xe034},  // pause
    {"pause.circle", 0xe036},  // pause_circle_outline
    {"pause.fill", 0xe034},  // pause
    {"pc", 0xe30a},  // computer
    {"pencil", 0xe3c9},  // edit
    {"pencil.and.scribble", 0xe746},  // draw
    {"person", 0xe7ff},  // person_outline
    {"person.2", 0xe7fc},  // people_outline
    {"person.2.badge.plus", 0xe7f0},  // group_add
    {"person.2.fill", 0xe7fb},  // people
    {"person.badge.key", 0xef3d},  // admin_panel_settings
    {"person.badge.minus", 0xef66},  // person_remove
    {"person.badge.plus", 0xe7fe},  // person_add
    {"person.crop.circle", 0xe853},  // account_circle
    {"person.crop.circle.badge.checkmark", 0xe174},  // how_to_reg
    {"person.crop.circle.badge.plus", 0xea4d},  // person_add_alt
    {"person.fill", 0xe7fd},  // person
    {"person.fill.checkmark", 0xe174},  // how_to_reg
    {"person.text.rectangle", 0xea67},  // badge
    {"photo", 0xe3f4},  // image
    {"photo.badge.exclamationmark", 0xe3ad},  // broken_image
    {"photo.badge.plus", 0xe43e},  // add_photo_alternate
    {"photo.fill", 0xe3f4},  // image
    {"photo.on.rectangle.angled", 0xe413},  // photo_library
    {"photo.stack", 0xe3b6},  // collections
    {"pin", 0xf10d},  // push_pin
    {"pin.fill", 0xf10d},  // push_pin
    {"pin.slash", 0xf10d},  // push_pin, slashed (the font has no crossed-out pin)
    {"play.fill", 0xe037},  // play_arrow
    {"plus", 0xe145},  // add
    {"plus.circle", 0xe148},  // add_circle_outline
    {"plus.circle.fill", 0xe147},  // add_circle
    {"plus.magnifyingglass", 0xe8ff},  // zoom_in
    {"plus.square.on.square", 0xe02e},  // library_add
    {"qrcode", 0xef6b},  // qr_code
    {"qrcode.viewfinder", 0xf206},  // qr_code_scanner
    {"questionmark", 0xe8fd},  // help_outline
    {"questionmark.bubble.fill", 0xe0c6},  // live_help
    {"questionmark.circle", 0xe8fd},  // help_outline
    {"rectangle.grid.2x2", 0xe9b0},  // grid_view
    {"rectangle.on.rectangle", 0xe3e0},  // filter_none
    {"rectangle.portrait.and.arrow.right", 0xe9ba},  // logout
    {"safari", 0xe87a},  // explore
    {"safari.fill", 0xe87a},  // explore
    {"server.rack", 0xe875},  // dns
    {"shield.lefthalf.filled", 0xe9e0},  // shield
    {"shippingbox", 0xe1a1},  // inventory_2
    {"slider.horizontal.2.square", 0xe429},  // tune
    {"slider.horizontal.3", 0xe429},  // tune
    {"sparkles", 0xe65f},  // auto_awesome
    {"square", 0xe835},  // check_box_outline_blank
    {"square.and.arrow.down", 0xf090},  // download
    {"square.and.arrow.up", 0xe6b8},  // ios_share
    {"square.and.pencil", 0xe745},  // edit_note
    {"square.grid.2x2", 0xe9b0},  // grid_view
    {"square.stack", 0xe53b},  // layers
    {"square.stack.3d.up", 0xe53b},  // layers
    {"square.stack.3d.up.slash", 0xe53c},  // layers_clear
    {"star", 0xe83a},  // star_border
    {"star.fill", 0xe838},  // star
    {"stop.circle", 0xef71},  // stop_circle
    {"stop.fill", 0xe047},  // stop
    {"sun.max", 0xe518},  // light_mode
    {"swatchpalette", 0xe40a},  // palette
    {"swift", 0xe86f},  // code
    {"tag", 0xe54e},  // local_offer
    {"terminal", 0xeb8e},  // terminal
    {"text.alignleft", 0xe236},  // format_align_left
    {"textformat.abc", 0xe262},  // text_fields
    {"timer", 0xe425},  // timer
    {"translate", 0xe8e2},  // translate
    {"trash", 0xe92e},  // delete_outline
    {"trash.fill", 0xe872},  // delete
    {"trash.slash", 0xe92b},  // delete_forever
    {"video.slash", 0xe04c},  // videocam_off
    {"wand.and.stars", 0xe663},  // auto_fix_high
    {"waveform", 0xe1b8},  // graphic_eq
    {"wifi", 0xe63e},  // wifi
    {"wifi.exclamationmark", 0xe648},  // wifi_off
    {"wifi.slash", 0xe648},  // wifi_off
    {"wrench", 0xe869},  // build
    {"xmark", 0xe5cd},  // close
    {"xmark.circle", 0xe888},  // highlight_off
    {"xmark.circle.fill", 0xe5c9},  // cancel
    {"xmark.shield", 0xf012},  // gpp_bad
};

struct PlaceholderSymbols {
    std::mutex lock;
    std::set<std::string> names;
};

PlaceholderSymbols& placeholderSymbols() {
    static PlaceholderSymbols drawn;
    return drawn;
}

}  // namespace

char32_t symbolCodepoint(std::string_view name) {
    auto it = std::lower_bound(std::begin(kSymbols), std::end(kSymbols), name,
                               [](const Entry& e, std::string_view n) { return e.name < n; });
    if (it != std::end(kSymbols) && it->name == name) return it->codepoint;
    return 0;
}

bool symbolFlipsInRightToLeft(std::string_view name) {
    // chevron.forward, arrow.up.forward, arrow.uturn.backward ... ; the code brackets and
    // two-way arrows stay as they are.
    for (std::string_view part : {"forward", "backward"}) {
        std::size_t p = name.find(part);
        if (p == std::string_view::npos) continue;
        const bool startOk = p == 0 || name[p - 1] == '.';
        const bool endOk = p + part.size() == name.size() || name[p + part.size()] == '.';
        if (startOk && endOk) return true;
    }
    return name == "text.alignleft" || name == "list.bullet" || name == "rectangle.portrait.and.arrow.right";
}

std::vector<std::string> symbolNames() {
    std::vector<std::string> out;
    for (const auto& e : kSymbols) out.emplace_back(e.name);
    return out;
}

std::vector<std::string> takePlaceholderSymbols() {
    auto& drawn = placeholderSymbols();
    std::lock_guard guard(drawn.lock);
    std::vector<std::string> out(drawn.names.begin(), drawn.names.end());
    drawn.names.clear();
    return out;
}

bool detail::symbolDrawsSlash(std::string_view name) { return name == "pin.slash"; }

void detail::notePlaceholderSymbol(std::string_view name) {
    auto& drawn = placeholderSymbols();
    std::lock_guard guard(drawn.lock);
    drawn.names.emplace(name);
}

}  // namespace talvo::ui
