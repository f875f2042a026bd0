#pragma once

// One URL that the system asks a scene to open.

#include "platform/foundation/NSURL.h"

#include <memory>

class UIOpenURLContext : public NSObject {
public:
    explicit UIOpenURLContext(std::shared_ptr<NSURL> url) : m_url(std::move(url)) { }
    const std::shared_ptr<NSURL>& URL() const { return m_url; }

private:
    std::shared_ptr<NSURL> m_url;
};
