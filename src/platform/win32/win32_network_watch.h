// Tells when the system reports internet connectivity back: the Network List
// Manager's ConnectivityChanged events (GNetworkMonitor's "network-changed"
// on Linux). Best effort: where the system offers no network list, nothing
// is watched and nothing is told. Loop thread; the events arrive there as
// messages of its single-threaded apartment.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

struct IConnectionPoint;

namespace marlo::win32 {

class NetworkWatch {
public:
    // Null when the system offers no network list to watch.
    static std::unique_ptr<NetworkWatch> start(std::function<void()> onConnected);
    ~NetworkWatch();
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

    // Whether a connectivity value (NLM_CONNECTIVITY) includes the internet.
    static bool reachesInternet(int connectivity);

private:
    NetworkWatch() = default;
    struct Sink;
    IConnectionPoint* point_ = nullptr;  // held
    Sink* sink_ = nullptr;       // held
    DWORD cookie_ = 0;
};

}  // namespace marlo::win32
