#pragma once
// The camera and the microphone through the multimedia framework live in a library of their
// own, libTalvoMedia.so, built next to the app's executable and opened the first time either
// is used: linked into the app, the framework and the dozen libraries under it (the sound
// server's client and its codecs among them) would be loaded and bound at every start. This
// header is what the app and the library share.
#include "platform/media/audio_capture.h"
#include "platform/media/camera_device.h"

#include <memory>
#include <string>

#define TALVO_MEDIA_MODULE_ENTRY_SYMBOL "talvoMediaModule"

namespace talvo::platform {

// Raised when what the two sides share changes.
inline constexpr int mediaModuleVersion = 1;

struct MediaModule {
    int version = mediaModuleVersion;  // first, so that any version can be read
    std::unique_ptr<CameraSystem> (*makeCameraSystem)() = nullptr;
    // The capture's failures carry the app's own texts, which `makeError` gives.
    std::unique_ptr<AudioCaptureSystem> (*makeAudioCaptureSystem)(MediaError (*makeError)(MediaError::Code)) = nullptr;
};

using MediaModuleEntry = const MediaModule* (*)();

// The library, opened once from next to the executable (else from the build's own folder of
// it, for the tests and tools that run from elsewhere); nullptr when it cannot be, with why.
const MediaModule* mediaModule(std::string* why = nullptr);

// Opens the library at that path and checks it (tests ask for broken ones).
const MediaModule* openMediaModule(const std::string& path, std::string& why);

}  // namespace talvo::platform
