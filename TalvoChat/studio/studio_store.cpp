#include "TalvoChat/studio/studio_store.h"

#include "TalvoChat/chat/base64.h"
#include "TalvoChat/foundation/image_downscaler.h"

#include <utility>

namespace talvo {

StudioStore::StudioStore(AccountStore& account, std::string selectedModelID)
    : account(account), selectedModelID(std::move(selectedModelID)) {}

void StudioStore::addAttachment(const std::vector<std::uint8_t>& data, const std::string& name) {
    // The studio's refusals exist in Arabic only and show in both interface languages.
    if (attachments.peek().size() >= maxAttachments) {
        error = std::string("يمكن إرفاق ثلاث صور كحد أقصى.");
        return;
    }
    const auto jpeg = downscaledJPEG(data, 1400, 0.72);
    if (!jpeg) return;
    if (jpeg->data.size() > maxJPEGBytes) {
        error = std::string("الصورة كبيرة جدًا.");
        return;
    }
    StudioImageRef image;
    image.name = name;
    image.url = "data:image/jpeg;base64," + base64::encode(jpeg->data);
    attachments.mutate([&](std::vector<StudioImageRef>& list) { list.push_back(std::move(image)); });
}

}  // namespace talvo
