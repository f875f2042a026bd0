#pragma once

// VoIP push registration. A registry delivers its callbacks on the queue it
// was made with; the device hands it credentials and pushes.

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/ScriptValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using PKPushType = std::string;
extern const PKPushType PKPushTypeVoIP;

class PKPushRegistry;

class PKPushCredentials : public NSObject {
public:
    PKPushCredentials(std::vector<std::uint8_t> token, PKPushType type) : m_token(std::move(token)), m_type(std::move(type)) { }
    const std::vector<std::uint8_t>& token() const { return m_token; }
    const PKPushType& type() const { return m_type; }

private:
    std::vector<std::uint8_t> m_token;
    PKPushType m_type;
};

class PKPushPayload : public NSObject {
public:
    PKPushPayload(const ScriptValue& dictionaryPayload, PKPushType type) : m_dictionaryPayload(dictionaryPayload), m_type(std::move(type)) { }
    const ScriptValue& dictionaryPayload() const { return m_dictionaryPayload; }
    const PKPushType& type() const { return m_type; }

private:
    ScriptValue m_dictionaryPayload;
    PKPushType m_type;
};

class PKPushRegistryDelegate {
public:
    virtual ~PKPushRegistryDelegate() = default;
    virtual void pushRegistry_didUpdatePushCredentials_forType(const std::shared_ptr<PKPushRegistry>&, const std::shared_ptr<PKPushCredentials>&, const PKPushType&) = 0;
    virtual void pushRegistry_didInvalidatePushTokenForType(const std::shared_ptr<PKPushRegistry>&, const PKPushType&) { }
    virtual void pushRegistry_didReceiveIncomingPushWithPayload_forType_withCompletionHandler(const std::shared_ptr<PKPushRegistry>&,
        const std::shared_ptr<PKPushPayload>&, const PKPushType&, std::function<void()> completion)
        = 0;
};

class PKPushRegistry : public NSObject {
public:
    // Callbacks come on `queue`.
    static std::shared_ptr<PKPushRegistry> initWithQueue(std::shared_ptr<DispatchQueue> queue);
    ~PKPushRegistry() override;

    std::shared_ptr<PKPushRegistryDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<PKPushRegistryDelegate>& delegate) { m_delegate = delegate; }
    const std::set<PKPushType>& desiredPushTypes() const { return m_desiredPushTypes; }
    void setDesiredPushTypes(std::set<PKPushType> types);
    const std::shared_ptr<DispatchQueue>& queue() const { return m_queue; }

    // The registries alive in the process, oldest first: where the system
    // delivers credentials and pushes.
    static std::vector<std::shared_ptr<PKPushRegistry>> liveRegistries();

private:
    explicit PKPushRegistry(std::shared_ptr<DispatchQueue> queue) : m_queue(std::move(queue)) { }

    std::shared_ptr<DispatchQueue> m_queue;
    std::weak_ptr<PKPushRegistryDelegate> m_delegate;
    std::set<PKPushType> m_desiredPushTypes;
};

namespace vrax::pushkit {

// The system's side, used by the device. Each goes to every live registry that
// asked for VoIP pushes and has a delegate, on the registry's queue, later.
void deliverCredentials(std::vector<std::uint8_t> token);
void deliverTokenInvalidation();
// Answers the push's number, which the trace lines of its completion handler
// carry: one when the app runs the handler, one when the handler is released
// without having run; and "pushKit.noCallReported" when the app's callback
// returned without reporting an incoming call to the call screen.
unsigned long long deliverPush(const ScriptValue& dictionaryPayload);

} // namespace vrax::pushkit
