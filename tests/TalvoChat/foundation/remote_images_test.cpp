// Pictures from the service and the web over loopback: the authorised picture through the
// shared service client (never a stale result after its path changes), the public loader's
// scheme, size and pixel limits, and the avatar's fallback.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "TalvoChat/foundation/async_image.h"
#include "TalvoChat/foundation/media_components.h"
#include "TalvoChat/foundation/segmented_avatar.h"
#include "TalvoChat/service/foundation_hooks.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/testing.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/render.h"
#include "tools/service-standin/standin.h"

using namespace talvo;
using namespace talvo::ui;
using namespace std::chrono_literals;

namespace {

// Gives a picture of one opaque colour as PNG bytes. PNG is lossless, so the decoded pixels keep
// the exact colour that the tests compare with.
std::string png(QColor colour, int w = 8, int h = 8) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes into bytes, not into storage of its own, and has to be open before save
    // can write to it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The declared type is image/png whatever the bytes are. Tests that pass HTML or plain text
// through here therefore show that the bytes themselves are judged, not the type the server
// claims.
standin::ScriptedAnswer imageAnswer(const std::string& bytes, std::chrono::milliseconds delay = 0ms) {
    standin::ScriptedAnswer a;
    a.body = bytes;
    a.contentType = "image/png";
    a.delay = delay;
    return a;
}

class RemoteImages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        standin = new standin::ServiceStandin;
        ASSERT_GT(standin->start(), 0);
    }
    static void TearDownTestSuite() {
        delete standin;
        standin = nullptr;
    }
    void SetUp() override {
        // Tests count requests from zero and script their own answers, which holds only if nothing
        // is left from the test before.
        standin->reset();
        TalvoAppAPI::shared().setBaseURL(standin->baseURL());
        TalvoAppAPI::shared().setToken(standin::ServiceStandin::memberToken);
    }
    // The client outlives the test, so the session must not stay in it for whatever runs next.
    void TearDown() override { TalvoAppAPI::shared().setToken(std::nullopt); }

    // Spins the event loop, settling the views, until cond holds (or 5 s pass).
    static bool settle(Harness& h, const std::function<bool()>& cond) {
        // Each turn updates the views before asking cond, so cond sees the effect of whatever has
        // just arrived. The result is false when time runs out, which is why callers assert on it.
        return platform::spinUntil([&] {
            h.update();
            return cond();
        });
    }
    // Lets whatever else is in flight arrive.
    static void drain(Harness& h, std::chrono::milliseconds time) {
        // The spin ends by this clock. Its own limit is a second longer, so a drain of 900 ms has
        // 1.9 s before the limit would cut it short. The result does not matter here.
        const auto end = std::chrono::steady_clock::now() + time;
        platform::spinUntil([&] {
            h.update();
            return std::chrono::steady_clock::now() > end;
        }, time + 1s);
    }
    // Reads the middle pixel at scale 1. The test pictures have a single colour, so scaling and
    // cropping do not change what is expected there.
    static QColor centre(Harness& h) {
        const QImage img = renderToImage(h.graph(), 1);
        return img.pixelColor(img.width() / 2, img.height() / 2);
    }

    // Static because the suite's set-up is static, and it lets lambdas use it without a capture.
    // It shares its name with the namespace, but a name before :: is looked up only among
    // namespaces and types, so standin::ServiceStandin still resolves in this class.
    static inline standin::ServiceStandin* standin = nullptr;
};

// As the app shows them: with the shared service client's pictures in the environment.
View withServiceImages(View v) { return v.environmentObject(std::make_shared<ServiceImageSource>(serviceImageSource())); }

// Stands for the model that owns the path. The scene's body reads both fields, so assigning one
// and updating the harness gives the image view its new value.
struct PathHolder {
    platform::Field<std::optional<std::string>> path;
    platform::Field<std::optional<std::int64_t>> revision;
};

// Holds a bare pointer, so the holder must outlive the harness. The tests declare the holder
// first, and it is therefore destroyed last.
struct AuthorizedScene {
    PathHolder* holder;
    View body(Context&) const {
        return View(TalvoAuthorizedImage{holder->path(), ContentMode::fill, holder->revision()}).frame(60, 60);
    }
};

}  // namespace

TEST_F(RemoteImages, AuthorizedImageNeverShowsAStaleResultAfterItsPathChanges) {
    // The first picture answers late; the second at once.
    standin->script("GET", "/media/first.png", imageAnswer(png(Qt::red), 600ms));
    standin->script("GET", "/media/second.png", imageAnswer(png(Qt::blue)));
    PathHolder holder;
    holder.path = std::string("/media/first.png");
    Harness h(withServiceImages(View(AuthorizedScene{&holder})), HarnessOptions{.size = {60, 60}});
    // The photo symbol marks the loading look. Its absence alone does not say which picture
    // replaced it, so the centre colour is checked as well.
    EXPECT_TRUE(h.findSymbol("photo"));
    ASSERT_TRUE(settle(h, [] { return standin->requests().size() == 1; }));

    holder.path = std::string("/media/second.png");
    h.update();
    // The loading look again at once.
    EXPECT_TRUE(h.findSymbol("photo"));
    ASSERT_TRUE(settle(h, [&] { return !h.findSymbol("photo"); }));
    EXPECT_EQ(centre(h), QColor(Qt::blue));
    // The late answer for the first path changes nothing.
    drain(h, 900ms);
    EXPECT_EQ(centre(h), QColor(Qt::blue));

    // The relative path went to the service's own host with the session.
    const auto requests = standin->requests();
    // Asserted, not just expected, because the second entry is indexed below.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/media/second.png");
    EXPECT_EQ(requests[1].header("Authorization"), std::string("Bearer ") + standin::ServiceStandin::memberToken);
    EXPECT_EQ(requests[1].header("Accept"), "image/*");
}

// A design keeps its path when an edit changes it: its new revision loads the picture again.
TEST_F(RemoteImages, AuthorizedImageLoadsANewRevisionOfTheSamePath) {
    // Two answers for one path are served in the order they were scripted, red and then blue. The
    // script and the count name the path without its query, though the view asks with one.
    standin->script("GET", "/api/designs/d1/export", imageAnswer(png(Qt::red)));
    standin->script("GET", "/api/designs/d1/export", imageAnswer(png(Qt::blue)));
    PathHolder holder;
    holder.path = std::string("/api/designs/d1/export?format=png&scale=2");
    holder.revision = 1;
    Harness h(withServiceImages(View(AuthorizedScene{&holder})), HarnessOptions{.size = {60, 60}});
    ASSERT_TRUE(settle(h, [&] { return !h.findSymbol("photo"); }));
    EXPECT_EQ(centre(h), QColor(Qt::red));

    // The path stays the same string, so the revision is the only sign that the picture has
    // changed.
    holder.revision = 2;
    h.update();
    EXPECT_TRUE(h.findSymbol("photo"));  // the old revision is not shown meanwhile
    ASSERT_TRUE(settle(h, [&] { return !h.findSymbol("photo"); }));
    EXPECT_EQ(centre(h), QColor(Qt::blue));
    EXPECT_EQ(standin->requestCount("GET", "/api/designs/d1/export"), 2u);
    // The same revision again fetches nothing more.
    h.update();
    drain(h, 200ms);
    EXPECT_EQ(standin->requestCount("GET", "/api/designs/d1/export"), 2u);
}

TEST_F(RemoteImages, AuthorizedImageLooks) {
    // The trailing underscore is needed because inline is a keyword.
    const std::string inline_ = "data:image/png;base64," + QByteArray::fromStdString(png(Qt::green)).toBase64().toStdString();
    standin->script("GET", "/media/page.png", imageAnswer("<html>not a picture</html>"));
    // The lambda is called on the spot, so the script receives a finished answer with its status
    // and body set.
    standin->script("GET", "/media/missing.png", [] {
        standin::ScriptedAnswer a;
        a.status = 404;
        a.body = "{\"error\":\"not_found\"}";
        return a;
    }());
    struct Case {
        std::optional<std::string> path;
        const char* symbol;  // the look it settles on; none: the picture
    };
    // The cases take different routes to their look: inline data that decodes, a good status with
    // bytes that are no picture, an error status, and inline data whose characters lie outside the
    // Base64 alphabet.
    const std::vector<Case> cases = {
        {inline_, nullptr},
        {"/media/page.png", "photo.badge.exclamationmark"},
        {"/media/missing.png", "photo.badge.exclamationmark"},
        {"data:image/png;base64,@@@", "photo.badge.exclamationmark"},
    };
    for (const auto& c : cases) {
        PathHolder holder;
        holder.path = c.path;
        Harness h(withServiceImages(View(AuthorizedScene{&holder})), HarnessOptions{.size = {60, 60}});
        if (c.symbol) {
            ASSERT_TRUE(settle(h, [&] { return bool(h.findSymbol(c.symbol)); })) << *c.path;
        } else {
            ASSERT_TRUE(settle(h, [&] { return !h.findSymbol("photo"); })) << *c.path;
            EXPECT_EQ(centre(h), QColor(Qt::green));
        }
    }
    // The inline picture needed no request.
    EXPECT_EQ(standin->requests().size(), 2u);

    // No path: the loading look, spinner included, for as long as it is shown.
    for (const std::optional<std::string>& none : {std::optional<std::string>(), std::optional<std::string>("")}) {
        // A missing path and an empty one are treated alike. No change is expected that could be
        // awaited, so a fixed time passes before the look is checked.
        PathHolder holder;
        holder.path = none;
        Harness h(withServiceImages(View(AuthorizedScene{&holder})), HarnessOptions{.size = {60, 60}});
        drain(h, 100ms);
        EXPECT_TRUE(h.findSymbol("photo"));
        EXPECT_TRUE(h.findIdentifier("progress.spinner"));
    }
}

TEST_F(RemoteImages, PublicLoaderKeepsToTheWebAndItsLimits) {
    const std::string red = png(Qt::red, 20, 20);
    standin->script("GET", "/pic.png", imageAnswer(red));
    // The loader hands back the encoded bytes exactly as served, not a decoded or re-encoded
    // picture.
    const auto bytes = platform::runUntilDone(fetchPublicImage(standin->baseURL() + "/pic.png"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, red);
    const auto sent = standin->lastRequest();
    ASSERT_TRUE(sent);
    // The set-up signed the shared client in, so a missing header here shows that the public
    // loader does not carry the session along.
    EXPECT_FALSE(sent->header("Authorization"));
    EXPECT_FALSE(sent->header("Cookie"));

    // Only an ImageLoadError counts as the expected failure. A task that completes gives false,
    // and an exception of another type leaves the lambda and fails the test.
    auto fails = [](platform::Task<std::shared_ptr<const std::string>> task) {
        try {
            platform::runUntilDone(std::move(task));
        } catch (const ImageLoadError&) {
            return true;
        }
        return false;
    };
    // Other schemes, before any request and after a redirect.
    const std::size_t before = standin->requests().size();
    // The relative address has no scheme, and the last one has an accepted scheme but no host.
    for (const char* address : {"file:///etc/hosts", "ftp://127.0.0.1/x.png", "data:image/png;base64,AAAA", "/relative.png", "http://"})
        EXPECT_TRUE(fails(fetchPublicImage(address))) << address;
    EXPECT_EQ(standin->requests().size(), before);
    standin::ScriptedAnswer redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", "file:///etc/hosts"}};
    standin->script("GET", "/moved.png", redirect);
    EXPECT_TRUE(fails(fetchPublicImage(standin->baseURL() + "/moved.png")));

    // A status outside 2xx, bytes that are not a picture, a body past the cap, too many pixels.
    standin->script("GET", "/gone.png", [] {
        standin::ScriptedAnswer a;
        a.status = 404;
        return a;
    }());
    EXPECT_TRUE(fails(fetchPublicImage(standin->baseURL() + "/gone.png")));
    standin->script("GET", "/page.png", imageAnswer("<html></html>"));
    EXPECT_TRUE(fails(fetchPublicImage(standin->baseURL() + "/page.png")));
    // The body comes in three chunks of 100 KiB, so the running total passes the 150 KiB cap with
    // the second one, at 200 KiB.
    standin::ScriptedAnswer big = imageAnswer(std::string(300 * 1024, 'x'));
    big.chunks = {std::string(100 * 1024, 'x'), std::string(100 * 1024, 'x'), std::string(100 * 1024, 'x')};
    standin->script("GET", "/big.png", big);
    EXPECT_TRUE(fails(fetchPublicImage(standin->baseURL() + "/big.png", ImageLimits{.maxBytes = 150 * 1024})));
    // The picture is 20 by 20, which is 400 pixels, one more than this limit allows.
    standin->script("GET", "/wide.png", imageAnswer(red));
    EXPECT_TRUE(fails(fetchPublicImage(standin->baseURL() + "/wide.png", ImageLimits{.maxPixels = 399})));

    // The pixel limit is inclusive: 400 pixels pass a limit of 400. The byte limit below is set
    // one short of the data's size.
    EXPECT_TRUE(isDecodableImage(red, ImageLimits{.maxPixels = 400}));
    EXPECT_FALSE(isDecodableImage(red, ImageLimits{.maxBytes = red.size() - 1}));
    EXPECT_FALSE(isDecodableImage(red.substr(0, red.size() / 2)));
    EXPECT_FALSE(isDecodableImage(""));
}

// The initials are both the loading look and the failure look, so finding them again after the
// wait means that no picture took their place.
TEST_F(RemoteImages, AvatarFallsBackToItsInitials) {
    standin->script("GET", "/face.png", imageAnswer(png(Qt::blue)));
    standin->script("GET", "/broken.png", imageAnswer("nope"));
    struct Case {
        std::string url;
        bool picture;
    };
    for (const Case& c : {Case{standin->baseURL() + "/face.png", true}, Case{standin->baseURL() + "/broken.png", false},
                          Case{"ftp://127.0.0.1/face.png", false}, Case{"/face.png", false}}) {
        // No image source is put in the environment here, so the avatar has only its own address
        // to go by and a bare path cannot load.
        Harness h(View(TalvoAvatar{"Lina Haddad", c.url, 40}), HarnessOptions{.size = {40, 40}});
        EXPECT_TRUE(h.findText("LH")) << c.url;  // while loading
        // A failed load leaves the initials as they were, with no change to wait for, hence a
        // fixed time.
        drain(h, 300ms);
        EXPECT_EQ(!h.findText("LH"), c.picture) << c.url;
        if (c.picture) {
            EXPECT_EQ(centre(h), QColor(Qt::blue));
        }
    }
}

// The path is resolved against the service's address, yet the picture is fetched as a public one:
// the request carries no Authorization although a token is set.
TEST_F(RemoteImages, RemoteImageResolvesPathsAndShowsItsPlaceholder) {
    standin->script("GET", "/explore/cover.png", imageAnswer(png(Qt::red)));
    Harness h(withServiceImages(View(TalvoRemoteImage{"/explore/cover.png", ContentMode::fit})), HarnessOptions{.size = {50, 50}});
    EXPECT_TRUE(h.findIdentifier("progress.spinner"));
    ASSERT_TRUE(settle(h, [&] { return !h.findSymbol("photo"); }));
    EXPECT_EQ(centre(h), QColor(Qt::red));
    EXPECT_FALSE(standin->lastRequest()->header("Authorization"));

    for (const std::optional<std::string>& none : {std::optional<std::string>(), std::optional<std::string>("")}) {
        // Without a path this view shows its placeholder and no spinner, unlike the authorised
        // image, which keeps its loading look.
        Harness empty(withServiceImages(View(TalvoRemoteImage{none, ContentMode::fill})), HarnessOptions{.size = {50, 50}});
        EXPECT_TRUE(empty.findSymbol("photo"));
        EXPECT_FALSE(empty.findIdentifier("progress.spinner"));
    }
    standin->script("GET", "/explore/none.png", imageAnswer("x"));
    Harness failed(withServiceImages(View(TalvoRemoteImage{"/explore/none.png", ContentMode::fill})), HarnessOptions{.size = {50, 50}});
    // The photo symbol is there both while loading and after a failure, so the end of loading is
    // read from the spinner.
    ASSERT_TRUE(settle(failed, [&] { return !failed.findIdentifier("progress.spinner"); }));
    EXPECT_TRUE(failed.findSymbol("photo"));
}
