#pragma once
// The encoded bytes of a picture, shared and never changed once made: every copy of a
// message (the store's list, a view's value, a draft) points at one buffer, so copying is
// cheap and two copies compare equal by that pointer before any byte is read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace talvo {

class ImageData {
public:
    ImageData() = default;
    ImageData(std::string bytes) : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
    ImageData(std::span<const std::uint8_t> bytes) : ImageData(std::string(bytes.begin(), bytes.end())) {}
    ImageData(const std::vector<std::uint8_t>& bytes) : ImageData(std::span<const std::uint8_t>(bytes)) {}
    ImageData(std::initializer_list<std::uint8_t> bytes) : ImageData(std::string(bytes.begin(), bytes.end())) {}

    // The buffer itself (never null), for the views that draw it: ui::ImageBytes shares it.
    std::shared_ptr<const std::string> shared() const { return bytes_ ? bytes_ : noBytes(); }
    std::string_view bytes() const { return bytes_ ? std::string_view(*bytes_) : std::string_view(); }
    std::span<const std::uint8_t> span() const { return {data(), size()}; }

    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(bytes().data()); }
    std::size_t size() const { return bytes().size(); }
    bool empty() const { return size() == 0; }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return data() + size(); }
    std::uint8_t at(std::size_t i) const {
        if (i >= size()) throw std::out_of_range("ImageData::at");
        return data()[i];
    }

    friend bool operator==(const ImageData& a, const ImageData& b) { return a.bytes_ == b.bytes_ || a.bytes() == b.bytes(); }
    friend bool operator==(const ImageData& a, const std::vector<std::uint8_t>& b) {
        return a.size() == b.size() && std::equal(b.begin(), b.end(), a.begin());
    }

private:
    static const std::shared_ptr<const std::string>& noBytes() {
        static const auto none = std::make_shared<const std::string>();
        return none;
    }
    std::shared_ptr<const std::string> bytes_;
};

}  // namespace talvo
