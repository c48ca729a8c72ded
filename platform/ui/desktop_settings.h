#pragma once
// The desktop's appearance and motion settings, read where Linux desktops publish them: the
// Settings portal on the session bus (org.freedesktop.appearance color-scheme,
// org.gnome.desktop.interface enable-animations), else the GTK settings files. Read at start
// and followed while the app runs; with no desktop to ask, light and motion on.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/style.h"

namespace talvo::ui {

struct DesktopAppearance {
    ColorScheme colorScheme = ColorScheme::light;
    bool reduceMotion = false;
    bool operator==(const DesktopAppearance&) const = default;
};

// What the GTK settings files say, from their text (`[Settings]` keys
// gtk-application-prefer-dark-theme, gtk-theme-name, gtk-enable-animations); unset where silent.
struct GtkAppearance {
    std::optional<ColorScheme> colorScheme;
    std::optional<bool> reduceMotion;
};
GtkAppearance gtkAppearanceFrom(const std::string& settingsIni);

class DesktopSettings {
public:
    // Reads the settings now; `changed` hears each later change (on the main thread).
    explicit DesktopSettings(std::function<void(const DesktopAppearance&)> changed = {});
    ~DesktopSettings();
    DesktopSettings(const DesktopSettings&) = delete;
    DesktopSettings& operator=(const DesktopSettings&) = delete;

    const DesktopAppearance& current() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvo::ui
