// The system's connectivity events. See win32_network_watch.h.
#include "platform/win32/win32_network_watch.h"

#include <netlistmgr.h>
#include <ocidl.h>

#include <atomic>
#include <utility>

namespace marlo::win32 {

// COM objects go through Release in their own class, never through a base.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

struct NetworkWatch::Sink final : public INetworkListManagerEvents {
    // Runs a callback when internet connectivity comes back after being away. NetworkWatch::start
    // gets the network list manager, finds its connection point for connectivity events, gives a
    // Sink the current state and then subscribes it; from there ConnectivityChanged compares each
    // report with the last one. The Sink is reference counted, with one reference held by the
    // watch, and destroying the watch ends the subscription before dropping that reference.
    explicit Sink(std::function<void()> onConnected) : onConnected_(std::move(onConnected)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_INetworkListManagerEvents) || IsEqualIID(riid, IID_IUnknown)) {
            *out = static_cast<INetworkListManagerEvents*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Kept in a local because refs_ is gone once the object deletes itself.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) override {
        const bool connected = reachesInternet(static_cast<int>(connectivity));
        // Told once per return of the internet, not for every change while it is there.
        if (connected && !connected_ && onConnected_) onConnected_();
        // Losses are stored too, which arms the next call: connected, lost, connected again calls
        // once, while gaining IPv6 beside a working IPv4 calls nothing.
        connected_ = connected;
        return S_OK;
    }

    // Starts at 1 for the reference that NetworkWatch keeps in sink_.
    std::atomic<ULONG> refs_{1};
    std::function<void()> onConnected_;
    bool connected_ = true;
};

#pragma GCC diagnostic pop

bool NetworkWatch::reachesInternet(int connectivity) {
    // Either address family is enough; local-network or subnet reach alone gives false.
    return (connectivity & (NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_INTERNET)) != 0;
}

std::unique_ptr<NetworkWatch> NetworkWatch::start(std::function<void()> onConnected) {
    INetworkListManager* manager = nullptr;
    // COM must already be initialised on this thread, otherwise creation fails and start returns
    // null.
    if (FAILED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                reinterpret_cast<void**>(&manager))))
        return nullptr;
    IConnectionPointContainer* container = nullptr;
    IConnectionPoint* point = nullptr;
    const bool found =
        SUCCEEDED(manager->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) &&
        SUCCEEDED(container->FindConnectionPoint(IID_INetworkListManagerEvents, &point));
    // Both helper interfaces are released before found is tested, so no return path leaks them;
    // point holds its own reference.
    if (container) container->Release();
    NLM_CONNECTIVITY now = NLM_CONNECTIVITY_DISCONNECTED;
    const bool knowsNow = SUCCEEDED(manager->GetConnectivity(&now));
    manager->Release();
    if (!found) return nullptr;

    std::unique_ptr<NetworkWatch> watch(new NetworkWatch());
    watch->sink_ = new Sink(std::move(onConnected));
    // Set before Advise, so the first event has a state to compare with. An unreadable state
    // counts as connected, so a first report of internet is not taken for a return.
    watch->sink_->connected_ = !knowsNow || reachesInternet(static_cast<int>(now));
    if (FAILED(point->Advise(watch->sink_, &watch->cookie_))) {
        // point_ is still null here, so the destructor skips Unadvise and this reference must be
        // dropped by hand.
        point->Release();
        return nullptr;  // the destructor releases the sink
    }
    // Takes over the reference; a non-null point_ also marks cookie_ as valid for Unadvise.
    watch->point_ = point;
    return watch;
}

NetworkWatch::~NetworkWatch() {
    if (point_) {
        point_->Unadvise(cookie_);
        point_->Release();
    }
    if (sink_) sink_->Release();
}

}  // namespace marlo::win32
