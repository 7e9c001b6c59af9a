// The remembered answers to permission requests. See site_permissions.h.
#include "services/site_permissions.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace marlo::services {

namespace {

using nlohmann::json;

constexpr int kFileVersion = 1;

// Only kinds the user is asked about are stored; the others are decided without a stored answer of
// their own.
bool remembered(PermissionKind kind) { return defaultPermissionAction(kind) == PermissionAction::Ask; }

// The list has to match the kinds for which defaultPermissionAction returns Ask. A kind missing
// here would be written to the file but dropped when the file is parsed.
std::optional<PermissionKind> kindNamed(std::string_view name) {
    for (PermissionKind kind : {PermissionKind::Camera, PermissionKind::Microphone, PermissionKind::CameraAndMicrophone,
                                PermissionKind::Geolocation, PermissionKind::ClipboardRead}) {
        if (permissionKindName(kind) == name) return kind;
    }
    return std::nullopt;
}

}  // namespace

// These strings are both the file format and the key that answers are matched by, so changing one
// makes the answers stored under the old name unreachable.
std::string_view permissionKindName(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::Camera: return "camera";
        case PermissionKind::Microphone: return "microphone";
        case PermissionKind::CameraAndMicrophone: return "camera-microphone";
        case PermissionKind::Geolocation: return "geolocation";
        case PermissionKind::ClipboardRead: return "clipboard-read";
        case PermissionKind::Notifications: return "notifications";
        case PermissionKind::PointerLock: return "pointer-lock";
        case PermissionKind::DeviceInfo: return "device-info";
        case PermissionKind::DisplayCapture: return "display-capture";
        case PermissionKind::MediaKeySystem: return "media-key-system";
        case PermissionKind::StorageAccess: return "storage-access";
        case PermissionKind::Other: return "other";
    }
    return "other";
}

// No query name maps to CameraAndMicrophone: a page can query the two devices only one at a time.
std::optional<PermissionKind> permissionKindOfQuery(std::string_view name) {
    if (name == "camera") return PermissionKind::Camera;
    if (name == "microphone") return PermissionKind::Microphone;
    if (name == "geolocation") return PermissionKind::Geolocation;
    if (name == "notifications") return PermissionKind::Notifications;
    if (name == "clipboard-read") return PermissionKind::ClipboardRead;
    return std::nullopt;
}

PermissionAction defaultPermissionAction(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::Camera:
        case PermissionKind::Microphone:
        case PermissionKind::CameraAndMicrophone:
        case PermissionKind::Geolocation:
        case PermissionKind::ClipboardRead: return PermissionAction::Ask;
        case PermissionKind::PointerLock: return PermissionAction::Allow;
        // A kind added to the enumeration is refused until it is listed above.
        default: return PermissionAction::Deny;
    }
}

std::string permissionQuestion(std::string_view origin, PermissionKind kind) {
    std::string_view what;
    switch (kind) {
        case PermissionKind::Camera: what = "use your camera"; break;
        case PermissionKind::Microphone: what = "use your microphone"; break;
        case PermissionKind::CameraAndMicrophone: what = "use your camera and microphone"; break;
        case PermissionKind::Geolocation: what = "know your location"; break;
        case PermissionKind::ClipboardRead: what = "see text and images copied to the clipboard"; break;
        default: what = "use a feature of your device"; break;
    }
    return std::string(origin) + " wants to " + std::string(what);
}

std::optional<std::string> productPermissionOrigin(std::string_view documentAddress, const web::Url& startAddress) {
    auto url = web::parseUrl(documentAddress);
    if (!url || url->scheme() != "https") return std::nullopt;
    const web::Origin origin = url->origin();
    if (!web::sameOrigin(origin, startAddress.origin())) return std::nullopt;
    // The serialized origin leaves out path and query, so all pages of the origin share one set of
    // answers. PermissionAnswers compares this text exactly.
    return origin.serialize();
}

PermissionAnswers PermissionAnswers::parse(std::string_view text) {
    PermissionAnswers answers;
    // Checked first, so that an oversized file never reaches the JSON parser.
    if (text.size() > kMaxFileBytes) return answers;
    // With exceptions turned off by the last argument, malformed text comes back as a discarded
    // value, tested next.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return answers;
    const auto version = doc.find("version");
    const auto list = doc.find("answers");
    // The order matters: presence is tested before the iterator is used, and the type before get,
    // which would throw on a mismatch.
    if (version == doc.end() || !version->is_number_integer() || version->get<std::int64_t>() != kFileVersion ||
        list == doc.end() || !list->is_array())
        return answers;
    for (const json& entry : *list) {
        // Exactly three members, together with the three lookups below, means an entry with an
        // extra key is skipped too.
        if (!entry.is_object() || entry.size() != 3) continue;
        const auto origin = entry.find("origin");
        const auto kind = entry.find("kind");
        const auto allow = entry.find("allow");
        if (origin == entry.end() || kind == entry.end() || allow == entry.end() || !origin->is_string() ||
            !kind->is_string() || !allow->is_boolean())
            continue;
        const auto& originText = origin->get_ref<const std::string&>();
        // Only what productPermissionOrigin makes: an https origin, serialized.
        auto url = web::parseUrl(originText);
        if (originText.size() > kMaxOriginBytes || !url || url->scheme() != "https" ||
            url->origin().serialize() != originText)
            continue;
        auto known = kindNamed(kind->get_ref<const std::string&>());
        if (!known) continue;
        // Going through remember applies the same rules as a live answer: of two entries for one
        // origin and kind the later wins, and past kMaxAnswers the earliest go.
        answers.remember(originText, *known, allow->get<bool>());
    }
    return answers;
}

std::string PermissionAnswers::serialize() const {
    json list = json::array();
    // Written in vector order, oldest first, so that parsing the file restores the order in which
    // answers are evicted.
    for (const Entry& e : answers_) list.push_back(json{{"origin", e.origin}, {"kind", e.kind}, {"allow", e.allow}});
    return json{{"version", kFileVersion}, {"answers", std::move(list)}}.dump(2) + "\n";
}

// nullopt means no answer is stored, which differs from a stored refusal (false).
std::optional<bool> PermissionAnswers::answer(std::string_view origin, PermissionKind kind) const {
    const std::string_view name = permissionKindName(kind);
    for (const Entry& e : answers_) {
        if (e.origin == origin && e.kind == name) return e.allow;
    }
    return std::nullopt;
}

void PermissionAnswers::remember(std::string_view origin, PermissionKind kind, bool allow) {
    // An answer for an overlong origin is dropped silently, so the next request of that kind asks
    // again.
    if (!remembered(kind) || origin.size() > kMaxOriginBytes) return;
    const std::string_view name = permissionKindName(kind);
    // Removing the old answer before appending keeps one entry per origin and kind and makes a
    // changed answer the newest. It also frees a slot, so that replacing an answer in a full list
    // evicts no other.
    std::erase_if(answers_, [&](const Entry& e) { return e.origin == origin && e.kind == name; });
    // Equality is enough because entries are added only here, one at a time, so the size never
    // passes the limit.
    if (answers_.size() == kMaxAnswers) answers_.erase(answers_.begin());
    answers_.push_back(Entry{std::string(origin), std::string(name), allow});
}

PermissionAction permissionDecision(const std::optional<std::string>& origin, PermissionKind kind,
                                    const PermissionAnswers& answers) {
    // Comes before everything else, so that even pointer lock, allowed by default, is refused
    // without a product origin.
    if (!origin) return PermissionAction::Deny;
    // Handled before the default action, which would deny this kind outright.
    if (kind == PermissionKind::DeviceInfo) {
        for (PermissionKind media : {PermissionKind::Camera, PermissionKind::Microphone,
                                     PermissionKind::CameraAndMicrophone}) {
            // Comparing the optional with true is false both for a missing answer and for a stored
            // refusal.
            if (answers.answer(*origin, media) == true) return PermissionAction::Allow;
        }
        return PermissionAction::Deny;
    }
    const PermissionAction byDefault = defaultPermissionAction(kind);
    if (byDefault != PermissionAction::Ask) return byDefault;
    // Only an answer for exactly this kind counts: having allowed camera and microphone together,
    // the user is still asked about the camera alone.
    if (auto remembered = answers.answer(*origin, kind)) return *remembered ? PermissionAction::Allow : PermissionAction::Deny;
    return PermissionAction::Ask;
}

}  // namespace marlo::services
