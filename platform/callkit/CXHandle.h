#pragma once

// Who is calling, as the call screen shows it.

#include "platform/foundation/NSObject.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

enum class CXHandleType {
    Generic = 1,
    PhoneNumber = 2,
    EmailAddress = 3,
};

class CXHandle : public NSObject {
public:
    static std::shared_ptr<CXHandle> initWithType_value(CXHandleType type, std::string value)
    {
        return std::make_shared<CXHandle>(type, std::move(value));
    }

    CXHandle(CXHandleType type, std::string value) : m_type(type), m_value(std::move(value)) { }

    CXHandleType type() const { return m_type; }
    const std::string& value() const { return m_value; }

private:
    CXHandleType m_type;
    std::string m_value;
};

namespace vrax::callkit {
// "generic", "number" and "email"; nothing for any other text.
std::optional<CXHandleType> handleTypeFromName(std::string_view name);
const char* handleTypeName(CXHandleType);
}
