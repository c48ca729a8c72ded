#pragma once
// Large buffers in memory of their own from the system, on huge pages where the system
// offers them. Each page fresh from the system costs a fault on its first touch, which on
// some virtual machines is tens of microseconds, far more than the use made of it; huge
// pages take 512 times fewer.
#include <cstddef>

namespace talvo::platform {

inline constexpr std::size_t hugePageSize = 2 * 1024 * 1024;

// A mapping of at least `size` bytes that starts on a huge page boundary; unmapped with
// the object. Throws std::bad_alloc when the system has no room.
class HugePageMemory {
public:
    HugePageMemory() = default;
    explicit HugePageMemory(std::size_t size);
    ~HugePageMemory();
    HugePageMemory(HugePageMemory&& other) noexcept;
    HugePageMemory& operator=(HugePageMemory&& other) noexcept;
    HugePageMemory(const HugePageMemory&) = delete;
    HugePageMemory& operator=(const HugePageMemory&) = delete;

    char* data() const { return data_; }
    // The usable bytes from data(): whole huge pages, so at least the size asked for.
    std::size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    void* mapping_ = nullptr;
    std::size_t mappingSize_ = 0;
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Maps the pages of [data, data + size) in one call instead of one fault each, when the
// range is large enough for that to pay. Only a hint: kernels without it fault page by page.
void prefault(char* data, std::size_t size);

// The same for whatever size: the whole pages inside [data, data + size) are mapped in one
// call. Also only a hint.
void populatePages(char* data, std::size_t size);

}  // namespace talvo::platform
