// The window's own file-drop target. See win32_drop_target.h.
#include "platform/win32/win32_drop_target.h"

#include <shellapi.h>

#include <utility>

#include "platform/win32/win32_text.h"

namespace marlo::win32 {

// Turns the shell's drag callbacks into DragDrop events for the sink that sink_ looks up at each
// notification. registerOn creates and registers the target, DragEnter reads the file list and
// records in inside_ whether the drag is accepted, and DragOver, DragLeave and Drop act on that
// decision. Drop reads the list afresh, since DragEnter keeps none of it. After revoke has dropped
// the sink, a new drag is refused and nothing is reported.
std::vector<std::string> droppedPaths(IDataObject* data) {
    std::vector<std::string> paths;
    if (data == nullptr) return paths;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&format, &medium))) return paths;
    if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            const UINT length = DragQueryFileW(drop, i, nullptr, 0);
            std::wstring path(length + 1, L'\0');
            const UINT got = DragQueryFileW(drop, i, path.data(), length + 1);
            // The returned count leaves out the terminator: for C:\a.txt length is 8, the buffer
            // holds 9 and the path is cut back to 8.
            path.resize(got);
            if (!path.empty()) paths.push_back(narrow(path));
        }
        GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return paths;
}

Win32DropTarget::Win32DropTarget(HWND window, SinkOf sink)
    : ComObject(IID_IDropTarget), window_(window), sink_(std::move(sink)) {}

ComRef<Win32DropTarget> Win32DropTarget::registerOn(HWND window, SinkOf sink) {
    // RegisterDragDrop needs OLE on this thread, not only COM.
    const HRESULT ole = OleInitialize(nullptr);
    // S_FALSE, meaning OLE was already initialised on this thread, counts as success.
    if (FAILED(ole)) return nullptr;
    auto target = ComRef<Win32DropTarget>::adopt(new Win32DropTarget(window, std::move(sink)));
    if (FAILED(RegisterDragDrop(window, target.get()))) return nullptr;
    target->registered_ = true;
    return target;
}

void Win32DropTarget::revoke() {
    // Dropped before RevokeDragDrop, so no notification goes out from here on; registered_,
    // cleared last, keeps a second call from revoking again.
    sink_ = nullptr;
    inside_ = false;
    if (registered_ && IsWindow(window_)) RevokeDragDrop(window_);
    registered_ = false;
}

void Win32DropTarget::notify(const runtime::WindowEvent& event) const {
    if (!sink_) return;
    if (runtime::NativeWindowSink* sink = sink_()) sink->notify(event);
}

runtime::PhysicalPosition Win32DropTarget::clientPosition(POINTL point) const {
    POINT client{point.x, point.y};
    // The shell gives screen coordinates: with the client area's corner at (100, 50), a pointer at
    // (130, 90) becomes (30, 40).
    ScreenToClient(window_, &client);
    return {static_cast<std::int32_t>(client.x), static_cast<std::int32_t>(client.y)};
}

HRESULT STDMETHODCALLTYPE Win32DropTarget::DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) {
    if (effect == nullptr) return E_INVALIDARG;
    std::vector<std::string> paths = droppedPaths(data);
    inside_ = !paths.empty() && sink_ != nullptr;
    *effect = inside_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    if (inside_) {
        runtime::window_event::DragDrop event;
        event.kind = runtime::DragDropKind::Enter;
        event.paths = std::move(paths);
        event.position = clientPosition(point);
        notify(event);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Win32DropTarget::DragOver(DWORD, POINTL point, DWORD* effect) {
    if (effect == nullptr) return E_INVALIDARG;
    *effect = inside_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    if (inside_) {
        runtime::window_event::DragDrop event;
        event.kind = runtime::DragDropKind::Over;
        event.position = clientPosition(point);
        notify(event);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Win32DropTarget::DragLeave() {
    // A refused drag never reported an Enter, so it gets no Leave either; the flag is tested and
    // cleared in one step.
    if (std::exchange(inside_, false)) {
        runtime::window_event::DragDrop event;
        event.kind = runtime::DragDropKind::Leave;
        notify(event);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Win32DropTarget::Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) {
    if (effect == nullptr) return E_INVALIDARG;
    // Ends the drag whatever follows, so a later DragOver or DragLeave without a new DragEnter
    // reports nothing.
    const bool wasInside = std::exchange(inside_, false);
    std::vector<std::string> paths = droppedPaths(data);
    if (!wasInside || paths.empty() || sink_ == nullptr) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    *effect = DROPEFFECT_COPY;
    runtime::window_event::DragDrop event;
    event.kind = runtime::DragDropKind::Drop;
    event.paths = std::move(paths);
    event.position = clientPosition(point);
    notify(event);
    return S_OK;
}

}  // namespace marlo::win32
