#include "TalvoChat/studio/studio_activity.h"

namespace talvo {

namespace {

// Until the platform's activity service is wired in, the studio works without one, as it
// does where activities are switched off.
class QuietActivity final : public StudioActivity {
public:
    void start(const std::string&, const std::string&, const std::string&, const std::string&) override {}
    void update(const std::string&, const std::string&) override {}
    void end(const std::string&) override {}
};

StudioActivity* installed = nullptr;

}  // namespace

StudioActivity& studioActivity() {
    static QuietActivity quiet;
    return installed ? *installed : quiet;
}

void setStudioActivityForTesting(StudioActivity* activity) { installed = activity; }

}  // namespace talvo
