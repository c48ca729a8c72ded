// The microphone through QtMultimedia: the default audio input, asked for the speech format
// and converted when it offers another. Part of the media library (media_module.h), so its
// failures are made with the app's texts, which the app hands over.
#include "platform/media/audio_capture.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QObject>

namespace talvo::platform {
namespace {

// Maps Qt's sample format onto the one the converter reads. A format outside the four cases, or
// one that isValid() refuses, gives nullopt, which start() turns into captureFailed before a
// source is made.
std::optional<AudioFormat> fromQt(const QAudioFormat& format) {
    AudioFormat result;
    result.sampleRate = format.sampleRate();
    result.channelCount = format.channelCount();
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8: result.sampleFormat = SampleFormat::uint8; break;
    case QAudioFormat::Int16: result.sampleFormat = SampleFormat::int16; break;
    case QAudioFormat::Int32: result.sampleFormat = SampleFormat::int32; break;
    case QAudioFormat::Float: result.sampleFormat = SampleFormat::float32; break;
    default: return std::nullopt;
    }
    if (!result.isValid()) return std::nullopt;
    return result;
}

// One running capture: the source fills io_, drain() converts what has arrived, and the sink gets
// the result. The object must be begun once after construction, and it ends with stop() or its
// destruction.
class QtCapture final : public AudioCapture {
public:
    using MakeError = MediaError (*)(MediaError::Code);

    QtCapture(const QAudioDevice& device, const QAudioFormat& format, AudioFormat input, AudioCaptureSystem::Sink sink,
              MakeError makeError)
        : source_(std::make_unique<QAudioSource>(device, format)), converter_(input), sink_(std::move(sink)),
          makeError_(makeError) {}
    ~QtCapture() override { stop(); }

    void begin() {
        // In this pull mode Qt owns the returned device, so io_ is never deleted here.
        io_ = source_->start();
        // A source can hand back a device and still have failed, so both are checked. The
        // exception leaves start() without a capture, and the unique_ptr there destroys this
        // object.
        if (!io_ || source_->error() != QAudio::NoError) {
            source_->stop();
            throw MediaException(makeError_(MediaError::Code::captureFailed));
        }
        // With source_ as the context object, the connection ends when the source is destroyed, so
        // the lambda cannot outlive this.
        QObject::connect(io_, &QIODevice::readyRead, source_.get(), [this] { drain(); });
    }

    void stop() override {
        // Both an explicit stop() and the destructor come here; stopped_ makes the second call do
        // nothing.
        if (!source_ || stopped_) return;
        stopped_ = true;
        // Disconnected before the source stops, so that stopping cannot bring one more drain().
        if (io_) QObject::disconnect(io_, nullptr, source_.get(), nullptr);
        source_->stop();
    }

private:
    void drain() {
        if (stopped_ || !io_) return;
        const QByteArray bytes = io_->readAll();
        if (bytes.isEmpty()) return;
        // The vector is reused between calls to keep its storage. The pointer given to the sink
        // therefore holds good only during the call, since the next drain() overwrites the
        // samples.
        samples_.clear();
        converter_.convert(bytes.constData(), std::size_t(bytes.size()), samples_);
        if (!samples_.empty()) sink_(samples_.data(), samples_.size());
    }

    std::unique_ptr<QAudioSource> source_;
    QIODevice* io_ = nullptr;
    SpeechFormatConverter converter_;
    AudioCaptureSystem::Sink sink_;
    std::vector<std::int16_t> samples_;
    bool stopped_ = false;
    MakeError makeError_;
};

class QtAudioCaptureSystem final : public AudioCaptureSystem {
public:
    explicit QtAudioCaptureSystem(QtCapture::MakeError makeError) : makeError_(makeError) {}

    bool hasCaptureDevice() override { return !QMediaDevices::audioInputs().isEmpty(); }

    std::unique_ptr<AudioCapture> start(Sink sink) override {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) throw MediaException(makeError_(MediaError::Code::noCaptureDevice));
        QAudioFormat wanted;
        wanted.setSampleRate(speechAudioFormat.sampleRate);
        wanted.setChannelCount(speechAudioFormat.channelCount);
        wanted.setSampleFormat(QAudioFormat::Int16);
        // The speech format is preferred because it needs the least conversion. Otherwise the
        // device's own format is opened, and the same format is described to the converter, so the
        // two must stay in step.
        const QAudioFormat format = device.isFormatSupported(wanted) ? wanted : device.preferredFormat();
        const auto input = fromQt(format);
        if (!input) throw MediaException(makeError_(MediaError::Code::captureFailed));
        auto capture = std::make_unique<QtCapture>(device, format, *input, std::move(sink), makeError_);
        capture->begin();
        return capture;
    }

private:
    QtCapture::MakeError makeError_;
};

} // namespace

std::unique_ptr<AudioCaptureSystem> makeQtAudioCaptureSystem(MediaError (*makeError)(MediaError::Code)) {
    return std::make_unique<QtAudioCaptureSystem>(makeError);
}

} // namespace talvo::platform
