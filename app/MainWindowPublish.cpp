// The main window's side of publishing: the publisher started at start-up
// when the Network settings switch it on, each reported call and its
// hang-up handed to it. The publisher works on threads of its own.

#include "app/MainWindow.h"

#include "dialogs/NetworkSettings.h"
#include "history/CallTime.h"
#include "numbers/NumberPlan.h"
#include "publish/CallPublisher.h"

#include <cstdio>

void MainWindow::startPublisher() {
    PublishSettings settings = NetworkSettings::read(&profile);
    if (!settings.enabled) {
        return;
    }
    // The publisher's news go to standard error, the status line and the
    // log, which keeps every line the window shows.
    auto say = [this](const std::string& text) {
        std::fprintf(stderr, "ringtrak: %s\n", text.c_str());
        if (publisherQuiet) {
            return;
        }
        OString news;
        stampLine(news);
        news.append(text.c_str());
        showLine(news.getText());
    };
    publisher.store(new CallPublisher(std::move(settings), say));
}

void MainWindow::stopPublisher() {
    publisherQuiet = true;
    delete publisher.exchange(nullptr);
}

void MainWindow::publishCall(const OString& number, const OString& caller, BYTE eazOctet,
                             const char* alias) {
    CallPublisher* target = publisher.load();
    if (!target) {
        return;
    }
    const CallTime::Moment now = CallTime::now();
    PublishedCall call;
    call.time = CallMessage::isoTime(now.utc, now.utcOffset);
    call.number = number.getText() ? number.getText() : "";
    const std::string description = caller.getText() ? caller.getText() : "";
    if (!call.number.empty() && description != call.number) {
        call.caller = description;
    }
    if ((eazOctet & 0x0F) <= 9) {
        call.slot = eazOctet & 0x0F;
    }
    call.alias = alias ? alias : "";
    call.line = lineName();
    // The E.164 form, where the user's number plan knows it.
    if (std::shared_ptr<const NumberPlan> plan = numberPlan(); plan && !call.number.empty()) {
        std::string form = plan->toE164(call.number, ringingNumberType.value_or(-1));
        if (!form.empty()) {
            call.e164 = std::move(form);
        }
    }
    const std::string id = target->publishCall(std::move(call));
    if (ringingCallId) {
        publishedCalls[*ringingCallId] = id;
    }
}

void MainWindow::publishHangUp(int callId) {
    const auto found = publishedCalls.find(callId);
    if (found == publishedCalls.end()) {
        return;
    }
    if (CallPublisher* target = publisher.load()) {
        const CallTime::Moment now = CallTime::now();
        target->publishHangUp(found->second, CallMessage::isoTime(now.utc, now.utcOffset));
    }
    publishedCalls.erase(found);
}
