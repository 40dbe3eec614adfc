#pragma once
// The publisher as a sink: each call and its hang-up handed to the MQTT
// publisher, which sends them on threads of its own and never keeps a call
// waiting for the network.

#include "calls/CallSink.h"
#include "calls/Problems.h"
#include "publish/PublishSettings.h"

#include <map>
#include <memory>
#include <string>

class CallPublisher;

class PublishSink : public CallSink {
public:
    PublishSink(PublishSettings settings, Problems& problems);
    // Says offline and ends the publisher.
    ~PublishSink() override;

    void callRang(const CallReport& call) override;
    void callEnded(const CallEnd& end) override;

private:
    std::unique_ptr<CallPublisher> publisher;
    // The published ids of the calls still ringing, by their PLCI; used on
    // the sink's lane alone.
    std::map<int, std::string> published;
};
