// The window-state file's writer and strict reader.
#include "services/window_state_file.h"

#include <array>
#include <cstdint>
#include <limits>
#include <variant>

#include <nlohmann/json.hpp>

namespace marlo::services {

namespace {

using Json = nlohmann::json;

// Converts between the map of window records and its JSON text. Writing builds the text by hand,
// which fixes order and indentation; reading lets a SAX parser's events drive a small state
// machine that refuses at the first event out of place. Both directions rest on the order of the
// names below: a field added or moved must change here, in the writer's values and in the switch
// of assignField together. A record enters the map only when it closes with all its fields given.
constexpr std::array<std::string_view, 10> kFieldNames = {
    "width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"};
// One low bit per name: ten names give (1 << 10) - 1 = 1023, which seen_ must reach before an
// object record is accepted.
constexpr std::uint32_t kAllFieldsSeen = (1u << kFieldNames.size()) - 1;

// A label as a JSON string; labels read from a file are valid UTF-8 already,
// anything else is repaired rather than thrown about.
std::string quoted(const std::string& text) {
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string_view boolText(bool value) { return value ? "true" : "false"; }

using Scalar = std::variant<bool, std::int64_t, std::uint64_t>;

// Stores `value` as field `index` of `record`; false when its type or range
// does not fit the field.
bool assignField(WindowStateRecord& record, std::size_t index, const Scalar& value) {
    // Accepts either integer form the parser delivers, if it lies within low and high; a bool
    // matches neither and gives nullopt.
    auto asInteger = [&](std::int64_t low, std::int64_t high) -> std::optional<std::int64_t> {
        if (const auto* s = std::get_if<std::int64_t>(&value)) {
            if (*s < low || *s > high) return std::nullopt;
            return *s;
        }
        if (const auto* u = std::get_if<std::uint64_t>(&value)) {
            // Compared as unsigned before the cast: a value beyond the signed 64-bit range would
            // turn negative if cast first. The lower bound needs no test, since low is zero or
            // less in both uses.
            if (*u > static_cast<std::uint64_t>(high)) return std::nullopt;
            return static_cast<std::int64_t>(*u);
        }
        return std::nullopt;
    };
    auto unsignedField = [&](std::uint32_t& field) {
        // 4294967295 still fits, 4294967296 does not, and -1 fails the lower bound.
        auto v = asInteger(0, std::numeric_limits<std::uint32_t>::max());
        if (v) field = static_cast<std::uint32_t>(*v);
        return v.has_value();
    };
    auto signedField = [&](std::int32_t& field) {
        auto v = asInteger(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
        if (v) field = static_cast<std::int32_t>(*v);
        return v.has_value();
    };
    auto boolField = [&](bool& field) {
        // The numbers 0 and 1 are held as integers, so they do not pass for false and true.
        const auto* b = std::get_if<bool>(&value);
        if (b) field = *b;
        return b != nullptr;
    };
    switch (index) {
        case 0: return unsignedField(record.width);
        case 1: return unsignedField(record.height);
        case 2: return signedField(record.x);
        case 3: return signedField(record.y);
        case 4: return signedField(record.prevX);
        case 5: return signedField(record.prevY);
        case 6: return boolField(record.maximized);
        case 7: return boolField(record.visible);
        case 8: return boolField(record.decorated);
        case 9: return boolField(record.fullscreen);
        default: return false;
    }
}

// A SAX reader that builds the map as the parser walks the text and stops at
// the first thing out of place. The parser keeps its own nesting on the heap;
// the depth bound here keeps hostile nesting cheap.
class PlacementReader {
public:
    PlacementMap records;
    bool complete = false;

    bool null() { return scalar(std::nullopt); }
    bool boolean(bool value) { return scalar(Scalar(value)); }
    // The parser reports negative whole numbers here and the others through number_unsigned, so a
    // signed field such as x must take both forms.
    bool number_integer(Json::number_integer_t value) { return scalar(Scalar(std::int64_t(value))); }
    bool number_unsigned(Json::number_unsigned_t value) { return scalar(Scalar(std::uint64_t(value))); }
    // Whole numbers too large for 64 bits also arrive here, because the library falls back to
    // floating point for them.
    bool number_float(Json::number_float_t, const Json::string_t&) { return fails(); }
    bool string(Json::string_t&) { return fails(); }
    bool binary(Json::binary_t&) { return false; }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // The name's meaning depends on the state: a window label at the outer level, kept until that
    // record closes, or inside an object record the field the next value goes to.
    bool key(Json::string_t& name) {
        if (where_ == Where::Skipping) return true;
        if (where_ == Where::Labels) {
            label_ = name;
            return true;
        }
        if (where_ != Where::RecordObject) return false;
        field_ = kFieldNames.size();  // an unknown member, ignored
        for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
            if (name == kFieldNames[i]) field_ = i;
        }
        if (field_ < kFieldNames.size()) {
            // For "x", index 2, the bit is 4.
            const std::uint32_t bit = 1u << field_;
            if (seen_ & bit) return false;  // a field given twice
            seen_ |= bit;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Labels is the outer object between two records; Skipping is the inside of an object or array
    // that belongs to an ignored member, and ends back in RecordObject.
    enum class Where { Start, Labels, RecordObject, RecordArray, Skipping, End };

    // A string or a fraction: fine inside an ignored member, wrong anywhere else.
    bool fails() { return where_ == Where::Skipping || (where_ == Where::RecordObject && field_ >= kFieldNames.size()); }

    bool scalar(const std::optional<Scalar>& value) {
        switch (where_) {
            case Where::Skipping:
                return true;
            case Where::RecordObject:
                if (field_ >= kFieldNames.size()) return true;  // an ignored member
                // An empty value stands for JSON null, which fits no field.
                return value && assignField(record_, field_, *value);
            case Where::RecordArray:
                // Refuses an eleventh value before the index runs past the last field; too few
                // values are caught in close().
                if (count_ >= kFieldNames.size() || !value) return false;
                return assignField(record_, count_++, *value);
            default:
                return false;
        }
    }

    bool open(bool object) {
        // Raised before the test, so level 64 is accepted and level 65 refused, in skipped values
        // too.
        if (++depth_ > kMaxStateFileDepth) return false;
        switch (where_) {
            case Where::Start:
                if (!object) return false;
                where_ = Where::Labels;
                return true;
            case Where::Labels:
                record_ = {};
                // Without this reset the bits of the record before would make this one's fields
                // look repeated.
                seen_ = 0;
                count_ = 0;
                where_ = object ? Where::RecordObject : Where::RecordArray;
                return true;
            case Where::RecordObject:
                if (field_ < kFieldNames.size()) return false;  // a field must be a plain value
                where_ = Where::Skipping;
                // With the outer object at level 1 and the record at 2, an ignored array opens at
                // 3. Only the close of level 3 ends the skipping; deeper brackets pass unnoticed.
                skipFrom_ = depth_;
                return true;
            case Where::Skipping:
                return true;
            default:
                return false;
        }
    }

    bool close() {
        // Takes the level before lowering it, the same number open() stored for this bracket.
        const std::size_t closing = depth_--;
        switch (where_) {
            case Where::Skipping:
                if (closing == skipFrom_) where_ = Where::RecordObject;
                return true;
            case Where::RecordObject:
                if (seen_ != kAllFieldsSeen) return false;
                break;
            case Where::RecordArray:
                if (count_ != kFieldNames.size()) return false;
                break;
            case Where::Labels:
                where_ = Where::End;
                complete = true;
                return true;
            default:
                return false;
        }
        // A label that occurs twice in the file keeps its later record.
        records.insert_or_assign(label_, record_);
        where_ = Where::Labels;
        return true;
    }

    Where where_ = Where::Start;
    std::size_t depth_ = 0;
    std::size_t skipFrom_ = 0;
    std::string label_;
    WindowStateRecord record_;
    std::size_t field_ = 0;
    std::uint32_t seen_ = 0;
    std::size_t count_ = 0;
};

}  // namespace

std::string writePlacementFile(const PlacementMap& records) {
    if (records.empty()) return "{}";
    std::string out = "{\n";
    bool firstWindow = true;
    for (const auto& [label, r] : records) {
        // The comma goes in front of each window after the first, so none trails the last, which
        // JSON forbids.
        if (!firstWindow) out += ",\n";
        firstWindow = false;
        out += "  " + quoted(label) + ": {\n";
        const std::array<std::string, 10> values = {
            std::to_string(r.width), std::to_string(r.height), std::to_string(r.x),
            std::to_string(r.y),     std::to_string(r.prevX),  std::to_string(r.prevY),
            std::string(boolText(r.maximized)), std::string(boolText(r.visible)),
            std::string(boolText(r.decorated)), std::string(boolText(r.fullscreen))};
        for (std::size_t i = 0; i < values.size(); ++i) {
            out += "    \"";
            out += kFieldNames[i];
            out += "\": " + values[i];
            out += i + 1 < values.size() ? ",\n" : "\n";
        }
        out += "  }";
    }
    out += "\n}";
    return out;
}

std::optional<PlacementMap> readPlacementFile(std::string_view text) {
    if (text.size() > kMaxStateFileBytes) return std::nullopt;
    PlacementReader reader;
    bool parsed = false;
    try {
        // strict: nothing but whitespace may follow the value.
        parsed = Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, true, false);
    } catch (...) {
        return std::nullopt;  // the library's own failures stay here
    }
    if (!parsed || !reader.complete) return std::nullopt;
    // The map is a member of a local object and would be copied without the explicit move.
    return std::move(reader.records);
}

}  // namespace marlo::services
