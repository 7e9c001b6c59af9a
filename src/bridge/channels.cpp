// Channels: parked data, the delivery rule and its scripts.
#include "bridge/channels.h"

#include <limits>
#include <utility>

#include "bridge/bridge_texts.h"
#include "bridge/page_scripts.h"

namespace marlo::bridge {
namespace {

using nlohmann::json;

// Data ids count up for the whole process, whichever store parks them.
std::atomic<std::uint64_t> nextDataId{1};

// Accepts digits only, with no sign or space; leading zeros pass, so "007" is 7. `max` must be at
// least 9, or `max - digit` below could wrap.
std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t max) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so `value` cannot overflow. With max 4294967295 and value
        // 429496729, a digit 5 passes, but 6 lowers the bound to 429496728 and is refused.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Scans the whole map because its keys are ordered with case, while header names match without it.
// The result points into `headers` and must not outlive it. Of two names that differ only in case,
// the first in map order wins.
std::optional<std::string_view> headerValue(const HeaderMap& headers, std::string_view name) {
    for (const auto& [field, value] : headers) {
        if (field.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) same = lower(field[i]) == lower(name[i]);
        if (same) return value;
    }
    return std::nullopt;
}

const std::string kRunCallback = "window.__SHELL_INTERNALS__.runCallback(";

// The argument of runCallback: the value itself, or {message, index}.
std::string callbackArgument(std::string value, std::optional<std::uint64_t> index) {
    // `value` is pasted in as script source without escaping, so callers pass a finished literal
    // or a variable name. The value 5 with index 2 becomes {message: 5, index: 2}.
    if (!index) return value;
    return "{message: " + value + ", index: " + std::to_string(*index) + "}";
}

// Raw bytes as the page receives them: the ArrayBuffer of a Uint8Array.
std::string bytesLiteral(const Bytes& bytes) {
    std::string out = "new Uint8Array([";
    // Room for up to three digits and a comma per byte, plus the nine characters of the closing
    // text.
    out.reserve(out.size() + bytes.size() * 4 + 9);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out.push_back(',');
        out += std::to_string(bytes[i]);
    }
    out += "]).buffer";
    return out;
}

std::string inlineScript(std::uint32_t callbackId, std::string literal, std::optional<std::uint64_t> index) {
    return kRunCallback + std::to_string(callbackId) + ", " + callbackArgument(std::move(literal), index) + ");";
}

// The page fetches the parked value through the endpoint and hands it on.
std::string fetchScript(std::uint32_t callbackId, std::uint64_t dataId, std::optional<std::uint64_t> index) {
    // fetchParked looks for this header name, so the two must change together. The id travels as a
    // decimal string, which parseDecimal reads back.
    json options = {{"headers", {{"Shell-Channel-Id", std::to_string(dataId)}}}};
    return "window.__SHELL_INTERNALS__.invoke(" + scriptLiteral(json(std::string(texts::kChannelFetchCommand))) +
           ", null, " + scriptLiteral(options) + ").then(function (message) { " + kRunCallback +
           std::to_string(callbackId) + ", " + callbackArgument("message", index) +
           "); }, function (error) { console.error(error); });";
}

}  // namespace

Result<std::uint32_t> parseChannelArgument(std::string_view text) {
    if (!text.starts_with(kChannelArgumentPrefix)) return fail(std::string(texts::kChannelInvalidString));
    // An empty or non-numeric rest, or an id above 32 bits, ends in the invalid-id error.
    auto id = parseDecimal(text.substr(kChannelArgumentPrefix.size()), std::numeric_limits<std::uint32_t>::max());
    if (!id) return fail(std::string(texts::kChannelInvalidId));
    return static_cast<std::uint32_t>(*id);
}

Result<std::uint64_t> ParkedData::park(std::uint64_t owner, Body value, std::size_t size) {
    std::lock_guard lock(mutex_);
    // The first test keeps `limit_ - size` from wrapping, and the subtraction avoids overflow in
    // `bytes_ + size`. With a limit of 100 and 70 bytes parked, a size of 40 is refused, since 70
    // is above 60.
    if (size > limit_ || bytes_ > limit_ - size) {
        return fail(texts::fillText(texts::kParkedFull,
                                    {std::to_string(size), std::to_string(bytes_), std::to_string(limit_)}));
    }
    const std::uint64_t id = nextDataId.fetch_add(1);
    entries_.emplace(id, Entry{owner, std::move(value), size});
    bytes_ += size;
    return id;
}

// A value can be taken once. Another owner's id gets the same empty result as an unknown one, and
// the entry stays for its owner.
std::optional<Body> ParkedData::take(std::uint64_t owner, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto entry = entries_.find(id);
    if (entry == entries_.end() || entry->second.owner != owner) return std::nullopt;
    Body value = std::move(entry->second.value);
    bytes_ -= entry->second.size;
    entries_.erase(entry);
    return value;
}

void ParkedData::dropOwner(std::uint64_t owner) {
    std::lock_guard lock(mutex_);
    // The predicate also lowers the byte count, so the total keeps matching the entries that
    // remain.
    std::erase_if(entries_, [&](const auto& entry) {
        if (entry.second.owner != owner) return false;
        bytes_ -= entry.second.size;
        return true;
    });
}

std::size_t ParkedData::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t ParkedData::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

Answer fetchParked(ParkedData& parked, std::uint64_t owner, const HeaderMap& headers) {
    const auto text = headerValue(headers, "Shell-Channel-Id");
    if (!text) return Answer::failure(json(std::string(texts::kChannelMissingId)));
    const auto id = parseDecimal(*text, std::numeric_limits<std::uint64_t>::max());
    // A malformed id ends in the same "data not found" answer as an unknown, foreign or already
    // fetched one.
    std::optional<Body> value = id ? parked.take(owner, *id) : std::nullopt;
    if (!value) return Answer::failure(json(std::string(texts::kChannelDataNotFound)));
    if (auto* bytes = std::get_if<Bytes>(&*value)) return Answer::successBytes(std::move(*bytes));
    return Answer::success(std::move(std::get<json>(*value)));
}

ChannelDelivery::ChannelDelivery(runtime::EventLoopGateway& gateway, std::weak_ptr<PageConnection> page,
                                 std::shared_ptr<ParkedData> parked, std::uint64_t owner)
    : gateway_(gateway), page_(std::move(page)), parked_(std::move(parked)), owner_(owner) {}

// Small values go out inside the script; larger ones are parked and the page is told to fetch
// them. Returns the data id only for a parked value: nullopt means sent inline or the page is
// gone, and an error means the store is full.
Result<std::optional<std::uint64_t>> ChannelDelivery::deliver(std::uint32_t callbackId, Body value,
                                                              std::optional<std::uint64_t> index) {
    // The size decides; the text measured is the one sent when it is small.
    std::size_t size = 0;
    if (const auto* bytes = std::get_if<Bytes>(&value)) {
        // Raw bytes are measured by their own count, not by the length of the script literal,
        // which can be about four times as long.
        size = bytes->size();
        if (size <= kMaxInlineRawBytes) {
            run(inlineScript(callbackId, bytesLiteral(*bytes), index));
            return std::nullopt;
        }
    } else {
        std::string text = scriptLiteral(std::get<json>(value));
        size = text.size();
        if (size <= kMaxInlineJsonBytes) {
            run(inlineScript(callbackId, std::move(text), index));
            return std::nullopt;
        }
    }
    // Parked only while the document is there to fetch it.
    if (page_.expired()) return std::nullopt;
    auto id = parked_->park(owner_, std::move(value), size);
    if (!id) return std::unexpected(id.error());
    run(fetchScript(callbackId, *id, index));
    return *id;
}

void ChannelDelivery::end(std::uint32_t callbackId, std::uint64_t index) {
    run(kRunCallback + std::to_string(callbackId) + ", {end: true, index: " + std::to_string(index) + "});");
}

void ChannelDelivery::run(std::string script) {
    // The task holds only a weak pointer, so a queued script does not keep a closed page alive; if
    // the page has gone by then, the script is dropped.
    gateway_.dispatch([page = page_, script = std::move(script)] {
        if (auto connection = page.lock()) connection->evaluateScript(script);
    });
}

Result<void> ChannelSender::send(Body value) {
    if (closed_) return fail("the channel is closed");
    auto sent = delivery_->deliver(id_, std::move(value), next_);
    if (!sent) return std::unexpected(sent.error());
    // Advances only after a successful delivery, so a refused value leaves no gap: if index 3 is
    // refused, the next value sent gets 3.
    ++next_;
    return {};
}

void ChannelSender::close() {
    if (closed_) return;
    closed_ = true;
    // `next_` is one past the last index delivered, so the end marker takes its place in order
    // behind the values.
    delivery_->end(id_, next_);
}

ChannelAnswerSink::ChannelAnswerSink(std::shared_ptr<AnswerSink> direct, std::shared_ptr<ChannelDelivery> delivery,
                                     std::uint32_t callbackId, bool fetchCommand)
    : direct_(std::move(direct)), delivery_(std::move(delivery)), callbackId_(callbackId), fetchCommand_(fetchCommand) {}

void ChannelAnswerSink::deliver(Answer answer) {
    bool viaChannel = false;
    // Failures go direct, and so does the fetch command's own answer: sent through the channel, a
    // large parked value would be parked again and the page told to fetch it once more. Of the
    // successes, objects, arrays and raw bytes use the channel; plain strings, numbers, booleans
    // and null do not.
    if (answer.ok && !fetchCommand_) {
        if (const auto* value = std::get_if<json>(&answer.value)) viaChannel = value->is_object() || value->is_array();
        else viaChannel = true;
    }
    if (!viaChannel) {
        direct_->deliver(std::move(answer));
        return;
    }
    // The value has been moved away by the time delivery fails, so the direct sink gets the error
    // message instead, and the call still ends with an answer.
    if (auto delivered = delivery_->deliver(callbackId_, std::move(answer.value), std::nullopt); !delivered) {
        direct_->deliver(Answer::failure(json(delivered.error().message)));
    }
}

}  // namespace marlo::bridge
