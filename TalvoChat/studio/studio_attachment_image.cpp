/*
 * Draws one studio picture and keeps the outcome of inline decoding in a least-recently-used
 * cache. The view hands an address that does not begin with "data:" to the remote image view and
 * asks the cache for the others. A miss decodes the address and stores the result, null included,
 * so a broken picture is not decoded again while its entry lasts.
 */
#include "TalvoChat/studio/studio_attachment_image.h"

#include <list>
#include <unordered_map>

#include "TalvoChat/chat/base64.h"
#include "TalvoChat/foundation/async_image.h"
#include "TalvoChat/foundation/components.h"

namespace talvo {

using namespace ui;

namespace {

// Enough for every picture a conversation and the composer show at once.
constexpr std::size_t cachedAddresses = 48;

struct InlineImageCache {
    std::list<std::string> order;  // most recent first
    struct Entry {
        std::shared_ptr<const std::string> bytes;
        std::list<std::string>::iterator at;
    };
    // Its keys match the strings in order one to one, so an address must be added to or dropped
    // from both together.
    std::unordered_map<std::string, Entry> entries;
    std::size_t decodes = 0;
};

InlineImageCache& cache() {
    static InlineImageCache* c = new InlineImageCache();  // main thread only; lives as long as the process
    return *c;
}

std::shared_ptr<const std::string> decodeInline(std::string_view url, const InlineImageLimits& limits) {
    const auto comma = url.find(',');
    if (comma == std::string_view::npos) return nullptr;
    const std::string_view text = url.substr(comma + 1);
    if (text.size() > limits.maxBase64Chars) return nullptr;
    const auto bytes = base64::decode(text);
    if (!bytes) return nullptr;
    auto picture = std::make_shared<const std::string>(bytes->begin(), bytes->end());
    ImageLimits checked;
    // The byte cap is the picture's own size because the Base64 length was bounded above; the
    // limit that matters here is the pixel count.
    checked.maxBytes = picture->size();
    checked.maxPixels = limits.maxPixels;
    if (!isDecodableImage(*picture, checked)) return nullptr;
    return picture;
}

}  // namespace

std::shared_ptr<const std::string> inlineImageBytes(std::string_view url, const InlineImageLimits& limits) {
    InlineImageCache& c = cache();
    const std::string key(url);
    if (const auto found = c.entries.find(key); found != c.entries.end()) {
        // Splicing moves the list node without copying it, so the iterator stored in the entry
        // stays valid.
        c.order.splice(c.order.begin(), c.order, found->second.at);
        return found->second.bytes;
    }
    ++c.decodes;
    auto bytes = decodeInline(url, limits);
    c.order.push_front(key);
    c.entries[key] = {bytes, c.order.begin()};
    // The new address is at the front, so a 49th entry pushes out the one at the back, unused for
    // longest. The map entry goes first because its key is read from the list.
    while (c.entries.size() > cachedAddresses) {
        c.entries.erase(c.order.back());
        c.order.pop_back();
    }
    return bytes;
}

std::size_t inlineImageDecodeCount() { return cache().decodes; }

View StudioAttachmentImage::body(Context&) const {
    if (!ref.url.starts_with("data:")) return View(TalvoRemoteImage{ref.url, ContentMode::fill});
    if (auto bytes = inlineImageBytes(ref.url))
        return Image(ImageBytes{std::move(bytes)}, {.resizable = true, .contentMode = ContentMode::fill});
    // Inline data that does not decode is no address to fetch: the failed look at once.
    return TalvoRemoteImage::placeholder(false);
}

}  // namespace talvo
