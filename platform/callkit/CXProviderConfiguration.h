/*
 * Holds how the app's calls appear on the call screen: a display name, a video flag, a recents
 * flag, call-group limits and the accepted handle types. Setters do no range checking;
 * CallReporter checks script input before filling one in. CXProvider keeps one per provider and
 * traces its name.
 */
#pragma once

// How the app's calls look on the call screen.

#include "CXHandle.h"

#include <set>
#include <string>

class CXProviderConfiguration : public NSObject {
public:
    // The name defaults to empty, which is also what CXProvider uses when it is given no
    // configuration.
    explicit CXProviderConfiguration(std::string localizedName = {}) : m_localizedName(std::move(localizedName)) { }

    const std::string& localizedName() const { return m_localizedName; }
    void setLocalizedName(std::string name) { m_localizedName = std::move(name); }
    bool supportsVideo() const { return m_supportsVideo; }
    void setSupportsVideo(bool value) { m_supportsVideo = value; }
    bool includesCallsInRecents() const { return m_includesCallsInRecents; }
    void setIncludesCallsInRecents(bool value) { m_includesCallsInRecents = value; }
    unsigned maximumCallGroups() const { return m_maximumCallGroups; }
    // Takes any unsigned value, including 0. The 1-to-100 limit lives only in CallReporter's
    // checks.
    void setMaximumCallGroups(unsigned value) { m_maximumCallGroups = value; }
    unsigned maximumCallsPerCallGroup() const { return m_maximumCallsPerCallGroup; }
    void setMaximumCallsPerCallGroup(unsigned value) { m_maximumCallsPerCallGroup = value; }
    const std::set<CXHandleType>& supportedHandleTypes() const { return m_supportedHandleTypes; }
    void setSupportedHandleTypes(std::set<CXHandleType> types) { m_supportedHandleTypes = std::move(types); }

private:
    std::string m_localizedName;
    bool m_supportsVideo = false;
    // Calls appear in recents unless this is turned off. CallReporter's set-up uses the same
    // default.
    bool m_includesCallsInRecents = true;
    // Defaults of 2 groups and 5 calls per group, matching CallReporter's set-up defaults.
    unsigned m_maximumCallGroups = 2;
    unsigned m_maximumCallsPerCallGroup = 5;
    // Empty by default, unlike CallReporter's default list of "generic". The set keeps each type
    // once: ["number","number"] becomes one entry.
    std::set<CXHandleType> m_supportedHandleTypes;
};
