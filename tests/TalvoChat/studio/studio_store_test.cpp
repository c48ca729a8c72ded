/*
 * Checks how the store takes in and drops attached pictures, with the account and the settings
 * replaced by in-memory substitutes. The fixture installs the substitutes, builds the API, account
 * and store on top of them, and undoes this in reverse. The tests then call the store directly and
 * read its observable fields with peek().
 */
#include "TalvoChat/studio/studio_store.h"

#include "TalvoChat/chat/base64.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

namespace talvo {
namespace {

namespace tp = talvo::platform;

std::vector<std::uint8_t> png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // EXPECT, not ASSERT: gtest's fatal assertions return without a value, which this non-void
    // function does not allow.
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return {bytes.begin(), bytes.end()};
}

struct StudioStoreTest : ::testing::Test {
    std::unique_ptr<tp::Defaults> defaults = tp::Defaults::inMemory();
    tp::ScriptedKeychain keychain;
    std::unique_ptr<TalvoAppAPI> api;
    std::unique_ptr<AccountStore> account;
    std::unique_ptr<StudioStore> studio;

    // The substitutes go in before the first constructor runs, so nothing built here can read the
    // real defaults or keychain.
    void SetUp() override {
        tp::Defaults::setStandardForTesting(defaults.get());
        tp::setSystemKeychainForTesting(&keychain);
        api = std::make_unique<TalvoAppAPI>();
        account = std::make_unique<AccountStore>(makeAppAccountService(*api), nullptr);
        studio = std::make_unique<StudioStore>(*account, "talvo-sorvik");
    }
    // The store was built on the account and the account on the API, so each goes before what it
    // was built on; the substitutes are uninstalled last.
    void TearDown() override {
        studio.reset();
        account.reset();
        api.reset();
        tp::setSystemKeychainForTesting(nullptr);
        tp::Defaults::setStandardForTesting(nullptr);
    }
};

TEST_F(StudioStoreTest, HandedOverImagesAreReencodedAndAtMostThree) {
    const std::string prefix = "data:image/jpeg;base64,";
    studio->addAttachment(png(3000, 1500), "image.jpg");
    ASSERT_EQ(studio->attachments.peek().size(), 1u);
    const StudioImageRef& first = studio->attachments.peek()[0];
    EXPECT_EQ(first.name, "image.jpg");
    ASSERT_EQ(first.url.rfind(prefix, 0), 0u);
    const auto jpeg = base64::decode(first.url.substr(prefix.size()));
    ASSERT_TRUE(jpeg);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(jpeg->data(), static_cast<int>(jpeg->size()), "JPEG"));
    // 3000 by 1500 shrinks to 1400 by 700, which keeps the 2:1 shape.
    EXPECT_EQ(decoded.width(), 1400);
    EXPECT_EQ(decoded.height(), 700);

    studio->addAttachment({'n', 'o', 't'}, "image.jpg");  // no image: ignored silently
    EXPECT_EQ(studio->attachments.peek().size(), 1u);
    EXPECT_FALSE(studio->error.peek());

    // One picture is already held, so two of these fill the list and the third only sets the
    // error.
    studio->addAttachment(png(10, 10), "image.jpg");
    studio->addAttachment(png(10, 10), "image.jpg");
    studio->addAttachment(png(10, 10), "image.jpg");
    EXPECT_EQ(studio->attachments.peek().size(), 3u);
    EXPECT_EQ(studio->error.peek(), "يمكن إرفاق ثلاث صور كحد أقصى.");
}

TEST_F(StudioStoreTest, RemovingAnAttachmentTakesEveryCopyOfItsAddress) {
    const StudioImageRef a{std::string("a.jpg"), "data:image/jpeg;base64,AAAA"};
    const StudioImageRef b{std::string("b.jpg"), "data:image/jpeg;base64,BBBB"};
    studio->attachments = std::vector<StudioImageRef>{a, b, a};
    int changes = 0;
    auto watch = studio->attachments.observe([&] { ++changes; });
    // An address that matches nothing must not notify observers.
    studio->removeAttachment("data:image/jpeg;base64,CCCC");
    EXPECT_EQ(changes, 0);
    studio->removeAttachment(a.url);
    EXPECT_EQ(studio->attachments.peek(), std::vector<StudioImageRef>{b});
}

}  // namespace
}  // namespace talvo
