// Small COM helpers for the Windows layer: an owning interface reference,
// texts the engine allocates with CoTaskMemAlloc, the one base of the COM
// objects the layer implements, and completion and event handlers built from
// a lambda. mingw-w64's WRL is partial (no Microsoft::WRL::Callback), so the
// handlers are our own: one class template for every handler interface whose
// one method is Invoke. Text crosses to UTF-16 through win32_text.h.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/win32/win32_text.h"

namespace marlo::win32 {

// One reference to a COM interface, released when it goes.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ComRef(std::nullptr_t) {}
    // Takes over a reference the caller already holds.
    static ComRef adopt(T* raw) {
        ComRef ref;
        ref.ptr_ = raw;
        return ref;
    }
    // Adds a reference of its own.
    static ComRef share(T* raw) {
        if (raw) raw->AddRef();
        return adopt(raw);
    }
    ComRef(const ComRef& other) : ptr_(other.ptr_) {
        if (ptr_) ptr_->AddRef();
    }
    ComRef(ComRef&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~ComRef() { reset(); }

    void reset() {
        if (T* old = std::exchange(ptr_, nullptr)) old->Release();
    }
    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    // For out-parameters: releases what it held first.
    T** put() {
        reset();
        return &ptr_;
    }

    // The interface `iid` of the same object; null where it has none.
    template <class U>
    ComRef<U> query(const IID& iid) const {
        ComRef<U> out;
        if (ptr_) ptr_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
        return out;
    }

private:
    T* ptr_ = nullptr;
};

// A text the engine handed over (LPWSTR from CoTaskMemAlloc), freed with it.
class CoTaskText {
public:
    CoTaskText() = default;
    CoTaskText(const CoTaskText&) = delete;
    CoTaskText& operator=(const CoTaskText&) = delete;
    ~CoTaskText() { CoTaskMemFree(text_); }
    LPWSTR* put() {
        CoTaskMemFree(std::exchange(text_, nullptr));
        return &text_;
    }
    std::wstring_view view() const { return text_ ? std::wstring_view(text_) : std::wstring_view(); }

private:
    LPWSTR text_ = nullptr;
};

// A copy of `text` in memory from CoTaskMemAlloc, as COM getters return
// texts; null when out of memory.
LPWSTR coTaskCopy(std::wstring_view text);

// COM objects go through Release in their own class, never through a base.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The one IUnknown of the objects this layer implements: `Derived` is the
// object, `Interface` the one interface it offers (besides IUnknown) under
// `iid`. The object is created with one reference, owned by its creator, and
// deletes itself as `Derived` when the last goes; its reference count may be
// touched from any thread.
template <class Derived, class Interface>
class ComObject : public Interface {
public:
    explicit ComObject(const IID& iid) : iid_(iid) {}
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(riid, iid_) || IsEqualIID(riid, IID_IUnknown)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete static_cast<Derived*>(this);
        return left;
    }

protected:
    ~ComObject() = default;

private:
    std::atomic<ULONG> refs_{1};
    IID iid_;
};

template <class Interface, class Method>
class ComHandler;

// A handler object for `Interface`, whose one method Invoke takes `Args`.
// The engine holds it by reference count; it calls `invoke_` on the thread
// that created the web view.
template <class Interface, class Owner, class... Args>
class ComHandler<Interface, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> final
    : public ComObject<ComHandler<Interface, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)>, Interface> {
public:
    ComHandler(const IID& iid, std::function<HRESULT(Args...)> invoke)
        : ComObject<ComHandler, Interface>(iid), invoke_(std::move(invoke)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_ ? invoke_(args...) : S_OK; }

private:
    friend class ComObject<ComHandler, Interface>;
    ~ComHandler() = default;
    std::function<HRESULT(Args...)> invoke_;
};

#pragma GCC diagnostic pop

// makeHandler<ICoreWebView2...Handler>(IID_ICoreWebView2...Handler, lambda).
template <class Interface, class Fn>
ComRef<Interface> makeHandler(const IID& iid, Fn&& fn) {
    using Handler = ComHandler<Interface, decltype(&Interface::Invoke)>;
    return ComRef<Interface>::adopt(new Handler(iid, std::forward<Fn>(fn)));
}

}  // namespace marlo::win32
