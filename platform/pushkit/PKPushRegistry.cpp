/*
 * Keeps a process-wide list of weak references to every registry, in creation order. It delivers
 * the system's VoIP credentials, token invalidations and pushes to the registries that asked for
 * VoIP. Each delivery takes a snapshot of the matching registries under the list's lock, then
 * queues a task on each registry's own queue. That task reads the delegate only when it runs.
 * Pushes are numbered and traced, and a shared CompletionRecord traces whether the app ran or
 * released each completion handler.
 */
#include "PKPushRegistry.h"

#include "platform/callkit/CXProvider.h"
#include "platform/trace/Trace.h"

#include <algorithm>
#include <atomic>
#include <mutex>

const PKPushType PKPushTypeVoIP = "PKPushTypeVoIP";

namespace {
// Never destroyed: a registry may go away during the process's exit.
std::mutex& g_lockRef()
{
    static auto* lock = new std::mutex;
    return *lock;
}
std::vector<std::weak_ptr<PKPushRegistry>>& registries()
{
    static auto* list = new std::vector<std::weak_ptr<PKPushRegistry>>;
    return *list;
}
}


std::shared_ptr<PKPushRegistry> PKPushRegistry::initWithQueue(std::shared_ptr<DispatchQueue> queue)
{
    // The constructor is private, so make_shared cannot reach it. The registry joins the list
    // after construction and under the lock, which keeps the list oldest first.
    std::shared_ptr<PKPushRegistry> registry(new PKPushRegistry(std::move(queue)));
    std::lock_guard guard(g_lockRef());
    registries().push_back(registry);
    return registry;
}

PKPushRegistry::~PKPushRegistry()
{
    std::lock_guard guard(g_lockRef());
    auto& list = registries();
    // By now this registry's own weak entry has expired, so the sweep removes it along with any
    // other expired entries.
    list.erase(std::remove_if(list.begin(), list.end(), [](auto& weak) { return weak.expired(); }), list.end());
}

void PKPushRegistry::setDesiredPushTypes(std::set<PKPushType> types)
{
    m_desiredPushTypes = std::move(types);
    ScriptValue::Array names;
    for (auto& type : m_desiredPushTypes)
        names.emplace_back(type);
    // The set is ordered, so the names are traced sorted, whatever order the caller gave.
    vrax::Trace::record("pushRegistry.register", ScriptValue::dictionary({ { "pushTypes", names }, { "queue", m_queue->label() } }));
}

std::vector<std::shared_ptr<PKPushRegistry>> PKPushRegistry::liveRegistries()
{
    std::lock_guard guard(g_lockRef());
    std::vector<std::shared_ptr<PKPushRegistry>> result;
    // Entries that have expired but are not yet swept are skipped. The returned strong references
    // keep each registry alive until the caller drops them.
    for (auto& weak : registries()) {
        if (auto registry = weak.lock())
            result.push_back(std::move(registry));
    }
    return result;
}

namespace vrax::pushkit {

namespace {

std::vector<std::shared_ptr<PKPushRegistry>> voipRegistries()
{
    auto all = PKPushRegistry::liveRegistries();
    std::erase_if(all, [](auto& registry) { return !registry->desiredPushTypes().contains(PKPushTypeVoIP); });
    return all;
}

// Lives as long as the app keeps any copy of the push's completion handler.
class CompletionRecord {
public:
    explicit CompletionRecord(unsigned long long push) : m_push(push) { }
    // A release is traced only if run never happened. Running the handler several times gives
    // several completion lines with rising run counts.
    ~CompletionRecord()
    {
        if (!m_runs)
            Trace::record("pushKit.completionReleased", ScriptValue::dictionary({ { "push", m_push } }));
    }
    void run()
    {
        auto runs = ++m_runs;
        Trace::record("pushKit.completion", ScriptValue::dictionary({ { "push", m_push }, { "runs", runs } }));
    }

private:
    unsigned long long m_push;
    std::atomic<unsigned long long> m_runs { 0 };
};

} // namespace

void deliverCredentials(std::vector<std::uint8_t> token)
{
    // One credentials object is shared by every registry's task.
    auto credentials = std::make_shared<PKPushCredentials>(std::move(token), PKPushTypeVoIP);
    for (auto& registry : voipRegistries()) {
        registry->queue()->async([registry, credentials] {
            if (auto delegate = registry->delegate())
                delegate->pushRegistry_didUpdatePushCredentials_forType(registry, credentials, PKPushTypeVoIP);
        });
    }
}

void deliverTokenInvalidation()
{
    for (auto& registry : voipRegistries()) {
        registry->queue()->async([registry] {
            if (auto delegate = registry->delegate())
                delegate->pushRegistry_didInvalidatePushTokenForType(registry, PKPushTypeVoIP);
        });
    }
}

unsigned long long deliverPush(const ScriptValue& dictionaryPayload)
{
    static std::atomic<unsigned long long> pushes { 0 };
    // Push numbers start at 1 and are unique across threads.
    auto number = ++pushes;
    auto payload = std::make_shared<PKPushPayload>(dictionaryPayload, PKPushTypeVoIP);
    auto registries = voipRegistries();
    // The count includes VoIP registries without a delegate; those get no callback and so no
    // completion lines.
    Trace::record("pushKit.push", ScriptValue::dictionary({ { "push", number }, { "registries", static_cast<unsigned long long>(registries.size()) } }));
    for (auto& registry : registries) {
        registry->queue()->async([registry, payload, number] {
            auto delegate = registry->delegate();
            if (!delegate)
                return;
            // A record is made for each registry, so each delegate's handler is traced on its own
            // under the same push number.
            auto record = std::make_shared<CompletionRecord>(number);
            // The count is read before and after the delegate call on the same thread, so only a
            // report made during that call is seen.
            auto reportsBefore = callkit::incomingCallReportsOnThisThread();
            delegate->pushRegistry_didReceiveIncomingPushWithPayload_forType_withCompletionHandler(registry, payload, PKPushTypeVoIP,
                [record] { record->run(); });
            // A phone ends an app that returns from a VoIP push without having
            // reported an incoming call, and after repeated misses stops
            // delivering its pushes. The device only shows the risk.
            if (callkit::incomingCallReportsOnThisThread() == reportsBefore)
                Trace::record("pushKit.noCallReported", ScriptValue::dictionary({ { "push", number } }));
        });
    }
    return number;
}

} // namespace vrax::pushkit
