#pragma once
// The publisher as a sink: each call and its hang-up, with how the call
// ended, handed to the MQTT publisher, which sends them on threads of its
// own and never keeps a call waiting for the network. A call on the block
// list is published too, marked as such: the network decides for itself.

#include "calls/CallSink.h"
#include "calls/Problems.h"
#include "publish/CallMessage.h"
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
    // The calls not yet ended as published, with their ids, by their PLCI;
    // used on the sink's lane alone.
    std::map<int, PublishedCall> published;
};
