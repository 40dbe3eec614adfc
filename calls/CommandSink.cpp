/*
 * Turns call events into runs of the user's command. callRang and callEnded drop blocked calls and
 * post a copy of the event to errands; there rang and ended read the settings, build the
 * environment and the JSON, and pass both to launch, which splits the command into words and hands
 * the run to the launcher. The two events of a call are tied by an id that rang keeps under the
 * PLCI and ended takes out again.
 */
#include "calls/CommandSink.h"

#include "publish/CallMessage.h"

#include <cstdio>

namespace {

// CommandRunner drops inherited variables with this prefix, so what a program finds under it comes
// from this run alone.
std::string variable(const char* name, const std::string& value) {
    return std::string("RINGTRAK_") + name + "=" + value;
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Who the call line says called, as the publisher names it: empty when the
// line shows only the number.
std::string callerOf(const CallReport& call) {
    // With number 030123 and text Anna this gives Anna; with the number as text, or with no number
    // at all, it gives nothing.
    return !call.number.empty() && call.callerText != call.number ? call.callerText : "";
}

// A field without a value is still set, to nothing, so that a script can tell it from a name it
// has misspelt.
std::vector<std::string> fieldsOf(const CallReport& call, const char* event) {
    return {variable("EVENT", event),
            variable("NUMBER", call.number),
            variable("E164", call.e164),
            variable("CALLER", callerOf(call)),
            variable("SLOT", call.slot ? std::to_string(*call.slot) : ""),
            variable("ALIAS", call.alias),
            variable("LINE", call.lineName),
            variable("NETWORK_NAME", call.networkName),
            variable("TIME", CallMessage::isoTime(call.time.utc, call.time.utcOffset))};
}

HangUpOutcome::Kind kindOf(CallOutcome outcome) {
    switch (outcome) {
    case CallOutcome::MISSED:
        return HangUpOutcome::Kind::Missed;
    case CallOutcome::ANSWERED:
        return HangUpOutcome::Kind::Answered;
    default:
        return HangUpOutcome::Kind::Unknown;
    }
}

constexpr const char* SOURCE = "ringtrak";

} // namespace

CommandSink::CommandSink(Settings settings, Problems& problems, std::string runnerProgram)
    : settings(std::move(settings)), problems(problems),
      runner([&problems](const std::string& text) { problems.say(text); },
             std::move(runnerProgram)) {
    // Started before the first ring, which then only hands its run over.
    if (this->settings && !this->settings().command.empty()) {
        // The parameter settings has been moved from by now and hides the member of that name, so
        // the test above has to go through this.
        runner.start();
    }
}

void CommandSink::launch(const AlertSettings::Alerts& alerts, std::vector<std::string> environment,
                         std::string input, const std::string& what) {
    std::string why;
    const auto words = AlertSettings::commandWords(alerts.command, &why);
    if (!words) {
        // The same refused text is said once, not at each ring and end; a different one that
        // cannot be split is said again.
        if (refused != alerts.command) {
            refused = alerts.command;
            problems.say("the command of the Alerts settings is not run: " + why);
        }
        return;
    }
    if (words->empty()) {
        return;
    }
    CommandLauncher::Run run;
    run.words = *words;
    run.environment = std::move(environment);
    run.input = std::move(input);
    run.timeout = std::chrono::seconds(alerts.commandTimeout);
    run.what = what;
    runner.run(std::move(run));
}

void CommandSink::callRang(const CallReport& report) {
    if (report.blocked) {
        return;
    }
    // The errand runs after this call has returned, when the caller's report may be gone, so it
    // takes a copy.
    errands.post([this, copy = std::make_shared<const CallReport>(report)] { rang(*copy); });
}

void CommandSink::callEnded(const CallEnd& end) {
    if (end.call && end.call->blocked) {
        return;
    }
    // An end without a call is posted too: ended runs nothing for it, but still has to forget its
    // id.
    errands.post([this, end] { ended(end); });
}

void CommandSink::rang(const CallReport& call) {
    const AlertSettings::Alerts alerts = settings ? settings() : AlertSettings::Alerts{};
    if (alerts.command.empty()) {
        return;
    }
    PublishedCall published;
    published.time = CallMessage::isoTime(call.time.utc, call.time.utcOffset);
    published.number = call.number;
    if (const std::string caller = callerOf(call); !caller.empty()) {
        published.caller = caller;
    }
    if (!call.e164.empty()) {
        published.e164 = call.e164;
    }
    published.slot = call.slot;
    published.alias = call.alias;
    published.line = call.lineName;
    // The counter sets apart two calls of the same time: the first two rings at time 5000 get
    // 5000-1 and 5000-2.
    published.id = std::to_string(call.time.utc) + "-" + std::to_string(++counter);
    published.source = SOURCE;
    if (call.plci) {
        // Replaces an id left under this PLCI, should the end of an earlier call not have come.
        ids[*call.plci] = published.id;
    }
    launch(alerts, fieldsOf(call, "ring"), CallMessage::callJson(published),
           "at the ring of " + (call.number.empty() ? call.callerText : call.number));
}

void CommandSink::ended(const CallEnd& end) {
    // Taken out before the settings are looked at, so that the entry goes even when the command
    // has been cleared since the ring. The id stays empty when the ring stored none, for instance
    // because no command was set then.
    const auto found = ids.find(end.plci);
    std::string id;
    if (found != ids.end()) {
        id = found->second;
        ids.erase(found);
    }
    const AlertSettings::Alerts alerts = settings ? settings() : AlertSettings::Alerts{};
    if (!end.call || alerts.command.empty()) {
        return;
    }
    const CallReport& call = *end.call;
    std::vector<std::string> environment = fieldsOf(call, "end");
    environment.push_back(variable("OUTCOME", outcomeWord(end.outcome)));
    environment.push_back(variable("RING_SECONDS", seconds(end.ringSeconds)));
    environment.push_back(
        variable("TALK_SECONDS", end.talkSeconds ? std::to_string(*end.talkSeconds) : ""));
    environment.push_back(variable("ANSWERED_BY", end.answeredBy));

    HangUpOutcome outcome;
    outcome.kind = kindOf(end.outcome);
    outcome.ringSeconds = end.ringSeconds;
    // The JSON's optional fields stay unset where the environment has an empty value.
    if (end.talkSeconds) {
        outcome.talkSeconds = static_cast<double>(*end.talkSeconds);
    }
    if (!end.answeredBy.empty()) {
        outcome.answeredBy = end.answeredBy;
    }
    const PublishedHangUp hangUp{CallMessage::isoTime(end.time.utc, end.time.utcOffset), id, SOURCE,
                                 outcome};
    launch(alerts, std::move(environment), CallMessage::hangUpJson(hangUp),
           "at the end of the call of " + (call.number.empty() ? call.callerText : call.number));
}
