// The window's own file-drop target on Windows: files dragged from the
// desktop or a folder onto the window are taken by the shell with the copy
// effect and reported as DragDrop notifications (Enter with the paths, Over
// with the pointer, Drop with the paths again, Leave). The engine takes no
// external drops (AllowExternalDrop is off), so nothing dropped reaches the
// page's own drop handling. A drag that carries no files is refused. Loop
// thread only (OLE calls a target on the thread that registered it).
#pragma once

#include <windows.h>
#include <ole2.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/win32_com.h"
#include "runtime/window.h"

namespace marlo::win32 {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class Win32DropTarget final : public ComObject<Win32DropTarget, IDropTarget> {
public:
    // Where notifications go; may return null (nothing is reported).
    using SinkOf = std::function<runtime::NativeWindowSink*()>;

    // Registers a new target on `window` (RegisterDragDrop, after
    // OleInitialize on this thread); null when the system refuses.
    static ComRef<Win32DropTarget> registerOn(HWND window, SinkOf sink);
    // Revokes the registration and stops reporting. Safe to call twice.
    void revoke();

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

    Win32DropTarget(HWND window, SinkOf sink);

private:
    friend class ComObject<Win32DropTarget, IDropTarget>;
    ~Win32DropTarget() = default;
    void notify(const runtime::WindowEvent& event) const;
    runtime::PhysicalPosition clientPosition(POINTL point) const;

    HWND window_;
    SinkOf sink_;
    bool registered_ = false;
    bool inside_ = false;  // a drag with files is over the window
};

#pragma GCC diagnostic pop

// The paths of the files `data` carries (CF_HDROP), in UTF-8; empty when it
// carries none.
std::vector<std::string> droppedPaths(IDataObject* data);

}  // namespace marlo::win32
