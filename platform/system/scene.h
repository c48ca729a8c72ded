#pragma once
// The app's one scene: whether it is in the foreground, and the URLs of the app's own
// scheme that the desktop hands to the running program. The window host feeds both;
// the root view reacts to them. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/async/observation.h"

namespace talvo::platform {

enum class ScenePhase { active, inactive, background };

class Scene : public Observable {
public:
    static Scene& shared();

    Field<ScenePhase> phase{ScenePhase::active};

    // Registers a receiver of opened URLs for as long as the returned handle lives.
    [[nodiscard]] std::shared_ptr<void> onOpenURL(std::function<void(const std::string&)> handler);
    // Hands a URL to every receiver, in the order they registered. A URL that arrives
    // while nobody listens yet is kept and handed to the first receiver.
    void open(const std::string& url);

private:
    std::map<std::uint64_t, std::function<void(const std::string&)>> handlers_;
    std::uint64_t next_ = 0;
    std::vector<std::string> pending_;
};

}  // namespace talvo::platform
