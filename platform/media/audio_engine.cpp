/*
 * Cuts the microphone's sample stream into buffers of a fixed size for a tap. Starting the engine
 * opens a capture whose sink feeds the input node, and the node calls the tap's block for each
 * full buffer. A tap may come before or after the start; samples that arrive without one are
 * dropped.
 */
#include "platform/media/audio_engine.h"

#include <stdexcept>

namespace talvo::platform {

AudioFormat AudioInputNode::outputFormat(int /*bus*/) const { return speechAudioFormat; }

void AudioInputNode::installTap(int bus, std::uint32_t bufferSize, AudioFormat format, TapBlock block) {
    if (bus != 0) throw std::logic_error("the input node has one bus");
    if (format != outputFormat(bus)) throw std::logic_error("a tap takes the node's output format");
    if (bufferSize == 0 || !block) throw std::logic_error("a tap needs a buffer size and a block");
    std::lock_guard lock(mutex_);
    if (tap_) throw std::logic_error("bus 0 already has a tap");
    tap_.emplace(Tap{bufferSize, std::move(block), {}});
    tap_->pending.samples.reserve(bufferSize);
}

void AudioInputNode::removeTap(int bus) {
    if (bus != 0) return;
    std::lock_guard lock(mutex_);
    tap_.reset();
}

bool AudioInputNode::hasTap(int bus) const {
    std::lock_guard lock(mutex_);
    return bus == 0 && tap_.has_value();
}

void AudioInputNode::deliver(const std::int16_t* samples, std::size_t count) {
    // The block runs under the lock so that removeTap() really ends the deliveries; it is
    // meant to do little (hand the buffer on), never to touch the node.
    std::lock_guard lock(mutex_);
    if (!tap_) return;
    auto& pending = tap_->pending.samples;
    while (count > 0) {
        // Never 0, since a full buffer is emptied at once. With bufferSize 4, 3 samples pending
        // and 6 arriving, it takes 1 and calls the block, takes 4 and calls it again, then keeps
        // 1.
        const std::size_t room = tap_->bufferSize - pending.size();
        const std::size_t take = std::min(room, count);
        pending.insert(pending.end(), samples, samples + take);
        samples += take;
        count -= take;
        if (pending.size() == tap_->bufferSize) {
            tap_->block(tap_->pending);
            pending.clear();
        }
    }
}

void AudioEngine::start() {
    if (capture_) return;
    capture_ = audioCaptureSystem().start([node = &input_](const std::int16_t* samples, std::size_t count) {
        node->deliver(samples, count);
    });
    ++starts_;
}

void AudioEngine::stop() {
    // capture_ is emptied first, so a second call does nothing. Samples short of a full buffer
    // stay pending in the tap.
    if (auto capture = std::move(capture_)) capture->stop();
}

} // namespace talvo::platform
