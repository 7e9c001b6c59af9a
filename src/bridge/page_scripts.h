// The scripts the bridge injects into every top-level document of the main
// web view, in the order they run, with their values filled in; and the short
// scripts the native side runs in the page to answer it. Every value reaches a
// script through the JSON encoder, never by pasting text into code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace marlo::bridge {

// Window properties shared by the page scripts and the native side's event
// scripts: the event dispatch function and the page listener registry.
inline constexpr std::string_view kListenersFunctionName = "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kListenersObjectName = "__internal_unstable_listeners_object_id__";

// What the script list is built from. The operating-system name and the path
// constants come from the platform layer.
struct PageScriptValues {
    std::string bridgeKey;
    std::string osName;          // "linux" (WebKitGTK), "windows" (WebView2)
    std::string windowLabel;     // "main"
    std::string webviewLabel;    // "main"
    std::string scheme = "http"; // "https" when the window asks for the https scheme
    std::string pathSeparator;   // "/" on Linux, "\\" on Windows
    std::string pathDelimiter;   // ":" on Linux, ";" on Windows
    // The global API scripts (`__SHELL__` and its window-state member), run
    // after the bridge's own scripts and before the web view's own.
    std::vector<std::string> globalApiScripts;
};

// The bridge's own scripts, in this order: page flag, transport, metadata,
// bridge core, then the plug-in scripts path constants, event support and
// drag regions (each wrapped in its own function scope).
inline constexpr std::size_t kBridgeScriptCount = 7;

// The start-up scripts in the order they must run: the bridge's own seven,
// then `values.globalApiScripts` unchanged.
std::vector<std::string> buildPageScripts(const PageScriptValues& values);

// A value as the text of a JavaScript literal: its JSON encoding (invalid
// UTF-8 in strings becomes U+FFFD).
std::string scriptLiteral(const nlohmann::json& value);

using ScriptValue = std::pair<std::string_view, nlohmann::json>;

// Replaces every placeholder `__TEMPLATE_<name>__` in `source` with
// scriptLiteral() of the value named <name>, in one pass (text inserted is
// never scanned again). A placeholder without a value is left as it is.
std::string fillScriptTemplate(std::string_view source, const std::vector<ScriptValue>& values);

// The source of the page's Channel class (scripts/channel.js): an expression
// whose value is the class, for the global API script to take in.
std::string_view channelClassSource();

// The global API scripts, in the order they run: `__SHELL__` with its
// namespaces (its core.Channel being the class of channelClassSource()), then
// its window-state member. The configuration bundle carries them.
std::vector<std::string> globalApiScripts();

// Delivers an answer: runs `runCallback` of `__SHELL_INTERNALS__` with the
// callback id and the value written as a JSON literal.
std::string runCallbackScript(std::uint32_t callbackId, const nlohmann::json& value);

// Reports a message-transport record that could not be read: `console.error`
// with the message as a JSON string.
std::string consoleErrorScript(std::string_view message);

// `script` wrapped to run only in a document of `origin` (serialized), through
// the message channel's window.ipc.answer: the engine may have committed the
// next document, of another origin, by the time the script arrives. An empty
// origin: `script` as it is.
std::string documentGateScript(std::string_view origin, const std::string& script);

}  // namespace marlo::bridge
