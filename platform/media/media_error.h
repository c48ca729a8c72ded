#pragma once
// Failures of the audio and speech stand-ins. The description is the platform's own text,
// in the device's language (as the phone's frameworks give it), not the app's setting.
#include <stdexcept>
#include <string>

namespace talvo::platform {

struct MediaError {
    enum class Code {
        noCaptureDevice,   // no microphone on this machine
        captureFailed,     // the capture device refused to open or failed while running
        sessionFailed,     // the audio session refused a change
        recognizerFailed,  // the speech model could not be loaded or decoding failed
        cancelled,
    };
    Code code = Code::captureFailed;
    std::string localizedDescription;

    bool operator==(const MediaError&) const = default;
};

// A MediaError of the given code with its standard text in the device's language.
MediaError makeMediaError(MediaError::Code code);

class MediaException : public std::runtime_error {
public:
    explicit MediaException(MediaError error)
        : std::runtime_error(error.localizedDescription), error_(std::move(error)) {}
    const MediaError& error() const { return error_; }

private:
    MediaError error_;
};

} // namespace talvo::platform
