#pragma once
// The chat's full-screen camera: permission flow, live camera with its controls, and the
// review of the photo taken, which is attached to the message as a downscaled JPEG.
#include <functional>
#include <memory>
#include <optional>

#include "TalvoChat/chat/chat_records.h"
#include "TalvoChat/chat_screens/camera_controller.h"
#include "TalvoChat/foundation/camera_permission.h"
#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {

class AppSettings;

struct CameraCaptureView {
    std::function<void(const ImageAttachment&)> onCapture;

    // What the screen's actions need from around it.
    struct Surroundings {
        bool hapticsEnabled = true;
        ui::EnvironmentAction dismiss;
        ui::OpenURLAction openURL;
        std::function<void(const ImageAttachment&)> onCapture;
    };

    // The screen's state and actions; kept per presentation, observed by the body.
    class Model : public CameraPermission {
    public:
        // Reads the camera's access status at once.
        explicit Model(platform::CameraSystem& camera = platform::systemCamera());

        platform::Field<std::optional<platform::CameraPhoto>> captured;
        platform::Field<bool> isCapturing{false};
        platform::Field<bool> shutterPulse{false};
        platform::Field<bool> flashOverlay{false};
        platform::Field<CameraFacing> cameraMode{CameraFacing::back};
        // No camera works here; the screen says so in place of a black preview.
        platform::Field<bool> cameraUnavailable{false};

        void takePhoto(const Surroundings& s);
        void handleCapture(const platform::CameraPhoto& photo, const Surroundings& s);
        // The preview found no working camera: a capture under way is over, and the
        // screen shows why nothing can be taken.
        void cameraFailed();
        void retake(const Surroundings& s);
        void usePhoto(const platform::CameraPhoto& photo, const Surroundings& s);
        void flipCamera(const Surroundings& s);
        void toggleTorch(const Surroundings& s);
        void close(const Surroundings& s);
    };

    struct State {
        std::shared_ptr<Model> model;
    };
    ui::View body(ui::Context& c, State& s) const;
};

}  // namespace talvo
