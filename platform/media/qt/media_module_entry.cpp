// The library's one export: what it makes, for the app to take.
#include "platform/media/media_module.h"

namespace talvo::platform {

std::unique_ptr<CameraSystem> makeQtCameraSystem();                                       // qt_camera.cpp
std::unique_ptr<AudioCaptureSystem> makeQtAudioCaptureSystem(MediaError (*)(MediaError::Code)); // qt_audio_capture.cpp

}  // namespace talvo::platform

extern "C" __attribute__((visibility("default"))) const talvo::platform::MediaModule* talvoMediaModule() {
    static const talvo::platform::MediaModule module{
        .makeCameraSystem = &talvo::platform::makeQtCameraSystem,
        .makeAudioCaptureSystem = &talvo::platform::makeQtAudioCaptureSystem,
    };
    return &module;
}
