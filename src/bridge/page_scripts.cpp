// Builds the start-up script list from the embedded .js files and writes the
// native-to-page answer scripts.
#include "bridge/page_scripts.h"

#include "bridge/bridge_texts.h"
#include "bridge/message_record.h"
#include "marlo_page_scripts_embedded.h"

namespace marlo::bridge {

namespace {

using nlohmann::json;

// A name between these markers may hold only what isNameChar accepts, so a placeholder name with
// an underscore or hyphen in it would never be filled.
constexpr std::string_view kPlaceholderStart = "__TEMPLATE_";
constexpr std::string_view kPlaceholderEnd = "__";

// The only call pattern of this program: calls go straight to the transport.
constexpr std::string_view kPattern = "brownfield";

// The underscore is left out on purpose: the name scan in fillScriptTemplate has to stop at the
// first character of the closing marker.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Plug-in scripts run in their own function scope.
std::string wrapPluginScript(const std::string& script) {
    // The closing text follows on the script's last line, so a script that ends in a `//` comment
    // must bring its own final newline.
    return "(function () { " + script + " })();";
}

}  // namespace

std::string scriptLiteral(const json& value) {
    // An indent of -1 gives compact text on one line. The replace handler matters because the
    // default one throws on invalid UTF-8.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string fillScriptTemplate(std::string_view source, const std::vector<ScriptValue>& values) {
    std::string out;
    out.reserve(source.size());
    std::size_t pos = 0;
    while (pos < source.size()) {
        std::size_t start = source.find(kPlaceholderStart, pos);
        if (start == std::string_view::npos) break;
        std::size_t nameStart = start + kPlaceholderStart.size();
        std::size_t nameEnd = nameStart;
        while (nameEnd < source.size() && isNameChar(source[nameEnd])) ++nameEnd;
        std::string_view name = source.substr(nameStart, nameEnd - nameStart);
        const json* value = nullptr;
        // When the name runs to the end of the source, nameEnd equals its size; substr then
        // returns an empty view instead of throwing, and the comparison fails.
        if (!name.empty() && source.substr(nameEnd, kPlaceholderEnd.size()) == kPlaceholderEnd) {
            for (const auto& [key, candidate] : values) {
                if (key == name) {
                    value = &candidate;
                    break;
                }
            }
        }
        if (!value) {
            // Not a placeholder we know: copy its first character and go on.
            out.append(source.substr(pos, start + 1 - pos));
            // Moving on by one character keeps overlapping markers in reach: in
            // `__TEMPLATE__TEMPLATE_a__` the first hit at 0 has no name, and the real placeholder
            // starts at 10, inside that first marker.
            pos = start + 1;
            continue;
        }
        // With `x=__TEMPLATE_a__;` and the string b for a, start is 2, nameEnd is 14 and pos
        // becomes 16, which gives `x="b";`.
        out.append(source.substr(pos, start - pos));
        out.append(scriptLiteral(*value));
        pos = nameEnd + kPlaceholderEnd.size();
    }
    out.append(source.substr(pos));
    return out;
}

std::vector<std::string> buildPageScripts(const PageScriptValues& values) {
    std::vector<std::string> list;
    list.reserve(kBridgeScriptCount + values.globalApiScripts.size());

    list.emplace_back(scripts::pageFlag);
    // A template name missing from this list raises no error; its placeholder stays in the script
    // text, so names here and in the template must change together.
    list.push_back(fillScriptTemplate(scripts::transport, {
        {"bridgeKey", values.bridgeKey},
        {"osName", values.osName},
        {"channelFetchCommand", texts::kChannelFetchCommand},
        {"maxMessageBytes", kMaxMessageBytes},
        {"messageTooLargeText", texts::kMessageTooLarge},
        {"channelFullText", texts::kChannelFull},
        {"answerCutOffText", texts::kAnswerCutOff},
        {"errorCutOffText", texts::kErrorCutOff},
    }));
    list.push_back(fillScriptTemplate(scripts::metadata, {
        {"windowLabel", values.windowLabel},
        {"webviewLabel", values.webviewLabel},
    }));
    // The pattern is passed as an object, so it lands in the script as `{"pattern":"brownfield"}`.
    // The listeners object name must be the one given to the event support script below.
    list.push_back(fillScriptTemplate(scripts::bridgeCore, {
        {"osName", values.osName},
        {"scheme", values.scheme},
        {"pattern", json{{"pattern", kPattern}}},
        {"listenersFunctionName", kListenersFunctionName},
        {"listenersObjectName", kListenersObjectName},
    }));
    // Filling comes before wrapping. A single backslash as separator is written as `"\\"`, since
    // the JSON encoder escapes it.
    list.push_back(wrapPluginScript(fillScriptTemplate(scripts::pathConstants, {
        {"pathSeparator", values.pathSeparator},
        {"pathDelimiter", values.pathDelimiter},
    })));
    list.push_back(wrapPluginScript(fillScriptTemplate(scripts::eventSupport, {
        {"listenersObjectName", kListenersObjectName},
    })));
    list.push_back(wrapPluginScript(std::string(scripts::dragRegion)));

    // These go in as they are, neither filled nor wrapped, so their top-level declarations are not
    // confined to a function.
    for (const auto& script : values.globalApiScripts) list.push_back(script);
    return list;
}

std::string_view channelClassSource() { return scripts::channel; }

std::vector<std::string> globalApiScripts() {
    // global_api.js is a function expression taking the Channel class; both
    // are the program's own embedded sources.
    std::string api = std::string(scripts::globalApi);
    while (!api.empty() && (api.back() == '\n' || api.back() == ' ')) api.pop_back();
    // Adding the argument list turns the function expression into a call: sources F and C become
    // `F(C);`.
    api += "(" + std::string(channelClassSource()) + ");";
    return {std::move(api), std::string(scripts::windowStateApi)};
}

std::string runCallbackScript(std::uint32_t callbackId, const json& value) {
    // Id 7 with a null value gives `window.__SHELL_INTERNALS__.runCallback(7, null);`.
    return "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(callbackId) + ", " + scriptLiteral(value) +
           ");";
}

std::string documentGateScript(std::string_view origin, const std::string& script) {
    if (origin.empty()) return script;
    // The script becomes a function body, so it runs only if window.ipc.answer calls that
    // function.
    return "window.ipc.answer(" + scriptLiteral(json(std::string(origin))) + ", function () { " + script + " });";
}

std::string consoleErrorScript(std::string_view message) {
    return "console.error(" + scriptLiteral(json(std::string(message))) + ");";
}

}  // namespace marlo::bridge
