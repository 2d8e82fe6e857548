#pragma once
// Runs a test under a given TZ and puts the old one back afterwards.
#include <cstdlib>
#include <ctime>
#include <string>

namespace testsupport {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        hadTz_ = old != nullptr;
        saved_ = old ? old : "";
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (hadTz_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool hadTz_ = false;
    std::string saved_;
};

// Zones the time-dependent tests run under: results must not change.
inline constexpr const char* kTestZones[] = {"UTC0", "KST-9", "CET-1CEST,M3.5.0,M10.5.0/3"};

}  // namespace testsupport
