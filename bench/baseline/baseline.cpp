// The bare engine: one GTK window with one WebKitGTK view and nothing else (no bridge, no services,
// no permission checks). The benchmarks measure the shell against this program, so it does the least
// a native host can do for each scenario:
//   - load the address given on the command line;
//   - script message handler "raw": each message's text goes straight back to the page by running
//     `__rawReply(<text as a JSON string>)` in it;
//   - custom scheme "rawecho" (secure, CORS-enabled): a POST answers its own body, a GET answers
//     n bytes ("rawecho://any/bytes?n=1024"), anything else an empty body.
//
// Usage: bench_baseline [--title T] [--size WxH] [--min-size WxH] [--undecorated] [--center]
//                       [--background RRGGBB] [--user-agent UA] URL
// Closing the window ends the process with exit code 0.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The defaults describe a run with no options. A minimum size of 0 or an empty background or user
// agent means "not given", and main then leaves that setting to the toolkit. The address has no
// usable default, so parseOptions refuses to return without one.
struct Options {
    std::string url;
    std::string title = "bench_baseline";
    int width = 1280;
    int height = 820;
    int minWidth = 0;
    int minHeight = 0;
    bool undecorated = false;
    bool center = false;
    std::string background;
    std::string userAgent;
};

// Ends the process with code 2, so a script can tell a bad command line from the 0 of a closed
// window. Because it never returns, callers need no error path after it.
[[noreturn]] void usage(const char* message)
{
    std::fprintf(stderr,
                 "bench_baseline: %s\n"
                 "usage: bench_baseline [--title T] [--size WxH] [--min-size WxH] [--undecorated] [--center]\n"
                 "                      [--background RRGGBB] [--user-agent UA] URL\n",
                 message);
    std::exit(2);
}

// True only when both numbers were read and are above zero: "800x600" gives 800 and 600, while
// "800" or "0x600" fails. The outputs may already be overwritten on failure, which does no harm
// here because both callers then exit through usage().
bool parseSize(const char* text, int& width, int& height)
{
    return std::sscanf(text, "%dx%d", &width, &height) == 2 && width > 0 && height > 0;
}

// Walks the arguments once, left to right. A repeated option keeps its last value, but a second
// address is an error.
Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Takes the argument after the current option and moves the loop's own index past it, so
        // the loop does not see the value again. With "--title T URL", i goes from 1 to 2 here and
        // the next round reads URL. The value is taken as it stands, even if it begins with a
        // dash.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                usage("missing value after an option");
            return argv[++i];
        };
        if (arg == "--title")
            options.title = value();
        else if (arg == "--size") {
            if (!parseSize(value(), options.width, options.height))
                usage("--size wants WxH");
        } else if (arg == "--min-size") {
            if (!parseSize(value(), options.minWidth, options.minHeight))
                usage("--min-size wants WxH");
        } else if (arg == "--undecorated")
            options.undecorated = true;
        else if (arg == "--center")
            options.center = true;
        else if (arg == "--background")
            options.background = value();
        else if (arg == "--user-agent")
            options.userAgent = value();
        else if (!arg.empty() && arg[0] == '-')
            usage("unknown option");
        else if (options.url.empty())
            options.url = arg;
        else
            usage("more than one address");
    }
    // Checked after the loop because the address may stand anywhere among the options.
    if (options.url.empty())
        usage("no address given");
    return options;
}

// JSON string literal of `text` (UTF-8 passes through; control characters, quotes, backslashes and the
// two JavaScript line terminators are escaped).
std::string jsonString(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    // Works byte by byte. The cast to unsigned matters: with a signed char, UTF-8 bytes from 0x80
    // up would be negative and fall into the control character branch below.
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80
                       && (static_cast<unsigned char>(text[i + 2]) == 0xA8
                           || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                // U+2028 and U+2029 are the UTF-8 sequences E2 80 A8 and E2 80 A9, so the third
                // byte decides which escape is written. The index then skips the two bytes already
                // consumed; without that they would be copied after the escape as broken UTF-8.
                out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

// --- "raw" script messages -------------------------------------------------------------------------

void onRawMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer userData)
{
    // The user data is the view that main passed when it connected the signal, so the reply runs
    // in the same view that owns the message manager.
    auto* webView = WEBKIT_WEB_VIEW(userData);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // A string is sent back as its own text, any other value as its JSON. Posting {a:1} gives the
    // text {"a":1}, which the page receives as a string, not as an object. A value without a JSON
    // form can yield null, which is answered as an empty string.
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    std::string script = "__rawReply(" + jsonString(text ? text : "") + ");";
    g_free(text);
    // The script is passed with its length. There is no callback, so the result of the page's
    // function is ignored.
    webkit_web_view_evaluate_javascript(webView, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

// --- "rawecho" custom scheme -----------------------------------------------------------------------

void respond(WebKitURISchemeRequest* request, GBytes* body)
{
    // The stream takes its own reference to the bytes, so the caller keeps its reference and
    // releases it after this function returns.
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "application/octet-stream");
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Content-Type");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Completes the POST branch of onRawEcho. It releases the two references that branch left for it:
// the sink it created and the extra one on the request.
void onBodyRead(GObject* source, GAsyncResult* result, gpointer userData)
{
    auto* request = static_cast<WebKitURISchemeRequest*>(userData);
    auto* sink = G_OUTPUT_STREAM(source);
    GError* error = nullptr;
    if (g_output_stream_splice_finish(sink, result, &error) < 0) {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    } else {
        // Stealing the bytes hands over the buffer without a copy. It requires a closed stream,
        // which the splice's CLOSE_TARGET flag has seen to by now.
        GBytes* body = g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(sink));
        respond(request, body);
        g_bytes_unref(body);
    }
    g_object_unref(sink);
    g_object_unref(request);
}

// The presence of a body picks the branch, not the method name. With a body the answer comes
// later, from onBodyRead; without one it is given before this function returns.
void onRawEcho(WebKitURISchemeRequest* request, gpointer)
{
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
        GOutputStream* sink = g_memory_output_stream_new_resizable();
        // The read is asynchronous, so the main loop keeps running during a large upload. The
        // request is referenced for the callback because it must outlive this function.
        g_output_stream_splice_async(sink, body,
                                     static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE
                                                                           | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                                     G_PRIORITY_DEFAULT, nullptr, onBodyRead, g_object_ref(request));
        g_object_unref(body);  // the splice holds its own reference
        return;
    }
    std::size_t count = 0;
    if (std::strcmp(webkit_uri_scheme_request_get_path(request), "/bytes") == 0) {
        GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
        if (uri && g_uri_get_query(uri)) {
            GHashTable* params = g_uri_parse_params(g_uri_get_query(uri), -1, "&", G_URI_PARAMS_NONE, nullptr);
            if (params) {
                if (auto* n = static_cast<const char*>(g_hash_table_lookup(params, "n")))
                    count = std::strtoull(n, nullptr, 10);
                g_hash_table_unref(params);
            }
        }
        if (uri)
            g_uri_unref(uri);
    }
    // g_malloc returns null for a size of zero, so at least one byte is allocated to give memset a
    // valid pointer. The GBytes still gets the real count and takes over the buffer, which is why
    // there is no g_free.
    auto* data = static_cast<char*>(g_malloc(count ? count : 1));
    std::memset(data, 'x', count);
    GBytes* body = g_bytes_new_take(data, count);
    respond(request, body);
    g_bytes_unref(body);
}

}  // namespace

int main(int argc, char** argv)
{
    // Runs before parseOptions because GTK removes the arguments it handles itself, which would
    // otherwise be refused as unknown options.
    gtk_init(&argc, &argv);
    Options options = parseOptions(argc, argv);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "rawecho", onRawEcho, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "rawecho");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "rawecho");

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // Context and manager can only be set while the view is being constructed, hence g_object_new
    // with properties. The view keeps its own reference to the manager, so the pointer stays
    // usable after the unref below.
    auto* webView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                 "user-content-manager", manager, nullptr));
    g_object_unref(manager);
    // The name here must match the detail after "::" in the signal below. It is also the name
    // pages use, as window.webkit.messageHandlers.raw.
    webkit_user_content_manager_register_script_message_handler(manager, "raw");
    g_signal_connect(manager, "script-message-received::raw", G_CALLBACK(onRawMessage), webView);

    if (!options.userAgent.empty())
        webkit_settings_set_user_agent(webkit_web_view_get_settings(webView), options.userAgent.c_str());

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
    // Testing the width is enough, since parseSize accepts a minimum only when both numbers are
    // positive.
    if (options.minWidth > 0) {
        GdkGeometry geometry{};
        geometry.min_width = options.minWidth;
        geometry.min_height = options.minHeight;
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (options.undecorated)
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    if (options.center)
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (!options.background.empty()) {
        // The option comes without the hash sign, so "202020" is parsed as "#202020". A bad value
        // ends the program here, before the window is shown.
        GdkRGBA colour;
        if (!gdk_rgba_parse(&colour, ("#" + options.background).c_str()))
            usage("--background wants RRGGBB");
        webkit_web_view_set_background_color(webView, &colour);
    }
    // Closing the window destroys it, which ends gtk_main below and lets main return 0.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webView));
    webkit_web_view_load_uri(webView, options.url.c_str());
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
