#pragma once
// The camera access every camera screen follows, and the frame such a screen stands in: the
// waiting spinner, the access card (cameraAccessCard) where the camera may not be used, or
// the camera itself.
#include <functional>
#include <memory>
#include <string_view>

#include "TalvoChat/foundation/language.h"
#include "platform/async/observation.h"
#include "platform/media/camera_device.h"
#include "platform/ui/view.h"

namespace talvo {

// The camera's access as a camera screen knows it: read at once, asked for where it was
// never decided, and read again when the app comes back to the front.
class CameraPermission {
public:
    explicit CameraPermission(platform::CameraSystem& camera);

    platform::Field<platform::CameraAuthorization> permission;

    void resolvePermission();
    // The app came back to the foreground (the user may have allowed the camera meanwhile).
    void sceneBecameActive();
    // The camera's page of the system settings, where the system has one.
    bool hasSettingsPage() const;
    void openSettings(const ui::OpenURLAction& openURL) const;

protected:
    ~CameraPermission() = default;

private:
    platform::CameraSystem& camera_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

struct CameraScreenFrame {
    ResolvedLanguage lang = ResolvedLanguage::english;
    std::string_view arabicTitle;  // the access card's
    ui::EnvironmentAction dismiss;
    ui::OpenURLAction openURL;
};

// A camera screen on its black backdrop in the dark scheme: a spinner while the access is
// being asked for, `camera()` where it is given, the access card otherwise. The access is
// resolved when the screen appears and read again when the app becomes active.
ui::View cameraPermissionGate(ui::Context& c, const std::shared_ptr<CameraPermission>& permission,
                              const CameraScreenFrame& frame, const std::function<ui::View()>& camera);

}  // namespace talvo
