// The main window's side of the call history: the writer started at start-up,
// each reported call handed to it, the line's hang-ups noted.

#include "app/HistoryCommand.h"
#include "app/MainWindow.h"

#include "capi/CapiMessage.h"
#include "history/CallTime.h"
#include "numbers/NumberPlan.h"

#include <cstdio>
#include <filesystem>

void MainWindow::setE164(HistoryWriter::E164 hook) {
    e164Hook = std::move(hook);
}

void MainWindow::startHistory(const OString& logName) {
    const OString fileName = historyFileName(profile, places);
    // The writer's news go to the status line while the window lives, and to
    // standard error; never into the log, which stays a log of calls.
    auto say = [this](const std::string& text) {
        std::fprintf(stderr, "ringtrak: %s\n", text.c_str());
        if (historyQuiet) {
            return;
        }
        OString news;
        stampLine(news);
        news.append(text.c_str());
        std::lock_guard guard(lineLock);
        setText(news.getText());
    };
    // Only what the log held before this start is read in: the calls rung
    // from now on reach the history by themselves.
    // Only a log that is a file of its own is read: a pipe or a device
    // named as the log would keep the reader waiting for a writer.
    std::string log = logName.getText() ? logName.getText() : "";
    std::error_code ec;
    if (!log.empty() && !std::filesystem::is_regular_file(log, ec)) {
        log.clear();
    }
    const std::uintmax_t size = log.empty() ? 0 : std::filesystem::file_size(log, ec);
    // Without a hook of a test's own, the E.164 form comes from the plan the
    // settings give at the time the call is stored.
    HistoryWriter::E164 e164 = e164Hook;
    if (!e164) {
        e164 = [this](const std::string& number,
                      std::optional<int> type) -> std::optional<std::string> {
            if (std::shared_ptr<const NumberPlan> plan = numberPlan()) {
                std::string form = plan->toE164(number, type.value_or(-1));
                if (!form.empty()) {
                    return form;
                }
            }
            return std::nullopt;
        };
    }
    history.store(
        new HistoryWriter(fileName.getText(), log, say, e164, ec ? 0 : std::uint64_t(size)));
}

void MainWindow::stopHistory() {
    historyQuiet = true;
    delete history.exchange(nullptr);
}

void MainWindow::noteCallMessage(const void* message) {
    const CapiMessage m(message);
    USHORT plci = 0;
    if (m.commandWord() == CAPI_CONNECT_IND) {
        ringingCallId.reset();
        ringingNumberType.reset();
        if (m.plci(plci)) {
            ringingCallId = plci;
        }
        // Octet 3 of the calling party number follows its length octet.
        const auto* bytes = static_cast<const BYTE*>(message);
        if (m.length() > CapiMessage::NUMBER_OFFSET + 1 && bytes[CapiMessage::NUMBER_OFFSET] > 0) {
            ringingNumberType = bytes[CapiMessage::NUMBER_OFFSET + 1];
        }
    } else if (m.commandWord() == CAPI_DISCONNECT_IND && m.plci(plci)) {
        publishHangUp(plci);
        if (HistoryWriter* writer = history.load()) {
            writer->ended(plci, CallTime::now().utc);
        }
    }
}

void MainWindow::recordCall(const OString& number, const OString& caller, BYTE eazOctet,
                            const char* alias) {
    HistoryWriter* writer = history.load();
    if (!writer) {
        return;
    }
    const CallTime::Moment now = CallTime::now();
    CallRecord call;
    call.rangUtc = now.utc;
    call.utcOffset = now.utcOffset;
    call.number = number.getText() ? number.getText() : "";
    call.caller = caller.getText() ? caller.getText() : "";
    call.callerKind = call.number.empty()          ? CallRecord::ANONYMOUS
                      : call.caller != call.number ? CallRecord::KNOWN
                                                   : CallRecord::UNKNOWN;
    if ((eazOctet & 0x0F) <= 9) {
        call.slot = eazOctet & 0x0F;
    }
    call.alias = alias ? alias : "";
    call.line = lineName();
    call.numberType = ringingNumberType;
    call.callId = ringingCallId;
    ringingCallId.reset();
    ringingNumberType.reset();
    writer->record(std::move(call));
}
