/*
 * Hands out one shared system background colour, made on first use and never freed.
 */
#include "UIColor.h"

std::shared_ptr<UIColor> UIColor::systemBackgroundColor()
{
    static auto* color = new std::shared_ptr<UIColor>(std::make_shared<UIColor>("systemBackgroundColor"));
    return *color;
}
