// The Windows window, its frameless edges and the message pump, with real
// windows under Wine on an X server with openbox. The pointer tests drive
// the X pointer through pointer_driver.sh.
#include "platform/win32/win32_window.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "bridge/event_forwarder.h"
#include "platform/win32/win32_drop_target.h"
#include "platform/win32/win32_engine_check.h"
#include "platform/win32/win32_event_loop.h"
#include "platform/win32/win32_frameless_edges.h"
#include "platform/win32/win32_metrics.h"
#include "platform/win32/win32_window_factory.h"
#include "runtime/shell.h"
#include "win32_test_support.h"

namespace marlo::win32 {
namespace {

using namespace std::chrono_literals;
using namespace marlo::win32::testing;

// Real windows are opened, moved, resized, closed and sent messages, and the outcome is read back
// both from the runtime's window object and from the Win32 API. The fixture builds a shell; open()
// then creates the native window, adds it to the shell and pumps until it is visible, after which
// native, hwnd and the returned object stand for the same window. Messages are handled on the
// test's own thread, so a posted message or a window manager's answer takes effect only while the
// test pumps. The tests outside the fixture build their own shells, two of them to run the real
// event loop.
runtime::WindowOptions mainOptions() {
    runtime::WindowOptions options;
    options.label = "main";
    options.title = "Marlocasters test";
    options.innerSize = {800, 600};
    // The placement test relies on this minimum: a request for 100 x 100 there has to end at 300 x
    // 200.
    options.minInnerSize = runtime::LogicalSize{300, 200};
    options.centre = true;
    options.decorated = false;
    // The three channels differ, so a swap of red and blue would show when the painted pixel is
    // compared with RGB(225, 29, 72).
    options.background = runtime::Rgba{225, 29, 72, 255};
    return options;
}

// Counts by class name over all descendants, so that a second border child shows up, which a
// lookup returning a single handle could not reveal.
int countBorderChildren(HWND window) {
    int count = 0;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(child, name, 64);
            if (std::wstring_view(name) == kBorderClass) ++*reinterpret_cast<int*>(data);
            // TRUE keeps the enumeration going; stopping at the first match would hide a
            // duplicate.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

// Hit-test messages carry the screen position as two signed 16-bit halves, x in the low word and y
// in the high one, so coordinates outside -32768 to 32767 do not survive the packing.
LPARAM packed(LONG x, LONG y) { return MAKELPARAM(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)); }

std::string describe(const RECT& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "}";
}

class Win32WindowTest : public ::testing::Test {
protected:
    // Has to succeed before open(), which adds its window to this shell. A fatal failure here
    // keeps the test body from running.
    void SetUp() override {
        auto built = runtime::Builder().build(std::make_unique<Win32Platform>());
        ASSERT_TRUE(built) << built.error().message;
        shell = std::move(*built);
    }

    // Records a failure and returns null when a step fails, so callers assert on the result before
    // they use hwnd or native. The checks are EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    std::shared_ptr<runtime::Window> open(const runtime::WindowOptions& options = mainOptions()) {
        auto created = Win32NativeWindow::create(options);
        EXPECT_TRUE(created) << created.error().message;
        if (!created) return nullptr;
        native = *created;
        hwnd = native->handle();
        auto window = shell->addWindow(options.label, native, nullptr);
        EXPECT_TRUE(window) << window.error().message;
        if (!window) return nullptr;
        EXPECT_TRUE(pumpUntil([&] { return IsWindowVisible(hwnd) != 0; }));
        // Being visible is not the end of opening: the window manager's placement and size
        // messages may still follow, and a rectangle read too early could change under the test.
        pumpFor(300ms);
        return *window;
    }

    std::unique_ptr<runtime::Shell> shell;
    std::shared_ptr<Win32NativeWindow> native;
    // A plain handle without ownership. It keeps its value after the window is destroyed, which is
    // how the close test can still ask IsWindow about it.
    HWND hwnd = nullptr;
};

TEST_F(Win32WindowTest, OpensCentredWithTheSizingFrameOutsideItsClientAreaOnThreeSides) {
    auto window = open();
    ASSERT_TRUE(window);
    const RECT outer = windowRect(hwnd);
    const RECT client = clientScreenRect(hwnd);
    // The sizing frame is the sum of two system metrics. The left, right and bottom edges share
    // it, while the top is compared with topInset, which takes the Windows build and the window's
    // DPI into account.
    const int side = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    // With a width of 0 the three comparisons below would also pass for a window that has no frame
    // outside its client area.
    ASSERT_GT(side, 0);
    EXPECT_EQ(client.left - outer.left, side) << describe(outer) << " " << describe(client);
    EXPECT_EQ(outer.right - client.right, side);
    EXPECT_EQ(outer.bottom - client.bottom, side);
    EXPECT_EQ(client.top - outer.top, topInset(windowsBuild(), windowDpi(hwnd)));
    // Frameless: the window itself is the configured size, centred on the
    // work area.
    const RECT work = workAreaOf(hwnd);
    EXPECT_EQ(outer.right - outer.left, 800);
    EXPECT_EQ(outer.bottom - outer.top, 600);
    // On a work area of 1920 x 1080 at the origin this expects the left edge at (1920 - 800) / 2 =
    // 560 and the top at (1080 - 600) / 2 = 240.
    EXPECT_EQ(outer.left, work.left + (work.right - work.left - 800) / 2);
    EXPECT_EQ(outer.top, work.top + (work.bottom - work.top - 600) / 2);
    // Compared with the measured client rectangle rather than 800 x 600, because the frame on the
    // sides and the bottom is taken out of the outer size.
    EXPECT_EQ(window->clientSize().value(),
              (runtime::PhysicalSize{static_cast<std::uint32_t>(client.right - client.left),
                                     static_cast<std::uint32_t>(client.bottom - client.top)}));
}

TEST_F(Win32WindowTest, PaintsItsBackgroundAndCarriesItsIcon) {
    std::vector<std::uint8_t> pixels(32 * 32 * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 10;       // red
        pixels[i + 1] = 20;   // green
        pixels[i + 2] = 200;  // blue
        pixels[i + 3] = 255;
    }
    auto options = mainOptions();
    options.icon = runtime::IconPixels{32, 32, pixels};
    ASSERT_TRUE(open(options));
    // Marks the whole client area for erasing, and UpdateWindow then paints at once, so the pixel
    // read below comes from a fresh paint.
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
    pumpFor(200ms);
    HDC dc = GetDC(hwnd);
    const COLORREF painted = GetPixel(dc, 200, 200);
    ReleaseDC(hwnd, dc);
    EXPECT_EQ(painted, RGB(225, 29, 72));

    auto icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    // GetIconInfo creates copies of the colour and mask bitmaps that the caller has to delete,
    // which happens at the end of the test. The icon handle itself is not destroyed here.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour{};
    ASSERT_NE(GetObjectW(info.hbmColor, sizeof colour, &colour), 0);
    EXPECT_EQ(colour.bmWidth, 32);
    EXPECT_EQ(colour.bmHeight, 32);
    // Channel order: the system's BGRA from the configuration's RGBA.
    std::vector<std::uint8_t> bits(32 * 32 * 4);
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof request.bmiHeader;
    request.bmiHeader.biWidth = 32;
    // A negative height asks for the rows from the top down, so bits[0] to bits[3] are the top
    // left pixel. The icon went in as 10, 20, 200 and has to come back as 200, 20, 10.
    request.bmiHeader.biHeight = -32;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDIBits(screen, info.hbmColor, 0, 32, bits.data(), &request, DIB_RGB_COLORS), 32);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(bits[0], 200);  // blue
    EXPECT_EQ(bits[1], 20);
    EXPECT_EQ(bits[2], 10);   // red
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

TEST_F(Win32WindowTest, TheTopBandBelongsToTheBorderChildAndThePageAreaDoesNot) {
    ASSERT_TRUE(open());
    HWND child = findBorderChild(hwnd);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(countBorderChildren(hwnd), 1);
    const RECT client = clientScreenRect(hwnd);
    // The child is as large as the whole client area; only its window region, checked next, limits
    // it to the band. The cast gives the returned rectangle an address, and the temporary lives
    // until the end of the full expression.
    EXPECT_TRUE(EqualRect(&client, &static_cast<const RECT&>(windowRect(child))));
    const int band = GetSystemMetrics(SM_CYFRAME);
    RECT region{};
    // Region coordinates count from the child's own top left corner, so the expected box starts at
    // 0, 0 and not at the client area's screen position.
    ASSERT_NE(GetWindowRgnBox(child, &region), ERROR);
    const RECT expected{0, 0, client.right - client.left, band};
    EXPECT_TRUE(EqualRect(&region, &expected)) << describe(region);

    // The last row inside the band and a row clearly below it: with a band of 4 these are
    // client.top + 3 and client.top + 14.
    const POINT inBand{client.left + 100, client.top + band - 1};
    const POINT below{client.left + 100, client.top + band + 10};
    EXPECT_EQ(WindowFromPoint(inBand), child);
    EXPECT_EQ(SendMessageW(child, WM_NCHITTEST, 0, packed(inBand.x, inBand.y)), HTTOP);
    // A window region also limits hit testing, so below the band the point falls through the child
    // to the main window, although the child's rectangle covers it.
    EXPECT_EQ(WindowFromPoint(below), hwnd);
    EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, packed(below.x, below.y)), HTCLIENT);
    // The window's own hit test answers the band where no child covers it.
    EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, packed(inBand.x, client.top)), HTTOP);
    // One row past the child's region, at the rightmost client column, the window itself is still
    // expected to answer with the top edge and not with the client area.
    EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, packed(client.right - 1, client.top + band)), HTTOP);
}

TEST_F(Win32WindowTest, APressInTheTopBandResizesFromTheTopAndOneBelowItDoesNot) {
    ASSERT_TRUE(pointerAvailable()) << "run through tests/windows/pointer_driver.sh";
    ASSERT_TRUE(open());
    const int band = GetSystemMetrics(SM_CYFRAME);
    struct Case {
        const char* name;
        int offset;  // from the client area's top
        bool resizes;
    };
    // With a band of 4 the presses land 2 and 24 rows below the top of the client area.
    const Case cases[] = {{"in the band", band / 2, true}, {"on the page below it", band + 20, false}};
    for (const auto& c : cases) {
        // Read again for each case, because the first one leaves the window about 80 pixels taller
        // and with a higher top edge.
        const RECT before = windowRect(hwnd);
        const RECT client = clientScreenRect(hwnd);
        const LONG x = client.left + 200;
        const LONG y = client.top + c.offset;
        // One request holds the whole gesture: press, two moves of 40 pixels upwards, release. The
        // pauses leave the resize loop time to start and to follow each move, and the moves add up
        // to the 80 pixels expected below.
        ASSERT_TRUE(pointer("mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1 sleep 0.3 " +
                            "mousemove " + std::to_string(x) + " " + std::to_string(y - 40) + " sleep 0.3 " +
                            "mousemove " + std::to_string(x) + " " + std::to_string(y - 80) + " sleep 0.3 " +
                            "mouseup 1 sleep 0.2"))
            << c.name;
        pumpFor(300ms);
        const RECT after = windowRect(hwnd);
        if (c.resizes) {
            // Only the dragged edge is given a tolerance of 2 pixels; the other three must not
            // move at all.
            EXPECT_NEAR(after.top, before.top - 80, 2) << c.name << " " << describe(before) << " -> " << describe(after);
            EXPECT_EQ(after.bottom, before.bottom) << c.name;
            EXPECT_EQ(after.left, before.left) << c.name;
            EXPECT_EQ(after.right, before.right) << c.name;
            // The band follows the new size.
            const RECT grown = clientScreenRect(hwnd);
            EXPECT_TRUE(pumpUntil([&] {
                const RECT childRect = windowRect(findBorderChild(hwnd));
                return EqualRect(&childRect, &grown) != 0;
            }));
        } else {
            EXPECT_TRUE(EqualRect(&after, &before)) << c.name << " " << describe(before) << " -> " << describe(after);
        }
    }
}

TEST_F(Win32WindowTest, AMaximisedWindowFillsTheWorkAreaAndHasNoBand) {
    auto window = open();
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->maximize());
    ASSERT_TRUE(pumpUntil([&] { return IsZoomed(hwnd) != 0; }));
    pumpFor(300ms);
    const RECT client = clientScreenRect(hwnd);
    const RECT work = workAreaOf(hwnd);
    EXPECT_TRUE(EqualRect(&client, &work)) << describe(client) << " vs " << describe(work);
    EXPECT_TRUE(window->isMaximized().value());
    // The window manager here may place the maximised window on the work
    // area itself; the system's own maximised placement overhangs it by the
    // sizing frame, which the frame calculation takes back.
    NCCALCSIZE_PARAMS params{};
    const int frame = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    // With a frame of 8 and a work area of 1920 x 1080 at the origin, the proposed window is -8,
    // -8, 1928, 1088, and the answer has to be 0, 0, 1920, 1080.
    params.rgrc[0] = {work.left - frame, work.top - frame, work.right + frame, work.bottom + frame};
    // With TRUE as wParam the first rectangle goes in as the proposed window and comes back as its
    // client area. The message is only a question here; the real window does not move.
    SendMessageW(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
    EXPECT_TRUE(EqualRect(&params.rgrc[0], &work)) << describe(params.rgrc[0]);
    HWND child = findBorderChild(hwnd);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return IsRectEmpty(&static_cast<const RECT&>(windowRect(child))) != 0 ||
                                       windowRect(child).right == windowRect(child).left; }));
    RECT childClient{};
    GetClientRect(child, &childClient);
    EXPECT_EQ(childClient.right, 0);
    EXPECT_EQ(childClient.bottom, 0);
    // No band: the top row is the page's.
    EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, packed(client.left + 100, client.top)), HTCLIENT);

    ASSERT_TRUE(window->unmaximize());
    ASSERT_TRUE(pumpUntil([&] { return IsZoomed(hwnd) == 0; }));
    const RECT restored = clientScreenRect(hwnd);
    // The handle is the one found while the window was maximised, so the same child has to grow
    // back; a newly created one would not satisfy this.
    EXPECT_TRUE(pumpUntil([&] {
        const RECT r = windowRect(child);
        return EqualRect(&r, &restored) != 0;
    })) << describe(windowRect(child)) << " vs " << describe(restored);
}

TEST_F(Win32WindowTest, SwitchingTheFrameOnRemovesTheChildAndOffAttachesExactlyOne) {
    auto window = open();
    ASSERT_TRUE(window);
    const int side = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);

    // No messages are pumped before the next check, so the child must be gone by the time
    // setDecorations returns.
    ASSERT_TRUE(window->setDecorations(true));
    EXPECT_EQ(findBorderChild(hwnd), nullptr);
    EXPECT_TRUE(window->isDecorated().value());
    // A framed window has its caption back above the client area.
    EXPECT_GT(clientScreenRect(hwnd).top - windowRect(hwnd).top, side);
    // Sizes are client sizes with the frame too.
    ASSERT_TRUE(window->setClientSize({500, 400}));
    EXPECT_EQ(window->clientSize().value(), (runtime::PhysicalSize{500, 400}));

    ASSERT_TRUE(window->setDecorations(false));
    EXPECT_EQ(countBorderChildren(hwnd), 1);
    EXPECT_EQ(clientScreenRect(hwnd).left - windowRect(hwnd).left, side);
    // Asking again, or attaching directly, adds no second child.
    ASSERT_TRUE(window->setDecorations(false));
    attachBorderChild(hwnd, true);
    EXPECT_EQ(countBorderChildren(hwnd), 1);
    // The re-attached child tracks the size like the first.
    ASSERT_TRUE(window->setClientSize({520, 380}));
    const RECT client = clientScreenRect(hwnd);
    EXPECT_EQ(client.right - client.left, 520);
    EXPECT_EQ(client.bottom - client.top, 380);
    EXPECT_TRUE(pumpUntil([&] {
        const RECT r = windowRect(findBorderChild(hwnd));
        return EqualRect(&r, &client) != 0;
    }));
}

// A data object carrying files, as the desktop's drag source gives them
// (CF_HDROP), or, without files, one that offers no files at all (a dragged
// text); everything else of the interface is not asked.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class FileData final : public ComObject<FileData, IDataObject> {
public:
    // An empty list makes the object that offers no files: both GetData and QueryGetData then
    // refuse every format.
    explicit FileData(std::vector<std::wstring> files) : ComObject(IID_IDataObject), files_(std::move(files)) {}
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (format == nullptr || medium == nullptr) return E_INVALIDARG;
        // tymed is a set of flags, so a caller may offer several media at once; global memory only
        // has to be among them.
        if (files_.empty() || format->cfFormat != CF_HDROP || (format->tymed & TYMED_HGLOBAL) == 0)
            return DV_E_FORMATETC;
        std::wstring list;
        // Each name ends with a null and one more null ends the list, so the files a and b become
        // a, null, b, null, null. Without the last one a reader would run past the end.
        for (const auto& file : files_) list += file + L'\0';
        list += L'\0';
        // GHND also zeroes the block, so the drop point and the other DROPFILES fields not set
        // below are 0.
        HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
        auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
        // The byte offset from the start of the structure to the names, which lie directly behind
        // it; fWide marks them as wide characters.
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
        GlobalUnlock(memory);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        // Without a release object the memory passes to the receiver, which frees it through
        // ReleaseStgMedium.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        return !files_.empty() && format != nullptr && format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    friend class ComObject<FileData, IDataObject>;
    // Private, so outside code can neither delete the object nor place it on the stack; the
    // befriended base class can destroy it.
    ~FileData() = default;
    std::vector<std::wstring> files_;
};
#pragma GCC diagnostic pop

// The window is the shell's own drop target: files from the desktop are
// taken with the copy effect and reported as the drag events, in order; a
// drag without files is refused and reported as nothing.
TEST_F(Win32WindowTest, FilesDraggedOntoTheWindowAreTheShellsAndReportedAsDragEvents) {
    auto window = open();
    ASSERT_TRUE(window);
    std::vector<runtime::window_event::DragDrop> events;
    window->listen([&](runtime::Window&, const runtime::WindowEvent& event) {
        if (auto* drag = std::get_if<runtime::window_event::DragDrop>(&event)) events.push_back(*drag);
    });
    // Registered: a second registration on the window is refused.
    auto other = ComRef<Win32DropTarget>::adopt(new Win32DropTarget(hwnd, nullptr));
    EXPECT_EQ(RegisterDragDrop(hwnd, other.get()), DRAGDROP_E_ALREADYREGISTERED);
    auto files = ComRef<FileData>::adopt(new FileData({L"C:\\users\\test\\Desktop\\r\u00e9sum\u00e9.pdf", L"D:\\b.txt"}));
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    // OLE passes screen coordinates, while the events report positions in the client area. This
    // point is therefore expected as 40, 30, and the later one, 5 further each way, as 45, 35.
    const POINTL at{origin.x + 40, origin.y + 30};
    // The native window's own target, reached as OLE reaches it.
    auto own = ComRef<Win32DropTarget>::share(native->dropTarget());
    ASSERT_TRUE(own);
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    EXPECT_EQ(own->DragEnter(files.get(), MK_LBUTTON, at, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    // The effect goes in as what the source allows and comes out as what the target chose. The
    // call before narrowed it to copy, so it is widened again to make the next choice a real one.
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(own->DragOver(MK_LBUTTON, POINTL{at.x + 5, at.y + 5}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(own->Drop(files.get(), 0, POINTL{at.x + 5, at.y + 5}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));

    auto empty = ComRef<FileData>::adopt(new FileData({}));
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(own->DragEnter(empty.get(), MK_LBUTTON, at, &effect), S_OK);
    // The refusal lies in the effect, not in the return value, which is S_OK here as well.
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    // Leaving after a refused drag must be silent too; a leave event here would make four events
    // instead of the three counted below.
    EXPECT_EQ(own->DragLeave(), S_OK);

    using Kind = runtime::DragDropKind;
    ASSERT_EQ(events.size(), 3u);
    // The wide character 00E9 has to arrive as the two UTF-8 bytes C3 A9.
    const std::vector<std::string> paths = {"C:\\users\\test\\Desktop\\r\xC3\xA9sum\xC3\xA9.pdf", "D:\\b.txt"};
    EXPECT_EQ(events[0].kind, Kind::Enter);
    EXPECT_EQ(events[0].paths, paths);
    EXPECT_EQ(events[0].position, (runtime::PhysicalPosition{40, 30}));
    EXPECT_EQ(events[1].kind, Kind::Over);
    EXPECT_EQ(events[1].position, (runtime::PhysicalPosition{45, 35}));
    EXPECT_EQ(events[2].kind, Kind::Drop);
    EXPECT_EQ(events[2].paths, paths);
}

TEST_F(Win32WindowTest, BeginMoveMovesTheWindowByThePointersDelta) {
    ASSERT_TRUE(pointerAvailable()) << "run through tests/windows/pointer_driver.sh";
    auto window = open();
    ASSERT_TRUE(window);
    const RECT client = clientScreenRect(hwnd);
    const LONG x = (client.left + client.right) / 2;
    const LONG y = (client.top + client.bottom) / 2;
    // The page's press, then its start-dragging command.
    ASSERT_TRUE(pointer("mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1 sleep 0.2"));
    pumpFor(200ms);
    const RECT before = windowRect(hwnd);
    ASSERT_TRUE(window->beginMove());
    // beginMove returns while the drag is still under way; the window follows the pointer only
    // during the pumping inside the next pointer call.
    EXPECT_TRUE(native->isDragging());
    // The second position is measured from the press as well, not from the first move, so the
    // whole delta is 120, 70.
    ASSERT_TRUE(pointer("sleep 0.3 mousemove " + std::to_string(x + 60) + " " + std::to_string(y + 40) +
                        " sleep 0.3 mousemove " + std::to_string(x + 120) + " " + std::to_string(y + 70) +
                        " sleep 0.3 mouseup 1 sleep 0.2"));
    pumpFor(300ms);
    const RECT after = windowRect(hwnd);
    EXPECT_EQ(after.left - before.left, 120) << describe(before) << " -> " << describe(after);
    EXPECT_EQ(after.top - before.top, 70);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_FALSE(native->isDragging());
    EXPECT_EQ(window->outerPosition().value(), (runtime::PhysicalPosition{after.left, after.top}));

    // A request that arrives after the button is up moves nothing and leaves
    // no mark behind.
    ASSERT_TRUE(window->beginMove());
    ASSERT_TRUE(pointer("sleep 0.2 mousemove_relative 30 30 sleep 0.3"));
    pumpFor(300ms);
    EXPECT_TRUE(EqualRect(&static_cast<const RECT&>(windowRect(hwnd)), &after)) << describe(windowRect(hwnd));
    EXPECT_FALSE(native->isDragging());
}

TEST_F(Win32WindowTest, PlacementRequestsTakeEffectAndAreReported) {
    auto window = open();
    ASSERT_TRUE(window);
    std::vector<runtime::PhysicalPosition> moves;
    std::vector<runtime::PhysicalSize> sizes;
    window->listen([&](runtime::Window&, const runtime::WindowEvent& event) {
        if (const auto* moved = std::get_if<runtime::window_event::Moved>(&event)) moves.push_back(moved->position);
        if (const auto* resized = std::get_if<runtime::window_event::Resized>(&event)) sizes.push_back(resized->size);
    });
    ASSERT_TRUE(window->setPosition({100, 120}));
    ASSERT_TRUE(window->setClientSize({640, 400}));
    pumpFor(300ms);
    EXPECT_EQ(window->outerPosition().value(), (runtime::PhysicalPosition{100, 120}));
    EXPECT_EQ(window->clientSize().value(), (runtime::PhysicalSize{640, 400}));
    // Only the last report is compared, since intermediate positions and sizes may be reported on
    // the way.
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back(), (runtime::PhysicalPosition{100, 120}));
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), (runtime::PhysicalSize{640, 400}));
    // Below the minimum inner size the system holds the window at it.
    ASSERT_TRUE(window->setClientSize({100, 100}));
    pumpFor(200ms);
    EXPECT_EQ(window->clientSize().value(), (runtime::PhysicalSize{300, 200}));
    // A size with a zero side is an error and is not raised to the minimum as 100 x 100 was.
    EXPECT_FALSE(window->setClientSize({0, 10}));

    // The one screen of the X server, 1920 x 1080, is the primary monitor.
    auto monitors = window->monitors();
    ASSERT_TRUE(monitors) << monitors.error().message;
    ASSERT_EQ(monitors->size(), 1u);
    const auto& monitor = monitors->front();
    EXPECT_TRUE(monitor.primary);
    EXPECT_EQ(monitor.bounds, (runtime::PhysicalRect{{0, 0}, {1920, 1080}}));
    const RECT work = workAreaOf(hwnd);
    EXPECT_EQ(monitor.workArea.position, (runtime::PhysicalPosition{work.left, work.top}));
    EXPECT_EQ(monitor.scaleFactor, 1.0);
    EXPECT_FALSE(monitor.name.empty());
}

TEST_F(Win32WindowTest, SizeStateRequestsFollowTheSystemAndAMinimisedWindowIsNotMaximised) {
    auto window = open();
    ASSERT_TRUE(window);
    struct Step {
        const char* name;
        Result<void> (runtime::Window::*request)();
        bool maximized;
        bool minimized;
        bool visible;
    };
    // The order matters, because each row starts from the state the row before it left. A
    // minimised window reports not maximised even if it returns to maximised afterwards, and a
    // hidden one keeps its maximised state.
    const Step steps[] = {
        {"minimize", &runtime::Window::minimize, false, true, true},
        {"unminimize", &runtime::Window::unminimize, false, false, true},
        {"maximize", &runtime::Window::maximize, true, false, true},
        {"minimize a maximised window", &runtime::Window::minimize, false, true, true},
        {"unminimize back to maximised", &runtime::Window::unminimize, true, false, true},
        {"unmaximize", &runtime::Window::unmaximize, false, false, true},
        {"maximize from minimised", &runtime::Window::minimize, false, true, true},
        {"  (maximize)", &runtime::Window::maximize, true, false, true},
        {"hide", &runtime::Window::hide, true, false, false},
        {"show", &runtime::Window::show, true, false, true},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(((*window).*step.request)()) << step.name;
        // Used twice: first to wait for the state, then to check that it still holds once late
        // answers from the window manager have been handled.
        auto reached = [&] {
            return window->isMaximized().value() == step.maximized && window->isMinimized().value() == step.minimized &&
                   window->isVisible().value() == step.visible;
        };
        EXPECT_TRUE(pumpUntil(reached)) << step.name;
        // Under Wine the window manager answers later than the request
        // returns; the state must hold once it has.
        pumpFor(400ms);
        EXPECT_TRUE(reached()) << step.name << ": maximised " << window->isMaximized().value() << ", minimised "
            << window->isMinimized().value() << ", visible " << window->isVisible().value();
        // The system's own flags are compared too, so a window object that merely repeated the
        // last request would not pass.
        EXPECT_EQ(IsZoomed(hwnd) != 0, step.maximized) << step.name;
        EXPECT_EQ(IsIconic(hwnd) != 0, step.minimized) << step.name;
    }
}

TEST_F(Win32WindowTest, SystemCloseRunsTheCloseFlowAndAVetoKeepsTheWindow) {
    auto window = open();
    ASSERT_TRUE(window);
    int heard = 0;
    bool vetoing = true;
    window->listen([&](runtime::Window&, const runtime::WindowEvent& event) {
        if (const auto* close = std::get_if<runtime::window_event::CloseRequested>(&event)) {
            ++heard;
            if (vetoing) close->veto.veto();
        }
    });
    // Posted, not sent, so the close flow starts from the message pump, as it does when the user
    // closes the window.
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return heard == 1; }));
    // Gives a close that ignored the veto time to destroy the window before the checks below.
    pumpFor(200ms);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(window->isDestroyed());

    vetoing = false;
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return window->isDestroyed(); }));
    // The veto held for one request only: the second close asked the listener again.
    EXPECT_EQ(heard, 2);
    EXPECT_FALSE(IsWindow(hwnd));
    // The shell has dropped the label, while the test's own shared pointer keeps the window object
    // alive so that isDestroyed can still be asked.
    EXPECT_EQ(shell->window("main"), nullptr);
}

// The system's light or dark app setting, as Windows' settings write it;
// the value from before the test is put back (or removed) at its end.
class AppsThemeSetting {
public:
    AppsThemeSetting() {
        DWORD value = 0;
        DWORD size = sizeof value;
        // Stays false when the value is missing or is not a DWORD, and the destructor then removes
        // the value instead of writing one.
        had_ = RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_DWORD, nullptr, &value, &size) ==
               ERROR_SUCCESS;
        saved_ = value;
    }
    ~AppsThemeSetting() {
        // A missing value must not be restored as 0, because 0 is itself a setting, the dark one.
        if (had_) {
            set(saved_);
        } else {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
        }
    }
    static void set(DWORD light) {
        // A failed write returns from this function only; the calling test goes on with the
        // failure recorded.
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &light, sizeof light), ERROR_SUCCESS);
    }

private:
    static constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    static constexpr wchar_t kValue[] = L"AppsUseLightTheme";
    bool had_ = false;
    DWORD saved_ = 0;
};

// Sent, not posted: the window has handled the change when this returns, so the theme test can
// check its list without pumping. A null area stands for a change that names no setting.
void settingChanged(HWND window, const wchar_t* area) {
    SendMessageW(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area));
}

TEST_F(Win32WindowTest, TheAppsLightOrDarkSettingRaisesThemeChangedWithTheThemesName) {
    // Declared before the window opens, so the user's value is saved before the first write and is
    // put back on every way out of the test.
    AppsThemeSetting setting;
    // Written before open(), so the window starts out light and the later 0 is a real change.
    AppsThemeSetting::set(1);
    auto window = open();
    ASSERT_TRUE(window);
    std::vector<std::string> heard;
    window->listen([&](runtime::Window&, const runtime::WindowEvent& event) {
        if (!std::holds_alternative<runtime::window_event::ThemeChanged>(event)) return;
        // Turns the event into the name and JSON payload a page would get. dump() writes a JSON
        // string, which is why the expected texts hold quotation marks around dark and light.
        auto page = bridge::pageEventOf(event);
        ASSERT_TRUE(page);
        heard.push_back(std::string(page->first) + " " + page->second.dump());
    });

    AppsThemeSetting::set(0);
    // Another setting's change is not the theme's.
    settingChanged(hwnd, L"intl");
    settingChanged(hwnd, nullptr);
    // The registry already says dark at this point, yet nothing may be heard: the window has to
    // react to the announcement for colours, not to just any settings message.
    EXPECT_TRUE(heard.empty());
    settingChanged(hwnd, L"ImmersiveColorSet");
    EXPECT_EQ(heard, (std::vector<std::string>{"shell://theme-changed \"dark\""}));
    // Told again without a change: nothing new.
    settingChanged(hwnd, L"ImmersiveColorSet");
    EXPECT_EQ(heard.size(), 1u);

    AppsThemeSetting::set(1);
    settingChanged(hwnd, L"ImmersiveColorSet");
    EXPECT_EQ(heard, (std::vector<std::string>{"shell://theme-changed \"dark\"",
                                               "shell://theme-changed \"light\""}));
}

TEST(Win32Run, ClosingTheLastWindowEndsTheRunWithCode0) {
    HWND hwnd = nullptr;
    runtime::Builder builder;
    builder.onReady([&](runtime::Shell& shell) -> Result<void> {
        auto created = Win32NativeWindow::create(mainOptions());
        if (!created) return std::unexpected(created.error());
        hwnd = (*created)->handle();
        if (auto added = shell.addWindow("main", *created, nullptr); !added) return std::unexpected(added.error());
        // As the system's close button or Alt+F4 would.
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        return {};
    });
    auto shell = builder.build(std::make_unique<Win32Platform>());
    ASSERT_TRUE(shell) << shell.error().message;
    auto code = (*shell)->run();
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(*code, 0);
    // Shows that the callback ran. IsWindow is also false for a null handle, so the next check
    // alone would prove nothing.
    EXPECT_NE(hwnd, nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
}

// Tasks from other threads run on the loop thread in the order each thread
// queued them.
TEST(Win32Run, TasksFromOtherThreadsRunOnTheLoopThreadInOrder) {
    constexpr int kPerThread = 500;
    std::vector<int> seen[2];
    std::atomic<bool> offLoop{false};
    std::vector<std::thread> producers;
    runtime::Builder builder;
    builder.onReady([&](runtime::Shell& shell) -> Result<void> {
        for (int t = 0; t < 2; ++t) {
            // The index is copied because the loop goes on changing it while the thread runs. What
            // is captured by reference outlives the threads, which are joined after run() returns.
            producers.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    shell.gateway().post([&, t, i] {
                        if (!shell.gateway().isLoopThread()) offLoop = true;
                        // No lock is needed, because the tasks append to these vectors on the loop
                        // thread only; the flag above records any that ran elsewhere.
                        seen[t].push_back(i);
                        // Both lists reach 500 only in the last of the 1000 tasks, so exit is
                        // requested once and no task is left behind it.
                        if (seen[0].size() == kPerThread && seen[1].size() == kPerThread) shell.requestExit(0);
                    });
                }
            });
        }
        return {};
    });
    auto shell = builder.build(std::make_unique<Win32Platform>());
    ASSERT_TRUE(shell) << shell.error().message;
    auto code = (*shell)->run();
    // Joined before the next assertion, because an early return that destroyed a joinable thread
    // would end the whole process.
    for (auto& p : producers) p.join();
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(*code, 0);
    EXPECT_FALSE(offLoop);
    // Only the order within each producer is checked; how the two are interleaved is left open.
    for (const auto& s : seen) {
        ASSERT_EQ(s.size(), static_cast<std::size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(s[i], i);
    }
}

// Whatever the runtime check finds, the factory fails (this build hosts no
// engine) and leaves no window: where the check tells the user that the
// runtime is missing, its dialog is dismissed as the user would.
TEST(Win32Factory, FailsWithoutAWebEngineAndLeavesNoWindow) {
    auto built = runtime::Builder().build(std::make_unique<Win32Platform>());
    ASSERT_TRUE(built) << built.error().message;
    std::atomic<bool> finished{false};
    std::atomic<bool> dialogSeen{false};
    // The dialog is modal and holds the test's thread inside create(), so a second thread has to
    // look for it and dismiss it.
    std::thread dismisser([&] {
        while (!finished) {
            if (HWND dialog = FindWindowW(L"#32770", L"Error")) {
                dialogSeen = true;
                // Posted across threads, so this loop never waits for the dialog. If the dialog is
                // still there 50 ms later, it is told again.
                PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            }
            Sleep(50);
        }
    });
    Win32WindowFactory factory;
    auto options = mainOptions();
    options.title = "Marlocasters factory test";
    auto created = factory.create(options, runtime::WebViewOptions{});
    // Has to come before the join, or the loop would never end. The assertions wait until after
    // it, because leaving the test with the thread still joinable would end the process.
    finished = true;
    dismisser.join();
    ASSERT_FALSE(created);
    // No runtime in the test prefix: the dialog, then the runtime-not-found error.
    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(created.error().message, kRuntimeNotFound);
    // The title differs from the one in mainOptions, so a match could only be a window this
    // factory call left behind.
    EXPECT_EQ(FindWindowW(L"MarlocastersWindow", L"Marlocasters factory test"), nullptr);
}

}  // namespace
}  // namespace marlo::win32
