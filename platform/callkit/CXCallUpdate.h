/*
 * A plain record of what the call screen shows for one call: the remote handle, an optional caller
 * name and five capability flags. Setters store values without checking them, and nothing here
 * reads them back. CXProvider's trace and CallReporter build and read it.
 */
#pragma once

// What the call screen shows of a call.

#include "CXHandle.h"

#include <memory>
#include <optional>
#include <string>

class CXCallUpdate : public NSObject {
public:
    std::shared_ptr<CXHandle> remoteHandle() const { return m_remoteHandle; }
    void setRemoteHandle(std::shared_ptr<CXHandle> handle) { m_remoteHandle = std::move(handle); }
    const std::optional<std::string>& localizedCallerName() const { return m_localizedCallerName; }
    void setLocalizedCallerName(std::optional<std::string> name) { m_localizedCallerName = std::move(name); }

    bool supportsHolding() const { return m_supportsHolding; }
    void setSupportsHolding(bool value) { m_supportsHolding = value; }
    bool supportsGrouping() const { return m_supportsGrouping; }
    void setSupportsGrouping(bool value) { m_supportsGrouping = value; }
    bool supportsUngrouping() const { return m_supportsUngrouping; }
    void setSupportsUngrouping(bool value) { m_supportsUngrouping = value; }
    bool supportsDTMF() const { return m_supportsDTMF; }
    void setSupportsDTMF(bool value) { m_supportsDTMF = value; }
    bool hasVideo() const { return m_hasVideo; }
    void setHasVideo(bool value) { m_hasVideo = value; }

private:
    // Null means no handle, and the provider's trace then records a null handle.
    std::shared_ptr<CXHandle> m_remoteHandle;
    // Nullopt is kept apart from an empty string: the trace records null for nullopt but "" for an
    // empty name.
    std::optional<std::string> m_localizedCallerName;
    // Each flag starts false, so an update that sets nothing describes an audio-only call with
    // none of these abilities.
    bool m_supportsHolding = false;
    bool m_supportsGrouping = false;
    bool m_supportsUngrouping = false;
    bool m_supportsDTMF = false;
    bool m_hasVideo = false;
};
