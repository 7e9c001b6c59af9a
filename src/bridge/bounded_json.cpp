// The bounded JSON reader: a SAX handler of our own builds the tree, so that
// nesting depth, the value count and duplicated names are refused while
// reading, and the parser's error text is kept without exceptions.
#include "bridge/bounded_json.h"

#include <string>
#include <utility>
#include <vector>

#include "bridge/bridge_texts.h"

namespace marlo::bridge {
namespace {

using nlohmann::json;

// Builds the JSON tree from parser events.
class TreeBuilder {
public:
    explicit TreeBuilder(JsonBounds bounds) : bounds_(bounds) {}

    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    bool null() { return add(json(nullptr)); }
    bool boolean(bool value) { return add(json(value)); }
    bool number_integer(number_integer_t value) { return add(json(value)); }
    bool number_unsigned(number_unsigned_t value) { return add(json(value)); }
    bool number_float(number_float_t value, const string_t&) { return add(json(value)); }
    bool string(string_t& value) { return add(json(std::move(value))); }
    bool binary(binary_t&) { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        json& object = *stack_.back();
        if (object.contains(name)) return fail(texts::fillText(texts::kRecordDuplicateKey, {name}));
        pendingKey_ = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        std::string_view message = error.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        if (message.starts_with("[json.exception.")) {
            const std::size_t end = message.find("] ");
            if (end != std::string_view::npos) message.remove_prefix(end + 2);
        }
        return fail(std::string(message));
    }

    json& root() { return root_; }
    const std::string& error() const { return error_; }
    bool failed() const { return failed_; }

private:
    bool fail(std::string message) {
        if (!failed_) {
            failed_ = true;
            error_ = std::move(message);
        }
        return false;
    }

    // Places `value` in the current container (or as the root) and returns it.
    json* place(json&& value) {
        ++values_;
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        json& slot = parent[pendingKey_];
        slot = std::move(value);
        return &slot;
    }

    bool add(json&& value) {
        if (values_ >= bounds_.maxValues) return tooMany();
        place(std::move(value));
        return true;
    }

    bool tooMany() { return fail(texts::fillText(texts::kRecordTooManyValues, {std::to_string(bounds_.maxValues)})); }

    bool open(json&& container) {
        if (values_ >= bounds_.maxValues) return tooMany();
        if (stack_.size() >= bounds_.maxDepth) {
            return fail(texts::fillText(texts::kRecordTooDeep, {std::to_string(bounds_.maxDepth)}));
        }
        stack_.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    JsonBounds bounds_;
    json root_;
    std::vector<json*> stack_;
    std::string pendingKey_;
    std::size_t values_ = 0;
    bool failed_ = false;
    std::string error_;
};

}  // namespace

Result<json> parseBoundedJson(std::string_view text, JsonBounds bounds) {
    if (text.find('\0') != std::string_view::npos) return fail(std::string(texts::kRecordNulByte));
    try {
        TreeBuilder builder(bounds);
        const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                                        /*strict=*/true, /*ignore_comments=*/false);
        if (!ok || builder.failed()) return fail(builder.failed() ? builder.error() : std::string("unparsable JSON"));
        return std::move(builder.root());
    } catch (const std::exception& error) {
        // Only allocation failure can get here: the library reports JSON
        // errors through the handler above, never by throwing.
        return fail(error.what());
    }
}

}  // namespace marlo::bridge
