/*
 * Keeps a camera screen's view of the system's camera access and chooses what the screen shows
 * from it. The status is read at construction, the gate's appear action asks the system where
 * nothing was decided yet, and each return to the active phase reads it again. All of these write
 * the same observed field, from which the gate picks spinner, camera or access card.
 */
#include "TalvoChat/foundation/camera_permission.h"

#include "TalvoChat/foundation/media_components.h"
#include "platform/system/scene.h"
#include "platform/ui/progress.h"

namespace talvo {

using namespace ui;
using platform::CameraAuthorization;

// ---- the access ----

CameraPermission::CameraPermission(platform::CameraSystem& camera)
    : permission(camera.authorizationStatus()), camera_(camera) {}

// Only an undecided access leads to a request; a decided one is just read again, as it may have
// changed since construction.
void CameraPermission::resolvePermission() {
    if (permission.peek() != CameraAuthorization::notDetermined) {
        permission = camera_.authorizationStatus();
        return;
    }
    // The answer may come after this object is gone. `alive_` dies with the object, so the
    // callback tests the weak pointer before it touches `this`.
    std::weak_ptr<bool> alive = alive_;
    camera_.requestAccess([this, alive](bool granted) {
        if (!alive.lock()) return;
        permission = granted ? CameraAuthorization::authorized : CameraAuthorization::denied;
    });
}

void CameraPermission::sceneBecameActive() { permission = camera_.authorizationStatus(); }

bool CameraPermission::hasSettingsPage() const { return !camera_.settingsURL().empty(); }

void CameraPermission::openSettings(const OpenURLAction& openURL) const {
    const std::string url = camera_.settingsURL();
    if (url.empty()) return;
    openURL(url);
}

// ---- the screen's frame ----

View cameraPermissionGate(Context& c, const std::shared_ptr<CameraPermission>& permission,
                          const CameraScreenFrame& frame, const std::function<View()>& camera) {
    View content;
    switch (permission->permission()) {
    case CameraAuthorization::notDetermined:
        content = ProgressView().controlSize(ControlSize::large).tint(Color::white);
        break;
    case CameraAuthorization::authorized: content = camera(); break;
    // Covers denied and every other status that is neither undecided nor authorized.
    default: {
        auto dismiss = frame.dismiss;
        auto openURL = frame.openURL;
        // No button where the system has no settings page to open.
        std::function<void()> openSettings;
        if (permission->hasSettingsPage()) openSettings = [permission, openURL] { permission->openSettings(openURL); };
        content = cameraAccessCard(frame.lang, frame.arabicTitle, std::move(openSettings), [dismiss] { dismiss(); });
        break;
    }
    }
    // The appear and phase handlers must not keep the permission alive, so they hold it weakly and
    // do nothing once it is gone.
    std::weak_ptr<CameraPermission> weak = permission;
    return ZStack({Fill(Color::black).ignoresSafeArea(), content})
        .environment(ColorScheme::dark)
        .onAppear([weak] {
            if (auto model = weak.lock()) model->resolvePermission();
        })
        // Coming back to the app (say, from the camera settings) shows the camera at once.
        .onChange<platform::ScenePhase>(c.env<platform::Scene>().phase(),
                                        [weak](const platform::ScenePhase&, const platform::ScenePhase& now) {
                                            if (auto model = weak.lock(); model && now == platform::ScenePhase::active)
                                                model->sceneBecameActive();
                                        });
}

}  // namespace talvo
