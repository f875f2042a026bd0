#pragma once

#include "platform/foundation/NSObject.h"

#include <memory>
#include <string>

// A named system colour; two colours are equal when their names are.
class UIColor : public NSObject {
public:
    explicit UIColor(std::string name) : m_name(std::move(name)) { }
    static std::shared_ptr<UIColor> systemBackgroundColor();
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
};
