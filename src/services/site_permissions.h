// What a page may use after asking: the kinds of request, which of them the
// user is asked about, the user's remembered answers per origin and kind, and
// the file they are kept in (in the engine's profile folder, as the engine's
// own profile keeps them on Windows).
//
// The file is JSON: {"version": 1, "answers": [{"origin": "https://host",
// "kind": "camera", "allow": true}, ...]}. A file that is too large, not JSON,
// or of another version is ignored as a whole; an entry that is malformed is
// ignored alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/url.h"

namespace marlo::services {

enum class PermissionKind {
    Camera,
    Microphone,
    CameraAndMicrophone,
    Geolocation,
    ClipboardRead,
    Notifications,
    PointerLock,
    DeviceInfo,      // the names of cameras and microphones (enumerateDevices)
    DisplayCapture,  // the screen or a window (getDisplayMedia)
    MediaKeySystem,  // encrypted media
    StorageAccess,   // cookies of another site
    Other,
};

// The kind a permission query of the page names (navigator.permissions,
// "camera", "microphone", "geolocation", "notifications", "clipboard-read");
// nullopt for other names.
std::optional<PermissionKind> permissionKindOfQuery(std::string_view name);

// What happens to a request before any remembered answer.
enum class PermissionAction {
    Ask,    // the user decides, and the answer is remembered
    Allow,  // without asking
    Deny,   // without asking
};

// The kind's name in the file ("camera", "microphone", "camera-microphone",
// "geolocation", "clipboard-read"; the others are never remembered).
std::string_view permissionKindName(PermissionKind kind);

// The user is asked for the kinds WebView2 asks for: camera, microphone, both,
// location, clipboard read. Notifications are refused without asking (WebView2
// shows no prompt for them and refuses when the program does not handle
// them), as are screen capture, encrypted media, other sites' storage and
// unknown kinds; pointer lock is allowed (WebView2 has no prompt for it). The
// device names follow the camera and microphone answers (permissionDecision).
PermissionAction defaultPermissionAction(PermissionKind kind);

// The question of the dialog: "https://host wants to use your camera".
std::string permissionQuestion(std::string_view origin, PermissionKind kind);

// The origin a top-level document at `documentAddress` asks and is
// remembered under, when it is the product's (an https document of the start
// address's origin); nullopt for any other document, which is granted nothing.
std::optional<std::string> productPermissionOrigin(std::string_view documentAddress, const web::Url& startAddress);

// The user's answers, per origin and kind; at most kMaxAnswers (the oldest
// answer goes first).
class PermissionAnswers {
public:
    static constexpr std::size_t kMaxAnswers = 256;
    static constexpr std::size_t kMaxFileBytes = 64 * 1024;
    static constexpr std::size_t kMaxOriginBytes = 512;

    // The answers in a file's text; bad content is ignored (see above).
    static PermissionAnswers parse(std::string_view text);
    // The file's text.
    std::string serialize() const;

    std::optional<bool> answer(std::string_view origin, PermissionKind kind) const;
    void remember(std::string_view origin, PermissionKind kind, bool allow);
    std::size_t size() const { return answers_.size(); }

private:
    struct Entry {
        std::string origin;
        std::string kind;
        bool allow;
    };
    std::vector<Entry> answers_;  // oldest first
};

// What to do with a request of `kind` from the top-level document whose
// origin is `origin` (nullopt: not a product document): Deny for other
// documents; else the remembered answer; else defaultPermissionAction. The
// device names are allowed when camera, microphone or both were allowed.
PermissionAction permissionDecision(const std::optional<std::string>& origin, PermissionKind kind,
                                    const PermissionAnswers& answers);

}  // namespace marlo::services
