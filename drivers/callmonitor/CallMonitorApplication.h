// One CAPI 1.1 application fed by a router's TCP call monitor.
//
// The bridge thread owns the connection: it connects, reads event lines,
// turns RING into CONNECT_IND, CONNECT into a call details indication
// "answered" (by the extension named), and DISCONNECT into DISCONNECT_IND:
// after a CONNECT an "ended" indication with the seconds talked comes first
// and the info says answered elsewhere (0x349A), without one it says normal
// clearing (0x3490), a call nobody took. It connects anew with a growing
// pause when the router goes away (it does at every restart). Application
// threads only leave the wanted listen request.
#ifndef RINGTRAK_DRIVERS_CALL_MONITOR_APPLICATION_H
#define RINGTRAK_DRIVERS_CALL_MONITOR_APPLICATION_H

#include "drivers/callmonitor/CallMonitorEvent.h"
#include "drivers/callmonitor/LineSplitter.h"
#include "drivers/common/BridgeApplication.h"
#include "drivers/common/MsnMap.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace bridge::callmonitor {

struct CallMonitorOptions {
    std::string host;
    std::string port = "1012";
    MsnMap msnMap;
    std::chrono::milliseconds reconnectMax{30000};
};

class CallMonitorApplication : public BridgeApplication {
public:
    CallMonitorApplication(size_t queueCapacity, CallMonitorOptions options);
    ~CallMonitorApplication() override;

protected:
    void run() override;

    // Steps of the bridge thread, protected so that a harness can drive them
    // one at a time on its own thread.
    void takeListenRequest();
    void handle(const CallMonitorEvent& event);

private:
    // A connected socket, or -1 and in `why` the reason in words; gives up
    // on stop or after the time-out.
    int connectToRouter(std::string& why);
    // Reads until the connection ends or stop is requested.
    void readEvents(int fd);
    void ring(const CallMonitorEvent& event);
    void connect(const CallMonitorEvent& event);
    void disconnect(const CallMonitorEvent& event);
    uint16_t newPlci();

    const CallMonitorOptions options;

    // Bridge thread only.
    std::optional<capi11::ListenRequest> listening;
    LineSplitter splitter;
    // The calls passed on and not yet ended.
    struct Call {
        std::string connId;
        uint16_t plci;
        bool answered;
    };
    std::deque<Call> calls;
    uint16_t lastPlci = 0;
};

} // namespace bridge::callmonitor

#endif
