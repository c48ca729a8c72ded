/*
 * Gets anonymous private memory from the system, aligned for huge pages, and offers hints that map
 * pages ahead of use. The owning object keeps both the raw mapping, needed to unmap it, and the
 * aligned part that callers use; moving it empties the source.
 */
#include "platform/store/page_memory.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace talvo::platform {

HugePageMemory::HugePageMemory(std::size_t size) {
    // A huge page longer than needed, so that it can start on a huge page boundary.
    const std::size_t pages = (size + hugePageSize - 1) / hugePageSize;
    // For 3 MiB, pages is 2: 6 MiB are mapped and 4 MiB are usable.
    mappingSize_ = (pages + 1) * hugePageSize;
    mapping_ = ::mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) {
        mapping_ = nullptr;
        mappingSize_ = 0;
        throw std::bad_alloc();
    }
    // Rounds up to the boundary: a mapping at 5 MiB gives data at 6 MiB, and its 4 MiB end at 10,
    // inside the mapping's end at 11.
    const auto start = (reinterpret_cast<std::uintptr_t>(mapping_) + hugePageSize - 1) / hugePageSize * hugePageSize;
    data_ = reinterpret_cast<char*>(start);
    size_ = pages * hugePageSize;
    // Only a hint: without it the pages come one by one as they are touched.
    ::madvise(data_, size_, MADV_HUGEPAGE);
}

HugePageMemory::~HugePageMemory() {
    if (mapping_) ::munmap(mapping_, mappingSize_);
}

HugePageMemory::HugePageMemory(HugePageMemory&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)), mappingSize_(std::exchange(other.mappingSize_, 0)),
      data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

HugePageMemory& HugePageMemory::operator=(HugePageMemory&& other) noexcept {
    if (this != &other) {
        if (mapping_) ::munmap(mapping_, mappingSize_);
        mapping_ = std::exchange(other.mapping_, nullptr);
        mappingSize_ = std::exchange(other.mappingSize_, 0);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void prefault(char* data, std::size_t size) {
    constexpr std::size_t worthIt = 256 * 1024;
    if (size < worthIt) return;
    populatePages(data, size);
}

void populatePages(char* data, std::size_t size) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    // The start rounds up and the end down, so bytes sharing a page with neighbours are left out.
    // With 4096-byte pages, address 5000 and size 10000 give 8192 to 12288, one page.
    const auto to = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

}  // namespace talvo::platform
