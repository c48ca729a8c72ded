#pragma once
// The process a benchmark of the app's holders and screens runs in: the offscreen platform,
// and in-memory user defaults and keychain in place of the user's own. The allocator is left
// as the app leaves it (freed memory goes back to the system as it does in the app).
#include "bench/support/bench_support.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"

#include <QGuiApplication>

#include <memory>

namespace talvo::bench {

class BenchProcess {
    // First, so that it is made before and goes after everything else here.
    QGuiApplication app_;

public:
    BenchProcess(int& argc, char** argv) : app_(offscreen(argc), argv) {
        defaults = platform::Defaults::inMemory();
        platform::Defaults::setStandardForTesting(defaults.get());
        platform::setSystemKeychainForTesting(&keychain);
    }
    ~BenchProcess() {
        platform::setSystemKeychainForTesting(nullptr);
        platform::Defaults::setStandardForTesting(nullptr);
    }
    BenchProcess(const BenchProcess&) = delete;
    BenchProcess& operator=(const BenchProcess&) = delete;

    std::unique_ptr<platform::Defaults> defaults;
    platform::ScriptedKeychain keychain;

private:
    static int& offscreen(int& argc) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return argc;
    }
};

}  // namespace talvo::bench
