/*
 * A view holding only an optional shared background colour, null until set; UIWindow derives from
 * it.
 */
#pragma once

// A view. Main thread only.

#include "UIColor.h"
#include "UIResponder.h"

#include <memory>

class UIView : public UIResponder {
public:
    std::shared_ptr<UIColor> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::shared_ptr<UIColor> color) { m_backgroundColor = std::move(color); }

private:
    std::shared_ptr<UIColor> m_backgroundColor;
};
