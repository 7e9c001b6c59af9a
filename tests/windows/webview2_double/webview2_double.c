/* A recording stand-in for the WebView2 loader, built as WebView2Loader.dll
 * and put beside a test executable in place of the SDK's loader. It exports
 * the loader's two entry points and implements, from the SDK's own headers,
 * the COM objects the program uses: environment, controller, web view,
 * settings, and the event arguments of the events it raises. Every call is
 * recorded as one line, "<method> <arguments>", in call order. Methods the
 * program is not meant to call answer E_NOTIMPL and are recorded as such.
 *
 * Like the engine, it completes environment, controller, start-up script and
 * script runs asynchronously: through window messages of the thread that
 * asked, so nothing completes unless that thread dispatches its messages.
 *
 * Tests drive it through the exported webview2_double_* functions: read the
 * record, make any recorded call fail with a chosen HRESULT, take the runtime
 * away, and raise the engine's events (web messages, resource requests and
 * the responses the page received, navigation events, new-window requests, an
 * element's full screen) as the engine would.
 *
 * Written in C: the SDK's C declarations give every interface as a table of
 * function pointers, so one generic E_NOTIMPL fills every slot the program
 * must not use. */
#define COBJMACROS
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* The SDK defines its interface ids as "extern" objects with initialisers,
 * which C compilers warn about; without "extern" they are plain selectany
 * definitions, the same objects. */
#undef EXTERN_C
#define EXTERN_C
#include "WebView2.h"

/* Marks a function for the DLL's export table, which is how a program that loads the DLL finds the
   loader's entry points and a test finds the control functions. */
#define EXPORT __declspec(dllexport)

/* ---------------------------------------------------------------- record */

static char* g_log = NULL;
/* Bytes in use, without the terminating zero. A reset sets it back to 0 and keeps the buffer for
   the next test. */
static size_t g_logSize = 0;
static size_t g_logCapacity = 0;

/* Appends `size` bytes and keeps the buffer zero-terminated, so the record can be handed out as a
   C string at any moment. Growing may move the buffer: a pointer got from webview2_double_log()
   holds only until the next recorded call. */
static void appendLog(const char* text, size_t size) {
    /* The extra byte is for the terminator. The buffer starts at 65536 bytes and doubles until the
       text fits: with 65530 bytes in use, adding 10 needs 65541, so the capacity becomes 131072. */
    if (g_logSize + size + 1 > g_logCapacity) {
        size_t capacity = g_logCapacity ? g_logCapacity * 2 : 65536;
        while (capacity < g_logSize + size + 1) capacity *= 2;
        g_log = (char*)realloc(g_log, capacity);
        g_logCapacity = capacity;
    }
    memcpy(g_log + g_logSize, text, size);
    g_logSize += size;
    g_log[g_logSize] = '\0';
}

/* UTF-16 to UTF-8 with line breaks and backslashes escaped, so that each
 * record stays one line. */
static void appendWide(LPCWSTR text) {
    /* A null pointer is written as "<null>", so the record tells it from an empty string, which
       adds nothing. */
    if (text == NULL) {
        appendLog("<null>", 6);
        return;
    }
    /* With length -1 the returned size counts the terminating zero. A size of 1 is therefore an
       empty string and 0 a failed conversion; both leave the record as it is. */
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    if (size <= 1) return;
    char* utf8 = (char*)malloc((size_t)size);
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, size, NULL, NULL);
    for (const char* p = utf8; *p; ++p) {
        /* Escaping the backslash too keeps the text unambiguous: a real line break becomes the two
           characters \n, while a backslash followed by n in the original becomes \\n. */
        if (*p == '\n') appendLog("\\n", 2);
        else if (*p == '\r') appendLog("\\r", 2);
        else if (*p == '\\') appendLog("\\\\", 2);
        else appendLog(p, 1);
    }
    free(utf8);
}

/* Records "<name> <printf arguments>" with %W taking a wide string. */
static void record(const char* name, const char* format, ...) {
    /* Builds one line piece by piece. For example, the name put_Bounds with the format
       "%d,%d,%d,%d" and 0, 0, 800, 600 gives "put_Bounds 0,0,800,600". An empty format leaves the
       bare name, without a trailing space. */
    appendLog(name, strlen(name));
    if (format && *format) {
        appendLog(" ", 1);
        va_list args;
        va_start(args, format);
        for (const char* f = format; *f; ++f) {
            if (*f != '%') {
                appendLog(f, 1);
                continue;
            }
            ++f;
            char buffer[64];
            int n = 0;
            /* Each letter takes one argument of a fixed type from the list, so a caller must pass
               exactly that type: a wide string for W, a narrow one for s, an int for d and a
               64-bit value for u. */
            switch (*f) {
                case 'W': appendWide(va_arg(args, LPCWSTR)); break;
                case 's': { const char* t = va_arg(args, const char*); appendLog(t, strlen(t)); break; }
                case 'd': n = snprintf(buffer, sizeof buffer, "%d", va_arg(args, int)); appendLog(buffer, (size_t)n); break;
                case 'u': n = snprintf(buffer, sizeof buffer, "%llu", (unsigned long long)va_arg(args, UINT64)); appendLog(buffer, (size_t)n); break;
                /* A pointer is written only as present or null. Its address would differ from run
                   to run, and tests could not compare the line with fixed text. */
                case 'p': n = snprintf(buffer, sizeof buffer, "%s", va_arg(args, void*) ? "handler" : "<null>"); appendLog(buffer, (size_t)n); break;
                /* An unknown letter is copied with its percent sign and takes no argument. */
                default: appendLog(f - 1, 2); break;
            }
        }
        va_end(args);
    }
    appendLog("\n", 1);
}

/* A request the engine handed to the program and then sent to the network,
 * because the program answered it with no response: a fault of the program
 * whenever it happens (the test fixtures fail on it). */
static const char kSentToNetwork[] = "WebResourceRequested.SentToNetwork";

/* ------------------------------------------------------------- failures */

static char g_failCall[128] = "";
/* The result that calls named by g_failCall return. One name is held at a time, so choosing
   another failure replaces the former one; an empty name means that no call fails. */
static HRESULT g_failResult = S_OK;
static int g_runtimeMissing = 0;

/* Compares the whole name, so "Navigate" does not touch "NavigationStarting" or a name ending in
   ".Completed". The failure is not used up by a call: it stays until another is chosen or the
   double is reset. Methods ask after recording, so a call that is made to fail still appears in
   the record. */
static HRESULT outcome(const char* name) {
    if (g_failCall[0] && strcmp(g_failCall, name) == 0) return g_failResult;
    return S_OK;
}

/* The engine's objects belong to the thread that created the environment:
 * a call from any other thread fails with RPC_E_WRONG_THREAD. After the
 * controller's Close, the web view's and the controller's methods fail too.
 * Both are recorded, so a test sees what the program attempted. */
static DWORD g_thread = 0;

/* Methods run this first and return at once on failure. The refused call is then recorded only as
   "RPC_E_WRONG_THREAD Navigate" or "AfterClose Navigate", not under its own name with its
   arguments. */
static HRESULT guard(const char* name, int closed) {
    /* g_thread is 0 until an environment has been asked for, and until then no thread is refused.
       The thread is checked before the closed state, so a call that breaks both rules is reported
       as a wrong thread. */
    if (g_thread != 0 && GetCurrentThreadId() != g_thread) {
        record("RPC_E_WRONG_THREAD", "%s", name);
        return RPC_E_WRONG_THREAD;
    }
    if (closed) {
        record("AfterClose", "%s", name);
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    return S_OK;
}

/* ------------------------------------------------------ generic objects */

/* Every object: its table first, as COM lays it out, then a reference
 * count and the interfaces it answers to. */
typedef struct Object {
    /* Must stay the first member, and an Object must stay the first member of each derived struct:
       a caller finds the method table through the first pointer of the object, and the casts
       between Object and the derived types rest on the same address. */
    const void* vtbl;
    /* Starts at 1 for the creator and is changed only with interlocked operations. */
    LONG refs;
    const IID* const* iids; /* null-terminated */
    /* Lets go of what the derived struct owns, but does not free the struct itself: objectRelease
       does that afterwards. NULL for objects that own nothing. */
    void (*destroy)(struct Object* self);
} Object;

/* The runtime the double plays: its version, and whether it is older than
 * the SDK, so that the interfaces added since are missing. */
static WCHAR g_runtimeVersion[64] = L"131.0.2903.40";
static int g_oldRuntime = 0; /* 1: without ICoreWebView2Settings9, 2: without ICoreWebView2_22 */

/* The two bits are independent, so a mask of 3 hides both interfaces. The older interfaces of the
   same object still answer, which is how a program meets a runtime that lacks only the newest
   ones. */
static int missingFromRuntime(REFIID riid) {
    if ((g_oldRuntime & 1) && IsEqualIID(riid, &IID_ICoreWebView2Settings9)) return 1;
    if ((g_oldRuntime & 2) && IsEqualIID(riid, &IID_ICoreWebView2_22)) return 1;
    return 0;
}

/* Hands out the same pointer for each interface of the list. That works because the table is laid
   out for the newest interface, and each older one in the list is a leading part of it. A refused
   interface sets the result to NULL and leaves the count alone. */
static HRESULT STDMETHODCALLTYPE objectQueryInterface(void* raw, REFIID riid, void** out) {
    Object* self = (Object*)raw;
    if (out == NULL) return E_POINTER;
    if (IsEqualIID(riid, &IID_IUnknown)) goto found;
    /* Asked before the object's own list, because the list names the newest interfaces whatever
       runtime is being played. */
    if (missingFromRuntime(riid)) {
        *out = NULL;
        return E_NOINTERFACE;
    }
    for (const IID* const* iid = self->iids; *iid; ++iid) {
        if (IsEqualIID(riid, *iid)) goto found;
    }
    *out = NULL;
    return E_NOINTERFACE;
found:
    *out = self;
    /* The reference belongs to the caller, who must release it. */
    InterlockedIncrement(&self->refs);
    return S_OK;
}

static ULONG STDMETHODCALLTYPE objectAddRef(void* raw) { return (ULONG)InterlockedIncrement(&((Object*)raw)->refs); }

/* The last release runs the object's own clean-up while its fields are still readable, and frees
   the memory after it. The count is taken from the decrement itself, not read again, as the object
   may be gone by then. */
static ULONG STDMETHODCALLTYPE objectRelease(void* raw) {
    Object* self = (Object*)raw;
    LONG left = InterlockedDecrement(&self->refs);
    if (left == 0) {
        if (self->destroy) self->destroy(self);
        free(self);
    }
    return (ULONG)left;
}

/* Fills a whole table with the one answer for methods nobody should call;
 * on x64 one calling convention serves every signature. */
static HRESULT STDMETHODCALLTYPE notImplemented(void) {
    record("E_NOTIMPL", "");
    return E_NOTIMPL;
}

/* A neutral function pointer type. Slots of different signatures are stored through it, and each
   caller calls through the real signature declared in the SDK's table. */
typedef void (*AnyMethod)(void);

/* Must run before any SET on the same table, since it writes each slot. `size` is the table's size
   in bytes: on x64, with pointers of 8 bytes, a table of 80 bytes has 10 slots. */
static void fillTable(void* table, size_t size) {
    AnyMethod* slots = (AnyMethod*)table;
    for (size_t i = 0; i < size / sizeof(AnyMethod); ++i) slots[i] = (AnyMethod)notImplemented;
    /* The first three slots of a COM interface are QueryInterface, AddRef and Release, in this
       order, so the shared versions fit each table here. */
    slots[0] = (AnyMethod)objectQueryInterface;
    slots[1] = (AnyMethod)objectAddRef;
    slots[2] = (AnyMethod)objectRelease;
}

/* Puts `fn` into the slot `member` of `table`; the double's methods take
 * their object as void*, the tables' slots as the interface pointer. */
#define SET(table, member, fn) ((table)->member = (__typeof__((table)->member))(fn))

/* `size` is that of the derived struct, whose further fields start out as zero or NULL; the
   clean-up functions count on this for fields that were never set. The caller owns the one
   reference the object starts with. */
static void* newObject(size_t size, const void* vtbl, const IID* const* iids, void (*destroy)(Object*)) {
    Object* self = (Object*)calloc(1, size);
    self->vtbl = vtbl;
    self->refs = 1;
    self->iids = iids;
    self->destroy = destroy;
    return self;
}

/* Clears the variable after releasing it, so a second use does nothing, and accepts NULL. It needs
   a variable or field, not a value, and evaluates it more than once. The do/while form lets it
   stand as one statement after an if. */
#define RELEASE(p)                               \
    do {                                         \
        if (p) IUnknown_Release((IUnknown*)(p)); \
        (p) = NULL;                              \
    } while (0)

/* For strings that leave through a COM out parameter: the receiver frees them with CoTaskMemFree.
   NULL becomes an empty string, so a field that was never set reads as "" to the program. */
static LPWSTR coTaskCopy(LPCWSTR text) {
    if (text == NULL) text = L"";
    size_t size = (wcslen(text) + 1) * sizeof(WCHAR);
    LPWSTR out = (LPWSTR)CoTaskMemAlloc(size);
    memcpy(out, text, size);
    return out;
}

/* For strings the double keeps itself, freed with free(). Unlike coTaskCopy it keeps NULL as NULL.
   The two allocators must not be mixed. */
static LPWSTR wideCopy(LPCWSTR text) {
    if (text == NULL) return NULL;
    size_t size = (wcslen(text) + 1) * sizeof(WCHAR);
    LPWSTR out = (LPWSTR)malloc(size);
    memcpy(out, text, size);
    return out;
}

/* -------------------------------------------------- asynchronous completions */

enum CompletionKind { kEnvironment, kController, kScriptAdded, kScriptRun };

/* One asynchronous answer waiting to be delivered. It owns a reference to its handler and to its
   value, so both survive until runCompletions has called the handler, even when the program or the
   double drops its own reference in the meantime. */
typedef struct Completion {
    enum CompletionKind kind;
    IUnknown* handler;
    /* The new environment or controller. NULL for the script completions and for a creation that
       failed. */
    IUnknown* value;
    HRESULT result;
    /* The number of the start-up script, which becomes its id; the other kinds pass 0. */
    int number;
    struct Completion* next;
} Completion;

/* A singly linked queue in order of arrival: added at the tail, taken from the head. Both ends are
   NULL when it is empty, and runCompletions must keep that so, because complete() decides by the
   tail whether to link or to start anew. */
static Completion* g_queueHead = NULL;
static Completion* g_queueTail = NULL;
/* A message-only window, made on the first completion. Windows dispatches a window's messages on
   the thread that created it, so that is the thread on which the handlers run. */
static HWND g_sink = NULL;
#define WM_DOUBLE_COMPLETE (WM_APP + 0x2f)

/* Delivers what is queued, including completions that a handler adds while the loop runs. Each of
   those has also posted a message of its own, which then finds the queue empty and does nothing. */
static void runCompletions(void) {
    while (g_queueHead) {
        Completion* c = g_queueHead;
        /* The entry is unlinked before its handler is called. A handler may queue more work or
           dispatch messages, which brings control back here, and it must then find a consistent
           queue that no longer holds this entry. */
        g_queueHead = c->next;
        if (!g_queueHead) g_queueTail = NULL;
        switch (c->kind) {
            case kEnvironment: {
                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h = (void*)c->handler;
                h->lpVtbl->Invoke(h, c->result, (ICoreWebView2Environment*)c->value);
                break;
            }
            case kController: {
                ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h = (void*)c->handler;
                h->lpVtbl->Invoke(h, c->result, (ICoreWebView2Controller*)c->value);
                break;
            }
            case kScriptAdded: {
                ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h = (void*)c->handler;
                WCHAR id[32];
                /* The id is the script's number as text, "1" for the first script of a web view.
                   It lives on the stack, so a handler that needs it later must copy it. */
                swprintf(id, 32, L"%d", c->number);
                h->lpVtbl->Invoke(h, c->result, id);
                break;
            }
            case kScriptRun: {
                ICoreWebView2ExecuteScriptCompletedHandler* h = (void*)c->handler;
                /* No script is really run, so the result is the JSON text null whatever the script
                   was. */
                h->lpVtbl->Invoke(h, c->result, L"null");
                break;
            }
        }
        /* Drops the references taken in complete(). A handler that wants to keep the environment
           or the controller must have added its own by now, or the object is destroyed here. */
        RELEASE(c->handler);
        RELEASE(c->value);
        free(c);
    }
}

static LRESULT CALLBACK sinkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    /* One message empties the whole queue, so the number of messages need not match the number of
       completions. */
    if (message == WM_DOUBLE_COMPLETE) {
        runCompletions();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

/* Controller completions kept back on the test's request, as an engine
 * that takes its time would. */
static int g_holdControllers = 0;
/* Controller completions kept back, linked through the same `next` field as the queue. An entry is
   in one of the two lists at a time. */
static Completion* g_held = NULL;

/* Queues a completion for the calling thread's message loop. */
static void complete(enum CompletionKind kind, void* handler, void* value, HRESULT result, int number) {
    /* Without a handler there is nobody to tell, so nothing is queued. The value is then freed
       when the caller releases its own reference. */
    if (handler == NULL) return;
    /* The window is created once and reused, so its class is registered just once too. */
    if (g_sink == NULL) {
        WNDCLASSW cls = {0};
        cls.lpfnWndProc = sinkProc;
        cls.hInstance = GetModuleHandleW(NULL);
        cls.lpszClassName = L"WebView2DoubleCompletions";
        RegisterClassW(&cls);
        g_sink = CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, cls.hInstance, NULL);
    }
    Completion* c = (Completion*)calloc(1, sizeof *c);
    c->kind = kind;
    c->handler = (IUnknown*)handler;
    /* Own references, because the callers release theirs straight after this call and the program
       may let go of the handler before the message arrives. */
    IUnknown_AddRef(c->handler);
    c->value = (IUnknown*)value;
    if (c->value) IUnknown_AddRef(c->value);
    c->result = result;
    c->number = number;
    /* Only controllers can be kept back. No message is posted for such an entry;
       webview2_double_complete_held() moves it to the queue and posts one then. */
    if (kind == kController && g_holdControllers) {
        c->next = g_held;
        g_held = c;
        return;
    }
    if (g_queueTail) g_queueTail->next = c;
    else g_queueHead = c;
    g_queueTail = c;
    /* Posting, not calling, lets the asking method return first. A program that relies on the
       handler having run by the time the method returns therefore fails here as it would with the
       engine. */
    PostMessageW(g_sink, WM_DOUBLE_COMPLETE, 0, 0);
}

/* ---------------------------------------------------------------- settings */

typedef struct Settings {
    /* Holds no values: what the program sets is only recorded, and the record is what tests look
       at. */
    Object base;
} Settings;

/* One table shared by the settings objects. It has the layout of the ninth interface, so a pointer
   to it also serves callers that know only an earlier one. */
static ICoreWebView2Settings9Vtbl g_settingsVtbl;
static const IID* const g_settingsIids[] = {&IID_ICoreWebView2Settings,  &IID_ICoreWebView2Settings2,
                                            &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4,
                                            &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6,
                                            &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8,
                                            &IID_ICoreWebView2Settings9, NULL};

/* Makes one setter that records its name and value and returns the chosen outcome.
   put_IsScriptEnabled with FALSE gives the line "put_IsScriptEnabled 0", and the same name is the
   one to pass to webview2_double_fail(). */
#define BOOL_SETTING(name)                                              \
    static HRESULT STDMETHODCALLTYPE settings_##name(void* self, BOOL value) { \
        (void)self;                                                     \
        record(#name, "%d", (int)value);                                \
        return outcome(#name);                                          \
    }
BOOL_SETTING(put_IsScriptEnabled)
BOOL_SETTING(put_IsWebMessageEnabled)
BOOL_SETTING(put_AreDefaultScriptDialogsEnabled)
BOOL_SETTING(put_IsStatusBarEnabled)
BOOL_SETTING(put_AreDevToolsEnabled)
BOOL_SETTING(put_AreDefaultContextMenusEnabled)
BOOL_SETTING(put_AreHostObjectsAllowed)
BOOL_SETTING(put_IsZoomControlEnabled)
BOOL_SETTING(put_IsBuiltInErrorPageEnabled)
BOOL_SETTING(put_AreBrowserAcceleratorKeysEnabled)
BOOL_SETTING(put_IsPasswordAutosaveEnabled)
BOOL_SETTING(put_IsGeneralAutofillEnabled)
BOOL_SETTING(put_IsPinchZoomEnabled)
BOOL_SETTING(put_IsSwipeNavigationEnabled)
BOOL_SETTING(put_IsReputationCheckingRequired)
BOOL_SETTING(put_IsNonClientRegionSupportEnabled)

static HRESULT STDMETHODCALLTYPE settings_put_UserAgent(void* self, LPCWSTR value) {
    (void)self;
    record("put_UserAgent", "%W", value);
    return outcome("put_UserAgent");
}

/* Each call makes a fresh object with its own count. That makes no difference to the program,
   since the objects hold no values. */
static Settings* newSettings(void) {
    static int ready = 0;
    /* The shared table is filled on first use. fillTable comes first and the setters after it;
       what is not set below, such as the getters, stays at E_NOTIMPL and shows up in the record. */
    if (!ready) {
        ICoreWebView2Settings9Vtbl* t = &g_settingsVtbl;
        fillTable(t, sizeof *t);
        SET(t, put_IsScriptEnabled, settings_put_IsScriptEnabled);
        SET(t, put_IsWebMessageEnabled, settings_put_IsWebMessageEnabled);
        SET(t, put_AreDefaultScriptDialogsEnabled, settings_put_AreDefaultScriptDialogsEnabled);
        SET(t, put_IsStatusBarEnabled, settings_put_IsStatusBarEnabled);
        SET(t, put_AreDevToolsEnabled, settings_put_AreDevToolsEnabled);
        SET(t, put_AreDefaultContextMenusEnabled, settings_put_AreDefaultContextMenusEnabled);
        SET(t, put_AreHostObjectsAllowed, settings_put_AreHostObjectsAllowed);
        SET(t, put_IsZoomControlEnabled, settings_put_IsZoomControlEnabled);
        SET(t, put_IsBuiltInErrorPageEnabled, settings_put_IsBuiltInErrorPageEnabled);
        SET(t, put_UserAgent, settings_put_UserAgent);
        SET(t, put_AreBrowserAcceleratorKeysEnabled, settings_put_AreBrowserAcceleratorKeysEnabled);
        SET(t, put_IsPasswordAutosaveEnabled, settings_put_IsPasswordAutosaveEnabled);
        SET(t, put_IsGeneralAutofillEnabled, settings_put_IsGeneralAutofillEnabled);
        SET(t, put_IsPinchZoomEnabled, settings_put_IsPinchZoomEnabled);
        SET(t, put_IsSwipeNavigationEnabled, settings_put_IsSwipeNavigationEnabled);
        SET(t, put_IsReputationCheckingRequired, settings_put_IsReputationCheckingRequired);
        SET(t, put_IsNonClientRegionSupportEnabled, settings_put_IsNonClientRegionSupportEnabled);
        ready = 1;
    }
    return (Settings*)newObject(sizeof(Settings), &g_settingsVtbl, g_settingsIids, NULL);
}

/* ------------------------------------------------------------ event args */

/* One event-arguments object for every event the double raises: the
 * fields each event reads, and the outcome the handler leaves. */
typedef struct Args {
    /* Which event the object stands for is decided only by the table and the interface list given
       to newArgs. Fields that the event has no use for stay zero. */
    Object base;
    LPWSTR uri;       /* Source / Uri */
    LPWSTR json;      /* web message as JSON */
    LPWSTR text;      /* web message as a string, or NULL */
    UINT64 navigationId;
    BOOL flag;        /* IsUserInitiated / IsErrorPage / IsSuccess */
    int status;       /* WebErrorStatus */
    int httpStatus;
    /* Written by the handler and read by the raise function right after Invoke, before it releases
       the object. */
    BOOL handled;     /* put_Handled */
    BOOL cancel;      /* put_Cancel */
    /* WebResourceRequested */
    IUnknown* request;
    /* Two types share this field: a Response set by the program for a resource request, and a
       ResponseView for a response the page received. The table in use tells which, so code that
       casts it must know which event it serves. */
    IUnknown* response;
    /* Deferrals taken and Complete calls made, counted apart, so a test can see a deferral that
       was left open or completed twice. */
    int deferrals;
    int completions;
} Args;

/* Runs when the last holder lets go, which may be the test, the handler or an open deferral. Both
   free() and RELEASE accept the NULL fields that an event did not use. */
static void destroyArgs(Object* raw) {
    Args* self = (Args*)raw;
    free(self->uri);
    free(self->json);
    free(self->text);
    RELEASE(self->request);
    RELEASE(self->response);
}

/* Serves as get_Source for web messages and as get_Uri for new windows and navigations; both
   addresses are kept in `uri`. */
static HRESULT STDMETHODCALLTYPE args_get_Uri(void* raw, LPWSTR* value) {
    *value = coTaskCopy(((Args*)raw)->uri);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE args_get_WebMessageAsJson(void* raw, LPWSTR* value) {
    *value = coTaskCopy(((Args*)raw)->json);
    return S_OK;
}
/* Without a text the call fails with E_INVALIDARG and a NULL string, which is WebView2's answer
   for a message that is not a string. */
static HRESULT STDMETHODCALLTYPE args_TryGetWebMessageAsString(void* raw, LPWSTR* value) {
    Args* self = (Args*)raw;
    if (!self->text) {
        *value = NULL;
        return E_INVALIDARG;
    }
    *value = coTaskCopy(self->text);
    return S_OK;
}
/* One getter for several boolean properties; the raise function stores whichever one its event
   has. */
static HRESULT STDMETHODCALLTYPE args_get_Flag(void* raw, BOOL* value) {
    *value = ((Args*)raw)->flag;
    return S_OK;
}
/* Answers IsRedirected: the navigations raised here are never redirects. */
static HRESULT STDMETHODCALLTYPE args_get_FalseFlag(void* raw, BOOL* value) {
    (void)raw;
    *value = FALSE;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE args_get_NavigationId(void* raw, UINT64* value) {
    *value = ((Args*)raw)->navigationId;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE args_get_WebErrorStatus(void* raw, COREWEBVIEW2_WEB_ERROR_STATUS* value) {
    *value = (COREWEBVIEW2_WEB_ERROR_STATUS)((Args*)raw)->status;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE args_get_HttpStatusCode(void* raw, int* value) {
    *value = ((Args*)raw)->httpStatus;
    return S_OK;
}
/* ProcessFailed: the kind in `status`, the reason in `httpStatus`. */
static HRESULT STDMETHODCALLTYPE args_get_ProcessFailedKind(void* raw, COREWEBVIEW2_PROCESS_FAILED_KIND* value) {
    *value = (COREWEBVIEW2_PROCESS_FAILED_KIND)((Args*)raw)->status;
    return S_OK;
}
/* Reads `httpStatus`, where webview2_double_raise_process_failed() puts the reason. This event has
   no HTTP status, so the two uses do not meet. */
static HRESULT STDMETHODCALLTYPE args_get_Reason(void* raw, COREWEBVIEW2_PROCESS_FAILED_REASON* value) {
    *value = (COREWEBVIEW2_PROCESS_FAILED_REASON)((Args*)raw)->httpStatus;
    return S_OK;
}
/* A fixed value, as the raise function takes no exit code. */
static HRESULT STDMETHODCALLTYPE args_get_ExitCode(void* raw, int* value) {
    (void)raw;
    *value = -1;
    return S_OK;
}
/* Only the new-window table uses this setter, so the event's name can be fixed in the record. The
   value is kept for webview2_double_raise_new_window() to return. */
static HRESULT STDMETHODCALLTYPE args_put_Handled(void* raw, BOOL value) {
    record("NewWindowRequested.put_Handled", "%d", (int)value);
    ((Args*)raw)->handled = value;
    return S_OK;
}
/* Cancelling has no effect inside the double: the test learns of it from the raise function's
   result and decides which events follow. */
static HRESULT STDMETHODCALLTYPE args_put_Cancel(void* raw, BOOL value) {
    record("NavigationStarting.put_Cancel", "%d", (int)value);
    ((Args*)raw)->cancel = value;
    return S_OK;
}

/* A separate table for each event, although the objects behind them share one struct. A method
   that does not belong to the event, or that is not set up, answers E_NOTIMPL. */
static ICoreWebView2WebMessageReceivedEventArgsVtbl g_messageArgsVtbl;
static const IID* const g_messageArgsIids[] = {&IID_ICoreWebView2WebMessageReceivedEventArgs, NULL};
static ICoreWebView2NewWindowRequestedEventArgsVtbl g_newWindowArgsVtbl;
static const IID* const g_newWindowArgsIids[] = {&IID_ICoreWebView2NewWindowRequestedEventArgs, NULL};
static ICoreWebView2NavigationStartingEventArgsVtbl g_startingArgsVtbl;
static const IID* const g_startingArgsIids[] = {&IID_ICoreWebView2NavigationStartingEventArgs, NULL};
static ICoreWebView2ContentLoadingEventArgsVtbl g_loadingArgsVtbl;
static const IID* const g_loadingArgsIids[] = {&IID_ICoreWebView2ContentLoadingEventArgs, NULL};
/* The second version of the interface, because the HTTP status code was added there. Its table
   begins with the slots of the first, so one table serves both ids. */
static ICoreWebView2NavigationCompletedEventArgs2Vtbl g_completedArgsVtbl;
static const IID* const g_completedArgsIids[] = {&IID_ICoreWebView2NavigationCompletedEventArgs,
                                                 &IID_ICoreWebView2NavigationCompletedEventArgs2, NULL};

static ICoreWebView2ProcessFailedEventArgs2Vtbl g_failedArgsVtbl;
static const IID* const g_failedArgsIids[] = {&IID_ICoreWebView2ProcessFailedEventArgs,
                                              &IID_ICoreWebView2ProcessFailedEventArgs2, NULL};

/* Fills the tables of the events that carry no resource request. newArgs calls this each time, and
   the flag makes the later calls return at once. */
static void initArgsTables(void) {
    static int ready = 0;
    if (ready) return;
    ready = 1;
    fillTable(&g_messageArgsVtbl, sizeof g_messageArgsVtbl);
    SET(&g_messageArgsVtbl, get_Source, args_get_Uri);
    SET(&g_messageArgsVtbl, get_WebMessageAsJson, args_get_WebMessageAsJson);
    SET(&g_messageArgsVtbl, TryGetWebMessageAsString, args_TryGetWebMessageAsString);

    fillTable(&g_newWindowArgsVtbl, sizeof g_newWindowArgsVtbl);
    SET(&g_newWindowArgsVtbl, get_Uri, args_get_Uri);
    SET(&g_newWindowArgsVtbl, put_Handled, args_put_Handled);
    SET(&g_newWindowArgsVtbl, get_IsUserInitiated, args_get_Flag);

    fillTable(&g_startingArgsVtbl, sizeof g_startingArgsVtbl);
    SET(&g_startingArgsVtbl, get_Uri, args_get_Uri);
    SET(&g_startingArgsVtbl, get_IsUserInitiated, args_get_Flag);
    SET(&g_startingArgsVtbl, get_IsRedirected, args_get_FalseFlag);
    SET(&g_startingArgsVtbl, put_Cancel, args_put_Cancel);
    SET(&g_startingArgsVtbl, get_NavigationId, args_get_NavigationId);

    fillTable(&g_loadingArgsVtbl, sizeof g_loadingArgsVtbl);
    SET(&g_loadingArgsVtbl, get_IsErrorPage, args_get_Flag);
    SET(&g_loadingArgsVtbl, get_NavigationId, args_get_NavigationId);

    fillTable(&g_completedArgsVtbl, sizeof g_completedArgsVtbl);
    SET(&g_completedArgsVtbl, get_IsSuccess, args_get_Flag);
    SET(&g_completedArgsVtbl, get_WebErrorStatus, args_get_WebErrorStatus);
    SET(&g_completedArgsVtbl, get_NavigationId, args_get_NavigationId);
    SET(&g_completedArgsVtbl, get_HttpStatusCode, args_get_HttpStatusCode);

    fillTable(&g_failedArgsVtbl, sizeof g_failedArgsVtbl);
    SET(&g_failedArgsVtbl, get_ProcessFailedKind, args_get_ProcessFailedKind);
    SET(&g_failedArgsVtbl, get_Reason, args_get_Reason);
    SET(&g_failedArgsVtbl, get_ExitCode, args_get_ExitCode);
}

/* Makes sure only of the tables that initArgsTables fills. A caller that passes g_resourceArgsVtbl
   or g_receivedArgsVtbl must have called initResourceTables() before, or the object would have a
   table of null slots. */
static Args* newArgs(const void* vtbl, const IID* const* iids) {
    initArgsTables();
    return (Args*)newObject(sizeof(Args), vtbl, iids, destroyArgs);
}

/* ------------------------------------------------ web resource requests */

/* The request headers, as "Name: value" pairs. */
typedef struct Headers {
    Object base;
    /* Two parallel arrays: names[i] belongs to values[i] for i below `count`. The strings and the
       arrays are owned by this object. */
    LPWSTR* names;
    LPWSTR* values;
    int count;
    int position; /* for the iterator */
} Headers;

/* Frees header collections and iterators alike, since an iterator is a Headers object with its own
   copies. */
static void destroyHeaders(Object* raw) {
    Headers* self = (Headers*)raw;
    for (int i = 0; i < self->count; ++i) {
        free(self->names[i]);
        free(self->values[i]);
    }
    free(self->names);
    free(self->values);
}

static ICoreWebView2HttpRequestHeadersVtbl g_headersVtbl;
static const IID* const g_headersIids[] = {&IID_ICoreWebView2HttpRequestHeaders, NULL};
static ICoreWebView2HttpHeadersCollectionIteratorVtbl g_iteratorVtbl;
static const IID* const g_iteratorIids[] = {&IID_ICoreWebView2HttpHeadersCollectionIterator, NULL};

/* Declared ahead because the two functions need each other: the iterator is made by newHeaders,
   and newHeaders puts headers_GetIterator into the table. */
static Headers* newHeaders(const void* vtbl, const IID* const* iids, LPCWSTR lines);

/* The iterator gets a full copy of the pairs, so it stays valid after the collection it came from
   is released, and several iterators move independently. */
static HRESULT STDMETHODCALLTYPE headers_GetIterator(void* raw, ICoreWebView2HttpHeadersCollectionIterator** out) {
    Headers* self = (Headers*)raw;
    Headers* it = newHeaders(&g_iteratorVtbl, g_iteratorIids, NULL);
    /* One element more than needed, so that an empty collection does not ask for zero bytes. */
    it->names = (LPWSTR*)calloc((size_t)self->count + 1, sizeof(LPWSTR));
    it->values = (LPWSTR*)calloc((size_t)self->count + 1, sizeof(LPWSTR));
    for (int i = 0; i < self->count; ++i) {
        it->names[i] = wideCopy(self->names[i]);
        it->values[i] = wideCopy(self->values[i]);
    }
    it->count = self->count;
    *out = (ICoreWebView2HttpHeadersCollectionIterator*)it;
    return S_OK;
}
/* Past the last header it fails and leaves both results untouched. Otherwise the caller owns the
   two strings and frees them with CoTaskMemFree. */
static HRESULT STDMETHODCALLTYPE iterator_GetCurrentHeader(void* raw, LPWSTR* name, LPWSTR* value) {
    Headers* self = (Headers*)raw;
    if (self->position >= self->count) return E_FAIL;
    *name = coTaskCopy(self->names[self->position]);
    *value = coTaskCopy(self->values[self->position]);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE iterator_get_HasCurrentHeader(void* raw, BOOL* has) {
    Headers* self = (Headers*)raw;
    *has = self->position < self->count;
    return S_OK;
}
/* The position stops at `count` and does not run on. With two headers the first call moves to 1
   and reports TRUE, the second moves to 2 and reports FALSE, and further calls stay at 2 with
   FALSE. */
static HRESULT STDMETHODCALLTYPE iterator_MoveNext(void* raw, BOOL* has) {
    Headers* self = (Headers*)raw;
    if (self->position < self->count) ++self->position;
    *has = self->position < self->count;
    return S_OK;
}

/* "Name: value\nName: value" */
static Headers* newHeaders(const void* vtbl, const IID* const* iids, LPCWSTR lines) {
    static int ready = 0;
    /* Both tables are filled here, the iterator's too: an iterator can only come from a
       collection, so its table is ready before it is needed. */
    if (!ready) {
        ready = 1;
        fillTable(&g_headersVtbl, sizeof g_headersVtbl);
        SET(&g_headersVtbl, GetIterator, headers_GetIterator);
        fillTable(&g_iteratorVtbl, sizeof g_iteratorVtbl);
        SET(&g_iteratorVtbl, GetCurrentHeader, iterator_GetCurrentHeader);
        SET(&g_iteratorVtbl, get_HasCurrentHeader, iterator_get_HasCurrentHeader);
        SET(&g_iteratorVtbl, MoveNext, iterator_MoveNext);
    }
    /* NULL for the table and the list means a request's header collection; only
       headers_GetIterator passes its own. */
    Headers* self = (Headers*)newObject(sizeof(Headers), vtbl ? vtbl : &g_headersVtbl, iids ? iids : g_headersIids,
                                        destroyHeaders);
    /* No text gives an object with no pairs and no arrays. headers_GetIterator relies on this and
       attaches its own arrays. */
    if (lines == NULL) return self;
    /* An upper bound for the number of pairs: one more than the line breaks, so "A: 1\nB: 2" gives
       2. Lines without a colon leave places unused, as `count` grows only for pairs that were
       stored. */
    int capacity = 1;
    for (LPCWSTR p = lines; *p; ++p) capacity += *p == L'\n';
    self->names = (LPWSTR*)calloc((size_t)capacity, sizeof(LPWSTR));
    self->values = (LPWSTR*)calloc((size_t)capacity, sizeof(LPWSTR));
    LPCWSTR line = lines;
    while (*line) {
        LPCWSTR end = wcschr(line, L'\n');
        size_t length = end ? (size_t)(end - line) : wcslen(line);
        /* The search stays within the line and stops at the first colon, so a value may hold
           colons itself: "Host: a:80" gives the name "Host" and the value "a:80". */
        LPCWSTR colon = wmemchr(line, L':', length);
        /* A line without a colon, an empty one included, is skipped. */
        if (colon) {
            size_t nameLength = (size_t)(colon - line);
            LPCWSTR value = colon + 1;
            while (value < line + length && *value == L' ') ++value;
            /* What is left of the line after the spaces. In "Range: bytes=0-9", 16 characters
               long, the colon is at 5 and the value starts at 7, so the name has 5 characters and
               the value 9. */
            size_t valueLength = (size_t)(line + length - value);
            /* The additional zeroed character ends the string, as wmemcpy copies none. */
            self->names[self->count] = (LPWSTR)calloc(nameLength + 1, sizeof(WCHAR));
            wmemcpy(self->names[self->count], line, nameLength);
            self->values[self->count] = (LPWSTR)calloc(valueLength + 1, sizeof(WCHAR));
            wmemcpy(self->values[self->count], value, valueLength);
            ++self->count;
        }
        /* The last line has no line break after it. When the text does end in one, `line` comes to
           stand on the terminating zero and the loop ends by its own condition. */
        if (!end) break;
        line = end + 1;
    }
    return self;
}

/* The request as the handler sees it. It owns its strings and one reference each to the headers
   and to the body stream; `content` is NULL for a request without a body. */
typedef struct Request {
    Object base;
    LPWSTR uri;
    LPWSTR method;
    Headers* headers;
    IStream* content;
} Request;

static void destroyRequest(Object* raw) {
    Request* self = (Request*)raw;
    free(self->uri);
    free(self->method);
    RELEASE(self->headers);
    RELEASE(self->content);
}
static HRESULT STDMETHODCALLTYPE request_get_Uri(void* raw, LPWSTR* value) {
    *value = coTaskCopy(((Request*)raw)->uri);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE request_get_Method(void* raw, LPWSTR* value) {
    *value = coTaskCopy(((Request*)raw)->method);
    return S_OK;
}
/* A request without a body gives NULL and still succeeds, so the program must test the pointer and
   not only the result. */
static HRESULT STDMETHODCALLTYPE request_get_Content(void* raw, IStream** value) {
    Request* self = (Request*)raw;
    *value = self->content;
    if (self->content) {
        LARGE_INTEGER zero = {0};
        /* The same stream is handed out each time, so it is put back to its start for a caller
           that reads the body again. Streams got earlier share this position and are moved as
           well. */
        IStream_Seek(self->content, zero, STREAM_SEEK_SET, NULL);
        IStream_AddRef(self->content);
    }
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE request_get_Headers(void* raw, ICoreWebView2HttpRequestHeaders** value) {
    Request* self = (Request*)raw;
    *value = (ICoreWebView2HttpRequestHeaders*)self->headers;
    /* The pointer given out counts as a reference of the caller's. Here and in the other getters
       that return an object, leaving this out would free the object while its owner still uses it. */
    IUnknown_AddRef((IUnknown*)self->headers);
    return S_OK;
}
static ICoreWebView2WebResourceRequestVtbl g_requestVtbl;
static const IID* const g_requestIids[] = {&IID_ICoreWebView2WebResourceRequest, NULL};

/* The response the program built with CreateWebResourceResponse. */
typedef struct Response {
    /* Keeps what the program passed, as plain data, so tests can read it back through the
       webview2_double_response functions. */
    Object base;
    int status;
    LPWSTR reason;
    LPWSTR headers;
    /* Raw bytes without a terminating zero, so `bodySize` must go with it. NULL when the program
       gave no stream. */
    char* body;
    size_t bodySize;
} Response;
static void destroyResponse(Object* raw) {
    Response* self = (Response*)raw;
    free(self->reason);
    free(self->headers);
    free(self->body);
}
static ICoreWebView2WebResourceResponseVtbl g_responseVtbl;
static const IID* const g_responseIids[] = {&IID_ICoreWebView2WebResourceResponse, NULL};

/* Holds a reference to the event arguments, so a program may complete the request long after the
   handler has returned, and even after the test has released its handle. */
typedef struct Deferral {
    Object base;
    Args* args; /* strong */
} Deferral;
/* Ends the hold on the arguments. If this was the last reference, the request and the response go
   with them. */
static void destroyDeferral(Object* raw) {
    Deferral* self = (Deferral*)raw;
    Args* args = self->args;
    RELEASE(args);
}
/* The response must be set before this call, as it is judged here. The record shows 1 when there
   is one and 0 when there is none; in the second case a line follows that says the request went to
   the network. */
static HRESULT STDMETHODCALLTYPE deferral_Complete(void* raw) {
    Deferral* self = (Deferral*)raw;
    /* Counted without regard to earlier calls, so completing twice shows as 2. */
    ++self->args->completions;
    record("WebResourceRequested.Deferral.Complete", "%d", self->args->response != NULL);
    /* The engine then continues as normal: the request leaves for the
     * network, to whatever answers at its address. */
    if (self->args->response == NULL) record(kSentToNetwork, "%W", ((Request*)self->args->request)->uri);
    return S_OK;
}
static ICoreWebView2DeferralVtbl g_deferralVtbl;
static const IID* const g_deferralIids[] = {&IID_ICoreWebView2Deferral, NULL};

/* Used for resource requests and for received responses: both events keep the request in the same
   field. */
static HRESULT STDMETHODCALLTYPE resourceArgs_get_Request(void* raw, ICoreWebView2WebResourceRequest** value) {
    Args* self = (Args*)raw;
    *value = (ICoreWebView2WebResourceRequest*)self->request;
    IUnknown_AddRef(self->request);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE resourceArgs_put_Response(void* raw, ICoreWebView2WebResourceResponse* value) {
    Args* self = (Args*)raw;
    record("WebResourceRequested.put_Response", "%d", ((Response*)value)->status);
    /* The new reference is taken before the old one is dropped. If the program sets the same
       response twice, the other order could destroy it in between. */
    if (value) IUnknown_AddRef((IUnknown*)value);
    RELEASE(self->response);
    self->response = (IUnknown*)value;
    return S_OK;
}
/* The caller owns the deferral, and the deferral owns a reference to the arguments. Counting it
   here also tells the raise function that the request is still being worked on and has not been
   left unanswered. */
static HRESULT STDMETHODCALLTYPE resourceArgs_GetDeferral(void* raw, ICoreWebView2Deferral** value) {
    Args* self = (Args*)raw;
    Deferral* deferral = (Deferral*)newObject(sizeof(Deferral), &g_deferralVtbl, g_deferralIids, destroyDeferral);
    deferral->args = self;
    IUnknown_AddRef((IUnknown*)self);
    ++self->deferrals;
    record("WebResourceRequested.GetDeferral", "");
    *value = (ICoreWebView2Deferral*)deferral;
    return S_OK;
}
/* A fixed answer that agrees with webview2_double_raise_resource_request_from(), which checks the
   filters for the same context. */
static HRESULT STDMETHODCALLTYPE resourceArgs_get_ResourceContext(void* raw, COREWEBVIEW2_WEB_RESOURCE_CONTEXT* value) {
    (void)raw;
    *value = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
    return S_OK;
}
static ICoreWebView2WebResourceRequestedEventArgsVtbl g_resourceArgsVtbl;
static const IID* const g_resourceArgsIids[] = {&IID_ICoreWebView2WebResourceRequestedEventArgs, NULL};

/* A response as the page received it (WebResourceResponseReceived): its
 * status and reason phrase. */
typedef struct ResponseView {
    Object base;
    int status;
    LPWSTR reason;
} ResponseView;
static void destroyResponseView(Object* raw) { free(((ResponseView*)raw)->reason); }
static HRESULT STDMETHODCALLTYPE responseView_get_StatusCode(void* raw, int* value) {
    *value = ((ResponseView*)raw)->status;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE responseView_get_ReasonPhrase(void* raw, LPWSTR* value) {
    *value = coTaskCopy(((ResponseView*)raw)->reason);
    return S_OK;
}
static ICoreWebView2WebResourceResponseViewVtbl g_responseViewVtbl;
static const IID* const g_responseViewIids[] = {&IID_ICoreWebView2WebResourceResponseView, NULL};

/* Used only in the table for received responses, where `response` holds a ResponseView. */
static HRESULT STDMETHODCALLTYPE receivedArgs_get_Response(void* raw, ICoreWebView2WebResourceResponseView** value) {
    Args* self = (Args*)raw;
    *value = (ICoreWebView2WebResourceResponseView*)self->response;
    IUnknown_AddRef(self->response);
    return S_OK;
}
static ICoreWebView2WebResourceResponseReceivedEventArgsVtbl g_receivedArgsVtbl;
static const IID* const g_receivedArgsIids[] = {&IID_ICoreWebView2WebResourceResponseReceivedEventArgs, NULL};

/* Must run before any object with one of these tables is made. It is called from each place that
   makes such objects, because the program may create a response before the first request is
   raised. */
static void initResourceTables(void) {
    static int ready = 0;
    if (ready) return;
    ready = 1;
    fillTable(&g_requestVtbl, sizeof g_requestVtbl);
    SET(&g_requestVtbl, get_Uri, request_get_Uri);
    SET(&g_requestVtbl, get_Method, request_get_Method);
    SET(&g_requestVtbl, get_Content, request_get_Content);
    SET(&g_requestVtbl, get_Headers, request_get_Headers);
    /* Only the three IUnknown methods work on a response. The program is expected to create it and
       hand it back; reading or changing it afterwards is recorded as E_NOTIMPL. */
    fillTable(&g_responseVtbl, sizeof g_responseVtbl);
    fillTable(&g_deferralVtbl, sizeof g_deferralVtbl);
    SET(&g_deferralVtbl, Complete, deferral_Complete);
    fillTable(&g_resourceArgsVtbl, sizeof g_resourceArgsVtbl);
    SET(&g_resourceArgsVtbl, get_Request, resourceArgs_get_Request);
    SET(&g_resourceArgsVtbl, put_Response, resourceArgs_put_Response);
    SET(&g_resourceArgsVtbl, GetDeferral, resourceArgs_GetDeferral);
    SET(&g_resourceArgsVtbl, get_ResourceContext, resourceArgs_get_ResourceContext);
    fillTable(&g_responseViewVtbl, sizeof g_responseViewVtbl);
    SET(&g_responseViewVtbl, get_StatusCode, responseView_get_StatusCode);
    SET(&g_responseViewVtbl, get_ReasonPhrase, responseView_get_ReasonPhrase);
    fillTable(&g_receivedArgsVtbl, sizeof g_receivedArgsVtbl);
    SET(&g_receivedArgsVtbl, get_Request, resourceArgs_get_Request);
    SET(&g_receivedArgsVtbl, get_Response, receivedArgs_get_Response);
}

/* ---------------------------------------------------------------- web view */

enum EventKind {
    /* The values index the web view's handlers and tokens and g_eventNames, so a new event needs
       its name at the same place in that list. */
    kWebMessage,
    kNewWindow,
    kNavigationStarting,
    kContentLoading,
    kNavigationCompleted,
    kResourceRequested,
    kProcessFailed,
    kContainsFullScreen,
    kResponseReceived,
    /* The number of events, not an event; it gives the arrays their size and must stay last. */
    kEventKinds
};
/* The names as the SDK spells them: addHandler and removeHandler put "add_" or "remove_" in front,
   both for the record and for the name by which a test makes the call fail. */
static const char* const g_eventNames[kEventKinds] = {"WebMessageReceived", "NewWindowRequested",
                                                      "NavigationStarting", "ContentLoading",
                                                      "NavigationCompleted", "WebResourceRequested",
                                                      "ProcessFailed", "ContainsFullScreenElementChanged",
                                                      "WebResourceResponseReceived"};

typedef struct WebView {
    Object base;
    /* One handler for each event, with a reference held; NULL when there is none. Adding another
       for the same event replaces it. */
    IUnknown* handlers[kEventKinds];
    /* The last token given out for each event. It only grows, so a token from an earlier
       registration does not match a later one. */
    INT64 tokens[kEventKinds];
    LPWSTR source;
    /* How many start-up scripts were accepted; the next number becomes the id of the next script. */
    int scripts;
    int closed; /* the controller was closed */
    /* WebResourceRequested filters: a request reaches the handler only when
     * one covers its address, its context and its source. */
    struct Filter {
        LPWSTR uri;
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
        /* A mask of the sources that may match, while a request has a single source; filtered()
           tests the one against the other. */
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds;
    } filters[16];
    /* The number of filters in use, from the front of the array. This code has no way to remove
       one before the web view is destroyed. */
    int filterCount;
    BOOL fullScreenElement; /* ContainsFullScreenElement */
} WebView;

/* The raise functions act on this web view. It holds no reference, so it does not keep the object
   alive, and destroyWebView clears it. */
static WebView* g_webview = NULL; /* the latest, weak */

static void destroyWebView(Object* raw) {
    WebView* self = (WebView*)raw;
    for (int i = 0; i < kEventKinds; ++i) RELEASE(self->handlers[i]);
    for (int i = 0; i < self->filterCount; ++i) free(self->filters[i].uri);
    free(self->source);
    /* Only when it still points here: a newer web view may have taken the place, and the end of an
       older one must not hide it. */
    if (g_webview == self) g_webview = NULL;
}

/* The order matters to tests: a refused call is recorded by guard alone, a call made to fail is
   recorded and changes nothing, and only a call that passes both stores the handler. The line
   reads "add_ContentLoading handler", or "<null>" in place of "handler". */
static HRESULT addHandler(WebView* self, enum EventKind kind, void* handler, EventRegistrationToken* token) {
    char name[64];
    snprintf(name, sizeof name, "add_%s", g_eventNames[kind]);
    HRESULT result = guard(name, self->closed);
    if (FAILED(result)) return result;
    record(name, "%p", handler);
    result = outcome(name);
    if (FAILED(result)) return result;
    if (handler == NULL || token == NULL) return E_POINTER;
    RELEASE(self->handlers[kind]);
    self->handlers[kind] = (IUnknown*)handler;
    IUnknown_AddRef(self->handlers[kind]);
    /* Tokens count from 1 for each event, so a token structure left at zero matches no
       registration. */
    token->value = ++self->tokens[kind];
    return S_OK;
}

static HRESULT removeHandler(WebView* self, enum EventKind kind, EventRegistrationToken token) {
    char name[64];
    snprintf(name, sizeof name, "remove_%s", g_eventNames[kind]);
    HRESULT result = guard(name, self->closed);
    if (FAILED(result)) return result;
    record(name, "");
    /* Only the latest token removes the handler. If a second add gave token 2, removing with token
       1 leaves the second handler in place and still reports success. */
    if (token.value == self->tokens[kind]) RELEASE(self->handlers[kind]);
    return S_OK;
}

/* Makes the add and remove pair for one event. The typed handler parameter lets the compiler check
   the SDK's handler type, while the work is done by the shared functions. */
#define EVENT_METHODS(kind, Name, Handler)                                                                  \
    static HRESULT STDMETHODCALLTYPE webview_add_##Name(void* self, Handler* h, EventRegistrationToken* t) { \
        return addHandler((WebView*)self, kind, h, t);                                                      \
    }                                                                                                       \
    static HRESULT STDMETHODCALLTYPE webview_remove_##Name(void* self, EventRegistrationToken t) {           \
        return removeHandler((WebView*)self, kind, t);                                                      \
    }
EVENT_METHODS(kWebMessage, WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
EVENT_METHODS(kNewWindow, NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
EVENT_METHODS(kNavigationStarting, NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
EVENT_METHODS(kContentLoading, ContentLoading, ICoreWebView2ContentLoadingEventHandler)
EVENT_METHODS(kNavigationCompleted, NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
EVENT_METHODS(kResourceRequested, WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
EVENT_METHODS(kProcessFailed, ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
EVENT_METHODS(kContainsFullScreen, ContainsFullScreenElementChanged,
              ICoreWebView2ContainsFullScreenElementChangedEventHandler)
EVENT_METHODS(kResponseReceived, WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler)

static HRESULT STDMETHODCALLTYPE webview_get_ContainsFullScreenElement(void* raw, BOOL* value) {
    record("get_ContainsFullScreenElement", "");
    HRESULT result = outcome("get_ContainsFullScreenElement");
    if (FAILED(result)) return result;
    if (value == NULL) return E_POINTER;
    *value = ((WebView*)raw)->fullScreenElement;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE webview_Stop(void* self) {
    (void)self;
    record("Stop", "");
    return outcome("Stop");
}

/* The caller receives the only reference to the new settings object and has to release it. */
static HRESULT STDMETHODCALLTYPE webview_get_Settings(void* self, ICoreWebView2Settings** settings) {
    HRESULT result = guard("get_Settings", ((WebView*)self)->closed);
    if (FAILED(result)) return result;
    record("get_Settings", "");
    result = outcome("get_Settings");
    if (FAILED(result)) return result;
    *settings = (ICoreWebView2Settings*)newSettings();
    return S_OK;
}
/* Not recorded. The value is "about:blank" at first and changes only when a test raises
   ContentLoading, so it names the document that was committed and not the one Navigate asked for. */
static HRESULT STDMETHODCALLTYPE webview_get_Source(void* raw, LPWSTR* uri) {
    HRESULT result = guard("get_Source", ((WebView*)raw)->closed);
    if (FAILED(result)) return result;
    *uri = coTaskCopy(((WebView*)raw)->source);
    return S_OK;
}
/* Nothing is loaded and no event follows by itself: the test raises NavigationStarting and the
   later events when it wants them. */
static HRESULT STDMETHODCALLTYPE webview_Navigate(void* self, LPCWSTR uri) {
    HRESULT result = guard("Navigate", ((WebView*)self)->closed);
    if (FAILED(result)) return result;
    record("Navigate", "%W", uri);
    return outcome("Navigate");
}
static HRESULT STDMETHODCALLTYPE webview_AddScriptToExecuteOnDocumentCreated(
    void* raw, LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    WebView* self = (WebView*)raw;
    HRESULT result = guard("AddScriptToExecuteOnDocumentCreated", self->closed);
    if (FAILED(result)) return result;
    record("AddScriptToExecuteOnDocumentCreated", "%W", script);
    /* There are two ways to fail: the plain name makes the call itself fail and the handler is not
       called, while the name with ".Completed" lets the call succeed and gives the failure to the
       handler. */
    result = outcome("AddScriptToExecuteOnDocumentCreated");
    if (FAILED(result)) return result;
    /* The number is counted up and the result is chosen at the time of the call, not when the
       completion is delivered. */
    complete(kScriptAdded, handler, NULL, outcome("AddScriptToExecuteOnDocumentCreated.Completed"), ++self->scripts);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE webview_ExecuteScript(void* self, LPCWSTR script,
                                                       ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    HRESULT result = guard("ExecuteScript", ((WebView*)self)->closed);
    if (FAILED(result)) return result;
    record("ExecuteScript", "%W", script);
    complete(kScriptRun, handler, NULL, S_OK, 0);
    return S_OK;
}
/* Shared by both filter methods. The address is copied, as the caller's string need not outlive
   the call. Once the 16 places are taken, a further filter is refused with E_OUTOFMEMORY. */
static HRESULT addFilter(WebView* self, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                         COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
    if (uri == NULL) return E_INVALIDARG;
    if (self->filterCount == (int)(sizeof self->filters / sizeof self->filters[0])) return E_OUTOFMEMORY;
    struct Filter* filter = &self->filters[self->filterCount++];
    filter->uri = wideCopy(uri);
    filter->context = context;
    filter->kinds = kinds;
    return S_OK;
}

/* The plain filter: requests of the main frame and its same-origin frames,
 * the document source. */
static HRESULT STDMETHODCALLTYPE webview_AddWebResourceRequestedFilter(void* self, LPCWSTR uri,
                                                                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    HRESULT result = guard("AddWebResourceRequestedFilter", ((WebView*)self)->closed);
    if (FAILED(result)) return result;
    record("AddWebResourceRequestedFilter", "%W %d", uri, (int)context);
    result = outcome("AddWebResourceRequestedFilter");
    if (FAILED(result)) return result;
    return addFilter((WebView*)self, uri, context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
}

static HRESULT STDMETHODCALLTYPE webview_AddWebResourceRequestedFilterWithRequestSourceKinds(
    void* self, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
    HRESULT result = guard("AddWebResourceRequestedFilterWithRequestSourceKinds", ((WebView*)self)->closed);
    if (FAILED(result)) return result;
    record("AddWebResourceRequestedFilterWithRequestSourceKinds", "%W %d %d", uri, (int)context, (int)kinds);
    result = outcome("AddWebResourceRequestedFilterWithRequestSourceKinds");
    if (FAILED(result)) return result;
    return addFilter((WebView*)self, uri, context, kinds);
}

/* The filter's wildcard: '*' matches any run of characters, '?' one. */
static int wildcardMatches(LPCWSTR pattern, LPCWSTR text) {
    /* At the end of the pattern the text must be at its end too, so the pattern has to cover the
       whole address and not just its beginning. */
    if (*pattern == L'\0') return *text == L'\0';
    if (*pattern == L'*') {
        /* Tries the rest of the pattern at each position, the end of the text included, so '*' can
           also stand for nothing. For "a*c" and "abbc", the rest "c" is tried against "bbc", "bc"
           and "c", and matches at the last. */
        for (LPCWSTR t = text;; ++t) {
            if (wildcardMatches(pattern + 1, t)) return 1;
            if (*t == L'\0') return 0;
        }
    }
    if (*text == L'\0') return 0;
    /* Characters are compared as they are, so upper and lower case differ. */
    if (*pattern != L'?' && *pattern != *text) return 0;
    return wildcardMatches(pattern + 1, text + 1);
}

/* One and the same filter must cover the context, the source and the address: two filters that
   each cover a part do not add up to a match. Without any filter the result is 0, and no request
   reaches the handler. */
static int filtered(const WebView* self, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind) {
    for (int i = 0; i < self->filterCount; ++i) {
        const struct Filter* f = &self->filters[i];
        if (f->context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL && f->context != context) continue;
        /* The mask has to contain the request's source. A filter added for documents only does not
           cover a worker's request, even when its address matches. */
        if ((f->kinds & kind) == 0) continue;
        if (wildcardMatches(f->uri, uri)) return 1;
    }
    return 0;
}

/* Has the layout of the newest web view interface listed below, so that it can serve the older
   ones too. */
static ICoreWebView2_22Vtbl g_webviewVtbl;
/* The latest interface answers for every one before it, as the engine's does. */
static const IID* const g_webviewIids[] = {
    &IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,
    &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10,
    &IID_ICoreWebView2_11, &IID_ICoreWebView2_12, &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15,
    &IID_ICoreWebView2_16, &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20,
    &IID_ICoreWebView2_21, &IID_ICoreWebView2_22, NULL};

/* Fills the shared table on the first call, then makes a web view that becomes the target of the
   raise functions from now on. The caller, which is newController, owns its first reference. */
static WebView* newWebView(void) {
    static int ready = 0;
    if (!ready) {
        ready = 1;
        ICoreWebView2_22Vtbl* t = &g_webviewVtbl;
        fillTable(t, sizeof *t);
        SET(t, get_Settings, webview_get_Settings);
        SET(t, get_Source, webview_get_Source);
        SET(t, Navigate, webview_Navigate);
        SET(t, AddScriptToExecuteOnDocumentCreated, webview_AddScriptToExecuteOnDocumentCreated);
        SET(t, ExecuteScript, webview_ExecuteScript);
        SET(t, AddWebResourceRequestedFilter, webview_AddWebResourceRequestedFilter);
        SET(t, AddWebResourceRequestedFilterWithRequestSourceKinds,
            webview_AddWebResourceRequestedFilterWithRequestSourceKinds);
        SET(t, add_WebMessageReceived, webview_add_WebMessageReceived);
        SET(t, remove_WebMessageReceived, webview_remove_WebMessageReceived);
        SET(t, add_NewWindowRequested, webview_add_NewWindowRequested);
        SET(t, remove_NewWindowRequested, webview_remove_NewWindowRequested);
        SET(t, add_NavigationStarting, webview_add_NavigationStarting);
        SET(t, remove_NavigationStarting, webview_remove_NavigationStarting);
        SET(t, add_ContentLoading, webview_add_ContentLoading);
        SET(t, remove_ContentLoading, webview_remove_ContentLoading);
        SET(t, add_NavigationCompleted, webview_add_NavigationCompleted);
        SET(t, remove_NavigationCompleted, webview_remove_NavigationCompleted);
        SET(t, add_WebResourceRequested, webview_add_WebResourceRequested);
        SET(t, remove_WebResourceRequested, webview_remove_WebResourceRequested);
        SET(t, add_ProcessFailed, webview_add_ProcessFailed);
        SET(t, remove_ProcessFailed, webview_remove_ProcessFailed);
        SET(t, add_ContainsFullScreenElementChanged, webview_add_ContainsFullScreenElementChanged);
        SET(t, remove_ContainsFullScreenElementChanged, webview_remove_ContainsFullScreenElementChanged);
        SET(t, get_ContainsFullScreenElement, webview_get_ContainsFullScreenElement);
        SET(t, add_WebResourceResponseReceived, webview_add_WebResourceResponseReceived);
        SET(t, remove_WebResourceResponseReceived, webview_remove_WebResourceResponseReceived);
        SET(t, Stop, webview_Stop);
    }
    WebView* self = (WebView*)newObject(sizeof(WebView), &g_webviewVtbl, g_webviewIids, destroyWebView);
    self->source = wideCopy(L"about:blank");
    g_webview = self;
    return self;
}

/* -------------------------------------------------------------- controller */

/* The engine's own child window in the parent: created with the controller
 * at the top of the parent's children, covering the client area (Bounds),
 * taking the keyboard focus on MoveFocus, gone with Close. Like the engine's,
 * it takes every pointer event over it. */
#define kEngineChildClass L"WebView2DoubleEngineChild"

static LRESULT CALLBACK engineChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    /* Answers that a click activates the window and that the click itself is not discarded. */
    if (message == WM_MOUSEACTIVATE) return MA_ACTIVATE;
    return DefWindowProcW(window, message, wParam, lParam);
}

/* Registers the class once, then creates a real child window, so that tests can observe size,
   order, focus and pointer input through the ordinary Windows functions. */
static HWND newEngineChild(HWND parent) {
    static int registered = 0;
    if (!registered) {
        WNDCLASSW cls = {0};
        cls.lpfnWndProc = engineChildProc;
        cls.hInstance = GetModuleHandleW(NULL);
        cls.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
        cls.lpszClassName = kEngineChildClass;
        RegisterClassW(&cls);
        registered = 1;
    }
    /* A client rectangle starts at 0,0, so its right and bottom are the width and height to cover. */
    RECT client = {0};
    GetClientRect(parent, &client);
    HWND child = CreateWindowExW(0, kEngineChildClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                 client.right, client.bottom, parent, NULL, GetModuleHandleW(NULL), NULL);
    /* Puts the child above the parent's other children without moving, resizing or activating it. */
    SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return child;
}

/* Owns a reference to its web view and the child window. The program may hold the web view longer
   than the controller, which is why the web view has a `closed` mark of its own. */
typedef struct Controller {
    Object base;
    WebView* webview;
    HWND child;
    int closed;
} Controller;

static void destroyController(Object* raw) {
    Controller* self = (Controller*)raw;
    /* Covers a controller that is released without Close. The window may be gone already, because
       Windows destroys the children of a destroyed parent, so the handle is checked first. */
    if (self->child && IsWindow(self->child)) DestroyWindow(self->child);
    RELEASE(self->webview);
}
static HRESULT STDMETHODCALLTYPE controller_put_Bounds(void* raw, RECT bounds) {
    Controller* self = (Controller*)raw;
    HRESULT result = guard("put_Bounds", self->closed);
    if (FAILED(result)) return result;
    record("put_Bounds", "%d,%d,%d,%d", (int)bounds.left, (int)bounds.top, (int)bounds.right, (int)bounds.bottom);
    result = outcome("put_Bounds");
    /* The child follows only when the call succeeds. Bounds give edges, while the window wants a
       size: 10,20,810,620 places it at 10,20 with 800 by 600. */
    if (SUCCEEDED(result) && self->child)
        SetWindowPos(self->child, NULL, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    return result;
}
static HRESULT STDMETHODCALLTYPE controller_MoveFocus(void* raw, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    Controller* self = (Controller*)raw;
    HRESULT result = guard("MoveFocus", self->closed);
    if (FAILED(result)) return result;
    record("MoveFocus", "%d", (int)reason);
    /* Moves the real keyboard focus. Windows sends the focus messages during this call, so the
       program's window procedure may run before MoveFocus returns. */
    if (self->child) SetFocus(self->child);
    return outcome("MoveFocus");
}
static HRESULT STDMETHODCALLTYPE controller_put_IsVisible(void* self, BOOL visible) {
    HRESULT result = guard("put_IsVisible", ((Controller*)self)->closed);
    if (FAILED(result)) return result;
    record("put_IsVisible", "%d", (int)visible);
    return outcome("put_IsVisible");
}
static HRESULT STDMETHODCALLTYPE controller_NotifyParentWindowPositionChanged(void* self) {
    HRESULT result = guard("NotifyParentWindowPositionChanged", ((Controller*)self)->closed);
    if (FAILED(result)) return result;
    record("NotifyParentWindowPositionChanged", "");
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE controller_Close(void* raw) {
    Controller* self = (Controller*)raw;
    /* Passes 0 in place of the closed state, so a second Close is recorded as "Close" and
       succeeds, where other controller methods would be recorded as "AfterClose". */
    HRESULT result = guard("Close", 0);
    if (FAILED(result)) return result;
    record("Close", "");
    if (self->closed) return S_OK;
    /* Set before the window is destroyed, because destroying it sends messages at once. If the
       program calls the controller from one of them, the call is already treated as coming after
       Close. */
    self->closed = 1;
    if (self->child && IsWindow(self->child)) DestroyWindow(self->child);
    self->child = NULL;
    /* The engine lets go of every event handler. */
    if (self->webview) {
        self->webview->closed = 1;
        /* Besides ending the events, this breaks the circle in which a handler holds the web view
           and the web view holds the handler; neither would be freed otherwise. */
        for (int i = 0; i < kEventKinds; ++i) RELEASE(self->webview->handlers[i]);
    }
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE controller_get_CoreWebView2(void* raw, ICoreWebView2** out) {
    Controller* self = (Controller*)raw;
    HRESULT result = guard("get_CoreWebView2", self->closed);
    if (FAILED(result)) return result;
    record("get_CoreWebView2", "");
    *out = (ICoreWebView2*)self->webview;
    /* Each call adds a reference for the caller, and it is the same web view each time. */
    IUnknown_AddRef((IUnknown*)self->webview);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE controller_put_DefaultBackgroundColor(void* self, COREWEBVIEW2_COLOR color) {
    HRESULT result = guard("put_DefaultBackgroundColor", ((Controller*)self)->closed);
    if (FAILED(result)) return result;
    /* Written in the order alpha, red, green, blue, so opaque black reads "A=255 R=0 G=0 B=0". */
    record("put_DefaultBackgroundColor", "A=%d R=%d G=%d B=%d", (int)color.A, (int)color.R, (int)color.G,
           (int)color.B);
    return outcome("put_DefaultBackgroundColor");
}
static HRESULT STDMETHODCALLTYPE controller_put_AllowExternalDrop(void* self, BOOL value) {
    HRESULT result = guard("put_AllowExternalDrop", ((Controller*)self)->closed);
    if (FAILED(result)) return result;
    record("put_AllowExternalDrop", "%d", (int)value);
    return outcome("put_AllowExternalDrop");
}

/* Laid out for the fourth controller interface and used for the three before it as well. */
static ICoreWebView2Controller4Vtbl g_controllerVtbl;
static const IID* const g_controllerIids[] = {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2,
                                              &IID_ICoreWebView2Controller3, &IID_ICoreWebView2Controller4, NULL};

/* Creates the web view and the child window along with the controller, before the completion is
   delivered. The web view is therefore already the target of the raise functions, and the window
   already exists, while the completion is still waiting or held back. */
static Controller* newController(HWND parent) {
    static int ready = 0;
    if (!ready) {
        ready = 1;
        ICoreWebView2Controller4Vtbl* t = &g_controllerVtbl;
        fillTable(t, sizeof *t);
        SET(t, put_Bounds, controller_put_Bounds);
        SET(t, MoveFocus, controller_MoveFocus);
        SET(t, put_IsVisible, controller_put_IsVisible);
        SET(t, NotifyParentWindowPositionChanged, controller_NotifyParentWindowPositionChanged);
        SET(t, Close, controller_Close);
        SET(t, get_CoreWebView2, controller_get_CoreWebView2);
        SET(t, put_DefaultBackgroundColor, controller_put_DefaultBackgroundColor);
        SET(t, put_AllowExternalDrop, controller_put_AllowExternalDrop);
    }
    Controller* self = (Controller*)newObject(sizeof(Controller), &g_controllerVtbl, g_controllerIids, destroyController);
    /* Takes over the web view's first reference; destroyController gives it back. */
    self->webview = newWebView();
    self->child = newEngineChild(parent);
    return self;
}

/* ------------------------------------------------------------- environment */

static HRESULT STDMETHODCALLTYPE environment_CreateCoreWebView2Controller(
    void* self, HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    (void)self;
    HRESULT result = guard("CreateCoreWebView2Controller", 0);
    if (FAILED(result)) return result;
    /* Records only whether the parent is a live window, 1 or 0, since the handle's value changes
       from run to run. */
    record("CreateCoreWebView2Controller", "%d", IsWindow(parent) ? 1 : 0);
    result = outcome("CreateCoreWebView2Controller");
    if (FAILED(result)) return result;
    /* The completion's result is fixed now. A failure chosen after this call does not reach a
       completion that is already queued or held. When it is to fail, no controller, web view or
       child window is made, and the handler gets NULL. */
    HRESULT completed = outcome("CreateCoreWebView2Controller.Completed");
    Controller* controller = FAILED(completed) ? NULL : newController(parent);
    complete(kController, handler, controller, completed, 0);
    /* complete() has taken its own reference, so the creator's can go. Without a handler this is
       the last one, and the controller is destroyed here. */
    RELEASE(controller);
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE environment_CreateWebResourceResponse(void* self, IStream* content, int status,
                                                                       LPCWSTR reason, LPCWSTR headers,
                                                                       ICoreWebView2WebResourceResponse** out) {
    (void)self;
    /* The header text may have several lines; its line breaks are escaped, so the whole call stays
       one line of the record. */
    record("CreateWebResourceResponse", "%d %W %W", status, reason, headers);
    initResourceTables();
    Response* response = (Response*)newObject(sizeof(Response), &g_responseVtbl, g_responseIids, destroyResponse);
    response->status = status;
    /* A missing reason or header text is kept as an empty string, so a test that reads it gets
       NULL only when there is no response at all. */
    response->reason = wideCopy(reason ? reason : L"");
    response->headers = wideCopy(headers ? headers : L"");
    /* The stream is read to its end during the call, from wherever it stands, and no reference to
       it is kept. The program may release it as soon as this returns. */
    if (content) {
        size_t capacity = 4096;
        response->body = (char*)malloc(capacity);
        for (;;) {
            /* Doubles the buffer when it is full, so each read has room for at least one byte. A
               body of 10000 bytes takes the capacity from 4096 to 8192 and then to 16384. */
            if (response->bodySize == capacity) {
                capacity *= 2;
                response->body = (char*)realloc(response->body, capacity);
            }
            ULONG got = 0;
            HRESULT read = IStream_Read(content, response->body + response->bodySize,
                                        (ULONG)(capacity - response->bodySize), &got);
            /* Added before the result is looked at, so bytes that came with the final read are
               kept. The loop ends when a read brings nothing or fails; a short read alone does not
               end it. */
            response->bodySize += got;
            if (FAILED(read) || got == 0) break;
        }
    }
    *out = (ICoreWebView2WebResourceResponse*)response;
    return S_OK;
}

static ICoreWebView2EnvironmentVtbl g_environmentVtbl;
static const IID* const g_environmentIids[] = {&IID_ICoreWebView2Environment, NULL};

/* An environment has no data of its own, so a plain Object is enough and no clean-up is needed.
   Its two working methods are the ones through which controllers and responses are made. */
static Object* newEnvironment(void) {
    static int ready = 0;
    if (!ready) {
        ready = 1;
        fillTable(&g_environmentVtbl, sizeof g_environmentVtbl);
        SET(&g_environmentVtbl, CreateCoreWebView2Controller, environment_CreateCoreWebView2Controller);
        SET(&g_environmentVtbl, CreateWebResourceResponse, environment_CreateWebResourceResponse);
    }
    return (Object*)newObject(sizeof(Object), &g_environmentVtbl, g_environmentIids, NULL);
}

/* ---------------------------------------------------- the loader's exports */

EXPORT HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR browserFolder, LPWSTR* version) {
    /* Recorded before anything is checked, so a test sees that the program asked even when the
       runtime is played as missing. */
    record("GetAvailableCoreWebView2BrowserVersionString", "%W", browserFolder);
    if (version == NULL) return E_POINTER;
    if (g_runtimeMissing) {
        *version = NULL;
        /* A missing runtime is reported as "file not found" along with a NULL version, so the
           program has no string to free. */
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    *version = coTaskCopy(g_runtimeVersion);
    return S_OK;
}

EXPORT HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    LPWSTR arguments = NULL;
    LPWSTR target = NULL;
    /* Options are not required; without them both texts are recorded as "<null>". The getters run
       on the program's own options object and hand over copies, which are freed below once they
       have been recorded. */
    if (options) {
        ICoreWebView2EnvironmentOptions_get_AdditionalBrowserArguments(options, &arguments);
        ICoreWebView2EnvironmentOptions_get_TargetCompatibleBrowserVersion(options, &target);
    }
    record("CreateCoreWebView2EnvironmentWithOptions", "browserFolder=%W userDataFolder=%W arguments=%W target=%W",
           browserFolder, userDataFolder, arguments, target);
    CoTaskMemFree(arguments);
    CoTaskMemFree(target);
    HRESULT result = outcome("CreateCoreWebView2EnvironmentWithOptions");
    if (FAILED(result)) return result;
    /* From here on, guard accepts calls only from this thread. Creating another environment on a
       different thread moves the ownership there. A call that was made to fail above leaves it
       unchanged. */
    g_thread = GetCurrentThreadId();
    /* As with controllers, the handler's result is chosen at the time of the call, and a failure
       delivers NULL in place of an environment. */
    HRESULT completed = outcome("CreateCoreWebView2EnvironmentWithOptions.Completed");
    Object* environment = FAILED(completed) ? NULL : newEnvironment();
    complete(kEnvironment, handler, environment, completed, 0);
    /* The completion holds its own reference by now, or there was no handler and the environment
       is freed here. */
    RELEASE(environment);
    return S_OK;
}

/* ------------------------------------------------------- test control */

/* Forgets the record and every chosen failure. */
EXPORT void webview2_double_reset(void) {
    /* Only the record and the chosen settings go back to their first state. The latest web view,
       the owning thread and the completions that are queued or held are not touched. */
    g_logSize = 0;
    if (g_log) g_log[0] = '\0';
    g_failCall[0] = '\0';
    g_failResult = S_OK;
    g_runtimeMissing = 0;
    g_holdControllers = 0;
    g_oldRuntime = 0;
    wcscpy(g_runtimeVersion, L"131.0.2903.40");
}

/* Every call so far, one line each. */
EXPORT const char* webview2_double_log(void) { return g_log ? g_log : ""; }

/* The next calls named `call` fail with `result` (".Completed" after a
 * name fails the asynchronous completion instead). */
EXPORT void webview2_double_fail(const char* call, HRESULT result) {
    /* NULL or an empty name removes the chosen failure. A name is cut to fit the buffer of 128
       bytes, which is longer than the method names used here. */
    snprintf(g_failCall, sizeof g_failCall, "%s", call ? call : "");
    g_failResult = result;
}

/* Affects only the version query. Creating an environment still succeeds unless it is made to fail
   by name. */
EXPORT void webview2_double_set_runtime_missing(int missing) { g_runtimeMissing = missing; }

/* A runtime of `version`; `old`, a mask of interfaces newer than it: 1 for
 * ICoreWebView2Settings9, 2 for ICoreWebView2_22. */
EXPORT void webview2_double_set_runtime(LPCWSTR version, int old) {
    swprintf(g_runtimeVersion, sizeof g_runtimeVersion / sizeof g_runtimeVersion[0], L"%ls", version);
    g_oldRuntime = old;
}

/* Keeps controller completions back until webview2_double_complete_held(). */
EXPORT void webview2_double_hold_controllers(int hold) { g_holdControllers = hold; }

/* Delivers the held completions through the thread's messages. */
EXPORT void webview2_double_complete_held(void) {
    /* Moves the entries over to the ordinary queue, from which the posted message delivers them.
       It works whether or not holding is still switched on; that setting only governs controllers
       asked for later. */
    while (g_held) {
        Completion* c = g_held;
        g_held = c->next;
        /* `next` still links the held list and must be cleared, as the entry becomes the end of
           the queue. */
        c->next = NULL;
        if (g_queueTail) g_queueTail->next = c;
        else g_queueHead = c;
        g_queueTail = c;
    }
    if (g_sink) PostMessageW(g_sink, WM_DOUBLE_COMPLETE, 0, 0);
}

/* Returns the handler without adding a reference. NULL means there is no web view, no handler was
   added, or Close has dropped it; the raise functions then do nothing with the event and report
   that by their result. */
static IUnknown* handlerFor(enum EventKind kind) { return g_webview ? g_webview->handlers[kind] : NULL; }

/* A web message from the document at `source`, the text given as the
 * engine gives it in JSON (a string is a quoted JSON string). */
EXPORT int webview2_double_raise_web_message(LPCWSTR source, LPCWSTR json) {
    ICoreWebView2WebMessageReceivedEventHandler* h = (void*)handlerFor(kWebMessage);
    if (!h) return 0;
    Args* args = newArgs(&g_messageArgsVtbl, g_messageArgsIids);
    args->uri = wideCopy(source);
    args->json = wideCopy(json);
    /* The handler runs inside this call, on the test's thread, unlike the completions, which wait
       for messages. What the handler returns is ignored. */
    h->lpVtbl->Invoke(h, (ICoreWebView2*)g_webview, (ICoreWebView2WebMessageReceivedEventArgs*)args);
    /* Drops the test's reference; the arguments live on only if the handler has taken one of its
       own. */
    RELEASE(args);
    return 1;
}

/* Returns whether the handler marked the request handled (-1: no handler). */
EXPORT int webview2_double_raise_new_window(LPCWSTR uri) {
    ICoreWebView2NewWindowRequestedEventHandler* h = (void*)handlerFor(kNewWindow);
    if (!h) return -1;
    Args* args = newArgs(&g_newWindowArgsVtbl, g_newWindowArgsIids);
    args->uri = wideCopy(uri);
    /* New windows are raised as started by the user. */
    args->flag = TRUE;
    h->lpVtbl->Invoke(h, (ICoreWebView2*)g_webview, (ICoreWebView2NewWindowRequestedEventArgs*)args);
    /* Read before the release, which may free the arguments. */
    int handled = args->handled ? 1 : 0;
    RELEASE(args);
    return handled;
}

/* Returns whether the handler cancelled the navigation (-1: no handler). */
EXPORT int webview2_double_raise_navigation_starting(LPCWSTR uri, UINT64 id, BOOL userInitiated) {
    ICoreWebView2NavigationStartingEventHandler* h = (void*)handlerFor(kNavigationStarting);
    if (!h) return -1;
    Args* args = newArgs(&g_startingArgsVtbl, g_startingArgsIids);
    args->uri = wideCopy(uri);
    args->navigationId = id;
    /* Returned by get_IsUserInitiated, so a test can play both a click and a navigation that the
       page started by itself. */
    args->flag = userInitiated;
    h->lpVtbl->Invoke(h, (ICoreWebView2*)g_webview, (ICoreWebView2NavigationStartingEventArgs*)args);
    int cancelled = args->cancel ? 1 : 0;
    RELEASE(args);
    return cancelled;
}

/* The new document at `source` commits (the web view's Source moves there). */
EXPORT int webview2_double_raise_content_loading(LPCWSTR source, UINT64 id, BOOL errorPage) {
    if (!g_webview) return 0;
    /* The source changes before the handler is looked up. The handler therefore reads the new
       address from get_Source, and the address also changes when there is no handler and the
       result is 0. */
    free(g_webview->source);
    g_webview->source = wideCopy(source);
    ICoreWebView2ContentLoadingEventHandler* h = (void*)handlerFor(kContentLoading);
    if (!h) return 0;
    Args* args = newArgs(&g_loadingArgsVtbl, g_loadingArgsIids);
    args->navigationId = id;
    args->flag = errorPage;
    h->lpVtbl->Invoke(h, (ICoreWebView2*)g_webview, (ICoreWebView2ContentLoadingEventArgs*)args);
    RELEASE(args);
    return 1;
}

/* Returns 1 when the handler was called and 0 without one. `success` and the two status values are
   passed on as given and not checked against each other, so a test must choose a fitting
   combination. */
EXPORT int webview2_double_raise_navigation_completed(UINT64 id, BOOL success, int webErrorStatus, int httpStatus) {
    ICoreWebView2NavigationCompletedEventHandler* h = (void*)handlerFor(kNavigationCompleted);
    if (!h) return 0;
    Args* args = newArgs(&g_completedArgsVtbl, g_completedArgsIids);
    args->navigationId = id;
    args->flag = success;
    args->status = webErrorStatus;
    args->httpStatus = httpStatus;
    h->lpVtbl->Invoke(h, (ICoreWebView2*)g_webview, (ICoreWebView2NavigationCompletedEventArgs*)args);
    RELEASE(args);
    return 1;
}

/* A process of the engine failed (COREWEBVIEW2_PROCESS_FAILED_KIND, with a
 * COREWEBVIEW2_PROCESS_FAILED_REASON). Raised on the latest web view, as the
 * engine raises it on every web view the process served. */
EXPORT int webview2_double_raise_process_failed(int kind, int reason) {
    ICoreWebView2ProcessFailedEventHandler* h = (void*)handlerFor(kProcessFailed);
    if (!h) return 0;
    /* Recorded ahead of the handler, so the calls the program makes in answer to the failure come
       after this line. */
    record("raise ProcessFailed", "%d %d", kind, reason);
    Args* args = newArgs(&g_failedArgsVtbl, g_failedArgsIids);
    args->status = kind;
    args->httpStatus = reason;
    WebView* webview = g_webview;
    /* The program may close and release the controller from within the handler, which can drop the
       last other reference and clear g_webview. This reference keeps the sender valid until the
       handler has returned. */
    IUnknown_AddRef((IUnknown*)webview);
    h->lpVtbl->Invoke(h, (ICoreWebView2*)webview, (ICoreWebView2ProcessFailedEventArgs*)args);
    RELEASE(args);
    RELEASE(webview);
    return 1;
}

/* An element of the page enters (`contains` TRUE) or leaves full screen: the
 * web view's ContainsFullScreenElement takes the value and, as the engine
 * raises the event only when the property changes, the handler is called
 * only then, with no arguments. Returns 1 when raised, 0 when the value was
 * already so, -1 without a handler. */
EXPORT int webview2_double_raise_contains_full_screen(BOOL contains) {
    ICoreWebView2ContainsFullScreenElementChangedEventHandler* h = (void*)handlerFor(kContainsFullScreen);
    if (!h) return -1;
    /* Any value other than 0 counts as TRUE. Without this, 2 would compare as different from a
       stored TRUE and raise the event although nothing changed. */
    contains = contains ? TRUE : FALSE;
    if (g_webview->fullScreenElement == contains) return 0;
    /* Set before the handler is called, because the event carries no arguments and the handler has
       to ask the web view for the value. */
    g_webview->fullScreenElement = contains;
    record("raise ContainsFullScreenElementChanged", "%d", (int)contains);
    WebView* webview = g_webview;
    IUnknown_AddRef((IUnknown*)webview);
    h->lpVtbl->Invoke(h, (ICoreWebView2*)webview, NULL);
    RELEASE(webview);
    return 1;
}

/* A request made by a source of `kind` (a document, a shared or a service
 * worker); `headers` is "Name: value" lines joined by "\n". Returns a handle
 * for the outcome functions below (release it with webview2_double_release),
 * or NULL without a handler or when no filter covers the request: then, as
 * the engine does, it goes to the network unseen (recorded). */
EXPORT void* webview2_double_raise_resource_request_from(int kind, LPCWSTR uri, LPCWSTR method, LPCWSTR headers,
                                                         const void* body, size_t bodySize) {
    /* The handler is looked up first: without one the result is NULL and nothing is recorded,
       while a request that no filter covers is recorded as not intercepted. */
    ICoreWebView2WebResourceRequestedEventHandler* h = (void*)handlerFor(kResourceRequested);
    if (!h) return NULL;
    if (!filtered(g_webview, uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH,
                  (COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS)kind)) {
        record("WebResourceRequested.NotIntercepted", "%W", uri);
        return NULL;
    }
    initResourceTables();
    Request* request = (Request*)newObject(sizeof(Request), &g_requestVtbl, g_requestIids, destroyRequest);
    request->uri = wideCopy(uri);
    request->method = wideCopy(method);
    /* Without header text the request still has a header collection, an empty one, so get_Headers
       has an object to return. */
    request->headers = newHeaders(NULL, NULL, headers);
    /* The stream gets its own copy of the bytes, so the test may reuse its buffer at once. An
       empty body that is not NULL still gives a stream. */
    if (body) request->content = SHCreateMemStream((const BYTE*)body, (UINT)bodySize);
    Args* args = newArgs(&g_resourceArgsVtbl, g_resourceArgsIids);
    /* The arguments take over the creator's reference, so the request is not released here and
       goes when the arguments do. */
    args->request = (IUnknown*)request;
    h->lpVtbl->Invoke(h, (ICoreWebView2*)g_webview, (ICoreWebView2WebResourceRequestedEventArgs*)args);
    /* Neither deferred nor answered: the engine sends it on at once. */
    if (args->deferrals == 0 && args->response == NULL) record(kSentToNetwork, "%W", uri);
    /* The test receives the arguments' first reference as its handle. The outcome may still change
       after this, when the program answers through a deferral, so a test reads it once it has
       dispatched the messages it needs. */
    return args;
}

/* A request of the document. */
EXPORT void* webview2_double_raise_resource_request(LPCWSTR uri, LPCWSTR method, LPCWSTR headers, const void* body,
                                                    size_t bodySize) {
    /* The usual case, for tests that have no interest in workers. The plain filter covers this
       source. */
    return webview2_double_raise_resource_request_from(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT, uri,
                                                       method, headers, body, bodySize);
}

/* The page received the response to a request it made: a top-level
 * navigation's document or anything else it loads. The engine raises
 * WebResourceResponseReceived without waiting for the handler, in no set
 * order with the navigation's own events: a test raises it before or after
 * ContentLoading (and NavigationCompleted) as the engine may. Nothing the
 * handler does changes the response. Returns 0 without a handler. */
EXPORT int webview2_double_raise_response_received(LPCWSTR uri, LPCWSTR method, int status) {
    ICoreWebView2WebResourceResponseReceivedEventHandler* h = (void*)handlerFor(kResponseReceived);
    if (!h) return 0;
    initResourceTables();
    Request* request = (Request*)newObject(sizeof(Request), &g_requestVtbl, g_requestIids, destroyRequest);
    request->uri = wideCopy(uri);
    request->method = wideCopy(method);
    /* An empty text gives a collection without headers. */
    request->headers = newHeaders(NULL, NULL, L"");
    ResponseView* response =
        (ResponseView*)newObject(sizeof(ResponseView), &g_responseViewVtbl, g_responseViewIids, destroyResponseView);
    response->status = status;
    /* The reason phrase is always empty here, as the function takes only a status. */
    response->reason = wideCopy(L"");
    Args* args = newArgs(&g_receivedArgsVtbl, g_receivedArgsIids);
    args->request = (IUnknown*)request;
    /* A ResponseView, not a Response: the program can read its status and reason, while its other
       methods answer E_NOTIMPL. Both references now belong to the arguments and end with them. */
    args->response = (IUnknown*)response;
    WebView* webview = g_webview;
    /* Held for the same reason as for a failed process: the handler may bring the web view to its
       end. */
    IUnknown_AddRef((IUnknown*)webview);
    h->lpVtbl->Invoke(h, (ICoreWebView2*)webview, (ICoreWebView2WebResourceResponseReceivedEventArgs*)args);
    RELEASE(args);
    RELEASE(webview);
    return 1;
}

/* How the program left the request: deferrals taken and completed, and the
 * response's status (0 without one). */
EXPORT void webview2_double_resource_outcome(void* handle, int* deferrals, int* completions, int* status) {
    /* The handle must come from one of the resource request functions, because the response is
       read as a Response. A status of 0 together with more deferrals than completions means that
       the program is still at work. */
    Args* args = (Args*)handle;
    *deferrals = args->deferrals;
    *completions = args->completions;
    *status = args->response ? ((Response*)args->response)->status : 0;
}

/* The response's reason phrase, raw header text and body (UTF-16 for the
 * texts, bytes for the body); NULL without a response. */
EXPORT LPCWSTR webview2_double_response_headers(void* handle) {
    /* The text belongs to the response and is not to be freed. It stays valid until the response
       is replaced or the last reference to the arguments goes, so it should be read before
       webview2_double_release(). */
    Args* args = (Args*)handle;
    return args->response ? ((Response*)args->response)->headers : NULL;
}
EXPORT LPCWSTR webview2_double_response_reason(void* handle) {
    Args* args = (Args*)handle;
    return args->response ? ((Response*)args->response)->reason : NULL;
}
EXPORT const char* webview2_double_response_body(void* handle, size_t* size) {
    Args* args = (Args*)handle;
    /* No response gives NULL and a size of 0. A response without a body looks the same here, so a
       test that must tell them apart asks webview2_double_resource_outcome() for the status. */
    if (!args->response) {
        *size = 0;
        return NULL;
    }
    *size = ((Response*)args->response)->bodySize;
    return ((Response*)args->response)->body;
}

/* Gives up the test's reference and accepts NULL, which the raise functions return for a request
   that was not intercepted. With a deferral still open the arguments live on, so the program can
   complete it later. */
EXPORT void webview2_double_release(void* handle) {
    Args* args = (Args*)handle;
    RELEASE(args);
}
