#pragma once

// The root of the stand-in object model. Objects live in std::shared_ptr
// (strong) and std::weak_ptr (weak); nil is nullptr. Classes that UIKit must
// make from a name (the application delegate, scene delegates) register a
// factory under their class name with VRAX_REGISTER_CLASS.

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

class NSObject : public std::enable_shared_from_this<NSObject> {
public:
    virtual ~NSObject() = default;

    // The strong reference to `self`, typed as the caller's class.
    template<typename T>
    std::shared_ptr<T> protectedSelf(T* self)
    {
        return std::shared_ptr<T>(shared_from_this(), self);
    }
    template<typename T>
    std::weak_ptr<T> weakSelf(T* self) { return protectedSelf(self); }
};

namespace vrax::foundation {
std::string demangledName(const std::type_info&);
void registerClass(const std::string& name, std::function<std::shared_ptr<NSObject>()> factory);
}

// The class's own name, taken from the class itself.
template<typename T>
std::string NSStringFromClass()
{
    return vrax::foundation::demangledName(typeid(T));
}

// A new instance of the registered class of that name, made with no arguments;
// nullptr when no class of that name is registered.
std::shared_ptr<NSObject> NSObjectFromClassName(const std::string& className);

#define VRAX_REGISTER_CLASS(Class)                                                                         \
    namespace {                                                                                            \
    [[maybe_unused]] const bool vraxClassRegistered_##Class = [] {                                         \
        vrax::foundation::registerClass(NSStringFromClass<Class>(), [] { return std::make_shared<Class>(); }); \
        return true;                                                                                       \
    }();                                                                                                   \
    }
