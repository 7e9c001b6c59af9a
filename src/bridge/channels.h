// Channels: ordered streams of values from native code to one page callback,
// and the delivery rule every such value (and every answer routed through
// it) follows: small ones go inline in one script, large ones are parked here
// and the page fetches them through the endpoint, which carries raw bytes as
// they are.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge_call.h"
#include "bridge/page_connection.h"
#include "bridge/responder.h"
#include "runtime/error.h"
#include "runtime/event_loop.h"

namespace marlo::bridge {

// Inline up to these sizes: JSON text of at most 8191 bytes, raw bytes
// shorter than 1024. Larger values are parked.
inline constexpr std::size_t kMaxInlineJsonBytes = 8191;
inline constexpr std::size_t kMaxInlineRawBytes = 1023;

// The most bytes parked for all pages together. Parked data waits for a fetch
// that a page may never make; past this, parking fails and the value is not
// delivered (an answer becomes an error answer). Far above what a live page
// leaves unfetched: each value is fetched as soon as its script runs.
inline constexpr std::size_t kMaxParkedBytes = std::size_t{256} << 20;

// A channel as a command argument: "__CHANNEL__:" + the page's callback id.
inline constexpr std::string_view kChannelArgumentPrefix = "__CHANNEL__:";

// The callback id of a channel argument; "invalid channel string" without the
// prefix, "invalid channel ID" when the rest is not an unsigned 32-bit
// decimal number.
Result<std::uint32_t> parseChannelArgument(std::string_view text);

// Parked values, each under a data id from a process-wide counter and owned
// by one document (a number the page bridge gives each document): a document
// fetches only its own, and a document's values go with it. Every member may
// be called from any thread.
class ParkedData {
public:
    explicit ParkedData(std::size_t limit = kMaxParkedBytes) : limit_(limit) {}

    // Parks `value`, whose delivered size is `size` bytes, for `owner`. Fails
    // with kParkedFull when the total would pass the limit.
    Result<std::uint64_t> park(std::uint64_t owner, Body value, std::size_t size);
    // Removes and returns the value parked under `id` for `owner`; nullopt
    // when there is none (never parked, fetched already, or another's).
    std::optional<Body> take(std::uint64_t owner, std::uint64_t id);
    // Drops every value of `owner`: its document is gone.
    void dropOwner(std::uint64_t owner);

    std::size_t bytes() const;
    std::size_t count() const;

private:
    struct Entry {
        std::uint64_t owner;
        Body value;
        std::size_t size;
    };
    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::map<std::uint64_t, Entry> entries_;
    std::size_t bytes_ = 0;
};

// The fetch command's answer for the document `owner`: the value parked under
// the id in the Shell-Channel-Id header (name matched without regard to
// case), removed. "missing channel id header" without one, "data not found"
// when nothing is parked under it for this document.
Answer fetchParked(ParkedData& parked, std::uint64_t owner, const HeaderMap& headers);

// Delivery to the callbacks of one document. deliver() and end() may be
// called from any thread; the scripts run on the loop thread in that document
// only, and not at all once it is gone.
class ChannelDelivery {
public:
    ChannelDelivery(runtime::EventLoopGateway& gateway, std::weak_ptr<PageConnection> page,
                    std::shared_ptr<ParkedData> parked, std::uint64_t owner);

    // Delivers `value` to callback `callbackId`: wrapped as {message, index}
    // for an ordered channel (with `index`), the value itself for a plain
    // callback. Inline when small, else parked and fetched by the page: then
    // the data id it is parked under. Fails only when the value cannot be
    // parked (nothing is delivered then).
    Result<std::optional<std::uint64_t>> deliver(std::uint32_t callbackId, Body value,
                                                 std::optional<std::uint64_t> index);
    // The end item of an ordered channel: {end: true, index}.
    void end(std::uint32_t callbackId, std::uint64_t index);

    // The document's number its values are parked under.
    std::uint64_t owner() const { return owner_; }

private:
    void run(std::string script);

    runtime::EventLoopGateway& gateway_;
    std::weak_ptr<PageConnection> page_;
    std::shared_ptr<ParkedData> parked_;
    std::uint64_t owner_;
};

// A native command's end of one page channel: items numbered from 0 in the
// order they are sent. Any thread, one sender at a time.
class ChannelSender {
public:
    ChannelSender(std::shared_ptr<ChannelDelivery> delivery, std::uint32_t channelId)
        : delivery_(std::move(delivery)), id_(channelId) {}

    Result<void> send(Body value);
    // The end item; later sends fail.
    void close();

private:
    std::shared_ptr<ChannelDelivery> delivery_;
    std::uint32_t id_;
    std::uint64_t next_ = 0;
    bool closed_ = false;
};

// Answers on the message transport for a record that did not say
// customProtocolIpcBlocked: failures and plain JSON values go directly;
// objects, arrays and raw bytes through channel delivery to the success
// callback (the fetch command's own answers always directly). A value that
// cannot be parked fails the call with kParkedFull.
class ChannelAnswerSink final : public AnswerSink {
public:
    ChannelAnswerSink(std::shared_ptr<AnswerSink> direct, std::shared_ptr<ChannelDelivery> delivery,
                      std::uint32_t callbackId, bool fetchCommand);
    void deliver(Answer answer) override;

private:
    std::shared_ptr<AnswerSink> direct_;
    std::shared_ptr<ChannelDelivery> delivery_;
    std::uint32_t callbackId_;
    bool fetchCommand_;
};

}  // namespace marlo::bridge
