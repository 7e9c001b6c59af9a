// Answers on the message transport: the script that delivers one answer to
// the page's callbacks, and the sink that runs it in the page on the
// event-loop thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/bridge_call.h"
#include "bridge/page_connection.h"
#include "bridge/responder.h"
#include "runtime/event_loop.h"
#include "runtime/webview.h"

namespace marlo::bridge {

// The direct answer script: runCallback with the error id and the error's
// JSON for a failure, else with the success id and the value's JSON (raw
// bytes as an array of the byte values).
std::string directAnswerScript(const Answer& answer, std::uint32_t callbackId, std::uint32_t errorId);

// The same answer as a reply text for the page's channel: the JSON array
// [id, value], which the channel hands to runCallback.
std::string directAnswerReply(const Answer& answer, std::uint32_t callbackId, std::uint32_t errorId);

// The answer sink of one message-transport call. deliver() may run on any
// thread: it builds the answer there and posts it to the event-loop thread,
// where it goes back as the message's reply (which reaches the sending
// document or nobody), or, for a message without one, runs as a script in
// the page if the page is still connected. When the loop has ended the
// answer is dropped (there is no page left to tell).
//
// The gateway must outlive every sink (the shell stops the worker pool before
// it destroys the loop).
//
// Every answer goes direct. Channel delivery (objects, arrays and raw bytes
// inlined when small, parked and fetched when large) applies only to records
// that do not say `customProtocolIpcBlocked`, and the page's own transport
// script marks every record so; when the endpoint transport arrives, its
// channel delivery plugs in here for unmarked records.
class MessageAnswerSink final : public AnswerSink {
public:
    MessageAnswerSink(runtime::EventLoopGateway& gateway, std::weak_ptr<PageConnection> page,
                      std::uint32_t callbackId, std::uint32_t errorId,
                      std::shared_ptr<runtime::PageReply> reply = nullptr);
    void deliver(Answer answer) override;

private:
    runtime::EventLoopGateway& gateway_;
    std::weak_ptr<PageConnection> page_;
    std::shared_ptr<runtime::PageReply> reply_;
    std::uint32_t callbackId_;
    std::uint32_t errorId_;
};

}  // namespace marlo::bridge
